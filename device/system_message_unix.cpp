/*
 * Gives the standard library's words for an errno value, such as "Too many open files" for EMFILE.
 */
#include "system_message.h"

#include <system_error>

namespace qvg {

std::string system_message(int error) { return std::generic_category().message(error); }

}  // namespace qvg
