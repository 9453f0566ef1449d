// The baseline JPEG encoder round trip: a header of six bytes (components and table set,
// width, height, quality, restart interval) and samples cycled from the rest of the input are
// coded through a buffer barely larger than the encoder's minimum, drained by a sink, and
// decoded by libjpeg; the stream must decode to the size it was given.
//
// Then the JPEG writer consumer at the end of a pipe over the same samples, its pipe shaped by
// the header's free bits: byte 0 bit 3 pixel-interleaved (refused for colour), bit 4 an alpha
// plane, bit 5 1-bit planes, bit 6 a negative restart interval, bit 7 YCbCr; byte 4 bits 3-4 the
// encoding (as the components say, Intensity, Labcolor, or fewer planes than the encoding
// needs). A refused pipe raises in the consumer's family and leaves the file that was at the
// name as it was; an accepted one writes a file that libjpeg decodes to the size of the pipe.
#include <acqjpeg/acq_jpeg_consumer.h>
#include <acquire/acq_pipe.h>
#include <ioglue/iog_exceptions.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <csetjmp>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"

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

// Decodes a JPEG stream with libjpeg: false when libjpeg refuses it; the size and components out.
bool Decode(const std::vector<uint8_t>& file, uint32_t* w, uint32_t* h, int* comps) {
  jpeg_decompress_struct d{};
  Fail fail{};
  d.err = jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = Exit;
  jpeg_create_decompress(&d);
  if (setjmp(fail.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d, TRUE);
  *w = d.image_width, *h = d.image_height, *comps = d.num_components;
  jpeg_start_decompress(&d);
  std::vector<uint8_t> row(static_cast<size_t>(d.output_width) * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

struct Plan {
  QX_TUInt32 rows, columns;
  QX_TUInt16 planes;
  QX_TUInt8 bits;
  QX_TInt32 interleave, alpha, encoding;
  const uint8_t* samples;
  size_t count;
};

// Delivers the samples cycled over the lines in the layout of its plane info.
class Producer : public ACQ_TPixelDataTransfer {
 public:
  Producer(ACQ_TFactory* f, const Plan& p) : ACQ_TPixelDataTransfer(f), plan(p) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = p.rows;
    imageinfo->columns = p.columns;
    imageinfo->transfers = p.rows;
    channelencoding = static_cast<QX_TUInt32>(p.encoding);
    const QX_TUInt16 inc = p.interleave == ACQ_cPixelInterleaved ? static_cast<QX_TUInt16>(p.bits * p.planes) : p.bits;
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(p.planes, p.bits, inc, p.alpha, p.interleave, ACQ_cNoCompress,
                                                 p.columns, true);
    inkinfo = std::make_unique<ACQ_TInkInfo>(p.planes, p.bits);
    nextregion = std::make_unique<ACQ_TRectangle>();
    nextregion->h = 1;
    nextregion->w = p.columns;
    datainfo.transfertype = ACQ_cLineByLine;
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    if (nextregion->t >= plan.rows) return 0;
    if (!list)
      list = NewBufferList(0);
    else if (!InitBufferList(*list, nextregion->w))
      IOG_RAISE(ACQ_EProducerBufferListToSmall());
    for (QX_TUInt32 b = 0; b < list->Buffers(); ++b) {
      IOB_IBuffer& buffer = list->GetBuffer(b);
      for (QX_TUInt32 i = 0; i < buffer.Size(); ++i)
        buffer.Data()[i] = plan.samples[(nextregion->t * 131u + b * 17u + i) % plan.count];
    }
    ++nextregion->t;
    return 1;
  }
  Plan plan;
};

class Factory : public ACQ_TFactory {
 public:
  explicit Factory(const Plan& p) : plan(p) {
    pixeldataflags.number = 1;
    pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
    pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
    pixeldataflags.interleavings.Append(QX_TAny(plan.interleave));
  }
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest&) override { return new Producer(this, plan); }
  Plan plan;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Consumer(const uint8_t* data, int comps, uint32_t w, uint32_t h, const uint8_t* samples, size_t count) {
  static const bool ready = __QX_INITIALIZATION_FUNCTION_ACQ_JPEG_CONSUMER__();
  qxfuzz::Check(ready, "the JPEG writer starts");
  Plan plan{};
  plan.rows = h, plan.columns = w;
  plan.planes = static_cast<QX_TUInt16>(comps);
  plan.bits = (data[0] & 0x20) ? 1 : 8;
  plan.interleave = (data[0] & 0x08) ? ACQ_cPixelInterleaved : ACQ_cLineInterleaved;
  plan.alpha = (data[0] & 0x10) ? 1 : 0;
  plan.samples = samples, plan.count = count;
  const int variant = (data[4] >> 3) & 3;
  QX_TInt32 natural = comps == 1 ? 7 : comps == 3 ? 10 : comps == 4 ? 11 : 12;
  plan.encoding = variant == 1 && comps == 1 ? 6 : variant == 2 ? 12 : natural;
  if (variant == 3 && comps == 3) plan.encoding = 11;  // four colours from three planes
  const QX_TInt16 restart = (data[0] & 0x40) ? -1 : static_cast<QX_TInt16>(data[4] % 8);
  const bool ycbcr = (data[0] & 0x80) != 0;
  const bool gray = plan.encoding == 6 || plan.encoding == 7;
  const bool accepted = plan.bits == 8 && plan.alpha == 0 && restart >= 0 && plan.encoding != 12 &&
                        !(plan.encoding == 11 && comps < 4) && (gray || plan.interleave == ACQ_cLineInterleaved);

  const std::string path = qxfuzz::ScratchDir() + "/writer.jpg";
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << "old"; }
  std::unique_ptr<ACQ_TPipeFactory> pipes;
  try {
    pipes = std::make_unique<ACQ_TPipeFactory>(std::make_unique<Factory>(plan), 1);
    ACQ_ProducerRequest r;
    r.compression = ACQ_cNoCompress;
    r.transfertype = ACQ_cLineByLine;
    r.interleaving = plan.interleave;
    pipes->CreatePixelData(r, 0, 3);
  } catch (const QX_EException&) {
    return;  // a pipe the acquisition itself refuses never reaches the consumer
  }
  bool raised = false;
  {
    ACQ_TJPEGConsumer consumer(QX_TURL::FromLocalName(QX_TString(path.c_str())));
    try {
      consumer.AddPipe(*pipes, restart, static_cast<QX_TInt16>(1 + data[3] % 100), ycbcr, QX_TString());
    } catch (const ACQ_EJPEGConsumer&) {
      raised = true;
    }
  }
  const std::vector<uint8_t> file = ReadFile(path);
  qxfuzz::Check(raised != accepted, "the consumer takes exactly the pipes it can write");
  if (raised) {
    qxfuzz::Check(file == std::vector<uint8_t>{'o', 'l', 'd'}, "a refused pipe keeps the old file");
    return;
  }
  uint32_t dw = 0, dh = 0;
  int dc = 0;
  qxfuzz::Check(Decode(file, &dw, &dh, &dc), "the written file decodes");
  qxfuzz::Check(dw == w && dh == h && dc == (gray ? 1 : comps), "the written file has the pipe's size");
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
  std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(comps),
                                           std::vector<uint8_t>(static_cast<size_t>(pw) * ph));
  for (int c = 0; c < comps; ++c)
    for (size_t i = 0; i < planes[c].size(); ++i) planes[c][i] = samples[(i * comps + c) % count];

  std::vector<uint8_t> file, buffer(kJencMinCapacity + data[5]);
  jenc_output out{buffer.data(), static_cast<int32_t>(buffer.size()), 0, Take, &file, 0};
  jenc_state* s =
      jenc_create(comps, w, h, jenc_quality_scale(quality), restart, two ? kJencAdobeTransform : kJencAdobePlain,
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

  Consumer(data, comps, w, h, samples, count);
  return 0;
}
