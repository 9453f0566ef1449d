// LZW with the early code-width change: codes of 9 bits up to maxCodeBits, 256 clears, 257
// ends. A string that does not fit in the output is held and delivered first by the next call.
#include <new>
#include <vector>

#include "decoder_private.h"

namespace odl {

struct LzwDecoder : DecoderState {
  int maxBits = 12;
  int width = 9;
  int next = 258;
  int previous = -1;  // last code, -1 right after a clear
  bool last = false;
  std::uint32_t bits = 0;
  int bitCount = 0;
  std::vector<std::uint8_t> value;     // last byte of each entry's string
  std::vector<std::uint16_t> prev;     // the entry the string extends
  std::vector<std::uint8_t> overflow;  // the string being written, reversed
  int held = 0;                        // bytes of 'overflow' not yet delivered
};

LzwDecoder* LZWD_New(int maxCodeBits, Control* controller) {
  if (maxCodeBits < 9 || maxCodeBits > 16) return nullptr;
  auto* d = new (std::nothrow) LzwDecoder;
  if (!d) return nullptr;
  d->controller = controller;
  d->maxBits = maxCodeBits;
  const std::size_t size = (std::size_t{1} << maxCodeBits) + 1;
  const char* missing = nullptr;
  try {
    missing = "Unable to create Val array in LZW decode";
    d->value.resize(size);
    missing = "Unable to create Prev array in LZW decode";
    d->prev.resize(size);
    missing = "Unable to create Overflow array in LZW decode";
    d->overflow.resize(size);
  } catch (const std::bad_alloc&) {
    ODL_DECODE_MESSAGE(d, 3, "NOMEMALL", "%s", missing);
    delete d;
    return nullptr;
  }
  for (int i = 0; i < 256; ++i) d->value[i] = static_cast<std::uint8_t>(i);
  return d;
}

void LZWD_SetLastInput(LzwDecoder* d, bool last) {
  if (d) d->last = last;
}

long LZWD_Decode(LzwDecoder* d, const std::uint8_t* in, long count, std::uint8_t* out,
                 long capacity) {
  if (!d) return -1;
  d->consumed = d->produced = 0;
  if (d->status == DECODE_FAILED) {
    ODL_DECODE_MESSAGE(d, 3, "PROGERR", "Can't restart LZW decode after error");
    return -6;
  }
  if (d->status == DECODE_FINISHED) return 0;
  d->status = DECODE_RUNNING;
  count = in ? NonNegative(count) : 0;
  capacity = out ? NonNegative(capacity) : 0;
  long pos = 0, produced = 0;
  auto flush = [&] {
    while (d->held > 0 && produced < capacity) out[produced++] = d->overflow[--d->held];
  };
  for (;;) {
    flush();
    if (d->held > 0) break;
    while (d->bitCount < d->width && pos < count) {
      d->bits = (d->bits << 8) | in[pos++];
      d->bitCount += 8;
    }
    if (d->bitCount < d->width) {
      if (d->last) d->status = DECODE_FINISHED;
      break;
    }
    const int code = static_cast<int>((d->bits >> (d->bitCount - d->width)) & ((1u << d->width) - 1));
    d->bitCount -= d->width;
    d->bits &= (1u << d->bitCount) - 1;
    if (code == 256) {
      d->width = 9;
      d->next = 258;
      d->previous = -1;
      continue;
    }
    if (code == 257) {
      d->status = DECODE_FINISHED;
      break;
    }
    if (code > d->next || (d->previous < 0 && code >= 256)) {
      ODL_DECODE_MESSAGE(d, 3, "CORDATA", "Unexpected code in LZW decode");
      d->status = DECODE_FAILED;
      d->consumed = pos;
      d->produced = produced;
      return -2;
    }
    // The string of the code, written reversed into 'overflow'.
    int c = code == d->next ? d->previous : code;
    int n = code == d->next ? 1 : 0;
    while (c >= 258) {
      d->overflow[n++] = d->value[c];
      c = d->prev[c];
    }
    d->overflow[n++] = static_cast<std::uint8_t>(c);
    const std::uint8_t first = static_cast<std::uint8_t>(c);
    if (code == d->next) d->overflow[0] = first;
    d->held = n;
    const int limit = 1 << d->maxBits;
    if (d->previous >= 0 && d->next < limit) {
      d->value[d->next] = first;
      d->prev[d->next] = static_cast<std::uint16_t>(d->previous);
      ++d->next;
      if (d->next + 1 >= (1 << d->width) && d->width < d->maxBits) ++d->width;
    }
    d->previous = code;
  }
  // Whole bytes left in the bit reader go back to the caller.
  while (d->bitCount >= 8 && pos > 0) {
    d->bitCount -= 8;
    d->bits >>= 8;
    --pos;
  }
  d->consumed = pos;
  d->produced = produced;
  return produced;
}

ODL_DECODER_COMMON_IMPL(LZWD, LzwDecoder)

}  // namespace odl
