// Linked-file headers classified as the exporter classifies a placed art's file: the first byte
// picks the placed type (EPS or another) and the link path's extension, the rest is the file.
// Every class is one of the twelve, the outputs stay within their ranges, and nothing is read
// past the file (the bytes are held in a buffer of exactly their size).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "aiodl/aiodl_linkedfile.h"
#include "zrw_aiplugin.h"

// The plug-in framework's entry wants these of every plug-in file; this program is none.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData*) { return nullptr; }
const char* ZRW_GetPluginDisplayName() { return "linked_file_class fuzzer"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t n = size - 1;
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[n ? n : 1]);
  if (n) std::memcpy(exact.get(), data + 1, n);
  std::FILE* file = n ? ::fmemopen(exact.get(), n, "rb") : std::fopen("/dev/null", "rb");
  if (!file) return 0;
  static const char* const kLinks[] = {"image.tif", "image.ct", "image.CT", "a.ct", "image.psd", "page.eps"};
  const char* link = kLinks[(mode >> 1) % 6];
  std::int32_t channels = -1, colorCode = -1;
  bool alpha = true;
  const std::int32_t kind = ODLPAI_ClassifyOpenFile(file, link, (mode & 1) ? 1 : 0, &channels, &colorCode, &alpha);
  std::fclose(file);
  if (kind < kLinkedTiff || kind > kLinkedUnknown) std::abort();
  if (colorCode < 0 || colorCode > kLinkedColorDuotone) std::abort();
  if (channels < 0) std::abort();
  if (alpha && kind > kLinkedTiff1) std::abort();
  return 0;
}
