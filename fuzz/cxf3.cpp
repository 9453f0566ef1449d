// CxF3 colour exchange documents: the input is read from memory as a core document and as a
// document of each extension schema. A document that reads is written; the text written must
// read back and write the same text again, and reading that gives an equal tree.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cxf3_core.h"
#include "cxf3_qd.h"
#include "cxf3_sic.h"
#include "fuzz_util.h"

namespace {

using qxfuzz::Check;

template <class T>
void ReadWriteRead(const std::uint8_t* data, std::size_t size) {
  T first;
  lmx::ErrorDetails details;
  if (first.UnmarshalFromMemory(reinterpret_cast<const char*>(data), size, &details) != 0) return;
  std::string text;
  // Documents missing required content are refused by the writer: nothing to compare.
  if (first.MarshalToString(text) != 0) return;
  T second;
  const lmx::elmx_error code = second.UnmarshalFromMemory(text.data(), text.size(), &details);
  if (code != 0)
    std::fprintf(stderr, "code %d, item %s, written:\n%s\n", int(code), details.item.c_str(), text.c_str());
  Check(code == 0, "a written document reads back");
  // Decimals are written with 14 significant digits, so the first tree and the one read back
  // may differ in the digits after those; what is written of both must be the same text, and
  // from then on the trees stay equal.
  std::string again;
  Check(second.MarshalToString(again) == 0, "a document read back writes");
  if (again != text) std::fprintf(stderr, "first:\n%s\nsecond:\n%s\n", text.c_str(), again.c_str());
  Check(again == text, "writing is stable");
  T third;
  Check(third.UnmarshalFromMemory(again.data(), again.size(), &details) == 0, "a document written again reads back");
  if (!(second == third)) std::fprintf(stderr, "written:\n%s\n", again.c_str());
  Check(second == third, "write -> read gives the same tree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  ReadWriteRead<cc::CxF>(data, size);
  ReadWriteRead<sic::c_SpotInkCharacterisation>(data, size);
  ReadWriteRead<qd::c_VelmoraLive>(data, size);
  return 0;
}
