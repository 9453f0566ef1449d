// The TIFF reader: files, directories and tags, lines and colour tables.
//
// Damage policy: the file's length is taken once at the open, and every directory, value array,
// strip and tile is checked against it before it is read or allocated; a directory chain that
// returns to an earlier directory ends the walk; counts that index fixed tables (inks, channels,
// extra samples, tiles across, palette entries) are checked against those tables. Harmless
// damage (an entry whose values lie past the end, an unknown tag) leaves the entry uninterpreted;
// anything that would make the lines wrong sets the error flag.
#include "tiff/tiffread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>

#include "tiff/tifcol.h"
#include "tiff/tiffexpd.h"

#include <reuse/fdb.h>

namespace {

// One record is worked on at a time (the reader, its expanders and its colour conversion keep
// their state in the record; the lock keeps two threads from meeting in them).
std::recursive_mutex& ReaderLock() {
  // The mutex is recursive because public calls nest: TIFFRD_open_cms calls TIFFRD_close while it
  // holds the lock, and TIFFRD_get_lp_line calls TIFFRD_get_ct_line for palette images. With a
  // plain mutex the second lock by the same thread would hang. One lock serves all records, so
  // work on two different files is serialised too.
  static std::recursive_mutex lock;
  return lock;
}

// One row of the table below. A non-zero count is a condition on the entry: any other count makes
// the entry invalid, so it is listed but not interpreted, and for the tags named in ShapesPixels
// it fails the whole directory. For example, a DateTime (306) of 19 characters is merely skipped,
// while an ImageWidth with two values is an error.
struct KnownTag {
  std::uint16_t tag;
  std::uint32_t count;  // 0: any count
  const char* name;
};

// The known tags, searched linearly; the fixed counts are checked on every entry.
constexpr KnownTag kKnownTags[] = {
    {254, 1, "NewSubfileType"},
    {255, 1, "SubfileType"},
    {256, 1, "ImageWidth"},
    {257, 1, "ImageLength"},
    {258, 0, "BitsPerSample"},
    {259, 1, "Compression"},
    {262, 1, "PhotometricInterpretation"},
    {263, 1, "Tresholding"},
    {264, 1, "CellWidth"},
    {265, 1, "CellLength"},
    {266, 1, "FillOrder"},
    {269, 0, "DocumentName"},
    {270, 0, "ImageDescription"},
    {271, 0, "Make"},
    {272, 0, "Model"},
    {273, 0, "StripOffsets"},
    {274, 1, "Orientation"},
    {277, 1, "SamplesPerPixel"},
    {278, 1, "RowsPerStrip"},
    {279, 0, "StripByteCounts"},
    {280, 0, "MinSampleValue"},
    {281, 0, "MaxSampleValue"},
    {282, 1, "XResolution"},
    {283, 1, "YResolution"},
    {284, 1, "PlanarConfiguration"},
    {285, 0, "PageName"},
    {286, 1, "XPosition"},
    {287, 1, "YPosition"},
    {288, 0, "FreeOffsets"},
    {289, 0, "FreeByteCounts"},
    {290, 1, "GrayResponseUnit"},
    {291, 0, "GrayResponseCurve"},
    {292, 1, "T4Options"},
    {293, 1, "T6Options"},
    {296, 1, "ResolutionUnit"},
    {297, 2, "PageNumber"},
    {301, 0, "TransferFunction"},
    {305, 0, "Software"},
    {306, 20, "DateTime"},
    {315, 0, "Artist"},
    {316, 0, "HostComputer"},
    {317, 1, "Predictor"},
    {318, 2, "WhitePoint"},
    {319, 6, "PrimaryChromacities"},
    {320, 0, "ColorMap"},
    {321, 2, "HalftoneHints"},
    {322, 1, "TileWidth"},
    {323, 1, "TileLength"},
    {324, 0, "TileOffsets"},
    {325, 0, "TileByteCounts"},
    {332, 1, "InkSet"},
    {333, 0, "InkNames"},
    {334, 1, "NumberOfInks"},
    {336, 0, "DotRange"},
    {337, 0, "TargetPrinter"},
    {338, 0, "ExtraSamples"},
    {339, 0, "SampleFormat"},
    {340, 0, "SMinSampleValue"},
    {341, 0, "SMaxSampleValue"},
    {342, 6, "TransferRange"},
    {512, 1, "JPEGProc"},
    {513, 1, "JPEGInterchangeFormat"},
    {514, 1, "JPEGInterchangeFormatLngth"},
    {515, 1, "JPEGRestartInterval"},
    {517, 0, "JPEGLosslessPredictors"},
    {518, 0, "JPEGPointTransforms"},
    {519, 0, "JPEGQTables"},
    {520, 0, "JPEGDCTables"},
    {521, 0, "JPEGACTables"},
    {529, 3, "YCbCrCoefficients"},
    {530, 2, "YCbCrSubSampling"},
    {531, 1, "YCbCrPositioning"},
    {532, 0, "ReferenceBlackWhite"},
    {33432, 0, "Copyright"},
    {34016, 0, "IT8_Site"},
    {34017, 0, "IT8_ColorSequence"},
    {34018, 0, "IT8_IT8Header"},
    {34019, 1, "IT8_RasterPadding"},
    {34020, 1, "IT8_BitsPerRunLength"},
    {34021, 1, "IT8_BitsPerExtendedRunLength"},
    {34022, 0, "IT8_ColorTable"},
    {34023, 1, "IT8_ImageColorIndicator"},
    {34024, 1, "IT8_BackgroundColorIndicator"},
    {34025, 0, "IT8_ImageColorValue"},
    {34026, 0, "IT8_BackgroundColorValue"},
    {34027, 2, "IT8_PixelIntensityRange"},
    {34028, 1, "IT8_TransparencyIndicator"},
    {34029, 0, "IT8_ColorCharacterization"},
    {34032, 0, "CMYKEquivalent"},
    // The row every search ends on: the tag is not one the reader knows.
    {0, 0, "***UNKNOWN OR INVALID TAG***"},
};
// The terminating row is left out of the count, so a search cannot match its tag number. An entry
// with tag 0 therefore comes out as unknown.
constexpr std::size_t kKnownTagRows = sizeof kKnownTags / sizeof kKnownTags[0] - 1;

// The known tag's row, or the terminating row for any other tag.
const KnownTag* FindKnown(std::uint16_t tag) {
  // The result points into kKnownTags itself, not at a copy. IsKnown depends on that, as it
  // recognises the terminating row by its address, so a search that returned copies would make
  // unknown tags look known.
  for (std::size_t i = 0; i < kKnownTagRows; ++i)
    if (kKnownTags[i].tag == tag) return &kKnownTags[i];
  return &kKnownTags[kKnownTagRows];
}
bool IsKnown(const KnownTag* row) { return row != &kKnownTags[kKnownTagRows]; }

// Bytes per value on disk.
int DiskSize(int type) {
  // Expects a type that has been through NormaliseType; the signed types and anything above 10
  // give 0. A size of 0 makes TIFFRD_read_values refuse the entry, and in TIFFRD_read_dir_entry it
  // makes the byte count 0.
  switch (type) {
    case 1:
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 4;
    case 5:
      return 8;
    default:
      return 0;
  }
}

// Folds signed and undefined types onto the unsigned type of the same width, so the rest of the
// reader handles five types only. The sign is not restored later: a signed short of -1 is widened
// by Get16 and stored as 65535. Types above 10 pass unchanged and get a size of 0 from DiskSize.
int NormaliseType(int type) {
  switch (type) {
    case 6:
    case 7:
      return 1;
    case 8:
      return 3;
    case 9:
      return 4;
    case 10:
      return 5;
    default:
      return type;
  }
}

// The buffer is used for unknown types alone; the result then points into it and lives only as
// long as the caller's array.
const char* TypeName(int type, char* buffer, std::size_t size) {
  switch (type) {
    case 1:
      return "BYTE";
    case 2:
      return "ASCII";
    case 3:
      return "SHORT";
    case 4:
      return "LONG";
    case 5:
      return "FRACT";
    default:
      std::snprintf(buffer, size, "unknown (%d)", type);
      return buffer;
  }
}

// The flag is set whether or not the caller gave an error callback. It is sticky: from then on
// Proceed refuses the reading calls and TIFFRD_close returns -1. ClearDirectory leaves it alone,
// so moving on to another directory does not bring a failed record back to life.
void Report(TIFFRD* rd, const char* module, int line, const char* text) {
  rd->error_flag = 1;
  if (rd->params.error) rd->params.error(rd->params.user_data, rd, module, line, text);
}

// Formats into a fixed array, so a longer text is cut at 1199 characters rather than overrunning
// it. The attribute has the compiler check the arguments against the format, which sits in third
// place after the record and the line.
__attribute__((format(printf, 3, 4))) void Error(TIFFRD* rd, int line, const char* format, ...) {
  char text[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Report(rd, "tiffread", line, text);
}

// Unlike Error this leaves the error flag alone, so it also serves conditions that end a step
// without spoiling the record, such as a directory chain that loops. Nothing is formatted when no
// callback is set.
__attribute__((format(printf, 2, 3))) void Info(TIFFRD* rd, const char* format, ...) {
  if (!rd->params.info) return;
  char text[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  rd->params.info(rd->params.user_data, rd, text);
}

// The guard at the head of the calls that read. A null record is refused silently; a record with
// an earlier error is refused with one more "Unable to proceed" report for every call made on it.
bool Proceed(TIFFRD* rd, int line) {
  if (!rd) return false;
  if (rd->error_flag) {
    Report(rd, "tiffread", line, "Unable to proceed");
    return false;
  }
  return true;
}

// --- File access, every read checked against the file's length. ---

bool ReadAt(TIFFRD* rd, std::uint64_t position, void* buffer, std::size_t count) {
  // An empty read succeeds before the position or the callbacks are looked at, so an ASCII entry
  // with a count of 0 loads as an empty array.
  if (count == 0) return true;
  // The length is compared by subtraction because position + count could wrap round. The first
  // test must stay in front: it guarantees that file_size - position does not go below zero.
  if (position > rd->file_size || count > rd->file_size - position) return false;
  if (!rd->params.seek || !rd->params.read) return false;
  // The seek callback has to return the position it reached; any other value, including -1, counts
  // as a failure.
  if (rd->params.seek(rd->handle, static_cast<std::int64_t>(position), 0) != static_cast<std::int64_t>(position))
    return false;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // The callback takes and returns a long, so requests are limited to 2^30 bytes, which fits a
    // long of 32 bits as well. A short read is carried on from where it stopped; a result of 0 or
    // below before all bytes have arrived fails the whole read.
    const long want = static_cast<long>(std::min<std::size_t>(count - done, 1u << 30));
    const long got = rd->params.read(rd->handle, out + done, want);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A set byte_swap means that the file stores the high byte first. The value is put together with
// shifts, so the result does not depend on the byte order of the machine. Bytes 01 02 give 258
// with byte_swap set and 513 without.
std::uint16_t Get16(const TIFFRD* rd, const std::uint8_t* p) {
  return rd->byte_swap ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
std::uint32_t Get32(const TIFFRD* rd, const std::uint8_t* p) {
  return rd->byte_swap ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                       : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

// --- The value table. ---

long RoundHalfAway(double v) { return static_cast<long>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// Builds the 256-entry table from raw sample to output byte: dot_0 maps to out_0, dot_100 to
// out_100, a straight line lies between them and the end values continue outside. The table is a
// snapshot, so whoever changes a dot or an output value must call this again before lines are
// read.
void TIFFRD_build_value_table(TIFFRD* rd) {
  const long d0 = std::clamp<long>(rd->dot_0, 0, 255);
  const long d1 = std::clamp<long>(rd->dot_100, 0, 255);
  long lo = d0, hi = d1, loOut = rd->out_0, hiOut = rd->out_100;
  // The ramp below needs ascending ends, so reversed dots are exchanged together with their
  // outputs. With dot_0 255, dot_100 0, out_0 0 and out_100 255 this gives lo 0 with output 255
  // and hi 255 with output 0; sample 100 then becomes 255 - 100 = 155.
  if (d1 < d0) {
    lo = d1;
    hi = d0;
    loOut = rd->out_100;
    hiOut = rd->out_0;
  }
  // With equal dots the two tests in the loop catch all indices, giving out_0 up to the dot and
  // out_100 above it; the 1 keeps the divisor non-zero regardless.
  const long span = hi - lo == 0 ? 1 : hi - lo;
  for (long i = 0; i < 256; ++i) {
    long v;
    if (i <= lo)
      v = loOut;
    else if (i >= hi)
      v = hiOut;
    else
      v = loOut + RoundHalfAway(static_cast<double>((i - lo) * (hiOut - loOut)) / static_cast<double>(span));
    // The outputs come from the caller's parameter block without a range check, so a value outside
    // 0 to 255 is cut to the nearest end here instead of wrapping in the cast.
    rd->value_table[i] = static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
  }
}

// --- Ink names and their order tests. ---

void SetInks(TIFFRD* rd, std::initializer_list<const char*> names) {
  // Gives the named inks the channels 0, 1, 2 and so on in list order. Slots behind the list keep
  // their earlier names, so number_of_inks, not an empty name, tells where the inks end.
  std::uint32_t k = 0;
  for (const char* n : names) {
    std::snprintf(rd->ink_names[k], sizeof rd->ink_names[k], "%s", n);
    rd->channel[k] = k;
    ++k;
  }
  rd->number_of_inks = k;
}

// Three inks named R, G, B (four named C, M, Y, K) in any order: the inks are put in that order,
// each keeping the channel it was found in. True when the order was found.
bool OrderTest(TIFFRD* rd, const char* const* order, std::uint32_t n) {
  // The number of inks must match exactly, so a CMYK image with a fifth spot ink is not reordered.
  if (rd->number_of_inks != n) return false;
  std::uint32_t channel[4];
  // The new channels are gathered in a local array first and the record is changed only once all
  // names are found, so a failed test leaves names and channels as they were. Names B, G, R in
  // channels 0, 1, 2 become R, G, B with channels 2, 1, 0. A duplicate name cannot pass: with the
  // count fixed, another name must then be missing.
  for (std::uint32_t want = 0; want < n; ++want) {
    std::uint32_t found = n;
    for (std::uint32_t k = 0; k < n; ++k)
      if (std::strcmp(rd->ink_names[k], order[want]) == 0) found = k;
    if (found == n) return false;
    channel[want] = rd->channel[found];
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    std::snprintf(rd->ink_names[k], sizeof rd->ink_names[k], "%s", order[k]);
    rd->channel[k] = channel[k];
  }
  return true;
}

// Success has a side effect: photometric becomes 2, so an image whose inks turn out to be named R,
// G and B is handled as RGB from here on. Callers try this order before CmykOrder.
bool RgbOrder(TIFFRD* rd) {
  static const char* const rgb[] = {"R", "G", "B"};
  if (!OrderTest(rd, rgb, 3)) return false;
  rd->photometric = 2;
  return true;
}

bool CmykOrder(TIFFRD* rd) {
  static const char* const cmyk[] = {"C", "M", "Y", "K"};
  return OrderTest(rd, cmyk, 4);
}

// A one-ink image whose ink is not K gets a colour count of 1, which makes TIFFRD_get_color_table
// deliver a table with one entry. The photometric value must already be known: until its tag is
// interpreted it stands at 0xFFFF and the test fails.
void SingleSpotTest(TIFFRD* rd) {
  if (rd->photometric < 2 && rd->number_of_inks == 1 && std::strcmp(rd->ink_names[0], "K") != 0) rd->color_count = 1;
}

// --- Tag values. ---

// Reads the values of an entry into its memory form: bytes for BYTE and ASCII, 32-bit integers
// for SHORT and LONG, pairs of them for RATIONAL. The file is read into a temporary array first
// (bytes, or the 16/32-bit words before widening). False when the values pass the end of the
// file or cannot be read; a failed read or allocation is reported.
bool TIFFRD_read_values(TIFFRD* rd, TIFFRD_tag& node, std::vector<std::uint8_t>& out) {
  const int disk = DiskSize(node.type);
  if (disk == 0) return false;
  // Computed in 64 bits: a count of 4294967295 at 8 bytes each would wrap in 32 bits and slip
  // through the length test that follows.
  const std::uint64_t bytes = std::uint64_t{node.count} * static_cast<std::uint64_t>(disk);
  // The test comes before the allocation, so a damaged count cannot ask for more memory than the
  // file is long. This refusal sets no error flag; callers that need the values report it
  // themselves.
  if (node.offset > rd->file_size || bytes > rd->file_size - node.offset) return false;
  const bool asBytes = node.type == 1 || node.type == 2;
  std::vector<std::uint8_t> raw;
  try {
    raw.resize(static_cast<std::size_t>(bytes));
  } catch (const std::bad_alloc&) {
    Error(rd, __LINE__, asBytes ? "no memory for tmp_char_ar" : "no memory for tmp_long_ar");
    return false;
  }
  if (!ReadAt(rd, node.offset, raw.data(), raw.size())) {
    Error(rd, __LINE__,
          asBytes ? "read error : read_byte or read_ascii"
                  : (disk == 2 ? "read error : read_short" : "read error : read_long"));
    return false;
  }
  if (asBytes) {
    out = std::move(raw);
    return true;
  }
  // A RATIONAL is two 32-bit words, numerator first, so the number of words is twice the entry's
  // count.
  const std::size_t n = node.type == 5 ? std::size_t{node.count} * 2 : node.count;
  try {
    out.resize(n * 4);
  } catch (const std::bad_alloc&) {
    Error(rd, __LINE__, "no memory for read_values_alloc");
    return false;
  }
  // SHORTs are widened so that the memory form has one element size: three SHORTs are 6 bytes in
  // the file and 12 in the result. The words are stored in the machine's own byte order, and
  // memcpy is used because the target is a byte array.
  const int step = node.type == 3 ? 2 : 4;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t v = step == 2 ? Get16(rd, raw.data() + i * 2) : Get32(rd, raw.data() + i * 4);
    std::memcpy(out.data() + i * 4, &v, 4);
  }
  return true;
}

// The entry's values, read and cached on first use.
bool TIFFRD_tag_values(TIFFRD* rd, TIFFRD_tag& node) {
  // A failed load leaves the entry uncached, so a later call tries again. The values live in the
  // tag list of the record and go away when ClearDirectory empties it for the next directory.
  if (node.cached) return true;
  if (!TIFFRD_read_values(rd, node, node.values)) return false;
  node.cached = true;
  return true;
}
bool LoadValues(TIFFRD* rd, TIFFRD_tag& node) { return TIFFRD_tag_values(rd, node); }

// Numbers of an entry (SHORT, LONG, or BYTE widened; RATIONAL as pairs).
bool Numbers(TIFFRD* rd, TIFFRD_tag& node, std::vector<std::uint32_t>& out) {
  // Delivers a copy, so the caller may change it freely. A RATIONAL entry yields two numbers per
  // value, which callers that index by node.count must allow for. The allocation here may throw;
  // ReadArray catches that for the arrays the reader depends on.
  if (!LoadValues(rd, node)) return false;
  out.clear();
  if (node.type == 1 || node.type == 2) {
    out.assign(node.values.begin(), node.values.end());
  } else {
    out.resize(node.values.size() / 4);
    std::memcpy(out.data(), node.values.data(), out.size() * 4);
  }
  return true;
}

// The first value, or the fallback when the entry is empty or cannot be read. The fallback also
// hides a read error from the caller; Interpret finds it by testing the error flag at its end. For
// a RATIONAL this is the numerator alone.
std::uint32_t Number(TIFFRD* rd, TIFFRD_tag& node, std::uint32_t fallback = 0) {
  std::vector<std::uint32_t> v;
  if (!Numbers(rd, node, v) || v.empty()) return fallback;
  return v[0];
}

// A zero denominator gives the fallback instead of a division by zero. Entries written as plain
// integers are accepted too: 3000000/10000 and a SHORT of 300 both give 300.0.
double Rational(TIFFRD* rd, TIFFRD_tag& node, double fallback) {
  std::vector<std::uint32_t> v;
  if (!Numbers(rd, node, v)) return fallback;
  if (node.type == 5 && v.size() >= 2) return v[1] == 0 ? fallback : static_cast<double>(v[0]) / v[1];
  return v.empty() ? fallback : static_cast<double>(v[0]);
}

// Ends at the first zero byte or at the end of the values, whichever comes first, so text without
// a terminator is handled. An entry holding several strings gives its first one only.
std::string Text(TIFFRD* rd, TIFFRD_tag& node) {
  if (!LoadValues(rd, node) || (node.type != 1 && node.type != 2)) return {};
  const auto* p = reinterpret_cast<const char*>(node.values.data());
  return std::string(p, strnlen(p, node.values.size()));
}

// Keeps an entry's text in a field of the record; false (reported with `noMemory`, the text
// naming the field) when there is no memory for it.
bool KeepText(TIFFRD* rd, TIFFRD_tag& node, std::string& field, const char* noMemory) {
  try {
    field = Text(rd, node);
  } catch (const std::bad_alloc&) {
    Error(rd, __LINE__, "%s", noMemory);
    return false;
  }
  // Text returns an empty string when the read fails, so the flag is the only way to tell that
  // from a text that is really empty.
  return !rd->error_flag;
}

// The early stop relies on the ascending order that TIFFRD_read_dir_entry keeps. The list also
// holds unknown and invalid entries, so a hit does not mean that the values can be read. The
// pointer is good until the next insertion or until the directory is cleared.
TIFFRD_tag* FindTag(TIFFRD* rd, int tag) {
  for (TIFFRD_tag& t : rd->tags) {
    if (t.tag == tag) return &t;
    if (t.tag > tag) break;
  }
  return nullptr;
}

// --- Directories. ---

void ClearDirectory(TIFFRD* rd) {
  // Puts back the values that hold when a tag is absent, so nothing leaks from one directory into
  // the next. The error flag, the link position and the list of visited directories are
  // deliberately not touched here, since they belong to the whole file.
  rd->tags.clear();
  rd->document_name.clear();
  rd->image_description.clear();
  rd->has_description = false;
  rd->software.clear();
  rd->make.clear();
  rd->model.clear();
  rd->color_map.clear();
  rd->color_map_cmyk.clear();
  rd->it8_color_table.clear();
  rd->strip_offsets.clear();
  rd->strip_byte_counts.clear();
  rd->has_strip_byte_counts = false;
  rd->tile_offsets.clear();
  rd->tile_byte_counts.clear();
  std::memset(rd->ink_names, 0, sizeof rd->ink_names);
  for (std::uint32_t i = 0; i < TIFFRD_MAX_CHANNELS; ++i) rd->channel[i] = i;
  rd->fp_flag = 0;
  rd->min_is_black = 0;
  rd->dot_0 = 0;
  rd->dot_100 = 255;
  rd->resolution_unit = 2;
  rd->kind = TIFFRD_KIND_UNKNOWN;
  rd->number_of_inks = 1;
  rd->color_count = 0;
  rd->raster_padding = 0;
  rd->ink_set = 0;
  rd->extra_count = 0;
  rd->samples_per_pixel = 1;
  rd->reduced_resolution = rd->transparency_mask = 0;
  rd->palette_entries = 0;
  rd->fill_order = 1;
  rd->planar_config = 1;
  // No photometric tag uses this value in the cases below, so it marks the tag as absent;
  // TIFFRD_set_kind then answers with the unknown kind.
  rd->photometric = 0xFFFF;
  rd->orientation = 1;
  rd->compression = 1;
  rd->predictor = 1;
  rd->t4_options = 0;
  rd->bits_per_sample = 1;
  rd->tile_width = rd->tile_length = 300;
  rd->tiled = false;
  rd->tiles_across = rd->tiles_down = rd->tile_rows = 0;
  rd->tile_row = 0;
  rd->transparency_indicator = 0;
  rd->current_line = 0;
  rd->current_strip = 0;
  rd->image_width = rd->image_length = rd->rows_per_strip = 300;
  rd->strip_count = 0;
  rd->bits_per_run_length = 8;
  rd->bits_per_ext_run_length = 0;
  rd->x_resolution = rd->y_resolution = 300.0;
  rd->x_position = rd->y_position = 0.0;
  rd->strip_cached = false;
  rd->strip_buf.clear();
  // Must come after the dots are reset above, because the table is computed from them.
  TIFFRD_build_value_table(rd);
}

// For arrays the reader cannot do without: here even a refusal that was not reported becomes an
// error. A report already made while reading is kept and not doubled by the text in noMemory.
bool ReadArray(TIFFRD* rd, TIFFRD_tag& node, std::vector<std::uint32_t>& out, const char* noMemory) {
  bool read = false;
  try {
    read = Numbers(rd, node, out);
  } catch (const std::bad_alloc&) {
    read = false;
  }
  if (!read) {
    if (!rd->error_flag) Error(rd, __LINE__, "%s", noMemory);
    return false;
  }
  return true;
}

// Interprets one valid entry. False when the directory fails.
bool Interpret(TIFFRD* rd, TIFFRD_tag& node) {
  std::vector<std::uint32_t> v;
  // Entries are interpreted in the order they stand in the file, which TIFF requires to be
  // ascending, and several cases build on earlier ones: 278 needs the image length, 333 and 334
  // look at the ink set, and 334 and 336 at the photometric value.
  switch (node.tag) {
    case 254: {
      const std::uint32_t f = Number(rd, node);
      // Single bits of the value: bit 0 marks a reduced image and bit 2 a transparency mask. Bit 3
      // sets fp_flag, which TIFFRD_set_kind looks at before anything else.
      rd->reduced_resolution = f & 1;
      rd->transparency_mask = (f >> 2) & 1;
      if (f & 8) rd->fp_flag = 1;
      break;
    }
    case 255:
      if (Number(rd, node) == 0x8000) rd->fp_flag = 1;
      break;
    case 256:
      rd->image_width = Number(rd, node);
      break;
    case 257:
      rd->image_length = Number(rd, node);
      // Until a RowsPerStrip entry says otherwise the whole image is one strip, which is the
      // meaning of a missing tag 278.
      rd->rows_per_strip = rd->image_length;
      break;
    case 258:
      rd->bits_per_sample = Number(rd, node, 1);
      break;
    case 259:
      rd->compression = Number(rd, node, 1);
      break;
    case 262: {
      rd->photometric = Number(rd, node);
      switch (rd->photometric) {
        case 0:
          rd->min_is_black = 0;
          SetInks(rd, {"K"});
          break;
        case 1:
          rd->min_is_black = 1;
          SetInks(rd, {"K"});
          break;
        case 2:
        case 3:
          SetInks(rd, {"R", "G", "B"});
          // In these images a high sample means light, so 255 stands for no ink and 0 for full
          // ink. The value table is not rebuilt here; that happens when the open or
          // TIFFRD_prepare_ct sets up the lines.
          rd->dot_0 = 255;
          rd->dot_100 = 0;
          break;
        case 5:
          SetInks(rd, {"C", "M", "Y", "K"});
          break;
        default:
          break;
      }
      break;
    }
    case 266:
      rd->fill_order = Number(rd, node, 1);
      break;
    case 269:
      if (!KeepText(rd, node, rd->document_name, "no memory for document_name")) return false;
      break;
    case 270:
      if (!KeepText(rd, node, rd->image_description, "no memory for image_description")) return false;
      rd->has_description = true;
      break;
    case 271:
      if (!KeepText(rd, node, rd->make, "no memory for make")) return false;
      break;
    case 272:
      if (!KeepText(rd, node, rd->model, "no memory for model")) return false;
      break;
    case 305:
      if (!KeepText(rd, node, rd->software, "no memory for software")) return false;
      break;
    case 273:
      if (!ReadArray(rd, node, rd->strip_offsets, "no memory for strip_offsets")) return false;
      // The number of strips is the length of the offsets array, not a figure derived from the
      // image size; CheckDataTable later compares the two.
      rd->strip_count = static_cast<std::uint32_t>(rd->strip_offsets.size());
      break;
    case 274:
      rd->orientation = Number(rd, node, 1);
      break;
    case 277:
      rd->samples_per_pixel = Number(rd, node, 1);
      break;
    case 278: {
      const std::uint32_t r = Number(rd, node);
      // Writers mark a single strip with a huge number, often 4294967295. It is cut to the image
      // length, so a 1000-line image gets 1000 rows per strip. Zero is treated the same way, which
      // keeps it out of the divisions by the rows per strip.
      rd->rows_per_strip = (r < 1 || r > rd->image_length) ? rd->image_length : r;
      break;
    }
    case 279:
      if (!ReadArray(rd, node, rd->strip_byte_counts, "no memory for strip_byte_counts")) return false;
      // Apart from announcing the array, this flag decides the layout: a directory with strip byte
      // counts is not set up as tiled, even if it has tile tables as well.
      rd->has_strip_byte_counts = true;
      break;
    case 282:
      rd->x_resolution = Rational(rd, node, 300.0);
      break;
    case 283:
      rd->y_resolution = Rational(rd, node, 300.0);
      break;
    case 284:
      rd->planar_config = Number(rd, node, 1);
      break;
    case 286:
      rd->x_position = Rational(rd, node, 0.0);
      break;
    case 287:
      rd->y_position = Rational(rd, node, 0.0);
      break;
    case 285:
    case 306:
    case 33432:
    case 34016:
      if (rd->params.verbosity >= 2) {
        const char* label = node.tag == 285     ? "Pagename"
                            : node.tag == 306   ? "Date-time"
                            : node.tag == 33432 ? "Copyright"
                                                : "Site";
        Info(rd, "%s : %s", label, Text(rd, node).c_str());
      }
      break;
    case 292:
      rd->t4_options = Number(rd, node);
      break;
    case 296:
      rd->resolution_unit = Number(rd, node, 2);
      break;
    case 317:
      rd->predictor = Number(rd, node, 1);
      break;
    case 320: {
      if (!ReadArray(rd, node, v, "no memory for color_map")) return false;
      // The map holds all reds, then all greens, then all blues, so 768 values make 256 entries.
      // Values left over after the last full third are ignored.
      const std::size_t entries = v.size() / 3;
      rd->palette_entries = static_cast<std::uint32_t>(entries);
      // The low bytes are kept when the high bytes are all equal while the low bytes differ
      // (a palette written with 8-bit values), else the high bytes.
      bool highDiffer = false, lowDiffer = false;
      // Neighbours are compared, and the loop stops as soon as both answers are known. The values
      // 0, 17, 34 share the high byte 0 and differ in the low one, so the low bytes are kept; 0,
      // 257, 514 differ in the high byte, so 0, 1, 2 are kept.
      for (std::size_t i = 1; i < v.size() && !(highDiffer && lowDiffer); ++i) {
        if ((v[i] >> 8) != (v[i - 1] >> 8)) highDiffer = true;
        if ((v[i] & 0xFF) != (v[i - 1] & 0xFF)) lowDiffer = true;
      }
      const bool low = !highDiffer && lowDiffer;
      try {
        rd->color_map.resize(entries * 3);
      } catch (const std::bad_alloc&) {
        Error(rd, __LINE__, "no memory for color_map");
        return false;
      }
      try {
        // Four bytes more than the palette needs: the first CMYK entry is reserved, and palette
        // index i lies at entry i + 1. TIFFRD_get_lp_line numbers its runs to match, and
        // TIFFRD_get_color_table fills the table.
        rd->color_map_cmyk.assign(entries * 4 + 4, 0);
      } catch (const std::bad_alloc&) {
        Error(rd, __LINE__, "no memory for color_map_cmyk");
        return false;
      }
      for (std::size_t i = 0; i < entries * 3; ++i)
        rd->color_map[i] = static_cast<std::uint8_t>(low ? v[i] & 0xFF : (v[i] >> 8) & 0xFF);
      break;
    }
    case 322:
      rd->tile_width = Number(rd, node);
      break;
    case 323:
      rd->tile_length = Number(rd, node);
      break;
    case 324:
      if (!ReadArray(rd, node, rd->tile_offsets, "no memory for tile_offsets")) return false;
      break;
    case 325:
      if (!ReadArray(rd, node, rd->tile_byte_counts, "no memory for tile_byte_counts")) return false;
      break;
    case 332:
      rd->ink_set = Number(rd, node);
      // Ink set 1 fixes the inks as C, M, Y, K, and the ink names (333) and number of inks (334)
      // are then ignored.
      if (rd->ink_set == 1) SetInks(rd, {"C", "M", "Y", "K"});
      break;
    case 333: {
      if (rd->ink_set == 1) break;
      if (!LoadValues(rd, node)) break;
      static const char* const words[][2] = {{"cyan", "C"}, {"magenta", "M"}, {"yellow", "Y"}, {"black", "K"},
                                             {"red", "R"},  {"green", "G"},   {"blue", "B"}};
      std::memset(rd->ink_names, 0, sizeof rd->ink_names);
      std::uint32_t n = 0;
      const auto& bytes = node.values;
      std::size_t i = 0;
      // The names are strings separated by zero bytes. For "cyan", 0, "magenta", 0 the first pass
      // takes bytes 0 to 3 and continues at byte 5. Two zero bytes in a row add no ink, a last
      // name may lack its terminator, and names beyond the size of the table are dropped.
      while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && bytes[j] != 0) ++j;
        if (j > i && n < TIFFRD_MAX_CHANNELS) {
          std::string name(reinterpret_cast<const char*>(bytes.data() + i), j - i);
          // The full English words, in any case, are turned into the one-letter names that the
          // order tests compare with; other names stay as written.
          for (const auto& w : words)
            if (strcasecmp(name.c_str(), w[0]) == 0) name = w[1];
          std::snprintf(rd->ink_names[n], sizeof rd->ink_names[n], "%s", name.c_str());
          rd->channel[n] = n;
          ++n;
        }
        i = j + 1;
      }
      rd->number_of_inks = n;
      if (!RgbOrder(rd)) CmykOrder(rd);
      SingleSpotTest(rd);
      break;
    }
    case 334: {
      if (rd->ink_set == 1) break;
      const std::uint32_t n = Number(rd, node, 1);
      // The number is used as a limit when indexing the fixed arrays of names and channels, so it
      // is checked before it is stored.
      if (n < 1 || n > TIFFRD_MAX_CHANNELS) {
        Error(rd, __LINE__, "NumberOfInks %u out of range (at most %d)", n, TIFFRD_MAX_CHANNELS);
        return false;
      }
      rd->number_of_inks = n;
      SingleSpotTest(rd);
      break;
    }
    case 336: {
      if (!Numbers(rd, node, v) || v.size() < 2) break;
      // For RGB and palette images the pair is taken the other way round, in keeping with the
      // reversed dots set for photometric 2 and 3: the pair 0, 255 gives dot_100 0 and dot_0 255
      // there, but dot_0 0 and dot_100 255 for other images. Both ends are capped at 255, the
      // range of the value table.
      if (rd->photometric == 2 || rd->photometric == 3) {
        rd->dot_100 = static_cast<std::int32_t>(std::min<std::uint32_t>(v[0], 255));
        rd->dot_0 = static_cast<std::int32_t>(std::min<std::uint32_t>(v[1], 255));
      } else {
        rd->dot_0 = static_cast<std::int32_t>(std::min<std::uint32_t>(v[0], 255));
        rd->dot_100 = static_cast<std::int32_t>(std::min<std::uint32_t>(v[1], 255));
      }
      TIFFRD_build_value_table(rd);
      break;
    }
    case 338: {
      if (node.count >= 32) {
        Error(rd, __LINE__, "too many extra samples");
        return false;
      }
      if (!Numbers(rd, node, v)) break;
      // The numbers are limited again although the count was tested, because a RATIONAL entry
      // gives two numbers per value: 20 of them would be 40 numbers.
      rd->extra_count = static_cast<std::uint32_t>(std::min<std::size_t>(v.size(), 31));
      for (std::uint32_t i = 0; i < rd->extra_count; ++i) rd->extra_samples[i] = v[i];
      break;
    }
    case 34017:
      if (!RgbOrder(rd)) CmykOrder(rd);
      break;
    case 34019:
      rd->raster_padding = Number(rd, node);
      break;
    case 34020:
      rd->bits_per_run_length = Number(rd, node, 8);
      break;
    case 34021:
      rd->bits_per_ext_run_length = Number(rd, node);
      break;
    case 34022: {
      if (!LoadValues(rd, node)) break;
      try {
        rd->it8_color_table = node.values;
      } catch (const std::bad_alloc&) {
        Error(rd, __LINE__, "no memory for IT8_color_table");
        return false;
      }
      std::int32_t count = 0;
      int last = -1;
      // Each colour takes 20 bytes with its index in byte 1. Counting goes on while the index
      // rises and ends at the first one that repeats or falls, so indices 0, 1, 2, 0 give 3
      // colours. An incomplete last entry is not counted.
      for (std::size_t e = 0; e + 20 <= rd->it8_color_table.size(); e += 20) {
        const int index = rd->it8_color_table[e + 1];
        if (index <= last) break;
        last = index;
        ++count;
      }
      rd->color_count = count;
      break;
    }
    case 34028:
      rd->transparency_indicator = static_cast<std::uint8_t>(Number(rd, node));
      break;
    case 34032: {
      // The entry holds four values for each ink, so its length gives the number of inks: 20
      // values mean 5 inks. The values themselves are not read here.
      const std::uint32_t n = node.count / 4;
      if (n < 1 || n > TIFFRD_MAX_CHANNELS) {
        Error(rd, __LINE__, "CMYKEquivalent names %u inks (at most %d)", n, TIFFRD_MAX_CHANNELS);
        return false;
      }
      rd->number_of_inks = n;
      SingleSpotTest(rd);
      break;
    }
    default:
      break;
  }
  // Number and Rational swallow a failed read by returning their fallback; this test is where such
  // a failure stops the directory.
  return !rd->error_flag;
}

void PrintEntry(TIFFRD* rd, TIFFRD_tag& node, const KnownTag* known, bool valid) {
  char typeBuffer[32];
  const char* type = TypeName(node.type, typeBuffer, sizeof typeBuffer);
  if (!valid) {
    Info(rd, "TAG %u - INVALID : type=%s, count=%d", node.tag, type, static_cast<int>(node.count));
    return;
  }
  Info(rd, "TAG %u - %s : type=%s, count=%ud", node.tag, known->name, type, node.count);
  if (node.type == 2) {
    Info(rd, "  '%s'", Text(rd, node).c_str());
    return;
  }
  std::vector<std::uint32_t> v;
  if (!Numbers(rd, node, v)) return;
  // The limit is in values, not numbers: a RATIONAL entry prints up to 64 fractions taken from up
  // to 128 words.
  const std::size_t shown = std::min<std::size_t>(node.count, 64);  // a long array is cut short
  for (std::size_t i = 0; i < shown; ++i) {
    if (node.type == 1)
      Info(rd, "  %d) %u", static_cast<int>(i), v[i]);
    else if (node.type == 5)
      Info(rd, "  %d) %d / %d", static_cast<int>(i), static_cast<int>(v[2 * i]), static_cast<int>(v[2 * i + 1]));
    else
      Info(rd, "  %d) %d", static_cast<int>(i), static_cast<int>(v[i]));
  }
}

// The single-valued tags that decide how the strips are decoded and laid out.
bool ShapesPixels(std::uint16_t tag) {
  // A wrong count on one of these tags is an error, while on other tags with a fixed count it only
  // drops the entry. BitsPerSample is not here because its count depends on SamplesPerPixel and
  // can be judged only when the directory is complete.
  switch (tag) {
    case 254:
    case 255:
    case 256:
    case 257:
    case 259:
    case 262:
    case 266:
    case 277:
    case 278:
    case 284:
    case 292:
    case 293:
    case 317:
    case 322:
    case 323:
    case 332:
    case 334:
    case 34019:
    case 34020:
    case 34021:
      return true;
    default:
      return false;
  }
}

// One directory entry (its 12 bytes 'p', at file offset 'entryPos'): recorded in the tag list,
// printed at verbosity 3, and interpreted when valid. False when the directory fails.
bool TIFFRD_read_dir_entry(TIFFRD* rd, const std::uint8_t* p, std::uint64_t entryPos) {
  TIFFRD_tag node;
  node.tag = Get16(rd, p);
  // The type is kept as written for the validity test below, which accepts 1 to 10; after
  // normalising, the original number could no longer be reported apart.
  const int rawType = Get16(rd, p + 2);
  node.type = static_cast<std::uint16_t>(NormaliseType(rawType));
  node.count = Get32(rd, p + 4);
  const int disk = DiskSize(node.type);
  const std::uint64_t bytes = std::uint64_t{node.count} * static_cast<std::uint64_t>(disk);
  // Values of up to four bytes stand in the entry itself, in its last four bytes. Pointing the
  // offset there lets TIFFRD_read_values treat both cases alike. Two SHORTs (4 bytes) are read
  // from entryPos + 8; three (6 bytes) are read from the offset the entry gives.
  node.offset = bytes <= 4 ? static_cast<std::uint32_t>(entryPos + 8) : Get32(rd, p + 8);
  const KnownTag* known = FindKnown(node.tag);
  // Valid means known, with the count the table asks for, and with a type from 1 to 10. A count of
  // 0 is accepted for ASCII alone, where it stands for an empty text.
  bool valid = IsKnown(known) && !(node.count == 0 && node.type != 2) &&
               !(known->count != 0 && known->count != node.count) && rawType >= 1 && rawType <= 10;
  // Values past the end of the file leave the entry uninterpreted.
  if (valid && (node.offset > rd->file_size || bytes > rd->file_size - node.offset)) valid = false;
  // The list stays ascending; a tag met twice keeps its first entry.
  auto at = std::lower_bound(rd->tags.begin(), rd->tags.end(), node.tag,
                             [](const TIFFRD_tag& t, std::uint16_t tag) { return t.tag < tag; });
  // A repeated tag is dropped before the count test, so a damaged second copy cannot fail a
  // directory whose first copy was good.
  if (at != rd->tags.end() && at->tag == node.tag) return true;
  // A tag that shapes the pixel data with another count than its definition is damage the
  // reader cannot step over: read as absent it would decode the data another way.
  if (IsKnown(known) && known->count != 0 && known->count != node.count && ShapesPixels(node.tag)) {
    Error(rd, __LINE__, "%s has %u values, %u expected", known->name, node.count, known->count);
    return false;
  }
  try {
    // Unknown and invalid entries are listed too. That is how the ICC profile (34675) and tag
    // 34377, which are not in the table of known tags, can be found later. The iterator is renewed
    // because the insertion may move the list, and node must not be used after the move.
    at = rd->tags.insert(at, std::move(node));
  } catch (const std::bad_alloc&) {
    Error(rd, __LINE__, "no memory for new tiff_tag_list item");
    return false;
  }
  if (rd->params.verbosity >= 3) PrintEntry(rd, *at, known, valid);
  if (!valid) return true;
  return Interpret(rd, *at);
}

// 1 when a directory was read, 0 when there is none, -1 on failure.
int TIFFRD_read_ifd(TIFFRD* rd) {
  // Clearing comes first, so after a failure or at the end of the chain the record holds defaults
  // rather than the values of the directory before.
  ClearDirectory(rd);
  std::uint8_t word[4];
  // next_ifd_pointer is the position of the four-byte link, not of the directory: 4 in the file
  // header at first, later the four bytes behind the entries just read. A link of 0 ends the
  // chain.
  if (!ReadAt(rd, rd->next_ifd_pointer, word, 4)) {
    Error(rd, __LINE__, "read error : read_long");
    return -1;
  }
  const std::uint32_t offset = Get32(rd, word);
  if (offset == 0) return 0;
  // A damaged file can link back to an earlier directory; without the list TIFFRD_next_fp_part
  // could walk round for ever. Such a chain ends quietly with 0, as if the link had been zero, and
  // the directories read so far stay usable.
  if (std::find(rd->visited_ifds.begin(), rd->visited_ifds.end(), offset) != rd->visited_ifds.end() ||
      rd->visited_ifds.size() >= TIFFRD_MAX_DIRECTORIES) {
    Info(rd, "directory chain returns to the directory at %u: no further directories", offset);
    return 0;
  }
  rd->visited_ifds.push_back(offset);
  std::uint8_t countBytes[2];
  if (!ReadAt(rd, offset, countBytes, 2)) {
    Error(rd, __LINE__, "read error : read_short (directory at %u past the end of the file)", offset);
    return -1;
  }
  const std::uint32_t entries = Get16(rd, countBytes);
  // Each entry has 12 bytes and two bytes of count stand in front. A directory at 8 with 10
  // entries runs to 8 + 2 + 120 = 130, where the next link stands. The sum is made in 64 bits, so
  // an offset near the top of the 32-bit range cannot wrap past the length test.
  const std::uint64_t block = 12ull * entries;
  if (entries > TIFFRD_MAX_ENTRIES || offset + 2ull + block > rd->file_size) {
    Error(rd, __LINE__, "directory at %u: %u entries pass the end of the file", offset, entries);
    return -1;
  }
  rd->next_ifd_pointer = offset + 2ull + block;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(block));
  if (!ReadAt(rd, offset + 2ull, raw.data(), raw.size())) {
    Error(rd, __LINE__, "read error : read_short");
    return -1;
  }
  for (std::uint32_t e = 0; e < entries; ++e)
    if (!TIFFRD_read_dir_entry(rd, raw.data() + 12 * e, offset + 2ull + 12ull * e)) return -1;
  // BitsPerSample holds one value per sample (the first is used), or one value for all of them
  // as some writers store it; any other count is damage.
  if (const TIFFRD_tag* bits = FindTag(rd, 258); bits && bits->count != rd->samples_per_pixel && bits->count != 1) {
    Error(rd, __LINE__, "BitsPerSample has %u values, %u expected", bits->count, rd->samples_per_pixel);
    return -1;
  }
  // The palette must cover all values a sample can take, so its size comes from the depth, 256 for
  // 8 bits, and replaces the count taken from the ColorMap. CheckImage then rejects a ColorMap
  // that is shorter. The limit of 16 bits keeps the shift small.
  if (rd->photometric == 3 && rd->bits_per_sample <= 16) rd->palette_entries = 1u << rd->bits_per_sample;
  // LZW with horizontal differencing gets a compression code of its own, which is passed on to the
  // expander. TIFFRD_get_ct_line undoes the predictor itself under Deflate only, so the two cases
  // must stay apart or the differences would be summed twice.
  if (rd->compression == 5 && rd->predictor == 2) rd->compression = TIFFEXPD_LZW_DIFF;
  // Images of one ink are always read as single-plane data.
  if (rd->image_width == 0 || rd->image_width > TIFFRD_MAX_WIDTH) {
    Error(rd, __LINE__, "ImageWidth %u out of range (1 to %u)", rd->image_width, TIFFRD_MAX_WIDTH);
    return -1;
  }
  if (rd->samples_per_pixel == 0 || rd->samples_per_pixel > TIFFRD_MAX_CHANNELS) {
    Error(rd, __LINE__, "SamplesPerPixel %u out of range (1 to %d)", rd->samples_per_pixel, TIFFRD_MAX_CHANNELS);
    return -1;
  }
  // The strip layout is used whenever strip byte counts exist or one of the tile tables is
  // missing. What lies below is reached only for tiles, and a directory missing both layouts is
  // caught later by CheckImage.
  if (rd->has_strip_byte_counts || rd->tile_offsets.empty() || rd->tile_byte_counts.empty()) return 1;
  // A tiled directory.
  if (rd->tile_width == 0 || rd->tile_length == 0 || rd->tile_width > TIFFRD_MAX_WIDTH) {
    Error(rd, __LINE__, "tile size %u x %u out of range", rd->tile_width, rd->tile_length);
    return -1;
  }
  rd->tiled = true;
  // Rounded up, since a partly filled tile still counts: 1000 pixels in tiles of 256 need (1000 +
  // 255) / 256 = 4 tiles. The sum is made in 64 bits so that a large tile size cannot wrap it.
  rd->tiles_across = static_cast<std::uint32_t>((std::uint64_t{rd->image_width} + rd->tile_width - 1) / rd->tile_width);
  rd->tiles_down =
      static_cast<std::uint32_t>((std::uint64_t{rd->image_length} + rd->tile_length - 1) / rd->tile_length);
  if (rd->tiles_across > TIFFRD_MAX_TILES_ACROSS) {
    Error(rd, __LINE__, "Max. number of TilesAcross exceeded!!");
    return -1;
  }
  // The full rows of tiles that the offsets table really covers, as opposed to tiles_down, which
  // the image needs. TIFFRD_get_lp_line stops at this number.
  rd->tile_rows = static_cast<std::uint32_t>(rd->tile_offsets.size() / rd->tiles_across);
  // Expanders and buffers left from an earlier directory were made for other widths, so they are
  // released here and built anew by StartLp.
  for (TIFFEXPD* x : rd->expanders) TIFFEXPD_free(x);
  rd->expanders.clear();
  rd->read_buf.clear();
  rd->consumed.assign(rd->tiles_across, 0);
  const std::int32_t size = rd->params.read_buffer_size > 0 ? rd->params.read_buffer_size : TIFFRD_DEFAULT_READ_BUFFER;
  // All tiles of a row are open at the same time, each with its own buffer, so the size is shared
  // out, rounded down to a multiple of 4 and kept at 64 or more. With 98304 bytes and 4 tiles
  // across, each gets 98304 / 16 * 4 = 24576.
  rd->params.read_buffer_size =
      std::max<std::int32_t>(size / (4 * static_cast<std::int32_t>(rd->tiles_across)) * 4, 64);
  Info(rd, "Tiled Image (%d tiles across x %d tiles down)", static_cast<int>(rd->tiles_across),
       static_cast<int>(rd->tiles_down));
  return 1;
}

void TIFFRD_set_kind(TIFFRD* rd) {
  // The order of the tests matters. fp_flag wins over everything; the compression picks LP or HC;
  // one-bit black and white data is LP whatever the compression said; and a missing photometric
  // value ends in the unknown kind before the depth is judged. What remains other than LP must
  // have 8 bits per sample.
  if (rd->fp_flag) {
    rd->kind = TIFFRD_KIND_FP;
    return;
  }
  rd->kind = TIFFRD_KIND_CT;
  if (rd->compression == 32896 || rd->compression == 32898) rd->kind = TIFFRD_KIND_LP;
  if (rd->compression == 32897) rd->kind = TIFFRD_KIND_HC;
  if ((rd->photometric == 0 || rd->photometric == 1) && rd->bits_per_sample == 1) rd->kind = TIFFRD_KIND_LP;
  if (rd->photometric == 0xFFFF) {
    rd->kind = TIFFRD_KIND_UNKNOWN;
    return;
  }
  if (rd->kind != TIFFRD_KIND_LP && rd->bits_per_sample != 8)
    Error(rd, __LINE__, "contains %d bits per sample, only 8 bits are supported",
          static_cast<int>(rd->bits_per_sample));
}

// The words are made to be printed directly before "compressed", so 1 gives "Uncompressed" and 5
// gives "LZW compressed". An unknown code leaves just "compressed".
const char* CompressionWord(std::uint32_t c) {
  switch (c) {
    case 1:
      return "Un";
    case 2:
      return "CCITT group-3 ";
    case 3:
      return "CCITT group-3 T4-encoding";
    case 4:
      return "CCITT group-4 ";
    case 5:
      return "LZW ";
    case 6:
      return "JPEG ";
    case 8:
    case 32946:
      return "Deflate ";
    case TIFFEXPD_LZW_DIFF:
      return "Differencing LZW ";
    case 32773:
      return "Pack bits ";
    case 32895:
      return "IT8 raster padding ";
    case 32896:
      return "IT8 LW runlen ";
    case 32897:
      return "IT8 HC runlen ";
    case 32898:
      return "IT8 BL runlen ";
    default:
      return "";
  }
}

// The strip or tile table against the image and the file: as many pieces as the image's rows
// (and planes) need, each inside the file, and uncompressed pieces long enough for their rows.
// A table that does not agree would deliver lines the file does not hold.
void CheckDataTable(TIFFRD* rd) {
  const std::uint64_t width = rd->image_width, length = rd->image_length, spp = rd->samples_per_pixel;
  const bool tiled = rd->tiled;
  const std::vector<std::uint32_t>& offsets = tiled ? rd->tile_offsets : rd->strip_offsets;
  const std::vector<std::uint32_t>& counts = tiled ? rd->tile_byte_counts : rd->strip_byte_counts;
  const char* piece = tiled ? "tile" : "strip";
  std::uint64_t expected = 0, rows = 0;
  if (tiled) {
    expected = std::uint64_t{rd->tiles_across} * rd->tiles_down;
    rows = rd->tile_length;
  } else {
    // Rounded up as for tiles: 1000 lines at 64 rows per strip need 16 strips, and with four
    // separate planes 4 * 16 = 64. The table must hold exactly that number, not merely enough.
    rows = rd->rows_per_strip == 0 ? 1 : rd->rows_per_strip;
    expected = (length + rows - 1) / rows;
  }
  const bool separate = rd->planar_config == 2 && spp > 1;
  if (separate) expected *= spp;
  if (offsets.size() != expected) {
    Error(rd, __LINE__, "%s offsets hold %u %ss, the image needs %llu (%llu lines, %llu rows per %s)",
          tiled ? "Tile" : "Strip", static_cast<unsigned>(offsets.size()), piece,
          static_cast<unsigned long long>(expected), static_cast<unsigned long long>(length),
          static_cast<unsigned long long>(rows), piece);
    return;
  }
  // Bytes of one row of a piece when the data are not compressed.
  const std::uint64_t unit = std::uint64_t{1} << rd->raster_padding;
  // Rounds a row up to the padding unit, a power of two: a padding value of 2 gives a unit of 4,
  // so 10 bytes become 12. CheckImage has limited the padding to 12 before calling, so the shift
  // stays small.
  auto roundUp = [&](std::uint64_t n) { return (n + unit - 1) / unit * unit; };
  const std::uint64_t pieceWidth = tiled ? rd->tile_width : width;
  std::uint64_t rowBytes = 0;
  // The three layouts pad differently. With 10 pixels, 4 samples and a unit of 4, a separate plane
  // has rows of 12 bytes, line-interleaved data 4 * 12 = 48, and pixel-interleaved data 40. Other
  // depths leave 0, which switches the row-length test off below.
  if (rd->bits_per_sample == 8) {
    if (separate)
      rowBytes = roundUp(pieceWidth);
    else if (rd->planar_config == 32768)
      rowBytes = spp * roundUp(pieceWidth);
    else
      rowBytes = roundUp(pieceWidth * spp);
  } else if (rd->bits_per_sample == 1) {
    rowBytes = (pieceWidth * spp + 7) / 8;
  }
  const bool uncompressed = rd->compression == 1 && rd->kind != TIFFRD_KIND_HC;
  // Separate planes are stored one after the other, so a strip's place within its own plane is its
  // number modulo this value.
  const std::uint64_t perPlane = separate ? expected / spp : expected;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    // counts may be indexed with the offset's number only because CheckImage has already refused a
    // table of byte counts shorter than the offsets.
    const std::uint64_t start = offsets[i], bytes = counts[i];
    if (start > rd->file_size || bytes > rd->file_size - start) {
      Error(rd, __LINE__, "%s %u at %llu with %llu bytes passes the end of the file (%llu bytes)", piece,
            static_cast<unsigned>(i), static_cast<unsigned long long>(start), static_cast<unsigned long long>(bytes),
            static_cast<unsigned long long>(rd->file_size));
      return;
    }
    if (!uncompressed || rowBytes == 0) continue;
    // The rows a strip holds: the last strip of a plane holds the rest of the image.
    std::uint64_t held = rows;
    if (!tiled) {
      const std::uint64_t first = (i % perPlane) * rows;
      held = std::min(rows, length - std::min(first, length));
    }
    if (bytes < held * rowBytes) {
      Error(rd, __LINE__, "%s %u holds %llu bytes, its %llu rows need %llu", piece, static_cast<unsigned>(i),
            static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(held),
            static_cast<unsigned long long>(held * rowBytes));
      return;
    }
  }
}

// Checks that make the lines readable: the data location, the palette, the channels.
void CheckImage(TIFFRD* rd) {
  // Other kinds deliver no lines, so their data tables are not judged. The order of the tests
  // below matters: CheckDataTable runs last, because it relies on the counts and the padding
  // having passed.
  if (rd->kind != TIFFRD_KIND_LP && rd->kind != TIFFRD_KIND_CT && rd->kind != TIFFRD_KIND_HC) return;
  const bool strips = !rd->strip_offsets.empty() && rd->has_strip_byte_counts;
  const bool tiles = !rd->tile_offsets.empty() && !rd->tile_byte_counts.empty();
  if (!strips && !tiles) {
    // A single strip may come without its byte count; the length is then worked out from the image
    // size. For 100 by 50 pixels with 3 samples of 8 bits that is 15000 bytes. With several strips
    // this is not possible and the data location counts as missing.
    if (rd->strip_offsets.size() == 1) {
      const std::uint64_t w = rd->image_width, l = rd->image_length, s = rd->samples_per_pixel;
      const std::uint64_t count = rd->bits_per_sample == 8 ? l * w * s : l * ((w * s + 7) / 8);
      rd->strip_byte_counts.assign(1, static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu)));
      rd->has_strip_byte_counts = true;
    } else {
      Error(rd, __LINE__, "Tags for data location are missing!!");
      return;
    }
  }
  if (rd->photometric == 3) {
    if (rd->color_map.empty()) {
      Error(rd, __LINE__, "No ColorMap tag for palette-color image!!");
      return;
    }
    // Samples are used directly as palette indices, so a map with fewer entries than the depth
    // allows would be read past its end.
    if (rd->color_map.size() / 3 < rd->palette_entries) {
      Error(rd, __LINE__, "ColorMap holds %u entries, the palette needs %u",
            static_cast<unsigned>(rd->color_map.size() / 3), rd->palette_entries);
      return;
    }
  }
  if (rd->photometric == 2 && rd->samples_per_pixel < 3) {
    Error(rd, __LINE__, "Invalid samples_per_pixel for RGB image (min. is 3)!!");
    return;
  }
  if (rd->photometric == 5 && rd->samples_per_pixel < rd->number_of_inks) {
    Error(rd, __LINE__, "Invalid samples_per_pixel for %u inks", rd->number_of_inks);
    return;
  }
  if (rd->strip_byte_counts.size() < rd->strip_offsets.size() && !rd->tiled) {
    Error(rd, __LINE__, "StripByteCounts holds %u values for %u strips",
          static_cast<unsigned>(rd->strip_byte_counts.size()), static_cast<unsigned>(rd->strip_offsets.size()));
    return;
  }
  if (rd->tiled && rd->tile_byte_counts.size() < rd->tile_offsets.size()) {
    Error(rd, __LINE__, "TileByteCounts holds %u values for %u tiles",
          static_cast<unsigned>(rd->tile_byte_counts.size()), static_cast<unsigned>(rd->tile_offsets.size()));
    return;
  }
  // The padding is used as a shift count here and in TIFFRD_prepare_ct; 12 gives a unit of 4096
  // bytes.
  if (rd->raster_padding > 12) {
    Error(rd, __LINE__, "IT8_RasterPadding %u out of range", rd->raster_padding);
    return;
  }
  CheckDataTable(rd);
}

// --- Feeding the expanders. ---

long TIFFRD_fill_input(void* context, long column, const std::uint8_t** data) {
  // The expanders fetch their compressed data here. Each call hands out the next part of the
  // current strip, or of the current tile in the given column, and returns its length, 0 at the
  // end of the data or -1 on an error. With 0 and -1 the data pointer still refers to two zero
  // bytes, not to nothing.
  auto* rd = static_cast<TIFFRD*>(context);
  static const std::uint8_t zeros[2] = {0, 0};
  *data = zeros;
  std::size_t index = 0;
  const std::vector<std::uint32_t>* offsets = &rd->strip_offsets;
  const std::vector<std::uint32_t>* counts = &rd->strip_byte_counts;
  if (rd->tiled) {
    // Tiles are numbered row by row: tile row 2, column 1 with 4 tiles across is tile 9. For
    // strips the column is 0 and current_strip alone decides.
    index = std::size_t{rd->tile_row} * rd->tiles_across + static_cast<std::size_t>(column);
    offsets = &rd->tile_offsets;
    counts = &rd->tile_byte_counts;
  } else {
    index = rd->current_strip;
  }
  if (column < 0 || static_cast<std::size_t>(column) >= rd->consumed.size() ||
      static_cast<std::size_t>(column) >= rd->read_buf.size())
    return 0;
  if (index >= offsets->size() || index >= counts->size()) return 0;
  const std::uint64_t start = (*offsets)[index];
  std::uint64_t length = (*counts)[index];
  // Data past the end of the file (checked at the open; a file that shrank since) cannot be read.
  if (start > rd->file_size || length > rd->file_size - start) {
    Error(rd, __LINE__, "read error : read_a_byte LP-mode");
    return -1;
  }
  // Bytes of this strip or tile already handed out. Whoever moves to the next strip or tile row
  // must set this to 0 before restarting the expander, or the new data would be entered in the
  // middle.
  std::uint64_t& used = rd->consumed[static_cast<std::size_t>(column)];
  if (used >= length) return 0;
  std::vector<std::uint8_t>& buffer = rd->read_buf[static_cast<std::size_t>(column)];
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - used));
  if (!ReadAt(rd, start + used, buffer.data(), n)) {
    Error(rd, __LINE__, "read error : read_a_byte LP-mode");
    return -1;
  }
  // Fill order 2 stores the first pixel in the lowest bit, so each byte is mirrored by swapping
  // halves, then pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
  if (rd->fill_order == 2) {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t b = buffer[i];
      b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
      b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
      b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
      buffer[i] = b;
    }
  }
  used += n;
  *data = buffer.data();
  return static_cast<long>(n);
}

// Errors of an expander set the record's flag through Report, under the module name "tiffexpd";
// other messages only reach the information callback.
void ExpanderReport(void* context, int isError, int line, const char* text) {
  auto* rd = static_cast<TIFFRD*>(context);
  if (isError)
    Report(rd, "tiffexpd", line, text);
  else if (rd->params.info)
    rd->params.info(rd->params.user_data, rd, text);
}

void ColourReport(void* context, const char* text, int /*line*/) {
  // Without the colour-management system a conversion converts nothing; the reader goes on.
  auto* rd = static_cast<TIFFRD*>(context);
  Info(rd, "%s", text);
}

bool MakeExpander(TIFFRD* rd, int compression, long width, long pad, long samples, long capacity, long column) {
  try {
    // Buffer and counter are in place before the expander is created and started, since
    // TIFFRD_fill_input gives no data for a column that lacks them.
    if (rd->read_buf.size() <= static_cast<std::size_t>(column))
      rd->read_buf.resize(static_cast<std::size_t>(column) + 1);
    rd->read_buf[static_cast<std::size_t>(column)].resize(static_cast<std::size_t>(rd->params.read_buffer_size));
    if (rd->consumed.size() <= static_cast<std::size_t>(column))
      rd->consumed.resize(static_cast<std::size_t>(column) + 1, 0);
  } catch (const std::bad_alloc&) {
    Error(rd, __LINE__, "no memory for read_buf");
    return false;
  }
  TIFFEXPD* e = TIFFEXPD_new(compression, width, pad, samples, capacity, rd->t4_options, column, rd, TIFFRD_fill_input,
                             ExpanderReport);
  if (!e) {
    if (!rd->error_flag) Error(rd, __LINE__, "no memory for expand library");
    return false;
  }
  // The expander joins the list before it is started, so TIFFRD_close frees it even when the start
  // fails. The list is indexed by column, which holds only as long as the columns are created in
  // ascending order from 0.
  rd->expanders.push_back(e);
  rd->consumed[static_cast<std::size_t>(column)] = 0;
  return TIFFEXPD_start(e) == 1;
}

// --- CT lines. ---

bool TIFFRD_prepare_ct(TIFFRD* rd) {
  // The inks are sorted first, so that from here on channel[k] tells in which sample of a pixel
  // ink k is found.
  if (!RgbOrder(rd)) CmykOrder(rd);
  // Exchanging the dots turns the ramp round, and the table must be rebuilt afterwards. A second
  // run would turn it back again; TIFFRD_get_ct_line therefore calls StartCt only while
  // ct_prepared is unset.
  if (rd->min_is_black) std::swap(rd->dot_0, rd->dot_100);
  TIFFRD_build_value_table(rd);
  const std::uint64_t unit = std::uint64_t{1} << rd->raster_padding;
  auto roundUp = [&](std::uint64_t n) { return (n + unit - 1) / unit * unit; };
  const std::uint64_t w = rd->image_width, spp = rd->samples_per_pixel;
  std::uint32_t inks = rd->palette_as_lp ? 1 : rd->number_of_inks;
  if (rd->photometric == 3) inks = 1;  // palette indices: one sample
  for (std::uint32_t k = 0; k < inks; ++k) {
    // A channel at or beyond the number of samples would be read from the next pixel or past the
    // end of the line buffer.
    if (rd->channel[k] >= spp) {
      Error(rd, __LINE__, "Invalid samples_per_pixel: ink %u lies in channel %u of %u", k, rd->channel[k],
            static_cast<unsigned>(spp));
      return false;
    }
  }
  std::uint64_t line = 0;
  std::uint32_t config = rd->planar_config;
  // With one sample per pixel all layouts are the same. Treating it as pixel-interleaved also lets
  // a single plane be compressed, which StartCt refuses for separate planes.
  if (inks == 1 && spp == 1) config = 1;
  rd->chunky = rd->planar = rd->line_interleaved = 0;
  if (config == 1) {
    // One line holds all samples of all pixels, with padding at its end only: 10 pixels of 3
    // samples with a unit of 4 take 30 bytes and 2 of padding. Neighbouring inks lie 1 byte apart
    // and neighbouring pixels one full set of samples.
    rd->chunky = 1;
    line = roundUp(w * spp);
    rd->line_pad = static_cast<std::uint32_t>(line - w * spp);
    rd->plane_stride = 1;
    rd->pixel_stride = static_cast<std::uint32_t>(spp);
  } else if (config == 2) {
    rd->planar = 1;
    line = roundUp(w);
    rd->line_pad = static_cast<std::uint32_t>(line - w);
    rd->pixel_stride = 1;
    rd->plane_stride = 0;
    // The strips are shared evenly among the planes, and each share must cover the image: 12
    // strips for 4 planes leave 3 each, just enough for 1000 lines at 400 rows per strip.
    rd->strips_per_plane = rd->strip_count / rd->samples_per_pixel;
    const std::uint64_t rps = rd->rows_per_strip == 0 ? 1 : rd->rows_per_strip;
    if (rd->strips_per_plane == 0 || rd->strips_per_plane < (std::uint64_t{rd->image_length} + rps - 1) / rps) {
      Error(rd, __LINE__, "Missing data: %u strips for %u planes", rd->strip_count, rd->samples_per_pixel);
      return false;
    }
  } else if (config == 32768) {
    // A line holds one padded row for each sample, one behind the other. With 10 pixels, 4 samples
    // and a unit of 4 the rows start 12 bytes apart and the line has 48 bytes.
    rd->line_interleaved = 1;
    line = spp * roundUp(w);
    rd->line_pad = static_cast<std::uint32_t>(roundUp(w) - w);
    rd->plane_stride = static_cast<std::uint32_t>(roundUp(w));
    rd->pixel_stride = 1;
  } else {
    Error(rd, __LINE__, "PlanarConfiguration %u not supported on CT", config);
    return false;
  }
  // The length is still in 64 bits here; the limit must be tested before it is narrowed for
  // line_bytes and used for the allocation.
  if (line > TIFFRD_MAX_LINE_BYTES) {
    Error(rd, __LINE__, "a CT line of %llu bytes is too long", static_cast<unsigned long long>(line));
    return false;
  }
  rd->line_bytes = static_cast<std::uint32_t>(line);
  try {
    rd->ct_buf.assign(rd->line_bytes, 0);
  } catch (const std::bad_alloc&) {
    Error(rd, __LINE__, "no memory for ct_buf");
    return false;
  }
  return true;
}

bool StartCt(TIFFRD* rd) {
  if (!TIFFRD_prepare_ct(rd)) return false;
  const std::uint32_t c = rd->compression;
  // Uncompressed data needs no expander, as TIFFRD_get_ct_line reads it straight from the file.
  // The same direct reading is used for separate planes, which is why each compression below is
  // turned down for them.
  if (c != 1) {
    if (c == 5 || c == TIFFEXPD_LZW_DIFF || c == 8 || c == 32946) {
      if (rd->planar) {
        Error(rd, __LINE__, "%s compression not supported on plane interleaved CT",
              (c == 8 || c == 32946) ? "Deflate" : "LZW");
        return false;
      }
    } else if (c == 32773) {
      if (rd->planar) {
        Error(rd, __LINE__, "Packbits compression not supported on plane interleaved CT");
        return false;
      }
    } else if (c == 32897) {
      if (rd->planar || rd->line_interleaved) {
        Error(rd, __LINE__, "IT8 RLE compression not allowed on line or plane interleaved CT");
        return false;
      }
    } else {
      Error(rd, __LINE__, "This compression not supported on CT");
      return false;
    }
    // For line-interleaved data the padding lies inside the line, behind each ink's row, so the
    // expander is told of one plain row of line_bytes samples without padding. In the example of
    // 48 bytes it gets width 48, one sample and padding 0.
    const long width = rd->line_interleaved ? static_cast<long>(rd->line_bytes) : static_cast<long>(rd->image_width);
    const long samples = rd->line_interleaved ? 1 : static_cast<long>(rd->samples_per_pixel);
    const long pad = rd->line_interleaved ? 0 : static_cast<long>(rd->line_pad);
    if (!MakeExpander(rd, static_cast<int>(c), width, pad, samples, 0, 0)) return false;
  }
  // Only lines of three or four inks are converted. Palette images read as LP are left out because
  // TIFFRD_get_color_table converts their palette instead of the pixels.
  if (rd->color_conversion && !rd->palette_as_lp && (rd->number_of_inks == 3 || rd->number_of_inks == 4)) {
    std::vector<std::uint8_t> profile;
    if (TIFFRD_tag* icc = FindTag(rd, 34675); icc && LoadValues(rd, *icc)) profile = icc->values;
    std::int32_t outputs = 4;
    rd->colour = TIFCOL_new(rd->params.color_process, rd->source_process.c_str(), rd->second_name.c_str(),
                            rd->third_name.c_str(), profile.empty() ? nullptr : profile.data(),
                            static_cast<std::uint32_t>(profile.size()), rd->conversion_params[0],
                            rd->conversion_params[1], rd->conversion_params[2],
                            static_cast<std::int32_t>(rd->image_width), static_cast<std::int32_t>(rd->number_of_inks),
                            &outputs, rd->params.ct_out_0, rd->params.ct_out_100, rd, ColourReport);
  }
  rd->ct_prepared = true;
  return true;
}

// The strip holding 'line', checked against both tables.
bool StripAt(TIFFRD* rd, std::uint64_t strip, std::uint64_t& offset) {
  // Both tables are tested although only the offset is returned, so a strip without a byte count
  // is refused as well.
  if (strip >= rd->strip_offsets.size() || strip >= rd->strip_byte_counts.size()) {
    Error(rd, __LINE__, "Missing data");
    return false;
  }
  offset = rd->strip_offsets[static_cast<std::size_t>(strip)];
  return true;
}

// --- Opening and closing. ---

// Sets up a new record from the parameter block and the colour-conversion arguments: the read
// buffer size (98304 when not given), the output values, callbacks and user data, whether colour
// conversion is active (a colour process in the block, or the third name with the integer or the
// second name) and the base name of the file.
void TIFFRD_init(TIFFRD* rd, const TIFFRD_params* params, std::int32_t integer, const char* source_process,
                 const char* second_name, const char* third_name, std::int32_t p1, std::int32_t p2, std::int32_t p3) {
  rd->params = *params;
  // The names are fixed arrays copied from the caller's block; the last byte is forced to zero so
  // that reading them as strings ends inside the array.
  rd->params.file_name[sizeof rd->params.file_name - 1] = 0;
  rd->params.color_process[sizeof rd->params.color_process - 1] = 0;
  if (rd->params.read_buffer_size <= 0) rd->params.read_buffer_size = TIFFRD_DEFAULT_READ_BUFFER;
  rd->out_0 = params->ct_out_0;
  rd->out_100 = params->ct_out_100;
  rd->conversion_integer = integer;
  rd->conversion_params[0] = p1;
  rd->conversion_params[1] = p2;
  rd->conversion_params[2] = p3;
  const bool third = third_name && *third_name;
  if (rd->params.color_process[0] || (third && (integer || (second_name && *second_name)))) {
    rd->color_conversion = 1;
    if (source_process && *source_process) rd->source_process = source_process;
    if (second_name) rd->second_name = second_name;
    if (third_name) rd->third_name = third_name;
  }
  // The node, device, directory and name parts of the file specification: the name without
  // its extension.
  char parts[FDB_SPEC_MAX];
  const int length = path_get_part(parts, rd->params.file_name, nullptr, "NODE,DEVICE,DIRECTORY,NAME");
  rd->base_name.assign(parts, static_cast<std::size_t>(std::max(length, 0)));
  if (rd->base_name.size() > 1022) Error(rd, __LINE__, "file name too long");
}

}  // namespace

TIFFRD* TIFFRD_open(TIFFRD_params* params) { return TIFFRD_open_cms(params, 0, nullptr, nullptr, nullptr, 0, 1, 1); }

// Returns null when there are no parameters or no memory, when the file cannot be opened or is not
// TIFF, and for LP images with a compression that is not supported. A damaged directory still
// gives a record, with the error flag set: the reading calls then refuse it, and the caller must
// close it.
TIFFRD* TIFFRD_open_cms(TIFFRD_params* params, std::int32_t integer, const char* source_process,
                        const char* second_name, const char* third_name, std::int32_t p1, std::int32_t p2,
                        std::int32_t p3) {
  if (!params) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  auto* rd = new (std::nothrow) TIFFRD;
  if (!rd) {
    if (params->error) params->error(params->user_data, nullptr, "tiffread", __LINE__, "no memory for tiffrd");
    return nullptr;
  }
  TIFFRD_init(rd, params, integer, source_process, second_name, third_name, p1, p2, p3);
  rd->handle = rd->params.open ? rd->params.open(rd->params.file_name) : -1;
  if (rd->handle == -1) {
    Info(rd, "Unable to open TIFF file %s", rd->params.file_name);
    delete rd;
    return nullptr;
  }
  // Seeking to the end (whence 2) yields the length that later reads are checked against. When it
  // fails the length counts as 0, so the header cannot be read and the file is rejected.
  const std::int64_t size = rd->params.seek ? rd->params.seek(rd->handle, 0, 2) : -1;
  rd->file_size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
  std::uint8_t head[4] = {};
  const bool read = ReadAt(rd, 0, head, 4);
  const bool mark = read && ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'));
  // The magic number alone decides the byte order.
  if (mark && head[2] == 42 && head[3] == 0) {
    rd->byte_swap = 0;
  } else if (mark && head[2] == 0 && head[3] == 42) {
    rd->byte_swap = 1;
  } else {
    Info(rd, "no TIFF file");
    // The flag is cleared so that TIFFRD_close does not report a failed read for a file that is
    // simply of another type. The same is done below for an unsupported compression.
    rd->error_flag = 0;
    TIFFRD_close(rd);
    return nullptr;
  }
  rd->next_ifd_pointer = 4;
  const int got = TIFFRD_read_ifd(rd);
  if (got == 0) {
    params->kind = TIFFRD_KIND_UNKNOWN;
    rd->kind = TIFFRD_KIND_UNKNOWN;
    return rd;
  }
  if (got < 0) {
    params->kind = TIFFRD_KIND_UNKNOWN;
    return rd;
  }
  // The caller's invert setting turns the polarity round: it sets min_is_black where the file left
  // it at 0 and clears it where the file had set it.
  if (rd->min_is_black == 0)
    rd->min_is_black = params->invert ? 1 : 0;
  else if (params->invert)
    rd->min_is_black = 0;
  TIFFRD_set_kind(rd);
  // The kind must be set first, since the checks depend on it. An error found here does not stop
  // the open; it is left in the record's flag.
  CheckImage(rd);
  if (rd->kind == TIFFRD_KIND_LP || rd->kind == TIFFRD_KIND_HC) {
    // LP and HC use output values of their own. TIFFRD_init stored the CT pair, so the value table
    // has to be rebuilt after the change.
    rd->out_0 = params->lp_out_0;
    rd->out_100 = params->lp_out_100;
    TIFFRD_build_value_table(rd);
    // Room for the worst line, in which each pixel starts a new run and takes two numbers, plus
    // some reserve: 210 numbers for a width of 100. The caller's array for TIFFRD_get_lp_line has
    // to allow for the same size.
    rd->lp_capacity = 2 * rd->image_width + 10;
  }
  params->kind = rd->kind;
  if (rd->kind == TIFFRD_KIND_LP && (rd->compression == 6 || rd->compression == TIFFEXPD_LZW_DIFF)) {
    Info(rd, "%s decompression not supported on 1-bit lineart images",
         rd->compression == 6 ? "JPEG" : "Differencing LZW");
    rd->error_flag = 0;
    TIFFRD_close(rd);
    return nullptr;
  }
  if (rd->params.verbosity >= 1) {
    Info(rd, "  %s type : %ld lin x %ld pix, %2.1lf x %2.1lf %s", rd->kind == TIFFRD_KIND_LP ? "LW" : "CT",
         static_cast<long>(rd->image_length), static_cast<long>(rd->image_width), rd->x_resolution, rd->y_resolution,
         rd->resolution_unit == 3 ? "p/cm" : "p/inch");
    Info(rd, "  %scompressed", CompressionWord(rd->compression));
  }
  return rd;
}

int TIFFRD_close(TIFFRD* rd) {
  if (!rd) return -1;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  // The expanders keep the record as their callback context, so they go before the record does.
  for (TIFFEXPD* e : rd->expanders) TIFFEXPD_free(e);
  rd->expanders.clear();
  // Only a conversion that exists is freed: freeing none is reported as a caller's error.
  if (rd->colour) TIFCOL_free(rd->colour);
  rd->colour = nullptr;
  if (rd->handle != -1 && rd->params.close) rd->params.close(rd->handle);
  int result = 0;
  // The final report hands the record to the callback and therefore comes before the deletion. The
  // result is -1 if any error was flagged while the record was open, even when the last calls were
  // not made on it.
  if (rd->error_flag) {
    if (rd->params.error)
      rd->params.error(rd->params.user_data, rd, "tiffread", __LINE__, "Tiff read stopped with errors");
    result = -1;
  }
  delete rd;
  return result;
}

// Bytes per value in memory, not in the file: a SHORT takes 2 bytes on disk but 4 here, because
// TIFFRD_read_values widens it. This is the size to use with the array from
// TIFFRD_get_tag_content, and unlike DiskSize it knows the signed types.
int TIFFRD_type_size(int type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 4:
    case 8:
    case 9:
      return 4;
    case 5:
    case 10:
      return 8;
    default:
      return 0;
  }
}

int TIFFRD_get_ink_names(TIFFRD* rd, int* count, const char*** names, int* is_cmyk) {
  if (!rd) return -1;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  if (!Proceed(rd, __LINE__)) return -1;
  // A palette image read as LP has its colours converted to CMYK by TIFFRD_get_color_table, so
  // four inks are announced, without names.
  if (rd->palette_as_lp) {
    if (count) *count = 4;
    if (names) *names = nullptr;
    if (is_cmyk) *is_cmyk = 1;
    return 0;
  }
  // More than a question: when the four inks are C, M, Y and K in another order, they are sorted
  // here and the names returned below follow the new order.
  const int cmyk = CmykOrder(rd) ? 1 : 0;
  const std::uint32_t n = std::min<std::uint32_t>(rd->number_of_inks, TIFFRD_MAX_CHANNELS);
  // The pointers lead into the record, so they end with it and their texts change when another
  // directory is read. Slots behind the last ink are null.
  for (std::uint32_t k = 0; k < TIFFRD_MAX_CHANNELS; ++k) rd->ink_name_ptrs[k] = k < n ? rd->ink_names[k] : nullptr;
  if (count) *count = static_cast<int>(n);
  if (names) *names = rd->ink_name_ptrs;
  if (is_cmyk) *is_cmyk = cmyk;
  return 0;
}

int TIFFRD_next_fp_part(TIFFRD* rd, char name[1024], std::int32_t* kind, double* width_mm, double* height_mm,
                        double* x_mm, double* y_mm, int* orientation) {
  if (!rd) return -1;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  if (!Proceed(rd, __LINE__)) return -1;
  // Walks the directories after the one read by the open. LP and CT parts are each reported once,
  // and when both have been seen the walk ends without reading on; HC parts are reported whenever
  // they are met, and other directories are passed over.
  if (rd->lw_seen && rd->ct_seen) return 0;
  for (;;) {
    const int got = TIFFRD_read_ifd(rd);
    if (got <= 0) return got < 0 ? -1 : 0;
    TIFFRD_set_kind(rd);
    if (rd->error_flag) return -1;
    const char* extension = nullptr;
    if (rd->kind == TIFFRD_KIND_LP && !rd->lw_seen) {
      extension = ".ILW";
      rd->lw_seen = 1;
    } else if (rd->kind == TIFFRD_KIND_CT && !rd->ct_seen) {
      extension = ".ICT";
      rd->ct_seen = 1;
    } else if (rd->kind == TIFFRD_KIND_HC) {
      extension = ".IHC";
    }
    if (!extension) continue;
    // Resolution and position are given per centimetre or per inch, so the factor turns them into
    // millimetres: 3000 pixels at 300 per inch are 10 * 25.4 = 254 mm. A resolution that is not
    // positive gives a size of 0 rather than a division by zero.
    const double factor = rd->resolution_unit == 3 ? 10.0 : 25.4;
    double w = rd->x_resolution > 0 ? rd->image_width / rd->x_resolution * factor : 0;
    double h = rd->y_resolution > 0 ? rd->image_length / rd->y_resolution * factor : 0;
    double x = rd->x_position * factor, y = rd->y_position * factor;
    static const int codes[] = {0, 4, 6, 2, 1, 5, 7, 3};
    const int code = rd->orientation >= 1 && rd->orientation <= 8 ? codes[rd->orientation - 1] : 0;
    // From orientation 5 on rows and columns change places, so width and height are exchanged, and
    // the position with them.
    if (rd->orientation >= 5) {
      std::swap(w, h);
      std::swap(x, y);
    }
    const std::string derived = rd->base_name + extension;
    // The array carries two strings: the file name made here and, behind its zero byte, the image
    // description. Clearing it all first makes the second string empty when none is stored.
    std::memset(name, 0, 1024);
    std::snprintf(name, 1024, "%s", derived.c_str());
    const std::size_t slash = derived.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? derived : derived.substr(slash + 1);
    // The description is added only when it says something other than the file name itself and
    // fits with its terminator. After the 7 characters of "job.ICT" it starts at byte 8.
    if (rd->has_description && rd->image_description != leaf &&
        derived.size() + 1 + rd->image_description.size() < 1024)
      std::memcpy(name + derived.size() + 1, rd->image_description.c_str(), rd->image_description.size() + 1);
    if (kind) *kind = rd->kind;
    if (width_mm) *width_mm = w;
    if (height_mm) *height_mm = h;
    if (x_mm) *x_mm = x;
    if (y_mm) *y_mm = y;
    if (orientation) *orientation = code;
    return 1;
  }
}

int TIFFRD_get_tag_content(TIFFRD* rd, int tag, int* type, std::uint32_t* count, void** values) {
  if (!rd) return -1;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  if (!Proceed(rd, __LINE__)) return -1;
  TIFFRD_tag* node = FindTag(rd, tag);
  if (!node || !LoadValues(rd, *node)) return -1;
  if (type) *type = node->type;
  if (count) *count = node->count;
  if (values) {
    // The caller owns this copy and releases it with free. At least one byte is requested, because
    // malloc(0) may return null and would look like a lack of memory.
    void* copy = std::malloc(std::max<std::size_t>(node->values.size(), 1));
    if (!copy) {
      Error(rd, __LINE__, "no memory for malloc in TIFFRD_get_tag_content");
      return -1;
    }
    if (!node->values.empty()) std::memcpy(copy, node->values.data(), node->values.size());
    *values = copy;
  }
  return 0;
}

int TIFFRD_find_photoshop_tag(TIFFRD* rd, std::uint32_t* offset, std::uint32_t* length) {
  if (!rd) return 0;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  TIFFRD_tag* node = FindTag(rd, 34377);
  if (!node) return 0;
  const std::uint64_t bytes = std::uint64_t{node->count} * static_cast<std::uint64_t>(TIFFRD_type_size(node->type));
  // A block that does not lie inside the file is not offered.
  if (node->offset > rd->file_size || bytes > rd->file_size - node->offset) return 0;
  if (offset) *offset = node->offset;
  if (length) *length = static_cast<std::uint32_t>(bytes);
  return 1;
}

int TIFFRD_has_icc_profile(TIFFRD* rd) {
  if (!rd) return 0;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  return FindTag(rd, 34675) ? 1 : 0;
}

// --- Lines. ---

int TIFFRD_select_read_kind(TIFFRD* rd, std::int32_t* kind) {
  if (!rd) return -1;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  if (!Proceed(rd, __LINE__)) return -1;
  // Switches a palette image to runs of palette indices. Call it before the first line, since the
  // line set-up looks at palette_as_lp. The LP output values, the rebuilt table and lp_capacity
  // are set here because the open prepares them only for images that are LP or HC from the start.
  if (rd->kind == TIFFRD_KIND_CT && rd->photometric == 3) {
    rd->palette_as_lp = 1;
    rd->out_0 = rd->params.lp_out_0;
    rd->out_100 = rd->params.lp_out_100;
    TIFFRD_build_value_table(rd);
    rd->color_count = 256;
    rd->lp_capacity = 2 * rd->image_width + 10;
    if (kind) *kind = TIFFRD_KIND_LP;
    Info(rd, "  Palette CT --> LP : %ld lin x %ld pix, %2.1lf x %2.1lf %s", static_cast<long>(rd->image_length),
         static_cast<long>(rd->image_width), rd->x_resolution, rd->y_resolution,
         rd->resolution_unit == 3 ? "p/cm" : "p/inch");
    return 0;
  }
  if (kind) *kind = rd->kind;
  return 0;
}

namespace {

// One plane out of a raw line: every stride-th byte, through the value table when one is
// given. The common layouts (planes of consecutive bytes, 1 to 4 interleaved samples) get loops
// of their own that the compiler can unroll.
template <int Stride>
void MapFixed(std::uint8_t* out, const std::uint8_t* src, std::uint32_t width, const std::uint8_t* vt) {
  if (vt) {
    for (std::uint32_t i = 0; i < width; ++i) out[i] = vt[src[std::size_t{i} * Stride]];
  } else {
    for (std::uint32_t i = 0; i < width; ++i) out[i] = src[std::size_t{i} * Stride];
  }
}

void MapPlane(std::uint8_t* out, int step, const std::uint8_t* src, std::uint32_t stride, std::uint32_t width,
              const std::uint8_t* vt) {
  // The step is the distance between pixels in the output, the stride the distance in the raw
  // line. Only output without gaps takes the fixed loops; all else goes through the general loop
  // below.
  if (step == 1) {
    switch (stride) {
      case 1:
        MapFixed<1>(out, src, width, vt);
        return;
      case 2:
        MapFixed<2>(out, src, width, vt);
        return;
      case 3:
        MapFixed<3>(out, src, width, vt);
        return;
      case 4:
        MapFixed<4>(out, src, width, vt);
        return;
      default:
        break;
    }
  }
  for (std::uint32_t i = 0; i < width; ++i) {
    const std::uint8_t v = src[std::size_t{i} * stride];
    out[std::size_t{i} * static_cast<std::size_t>(step)] = vt ? vt[v] : v;
  }
}

// Whether the planes asked for are the pixels of the raw line as they are: every sample of a
// pixel in its order, interleaved as in the file, and the value table (where it applies) the
// identity. The line is then one copy.
bool SameInterleaving(const TIFFRD* rd, std::uint8_t* const* planes, int pixel_step, int plane_count, int map_extra) {
  // The step must equal both the number of planes and the samples per pixel, so that no byte of
  // the raw pixel is left out or added. For RGB this means planes at p, p + 1 and p + 2 with a
  // step of 3.
  if (plane_count < 1 || pixel_step != plane_count || rd->plane_stride != 1 ||
      rd->pixel_stride != static_cast<std::uint32_t>(pixel_step))
    return false;
  for (int k = 0; k < plane_count; ++k)
    if (rd->channel[k] != static_cast<std::uint32_t>(k) || planes[k] != planes[0] + k) return false;
  // With no inks and no mapping of extra samples the value table is not applied to any plane, so
  // its contents do not matter.
  if (rd->number_of_inks == 0 && !map_extra) return true;
  for (int v = 0; v < 256; ++v)
    if (rd->value_table[v] != v) return false;
  return true;
}

}  // namespace

int TIFFRD_get_ct_line(TIFFRD* rd, std::uint8_t** planes, int pixel_step, int plane_count, int map_extra) {
  if (!rd) return -1;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  if (!Proceed(rd, __LINE__)) return -1;
  if (rd->kind != TIFFRD_KIND_CT && rd->kind != TIFFRD_KIND_HC) {
    Error(rd, __LINE__, "This image is not read as CT");
    return -1;
  }
  if (rd->tiled) {
    Error(rd, __LINE__, "Conversion of tiled image to CT is not supported yet");
    return -1;
  }
  if (rd->current_line >= rd->image_length) {
    Error(rd, __LINE__, "line %u lies past the last line", rd->current_line);
    return -1;
  }
  if (plane_count < 0 || plane_count > TIFFRD_MAX_CHANNELS || (plane_count > 0 && !planes) || pixel_step < 1) {
    Error(rd, __LINE__, "bad plane arguments");
    return -1;
  }
  // The set-up waits until the first line is asked for, which leaves the caller time to choose the
  // reading kind after the open.
  if (!rd->ct_prepared && !StartCt(rd)) return -1;
  const std::uint64_t line = rd->current_line;
  const std::uint64_t rps = rd->rows_per_strip == 0 ? 1 : rd->rows_per_strip;
  const std::uint32_t width = rd->image_width;
  const std::uint32_t inks = rd->number_of_inks;
  const std::uint8_t* vt = rd->value_table;
  if (rd->planar) {
    for (int k = 0; k < plane_count; ++k) {
      const std::uint32_t ch = k < TIFFRD_MAX_CHANNELS ? rd->channel[k] : static_cast<std::uint32_t>(k);
      // A plane asked for beyond the samples of the file is skipped, and the caller's bytes for it
      // stay as they were.
      if (ch >= rd->samples_per_pixel) continue;
      std::uint64_t offset = 0;
      if (!StripAt(rd, std::uint64_t{rd->strips_per_plane} * ch + line / rps, offset)) return -1;
      if (!ReadAt(rd, offset + (line % rps) * rd->line_bytes, rd->ct_buf.data(), width)) {
        Error(rd, __LINE__, "read error : reading a ct line");
        return -1;
      }
      // Extra samples beyond the inks are passed on unchanged unless the caller asks for them to
      // be mapped.
      const bool map = k < static_cast<int>(inks) || map_extra;
      for (std::uint32_t i = 0; i < width; ++i)
        planes[k][std::size_t{i} * pixel_step] = map ? vt[rd->ct_buf[i]] : rd->ct_buf[i];
    }
  } else if (rd->compression != 1) {
    if (line % rps == 0 && line > 0) {
      ++rd->current_strip;
      if (rd->current_strip >= rd->strip_count) {
        Error(rd, __LINE__, "Missing data");
        return -1;
      }
      // Reset before the start, so that the expander gets the new strip from its first byte.
      rd->consumed[0] = 0;
      if (TIFFEXPD_start(rd->expanders[0]) != 1) return -1;
    }
    if (TIFFEXPD_ct_line(rd->expanders[0], rd->ct_buf.data()) < 0) {
      if (!rd->error_flag) Error(rd, __LINE__, "Error occured on line %ld", static_cast<long>(line));
      return -1;
    }
    if (rd->predictor == 2 && (rd->compression == 8 || rd->compression == 32946)) {
      // Horizontal differencing under Deflate: each sample was stored as its difference from
      // the sample before it in the same channel.
      const std::size_t step = rd->line_interleaved ? 1 : rd->samples_per_pixel;
      const std::size_t planes = rd->line_interleaved ? rd->samples_per_pixel : 1;
      const std::size_t length = rd->line_interleaved ? rd->plane_stride : std::size_t{rd->image_width} * step;
      for (std::size_t k = 0; k < planes; ++k) {
        std::uint8_t* p = rd->ct_buf.data() + k * length;
        // The sum runs from left to right over values already restored, and wraps at 8 bits just
        // as the differences did. With 3 samples, 10 20 30 1 2 3 becomes 10 20 30 11 22 33. In
        // line-interleaved data each row is summed on its own, with a step of 1.
        for (std::size_t i = step; i < std::min<std::size_t>(length, rd->ct_buf.size() - k * length); ++i)
          p[i] = static_cast<std::uint8_t>(p[i] + p[i - step]);
      }
    }
  } else {
    // Uncompressed strips are read whole, as many of their lines as the file holds, and the
    // lines are taken from that copy.
    std::uint64_t offset = 0;
    if (!StripAt(rd, line / rps, offset)) return -1;
    const std::uint64_t strip = line / rps;
    if (!rd->strip_cached || rd->cached_strip != strip) {
      // The last strip may hold fewer lines than the others; at 400 rows per strip, strip 2 of a
      // 1000-line image has 200.
      const std::uint64_t lines = std::min<std::uint64_t>(rps, rd->image_length - strip * rps);
      std::uint64_t bytes = lines * rd->line_bytes;
      // Only whole lines inside the file are taken, so a shortened file still delivers the lines
      // it has; the first one missing is reported by the test further down.
      bytes = offset >= rd->file_size ? 0 : std::min(bytes, (rd->file_size - offset) / rd->line_bytes * rd->line_bytes);
      try {
        rd->strip_buf.resize(static_cast<std::size_t>(bytes));
      } catch (const std::bad_alloc&) {
        Error(rd, __LINE__, "no memory for ct_buf");
        return -1;
      }
      // A failed read empties the copy but the strip still counts as cached, so the length test
      // below reports the error and the read is not tried again.
      if (!ReadAt(rd, offset, rd->strip_buf.data(), rd->strip_buf.size())) rd->strip_buf.clear();
      rd->strip_cached = true;
      rd->cached_strip = strip;
    }
    const std::uint64_t at = (line % rps) * rd->line_bytes;
    if (at + rd->line_bytes > rd->strip_buf.size()) {
      Error(rd, __LINE__, "read error : reading a ct line");
      return -1;
    }
    std::memcpy(rd->ct_buf.data(), rd->strip_buf.data() + at, rd->line_bytes);
  }
  // TIFFRD_get_lp_line takes the palette indices from ct_buf itself, so no planes are written and
  // only the line counter moves on.
  if (rd->palette_as_lp) {
    ++rd->current_line;
    return 0;
  }
  if (!rd->planar) {
    if (rd->photometric == 3) {
      const std::size_t entries = rd->palette_entries;
      for (int k = 0; k < std::min(plane_count, 3); ++k) {
        const std::uint8_t* map = rd->color_map.data() + static_cast<std::size_t>(k) * entries;
        for (std::uint32_t i = 0; i < width; ++i) planes[k][std::size_t{i} * pixel_step] = vt[map[rd->ct_buf[i]]];
      }
    } else if (SameInterleaving(rd, planes, pixel_step, plane_count, map_extra)) {
      std::memcpy(planes[0], rd->ct_buf.data(), std::size_t{width} * static_cast<std::size_t>(pixel_step));
    } else {
      for (int k = 0; k < plane_count; ++k) {
        const std::uint32_t ch = k < TIFFRD_MAX_CHANNELS ? rd->channel[k] : static_cast<std::uint32_t>(k);
        if (ch >= rd->samples_per_pixel) continue;
        const std::uint8_t* src = rd->ct_buf.data() + std::size_t{rd->plane_stride} * ch;
        MapPlane(planes[k], pixel_step, src, rd->pixel_stride, width,
                 k < static_cast<int>(inks) || map_extra ? vt : nullptr);
      }
    }
  }
  // Converts in place: the same planes serve as input and output. Four planes are needed, since an
  // RGB line comes back as CMYK and the fourth plane must exist to receive K.
  if (rd->colour && plane_count >= 4) TIFCOL_convert(rd->colour, planes, pixel_step, planes, pixel_step);
  // The counter moves only after a complete line; every failure above leaves it where it was.
  ++rd->current_line;
  return 0;
}

int TIFFRD_get_ct_ink_line(TIFFRD* rd, std::uint8_t** planes, int pixel_step) {
  if (!rd) return -1;
  // The caller must supply as many plane pointers as the image has inks, the number
  // TIFFRD_get_ink_names returns for images not read as LP.
  return TIFFRD_get_ct_line(rd, planes, pixel_step, static_cast<int>(rd->number_of_inks), 0);
}

namespace {

// The runs of the other colour within 0 to width.
long Complement(std::uint32_t* runs, long n, std::uint32_t width, std::vector<std::uint32_t>& scratch) {
  // Runs are pairs of start and end, the end lying one past the last pixel. With a width of 100,
  // the runs 10 20 50 100 become 0 10 20 50, and an empty line becomes 0 100. The result can be
  // one pair longer than the input, so the array needs that much room.
  scratch.clear();
  std::uint32_t at = 0;
  for (long i = 0; i + 1 < n; i += 2) {
    if (runs[i] > at) {
      scratch.push_back(at);
      scratch.push_back(runs[i]);
    }
    at = std::max(at, runs[i + 1]);
  }
  if (at < width) {
    scratch.push_back(at);
    scratch.push_back(width);
  }
  std::copy(scratch.begin(), scratch.end(), runs);
  return static_cast<long>(scratch.size());
}

bool StartLp(TIFFRD* rd) {
  if (rd->compression == TIFFEXPD_LZW_DIFF) {
    Error(rd, __LINE__, "LZW compression not supported on 1 bit images");
    return false;
  }
  // Compression 32898 is handed to the expander as 1, the code for uncompressed data.
  const int c = static_cast<int>(rd->compression == 32898 ? 1 : rd->compression);
  if (!rd->tiled) {
    const long samples = rd->kind == TIFFRD_KIND_HC ? static_cast<long>(rd->samples_per_pixel) : 1;
    if (!MakeExpander(rd, c, static_cast<long>(rd->image_width), 0, samples, static_cast<long>(rd->lp_capacity), 0))
      return false;
  } else {
    if (rd->kind == TIFFRD_KIND_HC || c == 32896) {
      Error(rd, __LINE__, "IT8 run lengths are not supported in tiles");
      return false;
    }
    if (rd->tile_rows == 0) {
      Error(rd, __LINE__, "Missing data");
      return false;
    }
    // Each column of tiles gets its own expander, because a line of the image crosses all of them
    // and each must keep its place between lines. They are created from column 0 upwards, so
    // expanders[col] is the one for that column.
    for (std::uint32_t col = 0; col < rd->tiles_across; ++col)
      if (!MakeExpander(rd, c, static_cast<long>(rd->tile_width), 0, 1, 2L * rd->tile_width + 10, col)) return false;
  }
  rd->lp_prepared = true;
  return true;
}

}  // namespace

long TIFFRD_get_lp_line(TIFFRD* rd, std::uint32_t* runs) {
  if (!rd) return -1;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  if (!Proceed(rd, __LINE__)) return -1;
  // Asking for a line past the end returns -1 without setting the error flag, so a caller may
  // simply read until the lines run out.
  if (rd->current_line >= rd->image_length) return -1;
  if (!runs) {
    Error(rd, __LINE__, "NULL pointer passed : unable to proceed");
    return -1;
  }
  const std::uint32_t width = rd->image_width;
  if (rd->palette_as_lp) {
    // Loads the line of palette indices into ct_buf without writing planes; this call also moves
    // current_line on.
    if (TIFFRD_get_ct_line(rd, nullptr, 1, 0, 0) < 0 || rd->error_flag) return -1;
    long pairs = 0;
    std::uint32_t i = 0;
    while (i < width) {
      const std::uint8_t index = rd->ct_buf[i];
      std::uint32_t j = i + 1;
      while (j < width && rd->ct_buf[j] == index) ++j;
      // Here a run is a pair of colour number and end position. The indices 5 5 7 give 6 2 8 3 and
      // a result of 2, the number of pairs. The colour is the index plus 1 because entry 0 of the
      // colour table is reserved.
      runs[2 * pairs] = std::uint32_t{index} + 1;
      runs[2 * pairs + 1] = j;
      ++pairs;
      rd->highest_palette_index = std::max<int>(rd->highest_palette_index, index);
      i = j;
    }
    return pairs;
  }
  if (rd->kind != TIFFRD_KIND_LP && rd->kind != TIFFRD_KIND_HC) {
    Error(rd, __LINE__, "This image is not read as LP");
    return -1;
  }
  if (!rd->lp_prepared && !StartLp(rd)) return -1;
  const std::uint64_t line = rd->current_line;
  long n = 0;
  // True for plain one-bit images only. IT8 run lengths (32896) and HC lines are neither joined
  // across tiles nor inverted below.
  const bool bilevel = (rd->photometric == 0 || rd->photometric == 1) && rd->bits_per_sample == 1 &&
                       rd->compression != 32896 && rd->kind == TIFFRD_KIND_LP;
  if (!rd->tiled) {
    const std::uint64_t rps = rd->rows_per_strip == 0 ? 1 : rd->rows_per_strip;
    if (line % rps == 0 && line > 0) {
      ++rd->current_strip;
      if (rd->current_strip >= rd->strip_count) {
        Error(rd, __LINE__, "Missing data");
        return -1;
      }
      rd->consumed[0] = 0;
      if (TIFFEXPD_start(rd->expanders[0]) != 1) return -1;
    }
    n = TIFFEXPD_lp_line(rd->expanders[0], runs);
    if (n < 0) {
      // Also after a text of the expander's: the line and what it gave are told in every case.
      Error(rd, __LINE__, "Error occured on line %ld : transitions=%ld", static_cast<long>(line), n);
      return n;
    }
  } else {
    if (line % rd->tile_length == 0 && line > 0) {
      ++rd->tile_row;
      if (rd->tile_row >= rd->tile_rows) {
        Error(rd, __LINE__, "Missing data");
        return -1;
      }
      // All columns enter the new row of tiles together, each with its counter reset before its
      // expander starts.
      for (std::uint32_t col = 0; col < rd->tiles_across; ++col) {
        rd->consumed[col] = 0;
        if (TIFFEXPD_start(rd->expanders[col]) != 1) return -1;
      }
    }
    // Must be as large as the capacity StartLp gave the tile expanders, since they write into this
    // array.
    rd->tile_runs.resize(2 * std::size_t{rd->tile_width} + 10);
    for (std::uint32_t col = 0; col < rd->tiles_across; ++col) {
      const long m = TIFFEXPD_lp_line(rd->expanders[col], rd->tile_runs.data());
      if (m < 0) {
        Error(rd, __LINE__, "Error occured on scanline %ld : transitions=%d", static_cast<long>(line),
              static_cast<int>(m));
        return m;
      }
      const std::uint32_t shift = col * rd->tile_width;
      long i = 0;
      // A run that reaches a tile's right edge and goes on in the next tile is joined into one.
      // With tiles of 256, the run 200 256 followed by 0 30 from the next tile, shifted to 256
      // 286, becomes 200 286. Without this the line would show a false border at the tile's edge.
      if (bilevel && n >= 2 && m >= 2 && runs[n - 1] == rd->tile_runs[0] + shift) {
        runs[n - 1] = rd->tile_runs[1] + shift;
        i = 2;
      }
      // Tiles may reach beyond the image, so positions are cut at its width; the capacity limit
      // keeps the loop from adding numbers once lp_capacity is reached.
      for (; i < m && n < static_cast<long>(rd->lp_capacity); ++i)
        runs[n++] = std::min(rd->tile_runs[static_cast<std::size_t>(i)] + shift, width);
    }
    while (n > 0 && runs[n - 1] >= width && (n & 1) == 0 && n >= 2 && runs[n - 2] >= width) n -= 2;
    // A start without an end is closed at the right edge, so the pairs are complete for Complement
    // and for the caller.
    if (n & 1) runs[n++] = width;
  }
  // The gaps between the runs are delivered instead of the runs. Besides the file's photometric
  // value, the caller's invert setting reaches the line through this flag.
  if (rd->min_is_black && bilevel) {
    std::vector<std::uint32_t> scratch;
    n = Complement(runs, n, width, scratch);
  }
  if (rd->params.verbosity >= 4) Info(rd, "line %ld : transitions=%ld", static_cast<long>(line), n);
  ++rd->current_line;
  return n;
}

namespace {

// Fills the colour and transparency tables from the IT8 ColorTable's 20-byte entries: byte 1 the
// colour index, bytes 2 and 3 the mask of channels that are present, bytes 4 on the ink values
// by channel. Entries whose index lies outside the table are ignored.
void TIFFRD_build_it8_color_table(TIFFRD* rd, std::int32_t entries, std::uint32_t inks) {
  for (std::size_t e = 0; e + 20 <= rd->it8_color_table.size(); e += 20) {
    const std::uint8_t* entry = rd->it8_color_table.data() + e;
    const std::uint32_t i = entry[1];
    if (i >= static_cast<std::uint32_t>(entries)) continue;
    const std::uint32_t mask = std::uint32_t{entry[2]} << 8 | entry[3];
    for (std::uint32_t k = 0; k < inks; ++k) {
      const std::uint32_t ch = rd->channel[k];
      // An entry has room for 16 channels: the mask has 16 bits and the ink values fill bytes 4 to
      // 19. A higher channel keeps the defaults the caller filled in.
      if (ch >= 16) continue;
      // The tables hold one group of ink values per colour: with 4 inks, ink 1 of colour 2 lies at
      // 2 * 4 + 1 = 9. Names and channels may have been sorted, so the value is fetched by channel
      // and stored by ink.
      rd->color_table[i * inks + k] = rd->value_table[entry[4 + ch]];
      rd->transp_table[i * inks + k] = (mask >> ch) & 1 ? 0xFF : 0;
    }
  }
}

}  // namespace

int TIFFRD_get_color_table(TIFFRD* rd, std::int32_t* count, const std::uint8_t** colours,
                           const std::uint8_t** transparencies) {
  if (!rd) return -1;
  std::lock_guard<std::recursive_mutex> hold(ReaderLock());
  if (!Proceed(rd, __LINE__)) return -1;
  // The results are emptied first, so an image without a colour table returns 0 with a count of 0
  // and null pointers.
  if (count) *count = 0;
  if (colours) *colours = nullptr;
  if (transparencies) *transparencies = nullptr;
  if (rd->palette_as_lp) {
    const std::size_t entries = rd->palette_entries;
    std::vector<std::uint8_t> mapped(rd->color_map.size());
    for (std::size_t i = 0; i < mapped.size(); ++i) mapped[i] = rd->value_table[rd->color_map[i]];
    // Entry 0 is the reserved colour in front of the palette, with all four inks at the output
    // value for no ink.
    const auto first = static_cast<std::uint8_t>(std::clamp(rd->params.lp_out_0, 0, 255));
    std::fill(rd->color_map_cmyk.begin(), rd->color_map_cmyk.begin() + 4, first);
    std::int32_t outputs = 4;
    const char* process = rd->color_conversion ? rd->params.color_process : "calib_crom";
    std::vector<std::uint8_t> profile;
    if (rd->color_conversion)
      if (TIFFRD_tag* icc = FindTag(rd, 34675); icc && LoadValues(rd, *icc)) profile = icc->values;
    // The palette is converted as if it were one image line: as many pixels as it has entries,
    // with three inputs and four outputs.
    TIFCOL* c = TIFCOL_new(process, rd->source_process.c_str(), rd->second_name.c_str(), rd->third_name.c_str(),
                           profile.empty() ? nullptr : profile.data(), static_cast<std::uint32_t>(profile.size()),
                           rd->conversion_params[0], rd->conversion_params[1], rd->conversion_params[2],
                           static_cast<std::int32_t>(entries), 3, &outputs, rd->params.lp_out_0, rd->params.lp_out_100,
                           rd, ColourReport);
    // The input planes are the three parts of the map, red, green and blue, one behind the other;
    // the output is interleaved with 4 bytes per colour, starting behind the reserved entry.
    std::uint8_t* in[3] = {mapped.data(), mapped.data() + entries, mapped.data() + 2 * entries};
    std::uint8_t* base = rd->color_map_cmyk.data() + 4;
    std::uint8_t* out[4] = {base, base + 1, base + 2, base + 3};
    if (c && TIFCOL_converts(c)) {
      TIFCOL_convert(c, in, 1, out, 4);
    } else {
      // No process link could be made (reported): rather than leave the table empty, the
      // palette is converted by the built-in RGB to CMYK conversion.
      TIFCOL* builtIn = TIFCOL_new("R2C", "scan", "", "", nullptr, 0, 0, 1, 1, static_cast<std::int32_t>(entries), 3,
                                   &outputs, rd->params.lp_out_0, rd->params.lp_out_100, rd, ColourReport);
      TIFCOL_convert(builtIn, in, 1, out, 4);
      TIFCOL_free(builtIn);
    }
    TIFCOL_free(c);
    // Covers the colours used by the lines read so far, so this should be asked after the last
    // line. With a highest index of 41 the run colours go up to 42, which with entry 0 makes 43
    // entries.
    if (count) *count = rd->highest_palette_index + 2;
    if (colours) *colours = rd->color_map_cmyk.data();
    return 0;
  }
  if (rd->kind == TIFFRD_KIND_HC) {
    // HC images answer in two steps, with color_count as the memory between them: the first call
    // prepares the tables and returns a count of -1, a later call delivers the pointers with a
    // count of 0.
    if (rd->color_count != -1) {
      if (const int failed = TIFCOLHC_init(rd->transparency_indicator); failed < 0) {
        Error(rd, __LINE__, "%s", TIFCOLHC_error_text(failed));
        return -1;
      }
      rd->color_count = -1;
      if (count) *count = -1;
      return 0;
    }
    std::int32_t n = 0;
    TIFCOLHC_get(&n, colours, transparencies, nullptr);
    if (count) *count = 0;
    return 0;
  }
  const std::int32_t entries = rd->color_count;
  const std::uint32_t inks = rd->number_of_inks;
  if (entries <= 0) return 0;
  try {
    // Colours that the IT8 table does not describe keep these defaults: the output for no ink, and
    // 0xFF in the transparency table.
    rd->color_table.assign(static_cast<std::size_t>(entries) * inks,
                           static_cast<std::uint8_t>(std::clamp(rd->out_0, 0, 255)));
  } catch (const std::bad_alloc&) {
    Error(rd, __LINE__, "no memory for color_table");
    return -1;
  }
  try {
    rd->transp_table.assign(static_cast<std::size_t>(entries) * inks, 0xFF);
  } catch (const std::bad_alloc&) {
    Error(rd, __LINE__, "no memory for transp_table");
    return -1;
  }
  TIFFRD_build_it8_color_table(rd, entries, inks);
  if (count) *count = entries;
  // Both pointers refer to arrays of the record; they are valid until the next call that refills
  // them or until the record is closed.
  if (colours) *colours = rd->color_table.data();
  if (transparencies) *transparencies = rd->transp_table.data();
  return 0;
}

// --- POSIX file callbacks. ---

namespace {

std::int64_t PosixOpen(const char* name) {
  // The descriptor is closed on exec, so child programs do not inherit the open file.
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  return fd < 0 ? -1 : fd;
}
std::int64_t PosixSeek(std::int64_t handle, std::int64_t offset, int whence) {
  // The new position is returned as lseek gives it, which ReadAt compares with the one it asked
  // for and the open takes as the file length.
  return ::lseek(static_cast<int>(handle), offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
}
long PosixRead(std::int64_t handle, void* buffer, long count) {
  // A read interrupted by a signal before any byte arrived is repeated. Short reads are passed on
  // as they are, since ReadAt asks for the rest itself.
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle), buffer, static_cast<std::size_t>(count));
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}
void PosixClose(std::int64_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace

// Sets the four file callbacks and leaves the rest of the block alone. It must be called before
// the open, which copies the block into the record.
void TIFFRD_use_posix_files(TIFFRD_params* params) {
  if (!params) return;
  params->open = PosixOpen;
  params->seek = PosixSeek;
  params->read = PosixRead;
  params->close = PosixClose;
}
