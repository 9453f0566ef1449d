// Detection of TIFF and TIFF/IT files: the first image file directory described in a ticket
// through the module's own reader, with the processor "TIFF_TFactory".
#include <tiff/tiff_acq.h>

#include <ftd/ftd_magic.h>
#include <tiff/tiffexpd.h>
#include <iobase/iob_utils.h>

#include <reuse/lwq_messages.h>

#include <cstring>
#include <string>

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

// The reader's messages go to the log.
void Info(std::uint64_t, TIFFRD*, const char* text) { LWQ_Trace(kMask, 32, "%s", text); }
void Error(std::uint64_t, TIFFRD*, const char* module, int, const char* text) {
  LWQ_Log((std::string(module ? module : "tiff") + ": " + (text ? text : "")).c_str());
}

const char* const kTiffII[] = {
    "[0]=73", "[1]=73", "[2]=42", "[3]=0", "ftd_plugin=TIFF_TFTD", "FileFormat=TIFF", "FillLevel=FileType", nullptr};
const char* const kTiffMM[] = {
    "[0]=77", "[1]=77", "[2]=0", "[3]=42", "ftd_plugin=TIFF_TFTD", "FileFormat=TIFF", "FillLevel=FileType", nullptr};
const char* const* const kTable[] = {kTiffII, kTiffMM, nullptr};
FTD_TMagicTable Table() { return kTable; }
// The formats of the module and their file extensions.
const char* ExtensionMap() { return "TIFF:tif,tiff,ict,TIF,TIFF,ICT;TIFF_IT:ilw,ihc,ifp,fp,ILW,IHC,IFP,FP"; }
FTD_IPlugin* MakePlugin(const QX_TString& selection) { return new TIFF_TFTD(selection); }

struct ReaderGuard {
  TIFFRD* rd;
  ~ReaderGuard() {
    if (rd) TIFFRD_close(rd);
  }
};

QX_TString CompressionName(std::uint32_t c) {
  switch (c) {
    case 1:
      return QX_TString("None");
    case 2:
      return QX_TString("CCITT_RLE");
    case 3:
      return QX_TString("CCITT_Group3_T4");
    case 4:
      return QX_TString("CCITT_Group4_T6");
    case 5:
    case TIFFEXPD_LZW_DIFF:
      return QX_TString("LZW");  // the reader marks LZW with a predictor
    case 6:
    case 7:
      return QX_TString("JPEG");
    case 8:
    case 32946:
      return QX_TString("Deflate");
    case 32773:
      return QX_TString("PackBits");
    case 32895:
      return QX_TString("IT8CTPAD");
    case 32896:
      return QX_TString("IT8LW");
    case 32897:
      return QX_TString("IT8MP");
    case 32898:
      return QX_TString("IT8BL");
    default:
      return QX_TString();
  }
}

QX_TInt32 RotationOf(std::uint32_t orientation) {
  static const QX_TInt32 kRot[] = {0, 0, 4, 2, 6, 7, 1, 5, 3};
  return orientation <= 8 ? kRot[orientation] : 0;
}

// The stored name and type of a TIFF ink name.
void InkName(const char* given, QX_TString& name, QX_TString& type) {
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
  name = QX_TString(given);
  type = QX_TString("designer");
}

}  // namespace

bool TIFF_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of TIFF_TFTD\n");
  FTD_RegisterPlugin(QX_TString("TIFF_TFTD"), &MakePlugin);
  FTD_RegisterPluginExtMap(QX_TString("TIFF_TFTD"), &ExtensionMap);
  FTD_TMagic::RegisterMagic(QX_TString("TIFF"), &Table);
  return true;
}

QX_TInt32 TIFF_TFTD::ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                               QX_TInt32 imageTypes) {
  if ((imageTypes & 7) == 0) return 1;
  const QX_TUInt8* head = buffer.Size() >= 4 ? buffer.PointerAt(0) : nullptr;
  if (!head || !((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                 (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
    return 1;
  if (ticket.File.GetPath().IsEmpty()) return 1;
  const std::string name = ticket.File.GetLocalName().ToUTF8();
  if (name.size() >= 1023) {
    LWQ_Log(QX_TString::Format("TIFF_TFTD: The file URL %s is too long. Maximum is %d characters\n", name.c_str(), 1023)
                .ToUTF8());
    return 1;
  }
  TIFFRD_params params = TIFF_ReaderParams(name.c_str(), 255, 0, 0, 255);
  params.info = &Info;
  params.error = &Error;
  ReaderGuard guard{TIFFRD_open(&params)};
  TIFFRD* rd = guard.rd;
  if (!rd) IOG_RAISE(TIFF_EFTDCannotOpenTiffContext());
  if (rd->error_flag) IOG_RAISE(TIFF_EFTDTiffinlibError());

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
  // Line-work masks of Photoshop paths are not read by this module: no image past the first.
  if (position > 0) return 4;
  if (level < IOB_TImageTicket::kBasicInfo) return 0;

  bool unreadable = false;
  ticket.NrPages = 1;
  ticket.ImageType = 3;  // Image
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
      ticket.ImageSubtype = 5;
      unreadable = true;
      break;  // final pages: not resolved here
    default:
      ticket.ImageSubtype = 0;
      unreadable = true;
  }

  // Inks and channel encoding.
  int inkCount = 0, isCmyk = 0;
  const char** inkNames = nullptr;
  if (TIFFRD_get_ink_names(rd, &inkCount, &inkNames, &isCmyk) < 0) IOG_RAISE(TIFF_EFTDTiffinlibError());
  std::uint32_t extra = rd->extra_count;
  QX_TInt32 alpha = 0;
  for (std::uint32_t i = 0; i < extra && i < 31; ++i) {
    switch (rd->extra_samples[i]) {
      case 0:
        break;
      case 1:
        alpha = rd->software.find("Photoshop") != std::string::npos && rd->photometric == 1 ? 1 : 2;
        break;
      case 2:
        alpha = 1;
        break;
      default:
        IOG_RAISE(TIFF_EFTDUnknownExtraSampleDefinition());
    }
  }
  const std::uint32_t spp = rd->samples_per_pixel;
  // The reader names a default ink for every image; only an InkNames tag makes a grey image named.
  bool namedInks = false;
  for (const TIFFRD_tag& tag : rd->tags) namedInks = namedInks || tag.tag == 333;
  QX_TInt32 encoding = 0;
  switch (rd->photometric) {
    case 0:
    case 1:
      if (rd->bits_per_sample == 1)
        encoding = rd->color_count > 0 ? kColored : kBitmap;
      else
        encoding = rd->color_count > 0 || (namedInks && inkCount > 0) ? kNamedIntensity : kIntensity;
      break;
    case 2:
      encoding = kRgb;
      break;
    case 3:
      encoding = kIndexedRgb;
      break;
    case 4:
      encoding = kBitmap;
      break;
    case 5: {
      const bool cmyk = isCmyk || (inkCount == 0 && spp - extra == 4);
      encoding =
          rd->kind == TIFFRD_KIND_LP ? (cmyk ? kIndexedCmyk : kNamedIndexed) : (cmyk ? kCmyk : kNamedMultichannel);
      break;
    }
    case 6:
      encoding = kYCbCr;
      break;
    case 8:
      encoding = kLabcolor;
      break;
    default:
      LWQ_Log("TIFF_TFTD: Unknown image channel encoding\n");
  }
  if (encoding == 0) unreadable = true;
  if (encoding == kLabcolor || encoding == kYCbCr) {
    LWQ_Log(QX_TString::Format("TIFF_TFTD: %s encoding is not supported\n", IOB_ChannelEncodingName(encoding).ToUTF8())
                .ToUTF8());
    unreadable = true;
  }
  if (encoding == kIndexedRgb && ticket.ImageSubtype == 1) ticket.ImageSubtype = 2;
  ticket.InternalInfo.Set("Acquire", QX_TAny("full"));
  ticket.InternalInfo.Set("ODL", QX_TAny("none"));

  // Units and sizes.
  std::uint32_t unit = rd->resolution_unit;
  if (rd->x_resolution == 0 && rd->y_resolution == 0) unit = 1;
  if (unit == 1) {
    ticket.MeasurementUnits = 0;  // Pixel
    ticket.HRealSize = rd->image_width;
    ticket.VRealSize = rd->image_length;
    ticket.HResolution = ticket.VResolution = 1;
  } else if (unit == 2 || unit == 3) {
    ticket.MeasurementUnits = unit == 2 ? 3 : 2;  // Inch, CM
    ticket.HResolution = rd->x_resolution;
    ticket.VResolution = rd->y_resolution;
    ticket.HRealSize = rd->x_resolution > 0 ? rd->image_width / rd->x_resolution : rd->image_width;
    ticket.VRealSize = rd->y_resolution > 0 ? rd->image_length / rd->y_resolution : rd->image_length;
  } else {
    LWQ_Log("TIFF_TFTD: Unknown resolution units\n");
    unreadable = true;
  }
  ticket.ChannelEncoding = encoding;
  // Unspecified extra samples of a separated image are its spot channels (the ink names count
  // them): they are colour planes like the process inks. Elsewhere extra samples carry no colour.
  std::uint32_t alphaSamples = 0;
  for (std::uint32_t i = 0; i < extra && i < 31; ++i) alphaSamples += rd->extra_samples[i] != 0 ? 1 : 0;
  const std::uint32_t dropped = rd->photometric == 5 ? alphaSamples : extra;
  const std::uint32_t colourSamples = spp > dropped ? spp - dropped : 0;
  ticket.NrInks = static_cast<QX_TUInt16>(encoding == kBitmap || encoding == kIntensity ? 0
                                          : inkCount > 0                                ? inkCount
                                          : encoding == kIndexedRgb                     ? 3
                                                                                        : colourSamples);
  ticket.Rotation = RotationOf(rd->orientation);
  ticket.AlphaPlane = alpha;
  if (ticket.ImageSubtype == 2 && extra > 0) {
    LWQ_Log("TIFF_TFTD: LP images with extra samples are not supported\n");
    unreadable = true;
  }
  ticket.FillLevel = IOB_TImageTicket::kBasicInfo;

  if (level >= IOB_TImageTicket::kExtendedInfo && !unreadable) {
    if (rd->image_width && rd->image_length) {
      ticket.NrColumns = rd->image_width;
      ticket.NrRows = rd->image_length;
    }
    if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    QX_TDict& info = *ticket.ExtendedInfoDict;
    if (inkCount > 0 && inkNames && inkNames[0] && inkNames[0][0] && ticket.NrInks == inkCount) {
      QX_TArray names, types;
      for (int i = 0; i < inkCount; ++i) {
        QX_TString n, t;
        InkName(inkNames[i] ? inkNames[i] : "", n, t);
        names.Append(QX_TAny(n));
        types.Append(QX_TAny(t));
      }
      info.Set("Ink.Names", QX_TAny(names));
      info.Set("Ink.Types", QX_TAny(types));
    }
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
    ticket.FillLevel = level;
  }
  if (unreadable) {
    ticket.ImageProcessor = QX_TString();
    ticket.InternalInfo.Set("Acquire", QX_TAny("none"));
    ticket.InternalInfo.Set("ODL", QX_TAny("none"));
    return 7;
  }
  return 0;
}
