# Build settings of the self-updater: where the release feed lives, from which
# hosts packages may come, and which certificate authorities those requests
# trust. Included by src/services/CMakeLists.txt.
set(CORVANE_UPDATE_HOST "updates.corvane.app" CACHE STRING
  "Host of the release feed (https://HOST/appcast.json), also allowed for downloads")
set(CORVANE_UPDATE_DOWNLOAD_HOSTS "github.com;objects.githubusercontent.com;release-assets.githubusercontent.com"
  CACHE STRING "The other hosts update packages may be downloaded from (a CMake list)")
set(CORVANE_UPDATE_CA_FILE "" CACHE STRING
  "PEM file of the certificate authorities the updater trusts; empty: the system's store")

# Lets a test program point the updater at a loopback peer and its own CA.
# Off by default in Release builds, where nothing can redirect the updater.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(corvane_update_test_hooks_default OFF)
else()
  set(corvane_update_test_hooks_default ON)
endif()
option(CORVANE_UPDATE_TEST_HOOKS "Compile the updater's test-only endpoint override" ${corvane_update_test_hooks_default})

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/services/updater/build_settings.h @ONLY)
target_include_directories(corvane_services PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
if(CORVANE_UPDATE_TEST_HOOKS)
  target_compile_definitions(corvane_services PUBLIC CORVANE_UPDATE_TEST_HOOKS=1)
endif()
