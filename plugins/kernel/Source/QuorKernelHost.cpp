#include "QuorKernelHost.h"

#include <cmath>
#include <cstring>
#include <string>

#include "zrw_suites.h"

namespace {
SPPluginRef gKernelPlugin = nullptr;
}

void ZRW_SetKernelPluginRef(SPPluginRef plugin) { gKernelPlugin = plugin; }
SPPluginRef ZRW_GetKernelPluginRef() { return gKernelPlugin; }

void ZRW_KernelMessage(const char* title, const char* message) {
  if (!sAIUserSuite) return;
  std::string text = title ? title : "";
  if (message && *message) text += std::string(text.empty() ? "" : "\n") + message;
  sAIUserSuite->MessageAlert(ai::UnicodeString(text));
}

namespace {

// The dictionary of the art (or of the current document), released at the end of the scope.
class Dictionary {
 public:
  explicit Dictionary(AIArtHandle art) {
    if (!sAIDictionarySuite) return;
    if (art ? (sAIArtSuite && sAIArtSuite->GetDictionary(art, &ref_) == kNoErr)
            : (sAIDocumentSuite && sAIDocumentSuite->GetDictionary(&ref_) == kNoErr))
      return;
    ref_ = nullptr;
  }
  ~Dictionary() {
    if (ref_) sAIDictionarySuite->Release(ref_);
  }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  AIDictionaryRef get() const { return ref_; }

 private:
  AIDictionaryRef ref_ = nullptr;
};

}  // namespace

AIReal ZRW_ReadDictReal(AIArtHandle art, const char* key) {
  Dictionary d(art);
  AIReal v = 0;
  if (!d.get() || !key || sAIDictionarySuite->GetRealEntry(d.get(), sAIDictionarySuite->Key(key), &v) != kNoErr)
    return 0;
  return v;
}

ASInt32 ZRW_ReadDictInteger(AIArtHandle art, const char* key) {
  Dictionary d(art);
  ASInt32 v = 0;
  if (!d.get() || !key || sAIDictionarySuite->GetIntegerEntry(d.get(), sAIDictionarySuite->Key(key), &v) != kNoErr)
    return 0;
  return v;
}

std::string ZRW_ReadDictString(AIArtHandle art, const char* key) {
  Dictionary d(art);
  const char* v = nullptr;
  if (!d.get() || !key || sAIDictionarySuite->GetStringEntry(d.get(), sAIDictionarySuite->Key(key), &v) != kNoErr ||
      !v)
    return {};
  const size_t n = ::strnlen(v, 1024);
  return n < 1024 ? std::string(v, n) : std::string();
}

double ZRW_VectorAngle(double x, double y) { return std::atan2(y, x); }
