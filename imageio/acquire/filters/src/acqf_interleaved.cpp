// Interleaving filters: pixel- to line-interleaved data and back, for 8-bit, 16-bit and 1-bit
// samples; the 1-bit conversions of 2 to 8 planes move a byte of 8 pixels per table look-up.
#include "acqf_common.h"

#include <cstring>

// Pulls a region from the predecessor into a private list and rewrites it in the other
// interleaving, or hands the call straight on when nothing would change. Creator picks the class
// from plane 0's depth and the plane count. The base class decides on pass-through, checks and
// pulls; the derived classes replace only the Merge and Split steps that GetNext calls. Look-up
// tables are built in the constructors, before any data flow, and the four-plane tables are shared
// by all filters of that class.
QX_IMPLEMENT_CLASS(ACQF_TInterleaved, ACQ_TFilter, &ACQF_TInterleaved::InitialiseClass)
QX_IMPLEMENT_CLASS(ACQF_TInterleaved_16bit, ACQF_TInterleaved, nullptr)
QX_IMPLEMENT_CLASS(ACQF_TInterleaved_Bitmap, ACQF_TInterleaved, nullptr)
QX_IMPLEMENT_CLASS(ACQF_TInterleaved_Bitmap_2or3, ACQF_TInterleaved_Bitmap, nullptr)
QX_IMPLEMENT_CLASS(ACQF_TInterleaved_Bitmap_5to8, ACQF_TInterleaved_Bitmap, nullptr)
QX_IMPLEMENT_CLASS(ACQF_TInterleaved_Bitmap_CMYK, ACQF_TInterleaved_Bitmap,
                   &ACQF_TInterleaved_Bitmap_CMYK::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;
}

const ACQ_TFilterFlags* ACQF_TInterleaved::Flags() {
  return g_flags.Get(0x3F, {ACQ_cNoCompress}, {ACQ_cLineByLine, ACQ_cTileByTile, ACQ_cStripByStrip},
                     {ACQ_cLineInterleaved, ACQ_cPixelInterleaved}, {1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13, 15, 16},
                     {16, 8, 1}, {1, 0, 2, 3});
}

bool ACQF_TInterleaved::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TInterleaved\n");
  acqf::Register("ACQF_TInterleaved", &ACQF_TInterleaved::Creator, &ACQF_TInterleaved::Flags);
  return true;
}

ACQ_TFilter* ACQF_TInterleaved::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved::Creator(previous=%p, params=%p)\n", static_cast<void*>(previous),
            static_cast<const void*>(&parameters));
  const QX_TAny* mode = acqf::Param(parameters, "Interleaved.DstInterleaving");
  // The mode has no default: a missing parameter is an error, not a request for pass-through.
  if (!mode) IOG_RAISE(ACQF_EInterleavedNoMode(QX_TString("Missing output interleaved mode")));
  const QX_TUInt32 wanted = static_cast<QX_TUInt32>(ACQ_IntegerOf(*mode));
  // Only pixel and line interleaving are outputs of this filter.
  if (wanted != ACQ_cPixelInterleaved && wanted != ACQ_cLineInterleaved)
    IOG_RAISE(ACQF_EInterleavedWrongMode(QX_TString("Wrong/unsupported output interleaved mode")));
  if (!previous) IOG_RAISE(ACQ_EFilterNoPrevious());
  const ACQ_TPlaneInfo& info = *previous->PlaneInfo();
  const QX_TUInt8 nrbits = info[0].nrbits;
  const QX_TUInt16 n = info.Count();
  const QX_TInt32 w = static_cast<QX_TInt32>(wanted);
  // Table look-up covers 2 to 8 planes, because a merge entry holds 8 pixels of n bits in 64 bits.
  // A single plane or more than 8 planes get the bit-by-bit class.
  if (nrbits == 1) {
    if (n == 4) return new (std::nothrow) ACQF_TInterleaved_Bitmap_CMYK(previous, w);
    if (n == 2 || n == 3) return new (std::nothrow) ACQF_TInterleaved_Bitmap_2or3(previous, w);
    if (n >= 5 && n <= 8) return new (std::nothrow) ACQF_TInterleaved_Bitmap_5to8(previous, w);
    return new (std::nothrow) ACQF_TInterleaved_Bitmap(previous, w);
  }
  if (nrbits == 16) return new (std::nothrow) ACQF_TInterleaved_16bit(previous, w);
  return new (std::nothrow) ACQF_TInterleaved(previous, w);
}

// Sets up the output description and decides on pass-through. Derived constructors run afterwards
// and read passthrough, planes and planeinfo from here to choose their tables.
ACQF_TInterleaved::ACQF_TInterleaved(ACQ_TDataTransfer* previous_, QX_TInt32 wanted) : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved::ACQF_TInterleaved(this=%p, previous=%p, outmode=%s)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), ACQ_InterleavedTypeText(wanted));
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  planeinfo = acqf::TryNew<ACQ_TPlaneInfo>(*previous_->PlaneInfo());
  if (!planeinfo) IOG_RAISE(ACQF_EInterleavedOutOfMemory());
  planes = planeinfo->Count();
  // Returning here also skips the depth check below, so planes of mixed depth may pass when the
  // interleaving already fits.
  if (planeinfo->interleave == wanted) {
    LWQ_Log("Performance leak: ACQF_TInterleaved filter used without change of interleaving [output equals to input]");
    passthrough = true;
    return;
  }
  // Set before the one-plane test, so that a single plane is reported in the wanted mode although
  // its bytes are the same in both.
  planeinfo->interleave = wanted;
  if (planes == 1) {
    LWQ_Trace(kMask, 4,
              "Performance leak: ACQF_TInterleaved filter applied to image with 1 plane [output equals to input]");
    passthrough = true;
    return;
  }
  // A conversion reads every plane with the depth it was chosen by (plane 0's): planes of
  // another depth would be read past their buffers. Data passed through are not read.
  if (!planeinfo->HasUniformNrBits(0, false)) ACQF_REFUSE(ACQ_cNOBPP);
  // In pixel interleaving a plane's next sample lies one whole pixel further on: three 8-bit
  // planes give an increment of 24 bits, four 1-bit planes give 4. In line interleaving the
  // increment is just the sample's own depth.
  QX_TUInt32 sum = 0;
  for (QX_TUInt32 i = 0; i < planes; ++i) sum += (*planeinfo)[i].nrbits;
  for (QX_TUInt32 i = 0; i < planes; ++i)
    (*planeinfo)[i].inc = wanted == ACQ_cLineInterleaved ? (*planeinfo)[i].nrbits : static_cast<QX_TUInt16>(sum);
}

ACQF_TInterleaved::~ACQF_TInterleaved() {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved destructor of %p\n", static_cast<void*>(this));
  // The predecessor receives this list by reference in GetNext and SkipNext; it is reused from
  // call to call and freed here.
  delete privatelist;
}

// Start of plane i in the pulled data. The Merge methods use it, as their input is
// line-interleaved; the Split methods read buffer 0, where all planes are mixed.
const QX_TUInt8* ACQF_TInterleaved::InputPlane(QX_TUInt32 i) const { return (*privatelist)[i]; }

QX_TInt32 ACQF_TInterleaved::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TInterleaved::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  // The caller's list goes directly to the predecessor, so no copy is made and privatelist is not
  // touched.
  if (passthrough) return Previous()->GetNext(bufferlist);
  const ACQ_TRectangle& region = *NextRegion();
  // Pixels in the region. The conversions treat them as one continuous run and keep no row
  // boundary, which for 1-bit data means no padding between rows.
  const QX_TUInt32 e = region.w * region.h;
  // The caller's list is checked before the line is pulled, so a refused list loses no line.
  if (bufferlist && !InitBufferList(*bufferlist, e)) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TInt32 r = Previous()->GetNext(privatelist);
  if (r == 0) return 0;
  if (!bufferlist) bufferlist = NewBufferList(0);
  // The target mode alone decides the direction: Flags admits two input modes, and equal modes
  // were made pass-through, so the input must have the other one.
  if (planeinfo->interleave == ACQ_cPixelInterleaved)
    Merge(*bufferlist, e);
  else
    Split(*bufferlist, e);
  return r;
}

QX_TInt32 ACQF_TInterleaved::SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "ACQF_TInterleaved::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  // The same list as in GetNext has to be used, because the predecessor's data are in its own
  // interleaving and not in that of the caller's list.
  return Previous()->SkipNext(passthrough ? bufferlist : privatelist, nrlines);
}

void ACQF_TInterleaved::Merge(ACQ_TBufferList& out, QX_TUInt32 e) {
  QX_TUInt8* dst = out.GetBuffer(0).Data();
  const QX_TUInt32 n = planes;
  for (QX_TUInt32 i = 0; i < n; ++i) {
    const QX_TUInt8* src = InputPlane(i);
    // With 3 planes, pixel 2 of plane 1 goes to byte 2 * 3 + 1 = 7. The index is widened first so
    // that the product cannot wrap at 32 bits.
    for (QX_TUInt32 j = 0; j < e; ++j) dst[std::size_t{j} * n + i] = src[j];
  }
}

void ACQF_TInterleaved::Split(ACQ_TBufferList& out, QX_TUInt32 e) {
  const QX_TUInt8* src = privatelist->GetBuffer(0).Data();
  const QX_TUInt32 n = planes;
  for (QX_TUInt32 i = 0; i < n; ++i) {
    QX_TUInt8* dst = out[i];
    // The inverse of Merge: with 3 planes, byte 7 returns to pixel 2 of plane 1.
    for (QX_TUInt32 j = 0; j < e; ++j) dst[j] = src[std::size_t{j} * n + i];
  }
}

// ---- 16-bit ---------------------------------------------------------------------------------

ACQF_TInterleaved_16bit::ACQF_TInterleaved_16bit(ACQ_TDataTransfer* previous_, QX_TInt32 wanted)
    : ACQF_TInterleaved(previous_, wanted) {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved_16bit::ACQF_TInterleaved_16bit(This = %p, Previous = %p, OutMode = %s)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), ACQ_InterleavedTypeText(wanted));
}

ACQF_TInterleaved_16bit::~ACQF_TInterleaved_16bit() {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved_16bit destructor of %p\n", static_cast<void*>(this));
}

void ACQF_TInterleaved_16bit::Merge(ACQ_TBufferList& out, QX_TUInt32 e) {
  QX_TUInt8* dst = out.GetBuffer(0).Data();
  const QX_TUInt32 n = planes;
  for (QX_TUInt32 i = 0; i < n; ++i) {
    const QX_TUInt8* src = InputPlane(i);
    // Offsets count samples and are then doubled: with 3 planes, pixel 2 of plane 1 lands at byte
    // 14. Copying two bytes keeps their order and needs no alignment of either buffer.
    for (QX_TUInt32 j = 0; j < e; ++j) std::memcpy(dst + (std::size_t{j} * n + i) * 2, src + std::size_t{j} * 2, 2);
  }
}

void ACQF_TInterleaved_16bit::Split(ACQ_TBufferList& out, QX_TUInt32 e) {
  const QX_TUInt8* src = privatelist->GetBuffer(0).Data();
  const QX_TUInt32 n = planes;
  for (QX_TUInt32 i = 0; i < n; ++i) {
    QX_TUInt8* dst = out[i];
    for (QX_TUInt32 j = 0; j < e; ++j) std::memcpy(dst + std::size_t{j} * 2, src + (std::size_t{j} * n + i) * 2, 2);
  }
}

// ---- 1-bit, bit by bit ----------------------------------------------------------------------

ACQF_TInterleaved_Bitmap::ACQF_TInterleaved_Bitmap(ACQ_TDataTransfer* previous_, QX_TInt32 wanted)
    : ACQF_TInterleaved(previous_, wanted) {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved_Bitmap::ACQF_TInterleaved_Bitmap(This = %p, Previous = %p, OutMode = %s)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), ACQ_InterleavedTypeText(wanted));
  planeinfo->interleave = wanted;
  // Builds the merge tables that the 2-or-3-plane class uses, which is why that class itself
  // prepares only split tables. Four planes use shared tables, and 5 to 8 build theirs in their
  // own constructor.
  if (!passthrough && wanted == ACQ_cPixelInterleaved && planes < 4) InitRefTables(planes);
}

ACQF_TInterleaved_Bitmap::~ACQF_TInterleaved_Bitmap() {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved_Bitmap destructor of %p\n", static_cast<void*>(this));
}

// Fills tables[i][x] with the place of each bit of x, a byte of plane i, within a merged group of
// 8 pixels. Pixel k goes to bit k * n + i, counted from the top bit of byte 0. With n = 3, i = 2
// and x = 0x20, k is 2 and the bit is 8, the top of byte 1, so the entry is 0x8000.
void ACQF_TInterleaved_Bitmap::BuildMergeTables(QX_TUInt32 n, std::array<std::uint64_t, 256>* tables) {
  if (n == 0 || n > 8)
    IOG_RAISE(ACQF_EInvalidNumberOfPlanes(QX_TString("Number of planes is invalid: %d"), QX_TAny(n)));
  for (QX_TUInt32 i = 0; i < n; ++i)
    for (QX_TUInt32 x = 0; x < 256; ++x) {
      std::uint64_t entry = 0;
      for (QX_TUInt32 k = 0; k < 8; ++k)
        if (x & (0x80u >> k)) {
          const QX_TUInt32 q = k * n + i;
          // Output byte q / 8 sits in bits 8 * (q / 8) upward of the entry. MergeByTables takes it
          // out by the same shifts, so the machine's byte order plays no part. The highest bit is
          // 7 * 8 + 7 = 63 for 8 planes.
          entry |= std::uint64_t{0x80u >> (q % 8)} << (8 * (q / 8));
        }
      tables[i][x] = entry;
    }
}

// For byte k of a merged group, masks[k][p] selects the bits of plane p and tables[k] moves bits
// to their pixel's position. With n = 3, masks[1][2] is 0x92: bits 8, 11 and 14 of the group,
// which belong to pixels 2, 3 and 4, so tables[1][0x92] is 0x38.
void ACQF_TInterleaved_Bitmap::BuildSplitTables(QX_TUInt32 n, QX_TUInt8 masks[8][8],
                                                std::array<QX_TUInt8, 256>* tables) {
  if (n == 0 || n > 8)
    IOG_RAISE(ACQF_EInvalidNumberOfPlanes(QX_TString("Number of planes is invalid: %d"), QX_TAny(n)));
  for (QX_TUInt32 k = 0; k < n; ++k) {
    for (QX_TUInt32 p = 0; p < n; ++p) {
      QX_TUInt8 m = 0;
      for (QX_TUInt32 b = 0; b < 8; ++b)
        if ((8 * k + b) % n == p) m = static_cast<QX_TUInt8>(m | (0x80u >> b));
      masks[k][p] = m;
    }
    for (QX_TUInt32 x = 0; x < 256; ++x) {
      QX_TUInt8 v = 0;
      for (QX_TUInt32 b = 0; b < 8; ++b)
        if (x & (0x80u >> b)) v = static_cast<QX_TUInt8>(v | (0x80u >> ((8 * k + b) / n)));
      // One table per byte serves all planes only because the caller masks first. Unmasked, bits
      // of different planes of one pixel would fall on the same position.
      tables[k][x] = v;
    }
  }
}

void ACQF_TInterleaved_Bitmap::InitRefTables(QX_TUInt32 n) {
  LWQ_Trace(kMask, 64, "ACQF_TInterleaved_Bitmap::InitRefTables(This = %p, Planes = %d)\n", static_cast<void*>(this),
            static_cast<int>(n));
  // Tighter than the limit of 8 in BuildMergeTables: this path is meant for fewer than 4 planes.
  if (n == 0 || n > 3)
    IOG_RAISE(ACQF_EInvalidNumberOfPlanes(QX_TString("Number of planes is invalid: %d"), QX_TAny(n)));
  BuildMergeTables(n, mergetables);
}

namespace {

// Bits are numbered from the top of each byte: q = 10 is mask 0x20 in byte 1.
inline bool Bit(const QX_TUInt8* p, QX_TUInt64 q) { return p[q / 8] & (0x80u >> (q % 8)); }
// Can only turn a bit on, so the target bytes must be cleared beforehand, as both tail methods do.
inline void SetBit(QX_TUInt8* p, QX_TUInt64 q) { p[q / 8] = static_cast<QX_TUInt8>(p[q / 8] | (0x80u >> (q % 8))); }

}  // namespace

// Merges bit by bit from group fromGroup, a group being 8 pixels, to the end; 0 converts
// everything. A group fills n whole bytes, so the start is on a byte boundary. For e = 10, n = 3
// and fromGroup = 1, bits 24 to 29 are written and only byte 3 is cleared, which leaves its last
// two bits 0.
void ACQF_TInterleaved_Bitmap::MergeTail(ACQ_TBufferList& out, QX_TUInt32 e, QX_TUInt32 fromGroup) {
  QX_TUInt8* dst = out.GetBuffer(0).Data();
  const QX_TUInt32 n = planes;
  const QX_TUInt64 first = QX_TUInt64{fromGroup} * 8 * n, last = QX_TUInt64{e} * n;
  const QX_TUInt64 bytes = (last + 7) / 8;
  std::memset(dst + first / 8, 0, static_cast<std::size_t>(bytes - first / 8));
  for (QX_TUInt64 j = QX_TUInt64{fromGroup} * 8; j < e; ++j)
    for (QX_TUInt32 i = 0; i < n; ++i)
      if (Bit(InputPlane(i), j)) SetBit(dst, j * n + i);
}

// Counterpart of MergeTail. Each group is one byte in a plane, so clearing starts at byte
// fromGroup: for e = 10 and fromGroup = 1 that is byte 1, of which pixels 8 and 9 use the top two
// bits.
void ACQF_TInterleaved_Bitmap::SplitTail(ACQ_TBufferList& out, QX_TUInt32 e, QX_TUInt32 fromGroup) {
  const QX_TUInt8* src = privatelist->GetBuffer(0).Data();
  const QX_TUInt32 n = planes;
  const QX_TUInt32 bytes = (e + 7) / 8;
  for (QX_TUInt32 i = 0; i < n; ++i) {
    QX_TUInt8* dst = out[i];
    std::memset(dst + fromGroup, 0, bytes - fromGroup);
    for (QX_TUInt64 j = QX_TUInt64{fromGroup} * 8; j < e; ++j)
      if (Bit(src, j * n + i)) SetBit(dst, j);
  }
}

void ACQF_TInterleaved_Bitmap::Merge(ACQ_TBufferList& out, QX_TUInt32 e) { MergeTail(out, e, 0); }
void ACQF_TInterleaved_Bitmap::Split(ACQ_TBufferList& out, QX_TUInt32 e) { SplitTail(out, e, 0); }

// Converts all groups but the last by table and leaves the last to MergeTail, even when it is
// full. A table step writes n whole bytes, which a partial group may not have: 4 pixels of 3
// planes need 2 bytes, not 3. For e = 20, groups 0 and 1 go by table and pixels 16 to 19 by the
// tail.
void ACQF_TInterleaved_Bitmap::MergeByTables(ACQ_TBufferList& out, QX_TUInt32 e,
                                             const std::array<std::uint64_t, 256>* tables) {
  const QX_TUInt32 n = planes, groups = (e + 7) / 8;
  // With no pixels, groups - 1 below would wrap round to a huge start group.
  if (groups == 0) return;
  QX_TUInt8* dst = out.GetBuffer(0).Data();
  // Eight entries suffice because only the classes for 2 to 8 planes come here.
  const QX_TUInt8* src[8];
  for (QX_TUInt32 i = 0; i < n; ++i) src[i] = InputPlane(i);
  for (QX_TUInt32 g = 0; g + 1 < groups; ++g) {
    std::uint64_t word = 0;
    // No two planes share a bit position in the word, so OR joins them without loss.
    for (QX_TUInt32 i = 0; i < n; ++i) word |= tables[i][src[i][g]];
    for (QX_TUInt32 b = 0; b < n; ++b) dst[std::size_t{g} * n + b] = static_cast<QX_TUInt8>(word >> (8 * b));
  }
  MergeTail(out, e, groups - 1);
}

// Reverse of MergeByTables, with the same division into table groups and tail. The masks and
// tables must have been built for exactly this plane count, since both depend on n.
void ACQF_TInterleaved_Bitmap::SplitByTables(ACQ_TBufferList& out, QX_TUInt32 e, const QX_TUInt8 (*masks)[8],
                                             const std::array<QX_TUInt8, 256>* tables) {
  const QX_TUInt32 n = planes, groups = (e + 7) / 8;
  if (groups == 0) return;
  const QX_TUInt8* src = privatelist->GetBuffer(0).Data();
  QX_TUInt8* dst[8];
  for (QX_TUInt32 p = 0; p < n; ++p) dst[p] = out[p];
  for (QX_TUInt32 g = 0; g + 1 < groups; ++g) {
    const QX_TUInt8* in = src + std::size_t{g} * n;
    for (QX_TUInt32 p = 0; p < n; ++p) {
      QX_TUInt8 v = 0;
      // A plane's 8 pixels are spread over the n bytes of the group; each byte adds its share at
      // the right positions, and the OR completes the output byte.
      for (QX_TUInt32 k = 0; k < n; ++k) v = static_cast<QX_TUInt8>(v | tables[k][in[k] & masks[k][p]]);
      dst[p][g] = v;
    }
  }
  SplitTail(out, e, groups - 1);
}

// ---- 1-bit, by tables -----------------------------------------------------------------------

ACQF_TInterleaved_Bitmap_2or3::ACQF_TInterleaved_Bitmap_2or3(ACQ_TDataTransfer* previous_, QX_TInt32 wanted)
    : ACQF_TInterleaved_Bitmap(previous_, wanted) {
  LWQ_Trace(kMask, 4,
            "ACQF_TInterleaved_Bitmap_2or3::ACQF_TInterleaved_Bitmap_2or3(This = %p, Previous = %p, OutMode = %s)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), ACQ_InterleavedTypeText(wanted));
  if (!passthrough && wanted == ACQ_cLineInterleaved) {
    LWQ_Trace(kMask, 64, "ACQF_TInterleaved_Bitmap_2or3::InitSplitRefTable(This = %p)\n", static_cast<void*>(this));
    BuildSplitTables(planes, masks, splittables);
  }
}

ACQF_TInterleaved_Bitmap_2or3::~ACQF_TInterleaved_Bitmap_2or3() {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved_Bitmap_2or3 destructor of %p\n", static_cast<void*>(this));
}

void ACQF_TInterleaved_Bitmap_2or3::Merge(ACQ_TBufferList& out, QX_TUInt32 e) { MergeByTables(out, e, mergetables); }
void ACQF_TInterleaved_Bitmap_2or3::Split(ACQ_TBufferList& out, QX_TUInt32 e) {
  SplitByTables(out, e, masks, splittables);
}

ACQF_TInterleaved_Bitmap_5to8::ACQF_TInterleaved_Bitmap_5to8(ACQ_TDataTransfer* previous_, QX_TInt32 wanted)
    : ACQF_TInterleaved_Bitmap(previous_, wanted) {
  LWQ_Trace(kMask, 4,
            "ACQF_TInterleaved_Bitmap_5to8::ACQF_TInterleaved_Bitmap_5to8(This = %p, Previous = %p, OutMode = %s)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), ACQ_InterleavedTypeText(wanted));
  // Tables stay unbuilt for pass-through, which is harmless because GetNext then returns before
  // Merge or Split.
  if (passthrough) return;
  if (wanted == ACQ_cPixelInterleaved) {
    LWQ_Trace(kMask, 64, "ACQF_TInterleaved_Bitmap_5to8::InitRefTables(This = %p, Planes = %d)\n",
              static_cast<void*>(this), planes);
    BuildMergeTables(planes, mergetables);
  } else {
    LWQ_Trace(kMask, 64, "ACQF_TInterleaved_Bitmap_5to8::InitSplitRefTable(This = %p)\n", static_cast<void*>(this));
    BuildSplitTables(planes, masks, splittables);
  }
}

ACQF_TInterleaved_Bitmap_5to8::~ACQF_TInterleaved_Bitmap_5to8() {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved_Bitmap_5to8 destructor of %p\n", static_cast<void*>(this));
}

void ACQF_TInterleaved_Bitmap_5to8::Merge(ACQ_TBufferList& out, QX_TUInt32 e) { MergeByTables(out, e, mergetables); }
void ACQF_TInterleaved_Bitmap_5to8::Split(ACQ_TBufferList& out, QX_TUInt32 e) {
  SplitByTables(out, e, masks, splittables);
}

namespace {
// Shared by all four-plane filters and only read once built. Of the 8 rows in the masks and split
// tables, the first 4 are filled.
std::array<std::uint64_t, 256> g_cmykMerge[4];
QX_TUInt8 g_cmykMasks[8][8];
std::array<QX_TUInt8, 256> g_cmykSplit[8];
std::once_flag g_cmykOnce;
}  // namespace

void ACQF_TInterleaved_Bitmap_CMYK::InitCMYKRefTables() {
  // Threads that arrive during the first build wait until it is complete; if it throws, the next
  // caller tries again.
  std::call_once(g_cmykOnce, [] {
    LWQ_Trace(kMask, 64, "ACQF_TInterleaved_Bitmap_CMYK::InitCMYKRefTables()\n");
    BuildMergeTables(4, g_cmykMerge);
    BuildSplitTables(4, g_cmykMasks, g_cmykSplit);
  });
}

bool ACQF_TInterleaved_Bitmap_CMYK::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TInterleaved_Bitmap_CMYK\n");
  InitCMYKRefTables();
  return true;
}

ACQF_TInterleaved_Bitmap_CMYK::ACQF_TInterleaved_Bitmap_CMYK(ACQ_TDataTransfer* previous_, QX_TInt32 wanted)
    : ACQF_TInterleaved_Bitmap(previous_, wanted) {
  LWQ_Trace(kMask, 4,
            "ACQF_TInterleaved_Bitmap_CMYK::ACQF_TInterleaved_Bitmap_CMYK(This = %p, Previous = %p, OutMode = %s)\n",
            static_cast<void*>(this), static_cast<void*>(previous_), ACQ_InterleavedTypeText(wanted));
  InitCMYKRefTables();  // normally done by the class start already
}

ACQF_TInterleaved_Bitmap_CMYK::~ACQF_TInterleaved_Bitmap_CMYK() {
  LWQ_Trace(kMask, 4, "ACQF_TInterleaved_Bitmap_CMYK destructor of %p\n", static_cast<void*>(this));
}

void ACQF_TInterleaved_Bitmap_CMYK::Merge(ACQ_TBufferList& out, QX_TUInt32 e) { MergeByTables(out, e, g_cmykMerge); }
void ACQF_TInterleaved_Bitmap_CMYK::Split(ACQ_TBufferList& out, QX_TUInt32 e) {
  SplitByTables(out, e, g_cmykMasks, g_cmykSplit);
}
