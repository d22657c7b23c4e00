/*
 * Returns this process's memory map as text, which names the mapped library files, and forms a
 * plugin's path tail: qjpeg gives imageformats/libqjpeg.so.
 */
#include <fstream>
#include <iterator>

#include "loaded_libraries.h"

namespace qvg::testing {

std::string loaded_libraries() {
  std::ifstream maps("/proc/self/maps");
  return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

std::string image_plugin(std::string_view name) { return "imageformats/lib" + std::string(name) + ".so"; }

}  // namespace qvg::testing
