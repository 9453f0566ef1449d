// The text form of the document builder's dictionaries: any text either fails or gives a
// dictionary (array) that the typed accessors read, and whose "f#" reals convert, without a fault.
#include <cstdint>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "pdfdict.h"
#include "vuro/array_baseclass.h"

namespace {

// Reads every entry through the accessors, down the nested containers.
void Walk(const DictAccess& a, int depth) {
  if (depth > kPDFDICT_DepthMax + 1) __builtin_trap();
  const int32_t n = a.Count();
  const bool dict = a.Object() && VURO_IsA(a.Object(), "Dict");
  for (int32_t i = 0; i < n; ++i) {
    if (dict) {
      const char* key = VURO_DiGetStringSymbol(a.Object(), i);
      if (!key) continue;
      (void)a.GetInt(key, 0);
      (void)a.GetReal(key, 0);
      (void)a.GetString(key, nullptr);
      if (!a.Has(key)) __builtin_trap();
      Walk(a.SubDict(key), depth + 1);
    } else {
      (void)a.ElementInt(i, 0);
      (void)a.ElementReal(i, 0);
      (void)a.ElementString(i, nullptr);
      Walk(a.Element(i), depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LWQ_TExceptionModeScope mode(1);
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (VURO_Object* parsed : {ParseDictText(text.c_str()), ParseArrayText(text.c_str())}) {
    if (!parsed) continue;
    DictAccess a(parsed, true);
    Walk(a, 0);
    try {
      ConvertRealStrings(parsed);
    } catch (LWQ_EKernelError) {
      // Only containers the parser made are nested: this cannot happen.
      __builtin_trap();
    }
    Walk(a, 0);
  }
  return 0;
}
