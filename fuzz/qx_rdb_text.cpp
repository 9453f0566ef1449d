// Record store text files (.asc): reading, then the whole-store calls, and a round trip
// through the text writer that must give the same string values.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "qx_rdb_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = qxfuzz::WriteInput("input.asc", data, size);
  QX_Rdb* store = QX_RdbNew();
  if (QX_RdbReadText(store, path.c_str()) == 0) {
    qxfuzz::RdbExercise(store);
    std::string written = qxfuzz::ScratchDir() + "/written.asc";
    if (QX_RdbWriteText(store, written.c_str()) != 0) std::abort();
    QX_Rdb* back = QX_RdbNew();
    if (QX_RdbReadText(back, written.c_str()) != 0) std::abort();  // our own output must read
    // The text writer lists siblings newest first and the reader adds them in file order, so
    // siblings sharing a hash bucket come back in the other order: compare as sets.
    qxfuzz::RdbNodes a = qxfuzz::RdbContents(back), b = qxfuzz::RdbContents(store);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) std::abort();
    QX_RdbFree(back);
  }
  QX_RdbFree(store);
  return 0;
}
