// The JPEG module's baseline decoder: marker walk, Huffman decoding with an 8-bit lookahead,
// restart intervals, the accurate integer inverse DCT and the conversion of each MCU into plane
// buffers of ink amounts.
#include "jpeg/jfif_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>

#include <reuse/lwq_messages.h>

// Decodes a baseline JPEG stream into planes of ink amounts and hands them out line by line.
// Construction goes through Restart, which clears the state, walks the marker segments up to the
// scan header and then sizes the plane buffers from the frame found. After that NextLine drives
// the work: at the first line of an MCU row it decodes, transforms and converts that whole row,
// and the other lines are copies out of the plane buffers. The entropy reader shares its bit
// buffer and one pending marker between Fill, NextMarker and ProcessRestart. Malformed headers
// raise exceptions, while wrong codes and missing bits in the scan are counted and decoding goes
// on. The free functions at the end forward to the same members, and NextLine itself calls through
// them.
JFIF_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

void JFIF_RegisterExceptionFamily() {
#define JFIF_REGISTER_EXCEPTION(C, P) C::ClassDescriptor();
  // The same list macro that implements the exception classes is expanded again here, so a class
  // added to the list is also registered.
  JFIF_EXCEPTION_FAMILY(JFIF_REGISTER_EXCEPTION)
#undef JFIF_REGISTER_EXCEPTION
}

namespace {

// Natural (row-major) position of each zigzag index; indexes past 63 store at 63.
constexpr int kNatural[64 + 16] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
                                   40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
                                   29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
                                   47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The acquisition pipe's trace mask; the decoder's lines are of level 16.
constexpr std::uint32_t kTraceMask = 1024;

// Fits a 16-bit width rounded up to whole MCUs: 65535 columns with MCUs 24 wide give 2731 * 24 =
// 65544, below 65600.
constexpr std::size_t kMaxStride = (std::size_t{1} << 16) + 64;

[[noreturn]] void BadSegment(const char* text) { IOG_RAISE(JFIF_ECodec_BadSegment(QX_TString(text))); }

std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

std::uint8_t Clamp(std::int64_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// CrR and CbB hold whole sample steps, while the two green tables keep 8 fraction bits so that
// their sum is cut only once. For s = 228, x is 100: CrR is 140, CbG is 8809 and CrG is 18281, and
// (8809 + 18281) >> 8 takes 105 from green. The tables are built on the first call and shared by
// all decoders.
const JFIF_ColourTables& JFIF_BuildColourTables() {
  static const JFIF_ColourTables tables = [] {
    JFIF_ColourTables t;
    for (int s = 0; s < 256; ++s) {
      const double x = s - 128;
      t.CrR[s] = static_cast<std::int32_t>(x * 1.402);
      t.CbB[s] = static_cast<std::int32_t>(x * 1.772);
      t.CbG[s] = static_cast<std::int32_t>((x * 256) * 0.3441363);
      t.CrG[s] = static_cast<std::int32_t>((x * 256) * 0.71413636);
    }
    return t;
  }();
  return tables;
}

// Islow inverse DCT in 64-bit arithmetic, so that no dequantised coefficient of a damaged file
// can overflow.
void JFIF_InverseDCT(const std::int16_t* in, const std::uint16_t* q, std::uint8_t* out) {
  // The multipliers below are fractions scaled by 2^13, for example 4433 / 8192 = 0.541. The
  // column pass leaves 2 extra fraction bits in ws, which the row pass takes out again.
  constexpr int kConstBits = 13, kPass1 = 2;
  std::int64_t ws[64];
  for (int c = 0; c < 8; ++c) {
    const std::int16_t* col = in + c;
    const std::uint16_t* qc = q + c;
    // With only the DC term set, the full calculation would give (dc * 8192 + 1024) >> 11, which
    // is exactly dc * 4, so the shortcut changes no result. A coefficient of 10 with quantiser 16
    // puts 640 in the whole column.
    if (!col[8] && !col[16] && !col[24] && !col[32] && !col[40] && !col[48] && !col[56]) {
      const std::int64_t dc = (std::int64_t{col[0]} * qc[0]) * 4;
      for (int r = 0; r < 8; ++r) ws[r * 8 + c] = dc;
      continue;
    }
    // Even part: coefficients 2 and 6 are rotated here, then combined with 0 and 4 into tmp10 to
    // tmp13.
    std::int64_t z2 = std::int64_t{col[16]} * qc[16], z3 = std::int64_t{col[48]} * qc[48];
    std::int64_t z1 = (z2 + z3) * 4433;
    std::int64_t tmp2 = z1 + z3 * -15137, tmp3 = z1 + z2 * 6270;
    z2 = std::int64_t{col[0]} * qc[0];
    z3 = std::int64_t{col[32]} * qc[32];
    // Multiplied instead of shifted, because the sums can be negative.
    std::int64_t tmp0 = (z2 + z3) * (1 << kConstBits), tmp1 = (z2 - z3) * (1 << kConstBits);
    const std::int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    // Odd part: coefficients 7, 5, 3 and 1. The products are shared through z1 to z5, so the order
    // of the statements matters: z1 to z4 must be summed before tmp0 to tmp3 are scaled in place.
    tmp0 = std::int64_t{col[56]} * qc[56];
    tmp1 = std::int64_t{col[40]} * qc[40];
    tmp2 = std::int64_t{col[24]} * qc[24];
    tmp3 = std::int64_t{col[8]} * qc[8];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    std::int64_t z4 = tmp1 + tmp3;
    const std::int64_t z5 = (z3 + z4) * 9633;
    tmp0 *= 2446;
    tmp1 *= 16819;
    tmp2 *= 25172;
    tmp3 *= 12299;
    z1 *= -7373;
    z2 *= -20995;
    z3 = z3 * -16069 + z5;
    z4 = z4 * -3196 + z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;
    constexpr int shift = kConstBits - kPass1;
    // Half of the divisor, added before the shift so that results round to nearest instead of
    // downwards.
    constexpr std::int64_t half = std::int64_t{1} << (shift - 1);
    // Each output pair r and 7 - r is the same even term plus and minus the same odd term.
    ws[0 * 8 + c] = (tmp10 + tmp3 + half) >> shift;
    ws[7 * 8 + c] = (tmp10 - tmp3 + half) >> shift;
    ws[1 * 8 + c] = (tmp11 + tmp2 + half) >> shift;
    ws[6 * 8 + c] = (tmp11 - tmp2 + half) >> shift;
    ws[2 * 8 + c] = (tmp12 + tmp1 + half) >> shift;
    ws[5 * 8 + c] = (tmp12 - tmp1 + half) >> shift;
    ws[3 * 8 + c] = (tmp13 + tmp0 + half) >> shift;
    ws[4 * 8 + c] = (tmp13 - tmp0 + half) >> shift;
  }
  for (int r = 0; r < 8; ++r) {
    const std::int64_t* w = ws + r * 8;
    std::uint8_t* o = out + r * 8;
    // Row counterpart of the DC shortcut. The shift of 5 removes the 2 bits kept by the column
    // pass and the division by 8 of the two-dimensional transform; 128 undoes the level shift. The
    // 640 from a lone DC gives 20 + 128 = 148.
    if (!w[1] && !w[2] && !w[3] && !w[4] && !w[5] && !w[6] && !w[7]) {
      const std::uint8_t v = Clamp(((w[0] + 16) >> 5) + 128);
      std::memset(o, v, 8);
      continue;
    }
    // The same butterfly as in the column pass, on values that are already dequantised.
    std::int64_t z2 = w[2], z3 = w[6];
    std::int64_t z1 = (z2 + z3) * 4433;
    std::int64_t tmp2 = z1 + z3 * -15137, tmp3 = z1 + z2 * 6270;
    std::int64_t tmp0 = (w[0] + w[4]) * (1 << kConstBits), tmp1 = (w[0] - w[4]) * (1 << kConstBits);
    const std::int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    tmp0 = w[7];
    tmp1 = w[5];
    tmp2 = w[3];
    tmp3 = w[1];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    std::int64_t z4 = tmp1 + tmp3;
    const std::int64_t z5 = (z3 + z4) * 9633;
    tmp0 *= 2446;
    tmp1 *= 16819;
    tmp2 *= 25172;
    tmp3 *= 12299;
    z1 *= -7373;
    z2 *= -20995;
    z3 = z3 * -16069 + z5;
    z4 = z4 * -3196 + z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;
    // 13 bits of the constants, 2 kept by the column pass and 3 for the division by 8 make a shift
    // of 18.
    constexpr int shift = kConstBits + kPass1 + 3;
    constexpr std::int64_t half = std::int64_t{1} << (shift - 1);
    o[0] = Clamp(((tmp10 + tmp3 + half) >> shift) + 128);
    o[7] = Clamp(((tmp10 - tmp3 + half) >> shift) + 128);
    o[1] = Clamp(((tmp11 + tmp2 + half) >> shift) + 128);
    o[6] = Clamp(((tmp11 - tmp2 + half) >> shift) + 128);
    o[2] = Clamp(((tmp12 + tmp1 + half) >> shift) + 128);
    o[5] = Clamp(((tmp12 - tmp1 + half) >> shift) + 128);
    o[3] = Clamp(((tmp13 + tmp0 + half) >> shift) + 128);
    o[4] = Clamp(((tmp13 - tmp0 + half) >> shift) + 128);
  }
}

JFIF_TDecoder::JFIF_TDecoder(const std::uint8_t* data, std::size_t size, int planes)
    : ownSource_(std::make_unique<JFIF_TMemorySource>(data, size)), requestedPlanes_(planes) {
  // source_ has to be set before Restart, since the marker walk reads through it at once. The
  // decoder owns this memory source through ownSource_.
  source_ = ownSource_.get();
  size_ = source_->Size();
  JFIF_BuildColourTables();
  Restart();
}

// Here the source belongs to the caller. The decoder keeps only its address, so it must outlive
// the decoder.
JFIF_TDecoder::JFIF_TDecoder(JFIF_TSource& source, int planes) : source_(&source), requestedPlanes_(planes) {
  size_ = source_->Size();
  JFIF_BuildColourTables();
  Restart();
}

// Gives a pointer to 'length' bytes at 'offset', served from the cached window when that covers
// them. Use the bytes before calling again, as the next call may replace the window.
const std::uint8_t* JFIF_TDecoder::Bytes(std::uint64_t offset, std::size_t length) {
  // Compared by subtraction, so that a huge offset plus length cannot wrap around and pass the
  // test.
  if (offset > size_ || length > size_ - offset) BadSegment("a segment passes the end of the data");
  if (window_ && offset >= windowOffset_ && offset + length <= windowOffset_ + windowLength_)
    return window_ + (offset - windowOffset_);
  // A new window from 'offset' on: a region of the walk's size, or the segment when longer.
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max(length, JFIF_kWalkRegion), size_ - offset));
  window_ = source_->Region(offset, n);
  if (!window_) {
    windowLength_ = 0;
    IOG_RAISE(JFIF_ECodec_BadSegment(QX_TString("the file cannot be read")));
  }
  windowOffset_ = offset;
  windowLength_ = n;
  return window_;
}

// Fetches the next stretch of entropy data at pos_, at most JFIF_kDataRegion bytes and not past
// dataEnd_. False means the end of the data, which the bit reader turns into a pending marker of
// -1; pos_ itself is not moved here.
bool JFIF_TDecoder::TakeRegion() {
  if (!dataSource_ || pos_ >= dataEnd_) return false;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(dataEnd_ - pos_, JFIF_kDataRegion));
  region_ = dataSource_->Region(pos_, n);
  if (!region_) {
    regionLeft_ = 0;
    return false;  // a region that cannot be read ends the data
  }
  regionLeft_ = n;
  return true;
}

// Returns the decoder to the first line by parsing the headers afresh. Any new state that a header
// or the scan can set must be cleared here, or it would leak into the second pass.
void JFIF_TDecoder::Restart() {
  std::memset(rawHuff_, 0, sizeof rawHuff_);
  std::memset(haveHuff_, 0, sizeof haveHuff_);
  std::memset(quant_, 0, sizeof quant_);
  components_ = 0;
  hmax_ = vmax_ = 1;
  signature_ = 0;
  blocks_ = 0;
  frame_ = false;
  adobe_ = false;
  icc_.clear();
  photoshop_.clear();
  restartInterval_ = 0;
  bitBuffer_ = 0;
  bitCount_ = 0;
  unreadMarker_ = 0;
  insufficientFlag_ = false;
  nextRestart_ = 0;
  row_ = 0;
  window_ = nullptr;
  windowLength_ = 0;
  dataSource_ = nullptr;
  region_ = nullptr;
  regionLeft_ = 0;
  // Walk returns only after a frame header and a scan header and raises otherwise, so
  // PrepareConversion can rely on the size, sampling and component count. The two calls cannot
  // change places.
  Walk();
  PrepareConversion();
}

// Parses segments until the first SOS and then stops, so tables or profiles that follow the scan
// are not seen. ICC pieces are gathered on the side and joined once the loop has ended.
void JFIF_TDecoder::Walk() {
  std::map<int, std::vector<std::uint8_t>> iccPieces;
  int iccCount = 0;
  bool iccBad = false;
  std::uint64_t i = 0;
  for (;;) {
    // The next marker: 0xFF followed by a byte other than 0x00; further 0xFF are fill bytes.
    for (;;) {
      if (i + 1 >= size_) IOG_RAISE(JFIF_ECodec_NoScan(QX_TString("the data end before a scan")));
      const std::uint8_t* pair = Bytes(i, 2);
      if (pair[0] == 0xFF && pair[1] != 0x00 && pair[1] != 0xFF) break;
      // Bytes that form no marker are stepped over one at a time, so stray data between segments
      // is tolerated.
      ++i;
    }
    const int marker = Bytes(i + 1, 1)[0];
    i += 2;
    if (marker == 0xD8) LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - SOI\n");
    // SOI, the restart markers and TEM stand alone without a length field; reading one would
    // misinterpret the following bytes.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (marker == 0xD9) {
      LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - EOI\n");
      IOG_RAISE(JFIF_ECodec_NoScan(QX_TString("EOI before a scan")));
    }
    if (i + 2 > size_) BadSegment("a segment length past the end of the data");
    const std::size_t length = Be16(Bytes(i, 2));
    // The length counts its own two bytes, so values below 2 are impossible and the payload is two
    // bytes shorter.
    if (length < 2 || length > size_ - i) BadSegment("a segment passes the end of the data");
    const std::size_t n = length - 2;
    const std::uint8_t* p = Bytes(i + 2, n);
    const std::uint64_t next = i + length;
    if (marker == 0xC0) {
      if (n < 6) BadSegment("SOF0 segment too short");
      if (p[0] != 8) IOG_RAISE(JFIF_EAcqOnly8bitPrecisionSupported());
      height_ = Be16(p + 1);
      width_ = Be16(p + 3);
      const int nf = p[5];
      // Six fixed bytes plus three per component: three components need n = 15, a length field of
      // 17.
      if (nf < 1 || nf > 4 || n != 6 + 3 * static_cast<std::size_t>(nf))
        BadSegment("SOF0 component count does not fit the segment (1 to 4)");
      LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - SOF%x (w=%u,h=%u,#=%d)\n", marker - 0xC0, width_, height_, nf);
      if (width_ == 0 || height_ == 0) BadSegment("SOF0 without lines or columns");
      // Block list, signature and maxima start over, so that a further SOF0 replaces the earlier
      // frame instead of adding to it.
      components_ = nf;
      blocks_ = 0;
      signature_ = 0;
      hmax_ = vmax_ = 1;
      for (int c = 0; c < nf; ++c) {
        int h = p[6 + 3 * c + 1] >> 4, v = p[6 + 3 * c + 1] & 15;
        const int tq = p[6 + 3 * c + 2];
        if (h < 1 || h > 4 || v < 1 || v > 4) BadSegment("sampling factors outside 1 to 4");
        if (tq > 3) BadSegment("quantisation table number above 3");
        // A frame of one component is coded without interleaving: one block per MCU.
        if (nf == 1) h = v = 1;
        h_[c] = h;
        v_[c] = v;
        tq_[c] = tq;
        hmax_ = std::max(hmax_, h);
        vmax_ = std::max(vmax_, v);
        // One byte per component, h in the high half and v in the low half: 4:2:0 with three
        // components gives 0x221111. PrepareConversion picks the conversion from this number.
        signature_ = signature_ * 256 + static_cast<std::uint32_t>(h * 16 + v);
        // Tested before the blocks are entered, so the block lists never grow past ten. Three
        // components of 2x2 would need 12 and raise at the third one.
        if (blocks_ + h * v > 10) IOG_RAISE(JFIF_EAcqMaximum10MCUsExceeded());
        // Lists the blocks of an MCU in coding order, row by row within each component. DecodeMCU
        // and the inverse DCT look up each block's component and quantiser here.
        for (int b = 0; b < h * v; ++b) {
          blockComponent_[blocks_] = c;
          blockQuant_[blocks_] = tq;
          ++blocks_;
        }
      }
      frame_ = true;
    } else if ((marker >= 0xC1 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
               (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF)) {
      if (n >= 6)
        LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - SOF%x (w=%u,h=%u,#=%d)\n", marker - 0xC0, Be16(p + 3),
                  Be16(p + 1), p[5]);
      // The other SOF types end here. C4, C8 and CC are left out of the ranges because they are
      // not frame headers.
      IOG_RAISE(JFIF_EAcqOnlyBaselineDCTSequentialSupported());
    } else if (marker == 0xC4) {
      // One DHT segment may carry several tables, each made of a class and number byte, 16 counts
      // and the values.
      std::size_t k = 0;
      while (k < n) {
        // The counts must lie inside the segment before they are summed; the values can be checked
        // only once the sum is known.
        if (n - k < 17) BadSegment("DHT table shorter than its counts");
        const int tc = p[k] >> 4, th = p[k] & 15;
        LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - DHT 0x%x\n", p[k]);
        std::size_t count = 0;
        for (int l = 1; l <= 16; ++l) count += p[k + l];
        if (tc > 1) BadSegment("DHT class above 1");
        if (count > 256) IOG_RAISE(JFIF_ECodec_BadHuffTable(QX_TString("more than 256 codes")));
        if (n - k < 17 + count) BadSegment("DHT values pass the segment");
        // Tables numbered above 1 are stepped over without being stored. A scan that asks for one
        // raises in MakeDerived.
        if (th <= 1) {
          // Cleared first so that a shorter table leaves no values of its predecessor behind. The
          // leading byte is stored too, which puts the counts at 1 to 16 and the values from 17
          // on.
          std::memset(rawHuff_[tc][th], 0, sizeof rawHuff_[tc][th]);
          std::memcpy(rawHuff_[tc][th], p + k, 17 + count);
          haveHuff_[tc][th] = true;
        }
        k += 17 + count;
      }
    } else if (marker == 0xDB) {
      std::size_t k = 0;
      while (k < n) {
        const int pq = p[k] >> 4, tq = p[k] & 15;
        LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - DQT 0x%x\n", p[k]);
        // 64 entries of one byte, or of two bytes when the precision half of the byte is 1.
        const std::size_t size = pq ? 128 : 64;
        if (pq > 1 || n - k < 1 + size) BadSegment("DQT table passes the segment");
        // Stored in natural order, the order in which DecodeMCU places coefficients, so the
        // inverse DCT can multiply them index by index.
        for (int z = 0; z < 64; ++z)
          quant_[tq][kNatural[z]] = static_cast<std::uint16_t>(pq ? Be16(p + k + 1 + 2 * z) : p[k + 1 + z]);
        k += 1 + size;
      }
    } else if (marker == 0xDD) {
      if (n < 2) BadSegment("DRI segment too short");
      // An interval of 0 turns restarts off.
      restartInterval_ = static_cast<std::uint16_t>(Be16(p));
      LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - DRI=%u\n", static_cast<unsigned>(restartInterval_));
    } else if (marker == 0xEE) {
      LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - APPe\n");
      if (length == 14 && std::memcmp(p, "Adobe", 5) == 0) {
        // A length of 14 leaves 12 payload bytes, the last being the transform flag. adobe_ is set
        // only when that flag is 0, meaning that the components carry no YCbCr transform.
        adobe_ = p[n - 1] == 0;
        LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - APPe = Adobe(ver=0x%04x,flags0=0x%04x,flags1=0x%04x,model=%u)\n",
                  static_cast<unsigned>(Be16(p + 5)), static_cast<unsigned>(Be16(p + 7)),
                  static_cast<unsigned>(Be16(p + 9)), static_cast<unsigned>(p[11]));
      }
    } else if (marker == 0xFE) {
      if (LWQ_TraceEnabled(kTraceMask, 16)) {
        // The comment as text: it ends at its first NUL or at the segment's end.
        const std::string comment(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
        LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - COM (%s)\n", comment.c_str());
      }
    } else if (marker == 0xE2) {
      // The 12 name bytes include the terminating NUL; the piece number and the piece count
      // follow, then the profile data.
      if (n >= 14 && std::memcmp(p, "ICC_PROFILE\0", 12) == 0) {
        const int seq = p[12], count = p[13];
        // A number out of range, a changed count or a repeated piece spoils the whole profile,
        // since a partly joined one would be of no use.
        if (seq < 1 || seq > count || (iccCount && count != iccCount) || iccPieces.count(seq)) iccBad = true;
        iccCount = count;
        if (!iccBad) iccPieces[seq].assign(p + 14, p + n);
      }
    } else if (marker == 0xED) {
      // Several of these segments are joined in file order, without the 14 bytes of their name.
      if (n >= 14 && std::memcmp(p, "Photoshop 3.0\0", 14) == 0) photoshop_.insert(photoshop_.end(), p + 14, p + n);
    } else if (marker == 0xDA) {
      if (n >= 1) LWQ_Trace(kTraceMask, 16, "JFIF_ProcessImage - SOS (%d components)\n", p[0]);
      if (!frame_) BadSegment("SOS before the frame header");
      // 'next' is the first byte after the scan header, where the entropy-coded data begin.
      Start_Huff_Decoder(*this, p, n, next);
      break;
    }
    i = next;
  }
  // The profile is kept only when every piece arrived. The map is ordered by piece number, so
  // pieces found as 2, 1 are still joined as 1, 2.
  if (!iccBad && iccCount > 0 && static_cast<int>(iccPieces.size()) == iccCount)
    for (auto& piece : iccPieces) icc_.insert(icc_.end(), piece.second.begin(), piece.second.end());
}

// Checks the scan header, builds the Huffman tables its components name and points the entropy
// reader at dataStart with an empty bit buffer.
void JFIF_TDecoder::StartScan(const std::uint8_t* p, std::size_t n, std::size_t dataStart) {
  if (n < 1) BadSegment("SOS segment too short");
  const int ns = p[0];
  // The count, two bytes per component and three closing bytes: a scan of three components has n =
  // 10.
  if (ns < 1 || ns > 4 || n != 4 + 2 * static_cast<std::size_t>(ns))
    BadSegment("SOS component count does not fit the segment");
  // One interleaved scan over every component of the frame.
  if (ns != components_)
    IOG_RAISE(JFIF_EAcqOnlyBaselineDCTSequentialSupported(QX_TString("scan not over all components")));
  for (int c = 0; c < ns; ++c) {
    const int tables = p[2 + 2 * c];
    scanDc_[c] = tables >> 4;
    scanAc_[c] = tables & 15;
    LWQ_Trace(kTraceMask, 16, "Start_Huff_Decoder - Component[%d](AC=%d, DC=%d, Sel=%d)\n", c, scanAc_[c], scanDc_[c],
              p[1 + 2 * c]);
    // The & 1 only keeps the reference within the two tables; MakeDerived raises for a number
    // above 1 before it writes through it.
    MakeDerived(true, scanDc_[c], dc_[scanDc_[c] & 1]);
    MakeDerived(false, scanAc_[c], ac_[scanAc_[c] & 1]);
    lastDc_[c] = 0;
  }
  dataSource_ = source_;
  dataEnd_ = size_;
  pos_ = std::min<std::uint64_t>(dataStart, size_);
  region_ = nullptr;
  regionLeft_ = 0;
  bitBuffer_ = 0;
  bitCount_ = 0;
  restartsToGo_ = restartInterval_;
  insufficientFlag_ = false;
  insufficient_ = 0;
  wrongCodes_ = 0;
}

// Turns the 16 counts and the value list into canonical codes. With one code of length 2 and five
// of length 3, the first is 00 and the others are 010 to 110. For length 3 this gives valoffset 1
// - 2 = -1 and maxcode 6, so code 100 finds value 4 - 1 = 3.
void JFIF_TDecoder::MakeDerived(bool dc, int number, JFIF_DerivedTable& t) {
  if (number > 1) IOG_RAISE(JFIF_ECodec_NoHuffTable());
  const std::uint8_t* raw = rawHuff_[dc ? 0 : 1][number];
  t = JFIF_DerivedTable();
  int sizes[257];
  int count = 0;
  for (int l = 1; l <= 16; ++l)
    for (int i = 0; i < raw[l]; ++i) {
      if (count >= 256) IOG_RAISE(JFIF_ECodec_BadHuffTable());
      sizes[count++] = l;
    }
  int codes[256];
  int code = 0, k = 0, si = count ? sizes[0] : 0;
  while (k < count) {
    while (k < count && sizes[k] == si) {
      codes[k++] = code++;
    }
    // 'code' is now one past the last code given out, so equality means the length is exactly used
    // up and only a greater value is an error. This also keeps the prefixes of the lookahead loop
    // within 8 bits.
    if (code > (1 << si)) IOG_RAISE(JFIF_ECodec_BadHuffTable(QX_TString("a code too long for its length")));
    // The next length continues from the following code with a zero appended.
    code <<= 1;
    ++si;
  }
  k = 0;
  for (int l = 1; l <= 16; ++l) {
    if (raw[l]) {
      t.valoffset[l] = k - codes[k];
      k += raw[l];
      t.maxcode[l] = codes[k - 1];
    } else {
      // No code compares as less than or equal to -1, so HuffSlow passes over a length without
      // codes.
      t.maxcode[l] = -1;
    }
  }
  t.maxcode[17] = 0xFFFFF;
  std::memcpy(t.values, raw + 17, static_cast<std::size_t>(count));
  k = 0;
  for (int l = 1; l <= 8; ++l)
    for (int i = 0; i < raw[l]; ++i, ++k) {
      // Every 8-bit pattern that begins with a short code gets its entry. Code 010 has prefix 2 <<
      // 5 = 64 and fills 64 to 95. Entries left at length 0 send Decode to the slow path.
      const int prefix = codes[k] << (8 - l);
      for (int f = 0; f < (1 << (8 - l)); ++f) {
        t.lookLength[prefix + f] = l;
        t.lookSymbol[prefix + f] = t.values[k];
      }
    }
  // A DC symbol is the number of difference bits that DecodeMCU reads next, hence the limit.
  if (dc)
    for (int i = 0; i < count; ++i)
      if (t.values[i] > 15) IOG_RAISE(JFIF_ECodec_BadHuffTable(QX_TString("a DC symbol above 15")));
  t.valoffset[0] = count;  // the number of values, for the bounds check of the slow path
}

// Tops the buffer up and removes byte stuffing. 'needed' is the number of bits the caller cannot
// do without; 0 asks for a refill that never reports a shortage.
void JFIF_TDecoder::Fill(int needed) {
  // Refilling stops at 25 bits or more, so at most 24 + 8 = 32 bits are held. A pending marker
  // blocks further reading until ProcessRestart takes it.
  while (unreadMarker_ == 0 && bitCount_ < 25) {
    int c = 0;
    if (!NextByte(c)) {
      unreadMarker_ = -1;  // the data end behaves as a marker
      break;
    }
    if (c == 0xFF) {
      int next = 0xFF;
      while (next == 0xFF)  // fill bytes
        if (!NextByte(next)) break;
      if (next == 0xFF) {
        unreadMarker_ = -1;
        break;
      }
      // 0xFF 0x00 stands for a data byte 0xFF, and c still holds it. Another value is a marker: it
      // is kept in unreadMarker_ and does not enter the buffer.
      if (next != 0) {
        unreadMarker_ = next;
        break;
      }
    }
    bitBuffer_ = (bitBuffer_ << 8) | static_cast<std::uint32_t>(c);
    bitCount_ += 8;
  }
  // Missing bits are supplied as zeros up to 25: with 3 bits left the buffer shifts by 22. The
  // flag makes DecodeMCU leave out further blocks until a restart clears it.
  if (bitCount_ < needed) {
    insufficientFlag_ = true;
    ++insufficient_;
    LWQ_Trace(kTraceMask, 16, "Fill_Bit_Buffer - Insufficient data\n");
    bitBuffer_ <<= (25 - bitCount_);
    bitCount_ = 25;
  }
}

// Takes the next n bits, first in the stream being the highest. Used bits stay in the buffer above
// bitCount_, so the mask is needed to drop them.
int JFIF_TDecoder::Bits(int n) {
  if (n == 0) return 0;
  if (bitCount_ < n) Fill(n);
  bitCount_ -= n;
  return static_cast<int>((bitBuffer_ >> bitCount_) & ((1u << n) - 1));
}

// Extends the code one bit at a time until it is no greater than the largest code of its length.
// Decode starts it at 1 when bits are scarce, or at 9 when the lookahead has ruled out shorter
// codes.
int JFIF_TDecoder::HuffSlow(const JFIF_DerivedTable& t, int minLength) {
  int l = minLength;
  int code = Bits(l);
  while (l <= 16 && code > t.maxcode[l]) {
    code = (code << 1) | Bits(1);
    ++l;
  }
  if (l > 16) {
    ++wrongCodes_;
    LWQ_Trace(kTraceMask, 16, "jpeg_huff_decode - Wrong Huffman Code\n");
    // Symbol 0 lets decoding go on: it means no difference for a DC term and end of block for the
    // AC terms.
    return 0;
  }
  const int index = t.valoffset[l] + code;
  // valoffset[0] holds the number of values, so a code that matches no entry is counted as wrong
  // instead of reading outside the list.
  if (index < 0 || index >= t.valoffset[0]) {
    ++wrongCodes_;
    return 0;
  }
  return t.values[index];
}

int JFIF_TDecoder::Decode(const JFIF_DerivedTable& t) {
  // Asks for 0 bits, because running low here is not yet an error: the code itself may be shorter
  // than 8 bits.
  if (bitCount_ < 8) Fill(0);
  // Near a marker or the data end fewer than 8 bits may remain: the code is then read bit by
  // bit, and only bits it really needs count as missing.
  if (bitCount_ < 8) return HuffSlow(t, 1);
  const int look = static_cast<int>((bitBuffer_ >> (bitCount_ - 8)) & 0xFF);
  const int l = t.lookLength[look];
  // Only the code's own length is consumed; the rest of the 8 bits looked at stays for the next
  // read.
  if (l) {
    bitCount_ -= l;
    return t.lookSymbol[look];
  }
  return HuffSlow(t, 9);
}

// Skips entropy bytes up to the next marker, treating 0xFF 0x00 as data, and leaves the marker in
// unreadMarker_.
void JFIF_TDecoder::NextMarker() {
  int c = 0;
  while (NextByte(c)) {
    if (c != 0xFF) continue;
    int next = 0xFF;
    while (next == 0xFF)  // fill bytes
      if (!NextByte(next)) break;
    if (next == 0xFF) break;
    if (next != 0) {
      unreadMarker_ = next;
      return;
    }
  }
  unreadMarker_ = -1;  // the data end behaves as a marker
}

// Expects the restart marker whose number is next in turn. End of image or end of data gives false
// and stays pending, so later calls give false too; another marker means lost synchronisation and
// raises.
bool JFIF_TDecoder::ProcessRestart() {
  if (unreadMarker_ == 0) NextMarker();
  if (unreadMarker_ == 0xD0 + nextRestart_) {
    unreadMarker_ = 0;
  } else if (unreadMarker_ == 0xD9 || unreadMarker_ == -1) {
    return false;
  } else {
    IOG_RAISE(JFIF_ECodec_UnsyncError());
  }
  // The numbers run from 0 to 7 and start over: RST7 is followed by RST0.
  nextRestart_ = (nextRestart_ + 1) & 7;
  // DC values are coded as differences, and after a restart they count from 0 again.
  for (auto& dc : lastDc_) dc = 0;
  restartsToGo_ = restartInterval_;
  if (unreadMarker_ == 0) insufficientFlag_ = false;
  return true;
}

// Decodes one MCU into blocks in natural order. Only coefficients present in the stream are
// written, so the caller must pass zeroed blocks; false means that the data ended at a restart and
// nothing was written.
bool JFIF_TDecoder::DecodeMCU(std::int16_t (*blocks)[64]) {
  if (restartInterval_ != 0 && restartsToGo_ == 0) {
    // The bits left over are padding in front of the marker and must not be read as codes of the
    // next interval.
    bitBuffer_ = 0;
    bitCount_ = 0;
    if (!ProcessRestart()) return false;
  }
  // After a shortage the blocks stay as passed in, but the countdown below still runs, so decoding
  // resumes at the right MCU after the next restart marker.
  if (!insufficientFlag_) {
    for (int b = 0; b < blocks_; ++b) {
      const int c = blockComponent_[b];
      const JFIF_DerivedTable& dct = dc_[scanDc_[c] & 1];
      const JFIF_DerivedTable& act = ac_[scanAc_[c] & 1];
      std::int16_t* block = blocks[b];
      int s = Decode(dct);
      std::int32_t diff = 0;
      if (s) {
        const int v = Bits(s);
        // Values whose top bit is 0 are negative. With s = 3, reading 5 gives 5, while reading 2
        // gives 2 - 8 + 1 = -5.
        diff = v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
      }
      // The DC sum is kept within the 16 bits of a coefficient.
      lastDc_[c] = std::clamp<std::int32_t>(lastDc_[c] + diff, -32768, 32767);
      block[0] = static_cast<std::int16_t>(lastDc_[c]);
      for (int k = 1; k < 64; ++k) {
        const int sym = Decode(act);
        const int r = sym >> 4;
        s = sym & 15;
        if (s) {
          // The high half of the symbol counts the zeros before this coefficient: 0x23 skips two
          // and reads 3 bits. A damaged run can bring k to 63 + 15 = 78, which the extended
          // kNatural still covers.
          k += r;
          const int v = Bits(s);
          block[kNatural[std::min(k, 79)]] = static_cast<std::int16_t>(v < (1 << (s - 1)) ? v - (1 << s) + 1 : v);
        } else {
          // A size of 0 ends the block, except for 0xF0, which stands for 16 zeros: 15 are added
          // here and one by the loop.
          if (r != 15) break;
          k += 15;
        }
      }
    }
  }
  // Runs without an interval as well, where the count is not looked at.
  --restartsToGo_;
  return true;
}

// Derives the MCU geometry, the plane buffers, the index tables and the conversion mode from the
// frame header, so it must run after Walk and before the first NextLine.
void JFIF_TDecoder::PrepareConversion() {
  planes_ = requestedPlanes_ > 0 ? std::min(requestedPlanes_, 4) : components_;
  mcuWidth_ = 8u * static_cast<std::uint32_t>(hmax_);
  mcuHeight_ = 8u * static_cast<std::uint32_t>(vmax_);
  // Rounded up to whole MCUs: a width of 100 with MCUs of 16 gives 7 per row and a stride of 112.
  mcusPerRow_ = (width_ + mcuWidth_ - 1) / mcuWidth_;
  mcuRows_ = (height_ + mcuHeight_ - 1) / mcuHeight_;
  stride_ = std::size_t{mcuWidth_} * mcusPerRow_;
  if (stride_ > kMaxStride) BadSegment("line too wide");
  for (auto& p : planeBuf_) p.assign(stride_ * mcuHeight_, 0);
  // Offset of block sample k within a plane: sample 10 lies on the second line, at stride_ + 2. It
  // depends on the stride and must be rebuilt with it.
  for (int k = 0; k < 64; ++k) T_[k] = static_cast<std::int32_t>((k / 8) * stride_ + k % 8);
  for (int b = 0; b < 4; ++b)
    for (int k = 0; k < 64; ++k)
      M_[b * 64 + k] = static_cast<std::uint8_t>(((b / 2) * 4 + (k / 8) / 2) * 8 + (b % 2) * 4 + (k % 8) / 2);
  // Known sampling layouts are matched first and get a direct conversion; other layouts are chosen
  // by the number of planes and go through the general sampler.
  const std::uint32_t s = signature_;
  if (s == 0x11)
    mode_ = 2;
  else if (s == 0x111111)
    mode_ = adobe_ ? 10 : 4;
  else if (s == 0x221111)
    mode_ = 5;
  else if (s == 0x11111111)
    mode_ = adobe_ ? 12 : 7;
  else if (s == 0x22111122)
    mode_ = adobe_ ? 11 : 8;
  else if (planes_ == 4 && adobe_)
    mode_ = 11;
  else if (planes_ == 1)
    mode_ = 1;
  else if (planes_ == 3)
    mode_ = adobe_ ? 9 : 3;
  else if (planes_ == 4)
    mode_ = 6;
  else
    mode_ = 0;
  // Planes the conversion writes must exist among the components.
  const int needs[] = {0, 1, 1, 3, 3, 3, 4, 4, 4, 3, 3, 4, 4};
  // Four planes requested from three components would select mode 6, which needs four; it falls
  // back to 0, where ConvertMCU writes nothing and the planes keep their zeros.
  if (needs[mode_] > components_) mode_ = components_ == 1 ? 1 : 0;
}

// Writes the samples of one MCU into the plane buffers. 'column' is the sample offset of its left
// edge, not the MCU number. Inks are the complement of light, hence the many 255 - x.
void JFIF_TDecoder::ConvertMCU(std::size_t column) {
  const JFIF_ColourTables& t = JFIF_BuildColourTables();
  std::uint8_t* P[4] = {planeBuf_[0].data() + column, planeBuf_[1].data() + column, planeBuf_[2].data() + column,
                        planeBuf_[3].data() + column};
  auto rgb = [&](int y, int cb, int cr, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
    r = Clamp(y + t.CrR[cr]);
    g = Clamp(y - ((t.CbG[cb] + t.CrG[cr]) >> 8));
    b = Clamp(y + t.CbB[cb]);
  };
  std::uint8_t r, g, b;
  switch (mode_) {
    case 1:
    case 2:
      for (int k = 0; k < 64; ++k) P[0][T_[k]] = static_cast<std::uint8_t>(255 - samples_[0][k]);
      break;
    case 4:
      for (int k = 0; k < 64; ++k) {
        rgb(samples_[0][k], samples_[1][k], samples_[2][k], r, g, b);
        P[0][T_[k]] = 255 - r;
        P[1][T_[k]] = 255 - g;
        P[2][T_[k]] = 255 - b;
      }
      break;
    case 10:
      for (int k = 0; k < 64; ++k)
        for (int c = 0; c < 3; ++c) P[c][T_[k]] = static_cast<std::uint8_t>(255 - samples_[c][k]);
      break;
    case 7:
    case 12:
      for (int k = 0; k < 64; ++k) {
        if (mode_ == 12) {
          for (int c = 0; c < 4; ++c) P[c][T_[k]] = static_cast<std::uint8_t>(255 - samples_[c][k]);
        } else {
          // With four components the three converted colours are stored as they come and only the
          // fourth is inverted.
          rgb(samples_[0][k], samples_[1][k], samples_[2][k], r, g, b);
          P[0][T_[k]] = r;
          P[1][T_[k]] = g;
          P[2][T_[k]] = b;
          P[3][T_[k]] = static_cast<std::uint8_t>(255 - samples_[3][k]);
        }
      }
      break;
    case 5: {
      // 4:2:0: the chroma terms of the 64 chroma samples once, then four luminance blocks;
      // clamping through a range table.
      static const auto range = [] {
        std::array<std::uint8_t, 1536> r{};
        // Index 512 stands for 0. A luminance value plus its chroma term lies between -226 and
        // 480, well inside the table.
        for (int i = 0; i < 1536; ++i) r[static_cast<std::size_t>(i)] = Clamp(i - 512);
        return r;
      }();
      int rOff[64], gOff[64], bOff[64];
      for (int k = 0; k < 64; ++k) {
        const int cb = samples_[4][k], cr = samples_[5][k];
        rOff[k] = t.CrR[cr];
        // Shifted before the sign is changed, as in the rgb helper; the other order would round
        // differently.
        gOff[k] = -((t.CbG[cb] + t.CrG[cr]) >> 8);
        bOff[k] = t.CbB[cb];
      }
      const std::uint8_t* rl = range.data() + 512;
      for (int bl = 0; bl < 4; ++bl) {
        // Top left corner of the luminance block: block 3 begins 8 columns to the right and 8
        // lines down.
        const std::size_t base = static_cast<std::size_t>(bl % 2) * 8 + static_cast<std::size_t>(bl / 2) * 8 * stride_;
        const std::uint8_t* y = samples_[bl];
        const std::uint8_t* m = M_ + bl * 64;
        for (int row = 0; row < 8; ++row) {
          std::uint8_t* p0 = P[0] + base + row * stride_;
          std::uint8_t* p1 = P[1] + base + row * stride_;
          std::uint8_t* p2 = P[2] + base + row * stride_;
          for (int col = 0; col < 8; ++col) {
            const int k = row * 8 + col, c = m[k], v = y[k];
            p0[col] = static_cast<std::uint8_t>(255 - rl[v + rOff[c]]);
            p1[col] = static_cast<std::uint8_t>(255 - rl[v + gOff[c]]);
            p2[col] = static_cast<std::uint8_t>(255 - rl[v + bOff[c]]);
          }
        }
      }
      break;
    }
    case 8:
      // Ten blocks per MCU: 0 to 3 luminance, 4 and 5 chroma, 6 to 9 the fourth component at full
      // resolution.
      for (int bl = 0; bl < 4; ++bl) {
        const std::size_t base = static_cast<std::size_t>(bl % 2) * 8 + static_cast<std::size_t>(bl / 2) * 8 * stride_;
        for (int k = 0; k < 64; ++k) {
          const int m = M_[bl * 64 + k];
          rgb(samples_[bl][k], samples_[4][m], samples_[5][m], r, g, b);
          const std::size_t at = base + static_cast<std::size_t>(T_[k]);
          if (mode_ == 5) {
            P[0][at] = 255 - r;
            P[1][at] = 255 - g;
            P[2][at] = 255 - b;
          } else {
            P[0][at] = r;
            P[1][at] = g;
            P[2][at] = b;
            P[3][at] = static_cast<std::uint8_t>(255 - samples_[6 + bl][k]);
          }
        }
      }
      break;
    case 3:
    case 6:
    case 9:
    case 11: {
      // Index of each component's first block in samples_. With sampling 2x1, 1x1, 1x1 the starts
      // are 0, 2 and 3.
      int first[4] = {0, 0, 0, 0};
      for (int c = 1; c < components_; ++c) first[c] = first[c - 1] + h_[c - 1] * v_[c - 1];
      // Scales a position in the MCU down to the component's own resolution and repeats samples
      // without interpolation. At 2x1, column 9 reads luminance block 1, column 1, but chroma
      // column 4.
      auto sample = [&](int c, std::uint32_t i, std::uint32_t j) {
        const std::uint32_t row = i * static_cast<std::uint32_t>(v_[c]) / static_cast<std::uint32_t>(vmax_);
        const std::uint32_t col = j * static_cast<std::uint32_t>(h_[c]) / static_cast<std::uint32_t>(hmax_);
        const int block = first[c] + static_cast<int>((row / 8) * static_cast<std::uint32_t>(h_[c]) + col / 8);
        return static_cast<int>(samples_[block][(row % 8) * 8 + col % 8]);
      };
      for (std::uint32_t i = 0; i < mcuHeight_; ++i)
        for (std::uint32_t j = 0; j < mcuWidth_; ++j) {
          const std::size_t at = i * stride_ + j;
          if (mode_ == 9 || mode_ == 11) {
            for (int c = 0; c < (mode_ == 9 ? 3 : 4); ++c) P[c][at] = static_cast<std::uint8_t>(255 - sample(c, i, j));
          } else {
            rgb(sample(0, i, j), sample(1, i, j), sample(2, i, j), r, g, b);
            if (mode_ == 3) {
              P[0][at] = 255 - r;
              P[1][at] = 255 - g;
              P[2][at] = 255 - b;
            } else {
              P[0][at] = r;
              P[1][at] = g;
              P[2][at] = b;
              P[3][at] = static_cast<std::uint8_t>(255 - sample(3, i, j));
            }
          }
        }
      break;
    }
    default:
      break;
  }
}

// Copies the next line into the caller's planes: planes_ pointers, each with room for width_
// bytes. Returns false once height_ lines have been delivered.
bool JFIF_TDecoder::NextLine(std::uint8_t* const* planes) {
  if (row_ >= height_) return false;
  if (row_ % mcuHeight_ == 0) {
    for (std::uint32_t m = 0; m < mcusPerRow_; ++m) {
      // DecodeMCU relies on zeroed blocks. If the data have ended, they stay zero and the inverse
      // DCT gives 128 for their samples.
      std::memset(coef_, 0, sizeof coef_);
      JFIF_DecodeMCU(*this, coef_);
      JFIF_InverseDCT_MCU(*this, coef_, samples_);
      JFIF_ConvertMCU(*this, std::size_t{m} * mcuWidth_);
    }
  }
  const std::size_t offset = (row_ % mcuHeight_) * stride_;
  // Only width_ bytes are copied; the padding up to the stride stays in the buffer.
  for (int p = 0; p < planes_; ++p) std::memcpy(planes[p], planeBuf_[p].data() + offset, width_);
  ++row_;
  return true;
}

void Start_Huff_Decoder(JFIF_TDecoder& d, const std::uint8_t* sos, std::size_t length, std::size_t dataStart) {
  d.StartScan(sos, length, dataStart);
}
void JFIF_MakeDerivedTable(JFIF_TDecoder& d, bool dc, int number, JFIF_DerivedTable& table) {
  d.MakeDerived(dc, number, table);
}
void JFIF_StartSource(JFIF_TDecoder& d, JFIF_TSource& source, std::uint64_t dataEnd, std::uint64_t start) {
  d.dataSource_ = &source;
  d.dataEnd_ = std::min(dataEnd, source.Size());
  // Limited by the end just set, so dataEnd_ has to be assigned first. A start past the end simply
  // leaves no data.
  d.pos_ = std::min(start, d.dataEnd_);
  d.region_ = nullptr;
  d.regionLeft_ = 0;
  d.unreadMarker_ = 0;
}
void JFIF_StartSource(JFIF_TDecoder& d, const std::uint8_t* data, std::size_t dataEnd, std::size_t start) {
  // dataSource_ is a plain pointer, so the decoder itself keeps the new memory source alive.
  d.ownDataSource_ = std::make_unique<JFIF_TMemorySource>(data, dataEnd);
  JFIF_StartSource(d, *d.ownDataSource_, dataEnd, start);
}
// The result is true even when zeros had to be supplied; a shortage shows in insufficientFlag_ and
// insufficient_.
bool Fill_Bit_Buffer(JFIF_TDecoder& d, int needed) {
  d.Fill(needed);
  return true;
}
int jpeg_huff_decode(JFIF_TDecoder& d, const JFIF_DerivedTable& table, int minLength) {
  // Code lengths run from 1 to 16, so other starting lengths are brought into that range.
  return d.HuffSlow(table, std::clamp(minLength, 1, 16));
}
bool JFIF_DecodeMCU(JFIF_TDecoder& d, std::int16_t (*blocks)[64]) { return d.DecodeMCU(blocks); }
bool JFIF_ProcessRestart(JFIF_TDecoder& d) { return d.ProcessRestart(); }
void JFIF_NextMarker(JFIF_TDecoder& d) { d.NextMarker(); }
// Each block is dequantised with the table its component named in the frame header.
void JFIF_InverseDCT_MCU(JFIF_TDecoder& d, const std::int16_t (*blocks)[64], std::uint8_t (*samples)[64]) {
  for (int b = 0; b < d.blocks_; ++b) JFIF_InverseDCT(blocks[b], d.quant_[d.blockQuant_[b]], samples[b]);
}
void JFIF_ConvertMCU(JFIF_TDecoder& d, std::size_t column) { d.ConvertMCU(column); }
