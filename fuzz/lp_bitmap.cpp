// The one-bit reader: any bytes as a line-work file. No reader (not line work, another code or
// level), 4397 for a header of sizes or units of 0 or less, or a reader whose geometry is the
// header's and whose rows, each (NCOLS + 7) / 8 bytes, are read until the last or the first
// failed one; the caller's GRO context (when there is one) is current again after every call, and
// nothing stays open.
#include <cstdint>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "fuzz_util.h"
#include "geometry/lpbit.h"
#include "libgro/grofio.h"
#include "vuro/control_baseclass.h"

namespace {

void MakeSeeds(const std::string& dir) {
  // A line-work file of the one-bit writer, 12 x 20 pixels with a reference point.
  LPBIT_writer* w = LPBIT_create_file((dir + "/writer-12x20.lp").c_str(), 12, 20, 120, 200, 254);
  if (!w) return;
  LPBIT_set_orientation(w, 5);
  LPBIT_set_reference(w, 30, 4);
  for (int y = 0; y < 12; ++y) {
    const std::uint8_t row[3] = {static_cast<std::uint8_t>(y * 37), static_cast<std::uint8_t>(0xF0 >> (y % 4)), 0xA0};
    LPBIT_write_row(w, row);
  }
  LPBIT_close_writer(&w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(MakeSeeds);
  static bool once = false;
  if (!once) {
    once = true;
    const std::int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
  }
  const std::string path = qxfuzz::WriteInput("in.lp", data, size);
  const int caller = gro_set_context(0);
  LWQ_TExceptionModeScope mode(1);
  LPBIT_reader* r = nullptr;
  try {
    r = LPBIT_open_file(path.c_str());
  } catch (LWQ_EKernelError e) {
    qxfuzz::Check(e == 4397, "only empty sizes raise");
  }
  // (Without a context of the caller's there is none to make current again.)
  qxfuzz::Check(caller <= 0 || gro_set_context(0) == caller, "the caller's context is current after the open");
  if (r) {
    int rows = 0, cols = 0, vsize = 0, hsize = 0, units = 0, bytes = 0, code = -1;
    LPBIT_get_geometry(r, &rows, &cols, &vsize, &hsize, &units);
    LPBIT_get_row_info(r, &bytes, &code);
    qxfuzz::Check(rows > 0 && cols > 0 && vsize > 0 && hsize > 0 && units > 0, "a reader has a geometry");
    qxfuzz::Check(bytes == (static_cast<std::int64_t>(cols) + 7) / 8 && code >= 0 && code <= 7, "row facts");
    std::vector<std::uint8_t> line(static_cast<std::size_t>(bytes));
    int n = 0;
    while (n < rows && LPBIT_read_row(r, line.data())) ++n;
    qxfuzz::Check(LPBIT_read_row(r, line.data()) == nullptr, "nothing past the last row");
    qxfuzz::Check(caller <= 0 || gro_set_context(0) == caller, "the caller's context is current after the rows");
    LPBIT_close_reader(&r);
  }
  qxfuzz::Check(gro_open_depth() == 0, "no file left open");
  return 0;
}
