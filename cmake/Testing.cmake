find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Test)

# For tests that run GStreamer or the system's device enumeration (Qt
# Multimedia through GStreamer, PulseAudio and Vulkan): with no sound server and
# no GPU those libraries leak what they set up, and GLib abandons its first
# table of names once GStreamer has registered enough to grow it. Only a stack
# unwound through their frames tells their leaks from ours (tests/lsan.supp
# names their functions). Slow unwinding costs every allocation, so only these
# tests pay for it; ten frames reach past every suppressed function.
set(PLENDIX_SYSTEM_MEDIA_LEAK_CHECK
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:fast_unwind_on_malloc=0:malloc_context_size=10")

# For tests that draw through GLX under Xvfb: Mesa's driver leaks as it is
# chosen, and its entry lies deeper than ten frames below the allocation.
set(PLENDIX_GLX_LEAK_CHECK
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:fast_unwind_on_malloc=0:malloc_context_size=20")

# plendix_add_test(<target> [GUI] [SYSTEM_MEDIA] LABEL <subsystem folder> [PROCESSORS n]
#                  SOURCES ... LIBRARIES ...)
# One GoogleTest executable per subsystem and one ctest entry for it, carrying
# the label: a process per test case would spend most of the run starting
# sanitized processes. One case runs with
# `<target> --gtest_filter=Suite.Case` from the build tree. GUI tests run under
# a QApplication instead of a QCoreApplication. SYSTEM_MEDIA tests run GStreamer
# or the system's device lists (see above). PROCESSORS: the cores the entry
# keeps busy (calls that encode and decode video in several engines at once),
# so that ctest runs fewer entries beside it instead of starving them all.
function(plendix_add_test target)
    cmake_parse_arguments(ARG "GUI;SYSTEM_MEDIA" "LABEL;PROCESSORS" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    if(ARG_GUI)
        target_link_libraries(${target} PRIVATE plendix_testmain_gui)
    else()
        target_link_libraries(${target} PRIVATE plendix_testmain)
    endif()
    target_link_libraries(${target} PRIVATE plendix_testsupport ${ARG_LIBRARIES})
    plendix_reuse_precompiled_headers(plendix_test_precompiled ${target})
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set(environment "QT_QPA_PLATFORM=offscreen")
    if(ARG_SYSTEM_MEDIA)
        list(APPEND environment "${PLENDIX_SYSTEM_MEDIA_LEAK_CHECK}")
    endif()
    set_tests_properties(${target} PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${environment}")
    if(ARG_PROCESSORS)
        set_tests_properties(${target} PROPERTIES PROCESSORS ${ARG_PROCESSORS})
    endif()
endfunction()

# plendix_add_qmllint_test(<qml module target> LABEL <label>)
# Runs the module's qmllint target; a warning fails the test.
function(plendix_add_qmllint_test module_target)
    cmake_parse_arguments(ARG "" "LABEL" "" ${ARGN})
    add_test(NAME ${module_target}_qmllint
        COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${module_target}_qmllint)
    set_tests_properties(${module_target}_qmllint PROPERTIES LABELS "${ARG_LABEL};qmllint")
endfunction()
