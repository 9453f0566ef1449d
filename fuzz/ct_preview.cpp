// CT, tiled CT and line-work files into the preview loaders and the internal-image loader. The
// first byte chooses how the rest is read (0 a CT file, 1 a tiled CT file, 2 a line-work file;
// every loader is tried on every kind); each loader answers an image of at least one pixel whose
// outputs describe it, or no image with the last raise one of 4197, 4397, 4398, 4399. Nothing is
// left open in the GRO contexts. The memory base is small, so the previews stay small.
#include <cstdint>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "document/settings.h"
#include "fuzz_util.h"
#include "geometry/groct.h"
#include "geometry/ictio.h"
#include "libgro/ctmgr.h"
#include "libgro/grofio.h"
#include "vuro/control_baseclass.h"

namespace {

void CheckFailure() {
  const LWQ_TRaiseRecord* r = LWQ_LastRaise();
  const int code = r ? r->code : 0;
  qxfuzz::Check(code == 0 || code == 4197 || code == 4297 || code == 4397 || code == 4398 || code == 4399,
                "a loader failed with another error");
}

void CheckImage(int ok, ICT_Image* image, int rows, int columns) {
  if (!ok) {
    qxfuzz::Check(image == nullptr, "no image on failure");
    CheckFailure();
    return;
  }
  qxfuzz::Check(image != nullptr, "an image on success");
  qxfuzz::Check(ICT_get_height(image) == rows && ICT_get_width(image) == columns, "the outputs describe the image");
  qxfuzz::Check(rows >= 1 && columns >= 1, "at least one pixel");
}

// The internal-image loader reads the whole image: only headers of a bounded size are given to
// it, so that the fuzzer's memory limit is not what stops it.
bool SmallEnough(const std::string& path) {
  std::uint8_t h[512];
  if (!CTM_read_file_header(path.c_str(), h)) return true;
  auto l = [&](int at) {
    return static_cast<double>(static_cast<std::int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 |
                                                         static_cast<std::uint32_t>(h[at + 3]) << 24));
  };
  const double rows = l(32), cols = l(36), colours = l(40);
  return rows * cols * (colours > 0 && colours < 64 ? colours + 1 : 5) <= 16777216.0;
}

void MakeSeeds(const std::string& dir);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(MakeSeeds);
  if (size < 1) return 0;
  static bool once = false;
  if (!once) {
    once = true;
    const std::int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
    IO_set_image_memory_base(16 << 20);
  }
  const int kind = data[0] % 3;
  const char* names[3] = {"in.ct", "in.ctd", "in.lp"};
  const std::string path = qxfuzz::WriteInput(names[kind], data + 1, size - 1);
  for (int quality : {2, 3, 5}) {
    ICT_Image* image = nullptr;
    int rows = 0, cols = 0, samples = 0, bits = 0, image_class = 0;
    int ok = GROCT_ct_to_image(nullptr, path.c_str(), quality & 1, &image, quality, 0, &rows, &cols, &samples, &bits,
                               &image_class);
    CheckImage(ok, image, rows, cols);
    ICT_delete(&image);
    ok = GROCT_ctd_to_image(path.c_str(), &image, quality, &rows, &cols, &samples, &bits, &image_class);
    CheckImage(ok, image, rows, cols);
    ICT_delete(&image);
    ok = GROCT_lp_to_image(path.c_str(), &image, quality + 1, &rows, &cols, &samples, &bits, &image_class);
    CheckImage(ok, image, rows, cols);
    ICT_delete(&image);
  }
  if (SmallEnough(path)) {
    for (int index : {0, 1}) {
      ICT_Image* image = ICTIO_load_file_index(path.c_str(), index);
      if (!image) CheckFailure();
      ICT_delete(&image);
    }
  }
  qxfuzz::Check(gro_open_depth() == 0, "no file left open");
  return 0;
}

namespace {

std::string Le16(unsigned v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Le32(unsigned v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// A 512-byte raster header: ident, level, flags, units, sizes, rows, columns, colours.
std::string Header(unsigned ident, unsigned level, unsigned flags, unsigned units, unsigned vsize, unsigned hsize,
                   unsigned rows, unsigned cols, unsigned colours) {
  std::string h(512, '\0');
  h.replace(0, 2, Le16(ident));
  h.replace(2, 2, Le16(3));
  h.replace(4, 2, Le16(level));
  h.replace(8, 2, Le16(flags));
  h.replace(16, 4, Le32(units));
  h.replace(24, 4, Le32(vsize));
  h.replace(28, 4, Le32(hsize));
  h.replace(32, 4, Le32(rows));
  h.replace(36, 4, Le32(cols));
  h.replace(40, 4, Le32(colours));
  h.replace(68, 4, Le32(512));
  return h;
}

void MakeSeeds(const std::string& dir) {
  // Files the kernel's writers make are in the corpus already (the CT file manager's seeds);
  // these are the headers the loaders refuse or bound.
  qxfuzz::WriteSeed(dir, "ct-grey-header-only", 0, Header(0x3149, 0, 0, 254, 100, 100, 10, 10, 1));
  qxfuzz::WriteSeed(dir, "ct-zero-units", 0, Header(0x3149, 4, 0, 0, 100, 100, 10, 10, 4));
  qxfuzz::WriteSeed(dir, "ct-huge-columns", 0, Header(0x3149, 4, 0x1000, 254, 100, 100, 2, 0x7FFFFFF0, 4));
  qxfuzz::WriteSeed(dir, "ctd-one-row", 1, Header(0x3149, 0, 0, 300, 100, 100, 1, 50, 1));
  qxfuzz::WriteSeed(dir, "lp-negative-size", 2, Header(0x3148, 0, 0x4000, 254, 0xFFFFFFFF, 100, 8, 8, 0));
}

}  // namespace
