// Border: the image centred in a one-colour frame, optionally without its alpha plane.
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>

#include <iobase/iob_buffer.h>
#include <iobase/iob_utils.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

QX_IMPLEMENT_CLASS(ACQF_TAddBorder, ACQ_TFilter, &ACQF_TAddBorder::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;

QX_TUInt32 ColorValue(const QX_TAny& v, QX_TUInt8 bytes) {
  switch (bytes) {
    case 1:
      return v.GetUInt8();
    case 2:
      return v.GetUInt16();
    default:
      return v.GetUInt32();
  }
}
}  // namespace

const ACQ_TFilterFlags* ACQF_TAddBorder::Flags() {
  return g_flags.Get(0x3B, {ACQ_cNoCompress}, {ACQ_cLineByLine},
                     {ACQ_cLineInterleaved, ACQ_cPlaneInterleaved, ACQ_cPixelInterleaved},
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {8, 16, 32}, {0, 3, 1, 2});
}

bool ACQF_TAddBorder::AddMandatoryParams(ACQ_TDataTransfer*, const ACQ_TPipeTarget&, QX_TDict& parameters) {
  return (parameters.Find("AddBorder.OutCols") && parameters.Find("AddBorder.OutRows")) ||
         (parameters.Find("AddBorder.BorderWidth") && parameters.Find("AddBorder.BorderHeight"));
}

bool ACQF_TAddBorder::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TAddBorder\n");
  acqf::Register("ACQF_TAddBorder", &ACQF_TAddBorder::Creator, &ACQF_TAddBorder::Flags,
                 &ACQF_TAddBorder::AddMandatoryParams);
  return true;
}

ACQ_TFilter* ACQF_TAddBorder::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TAddBorder::Creator(previous=%p)\n", static_cast<void*>(previous));
  const QX_TAny* cols = parameters.Find("AddBorder.OutCols");
  const QX_TAny* rows = parameters.Find("AddBorder.OutRows");
  bool sizemode = true;
  if (!cols || !rows) {
    cols = parameters.Find("AddBorder.BorderWidth");
    rows = parameters.Find("AddBorder.BorderHeight");
    sizemode = false;
  }
  if (!cols || !rows) IOG_RAISE(ACQF_EAddBorderInvalidParameters(QX_TString("A mandatory parameter is missing")));
  const QX_TInt32 c = cols->GetInt32(), r = rows->GetInt32();
  const bool noalpha = acqf::ReadBool(parameters, "AddBorder.NoAlpha", false);
  QX_TArray color;
  if (const QX_TAny* v = parameters.Find("AddBorder.BorderColor")) {
    const auto* a = static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray"));
    if (!a) QX_RAISE(QX_EIllegalCast());
    if (a->GetCount() == 0) IOG_RAISE(ACQF_EAddBorderInvalidColor(QX_TString("Color parameters are not valid")));
    color = *a;
  }
  // No memory for the object: no filter (the pipe reports the failed creation).
  return new (std::nothrow) ACQF_TAddBorder(previous, c, r, noalpha, color, sizemode);
}

// Memory for the records, the colour or the pointers that cannot be had is the family's own
// failure.
ACQF_TAddBorder::ACQF_TAddBorder(ACQ_TDataTransfer* previous_, QX_TInt32 columns, QX_TInt32 rows, bool noalpha,
                                 const QX_TArray& given, bool sizemode) try
    : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TAddBorder::ACQF_TAddBorder(this=%p, previous=%p, columns=%d, rows=%d)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), columns, rows);
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE_WITH(ACQ_ValidityFlagsText(v));
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  if (!info.HasUniformNrBits(0, false)) ACQF_REFUSE_WITH("Bits per plane");
  if (!info.HasUniformIncrement(0, false)) ACQF_REFUSE_WITH("Element increment");
  const ACQ_TImageInfo& image = *previous_->ImageInfo();
  inrows = image.rows;
  incols = image.columns;
  // Sizes and borders are bounded so that the output stays within 32 bits.
  QX_TInt64 oc = columns, orows = rows;
  if (!sizemode) {
    if (columns < 0 || rows < 0) IOG_RAISE(ACQF_EAddBorderInvalidSize(QX_TString("The size parameter is not valid")));
    oc = QX_TInt64{incols} + 2 * QX_TInt64{columns};
    orows = QX_TInt64{inrows} + 2 * QX_TInt64{rows};
  }
  if (oc < QX_TInt64{incols} || orows < QX_TInt64{inrows} || oc > 0x7FFFFFFF || orows > 0x7FFFFFFF)
    IOG_RAISE(ACQF_EAddBorderInvalidSize(QX_TString("The size parameter is not valid")));
  outcols = static_cast<QX_TUInt32>(oc);
  outrows = static_cast<QX_TUInt32>(orows);

  dropalpha = info.alpha != 0 && noalpha && info.Count() > 1;
  const QX_TUInt16 count = static_cast<QX_TUInt16>(info.Count() - (dropalpha ? 1 : 0));
  samplebytes = static_cast<QX_TUInt8>(info[0].nrbits / 8);
  if (given.GetCount() != 0 && given.GetCount() != count)
    IOG_RAISE(ACQF_EAddBorderInvalidColor(QX_TString("Color parameters are not valid")));
  if (given.GetCount() != 0) {
    for (QX_TInt32 i = 0; i < given.GetCount(); ++i)
      color.push_back(ColorValue(given[given.GetLowerBound() + i], samplebytes));
  } else {
    const ACQ_TInkInfo& inks = *previous_->InkInfo();
    const QX_TInt64 zero = inks.Count() ? inks[0].zero : inks.zero;
    const QX_TInt64 hundred = inks.Count() ? inks[0].hundred : inks.hundred;
    const QX_TUInt32 mid = static_cast<QX_TUInt32>((std::llabs(hundred - zero) + 1) / 2);
    color.assign(count, mid);
    if (info.alpha != 0 && !dropalpha) color.back() = samplebytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * samplebytes)) - 1;
  }

  if (dropalpha) {
    const QX_TUInt16 inc =
        info.interleave == ACQ_cPixelInterleaved ? static_cast<QX_TUInt16>(info[0].inc - info[0].nrbits) : info[0].inc;
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(count, info[0].nrbits, inc, 0, info.interleave, info.compression,
                                                 outcols, true);
  } else {
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(info);
    planeinfo->maxelements = outcols;
  }
  if (outrows != inrows || outcols != incols) {
    top = (outrows - inrows) / 2;
    left = (outcols - incols) / 2;
    const QX_TInt32 global = previous_->DataInfo()->units;
    const QX_TDouble vres = image.vrealsize > 0 ? image.rows / image.vrealsize : 0;
    const QX_TDouble hres = image.hrealsize > 0 ? image.columns / image.hrealsize : 0;
    imageinfo = std::make_unique<ACQ_TImageInfo>(image);
    imageinfo->rows = outrows;
    imageinfo->columns = outcols;
    imageinfo->transfers = outrows;
    imageinfo->vrealsize = inrows ? outrows * image.vrealsize / inrows : image.vrealsize;
    imageinfo->hrealsize = incols ? outcols * image.hrealsize / incols : image.hrealsize;
    imageinfo->voffset = image.voffset - IOB_ConvertLength(top, 0, global, vres);
    imageinfo->hoffset = image.hoffset - IOB_ConvertLength(left, 0, global, hres);
  } else if (!dropalpha) {
    passthrough = true;
  }
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = outcols;
  imageflags = ACQ_cImageBorderAdded;
} catch (const std::bad_alloc&) {
  IOG_RAISE(ACQF_EAddBorderOutOfMemory());
}

ACQF_TAddBorder::~ACQF_TAddBorder() {
  LWQ_Trace(kMask, 4, "ACQF_TAddBorder destructor of %p\n", static_cast<void*>(this));
  delete inputlist;
}

void ACQF_TAddBorder::Fill(QX_TUInt8* at, QX_TUInt32 count, std::size_t step, QX_TUInt32 value) const {
  for (QX_TUInt32 i = 0; i < count; ++i, at += step) {
    switch (samplebytes) {
      case 1:
        *at = static_cast<QX_TUInt8>(value);
        break;
      case 2: {
        const std::uint16_t v = static_cast<std::uint16_t>(value);
        std::memcpy(at, &v, 2);
        break;
      }
      default:
        std::memcpy(at, &value, 4);
        break;
    }
  }
}

QX_TInt32 ACQF_TAddBorder::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TAddBorder::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  if (passthrough) return Previous()->GetNext(bufferlist);
  if (!bufferlist)
    bufferlist = NewBufferList(nextregion->h * nextregion->w);
  else if (!InitBufferList(*bufferlist, nextregion->h * nextregion->w))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TUInt32 y = nextregion->t;
  if (y >= outrows) return 0;
  const ACQ_TPlaneInfo& out = *planeinfo;
  const bool planar = out.interleave == ACQ_cPlaneInterleaved;
  const std::size_t e = out[0].inc / 8u;
  const bool imagerow = y >= top && y < top + inrows;
  const ACQ_TPlaneInfo& in = *Previous()->PlaneInfo();
  const std::size_t ie = in[0].inc / 8u;
  // Pixel-interleaved input without its alpha plane is copied pixel by pixel; otherwise the
  // previous transfer writes the image samples straight into the caller's buffers.
  const bool copy = dropalpha && in.interleave == ACQ_cPixelInterleaved;
  if (imagerow && (copy ? Previous()->GetNext(inputlist) : DeliverInto(*bufferlist)) == 0) return 0;
  const QX_TUInt32 planes = planar ? 1 : out.Count();
  for (QX_TUInt32 p = 0; p < planes; ++p) {
    const QX_TUInt32 plane = planar ? std::min<QX_TUInt32>(planepass, out.Count() - 1u) : p;
    QX_TUInt8* row = planar ? bufferlist->GetBuffer(0).Data() : (*bufferlist)[out[p].index];
    const QX_TUInt32 value = color[plane];
    if (!imagerow) {
      Fill(row, outcols, e, value);
      continue;
    }
    // The borders go in after the image samples, so that a previous transfer that touches
    // more of its buffers than the line cannot overwrite them.
    Fill(row, left, e, value);
    Fill(row + (std::size_t{left} + incols) * e, outcols - left - incols, e, value);
    if (copy) {
      const QX_TUInt8* src = (*inputlist)[in[p].index];
      QX_TUInt8* dst = row + std::size_t{left} * e;
      for (QX_TUInt32 x = 0; x < incols; ++x) std::memcpy(dst + x * e, src + x * ie, samplebytes);
    }
  }
  ++nextregion->t;
  // Plane-interleaved data: the next plane follows, for the planes this filter announces.
  if (nextregion->t >= outrows && Previous()->NextRegion()->t == 0 && planar && planepass + 1u < out.Count()) {
    nextregion->t = 0;
    ++planepass;
  }
  return 1;
}

QX_TInt32 ACQF_TAddBorder::DeliverInto(ACQ_TBufferList& output) {
  const ACQ_TPlaneInfo& in = *Previous()->PlaneInfo();
  const ACQ_TPlaneInfo& out = *planeinfo;
  const std::size_t offset = std::size_t{left} * (out[0].inc / 8u);
  // A view of the caller's buffer from the image's first column to the buffer's end.
  auto view = [&](IOB_IBuffer& buffer) -> IOB_IBuffer* {
    return new IOB_TMemoryRef(static_cast<QX_TUInt32>(buffer.Size() - offset), buffer.Data() + offset);
  };
  std::vector<std::unique_ptr<IOB_IBuffer>> views;
  if (in.interleave == ACQ_cLineInterleaved) {
    // One view per input plane in the order of the plane indices; a dropped alpha plane is
    // delivered into the scratch buffer.
    for (QX_TUInt16 i = 0; i < in.Count(); ++i) {
      const QX_TUInt32 q = in.GetPosition(i);
      if (dropalpha && q + 1u == in.Count()) {
        const std::size_t bytes = ACQ_BufferSize(in.compression, incols, in[static_cast<QX_TUInt16>(q)].inc) + 8u;
        if (scratch.size() < bytes) scratch.assign(bytes, 0);
        views.emplace_back(new IOB_TMemoryRef(static_cast<QX_TUInt32>(scratch.size()), scratch.data()));
      } else {
        views.emplace_back(view(output.GetBuffer(out[static_cast<QX_TUInt16>(q)].index)));
      }
    }
  } else {
    views.emplace_back(view(output.GetBuffer(0)));
  }
  QX_TArray supplied;
  for (const auto& v : views) supplied.Append(QX_TAny(static_cast<QX_TPointer>(v.get())));
  std::unique_ptr<ACQ_TBufferList> list(new ACQ_TBufferList(in, incols, supplied));
  ACQ_TBufferList* handed = list.get();
  const QX_TInt32 result = Previous()->GetNext(handed);
  // A previous transfer that put a list of its own in place of the views is given it back.
  if (handed != list.get()) delete handed;
  return result;
}

bool ACQF_TAddBorder::Restart() {
  LWQ_Trace(kMask, 4, "ACQF_TAddBorder::Restart(this=%p)\n", static_cast<void*>(this));
  nextregion->t = 0;
  planepass = 0;
  return Previous()->Restart();
}
