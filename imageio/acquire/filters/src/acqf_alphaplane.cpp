// Alpha plane: appends an opaque alpha plane, drops it, premultiplies or de-premultiplies the
// colour planes, or relabels the alpha kind.
#include "acqf_common.h"

#include <iobase/iob_utils.h>

#include <cstring>

QX_IMPLEMENT_CLASS(ACQF_TAlphaPlane, ACQ_TFilter, &ACQF_TAlphaPlane::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;
QX_TUInt8 g_multiply[256][256];
QX_TUInt8 g_divide[256][256];
std::once_flag g_tables;

void FillTables() {
  std::call_once(g_tables, [] {
    for (int j = 0; j < 256; ++j)
      for (int k = 0; k < 256; ++k) {
        g_multiply[j][k] = k == 0 ? 0 : static_cast<QX_TUInt8>(static_cast<int>((j * k) / 255.0 + 0.5));
        g_divide[j][k] =
            k == 0 ? 0 : (j >= k ? 255 : static_cast<QX_TUInt8>(static_cast<int>((static_cast<double>(j) / k) * 255.0 + 0.5)));
      }
  });
}

enum : QX_TInt32 { kNone = IOB_cAlphaNone, kNormal = IOB_cAlphaNormal, kPremultiplied = IOB_cAlphaPremultiplied, kOne = IOB_cAlphaOne };
}  // namespace

QX_TUInt8 ACQF_TAlphaPlane::Multiply(QX_TUInt8 j, QX_TUInt8 k) {
  FillTables();
  return g_multiply[j][k];
}

QX_TUInt8 ACQF_TAlphaPlane::Divide(QX_TUInt8 j, QX_TUInt8 k) {
  FillTables();
  return g_divide[j][k];
}

const ACQ_TFilterFlags* ACQF_TAlphaPlane::Flags() {
  return g_flags.Get(0x3E, {ACQ_cNoCompress}, {ACQ_cLineByLine, ACQ_cTileByTile, ACQ_cStripByStrip},
                     {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}, {6, 7, 8, 10, 11, 15, 16}, {8},
                     {kNormal, kPremultiplied, kOne, kNone});
}

bool ACQF_TAlphaPlane::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TAlphaPlane\n");
  acqf::Register("ACQF_TAlphaPlane", &ACQF_TAlphaPlane::Creator, &ACQF_TAlphaPlane::Flags);
  FillTables();
  return true;
}

ACQ_TFilter* ACQF_TAlphaPlane::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TAlphaPlane::Creator(previous=%p)\n", static_cast<void*>(previous));
  const QX_TAny* dst = acqf::Param(parameters, "AlphaPlane.DstAlphaPlane");
  if (!dst)
    IOG_RAISE(ACQ_EFilterInvalidParameters(QX_TString("A mandatory parameter is missing: \"ACQF_ALPHAPLANE_DSTALPHA\"")));
  QX_TUInt8 background = 0;
  bool ignore = false;
  if (const QX_TAny* b = acqf::Param(parameters, "AlphaPlane.Background")) background = static_cast<QX_TUInt8>(ACQ_IntegerOf(*b));
  if (const QX_TAny* i = acqf::Param(parameters, "AlphaPlane.IgnorePremultiplied")) ignore = i->GetBool();
  const QX_TInt64 raw = ACQ_IntegerOf(*dst);
  // Widened without sign, as the value was stored.
  const QX_TInt32 wanted = static_cast<QX_TInt32>(raw < 0 ? (raw & 0xFFFFFFFF) : raw);
  return new ACQF_TAlphaPlane(previous, wanted, background, ignore);
}

ACQF_TAlphaPlane::ACQF_TAlphaPlane(ACQ_TDataTransfer* previous_, QX_TInt32 aout, QX_TUInt8 background_,
                                   bool ignore)
    : ACQ_TFilter(previous_), background(background_) {
  LWQ_Trace(kMask, 4, "ACQF_TAlphaPlane::ACQF_TAlphaPlane(this=%p, previous=%p)\n", static_cast<void*>(this),
            static_cast<void*>(previous_));
  FillTables();
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE_WITH(ACQ_ValidityFlagsText(v));
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  if (!info.IsByteAligned(false, false)) ACQF_REFUSE_WITH("PlaneInfo");
  const QX_TInt32 ain = info.alpha;
  const QX_TUInt16 n = info.Count();
  inplanes = outplanes = n;
  colourplanes = ain != kNone ? static_cast<QX_TUInt16>(n - 1) : n;
  if (ain == aout) {
    passthrough = true;
  } else if (colourplanes == 0) {
    IOG_RAISE(ACQF_EAlphaPlaneNoInkPlanes());
  } else if (aout < 0 || aout > 3) {
    IOG_RAISE(ACQ_EFilterInvalidParameters(QX_TString("Unknow alpha type")));
  } else if (ain == kNone) {
    outplanes = static_cast<QX_TUInt16>(n + 1);
  } else if (aout == kOne) {
    IOG_RAISE(ACQ_EFilterInvalidParameters(QX_TString("Conversion to IOB_cAlphaOne is not supported")));
  } else if (ain == kNormal) {
    if (aout == kNone)
      outplanes = static_cast<QX_TUInt16>(n - 1);
    else if (ignore)
      passthrough = true;
    else
      conversion = 1;
  } else if (ain == kPremultiplied) {
    if (aout == kNone) {
      outplanes = static_cast<QX_TUInt16>(n - 1);
      if (!ignore) conversion = 2;
    } else if (ignore) {
      passthrough = true;
    } else {
      conversion = 2;
    }
  } else {  // AlphaOne: the colours are as they are
    if (aout == kNone)
      outplanes = static_cast<QX_TUInt16>(n - 1);
    else
      passthrough = true;
  }
  alphaindex = outplanes > inplanes ? static_cast<QX_TUInt16>(outplanes - 1) : info[n - 1].index;
  if (outplanes == inplanes) {
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(info);
    planeinfo->alpha = aout;
  } else {
    const QX_TUInt8 bits = info[0].nrbits;
    const QX_TUInt16 inc = info.interleave == ACQ_cPixelInterleaved ? static_cast<QX_TUInt16>(bits * outplanes) : bits;
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(outplanes, bits, inc, aout, info.interleave, info.compression,
                                                 info.maxelements, info.msbfirst);
    for (QX_TUInt16 i = 0; i < colourplanes; ++i) {
      const QX_TUInt16 index = info[i].index;
      (*planeinfo)[i].index = index > alphaindex && outplanes < inplanes ? static_cast<QX_TUInt16>(index - 1) : index;
    }
  }
  if (passthrough) LWQ_Trace(kMask, 4, "Performance leak: ACQF_TAlphaPlane same input and output data");
  if (outplanes > inplanes) LWQ_Trace(kMask, 4, "Info: ACQF_TAlphaPlane adding a dummy alpha plane");
  bufferarray.assign(inplanes, nullptr);
}

ACQF_TAlphaPlane::~ACQF_TAlphaPlane() {
  LWQ_Trace(kMask, 4, "ACQF_TAlphaPlane destructor of %p\n", static_cast<void*>(this));
  delete privatelist;
}

QX_TInt32 ACQF_TAlphaPlane::GetNext(ACQ_TBufferList*& L) {
  LWQ_Trace(kMask, 64, "ACQF_TAlphaPlane::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(L), static_cast<int>(NextRegion()->t));
  if (passthrough) return Previous()->GetNext(L);
  const ACQ_TRectangle& region = *NextRegion();
  const QX_TUInt32 count = region.h * region.w;
  if (!L)
    L = NewBufferList(0);
  else if (!InitBufferList(*L, count))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const ACQ_TPlaneInfo& in = *Previous()->PlaneInfo();
  const ACQ_TPlaneInfo& out = *planeinfo;
  ACQ_TBufferList* source = L;
  bool copy = false;
  QX_TInt32 r;
  if (outplanes == inplanes) {
    r = Previous()->GetNext(L);
  } else if (out.interleave == ACQ_cLineInterleaved) {
    bool usable = privatelist != nullptr;
    for (QX_TUInt16 i = 0; i < colourplanes; ++i) {
      IOB_IBuffer* b = &L->GetBuffer(out[i].index);
      bufferarray[in[i].index] = b;
      if (usable && (*privatelist)[in[i].index] != b->Data()) usable = false;
    }
    if (outplanes < inplanes) {
      if (!dummyalpha) {
        dummyalpha.reset(IOB_TMemoryBuffer::Create(Previous()->BufferSize(alphaindex, 0), nullptr, false));
        usable = false;
      }
      bufferarray[alphaindex] = dummyalpha.get();
    } else {
      std::memset((*L)[alphaindex], 255, count);
    }
    if (!usable) {
      delete privatelist;
      privatelist = nullptr;
      QX_TArray buffers;
      for (IOB_IBuffer* b : bufferarray) buffers.Append(QX_TAny(static_cast<QX_TPointer>(b)));
      privatelist = Previous()->NewBufferList(buffers, 0);
    }
    r = Previous()->GetNext(privatelist);
    source = privatelist;
  } else {
    if (outplanes > inplanes) std::memset((*L)[0], 255, std::size_t{count} * outplanes);
    r = Previous()->GetNext(privatelist);
    source = privatelist;
    copy = true;
  }
  if (r == 0) return 0;
  const QX_TUInt32 alphaPosition = in.alpha != kNone ? static_cast<QX_TUInt32>(in.Count() - 1) : 0;
  const QX_TUInt8* alpha = in.alpha != kNone ? (*source)[in[alphaPosition].index] : nullptr;
  const QX_TUInt32 alphastep = in.alpha != kNone ? in[alphaPosition].inc / 8u : 0;
  for (QX_TUInt16 i = 0; i < colourplanes; ++i) {
    QX_TUInt8* c = (*source)[in[i].index];
    const QX_TUInt32 cstep = in[i].inc / 8u;
    QX_TUInt8* o = (*L)[out[i].index];
    const QX_TUInt32 ostep = out[i].inc / 8u;
    if (conversion == 1) {
      for (QX_TUInt32 j = 0; j < count; ++j) {
        const QX_TUInt8 a = alpha[std::size_t{j} * alphastep];
        QX_TUInt8& s = c[std::size_t{j} * cstep];
        s = static_cast<QX_TUInt8>(g_multiply[s][a] + g_multiply[background][255 - a]);
        if (copy) o[std::size_t{j} * ostep] = s;
      }
    } else if (conversion == 2) {
      for (QX_TUInt32 j = 0; j < count; ++j)
        o[std::size_t{j} * ostep] = g_divide[c[std::size_t{j} * cstep]][alpha[std::size_t{j} * alphastep]];
    } else if (copy) {
      for (QX_TUInt32 j = 0; j < count; ++j) o[std::size_t{j} * ostep] = c[std::size_t{j} * cstep];
    }
  }
  return r;
}

QX_TInt32 ACQF_TAlphaPlane::SkipNext(ACQ_TBufferList*& L, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "ACQF_TAlphaPlane::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  if (!passthrough && outplanes != inplanes) {
    if (planeinfo->interleave == ACQ_cLineInterleaved) {
      delete privatelist;
      privatelist = nullptr;
    }
    return Previous()->SkipNext(privatelist, nrlines);
  }
  return Previous()->SkipNext(L, nrlines);
}
