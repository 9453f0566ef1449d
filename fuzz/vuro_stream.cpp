// The stream form of the object framework's arrays and dictionaries: any bytes either fail to
// load or give a dictionary whose saved form loads back to the same saved form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vuro/array_baseclass.h"
#include "vuro/control_baseclass.h"
#include "vuro/stream_baseclass.h"

namespace {

// Loads a dictionary from the bytes; null when they are not a dictionary's stream form.
VURO_Object* Load(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return nullptr;
  VURO_Object* s = VURO_New(VURO_StreamCLibClass());
  VURO_StAttach(s, f, 1);
  VURO_Object* d = VURO_New(VURO_DictClass());
  const int32_t r = VURO_LoadFromStream(d, s, 0);
  VURO_Destruct(s);
  std::fclose(f);
  if (r != 0) {
    VURO_Destruct(d);
    return nullptr;
  }
  return d;
}

std::string Save(VURO_Object* d, bool* ok) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  VURO_Object* s = VURO_New(VURO_StreamCLibClass());
  VURO_StAttach(s, f, 2);
  *ok = VURO_SaveToStream(d, s, 0) == 0;
  VURO_StFlush(s);
  VURO_Destruct(s);
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VURO_ControlClass();  // a class without a stream form is registered, to be refused by name
  VURO_Object* d = Load(data, size);
  if (!d) return 0;
  bool ok = false;
  const std::string once = Save(d, &ok);
  VURO_Destruct(d);
  if (!ok) return 0;
  VURO_Object* again = Load(reinterpret_cast<const uint8_t*>(once.data()), once.size());
  if (!again) std::abort();
  bool ok2 = false;
  const std::string twice = Save(again, &ok2);
  VURO_Destruct(again);
  if (!ok2 || once != twice) std::abort();
  return 0;
}
