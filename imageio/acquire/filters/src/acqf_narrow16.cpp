// Narrowing: 16-bit samples (in the machine's order) to 8 bits, rounded, for consumers that take
// 8 bits only (the display-image writers).
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>

#include <algorithm>
#include <cstring>

QX_IMPLEMENT_CLASS(ACQF_TNarrow16, ACQ_TFilter, &ACQF_TNarrow16::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;

// v * 255 / 65535 rounded to nearest: 0 stays 0, 65535 becomes 255.
QX_TInt32 Narrow(QX_TInt32 v) { return (std::clamp(v, 0, 65535) + 128) / 257; }
}  // namespace

QX_TUInt8 ACQF_TNarrow16::NarrowSample(QX_TUInt16 v) { return static_cast<QX_TUInt8>(Narrow(v)); }

const ACQ_TFilterFlags* ACQF_TNarrow16::Flags() {
  // Indexed samples are palette numbers, which do not narrow; bitmaps have no 16-bit form.
  return g_flags.Get(0x3F, {ACQ_cNoCompress}, {ACQ_cLineByLine, ACQ_cTileByTile, ACQ_cStripByStrip},
                     {ACQ_cLineInterleaved}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {16}, {0, 1, 2, 3});
}

bool ACQF_TNarrow16::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TNarrow16\n");
  acqf::Register("ACQF_TNarrow16", &ACQF_TNarrow16::Creator, &ACQF_TNarrow16::Flags, &acqf::NoMandatoryParams);
  return true;
}

ACQ_TFilter* ACQF_TNarrow16::Creator(ACQ_TDataTransfer* previous, const QX_TDict&) {
  LWQ_Trace(kMask, 4, "ACQF_TNarrow16::Creator(previous=%p)\n", static_cast<void*>(previous));
  return new ACQF_TNarrow16(previous);
}

ACQF_TNarrow16::ACQF_TNarrow16(ACQ_TDataTransfer* previous_) : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TNarrow16::ACQF_TNarrow16(this=%p, previous=%p)\n", static_cast<void*>(this),
            static_cast<void*>(previous_));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  const ACQ_TPlaneInfo& in = *previous_->PlaneInfo();
  if (!in.HasUniformNrBits(16, false)) ACQF_REFUSE_WITH("PlaneInfo");
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(in);
  for (QX_TUInt32 p = 0; p < in.Count(); ++p) {
    (*planeinfo)[p].nrbits = 8;
    (*planeinfo)[p].inc = 8;
  }
  // The inks keep their ranges, narrowed as the samples are; 16-bit gamma tables are not kept
  // (an 8-bit table cannot be made of them without knowing what they mean).
  const ACQ_TInkInfo& inks = *previous_->InkInfo();
  inkinfo = std::make_unique<ACQ_TInkInfo>(inks, false);
  inkinfo->nrbits = 8;
  inkinfo->SetRange(Narrow(inks.zero), Narrow(inks.hundred));
  for (QX_TUInt32 i = 0; i < inkinfo->Count(); ++i) {
    ACQ_TInk& ink = (*inkinfo)[i];
    ink.nrbits = 8;
    ink.zero = Narrow(ink.zero);
    ink.hundred = Narrow(ink.hundred);
  }
}

ACQF_TNarrow16::~ACQF_TNarrow16() {
  LWQ_Trace(kMask, 4, "ACQF_TNarrow16 destructor of %p\n", static_cast<void*>(this));
  delete inputlist;
}

QX_TInt32 ACQF_TNarrow16::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TNarrow16::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  const ACQ_TRectangle region = *Previous()->NextRegion();
  const QX_TInt32 result = Previous()->GetNext(inputlist);
  if (result == 0) return 0;
  const QX_TUInt32 m = region.h * region.w;
  if (!bufferlist)
    bufferlist = NewBufferList(m);
  else if (!InitBufferList(*bufferlist, m))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const ACQ_TPlaneInfo& info = *PlaneInfo();
  for (QX_TUInt32 p = 0; p < info.Count(); ++p) {
    const QX_TUInt32 index = info[p].index;
    // Both buffers must hold the region's samples: a short one is refused, not overrun.
    if (inputlist->GetBuffer(index).Size() < 2 * std::size_t{m} || bufferlist->GetBuffer(index).Size() < m)
      IOG_RAISE(ACQ_EProducerBufferListToSmall());
    const QX_TUInt8* src = (*inputlist)[index];
    QX_TUInt8* dst = (*bufferlist)[index];
    for (QX_TUInt32 e = 0; e < m; ++e) {
      QX_TUInt16 s = 0;
      std::memcpy(&s, src + 2 * std::size_t{e}, 2);
      dst[e] = NarrowSample(s);
    }
  }
  return result;
}
