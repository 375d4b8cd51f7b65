find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Test)
include(GoogleTest)

# plendix_add_test(<target> LABEL <subsystem folder> SOURCES ... LIBRARIES ...)
# One GoogleTest executable per subsystem; every test in it carries the label.
function(plendix_add_test target)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE plendix_testsupport ${ARG_LIBRARIES})
    gtest_discover_tests(${target}
        PROPERTIES LABELS ${ARG_LABEL}
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()
