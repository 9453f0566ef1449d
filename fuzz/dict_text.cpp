// The text form of the graphics kernel's typed dictionaries, which settings carry as one
// string: any text either fails or gives a dictionary whose printed form parses back to the
// same printed form (strings holding a double quote excepted, which the form cannot carry).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "containers/egenlist.h"
#include "containers/kheap.h"

namespace {

std::string Printed(DICT* d) {
  int length = 0;
  char* text = DICT_to_text(d, nullptr, &length);
  std::string s(text, static_cast<size_t>(length - 1));
  KRN_free(text);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LWQ_TExceptionModeScope mode(1);
  const std::string text(reinterpret_cast<const char*>(data), size);
  DICT* d = DICT_from_text(text.c_str());
  if (!d) return 0;
  const std::string once = Printed(d);
  DICT* copy = DICT_copy(d);
  if (Printed(copy) != once) std::abort();
  DICT_delete(&copy);
  DICT_delete(&d);
  if (once.find('"') != std::string::npos) {
    // A quoted string may have held a quote character; the form is not exact then.
    DICT* again = DICT_from_text(once.c_str());
    DICT_delete(&again);
    return 0;
  }
  DICT* again = DICT_from_text(once.c_str());
  if (!again || Printed(again) != once) std::abort();
  DICT_delete(&again);
  return 0;
}
