// The TIFF module's producer factory, its pixel transfers, its exceptions and the module start.
#include <tiff/tiff_acq.h>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_module.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_module.h>
#include <iobase/iob_ns.h>
#include <iobase/iob_utils.h>
#include <odl/packrows.h>
#include <psd/psd_file.h>

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
// Delivers the pixels of a TIFF file line by line to the acquisition framework, guided by an image
// ticket. The module start initialises the class descriptors, which registers the factory's
// creator. A factory built from a ticket fixes the reader parameters and lists what it can offer,
// and PixelData then checks a request against that offer, opens the file and picks the transfer
// for the subtype, encoding and compression. The transfer base constructor fills in plane, ink and
// palette descriptions from both ticket and reader, so it has to finish before the first GetNext.
// Each concrete GetNext then runs BeginLine, a reader call that fills the buffers, and EndLine,
// sharing the reader record, nextregion and, for run-based reads, the runs vector.
IOB_VERSION_LIST("TIFF_IMODULE")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <tiff/tiff_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

TIFF_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

QX_IMPLEMENT_CLASS(TIFF_TFactory, ACQ_TFactory, &TIFF_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(TIFF_TPixelTransfer, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(TIFF_TPixelTransferCT, TIFF_TPixelTransfer, nullptr)
QX_IMPLEMENT_CLASS(TIFF_TPixelTransferHC, TIFF_TPixelTransfer, nullptr)
QX_IMPLEMENT_CLASS(TIFF_TPixelTransferLP, TIFF_TPixelTransfer, nullptr)
QX_IMPLEMENT_CLASS(TIFF_TPixelTransferBitmap, TIFF_TPixelTransfer, nullptr)
QX_IMPLEMENT_CLASS(TIFF_TPixelTransferPaletteRGB, TIFF_TPixelTransfer, nullptr)
QX_IMPLEMENT_CLASS(TIFF_TPixelTransferPaletteCMYK, TIFF_TPixelTransfer, nullptr)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
// Values compared with the ticket's ChannelEncoding, so they must stay equal to the numbering the
// ticket uses. The preview code below writes 10 and 11 as plain numbers for the same RGB and CMYK
// encodings.
enum : QX_TInt32 {
  kBitmap = 1,
  kColored = 2,
  kIndexedRgb = 3,
  kIndexedCmyk = 4,
  kNamedIntensity = 8,
  kRgb = 10,
  kCmyk = 11,
  kNamedMultichannel = 16
};
// Values compared with the ticket's ImageSubtype, a separate numbering from the encodings above: 1
// is kCT here but kBitmap there.
enum : QX_TInt32 { kCT = 1, kLP = 2, kHC = 4 };

// A ticket without an extended dictionary is treated like one that lacks the key, so callers test
// one null result for both cases.
const QX_TAny* Find(const IOB_TImageTicket& ticket, const char* key) {
  return ticket.ExtendedInfoDict ? ticket.ExtendedInfoDict->Find(QX_TString(key)) : nullptr;
}
// A value read without a test: a missing key raises the ticket's key-not-found exception.
const QX_TAny& Require(const IOB_TImageTicket& ticket, const char* key) {
  const QX_TAny* v = Find(ticket, key);
  if (!v) IOG_RAISE(IOB_EImageTicketKeyNotFound(QX_TString::Format("Missing key : \"%s\"", key)));
  return *v;
}
// Used for keys the transfer cannot do without. Optional keys go through Find and get a default at
// the place of use.
QX_TInt64 Need(const IOB_TImageTicket& ticket, const char* key) { return ACQ_IntegerOf(Require(ticket, key)); }
// Null means either that the key is missing or that its value is not an array. Callers that must
// tell the two apart call Require first, as PreviewArraysOf does.
const QX_TArray* ArrayOf(const IOB_TImageTicket& ticket, const char* key) {
  const QX_TAny* v = Find(ticket, key);
  return v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
}

}  // namespace

// Bundles the file name, the module's I/O callbacks and the output values for 0 % and 100 % ink,
// one pair for CT and one for LP. snprintf cuts a name that does not fit the array without
// reporting it, which is why the factory tests the length before it calls this.
TIFFRD_params TIFF_ReaderParams(const char* name, int ct0, int ct100, int lp0, int lp100) {
  TIFFRD_params p;
  std::snprintf(p.file_name, sizeof p.file_name, "%s", name);
  p.open = &tiff_iobase_open;
  p.seek = &tiff_iobase_seek;
  p.read = &tiff_iobase_read;
  p.close = &tiff_iobase_close;
  p.info = &tiff_iobase_info;
  p.error = &tiff_iobase_error;
  p.ct_out_0 = ct0;
  p.ct_out_100 = ct100;
  p.lp_out_0 = lp0;
  p.lp_out_100 = lp100;
  return p;
}

// ---- Factory --------------------------------------------------------------------------------

// The registry's default creator: a factory without an image, whose offer is empty, so that
// every request is refused.
TIFF_TFactory::TIFF_TFactory() = default;

// The base class receives the given ticket with the full-info request, and everything below reads
// the member ticket instead of the argument. No file is opened here: the constructor only prepares
// params and the three offers that PixelData and LWMask check later.
TIFF_TFactory::TIFF_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 4, "TIFF_TFactory::TIFF_TFactory(this=%p, ticket=%p)\n", static_cast<void*>(this),
            static_cast<const void*>(&given));
  // A ticket without a file (made by hand) opens nothing until PixelData reports it.
  const std::string name = TIFF_ReaderFileName(ticket.File);
  // The longest name accepted has 1023 characters, which leaves room for the terminating zero in
  // 1024 bytes.
  if (name.size() >= 1024)
    IOG_RAISE(TIFF_EFileNameTooLong(QX_TString::Format("File name too long %s", name.c_str()),
                                    QX_TAny(QX_TString(name.c_str()))));
  // RGB samples grow with light, not with ink, so for RGB and palette RGB no ink is 255 and full
  // ink is 0. A ticket with the spot channel key gets the same direction whatever its encoding
  // says. The other images run from 0 for no ink to 255 for full ink.
  const bool inverted =
      Find(ticket, "TIFF.NrSpotChannels") || ticket.ChannelEncoding == kRgb || ticket.ChannelEncoding == kIndexedRgb;
  params = inverted ? TIFF_ReaderParams(name.c_str(), 255, 0, 255, 0) : TIFF_ReaderParams(name.c_str(), 0, 255, 0, 255);

  // From here on the offer is filled in. PixelData refuses a request that ACQ_CheckProducerRequest
  // does not find in these lists, so a form added here also needs a transfer that can deliver it.
  pixeldataflags.number = 1;
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPixelInterleaved}));
  // Line work can also be had as run lists: one word per transition for 1-bit planes, a colour and
  // an end for deeper ones. The run form is put in front of the uncompressed one. BitsPerPlane is
  // required only in this branch, and a ticket without it raises here.
  if (ticket.ImageSubtype == kLP) {
    const QX_TInt32 c = Need(ticket, "BitsPerPlane") == 1 ? ACQ_cTransitions4 : ACQ_cColorTransitions44;
    pixeldataflags.compressions.Prepend(QX_TAny(c));
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPlaneInterleaved}));
  } else if (ticket.ImageSubtype == kHC) {
    pixeldataflags.compressions.Prepend(QX_TAny(QX_TInt32{ACQ_cColorTransitionsN4}));
  }
  pixelmaskflags.number = 0;
  lwmaskflags.number = 0;
  // Line-work masks of the Photoshop paths, when the Photoshop module's line-work transfer is
  // there to deliver them.
  if (Find(ticket, "LWMasks") && ACQ_HasLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"))) {
    // The number of masks comes from the LWMasks list itself, while the names are copied from
    // their own list, whose length is not compared with it.
    const QX_TList masks = IOB_TicketList(ticket, "LWMasks");
    lwmaskflags.number = masks.GetCount();
    const QX_TList names = IOB_TicketList(ticket, "LWMasks.Names");
    for (QX_TUInt32 i = 0; i < names.GetCount(); ++i) lwmaskflags.names.Append(names.GetAt(i));
    lwmaskflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cKnotByKnot}));
    // A clip ID of -1 says that the ticket names no clipping path.
    const QX_TAny* clip = Find(ticket, "LWMasks.ClipID");
    lwmaskflags.clipid = clip ? static_cast<QX_TInt32>(ACQ_IntegerOf(*clip)) : -1;
  }
}

TIFF_TFactory::~TIFF_TFactory() { LWQ_Trace(kMask, 4, "TIFF_TFactory destructor of %p\n", static_cast<void*>(this)); }

// Hands out a new factory that is not kept here, so it belongs to the caller. An exception from
// the constructor passes through to the caller.
ACQ_TFactory* TIFF_TFactory::Creator(const IOB_TImageTicket& ticket) {
  LWQ_Trace(kMask, 4, "TIFF_TFactory::Creator(ticket=%p)\n", static_cast<const void*>(&ticket));
  return new TIFF_TFactory(ticket);
}

// Passed to the class entry of TIFF_TFactory near the top, and so part of initialising that class
// in the module start. Until it has run, the acquire registry has no creator under this name.
bool TIFF_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of TIFF_TFactory\n");
  ACQ_RegisterFactory(QX_TString("TIFF_TFactory"), &TIFF_TFactory::Creator);
  return true;
}

// Checks go from cheap to costly: the ticket, then the request against the offer, then the file.
// From the successful open on, each way out either closes the reader record or hands it to a
// transfer, which stores it in its owned member.
ACQ_TPixelDataTransfer* TIFF_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  LWQ_Trace(kMask, 16, "TIFF_TFactory::PixelData(this=%p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  const QX_TInt32 subtype = ticket.ImageSubtype, encoding = ticket.ChannelEncoding;
  const QX_TInt32 il = request.interleaving, c = request.compression;
  // The file is opened first: a file that cannot be read is reported as such whatever its
  // ticket says; a subtype without a transfer closes the record again before it is refused.
  TIFFRD_params p = params;
  // The reader gets a copy of the parameters, so whatever it writes there leaves params unchanged
  // for a later request on the same factory.
  TIFFRD* rd = TIFFRD_open(&p);
  if (!rd) IOG_RAISE(TIFF_EAcqCannotOpenTiffContext());
  // The refusal after the open: it closes the record before raising, since no transfer has taken
  // it yet. It does not return normally; the declared return type lets the callers below write it
  // as a return statement.
  auto wrong = [&]() -> ACQ_TPixelDataTransfer* {
    TIFFRD_close(rd);
    IOG_RAISE(
        TIFF_EAcqWrongImageType(QX_TString::Format("Wrong image subtype %s", IOB_ImageSubtypeName(subtype).ToUTF8()),
                                QX_TAny(IOB_ImageSubtypeName(subtype))));
  };
  if (subtype != kCT && subtype != kLP && subtype != kHC) return wrong();
  // Uncompressed line work needs one of four encodings, because each has its own way of turning
  // runs into pixels. Run-list requests skip this test, as the LP transfer copies the runs without
  // interpreting the colours.
  if (subtype == kLP && c == ACQ_cNoCompress && encoding != kBitmap && encoding != kColored &&
      encoding != kIndexedRgb && encoding != kIndexedCmyk)
    return wrong();
  // HC without its run form is delivered as continuous tone: kHC with ACQ_cNoCompress ends here,
  // kHC with ACQ_cColorTransitionsN4 goes on to the next line.
  if (subtype == kCT || (subtype == kHC && c != ACQ_cColorTransitionsN4))
    return new TIFF_TPixelTransferCT(this, rd, il, 0);
  if (subtype == kHC) return new TIFF_TPixelTransferHC(this, rd, il, ACQ_cColorTransitionsN4);
  // Only kLP gets this far, since kCT and both forms of kHC have returned. The order of the
  // remaining tests therefore decides by compression first and by encoding second.
  if (c != ACQ_cNoCompress) return new TIFF_TPixelTransferLP(this, rd, il, c);
  if (encoding == kBitmap || encoding == kColored) return new TIFF_TPixelTransferBitmap(this, rd, il, 0);
  if (encoding == kIndexedRgb) return new TIFF_TPixelTransferPaletteRGB(this, rd, il, 0);
  // What remains is kIndexedCmyk: the encoding test above has refused everything else that is
  // uncompressed.
  return new TIFF_TPixelTransferPaletteCMYK(this, rd, il, 0);
}

// The masks are delivered by the Photoshop module's transfer, created by name with this factory as
// its source. The constructor fills the mask offer only if that transfer exists, and otherwise
// leaves the count at 0.
ACQ_TLWMaskTransfer* TIFF_TFactory::LWMask(const ACQ_LWMaskRequest& request) {
  LWQ_Trace(kMask, 16, "TIFF_TFactory::LWMask(this=%p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckLWMaskRequest(request, lwmaskflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return ACQ_CreateLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"), *this, request.index);
}

// ---- Transfers ------------------------------------------------------------------------------

TIFF_TPixelTransfer::TIFF_TPixelTransfer(ACQ_TFactory* myfactory, TIFFRD* rd, QX_TInt32 interleave,
                                         QX_TInt32 compression)
    : ACQ_TPixelDataTransfer(myfactory), owned(rd), reader(rd) {
  LWQ_Trace(kMask, 64, "TIFF_TPixelTransfer::TIFF_TPixelTransfer(this=%p, factory=%p)\n", static_cast<void*>(this),
            static_cast<void*>(myfactory));
  // PixelData has already refused a failed open, so this covers a transfer constructed directly
  // with a null record. It must precede the reader calls below, which use the record at once.
  if (!reader) IOG_RAISE(TIFF_EAcqTiffContextNotDefined());
  std::int32_t kind = 0;
  if (TIFFRD_select_read_kind(reader, &kind) < 0) ReaderFailed();
  // The kind read is kept in the record's parameters: the reader itself keeps the file's kind
  // (a palette image stays CT there and delivers its LP runs from CT lines).
  reader->params.kind = kind;
  const IOB_TImageTicket& t = myfactory->Ticket();

  datainfo.index = 0;
  datainfo.transfertype = ACQ_cLineByLine;
  datainfo.units = t.MeasurementUnits;
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->rows = t.NrRows;
  imageinfo->columns = t.NrColumns;
  imageinfo->vrealsize = t.VRealSize;
  imageinfo->hrealsize = t.HRealSize;
  // One transfer is one line, so the count of transfers equals the count of rows. It matches
  // nextregion, which is one line high.
  imageinfo->transfers = t.NrRows;
  imageinfo->rotation = t.Rotation;
  channelencoding = static_cast<QX_TUInt32>(t.ChannelEncoding);
  // The ticket must describe the file the reader opened: a stale ticket would size the lines wrongly.
  if (t.NrRows != reader->image_length || t.NrColumns != reader->image_width)
    IOG_RAISE(ACQ_EProducerInvalidImageTicket());

  // Both keys are required, and a ticket lacking either raises before any plane is described.
  const QX_TUInt8 bits = static_cast<QX_TUInt8>(Need(t, "BitsPerPlane"));
  const QX_TUInt8 planes = static_cast<QX_TUInt8>(Need(t, "NrPlanes"));
  // An element is the unit a buffer is counted in. Uncompressed it is one sample and a line has
  // NrColumns of them; the three run forms below replace these values with their entry size and
  // allow ten entries beyond the width.
  QX_TUInt8 elementBits = bits;
  QX_TUInt16 count = planes;
  QX_TUInt32 maxElements = t.NrColumns;
  if (compression == ACQ_cTransitions4) elementBits = 32, maxElements = t.NrColumns + 10;
  if (compression == ACQ_cColorTransitions44) elementBits = 64, maxElements = t.NrColumns + 10;
  // An HC entry holds one byte per plane plus a four-byte end, so it fills a single plane of
  // records. With four planes that is (4 + 4) * 8 = 64 bits.
  if (compression == ACQ_cColorTransitionsN4)
    elementBits = static_cast<QX_TUInt8>((planes + 4) * 8), count = 1, maxElements = t.NrColumns + 10;
  // The distance in bits between neighbouring elements of one plane. Four 8-bit planes give 8 when
  // line interleaved and 32 when pixel interleaved; the CT transfer divides this by 8 to get its
  // byte step.
  const QX_TUInt16 inc =
      interleave == ACQ_cLineInterleaved ? elementBits : static_cast<QX_TUInt16>(elementBits * count);
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(count, compression == ACQ_cColorTransitionsN4 ? 8 : bits, inc,
                                               t.AlphaPlane, interleave, compression, maxElements, true);

  // Ink values: the dot range for bilevel images, the output values otherwise; 1-bit as 0 and 1.
  const bool bilevel = t.ChannelEncoding == kBitmap || t.ChannelEncoding == kColored;
  // The two ends of the ink scale as they appear in the delivered data, so a consumer can tell the
  // direction from their order.
  QX_TInt32 zero = bilevel ? reader->dot_0 : reader->out_0, hundred = bilevel ? reader->dot_100 : reader->out_100;
  // One-bit data holds only 0 and 1, so just the direction of the scale survives: 0 and 255 become
  // 0 and 1, while 255 and 0 become 1 and 0.
  if (bits == 1) {
    const bool down = zero >= hundred;
    zero = down ? 1 : 0;
    hundred = down ? 0 : 1;
  }
  const QX_TAny* transparent = Find(t, "Transparency.Value");
  const QX_TInt32 tv = transparent ? static_cast<QX_TInt32>(ACQ_IntegerOf(*transparent)) : 0;
  // An end of the scale that equals the transparency value moves up by one, to keep the two apart.
  // With transparency 0, the pair 0 and 255 becomes 1 and 255, and the pair 255 and 0 becomes 255
  // and 1.
  if (transparent) {
    if (hundred == tv && zero != tv) ++hundred;
    if (zero == tv) ++zero;
  }
  inkinfo = std::make_unique<ACQ_TInkInfo>(t.NrInks, bits, zero, hundred);
  for (auto& ink : inkinfo->inks) ink.zero = zero, ink.hundred = hundred, ink.nrbits = bits;
  if (transparent) inkinfo->attributes.Set("TranspValue", QX_TAny(tv));
  if ((t.ChannelEncoding == kCmyk || t.ChannelEncoding == kIndexedCmyk) && t.NrInks == 4) {
    inkinfo->SetProcessCMYK();
  } else {
    // Names and types are taken over only when both arrays are there and each has exactly one
    // element per ink. Otherwise the inks keep what ACQ_TInkInfo gave them.
    const QX_TArray* names = ArrayOf(t, "Ink.Names");
    const QX_TArray* types = ArrayOf(t, "Ink.Types");
    if (names && types && names->GetCount() == t.NrInks && types->GetCount() == t.NrInks)
      for (int i = 0; i < names->GetCount(); ++i) {
        // The elements are texts; another kind of element is a ticket fault, raised by the cast.
        const auto& n = *static_cast<const QX_TString*>(
            (*names)[names->GetLowerBound() + i].CastToConst("QX_TString", __FILE__, __LINE__));
        const auto& y = *static_cast<const QX_TString*>(
            (*types)[types->GetLowerBound() + i].CastToConst("QX_TString", __FILE__, __LINE__));
        inkinfo->inks[static_cast<std::size_t>(i)].name = n;
        inkinfo->inks[static_cast<std::size_t>(i)].type = y;
      }
  }
  // Has to follow the naming above, because SetInkPreviews looks at the ink type to leave out
  // process and display inks.
  if (t.ChannelEncoding == kColored || t.ChannelEncoding == kNamedIntensity || t.ChannelEncoding == kNamedMultichannel)
    SetInkPreviews();
  // Needs planeinfo, which it may renumber, and must be done before the first line is read, since
  // it can also change the reader's channel map.
  MapSpotChannels();
  MakePaletteInfo(t.ChannelEncoding, compression != ACQ_cNoCompress);
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = t.NrColumns;
  // Run lists of one line: the reader's capacity, in records of colour bytes and an end for HC.
  const std::size_t record = compression == ACQ_cColorTransitionsN4 ? (reader->samples_per_pixel + 4 + 3) / 4 + 1 : 2;
  // TIFFRD_get_lp_line gets this vector without a size, so the length chosen here is what keeps
  // its writes inside. With a capacity of 1000, a width of 1000 and two words per record this is
  // (1000 + 2000 + 16) * 2 = 6032 words. For HC with four samples a record counts (4 + 4 + 3) / 4
  // + 1 = 3 words.
  runs.assign((std::size_t{reader->lp_capacity} + 2 * std::size_t{reader->image_width} + 16) * record, 0);
}

TIFF_TPixelTransfer::~TIFF_TPixelTransfer() {
  LWQ_Trace(kMask, 64, "TIFF_TPixelTransfer destructor of %p\n", static_cast<void*>(this));
  // The destructor body runs before the members are destroyed, so the profile buffer goes before
  // the reader record.
  profile.reset();
}

// Does not return: it raises, so code after a call to it can rely on the reader call having
// succeeded.
void TIFF_TPixelTransfer::ReaderFailed() { IOG_RAISE(TIFF_EAcqTiffinlibError()); }

namespace {

// Element i of an array as a double; false when it is absent or of another type.
bool DoubleAt(const QX_TArray* a, int i, double& out) {
  // The index counts from zero and is shifted by the array's own lower bound below. A null array
  // is accepted, which lets callers pass on what ArrayOf returned. On false, out keeps its old
  // value.
  if (!a || i < 0 || i >= a->GetCount()) return false;
  const auto* d = static_cast<const QX_TDouble*>((*a)[a->GetLowerBound() + i].DynamicCast("QX_TDouble"));
  if (!d) return false;
  out = *d;
  return true;
}

// The four, respectively three, arrays of a preview kind; all of them or none.
struct PreviewArrays {
  const QX_TArray* rgb[3] = {};
  const QX_TArray* cmyk[4] = {};
  // The flags say that the keys were present. A single pointer can still be null when its value is
  // not an array; DoubleAt then answers false and that preview is left out.
  bool hasRgb = false, hasCmyk = false;
};

PreviewArrays PreviewArraysOf(const IOB_TImageTicket& t) {
  PreviewArrays p;
  // Ink.R decides for both kinds: without it the CMYK preview keys are not looked at either.
  if (!Find(t, "Ink.R")) return p;
  const char* const rgb[] = {"Ink.R", "Ink.G", "Ink.B"};
  for (int k = 0; k < 3; ++k) {
    // Once the first key is there the others are obligatory, so an incomplete set raises instead
    // of giving a preview with a missing component.
    Require(t, rgb[k]);
    p.rgb[k] = ArrayOf(t, rgb[k]);
  }
  p.hasRgb = true;
  if (Find(t, "PSD.CMYKPrev.C")) {
    const char* const cmyk[] = {"PSD.CMYKPrev.C", "PSD.CMYKPrev.M", "PSD.CMYKPrev.Y", "PSD.CMYKPrev.K"};
    for (int k = 0; k < 4; ++k) {
      Require(t, cmyk[k]);
      p.cmyk[k] = ArrayOf(t, cmyk[k]);
    }
    p.hasCmyk = true;
  }
  return p;
}

// Ink i's preview from the ticket's arrays: CMYK when all four values are there, else RGB.
void PreviewFromArrays(ACQ_TInk& ink, const PreviewArrays& p, int i) {
  // The buffer is shared by both attempts. A CMYK attempt that stops halfway does no harm, as the
  // RGB attempt writes all three values it uses. If neither succeeds the ink's preview is not
  // touched.
  double v[4];
  if (p.hasCmyk && DoubleAt(p.cmyk[0], i, v[0]) && DoubleAt(p.cmyk[1], i, v[1]) && DoubleAt(p.cmyk[2], i, v[2]) &&
      DoubleAt(p.cmyk[3], i, v[3])) {
    ACQ_TInkPreview preview(11);
    preview.values.assign(v, v + 4);
    ink.SetPreview(preview);
  } else if (p.hasRgb && DoubleAt(p.rgb[0], i, v[0]) && DoubleAt(p.rgb[1], i, v[1]) && DoubleAt(p.rgb[2], i, v[2])) {
    ACQ_TInkPreview preview(10);
    preview.values.assign(v, v + 3);
    ink.SetPreview(preview);
  }
}

bool NoCaseIs(const QX_TString& text, const char* word) { return strcasecmp(text.ToUTF8(), word) == 0; }

}  // namespace

void TIFF_TPixelTransfer::SetInkPreviews() {
  const IOB_TImageTicket& t = factory->Ticket();
  // Collected before the tag is read, because both the route without the tag and the fallback for
  // other colour spaces use it. An incomplete set of keys therefore raises even if the tag would
  // have served all inks.
  const PreviewArrays arrays = PreviewArraysOf(t);
  const QX_TAny* sv = Find(t, "TIFF.NrSpotChannels");
  const int spots = sv ? static_cast<int>(ACQ_IntegerOf(*sv)) : 0;
  const int inks = static_cast<int>(inkinfo->Count());
  int type = 0;
  std::uint32_t count = 0;
  void* values = nullptr;
  // Tag 34377 holds the Photoshop image resources. If it cannot be read, the ticket has to supply
  // the previews: first Ink.CMYKEquivalent, else the separate component arrays.
  if (TIFFRD_get_tag_content(reader, 34377, &type, &count, &values) < 0 || !values) {
    if (const QX_TArray* equivalents = ArrayOf(t, "Ink.CMYKEquivalent")) {
      // Stops at the shorter of the two counts. Inks beyond the array keep their preview, since
      // the return below skips the component arrays.
      for (int i = 0; i < inks && i < equivalents->GetCount(); ++i) {
        // Each element is an array of four doubles; another kind is a ticket fault, raised by the cast.
        const auto& cmyk = *static_cast<const QX_TArray*>(
            (*equivalents)[equivalents->GetLowerBound() + i].CastToConst("QX_TArray", __FILE__, __LINE__));
        ACQ_TInkPreview preview(11);
        preview.values.assign(4, 0.0);
        for (int k = 0; k < 4; ++k)
          preview.values[static_cast<std::size_t>(k)] = *static_cast<const QX_TDouble*>(
              cmyk[cmyk.GetLowerBound() + k].CastToConst("QX_TDouble", __FILE__, __LINE__));
        inkinfo->inks[static_cast<std::size_t>(i)].SetPreview(preview);
      }
      return;
    }
    // Process and display inks are passed over, so the component arrays describe just the
    // remaining inks. The index still counts all inks, which means the arrays must have places for
    // the skipped ones too.
    for (int i = 0; i < inks; ++i) {
      ACQ_TInk& ink = inkinfo->inks[static_cast<std::size_t>(i)];
      if (!NoCaseIs(ink.type, "process") && !NoCaseIs(ink.type, "display")) PreviewFromArrays(ink, arrays, i);
    }
    return;
  }
  // The spot channels' display information of the Photoshop resources.
  const std::vector<std::uint8_t> bytes(
      static_cast<const std::uint8_t*>(values),
      static_cast<const std::uint8_t*>(values) + std::uint64_t{count} * std::max(TIFFRD_type_size(type), 1));
  // The block came from the reader on the C heap and has been copied, so it is released here. The
  // resource reader below works on the copy, which is declared before it and so outlives it.
  std::free(values);
  PSD_TResource resources(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // Spot inks are the last ones, and display records are numbered from the first of them. With 6
  // inks and 2 spots, inks 4 and 5 use channels 0 and 1. The lower limit of 0 covers a ticket that
  // claims more spots than there are inks.
  for (int i = std::max(inks - spots, 0); i < inks; ++i) {
    const int channel = i - (inks - spots);
    PSD_DisplayInfoRecord record;
    // A channel above 255 would wrap in the cast to one byte and fetch another channel's record.
    // Such a channel, or one without a record, leaves the ink as it is.
    if (channel > 255 || !resources.DisplayInfo(static_cast<std::uint8_t>(channel), record)) continue;
    ACQ_TInk& ink = inkinfo->inks[static_cast<std::size_t>(i)];
    if (record.ColorSpace == 0 || record.ColorSpace == 1) {
      ACQ_TInkPreview preview(record.ColorSpace == 0 ? 10 : 14);
      preview.values.assign(3, 0.0);
      // Components are 16-bit, so 65535 becomes 1.0 and 0 becomes 0.0.
      for (int k = 0; k < 3; ++k) preview.values[static_cast<std::size_t>(k)] = record.Components[k] / 65535.0;
      ink.SetPreview(preview);
    } else if (record.ColorSpace == 2) {
      ACQ_TInkPreview preview(11);
      preview.values.assign(4, 0.0);
      // Here the stored scale runs against the ink: a component of 0 becomes 1.0, full ink, and
      // 65535 becomes 0.0.
      for (int k = 0; k < 4; ++k) preview.values[static_cast<std::size_t>(k)] = 1.0 - record.Components[k] / 65535.0;
      ink.SetPreview(preview);
    } else {
      // Colour spaces without a direct conversion here fall back to the ticket's arrays, which may
      // have nothing for this ink.
      PreviewFromArrays(ink, arrays, i);
    }
  }
}

void TIFF_TPixelTransfer::MapSpotChannels() {
  const IOB_TImageTicket& t = factory->Ticket();
  // The number of inks that come before the spot channels. Entries of the ticket's map and the
  // alpha index count from this sample, not from sample 0.
  const std::uint32_t b = reader->number_of_inks;
  // Two ways to the same plane order, colours, spots, alpha. With a map the reader is told which
  // sample to fetch for each plane; without one the planes keep the file's order and only their
  // index in planeinfo changes.
  if (const QX_TArray* map = ArrayOf(t, "TIFF.SpotChannelMap")) {
    const auto n = static_cast<std::uint32_t>(map->GetCount());
    const std::uint32_t needed = b + n + (t.AlphaPlane ? 1 : 0);
    // The reader has 32 channel-map entries: a map that reaches beyond them is refused.
    if (needed > TIFFRD_MAX_CHANNELS) IOG_RAISE(TIFF_EAcqTiffinlibError(QX_TString("Spot channel map too long")));
    // The map is built in a copy and written back at the end, so an entry refused halfway leaves
    // the reader's channel map as it was.
    std::uint32_t entries[TIFFRD_MAX_CHANNELS];
    std::copy(std::begin(reader->channel), std::end(reader->channel), entries);
    for (std::uint32_t i = 0; i < n; ++i) {
      const QX_TInt64 m = ACQ_IntegerOf((*map)[map->GetLowerBound() + static_cast<int>(i)]);
      // For 4 inks, 7 samples and a map of 1, 0, the entries 4 and 5 become samples 5 and 4. A map
      // value of 3 would mean sample 7 and is refused, since the last sample is 6.
      if (m < 0 || b + m >= reader->samples_per_pixel)
        IOG_RAISE(TIFF_EAcqTiffinlibError(QX_TString("Spot channel outside the samples")));
      entries[b + i] = static_cast<std::uint32_t>(b + m);
    }
    if (t.AlphaPlane) {
      const QX_TAny* a = Find(t, "TIFF.AlphaNdx");
      // Without an index the alpha channel is taken to be the first sample after the inks.
      const QX_TInt64 alpha = a ? ACQ_IntegerOf(*a) : 0;
      if (alpha < 0 || b + alpha >= reader->samples_per_pixel)
        IOG_RAISE(TIFF_EAcqTiffinlibError(QX_TString("Alpha channel outside the samples")));
      // Alpha takes the place right after the last spot channel. In the example above, an alpha
      // index of 2 puts sample 6 into entry 6.
      entries[b + n] = static_cast<std::uint32_t>(b + alpha);
    }
    std::copy(std::begin(entries), std::end(entries), reader->channel);
    return;
  }
  const QX_TAny* sv = Find(t, "TIFF.NrSpotChannels");
  const QX_TUInt32 spots = sv ? static_cast<QX_TUInt32>(ACQ_IntegerOf(*sv)) : 0;
  const QX_TUInt32 planes = planeinfo->Count();
  // Reordering makes sense only with an alpha plane and with spots that leave room for it. For 7
  // planes with 2 spots, planes 4 and 5 get the indices 5 and 6 and plane 6 gets index 4, so the
  // alpha plane moves behind the spots.
  if (!t.AlphaPlane || spots == 0 || spots >= planes) return;
  // File order colour planes, alpha, spot planes becomes colour planes, spot planes, alpha.
  for (QX_TUInt32 i = planes - spots - 1; i + 1 < planes; ++i) (*planeinfo)[i].index = static_cast<QX_TUInt16>(i + 1);
  (*planeinfo)[planes - 1].index = static_cast<QX_TUInt16>(planes - spots - 1);
}

void TIFF_TPixelTransfer::MakePaletteInfo(QX_TInt32 encoding, bool compressed) {
  const IOB_TImageTicket& t = factory->Ticket();
  const QX_TAny* nv = Find(t, "NrColors");
  // A missing colour count becomes 0. An RGB palette is then refused, and a CMYK one passes only
  // if the reader also reports no colours.
  const QX_TUInt32 n = nv ? static_cast<QX_TUInt32>(ACQ_IntegerOf(*nv)) : 0;
  const QX_TUInt16 k = t.NrInks;
  if (encoding == kIndexedRgb) {
    // The loop below reads k * n entries of the colour map, so their presence is checked here. The
    // map is stored component by component: with 256 colours, the second component of colour 5 is
    // entry 256 + 5 = 261.
    if (n == 0 || k == 0 || reader->palette_entries == 0 || n > reader->palette_entries ||
        reader->color_map.size() < std::size_t{k} * n)
      IOG_RAISE(TIFF_EAcqNoPalette());
    // For run lists the palette has one more entry and the colours start at 1. With 256 colours
    // there are 257 entries, and colour 0 of the file stands at entry 1.
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(k, compressed ? n + 1 : n, false, true);
    const QX_TUInt32 first = compressed ? 1 : 0;
    for (QX_TUInt32 j = 0; j < n; ++j)
      for (QX_TUInt16 c = 0; c < k; ++c)
        paletteinfo->GetColor(j + first)[c] = reader->value_table[reader->color_map[std::size_t{c} * n + j]];
  } else if (encoding == kIndexedCmyk) {
    std::int32_t colours = 0;
    const std::uint8_t *table = nullptr, *transp = nullptr;
    // The table is fetched from the reader in the layout the palette uses, so it is copied as a
    // block and needs no pass through the value table.
    if (TIFFRD_get_color_table(reader, &colours, &table, &transp) < 0) ReaderFailed();
    // Unlike the RGB case, the ticket's count must match the reader's exactly; a larger table is
    // refused as well.
    if (k == 0 || static_cast<QX_TUInt32>(colours) != n || !table) IOG_RAISE(TIFF_EAcqNoPalette());
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(k, n, true, false);
    std::memcpy(paletteinfo->colortable.data(), table,
                std::min<std::size_t>(paletteinfo->colortable.size(), std::size_t{n} * k));
    // Transparency is optional: with a null pointer the palette keeps the transparency values it
    // was made with.
    if (transp)
      std::memcpy(paletteinfo->transparency.data(), transp,
                  std::min<std::size_t>(paletteinfo->transparency.size(), std::size_t{n} * k));
  } else {
    // Images without a palette still get a paletteinfo, with no colours, so the pointer is set for
    // every encoding.
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(k, 0, false, true);
  }
}

IOB_IBuffer* TIFF_TPixelTransfer::CMSProfile() {
  // Read at the first request and kept for later ones. The tag is looked up only if the ticket
  // announces a profile, and a read that yields nothing is tried again at the next call.
  if (!profile && Find(factory->Ticket(), "CMSProfile")) {
    int type = 0;
    std::uint32_t count = 0;
    void* values = nullptr;
    if (TIFFRD_get_tag_content(reader, 34675, &type, &count, &values) >= 0 && values) {
      if (count > 0)
        profile = std::make_unique<IOB_TMemoryBuffer>(count, values);  // the buffer takes the C-heap bytes
      else
        std::free(values);
    }
  }
  // The buffer stays with the transfer, so the pointer is good only while the transfer exists.
  // Null says that there is no profile.
  return profile.get();
}

// The base class knows no pixel format, so calling this version is an error. Each concrete
// transfer supplies its own.
QX_TInt32 TIFF_TPixelTransfer::GetNext(ACQ_TBufferList*&) { IOG_RAISE(ACQ_EProducerPureMethodCall()); }

// The common start of each concrete GetNext. False means that all rows are delivered, and GetNext
// then returns 0. A null list is replaced by a new one through the reference; a list brought by
// the caller must hold the given number of elements, where 0 stands for one per column.
bool TIFF_TPixelTransfer::BeginLine(ACQ_TBufferList*& list, QX_TUInt32 elements) {
  if (nextregion->t >= imageinfo->rows) return false;
  if (!list)
    list = NewBufferList(0);
  else if (!CheckBufferList(*list, elements ? elements : imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  return true;
}

// Each transfer's constructor and destructor trace lines, written out as they appear in the trace.
#define TIFF_TRANSFER_LIFE(C, COMPRESSION, MADE, DESTROYED)                                                    \
  C::C(ACQ_TFactory* f, TIFFRD* rd, QX_TInt32 il, QX_TInt32 c) : TIFF_TPixelTransfer(f, rd, il, COMPRESSION) { \
    (void)c;                                                                                                   \
    LWQ_Trace(kMask, 4, MADE, static_cast<void*>(this), static_cast<void*>(f));                                \
  }                                                                                                            \
  C::~C() { LWQ_Trace(kMask, 4, DESTROYED, static_cast<void*>(this)); }
// For use inside a GetNext: it needs this and nextregion in scope, and a text with two pointers
// and a whole number, in that order.
#define TIFF_TRACE_NEXT(TEXT, list) \
  LWQ_Trace(kMask, 64, TEXT, static_cast<void*>(this), static_cast<void*>(list), static_cast<int>(nextregion->t))

// The compression argument is pasted into the constructor's initialiser list. LP can therefore
// name the constructor's own parameter c there, while the other transfers fix their compression
// and ignore what they are given.
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferCT, ACQ_cNoCompress,
                   "TIFF_TPixelTransferCT::TIFF_TPixelTransferCT(this=%p, factory=%p)\n",
                   "TIFF_TPixelTransferCT destructor of %p\n")
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferHC, ACQ_cColorTransitionsN4,
                   "TIFF_TPixelTransferHC::TIFF_TPixelTransferHC(this=%p, factory=%p)\n",
                   "TIFF_TPixelTransferHC destructor of %p\n")
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferLP, c, "TIFF_TPixelTransferLP::TIFF_TPixelTransferLP(this=%p, factory=%p)\n",
                   "TIFF_TPixelTransferLP destructor of %p\n")
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferBitmap, ACQ_cNoCompress,
                   "TIFF_TPixelTransferBitmap::TIFF_TPixelTransferBitmap(this=%p, factory=%p)\n",
                   "TIFF_TPixelTransferBitmap destructor of %p\n")
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferPaletteRGB, ACQ_cNoCompress,
                   "TIFF_TPixelTransferPaletteRGB::TIFF_TPixelTransferPaletteRGB(this=%p, factory=%p)\n",
                   "TIFF_TPixelTransferPaletteRGB destructor of %p\n")
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferPaletteCMYK, ACQ_cNoCompress,
                   "TIFF_TPixelTransferPaletteCMYK::TIFF_TPixelTransferPaletteCMYK(this=%p, factory=%p)\n",
                   "TIFF_TPixelTransferPaletteCMYK destructor of %p\n")

QX_TInt32 TIFF_TPixelTransferCT::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT("TIFF_TPixelTransferCT::GetNext(this=%p, bufferlist=%p, line=%d)\n", list);
  if (!BeginLine(list, 0)) return 0;
  std::vector<std::uint8_t*> planes(planeinfo->Count());
  for (QX_TUInt16 p = 0; p < planeinfo->Count(); ++p) planes[p] = (*list)[p];
  // The step is the byte distance between samples of one plane: 4 for four pixel-interleaved 8-bit
  // planes, 1 when each line of a plane stands by itself. The first plane's value serves for all
  // planes.
  if (TIFFRD_get_ct_line(reader, planes.data(), (*planeinfo)[0].inc / 8, planeinfo->Count(), 0) < 0) ReaderFailed();
  EndLine();
  return 1;
}

namespace {
// Entry count and entries of one run line into buffer 0, refused when they do not fit.
void PutRuns(ACQ_TBufferList& list, const std::vector<std::uint32_t>& runs, long n, std::size_t wordsPerEntry) {
  IOB_IBuffer& out = list.GetBuffer(0);
  // Four bytes of count, then the entries: 3 runs of two words take 4 + 3 * 2 * 4 = 28 bytes. The
  // size is tested before the first write, so a line that is too long leaves the buffer unchanged.
  const std::size_t bytes = 4 + static_cast<std::size_t>(n) * wordsPerEntry * 4;
  if (bytes > out.Size()) IOG_RAISE(TIFF_EAcqTiffinlibError(QX_TString("Run line longer than its buffer")));
  const std::uint32_t count = static_cast<std::uint32_t>(n);
  std::memcpy(list[0], &count, 4);
  std::memcpy(list[0] + 4, runs.data(), bytes - 4);
}
}  // namespace

QX_TInt32 TIFF_TPixelTransferLP::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT("TIFF_TPixelTransferLP::GetNext(this=%p, bufferlist=%p, line=%d)\n", list);
  // Run entries can outnumber the columns, so a caller's list is checked against maxelements, not
  // against the width.
  if (!BeginLine(list, planeinfo->maxelements)) return 0;
  const long n = TIFFRD_get_lp_line(reader, runs.data());
  if (n < 0) ReaderFailed();
  // The words per entry must agree with the element size chosen in the constructor: 64 bits for a
  // colour and its end, 32 bits for a bare transition.
  PutRuns(*list, runs, n, planeinfo->compression == ACQ_cColorTransitions44 ? 2 : 1);
  EndLine();
  return 1;
}

QX_TInt32 TIFF_TPixelTransferHC::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT("TIFF_TPixelTransferHC::GetNext(this=%p, bufferlist=%p, line=%d)\n", list);
  if (!BeginLine(list, planeinfo->maxelements)) return 0;
  const long n = TIFFRD_get_lp_line(reader, runs.data());
  if (n < 0) ReaderFailed();
  // The bytes of one record, its colour samples plus a four-byte end. This is not a whole number
  // of words for every sample count, for instance 7 bytes for three samples, so PutRuns with its
  // word sizes does not fit here.
  const std::size_t record = reader->samples_per_pixel + 4;
  IOB_IBuffer& out = list->GetBuffer(0);
  if (4 + static_cast<std::size_t>(n) * record > out.Size())
    IOG_RAISE(TIFF_EAcqTiffinlibError(QX_TString("Run line longer than its buffer")));
  const std::uint32_t count = static_cast<std::uint32_t>(n);
  std::memcpy((*list)[0], &count, 4);
  std::memcpy((*list)[0] + 4, runs.data(), static_cast<std::size_t>(n) * record);
  EndLine();
  return 1;
}

QX_TInt32 TIFF_TPixelTransferBitmap::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT("TIFF_TPixelTransferBitmap::GetNext(this=%p, bufferlist=%p, line=%d)\n", list);
  if (!BeginLine(list, 0)) return 0;
  const long n = TIFFRD_get_lp_line(reader, runs.data());
  if (n < 0) ReaderFailed();
  // The reader delivers a bilevel line as transitions, and the whole width is rebuilt from them as
  // packed bits in buffer 0.
  odl::BITS_FromTransitions((*list)[0], static_cast<long>(imageinfo->columns), runs.data(), n);
  EndLine();
  return 1;
}

QX_TInt32 TIFF_TPixelTransferPaletteCMYK::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT("TIFF_TPixelTransferPaletteCMYK::GetNext(this=%p, bufferlist=%p, line=%d)\n", list);
  if (!BeginLine(list, 0)) return 0;
  const long n = TIFFRD_get_lp_line(reader, runs.data());
  if (n < 0) ReaderFailed();
  std::uint8_t* out = (*list)[0];
  std::uint32_t from = 0;
  const std::uint32_t width = imageinfo->columns;
  for (long i = 0; i < n && from < width; ++i) {
    // A run is a pair of colour and end, the end being the first pixel after it. For a width of
    // 10, the runs (3, 4) and (7, 12) put 3 into pixels 0 to 3 and 7 into pixels 4 to 9, as the
    // end 12 is cut to 10.
    const std::uint32_t end = std::min(runs[2 * static_cast<std::size_t>(i) + 1], width);
    if (end > from) std::memset(out + from, static_cast<int>(runs[2 * static_cast<std::size_t>(i)] & 0xFF), end - from);
    // The position does not go back: a run that ends at or before it writes nothing, and the next
    // run goes on from the same place.
    from = std::max(from, end);
  }
  EndLine();
  return 1;
}

QX_TInt32 TIFF_TPixelTransferPaletteRGB::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT("TIFF_TPixelTransferPaletteRGB::GetNext(this=%p, bufferlist=%p, line=%d)\n", list);
  if (!BeginLine(list, 0)) return 0;
  // Palette images are read as LP: the ink line only reads the raw line, whose bytes are the
  // file's indices, and writes no plane (every plane pointer names buffer 0 all the same).
  if (!reader->palette_as_lp) IOG_RAISE(TIFF_EAcqNoPalette());
  std::uint8_t* planes[TIFFRD_MAX_CHANNELS];
  std::fill(std::begin(planes), std::end(planes), (*list)[0]);
  // The step is at least 1, because palette indices of fewer than 8 bits can make inc / 8 zero.
  // The reader's error flag is tested as well as the result, since the bytes used come from its
  // raw line buffer and not from the planes.
  if (TIFFRD_get_ct_ink_line(reader, planes, std::max((*planeinfo)[0].inc / 8, 1)) < 0 || reader->error_flag)
    ReaderFailed();
  // Copies no more than the raw line holds, even if the ticket's width is larger than that buffer.
  const std::size_t width = std::min<std::size_t>(imageinfo->columns, reader->ct_buf.size());
  std::memcpy((*list)[0], reader->ct_buf.data(), width);
  EndLine();
  return 1;
}

// ---- Module start ---------------------------------------------------------------------------

namespace {
// Set only once the whole start has succeeded, so a failed start can be tried again by the next
// call.
bool g_started = false;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__() {
  if (g_started) return true;
  // The modules this one needs: the base types, the image I/O base, detection, the pipe, the
  // name search that finds the components of final pages, and the Photoshop file library whose
  // resources the detection and the transfers read.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_ACQUIRE__() ||
      !__QX_INITIALIZATION_FUNCTION_IOB_NS__() || !__QX_INITIALIZATION_FUNCTION_PSD_FILE__())
    return false;
    // The acquisition classes, the classes used of other modules (the name search, and the
    // Photoshop file and resource readers whose library is started above), then the detection
    // classes.
#define TIFF_DESCRIPTOR(C, P) &C::ClassDescriptor,
  // The family macros expand to a list in which each item ends with a comma, so the ampersand
  // after them takes the address of the next descriptor and is not a bitwise operator. The order
  // of the list is the order of initialisation.
  for (auto describe : {TIFF_ACQ_EXCEPTION_FAMILY(TIFF_DESCRIPTOR) & TIFF_TFactory::ClassDescriptor,
                        &TIFF_TPixelTransfer::ClassDescriptor, &TIFF_TPixelTransferCT::ClassDescriptor,
                        &TIFF_TPixelTransferHC::ClassDescriptor, &TIFF_TPixelTransferLP::ClassDescriptor,
                        &TIFF_TPixelTransferBitmap::ClassDescriptor, &TIFF_TPixelTransferPaletteRGB::ClassDescriptor,
                        &TIFF_TPixelTransferPaletteCMYK::ClassDescriptor, &IOB_TNameSearch::ClassDescriptor,
                        &PSD_TFile::ClassDescriptor, &PSD_TResource::ClassDescriptor,
                        TIFF_FTD_EXCEPTION_FAMILY(TIFF_DESCRIPTOR) & TIFF_TFTD::ClassDescriptor}) {
#undef TIFF_DESCRIPTOR
    // Each entry is a function that returns the class information. A null result or a failed
    // initialisation ends the start at once, and the classes already initialised stay so.
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  g_started = true;
  return true;
}
