// 8x8 average: 1-bit cells of 8 x 8 bits to 8-bit grey levels.
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>

#include <iobase/iob_utils.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

// Shrinks a bitmap by eight in both directions: the set bits of each 8 x 8 block are counted and
// scaled to one 8-bit level. InitialiseClass registers the creator, the flags and the parameter
// hook; AddMandatoryParams may fix the output encoding, Creator reads it back and the constructor
// turns it into plane, ink and image descriptions. GetNext pulls up to eight source lines into
// inputlists, which stay allocated between calls, and emits one line. Block boundaries rest on the
// predecessor's NextRegion()->t, so Restart resets this filter and its predecessor together.
QX_IMPLEMENT_CLASS(ACQF_TAverage8x8, ACQ_TFilter, &ACQF_TAverage8x8::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;

// Set bits of every byte value, built once for the process.
const std::array<QX_TUInt8, 256>& BitCounts() {
  // The first caller builds the table, and the language guards that initialisation against
  // concurrent callers. The constructor makes a call of its own, so GetNext finds the table ready.
  // Entry 0xF0, for example, holds 4.
  static const std::array<QX_TUInt8, 256> t = [] {
    std::array<QX_TUInt8, 256> v{};
    for (int i = 0; i < 256; ++i) v[i] = static_cast<QX_TUInt8>(__builtin_popcount(static_cast<unsigned>(i)));
    return v;
  }();
  return t;
}

bool SameText(const QX_TString& a, const char* b) {
  const std::string s = a.ToUTF8();
  const std::size_t n = std::strlen(b);
  if (s.size() != n) return false;
  // The casts to unsigned char are needed because tolower is undefined for negative char values,
  // which UTF-8 bytes above 0x7F can be.
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

[[noreturn]] void WrongEncoding(QX_TInt32 encoding, const char* file, QX_TUInt32 line) {
  // The channel-encoding names ("Grayscale", "Cmyk"), not the ticket image types.
  IOG_Raise(ACQF_EWrongBmpEncoding(IOB_ChannelEncodingName(encoding)), file, line);
}
// A macro, so that __FILE__ and __LINE__ name the place that rejected the encoding and not the
// helper.
#define ACQF_WRONG_ENCODING(e) WrongEncoding((e), __FILE__, __LINE__)
}  // namespace

const ACQ_TFilterFlags* ACQF_TAverage8x8::Flags() {
  return g_flags.Get(0x3B, {ACQ_cNoCompress}, {ACQ_cLineByLine}, {ACQ_cLineInterleaved, ACQ_cPlaneInterleaved},
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {1}, {1, 3, 0});
}

bool ACQF_TAverage8x8::AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted,
                                          QX_TDict& parameters) {
  // An encoding already present in the parameters wins over what the target would suggest.
  if (parameters.Find("Average8x8.BmpEncoding")) return true;
  const QX_TUInt32 e = previous->ChannelEncoding();
  // Source 1 with target 6 needs no parameter, because the constructor picks 6 for source 1 when
  // nothing is requested.
  if ((e != 1 && e != 2) || (e == 1 && wanted.encoding == 6)) return true;
  // Targets 7 and 8 pass through unchanged. For other targets source 1 falls back to 7, while
  // source 2 stays without a parameter and the constructor chooses between 7 and 8 from the ink.
  if (wanted.encoding == 7 || wanted.encoding == 8)
    parameters.Set(QX_TString("Average8x8.BmpEncoding"), QX_TAny(wanted.encoding));
  else if (e == 1)
    parameters.Set(QX_TString("Average8x8.BmpEncoding"), QX_TAny(QX_TInt32{7}));
  return true;
}

bool ACQF_TAverage8x8::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TAverage8x8\n");
  acqf::Register("ACQF_TAverage8x8", &ACQF_TAverage8x8::Creator, &ACQF_TAverage8x8::Flags,
                 &ACQF_TAverage8x8::AddMandatoryParams);
  return true;
}

ACQ_TFilter* ACQF_TAverage8x8::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TAverage8x8::Creator(previous=%p)\n", static_cast<void*>(previous));
  // Encoding 0 leaves the choice to the constructor. Bmp2Gray is consulted only when no explicit
  // encoding is given.
  QX_TInt32 encoding = 0;
  if (const QX_TAny* v = parameters.Find("Average8x8.BmpEncoding"))
    encoding = v->GetInt32();
  else if (acqf::ReadBool(parameters, "Average8x8.Bmp2Gray", false) && previous && previous->ChannelEncoding() == 1)
    encoding = 7;
  // No memory for the object: no filter (the pipe reports the failed creation).
  return new (std::nothrow) ACQF_TAverage8x8(previous, encoding);
}

ACQF_TAverage8x8::ACQF_TAverage8x8(ACQ_TDataTransfer* previous_, QX_TInt32 wanted) : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TAverage8x8::ACQF_TAverage8x8(this=%p, previous=%p, encoding=%d)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), wanted);
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  // An increment of one bit makes the eight bits of a byte eight adjacent pixels of one plane,
  // which the counting per byte relies on.
  for (QX_TUInt32 p = 0; p < info.Count(); ++p)
    if (info[p].inc != 1) IOG_RAISE(ACQ_EFilterInvalidPrevious(QX_TString("Element increment")));
  const ACQ_TImageInfo& image = *previous_->ImageInfo();
  const QX_TUInt32 rest = image.columns % 8;
  if (rest != 0) {
    // The mask keeps the real pixels of the last byte and drops its padding. With 19 columns rest
    // is 3 and r is 5: 0xE0 when the first pixel is the top bit, 0x07 when it is the lowest.
    const QX_TUInt32 r = 8 - rest;
    edgemask = info.msbfirst ? static_cast<QX_TUInt8>(0xFFu << r) : static_cast<QX_TUInt8>(0xFFu >> r);
  }
  // One input byte becomes one output pixel, a partly filled last byte included: 19 columns give
  // 3.
  inbytes = (image.columns + 7) / 8;
  outcols = inbytes;
  imageinfo = std::make_unique<ACQ_TImageInfo>(image);
  imageinfo->rows = (image.rows + 7) / 8;
  imageinfo->columns = outcols;
  imageinfo->transfers = imageinfo->rows;

  const ACQ_TInkInfo& inks = *previous_->InkInfo();
  const QX_TUInt32 zero = static_cast<QX_TUInt32>(inks.Count() ? inks[0].zero : inks.zero);
  const QX_TUInt32 hundred = static_cast<QX_TUInt32>(inks.Count() ? inks[0].hundred : inks.hundred);
  // The direction of the scale is kept: a set bit leads towards 255, so whichever of zero and
  // hundred was the larger becomes 255.
  const QX_TInt32 newzero = hundred >= zero ? 0 : 255, newhundred = hundred >= zero ? 255 : 0;
  if (inks.Count()) {
    // The 1-bit inks' gamma tables have 2 entries: they cannot serve 8-bit samples and are
    // left behind.
    inkinfo = std::make_unique<ACQ_TInkInfo>(inks, false);
    inkinfo->nrbits = 8;
    for (ACQ_TInk& ink : inkinfo->inks) {
      ink.nrbits = 8;
      ink.zero = newzero;
      ink.hundred = newhundred;
    }
    inkinfo->SetRange(newzero, newhundred);
  }

  const QX_TUInt32 e = previous_->ChannelEncoding();
  if (e == 1) {
    if (wanted == 0 || wanted == 6) {
      channelencoding = 6;
      if (!inkinfo) inkinfo = std::make_unique<ACQ_TInkInfo>(0, 8, newzero, newhundred);
    } else if (wanted == 7 || wanted == 8) {
      channelencoding = static_cast<QX_TUInt32>(wanted);
      if (!inkinfo) inkinfo = std::make_unique<ACQ_TInkInfo>(1, 8, newzero, newhundred);
      if (inkinfo->Count() == 0) inkinfo->inks.resize(1);
      (*inkinfo)[0].name = QX_TString("black");
      (*inkinfo)[0].type = QX_TString("process");
    } else {
      ACQF_WRONG_ENCODING(wanted);
    }
  } else if (e == 2) {
    // Encoding 7 is granted to source 2 only when its single ink is process black; other inks come
    // out as 8.
    const bool black = inks.Count() == 1 && SameText(inks[0].type, "process") && SameText(inks[0].name, "black");
    if (wanted == 0)
      channelencoding = black ? 7 : 8;
    else if (wanted == 7 && black)
      channelencoding = 7;
    else if (wanted == 8)
      channelencoding = 8;
    else
      ACQF_WRONG_ENCODING(wanted);
  }
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(info.Count(), 8, 8, info.alpha, info.interleave, ACQ_cNoCompress,
                                               outcols, info.msbfirst);
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = outcols;
  imageflags = ACQ_cImageSubsampled;
  (void)BitCounts();
}

ACQF_TAverage8x8::~ACQF_TAverage8x8() {
  LWQ_Trace(kMask, 4, "ACQF_TAverage8x8 destructor of %p\n", static_cast<void*>(this));
  // The lists are owned here; slots that were not needed yet are null, which delete accepts.
  for (ACQ_TBufferList*& list : inputlists) delete list;
}

QX_TInt32 ACQF_TAverage8x8::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TAverage8x8::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  ACQ_TDataTransfer* prev = Previous();
  if (prev->GetNext(inputlists[0]) == 0) return 0;
  QX_TUInt32 got = 1;
  // A region top of 0 after a read means the predecessor has wrapped round, so the block ends
  // early instead of taking lines that belong to the next pass.
  while (got < 8 && prev->NextRegion()->t != 0) {
    if (prev->GetNext(inputlists[got]) == 0) break;
    ++got;
  }
  // The bottom rows of the image repeat its last line.
  for (QX_TUInt32 k = got; k < 8; ++k) {
    // The lists are reused, so without the copy a short block would count lines left from the
    // block before. With 20 rows the third block reads 4 lines and slots 4 to 7 repeat slot 3. A
    // slot is still null here if no earlier block filled it.
    if (!inputlists[k]) inputlists[k] = prev->NewBufferList(0);
    const ACQ_TBufferList& last = *inputlists[got - 1];
    for (QX_TUInt32 b = 0; b < last.Buffers() && b < inputlists[k]->Buffers(); ++b)
      std::memcpy(inputlists[k]->GetBuffer(b).Data(), last.GetBuffer(b).Data(),
                  std::min(last.GetBuffer(b).Size(), inputlists[k]->GetBuffer(b).Size()));
  }
  if (!bufferlist)
    bufferlist = NewBufferList(outcols);
  else if (!InitBufferList(*bufferlist, outcols))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const auto& count = BitCounts();
  const QX_TUInt32 buffers = ACQ_NumberOfBuffers(planeinfo->interleave, planeinfo->Count());
  const QX_TUInt32 n = count[edgemask];
  for (QX_TUInt32 j = 0; j < buffers; ++j) {
    const QX_TUInt8* rows[8];
    for (QX_TUInt32 k = 0; k < 8; ++k) rows[k] = inputlists[k]->GetBuffer(j).Data();
    QX_TUInt8* out = bufferlist->GetBuffer(j).Data();
    // The last column is left out because it needs the mask; writing c + 1 avoids the wrap of
    // outcols - 1 when outcols is 0.
    for (QX_TUInt32 c = 0; c + 1 < outcols; ++c) {
      QX_TUInt32 s = 0;
      for (const QX_TUInt8* row : rows) s += count[row[c]];
      // A full block would give 4 * 64 = 256, which wraps to 0 in a byte, hence the 255. Half a
      // block, 32 bits, gives 128.
      out[c] = s == 64 ? 255 : static_cast<QX_TUInt8>(4 * s);
    }
    if (outcols > 0) {
      QX_TUInt32 s = 0;
      for (const QX_TUInt8* row : rows) s += count[row[outcols - 1] & edgemask];
      // Only n pixels per row are real, so the sum is scaled by 8 * n instead of 64. With n = 3,
      // 12 set bits give 32 * 12 / 3 = 128 and all 24 give 255.
      out[outcols - 1] = s >= 8 * n ? 255 : static_cast<QX_TUInt8>((32 * s) / n);
    }
  }
  // The line counter wraps together with the predecessor's, so a consumer of this filter sees the
  // same end signal.
  if (prev->NextRegion()->t == 0)
    nextregion->t = 0;
  else
    ++nextregion->t;
  return 1;
}

bool ACQF_TAverage8x8::Restart() {
  LWQ_Trace(kMask, 4, "ACQF_TAverage8x8::Restart(this=%p)\n", static_cast<void*>(this));
  nextregion->t = 0;
  return Previous()->Restart();
}
