// Detection of Photoshop documents, the Photoshop producer factory and its pixel transfer of the
// merged composite, and the module start.
#include <psd/psd_acq.h>

#include <ftd/ftd_magic.h>
#include <ioglue/iog_classes.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_module.h>

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>

#include <cstring>

QX_IMPLEMENT_CLASS(PSD_TFTD, FTD_TPlugin, &PSD_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(PSD_TFactory, ACQ_TFactory, &PSD_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(PSD_TPixelDataTransfer, ACQ_TPixelDataTransfer, nullptr)

const std::vector<IOG_TGlueEntry>& PSD_GlueTable() {
  static const std::vector<IOG_TGlueEntry> table = {
      {IOG_TGlueEntry::kClass, "PSD_TFTD", "FTD_TPlugin", "FTD_IPlugin", &PSD_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "PSD_TFactory", "ACQ_TFactory", "", &PSD_TFactory::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "PSD_TPixelDataTransfer", "ACQ_TPixelDataTransfer", "",
       &PSD_TPixelDataTransfer::ClassDescriptor},
  };
  return table;
}

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

const char* const kPsd[] = {"[0]=56", "[1]=66", "[2]=80", "[3]=83", "[4]=0", "[5]=1", "ftd_plugin=PSD_TFTD",
                            "FileFormat=PSD", "FillLevel=FileType", nullptr};
const char* const* const kTable[] = {kPsd, nullptr};
FTD_TMagicTable Table() { return kTable; }
// The formats of the module and their file extensions.
const char* ExtensionMap() { return "PSD:psd"; }
FTD_IPlugin* MakePlugin(const QX_TString& selection) { return new PSD_TFTD(selection); }

// Composite colour modes the pipe is offered: mode -> channel encoding, inks, planes.
struct Mode {
  std::uint16_t mode;
  QX_TInt32 encoding;
  QX_TUInt16 inks, planes;
};
constexpr Mode kModes[] = {{1, 6, 0, 1}, {3, 10, 3, 3}, {4, 11, 4, 4}};

// Resolutions of the resource below one pixel per inch (mutool writes 150 without the 16.16
// scaling) are implausible and count as absent.
bool Resolution(const PSD_TFile& file, double& h, double& v) {
  PSD_TResource resources(file);
  if (!resources.ResolutionInfo()) return false;
  h = resources.HRes / 65536.0;
  v = resources.VRes / 65536.0;
  return h >= 1.0 && v >= 1.0 && h <= 1e6 && v <= 1e6;
}

}  // namespace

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
  if (!head || std::memcmp(head, "8BPS\0\1", 6) != 0) return 1;
  // Alpha masks, the thumbnail, layers and paths are not offered by this module.
  if (position > 0) return 4;
  if (ticket.File.GetPath().IsEmpty()) return 1;
  PSD_TFile file(ticket.File);  // raises the library's exceptions for a damaged file
  ticket.FileFormat = QX_TString("PSD");
  ticket.FileFormatVersion = QX_TString("1");
  ticket.ImageProcessor = QX_TString("PSD_TFactory");
  ticket.CreatorId = QX_TString("PSD_TFTD");
  if (level < IOB_TImageTicket::kBasicInfo) {
    ticket.FillLevel = level;
    return 0;
  }
  ticket.NrPages = 1;
  ticket.ImageType = 3;
  ticket.ImageSubtype = 1;
  ticket.InternalInfo.Set("ODL", QX_TAny("none"));
  ticket.InternalInfo.Set("Acquire", QX_TAny("full"));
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
  ticket.Rotation = 0;
  ticket.AlphaPlane = 0;
  ticket.ChannelEncoding = mode ? mode->encoding : 0;
  ticket.NrInks = mode ? mode->inks : 0;
  const bool usable = mode && (file.Depth == 8 || file.Depth == 16) && file.Channels >= mode->planes;
  if (level >= IOB_TImageTicket::kExtendedInfo) {
    if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    ticket.NrRows = file.Rows;
    ticket.NrColumns = file.Columns;
    ticket.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(static_cast<QX_TUInt8>(file.Depth)));
    ticket.ExtendedInfoDict->Set("NrPlanes", QX_TAny(static_cast<QX_TUInt8>(mode ? mode->planes : file.Channels)));
  }
  ticket.FillLevel = level;
  if (!usable) {
    ticket.ImageProcessor = QX_TString();
    ticket.InternalInfo.Set("Acquire", QX_TAny("none"));
    return 7;
  }
  return 0;
}

PSD_TFactory::PSD_TFactory() { IOG_RAISE(ACQ_EProducerInvalidImageTicket()); }

PSD_TFactory::PSD_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 4, "PSD_TFactory::PSD_TFactory(this=%p)\n", static_cast<void*>(this));
  pixeldataflags.number = 1;
  pixeldataflags.names.Append(QX_TAny(QX_TString()));
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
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
  const IOB_TImageTicket& t = myfactory->Ticket();
  datainfo.index = index;
  datainfo.transfertype = ACQ_cLineByLine;
  datainfo.units = t.MeasurementUnits;
  file = std::make_unique<PSD_TFile>(t.File);
  const Mode* mode = nullptr;
  for (const Mode& m : kModes)
    if (m.mode == file->ColorMode) mode = &m;
  // The ticket must describe the file: a stale one would size the lines wrongly.
  if (!mode || file->Rows != t.NrRows || file->Columns != t.NrColumns || (file->Depth != 8 && file->Depth != 16) ||
      file->Channels < mode->planes)
    IOG_RAISE(PSD_EACQWrongImageType());
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->rows = t.NrRows;
  imageinfo->columns = t.NrColumns;
  imageinfo->vrealsize = t.VRealSize;
  imageinfo->hrealsize = t.HRealSize;
  imageinfo->transfers = t.NrRows;
  channelencoding = static_cast<QX_TUInt32>(mode->encoding);
  const QX_TUInt8 bits = static_cast<QX_TUInt8>(file->Depth);
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(mode->planes, bits, bits, 0, ACQ_cLineInterleaved, ACQ_cNoCompress,
                                               t.NrColumns, true);
  inkinfo = std::make_unique<ACQ_TInkInfo>(mode->inks, bits, 0, bits == 16 ? 65535 : 255);
  if (mode->encoding == 10) inkinfo->SetDisplayRGB();
  if (mode->encoding == 11) inkinfo->SetProcessCMYK();
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(mode->inks, 0, false, true);
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = t.NrColumns;
  Restart();
}

PSD_TPixelDataTransfer::~PSD_TPixelDataTransfer() = default;

bool PSD_TPixelDataTransfer::Restart() {
  LWQ_Trace(kMask, 16, "PSD_TPixelDataTransfer::Restart(this=%p)\n", static_cast<void*>(this));
  image = std::make_unique<PSD_TImage>(*file);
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
  // Photoshop stores light as high values (CMYK as 255 minus the ink): inverted, every plane
  // becomes an ink amount.
  for (QX_TUInt16 p = 0; p < planeinfo->Count(); ++p)
    if (!image->ReadLine(nextregion->t, p, (*list)[p], invert)) IOG_RAISE(PSD_EImageCompressedDataCorrupted());
  ++nextregion->t;
  return 1;
}

namespace {
bool g_started = false;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_PSD_IMODULE__() {
  if (g_started) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_ACQUIRE__())
    return false;
  for (auto describe : {&PSD_TFactory::ClassDescriptor, &PSD_TPixelDataTransfer::ClassDescriptor,
                        &PSD_TFTD::ClassDescriptor}) {
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  g_started = true;
  return true;
}
