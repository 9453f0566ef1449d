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
  bool fullTableMode = false;
  std::uint32_t bits = 0;
  int bitCount = 0;
  std::vector<std::uint8_t> value;     // last byte of each entry's string
  std::vector<std::uint16_t> prev;     // the entry the string extends
  std::vector<std::uint8_t> overflow;  // the string being written, reversed
  std::vector<std::uint16_t> length;   // the length of each entry's string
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
    d->length.assign(size, 1);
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

void LZWD_SetFullTableMode(LzwDecoder* d, bool on) {
  if (d) d->fullTableMode = on;
}

long LZWD_Decode(LzwDecoder* d, const std::uint8_t* in, long count, std::uint8_t* out, long capacity) {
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
  // The hot state lives in locals for the loop (the output may alias nothing of the decoder,
  // but the compiler cannot know) and goes back into the decoder at every exit.
  std::uint32_t bits = d->bits;
  int bitCount = d->bitCount, width = d->width, next = d->next, previous = d->previous;
  std::uint8_t* const value = d->value.data();
  std::uint16_t* const prev = d->prev.data();
  std::uint16_t* const length = d->length.data();
  const int limit = 1 << d->maxBits;
  const bool strict = d->fullTableMode;
  auto save = [&] {
    d->bits = bits;
    d->bitCount = bitCount;
    d->width = width;
    d->next = next;
    d->previous = previous;
  };
  const auto stopWith = [&](int kind, long code, const char* text) {
    save();
    ODL_DECODE_MESSAGE(d, 3, "CORDATA", "%s", text);
    d->status = DECODE_FAILED;
    d->stop = kind;
    d->stopCode = code;
    d->consumed = pos;
    d->produced = produced;
    return -2L;
  };
  // A string held from the last call goes out first.
  while (d->held > 0 && produced < capacity) out[produced++] = d->overflow[--d->held];
  // The loop below never holds a string until its last step: a string that does not fit is
  // held and the loop ends, so nothing of 'held' is read inside it.
  while (d->held == 0) {
    // At least 'width' bits: two whole bytes at once while the input lasts.
    if (bitCount < width) {
      if (pos + 3 <= count) {
        bits = (bits << 16) | (std::uint32_t{in[pos]} << 8) | in[pos + 1];
        pos += 2;
        bitCount += 16;
      } else {
        while (bitCount < width && pos < count) {
          bits = (bits << 8) | in[pos++];
          bitCount += 8;
        }
        if (bitCount < width) {
          if (d->last) d->status = DECODE_FINISHED;
          break;
        }
      }
    }
    const int code = static_cast<int>((bits >> (bitCount - width)) & ((1u << width) - 1));
    bitCount -= width;
    bits &= (1u << bitCount) - 1;
    if (strict && next >= limit - 1 && previous >= 0 && code != 256 && code != 257)
      return stopWith(DECODE_STOP_TABLE_FULL, code, "LZW table full without a clear code");
    std::uint8_t first;
    if (code < 256) {
      // A literal: the commonest code of noisy data.
      if (produced >= capacity) {
        d->overflow[0] = static_cast<std::uint8_t>(code);
        d->held = 1;
      } else {
        out[produced++] = static_cast<std::uint8_t>(code);
      }
      first = static_cast<std::uint8_t>(code);
    } else {
      if (code == 256) {
        width = 9;
        next = 258;
        previous = -1;
        continue;
      }
      if (code == 257) {
        d->status = DECODE_FINISHED;
        d->stop = DECODE_STOP_END_CODE;
        break;
      }
      if (code > next || previous < 0) return stopWith(DECODE_STOP_BAD_CODE, code, "Unexpected code in LZW decode");
      // The string of the code: written backwards straight into the output when it fits,
      // else reversed into 'overflow' and delivered from there.
      int c = code == next ? previous : code;
      const int repeat = code == next ? 1 : 0;
      const int total = (c >= 258 ? length[c] : 1) + repeat;
      if (total <= capacity - produced) {
        std::uint8_t* p = out + produced + total - 1 - repeat;
        while (c >= 258) {
          *p-- = value[c];
          c = prev[c];
        }
        *p = static_cast<std::uint8_t>(c);
        first = static_cast<std::uint8_t>(c);
        if (repeat) out[produced + total - 1] = first;
        produced += total;
      } else {
        int n = repeat;
        while (c >= 258) {
          d->overflow[n++] = value[c];
          c = prev[c];
        }
        d->overflow[n++] = static_cast<std::uint8_t>(c);
        first = static_cast<std::uint8_t>(c);
        if (repeat) d->overflow[0] = first;
        d->held = n;
      }
    }
    if (strict && previous >= 0 && next >= limit)
      return stopWith(DECODE_STOP_TABLE_OVERFLOW, code, "LZW table entry past the last code needed");
    if (previous >= 0 && next < limit) {
      value[next] = first;
      prev[next] = static_cast<std::uint16_t>(previous);
      length[next] = static_cast<std::uint16_t>((previous >= 258 ? length[previous] : 1) + 1);
      ++next;
      if (next + 1 >= (1 << width) && width < d->maxBits) ++width;
    }
    previous = code;
  }
  // A string held by the last step goes out as far as it fits.
  while (d->held > 0 && produced < capacity) out[produced++] = d->overflow[--d->held];
  save();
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
