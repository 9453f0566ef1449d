// The maker's private data in a PDF: the job metadata of the XMP packet, the document-settings
// dictionary (settings, reference points, ink database), the separations preview and the
// thumbnail of a page, and the count of markup annotations.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jobmeta/xmp_jobmeta.h"
#include "odl/odl_limits.h"
#include "pdfinfo_internal.h"

namespace {

// Pages a record of the job metadata may announce; more is taken as a damaged packet.
constexpr std::int32_t kMaxPages = 1 << 20;
// Pixels of one preview or thumbnail read at most.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

// The copy comes from malloc, so its owner releases it with free. Returns null when memory runs
// out; the text itself must not be null.
char* CopyText(const char* text) {
  const std::size_t n = std::strlen(text);
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

// Clears the ink, then picks book and name by the first rule that fits, so the order of the tests
// matters: type "process" wins over whatever the book says. A book of "none" sets noBook, while a
// book of "process" leaves the book field empty; both take the name from zrName. With neither a
// known type nor a book, only the plain name is kept. sourceName gets the plain name in every
// case.
void FillInk(PDFINFO_Ink& ink, const XMPInk& m) {
  std::memset(&ink, 0, sizeof ink);
  using pdfinfo::CopyField;
  if (m.type == "process") {
    CopyField(ink.book, "process");
    CopyField(ink.name, m.name);
  } else if (m.type == "velmora" && m.book.empty()) {
    CopyField(ink.book, "wqz1000c");
    CopyField(ink.name, m.name);
  } else if (m.book == "none") {
    ink.noBook = 1;
    CopyField(ink.name, m.zrName);
  } else if (m.book == "process") {
    CopyField(ink.name, m.zrName);
  } else if (!m.book.empty()) {
    CopyField(ink.book, m.book);
    CopyField(ink.name, m.zrName);
  } else {
    CopyField(ink.name, m.name);
  }
  CopyField(ink.sourceName, m.name);
  CopyField(ink.type, m.attribute);
  CopyField(ink.dotShape, m.dotShape);
  ink.rgb[0] = m.red;
  ink.rgb[1] = m.green;
  ink.rgb[2] = m.blue;
  ink.frequency = m.frequency;
  ink.angle = m.angle;
  if (!m.printingMethod.empty()) CopyField(ink.printingMethod, m.printingMethod);
}

// Bytes a row of `count` samples of `bits` each takes.
std::int64_t RowBytes(std::int64_t count, int bits) { return (count * bits + 7) / 8; }

// Samples of 1, 2, 4, 8 or 16 bits each as bytes (lower depths scaled to 0..255, 16 bits
// narrowed to their high byte); rows start on byte boundaries.
std::vector<std::uint8_t> ToBytes(const std::vector<std::uint8_t>& data, std::int64_t rows, std::int64_t perRow,
                                  int bits) {
  // Data of 8 bits is already one byte per sample without padding, so it passes through unchanged.
  if (bits == 8) return data;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(rows * perRow));
  // Each row is addressed by its padded length, while the output has no padding. Three samples of
  // 4 bits take 12 bits, so 2 bytes per row are read and 3 are written. The data must hold rows
  // times this many bytes; callers ensure it by asking ReadStream for exactly that size.
  const std::int64_t stride = RowBytes(perRow, bits);
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::uint8_t* row = data.data() + r * stride;
    for (std::int64_t i = 0; i < perRow; ++i) {
      std::uint8_t v;
      if (bits == 16) {
        // The high byte of a 16-bit sample comes first in the stream.
        v = row[2 * i];
      } else {
        const std::int64_t bit = i * bits;
        // Samples are packed from the high bits down. With 4 bits, sample 1 starts at bit 4, so
        // the shift is 0 and the low half of the byte is taken; a sample of 10 then becomes 10 *
        // 255 / 15 = 170.
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        const int max = (1 << bits) - 1;
        const int sample = (row[bit / 8] >> shift) & max;
        v = static_cast<std::uint8_t>(sample * 255 / max);
      }
      out[static_cast<std::size_t>(r * perRow + i)] = v;
    }
  }
  return out;
}

bool KnownDepth(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

}  // namespace

// ------------------------------------------------------------------------ job metadata
int PDFINFO_HeaderFromXMP(const char* text, PDFINFO_DocInfo* info) {
  // Returns 1 only when the packet has a positive version and is not derived from another
  // document. Several 0 results still change the record: the packet text is kept from the start,
  // and a derived document also gets its drumvexVersion.
  if (!text || !info) return 0;
  std::free(info->xmpText);
  // Stored before parsing, so the text stays available when the packet cannot be parsed.
  info->xmpText = CopyText(text);
  XMPJobMeta meta;
  if (!meta.ParseFromBuffer(text)) return 0;
  std::int32_t version = 0;
  if (!meta.GetVersion(version) || version <= 0) return 0;
  XMPExtRef derived;
  const bool isDerived = meta.ReadDerivedFrom(derived);
  // For a derived document the kind already in the record is left alone.
  if (!isDerived) info->kind = PDFINFO_KIND_JOBMETA;
  std::string drumvex;
  if (meta.ReadDrumvexVersion(drumvex))
    info->drumvexVersion =
        drumvex == "undetermined" ? 0 : static_cast<std::int32_t>(std::strtol(drumvex.c_str(), nullptr, 10));
  else
    info->drumvexVersion = version < 200 ? 700 : 0;
  // Everything below describes the pages and inks of the job itself, and a derived document takes
  // none of it.
  if (isDerived) return 0;

  XMPSizes sizes;
  meta.ReadSizes(sizes);
  info->nativeVersion = version;
  info->geometry.height = sizes.vsize;
  info->geometry.width = sizes.hsize;
  info->geometry.topMargin = sizes.margtop;
  info->geometry.bottomMargin = sizes.margbot;
  info->geometry.leftMargin = sizes.margleft;
  info->geometry.rightMargin = sizes.margright;
  std::int32_t pages = 0;
  meta.ReadNrPages(pages);
  // An impossible count is treated as no pages, not cut to the limit.
  if (pages < 0 || pages > kMaxPages) pages = 0;
  std::int32_t start = 0;
  // A missing start page and a start page of 0 both mean numbering from 1.
  if (!meta.ReadStartLogPage(start) || start == 0) start = 1;
  PDFINFO_SetPageCount(info, pages);
  info->readerSpreads = sizes.readerSpread ? 1 : 0;
  // With reader spreads each physical page covers two logical ones, so the numbers go up by 2: a
  // start of 4 gives 4, 6, 8. The product is formed in 64 bits and narrowed only at the end.
  for (std::int32_t i = 0; i < info->pageCount; ++i)
    info->pageNumbers[i] = static_cast<std::int32_t>(start + static_cast<std::int64_t>(sizes.readerSpread ? 2 : 1) * i);

  std::vector<XMPInk> inks;
  std::free(info->inks);
  info->inks = nullptr;
  info->inkCount = 0;
  if (meta.ReadInks(inks) && !inks.empty()) {
    info->inks = static_cast<PDFINFO_Ink*>(std::calloc(inks.size(), sizeof(PDFINFO_Ink)));
    if (info->inks) {
      for (std::size_t i = 0; i < inks.size(); ++i) FillInk(info->inks[i], inks[i]);
      // Set after the array is filled, and only if it could be allocated, so the count never
      // refers to a null array.
      info->inkCount = static_cast<std::int32_t>(inks.size());
    }
  }
  std::vector<XMPPageRange> ranges;
  if (meta.ReadPageList(ranges) && !ranges.empty()) {
    if (info->pageInks) PRT_release_ink_table(&info->pageInks);
    info->pageInks = PRT_new_ink_table();
    for (const XMPPageRange& r : ranges)
      PRT_add_ink_range(info->pageInks, r.start, r.end, r.inks.empty() ? nullptr : r.inks.data(),
                        static_cast<int>(r.inks.size()));
  }
  XMPColorProfile profile;
  if (meta.ReadColorProfile(profile)) {
    // "Untagged" means the packet states that there is no profile, which clears the flag. A packet
    // that has no profile entry leaves the flag as it was.
    if (profile.location != "Untagged") {
      info->hasOutputProfile = 1;
      pdfinfo::CopyField(info->outputProfile, 257, profile.name.c_str());
    } else {
      info->hasOutputProfile = 0;
    }
  }
  info->metadataFlagA = 1;
  info->metadataFlagB = 1;
  info->producerClass = 2;
  // Set last, so the early returns above never mark the record valid.
  info->valid = 1;
  return 1;
}

namespace pdfinfo {

// -------------------------------------------------------------------- document settings
namespace {

// One copy of a settings dictionary into a named-value list. Its lists nest as deep as the
// kernel's lists print and parse again (kDICT_MaxDepth levels, the outermost at depth 0); a
// dictionary met inside itself (by a reference back to one being copied) and everything past
// the walk's kODL_MaxSettingValues values is skipped, like the values no list holds.
struct SettingsWalk {
  std::vector<CosID> open;  // the indirect dictionaries being copied, outermost first
  // Shared by all levels of one walk; a nested dictionary counts as one value besides the values
  // in it.
  std::size_t values = 0;
};
// The enumeration hands its callback a single pointer, so this bundles what one level needs: its
// own list and depth, and the walk that all levels share.
struct SettingsLevel {
  NVL* list;
  int depth;
  SettingsWalk* walk;
};

// Declared ahead because it and CopySettings call each other, once per nested dictionary.
bool CopySetting(CosObj key, CosObj value, void* data);

// Keeps the dictionary's ID on the open stack exactly while its entries are enumerated, so that
// CopySetting can recognise a reference back to it. An ID of 0 is not recorded.
void CopySettings(CosObj dict, NVL* list, int depth, SettingsWalk& walk) {
  const CosID id = wpdf::CosObjGetID(dict);
  if (id != 0) walk.open.push_back(id);
  SettingsLevel level{list, depth, &walk};
  try {
    wpdf::CosObjEnum(dict, CopySetting, &level);
  } catch (...) {
    // The stack must be unwound on the error path too, or the ID would still count as open for a
    // caller that goes on with the same walk.
    if (id != 0) walk.open.pop_back();
    throw;
  }
  if (id != 0) walk.open.pop_back();
}

// Returning true skips or finishes one entry and lets the enumeration go on; false stops it.
bool CopySetting(CosObj key, CosObj value, void* data) {
  auto& level = *static_cast<SettingsLevel*>(data);
  SettingsWalk& walk = *level.walk;
  if (!IsType(key, CosName)) return true;
  // The count stays at the limit, so after an inner enumeration stops here, the enclosing ones
  // stop at their own next entry.
  if (walk.values >= kODL_MaxSettingValues) return false;
  const char* name = wpdf::ASAtomGetString(wpdf::CosNameValue(key));
  DICT_value v{};
  switch (wpdf::CosObjGetType(value)) {
    case CosInteger:
      v.type = DICT_INT;
      v.v.i = wpdf::CosIntegerValue(value);
      ++walk.values;
      break;
    case CosFixed:
      v.type = DICT_DOUBLE;
      v.v.d = wpdf::CosFloatValue(value);
      ++walk.values;
      break;
    case CosString: {
      const std::string text = NameOrString(value);
      v.type = DICT_STRING;
      v.v.s = const_cast<char*>(text.c_str());
      ++walk.values;
      // Stored inside this case because v points into the local text, which is gone once the block
      // ends.
      NVL_put(level.list, name, &v);  // the list copies the text
      return true;
    }
    case CosDict: {
      // The outermost list has depth 0, so if kDICT_MaxDepth were 3, the lists at depths 0, 1 and
      // 2 would be filled and a dictionary below them skipped.
      if (level.depth + 1 >= kDICT_MaxDepth) return true;
      const CosID id = wpdf::CosObjGetID(value);
      // Only dictionaries that enclose this one are refused. One that is referenced twice side by
      // side is copied both times, as its ID has left the stack by then.
      if (id != 0 && std::find(walk.open.begin(), walk.open.end(), id) != walk.open.end()) return true;
      ++walk.values;
      NVL* inner = NVL_new();
      try {
        CopySettings(value, inner, level.depth + 1, walk);
      } catch (...) {
        // No outer list holds the inner one yet, so it has to be freed here before the error
        // travels on.
        NVL_free(&inner);
        throw;
      }
      v.type = DICT_DICT;
      v.v.dict = inner;
      break;
    }
    default:
      return true;
  }
  NVL_put(level.list, name, &v);
  return true;
}

}  // namespace

// Copies a single entry into the given list as its outermost level. Each call starts a new walk,
// so the value count and the open stack do not carry over from one call to the next, and the
// result is true even if the entry was skipped.
bool CopySettingValue(CosObj key, CosObj value, void* list) {
  SettingsWalk walk;
  SettingsLevel level{static_cast<NVL*>(list), 0, &walk};
  CopySetting(key, value, &level);
  return true;
}

// Reads three independent parts, each skipped when it is missing or of another type. The ink
// database is matched against info->inks, so the inks must be in the record before this is called.
// Library errors pass through to the caller.
void ReadDocumentSettings(PDFINFO_DocInfo* info, CosObj settings) {
  const CosObj rdb = wpdf::CosDictGetKeyString(settings, "RDB");
  if (IsType(rdb, CosDict)) {
    if (info->settings) NVL_free(&info->settings);
    // The new list belongs to the record before it is filled, so an error during the copy leaves a
    // partial list that the record still owns.
    info->settings = NVL_new();
    SettingsWalk walk;
    CopySettings(rdb, info->settings, 0, walk);
  }
  const CosObj s = wpdf::CosDictGetKeyString(settings, "SETTINGS");
  if (IsType(s, CosDict)) {
    const CosObj points = wpdf::CosDictGetKeyString(s, "ReferencePoints");
    if (IsType(points, CosArray)) {
      const ASInt32 n = wpdf::CosArrayLength(points);
      std::free(info->referencePoints);
      info->referencePoints = nullptr;
      info->referencePointCount = 0;
      if (n > 0) {
        // Stored flat as x and y in turn, point i at 2 * i and 2 * i + 1. The zeroed memory
        // supplies the values for entries that are not arrays and coordinates that are not
        // numbers, so the indices still match the source array.
        info->referencePoints = static_cast<double*>(std::calloc(2 * static_cast<std::size_t>(n), sizeof(double)));
        if (info->referencePoints) {
          info->referencePointCount = n;
          for (ASInt32 i = 0; i < n; ++i) {
            const CosObj pair = wpdf::CosArrayGet(points, i);
            if (!IsType(pair, CosArray)) continue;
            for (int k = 0; k < 2; ++k) {
              const CosObj c = wpdf::CosArrayGet(pair, k);
              if (IsNumber(c)) info->referencePoints[2 * i + k] = wpdf::CosFloatValue(c);
            }
          }
        }
      }
    }
  }
  const CosObj idb = wpdf::CosDictGetKeyString(settings, "IDB");
  if (IsType(idb, CosArray)) ReadInkDatabase(info, idb);
}

// Gives CMYK values to inks the record already has; it adds none. Entries are taken in order and
// an ink that has its values is passed over, so the first matching entry wins. One entry may serve
// several inks, such as the same name with different screens.
void ReadInkDatabase(PDFINFO_DocInfo* info, CosObj idb) {
  const ASInt32 n = wpdf::CosArrayLength(idb);
  for (ASInt32 e = 0; e < n; ++e) {
    const CosObj element = wpdf::CosArrayGet(idb, e);
    if (!IsType(element, CosDict)) continue;
    const std::string group = NameOrString(wpdf::CosDictGetKeyString(element, "GROUP"));
    // An entry without a group is accepted like one of the group "designer".
    if (!group.empty() && group != "designer") continue;
    const CosObj nameObj = wpdf::CosDictGetKeyString(element, "NAME");
    if (!IsType(nameObj, CosString) && !IsType(nameObj, CosName)) continue;
    const std::string name = NameOrString(nameObj);
    const CosObj cmykObj = wpdf::CosDictGetKeyString(element, "CMYK");
    if (!IsType(cmykObj, CosArray)) continue;
    double cmyk[4] = {};
    for (int k = 0; k < 4; ++k) {
      const CosObj c = wpdf::CosArrayGet(cmykObj, k);
      if (IsNumber(c)) cmyk[k] = wpdf::CosFloatValue(c);
    }
    // -1 stands for an unknown screen and agrees with anything. Once a SCREEN array exists, a
    // value in it that is not a number becomes 0 instead, which has to match like a real one.
    double frequency = -1, angle = -1;
    const CosObj screen = wpdf::CosDictGetKeyString(element, "SCREEN");
    if (IsType(screen, CosArray)) {
      const CosObj f = wpdf::CosArrayGet(screen, 0), a = wpdf::CosArrayGet(screen, 1);
      frequency = IsNumber(f) ? wpdf::CosFloatValue(f) : 0;
      angle = IsNumber(a) ? wpdf::CosFloatValue(a) : 0;
    }
    // Compared with a tolerance: 150 and 150.0005 agree, 150 and 149 do not.
    const auto agrees = [](double mine, double theirs) {
      return mine == -1 || theirs == -1 || std::fabs(mine - theirs) < 0.001;
    };
    for (int i = 0; i < info->inkCount; ++i) {
      PDFINFO_Ink& ink = info->inks[i];
      // Names are compared without regard to case.
      if (ink.hasCmyk || strcasecmp(ink.name, name.c_str()) != 0) continue;
      if (!agrees(ink.frequency, frequency) || !agrees(ink.angle, angle)) continue;
      std::copy(cmyk, cmyk + 4, ink.cmyk);
      ink.hasCmyk = 1;
    }
  }
}

// --------------------------------------------------------------------------- images
int ReadPreviewImage(CosObj image, PDFINFO_Preview* preview) {
  const ASInt32 code = Frame([&] {
    const CosObj dict = wpdf::CosStreamDict(image);
    const ASInt32 rows = wpdf::CosIntegerValue(wpdf::CosDictGetKeyString(dict, "Height"));
    const ASInt32 columns = wpdf::CosIntegerValue(wpdf::CosDictGetKeyString(dict, "Width"));
    const ASInt32 bits = wpdf::CosIntegerValue(wpdf::CosDictGetKeyString(dict, "BitsPerComponent"));
    const CosObj cs = wpdf::CosDictGetKeyString(dict, "ColorSpace");
    std::vector<std::string> names;
    // Remembers which colorants were real name objects. NameOrString also returns text for
    // strings, so the text alone could not tell; the others get a null channel name.
    std::vector<bool> named;
    if (IsName(cs, "DeviceCMYK")) {
      for (const char* n : {"Cyan", "Magenta", "Yellow", "Black"}) {
        names.emplace_back(n);
        named.push_back(true);
      }
    } else if (IsType(cs, CosArray) && IsName(wpdf::CosArrayGet(cs, 0), "Separation")) {
      const CosObj n = wpdf::CosArrayGet(cs, 1);
      named.push_back(IsType(n, CosName));
      names.push_back(NameOrString(n));
    } else if (IsType(cs, CosArray) && IsName(wpdf::CosArrayGet(cs, 0), "DeviceN")) {
      const CosObj list = wpdf::CosArrayGet(cs, 1);
      if (!IsType(list, CosArray)) RaiseBadObject();
      const ASInt32 n = wpdf::CosArrayLength(list);
      if (n > kPDFINFO_MaxChannels) RaiseBadObject();
      for (ASInt32 i = 0; i < n; ++i) {
        const CosObj item = wpdf::CosArrayGet(list, i);
        named.push_back(IsType(item, CosName));
        names.push_back(NameOrString(item));
      }
    } else {
      RaiseBadObject();
    }
    const std::int64_t channels = static_cast<std::int64_t>(names.size());
    // An empty DeviceN list gives 0 channels and must be refused here, before the division by
    // channels below.
    if (channels <= 0 || channels > kPDFINFO_MaxChannels || rows <= 0 || columns <= 0) RaiseBadObject();
    // Only the depths a PDF image can have; each is read at its own byte count.
    if (!KnownDepth(bits)) RaiseBadObject();
    const std::int64_t pixels = static_cast<std::int64_t>(rows) * columns;
    // Limits samples, not just pixels: with 4 channels at most 67108864 pixels pass, which is 8192
    // by 8192. Dividing the limit avoids a larger product.
    if (pixels > kMaxPixels / channels) RaiseBadObject();
    const CosObj smask = wpdf::CosDictGetKeyString(dict, "SMask");
    // A mask of other dimensions than the image is no alpha plane of it.
    const bool hasAlpha =
        IsType(smask, CosStream) &&
        IsName(wpdf::CosDictGetKeyString(wpdf::CosStreamDict(smask), "ColorSpace"), "DeviceGray") &&
        wpdf::CosIntegerValue(wpdf::CosDictGetKeyString(wpdf::CosStreamDict(smask), "Height")) == rows &&
        wpdf::CosIntegerValue(wpdf::CosDictGetKeyString(wpdf::CosStreamDict(smask), "Width")) == columns;
    // Rows are padded to whole bytes: 10 columns of 3 channels at 1 bit are 30 bits, so 4 bytes
    // per row. ReadStream raises if the data is shorter, which keeps ToBytes within it.
    const std::vector<std::uint8_t> data = ReadStream(image, rows * RowBytes(columns * channels, bits));
    std::vector<std::uint8_t> alpha;
    if (hasAlpha) {
      const CosObj mdict = wpdf::CosStreamDict(smask);
      const CosObj mbitsObj = wpdf::CosDictGetKeyString(mdict, "BitsPerComponent");
      // The mask has its own depth, independent of the image's, and 8 is assumed when it gives
      // none.
      const int mbits = IsNumber(mbitsObj) ? wpdf::CosIntegerValue(mbitsObj) : 8;
      if (!KnownDepth(mbits)) RaiseBadObject();
      alpha = ToBytes(ReadStream(smask, rows * RowBytes(columns, mbits)), rows, columns, mbits);
    }
    const std::vector<std::uint8_t> bytes = ToBytes(data, rows, columns * channels, bits);
    preview->pixels = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (!preview->pixels) throw std::bad_alloc();
    std::memcpy(preview->pixels, bytes.data(), bytes.size());
    if (hasAlpha) {
      preview->alpha = static_cast<std::uint8_t*>(std::malloc(alpha.size()));
      if (!preview->alpha) throw std::bad_alloc();
      std::memcpy(preview->alpha, alpha.data(), alpha.size());
    }
    for (std::size_t i = 0; i < names.size(); ++i)
      preview->channelNames[i] = named[i] ? CopyText(names[i].c_str()) : nullptr;
    preview->rows = rows;
    preview->columns = columns;
    preview->channels = static_cast<std::int32_t>(channels);
    // The depth of the source image; the pixels stored above are one byte per sample whatever this
    // says.
    preview->bitsPerComponent = bits;
    preview->valid = 1;
  });
  return code == 0 && preview->valid ? 1 : 0;
}

// Stores the thumbnail as gray or RGB, with palette images expanded to their base space. Other
// colour spaces raise and give 0. As with the preview, the record is written only after all data
// has been read.
int ReadThumbnailImage(CosObj image, PDFINFO_Thumbnail* thumbnail) {
  const ASInt32 code = Frame([&] {
    const CosObj dict = wpdf::CosStreamDict(image);
    const ASInt32 rows = wpdf::CosIntegerValue(wpdf::CosDictGetKeyString(dict, "Height"));
    const ASInt32 columns = wpdf::CosIntegerValue(wpdf::CosDictGetKeyString(dict, "Width"));
    if (rows <= 0 || columns <= 0 || static_cast<std::int64_t>(rows) * columns > kMaxPixels) RaiseBadObject();
    const std::int64_t pixels = static_cast<std::int64_t>(rows) * columns;
    const CosObj cs = wpdf::CosDictGetKeyString(dict, "ColorSpace");
    std::vector<std::uint8_t> out;
    // The number of bytes per pixel as well as the format: 3 for RGB, 1 for gray.
    int format = 0;
    if (IsType(cs, CosName)) {
      if (IsName(cs, "DeviceRGB"))
        format = 3;
      else if (IsName(cs, "DeviceGray"))
        format = 1;
      else
        RaiseBadObject();
      out = ReadStream(image, pixels * format);
    } else if (IsType(cs, CosArray) && IsName(wpdf::CosArrayGet(cs, 0), "Indexed")) {
      const CosObj base = wpdf::CosArrayGet(cs, 1);
      const int entry = IsName(base, "DeviceRGB") ? 3 : IsName(base, "DeviceGray") ? 1 : 0;
      const ASInt32 hival = wpdf::CosIntegerValue(wpdf::CosArrayGet(cs, 2));
      // Each index is one byte, so a palette has at most 256 entries; an entry of 0 marks a base
      // space that is neither RGB nor gray.
      if (entry == 0 || hival < 0 || hival > 255) RaiseBadObject();
      const CosObj lookupObj = wpdf::CosArrayGet(cs, 3);
      std::vector<std::uint8_t> lookup;
      if (IsType(lookupObj, CosStream))
        lookup = ReadStream(lookupObj, (hival + 1) * entry);
      else
        RaiseBadObject();
      const std::vector<std::uint8_t> index = ReadStream(image, pixels);
      out.resize(static_cast<std::size_t>(pixels * entry));
      for (std::int64_t i = 0; i < pixels; ++i) {
        // An index above hival is taken as hival: the last entry of the lookup.
        const int k = std::min<int>(index[static_cast<std::size_t>(i)], hival);
        std::memcpy(&out[static_cast<std::size_t>(i * entry)], &lookup[static_cast<std::size_t>(k * entry)],
                    static_cast<std::size_t>(entry));
      }
      format = entry;
    } else {
      RaiseBadObject();
    }
    thumbnail->pixels = static_cast<std::uint8_t*>(std::malloc(out.size()));
    if (!thumbnail->pixels) throw std::bad_alloc();
    std::memcpy(thumbnail->pixels, out.data(), out.size());
    thumbnail->rows = rows;
    thumbnail->columns = columns;
    thumbnail->format = format;
    thumbnail->valid = 1;
  });
  return code == 0 && thumbnail->valid ? 1 : 0;
}

// ----------------------------------------------------------------------- annotations
void CountPageAnnotations(PDDoc doc, std::int32_t pageIndex, std::int32_t* count) {
  static const char* const kMarkup[] = {"Text",      "FreeText",  "Line",     "Square",    "Circle", "Polygon",
                                        "Highlight", "Underline", "Squiggly", "StrikeOut", "Stamp",  "Ink"};
  PDPage page = wpdf::PDDocAcquirePage(doc, pageIndex);
  try {
    const ASInt32 n = wpdf::PDPageGetNumAnnots(page);
    for (ASInt32 i = 0; i < n; ++i) {
      const PDAnnot annot = wpdf::PDPageGetAnnot(page, i);
      if (!wpdf::PDAnnotIsValid(annot)) continue;
      const char* subtype = wpdf::ASAtomGetString(wpdf::PDAnnotGetSubtype(annot));
      for (const char* m : kMarkup)
        if (std::strcmp(subtype, m) == 0) {
          ++*count;
          break;
        }
    }
  } catch (...) {
    ::PDPageRelease(page);
    // The page was released just before, because the error skips the release at the end of the
    // method.
    throw;
  }
  ::PDPageRelease(page);
}

}  // namespace pdfinfo

// Returns 1 only when at least one markup annotation was found. A result of 0 with *count set to 0
// means none were counted; if the document did not open, *count is not written.
int PDFINFO_CountAnnotations(const char* path, std::int32_t* count) {
  PDDoc doc = pdfinfo::OpenDocument(path, nullptr);
  if (!doc || !count) {
    pdfinfo::CloseDocument(doc);
    return 0;
  }
  std::int32_t n = 0;
  // The frame stops a library error from leaving the function, so the document is still closed.
  // Its code is not used: an error ends the walk, and what was counted up to then is reported.
  pdfinfo::Frame([&] {
    const ASInt32 pages = wpdf::PDDocGetNumPages(doc);
    for (ASInt32 p = 0; p < pages; ++p) pdfinfo::CountPageAnnotations(doc, p, &n);
  });
  pdfinfo::CloseDocument(doc);
  *count = n;
  return n > 0 ? 1 : 0;
}
