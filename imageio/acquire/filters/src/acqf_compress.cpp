// Compression filters: 1-bit planes to Transitions4 runs, one plane of 8-, 16- or 32-bit
// values to ColorTransitions44 pairs, and ColorTransitionsN4 records back to pixels.
#include "acqf_common.h"

#include <algorithm>
#include <string>
#include <cstring>

// Converts lines between pixels and run records: free functions code the line formats, and the
// filters apply them to what the previous transfer delivers. Creator picks a filter from the
// requested destination type; the filter's constructor refuses unsuitable input and describes the
// output in planeinfo. GetNext then has the previous transfer fill privatelist, converts from
// there into the caller's list and hands back the previous result. If the input already has the
// wanted run format, the two compressing filters set passthrough and give the caller's list
// straight to the previous transfer. A record starts with a 32-bit count, and a run's end is the
// first pixel after it.
QX_IMPLEMENT_CLASS(ACQF_TCompress, ACQ_TFilter, &ACQF_TCompress::InitialiseClass)
QX_IMPLEMENT_CLASS(ACQF_TCompressTransitions4, ACQF_TCompress, nullptr)
QX_IMPLEMENT_CLASS(ACQF_TCompressColorTransitions44, ACQF_TCompress, nullptr)
QX_IMPLEMENT_CLASS(ACQF_TCompressColorTransitionsN4, ACQF_TCompress, nullptr)

using acqf::kMask;

// ---- The line formats -----------------------------------------------------------------------

QX_TUInt32 ACQ_EncodeTransitions4(const QX_TUInt8* bits, QX_TUInt32 n, bool msbfirst, std::uint32_t* out,
                                  QX_TUInt32 capacity) {
  // Bit order decides which end of the byte comes first: pixel 10 is in byte 1 under mask 0x20
  // with msbfirst and under 0x04 without it.
  auto pixel = [&](QX_TUInt32 q) -> bool {
    const QX_TUInt8 b = bits[q / 8];
    return msbfirst ? (b & (0x80u >> (q % 8))) : (b & (1u << (q % 8)));
  };
  // Counts words, not runs, so the count stored and returned is twice the number of runs. The byte
  // 0x3C with n = 8 gives start 2 and end 6, and out becomes 2, 2, 6.
  QX_TUInt32 words = 0;
  QX_TUInt32 q = 0;
  // A run is written only if both its words fit; runs beyond the capacity are dropped. The
  // capacity leaves out the count word, so out must have room for capacity + 1 words.
  while (q < n && words + 2 <= capacity) {
    // Whole clear bytes at a time, then single pixels up to the next set one.
    if (q % 8 == 0)
      while (q + 8 <= n && bits[q / 8] == 0) q += 8;
    // The stop at a byte boundary hands control back to the outer loop, so that following clear
    // bytes are again skipped eight pixels at a time.
    while (q < n && !pixel(q)) {
      ++q;
      if (q % 8 == 0) break;
    }
    if (q >= n) break;
    // After a stop at a byte boundary q may still be on a clear pixel; without this test a run
    // would be started there.
    if (!pixel(q)) continue;
    const QX_TUInt32 start = q;
    // Full bytes are skipped only while all eight pixels lie below n. The last partial byte goes
    // pixel by pixel, so padding bits after the line never lengthen a run.
    while (q < n && pixel(q)) {
      ++q;
      if (q % 8 == 0)
        while (q + 8 <= n && bits[q / 8] == 0xFF) q += 8;
    }
    out[1 + words++] = start;
    out[1 + words++] = std::min(q, n);
  }
  // Written last, when the total is known, and also for an empty or blank line, which yields the
  // single word 0.
  out[0] = words;
  return words;
}

namespace {
// Widens an element of 1, 2 or 4 bytes to 32 bits with zeros on top, in the machine's byte order.
// The copy through memcpy allows p to have any alignment. Every size other than 1 and 2 reads four
// bytes, so the caller has to rule out other sizes first.
inline std::uint32_t Element(const QX_TUInt8* p, QX_TUInt32 size) {
  switch (size) {
    case 1:
      return *p;
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}
}  // namespace

// Writes a pair of value and end for each run and returns the number of pairs. A final run of
// value 0 is left out, so a reader has to take the pixels after the last end as 0. The bytes 5 5 0
// 0 give one pair, 5 and 2, and out becomes 1, 5, 2; a line of zeros gives just the count 0.
QX_TUInt32 ACQ_EncodeColorTransitions44(const QX_TUInt8* e, QX_TUInt32 n, QX_TUInt32 size, std::uint32_t* out,
                                        QX_TUInt32 capacity) {
  QX_TUInt32 k = 0;
  // This also protects the n - 1 below, which would wrap for an empty line. An element size that
  // is not supported gives the same empty record, not an error.
  if (n == 0 || (size != 1 && size != 2 && size != 4)) {
    out[0] = 0;
    return 0;
  }
  // A run is closed when element i differs from the one before it, which makes i the exclusive end
  // of the closed run. The final run has no such neighbour and is handled after the loop.
  for (QX_TUInt32 i = 1; i < n && k < capacity; ++i)
    if (std::memcmp(e + std::size_t{i - 1} * size, e + std::size_t{i} * size, size) != 0) {
      out[1 + 2 * k] = Element(e + std::size_t{i - 1} * size, size);
      out[2 + 2 * k] = i;
      ++k;
    }
  const std::uint32_t last = Element(e + std::size_t{n - 1} * size, size);
  if (last != 0 && k < capacity) {
    out[1 + 2 * k] = last;
    out[2 + 2 * k] = n;
    ++k;
  }
  out[0] = k;
  return k;
}

// Fills exactly the given number of pixels of n bytes each, whatever the input holds, and returns
// the number of records looked at, not the pixels. With n = 3 a record takes 7 bytes, so an input
// of 18 bytes has room for (18 - 4) / 7 = 2 records, even if its count says more.
QX_TUInt32 ACQ_DecodeColorTransitionsN4(const QX_TUInt8* in, QX_TUInt32 inputSize, QX_TUInt32 n, QX_TUInt8* out,
                                        QX_TUInt32 pixels) {
  QX_TUInt32 q = 0, used = 0;
  if (n > 0 && inputSize >= 4) {
    std::uint32_t count;
    std::memcpy(&count, in, 4);
    // The sum is made in 64 bits so that neither the record size nor the offset r * record below
    // can wrap.
    const QX_TUInt64 record = QX_TUInt64{n} + 4;
    const QX_TUInt64 fits = (inputSize - 4) / record;
    const QX_TUInt64 records = std::min<QX_TUInt64>(count, fits);
    for (QX_TUInt64 r = 0; r < records && q < pixels; ++r) {
      const QX_TUInt8* colour = in + 4 + r * record;
      std::uint32_t end;
      // With n = 3, for example, the ends do not fall on multiples of four, so they are copied out
      // instead of being read through a word pointer.
      std::memcpy(&end, colour + n, 4);
      // The clipping keeps the fill loops inside out when a record ends beyond the line.
      end = std::min(end, pixels);
      ++used;
      if (end <= q) continue;  // out of order or empty: nothing to fill
      // Four-byte colours go through a local word, with the same result as the general loop.
      if (n == 4) {
        std::uint32_t c;
        std::memcpy(&c, colour, 4);
        for (; q < end; ++q) std::memcpy(out + std::size_t{q} * 4, &c, 4);
      } else {
        for (; q < end; ++q) std::memcpy(out + std::size_t{q} * n, colour, n);
      }
    }
  }
  // Pixels after the last end become 0, which matches the encoders' habit of leaving out a final
  // zero run. An input too short for a count clears the whole line this way.
  if (q < pixels && n > 0) std::memset(out + std::size_t{q} * n, 0, std::size_t{pixels - q} * n);
  return used;
}

// ---- The filters ----------------------------------------------------------------------------

namespace {
// Each set of flags needs its own record, because a record keeps the lists of its first Get call
// and ignores those of later calls.
acqf::FlagsRecord g_compress, g_trans4, g_coltrans44, g_coltransN4;
constexpr QX_TInt32 kAllInterleavings[] = {ACQ_cLineInterleaved, ACQ_cPixelInterleaved, ACQ_cPlaneInterleaved};
}  // namespace

const ACQ_TFilterFlags* ACQF_TCompress::Flags() {
  // These are the flags registered for the class as a whole; the constructors test the previous
  // transfer against the OwnFlags of their own filter.
  return g_compress.Get(0x3F, {ACQ_cNoCompress, ACQ_cTransitions4, ACQ_cColorTransitions44, ACQ_cColorTransitionsN4},
                        {ACQ_cLineByLine}, {kAllInterleavings[0], kAllInterleavings[1], kAllInterleavings[2]},
                        {3, 4, 5, 1, 2, 6, 8, 10, 11, 15, 16}, {1, 8, 16, 32}, {0});
}

const ACQ_TFilterFlags* ACQF_TCompressTransitions4::OwnFlags() {
  // Transitions4 is accepted as input besides plain pixels because the constructor turns that case
  // into a passthrough.
  return g_trans4.Get(0x3F, {ACQ_cNoCompress, ACQ_cTransitions4}, {ACQ_cLineByLine},
                      {ACQ_cLineInterleaved, ACQ_cPixelInterleaved, ACQ_cPlaneInterleaved}, {1, 2, 10, 11, 15, 16}, {1},
                      {0});
}

const ACQ_TFilterFlags* ACQF_TCompressColorTransitions44::OwnFlags() {
  return g_coltrans44.Get(0x3F, {ACQ_cNoCompress, ACQ_cColorTransitions44}, {ACQ_cLineByLine},
                          {ACQ_cLineInterleaved, ACQ_cPixelInterleaved, ACQ_cPlaneInterleaved}, {3, 4, 5, 6, 8},
                          {8, 16, 32}, {0});
}

const ACQ_TFilterFlags* ACQF_TCompressColorTransitionsN4::OwnFlags() {
  return g_coltransN4.Get(0x3F, {ACQ_cColorTransitionsN4}, {ACQ_cLineByLine}, {ACQ_cLineInterleaved},
                          {10, 11, 12, 14, 15, 16}, {8}, {0});
}

bool ACQF_TCompress::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TCompress\n");
  // The derived filters are not registered by themselves; they are reached through this Creator
  // alone.
  acqf::Register("ACQF_TCompress", &ACQF_TCompress::Creator, &ACQF_TCompress::Flags);
  return true;
}

ACQ_TFilter* ACQF_TCompress::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TCompress::Creator(previous=%p)\n", static_cast<void*>(previous));
  const QX_TAny* type = acqf::Param(parameters, "Compress.DstType");
  if (!type) IOG_RAISE(ACQF_ECompressWrongCompressType(QX_TString("Output compress type undefined!")));
  const QX_TInt32 wanted = static_cast<QX_TInt32>(ACQ_IntegerOf(*type));
  if (!previous) IOG_RAISE(ACQ_EFilterNoPrevious());
  ACQF_TCompress* made = nullptr;
  // The nothrow form turns a failed allocation of the filter object into null, which ends in the
  // exception below. Exceptions raised by the filter's constructor still pass through to the
  // caller.
  if (wanted == ACQ_cTransitions4)
    made = new (std::nothrow) ACQF_TCompressTransitions4(previous);
  else if (wanted == ACQ_cColorTransitions44)
    made = new (std::nothrow) ACQF_TCompressColorTransitions44(previous);
  else if (wanted == ACQ_cNoCompress && previous->PlaneInfo()->compression == ACQ_cColorTransitionsN4)
    made = new (std::nothrow) ACQF_TCompressColorTransitionsN4(previous);
  if (made) return made;
  // An unsupported request, or an object that could not be allocated: the name of the requested
  // type is formatted into the text before the exception is built.
  IOG_RAISE(ACQF_ECompressWrongCompressType(
      QX_TString((std::string("Wrong or unsupported compress type: ") + ACQ_CompressTypeText(wanted)).c_str())));
}

ACQF_TCompress::ACQF_TCompress(ACQ_TDataTransfer* previous_) : ACQ_TFilter(previous_) {}

ACQF_TCompress::~ACQF_TCompress() {
  LWQ_Trace(kMask, 4, "ACQF_TCompress destructor of %p\n", static_cast<void*>(this));
  // The list filled by the previous transfer belongs to this filter; the caller's list is never
  // deleted here.
  delete privatelist;
}

QX_TInt32 ACQF_TCompress::SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "ACQF_TCompress::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  // The previous transfer has to get the same list as in GetNext: its data layout differs from
  // that of the caller's list unless the filter passes through.
  return Previous()->SkipNext(passthrough ? bufferlist : privatelist, nrlines);
}

ACQF_TCompressTransitions4::ACQF_TCompressTransitions4(ACQ_TDataTransfer* previous_) : ACQF_TCompress(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TCompressTransitions4::ACQF_TCompressTransitions4(This = %p, Previous = %p)\n",
            static_cast<void*>(this), static_cast<void*>(previous_));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*OwnFlags());
  if (v) ACQF_REFUSE(v);
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  if (info[0].nrbits != 1)
    IOG_RAISE(
        ACQ_ECompressTransitions4UnsupportedBitsPerPlane(QX_TString("Unsupported BPP: %d"), QX_TAny(info[0].nrbits)));
  // One run record per plane buffer: the input must have a buffer per plane (or one plane).
  if (info.Count() > 1 && info.interleave == ACQ_cPixelInterleaved) ACQF_REFUSE(ACQ_cNOINTERLEAVED);
  if (info.compression == ACQ_cTransitions4) {
    LWQ_Log(
        "Performance leak: ACQF_TCompress filter applied to image with the recquired compression type [output equals "
        "to input]");
    // The constructor returns before planeinfo is made, so GetNext must leave by its passthrough
    // branch before it uses planeinfo.
    passthrough = true;
    return;
  }
  const QX_TUInt32 columns = previous_->ImageInfo()->columns;
  // Elements are 32-bit words, and the extra one beyond the columns makes room for the count word.
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(info.Count(), info[0].nrbits, 32, info.alpha, info.interleave,
                                               ACQ_cTransitions4, columns + 1, info.msbfirst);
}

ACQF_TCompressTransitions4::~ACQF_TCompressTransitions4() {
  LWQ_Trace(kMask, 4, "ACQF_TCompressTransitions4 destructor of %p\n", static_cast<void*>(this));
}

QX_TInt32 ACQF_TCompressTransitions4::GetNext(ACQ_TBufferList*& bufferlist) {
  const ACQ_TRectangle& region = *NextRegion();
  // The pixels of the region are coded as one sequence, so positions run on across its lines. The
  // product is taken before the previous transfer is read, so a region that moves on with the read
  // cannot change it.
  const QX_TUInt32 n = region.h * region.w;
  LWQ_Trace(kMask, 64, "ACQF_TCompressTransitions4::GetNext(This = %p, BufferList = %p, Line = %d)\n",
            static_cast<void*>(this), static_cast<void*>(bufferlist), static_cast<int>(region.t));
  if (passthrough) return Previous()->GetNext(bufferlist);
  // The caller's list is checked before the read, so a list that is too small does not cost a line
  // of input.
  if (bufferlist && !InitBufferList(*bufferlist, n)) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TInt32 r = Previous()->GetNext(privatelist);
  if (r == 0) return 0;
  // A list is made only after data has arrived, so the end of the input leaves a null list null.
  if (!bufferlist) bufferlist = NewBufferList(0);
  for (QX_TUInt32 p = 0; p < planeinfo->Count(); ++p) {
    auto* out = reinterpret_cast<std::uint32_t*>((*bufferlist)[p]);
    IOB_IBuffer& target = bufferlist->GetBuffer(bufferlist->Buffers() == 1 ? 0 : p);
    // Every run fits: at most ceil(n / 2) runs, and the buffer holds n + 1 words and 4 bytes.
    const QX_TUInt32 capacity = target.Size() / 4 - 1;
    // The capacity leaves out the count word. For n = 5 the worst case is three runs, which take 6
    // words plus the count.
    ACQ_EncodeTransitions4((*privatelist)[p], n, planeinfo->msbfirst, out, capacity);
  }
  return r;
}

ACQF_TCompressColorTransitions44::ACQF_TCompressColorTransitions44(ACQ_TDataTransfer* previous_)
    : ACQF_TCompress(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TCompressColorTransitions44::ACQF_TCompressColorTransitions44(this=%p, previous=%p)\n",
            static_cast<void*>(this), static_cast<void*>(previous_));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*OwnFlags());
  if (v) ACQF_REFUSE_WITH(ACQ_ValidityFlagsText(v));
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  // GetNext writes a single record from buffer 0, so there can be only one plane.
  if (info.Count() != 1) IOG_RAISE(ACQ_ECompressColorTransitions44TooMuchPlanes());
  if (info.compression == ACQ_cColorTransitions44) {
    LWQ_Report(1,
               "Performance leak: ACQF_TCompress filter applied to image with the recquired compression type [output "
               "equals to input]");
    passthrough = true;
    return;
  }
  const QX_TUInt32 columns = previous_->ImageInfo()->columns;
  // An element is a pair of two 32-bit words. A line has at most one pair per column, and the
  // extra element holds the count word.
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(1, info[0].nrbits, 64, info.alpha, info.interleave,
                                               ACQ_cColorTransitions44, columns + 1, info.msbfirst);
}

ACQF_TCompressColorTransitions44::~ACQF_TCompressColorTransitions44() {
  LWQ_Trace(kMask, 4, "ACQF_TCompressColorTransitions44 destructor of %p\n", static_cast<void*>(this));
}

QX_TInt32 ACQF_TCompressColorTransitions44::GetNext(ACQ_TBufferList*& bufferlist) {
  const ACQ_TRectangle& region = *NextRegion();
  const QX_TUInt32 n = region.h * region.w;
  LWQ_Trace(kMask, 64, "ACQF_TCompressColorTransitions44::GetNext(this=%p, bufferlist=%p, line=%d)\n",
            static_cast<void*>(this), static_cast<void*>(bufferlist), static_cast<int>(region.t));
  if (passthrough) return Previous()->GetNext(bufferlist);
  if (bufferlist && !InitBufferList(*bufferlist, n)) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TInt32 r = Previous()->GetNext(privatelist);
  if (r == 0) return 0;
  if (!bufferlist) bufferlist = NewBufferList(0);
  // The element size comes from the previous transfer, as this filter's own increment describes
  // the 64-bit pairs. An increment of 16 gives 2 bytes.
  const QX_TUInt32 size = (*Previous()->PlaneInfo())[0].inc / 8u;
  // The count word is taken off first, then 8 bytes go to each pair: a buffer of 808 bytes takes
  // (808 - 4) / 8 = 100 pairs.
  const QX_TUInt32 capacity = (bufferlist->GetBuffer(0).Size() - 4) / 8;
  ACQ_EncodeColorTransitions44((*privatelist)[0], n, size, reinterpret_cast<std::uint32_t*>((*bufferlist)[0]),
                               capacity);
  return r;
}

ACQF_TCompressColorTransitionsN4::ACQF_TCompressColorTransitionsN4(ACQ_TDataTransfer* previous_)
    : ACQF_TCompress(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TCompressColorTransitionsN4::ACQF_TCompressColorTransitionsN4(this=%p, previous=%p)\n",
            static_cast<void*>(this), static_cast<void*>(previous_));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*OwnFlags());
  if (v) ACQF_REFUSE(v);
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  // The input increment covers the whole record, colour bytes plus the 32-bit end: 64 bits give 8
  // - 4 = 4 colour bytes.
  colorsize = static_cast<QX_TInt32>(info[0].inc / 8) - 4;
  // A record needs at least one colour byte.
  if (colorsize < 1) ACQF_REFUSE_WITH("Element increment");
  const QX_TUInt32 columns = previous_->ImageInfo()->columns;
  // The output has one plane per colour byte, stored pixel by pixel, so the increment is the size
  // of a whole pixel.
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(static_cast<QX_TUInt16>(colorsize), info[0].nrbits,
                                               static_cast<QX_TUInt16>(8 * colorsize), info.alpha,
                                               ACQ_cPixelInterleaved, ACQ_cNoCompress, columns + 1, info.msbfirst);
}

ACQF_TCompressColorTransitionsN4::~ACQF_TCompressColorTransitionsN4() {
  LWQ_Trace(kMask, 4, "ACQF_TCompressColorTransitionsN4 destructor of %p\n", static_cast<void*>(this));
}

QX_TInt32 ACQF_TCompressColorTransitionsN4::GetNext(ACQ_TBufferList*& bufferlist) {
  const ACQ_TRectangle& region = *NextRegion();
  const QX_TUInt32 n = region.h * region.w;
  LWQ_Trace(kMask, 64, "ACQF_TCompressColorTransitionsN4::GetNext(this=%p, bufferlist=%p, line=%d)\n",
            static_cast<void*>(this), static_cast<void*>(bufferlist), static_cast<int>(region.t));
  if (bufferlist && !InitBufferList(*bufferlist, 0)) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TInt32 r = Previous()->GetNext(privatelist);
  if (r == 0) return 0;
  if (!bufferlist) bufferlist = NewBufferList(0);
  IOB_IBuffer& in = privatelist->GetBuffer(0);
  IOB_IBuffer& out = bufferlist->GetBuffer(0);
  // The output buffer limits the pixel count, since the decoder writes every pixel it is asked
  // for.
  const QX_TUInt32 pixels = std::min<QX_TUInt32>(n, out.Size() / static_cast<QX_TUInt32>(colorsize));
  ACQ_DecodeColorTransitionsN4(in.Data(), in.Size(), static_cast<QX_TUInt32>(colorsize), out.Data(), pixels);
  return r;
}
