// Run length: 0..127 copies the next length + 1 bytes, 129..255 repeats the next byte
// 257 - length times, 128 ends the data. Runs continue across calls.
#include <new>

#include "decoder_private.h"

namespace odl {

struct RunLengthDecoder : DecoderState {
  int literal = 0;   // literal bytes still to copy
  int repeat = 0;    // repeats still to write of 'byte'
  bool repeatNeedsByte = false;
  std::uint8_t byte = 0;
};

RunLengthDecoder* RLED_New(int bitsPerSample, Control* controller) {
  if (bitsPerSample != 8) return nullptr;
  auto* d = new (std::nothrow) RunLengthDecoder;
  if (d) d->controller = controller;
  return d;
}

long RLED_Decode(RunLengthDecoder* d, const std::uint8_t* in, long count, std::uint8_t* out,
                 long capacity) {
  if (!d) return -1;
  d->consumed = d->produced = 0;
  if (d->status & DECODE_FINISHED) {
    ODL_DECODE_MESSAGE(d, 3, "PROGERR", "Can't restart RLE decode.");
    d->status = DECODE_FAILED;
    return -1;
  }
  d->status = DECODE_RUNNING;
  count = in ? NonNegative(count) : 0;
  capacity = out ? NonNegative(capacity) : 0;
  long pos = 0, produced = 0;
  while (produced < capacity) {
    if (d->literal > 0) {
      if (pos >= count) break;
      out[produced++] = in[pos++];
      --d->literal;
    } else if (d->repeatNeedsByte) {
      if (pos >= count) break;
      d->byte = in[pos++];
      d->repeatNeedsByte = false;
    } else if (d->repeat > 0) {
      out[produced++] = d->byte;
      --d->repeat;
    } else {
      if (pos >= count) break;
      const int length = in[pos++];
      if (length == 128) {
        d->status = DECODE_FINISHED;
        break;
      }
      if (length < 128) {
        d->literal = length + 1;
      } else {
        d->repeat = 257 - length;
        d->repeatNeedsByte = true;
      }
    }
  }
  // The end byte may follow the last run even when the output is full.
  if (d->status == DECODE_RUNNING && d->literal == 0 && d->repeat == 0 && !d->repeatNeedsByte &&
      pos < count && in[pos] == 128) {
    ++pos;
    d->status = DECODE_FINISHED;
  }
  d->consumed = pos;
  d->produced = produced;
  return produced;
}

ODL_DECODER_COMMON_IMPL(RLED, RunLengthDecoder)

}  // namespace odl
