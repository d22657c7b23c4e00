#pragma once
// The one way a line for the user goes to standard error: the program's
// name before it (identity.h), a newline after it.

#include <cstdio>
#include <string>
#include <string_view>

namespace qvg {

// `text` as the user reads it on standard error, prefix and newline
// included, for what writes its lines through a stream of its own.
std::string diagnostic_line(std::string_view text);

// Writes diagnostic_line(text) in one write to `stream`, standard error
// unless a test captures it.
void print_diagnostic(std::string_view text, std::FILE* stream = stderr);

}  // namespace qvg
