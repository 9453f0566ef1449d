// Name-translation rule sections: the input is a section's definition lines followed, after a
// NUL byte, by a name to translate. Parsing reports damage; translation stays in its buffer.
#include <cstdint>
#include <cstring>
#include <string>

#include <iobase/gntclass.h>

#include <reuse/lwq_messages.h>

#include "fuzz_util.h"

namespace {

// Stands in for all three message sinks, so reports about damaged rule lines are dropped instead
// of printed for each input.
void Quiet(const char*) {}

void MakeSeeds(const std::string& dir) {
  const char* const seeds[][2] = {
      {"lower", "AZ az\n. _ t9,4\n"},
      {"escapes", "AZ az s$\n\\32 % hu\n: %3A r\nx x v\n"},
      {"whole", "a a w\nb b x\n\\128\\255 \\0 8\n"},
  };
  for (const auto& s : seeds) {
    // The separator is appended as a char because the literal's own terminator is lost in the
    // conversion to std::string; the escapes in the rules are backslash text, so this is the first
    // NUL.
    const std::string bytes = std::string(s[1]) + '\0' + "Read Me.tif$5a";
    qxfuzz::WriteFile(dir + "/" + s[0], bytes.data(), bytes.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  static const bool quiet = [] {
    LWQ_SetMessageSinks({&Quiet, &Quiet, &Quiet});
    return true;
  }();
  (void)quiet;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string lines = input.substr(0, nul);
  // Without a NUL the whole input is rule lines and a fixed name is used; a NUL as last byte gives
  // an empty name.
  const std::string name = nul == std::string::npos ? std::string("name") : input.substr(nul + 1);
  GNT_TTranslation* t = GNT_New();
  if (GNT_ParseSectionText(t, lines) == 0) {
    char out[64 + 8];
    std::memset(out + 64, 0x5A, 8);
    GNT_Translate(t, name.c_str(), out, 63);
    for (int i = 65; i < 72; ++i) qxfuzz::Check(static_cast<unsigned char>(out[i]) == 0x5A, "translation stays in its buffer");
    qxfuzz::Check(std::strlen(out) <= 63, "translation fits its capacity");
  }
  // Outside the branch, so a table whose parse failed is released too.
  GNT_Free(t);
  return 0;
}
