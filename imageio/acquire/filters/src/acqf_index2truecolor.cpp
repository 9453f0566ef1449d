// Index to true colour: a palette image to one 8-bit plane per ink, with its alpha plane.
#include "acqf_common.h"

#include <algorithm>
#include <cstring>
#include <new>

// Expands each palette index into the bytes of its palette entry, one per colour plane, and copies
// an alpha plane through behind them. Creator settles the output interleaving; the constructor
// rejects input that GetNext could not convert and describes the output planes. GetNext pulls a
// region from the predecessor into privatelist, which is kept between calls, and writes the result
// to the caller's list. Its loop leans on the constructor's checks of ink count and alpha depth,
// so the two must change together.
QX_IMPLEMENT_CLASS(ACQF_TIndex2TrueColor, ACQ_TFilter, &ACQF_TIndex2TrueColor::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;
}

const ACQ_TFilterFlags* ACQF_TIndex2TrueColor::Flags() {
  return g_flags.Get(0x3E, {ACQ_cNoCompress}, {ACQ_cLineByLine, ACQ_cTileByTile, ACQ_cStripByStrip},
                     {ACQ_cLineInterleaved}, {3, 4, 5}, {8, 16, 32}, {1, 3, 0});
}

bool ACQF_TIndex2TrueColor::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TIndex2TrueColor\n");
  acqf::Register("ACQF_TIndex2TrueColor", &ACQF_TIndex2TrueColor::Creator, &ACQF_TIndex2TrueColor::Flags);
  return true;
}

ACQ_TFilter* ACQF_TIndex2TrueColor::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TIndex2TrueColor::Creator(previous=%p)\n", static_cast<void*>(previous));
  QX_TInt32 interleaving = ACQ_cLineInterleaved;
  if (const QX_TAny* v = acqf::Param(parameters, "Index2TrueColor.DstInterleaving"))
    interleaving = static_cast<QX_TInt32>(ACQ_IntegerOf(*v));
  if (interleaving != ACQ_cPixelInterleaved && interleaving != ACQ_cLineInterleaved)
    IOG_RAISE(ACQF_EIndex2TrueColorWrongInterleaveMode(QX_TString("Wrong/unsupported output interleaved mode")));
  return new (std::nothrow) ACQF_TIndex2TrueColor(previous, interleaving);
}

ACQF_TIndex2TrueColor::ACQF_TIndex2TrueColor(ACQ_TDataTransfer* previous_, QX_TInt32 interleaving)
    : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TIndex2TrueColor::ACQF_TIndex2TrueColor(this=%p, previous=%p)\n", static_cast<void*>(this),
            static_cast<void*>(previous_));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE_WITH(ACQ_ValidityFlagsText(v));
  const ACQ_TPaletteInfo& palette = *previous_->PaletteInfo();
  if (!palette.HasColorTable()) IOG_RAISE(ACQF_EIndex2TrueColorInvalidPalette(QX_TString("There is no palette.")));
  switch (previous_->ChannelEncoding()) {
    case 3:
      channelencoding = 10;
      break;
    case 4:
      channelencoding = 11;
      break;
    default:
      channelencoding = 16;
      break;
  }
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  // P ends up as the number of output planes, colours as those filled from the palette: three inks
  // with alpha give P = 4 and colours = 3.
  QX_TUInt32 P = previous_->InkInfo()->Count();
  const QX_TUInt32 colours = P;
  hasalpha = info.alpha != 0;
  if (hasalpha) {
    // GetNext takes alpha from plane 1, one byte per pixel, so a second plane of 8 bits has to
    // exist.
    if (info.Count() < 2 || info[1].nrbits != 8)
      IOG_RAISE(ACQF_EIndex2TrueColorWrongAlpha(QX_TString("There are required 8 bits per element in Alpha")));
    ++P;
  }
  // The palette's entries must have one byte per colour plane, else the table would be read
  // with the wrong stride or beyond its end.
  if (palette.inks != colours || colours == 0)
    IOG_RAISE(ACQF_EIndex2TrueColorInvalidPalette(QX_TString("The palette does not match the inks.")));
  // The increment is in bits: four pixel-interleaved planes give 32, a stride of 4 bytes in
  // GetNext, while line interleaving gives 8, a stride of 1.
  const QX_TUInt16 inc = interleaving == ACQ_cPixelInterleaved ? static_cast<QX_TUInt16>(8 * P) : 8;
  planeinfo = acqf::TryNew<ACQ_TPlaneInfo>(static_cast<QX_TUInt16>(P), 8, inc, info.alpha, interleaving,
                                           info.compression, info.maxelements, info.msbfirst);
  if (!planeinfo) IOG_RAISE(ACQF_EIndex2TrueColorOutOfMemory());
  planepointers.reset(new (std::nothrow) QX_TUInt8*[P]);
  if (!planepointers) IOG_RAISE(ACQF_EIndex2TrueColorOutOfMemory());
  if (palette.HasTransparency()) LWQ_Report(1, "The transparency information is lost");
  paletteinfo = acqf::TryNew<ACQ_TPaletteInfo>(0, 0, false, false);
  if (!paletteinfo) IOG_RAISE(ACQF_EIndex2TrueColorOutOfMemory());
}

ACQF_TIndex2TrueColor::~ACQF_TIndex2TrueColor() {
  LWQ_Trace(kMask, 4, "ACQF_TIndex2TrueColor destructor of %p\n", static_cast<void*>(this));
  delete privatelist;
}

QX_TInt32 ACQF_TIndex2TrueColor::GetNext(ACQ_TBufferList*& L) {
  const ACQ_TRectangle& region = *NextRegion();
  const QX_TUInt32 n = region.h * region.w;
  LWQ_Trace(kMask, 64, "ACQF_TIndex2TrueColor::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(L), static_cast<int>(region.t));
  // A list that is too small is refused before the pull, while the predecessor has not yet moved
  // on.
  if (L && !InitBufferList(*L, n)) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TInt32 r = Previous()->GetNext(privatelist);
  if (r == 0) return 0;
  if (!L) L = NewBufferList(0);
  const ACQ_TPlaneInfo& in = *Previous()->PlaneInfo();
  const ACQ_TPaletteInfo& palette = *Previous()->PaletteInfo();
  // K leaves out alpha, which has no byte in a palette entry. It cannot be 0 in the division
  // below, as the constructor refuses zero colours. With K = 3, a table of 600 bytes limits C to
  // 200 even if both counts say 256.
  const QX_TUInt32 P = planeinfo->Count(), K = hasalpha ? P - 1 : P;
  // Never beyond the colour table, whatever the counts claim.
  const QX_TUInt32 C = std::min<QX_TUInt64>(std::min(palette.colors, palette.maxcolors), palette.colortable.size() / K);
  // An index is as wide as plane 0's samples (8, 16 or 32 bits); one follows the other at the
  // plane's element increment, which may hold padding after the sample.
  const QX_TUInt32 width = in[0].nrbits / 8u;
  // For 8-bit indices with an increment of 16 the step is 2; an increment below the sample width
  // is raised to that width.
  const std::size_t step = std::max<QX_TUInt32>(in[0].inc / 8u, width);
  const QX_TUInt8* index = (*privatelist)[0];
  const QX_TUInt8* alpha = hasalpha ? (*privatelist)[1] : nullptr;
  QX_TUInt8** out = planepointers.get();
  for (QX_TUInt32 p = 0; p < P; ++p) out[p] = (*L)[p];
  // Every output plane steps by the same increment (8 bits, or one pixel of P bytes).
  const std::size_t stride = (*planeinfo)[0].inc / 8u;
  for (QX_TUInt32 j = 0; j < n; ++j) {
    QX_TUInt32 v;
    const QX_TUInt8* at = index + std::size_t{j} * step;
    if (width == 1) {
      v = *at;
    } else if (width == 2) {
      std::uint16_t s;
      std::memcpy(&s, at, 2);
      v = s;
    } else {
      std::memcpy(&v, at, 4);
    }
    // The test must come before the table access. When it raises, the region has already been
    // pulled and the pixels before j are written.
    if (v >= C) IOG_RAISE(ACQF_EIndex2TrueColorWrongIndex(QX_TString("Index outside of palette.")));
    // Index 5 with K = 3 supplies bytes 15 to 17 of the table to planes 0 to 2.
    const QX_TUInt8* entry = palette.colortable.data() + std::size_t{v} * K;
    for (QX_TUInt32 k = 0; k < K; ++k) out[k][std::size_t{j} * stride] = entry[k];
    if (hasalpha) out[P - 1][std::size_t{j} * stride] = alpha[j];
  }
  return r;
}

QX_TInt32 ACQF_TIndex2TrueColor::SkipNext(ACQ_TBufferList*&, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "ACQF_TIndex2TrueColor::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  // The predecessor is given the private list, since the caller's is laid out for colour planes
  // and not for indices.
  return Previous()->SkipNext(privatelist, nrlines);
}
