# Precompiled headers: Qt's core, QCoro and the standard library headers
# nearly every source includes, compiled once for the product's libraries
# and once (with GoogleTest) for the tests, and reused by every target of
# that kind. GCC takes a precompiled header only where the compiler options
# match and every macro defined when it was made is defined the same way
# (-Winvalid-pch makes a mismatch an error), so each is made by a target of
# its own that defines nothing but what Qt Core does: whatever more a user
# defines (its other Qt modules) the headers never look at. The C library's
# headers do look at _REENTRANT, which -pthread and PipeWire's flags define
# for half the targets: it is defined for all of them (it changes nothing
# in today's C library).
# ccache keeps working with them when its sloppiness includes
# pch_defines,time_macros (dev.env sets it). Only GCC's builds use them: the
# rules above are GCC's, and the clang build is the fuzz harnesses'.

set(PLENDIX_PRECOMPILED_HEADERS
    <QByteArray> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QString>
    <QStringList> <QUrl> <QCoroTask>
    <algorithm> <functional> <memory> <optional>)

# plendix_precompiled_headers(<name> [HEADERS ...] LIBRARIES ...)
# Adds the target that makes one precompiled header.
function(plendix_precompiled_headers name)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "HEADERS;LIBRARIES" ${ARGN})
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Makes the precompiled header others reuse.\n")
    add_library(${name} OBJECT "${source}")
    target_compile_definitions(${name} PRIVATE _REENTRANT)
    target_link_libraries(${name} PRIVATE Qt6::Core QCoro6::Core ${ARG_LIBRARIES})
    target_precompile_headers(${name} PRIVATE ${PLENDIX_PRECOMPILED_HEADERS} ${ARG_HEADERS})
endfunction()

# plendix_reuse_precompiled_headers(<name> <target>...)
function(plendix_reuse_precompiled_headers name)
    if(NOT TARGET ${name})
        return()
    endif()
    foreach(target IN LISTS ARGN)
        target_compile_definitions(${target} PRIVATE _REENTRANT)
        target_precompile_headers(${target} REUSE_FROM ${name})
    endforeach()
endfunction()
