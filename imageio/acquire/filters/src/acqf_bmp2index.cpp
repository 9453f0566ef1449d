// Bitmap to index: the bits of N one-bit planes of a pixel become its colour index.
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>

#include <algorithm>
#include <new>
#include <numeric>
#include <cstring>

// Turns up to eight one-bit planes into one plane of palette indices, with a palette that maps
// each index back to its on and off inks. The constructor settles inks, palette and one of two
// routes: uncompressed pixels are unpacked by a precomputed schedule, transition lists are merged
// into runs of equal index. GetNext prepares the output list, reads from source and hands over to
// ConvertPixels or ConvertTransitions. Source is either the predecessor or the interleaving filter
// owned here. Both routes and the palette must agree that plane 0 is the highest bit of the index.
QX_IMPLEMENT_CLASS(ACQF_TBmp2Index, ACQ_TFilter, &ACQF_TBmp2Index::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;
}  // namespace

const ACQ_TFilterFlags* ACQF_TBmp2Index::Flags() {
  return g_flags.Get(0x3F, {ACQ_cNoCompress, ACQ_cTransitions4}, {ACQ_cLineByLine, ACQ_cTileByTile, ACQ_cStripByStrip},
                     {ACQ_cPixelInterleaved, ACQ_cLineInterleaved}, {1, 2, 11, 10, 15, 16}, {1}, {0});
}

bool ACQF_TBmp2Index::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TBmp2Index\n");
  acqf::Register("ACQF_TBmp2Index", &ACQF_TBmp2Index::Creator, &ACQF_TBmp2Index::Flags);
  return true;
}

ACQ_TFilter* ACQF_TBmp2Index::Creator(ACQ_TDataTransfer* previous, const QX_TDict&) {
  LWQ_Trace(kMask, 4, "ACQF_TBmp2Index::Creator(previous=%p)\n", static_cast<void*>(previous));
  return new ACQF_TBmp2Index(previous);
}

// Memory for the records or the schedule that cannot be had is the family's own failure.
ACQF_TBmp2Index::ACQF_TBmp2Index(ACQ_TDataTransfer* previous_) try : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TBmp2Index::ACQF_TBmp2Index(this=%p, previous=%p)\n", static_cast<void*>(this),
            static_cast<void*>(previous_));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  planes = info.Count();
  // The index has to fit one output byte, and ConvertTransitions has room for eight cursors.
  if (planes > 8) IOG_RAISE(ACQF_EBmp2IndexTooManyPlanes());
  // A single plane is only logged as slow; it is still converted.
  if (planes == 1) LWQ_Log("Performance leak: ACQF_TBmp2Index filter used for a single-plane bitmap");
  const ACQ_TInkInfo& inks = *previous_->InkInfo();
  // Without usable ink data the plane count decides: 1 is black, 3 is RGB and 4 is CMYK. Other
  // counts have no default and are refused.
  if (inks.Count() == 0 || inks[0].type.IsEmpty()) {
    inkinfo = std::make_unique<ACQ_TInkInfo>(planes, 8, 0, 255);
    if (planes == 1) {
      (*inkinfo)[0].name = QX_TString("black");
      (*inkinfo)[0].type = QX_TString("process");
      channelencoding = 5;
    } else if (planes == 3) {
      inkinfo->SetDisplayRGB();
      channelencoding = 3;
    } else if (planes == 4) {
      inkinfo->SetProcessCMYK();
      channelencoding = 4;
    } else {
      IOG_RAISE(ACQF_EBmp2IndexMissingInkInfo());
    }
  } else {
    inkinfo = std::make_unique<ACQ_TInkInfo>(inks, false);
    inkinfo->nrbits = 8;
    inkinfo->SetRange(0, 255);
    for (ACQ_TInk& ink : inkinfo->inks) {
      ink.nrbits = 8;
      ink.zero = 0;
      ink.hundred = 255;
    }
    const QX_TUInt32 e = previous_->ChannelEncoding();
    // Source encodings 10 and 11 map to 3 and 4; the rest become 5.
    channelencoding = e == 10 ? 3 : e == 11 ? 4 : 5;
  }
  columns = previous_->ImageInfo()->columns;
  transitions = info.compression == ACQ_cTransitions4;
  // A transition line is a 4-byte count followed by 8-byte records. The extra element makes space
  // for the count: 100 columns ask for 101 elements, 808 bytes, and (808 - 4) / 8 leaves 100
  // records, one for each pixel in the worst case.
  if (transitions)
    planeinfo =
        std::make_unique<ACQ_TPlaneInfo>(1, 8, 64, 0, ACQ_cLineInterleaved, ACQ_cColorTransitions44, columns + 1, true);
  else
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(1, 8, 8, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, columns, true);
  const QX_TUInt32 colours = 1u << planes;
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(planes, colours, false, true);
  // With three planes index 6 is binary 110, so its colour is 255, 255, 0. Changing this bit order
  // means changing both conversions too.
  for (QX_TUInt32 i = 0; i < colours; ++i)
    for (QX_TUInt32 k = 0; k < planes; ++k) paletteinfo->GetColor(i)[k] = (i >> (planes - 1 - k)) & 1u ? 255 : 0;
  source = previous_;
  // ConvertPixels needs the bits of a pixel side by side, so line-interleaved input first goes
  // through a filter that interleaves by pixel. Transition lists stay separate per plane and skip
  // this.
  if (!transitions && info.interleave != ACQ_cPixelInterleaved) {
    QX_TDict d;
    d.Set(QX_TString("Interleaved.DstInterleaving"), QX_TAny(QX_TInt32{ACQ_cPixelInterleaved}));
    interleaving.reset(ACQ_CreateFilter(QX_TString("ACQF_TInterleaved"), previous_, d));
    if (!interleaving) IOG_RAISE(ACQF_EBmp2IndexOutOfMemory());
    source = interleaving.get();
  }
  if (!transitions) BuildUnpackTable();
} catch (const std::bad_alloc&) {
  // A handler of a constructor's try block cannot swallow the failure, so the object is never
  // created; only the exception type changes.
  IOG_RAISE(ACQF_EBmp2IndexOutOfMemory());
}

std::vector<ACQF_TBmp2Index::UnpackStep> ACQF_TBmp2Index::UnpackSchedule(QX_TUInt16 bits) {
  // The empty schedule for a bad width makes ConvertPixels return before it takes a remainder by
  // zero.
  if (bits < 1 || bits > 8) return {};
  const QX_TUInt32 n = bits;
  // After this many pixels the bits end on a byte boundary again, so the schedule can repeat: 3
  // bits need 8 pixels (3 bytes), 6 bits need 4.
  const QX_TUInt32 cycle = 8 / std::gcd(n, 8u);
  std::vector<UnpackStep> steps;
  steps.reserve(cycle);
  QX_TUInt32 left = 0;  // bits loaded and not yet consumed
  for (QX_TUInt32 i = 0; i < cycle; ++i) {
    QX_TUInt8 bytes = 0;
    while (left < n) {
      left += 8;
      ++bytes;
    }
    // The shift is the number of loaded bits that lie behind the current pixel. For 3 bits the
    // shifts run 5, 2, 7, 4, 1, 6, 3, 0, with a new byte at the first, third and sixth pixel.
    steps.push_back({bytes, static_cast<QX_TUInt8>(left - n)});
    left -= n;
  }
  return steps;
}

void ACQF_TBmp2Index::BuildUnpackTable() {
  schedule = UnpackSchedule(planes);
  indexmask = (1u << planes) - 1;
}

ACQF_TBmp2Index::~ACQF_TBmp2Index() {
  LWQ_Trace(kMask, 4, "ACQF_TBmp2Index destructor of %p\n", static_cast<void*>(this));
  // The list is created through source->GetNext and reused for each region, so it is released
  // once, here.
  delete inputlist;
}

QX_TInt32 ACQF_TBmp2Index::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TBmp2Index::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  // A caller's list must hold the elements of the next region, in both output forms; the
  // transition records written are bounded by the room of the list itself.
  const ACQ_TRectangle& region = *NextRegion();
  // The output list is checked before the source is read, so a list that is too small raises
  // without consuming a line.
  if (!bufferlist)
    bufferlist = NewBufferList(0);
  else if (!InitBufferList(*bufferlist, region.h * region.w))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TInt32 result = source->GetNext(inputlist);
  if (result == 0) return 0;
  if (transitions)
    ConvertTransitions(*bufferlist);
  else
    ConvertPixels(*bufferlist);
  return result;
}

void ACQF_TBmp2Index::ConvertPixels(ACQ_TBufferList& out) {
  // The pixels' N bits packed in pixel order, most significant bit first, unpacked by the
  // schedule; a line shorter than its columns ends the conversion at its last whole pixel.
  const IOB_IBuffer& buffer = inputlist->GetBuffer(0);
  const QX_TUInt8* in = buffer.Data();
  const QX_TUInt32 size = buffer.Size();
  QX_TUInt8* dst = out.GetBuffer(0).Data();
  const std::size_t cycle = schedule.size();
  if (cycle == 0) return;
  QX_TUInt32 accumulator = 0;  // at most 15 bits are ever needed: N - 1 left plus a new byte
  QX_TUInt32 used = 0;
  for (QX_TUInt32 x = 0; x < columns; ++x) {
    const UnpackStep& step = schedule[x % cycle];
    // Since used never passes size, the subtraction cannot wrap. The pixels after the break keep
    // what the output held.
    if (step.bytes > size - used) break;
    for (QX_TUInt8 b = 0; b < step.bytes; ++b) accumulator = ((accumulator << 8) | in[used++]) & 0xFFFFu;
    // With 3 bits and the bytes 0xB1 0x80 the first pixels are 0xB1 >> 5 = 5, (0xB1 >> 2) & 7 = 4
    // and (0xB180 >> 7) & 7 = 3, the last one crossing the byte boundary.
    dst[x] = static_cast<QX_TUInt8>((accumulator >> step.shift) & indexmask);
  }
}

void ACQF_TBmp2Index::ConvertTransitions(ACQ_TBufferList& out) {
  // Walks one plane's ascending change positions. The flag on tells whether the plane is set
  // before next, and an exhausted list parks next at the line end.
  struct Cursor {
    const std::uint32_t* list = nullptr;
    QX_TUInt32 count = 0, used = 0;
    bool on = false;
    QX_TUInt32 next = 0;
    void Advance(QX_TUInt32 end) { next = used < count ? std::min(list[used++], end) : end; }
  };
  const ACQ_TPlaneInfo& in = *source->PlaneInfo();
  Cursor cursors[8];
  for (QX_TUInt32 k = 0; k < planes; ++k) {
    Cursor& c = cursors[k];
    const IOB_IBuffer& buffer = inputlist->GetBuffer(std::min<QX_TUInt32>(in[k].index, inputlist->Buffers() - 1u));
    std::uint32_t count = 0;
    std::memcpy(&count, buffer.Data(), 4);
    // The positions a buffer can hold bound the count read from it.
    c.count = std::min<QX_TUInt32>(count, (buffer.Size() - 4) / 4);
    c.list = reinterpret_cast<const std::uint32_t*>(buffer.Data() + 4);
    c.Advance(columns);
    // A change at position 0 means the line starts set. Taking it here avoids an empty first run.
    if (c.count > 0 && c.next == 0) {
      c.on = true;
      c.Advance(columns);
    }
  }
  // Combines the cursors into the current index and the nearest position at which one of the
  // planes changes.
  auto state = [&](QX_TUInt32& index, QX_TUInt32& b) {
    index = 0;
    b = columns;
    for (QX_TUInt32 k = 0; k < planes; ++k) {
      if (cursors[k].on) index |= 1u << (planes - 1 - k);
      b = std::min(b, cursors[k].next);
    }
  };
  std::uint32_t* records = reinterpret_cast<std::uint32_t*>(out.GetBuffer(0).Data());
  const QX_TUInt32 room = (out.GetBuffer(0).Size() - 4) / 8;
  QX_TUInt32 written = 0, index = 0, b = 0;
  state(index, b);
  // Each record holds an index and the exclusive end of its run. For 10 columns with changes 0, 4
  // in plane 0 and 2, 6 in plane 1 the records are (2, 2), (3, 4) and (1, 6).
  while (b < columns && written < room) {
    records[1 + 2 * written] = index;
    records[2 + 2 * written] = b;
    ++written;
    for (QX_TUInt32 k = 0; k < planes; ++k)
      if (cursors[k].next == b) {
        cursors[k].on = !cursors[k].on;
        cursors[k].Advance(columns);
      }
    state(index, b);
  }
  // The run that reaches the line end is written only for a nonzero index, so a blank tail, as in
  // columns 6 to 9 of that example, has no record.
  if (index != 0 && written < room) {
    records[1 + 2 * written] = index;
    records[2 + 2 * written] = b;
    ++written;
  }
  records[0] = written;
}
