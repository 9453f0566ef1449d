// Spill files of image tiles: the first two bytes give the tile's size (1 to 16384 bytes), the
// rest is a spill file. It is decoded in pieces whose sizes the third byte chooses; a file that
// decodes encodes again to bytes that decode to the same content. With bit 7 of the third byte
// the bytes also become the spill file of a real tile, which reads back or raises and then has
// no file left.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ADT/Exception.h"
#include "compositing/ctlpblockhandle.h"
#include "compositing/multifixblockpool.h"
#include "reuse/qx_messages.h"

namespace {

bool Collect(void* context, const std::uint8_t* bytes, std::size_t count, bool) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), bytes, bytes + count);
  return true;
}

int Decode(const std::uint8_t* file, std::size_t n, std::size_t piece, std::vector<std::uint8_t>* out) {
  LWQ_TSpillDecoder d(out->data(), out->size());
  int e = 0;
  for (std::size_t at = 0; at < n && !e; at += piece) e = d.Feed(file + at, std::min(piece, n - at));
  return e ? e : d.Finish();
}

void Quiet(int32_t, const char*, va_list) {}

struct Tiles {
  Tiles() {
    QX_PushMessageHandler(Quiet);
    filenames = std::make_unique<LWQ_IPO_TFilenameTemplate>(nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  const std::int32_t sizes[1] = {16384};
  std::unique_ptr<LWQ_IPO_TFilenameTemplate> filenames;
};

void ThroughATile(std::size_t size, const std::uint8_t* file, std::size_t n) {
  static Tiles tiles;
  LWQ_TMultiFixedSizeBlockPool pool(1, tiles.sizes, 16384, 1);
  LWQ_TCtLpBlockHandle tile(1, 1, static_cast<std::int32_t>(size), 8, kLWQ_LayoutLine, &pool, tiles.filenames.get(),
                            true);
  LWQ_TCtLpBlockHandle other(1, 1, 16, 8, kLWQ_LayoutLine, &pool, tiles.filenames.get(), true);
  std::uint8_t* w = tile.LockForWrite();
  if (!w) std::abort();
  for (std::size_t i = 0; i < size; ++i) w[i] = static_cast<std::uint8_t>(i);
  if (size == 1) w[0] = 1;
  tile.Unlock();
  if (!other.LockForWrite()) std::abort();
  other.Unlock();
  std::string name;
  const bool spilled = tile.SpillInstance() != 0;
  if (spilled) {
    tiles.filenames->FileNameForInstance(name, tile.SpillInstance());
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return;
    std::fwrite(file, 1, n, f);
    std::fclose(f);
  }
  try {
    if (tile.LockForRead()) tile.Unlock();
  } catch (const ADT::TGenericException&) {
    struct stat st;
    if (spilled && ::stat(name.c_str(), &st) == 0) std::abort();  // a refused file must be gone
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t tile = 1 + (static_cast<std::size_t>(data[0]) << 8 | data[1]) % 16384;
  const std::size_t piece = 1 + (data[2] & 0x7F) * 97;
  const std::uint8_t* file = data + 3;
  const std::size_t n = size - 3;
  std::vector<std::uint8_t> out(tile);
  if (Decode(file, n, piece, &out) == 0) {
    std::vector<std::uint8_t> again, buffer(64);
    if (!LWQ_SpillEncode(out.data(), out.size(), buffer.data(), buffer.size(), Collect, &again)) std::abort();
    std::vector<std::uint8_t> back(tile);
    if (Decode(again.data(), again.size(), 65536, &back) != 0 || back != out) std::abort();
  }
  if (data[2] & 0x80) ThroughATile(tile, file, n);
  return 0;
}
