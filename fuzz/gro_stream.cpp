// The record stream of native drawings: any bytes are read to their end through a dispatch
// table whose handlers read their arguments the ways the library's readers do (integers,
// raw bytes, nested streams), and the records read are written again and read back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libgro/grodispatch.h"
#include "vuro/control_baseclass.h"

namespace {

std::vector<int32_t> gRecords;
GRO_Handler* gTable = nullptr;

void Ints(int command, int32_t count) {
  int32_t v[8];
  const int32_t n = count < 8 ? count : 8;
  gro_read_ints(n, v);
  gro_skip_args(command, count);
  gRecords.push_back(command);
  gRecords.push_back(n);
  for (int32_t i = 0; i < n; ++i) gRecords.push_back(v[i]);
}
void Bytes(int, int32_t count) {
  std::vector<uint8_t> buffer(static_cast<size_t>(count) + 1);
  gro_read_bytes(count, buffer.data());
}
void Nested(int command, int32_t count) {
  gro_skip_args(command, count);
  gro_run_dispatch(gTable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    const int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
    gTable = gro_new_dispatch(Ints);
    gro_set_handler(gTable, kGRO_c_string, Bytes);
    gro_set_handler(gTable, 54, Nested);
    ready = true;
  }
  GRO_FILE file{};
  file.kind = kGRO_Drawing;
  file.data = data;
  file.dataSize = file.dataEnd = size;
  GRO_FILE* previous = gro_set_current_file(&file);
  gro_reset_reader();
  gRecords.clear();
  gro_run_dispatch(gTable);
  gro_take_text(nullptr);
  const std::vector<int32_t> first = gRecords;
  gro_set_current_file(previous);
  std::free(file.out);

  // Write the integer records (all but the nesting one) and read them back.
  GRO_FILE out{};
  out.kind = kGRO_Drawing;
  gro_set_current_file(&out);
  std::vector<int32_t> expected;
  for (size_t i = 0; i + 1 < first.size();) {
    const int32_t command = first[i], n = first[i + 1];
    if (command != 54 && command != kGRO_c_string) {
      gro_univ(command, &first[i + 2], n);
      expected.insert(expected.end(), first.begin() + static_cast<long>(i),
                      first.begin() + static_cast<long>(i) + 2 + n);
    }
    i += 2 + static_cast<size_t>(n);
  }
  gro_put_end();
  GRO_FILE back{};
  back.kind = kGRO_Drawing;
  back.data = out.out;
  back.dataSize = back.dataEnd = out.outPosition;
  gro_set_current_file(&back);
  gro_reset_reader();
  gRecords.clear();
  gro_run_dispatch(gTable);
  gro_set_current_file(previous);
  std::free(out.out);
  if (gRecords != expected) std::abort();
  return 0;
}
