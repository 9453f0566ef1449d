// Rectangle selection: the lines and columns of a rectangle of the image, cropped in the
// lines' own form (bits, bytes or the run formats).
#include "acqf_common.h"

#include <iobase/iob_utils.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Crops an image to a rectangle while run-coded lines stay run-coded. The constructor turns the
// rectangle into whole pixels, clips it to the image and fixes the offsets that the other methods
// use. GetNext pulls a source line into privatelist and lets Crop cut its columns, while SkipNext
// pulls lines without cropping; both use SkipToSelection to pass the lines above the rectangle and
// NextPlane to reach the next plane. They share nextregion->t, the line within the cropped plane,
// and planecounter, so Restart resets both. A rectangle equal to the image sets passthrough, and
// these calls go straight to the previous transfer.
QX_IMPLEMENT_CLASS(ACQF_TRectSelection, ACQ_TFilter, &ACQF_TRectSelection::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;

QX_TInt64 Round(QX_TDouble v) { return static_cast<QX_TInt64>(v + 0.5); }
}  // namespace

// The constructor matches the previous transfer against this same record that is registered for
// the class, so what is advertised and what is accepted cannot drift apart. A compression added
// here also needs a case in Crop.
const ACQ_TFilterFlags* ACQF_TRectSelection::Flags() {
  return g_flags.Get(0x3F, {ACQ_cNoCompress, ACQ_cTransitions4, ACQ_cColorTransitions44, ACQ_cColorTransitionsN4},
                     {ACQ_cLineByLine}, {ACQ_cLineInterleaved, ACQ_cPixelInterleaved, ACQ_cPlaneInterleaved},
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1, 8, 16, 32}, {1, 2, 3, 0});
}

bool ACQF_TRectSelection::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TRectSelection\n");
  acqf::Register("ACQF_TRectSelection", &ACQF_TRectSelection::Creator, &ACQF_TRectSelection::Flags);
  return true;
}

ACQ_TFilter* ACQF_TRectSelection::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TRectSelection::Creator(previous=%p)\n", static_cast<void*>(previous));
  const QX_TAny* value = acqf::Param(parameters, "RectSelection.Rectangle");
  if (!value) IOG_RAISE(ACQF_ERectSelectionInvalidParameters(QX_TString("A mandatory parameter is missing")));
  // DynamicCast gives null when the parameter holds another type, which raises an illegal cast
  // instead of reading foreign memory as a rectangle.
  const auto* r = static_cast<const ACQ_TRRectangle*>(value->DynamicCast("ACQ_TRRectangle"));
  if (!r) QX_RAISE(QX_EIllegalCast());
  return new (std::nothrow) ACQF_TRectSelection(previous, r->top, r->left, r->height, r->width, r->units);
}

ACQF_TRectSelection::ACQF_TRectSelection(ACQ_TDataTransfer* previous_, QX_TDouble top, QX_TDouble left, QX_TDouble h,
                                         QX_TDouble w, QX_TInt32 units)
    : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TRectSelection::ACQF_TRectSelection(this=%p, previous=%p)\n", static_cast<void*>(this),
            static_cast<void*>(previous_));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE_WITH(ACQ_ValidityFlagsText(v));
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  // Bits and increment are taken from plane 0 further down and used for the whole image, so planes
  // that differ are refused here.
  if (!info.HasUniformNrBits(0, false)) ACQF_REFUSE_WITH("Bits per plane");
  if (!info.HasUniformIncrement(0, false)) ACQF_REFUSE_WITH("Element increment");
  // Crop moves 1-bit data as one row of single bits per buffer, which cannot represent several
  // channels or alpha mixed within a buffer.
  if (info[0].nrbits == 1 && ((info.Count() > 1 && info.interleave == ACQ_cPixelInterleaved) || info.alpha != 0))
    ACQF_REFUSE_WITH("Only 1 bps single channel image (without alpha plane) is supported");
  // A negative size means the rectangle extends upwards or to the left of its corner. Top 10 with
  // height -4 becomes top 6 with height 4, so the code below can rely on sizes that are not
  // negative.
  if (h < 0) {
    top += h;
    h = -h;
  }
  if (w < 0) {
    left += w;
    w = -w;
  }
  const ACQ_TImageInfo& image = *previous_->ImageInfo();
  const QX_TInt32 global = previous_->DataInfo()->units;
  // Resolution is pixels per global unit. An image without a real size gets 0 here, and the same
  // test keeps the new real sizes at 0 further down.
  const QX_TDouble vres = image.vrealsize > 0 ? image.rows / image.vrealsize : 0;
  const QX_TDouble hres = image.hrealsize > 0 ? image.columns / image.hrealsize : 0;
  // Converts in two steps, from the rectangle's own units to the image's global units and from
  // there to unit 0, which is pixels.
  auto toPixels = [&](QX_TDouble value, QX_TDouble res) {
    const QX_TDouble g = IOB_ConvertLength(value, units, global, res);
    return IOB_ConvertLength(g, global, 0, res);
  };
  // J and M are the image's own offset in pixels. The rectangle is given in the same coordinates
  // as that offset, so both are compared with J and M rather than with 0.
  const QX_TInt64 J = Round(IOB_ConvertLength(image.voffset, global, 0, vres));
  const QX_TInt64 M = Round(IOB_ConvertLength(image.hoffset, global, 0, hres));
  const QX_TInt64 K = Round(toPixels(top, vres)), H = Round(toPixels(h, vres));
  const QX_TInt64 L = Round(toPixels(left, hres)), W = Round(toPixels(w, hres));
  const QX_TInt64 rows = image.rows, columns = image.columns;
  // The rectangle must overlap the image by at least one line and one column, but it may stick out
  // on any side. This guarantees that the clipped sizes below are at least 1.
  if (!(K + H > J && K < J + rows && L + W > M && L < M + columns && H != 0 && W != 0))
    IOG_RAISE(ACQF_ERectSelectionInvalidInputValue(QX_TString("The coordinates or size parameters are not valid")));
  // The rectangle is compared before clipping, so one that is larger than the image and clips to
  // exactly its size still goes through the cropping path.
  if (K == J && H == rows && L == M && W == columns) {
    LWQ_Report(1,
               "Performance leak: ACQF_TRectangle filter applied to image with the recquired size parameters equal to "
               "0[output equals to input]");
    passthrough = true;
  }
  // Clips to the image. With J = 0 and 100 rows, K = -3 and H = 10 give offset 0 and height 7,
  // while K = 95 and H = 10 give offset 95 and height 5.
  QX_TInt64 hh = H, ww = W, ro = 0, co = 0;
  if (K < J)
    hh -= J - K;
  else
    ro = K - J;
  if (L < M)
    ww -= M - L;
  else
    co = L - M;
  hh = std::min(hh, rows - ro);
  ww = std::min(ww, columns - co);
  rowoffset = static_cast<QX_TUInt32>(ro);
  columnoffset = static_cast<QX_TUInt32>(co);
  height = static_cast<QX_TUInt32>(hh);
  width = static_cast<QX_TUInt32>(ww);
  // The private infos and nextregion are not created in this case, which is why GetNext, SkipNext
  // and Restart test passthrough before they touch nextregion.
  if (passthrough) return;

  imageinfo = acqf::TryNew<ACQ_TImageInfo>(image);
  if (!imageinfo) IOG_RAISE(ACQF_ERectSelectionOutOfMemory());
  imageinfo->rows = height;
  imageinfo->columns = width;
  imageinfo->vrealsize = vres > 0 ? height / vres : 0;
  imageinfo->hrealsize = hres > 0 ? width / hres : 0;
  imageinfo->transfers = height;
  // The new offset is the image's old one plus the lines cut off above, turned back from pixels to
  // global units, so a later selection still finds the same coordinates.
  imageinfo->voffset = IOB_ConvertLength(static_cast<QX_TDouble>(J + ro), 0, global, vres);
  imageinfo->hoffset = IOB_ConvertLength(static_cast<QX_TDouble>(M + co), 0, global, hres);
  planeinfo = acqf::TryNew<ACQ_TPlaneInfo>(info);
  if (!planeinfo) IOG_RAISE(ACQF_ERectSelectionOutOfMemory());
  // A cropped run line can hold one value more than the selection's width.
  planeinfo->maxelements = info.compression == ACQ_cNoCompress ? width : width + 1;
  nextregion = acqf::TryNew<ACQ_TRectangle>();
  if (!nextregion) IOG_RAISE(ACQF_ERectSelectionOutOfMemory());
  nextregion->h = 1;
  nextregion->w = width;
  // Whole bytes per element. For 1-bit data this is 0, and Crop does not use it there.
  elementsize = info[0].inc / 8u;
  planeinterleaved = info.interleave == ACQ_cPlaneInterleaved;
  compression = info.compression;
  nrbits = info[0].nrbits;
  // The increment covers a whole run record, whose last 4 bytes are the end position. An increment
  // of 56 bits is 7 bytes and leaves 3 bytes of colour.
  if (compression == ACQ_cColorTransitionsN4) colorsize = static_cast<QX_TInt32>((info[0].inc + 7) / 8) - 4;
}

ACQF_TRectSelection::~ACQF_TRectSelection() {
  LWQ_Trace(kMask, 4, "ACQF_TRectSelection destructor of %p\n", static_cast<void*>(this));
  delete privatelist;
}

bool ACQF_TRectSelection::SkipToSelection(QX_TInt32& result) {
  const QX_TUInt32 pt = Previous()->NextRegion()->t;
  if (pt < rowoffset) {
    result = Previous()->SkipNext(privatelist, rowoffset - pt);
    if (result == 0) return false;
  }
  return true;
}

bool ACQF_TRectSelection::NextPlane(QX_TInt32& result) {
  if (!planeinterleaved || nextregion->t < height) return true;
  ++planecounter;
  if (planecounter < planeinfo->Count()) {
    // Skip the rest of this plane: on to line 0 of the next.
    while (Previous()->NextRegion()->t != 0) {
      result = Previous()->SkipNext(privatelist, 1);
      if (result == 0) return false;
    }
    nextregion->t = 0;
  }
  return true;
}

QX_TInt32 ACQF_TRectSelection::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TRectSelection::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  if (passthrough) return Previous()->GetNext(bufferlist);
  // A null list is created for the caller, and an existing one must fit the cropped line or an
  // exception is raised. The uncropped source line goes into privatelist because it is wider than
  // the caller's buffers need to be.
  if (!bufferlist)
    bufferlist = NewBufferList(0);
  else if (!InitBufferList(*bufferlist, 0))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  QX_TInt32 result = 1;
  if (nextregion->t >= height && (!planeinterleaved || planecounter >= planeinfo->Count())) return 0;
  if (!SkipToSelection(result)) return 0;
  if (Previous()->NextRegion()->t <= rowoffset + height) {
    result = Previous()->GetNext(privatelist);
    if (result == 0) return 0;
    Crop(*bufferlist);
    ++nextregion->t;
  }
  if (!NextPlane(result)) return 0;
  return result;
}

QX_TInt32 ACQF_TRectSelection::SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "ACQF_TRectSelection::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  if (passthrough) return Previous()->SkipNext(bufferlist, nrlines);
  QX_TInt32 result = 1;
  // Goes line by line because a skip may run over the end of a plane, where NextPlane has to step
  // in. No cropping is done, since nobody sees the skipped data.
  for (QX_TUInt32 i = 0; i < nrlines; ++i) {
    if (nextregion->t >= height && (!planeinterleaved || planecounter >= planeinfo->Count())) return 0;
    if (!SkipToSelection(result)) return 0;
    if (Previous()->NextRegion()->t <= rowoffset + height) {
      result = Previous()->SkipNext(privatelist, 1);
      if (result == 0) return 0;
      ++nextregion->t;
    }
    if (!NextPlane(result)) return 0;
  }
  return result;
}

bool ACQF_TRectSelection::Restart() {
  if (!passthrough) {
    nextregion->t = 0;
    planecounter = planeinterleaved ? 0 : static_cast<QX_TUInt8>(planeinfo->Count());
  }
  return Previous()->Restart();
}

QX_TUInt32 ACQF_TRectSelection::SourceLinesPerLine() {
  const QX_TUInt32 rows = Previous()->ImageInfo()->rows;
  QX_TUInt32 d = rowoffset;
  if (planeinterleaved && height < rows) {
    d = rows - height;
    // The call that delivers a plane's last line skips the rows below the selection, and the
    // following call skips those above it, so the larger gap counts. With 100 rows, height 20 and
    // offset 30 the gaps are 50 and 30, and d is 50.
    if (height > 2) d = std::max(rows - height - rowoffset, rowoffset);
  }
  return Previous()->SourceLinesPerLine() * (d + 2);
}

// Cuts the columns out of the line in privatelist, buffer by buffer, and writes them to out in the
// same compression. Both lists must be laid out alike, as buffer b of one is filled from buffer b
// of the other.
void ACQF_TRectSelection::Crop(ACQ_TBufferList& out) {
  const QX_TUInt32 a = columnoffset, W = width;
  const QX_TUInt32 buffers = out.Buffers();
  for (QX_TUInt32 b = 0; b < buffers; ++b) {
    const QX_TUInt8* src = privatelist->GetBuffer(b).Data();
    const QX_TUInt32 srcsize = privatelist->GetBuffer(b).Size();
    QX_TUInt8* dst = out.GetBuffer(b).Data();
    const QX_TUInt32 dstsize = out.GetBuffer(b).Size();
    switch (compression) {
      case ACQ_cNoCompress: {
        if (nrbits == 1) {
          const bool msb = planeinfo->msbfirst;
          // The loop sets bits but does not clear them, so the target bytes must start at 0. A
          // width of 13 needs 2 bytes.
          std::memset(dst, 0, (W + 7) / 8);
          for (QX_TUInt32 j = 0; j < W; ++j) {
            // Bits are moved singly because the selection may start inside a byte. With a = 3 and
            // the most significant bit first, pixel 0 is read with mask 0x10 and written with mask
            // 0x80.
            const QX_TUInt32 q = a + j;
            const bool on = msb ? (src[q / 8] & (0x80u >> (q % 8))) : (src[q / 8] & (1u << (q % 8)));
            if (on) dst[j / 8] = static_cast<QX_TUInt8>(dst[j / 8] | (msb ? 0x80u >> (j % 8) : 1u << (j % 8)));
          }
        } else {
          // A pixel-interleaved or plane buffer: the element covers every plane in it.
          const QX_TUInt32 size = out.Buffers() == 1 ? planeinfo->GetMaxIncrement() / 8u : elementsize;
          std::memcpy(dst, src + std::size_t{a} * size, std::size_t{W} * size);
        }
        break;
      }
      case ACQ_cTransitions4:
      case ACQ_cColorTransitions44:
      case ACQ_cColorTransitionsN4: {
        // Records are read and written within both buffers' sizes.
        const QX_TUInt32 recordsize = compression == ACQ_cTransitions4 ? 4u
                                      : compression == ACQ_cColorTransitions44
                                          ? 8u
                                          : static_cast<QX_TUInt32>(colorsize) + 4u;
        // A run line is a 4-byte count followed by records, each ending in the position just after
        // its run. The numbers are copied with memcpy because records of odd size leave them
        // unaligned.
        std::uint32_t count;
        std::memcpy(&count, src, 4);
        const QX_TUInt64 maxrecords = (srcsize - 4) / recordsize;
        const QX_TUInt32 records = static_cast<QX_TUInt32>(std::min<QX_TUInt64>(count, maxrecords));
        const QX_TUInt32 room = (dstsize - 4) / recordsize;
        QX_TUInt32 written = 0;
        auto endOf = [&](QX_TUInt32 r) {
          std::uint32_t e;
          std::memcpy(&e, src + 4 + std::size_t{r} * recordsize + recordsize - 4, 4);
          return e;
        };
        // Appends one record, or drops it when the target has no room left, so written never
        // exceeds what was stored.
        auto put = [&](const QX_TUInt8* colour, QX_TUInt32 end) {
          if (written >= room) return;
          QX_TUInt8* at = dst + 4 + std::size_t{written} * recordsize;
          if (recordsize > 4 && colour) std::memcpy(at, colour, recordsize - 4);
          std::memcpy(at + recordsize - 4, &end, 4);
          ++written;
        };
        // Positions alternate between the start and the end of a set run, so the parity of a
        // record's index carries meaning. For a = 10, W = 10 and positions 4, 12, 15, 30 the first
        // kept record has index 1: 0 is put in to open the run, 2 and 5 follow, and W closes the
        // open run, giving 0, 2, 5, 10.
        if (compression == ACQ_cTransitions4) {
          QX_TUInt32 r = 0;
          while (r < records && endOf(r) < a) ++r;
          if (r % 2 == 1) put(nullptr, 0);
          for (; r < records && endOf(r) < a + W; ++r) put(nullptr, endOf(r) - a);
          if (written % 2 == 1) put(nullptr, W);
        } else {
          // Runs that end at or before column a lie wholly to the left and are dropped. With a =
          // 10, W = 10 and ends 4, 12, 30 the new ends are 2 and 10, the last one cut at W.
          QX_TUInt32 r = 0;
          while (r < records && endOf(r) <= a) ++r;
          for (; r < records && endOf(r) < a + W; ++r) put(src + 4 + std::size_t{r} * recordsize, endOf(r) - a);
          if (r < records) {
            const QX_TUInt8* colour = src + 4 + std::size_t{r} * recordsize;
            bool zero = true;
            for (QX_TUInt32 i = 0; i + 4 < recordsize; ++i) zero = zero && colour[i] == 0;
            // A trailing run of 0 is left out of value pairs (pixels after the last end are 0).
            if (compression == ACQ_cColorTransitionsN4 || !zero) put(colour, W);
          }
        }
        // The count goes in last, since it is known only after all records have been placed.
        std::memcpy(dst, &written, 4);
        break;
      }
      default:
        break;
    }
  }
}
