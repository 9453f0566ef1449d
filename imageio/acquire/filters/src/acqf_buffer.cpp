// Buffer and rotation: the whole source image is kept and delivered turned, mirrored or
// transposed, line by line or in one strip.
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>

#include <cstring>

// Reorients an image by buffering it, since a turned line needs pixels from many source lines.
// Creator picks the route: one strip through ACQF_TFullBuffer, lines through ACQF_TLineBuffer, or
// a plain interleaving filter when the orientation stays and no strip is wanted. Each orientation
// pair is reduced to a kind from 0 to 7, which SourceOf and OutputOf translate into coordinates.
// The line variant stores the source and pulls pixels for each output line; the strip variant
// reads source lines one at a time and pushes pixels to their places. A mover copies the elements
// in both cases.
QX_IMPLEMENT_CLASS(ACQF_TBuffer, ACQ_TFilter, &ACQF_TBuffer::InitialiseClass)
QX_IMPLEMENT_CLASS(ACQF_TLineBuffer, ACQF_TBuffer, nullptr)
QX_IMPLEMENT_CLASS(ACQF_TFullBuffer, ACQF_TBuffer, nullptr)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;

// Indexed by source, then destination. If both are below 4 or both are 4 and up, the kind is
// (destination - source) modulo 4; otherwise it is 4 + (source + destination) modulo 4. From 1 to
// 4 that gives 4 + 1 = 5.
constexpr QX_TInt32 kKinds[8][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {3, 0, 1, 2, 5, 6, 7, 4}, {2, 3, 0, 1, 6, 7, 4, 5},
                                    {1, 2, 3, 0, 7, 4, 5, 6}, {4, 5, 6, 7, 0, 1, 2, 3}, {5, 6, 7, 4, 3, 0, 1, 2},
                                    {6, 7, 4, 5, 2, 3, 0, 1}, {7, 4, 5, 6, 1, 2, 3, 0}};

// Odd kinds are the quarter turns and the two transpositions, in which rows become columns.
bool Swaps(QX_TInt32 kind) { return kind % 2 == 1; }
}  // namespace

// Returns -1 for an orientation outside 0 to 7. Orient turns that into an exception, so the image
// classes work with valid pairs.
QX_TInt32 ACQF_RotationKind(QX_TInt32 source, QX_TInt32 destination) {
  if (source < 0 || source > 7 || destination < 0 || destination > 7) return -1;
  return kKinds[source][destination];
}

const ACQ_TFilterFlags* ACQF_TBuffer::Flags() {
  return g_flags.Get(0x3B, {ACQ_cNoCompress}, {ACQ_cLineByLine}, {ACQ_cLineInterleaved, ACQ_cPixelInterleaved},
                     {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {8, 16, 24, 32}, {1, 2, 3, 0});
}

bool ACQF_TBuffer::AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted,
                                      QX_TDict& parameters) {
  return acqf::NoMandatoryParams(previous, wanted, parameters);
}

bool ACQF_TBuffer::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TBuffer\n");
  acqf::Register("ACQF_TBuffer", &ACQF_TBuffer::Creator, &ACQF_TBuffer::Flags, &ACQF_TBuffer::AddMandatoryParams);
  return true;
}

ACQ_TFilter* ACQF_TBuffer::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TBuffer::Creator(previous=%p)\n", static_cast<void*>(previous));
  if (!previous) IOG_RAISE(ACQ_EFilterNoPrevious());
  QX_TInt32 interleave = acqf::ReadInt32(parameters, "Buffer.DstInterleave", 0);
  // Without a requested layout the source's own is kept.
  if (interleave == 0) interleave = previous->PlaneInfo()->interleave;
  const QX_TInt32 source = previous->ImageInfo()->rotation;
  const QX_TInt32 destination = acqf::ReadInt32(parameters, "Buffer.DstRotation", source);
  // A single strip is honoured even when the orientation does not change, so this test comes
  // before the comparison.
  if (acqf::ReadBool(parameters, "Buffer.SingleOutput", false))
    return new ACQF_TFullBuffer(previous, interleave, source, destination);
  // With nothing to turn no image has to be held; a change of interleaving at most remains.
  if (destination == source) {
    QX_TDict d;
    d.Set(QX_TString("Interleaved.DstInterleaving"), QX_TAny(interleave));
    return ACQ_CreateFilter(QX_TString("ACQF_TInterleaved"), previous, d);
  }
  return new ACQF_TLineBuffer(previous, interleave, source, destination);
}

ACQF_TBuffer::ACQF_TBuffer(ACQ_TDataTransfer* previous_, QX_TInt32 interleave_)
    : ACQ_TFilter(previous_), interleave(interleave_) {
  LWQ_Trace(kMask, 4, "ACQF_TBuffer::ACQF_TBuffer(this=%p, previous=%p, interleave=%d)\n", static_cast<void*>(this),
            static_cast<void*>(previous_), interleave_);
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  if (interleave_ == ACQ_cPlaneInterleaved)
    IOG_RAISE(ACQF_EBufferNotSupported(QX_TString("Plane interleaving output is not supported")));
  if (interleave_ != ACQ_cPixelInterleaved && interleave_ != ACQ_cLineInterleaved)
    IOG_RAISE(ACQ_EFilterInvalidParameters());
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  // Addresses are computed as inc / 8 bytes, so both the width and the increment must be whole
  // bytes.
  for (QX_TUInt32 p = 0; p < info.Count(); ++p)
    if (info[p].nrbits % 8 != 0 || info[p].inc % 8 != 0)
      IOG_RAISE(ACQF_EBufferNotSupported(QX_TString("Non byte aligned input is not supported")));
  if (interleave_ != info.interleave) {
    // The increments follow the new layout, so that no two planes share bytes.
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(info);
    planeinfo->interleave = interleave_;
    // Three 8-bit planes get an increment of 24 when interleaved by pixel and 8 when interleaved
    // by line. If the layout stays the same, planeinfo is left unset here.
    QX_TUInt32 total = 0;
    for (QX_TUInt32 p = 0; p < info.Count(); ++p) total += info[p].nrbits;
    for (QX_TUInt32 p = 0; p < info.Count(); ++p)
      (*planeinfo)[p].inc = static_cast<QX_TUInt16>(interleave_ == ACQ_cPixelInterleaved ? total : info[p].nrbits);
  }
}

ACQF_TBuffer::~ACQF_TBuffer() { LWQ_Trace(kMask, 4, "ACQF_TBuffer destructor of %p\n", static_cast<void*>(this)); }

// Called from the derived constructors to describe the output; they read imageinfo afterwards, so
// it has to run before they set up nextregion. The source size is remembered in srcrows and
// srccols, as imageinfo then holds the turned one.
void ACQF_TBuffer::Orient(QX_TInt32 source, QX_TInt32 destination, bool own, QX_TUInt32 maxelements,
                          QX_TUInt32 transfers) {
  kind = ACQF_RotationKind(source, destination);
  if (kind < 0) IOG_RAISE(ACQ_EFilterInvalidParameters());
  const ACQ_TImageInfo& image = *Previous()->ImageInfo();
  srcrows = image.rows;
  srccols = image.columns;
  imageinfo = std::make_unique<ACQ_TImageInfo>(image);
  // Physical sizes and offsets belong to the axes and change places with them.
  if (Swaps(kind)) {
    std::swap(imageinfo->rows, imageinfo->columns);
    std::swap(imageinfo->vrealsize, imageinfo->hrealsize);
    std::swap(imageinfo->voffset, imageinfo->hoffset);
  }
  imageinfo->rotation = destination;
  // A count of 0 asks for the default: one transfer per output row after a swap, otherwise the
  // source's number.
  imageinfo->transfers = transfers ? transfers : (Swaps(kind) ? imageinfo->rows : image.transfers);
  // The element limit differs from the source's here, so a private copy is made unless the
  // constructor already built one for a new interleaving.
  if (own) {
    if (!planeinfo) planeinfo = std::make_unique<ACQ_TPlaneInfo>(*Previous()->PlaneInfo());
    planeinfo->maxelements = maxelements;
  }
}

// ---- The buffered images and the pixel movers --------------------------------------------------

namespace {

// The source element (column, row) that output element (x, y) takes under `kind`, for a source
// of R rows and C columns.
void SourceOf(QX_TInt32 kind, QX_TUInt32 x, QX_TUInt32 y, QX_TUInt32 R, QX_TUInt32 C, QX_TUInt32& col,
              QX_TUInt32& row) {
  // Coordinates count from the first row and column, and x must lie below the output width and y
  // below its height, or the unsigned subtractions wrap. For 2 rows and 3 columns kind 1 gives an
  // output 2 wide and 3 high: (0, 0) takes column 0 of row 1 and (1, 0) takes column 0 of row 0, a
  // clockwise quarter turn.
  switch (kind) {
    case 0:
      col = x, row = y;
      break;
    case 1:
      col = y, row = R - 1 - x;
      break;
    case 2:
      col = C - 1 - x, row = R - 1 - y;
      break;
    case 3:
      col = C - 1 - y, row = x;
      break;
    case 4:
      col = C - 1 - x, row = y;
      break;
    case 5:
      col = C - 1 - y, row = R - 1 - x;
      break;
    case 6:
      col = x, row = R - 1 - y;
      break;
    default:
      col = y, row = x;
      break;
  }
}

// The output element (x, y) that source element (column, row) goes to under `kind`: the
// inverse of SourceOf.
void OutputOf(QX_TInt32 kind, QX_TUInt32 col, QX_TUInt32 row, QX_TUInt32 R, QX_TUInt32 C, QX_TUInt32& x,
              QX_TUInt32& y) {
  // The same 2 x 3 example backwards: kind 1 sends column 0 of row 1 to x = 0, y = 0. A change to
  // a case here needs the matching change in SourceOf, or strip and line output would differ.
  switch (kind) {
    case 0:
      x = col, y = row;
      break;
    case 1:
      y = col, x = R - 1 - row;
      break;
    case 2:
      x = C - 1 - col, y = R - 1 - row;
      break;
    case 3:
      y = C - 1 - col, x = row;
      break;
    case 4:
      x = C - 1 - col, y = row;
      break;
    case 5:
      y = C - 1 - col, x = R - 1 - row;
      break;
    case 6:
      x = col, y = R - 1 - row;
      break;
    default:
      y = col, x = row;
      break;
  }
}

}  // namespace

// Reads the whole source during construction and owns one buffer list per line. If the source ends
// before rows lines are stored, construction fails.
ACQ_TBufferLine::ACQ_TBufferLine(ACQ_TDataTransfer* previous_, QX_TInt32 source_, QX_TInt32 destination_)
    : previous(previous_), source(source_), destination(destination_) {
  const ACQ_TImageInfo& image = *previous->ImageInfo();
  rows = image.rows;
  columns = image.columns;
  planes = previous->PlaneInfo()->Count();
  try {
    // No more lines than the image has, plus the final call.
    for (QX_TUInt32 r = 0; r <= rows; ++r) {
      // Starting from null makes each line get a list of its own instead of overwriting the one
      // before.
      ACQ_TBufferList* list = nullptr;
      QX_TInt32 got = 0;
      try {
        got = previous->GetNext(list);
      } catch (...) {
        // At this point the list is not yet in lines, so the outer handler would not free it.
        delete list;
        throw;
      }
      if (got == 0) {
        delete list;
        break;
      }
      lines.push_back(list);
    }
    if (lines.size() < rows) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the stored lines are
    // released by hand.
    for (ACQ_TBufferList* l : lines) delete l;
    throw;
  }
}

ACQ_TBufferLine::~ACQ_TBufferLine() {
  for (ACQ_TBufferList* l : lines) delete l;
}

// Here position and line are output coordinates. The row is checked by at(), the column is not, so
// position must stay within the output line.
QX_TUInt8* ACQ_TBufferLine::Address(QX_TInt32 kind, QX_TUInt32 position, QX_TUInt32 plane) {
  QX_TUInt32 col = 0, row = 0;
  SourceOf(kind, position, line, rows, columns, col, row);
  const ACQ_TPlane& p = (*previous->PlaneInfo())[plane];
  return (*lines.at(row))[p.index] + std::size_t{col} * (p.inc / 8u);
}

QX_TUInt8* ACQ_TBufferLine::Pixel(QX_TUInt32 position, QX_TUInt32 plane) {
  return Address(ACQF_RotationKind(source, destination), position, plane);
}

// Exchanging the two orientations yields the opposite kind: 0 to 1 is kind 1, 1 to 0 is kind 3.
// The mirrored kinds 4 to 7 are their own opposites.
QX_TUInt8* ACQ_TBufferLine::PixelInverse(QX_TUInt32 position, QX_TUInt32 plane) {
  return Address(ACQF_RotationKind(destination, source), position, plane);
}

ACQ_TBufferFull::ACQ_TBufferFull(ACQ_TDataTransfer* previous_, ACQ_TBufferList& output_,
                                 const ACQ_TPlaneInfo& outplanes_, QX_TUInt32 outrows_, QX_TUInt32 outcolumns_,
                                 QX_TInt32 source_, QX_TInt32 destination_)
    : previous(previous_),
      output(output_),
      outplanes(outplanes_),
      outrows(outrows_),
      outcolumns(outcolumns_),
      source(source_),
      destination(destination_) {}

// Here position and line are source coordinates, the reverse of ACQ_TBufferLine, and the result
// points into the output strip.
QX_TUInt8* ACQ_TBufferFull::Address(QX_TInt32 kind, QX_TUInt32 position, QX_TUInt32 plane) {
  const ACQ_TImageInfo& image = *previous->ImageInfo();
  QX_TUInt32 x = 0, y = 0;
  OutputOf(kind, position, line, image.rows, image.columns, x, y);
  // Checked before the address is formed, so a position outside the strip raises instead of
  // pointing past it.
  if (x >= outcolumns || y >= outrows) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const ACQ_TPlane& p = outplanes[plane];
  // Widening y first keeps the product out of 32-bit arithmetic. In the 2 x 3 example column 2 of
  // row 0 lands at x = 1, y = 2, element 2 * 2 + 1 = 5, the last of six.
  return output[p.index] + (std::size_t{y} * outcolumns + x) * (p.inc / 8u);
}

QX_TUInt8* ACQ_TBufferFull::Pixel(QX_TUInt32 position, QX_TUInt32 plane) {
  return Address(ACQF_RotationKind(source, destination), position, plane);
}

QX_TUInt8* ACQ_TBufferFull::PixelInverse(QX_TUInt32 position, QX_TUInt32 plane) {
  return Address(ACQF_RotationKind(destination, source), position, plane);
}

// The common widths have movers of their own; the rest, such as 24 bits, are moved as bits / 8
// bytes. The mover works on the image it is given, so the image must outlive it.
std::unique_ptr<ACQ_TMovePixel> ACQ_NewMovePixel(ACQ_TBufferImage& image, QX_TUInt32 bits) {
  switch (bits) {
    case 8:
      return std::make_unique<ACQ_TMovePixel8>(image);
    case 16:
      return std::make_unique<ACQ_TMovePixel16>(image);
    case 32:
      return std::make_unique<ACQ_TMovePixel32>(image);
    case 64:
      return std::make_unique<ACQ_TMovePixel64>(image);
    default:
      return std::make_unique<ACQ_TMovePixelAny>(image, static_cast<QX_TUInt8>(bits / 8));
  }
}

// ---- The filters -------------------------------------------------------------------------------

ACQF_TLineBuffer::ACQF_TLineBuffer(ACQ_TDataTransfer* previous_, QX_TInt32 interleave_, QX_TInt32 source_,
                                   QX_TInt32 destination_)
    : ACQF_TBuffer(previous_, interleave_), source(source_), destination(destination_) {
  const QX_TInt32 k = ACQF_RotationKind(source_, destination_);
  // A swapped line is as long as the source has rows, hence the new element limit. Without a swap
  // the length is unchanged and the source's limit still fits.
  Orient(source_, destination_, k >= 0 && Swaps(k), previous_->ImageInfo()->rows, 0);
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = imageinfo->columns;
}

QX_TInt32 ACQF_TLineBuffer::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TLineBuffer::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(nextregion->t));
  // The source is read in full on the first call and not in the constructor, so building the pipe
  // stays cheap.
  if (!image) {
    image = std::make_unique<ACQ_TBufferLine>(Previous(), source, destination);
    mover = ACQ_NewMovePixel(*image, (*Previous()->PlaneInfo())[0].nrbits);
  }
  // Tested before the output list is touched, so the final call leaves the caller's list alone.
  if (delivered >= imageinfo->rows) return 0;
  ++nextregion->t;
  const QX_TUInt32 n = nextregion->h * nextregion->w;
  if (!bufferlist)
    bufferlist = NewBufferList(n);
  else if (!InitBufferList(*bufferlist, n))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  // The mover reads relative to the line set here, so this has to come before the copying.
  image->SetLine(delivered);
  const ACQ_TPlaneInfo& mine = *PlaneInfo();
  for (QX_TUInt32 i = 0; i < mine.Count(); ++i) {
    QX_TUInt8* out = (*bufferlist)[mine[i].index];
    // The step follows the output layout, while the image applies the source's increment; this is
    // where a change of interleaving takes place.
    const std::size_t step = mine[i].inc / 8u;
    for (QX_TUInt32 x = 0; x < n; ++x) mover->Get(out + x * step, x, i);
  }
  ++delivered;
  return 1;
}

bool ACQF_TLineBuffer::Restart() {
  LWQ_Trace(kMask, 4, "ACQF_TLineBuffer::Restart(this=%p)\n", static_cast<void*>(this));
  // The mover goes first because it was built on the image. With image empty, the next GetNext
  // reads the source again.
  mover.reset();
  image.reset();
  delivered = 0;
  *nextregion = ACQ_TRectangle{0, 0, 1, imageinfo->columns};
  return Previous()->Restart();
}

ACQF_TFullBuffer::ACQF_TFullBuffer(ACQ_TDataTransfer* previous_, QX_TInt32 interleave_, QX_TInt32 source_,
                                   QX_TInt32 destination_)
    : ACQF_TBuffer(previous_, interleave_), source(source_), destination(destination_) {
  const ACQ_TImageInfo& image = *previous_->ImageInfo();
  // The product is formed in 64 bits because it can exceed the 32-bit element count: 70000 x 70000
  // is 4900000000, above the limit of 4294967295.
  const QX_TUInt64 all = QX_TUInt64{image.rows} * image.columns;
  if (all > 0xFFFFFFFFu) IOG_RAISE(ACQF_EBufferNotSupported(QX_TString("The image is too large for one strip")));
  Orient(source_, destination_, true, static_cast<QX_TUInt32>(all), 1);
  // The source's description is carried over field by field, except the transfer type, which
  // changes to strips.
  const ACQ_TDataInfo& d = *previous_->DataInfo();
  datainfo.producertype = d.producertype;
  datainfo.index = d.index;
  datainfo.name = d.name;
  datainfo.units = d.units;
  datainfo.transfertype = ACQ_cStripByStrip;
  nextregion = std::make_unique<ACQ_TRectangle>();
  *nextregion = ACQ_TRectangle{0, 0, imageinfo->rows, imageinfo->columns};
}

QX_TInt32 ACQF_TFullBuffer::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TFullBuffer::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(nextregion->t));
  if (delivered) return 0;
  // Set before the work is done, so after a failure further calls return 0 until Restart.
  delivered = true;
  // The constructor has already limited this product to 32 bits.
  const QX_TUInt32 n = nextregion->h * nextregion->w;
  if (!bufferlist)
    bufferlist = NewBufferList(n);
  else if (!InitBufferList(*bufferlist, n))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  ACQ_TDataTransfer* prev = Previous();
  const ACQ_TPlaneInfo& in = *prev->PlaneInfo();
  ACQ_TBufferFull image(prev, *bufferlist, *PlaneInfo(), imageinfo->rows, imageinfo->columns, source, destination);
  const std::unique_ptr<ACQ_TMovePixel> mover = ACQ_NewMovePixel(image, in[0].nrbits);
  // The source lines one by one through one buffer list: each element goes where the kind puts
  // it, so the strip equals what the line-by-line variant delivers.
  std::unique_ptr<ACQ_TBufferList> source_;
  QX_TUInt32 r = 0;
  for (; r < srcrows; ++r) {
    // GetNext takes a raw pointer by reference and may create the list, so ownership is released
    // for the call and taken back after it, or the list is deleted if the call throws.
    ACQ_TBufferList* list = source_.release();
    QX_TInt32 got = 0;
    try {
      got = prev->GetNext(list);
    } catch (...) {
      delete list;
      throw;
    }
    source_.reset(list);
    if (got == 0) break;
    // For the strip the current line is a source row, and OutputOf decides where its pixels go.
    image.SetLine(r);
    for (QX_TUInt32 i = 0; i < in.Count(); ++i) {
      const QX_TUInt8* src = (*source_)[in[i].index];
      // Reading uses the source's step; the image applies the output's increment when it places
      // the element.
      const std::size_t step = in[i].inc / 8u;
      for (QX_TUInt32 c = 0; c < srccols; ++c) mover->Put(src + c * step, c, i);
    }
  }
  // A source that ends early raises an error, so a partly filled strip is not reported as a
  // success.
  if (r < srcrows) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  return 1;
}

bool ACQF_TFullBuffer::Restart() {
  LWQ_Trace(kMask, 4, "ACQF_TFullBuffer::Restart(this=%p)\n", static_cast<void*>(this));
  // Only the flag and the region are reset; no image is kept between passes, and the source is
  // read again by the next GetNext.
  delivered = false;
  *nextregion = ACQ_TRectangle{0, 0, imageinfo->rows, imageinfo->columns};
  return Previous()->Restart();
}
