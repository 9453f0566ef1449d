// The baseline JPEG encoder round trip: a header of six bytes (components and table set,
// width, height, quality, restart interval) and samples cycled from the rest of the input are
// coded through a buffer barely larger than the encoder's minimum, drained by a sink, and
// decoded by libjpeg; the stream must decode to the size it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "acqjpeg/jenc.h"

namespace {

struct Fail {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void Exit(j_common_ptr info) { std::longjmp(reinterpret_cast<Fail*>(info->err)->jump, 1); }

int Take(void* context, const uint8_t* bytes, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), bytes, bytes + n);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const int comps = 1 + (data[0] & 3);
  const bool two = (data[0] & 4) != 0 && comps >= 3;
  const uint32_t w = 1 + data[1] % 64, h = 1 + data[2] % 64;
  const double quality = data[3];
  const int32_t restart = data[4] % 8;
  const uint8_t* samples = data + 6;
  const size_t count = size - 6;
  const uint32_t pw = (w + 7) / 8 * 8, ph = (h + 7) / 8 * 8;
  std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(comps), std::vector<uint8_t>(static_cast<size_t>(pw) * ph));
  for (int c = 0; c < comps; ++c)
    for (size_t i = 0; i < planes[c].size(); ++i) planes[c][i] = samples[(i * comps + c) % count];

  std::vector<uint8_t> file, buffer(kJencMinCapacity + data[5]);
  jenc_output out{buffer.data(), static_cast<int32_t>(buffer.size()), 0, Take, &file, 0};
  jenc_state* s = jenc_create(comps, w, h, jenc_quality_scale(quality), restart, two ? kJencAdobeTransform : kJencAdobePlain,
                              two ? &jenc_two_table_quant : &jenc_single_table_quant,
                              two ? &jenc_two_table_huffman : &jenc_single_table_huffman, &out);
  if (!s) std::abort();
  for (uint32_t strip = 0; strip < ph / 8; ++strip) {
    const uint8_t* cursors[4][8];
    for (int c = 0; c < comps; ++c)
      for (int l = 0; l < 8; ++l) cursors[c][l] = planes[c].data() + static_cast<size_t>(strip * 8 + l) * pw;
    for (uint32_t col = 0; col < pw / 8; ++col)
      if (jenc_encode_mcu(s, cursors, &out) != 0) std::abort();  // the sink never fails here
  }
  if (jenc_finish(s, &out) != 0) std::abort();

  jpeg_decompress_struct d{};
  Fail fail{};
  d.err = jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = Exit;
  jpeg_create_decompress(&d);
  if (setjmp(fail.jump)) std::abort();  // our stream must decode
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d, TRUE);
  if (d.image_width != w || d.image_height != h || d.num_components != comps) std::abort();
  jpeg_start_decompress(&d);
  std::vector<uint8_t> row(static_cast<size_t>(d.output_width) * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return 0;
}
