// Embedded-file URLs: the input is a URL text; reading its region, nesting a region inside it
// and opening a buffer over it end in an exception or in bytes of the region, never a crash.
#include <cstdint>
#include <memory>
#include <string>

#include <iobase/iob_buffer.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include "fuzz_util.h"

namespace {

void MakeSeeds(const std::string& dir) {
  const char* const seeds[][2] = {
      {"embed", "embed:///%s?embed.position_low=4l&embed.position_high=0l&embed.length=10l"},
      {"open_end", "embed:///%s?embed.position_low=100l&embed.position_high=0l&embed.length=0l"},
      {"high", "embed:///%s?embed.position_low=4294967295l&embed.position_high=1l&embed.length=2147483648l"},
      {"file", "file:///%s"},
  };
  for (const auto& s : seeds) qxfuzz::WriteFile(dir + "/" + s[0], s[1], std::string(s[1]).size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = __QX_INITIALIZATION_FUNCTION_IOBASE__();
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (!ready) return 0;
  static const std::string container = [] {
    const std::string path = qxfuzz::ScratchDir() + "/container.bin";
    const std::string bytes(300, 'c');
    qxfuzz::WriteFile(path, bytes.data(), bytes.size());
    return path;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  // "%s" stands for the scratch container, so seeds reach real bytes.
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, container.substr(1));
  try {
    const QX_TURL url((QX_TString(text.c_str(), static_cast<int>(text.size()))));
    try {
      std::unique_ptr<IOB_TTag> tag(IOB_EmbeddedRegionOfURL(url));
    } catch (const QX_EException&) {
    }
    try {
      IOB_MakeEmbedURL(url, 5, 1, 0);
    } catch (const QX_EException&) {
    }
    try {
      IOB_GetFileInfo(url);
    } catch (const QX_EException&) {
    }
    std::unique_ptr<IOB_IBuffer> buffer(IOB_OpenURLBuffer(url, 0, 0, 0));
    std::uint32_t sum = 0;
    for (QX_TUInt32 i = 0; i < buffer->Size(); ++i) sum += buffer->PointerAt(i)[0];
    qxfuzz::Check(buffer->Size() <= 300, "a region lies inside its container");
    (void)sum;
  } catch (const QX_EException&) {
  }
  return 0;
}
