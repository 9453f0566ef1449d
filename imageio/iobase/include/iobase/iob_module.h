// The module initialiser of the image I/O base and of its version-check module "IOB_VER".
// Each is idempotent, caches success only and answers true when the module is usable.
#pragma once

#include <iobase/iob_exceptions.h>

extern "C" bool __QX_INITIALIZATION_FUNCTION_IOBASE__();
extern "C" bool __QX_INITIALIZATION_FUNCTION_IOB_VER__();

// The version-check module's classes: registered by name, never made by the system itself.
class IOB_TVersionCheck : public QX_TObject {
  QX_DECLARE_CLASS(IOB_TVersionCheck)
};
QX_DECLARE_EXCEPTION(IOB_EVersionDontMatch, QX_EException)

// The names the image I/O base registers, in its order of initialisation.
const char* const* IOB_RegistrationOrder(int* count);
