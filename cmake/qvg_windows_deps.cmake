# The libraries the Linux build takes from pkg-config and the host's CMake
# packages, for the Windows cross build: tools/windows-qt puts cpp-httplib's
# single header and copies of the nlohmann-json and stb headers into the
# cache's mingw64-deps/include (never the host's /usr/include itself, whose C
# headers would come before MinGW's). The targets keep the Linux names, so
# the folders link them alike.
find_path(QVG_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
find_path(QVG_STB_INCLUDE_DIR stb_image_resize.h PATH_SUFFIXES stb REQUIRED)
find_path(QVG_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)

# Header-only here, with the socket library it needs. No TLS or compression:
# the device speaks plain HTTP.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB INTERFACE ${QVG_HTTPLIB_INCLUDE_DIR})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${QVG_NLOHMANN_JSON_INCLUDE_DIR})

# Debian's libstb carries the implementations; here one file of our own
# compiles the one header the program uses, without our warning flags.
set(QVG_STB_IMPL ${CMAKE_BINARY_DIR}/stb_image_resize_impl.cpp)
file(WRITE ${QVG_STB_IMPL}.in
  "#define STB_IMAGE_RESIZE_IMPLEMENTATION\n#include <stb_image_resize.h>\n")
configure_file(${QVG_STB_IMPL}.in ${QVG_STB_IMPL} COPYONLY)
add_library(qvg_stb_impl STATIC ${QVG_STB_IMPL})
target_include_directories(qvg_stb_impl SYSTEM PUBLIC ${QVG_STB_INCLUDE_DIR})
add_library(PkgConfig::STB ALIAS qvg_stb_impl)

# The tests are Windows programs: they run under Wine through tools/wine-run,
# which refuses to start outside a private network namespace and, inside a
# wine-run of the whole ctest run, shares that run's wineserver. Listing a
# test executable's tests waits for ctest too: at build time it would start
# Wine in the machine's own namespace.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/wine-run)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The Linux build's simulated device, which some of the Windows tests reach
# beside them (testsupport/beside-linux-device); the dev preset's by default.
set(QVG_LINUX_SIM_DEVICE "${PROJECT_SOURCE_DIR}/build/dev/bin/qvg_sim_device" CACHE FILEPATH
  "The Linux build's qvg_sim_device, for the Windows tests that run beside it")
