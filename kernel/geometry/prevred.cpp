// The raster preview reducer.
#include "geometry/prevred.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "compositing/ict.h"

// Shrinks a raster into a preview image while its lines stream past. A record is cleared, set up,
// fed lines and finished, in that order; setup appends to the zoom list without emptying it, so it
// needs a cleared or finished record. The bit depths of input and preview choose one of three
// paths through the line feeder. They share the count of rows written, which is both the next
// preview row and the guard against writing past the preview's height.
void PREVRED_init(PREVRED* r) {
  if (!r) return;
  r->mode = 0;
  r->preview = nullptr;
  r->preview_height = r->preview_width = r->preview_bits = 0;
  r->width = r->height = r->bits = r->combine = r->channels = 0;
  r->no_combine = 1;
  r->order = r->interleave = 0;
  r->lines_in = r->rows_out = 0;
  r->step = 0;
  r->set_up = 0;
  r->bit_row.clear();
  r->block.clear();
  r->out_row.clear();
  std::memset(r->counts, 0, sizeof r->counts);
  r->counts_built = 0;
  r->zooms.clear();
}

namespace {

// Only the last channel's zoom calls this. Channels are fed in ascending order, so the other
// channels' parts of out_row are already filled for the row.
void ZoomRow(void* user) {
  auto* r = static_cast<PREVRED*>(user);
  if (r->rows_out >= r->preview_height) return;
  ICT_put_byte_line(r->preview, r->out_row.data(), r->rows_out, 0, r->order);
  ++r->rows_out;
}

// Swapping with empty vectors gives the memory back, which clear() would not. Resetting set_up
// turns later lines into no-ops.
void Release(PREVRED* r) {
  for (IZAT_CONTEXT* z : r->zooms) izat_free(z);
  r->zooms.clear();
  std::vector<std::uint8_t>().swap(r->bit_row);
  std::vector<std::uint8_t>().swap(r->block);
  std::vector<std::uint8_t>().swap(r->out_row);
  r->set_up = 0;
}

// Bytes of one channel's one-bit line, rounded up: width 10 gives 2. The sum is 64-bit so that a
// width near the 32-bit limit cannot overflow.
std::int64_t ChannelBytes(const PREVRED* r) { return (static_cast<std::int64_t>(r->width) + 7) / 8; }

}  // namespace

int PREVRED_setup(PREVRED* r, const std::int32_t d[8], ICT_Image* preview) {
  if (!r || !d) return 0;
  r->width = d[0];
  r->height = d[1];
  r->bits = d[2];
  r->combine = d[3];
  r->channels = d[4];
  r->no_combine = d[5];
  r->order = d[6];
  r->interleave = d[7];
  r->preview = preview;
  r->preview_height = ICT_get_height(preview);
  r->preview_width = ICT_get_width(preview);
  r->preview_bits = ICT_get_bits(preview);
  r->lines_in = r->rows_out = 0;
  if (r->width < 1 || r->height < 1 || r->channels < 1 || (r->bits != 1 && r->bits != 8) || r->preview_height < 1 ||
      r->preview_width < 1)
    return 0;
  const std::int64_t out_bytes = static_cast<std::int64_t>(r->preview_width) * r->channels;
  try {
    if (r->bits == 1) {
      if (8 * ChannelBytes(r) * r->channels > INT32_MAX || out_bytes > INT32_MAX) return 0;
      if (r->preview_bits == 1) {
        r->mode = PREVRED_BITS;
        // Width 1000 for a preview of 300 gives step 3, sampling columns 0 to 897. The same step
        // thins the lines, whatever the heights are.
        r->step = std::max(1, r->width / r->preview_width);
        r->bit_row.assign(static_cast<std::size_t>((r->preview_width + 7) / 8), 0);
      } else {
        r->mode = PREVRED_BOX;
        r->block.assign(static_cast<std::size_t>(8 * ChannelBytes(r) * r->channels), 0);
        r->out_row.assign(static_cast<std::size_t>(out_bytes), 0);
      }
    } else {
      if (static_cast<std::int64_t>(r->width) * r->channels > INT32_MAX || out_bytes > INT32_MAX) return 0;
      r->mode = PREVRED_ZOOM;
      r->out_row.assign(static_cast<std::size_t>(out_bytes), 0);
      // Distance between samples of one channel: interleave 1 mixes channels pixel by pixel, 0
      // stores each channel's run whole within the line.
      const int stride = r->interleave == 0 ? 1 : r->interleave == 1 ? r->channels : 1;
      for (int c = 0; c < r->channels; ++c) {
        IZAT_CONTEXT* z = izat_new(0);
        if (!z) {
          Release(r);
          return 0;
        }
        // Stored before it is opened, so that Release also frees it when the open fails.
        r->zooms.push_back(z);
        const bool last = c + 1 == r->channels;
        if (izat_open(z, 1, r->height, r->width, r->preview_height, r->preview_width, last ? r : nullptr,
                      last ? ZoomRow : nullptr, stride, 1) <= 0) {
          Release(r);
          return 0;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    Release(r);
    return 0;
  }
  r->set_up = 1;
  return 1;
}

void PREVRED_put_line(PREVRED* r, std::int64_t count, const std::uint8_t* data) {
  if (!r || !r->set_up || !data || count <= 0) return;
  if (r->mode == PREVRED_BITS) {
    const std::int64_t bytes = ChannelBytes(r);
    // A short line is dropped without being counted, so it does not shift the sampling.
    if (count < bytes * r->channels) return;
    if (r->rows_out < r->preview_height && r->lines_in % r->step == 0) {
      for (int c = 0; c < r->channels; ++c) {
        const std::uint8_t* in = data + c * bytes;
        std::fill(r->bit_row.begin(), r->bit_row.end(), 0);
        for (int k = 0; k < r->preview_width; ++k) {
          const std::int64_t x = static_cast<std::int64_t>(k) * r->step;
          // Columns past the input's right edge keep the zeros of the fill above.
          if (x >= r->width) break;
          // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
          if ((in[x / 8] >> (7 - x % 8)) & 1)
            r->bit_row[static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
        }
        ICT_put_bit_line(r->preview, r->bit_row.data(), r->rows_out, c + 1, r->order);
      }
      ++r->rows_out;
    }
    ++r->lines_in;
    return;
  }
  if (r->mode == PREVRED_BOX) {
    const std::int64_t bytes = ChannelBytes(r);
    if (count < bytes * r->channels) return;
    const int slot = r->lines_in % 8;
    for (int c = 0; c < r->channels; ++c)
      std::memcpy(r->block.data() + (static_cast<std::int64_t>(c) * 8 + slot) * bytes, data + c * bytes,
                  static_cast<std::size_t>(bytes));
    ++r->lines_in;
    // A row comes out only with every eighth line; a shorter tail yields none.
    if (slot != 7 || r->rows_out >= r->preview_height) return;
    if (!r->counts_built) {
      for (int v = 0; v < 256; ++v)
        r->counts[v] = static_cast<std::uint8_t>(__builtin_popcount(static_cast<unsigned>(v)));
      r->counts_built = 1;
    }
    for (int c = 0; c < r->channels; ++c)
      for (int k = 0; k < r->preview_width; ++k) {
        int count8 = 0;
        // Preview column k covers input byte k, eight pixels wide; columns beyond the line's bytes
        // count 0.
        if (k < bytes)
          for (int l = 0; l < 8; ++l)
            count8 += r->counts[r->block[static_cast<std::size_t>((static_cast<std::int64_t>(c) * 8 + l) * bytes + k)]];
        // The count runs from 0 to 64. 10 set pixels give 40 and 63 give 252, but 64 would give
        // 256 and wrap to 0, hence 255.
        r->out_row[static_cast<std::size_t>(c) * static_cast<std::size_t>(r->preview_width) +
                   static_cast<std::size_t>(k)] = count8 < 64 ? static_cast<std::uint8_t>(4 * count8) : 255;
      }
    ICT_put_byte_line(r->preview, r->out_row.data(), r->rows_out, 0, r->order);
    ++r->rows_out;
    return;
  }
  // Zoom: whole input lines of width x channels samples.
  const std::int64_t line = static_cast<std::int64_t>(r->width) * r->channels;
  // Bytes after the last whole line are ignored: with 300 bytes a line, a count of 650 feeds two
  // lines.
  for (std::int64_t at = 0; at + line <= count; at += line) {
    for (int c = 0; c < r->channels; ++c) {
      const std::uint8_t* in = data + at + (r->interleave == 0 ? static_cast<std::int64_t>(c) * r->width : c);
      std::uint8_t* out = r->out_row.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(r->preview_width);
      izat_put_line(r->zooms[static_cast<std::size_t>(c)], in, &out, c);
    }
    ++r->lines_in;
  }
}

void PREVRED_finish(PREVRED* r) {
  if (!r) return;
  // Must run before Release, which empties bit_row and clears set_up; a second call therefore
  // writes nothing.
  if (r->set_up && r->mode == PREVRED_BITS) {
    // Every preview row not written is empty, whatever step the rows came at.
    std::fill(r->bit_row.begin(), r->bit_row.end(), 0);
    for (int y = r->rows_out; y < r->preview_height; ++y)
      for (int c = 0; c < r->channels; ++c) ICT_put_bit_line(r->preview, r->bit_row.data(), y, c + 1, r->order);
  }
  Release(r);
}
