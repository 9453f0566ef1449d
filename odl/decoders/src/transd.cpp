// Transitions into packed bits: from the current bit position up to the next transition the
// bits get the current colour (colour 0 writes 1 bits), then the colour toggles.
#include <new>

#include "decoder_private.h"

namespace odl {

// Turns absolute bit positions into bytes, across as many calls as input and output room require.
// The colour, the position and the incomplete byte stay here between calls, so a run may be split
// anywhere. The start colour must be set before the first decode, and the last input announced
// before the decoder can finish.
struct TransitionsDecoder : DecoderState {
  int colour = 0;
  int startColour = 0;
  bool last = false;
  std::uint64_t position = 0;  // absolute bit position written up to
  std::uint8_t byte = 0;       // the incomplete output byte
};

TransitionsDecoder* TRANSD_New(Control* controller) {
  auto* d = new (std::nothrow) TransitionsDecoder;
  if (d) d->controller = controller;
  return d;
}

// Has an effect only while the status is still 0; later calls are ignored.
void TRANSD_SetStartColour1(TransitionsDecoder* d, bool one) {
  if (d && d->status == 0) d->colour = d->startColour = one ? 1 : 0;
}

void TRANSD_SetLastInput(TransitionsDecoder* d, bool last) {
  if (d) d->last = last;
}

long TRANSD_Decode(TransitionsDecoder* d, const std::uint32_t* in, long count, std::uint8_t* out,
                   long capacity) {
  if (!d) return -1;
  d->consumed = d->produced = 0;
  if (d->status == DECODE_FAILED) {
    ODL_DECODE_MESSAGE(d, 3, "MULTERR", "TRANSDObject was already involved in an error situation");
    return -1;
  }
  if (d->status == DECODE_FINISHED) return 0;
  d->status = DECODE_RUNNING;
  count = in ? NonNegative(count) : 0;
  capacity = out ? NonNegative(capacity) : 0;
  long pos = 0, produced = 0;
  // Writes bits of the current colour up to 'target' or until the output is full.
  auto fill = [&](std::uint64_t target) {
    const std::uint8_t ones = d->colour == 0 ? 0xFF : 0x00;
    while (d->position < target && produced < capacity) {
      const int bit = static_cast<int>(d->position & 7);
      if (bit == 0 && target - d->position >= 8) {
        // Whole bytes at once.
        const std::uint64_t whole = std::min<std::uint64_t>((target - d->position) / 8,
                                                            static_cast<std::uint64_t>(capacity - produced));
        for (std::uint64_t i = 0; i < whole; ++i) out[produced++] = ones;
        d->position += whole * 8;
        continue;
      }
      const int span = static_cast<int>(std::min<std::uint64_t>(8 - bit, target - d->position));
      // Covers span bits from bit on: position 2 and target 6 give 0x3F & 0xFC = 0x3C.
      const std::uint8_t mask = static_cast<std::uint8_t>((0xFF >> bit) & (0xFF << (8 - bit - span)));
      d->byte = static_cast<std::uint8_t>((d->byte & ~mask) | (ones & mask));
      d->position += span;
      if ((d->position & 7) == 0) {
        out[produced++] = d->byte;
        d->byte = 0;
      }
    }
  };
  while (pos < count) {
    const std::uint64_t t = in[pos];
    // Equal positions are allowed: they write nothing and only toggle the colour.
    if (t < d->position) {
      ODL_DECODE_MESSAGE(d, 3, "NOORDER", "Transitions are not ordered (%llu > %llu)",
                         static_cast<unsigned long long>(d->position),
                         static_cast<unsigned long long>(t));
      d->status = DECODE_FAILED;
      d->consumed = pos;
      d->produced = produced;
      return -1;
    }
    fill(t);
    // The output is full, so this transition is not consumed and the colour stays; the caller must
    // pass it again.
    if (d->position < t) break;
    d->colour ^= 1;
    ++pos;
  }
  // Finishing needs room for a byte, so output filled exactly by the last transition takes one
  // more call.
  if (d->last && pos == count && produced < capacity) {
    // Pads the last byte in the current colour: transitions 0, 4 from colour 0 leave four 0 bits,
    // then four 1 bits, 0x0F.
    if (d->position & 7) fill((d->position + 7) & ~std::uint64_t{7});
    if ((d->position & 7) == 0) d->status = DECODE_FINISHED;
  }
  d->consumed = pos;
  d->produced = produced;
  return produced;
}

ODL_DECODER_COMMON_IMPL(TRANSD, TransitionsDecoder)

}  // namespace odl
