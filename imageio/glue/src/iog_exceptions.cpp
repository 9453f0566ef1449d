// The exception classes of the acquisition pipe, the filters, file-type detection and the PSD
// module, and the recorded name of a raising source file.
#include <ioglue/iog_exceptions.h>

#include <cstring>
#include <string>

IOG_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

void IOG_RegisterExceptionFamily() {
#define IOG_REGISTER_EXCEPTION(C, P) C::ClassDescriptor();
  IOG_EXCEPTION_FAMILY(IOG_REGISTER_EXCEPTION)
#undef IOG_REGISTER_EXCEPTION
}

std::string IOG_SourceName(const char* file) {
  if (!file) return std::string();
  const char* slash = std::strrchr(file, '/');
  std::string name(slash ? slash + 1 : file);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}
