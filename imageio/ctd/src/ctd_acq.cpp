// Detection of tiled CT images, the tiled CT producer factory and its pixel transfer, and the
// module start.
#include <ctd/ctd_acq.h>

#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include <reuse/fdb.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("CTD_IMODULE")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <ctd/ctd_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

CTD_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

QX_IMPLEMENT_CLASS(CTD_TFTD, FTD_TPlugin, &CTD_TFTD::InitialiseClass)
QX_IMPLEMENT_CLASS(CTD_TFactory, ACQ_TFactory, &CTD_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(CTD_TPixelDataTransfer, ACQ_TPixelDataTransfer, nullptr)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

// The first two entries are the bytes J and 1 that ImageInfo tests again. The names in the last
// three must match those under which the plug-in and the factory are registered, and those that
// ImageInfo writes into the ticket.
const char* const kCtd[] = {"[0]=74",
                            "[1]=49",
                            "[56]!=120",
                            "[57]!=86",
                            "[58]!=52",
                            "[59]!=18",
                            "ftd_plugin=CTD_TFTD",
                            "FileFormat=CTD",
                            "ImageProcessor=CTD_TFactory",
                            nullptr};
const char* const* const kTable[] = {kCtd, nullptr};
FTD_TMagicTable Table() { return kTable; }
// The formats of the module and their file extensions.
const char* ExtensionMap() { return "CTD:ctd,CTD"; }
FTD_IPlugin* MakePlugin(const QX_TString& selection) { return new CTD_TFTD(selection); }

// The container file of the ticket and its tiled image; both null when either cannot be opened.
bool Open(const IOB_TImageTicket& ticket, FDB_FILE*& file, ctd_file*& ctd) {
  // Cleared first, so that each failing return leaves both null and the caller has nothing to
  // close.
  file = nullptr;
  ctd = nullptr;
  if (ticket.File.GetPath().IsEmpty()) return false;
  // An embedded container (an "embed" URL) is read from the containing file, from its region.
  std::uint64_t base = 0, length = 0;
  // An ordinary file keeps base and length at 0, which ctd_open_region takes as the whole file.
  QX_TURL location = ticket.File;
  if (ticket.File.GetScheme() == "embed") {
    const std::unique_ptr<IOB_TTag> region(IOB_EmbeddedRegionOfURL(ticket.File));
    base = region->Position();
    length = region->Length();
    location = IOB_MakeFileURL(ticket.File);
  }
  file = fdb_open_read("STREAM_TYPE", location.GetLocalName().ToUTF8(), nullptr, nullptr);
  if (!file) return false;
  // The image keeps using this file handle, so the two are handed out as a pair: callers close the
  // image first and then the file.
  ctd = ctd_open_region(file, base, length);
  if (!ctd) {
    fdb_close(file);
    file = nullptr;
    return false;
  }
  return true;
}

// The ticket of the document this image belongs to: the one at the link's position in the
// link's ticket list, unless there is no link, it names no position or it names an icon.
const IOB_TImageTicket* Related(const IOB_TImageTicket& ticket) {
  const auto* link = reinterpret_cast<const FTD_TLink*>(ticket.FTDLink());
  if (!link || !link->proxy || link->parentPosition < 0 || link->parentImageType == 2) return nullptr;
  const IOB_TImageTicket* related = link->proxy->GetTicket(static_cast<QX_TUInt32>(link->parentPosition));
  // A link may lead back to the ticket being filled; taking sizes from itself would be pointless,
  // so it counts as having no related document.
  return related == &ticket ? nullptr : related;
}

// The rotation and real size of the related document, in inches, and the resolutions they give
// the stored rows and columns; 7 when neither resolution is the stored one. A related size
// that is not a positive length says nothing, and the stored resolution stays.
QX_TInt32 TakeRelatedSizes(IOB_TImageTicket& ticket, const IOB_TImageTicket& related, std::uint32_t rows,
                           std::uint32_t columns, std::uint32_t ppi, QX_TInt32 level) {
  // Sizes in unit 0 are divided by the resolution, 3000 at 150 giving 20; other units are
  // converted to unit 3, the one ImageInfo sets in the ticket.
  const QX_TInt32 units = related.MeasurementUnits;
  const double v = units == 0 ? related.VRealSize / ppi : IOB_ConvertLength(related.VRealSize, units, 3, ppi);
  const double h = units == 0 ? related.HRealSize / ppi : IOB_ConvertLength(related.HRealSize, units, 3, ppi);
  // Written as a negated comparison so that NaN is rejected too. The ticket is changed only after
  // this test and the next, so it takes all of the related values or none.
  if (!(v > 0) || !(h > 0) || !std::isfinite(v) || !std::isfinite(h)) return 0;
  // The 0.5 makes the later cast round to the nearest integer: 3000 rows over 20.1 inches give
  // 149.75 and are stored as 149.
  const double vres = static_cast<double>(rows) / v + 0.5, hres = static_cast<double>(columns) / h + 0.5;
  // Keeps the values well inside the range of the integer cast below.
  if (!(vres < 1e9) || !(hres < 1e9)) return 0;
  ticket.Rotation = related.Rotation;
  ticket.VRealSize = v;
  ticket.HRealSize = h;
  ticket.VResolution = static_cast<double>(static_cast<std::int64_t>(vres));
  ticket.HResolution = static_cast<double>(static_cast<std::int64_t>(hres));
  QX_TInt32 result = 0;
  // One matching direction is enough: 150 by 149 against a stored 150 passes. On a mismatch the
  // related values stay in the ticket and only the result tells of it.
  if (ticket.VResolution != ppi && ticket.HResolution != ppi) {
    LWQ_Log("Invalid Ppi value in CTD header.\n");
    result = 7;
  }
  if (level > IOB_TImageTicket::kBasicInfo && related.ExtendedInfoDict) {
    if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    // The constructor of CTD_TPixelDataTransfer looks these two up again and uses them as the
    // offsets of the image.
    for (const char* key : {"VReference", "HReference"})
      if (const QX_TAny* value = related.ExtendedInfoDict->Find(QX_TString(key)))
        ticket.ExtendedInfoDict->Set(key, *value);
  }
  return result;
}

}  // namespace

// Registers the plug-in, its extensions and its magic table. The plug-in name has to be the one in
// kCtd, or a match there would name a plug-in that nobody registered.
bool CTD_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of CTD_TFTD\n");
  FTD_RegisterPlugin(QX_TString("CTD_TFTD"), &MakePlugin);
  FTD_RegisterPluginExtMap(QX_TString("CTD_TFTD"), &ExtensionMap);
  FTD_TMagic::RegisterMagic(QX_TString("CTD"), &Table);
  return true;
}

// Fills the ticket in stages and records in FillLevel how far it got, stopping as soon as the
// requested level is reached. Returns 4 for a position other than 0, 1 when the data are not of
// this format or cannot be opened, 7 for a resolution that disagrees with the related document,
// and otherwise 0.
QX_TInt32 CTD_TFTD::ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                              QX_TInt32 imageTypes) {
  LWQ_Trace(kMask, 16, "CTD_TFTD::ImageInfo(this=%p, fill_level=%d, position=%d, image_types=0x%x)\n",
            static_cast<void*>(this), level, position, static_cast<unsigned>(imageTypes));
  if (position != 0) return 4;
  // Nothing of an earlier detection stays in the ticket, only what identifies the file.
  ticket.Clear();
  // Four bytes are required because the version is read from bytes 2 and 3, low byte first: 2 and
  // 0 become "2.0".
  const QX_TUInt8* head = buffer.Size() >= 4 ? buffer.PointerAt(0) : nullptr;
  if (!head || head[0] != 'J' || head[1] != '1') return 1;
  ticket.FileFormat = QX_TString("CTD");
  ticket.FileFormatVersion = QX_TString::Format("%u.0", static_cast<unsigned>(head[2] | (head[3] << 8)));
  ticket.FillLevel = IOB_TImageTicket::kFileType;
  // The first two levels are answered from the buffer alone; the file is opened only for more.
  if (level <= IOB_TImageTicket::kFileType) return 0;
  ticket.ImageProcessor = QX_TString("CTD_TFactory");
  ticket.CreatorId = QX_TString("CTD_TFTD");
  ticket.FillLevel = IOB_TImageTicket::kImageProcessor;
  if (level <= IOB_TImageTicket::kImageProcessor) return 0;
  FDB_FILE* file = nullptr;
  ctd_file* ctd = nullptr;
  if (!Open(ticket, file, ctd)) {
    LWQ_Trace(kMask, 16, "CTD_TFTD::ImageInfo - ERROR: cannot open contone file \n");
    return 1;
  }
  std::uint32_t rows = 0, columns = 0, bandRows = 0, ppi = 0;
  std::int32_t bands = 0;
  int colour = 0;
  // The results are plain copies, so the image and the file can be closed at once, before the
  // outcome is examined.
  const int got = ctd_get_size(ctd, 0, &rows, &columns, &bands, &bandRows, &ppi, &colour);
  ctd_close(ctd);
  fdb_close(file);
  // The resolution is the divisor of the real sizes below, so zero cannot be accepted.
  if (got != 0 || ppi == 0) return 1;
  const auto* link = reinterpret_cast<const FTD_TLink*>(ticket.FTDLink());
  ticket.ImageType = link && link->parentImageType != 0 ? link->parentImageType : 3;
  ticket.ImageSubtype = 1;
  ticket.MeasurementUnits = 3;
  ticket.Rotation = 0;
  ticket.VResolution = ticket.HResolution = ppi;
  ticket.VRealSize = static_cast<double>(rows) / ppi;
  ticket.HRealSize = static_cast<double>(columns) / ppi;
  QX_TInt32 result = 0;
  // Has to follow the assignments above, since the related document's rotation, sizes and
  // resolutions replace them. A result of 7 does not stop the filling; it is returned with a
  // complete ticket.
  if (const IOB_TImageTicket* related = Related(ticket))
    result = TakeRelatedSizes(ticket, *related, rows, columns, ppi, level);
  ticket.ChannelEncoding = colour ? 10 : 6;
  ticket.AlphaPlane = 0;
  ticket.NrInks = colour ? 3 : 0;
  ticket.NrPages = 1;
  ticket.SetRelatedIndex();
  ticket.SetAcquireLevel(3);
  ticket.SetODLLevel(1);
  ticket.FillLevel = IOB_TImageTicket::kBasicInfo;
  if (level == IOB_TImageTicket::kBasicInfo) return result;
  // TakeRelatedSizes may already have created the dictionary and put the offsets in it, so an
  // existing one is kept.
  if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
  ticket.NrRows = rows;
  ticket.NrColumns = columns;
  ticket.ExtendedInfoDict->Set("NrPlanes", QX_TAny(static_cast<QX_TUInt8>(colour ? 3 : 1)));
  ticket.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TUInt8{8}));
  if (colour) {
    QX_TArray names, types;
    for (const char* n : {"red", "green", "blue"}) {
      names.Append(QX_TAny(n));
      types.Append(QX_TAny("display"));
    }
    ticket.ExtendedInfoDict->Set("Ink.Names", QX_TAny(names));
    ticket.ExtendedInfoDict->Set("Ink.Types", QX_TAny(types));
  }
  ticket.FillLevel = level;
  return result;
}

// A factory cannot work without a ticket, so constructing one this way raises an exception.
CTD_TFactory::CTD_TFactory() { IOG_RAISE(ACQ_EProducerInvalidImageTicket()); }

// The ticket is requested at full level. The lists below are what PixelData checks a request
// against: uncompressed, line by line, interleaved by line or by pixel.
CTD_TFactory::CTD_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  pixeldataflags.number = 1;
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPixelInterleaved}));
  pixeldataflags.canflags = ACQ_cCanPPI;
}

ACQ_TFactory* CTD_TFactory::Creator(const IOB_TImageTicket& ticket) { return new CTD_TFactory(ticket); }

// The name is the one ImageInfo stores as the ticket's ImageProcessor and must stay equal to it.
bool CTD_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of CTD_TFactory\n");
  ACQ_RegisterFactory(QX_TString("CTD_TFactory"), &CTD_TFactory::Creator);
  return true;
}

ACQ_TPixelDataTransfer* CTD_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  const QX_TAny* ppi = request.parameters.Find(QX_TString("PPI"));
  // A PPI that is absent or not a double becomes 500, which is at least 100 and so selects the
  // full size.
  const QX_TDouble* value = ppi ? static_cast<const QX_TDouble*>(ppi->DynamicCast("QX_TDouble")) : nullptr;
  return new CTD_TPixelDataTransfer(this, request.interleaving, value ? *value : 500.0);
}

// Opens the image, chooses the reduction, allocates one tile buffer for each reduction it needs,
// and then describes the output for the caller. No pixels are read until GetNext.
CTD_TPixelDataTransfer::CTD_TPixelDataTransfer(ACQ_TFactory* myfactory, QX_TInt32 interleave, QX_TDouble resolution)
    : ACQ_TPixelDataTransfer(myfactory) {
  const IOB_TImageTicket& t = myfactory->Ticket();
  if (!Open(t, file, ctd)) IOG_RAISE(CTD_EAcqCannotOpenCTDFile());
  std::uint32_t rows[3] = {}, columns[3] = {}, ppi = 0;
  std::int32_t count = 0;
  int colour = 0;
  for (int r = 2; r >= 0; --r)
    if (ctd_get_size(ctd, r, &rows[r], &columns[r], &count, &bandRows[r], &ppi, &colour) != 0)
      IOG_RAISE(CTD_EAcqCannotOpenCTDFile());
  channels = colour ? 3 : 1;
  // A requested resolution of 40 selects reduction 2, 75 selects 1, and 100 or more selects 0.
  level = resolution < 50 ? 2 : resolution < 100 ? 1 : 0;
  // The smaller reductions get buffers too, because each level is rebuilt from the next smaller
  // one.
  for (int r = 2; r >= level; --r) {
    const std::size_t bytes = ctd_tile_bytes(ctd, 0, r, false);
    if (bytes == 0 || bandRows[r] == 0) IOG_RAISE(CTD_EAcqCannotOpenCTDFile());
    // Recovers the padded row length from the tile size: 77824 bytes in 256 rows are 304 bytes a
    // row, for 101 columns of three channels.
    rowBytes[r] = static_cast<std::uint32_t>(bytes / bandRows[r]);
    // GetNext takes this many bytes from a row, so a shorter row would make it read into the next
    // one.
    if (rowBytes[r] < columns[r] * static_cast<std::uint32_t>(channels)) IOG_RAISE(CTD_EAcqCannotOpenCTDFile());
    try {
      // Sized for tile 0; GetNext compares each later tile with this size before reading it.
      bands[r].assign(bytes, 0);
    } catch (const std::bad_alloc&) {
      IOG_RAISE(CTD_EAcqNoAvailableMemory());
    }
  }
  datainfo.index = 0;
  datainfo.transfertype = ACQ_cLineByLine;
  datainfo.units = t.MeasurementUnits;
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->rows = rows[level];
  imageinfo->columns = columns[level];
  imageinfo->vrealsize = t.VRealSize;
  imageinfo->hrealsize = t.HRealSize;
  // One transfer for each row, matching the single line that a GetNext call delivers.
  imageinfo->transfers = rows[level];
  imageinfo->rotation = t.Rotation;
  // The offsets within the related document, when detection copied them.
  if (t.ExtendedInfoDict) {
    const QX_TAny* v = t.ExtendedInfoDict->Find(QX_TString("VReference"));
    const QX_TAny* h = t.ExtendedInfoDict->Find(QX_TString("HReference"));
    // A value of another type casts to null, and the offset then keeps its default.
    if (const auto* d = v ? static_cast<const QX_TDouble*>(v->DynamicCast("QX_TDouble")) : nullptr)
      imageinfo->voffset = *d;
    if (const auto* d = h ? static_cast<const QX_TDouble*>(h->DynamicCast("QX_TDouble")) : nullptr)
      imageinfo->hoffset = *d;
  }
  channelencoding = static_cast<QX_TUInt32>(t.ChannelEncoding);
  const QX_TUInt16 planes = static_cast<QX_TUInt16>(channels);
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(
      planes, 8, static_cast<QX_TUInt16>(interleave == ACQ_cPixelInterleaved ? 8 * planes : 8), t.AlphaPlane,
      interleave, ACQ_cNoCompress, columns[level], true);
  inkinfo = std::make_unique<ACQ_TInkInfo>(planes, 8, 255, 0);
  // The scale is inverted: 255 stands for zero and 0 for hundred.
  for (auto& ink : inkinfo->inks) ink.zero = 255, ink.hundred = 0, ink.nrbits = 8;
  if (channels == 3) inkinfo->SetDisplayRGB();
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(planes, 0, false, true);
  // One row high and as wide as the image; its t is the row that GetNext delivers next.
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = columns[level];
}

// The image goes before the file it reads from.
CTD_TPixelDataTransfer::~CTD_TPixelDataTransfer() {
  if (ctd) ctd_close(ctd);
  if (file) fdb_close(file);
}

// Delivers one row and returns 1, or returns 0 once all rows are out. Rows must be taken in order,
// because a tile is loaded only when its first row is reached and the following rows come from the
// buffers.
QX_TInt32 CTD_TPixelDataTransfer::GetNext(ACQ_TBufferList*& list) {
  LWQ_Trace(kMask, 64, "CTD_TPixelDataTransfer::GetNext(This = %p, BufferList = %p, Line=%d)\n",
            static_cast<void*>(this), static_cast<void*>(list), static_cast<int>(nextregion->t));
  const std::uint32_t row = nextregion->t;
  if (row >= imageinfo->rows) return 0;
  if (row % bandRows[level] == 0) {
    const int band = static_cast<int>(row / bandRows[level]);
    // From the smallest up, since each read needs the buffer filled just before it: reduction 2
    // takes no smaller image, 1 takes bands[2] and 0 takes bands[1].
    for (int r = 2; r >= level; --r) {
      if (ctd_tile_bytes(ctd, band, r, false) > bands[r].size()) IOG_RAISE(CTD_EAcqCannotReadBand());
      if (ctd_read_tile(ctd, band, r, bands[r].data(), r == 2 ? nullptr : bands[r + 1].data()) != 0)
        IOG_RAISE(CTD_EAcqCannotReadBand());
    }
  }
  // A null list is created here and handed back through the reference; a list passed in is reused
  // if it can hold a row.
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  // With 256 rows in a tile, row 700 is row 188 of tile 2.
  const std::uint8_t* in = bands[level].data() + std::size_t{row % bandRows[level]} * rowBytes[level];
  const std::uint32_t columns = imageinfo->columns;
  // The tile is already interleaved by pixel, and with one channel both layouts are the same, so
  // the row is copied whole, without its padding.
  if (planeinfo->interleave == ACQ_cPixelInterleaved || channels == 1) {
    std::memcpy((*list)[0], in, std::size_t{columns} * static_cast<std::size_t>(channels));
  } else {
    // For line interleaving, every third byte starting at p goes to the buffer of channel p.
    for (int p = 0; p < channels; ++p) {
      std::uint8_t* out = (*list)[static_cast<QX_TUInt32>(p)];
      for (std::uint32_t x = 0; x < columns; ++x)
        out[x] = in[std::size_t{x} * static_cast<std::size_t>(channels) + static_cast<std::size_t>(p)];
    }
  }
  // Advanced only after the row is complete; when an exception is raised above, the next call
  // tries the same row again.
  ++nextregion->t;
  return 1;
}

namespace {
// Set only after everything has succeeded, so a failed start can be tried again.
bool g_started = false;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_CTD_IMODULE__() {
  if (g_started) return true;
  // The modules this one builds on come first, since the classes below derive from theirs; the
  // first failure ends the start.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_ACQUIRE__())
    return false;
// Each expansion ends with a comma, so the & that follows the family in the list below takes an
// address and is not a binary operator.
#define CTD_DESCRIPTOR(C, P) &C::ClassDescriptor,
  for (auto describe : {CTD_EXCEPTION_FAMILY(CTD_DESCRIPTOR) & CTD_TFactory::ClassDescriptor,
                        &CTD_TPixelDataTransfer::ClassDescriptor, &CTD_TFTD::ClassDescriptor}) {
#undef CTD_DESCRIPTOR
    QX_TClassInfo* info = describe();
    // Initialise is what makes a class ready for use; the first class that fails ends the loop
    // with g_started still false.
    if (!info || !info->Initialise()) return false;
  }
  g_started = true;
  return true;
}
