// ASCII85: groups of five digits '!'..'u' give four bytes, high byte first; 'z' at the start
// of a group gives four zero bytes; '~' ends the data; other characters are skipped.
#include <new>

#include "decoder_private.h"

namespace odl {

struct Ascii85Decoder : DecoderState {
  int digits = 0;
  std::uint64_t value = 0;
  std::uint8_t held[4] = {};
  int heldCount = 0;  // bytes of the last group not yet delivered
  int heldPos = 0;
  bool ended = false;
};

Ascii85Decoder* ASCII85D_New(Control* controller) {
  auto* d = new (std::nothrow) Ascii85Decoder;
  if (d) d->controller = controller;
  return d;
}

long ASCII85D_Decode(Ascii85Decoder* d, const std::uint8_t* in, long count, std::uint8_t* out, long capacity) {
  if (!d) return -1;
  d->consumed = d->produced = 0;
  if (d->status & DECODE_FINISHED) {
    ODL_DECODE_MESSAGE(d, 5, "BADDECODE", "Cannot restart decoding");
    return 0;
  }
  count = in ? NonNegative(count) : 0;
  capacity = out ? NonNegative(capacity) : 0;
  if (capacity < 4) return 0;
  d->status = DECODE_RUNNING;
  long pos = 0, produced = 0;
  // A bad group fails the decoder without a message of its own: the caller words the failure
  // for its image.
  auto fail = [&] {
    d->status = DECODE_FAILED;
    d->consumed = pos;
    d->produced = produced;
    return -1L;
  };
  for (;;) {
    while (d->heldPos < d->heldCount && produced < capacity) out[produced++] = d->held[d->heldPos++];
    if (d->heldPos < d->heldCount) break;
    d->heldPos = d->heldCount = 0;
    if (d->ended) {
      d->status = DECODE_FINISHED;
      break;
    }
    if (pos >= count) break;
    const std::uint8_t c = in[pos++];
    if (c == '~') {
      if (d->digits == 1) return fail();
      if (d->digits > 1) {
        const int n = d->digits;
        for (int i = n; i < 5; ++i) d->value = d->value * 85 + 84;
        if (d->value > 0xFFFFFFFFull) return fail();
        for (int i = 0; i < n - 1; ++i) d->held[i] = static_cast<std::uint8_t>(d->value >> (24 - 8 * i));
        d->heldCount = n - 1;
      }
      d->ended = true;
      // The '>' of "~>" belongs to the end mark.
      if (pos < count && in[pos] == '>') ++pos;
      continue;
    }
    if (c == 'z') {
      if (d->digits == 0) {
        d->held[0] = d->held[1] = d->held[2] = d->held[3] = 0;
        d->heldCount = 4;
      }
      continue;
    }
    if (c < '!' || c > 'u') continue;
    d->value = d->value * 85 + (c - '!');
    if (++d->digits == 5) {
      if (d->value > 0xFFFFFFFFull) return fail();
      for (int i = 0; i < 4; ++i) d->held[i] = static_cast<std::uint8_t>(d->value >> (24 - 8 * i));
      d->heldCount = 4;
      d->digits = 0;
      d->value = 0;
    }
  }
  d->consumed = pos;
  d->produced = produced;
  return produced;
}

ODL_DECODER_COMMON_IMPL(ASCII85D, Ascii85Decoder)

}  // namespace odl
