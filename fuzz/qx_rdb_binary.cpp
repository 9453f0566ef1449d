// Binary record files: reading, then the whole-store calls, and a round trip through the
// binary writer that must give the same nodes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "qx_rdb_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = qxfuzz::WriteInput("input.rdb", data, size);
  QX_Rdb* store = QX_RdbReadFile(path.c_str());
  if (!store) return 0;
  qxfuzz::RdbExercise(store);
  std::string written = qxfuzz::ScratchDir() + "/written.rdb";
  if (QX_RdbWriteFile(store, written.c_str()) != 0) std::abort();
  QX_Rdb* back = QX_RdbReadFile(written.c_str());
  if (!back) std::abort();  // our own output must read
  if (qxfuzz::RdbContents(back) != qxfuzz::RdbContents(store)) std::abort();
  QX_RdbFree(back);
  QX_RdbFree(store);
  return 0;
}
