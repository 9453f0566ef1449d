// Detection of TIFF and TIFF/IT files: the first image file directory described in a ticket
// through the module's own reader, with the processor "TIFF_TFactory".
#include <tiff/tiff_acq.h>

#include <ftd/ftd_magic.h>
#include <tiff/tiffexpd.h>
#include <iobase/iob_ns.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <iobase/iob_xmp_extractor.h>
#include <jobmeta/xmp_jobmeta.h>
#include <psd/psd_file.h>
#include <psd/psd_ink.h>
#include <psd/psd_masks.h>

#include <reuse/lwq_messages.h>
#include <reuse/reuse_utf8.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

QX_IMPLEMENT_CLASS(TIFF_TFTD, FTD_TPlugin, &TIFF_TFTD::InitialiseClass)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

// Channel encodings and alpha types as the ticket numbers them.
enum : QX_TInt32 {
  kBitmap = 1,
  kColored = 2,
  kIndexedRgb = 3,
  kIndexedCmyk = 4,
  kNamedIndexed = 5,
  kIntensity = 6,
  kNamedIntensity = 8,
  kRgb = 10,
  kCmyk = 11,
  kLabcolor = 12,
  kYCbCr = 13,
  kNamedMultichannel = 16,
};

// The reader handle of the file callbacks: the file buffer and the position in it.
struct Tiff_TIobaseReader {
  std::unique_ptr<IOB_IBuffer> buffer;
  std::int64_t position = 0;
};

Tiff_TIobaseReader* ReaderOf(std::int64_t handle) {
  return handle == -1 || handle == 0 ? nullptr : reinterpret_cast<Tiff_TIobaseReader*>(handle);
}

// The fill level ends a detection that asks only for the file type at the head: the plug-in,
// which refuses what its reader cannot read (16-bit samples), is asked for more only.
const char* const kTiffII[] = {
    "[0]=73", "[1]=73", "[2]=42", "[3]=0", "ftd_plugin=TIFF_TFTD", "FileFormat=TIFF", "FillLevel=FileType", nullptr};
const char* const kTiffMM[] = {
    "[0]=77", "[1]=77", "[2]=0", "[3]=42", "ftd_plugin=TIFF_TFTD", "FileFormat=TIFF", "FillLevel=FileType", nullptr};
const char* const* const kTable[] = {kTiffII, kTiffMM, nullptr};
FTD_TMagicTable Table() { return kTable; }
// The formats of the module and their file extensions.
const char* ExtensionMap() { return "TIFF:tif,tiff,ict,TIF,TIFF,ICT;TIFF_IT:ilw,ihc,ifp,fp,ILW,IHC,IFP,FP"; }
FTD_IPlugin* MakePlugin(const QX_TString& selection) { return TIFF_TFTD::Creator(selection); }

struct ReaderGuard {
  TIFFRD* rd;
  ~ReaderGuard() {
    if (rd) TIFFRD_close(rd);
  }
};

QX_TString CompressionName(std::uint32_t c) {
  switch (c) {
    case 1:
      return QX_TString("NoCompress");
    case 2:
      return QX_TString("CCITT_Group3");
    case 3:
      return QX_TString("CCITT_Group3_T4");
    case 4:
      return QX_TString("CCITT_Group4_T6");
    case 5:
      return QX_TString("LZW");
    case 6:
      return QX_TString("JPEG");
    case TIFFEXPD_LZW_DIFF:  // LZW with horizontal differencing, as the reader marks it
      return QX_TString("LZW_Diff");
    case 8:
    case 32946:
      return QX_TString("Deflate");  // the reader decodes it too
    case 32773:
      return QX_TString("PackBits");
    case 32895:
      return QX_TString("IT8_Raster_Padding");
    case 32896:
      return QX_TString("IT8_LW_runlen");
    case 32897:
      return QX_TString("IT8_HC_runlen");
    case 32898:
      return QX_TString("IT8_BL_runlen");
    default:
      LWQ_Log("TIFF_TFTD: Unknown compression\n");
      return QX_TString();
  }
}

// The ticket's rotation of a TIFF Orientation: 1 NotRotated, 2 Mirrored, 3 Rot180, 4 MirRot180,
// 5 MirRot270, 6 Rot270, 7 MirRot90, 8 Rot90 (0 counts as 1).
QX_TInt32 RotationOf(std::uint32_t orientation) {
  static const QX_TInt32 kRot[] = {0, 0, 4, 2, 6, 7, 3, 5, 1};
  if (orientation <= 8) return kRot[orientation];
  LWQ_Log("TIFF_TFTD: Unknown image orientation\n");
  return 0;
}

// The stored name, type and colour of a TIFF ink name: the process and display inks by their
// letters or names, any other name as the colour database's books know it (the book is its
// type, the book's colour its colour), else as given, a designer ink without a colour. The
// colour stays at -1 where there is none.
void InkName(const char* given, QX_TString& name, QX_TString& type, std::array<double, 3>& rgb) {
  rgb = {-1, -1, -1};
  std::string n(given);
  for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  static const struct {
    const char* a;
    const char* b;
    const char* name;
    const char* type;
  } kInks[] = {{"C", "CYAN", "cyan", "process"},     {"M", "MAGENTA", "magenta", "process"},
               {"Y", "YELLOW", "yellow", "process"}, {"K", "BLACK", "black", "process"},
               {"R", "RED", "red", "display"},       {"G", "GREEN", "green", "display"},
               {"B", "BLUE", "blue", "display"}};
  for (const auto& k : kInks)
    if (n == k.a || n == k.b) {
      name = QX_TString(k.name);
      type = QX_TString(k.type);
      return;
    }
  std::string found, book;
  double colour[3] = {-1, -1, -1};
  if (PSD_NamedInkColor(given, found, book, true, colour, false) && !book.empty()) {
    name = QX_TString(found.c_str());
    type = QX_TString(book.c_str());
    if (colour[0] >= 0 && colour[1] >= 0 && colour[2] >= 0) rgb = {colour[0], colour[1], colour[2]};
    return;
  }
  name = QX_TString(given);
  type = QX_TString("designer");
}

void Logf(const char* format, int value) { LWQ_Log(QX_TString::Format(format, value).ToUTF8()); }

// The Photoshop image resources of tag 34377, copied out of the reader, and their place in the
// file; empty when the file has none.
struct PhotoshopBlock {
  std::vector<std::uint8_t> bytes;
  std::uint32_t offset = 0, length = 0;
  bool present = false;
};

PhotoshopBlock ReadPhotoshopBlock(TIFFRD* rd) {
  PhotoshopBlock block;
  if (TIFFRD_find_photoshop_tag(rd, &block.offset, &block.length) != 1) return block;
  int type = 0;
  std::uint32_t count = 0;
  void* values = nullptr;
  if (TIFFRD_get_tag_content(rd, 34377, &type, &count, &values) < 0 || !values) return block;
  const auto* bytes = static_cast<const std::uint8_t*>(values);
  block.bytes.assign(bytes, bytes + count * static_cast<std::uint32_t>(std::max(TIFFRD_type_size(type), 1)));
  std::free(values);
  block.present = true;
  return block;
}

// Spot channels of the unspecified extra samples, from the Photoshop channel names and display
// information: their ink names and types (appended), the map from spot to extra sample, and
// the index of the first selection channel (the alpha channel).
struct SpotChannels {
  std::vector<QX_TUInt8> map;
  QX_TInt32 alphaIndex = -1;
  std::uint32_t count = 0;
};

SpotChannels SpotChannelsFromPSD(PSD_TResource& resources, std::uint32_t unspecified, QX_TInt32& encoding,
                                 std::vector<std::string>& names, std::vector<std::string>& types) {
  SpotChannels spots;
  if (unspecified == 0) return spots;
  std::vector<std::uint8_t> spotChannels;
  std::vector<std::string> alphaNames;
  if (resources.AlphaPlaneInfo()) {
    const std::size_t channels = std::min<std::size_t>(resources.NrAlphaPlanes(), 255);
    for (std::size_t i = 0; i < channels; ++i) {
      PSD_DisplayInfoRecord record;
      if (!resources.DisplayInfo(static_cast<std::uint8_t>(i), record)) break;
      if (record.Kind == 0 || record.Kind == 1) {
        if (record.Kind == 1 && spots.alphaIndex < 0) spots.alphaIndex = static_cast<QX_TInt32>(i);
        alphaNames.push_back(resources.AlphaPlane(static_cast<std::uint8_t>(i)));
      } else {
        spotChannels.push_back(static_cast<std::uint8_t>(i));
      }
    }
  }
  if (spotChannels.empty() || spotChannels.size() > unspecified) {
    Logf("TIFF_TFTD: Extra unspecified samples (%d) are ignored\n", static_cast<int>(unspecified));
    return spots;
  }
  if (encoding == kIndexedRgb || encoding == kIndexedCmyk || encoding == kNamedIndexed) {
    Logf("TIFF_TFTD: Spot channels (%d) are not supported for palette images\n", static_cast<int>(spotChannels.size()));
    return spots;
  }
  encoding = kNamedMultichannel;
  for (const std::string& n : alphaNames) LWQ_Log(("TIFF_TFTD: Ignoring unsupported extra sample " + n + "\n").c_str());
  for (std::uint8_t channel : spotChannels) {
    spots.map.push_back(channel);
    std::string name, type;
    const std::string given = resources.AlphaPlane(channel);
    if (!PSD_NamedInkColor(given, name, type, true, nullptr, false) || type.empty()) {
      name = given;
      type = "designer";
    }
    names.push_back(name);
    types.push_back(type);
  }
  spots.count = static_cast<std::uint32_t>(spotChannels.size());
  if (unspecified > spots.count)
    Logf("TIFF_TFTD: Remaining unspecified samples (%d) are ignored\n", static_cast<int>(unspecified - spots.count));
  return spots;
}

// The CMYK equivalents of tag 34032: four values (SHORT or BYTE) per ink, each out of 255.
bool CMYKEquivalents(TIFFRD* rd, std::vector<std::array<double, 4>>& out) {
  int type = 0;
  std::uint32_t count = 0;
  void* values = nullptr;
  if (TIFFRD_get_tag_content(rd, 34032, &type, &count, &values) < 0 || !values) return false;
  out.clear();
  if (type != 1 && type != 3) count = 0;  // only BYTE and SHORT values are equivalents
  for (std::uint32_t i = 0; i + 4 <= count; i += 4) {
    std::array<double, 4> cmyk{};
    for (std::uint32_t k = 0; k < 4; ++k) {
      // The reader's memory form keeps bytes as they are and widens SHORT values to 32 bits.
      const double raw = type == 1 ? static_cast<const std::uint8_t*>(values)[i + k]
                                   : static_cast<const std::uint32_t*>(values)[i + k];
      cmyk[k] = raw / 255.0;
    }
    out.push_back(cmyk);
  }
  std::free(values);
  return !out.empty();
}

// A text of a tag as UTF-8: kept when it is valid UTF-8, else converted from the ANSI code page
// (Windows-1252), whatever its length.
QX_TString TagText(const std::string& text) {
  if (utf8_is_valid(text.c_str())) return QX_TString(text.c_str());
  // Every ANSI byte becomes at most three bytes of UTF-8.
  std::string utf8(text.size() * 3 + 1, '\0');
  const int n = utf8_from_ansi(text.data(), static_cast<int>(text.size()), utf8.data(), static_cast<int>(utf8.size()));
  utf8.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return QX_TString(utf8.c_str());
}

std::string TagString(TIFFRD* rd, int tag) {
  int type = 0;
  std::uint32_t count = 0;
  void* values = nullptr;
  if (TIFFRD_get_tag_content(rd, tag, &type, &count, &values) < 0 || !values) return {};
  std::string text(static_cast<const char*>(values), static_cast<const char*>(values) + count);
  std::free(values);
  const std::size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// What the ticket takes of one directory, merged over the components of a final page.
struct TIFF_ImageDescription {
  std::uint32_t resolutionUnit = 2;
  double xResolution = 0, yResolution = 0;
  std::uint32_t width = 0, length = 0;
  double right = 0, bottom = 0, xPosition = 0, yPosition = 0;
  std::uint32_t extraSamples = 0, orientation = 1;
  QX_TInt32 encoding = 0, alpha = 0;
  std::vector<std::string> names, types;
  std::vector<std::array<double, 3>> colours;  // -1 where an ink has no colour
  bool hasColours = false;
  std::uint32_t designerInks = 0;
  int readerInks = 0;  // the reader's ink count
};

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// The description of the reader's current directory: sizes, alpha, channel encoding and inks.
TIFF_ImageDescription Describe(TIFFRD* rd) {
  TIFF_ImageDescription d;
  d.resolutionUnit = rd->resolution_unit;
  d.xResolution = rd->x_resolution;
  d.yResolution = rd->y_resolution;
  d.width = rd->image_width;
  d.length = rd->image_length;
  d.xPosition = rd->x_position;
  d.yPosition = rd->y_position;
  d.right = (d.xResolution > 0 ? d.width / d.xResolution : d.width) + d.xPosition;
  d.bottom = (d.yResolution > 0 ? d.length / d.yResolution : d.length) + d.yPosition;
  d.orientation = rd->orientation;
  d.extraSamples = rd->extra_count;

  int isCmyk = 0;
  const char** inkNames = nullptr;
  if (TIFFRD_get_ink_names(rd, &d.readerInks, &inkNames, &isCmyk) < 0) IOG_RAISE(TIFF_EFTDTiffinlibError());
  const std::uint32_t extra = rd->extra_count;
  const std::uint32_t spp = rd->samples_per_pixel;
  // The reader names a default ink for every image; only an InkNames tag makes a grey image named.
  bool namedInks = false;
  for (const TIFFRD_tag& tag : rd->tags) namedInks = namedInks || tag.tag == 333;
  switch (rd->photometric) {
    case 0:
    case 1:
      if (rd->bits_per_sample == 1)
        d.encoding = rd->color_count > 0 ? kColored : kBitmap;
      else
        d.encoding = rd->color_count > 0 || (namedInks && d.readerInks > 0) ? kNamedIntensity : kIntensity;
      break;
    case 2:
      d.encoding = kRgb;
      break;
    case 3:
      d.encoding = kIndexedRgb;
      break;
    case 4:
      d.encoding = kBitmap;
      break;
    case 5: {
      const bool cmyk = isCmyk || (d.readerInks == 0 && spp - extra == 4);
      d.encoding =
          rd->kind == TIFFRD_KIND_LP ? (cmyk ? kIndexedCmyk : kNamedIndexed) : (cmyk ? kCmyk : kNamedMultichannel);
      break;
    }
    case 6:
      d.encoding = kYCbCr;
      break;
    case 8:
      d.encoding = kLabcolor;
      break;
    default:
      LWQ_Log("TIFF_TFTD: Unknown image channel encoding\n");
  }
  // Samples beyond the inks of a named image are extra samples, also where the file does not
  // list them (unspecified, so that Photoshop channel information may name them), and where the
  // file lists more extra samples than lie beyond the inks, the last ones are those samples (an
  // ExtraSamples list counted from the four process inks of a file whose InkNames name more).
  // The reader's record counts them too.
  if ((d.encoding == kNamedIntensity || d.encoding == kCmyk || d.encoding == kNamedMultichannel) && d.readerInks > 0 &&
      spp >= static_cast<std::uint32_t>(d.readerInks)) {
    const std::uint32_t beyond = std::min<std::uint32_t>(spp - static_cast<std::uint32_t>(d.readerInks), 31);
    const std::uint32_t listed = std::min<std::uint32_t>(rd->extra_count, 31);
    if (listed == 0 && beyond > 0) {
      for (std::uint32_t i = 0; i < beyond; ++i) rd->extra_samples[i] = 0;
      rd->extra_count = beyond;
    } else if (listed > beyond) {
      std::copy(rd->extra_samples + (listed - beyond), rd->extra_samples + listed, rd->extra_samples);
      rd->extra_count = beyond;
    }
    d.extraSamples = rd->extra_count;
  }
  d.alpha = TIFF_TFTD::AlphaType(rd);
  // A single black ink of some output devices carries its real name in the ImageDescription.
  const bool creo = StartsWith(rd->make, "Creo") && StartsWith(rd->model, "Output");
  const bool halvex = StartsWith(rd->software, "Halvex");
  if (d.readerInks > 0 && inkNames && inkNames[0] && inkNames[0][0])
    for (int i = 0; i < d.readerInks; ++i) {
      const char* given = inkNames[i] ? inkNames[i] : "";
      if (d.readerInks == 1 && std::strcmp(given, "K") == 0 && !rd->image_description.empty() && (creo || halvex))
        given = rd->image_description.c_str();
      // Ink names of older writers are in the ANSI code page, not UTF-8.
      const std::string text = TagText(given).ToUTF8();
      QX_TString n, t;
      std::array<double, 3> rgb{};
      InkName(text.c_str(), n, t, rgb);
      d.names.emplace_back(n.ToUTF8());
      d.types.emplace_back(t.ToUTF8());
      d.colours.push_back(rgb);
      d.hasColours = d.hasColours || rgb[0] >= 0;
      if (d.types.back() == "designer") ++d.designerInks;
    }
  return d;
}

// Palette encodings of a final page's components count as their colour spaces.
QX_TInt32 NormalisedEncoding(QX_TInt32 encoding) {
  switch (encoding) {
    case kIndexedRgb:
      return kRgb;
    case kIndexedCmyk:
      return kCmyk;
    case kNamedIndexed:
      return kNamedMultichannel;
    default:
      return encoding;
  }
}

// Merges a later component of a final page into the description of the ones before.
void MergeDescription(TIFF_ImageDescription& into, const TIFF_ImageDescription& other) {
  into.xResolution = std::max(into.xResolution, other.xResolution);
  into.yResolution = std::max(into.yResolution, other.yResolution);
  into.right = std::max(into.right, other.right);
  into.bottom = std::max(into.bottom, other.bottom);
  into.xPosition = std::min(into.xPosition, other.xPosition);
  into.yPosition = std::min(into.yPosition, other.yPosition);
  into.extraSamples += other.extraSamples;
  const QX_TInt32 a = into.encoding, b = NormalisedEncoding(other.encoding);
  if (a != b) {
    if ((a == kCmyk && b == kNamedMultichannel) || (a == kNamedMultichannel && b == kCmyk)) {
      into.encoding = kNamedMultichannel;
    } else {
      IOG_RAISE(TIFF_EFTDUnknownChannelEncoding(QX_TString::Format("Cannot merge %s and %s channel encoding",
                                                                   IOB_ChannelEncodingName(a).ToUTF8(),
                                                                   IOB_ChannelEncodingName(b).ToUTF8())));
    }
  }
  for (std::size_t i = 0; i < other.names.size() && into.names.size() < TIFFRD_MAX_CHANNELS; ++i) {
    if (std::find(into.names.begin(), into.names.end(), other.names[i]) != into.names.end()) continue;
    into.names.push_back(other.names[i]);
    into.types.push_back(other.types[i]);
    into.colours.push_back(other.colours[i]);
    into.hasColours = into.hasColours || other.colours[i][0] >= 0;
    if (other.types[i] == "designer") ++into.designerInks;
  }
}

// The components of a final page, read with a reader of their own (the caller's stays at the
// page's first directory): their descriptions merged into one, and with references wanted each
// found by the name search beside the page, the line work first, the high-resolution contone
// behind it, the contone last. False when a component cannot be found; a component of another
// kind raises TIFF_EFTDUnknownImageType.
bool ResolveFPParts(const TIFFRD_params& given, const QX_TURL& page, bool withReferences,
                    TIFF_ImageDescription& description, std::unique_ptr<QX_TList>& references) {
  TIFFRD_params params = given;
  ReaderGuard guard{TIFFRD_open(&params)};
  if (!guard.rd) return false;
  IOB_TNameSearch search;
  std::vector<IOB_TReference> lw, hc, ct;
  char name[1024];
  std::int32_t kind = 0;
  double w = 0, h = 0, x = 0, y = 0;
  int orientation = 0;
  int parts = 0;
  for (; parts < 64 && TIFFRD_next_fp_part(guard.rd, name, &kind, &w, &h, &x, &y, &orientation) == 1; ++parts) {
    name[sizeof name - 1] = 0;
    const char* extension = kind == TIFFRD_KIND_LP   ? ".ilw"
                            : kind == TIFFRD_KIND_CT ? ".ict"
                            : kind == TIFFRD_KIND_HC ? ".ihc"
                                                     : nullptr;
    if (!extension) IOG_RAISE(TIFF_EFTDUnknownImageType());
    // The reader now stands at the component's directory.
    TIFF_ImageDescription part = Describe(guard.rd);
    if (parts == 0) {
      description = std::move(part);
      description.width = description.length = 0;
      description.encoding = NormalisedEncoding(description.encoding);
    } else {
      MergeDescription(description, part);
    }
    if (!withReferences) continue;
    const std::string derived = name;
    const std::size_t rest = sizeof name - derived.size() - 1;
    const std::string second =
        rest > 0 ? std::string(name + derived.size() + 1, strnlen(name + derived.size() + 1, rest)) : "";
    QX_TURL found;
    const std::string wanted = second.empty() ? derived : second;
    if (!search.FindExternalRefURL(QX_TString(wanted.c_str()), found, page, QX_TString(extension))) {
      if (second.empty())
        LWQ_Log(QX_TString::Format("TIFF_TFTD: Can't resolve external reference %s\n", derived.c_str()).ToUTF8());
      else
        LWQ_Log(
            QX_TString::Format("TIFF_TFTD: Can't resolve external reference %s, %s\n", second.c_str(), derived.c_str())
                .ToUTF8());
      return false;
    }
    // The reference keeps the name as the file gives it (a derived name without its folder).
    std::string original = second;
    if (original.empty()) {
      const std::size_t slash = derived.find_last_of("/\\");
      original = slash == std::string::npos ? derived : derived.substr(slash + 1);
    }
    IOB_TReference reference(found, 1, y, x, TagText(original), QX_TString());
    (kind == TIFFRD_KIND_LP ? lw : kind == TIFFRD_KIND_HC ? hc : ct).push_back(reference);
  }
  if (parts == 0) return false;  // a final page without components describes nothing
  if (withReferences) {
    references = std::make_unique<QX_TList>();
    // Each line-work reference goes to the head of the list and each high-resolution contone
    // reference directly behind the line work, so later ones come first; contone references
    // follow in file order.
    for (const auto* group : {&lw, &hc})
      for (auto r = group->rbegin(); r != group->rend(); ++r) references->Append(QX_TAny(*r));
    for (const IOB_TReference& r : ct) references->Append(QX_TAny(r));
  }
  return true;
}

// The packet of the XMP tag, empty when there is none. Files of two writers carry packets of
// other makers' schemas only and are not searched.
std::string XmpPacket(TIFFRD* rd) {
  if (StartsWith(rd->software, "RTK tiffio $Revision: 6790 $") || StartsWith(rd->software, "Adobe Photoshop"))
    return {};
  int type = 0;
  std::uint32_t count = 0;
  void* values = nullptr;
  if (TIFFRD_get_tag_content(rd, 700, &type, &count, &values) < 0 || !values) return {};
  const std::size_t bytes = std::size_t{count} * static_cast<std::size_t>(std::max(TIFFRD_type_size(type), 1));
  std::string packet(static_cast<const char*>(values), bytes);
  std::free(values);
  return packet;
}

// Runs one use of the extractor over the packet; a packet that is no UTF-8 text is logged and
// leaves the ticket as the file describes it.
template <typename Use>
void WithXmp(const std::string& packet, Use use) {
  if (packet.empty()) return;
  const std::string text = packet.substr(0, packet.find('\0'));
  try {
    IOB_TXMPExtractor extractor{QX_TString(text.c_str())};
    if (extractor.HasMetadata()) use(extractor);
  } catch (const XMPJobMeta_Error& e) {
    LWQ_Log((std::string("TIFF_TFTD: XMP packet ignored: ") + e.what() + "\n").c_str());
  } catch (const QX_EIllegalUTF8Character&) {
    LWQ_Log("TIFF_TFTD: XMP packet ignored: it is not UTF-8 text\n");
  }
}

// One step of the extractor (one group of values): a value the toolkit cannot convert leaves
// that step's data out, logged, and the other steps still add theirs.
template <typename Step>
bool XmpStep(const char* what, Step step) {
  try {
    return step();
  } catch (const XMPJobMeta_Error& e) {
    LWQ_Log((std::string("TIFF_TFTD: XMP ") + what + " skipped: " + e.what() + "\n").c_str());
  } catch (const QX_EIllegalUTF8Character&) {
    LWQ_Log((std::string("TIFF_TFTD: XMP ") + what + " skipped: it is not UTF-8 text\n").c_str());
  }
  return false;
}
}  // namespace

std::string TIFF_ReaderFileName(const QX_TURL& url) {
  if (url.GetScheme() == "embed") return url.GetText().ToUTF8();
  return url.GetPath().IsEmpty() ? std::string() : std::string(url.GetLocalName().ToUTF8());
}

std::int64_t tiff_iobase_open(const char* file_name) {
  if (!file_name || !*file_name) return -1;
  try {
    auto reader = std::make_unique<Tiff_TIobaseReader>();
    if (std::strncmp(file_name, "embed:", 6) == 0)
      reader->buffer.reset(IOB_OpenURLBuffer(QX_TURL(QX_TString(file_name)), 0, 0, 0, 0));
    else
      reader->buffer = std::make_unique<IOB_TFileBuffer>(QX_TString(file_name), 0, 0, 0);
    if (!reader->buffer) return -1;
    if (!reader->buffer->IsValid()) return -1;
    return reinterpret_cast<std::int64_t>(reader.release());
  } catch (...) {
    return -1;  // no such file, or one that cannot be mapped: the reader reports it
  }
}

std::int64_t tiff_iobase_seek(std::int64_t handle, std::int64_t offset, int whence) {
  Tiff_TIobaseReader* r = ReaderOf(handle);
  if (!r) return -1;
  const std::int64_t size = r->buffer->Size();
  std::int64_t target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = r->position + offset;
      break;
    case 2:
      target = size - offset;
      break;
    default:
      return r->position;
  }
  if (target < 0 || target > size) return -1;
  r->position = target;
  return target;
}

long tiff_iobase_read(std::int64_t handle, void* buffer, long count) {
  Tiff_TIobaseReader* r = ReaderOf(handle);
  if (!r || !buffer || count <= 0) return 0;
  const std::int64_t size = r->buffer->Size();
  if (r->position >= size) {
    LWQ_Log(QX_TString::Format("Tiff_TIobaseReader Error: Suspicious attempt to read %d bytes past EOF - file may be "
                               "incomplete!\n",
                               static_cast<int>(count))
                .ToUTF8());
    return 0;
  }
  const long n = static_cast<long>(std::min<std::int64_t>(count, size - r->position));
  const QX_TUInt8* bytes = nullptr;
  try {
    bytes = r->buffer->GetRegion(static_cast<QX_TUInt64>(r->position), static_cast<QX_TUInt64>(n));
  } catch (...) {
    bytes = nullptr;  // a file that lost bytes while mapped
  }
  if (!bytes) {
    LWQ_Log(QX_TString::Format("Tiff_TIobaseReader Error: pos=%d, len=%d\n", static_cast<int>(r->position),
                               static_cast<int>(n))
                .ToUTF8());
    return 0;
  }
  std::memcpy(buffer, bytes, static_cast<std::size_t>(n));
  r->position += n;
  return n;
}

void tiff_iobase_close(std::int64_t handle) { delete ReaderOf(handle); }

void tiff_iobase_info(std::uint64_t, TIFFRD* record, const char* text) {
  LWQ_Log(QX_TString::Format("TIFFIN Info: File %s, %s\n", record ? record->params.file_name : "", text ? text : "")
              .ToUTF8());
}

void tiff_iobase_error(std::uint64_t, TIFFRD* record, const char* module, int line, const char* text) {
  LWQ_Log(QX_TString::Format("TIFFIN Error: File %s Module %s Line %d, %s\n", record ? record->params.file_name : "",
                             module ? module : "", line, text ? text : "")
              .ToUTF8());
}

TIFF_TFTD::TIFF_TFTD(const QX_TString& selection) : FTD_TPlugin(selection) {
  LWQ_Trace(kMask, 4, "TIFF_TFTD::TIFF_TFTD(this=%p, selection=%s)\n", static_cast<void*>(this), selection.ToUTF8());
}

TIFF_TFTD::~TIFF_TFTD() { LWQ_Trace(kMask, 4, "TIFF_TFTD destructor of %p\n", static_cast<void*>(this)); }

FTD_IPlugin* TIFF_TFTD::Creator(const QX_TString& key) {
  LWQ_Trace(kMask, 4, "TIFF_TFTD::Creator(key=%s)\n", key.ToUTF8());
  return new TIFF_TFTD(key);
}

QX_TInt32 TIFF_TFTD::LWMaskInfo(IOB_TImageTicket& ticket, QX_TInt32 level, PSD_TResource& resources, QX_TUInt32 index,
                                QX_TUInt32 columns, QX_TUInt32 rows, QX_TUInt32 offset, QX_TUInt32 length) {
  LWQ_Trace(kMask, 16, "TIFF_TFTD::LWMaskInfo(this=%p,index=%u)\n", static_cast<void*>(this), index);
  return PSD_LWMaskTicket(ticket, level, resources, static_cast<QX_TInt32>(index), columns, rows, offset, length);
}

void TIFF_TFTD::LWMaskInfo(QX_TDict& info, PSD_TResource& resources, QX_TInt32 first) {
  LWQ_Trace(kMask, 16, "TIFF_TFTD::LWMaskInfo(this=%p)\n", static_cast<void*>(this));
  PSD_LWMasksToTicket(info, resources, first, true);
}

bool TIFF_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of TIFF_TFTD\n");
  FTD_RegisterPlugin(QX_TString("TIFF_TFTD"), &MakePlugin);
  FTD_RegisterPluginExtMap(QX_TString("TIFF_TFTD"), &ExtensionMap);
  FTD_TMagic::RegisterMagic(QX_TString("TIFF"), &Table);
  return true;
}

TIFFRD* TIFF_TFTD::OpenReader(const char* fileName) {
  const TIFFRD_params params = TIFF_ReaderParams(fileName, 255, 0, 0, 255);
  return OpenReader(params);
}

TIFFRD* TIFF_TFTD::OpenReader(TIFFRD_params params) {
  TIFFRD* rd = TIFFRD_open(&params);
  if (!rd) IOG_RAISE(TIFF_EFTDCannotOpenTiffContext());
  if (rd->error_flag) {
    TIFFRD_close(rd);
    IOG_RAISE(TIFF_EFTDTiffinlibError());
  }
  return rd;
}

QX_TInt32 TIFF_TFTD::AlphaType(const TIFFRD* rd) {
  QX_TInt32 alpha = 0;
  for (std::uint32_t i = 0; i < rd->extra_count && i < 31; ++i) {
    switch (rd->extra_samples[i]) {
      case 0:
        break;
      case 1:
        if (rd->software.find("Photoshop") != std::string::npos && rd->photometric == 1) {
          LWQ_Log("TIFF_TFTD: Photoshop file with \"premultiplied\" alpha sample - corrected to normal alpha\n");
          alpha = 1;
        } else {
          alpha = 2;
        }
        break;
      case 2:
        alpha = 1;
        break;
      default:
        IOG_RAISE(TIFF_EFTDUnknownExtraSampleDefinition());
    }
  }
  return alpha;
}

QX_TInt32 TIFF_TFTD::ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                               QX_TInt32 imageTypes) {
  LWQ_Trace(kMask, 16, "TIFF_TFTD::ImageInfo(this=%p, fill_level=%d, position=%d, image_types=0x%x)\n",
            static_cast<void*>(this), level, position, imageTypes);
  if ((imageTypes & 7) == 0) return 1;
  const QX_TUInt8* head = buffer.Size() >= 4 ? buffer.PointerAt(0) : nullptr;
  if (!head || !((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                 (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
    return 1;
  if (ticket.File.GetPath().IsEmpty()) return 1;
  const std::string name = TIFF_ReaderFileName(ticket.File);
  if (name.size() >= 1023) {
    LWQ_Log(QX_TString::Format("TIFF_TFTD: The file URL %s is too long. Maximum is %d characters\n", name.c_str(), 1023)
                .ToUTF8());
    return 1;
  }
  // Nothing of an earlier detection stays in the ticket, only what identifies the file.
  ticket.Clear();
  const TIFFRD_params params = TIFF_ReaderParams(name.c_str(), 255, 0, 0, 255);
  ReaderGuard guard{OpenReader(params)};
  TIFFRD* rd = guard.rd;

  const bool it8 = rd->compression >= 32895 && rd->compression <= 32898;
  if (rd->kind == TIFFRD_KIND_FP || rd->kind == TIFFRD_KIND_HC || it8) {
    ticket.FileFormat = QX_TString("TIFF_IT");
    ticket.FileFormatVersion = QX_TString("6.0");
    ticket.ImageProcessor = QX_TString(rd->kind == TIFFRD_KIND_FP ? "JS_TFactory" : "TIFF_TFactory");
  } else {
    ticket.FileFormat = QX_TString("TIFF");
    ticket.ImageProcessor = QX_TString("TIFF_TFactory");
    ticket.FileFormatVersion = QX_TString(rd->photometric > 4 || rd->compression == 6 || rd->tiled ? "6.0" : "4.2");
  }
  ticket.CreatorId = QX_TString("TIFF_TFTD");
  ticket.FillLevel = IOB_TImageTicket::kImageProcessor;
  // Images past the first are the line-work masks of the Photoshop paths.
  const PhotoshopBlock block = ReadPhotoshopBlock(rd);
  std::unique_ptr<PSD_TResource> resources;
  if (block.present)
    resources = std::make_unique<PSD_TResource>(block.bytes.data(), static_cast<std::uint32_t>(block.bytes.size()));
  if (position > 0) {
    if (!resources || (imageTypes & 0x10) == 0) return 4;
    return LWMaskInfo(ticket, level, *resources, static_cast<QX_TUInt32>(position - 1), rd->image_width,
                      rd->image_length, block.offset, block.length);
  }
  if (level < IOB_TImageTicket::kBasicInfo) return 0;

  bool unreadable = false;
  ticket.NrPages = 1;
  // A TIFF found inside another file takes its place and kind from the detector's link.
  ticket.SetRelatedIndex();
  const auto* link = reinterpret_cast<const FTD_TLink*>(ticket.FTDLink());
  ticket.ImageType = link && link->parentImageType != 0 ? link->parentImageType : 3;  // else Image
  switch (rd->kind) {
    case TIFFRD_KIND_CT:
      ticket.ImageSubtype = 1;
      break;
    case TIFFRD_KIND_LP:
      ticket.ImageSubtype = 2;
      break;
    case TIFFRD_KIND_HC:
      ticket.ImageSubtype = 4;
      break;
    case TIFFRD_KIND_FP:
      ticket.ImageSubtype = 5;  // its components are resolved at the end
      break;
    default:
      LWQ_Log("TIFF_TFTD: Unknown image type\n");
      ticket.ImageSubtype = 0;
      unreadable = true;
  }

  // The description of the first directory, or the merged one of a final page's components.
  const bool finalPage = rd->kind == TIFFRD_KIND_FP;
  TIFF_ImageDescription d = Describe(rd);
  std::unique_ptr<QX_TList> references;
  if (finalPage && !ResolveFPParts(params, ticket.File, level > IOB_TImageTicket::kBasicInfo, d, references))
    unreadable = true;
  const std::uint32_t extra = finalPage ? d.extraSamples : rd->extra_count;
  QX_TInt32 encoding = d.encoding;
  const QX_TInt32 alpha = d.alpha;
  const int inkCount = d.readerInks;
  std::vector<std::string>& names = d.names;
  std::vector<std::string>& types = d.types;
  const std::uint32_t spp = rd->samples_per_pixel;
  // The spot channels that the Photoshop resources name for unspecified extra samples follow
  // the reader's inks.
  std::uint32_t unspecified = 0;
  for (std::uint32_t i = 0; i < rd->extra_count && i < 31; ++i) unspecified += rd->extra_samples[i] == 0 ? 1 : 0;
  SpotChannels spots;
  if (finalPage) {
  } else if (resources && names.size() == static_cast<std::size_t>(inkCount)) {
    // Only the Photoshop channel information names unspecified samples; without it they stay
    // extra samples of the file.
    spots = SpotChannelsFromPSD(*resources, unspecified, encoding, names, types);
  }
  if (encoding == 0) unreadable = true;
  if (encoding == kLabcolor || encoding == kYCbCr) {
    LWQ_Log(QX_TString::Format("TIFF_TFTD: %s encoding is not supported\n", IOB_ChannelEncodingName(encoding).ToUTF8())
                .ToUTF8());
    unreadable = true;
  }
  if (encoding == kIndexedRgb && ticket.ImageSubtype == 1) ticket.ImageSubtype = 2;
  ticket.SetAcquireLevel(finalPage ? 2 : 3);
  ticket.SetODLLevel(finalPage ? 3 : 1);

  // Units and sizes.
  std::uint32_t unit = d.resolutionUnit;
  if (d.xResolution == 0 && d.yResolution == 0) unit = 1;
  if (unit == 1) {
    ticket.MeasurementUnits = 0;  // Pixel
    ticket.HRealSize = d.width;
    ticket.VRealSize = d.length;
    ticket.HResolution = ticket.VResolution = 1;
  } else if (unit == 2 || unit == 3) {
    ticket.MeasurementUnits = unit == 2 ? 3 : 2;  // Inch, CM
    ticket.HResolution = d.xResolution;
    ticket.VResolution = d.yResolution;
    ticket.HRealSize = d.right - d.xPosition;
    ticket.VRealSize = d.bottom - d.yPosition;
  } else {
    LWQ_Log("TIFF_TFTD: Unknown resolution units\n");
    unreadable = true;
  }
  ticket.ChannelEncoding = encoding;
  // Unspecified extra samples of a separated image without Photoshop channel information are
  // colour planes like the process inks (the ink names count them). With that information they
  // are the spot channels it names; elsewhere extra samples carry no colour.
  std::uint32_t alphaSamples = 0;
  for (std::uint32_t i = 0; i < rd->extra_count && i < 31; ++i) alphaSamples += rd->extra_samples[i] != 0 ? 1 : 0;
  const std::uint32_t dropped = spots.count > 0 ? extra - spots.count : rd->photometric == 5 ? alphaSamples : extra;
  const std::uint32_t colourSamples = spp > dropped ? spp - dropped : 0;
  const std::size_t describedInks = names.size();
  ticket.NrInks = static_cast<QX_TUInt16>(encoding == kBitmap || encoding == kIntensity ? 0
                                          : describedInks > 0                           ? describedInks
                                          : inkCount > 0                                ? inkCount
                                          : encoding == kIndexedRgb                     ? 3
                                                                                        : colourSamples);
  ticket.Rotation = RotationOf(d.orientation);
  ticket.AlphaPlane = alpha;
  if (ticket.ImageSubtype == 2 && extra > 0) {
    LWQ_Log("TIFF_TFTD: LP images with extra samples are not supported\n");
    unreadable = true;
  }
  ticket.FillLevel = IOB_TImageTicket::kBasicInfo;

  // Inks of the job metadata (screened output) make a bilevel or grey image named.
  const std::string xmp = XmpPacket(rd);
  auto namedByXmp = [&ticket] {
    if (ticket.NrInks == 0) return;
    if (ticket.ChannelEncoding == kBitmap) ticket.ChannelEncoding = kColored;
    if (ticket.ChannelEncoding == kIntensity) ticket.ChannelEncoding = kNamedIntensity;
  };
  // A bilevel or grey image with CMYK equivalents is one ink named by its ImageDescription.
  int equivalentsType = 0;
  const bool hasEquivalents = TIFFRD_get_tag_content(rd, 34032, &equivalentsType, nullptr, nullptr) >= 0;
  const bool namedByDescription = hasEquivalents && rd->has_description && !rd->image_description.empty() &&
                                  (ticket.ChannelEncoding == kBitmap || ticket.ChannelEncoding == kIntensity ||
                                   ticket.ChannelEncoding == kNamedIntensity);
  if (level == IOB_TImageTicket::kBasicInfo && !unreadable) {
    WithXmp(xmp, [&](IOB_TXMPExtractor& extractor) {
      QX_TDict scratch;
      if (XmpStep("ink data", [&] { return extractor.AddGVInkData(ticket, scratch); })) namedByXmp();
    });
    if (namedByDescription) {
      ticket.ChannelEncoding = ticket.ChannelEncoding == kBitmap ? kColored : kNamedIntensity;
      ticket.NrInks = 1;
    }
    return 0;
  }

  if (level >= IOB_TImageTicket::kExtendedInfo && !unreadable) {
    if (d.width && d.length) {
      ticket.NrColumns = d.width;
      ticket.NrRows = d.length;
    }
    if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    QX_TDict& info = *ticket.ExtendedInfoDict;
    if (!names.empty() && ticket.NrInks == names.size()) {
      QX_TArray n, t;
      for (std::size_t i = 0; i < names.size(); ++i) {
        n.Append(QX_TAny(QX_TString(names[i].c_str())));
        t.Append(QX_TAny(QX_TString(types[i].c_str())));
      }
      info.Set("Ink.Names", QX_TAny(n));
      info.Set("Ink.Types", QX_TAny(t));
      // The spot channels' colours (and their names, as the display information gives them).
      if (spots.count > 0) {
        PSD_SpotInksToTicket(info, *resources, static_cast<std::uint8_t>(names.size() - spots.count));
      } else if (d.hasColours) {
        // The colours the books give the inks; inks without one stay unset.
        static const char* const kKeys[] = {"Ink.R", "Ink.G", "Ink.B"};
        for (int k = 0; k < 3; ++k) {
          QX_TArray values;
          for (std::size_t i = 0; i < names.size(); ++i)
            values.Append(i < d.colours.size() && d.colours[i][0] >= 0 ? QX_TAny(d.colours[i][k]) : QX_TAny::GetNull());
          info.Set(kKeys[k], QX_TAny(values));
        }
      }
    }
    // The pixel layout, compression and resources of an image read through the pipe; a final
    // page is described by its components and read through them.
    if (!finalPage) {
      if (rd->palette_entries) info.Set("NrColors", QX_TAny(static_cast<QX_TInt32>(rd->palette_entries)));
      if (rd->color_count) {
        info.Set("NrColors", QX_TAny(static_cast<QX_TInt32>(rd->color_count)));
        info.Set("Transparency", QX_TAny(QX_TBool(true)));
      }
      if (rd->transparency_indicator == 1) {
        info.Set("Transparency", QX_TAny(QX_TBool(true)));
        info.Set("Transparency.Value", QX_TAny(QX_TInt32{0}));
      }
      info.Set("NrPlanes", QX_TAny(static_cast<QX_TUInt8>(colourSamples + (alpha ? 1 : 0))));
      info.Set("BitsPerPlane", QX_TAny(static_cast<QX_TUInt8>(rd->bits_per_sample)));
      const QX_TString compression = CompressionName(rd->compression);
      info.Set("Compression", QX_TAny(compression));
      if (compression.IsEmpty()) unreadable = true;
      if (compression == QX_TString("CCITT_Group3_T4") || compression == QX_TString("JPEG")) {
        LWQ_Log(QX_TString::Format("TIFF_TFTD: Compression %s is not supported\n", compression.ToUTF8()).ToUTF8());
        unreadable = true;
      }
      if (rd->tiled) info.Set("Tiled", QX_TAny(QX_TBool(true)));
      if (TIFFRD_has_icc_profile(rd) > 0) info.Set("CMSProfile", QX_TAny("ICC"));
      if (block.present)
        info.Set("PSD.Resource", QX_TAny(IOB_TTag(QX_TUInt64{block.offset}, QX_TUInt64{block.length})));
      if (spots.count > 0) {
        info.Set("TIFF.AlphaNdx", QX_TAny(static_cast<QX_TUInt8>(std::max<QX_TInt32>(spots.alphaIndex, 0))));
        info.Set("TIFF.NrSpotChannels", QX_TAny(static_cast<QX_TUInt8>(spots.count)));
        QX_TArray map;
        for (QX_TUInt8 m : spots.map) map.Append(QX_TAny(m));
        info.Set("TIFF.SpotChannelMap", QX_TAny(map));
      }
      if (resources) LWMaskInfo(info, *resources, 1);
      const std::string opi = TagString(rd, 32781);
      if (!opi.empty()) info.Set("OPI.ImageID", QX_TAny(TagText(opi)));
      int type = 0;
      std::uint32_t count = 0;
      void* proxy = nullptr;
      if (TIFFRD_get_tag_content(rd, 351, &type, &count, &proxy) >= 0 && proxy) {
        info.Set("OPI.Proxy", QX_TAny(QX_TBool(count > 0 && static_cast<const std::uint8_t*>(proxy)[0] == 1)));
        std::free(proxy);
      }
    }
    std::vector<std::array<double, 4>> equivalents;
    if (CMYKEquivalents(rd, equivalents)) {
      QX_TArray list;
      for (const auto& e : equivalents) {
        QX_TArray cmyk;
        for (double v : e) cmyk.Append(QX_TAny(v));
        list.Append(QX_TAny(cmyk));
      }
      info.Set("Ink.CMYKEquivalent", QX_TAny(list));
    }
    WithXmp(xmp, [&](IOB_TXMPExtractor& extractor) {
      QX_TURL base;
      XmpStep("job data", [&] { return extractor.AddJobData(ticket, info); });
      XmpStep("document data", [&] { return extractor.AddDocumentData(ticket, info, base); });
      XmpStep("screen data", [&] { return extractor.AddScreenData(ticket, info); });
      XmpStep("dimension data", [&] { return extractor.AddGVDimensionData(ticket, info, true); });
      if (XmpStep("ink data", [&] { return extractor.AddGVInkData(ticket, info); })) namedByXmp();
      XmpStep("version data", [&] { return extractor.AddGVVersionData(ticket, info); });
      // The input documents of the screened output, relative to the packet's base or, without
      // one, to the folder of the file.
      if (base.GetPath().IsEmpty()) {
        try {
          base = IOB_MakeFileURL(ticket.File);
          base.SetFileName(QX_TString());
        } catch (const QX_EException&) {
          base = QX_TURL();
        }
      }
      XmpStep("used documents", [&] { return extractor.AddUsedRefData(ticket, info, base); });
    });
    if (namedByDescription && !equivalents.empty()) {
      ticket.ChannelEncoding = ticket.ChannelEncoding == kBitmap ? kColored : kNamedIntensity;
      ticket.NrInks = 1;
      QX_TString n, t;
      std::array<double, 3> rgb{};
      InkName(TagText(rd->image_description).ToUTF8(), n, t, rgb);
      if (t == QX_TString("display")) t = QX_TString();
      if (rgb[0] < 0) {
        const auto& e = equivalents.front();
        rgb = {std::min(1 - e[0], 1 - e[3]), std::min(1 - e[1], 1 - e[3]), std::min(1 - e[2], 1 - e[3])};
      }
      auto one = [](const QX_TAny& v) {
        QX_TArray a;
        a.Append(v);
        return QX_TAny(a);
      };
      info.Set("Ink.Names", one(QX_TAny(n)));
      info.Set("Ink.Types", one(QX_TAny(t)));
      info.Set("Ink.R", one(QX_TAny(rgb[0])));
      info.Set("Ink.G", one(QX_TAny(rgb[1])));
      info.Set("Ink.B", one(QX_TAny(rgb[2])));
    }
    ticket.FillLevel = level;
  }
  // A final page: its components are found beside it; at full information they become the
  // ticket's external references and the page itself is not read through the pipe.
  QX_TInt32 result = 0;
  if (finalPage && !unreadable && level >= IOB_TImageTicket::kFullInfo) {
    ticket.ExternalRefs = std::move(references);
    result = 7;
  }
  if (unreadable) {
    ticket.ImageProcessor = QX_TString();
    ticket.SetAcquireLevel(1);
    ticket.SetODLLevel(1);
    return 7;
  }
  return result;
}
