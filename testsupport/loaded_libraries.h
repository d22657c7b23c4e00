#pragma once
// The shared libraries and plugins this process has loaded, for tests that
// check what a step made it load: the paths /proc/self/maps names on Linux
// (loaded_libraries_linux.cpp), the modules' paths on Windows, with forward
// slashes (loaded_libraries_win.cpp).

#include <string>
#include <string_view>

namespace qvg::testing {

// One text holding every loaded library's path.
std::string loaded_libraries();
// The end of the path of Qt's image plugin `name` ("qico"):
// "imageformats/libqico.so", "imageformats/qico.dll".
std::string image_plugin(std::string_view name);

}  // namespace qvg::testing
