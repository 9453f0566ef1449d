// RGB to CMYK by a fixed formula: C, M and Y are R, G and B mapped linearly onto the output
// range; black is a skeleton black of the grey component, without under-colour removal.
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>

#include <algorithm>
#include <new>

// Converts 8-bit RGB to CMYK through two lookup tables that the constructor fills once with
// ACQF_Ramp. GetNext then only looks values up: colortable gives C, M and Y, the lightest of the
// three is gathered in the black plane, and blacktable turns it into the final black. An input
// alpha plane can be carried along as a fifth plane. Both dot directions are supported, so each
// table has a branch for a rising and a falling range.
QX_IMPLEMENT_CLASS(ACQF_TRgb2cmyk, ACQ_TFilter, &ACQF_TRgb2cmyk::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;
}  // namespace

void ACQF_Ramp(std::array<QX_TUInt8, 256>& table, QX_TUInt8 x0, QX_TUInt8 y0, QX_TUInt8 x1, QX_TUInt8 y1) {
  for (QX_TUInt32 i = 0; i <= x0; ++i) table[i] = y0;
  for (QX_TUInt32 i = x1; i < 256; ++i) table[i] = y1;
  const QX_TDouble s = x1 == x0 ? 0.0 : (static_cast<QX_TDouble>(y1) - y0) / (static_cast<QX_TDouble>(x1) - x0);
  QX_TDouble v = y0;
  for (QX_TInt32 i = x0 + 1; i < x1; ++i) {
    v += s;
    table[static_cast<std::size_t>(i)] = static_cast<QX_TUInt8>(static_cast<QX_TInt32>(v + 0.5));
  }
}

const ACQ_TFilterFlags* ACQF_TRgb2cmyk::Flags() {
  return g_flags.Get(0x3E, {ACQ_cNoCompress}, {ACQ_cLineByLine, ACQ_cTileByTile, ACQ_cStripByStrip},
                     {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}, {10}, {8}, {1, 3, 0});
}

bool ACQF_TRgb2cmyk::AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted,
                                        QX_TDict& parameters) {
  // Nothing is mandatory because Creator has a default for each parameter it reads.
  return acqf::NoMandatoryParams(previous, wanted, parameters);
}

bool ACQF_TRgb2cmyk::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TRgb2cmyk\n");
  acqf::Register("ACQF_TRgb2cmyk", &ACQF_TRgb2cmyk::Creator, &ACQF_TRgb2cmyk::Flags,
                 &ACQF_TRgb2cmyk::AddMandatoryParams);
  return true;
}

ACQ_TFilter* ACQF_TRgb2cmyk::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TRgb2cmyk::Creator(previous=%p)\n", static_cast<void*>(previous));
  // The dots give the output values for no ink and full ink. The two SkelK values are percentages
  // of that range, not output values.
  const QX_TInt32 dot0 = acqf::ReadInt32(parameters, "Rgb2cmyk.Dot0", 0);
  const QX_TInt32 dot100 = acqf::ReadInt32(parameters, "Rgb2cmyk.Dot100", 255);
  const bool noalpha = acqf::ReadBool(parameters, "Rgb2cmyk.NoAlpha", false);
  const QX_TUInt8 start = acqf::ReadUInt8(parameters, "Rgb2cmyk.SkelKStart", 45);
  const QX_TUInt8 max = acqf::ReadUInt8(parameters, "Rgb2cmyk.SkelKMax", 70);
  // No memory for the object: no filter (the pipe reports the failed creation).
  return new (std::nothrow) ACQF_TRgb2cmyk(previous, dot0, dot100, noalpha, start, max);
}

ACQF_TRgb2cmyk::ACQF_TRgb2cmyk(ACQ_TDataTransfer* previous_, QX_TInt32 dot0_, QX_TInt32 dot100_, bool noalpha,
                               QX_TUInt8 skelkstart, QX_TUInt8 skelkmax)
    : ACQ_TFilter(previous_), dot0(dot0_), dot100(dot100_) {
  LWQ_Trace(kMask, 4, "ACQF_TRgb2cmyk::ACQF_TRgb2cmyk(this=%p, previous=%p)\n", static_cast<void*>(this),
            static_cast<void*>(previous_));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  const ACQ_TInkInfo& inks = *previous_->InkInfo();
  // One colortable serves R, G and B, which is right only if the three inks share the same range.
  if (inks.Count() != 3 || !inks.HasUniformRange()) IOG_RAISE(ACQ_EFilterInvalidPrevious(QX_TString("Ink info")));
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  // GetNext steps through the data in whole bytes, so each plane, alpha included, must have 8 bits
  // and an increment that is a multiple of 8.
  for (QX_TUInt32 p = 0; p < info.Count(); ++p)
    if (info[p].nrbits != 8 || info[p].inc % 8 != 0) IOG_RAISE(ACQ_EFilterInvalidPrevious(QX_TString("Plane info")));
  // The input alpha plane sits after R, G and B; without it there is nothing to keep.
  const bool alpha = info.alpha != 0 && !noalpha && info.Count() > 3;

  channelencoding = 11;
  inkinfo = std::make_unique<ACQ_TInkInfo>(4, 8, dot0, dot100);
  inkinfo->SetProcessCMYK();
  const QX_TUInt16 count = alpha ? 5 : 4;
  // Pixel-interleaved elements span all channels, so with alpha the increment is 40 bits.
  // Line-interleaved planes step by 8.
  const QX_TUInt16 inc = info.interleave == ACQ_cPixelInterleaved ? static_cast<QX_TUInt16>(8 * count) : 8;
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(count, 8, inc, alpha ? info.alpha : 0, info.interleave, ACQ_cNoCompress,
                                               info.maxelements, info.msbfirst);
  imageflags = ACQ_cImageColorConversion;

  const QX_TUInt8 d0 = static_cast<QX_TUInt8>(dot0), d100 = static_cast<QX_TUInt8>(dot100);
  // Turns the percentages into output values, with integer division cutting off the fraction. For
  // dots 0 and 255, 45 gives 114 and 70 gives 178; for dots 255 and 0 they give 141 and 77.
  const QX_TUInt8 start = static_cast<QX_TUInt8>(d0 + (skelkstart * (d100 - d0)) / 100);
  const QX_TUInt8 top = static_cast<QX_TUInt8>(d0 + (skelkmax * (d100 - d0)) / 100);
  // Up to the start value there is no black, and from there it climbs to top at full ink. When the
  // dots are reversed the points are swapped, because ACQF_Ramp needs its x values in rising
  // order.
  if (d0 < d100)
    ACQF_Ramp(blacktable, start, d0, d100, top);
  else
    ACQF_Ramp(blacktable, d100, top, start, d0);

  const QX_TInt32 zero = inks.Count() ? inks[0].zero : inks.zero;
  const QX_TInt32 hundred = inks.Count() ? inks[0].hundred : inks.hundred;
  const QX_TUInt8 in0 = static_cast<QX_TUInt8>(zero), in100 = static_cast<QX_TUInt8>(hundred);
  // The input's zero maps to dot 0 and its hundred to dot 100. An input with zero 255 and hundred
  // 0 takes the second branch, so a bright R gives little C.
  if (in0 < in100)
    ACQF_Ramp(colortable, in0, d0, in100, d100);
  else
    ACQF_Ramp(colortable, in100, d100, in0, d0);
}

ACQF_TRgb2cmyk::~ACQF_TRgb2cmyk() {
  LWQ_Trace(kMask, 4, "ACQF_TRgb2cmyk destructor of %p\n", static_cast<void*>(this));
  delete inputlist;
}

QX_TInt32 ACQF_TRgb2cmyk::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TRgb2cmyk::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  // The region is copied before the read, because it describes the block about to be delivered and
  // the previous transfer moves on with GetNext.
  const ACQ_TRectangle region = *Previous()->NextRegion();
  const QX_TUInt32 n = region.h * region.w;
  const QX_TInt32 result = Previous()->GetNext(inputlist);
  if (result == 0) return 0;
  if (!bufferlist)
    bufferlist = NewBufferList(n);
  else if (!InitBufferList(*bufferlist, n))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const ACQ_TPlaneInfo& out = *planeinfo;
  const ACQ_TPlaneInfo& in = *Previous()->PlaneInfo();
  const std::size_t kstep = out[3].inc / 8u;
  QX_TUInt8* black = (*bufferlist)[out[3].index];
  const QX_TUInt8 full = static_cast<QX_TUInt8>(dot100);
  // Black starts at full ink, so the first colour plane replaces it whatever its value is, and the
  // black plane itself serves as working storage.
  for (QX_TUInt32 e = 0; e < n; ++e) black[e * kstep] = full;
  const bool least = static_cast<QX_TUInt32>(dot0) < static_cast<QX_TUInt32>(dot100);
  for (QX_TUInt32 i = 0; i < 3; ++i) {
    const QX_TUInt8* src = (*inputlist)[in[i].index];
    QX_TUInt8* dst = (*bufferlist)[out[i].index];
    const std::size_t sstep = in[i].inc / 8u, dstep = out[i].inc / 8u;
    for (QX_TUInt32 e = 0; e < n; ++e) {
      const QX_TUInt8 t = colortable[src[e * sstep]];
      dst[e * dstep] = t;
      QX_TUInt8& k = black[e * kstep];
      // Keeps the value with the least ink, which is the minimum or the maximum depending on the
      // dot direction. With the default parameters C 200, M 120 and Y 150 leave 120, which
      // blacktable turns into 8.
      k = least ? std::min(k, t) : std::max(k, t);
    }
  }
  // This must wait until the three colour planes are done, since the table applies to their common
  // minimum and not to single values.
  for (QX_TUInt32 e = 0; e < n; ++e) black[e * kstep] = blacktable[black[e * kstep]];
  // Alpha is input plane 3 but output plane 4, because black has taken index 3. Its values are
  // copied unchanged.
  if (out.Count() == 5) {
    const QX_TUInt8* src = (*inputlist)[in[3].index];
    QX_TUInt8* dst = (*bufferlist)[out[4].index];
    const std::size_t sstep = in[3].inc / 8u, dstep = out[4].inc / 8u;
    for (QX_TUInt32 e = 0; e < n; ++e) dst[e * dstep] = src[e * sstep];
  }
  return result;
}
