// Placed native files into display images: the first byte chooses the file's name (0 a CT file,
// 1 a line-work file, 2 a native drawing), the rest is the file. The native display maker at
// every level and the two line-art displays each answer an image of at least one pixel that
// their outputs describe, or none with the last raise one of 4197, 4297, 4397, 4398, 4399.
// Nothing is left open in the GRO contexts and the exception mode stack is balanced. The memory
// base is small, so the displays stay small.
#include <cstdint>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "compositing/xlibvisu.h"
#include "document/settings.h"
#include "fuzz_util.h"
#include "libgro/grofio.h"
#include "vuro/control_baseclass.h"

namespace {

void CheckImage(int ok, ICT_Image* image, int rows, int columns) {
  if (!ok) return;
  qxfuzz::Check(image != nullptr, "an image on success");
  qxfuzz::Check(ICT_get_height(image) == rows && ICT_get_width(image) == columns, "the outputs describe the image");
  qxfuzz::Check(rows >= 1 && columns >= 1, "at least one pixel");
}

void CheckRaise() {
  const LWQ_TRaiseRecord* r = LWQ_LastRaise();
  const int code = r ? r->code : 0;
  qxfuzz::Check(code == 4197 || code == 4297 || code == 4397 || code == 4398 || code == 4399,
                "a display failed with another error");
}

// One maker under exception mode 1: the image it made (deleted) and its failure checked.
template <class Make>
void Try(Make make) {
  ICT_Image* image = nullptr;
  int rows = 0, columns = 0;
  LWQ_TExceptionModeScope mode(1);
  try {
    const int ok = make(&image, &rows, &columns);
    CheckImage(ok, image, rows, columns);
  } catch (...) {
    CheckRaise();
  }
  ICT_delete(&image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static bool once = false;
  if (!once) {
    once = true;
    const std::int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
    IO_set_image_memory_base(16 << 20);
  }
  const char* names[3] = {"in.ct", "in.lp", "in.gro"};
  const std::string path = qxfuzz::WriteInput(names[data[0] % 3], data + 1, size - 1);
  const int depth = LWQ_ExceptionModeDepth();
  for (int level = 0; level <= 4; ++level) {
    for (int number : {0, 2}) {
      Try([&](ICT_Image** image, int* rows, int* columns) {
        int planes = 0, bits = 0, kind = 0;
        return LIB_native_display(path.c_str(), number, image, level, rows, columns, &planes, &bits, &kind);
      });
    }
  }
  Try([&](ICT_Image** image, int* rows, int* columns) { return LP_grey_display(path.c_str(), image, rows, columns); });
  for (int level : {2, 4})
    Try([&](ICT_Image** image, int* rows, int* columns) {
      return LP_bitmap_display(path.c_str(), image, 300, rows, columns, level);
    });
  qxfuzz::Check(gro_open_depth() == 0, "no file left open");
  qxfuzz::Check(LWQ_ExceptionModeDepth() == depth, "the exception modes balanced");
  return 0;
}
