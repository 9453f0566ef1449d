// Format negotiation of the pipe factory with random plane descriptions: a producer of any
// plane count, depth, interleaving, alpha and encoding, an offer and a request drawn from the
// input, then a basic filter by name. Whatever fails leaves the pipes as they were (no pipe
// after a failed creation, the same last transfer after a failed filter); whatever is built
// delivers its lines within its buffers.
#include <acqfilters/acqf_filters.h>
#include <acquire/acq_pipe.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_util.h"

namespace {

// Turns the input, byte by byte, into a Plan, a producer request and filter settings, then runs
// them through one ACQ_TPipeFactory. The Factory announces one uncompressed, line-by-line image
// and builds a Producer when asked for pixel data. The entry point creates the pipe, tries one
// filter on it and hands the resulting last transfer to Pull. The order of the Byte calls is the
// input format, so a call moved or added changes what existing seeds mean. Exhausted input reads
// as 0, so short inputs still give a full set of choices.
struct Input {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

struct Plan {
  QX_TUInt16 planes;
  QX_TUInt8 bits;
  QX_TInt32 interleave, alpha, encoding;
  QX_TUInt32 rows, columns;
};

// Delivers lines of a fixed byte pattern in the layout of its plane info.
class Producer : public ACQ_TPixelDataTransfer {
 public:
  // The interleaving comes as its own argument because it can differ from the plan's; the plane
  // info must describe the layout really delivered.
  Producer(ACQ_TFactory* f, const Plan& p, QX_TInt32 interleave) : ACQ_TPixelDataTransfer(f), plan(p) {
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = p.rows;
    imageinfo->columns = p.columns;
    imageinfo->transfers = p.rows;
    channelencoding = static_cast<QX_TUInt32>(p.encoding);
    // Bits from one sample to the next of the same plane: four 8-bit planes give 32 when
    // pixel-interleaved, otherwise 8.
    const QX_TUInt16 inc = interleave == ACQ_cPixelInterleaved ? static_cast<QX_TUInt16>(p.bits * p.planes) : p.bits;
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(p.planes, p.bits, inc, p.alpha, interleave, ACQ_cNoCompress,
                                                 p.columns, true);
    inkinfo = std::make_unique<ACQ_TInkInfo>(p.planes, p.bits);
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(p.planes, 256, false, false);
    nextregion = std::make_unique<ACQ_TRectangle>();
    nextregion->h = 1;
    nextregion->w = p.columns;
    datainfo.transfertype = ACQ_cLineByLine;
  }
  QX_TInt32 GetNext(ACQ_TBufferList*& list) override {
    // Plane-interleaved data sends each plane's rows in turn, so 3 rows of 2 planes end after 6
    // lines; other layouts end after 3.
    if (nextregion->t >= plan.rows * (planeinfo->interleave == ACQ_cPlaneInterleaved ? plan.planes : 1u)) return 0;
    // The first call allocates the list and later calls reuse it. A list that can't be set up for
    // this width raises instead of being written to.
    if (!list)
      list = NewBufferList(0);
    else if (!InitBufferList(*list, nextregion->w))
      IOG_RAISE(ACQ_EProducerBufferListToSmall());
    for (QX_TUInt32 b = 0; b < list->Buffers(); ++b) {
      IOB_IBuffer& buffer = list->GetBuffer(b);
      // The size comes from the buffer itself, so the fill stays inside it. Adding b makes the
      // buffers of a line differ.
      for (QX_TUInt32 i = 0; i < buffer.Size(); ++i) buffer.Data()[i] = static_cast<QX_TUInt8>(i * 7 + b);
    }
    ++nextregion->t;
    return 1;
  }
  Plan plan;
};

class Factory : public ACQ_TFactory {
 public:
  // The offered interleaving is drawn apart from the plan's, so the offer can disagree with what
  // the plan describes.
  Factory(const Plan& p, QX_TInt32 offered, QX_TUInt8 canflags) : plan(p) {
    pixeldataflags.number = 1;
    pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
    pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
    pixeldataflags.interleavings.Append(QX_TAny(offered));
    pixeldataflags.canflags = canflags;
  }
  ACQ_TPixelDataTransfer* PixelData(const ACQ_ProducerRequest& r) override {
    // A request of 0 names no interleaving and falls back to the plan's.
    return new Producer(this, plan, r.interleaving ? r.interleaving : plan.interleave);
  }
  Plan plan;
};

// Drains a transfer for at most 64 calls, enough for the Producer's longest image of 6 rows times
// 10 planes. A QX_EException just ends the pull; the list is deleted on that path too, and
// deleting null does nothing.
void Pull(ACQ_TDataTransfer* t) {
  ACQ_TBufferList* list = nullptr;
  try {
    for (int i = 0; i < 64 && t->GetNext(list); ++i) {
    }
  } catch (const QX_EException&) {
  }
  delete list;
}

// Seed bytes are choices, not final values: in cmyk_line the column byte 0x15 is 21 and gives 22
// columns, and the bits byte 1 picks depths[1], a 1-bit image.
void MakeSeeds(const std::string& dir) {
  // planes, bits, interleave, alpha, encoding, rows, columns, offered, canflags,
  // requested interleaving, requested compression, keys, plane, filter, filter value
  qxfuzz::WriteSeed(dir, "cmyk_line", 0, std::string("\x04\x01\x01\x00\x0b\x03\x15\x01\x00\x02\x00\x00\x00\x00\x00", 15));
  qxfuzz::WriteSeed(dir, "bits_runs", 0, std::string("\x03\x02\x01\x00\x0b\x04\x11\x01\x00\x02\x06\x00\x00\x00\x00", 15));
  qxfuzz::WriteSeed(dir, "select", 0, std::string("\x04\x01\x01\x00\x0b\x03\x09\x01\x00\x01\x00\x03\x02\x01\x00", 15));
  qxfuzz::WriteSeed(dir, "alpha", 0, std::string("\x03\x01\x02\x00\x0a\x02\x07\x02\x00\x02\x00\x00\x00\x04\x01", 15));
  qxfuzz::WriteSeed(dir, "palette", 0, std::string("\x01\x01\x02\x00\x03\x02\x07\x02\x00\x02\x00\x00\x00\x03\x00", 15));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = __QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__();
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  // The first byte is skipped below, so at least one more is needed.
  if (!ready || size < 2) return 0;
  Input in{data + 1, size - 1};
  static const QX_TUInt8 depths[] = {8, 1, 16, 32, 4, 2};
  Plan plan;
  plan.planes = static_cast<QX_TUInt16>(1 + in.Byte() % 10);
  plan.bits = depths[in.Byte() % 6];
  plan.interleave = 1 + in.Byte() % 3;
  plan.alpha = in.Byte() % 5;
  plan.encoding = in.Byte() % 17;
  plan.rows = 1 + in.Byte() % 6;
  plan.columns = 1 + in.Byte() % 40;
  const QX_TInt32 offered = 1 + in.Byte() % 3;
  const QX_TUInt8 canflags = in.Byte();
  ACQ_ProducerRequest request;
  request.transfertype = ACQ_cLineByLine;
  request.interleaving = in.Byte() % 4;
  static const QX_TInt32 compressions[] = {ACQ_cNoCompress, ACQ_cTransitions4, ACQ_cColorTransitions44,
                                           ACQ_cColorTransitionsN4, ACQ_cRunLength1};
  request.compression = compressions[in.Byte() % 5];
  const std::uint8_t keys = in.Byte();
  const std::uint8_t plane = in.Byte();
  // Goes up to 11, past the last index of even a ten-plane image, so selections out of range occur
  // too. The select seed has keys 3 and plane 2, which sets both PlaneSelection and RectSelection.
  if (keys & 1) request.parameters.Set("PlaneSelection", QX_TAny(QX_TInt32{plane % 12}));
  if (keys & 2)
    request.parameters.Set("RectSelection", QX_TAny(static_cast<const QX_IPackable&>(
                                                ACQ_TRRectangle(plane % 4, plane % 7, 1 + plane % 5, 1 + plane % 9, 0))));
  if (keys & 4) request.parameters.Set("MSB", QX_TAny(true));

  std::unique_ptr<ACQ_TPipeFactory> pipes;
  try {
    pipes = std::make_unique<ACQ_TPipeFactory>(std::make_unique<Factory>(plan, offered, canflags), 2);
  } catch (const QX_EException&) {
    return 0;
  }
  try {
    pipes->CreatePixelData(request, 1, 0);
  } catch (const QX_EException&) {
    // Checked inside the handler because a refused request is a normal outcome here; what counts
    // is the state it leaves.
    qxfuzz::Check(pipes->GetNumberOfPipes() == 0, "a failed creation leaves no pipe");
    return 0;
  }
  qxfuzz::Check(pipes->GetNumberOfPipes() == 1, "one pipe made");
  static const char* const filters[] = {"ACQF_TInterleaved", "ACQF_TPlaneSelection", "ACQF_TCompress",
                                        "ACQF_TIndex2TrueColor", "ACQF_TAlphaPlane", "ACQF_TRectSelection"};
  const std::uint8_t which = in.Byte();
  const std::uint8_t value = in.Byte();
  // Parameters for all the filters are set from the same byte, whichever filter is picked, so each
  // name is present when its filter looks for it.
  QX_TDict params;
  params.Set("Interleaved.DstInterleaving", QX_TAny(QX_TInt32{value % 4}));
  params.Set("PlaneSelection.PlaneOrdNr", QX_TAny(QX_TUInt8(value % 11)));
  params.Set("Compress.DstType", QX_TAny(compressions[value % 5]));
  params.Set("AlphaPlane.DstAlphaPlane", QX_TAny(QX_TInt32{value % 5}));
  params.Set("RectSelection.Rectangle",
             QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(value % 3, value % 5, 1 + value % 4, 2 + value % 6, 0))));
  // Taken before the attempt, so that the handler can compare the pipe's last transfer by address.
  ACQ_TDataTransfer* before = pipes->GetPipe(0);
  try {
    // One byte decides twice: 0x83 is 131, and 131 % 6 picks ACQF_TRectSelection, while its high
    // bit makes the last argument 0.
    pipes->CreateFilter(0, QX_TString(filters[which % 6]), params, which & 0x80 ? 0 : 1);
  } catch (const QX_EException&) {
    qxfuzz::Check(pipes->GetPipe(0) == before, "a failed filter leaves the pipe as it was");
  }
  // Runs after a failed filter as well, which shows that the old pipe still delivers.
  Pull(pipes->GetPipe(0));
  return 0;
}
