#include <windows.h>
#include <shobjidl.h>

#include "program_identity.h"

#include "identity.h"

namespace qvg {

void set_program_identity() {
  // A failure leaves Windows' own choice, which groups by the program's path.
  ::SetCurrentProcessExplicitAppUserModelID(APP_ID_WIDE);
}

}  // namespace qvg
