#include "program_identity.h"

namespace qvg {

void set_program_identity() {}

}  // namespace qvg
