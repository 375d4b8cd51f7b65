# The program loads modules of its own (the media engine, the effects engine)
# when first needed. A module links only shared libraries, so the program and
# every module it loads share one copy of each layer: one meta-object per type
# that crosses, one log, one set of string tables. A static library linked by
# a module would be a second copy; configuring stops on one.
#
# The installed tree, which `cmake --install` makes and an update replaces
# whole, runs from any folder:
#   bin/plendix                 the program
#   bin/<module>.so             its modules, beside it (the only place it loads them from)
#   lib/<layer>.so              the shared layers, found through $ORIGIN
#   .plendix-installation       the marker of an installation of Plendix's own
# In the build tree the modules land in <build>/modules, where a program that
# runs from the build tree finds them (foundation/ProgramModule).

set(PLENDIX_MODULES_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/modules")

# Refuses undefined symbols where the runtime allows it: a layer or module
# that needs a symbol of the program fails to link rather than to load. The
# fuzz build's clang links the sanitizers' runtime into executables only.
function(plendix_link_defined_symbols_only target)
    if(NOT PLENDIX_FUZZ)
        target_link_options(${target} PRIVATE LINKER:-z,defs)
    endif()
endfunction()

# plendix_shared_layer(<target>)
# A layer the program and a module both reach, or one a module carries; after
# everything it links.
function(plendix_shared_layer target)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
        message(FATAL_ERROR "${target} is a layer a module links and must be a shared library")
    endif()
    # No export macro: nothing reads one, and without it each source compiles
    # as it did in a static library, so the precompiled headers and the
    # compiler cache still take it.
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "" INSTALL_RPATH "$ORIGIN")
    plendix_check_links_only_shared(${target})
    plendix_link_defined_symbols_only(${target})
    install(TARGETS ${target} LIBRARY DESTINATION lib)
endfunction()

# Stops on a static library of this project that a target links, directly or
# through the libraries it links: its copy would sit in the target beside
# the copy of whatever else links it.
function(plendix_check_links_only_shared target)
    get_target_property(pending ${target} LINK_LIBRARIES)
    set(seen "")
    while(pending)
        list(POP_FRONT pending library)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
        if(NOT library MATCHES "^plendix_" OR NOT TARGET ${library} OR library IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${library})
        get_target_property(type ${library} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            message(FATAL_ERROR "${target} links ${library}, a static library: a copy of it would sit in "
                "${target} beside the copy of whatever else links it. Make it a plendix_shared_layer.")
        endif()
        get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND pending ${interface})
        endif()
    endwhile()
endfunction()

# plendix_program_module(<target> SOURCES ... LIBRARIES ...)
# A module holding nothing but its entry: everything it runs is in the shared
# libraries it links.
function(plendix_program_module target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_library(${target} MODULE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    target_compile_definitions(${target} PRIVATE PLENDIX_MODULE_VERSION="${PROJECT_VERSION}")
    plendix_check_links_only_shared(${target})
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${PLENDIX_MODULES_OUTPUT_DIRECTORY}"
        INSTALL_RPATH "$ORIGIN/../lib")
    plendix_link_defined_symbols_only(${target})
    install(TARGETS ${target} LIBRARY DESTINATION bin)
endfunction()

# plendix_module_loader(<target>)
# A library that loads a module checks that the module was built with it.
function(plendix_module_loader target)
    target_compile_definitions(${target} PRIVATE PLENDIX_MODULE_VERSION="${PROJECT_VERSION}")
endfunction()
