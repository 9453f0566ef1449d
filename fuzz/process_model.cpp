// Measured data and model files from outside: the first byte picks the reader, the rest is
// the data:
//   0 process model file image (printer model opened from a data block, then asked for a
//     colour and its separation),
//   1 measured-data block of a process (read, and when it reads, written and read again),
//   2 the three layout fields of a measured-data block ("nr_of_series", "keys", "resolution").
#include <cstdint>
#include <sstream>
#include <string>

#include "reuse/reuse_error.h"
#include "sfm_print.h"
#include "tprocdatastructure.h"
#include "tprocfiledata.h"

namespace {

void model_block(const uint8_t* data, size_t size) {
  sfm_print* m = sfm_print_from_block(nullptr, data, size);
  if (!m) return;
  const double dev[4] = {0.3, 0.5, 0.7, 0.9};
  double xyz[3], out[4] = {1, 1, 1, 1}, diff;
  if (sfm_print_dev_to_xyz(m, dev, xyz) == 0) sfm_print_xyz_to_dev(m, xyz, out, &diff);
  sfm_print_destroy(m);
}

void file_data(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  TProcFileData d(nullptr, in);
  if (d.GetErrorCode() || in.fail()) return;
  std::ostringstream out;
  if (d.Write(out) != 0) return;
  std::istringstream again(out.str());
  TProcFileData e(nullptr, again);
  if (e.GetErrorCode() || e.GetNrOfPatches(false) != d.GetNrOfPatches(false)) __builtin_trap();
}

void layout_fields(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  TProcDataStructure d(4);
  if (d.ReadNrOfSeries(in) == 0 && d.ReadKeys(in) == 0 && d.ReadResolution(in) == 0) {
    d.CountPatches(0);
    d.CountPatches(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int quiet = reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
  (void)quiet;
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0:
      model_block(data + 1, size - 1);
      break;
    case 1:
      file_data(data + 1, size - 1);
      break;
    default:
      layout_fields(data + 1, size - 1);
      break;
  }
  return 0;
}
