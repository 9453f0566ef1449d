// Plane selection: one plane of a multi-plane image as a single-plane, line-interleaved output.
#include "acqf_common.h"

#include <cstring>

// Passes on a single plane of the previous transfer and describes it as a one-plane image. Creator
// reads the wanted plane from the parameters, and the constructor turns it into the plane's index
// value and builds the matching plane, ink and palette descriptions. GetNext and SkipNext then
// follow the source's interleaving: they pick bytes out of pixels, take one buffer of several, or
// first skip whole planes through DoPendingSkip. A private buffer list receives the source data
// and lives until Restart or destruction. If the source has just one plane, both methods simply
// forward.
QX_IMPLEMENT_CLASS(ACQF_TPlaneSelection, ACQ_TFilter, &ACQF_TPlaneSelection::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;
}

const ACQ_TFilterFlags* ACQF_TPlaneSelection::Flags() {
  return g_flags.Get(0x3E, {ACQ_cNoCompress, ACQ_cTransitions4}, {ACQ_cLineByLine, ACQ_cTileByTile, ACQ_cStripByStrip},
                     {ACQ_cLineInterleaved, ACQ_cPixelInterleaved, ACQ_cPlaneInterleaved},
                     {6, 8, 7, 10, 11, 12, 13, 15, 16}, {8, 1}, {1, 0, 2, 3});
}

bool ACQF_TPlaneSelection::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TPlaneSelection\n");
  acqf::Register("ACQF_TPlaneSelection", &ACQF_TPlaneSelection::Creator, &ACQF_TPlaneSelection::Flags);
  return true;
}

namespace {
QX_TUInt8 PlaneNumber(const QX_TAny& value) {
  // The parameter must be stored as an 8-bit unsigned value. Another integer kind raises an
  // illegal cast even if its number would fit.
  if (value.GetKind() != QX_TAny::kUInt8) QX_RAISE(QX_EIllegalCast());
  return value.GetUInt8();
}
}  // namespace

ACQ_TFilter* ACQF_TPlaneSelection::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TPlaneSelection::Creator(previous=%p)\n", static_cast<void*>(previous));
  // The ink number is looked up first and wins if both parameters are given. It counts positions
  // in the plane array, while the ordinal is compared with the planes' index fields, hence the
  // differing last argument.
  if (const QX_TAny* ink = acqf::Param(parameters, "PlaneSelection.PlaneInkNr"))
    return new (std::nothrow) ACQF_TPlaneSelection(previous, PlaneNumber(*ink), false);
  if (const QX_TAny* ord = acqf::Param(parameters, "PlaneSelection.PlaneOrdNr"))
    return new (std::nothrow) ACQF_TPlaneSelection(previous, PlaneNumber(*ord), true);
  IOG_RAISE(ACQF_EPlaneSelectionNoPlane(QX_TString("Missing plane selection")));
}

ACQF_TPlaneSelection::ACQF_TPlaneSelection(ACQ_TDataTransfer* previous_, QX_TUInt8 number, bool ordinal)
    : ACQ_TFilter(previous_), selected(number) {
  LWQ_Trace(kMask, 4, "ACQF_TPlaneSelection::ACQF_TPlaneSelection(this=%p, previous=%p)\n", static_cast<void*>(this),
            static_cast<void*>(previous_));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  const ACQ_TInkInfo& inks = *previous_->InkInfo();
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  planecount = info.Count();
  // Runs before info[number] is read below, so it also guards that access. With 4 planes the valid
  // numbers are 0 to 3, for both ways of counting.
  if (number >= planecount) {
    QX_TArray data;
    data.Append(QX_TAny(QX_TUInt32{number}));
    data.Append(QX_TAny(QX_TUInt32{planecount}));
    IOG_RAISE(ACQF_EPlaneSelectionWrongPlane(QX_TString("Plane number %d out of range (image planes=%d)"),
                                             QX_TAny(static_cast<const QX_IPackable&>(data))));
  }
  interleaving = info.interleave;
  bits = info[number].nrbits;
  if (planecount == 1) {
    LWQ_Report(1, "Performance leak: ACQF_TPlaneSelection filter picks the only plane of the image");
  } else {
    // Example: three planes hold the indexes 2, 0, 1. PlaneInkNr 0 means the first array entry, so
    // selected becomes 2, whereas PlaneOrdNr 0 keeps selected at 0 and finds its description at
    // array position 1.
    if (!ordinal) selected = info[number].index;
    // From here on the selected plane is the one whose index field is the ordinal (its buffer,
    // its sample slot, its turn), wherever it stands in the plane array.
    const QX_TUInt32 position = info.GetPosition(selected);
    bits = info[position].nrbits;
    if (bits == 1 && interleaving == ACQ_cPixelInterleaved)
      IOG_RAISE(ACQF_EPlaneSelectionWrongPlane(
          QX_TString("Plane selection for pixel interleaved multiplane bitmap not supported")));
    step = info[position].inc / 8u;
    imageflags = ACQ_cImagePlaneSelection;
    compression = info.compression;
    // Samples picked out of pixels are written next to each other, so their increment shrinks to
    // the sample size. In the other modes the data keeps its layout and thus the source's
    // increment.
    const QX_TUInt16 inc = interleaving == ACQ_cPixelInterleaved ? bits : info[position].inc;
    planeinfo = acqf::TryNew<ACQ_TPlaneInfo>(1, bits, inc, 0, ACQ_cLineInterleaved, info.compression, info.maxelements,
                                             info.msbfirst);
    if (!planeinfo) IOG_RAISE(ACQF_EPlaneSelectionOutOfMemory());
    const QX_TUInt32 n = inks.Count();
    // Inks are matched by array position, not by the index field. A plane beyond the last ink gets
    // an ink description without entries.
    if (position >= n) {
      inkinfo = acqf::TryNew<ACQ_TInkInfo>(0, 0, 0, 255);
      channelencoding = 6;
    } else if (n == 1 && inks[0].type.IsEmpty()) {
      inkinfo = acqf::TryNew<ACQ_TInkInfo>(inks, true);
      channelencoding = bits == 1 ? 1u : 6u;
    } else {
      inkinfo = acqf::TryNew<ACQ_TInkInfo>(inks, QX_TUInt32{position});
      channelencoding = bits == 1 ? 2u : 8u;
    }
    if (!inkinfo) IOG_RAISE(ACQF_EPlaneSelectionOutOfMemory());
    paletteinfo = acqf::TryNew<ACQ_TPaletteInfo>(inkinfo->Count(), 0, false, true);
    if (!paletteinfo) IOG_RAISE(ACQF_EPlaneSelectionOutOfMemory());
    if (interleaving == ACQ_cPixelInterleaved) {
      // The sample slots before the selected one: the planes whose index is below the ordinal.
      QX_TUInt32 sum = 0;
      for (QX_TUInt32 p = 0; p < planecount; ++p)
        if (info[p].index < selected) sum += info[p].nrbits;
      // With 8-bit samples and selected at 2, the two lower slots add up to 16 bits, so the sample
      // starts at byte 2 of each pixel.
      offset = sum / 8;
    }
  }
  if (interleaving == ACQ_cPlaneInterleaved && planecount > 1) {
    // The skip is only noted here and carried out at the first GetNext or SkipNext, so
    // constructing the filter reads no image data. Plane 0 needs no skip.
    skippending = selected > 0;
    transfersperplane = previous_->ImageInfo()->transfers;
  }
}

ACQF_TPlaneSelection::~ACQF_TPlaneSelection() {
  LWQ_Trace(kMask, 4, "ACQF_TPlaneSelection destructor of %p\n", static_cast<void*>(this));
  delete privatelist;
}

bool ACQF_TPlaneSelection::DoPendingSkip() {
  if (!skippending) return true;
  // Planes arrive one after another, so plane 2 of an image with 100 transfers lies behind 200 of
  // them. The product is formed in 64 bits and cannot wrap.
  const QX_TUInt64 total = QX_TUInt64{selected} * Previous()->ImageInfo()->transfers;
  for (QX_TUInt64 i = 0; i < total; ++i) {
    QX_TInt32 r;
    // A result of 2 does not complete a transfer, so the call is repeated without advancing the
    // count.
    do {
      r = Previous()->SkipNext(privatelist, 1);
    } while (r == 2);
    if (r == 0) return false;
  }
  skippending = false;
  return true;
}

void ACQF_TPlaneSelection::Copy(const QX_TUInt8* source, ACQ_TBufferList& target, QX_TUInt32 e) {
  QX_TUInt8* dst = target[0];
  // The private list can wrap the caller's own buffer. The data is then already in place and
  // nothing needs to be copied.
  if (source == dst) return;
  std::size_t bytes;
  if (compression == ACQ_cNoCompress) {
    // Rounds up to whole bytes: 10 samples of 1 bit need 2 bytes.
    bytes = static_cast<std::size_t>((QX_TUInt64{bits} * e + 7) / 8);
  } else {
    std::uint32_t words;
    // Compressed data starts with a 4-byte element count, which is part of the copy: a count of 50
    // with a step of 4 gives 204 bytes. Using memcpy avoids an unaligned read.
    std::memcpy(&words, source, 4);
    bytes = std::size_t{words} * step + 4;
  }
  // Never more than either buffer holds (a damaged element count cannot overrun).
  bytes = std::min<std::size_t>(
      bytes, target.GetBuffer(0).Size() - static_cast<std::size_t>(dst - target.GetBuffer(0).Data()));
  std::memmove(dst, source, bytes);
}

QX_TInt32 ACQF_TPlaneSelection::GetNext(ACQ_TBufferList*& L) {
  LWQ_Trace(kMask, 64, "ACQF_TPlaneSelection::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(L), static_cast<int>(NextRegion()->t));
  if (planecount == 1) return Previous()->GetNext(L);
  const ACQ_TRectangle& region = *NextRegion();
  // Taken before the previous transfer is read, because that read may move the region on to the
  // next one.
  const QX_TUInt32 e = region.w * region.h;
  auto prepare = [&] {
    if (!L)
      L = NewBufferList(0);
    else if (!InitBufferList(*L, e))
      IOG_RAISE(ACQ_EProducerBufferListToSmall());
  };
  switch (interleaving) {
    case ACQ_cPixelInterleaved: {
      prepare();
      const QX_TInt32 r = Previous()->GetNext(privatelist);
      if (r == 0) return 0;
      const QX_TUInt8* src = privatelist->GetBuffer(0).Data();
      QX_TUInt8* dst = (*L)[0];
      // With offset 2 and step 3 this takes the bytes 2, 5, 8 and so on. It writes one byte per
      // sample, as multi-plane 1-bit pixels were refused in the constructor.
      for (QX_TUInt32 i = 0; i < e; ++i) dst[i] = src[offset + std::size_t{i} * step];
      return r;
    }
    case ACQ_cLineInterleaved: {
      // Without a list from the caller, the source is read first and L is then built from the
      // selected plane's buffer, so this path needs no Copy.
      if (!L) {
        const QX_TInt32 r = Previous()->GetNext(privatelist);
        if (r == 0) return 0;
        L = NewBufferList(privatelist->GetBuffer(selected), 0);
        return r;
      }
      prepare();
      if (!privatelist) {
        std::vector<std::unique_ptr<IOB_IBuffer>> made;
        QX_TArray buffers;
        const QX_TUInt32 maxel = Previous()->PlaneInfo()->maxelements;
        for (QX_TUInt16 i = 0; i < planecount; ++i) {
          // The slots are numbered by the index field, which is what selected holds. Putting the
          // caller's buffer in that slot lets the source write the wanted plane straight into it,
          // and the other planes go to scratch buffers.
          if (i == selected) {
            buffers.Append(QX_TAny(static_cast<QX_TPointer>(&L->GetBuffer(0))));
          } else {
            made.emplace_back(IOB_TMemoryBuffer::Create(Previous()->BufferSize(i, maxel), nullptr, false));
            buffers.Append(QX_TAny(static_cast<QX_TPointer>(made.back().get())));
          }
        }
        privatelist = Previous()->NewBufferList(buffers, maxel);
      }
      const QX_TInt32 r = Previous()->GetNext(privatelist);
      if (r == 0) return 0;
      Copy((*privatelist)[selected], *L, e);
      return r;
    }
    case ACQ_cPlaneInterleaved: {
      prepare();
      if (!privatelist) privatelist = Previous()->NewBufferList(L->GetBuffer(0), Previous()->PlaneInfo()->maxelements);
      if (!DoPendingSkip()) return 0;
      // Ends the output after the selected plane. Without this limit the planes behind it would
      // follow as further lines.
      if (delivered >= transfersperplane) return 0;
      const QX_TInt32 r = Previous()->GetNext(privatelist);
      // Only a result of 1 counts as a finished transfer, in step with the loop in DoPendingSkip.
      if (r == 1) ++delivered;
      if (r == 0) return 0;
      Copy((*privatelist)[0], *L, e);
      return r;
    }
    default:
      return 0;
  }
}

QX_TInt32 ACQF_TPlaneSelection::SkipNext(ACQ_TBufferList*& L, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "ACQF_TPlaneSelection::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  if (planecount == 1) return Previous()->SkipNext(L, nrlines);
  switch (interleaving) {
    case ACQ_cPixelInterleaved:
    case ACQ_cLineInterleaved:
      // All planes advance together in these two modes, so skipping source lines skips the same
      // lines of the selected plane. The caller's list is not used.
      return Previous()->SkipNext(privatelist, nrlines);
    case ACQ_cPlaneInterleaved: {
      if (!DoPendingSkip()) return 0;
      if (delivered >= transfersperplane) return 0;
      const QX_TInt32 r = Previous()->SkipNext(privatelist, nrlines);
      // The sum sticks at the largest 32-bit value: with 10 delivered, a request of 4294967295
      // would otherwise wrap to 9 and let GetNext go on.
      if (r == 1) delivered = nrlines > ~delivered ? ~QX_TUInt32{0} : delivered + nrlines;  // no wrap
      return r;
    }
    default:
      return 0;
  }
}

bool ACQF_TPlaneSelection::Restart() {
  if (interleaving == ACQ_cPlaneInterleaved && planecount > 1) {
    // The source returns to its first plane, so the planes in front of the selected one have to be
    // skipped again and the count starts anew.
    skippending = selected > 0;
    delivered = 0;
    transfersperplane = Previous()->ImageInfo()->transfers;
  } else {
    skippending = false;
  }
  delete privatelist;
  privatelist = nullptr;
  return Previous()->Restart();
}

QX_TUInt32 ACQF_TPlaneSelection::SourceLinesPerLine() {
  const QX_TUInt32 below = Previous()->SourceLinesPerLine();
  if (!skippending) return below;
  // While the skip is pending, the next line also costs all the planes in front of it: selected 2
  // with 100 transfers and 1 line below gives 201. Once the skip is done, the plain value applies.
  return (selected * transfersperplane + 1) * below;
}
