// The CMap parser over any text: the CMap it yields (if any) decodes and maps a
// text made of the input's own bytes, both ways, and a usecmap link to itself is
// refused. The input split before each "%!PS" is a set of CMap files: each part that parses
// is stored under its CMap name in a scratch resource folder, and the font database's loader
// fetches the first with its usecmap parents by name; a cycle or a chain past the usecmap depth
// is refused, an accepted chain stays within that depth and decodes the input's bytes.
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fontformats/GFCMap.h"
#include "fontformats/GFCMapParser.h"
#include "fontformats/GFOpener.h"
#include "fontformats/GFLibrary.h"
#include "fontdb/GFParsedStreamManager.h"
#include "fontformats/GFLimits.h"
#include "fuzz_util.h"

namespace {

// The parts of the input that parse as CMaps with plain names, written into a fresh resource
// folder; answers the name of the first such part (empty: none).
std::string StoreParts(const uint8_t* data, size_t size, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<size_t> starts{0};
  for (size_t at = text.find("%!PS", 1); at != std::string::npos && starts.size() < 64; at = text.find("%!PS", at + 1))
    starts.push_back(at);
  std::string first;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    const std::string part = text.substr(starts[i], end - starts[i]);
    try {
      GBuffer b(part.data(), int32_t(part.size()));
      GMemoryInStream in(b);
      GFParsedStreamImp* imp = GFParsedStreamFactory::GetInstance()->GetCMapParser()->Parse(in);
      GFParsedStream h(imp);
      if (!imp) continue;
      std::string name;
      GFCMap(h).GetName(name);
      bool plain = !name.empty() && name.size() <= 64 && name[0] != '.';
      for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
      if (!plain) continue;
      qxfuzz::WriteFile(folder + "/" + name, part.data(), part.size());
      if (first.empty()) first = name;
    } catch (const GException&) {
    }
  }
  return first;
}

// The font database's loader over the stored parts: the first with its parents.
void LoadChain(const uint8_t* data, size_t size) {
  const std::string folder = qxfuzz::ScratchDir() + "/cmaps";
  const std::string first = StoreParts(data, size, folder);
  if (first.empty()) return;
  ::setenv("QX_SYSTEM_CMAP_FOLDER", folder.c_str(), 1);
  GFParsedStreamManagerPredefinedCMaps manager;
  GFCMap m;
  try {
    if (!manager.GetCMap(first, m)) return;
    int32_t depth = 0;
    for (GFCMap at = m, parent; at.GetUseCMap(parent) && !parent.IsEmpty(); at = parent)
      qxfuzz::Check(++depth < GFLimits::kMaxUseCMapDepth, "a usecmap chain stays within its depth");
    GFCodeArray codes;
    m.GetCMapImp()->Decode(GBuffer(data, int32_t(size < 256 ? size : 256)), codes);
  } catch (const GException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    GFInitialize();
    return true;
  }();
  (void)started;
  LoadChain(data, size);
  GBuffer text(data, int32_t(size));
  GMemoryInStream s(text);
  try {
    GFParsedStreamImp* imp = GFParsedStreamFactory::GetInstance()->GetCMapParser()->Parse(s);
    GFParsedStream h(imp);
    if (!imp) return 0;
    GFCMap m(h);
    GFCodeArray codes;
    m.GetCMapImp()->Decode(GBuffer(data, int32_t(size < 256 ? size : 256)), codes);
    bool refused = false;
    try {
      m.SetUseCMap(m);
    } catch (const GException&) {
      refused = true;
    }
    qxfuzz::Check(refused, "a CMap cannot use itself");
    if (imp->IsKind(&kGFKindCMapCID)) {
      GFCMapCID c(h);
      for (const GSmallByteString& code : codes) {
        int32_t cid = -1;
        if (c.CodeToCID(code, cid)) {
          GSmallByteString back;
          qxfuzz::Check(c.CIDToCode(cid, back), "a mapped CID has a code");
        }
      }
    } else if (imp->IsKind(&kGFKindCMapUnicode)) {
      GFCMapUnicode u(h);
      for (const GSmallByteString& code : codes) {
        // A one-unit target (odd hexadecimal digits give other lengths) leads back to a code.
        GFCode c;
        std::string target;
        if (GFCode::From(code, c) && u.Get()->CodeToUnicode(c, target) && target.size() == 2) {
          GBuffer back;
          uint16_t unit = uint16_t((uint8_t(target[0]) << 8) | uint8_t(target[1]));
          qxfuzz::Check(u.UnicodeToCodeBytes(unit, back), "a mapped unit has a code");
        }
      }
    }
  } catch (const GException&) {
  }
  return 0;
}
