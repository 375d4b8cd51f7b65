# Fonts and icons come from pinned npm packages. Each tarball is fetched once
# into the build tree and checked against its recorded digest; later
# configurations, online or not, use the stored copy. Nothing is installed and
# no package script runs: the tarballs are only unpacked.
set(PLENDIX_NPM_DIR "${CMAKE_BINARY_DIR}/npm")

find_program(PLENDIX_NPM npm)

# plendix_npm_package(<out-var> <name> <version> <sha256>)
# Sets <out-var> to the folder holding the unpacked package.
function(plendix_npm_package out_var name version sha256)
    string(REGEX REPLACE "^@" "" file_stem "${name}")
    string(REPLACE "/" "-" file_stem "${file_stem}")
    set(tarball "${PLENDIX_NPM_DIR}/${file_stem}-${version}.tgz")
    set(unpacked "${PLENDIX_NPM_DIR}/${file_stem}-${version}")

    if(NOT EXISTS "${tarball}")
        if(NOT PLENDIX_NPM)
            message(FATAL_ERROR "The npm package ${name}@${version} is not in ${PLENDIX_NPM_DIR} and the npm command "
                                "is missing: run scripts/install-deps, then configure again while online.")
        endif()
        file(MAKE_DIRECTORY "${PLENDIX_NPM_DIR}")
        message(STATUS "Fetching ${name}@${version} with npm")
        execute_process(
            COMMAND "${PLENDIX_NPM}" pack "${name}@${version}" --pack-destination "${PLENDIX_NPM_DIR}"
                    --ignore-scripts --silent
            WORKING_DIRECTORY "${PLENDIX_NPM_DIR}"
            RESULT_VARIABLE result
            OUTPUT_QUIET
            ERROR_VARIABLE error)
        if(NOT result EQUAL 0 OR NOT EXISTS "${tarball}")
            file(REMOVE "${tarball}")
            message(FATAL_ERROR "Could not fetch the npm package ${name}@${version} (the first configuration needs "
                                "the npm registry; later ones reuse ${PLENDIX_NPM_DIR}):\n${error}")
        endif()
    endif()

    file(SHA256 "${tarball}" actual)
    if(NOT actual STREQUAL sha256)
        file(REMOVE "${tarball}")
        message(FATAL_ERROR "The npm package ${name}@${version} does not match its recorded digest "
                            "(expected ${sha256}, got ${actual}); the download was removed.")
    endif()

    if(NOT EXISTS "${unpacked}/.complete")
        file(REMOVE_RECURSE "${unpacked}")
        file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${unpacked}")
        file(TOUCH "${unpacked}/.complete")
    endif()
    set(${out_var} "${unpacked}/package" PARENT_SCOPE)
endfunction()
