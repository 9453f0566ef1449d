// Process data from outside: the first byte picks the reader, the rest is the data:
//   0 colour-management tag-list block (header, minimal tag list and its records),
//   1 process text block (the fields of a process file or of a block embedded in a profile).
// A block that reads is written again and must read back with the same tags; a text block
// that reads is written again and must read back with the same name and inks.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cmsif_tag_list.h"
#include "tproc.h"

namespace {

class BareProc : public TProc {
 public:
  BareProc() : TProc(nullptr) {}
};

void tag_list(const uint8_t* data, size_t size) {
  CMSIF_TAG_LIST* list = CMSIF_tag_list_set_data_block(data, uint32_t(size > 0xffffffffu ? 0xffffffffu : size));
  if (!list) return;
  uint32_t n = 0;
  const uint8_t* block = CMSIF_tag_list_get_data_block(list, &n);
  if (block) {
    const std::vector<uint8_t> copy(block, block + n);
    CMSIF_TAG_LIST* again = CMSIF_tag_list_set_data_block(copy.data(), uint32_t(copy.size()));
    if (!again || CMSIF_tag_list_count(again) != CMSIF_tag_list_count(list)) __builtin_trap();
    CMSIF_tag_list_free(again);
  }
  CMSIF_tag_list_free(list);
}

void text_block(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  BareProc p;
  if (p.Read(nullptr, nullptr, in) != 0) return;
  std::ostringstream out;
  p.WriteFields(out);
  std::istringstream back(out.str());
  BareProc q;
  if (q.Read(nullptr, nullptr, back) != 0 || std::strcmp(p.GetName(), q.GetName()) != 0 ||
      p.GetNrOfInks() != q.GetNrOfInks())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 2) {
    case 0:
      tag_list(data + 1, size - 1);
      break;
    default:
      text_block(data + 1, size - 1);
      break;
  }
  return 0;
}
