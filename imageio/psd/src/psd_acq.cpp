// Detection of Photoshop documents, the Photoshop producer factory and its pixel transfer of the
// merged composite, and the module start.
#include <psd/psd_acq.h>

#include <ftd/ftd_magic.h>
#include <ioglue/iog_classes.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <ftd/ftd_core.h>
#include <psd/psd_ink.h>
#include <psd/psd_masks.h>
#include <psd/psd_paths.h>

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("PSD_IMODULE")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <psd/psd_file_version.h>
#include <psd/psd_imodule_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)
IOB_VERSION_REQUIRES("PSD_FILE", 1)

QX_IMPLEMENT_CLASS(PSD_TFTD, FTD_TPlugin, &PSD_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(PSD_TFactory, ACQ_TFactory, &PSD_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(PSD_TPixelDataTransfer, ACQ_TPixelDataTransfer, nullptr)

const std::vector<IOG_TGlueEntry>& PSD_GlueTable() {
  static const std::vector<IOG_TGlueEntry> table = {
      {IOG_TGlueEntry::kClass, "PSD_TFTD", "FTD_TPlugin", "FTD_IPlugin", &PSD_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "PSD_TFactory", "ACQ_TFactory", "", &PSD_TFactory::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "PSD_TPixelDataTransfer", "ACQ_TPixelDataTransfer", "",
       &PSD_TPixelDataTransfer::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "PSD_TLWMaskTransfer", "ACQ_TLWMaskTransfer", "", &PSD_TLWMaskTransfer::ClassDescriptor},
  };
  return table;
}

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

// The signature alone: the plug-in checks the version (1 only) and refuses damaged files.
const char* const kPsd[] = {
    "[0]=56", "[1]=66", "[2]=80", "[3]=83", "ftd_plugin=PSD_TFTD", "FileFormat=PSD", "ImageProcessor=PSD_TFactory",
    nullptr};
const char* const* const kTable[] = {kPsd, nullptr};
FTD_TMagicTable Table() { return kTable; }
// The formats of the module and their file extensions.
const char* ExtensionMap() { return "PSD:psd"; }
FTD_IPlugin* MakePlugin(const QX_TString& selection) {
  LWQ_Trace(kMask, 4, "PSD_TFTD::Creator(key=%s)\n", selection.ToUTF8());
  return new PSD_TFTD(selection);
}

// Composite colour modes the pipe is offered: mode -> channel encoding, inks, planes.
struct Mode {
  std::uint16_t mode;
  QX_TInt32 encoding;
  QX_TUInt16 inks, planes;
};
constexpr Mode kModes[] = {{1, 6, 0, 1}, {3, 10, 3, 3}, {4, 11, 4, 4}};

// Layer colour modes the pipe is offered: those of the composites above, and Lab (its three
// channels read as the composite's are).
const Mode* LayerMode(std::uint16_t colorMode) {
  static constexpr Mode kLab = {9, 12, 3, 3};
  for (const Mode& m : kModes)
    if (m.mode == colorMode) return &m;
  return colorMode == kLab.mode ? &kLab : nullptr;
}

// Whether a multichannel layer holds one colour channel for each of its inks, with the
// identifiers 0 to inks - 1: only then are its planes those inks.
bool MultichannelInksAgree(const PSD_TLayers& layers, QX_TUInt16 inks) {
  std::vector<bool> seen(inks, false);
  QX_TUInt16 colour = 0;
  for (std::uint16_t c = 0; c < static_cast<std::uint16_t>(std::max<std::int16_t>(layers.Channels, 0)); ++c) {
    std::int16_t id = 0;
    std::uint32_t length = 0;
    if (!layers.ChannelInfo(c, id, length) || id < 0) continue;
    if (id >= inks || seen[static_cast<std::size_t>(id)]) return false;
    seen[static_cast<std::size_t>(id)] = true;
    ++colour;
  }
  return colour == inks;
}

// The composite of every colour mode: its channel encoding, inks, planes delivered, subtype and
// whether its planes are complemented into ink amounts (Photoshop stores light as high values;
// bitmaps store ink as 1, indexed images palette numbers).
struct Composite {
  QX_TInt32 encoding = 0;
  QX_TUInt16 inks = 0, planes = 0;
  QX_TInt32 subtype = 1;
  bool invert = true;
};

// The duotone inks: from the image resources when they hold duotone data, else from the
// colour-mode data.
std::uint16_t DuotoneInks(const PSD_TFile& file, const PSD_TResource& resources, bool& fromResources) {
  fromResources = resources.DuoInkCount() > 0;
  return fromResources ? resources.DuoInkCount() : file.DuoInkCount();
}

// False for a composite the transfer does not read (its description stays).
bool DescribeComposite(const PSD_TFile& file, const PSD_TResource& resources, Composite& c) {
  const bool bytes = file.Depth == 8 || file.Depth == 16;
  bool ignored = false;
  switch (file.ColorMode) {
    case 0:
      c = {1, 0, 1, 2, false};
      return file.Depth == 1 && file.Channels >= 1;
    case 1:
      c = {6, 0, 1, 1, true};
      return bytes && file.Channels >= 1;
    case 2:
      c = {3, 3, 1, 2, false};
      return file.Depth == 8 && file.Channels >= 1 && file.Palette(2) != nullptr;
    case 3:
      c = {10, 3, 3, 1, true};
      return bytes && file.Channels >= 3;
    case 4:
      c = {11, 4, 4, 1, true};
      return bytes && file.Channels >= 4;
    case 7:
      c = {0, 0, file.Channels, 1, true};
      return bytes && file.Channels >= 1;
    case 8: {
      // The gray channel through each ink's transfer curve: 256-entry tables, so 16-bit gray
      // is narrowed to 8 bits first and the planes come as 8 bits.
      const std::uint16_t n = DuotoneInks(file, resources, ignored);
      c = {n == 1 ? 8 : 16, n, n, 1, false};
      return bytes && n > 0 && file.Channels >= 1;
    }
    case 9:
      c = {12, 3, 3, 1, true};
      return bytes && file.Channels >= 3;
    default:
      c = {0, 0, file.Channels, 1, true};
      return false;
  }
}

// The ink arrays of a composite without spot channels, with display previews.
void CompositeInks(QX_TDict& info, const PSD_TFile& file, const PSD_TResource& resources) {
  struct Ink {
    const char* name;
    const char* type;
    double r, g, b;
  };
  static const Ink kRgb[] = {{"red", "display", 1, 0, 0}, {"green", "display", 0, 1, 0}, {"blue", "display", 0, 0, 1}};
  static const Ink kCmyk[] = {{"cyan", "process", 0, 174 / 255.0, 239 / 255.0},
                              {"magenta", "process", 236 / 255.0, 0, 140 / 255.0},
                              {"yellow", "process", 1, 242 / 255.0, 0},
                              {"black", "process", 0, 0, 0}};
  static const Ink kLab[] = {{"L", "", -1, 0, 0}, {"a", "", -1, 0, 0}, {"b", "", -1, 0, 0}};
  const Ink* inks = nullptr;
  int count = 0;
  switch (file.ColorMode) {
    case 2:
    case 3:
      inks = kRgb, count = 3;
      break;
    case 4:
      inks = kCmyk, count = 4;
      break;
    case 9:
      inks = kLab, count = 3;
      break;
    case 8: {
      bool fromResources = false;
      DuotoneInks(file, resources, fromResources);
      PSD_DuotoneInksToTicket(info, fromResources ? nullptr : &file, fromResources ? &resources : nullptr);
      return;
    }
    default:
      return;
  }
  QX_TArray names, types, r, g, b;
  for (int i = 0; i < count; ++i) {
    names.Append(QX_TAny(QX_TString(inks[i].name)));
    types.Append(QX_TAny(QX_TString(inks[i].type)));
    if (inks[i].r < 0) continue;  // Lab components have no preview
    r.Append(QX_TAny(inks[i].r));
    g.Append(QX_TAny(inks[i].g));
    b.Append(QX_TAny(inks[i].b));
  }
  info.Set("Ink.Names", QX_TAny(names));
  info.Set("Ink.Types", QX_TAny(types));
  if (r.GetCount() > 0) {
    info.Set("Ink.R", QX_TAny(r));
    info.Set("Ink.G", QX_TAny(g));
    info.Set("Ink.B", QX_TAny(b));
  }
}

// The raw RGB thumbnail of the resources: its rows lie at 'data', 'stride' bytes apart. False
// when the resource is not a raw thumbnail or its rows pass the resource.
bool RawThumbnail(const PSD_TResource& resources, const std::uint8_t*& data, std::uint32_t& stride,
                  std::uint32_t& width, std::uint32_t& height) {
  const std::uint8_t* p = nullptr;
  std::uint32_t size = 0;
  std::string name;
  if (!resources.Find(1036, p, size, name) || size < 28) return false;
  auto be32 = [](const std::uint8_t* q) {
    return std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 | std::uint32_t{q[2]} << 8 | q[3];
  };
  if (be32(p) != 0) return false;
  width = be32(p + 4);
  height = be32(p + 8);
  stride = be32(p + 12);
  if (width == 0 || height == 0 || width > 0xFFFFFFFFu / 3 || stride < width * 3) return false;
  if (std::uint64_t{stride} * height > size - 28) return false;
  data = p + 28;
  return true;
}

// Resolutions of the resource below one pixel per inch (mutool writes 150 without the 16.16
// scaling) are implausible and count as absent.
bool Resolution(const PSD_TFile& file, double& h, double& v) {
  PSD_TResource resources(file);
  if (!resources.ResolutionInfo()) return false;
  h = resources.HRes / 65536.0;
  v = resources.VRes / 65536.0;
  return h >= 1.0 && v >= 1.0 && h <= 1e6 && v <= 1e6;
}

// The images of a file besides its composite: the alpha masks kept (selected and protected
// areas, in the order found; with merged transparency the last protected-area channel is the
// composite's alpha), the spot channels, the thumbnail, the layers and the paths.
}  // namespace

struct PSD_Images {
  std::vector<std::uint16_t> maskChannels;  // alpha-channel indices
  std::vector<std::string> maskNames;
  std::vector<QX_TInt32> maskNumbers;
  std::vector<std::uint16_t> spots;
  std::uint16_t unlabelled = 0;
  bool transparency = false;     // T: merged transparency with layers
  std::uint32_t thumbnail = 0;   // P
  std::uint32_t layers = 0;      // L, held in 8 bits
  std::uint32_t paths = 0;       // K
  std::uint32_t alphaCount = 0;  // alpha channels of the resources
  // The version information of the resources: the file version as text, and whether the
  // composite holds the real merged data (a file saved without them has a blank one).
  std::string version = "1";
  bool merged = true;

  std::uint32_t Masks() const { return static_cast<std::uint32_t>(maskChannels.size()); }
  std::uint32_t FirstLayer() const { return Masks() + 1 + thumbnail; }
  std::uint32_t FirstPath() const { return FirstLayer() + layers; }
};

namespace {

PSD_Images Enumerate(const PSD_TFile& file, PSD_TResource& resources, PSD_TLayers& layers) {
  PSD_Images e;
  e.transparency = static_cast<std::int16_t>(layers.Count()) < 0 && layers.Layers() > 0;
  const QX_TInt32 t = e.transparency ? 1 : 0;
  QX_TInt32 selected = 0, protectedAreas = 0;
  if (resources.AlphaPlaneInfo()) {
    e.alphaCount = static_cast<std::uint32_t>(std::min<std::size_t>(resources.NrAlphaPlanes(), 255));
    for (std::uint32_t i = 0; i < e.alphaCount; ++i) {
      PSD_DisplayInfoRecord record;
      const bool known = resources.DisplayInfo(static_cast<std::uint8_t>(i), record);
      if (known && (record.Kind == 0 || record.Kind == 1)) {
        (record.Kind == 0 ? selected : protectedAreas) += 1;
        e.maskChannels.push_back(static_cast<std::uint16_t>(i));
        e.maskNames.push_back(resources.AlphaPlane(static_cast<std::uint8_t>(i)));
        e.maskNumbers.push_back(protectedAreas - t + selected);
      } else if (known && record.Kind == 2) {
        e.spots.push_back(static_cast<std::uint16_t>(i));
      } else {
        ++e.unlabelled;
      }
    }
  }
  if (e.transparency && protectedAreas != 0 && !e.maskChannels.empty()) {
    e.maskChannels.pop_back();
    e.maskNames.pop_back();
    e.maskNumbers.pop_back();
  }
  e.thumbnail = resources.PreviewInfo() ? 1 : 0;
  e.layers = layers.Layers() & 0xFF;
  e.paths = resources.PathCount();
  PSD_VersionInfoRecord info;
  if (resources.VersionInfo(info)) {
    e.version = std::to_string(info.FileVersion);
    e.merged = info.HasRealMergedData != 0;
  }
  (void)file;
  return e;
}

// Whether the composite carries the merged transparency as the channel after its colour
// channels (a layer count below 0 with layers), for the modes read as plain planes.
bool MergedTransparency(const PSD_TFile& file, const PSD_Images& images, const Composite& composite) {
  const bool plain = file.ColorMode == 1 || file.ColorMode == 3 || file.ColorMode == 4 || file.ColorMode == 9;
  return images.transparency && plain && file.Channels > composite.planes;
}

// Resolution and real sizes of an image of rows x columns pixels, as for the composite.
void SetSizes(IOB_TImageTicket& ticket, const PSD_TFile& file, std::uint32_t rows, std::uint32_t columns) {
  double h = 1, v = 1;
  if (Resolution(file, h, v)) {
    ticket.MeasurementUnits = 3;
    ticket.HResolution = h;
    ticket.VResolution = v;
  } else {
    ticket.MeasurementUnits = 0;
    ticket.HResolution = ticket.VResolution = 1;
  }
  ticket.VRealSize = rows / ticket.VResolution;
  ticket.HRealSize = columns / ticket.HResolution;
  ticket.Rotation = 0;
}

// The paths listed as line-work masks of the composite: only when the clipping path is found
// and holds more than two path records.
void ListPaths(QX_TDict& info, PSD_TResource& resources, QX_TInt32 first) {
  std::string clip;
  if (!resources.ClippingPathInfo(clip)) return;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  if (!resources.Find(clip, data, size) || size / 26 <= 2) return;
  PSD_LWMasksToTicket(info, resources, first, true);
}
}  // namespace

void PSD_TFTD::LayerInfo(QX_TDict& info, PSD_TLayers& layers, QX_TInt32 first) {
  QX_TList layerPositions, layerNames;
  const std::uint32_t count = layers.Layers() & 0xFF;
  for (std::uint32_t j = 0; j < count; ++j)
    if (layers.Layer(static_cast<std::uint16_t>(j))) {
      layerPositions.Append(QX_TAny(static_cast<QX_TInt32>(first + static_cast<QX_TInt32>(j))));
      layerNames.Append(QX_TAny(QX_TString(layers.Name.c_str())));
    }
  if (layerPositions.GetCount() > 0) {
    info.Set("ImageLayers", QX_TAny(layerPositions));
    info.Set("ImageLayers.Names", QX_TAny(layerNames));
  }
}

void PSD_TFTD::ICCInfo(QX_TDict& info, const PSD_TFile& file, PSD_TResource& resources) {
  const std::uint8_t* icc = nullptr;
  std::uint32_t iccSize = 0;
  std::string ignored;
  std::uint32_t blockLength = 0;
  const std::uint8_t* block = file.ResourceBlock(blockLength);
  if (block && resources.Find(1039, icc, iccSize, ignored) && iccSize > 0) {
    info.Set("CMSProfile", QX_TAny("ICC"));
    const auto at = static_cast<QX_TUInt64>(file.ResourceOffset(icc));
    info.Set("CMSProfile.Tag", QX_TAny(IOB_TTag(at, QX_TUInt64{iccSize})));
  }
}

bool PSD_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of PSD_TFTD\n");
  FTD_RegisterPlugin(QX_TString("PSD_TFTD"), &MakePlugin);
  FTD_RegisterPluginExtMap(QX_TString("PSD_TFTD"), &ExtensionMap);
  FTD_TMagic::RegisterMagic(QX_TString("PSD"), &Table);
  return true;
}

QX_TInt32 PSD_TFTD::ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                              QX_TInt32 imageTypes) {
  LWQ_Trace(kMask, 16, "PSD_TFTD::ImageInfo(this=%p, fill_level=%d, position=%d, image_types=0x%x)\n",
            static_cast<void*>(this), level, position, imageTypes);
  const QX_TUInt8* head = buffer.Size() >= 6 ? buffer.PointerAt(0) : nullptr;
  // A Photoshop document: the signature and a header version of at most 1.
  if (!head || std::memcmp(head, "8BPS", 4) != 0 || head[4] != 0 || head[5] > 1) return 1;
  if (position < 0) return 4;
  if (ticket.File.GetPath().IsEmpty()) return 1;
  // Nothing of an earlier description stays in the ticket (a ticket refilled for another image
  // of the file must not keep the keys that selected the first), only what identifies the file.
  ticket.Clear();
  PSD_TFile file(ticket.File);  // raises the library's exceptions for a damaged file
  PSD_TResource resources(file);
  PSD_TLayers layers(file);
  const PSD_Images images = Enumerate(file, resources, layers);
  if (position > 0) {
    const QX_TInt32 result = Other(file, resources, layers, images, ticket, level, position, imageTypes);
    // Below the extended level the ticket keys are not part of the description; at the file-type
    // and processor levels the image is only named by its format (and its processor).
    if (level < IOB_TImageTicket::kExtendedInfo) ticket.ExtendedInfoDict.reset();
    if (result == 0 && level < IOB_TImageTicket::kBasicInfo) {
      const QX_TString processor = ticket.ImageProcessor;
      ticket.Clear();
      ticket.SetAcquireLevel(0);
      ticket.SetODLLevel(0);
      ticket.FileFormat = QX_TString("PSD");
      ticket.FileFormatVersion = QX_TString(images.version.c_str());
      if (level >= IOB_TImageTicket::kImageProcessor) ticket.ImageProcessor = processor;
      ticket.FillLevel = level;
    }
    return result;
  }
  ticket.FileFormat = QX_TString("PSD");
  ticket.FileFormatVersion = QX_TString(images.version.c_str());
  ticket.CreatorId = QX_TString("PSD_TFTD");
  // The file type alone at its level; the processor from the next.
  if (level <= IOB_TImageTicket::kFileType) {
    ticket.FillLevel = level;
    return 0;
  }
  ticket.ImageProcessor = QX_TString("PSD_TFactory");
  if (level < IOB_TImageTicket::kBasicInfo) {
    ticket.FillLevel = level;
    return 0;
  }
  ticket.NrPages = 1;
  // The image type and related image of the detector's link, when it gives them.
  const auto* link = reinterpret_cast<const FTD_TLink*>(ticket.FTDLink());
  ticket.ImageType = link && link->parentImageType != 0 ? link->parentImageType : 3;
  if (link) ticket.RelatedIndex = link->parentPosition;
  Composite composite;
  const bool readable = DescribeComposite(file, resources, composite);
  ticket.ImageSubtype = composite.subtype;
  ticket.SetODLLevel(1);
  ticket.SetAcquireLevel(images.merged ? 3 : 2);
  // Spot channels join the inks of the grayscale, RGB and CMYK composites.
  const Mode* mode = nullptr;
  for (const Mode& m : kModes)
    if (m.mode == file.ColorMode) mode = &m;
  double h = 1, v = 1;
  if (Resolution(file, h, v)) {
    ticket.MeasurementUnits = 3;
    ticket.HResolution = h;
    ticket.VResolution = v;
  } else {
    ticket.MeasurementUnits = 0;
    ticket.HResolution = ticket.VResolution = 1;
  }
  ticket.VRealSize = file.Rows / ticket.VResolution;
  ticket.HRealSize = file.Columns / ticket.HResolution;
  // Clipping margins: the part of the clipping path that lies outside the image.
  {
    PSD_TResource clipping(file);
    std::string clip;
    double top = 0, left = 0, bottom = 0, right = 0;
    if (clipping.ClippingPathInfo(clip) && clipping.PathBounds(top, left, bottom, right)) {
      if (top < 0) ticket.MarginTop = -top * ticket.VRealSize;
      if (bottom > 1) ticket.MarginBottom = (bottom - 1) * ticket.VRealSize;
      if (left < 0) ticket.MarginLeft = -left * ticket.HRealSize;
      if (right > 1) ticket.MarginRight = (right - 1) * ticket.HRealSize;
    }
  }
  ticket.Rotation = 0;
  ticket.AlphaPlane = 0;
  ticket.ChannelEncoding = composite.encoding;
  ticket.NrInks = composite.inks;
  // With merged transparency the composite's colours are premultiplied with it (Photoshop
  // composites them over white); a grey composite then has a named ink.
  const bool transparent = MergedTransparency(file, images, composite);
  if (transparent) {
    ticket.AlphaPlane = 2;
    if (file.ColorMode == 1) {
      ticket.ChannelEncoding = 8;
      ticket.NrInks = 1;
    }
  }
  // Spot channels are inks after the process inks, their planes after the colour planes (the
  // alpha channels follow the colour channels in the file).
  const std::uint32_t colour = file.Channels - std::min<std::uint32_t>(images.alphaCount, file.Channels);
  const auto spots = static_cast<QX_TUInt16>(images.spots.size());
  // A duotone composite (8 or 16 bits, narrowed to 8) takes its spot channels after its duotone
  // inks.
  const bool duotoneSpots =
      file.ColorMode == 8 && (file.Depth == 8 || file.Depth == 16) && readable && spots > 0 && colour >= 1;
  const bool spotted = (mode && spots > 0 && mode->planes <= colour) || duotoneSpots;
  const QX_TUInt16 processInks = duotoneSpots ? composite.inks : mode ? mode->planes : 0;
  bool spotsReadable = spotted;
  for (std::uint16_t i : images.spots) spotsReadable = spotsReadable && colour + i < file.Channels;
  if (spotted) {
    const QX_TUInt16 c = processInks;
    ticket.NrInks = static_cast<QX_TUInt16>(c + spots);
    ticket.ChannelEncoding = c + spots < 2 ? 8 : 16;
    // Named inks with the merged transparency: the colours come divided by it (normal alpha).
    if (transparent) ticket.AlphaPlane = 1;
  }
  // Spot channels of the other modes are described, not offered.
  const bool usable = readable && (spots == 0 || spotsReadable);
  ticket.NrRows = file.Rows;
  ticket.NrColumns = file.Columns;
  if (level >= IOB_TImageTicket::kExtendedInfo) {
    if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    ticket.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(static_cast<QX_TUInt8>(file.ColorMode == 8 ? 8 : file.Depth)));
    ticket.ExtendedInfoDict->Set("NrPlanes",
                                 QX_TAny(static_cast<QX_TUInt8>(spotted ? processInks + spots + (transparent ? 1 : 0)
                                                                : transparent ? composite.planes + 1
                                                                              : composite.planes)));
    QX_TDict& info = *ticket.ExtendedInfoDict;
    if (!spotted || duotoneSpots) CompositeInks(info, file, resources);
    if (transparent && file.ColorMode == 1) {
      // The gray ink.
      auto one = [&info](const char* key, const QX_TAny& v) {
        QX_TArray a;
        a.Append(v);
        info.Set(key, QX_TAny(a));
      };
      one("Ink.Names", QX_TAny(QX_TString("black")));
      one("Ink.Types", QX_TAny(QX_TString("process")));
      one("Ink.R", QX_TAny(0.0));
      one("Ink.G", QX_TAny(0.0));
      one("Ink.B", QX_TAny(0.0));
    }
    if (duotoneSpots) {
      PSD_SpotInksToTicket(info, resources, static_cast<std::uint8_t>(processInks));
    } else if (spotted) {
      // The process inks, then the spot channels with their display colours.
      static const char* const kProcess[] = {"cyan", "magenta", "yellow", "black"};
      static const char* const kDisplay[] = {"red", "green", "blue"};
      QX_TArray names, types;
      for (QX_TUInt16 k = 0; k < mode->planes; ++k) {
        const bool rgb = mode->encoding == 10;
        names.Append(QX_TAny(QX_TString(rgb ? kDisplay[k] : mode->planes == 1 ? "black" : kProcess[k])));
        types.Append(QX_TAny(QX_TString(rgb ? "display" : "process")));
      }
      info.Set("Ink.Names", QX_TAny(names));
      info.Set("Ink.Types", QX_TAny(types));
      PSD_SpotInksToTicket(info, resources, static_cast<std::uint8_t>(mode->planes));
    }
    if (images.Masks() > 0) {
      QX_TList numbers, names;
      for (std::size_t i = 0; i < images.maskNumbers.size(); ++i) {
        numbers.Append(QX_TAny(images.maskNumbers[i]));
        names.Append(QX_TAny(QX_TString(images.maskNames[i].c_str())));
      }
      info.Set("PixelMasks", QX_TAny(numbers));
      info.Set("PixelMasks.Names", QX_TAny(names));
    }
    if (!images.spots.empty()) {
      QX_TArray spots;
      for (std::uint16_t i : images.spots) spots.Append(QX_TAny(static_cast<QX_TInt32>(i)));
      info.Set("PSD.SpotChannel", QX_TAny(spots));
    }
    LayerInfo(info, layers, static_cast<QX_TInt32>(images.FirstLayer()));
    ListPaths(info, resources, static_cast<QX_TInt32>(images.FirstPath()));
    ICCInfo(info, file, resources);
  }
  ticket.FillLevel = level;
  if (!usable) {
    ticket.ImageProcessor = QX_TString();
    ticket.SetAcquireLevel(1);
    return 7;
  }
  return 0;
}

QX_TInt32 PSD_TFTD::Other(const PSD_TFile& file, PSD_TResource& resources, PSD_TLayers& layers,
                          const PSD_Images& images, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                          QX_TInt32 imageTypes) {
  const auto at = static_cast<std::uint32_t>(position);
  auto head = [&](QX_TInt32 type, QX_TInt32 subtype) {
    ticket.FileFormat = QX_TString("PSD");
    ticket.FileFormatVersion = QX_TString(images.version.c_str());
    ticket.ImageProcessor = QX_TString("PSD_TFactory");
    ticket.CreatorId = QX_TString("PSD_TFTD");
    ticket.NrPages = 1;
    ticket.ImageType = type;
    ticket.ImageSubtype = subtype;
    if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
  };
  if (at <= images.Masks()) {
    // An alpha mask: one plane of the composite's channels, as intensity.
    if ((imageTypes & 0x08) == 0) return 5;
    const std::uint32_t k = at - 1;
    head(4, 1);
    ticket.SetODLLevel(1);
    ticket.SetAcquireLevel(3);
    ticket.NrRows = file.Rows;
    ticket.NrColumns = file.Columns;
    ticket.ChannelEncoding = 6;
    ticket.NrInks = 1;
    ticket.AlphaPlane = 0;
    SetSizes(ticket, file, file.Rows, file.Columns);
    const std::uint32_t colour =
        file.ColorMode == 7 ? 0 : file.Channels - std::min<std::uint32_t>(images.alphaCount, file.Channels);
    QX_TDict& info = *ticket.ExtendedInfoDict;
    info.Set("BitsPerPlane", QX_TAny(static_cast<QX_TUInt8>(file.Depth)));
    info.Set("NrPlanes", QX_TAny(QX_TUInt8{1}));
    info.Set("PSD.PlainToShow", QX_TAny(static_cast<QX_TInt32>(colour + images.maskChannels[k])));
    info.Set("ImgDescription", QX_TAny(QX_TString(images.maskNames[k].c_str())));
    ticket.FillLevel = level;
    // A mask the composite's channels do not hold is described, not offered.
    if (colour + images.maskChannels[k] >= file.Channels || (file.Depth != 8 && file.Depth != 16)) {
      ticket.ImageProcessor = QX_TString();
      ticket.SetAcquireLevel(1);
      return 7;
    }
    return 0;
  }
  if (images.thumbnail && at == images.Masks() + 1) {
    if (resources.PreviewFormat == 1) {
      // The JPEG data of the thumbnail resource, as an embedded image.
      std::uint32_t blockLength = 0;
      const std::uint8_t* block = file.ResourceBlock(blockLength);
      if (!block || resources.PreviewJpegOffset > blockLength ||
          resources.PreviewCompressedSize > blockLength - resources.PreviewJpegOffset)
        return 4;
      double h = 0, v = 0;
      const bool resolution = Resolution(file, h, v);
      const double offset = static_cast<double>(file.ResourceOffset(block)) + resources.PreviewJpegOffset;
      ticket.FillLevel = level;
      return FTD_TCore::SetEmbeddedImage(ticket, imageTypes, offset, resources.PreviewCompressedSize, 0, 1,
                                         resolution ? file.Rows / v * 25.4 : 0,
                                         resolution ? file.Columns / h * 25.4 : 0);
    }
    if (resources.PreviewFormat != 0) return 1;
    // A raw RGB thumbnail: its own rows, delivered by the transfer when the resource holds them.
    head(1, 1);
    const std::uint8_t* rows = nullptr;
    std::uint32_t stride = 0, width = 0, height = 0;
    const bool complete = RawThumbnail(resources, rows, stride, width, height);
    ticket.SetODLLevel(1);
    ticket.SetAcquireLevel(complete ? 3 : 1);
    if (!complete) ticket.ImageProcessor = QX_TString();
    ticket.NrRows = resources.PreviewHeight;
    ticket.NrColumns = resources.PreviewWidth;
    ticket.ChannelEncoding = 10;
    ticket.NrInks = 3;
    ticket.AlphaPlane = 0;
    ticket.MeasurementUnits = 3;
    ticket.HResolution = ticket.VResolution = 72;
    ticket.VRealSize = resources.PreviewHeight / 72.0;
    ticket.HRealSize = resources.PreviewWidth / 72.0;
    ticket.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TUInt8{8}));
    ticket.ExtendedInfoDict->Set("NrPlanes", QX_TAny(QX_TUInt8{3}));
    ticket.ExtendedInfoDict->Set("PSD.Thumbnail", QX_TAny(QX_TInt32{1}));
    ticket.FillLevel = level;
    return complete ? 0 : 7;
  }
  if (at < images.FirstPath()) {
    // A layer: its channels in the colour order of the composite, then its transparency.
    const std::uint32_t j = at - images.FirstLayer();
    if (!layers.Layer(static_cast<std::uint16_t>(j))) return 4;
    if ((imageTypes & 0x20) == 0) return 5;
    head(4, 1);
    ticket.SetODLLevel(1);
    ticket.SetAcquireLevel(3);
    const std::int64_t rows = std::int64_t{layers.Bottom} - layers.Top,
                       columns = std::int64_t{layers.Right} - layers.Left;
    ticket.NrRows = static_cast<QX_TUInt32>(std::clamp<std::int64_t>(rows, 0, 0xFFFFFFFF));
    ticket.NrColumns = static_cast<QX_TUInt32>(std::clamp<std::int64_t>(columns, 0, 0xFFFFFFFF));
    const Mode* mode = LayerMode(file.ColorMode);
    ticket.ChannelEncoding = mode ? mode->encoding : 0;
    ticket.NrInks = mode ? mode->inks : 0;
    // The other modes are described as the composite is (without spot channels); a
    // multichannel layer has the unlabelled channels as its inks, and is offered when those
    // are its colour channels (one plane an ink, identifiers 0 on).
    Composite described;
    DescribeComposite(file, resources, described);
    if (!mode) {
      ticket.ChannelEncoding = described.encoding;
      ticket.NrInks = described.inks;
    }
    if (file.ColorMode == 7) {
      ticket.ChannelEncoding = images.unlabelled == 1 ? 8 : 16;
      ticket.NrInks = images.unlabelled;
    }
    bool alpha = false;
    for (std::uint16_t c = 0; c < static_cast<std::uint16_t>(std::max<std::int16_t>(layers.Channels, 0)); ++c) {
      std::int16_t id = 0;
      std::uint32_t length = 0;
      if (layers.ChannelInfo(c, id, length) && id == -1) alpha = true;
    }
    ticket.AlphaPlane = alpha ? (ticket.ChannelEncoding == 16 ? 1 : 2) : 0;
    SetSizes(ticket, file, ticket.NrRows, ticket.NrColumns);
    QX_TDict& info = *ticket.ExtendedInfoDict;
    info.Set("BitsPerPlane", QX_TAny(QX_TUInt8{8}));
    const auto channels = static_cast<QX_TUInt8>(std::max<std::int16_t>(layers.Channels, 0));
    // A duotone layer: its gray channel spread over the duotone inks, and its transparency.
    const QX_TUInt8 planes =
        file.ColorMode == 8 ? static_cast<QX_TUInt8>(channels == 1 ? described.inks : described.inks + 1) : channels;
    info.Set("NrPlanes", QX_TAny(planes));
    info.Set("ImgDescription", QX_TAny(QX_TString(layers.Name.c_str())));
    info.Set("PSD.LayerToShow", QX_TAny(static_cast<QX_TInt32>(j)));
    // The layer's inks by the file's mode, without their previews.
    CompositeInks(info, file, resources);
    for (const char* key : {"Ink.R", "Ink.G", "Ink.B"}) info.Remove(key);
    ICCInfo(info, file, resources);
    ticket.FillLevel = level;
    // Layers of the modes the composite transfer reads (duotone ones through the curves of
    // their inks) are offered.
    const bool duotoneLayer = file.ColorMode == 8 && described.inks > 0;
    const bool multichannelLayer = file.ColorMode == 7 && ticket.NrInks > 0 &&
                                   planes == ticket.NrInks + (alpha ? 1 : 0) &&
                                   MultichannelInksAgree(layers, static_cast<QX_TUInt16>(ticket.NrInks));
    if ((!mode && !duotoneLayer && !multichannelLayer) || (file.Depth != 8 && file.Depth != 16) || rows <= 0 ||
        columns <= 0) {
      ticket.ImageProcessor = QX_TString();
      ticket.SetAcquireLevel(1);
      return 7;
    }
    return 0;
  }
  const std::uint32_t k = at - images.FirstPath();
  if (k >= images.paths) return 4;
  if ((imageTypes & 0x10) == 0) return 5;
  std::uint32_t blockLength = 0;
  const std::uint8_t* block = file.ResourceBlock(blockLength);
  const QX_TInt32 result = PSD_LWMaskTicket(ticket, level, resources, static_cast<QX_TInt32>(k), file.Columns,
                                            file.Rows, block ? file.ResourceOffset(block) : 0, blockLength);
  if (result == 0) {
    ticket.FileFormat = QX_TString("PSD");
    ticket.FileFormatVersion = QX_TString(images.version.c_str());
    ticket.ImageProcessor = QX_TString("PSD_TFactory");
    ticket.CreatorId = QX_TString("PSD_TFTD");
  }
  return result;
}

PSD_TFactory::PSD_TFactory() = default;

PSD_TFactory::PSD_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 4, "PSD_TFactory::PSD_TFactory(this=%p)\n", static_cast<void*>(this));
  // Image 0 is the ticket's own; images 1 and up the layers its "ImageLayers" lists.
  const QX_TList layerList = IOB_TicketList(ticket, "ImageLayers");
  const QX_TList layerNames = IOB_TicketList(ticket, "ImageLayers.Names");
  pixeldataflags.number = 1 + layerList.GetCount();
  pixeldataflags.names.Append(QX_TAny(QX_TString()));
  for (QX_TUInt32 i = 0; i < layerList.GetCount(); ++i)
    pixeldataflags.names.Append(i < layerNames.GetCount() ? layerNames.GetAt(i) : QX_TAny(QX_TString()));
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  // The paths of the image as line-work masks, knot by knot.
  const QX_TList masks = IOB_TicketList(ticket, "LWMasks");
  if (!masks.IsEmpty()) {
    lwmaskflags.number = masks.GetCount();
    const QX_TList names = IOB_TicketList(ticket, "LWMasks.Names");
    for (QX_TUInt32 i = 0; i < names.GetCount(); ++i) lwmaskflags.names.Append(names.GetAt(i));
    lwmaskflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cKnotByKnot}));
    const QX_TAny* clip = ticket.ExtendedInfoDict->Find(QX_TString("LWMasks.ClipID"));
    lwmaskflags.clipid = clip ? static_cast<QX_TInt32>(ACQ_IntegerOf(*clip)) : -1;
  }
}

ACQ_TLWMaskTransfer* PSD_TFactory::LWMask(const ACQ_LWMaskRequest& request) {
  LWQ_Trace(kMask, 16, "PSD_TFactory::LWMask(this=%p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckLWMaskRequest(request, lwmaskflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return new PSD_TLWMaskTransfer(this, request.index);
}

ACQ_TFactory* PSD_TFactory::Creator(const IOB_TImageTicket& ticket) { return new PSD_TFactory(ticket); }

bool PSD_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of PSD_TFactory\n");
  ACQ_RegisterFactory(QX_TString("PSD_TFactory"), &PSD_TFactory::Creator);
  return true;
}

ACQ_TPixelDataTransfer* PSD_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return new PSD_TPixelDataTransfer(this, request.index);
}

PSD_TPixelDataTransfer::PSD_TPixelDataTransfer(ACQ_TFactory* myfactory, QX_TUInt32 index)
    : ACQ_TPixelDataTransfer(myfactory) {
  // Image index i above 0: the layer at entry i - 1 of the ticket's "ImageLayers", described
  // by the ticket refilled for its position.
  if (index > 0) {
    const QX_TList layerList = IOB_TicketList(myfactory->Ticket(), "ImageLayers");
    if (index > layerList.GetCount()) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
    own = std::make_unique<IOB_TImageTicket>(myfactory->Ticket(), IOB_TImageTicket::kFileAssigned);
    own->Refill(static_cast<QX_TInt32>(ACQ_IntegerOf(layerList.GetAt(index - 1))), IOB_TImageTicket::kFullInfo);
  }
  const IOB_TImageTicket& t = own ? *own : myfactory->Ticket();
  datainfo.index = index;
  datainfo.transfertype = ACQ_cLineByLine;
  datainfo.units = t.MeasurementUnits;
  file = std::make_unique<PSD_TFile>(t.File);
  const Mode* mode = nullptr;
  for (const Mode& m : kModes)
    if (m.mode == file->ColorMode) mode = &m;
  const QX_TAny* plain = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("PSD.PlainToShow")) : nullptr;
  const QX_TAny* layer = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("PSD.LayerToShow")) : nullptr;
  const QX_TAny* thumb = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("PSD.Thumbnail")) : nullptr;
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->vrealsize = t.VRealSize;
  imageinfo->hrealsize = t.HRealSize;
  QX_TUInt8 bits = static_cast<QX_TUInt8>(file->Depth);
  QX_TUInt16 planes = 0, inks = 0;
  QX_TInt32 encoding = 0;
  if (thumb) {
    // The raw thumbnail: interleaved RGB rows of the resource, as three planes.
    PSD_TResource resources(*file);
    std::uint32_t width = 0, height = 0;
    if (!RawThumbnail(resources, thumbnail, thumbnailStride, width, height) || width != t.NrColumns ||
        height != t.NrRows)
      IOG_RAISE(PSD_EACQWrongImageType());
    bits = 8;
    planes = inks = 3;
    encoding = 10;
  } else if (plain) {
    // An alpha mask: one channel of the composite's data, as it is stored (255 where the mask
    // is full), like the merged transparency and a layer's transparency.
    const QX_TInt64 channel = ACQ_IntegerOf(*plain);
    if (channel < 0 || channel >= file->Channels || file->Rows != t.NrRows || file->Columns != t.NrColumns ||
        (file->Depth != 8 && file->Depth != 16))
      IOG_RAISE(PSD_EACQWrongImageType());
    channels.push_back(static_cast<std::uint32_t>(channel));
    planes = 1;
    inks = 1;
    encoding = 6;
    invert = false;
  } else if (layer) {
    // A layer: its colour channels in the composite's order, then its transparency.
    layers = std::make_unique<PSD_TLayers>(*file);
    const QX_TInt64 j = ACQ_IntegerOf(*layer);
    mode = LayerMode(file->ColorMode);
    if (j < 0 || j > 0xFFFF || !layers->Layer(static_cast<std::uint16_t>(j)))
      IOG_RAISE(PSD_EACQWrongLayerID(QX_TString::Format("No layer %lld in the file", static_cast<long long>(j))));
    const bool duotoneLayer = file->ColorMode == 8;
    // A multichannel layer: as many colour channels as the ticket's inks, in identifier order.
    const bool multichannelLayer = file->ColorMode == 7 && t.NrInks > 0 &&
                                   t.ChannelEncoding == (t.NrInks == 1 ? 8 : 16) &&
                                   MultichannelInksAgree(*layers, static_cast<QX_TUInt16>(t.NrInks));
    if ((!mode && !duotoneLayer && !multichannelLayer) || (file->Depth != 8 && file->Depth != 16))
      IOG_RAISE(PSD_EACQWrongImageType());
    bits = 8;  // 16-bit layers are delivered narrowed to 8 bits, as their tickets say
    const std::int64_t rows = std::int64_t{layers->Bottom} - layers->Top;
    const std::int64_t columns = std::int64_t{layers->Right} - layers->Left;
    if (rows != t.NrRows || columns != t.NrColumns) IOG_RAISE(PSD_EACQWrongImageType());
    auto find = [&](std::int16_t wanted) -> int {
      for (std::uint16_t c = 0; c < static_cast<std::uint16_t>(std::max<std::int16_t>(layers->Channels, 0)); ++c) {
        std::int16_t id = 0;
        std::uint32_t length = 0;
        if (layers->ChannelInfo(c, id, length) && id == wanted) return c;
      }
      return -1;
    };
    std::uint16_t duotoneInks = 0;
    if (duotoneLayer) {
      // A duotone layer: its gray channel through each ink's curve, as the composite's.
      PSD_TResource resources(*file);
      bool fromResources = false;
      duotoneInks = DuotoneInks(*file, resources, fromResources);
      if (duotoneInks == 0) IOG_RAISE(PSD_EACQWrongImageType());
      duotone.assign(duotoneInks, std::vector<std::uint8_t>(256));
      for (std::uint16_t i = 0; i < duotoneInks; ++i)
        fromResources ? resources.DuoInkTransfer(i, duotone[i].data()) : file->DuoInkTransfer(i, duotone[i].data());
    }
    const QX_TUInt16 colourPlanes =
        duotoneLayer ? 1 : (multichannelLayer ? static_cast<QX_TUInt16>(t.NrInks) : mode->planes);
    for (QX_TUInt16 p = 0; p < colourPlanes; ++p) {
      const int c = find(static_cast<std::int16_t>(p));
      if (c < 0) IOG_RAISE(PSD_EACQWrongImageType());
      channels.push_back(static_cast<std::uint32_t>(c));
    }
    if (t.AlphaPlane) {
      const int c = find(-1);
      if (c < 0) IOG_RAISE(PSD_EACQWrongImageType());
      channels.push_back(static_cast<std::uint32_t>(c));
      alphaLast = true;
    }
    if (duotoneLayer) {
      planes = static_cast<QX_TUInt16>(duotoneInks + (alphaLast ? 1 : 0));
      inks = duotoneInks;
      encoding = duotoneInks == 1 ? 8 : 16;
      if (encoding != t.ChannelEncoding || inks != t.NrInks) IOG_RAISE(PSD_EACQWrongImageType());
    } else if (multichannelLayer) {
      planes = static_cast<QX_TUInt16>(channels.size());
      inks = static_cast<QX_TUInt16>(t.NrInks);
      encoding = t.ChannelEncoding;
    } else {
      planes = static_cast<QX_TUInt16>(channels.size());
      inks = mode->inks;
      encoding = mode->encoding;
    }
  } else {
    // The ticket must describe the file: a stale one would size the lines wrongly.
    PSD_TResource resources(*file);
    Composite composite;
    if (!DescribeComposite(*file, resources, composite) || file->Rows != t.NrRows || file->Columns != t.NrColumns)
      IOG_RAISE(PSD_EACQWrongImageType());
    if (file->ColorMode == 8) {
      // Every duotone ink plane comes from the one gray channel through that ink's curve.
      bool fromResources = false;
      DuotoneInks(*file, resources, fromResources);
      duotone.assign(composite.planes, std::vector<std::uint8_t>(256));
      for (QX_TUInt16 i = 0; i < composite.planes; ++i)
        fromResources ? resources.DuoInkTransfer(i, duotone[i].data()) : file->DuoInkTransfer(i, duotone[i].data());
      channels.assign(composite.planes, 0);
      bits = 8;
      if (file->Depth == 16) wideRow.resize(std::size_t{file->Columns} * 2);
    } else {
      for (QX_TUInt16 p = 0; p < composite.planes; ++p) channels.push_back(p);
    }
    planes = composite.planes;
    inks = composite.inks;
    encoding = composite.encoding;
    invert = composite.invert;
    if (t.AlphaPlane != 0) {
      // The merged transparency: the channel after the colour channels, delivered last.
      PSD_TLayers fileLayers(*file);
      const PSD_Images images = Enumerate(*file, resources, fileLayers);
      if (!MergedTransparency(*file, images, composite)) IOG_RAISE(PSD_EACQWrongImageType());
      channels.push_back(composite.planes);
      alphaLast = true;
      planes = static_cast<QX_TUInt16>(channels.size());
      if (file->ColorMode == 1) {
        encoding = 8;
        inks = 1;
      }
    }
    // Spot channels: after the colour planes, from the file's alpha channels.
    const QX_TAny* spotList = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("PSD.SpotChannel")) : nullptr;
    const auto* spots = spotList ? static_cast<const QX_TArray*>(spotList->DynamicCast("QX_TArray")) : nullptr;
    if (spots && spots->GetCount() > 0) {
      if (!mode && (duotone.empty() || (file->Depth != 8 && file->Depth != 16))) IOG_RAISE(PSD_EACQWrongImageType());
      const std::size_t alphas = resources.AlphaPlaneInfo() ? resources.NrAlphaPlanes() : 0;
      const std::uint32_t colour =
          file->Channels - std::min<std::uint32_t>(static_cast<std::uint32_t>(alphas), file->Channels);
      for (int i = 0; i < spots->GetCount(); ++i) {
        const QX_TInt64 k = ACQ_IntegerOf((*spots)[spots->GetLowerBound() + i]);
        if (k < 0 || colour + k >= file->Channels) IOG_RAISE(PSD_EACQWrongImageType());
        // Before the merged transparency, which stays the last plane.
        channels.insert(channels.end() - (alphaLast ? 1 : 0), static_cast<std::uint32_t>(colour + k));
      }
      planes = static_cast<QX_TUInt16>(channels.size());
      inks = static_cast<QX_TUInt16>(planes - (alphaLast ? 1 : 0));
      encoding = inks < 2 ? 8 : 16;
      if (alphaLast) unpremultiplied = composite.planes;
      if (static_cast<QX_TInt32>(encoding) != t.ChannelEncoding || inks != t.NrInks)
        IOG_RAISE(PSD_EACQWrongImageType());
    }
  }
  imageinfo->rows = t.NrRows;
  imageinfo->columns = t.NrColumns;
  imageinfo->transfers = t.NrRows;
  channelencoding = static_cast<QX_TUInt32>(encoding);
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(planes, bits, bits, alphaLast ? t.AlphaPlane : 0, ACQ_cLineInterleaved,
                                               ACQ_cNoCompress, t.NrColumns, true);
  if (encoding == 1)
    inkinfo = std::make_unique<ACQ_TInkInfo>(0, 8, 0, 1);
  else if (encoding == 3)
    inkinfo = std::make_unique<ACQ_TInkInfo>(inks, bits, 255, 0);
  else
    inkinfo = std::make_unique<ACQ_TInkInfo>(inks, bits, 0, bits == 16 ? 65535 : 255);
  if (encoding == 10 || encoding == 3) inkinfo->SetDisplayRGB();
  if (encoding == 11) inkinfo->SetProcessCMYK();
  if (encoding == 12) inkinfo->SetLab();
  if (encoding == 8 || encoding == 16) {
    // Named inks: as the ticket names them (process inks first, then the spot channels).
    const QX_TAny* n = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("Ink.Names")) : nullptr;
    const QX_TAny* y = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("Ink.Types")) : nullptr;
    const auto* names = n ? static_cast<const QX_TArray*>(n->DynamicCast("QX_TArray")) : nullptr;
    const auto* types = y ? static_cast<const QX_TArray*>(y->DynamicCast("QX_TArray")) : nullptr;
    for (std::size_t i = 0; names && types && i < inkinfo->inks.size(); ++i) {
      const int at = static_cast<int>(i);
      if (at >= names->GetCount() || at >= types->GetCount()) break;
      const auto* name =
          static_cast<const QX_TString*>((*names)[names->GetLowerBound() + at].DynamicCast("QX_TString"));
      const auto* type =
          static_cast<const QX_TString*>((*types)[types->GetLowerBound() + at].DynamicCast("QX_TString"));
      if (name) inkinfo->inks[i].name = *name;
      if (type) inkinfo->inks[i].type = *type;
    }
  }
  if (encoding == 3) {
    // The 256 colours of the colour-mode data; a transparent entry of the resources is masked.
    PSD_TResource resources(*file);
    std::uint16_t transparent = 0;
    const bool masked = resources.IndexedTransparentColor(transparent) && transparent < 256;
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(3, 256, masked, false);
    for (QX_TUInt32 i = 0; i < 256; ++i)
      for (std::uint8_t c = 0; c < 3; ++c) {
        paletteinfo->GetColor(i)[c] = file->Palette(c)[i];
        if (masked) paletteinfo->GetTransparency(i)[c] = i == transparent ? 0 : 255;
      }
  } else {
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(inks, 0, false, true);
  }
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = t.NrColumns;
  Restart();
}

PSD_TPixelDataTransfer::~PSD_TPixelDataTransfer() = default;

IOB_IBuffer* PSD_TPixelDataTransfer::CMSProfile() {
  LWQ_Trace(kMask, 16, "PSD_TPixelDataTransfer::CMSProfile(this=%p)\n", static_cast<void*>(this));
  if (profile) return profile.get();
  const IOB_TImageTicket& t = own ? *own : factory->Ticket();
  const QX_TDict* info = t.ExtendedInfoDict.get();
  const QX_TAny* tagged = info && info->HasKey("CMSProfile") ? info->Find(QX_TString("CMSProfile.Tag")) : nullptr;
  const auto* tag = tagged ? static_cast<const IOB_TTag*>(tagged->DynamicCast("IOB_TTag")) : nullptr;
  if (tag && tag->Length() != 0) profile.reset(IOB_OpenTagBuffer(t.File, *tag));
  return profile.get();
}

bool PSD_TPixelDataTransfer::Restart() {
  LWQ_Trace(kMask, 16, "PSD_TPixelDataTransfer::Restart(this=%p)\n", static_cast<void*>(this));
  nextregion->t = 0;
  if (!images.empty()) {
    // A restart reads the same images again from their first row.
    for (const auto& image : images) image->Reset();
    return true;
  }
  if (thumbnail) {
  } else if (layers) {
    for (std::uint32_t c : channels)
      images.push_back(std::make_unique<PSD_TImage>(*layers, static_cast<std::uint8_t>(c), file->Depth));
  } else {
    images.push_back(std::make_unique<PSD_TImage>(*file));
  }
  nextregion->t = 0;
  return true;
}

QX_TInt32 PSD_TPixelDataTransfer::GetNext(ACQ_TBufferList*& list) {
  LWQ_Trace(kMask, 64, "PSD_TPixelDataTransfer::GetNext(this=%p,row=%u)\n", static_cast<void*>(this), nextregion->t);
  if (nextregion->t >= imageinfo->rows) return 0;
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  // Photoshop stores light as high values (CMYK as 255 minus the ink): inverted, every colour
  // plane becomes an ink amount; a layer's transparency stays as it is (255 opaque).
  if (thumbnail) {
    const std::uint8_t* row = thumbnail + std::size_t{thumbnailStride} * nextregion->t;
    for (QX_TUInt16 p = 0; p < 3; ++p)
      for (QX_TUInt32 x = 0; x < imageinfo->columns; ++x) (*list)[p][x] = static_cast<std::uint8_t>(~row[3 * x + p]);
    ++nextregion->t;
    return 1;
  }
  if (!duotone.empty()) {
    // The gray value as ink amount, through each ink's curve.
    const QX_TUInt32 n = imageinfo->columns;
    std::uint8_t* gray = (*list)[0];
    if (!wideRow.empty()) {
      // 16-bit gray (native order after the read), narrowed as v * 255 / 65535 rounded, as ink.
      if (!images[0]->ReadLine(nextregion->t, 0, wideRow.data(), false)) IOG_RAISE(PSD_EImageCompressedDataCorrupted());
      for (QX_TUInt32 x = 0; x < n; ++x) {
        std::uint16_t v = 0;
        std::memcpy(&v, wideRow.data() + 2 * std::size_t{x}, 2);
        gray[x] = static_cast<std::uint8_t>(255 - (std::uint32_t{v} + 128) / 257);
      }
    } else if (!images[0]->ReadLine(nextregion->t, 0, gray, true)) {
      IOG_RAISE(PSD_EImageCompressedDataCorrupted());
    }
    for (std::size_t i = duotone.size(); i-- > 0;)
      for (QX_TUInt32 x = 0; x < n; ++x) (*list)[static_cast<QX_TUInt32>(i)][x] = duotone[i][gray[x]];
    if (layers) {
      // A duotone layer's transparency after its inks, as stored.
      if (alphaLast && planeinfo->Count() > duotone.size() &&
          !images.back()->ReadLine(nextregion->t, 0, (*list)[static_cast<QX_TUInt32>(planeinfo->Count() - 1)], false))
        IOG_RAISE(PSD_EImageCompressedDataCorrupted());
      ++nextregion->t;
      return 1;
    }
    // Spot channels after the duotone inks, as ink amounts (16-bit ones narrowed as the gray).
    for (QX_TUInt16 p = static_cast<QX_TUInt16>(duotone.size()); p < planeinfo->Count(); ++p) {
      if (wideRow.empty()) {
        if (!images[0]->ReadLine(nextregion->t, channels[p], (*list)[p], true))
          IOG_RAISE(PSD_EImageCompressedDataCorrupted());
        continue;
      }
      if (!images[0]->ReadLine(nextregion->t, channels[p], wideRow.data(), false))
        IOG_RAISE(PSD_EImageCompressedDataCorrupted());
      for (QX_TUInt32 x = 0; x < n; ++x) {
        std::uint16_t v = 0;
        std::memcpy(&v, wideRow.data() + 2 * std::size_t{x}, 2);
        (*list)[p][x] = static_cast<std::uint8_t>(255 - (std::uint32_t{v} + 128) / 257);
      }
    }
    ++nextregion->t;
    return 1;
  }
  for (QX_TUInt16 p = 0; p < planeinfo->Count(); ++p) {
    const bool alpha = alphaLast && p + 1 == planeinfo->Count();
    const bool read = layers ? images[p]->ReadLine(nextregion->t, 0, (*list)[p], invert && !alpha)
                             : images[0]->ReadLine(nextregion->t, channels[p], (*list)[p], invert && !alpha);
    if (!read) IOG_RAISE(PSD_EImageCompressedDataCorrupted());
  }
  // Colours stored premultiplied with the merged transparency, delivered with a normal alpha:
  // an amount d below the alpha a becomes d x 255 / a + 0.5 truncated, one at or above it full ink.
  if (unpremultiplied > 0 && planeinfo->Count() > unpremultiplied) {
    const std::uint8_t* a = (*list)[static_cast<QX_TUInt32>(planeinfo->Count() - 1)];
    for (QX_TUInt16 p = 0; p < unpremultiplied; ++p) {
      std::uint8_t* d = (*list)[p];
      for (QX_TUInt32 x = 0; x < imageinfo->columns; ++x)
        if (d[x] != 0) d[x] = d[x] < a[x] ? static_cast<std::uint8_t>((d[x] * 510u + a[x]) / (2u * a[x])) : 255;
    }
  }
  ++nextregion->t;
  return 1;
}

namespace {
bool g_started = false;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_PSD_IMODULE__() {
  if (g_started) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_PSD_FILE__() || !__QX_INITIALIZATION_FUNCTION_FTD__() ||
      !__QX_INITIALIZATION_FUNCTION_ACQUIRE__())
    return false;
  for (auto describe : {&PSD_TFactory::ClassDescriptor, &PSD_TPixelDataTransfer::ClassDescriptor,
                        &PSD_TFTD::ClassDescriptor, &PSD_TLWMaskTransfer::ClassDescriptor}) {
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  g_started = true;
  return true;
}
