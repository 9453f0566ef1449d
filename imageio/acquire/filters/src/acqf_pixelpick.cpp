// Pixel pick: nearest-pixel resampling on an even grid, no averaging.
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>

#include <cstring>
#include <new>

// Resamples an image by copying the nearest source pixel for each output pixel, with the first and
// last source lines and columns on the grid's ends. The loader may call AddMandatoryParams to fill
// in an output size, Creator turns the parameters into one of two constructors, and both end in
// Build, which checks the input and prepares the output description. GetNext then maps its line
// number to a source line, lets ReadUntil pull the previous transfer forward to it, and picks
// columns from the input list. That list is kept between calls so that neighbouring output lines
// can share it.
QX_IMPLEMENT_CLASS(ACQF_TPixelPick, ACQ_TFilter, &ACQF_TPixelPick::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;

// Rounds half up a non-negative size; 0 becomes 1.
QX_TInt32 Size(QX_TDouble v) {
  const QX_TDouble r = v + 0.5;
  // The negated test also catches NaN and negative sizes, which would fail a plain comparison the
  // other way round. Example: 0.3 gives 0.8 and so 1, while 2480.5 gives 2481. The upper cap
  // avoids an out-of-range cast, which is undefined.
  if (!(r >= 1.0)) return 1;
  return r >= 2147483647.0 ? 2147483647 : static_cast<QX_TInt32>(r);
}
}  // namespace

const ACQ_TFilterFlags* ACQF_TPixelPick::Flags() {
  return g_flags.Get(0x3B, {ACQ_cNoCompress}, {ACQ_cLineByLine},
                     {ACQ_cLineInterleaved, ACQ_cPlaneInterleaved, ACQ_cPixelInterleaved},
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {8, 1, 16, 32}, {0, 3, 1, 2});
}

bool ACQF_TPixelPick::AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted,
                                         QX_TDict& parameters) {
  // One complete pair is enough, and it is left as the caller gave it. Half a pair, such as
  // OutRows without OutCols, does not count, and both output sizes are then set from the real size
  // and the wanted resolution.
  if ((parameters.Find("PixelPick.OutRows") && parameters.Find("PixelPick.OutCols")) ||
      (parameters.Find("PixelPick.RowStep") && parameters.Find("PixelPick.ColStep")))
    return true;
  const ACQ_TImageInfo& image = *previous->ImageInfo();
  parameters.Set(QX_TString("PixelPick.OutRows"), QX_TAny(Size(image.vrealsize * wanted.vresolution)));
  parameters.Set(QX_TString("PixelPick.OutCols"), QX_TAny(Size(image.hrealsize * wanted.hresolution)));
  return true;
}

bool ACQF_TPixelPick::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TPixelPick\n");
  acqf::Register("ACQF_TPixelPick", &ACQF_TPixelPick::Creator, &ACQF_TPixelPick::Flags,
                 &ACQF_TPixelPick::AddMandatoryParams);
  return true;
}

ACQ_TFilter* ACQF_TPixelPick::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TPixelPick::Creator(previous=%p)\n", static_cast<void*>(previous));
  const QX_TAny* rows = parameters.Find("PixelPick.OutRows");
  const QX_TAny* cols = parameters.Find("PixelPick.OutCols");
  // The output size has priority over the steps when both pairs are present. The casts to unsigned
  // select the size constructor, while GetDouble further down selects the step constructor.
  if (rows && cols) {
    const QX_TInt32 r = rows->GetInt32(), c = cols->GetInt32();
    // A size of 0 or less has no grid: refused like a missing size.
    if (r <= 0 || c <= 0) IOG_RAISE(ACQ_EFilterInvalidParameters());
    // No memory for the object: no filter (the pipe reports the failed creation).
    return new (std::nothrow) ACQF_TPixelPick(previous, static_cast<QX_TUInt32>(r), static_cast<QX_TUInt32>(c));
  }
  const QX_TAny* rs = parameters.Find("PixelPick.RowStep");
  const QX_TAny* cs = parameters.Find("PixelPick.ColStep");
  if (rs && cs) return new (std::nothrow) ACQF_TPixelPick(previous, rs->GetDouble(), cs->GetDouble());
  IOG_RAISE(ACQ_EFilterInvalidParameters());
}

ACQF_TPixelPick::ACQF_TPixelPick(ACQ_TDataTransfer* previous_, QX_TUInt32 rows, QX_TUInt32 columns)
    : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TPixelPick::ACQF_TPixelPick(this=%p, previous=%p, rows=%u, columns=%u)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), rows, columns);
  Build(rows, columns);
}

ACQF_TPixelPick::ACQF_TPixelPick(ACQ_TDataTransfer* previous_, QX_TDouble rs, QX_TDouble cs) : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TPixelPick::ACQF_TPixelPick(this=%p, previous=%p, rowstep=%f, colstep=%f)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), rs, cs);
  // Written as a negation so that NaN is refused along with zero and negative steps.
  if (!(rs > 0) || !(cs > 0)) IOG_RAISE(ACQF_EPixelPickNegativeStepValue());
  const ACQ_TImageInfo& image = *previous_->ImageInfo();
  // The steps serve only to find the grid size. Build derives the real steps from it: 100 rows
  // with a step of 2.5 give 40 output rows, and the step used is 99 / 39, about 2.54, so that the
  // last output row meets row 99.
  const QX_TDouble r = image.rows / rs + 0.5, c = image.columns / cs + 0.5;
  // At least one row and column; never more than the 32-bit sizes can hold.
  auto clamp = [](QX_TDouble v) { return v < 1 ? 1u : v > 4294967295.0 ? 4294967295u : static_cast<QX_TUInt32>(v); };
  Build(clamp(r), clamp(c));
}

void ACQF_TPixelPick::Build(QX_TUInt32 rows, QX_TUInt32 columns) {
  ACQ_TDataTransfer* prev = Previous();
  const ACQ_TValidityFlags v = prev->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  const ACQ_TPlaneInfo& info = *prev->PlaneInfo();
  // The depth is read from plane 0 alone and used for every buffer, so mixed depths cannot be
  // handled.
  if (!info.HasUniformNrBits(0, false)) IOG_RAISE(ACQ_EFilterInvalidPrevious(QX_TString("Bits per plane")));
  const QX_TUInt8 bits = info[0].nrbits;
  if (bits == 1) {
    for (QX_TUInt32 p = 0; p < info.Count(); ++p)
      if (info[p].inc != 1) IOG_RAISE(ACQ_EFilterInvalidPrevious(QX_TString("Plane info for 1bpp")));
    if (info.Count() > 1 && info.interleave == ACQ_cPixelInterleaved)
      IOG_RAISE(ACQ_EFilterInvalidPrevious(QX_TString("Plane info for 1bpp")));
  } else if (!info.HasUniformIncrement(0, false) || info[0].inc % 8 != 0 || info[0].inc / 8 > 255) {
    IOG_RAISE(ACQ_EFilterInvalidPrevious(QX_TString("Element increment for 8bpp")));
  }
  const ACQ_TImageInfo& image = *prev->ImageInfo();
  // Dividing by one less than the count puts both ends on the grid: 3 columns picked as 5 give a
  // step of 0.5 and the source columns 0, 1, 1, 2, 2. A count of 1 would divide by zero, so its
  // step is 0 and it takes the first line or column.
  rowstep = rows >= 2 ? (static_cast<QX_TDouble>(image.rows) - 1) / (rows - 1) : 0.0;
  colstep = columns >= 2 ? (static_cast<QX_TDouble>(image.columns) - 1) / (columns - 1) : 0.0;
  if (rows == image.rows && columns == image.columns) {
    // Returning here leaves imageinfo, planeinfo and nextregion unbuilt. GetNext and Restart must
    // therefore test passthrough before they touch nextregion.
    passthrough = true;
    LWQ_Trace(kMask, 4, "Performance leak: ACQF_TPixelPick same input and output size\n");
    return;
  }
  outrows = rows;
  outcols = columns;
  imageinfo = std::make_unique<ACQ_TImageInfo>(image);
  imageinfo->rows = rows;
  imageinfo->columns = columns;
  imageinfo->transfers = rows;
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(info);
  planeinfo->maxelements = columns;
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = columns;
  onebit = bits == 1;
  msbfirst = info.msbfirst;
  elementstep = static_cast<QX_TUInt8>(info[0].inc / 8);
  // Pixel-interleaved data moves a whole pixel at once, 3 bytes for an increment of 24 bits. In
  // the other modes only the sample is copied, and any gap up to elementstep is left as it was.
  copywidth = static_cast<QX_TUInt8>(info.interleave == ACQ_cPixelInterleaved ? info[0].inc / 8 : bits / 8);
  buffers = static_cast<QX_TUInt16>(ACQ_NumberOfBuffers(info.interleave, info.Count()));
  planeinterleaved = info.interleave == ACQ_cPlaneInterleaved;
  // Counts finished plane passes. Without plane interleaving it starts at the plane count, so the
  // first finished pass is also the last.
  planepass = static_cast<QX_TUInt8>(planeinterleaved ? 0 : info.Count());
  imageflags = ACQ_cImageSubsampled;
}

ACQF_TPixelPick::~ACQF_TPixelPick() {
  LWQ_Trace(kMask, 4, "ACQF_TPixelPick destructor of %p\n", static_cast<void*>(this));
  delete inputlist;
}

QX_TUInt32 ACQF_TPixelPick::SourceLinesPerLine() {
  // Rounds the step up for a fractional value and adds one to a whole value: 2.5 gives 3, and 3
  // gives 4.
  return Previous()->SourceLinesPerLine() * static_cast<QX_TUInt32>(rowstep + 1);
}

bool ACQF_TPixelPick::ReadUntil(QX_TUInt32 line, bool firstofpass) {
  ACQ_TDataTransfer* prev = Previous();
  if (firstofpass) {
    // The previous transfer is inside a plane pass of its own: on to its line 0.
    while (prev->NextRegion()->t != 0)
      if (prev->GetNext(inputlist) == 0) return false;
  }
  do {
    if (prev->GetNext(inputlist) == 0) return false;
  } while (prev->NextRegion()->t != 0 && prev->NextRegion()->t <= line);
  return true;
}

QX_TInt32 ACQF_TPixelPick::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TPixelPick::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  if (passthrough) return Previous()->GetNext(bufferlist);
  const QX_TUInt32 c = nextregion->t;
  if (c >= outrows) return 0;
  const QX_TUInt32 L = static_cast<QX_TUInt32>(c * rowstep + 0.5);
  const QX_TUInt32 e = Previous()->NextRegion()->t;
  // Several output lines may share the input line at hand (e > L); otherwise read on.
  if (c == 0 && e != 0) {
    if (!ReadUntil(L, true)) return 0;
  } else if (!(e > L) || !inputlist) {
    if (!ReadUntil(L, false)) return 0;
  }
  if (!bufferlist)
    bufferlist = NewBufferList(outcols);
  else if (!InitBufferList(*bufferlist, outcols))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  for (QX_TUInt32 i = 0; i < buffers; ++i) {
    const QX_TUInt8* in = inputlist->GetBuffer(i).Data();
    QX_TUInt8* out = bufferlist->GetBuffer(i).Data();
    QX_TDouble x = 0;
    if (onebit) {
      // The loop only sets bits and never clears them, so the line must start at zero. This also
      // zeroes the padding bits: 10 columns take 2 bytes.
      std::memset(out, 0, (std::size_t{outcols} + 7) / 8);
      for (QX_TUInt32 j = 0; j < outcols; ++j, x += colstep) {
        const QX_TUInt32 s = static_cast<QX_TUInt32>(x + 0.5);
        // The source and target bits need separate masks because the columns differ. Source column
        // 10 lies in byte 1, under mask 0x20 with the most significant bit first and 0x04
        // otherwise.
        const QX_TUInt8 sm =
            msbfirst ? static_cast<QX_TUInt8>(0x80u >> (s % 8)) : static_cast<QX_TUInt8>(1u << (s % 8));
        const QX_TUInt8 om =
            msbfirst ? static_cast<QX_TUInt8>(0x80u >> (j % 8)) : static_cast<QX_TUInt8>(1u << (j % 8));
        if (in[s / 8] & sm) out[j / 8] |= om;
      }
    } else {
      for (QX_TUInt32 j = 0; j < outcols; ++j, x += colstep) {
        const QX_TUInt32 s = static_cast<QX_TUInt32>(x + 0.5);
        std::memcpy(out + std::size_t{j} * elementstep, in + std::size_t{s} * elementstep, copywidth);
      }
    }
  }
  ++nextregion->t;
  // After the last line the number returns to 0 only if another plane follows. Otherwise it stays
  // at outrows, which makes the next GetNext return 0.
  if (nextregion->t >= outrows) {
    ++planepass;
    if (planepass < planeinfo->Count()) nextregion->t = 0;
  }
  return 1;
}

bool ACQF_TPixelPick::Restart() {
  LWQ_Trace(kMask, 4, "ACQF_TPixelPick::Restart(this=%p)\n", static_cast<void*>(this));
  if (!passthrough) {
    nextregion->t = 0;
    planepass = static_cast<QX_TUInt8>(planeinterleaved ? 0 : planeinfo->Count());
    // The kept line belongs to the old position. With a null list GetNext has to read again before
    // it copies.
    delete inputlist;
    inputlist = nullptr;
  }
  return Previous()->Restart();
}
