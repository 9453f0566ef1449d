// Text records of native drawings: any record bytes through the text decoder's handlers (state
// records, underlines and rules, escapes and text bytes, c_set codes of the earlier form, the
// marked and the unmarked c_text, c_etx). Every character it hands out has
// a font (or is a rule), a code that fits the records it came from, and the decoder ends
// cleanly whatever the stream left pending.
#include <cstdint>
#include <cstdlib>

#include "document/grotxt.h"
#include "libgro/grodispatch.h"
#include "vuro/control_baseclass.h"

namespace {

GRO_Handler* gTable = nullptr;
long gItems = 0;

void Skip(int command, int32_t count) { gro_skip_args(command, count); }

void Character(const TXT_ITEM* item, void*) {
  if (!item) std::abort();
  if (item->font == 0 && item->code != 0) std::abort();  // rules only come without a font
  if (item->font < 0) std::abort();
  ++gItems;
}

}  // namespace

namespace {

long Decode(const uint8_t* data, size_t size) {
  GRO_FILE file{};
  file.kind = kGRO_Drawing;
  file.data = data;
  file.dataSize = file.dataEnd = size;
  GRO_FILE* previous = gro_set_current_file(&file);
  gro_reset_reader();
  gItems = 0;
  GROTXT_decoder_begin(gTable, Character, nullptr);
  gro_run_dispatch(gTable);
  GROTXT_decoder_end();
  gro_take_text(nullptr);
  gro_set_current_file(previous);
  std::free(file.out);
  return gItems;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    const int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
    gTable = gro_new_dispatch(Skip);
    ready = true;
  }
  // A second run over the same bytes decodes the same number of characters: nothing of one
  // decoding leaks into the next.
  const long first = Decode(data, size);
  if (Decode(data, size) != first) std::abort();
  return 0;
}
