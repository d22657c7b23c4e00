/*
 * Builds the whole line first, so that printing is a single fwrite by length, NUL bytes included,
 * and then a flush.
 */
#include "diagnostic.h"

#include "identity.h"

namespace qvg {

std::string diagnostic_line(std::string_view text) {
  std::string line = DIAGNOSTIC_PREFIX;
  line += text;
  line += '\n';
  return line;
}

void print_diagnostic(std::string_view text, std::FILE* stream) {
  const std::string line = diagnostic_line(text);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace qvg
