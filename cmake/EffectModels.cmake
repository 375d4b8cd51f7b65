# The camera effects' models: MediaPipe's selfie segmentation (landscape) and
# short-range BlazeFace, from pinned npm packages into the build tree. Each
# model file is checked against its recorded digest; a mismatch stops the
# configuration. Sets PLENDIX_EFFECT_MODEL_FILES (models, licence, notice).
include(${CMAKE_CURRENT_LIST_DIR}/NpmAssets.cmake)

plendix_npm_package(selfie_dir "@mediapipe/selfie_segmentation" "0.1.1675465747"
    "7767b33eaa68990ee06c28bbb89f39a13a47ebb07ff0f1fd4947d9e817bb9bf9")
plendix_npm_package(face_dir "@mediapipe/face_detection" "0.4.1657300184"
    "a118cde74923dc4435257fbfbb613464a0f58d115dff6314d4ff96c8aebf6419")

set(PLENDIX_EFFECT_MODELS_DIR "${CMAKE_BINARY_DIR}/assets/models")
file(MAKE_DIRECTORY "${PLENDIX_EFFECT_MODELS_DIR}")
set(PLENDIX_EFFECT_MODEL_FILES)
foreach(entry IN ITEMS
        "selfie:selfie_segmentation_landscape.tflite:4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894"
        "face:face_detection_short_range.tflite:3bc182eb9f33925d9e58b5c8d59308a760f4adea8f282370e428c51212c26633")
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 package)
    list(GET parts 1 name)
    list(GET parts 2 expected)
    set(source "${${package}_dir}/${name}")
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "The npm package for ${name} does not hold it.")
    endif()
    file(SHA256 "${source}" actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "The model ${name} does not match its recorded digest (expected ${expected}, got ${actual}).")
    endif()
    configure_file("${source}" "${PLENDIX_EFFECT_MODELS_DIR}/${name}" COPYONLY)
    list(APPEND PLENDIX_EFFECT_MODEL_FILES "${PLENDIX_EFFECT_MODELS_DIR}/${name}")
endforeach()

# The packages name their licence without shipping its text; Debian's copy
# is the same text.
set(apache_license "/usr/share/common-licenses/Apache-2.0")
if(NOT EXISTS "${apache_license}")
    message(FATAL_ERROR "${apache_license} is missing (the base-files package provides it).")
endif()
configure_file("${apache_license}" "${PLENDIX_EFFECT_MODELS_DIR}/MediaPipe-LICENSE.txt" COPYONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/assets/MediaPipe-NOTICE.txt" "${PLENDIX_EFFECT_MODELS_DIR}/MediaPipe-NOTICE.txt"
    COPYONLY)
list(APPEND PLENDIX_EFFECT_MODEL_FILES "${PLENDIX_EFFECT_MODELS_DIR}/MediaPipe-LICENSE.txt"
    "${PLENDIX_EFFECT_MODELS_DIR}/MediaPipe-NOTICE.txt")
