# The kit's typefaces and symbols, taken from pinned npm packages into the
# build tree: Geist and Geist Mono as shipped (TrueType), Bricolage Grotesque
# converted from WOFF to TrueType (the Qt font database groups its weights
# only once the family is named plainly), and one SVG per symbol name of
# src/ui/kit/symbols.map. Sets PLENDIX_KIT_FONT_FILES and
# PLENDIX_KIT_SYMBOL_FILES.
include(${CMAKE_CURRENT_LIST_DIR}/NpmAssets.cmake)

plendix_npm_package(geist_dir "geist" "1.7.2"
    "88cbfaca51646078f3172802643691bb8fe2df15ca4c455b1b101e49b7d469a6")
plendix_npm_package(bricolage_dir "@fontsource/bricolage-grotesque" "5.3.0"
    "5d433756af915c448ede1aaa70b4731b269e1b3b501d15015d6de07eb130bcb4")
plendix_npm_package(lucide_dir "lucide-static" "1.62.0"
    "386f9080c440d6f5049cefe3456ae8357f7a0c7f76e59670cd1cb83bc7050a44")

set(PLENDIX_KIT_ASSETS_DIR "${CMAKE_BINARY_DIR}/assets")
set(fonts_dir "${PLENDIX_KIT_ASSETS_DIR}/fonts")
set(symbols_dir "${PLENDIX_KIT_ASSETS_DIR}/symbols")
file(MAKE_DIRECTORY "${fonts_dir}" "${symbols_dir}")

set(PLENDIX_KIT_FONT_FILES)
foreach(style IN ITEMS Regular Medium SemiBold)
    foreach(face IN ITEMS "geist-sans/Geist" "geist-mono/GeistMono")
        set(source "${geist_dir}/dist/fonts/${face}-${style}.ttf")
        get_filename_component(name "${source}" NAME)
        configure_file("${source}" "${fonts_dir}/${name}" COPYONLY)
        list(APPEND PLENDIX_KIT_FONT_FILES "${fonts_dir}/${name}")
    endforeach()
endforeach()
configure_file("${geist_dir}/LICENSE.txt" "${fonts_dir}/Geist-LICENSE.txt" COPYONLY)
configure_file("${bricolage_dir}/LICENSE" "${fonts_dir}/BricolageGrotesque-LICENSE.txt" COPYONLY)
list(APPEND PLENDIX_KIT_FONT_FILES "${fonts_dir}/Geist-LICENSE.txt" "${fonts_dir}/BricolageGrotesque-LICENSE.txt")

# Debian's Python carries fontTools; another python3 earlier on the PATH may not.
find_program(PLENDIX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT PLENDIX_SYSTEM_PYTHON)
    message(FATAL_ERROR "python3 is missing from /usr/bin: run scripts/install-deps (it installs python3-fonttools).")
endif()
set(converter "${CMAKE_CURRENT_LIST_DIR}/assets/woff_to_ttf.py")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${converter}")
foreach(weight_style IN ITEMS "400:Regular" "500:Medium" "600:SemiBold")
    string(REPLACE ":" ";" pair "${weight_style}")
    list(GET pair 0 weight)
    list(GET pair 1 style)
    set(source "${bricolage_dir}/files/bricolage-grotesque-latin-${weight}-normal.woff")
    set(target "${fonts_dir}/BricolageGrotesque-${style}.ttf")
    if(NOT EXISTS "${target}" OR "${source}" IS_NEWER_THAN "${target}" OR "${converter}" IS_NEWER_THAN "${target}")
        execute_process(
            COMMAND "${PLENDIX_SYSTEM_PYTHON}" "${converter}" "${source}" "${target}" "Bricolage Grotesque" "${style}"
            RESULT_VARIABLE result
            ERROR_VARIABLE error)
        if(NOT result EQUAL 0)
            file(REMOVE "${target}")
            message(FATAL_ERROR "Could not convert ${source} to TrueType (scripts/install-deps installs "
                                "python3-fonttools):\n${error}")
        endif()
    endif()
    list(APPEND PLENDIX_KIT_FONT_FILES "${target}")
endforeach()

set(symbol_map "${PROJECT_SOURCE_DIR}/src/ui/kit/symbols.map")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${symbol_map}")
file(STRINGS "${symbol_map}" symbol_lines REGEX "^[^#]")
set(PLENDIX_KIT_SYMBOL_FILES)
foreach(line IN LISTS symbol_lines)
    string(REGEX MATCH "^([^ ]+) +([^ ]+)$" matched "${line}")
    if(NOT matched)
        message(FATAL_ERROR "Unreadable line in ${symbol_map}: '${line}'")
    endif()
    set(source "${lucide_dir}/icons/${CMAKE_MATCH_2}.svg")
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "The symbol ${CMAKE_MATCH_1} names the icon ${CMAKE_MATCH_2}, which lucide-static lacks.")
    endif()
    configure_file("${source}" "${symbols_dir}/${CMAKE_MATCH_1}.svg" COPYONLY)
    list(APPEND PLENDIX_KIT_SYMBOL_FILES "${symbols_dir}/${CMAKE_MATCH_1}.svg")
endforeach()
configure_file("${lucide_dir}/LICENSE" "${symbols_dir}/LICENSE.txt" COPYONLY)
list(APPEND PLENDIX_KIT_SYMBOL_FILES "${symbols_dir}/LICENSE.txt")
