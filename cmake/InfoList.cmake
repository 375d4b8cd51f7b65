# The information list of the application: generated from cache variables at
# configure time and compiled in as a Qt resource (":/Info.json").
set(PLENDIX_API_BASE_URL "https://api.plendix.com" CACHE STRING "The service's REST API base address")
set(PLENDIX_WEB_BASE_URL "https://plendix.com" CACHE STRING "The service's web address")
set(PLENDIX_DEFAULTS_SUITE "com.plendix.desktop" CACHE STRING "Name of the user-defaults suite")
set(PLENDIX_KEYCHAIN_ACCESS_GROUP "" CACHE STRING "Keychain access group (empty for none)")
set(PLENDIX_URL_SCHEME "plendix" CACHE STRING "The URL scheme of deep links")
set(PLENDIX_BUILD_NUMBER "1" CACHE STRING "The build number")
# Self-update runs only when both are set: the feed (https) and the base64
# Ed25519 public key that signs its archives.
set(PLENDIX_UPDATE_FEED_URL "" CACHE STRING "The self-update feed address (empty: no self-update)")
set(PLENDIX_UPDATE_PUBLIC_KEY "" CACHE STRING "The base64 Ed25519 key of the update archives (empty: no self-update)")

set(PLENDIX_INFO_JSON "${CMAKE_BINARY_DIR}/generated/Info.json")
configure_file("${PROJECT_SOURCE_DIR}/resources/Info.json.in" "${PLENDIX_INFO_JSON}" @ONLY)

# The desktop entry: the desktop starts Plendix with a link of its scheme as
# the one argument.
configure_file("${PROJECT_SOURCE_DIR}/resources/plendix.desktop.in" "${CMAKE_BINARY_DIR}/generated/plendix.desktop" @ONLY)
