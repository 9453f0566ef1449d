// The exception classes of the acquisition pipe, the filters, file-type detection and the PSD
// module.
#include <ioglue/iog_exceptions.h>

IOG_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

void IOG_RegisterExceptionFamily() {
#define IOG_REGISTER_EXCEPTION(C, P) C::ClassDescriptor();
  IOG_EXCEPTION_FAMILY(IOG_REGISTER_EXCEPTION)
#undef IOG_REGISTER_EXCEPTION
}
