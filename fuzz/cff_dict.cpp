// CFF DICT, DICT INDEX and INDEX reading over any bytes: a DICT that reads is
// written back to the bytes it came from; an INDEX that measures hands out items
// inside its own bytes; a whole font set reads or fails with a message.
#include <cstdint>
#include <vector>

#include "fontformats/GFCFF.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t n = int32_t(size);
  GFReport target;
  GFCFFFontSet set;
  GFReportCFF report(&target, &set);
  GFCFFDict dict;
  if (dict.Read(data, n, false, report) == n && !target.HasWarnings()) {
    GBuffer out;
    GFCFFFixups fixups;
    dict.Write(1, out, fixups);
    qxfuzz::Check(out.GetLength() == n && std::equal(data, data + n, out.GetData()), "a DICT writes back as read");
  }
  GFCFFIndex index;
  if (index.Read(data, n, true, report) > 0) {
    for (int32_t i = 0; i <= index.GetCount(); ++i) {
      GBuffer item;
      index.GetItem(i, item);
      qxfuzz::Check(item.GetLength() <= index.GetSize(0), "items lie inside the INDEX");
    }
  }
  GFCFFDictIndex di;
  di.Read(data, n, true, report);
  bool ok = GFCFFReadFontSet(data, n, set, report);
  qxfuzz::Check(ok || target.HasErrors(), "a refused font set says why");
  std::vector<int32_t> list;
  GFCFFOperandsAsIntegerArray(GBuffer(data, n), list);
  return 0;
}
