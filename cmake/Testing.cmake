find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Test)

# plendix_add_test(<target> LABEL <subsystem folder> SOURCES ... LIBRARIES ...)
# One GoogleTest executable per subsystem and one ctest entry for it, carrying
# the label: a process per test case would spend most of the run starting
# sanitized processes. One case runs with
# `<target> --gtest_filter=Suite.Case` from the build tree.
function(plendix_add_test target)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE plendix_testsupport ${ARG_LIBRARIES})
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
