// Detection of JPEG files, the JPEG producer factory and its pixel transfer, and the module start.
#include <jpeg/jfif_acq.h>

#include <ftd/ftd_magic.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <ftd/ftd_core.h>
#include <psd/psd_file.h>
#include <psd/psd_masks.h>

#include <reuse/lwq_messages.h>
#include <reuse/reuse_utf8.h>

#include <QXTypes/qx_module.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("JFIF_IMODULE")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <jpeg/jfif_imodule_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

QX_IMPLEMENT_CLASS(JFIF_TFTD, FTD_TPlugin, &JFIF_TFTD::InitialiseClass)
QX_IMPLEMENT_CLASS(JFIF_TFactory, ACQ_TFactory, &JFIF_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(JFIF_TPixelDataTransfer, ACQ_TPixelDataTransfer, nullptr)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

const char* const kJpeg[] = {
    "[0]=255", "[1]=216", "[2]=255", "ftd_plugin=JFIF_TFTD", "FileFormat=JPEG", "ImageProcessor=JFIF_TFactory",
    nullptr};
const char* const* const kTable[] = {kJpeg, nullptr};

// The file of the URL (a plain file or an embedded region) through the image I/O buffers, for
// detection: the view reads it a region at a time while 'holder' lives.
bool OpenFile(const QX_TURL& url, std::unique_ptr<IOB_TBuffer>& holder, JFIF_TFileView& out) {
  if (url.GetPath().IsEmpty()) return false;
  try {
    holder = std::make_unique<IOB_TBuffer>(url, 0, 0, 0);
    out = JFIF_TFileView(*holder, holder->Size());
    return true;
  } catch (const QX_EException&) {
    return false;  // no such file, or one that cannot be read
  }
}

// The file of the URL (a plain file or an embedded region) through the image I/O buffers, for
// the decoder: regions of the file buffer, never the whole file in memory.
class JFIF_TBufferSource : public JFIF_TSource {
 public:
  explicit JFIF_TBufferSource(const QX_TURL& url) : buffer_(url, 0, 0, 0) {}
  std::uint64_t Size() const override { return buffer_.Size(); }
  const std::uint8_t* Region(std::uint64_t offset, std::size_t length) override {
    try {
      return buffer_.GetRegion(offset, length);
    } catch (const QX_EException&) {
      return nullptr;  // a file that lost bytes since it was opened
    }
  }

 private:
  IOB_TBuffer buffer_;
};

// The name of a frame's process, as tickets and the log show it; arithmetic coding shares the
// name of its Huffman-coded process.
QX_TString JFIF_CompressionName(int marker) {
  switch (marker) {
    case 0xC0:
      return QX_TString("Baseline");
    case 0xC1:
    case 0xC9:
      return QX_TString("Ext Sequential");
    case 0xC2:
    case 0xCA:
      return QX_TString("Progressive");
    case 0xC3:
    case 0xCB:
      return QX_TString("Spatial");
    case 0xC5:
    case 0xCD:
      return QX_TString("Diff Sequential");
    case 0xC6:
    case 0xCE:
      return QX_TString("Diff Progressive");
    case 0xC7:
    case 0xCF:
      return QX_TString("Diff Spatial");
    default:
      return QX_TString("Unknown");
  }
}

std::size_t SegmentLength(const JFIF_TFileView& f, std::size_t i) { return (std::size_t{f[i + 2]} << 8) | f[i + 3]; }
bool IsFrame(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
}  // namespace

const std::uint8_t* JFIF_TFileView::Bytes(std::size_t at, std::size_t n) const {
  if (at > length_ || n > length_ - at || n > kRegion)
    IOG_RAISE(IOB_EBufferSliceTooLarge(QX_TString("JPEG file read out of its range")));
  if (bytes_) return bytes_ + at;
  if (region_ && at >= regionStart_ && at - regionStart_ + n <= regionLength_) return region_ + (at - regionStart_);
  // The next region from here on: a walk forward reads every byte of the file once.
  region_ = nullptr;
  regionStart_ = at;
  regionLength_ = std::min(kRegion, length_ - at);
  region_ = buffer_->GetRegion(at, regionLength_);
  if (!region_) IOG_RAISE(IOB_EBufferCannotReadFile(QX_TString("JPEG file cannot be read")));
  return region_;
}

bool JFIF_TMarkerScan::FileRegion(std::size_t at, std::size_t length, std::size_t& offset) const {
  for (const auto& [start, size] : pieces) {
    if (at < size) {
      if (length > size - at) return false;
      offset = start + at;
      return true;
    }
    at -= size;
  }
  return false;
}

JFIF_TMarkerScan JFIF_TFTD::ScanMarkers(const JFIF_TFileView& f) {
  JFIF_TMarkerScan s;
  std::size_t i = 0;
  try {
    while (i + 1 < f.size()) {
      if (f[i] != 0xFF) {
        ++i;
        continue;
      }
      const int m = f[i + 1];
      if (m == 0xFF) {  // fill byte
        ++i;
        continue;
      }
      if (m == 0x00 || (m >= 0xD0 && m <= 0xD8) || m == 0x01) {
        i += 2;
        continue;
      }
      if (m == 0xD9) {
        s.ended = true;
        return s;
      }
      if (i + 4 > f.size()) break;
      const std::size_t len = SegmentLength(f, i);
      if (len < 2 || i + 2 + len > f.size()) break;
      // The segment's bytes after its length field, in one region (a segment is below 64 KiB).
      const std::uint8_t* seg = f.Bytes(i + 4, len - 2);
      if (IsFrame(m) && len >= 8) {
        // The last frame header counts.
        s.frameMarker = m;
        s.height = (std::uint32_t{seg[1]} << 8) | seg[2];
        s.width = (std::uint32_t{seg[3]} << 8) | seg[4];
        s.components = seg[5];
      } else if (m == 0xE2 && len >= 16 && std::memcmp(seg, "ICC_PROFILE", 12) == 0 && !s.iccOffset) {
        s.iccOffset = i + 18;
        s.iccLength = len - 16;
        s.iccChunks = seg[13];
      } else if (m == 0xED && len >= 16 && std::memcmp(seg, "Photoshop 3.0", 14) == 0) {
        s.pieces.emplace_back(i + 18, len - 16);
        s.photoshop.insert(s.photoshop.end(), seg + 14, seg + len - 2);
      } else if (m == 0xFE) {  // a later comment replaces an earlier one
        s.hasComment = true;
        s.comment.assign(seg, seg + len - 2);
      }
      i += 2 + len;
    }
  } catch (const QX_EException&) {
    // A file that cannot be read to its end of image is as one cut short.
  }
  return s;
}

bool JFIF_TFTD::FindPhotoshopResources(const JFIF_TFileView& f, JFIF_TMarkerScan& out) {
  out = JFIF_TMarkerScan();
  std::size_t i = 0;
  try {
    while (i + 1 < f.size()) {
      if (f[i] != 0xFF || f[i + 1] == 0xFF) {  // data bytes and fill bytes
        ++i;
        continue;
      }
      const int m = f[i + 1];
      if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
        i += 2;
        continue;
      }
      if (m == 0xD9 || i + 4 > f.size()) break;
      const std::size_t len = SegmentLength(f, i);
      if (len < 2 || i + 2 + len > f.size()) break;
      const std::uint8_t* seg = f.Bytes(i + 4, len - 2);
      if (IsFrame(m)) {
        if (len >= 8) {
          out.height = (std::uint32_t{seg[1]} << 8) | seg[2];
          out.width = (std::uint32_t{seg[3]} << 8) | seg[4];
        }
        break;
      }
      if (m == 0xED && len >= 16 && std::memcmp(seg, "Photoshop 3.0", 14) == 0) {
        out.pieces.emplace_back(i + 18, len - 16);
        out.photoshop.insert(out.photoshop.end(), seg + 14, seg + len - 2);
      }
      i += 2 + len;
    }
  } catch (const QX_EException&) {
    // What was found before the file could no longer be read stands.
  }
  return !out.photoshop.empty();
}

// ---- Detection ------------------------------------------------------------------------------

FTD_IPlugin* JFIF_TFTD::Creator(const QX_TString& key) {
  LWQ_Trace(kMask, 4, "JFIF_TFTD::Creator(key=%s)\n", key.ToUTF8());
  return new JFIF_TFTD(key);
}

const char* JFIF_TFTD::ExtensionMap() { return "JPEG:jpg,JPG,jpeg,JPEG"; }

FTD_TMagicTable JFIF_TFTD::Magic() {
  LWQ_Trace(kMask, 4, "JFIF_TFTD::Magic()\n");
  return kTable;
}

bool JFIF_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of JFIF_TFTD\n");
  FTD_RegisterPlugin(QX_TString("JFIF_TFTD"), &JFIF_TFTD::Creator);
  FTD_RegisterPluginExtMap(QX_TString("JFIF_TFTD"), &JFIF_TFTD::ExtensionMap);
  FTD_TMagic::RegisterMagic(QX_TString("JFIF"), &JFIF_TFTD::Magic);
  return true;
}

void JFIF_TFTD::SetProcessInks(QX_TDict& info) {
  QX_TArray names, types;
  for (const char* n : {"cyan", "magenta", "yellow", "black"}) {
    names.Append(QX_TAny(QX_TString(n)));
    types.Append(QX_TAny(QX_TString("process")));
  }
  info.Set("Ink.Names", QX_TAny(names));
  info.Set("Ink.Types", QX_TAny(types));
}

QX_TInt32 JFIF_TFTD::LWMaskInfo(IOB_TImageTicket& ticket, QX_TInt32 level, PSD_TResource& resources, QX_TInt32 index,
                                QX_TUInt32 rows, QX_TUInt32 columns, QX_TUInt32 blockOffset, QX_TUInt32 blockLength) {
  LWQ_Trace(kMask, 16, "JFIF_TFTD::LWMaskInfo(this=%p,index=%d)\n", static_cast<void*>(this), index);
  const QX_TInt32 result = PSD_LWMaskTicket(ticket, level, resources, index, columns, rows, blockOffset, blockLength);
  if (result == 0) {
    ticket.ImageProcessor = QX_TString("JFIF_TFactory");
    ticket.FileFormat = QX_TString("JPEG");
    ticket.FileFormatVersion = QX_TString();
    ticket.CreatorId = QX_TString("JFIF_TFTD");
  }
  return result;
}

QX_TInt32 JFIF_TFTD::Embedded(const JFIF_TFileView& f, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                              QX_TInt32 imageTypes) {
  // The block before the frame header, which also gives the frame's size.
  JFIF_TMarkerScan found;
  const bool block = FindPhotoshopResources(f, found);
  if (position == 1) {
    // The thumbnail is found by the marker walk, which must reach the end of image.
    const JFIF_TMarkerScan s = ScanMarkers(f);
    if (!s.ended) return 1;
    // The thumbnail resource's JPEG data of the marker walk's block, when they lie in one piece
    // of the file.
    if (s.photoshop.empty()) return 4;
    PSD_TResource resources(s.photoshop.data(), static_cast<std::uint32_t>(s.photoshop.size()));
    std::size_t offset = 0;
    if (!resources.PreviewInfo() || resources.PreviewFormat != 1 || resources.PreviewCompressedSize == 0 ||
        !s.FileRegion(resources.PreviewJpegOffset, resources.PreviewCompressedSize, offset))
      return 4;
    double h = 0, v = 0;
    std::unique_ptr<PSD_TResource> before;
    if (block)
      before =
          std::make_unique<PSD_TResource>(found.photoshop.data(), static_cast<std::uint32_t>(found.photoshop.size()));
    const bool resolution = before && PSD_PlausibleResolution(*before, h, v);
    const double vsize = resolution ? IOB_ConvertLength(s.height / v, 3, 1, 72) : 0;
    const double hsize = resolution ? IOB_ConvertLength(s.width / h, 3, 1, 72) : 0;
    return FTD_TCore::SetEmbeddedImage(ticket, imageTypes, static_cast<double>(offset),
                                       static_cast<double>(resources.PreviewCompressedSize), 0, 1, vsize, hsize);
  }
  if (!block) return 4;
  PSD_TResource resources(found.photoshop.data(), static_cast<std::uint32_t>(found.photoshop.size()));
  if ((imageTypes & 0x10) == 0) return 4;
  // The block's place: its first segment (a block over several segments is no one region).
  return LWMaskInfo(ticket, level, resources, position - 2, found.height, found.width,
                    static_cast<QX_TUInt32>(found.pieces.front().first),
                    found.pieces.size() == 1 ? static_cast<QX_TUInt32>(found.pieces.front().second) : 0);
}

void JFIF_TFTD::ParseSelection(const QX_TString& selection, QX_TDict& out) {
  const std::string text = selection.ToUTF8();
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    items.push_back(text.substr(start, comma - start));
  // The text after the last comma is an item only with two characters at least.
  if (text.size() - start >= 2) items.push_back(text.substr(start));
  for (std::string item : items) {
    item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
               item.end());
    const std::size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
    if (key.empty()) continue;
    const char first = value.empty() ? '\0' : value[0];
    if (!std::isdigit(static_cast<unsigned char>(first)) && first != '+' && first != '-') {
      out.Set(key.c_str(), QX_TAny(QX_TString(value.c_str())));
    } else if (value.compare(0, 2, "0x") == 0) {
      out.Set(key.c_str(), QX_TAny(static_cast<QX_TInt32>(std::strtoul(value.c_str() + 2, nullptr, 16))));
    } else if (value.compare(0, 2, "0.") == 0 || value.compare(1, 2, "0.") == 0) {
      out.Set(key.c_str(), QX_TAny(std::atof(value.c_str())));
    } else {
      out.Set(key.c_str(), QX_TAny(static_cast<QX_TUInt32>(std::strtoul(value.c_str(), nullptr, 10))));
    }
  }
}

namespace {
// The resolution of a file without density information, from the selection's "dpi".
void SelectedResolution(const QX_TString& selection, IOB_TImageTicket& ticket) {
  QX_TDict items;
  JFIF_TFTD::ParseSelection(selection, items);
  const QX_TAny* dpi = items.Find("dpi");
  ticket.MeasurementUnits = 3;
  ticket.HResolution = ticket.VResolution = 72;
  if (!dpi) {
    LWQ_Trace(kMask, 4, "JFIF_TFTD::ImageInfo - Used default %u DPI\n", 72u);
    return;
  }
  const QX_TAny::Kind kind = dpi->GetKind();
  const bool number = kind == QX_TAny::kUInt32 || kind == QX_TAny::kInt32 || kind == QX_TAny::kDouble;
  const unsigned char* utf8 = number ? nullptr : dpi->GetUTF8Text();
  std::string word = utf8 ? reinterpret_cast<const char*>(utf8) : "";
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  if (utf8 && word == "undefined") {
    ticket.MeasurementUnits = 0;
    ticket.HResolution = ticket.VResolution = 1.0;
    LWQ_Trace(kMask, 4, "JFIF_TFTD::ImageInfo - Forced undefined DPI\n");
  } else if (dpi->GetKind() == QX_TAny::kUInt32) {
    ticket.HResolution = ticket.VResolution = dpi->GetUInt32();
    LWQ_Trace(kMask, 4, "JFIF_TFTD::ImageInfo - Forced %u DPI\n", dpi->GetUInt32());
  } else if (dpi->GetKind() == QX_TAny::kInt32) {
    ticket.HResolution = ticket.VResolution = dpi->GetInt32();
    LWQ_Trace(kMask, 4, "JFIF_TFTD::ImageInfo - Forced %d DPI\n", dpi->GetInt32());
  } else {
    LWQ_Trace(kMask, 4, "JFIF_TFTD::ImageInfo - Forced invalid DPI, used default %u DPI\n", 72u);
  }
  // A resolution of 0 would give infinite sizes: such a file counts as measured in pixels.
  if (ticket.HResolution <= 0) {
    ticket.MeasurementUnits = 0;
    ticket.HResolution = ticket.VResolution = 1.0;
  }
}

// The real size, margins and units of the image this one belongs to (a thumbnail's main
// image), when the detector links the ticket to one that is not an icon.
bool CopyRelated(IOB_TImageTicket& ticket) {
  const auto* link = reinterpret_cast<const FTD_TLink*>(ticket.FTDLink());
  if (!link || !link->proxy || link->parentPosition < 0 || link->parentImageType == 2) return false;
  const IOB_TImageTicket* related = link->proxy->GetTicket(static_cast<QX_TUInt32>(link->parentPosition));
  if (!related || related == &ticket) return false;
  ticket.VRealSize = related->VRealSize;
  ticket.HRealSize = related->HRealSize;
  ticket.MarginTop = related->MarginTop;
  ticket.MarginLeft = related->MarginLeft;
  ticket.MarginBottom = related->MarginBottom;
  ticket.MarginRight = related->MarginRight;
  ticket.MeasurementUnits = related->MeasurementUnits;
  return true;
}
}  // namespace

JFIF_TFTD::JFIF_TFTD(const QX_TString& selection) : FTD_TPlugin(selection) {
  LWQ_Trace(kMask, 4, "JFIF_TFTD::JFIF_TFTD(this=%p, selection=%s)\n", static_cast<void*>(this), selection.ToUTF8());
}

QX_TInt32 JFIF_TFTD::ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                               QX_TInt32 imageTypes) {
  LWQ_Trace(kMask, 16, "JFIF_TFTD::ImageInfo(this=%p, fill_level=%d, position=%d, image_types=0x%x, url=%s)\n",
            static_cast<void*>(this), level, position, static_cast<unsigned>(imageTypes),
            ticket.File.GetText().ToUTF8());
  const QX_TUInt8* head = buffer.Size() >= 3 ? buffer.PointerAt(0) : nullptr;
  // Nothing of an earlier description stays in the ticket, only what identifies the file.
  ticket.Clear();
  if (!head || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return 1;
  if (position < 0) return 4;
  std::unique_ptr<IOB_TBuffer> holder;
  JFIF_TFileView f;
  if (!OpenFile(ticket.File, holder, f)) return 1;
  // Position 1 is the thumbnail of the Photoshop block, positions 2 and up its paths.
  if (position > 0) return Embedded(f, ticket, level, position, imageTypes);
  bool jfif = false;
  try {
    jfif = f.size() > 18 && std::memcmp(f.Bytes(6, 5), "JFIF", 5) == 0;
  } catch (const QX_EException&) {
    return 1;  // a file that cannot be read
  }
  ticket.SetODLLevel(1);
  ticket.SetAcquireLevel(3);
  ticket.FileFormat = QX_TString("JPEG");
  ticket.FileFormatVersion = jfif ? QX_TString::Format("%d.%d", f[11], f[12]) : QX_TString();
  ticket.ImageProcessor = QX_TString("JFIF_TFactory");
  ticket.CreatorId = QX_TString("JFIF_TFTD");
  ticket.NrPages = 1;
  const auto* link = reinterpret_cast<const FTD_TLink*>(ticket.FTDLink());
  ticket.RelatedIndex = link ? link->parentPosition : -1;
  if (level < IOB_TImageTicket::kBasicInfo) {
    ticket.FillLevel = level;
    return 0;
  }
  ticket.ImageType = link && link->parentImageType != 0 ? link->parentImageType : 3;
  ticket.ImageSubtype = 1;
  ticket.MeasurementUnits = 3;
  ticket.HResolution = ticket.VResolution = 72;
  ticket.VRealSize = ticket.HRealSize = 0;
  if (!jfif && !CopyRelated(ticket)) SelectedResolution(Name(), ticket);
  if (jfif) {
    const int units = f[13];
    const double hd = (f[14] << 8) | f[15], vd = (f[16] << 8) | f[17];
    if (units == 0) ticket.MeasurementUnits = 0, ticket.HResolution = ticket.VResolution = 1.0;
    if (units == 1) ticket.MeasurementUnits = 3, ticket.HResolution = hd ? hd : 72, ticket.VResolution = vd ? vd : 72;
    if (units == 2)
      ticket.MeasurementUnits = 2, ticket.HResolution = hd ? hd : 72 / 2.54, ticket.VResolution = vd ? vd : 72 / 2.54;
    CopyRelated(ticket);
  }
  ticket.Rotation = 0;
  ticket.AlphaPlane = 0;
  const JFIF_TMarkerScan s = ScanMarkers(f);
  if (!s.ended) {
    LWQ_Log("JFIF_TFTD: Unexpected end of file - probably corrupted file!\n");
    return 1;
  }
  // A related image's real size fixes the resolution; otherwise the resolution the size.
  if (ticket.VRealSize > 0 && ticket.HRealSize > 0) {
    ticket.VResolution = s.height / ticket.VRealSize;
    ticket.HResolution = s.width / ticket.HRealSize;
  } else {
    ticket.VRealSize = s.height / ticket.VResolution;
    ticket.HRealSize = s.width / ticket.HResolution;
  }
  std::unique_ptr<PSD_TResource> resources;
  if (!s.photoshop.empty())
    resources = std::make_unique<PSD_TResource>(s.photoshop.data(), static_cast<std::uint32_t>(s.photoshop.size()));
  // The resolution of a file without JFIF header comes from a block before the frame header.
  double h = 0, v = 0;
  JFIF_TMarkerScan found;
  std::unique_ptr<PSD_TResource> before;
  if (!jfif && FindPhotoshopResources(f, found))
    before =
        std::make_unique<PSD_TResource>(found.photoshop.data(), static_cast<std::uint32_t>(found.photoshop.size()));
  if (before && PSD_PlausibleResolution(*before, h, v)) {
    LWQ_Trace(kMask, 4, "JFIF_TFTD::ImageInfo - Used DPI from Photoshop resource block (%f x %f DPI)\n", h, v);
    ticket.MeasurementUnits = 3;
    ticket.HResolution = h;
    ticket.VResolution = v;
    ticket.VRealSize = s.height / v;
    ticket.HRealSize = s.width / h;
  }
  int planes = 0;
  if (s.components == 1) ticket.ChannelEncoding = 6, ticket.NrInks = 0, planes = 1;
  if (s.components == 3) ticket.ChannelEncoding = 10, ticket.NrInks = 3, planes = 3;
  if (s.components == 4) ticket.ChannelEncoding = 11, ticket.NrInks = 4, planes = 4;
  const QX_TString compression = JFIF_CompressionName(s.frameMarker);
  ticket.FileFormatVersion = ticket.FileFormatVersion.IsEmpty()
                                 ? compression
                                 : QX_TString::Format("%s %s", ticket.FileFormatVersion.ToUTF8(), compression.ToUTF8());
  QX_TInt32 result = 0;
  if (s.frameMarker != 0xC0 || planes == 0) {
    ticket.SetAcquireLevel(1);
    ticket.ImageProcessor = QX_TString();
    LWQ_Log(QX_TString::Format("JFIF_TFTD: Compression \"%s\" is not supported\n", compression.ToUTF8()).ToUTF8());
    result = 7;
  }
  if (level == IOB_TImageTicket::kBasicInfo) {
    ticket.FillLevel = level;
    return result;
  }
  if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
  QX_TDict& info = *ticket.ExtendedInfoDict;
  info.Set("NrPlanes", QX_TAny(static_cast<QX_TUInt8>(planes)));
  info.Set("BitsPerPlane", QX_TAny(QX_TUInt8{8}));
  ticket.NrRows = s.height;
  ticket.NrColumns = s.width;
  info.Set("Compression", QX_TAny(compression));
  if (s.iccOffset || s.iccLength) {
    info.Set("CMSProfile", QX_TAny("ICC"));
    // The profile's place in the file, when it lies in one segment: a profile spread over
    // several segments is no one region of the file (the transfer joins its segments).
    if (s.iccChunks <= 1)
      info.Set("CMSProfile.Tag", QX_TAny(IOB_TTag(QX_TUInt64{s.iccOffset}, QX_TUInt64{s.iccLength})));
  }
  if (s.components == 4) SetProcessInks(info);
  if (s.hasComment) {
    // The comment's bytes are text of the 8-bit code page (three UTF-8 bytes at most each).
    std::vector<char> utf8(3 * s.comment.size() + 1, '\0');
    const int n = text_acp_to_utf8(reinterpret_cast<const char*>(s.comment.data()), static_cast<int>(s.comment.size()),
                                   utf8.data(), static_cast<int>(utf8.size()));
    info.Set("ImgDescription", QX_TAny(QX_TString(std::string(utf8.data(), n > 0 ? n : 0).c_str())));
  }
  if (resources) LWMasksInfo(info, *resources, 2);
  ticket.FillLevel = level;
  return result;
}

// ---- Factory --------------------------------------------------------------------------------

JFIF_TFactory::JFIF_TFactory() { IOG_RAISE(ACQ_EProducerInvalidImageTicket()); }

JFIF_TFactory::JFIF_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 4, "JFIF_TFactory::JFIF_TFactory(this=%p,ticket=%p)\n", static_cast<void*>(this),
            static_cast<const void*>(&given));
  pixeldataflags.number = 1;
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  if (ticket.MeasurementUnits == 0) pixeldataflags.canflags = ACQ_cCanPPI;
  // The Photoshop paths of the ticket as line-work masks, when the Photoshop module's
  // line-work transfer is there to deliver them.
  lwmaskflags.number = 0;
  const QX_TList masks = IOB_TicketList(ticket, "LWMasks");
  if (!masks.IsEmpty() && ACQ_HasLWMaskTransferCreator(QX_TString("PSD_TLWMaskTransfer"))) {
    lwmaskflags.number = masks.GetCount();
    const QX_TList names = IOB_TicketList(ticket, "LWMasks.Names");
    for (QX_TUInt32 i = 0; i < names.GetCount(); ++i) lwmaskflags.names.Append(names.GetAt(i));
    lwmaskflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cKnotByKnot}));
    const QX_TAny* clip = ticket.ExtendedInfoDict->Find(QX_TString("LWMasks.ClipID"));
    lwmaskflags.clipid = clip ? static_cast<QX_TInt32>(ACQ_IntegerOf(*clip)) : -1;
  }
}

ACQ_TFactory* JFIF_TFactory::Creator(const IOB_TImageTicket& ticket) {
  LWQ_Trace(kMask, 4, "JFIF_TFactory::Creator()\n");
  return new JFIF_TFactory(ticket);
}

bool JFIF_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of JFIF_TFactory\n");
  ACQ_RegisterFactory(QX_TString("JFIF_TFactory"), &JFIF_TFactory::Creator);
  JFIF_BuildColourTables();
  return true;
}

ACQ_TPixelDataTransfer* JFIF_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  LWQ_Trace(kMask, 4, "JFIF_TFactory::PixelData(this=%p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return new JFIF_TPixelDataTransfer(this, request);
}

ACQ_TLWMaskTransfer* JFIF_TFactory::LWMask(const ACQ_LWMaskRequest& request) {
  LWQ_Trace(kMask, 4, "JFIF_TFactory::LWMask(this=%p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckLWMaskRequest(request, lwmaskflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return ACQ_CreateLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"), *this, request.index);
}

// ---- Transfer -------------------------------------------------------------------------------

JFIF_TPixelDataTransfer::JFIF_TPixelDataTransfer(ACQ_TFactory* myfactory, const ACQ_ProducerRequest& request)
    : ACQ_TPixelDataTransfer(myfactory) {
  LWQ_Trace(kMask, 4, "JFIF_TPixelTransfery::JFIF_PixelData(this=%p)\n", static_cast<void*>(this));
  const IOB_TImageTicket& t = myfactory->Ticket();
  if (t.File.GetPath().IsEmpty()) IOG_RAISE(JFIF_ECodec_BadSegment(QX_TString("Cannot read the file")));
  try {
    source = std::make_unique<JFIF_TBufferSource>(t.File);
  } catch (const QX_EException&) {
    IOG_RAISE(JFIF_ECodec_BadSegment(QX_TString("Cannot read the file")));
  }
  datainfo.index = 0;
  datainfo.transfertype = ACQ_cLineByLine;
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->rows = t.NrRows;
  imageinfo->columns = t.NrColumns;
  imageinfo->transfers = t.NrRows;
  const QX_TAny* ppi = request.parameters.Find(QX_TString("PPI"));
  if (t.MeasurementUnits == 0 && ppi) {
    // The resolution may come as any number; one that is no positive number (0 would make the
    // sizes infinite) is a request this transfer cannot meet.
    QX_TDouble p = 0;
    if (ppi->GetKind() == QX_TAny::kDouble)
      p = ppi->GetDouble();
    else if (ppi->GetKind() == QX_TAny::kFloat)
      p = ppi->GetFloat();
    else if (ppi->GetKind() >= QX_TAny::kInt8 && ppi->GetKind() <= QX_TAny::kUInt64)
      p = static_cast<QX_TDouble>(ACQ_IntegerOf(*ppi));
    if (!(p > 0)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
    datainfo.units = 3;
    imageinfo->vrealsize = t.VRealSize / p;
    imageinfo->hrealsize = t.HRealSize / p;
  } else {
    datainfo.units = t.MeasurementUnits;
    imageinfo->vrealsize = t.VRealSize;
    imageinfo->hrealsize = t.HRealSize;
  }
  channelencoding = static_cast<QX_TUInt32>(t.ChannelEncoding);
  // The plane layout the ticket's extended information gives: a missing key is the ticket's
  // own error; the decoder delivers one to four planes of 8 bits.
  const QX_TDict* info = t.ExtendedInfoDict.get();
  auto key = [&](const char* name) -> const QX_TAny& {
    const QX_TAny* value = info ? info->Find(QX_TString(name)) : nullptr;
    if (!value) IOG_RAISE(IOB_EImageTicketKeyNotFound(QX_TString::Format("Missing key : \"%s\"", name)));
    return *value;
  };
  const QX_TInt64 planes = ACQ_IntegerOf(key("NrPlanes"));
  const QX_TInt64 bits = ACQ_IntegerOf(key("BitsPerPlane"));
  if (planes < 1 || planes > 4 || bits != 8) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(static_cast<QX_TUInt16>(planes), 8, 8, t.AlphaPlane,
                                               ACQ_cLineInterleaved, ACQ_cNoCompress, t.NrColumns, true);
  inkinfo = std::make_unique<ACQ_TInkInfo>(t.NrInks, 8, 0, 255);
  if (t.ChannelEncoding == 10) inkinfo->SetDisplayRGB();
  if (t.ChannelEncoding == 11) inkinfo->SetProcessCMYK();
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(t.NrInks, 0, false, true);
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = t.NrColumns;
  Restart();
}

JFIF_TPixelDataTransfer::~JFIF_TPixelDataTransfer() {
  LWQ_Trace(kMask, 4, "JFIF_TPixelTransfery::~JFIF_PixelData(this=%p)\n", static_cast<void*>(this));
}

void JFIF_ProcessImage(JFIF_TPixelDataTransfer& transfer) {
  transfer.decoder = std::make_unique<JFIF_TDecoder>(*transfer.source, transfer.planeinfo->Count());
}

bool JFIF_TPixelDataTransfer::Restart() {
  if (!nextregion) return false;
  JFIF_ProcessImage(*this);
  // The ticket must describe the file: a stale ticket would size the lines wrongly.
  if (decoder->Width() != imageinfo->columns || decoder->Height() != imageinfo->rows)
    IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  nextregion->t = 0;
  return true;
}

QX_TInt32 JFIF_TPixelDataTransfer::GetNext(ACQ_TBufferList*& list) {
  if (nextregion->t >= imageinfo->rows) return 0;
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  std::uint8_t* planes[4] = {};
  for (QX_TUInt16 p = 0; p < planeinfo->Count(); ++p) planes[p] = (*list)[p];
  if (!decoder->NextLine(planes)) return 0;
  ++nextregion->t;
  return 1;
}

IOB_IBuffer* JFIF_TPixelDataTransfer::CMSProfile() {
  if (profile) return profile.get();
  // A profile in one segment: the region of the file that the ticket's tag names.
  const IOB_TImageTicket& t = factory->Ticket();
  const QX_TAny* tagValue = t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString("CMSProfile.Tag")) : nullptr;
  const auto* tag = tagValue ? static_cast<const IOB_TTag*>(tagValue->DynamicCast("IOB_TTag")) : nullptr;
  if (tag && tag->Length() != 0 && t.ExtendedInfoDict->Find(QX_TString("CMSProfile"))) {
    profile.reset(IOB_OpenTagBuffer(t.File, *tag));
  } else if (!decoder->IccProfile().empty()) {
    // A profile spread over several segments has no one region: the segments' bytes as the decoder
    // joined them.
    const std::vector<std::uint8_t>& icc = decoder->IccProfile();
    profile = std::make_unique<IOB_TMemoryBuffer>(icc.data(), static_cast<QX_TUInt32>(icc.size()), 0);
  }
  return profile.get();
}

// ---- Module start ---------------------------------------------------------------------------

namespace {
bool g_started = false;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__() {
  if (g_started) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_ACQUIRE__() ||
      !__QX_INITIALIZATION_FUNCTION_PSD_FILE__())
    return false;
  if (!JFIF_RegisterClasses()) return false;
  g_started = true;
  return true;
}

bool JFIF_RegisterClasses() {
  JFIF_RegisterExceptionFamily();
  // The detection classes first, then the decoder's and the acquisition's exceptions, the
  // factory and its transfer; the first that cannot be initialised stops the registration.
  for (auto describe :
       {&JFIF_EFTD::ClassDescriptor, &JFIF_EFTDInternal::ClassDescriptor, &JFIF_TFTD::ClassDescriptor,
        &JFIF_ECodec::ClassDescriptor, &JFIF_ECodec_NoHuffTable::ClassDescriptor,
        &JFIF_ECodec_BadHuffTable::ClassDescriptor, &JFIF_ECodec_MemAllocError::ClassDescriptor,
        &JFIF_ECodec_InsufficientData::ClassDescriptor, &JFIF_ECodec_UnsyncError::ClassDescriptor,
        &JFIF_ECodec_BadSegment::ClassDescriptor, &JFIF_ECodec_NoScan::ClassDescriptor, &JFIF_EAcq::ClassDescriptor,
        &JFIF_EAcqWrongImageType::ClassDescriptor, &JFIF_EAcqOnly8bitPrecisionSupported::ClassDescriptor,
        &JFIF_EAcqOnlyBaselineDCTSequentialSupported::ClassDescriptor, &JFIF_EAcqMaximum10MCUsExceeded::ClassDescriptor,
        &JFIF_TFactory::ClassDescriptor, &JFIF_TPixelDataTransfer::ClassDescriptor}) {
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  return true;
}

void JFIF_TFTD::LWMasksInfo(QX_TDict& info, PSD_TResource& resources, QX_TInt32 first) {
  LWQ_Trace(kMask, 16, "JFIF_TFTD::LWMasksInfo(this=%p)\n", static_cast<void*>(this));
  PSD_LWMasksToTicket(info, resources, first, false);
}
