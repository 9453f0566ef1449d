// Acquisition of DCS images: every plate through a pipe of its own, checked against the others
// before a line is delivered; and the module start.
#include <dcs/dcs.h>
#include <eps/eps_inkpreview.h>
#include <eps/eps_region.h>

#include <acquire/acq_bufferlist.h>
#include <acquire/acq_types.h>
#include <ftd/ftd_module.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_module.h>
#include <iobase/iob_ns.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>
#include <psd/psd_file.h>

#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tarray.h>

#include <cstdio>
#include <cstring>
#include <fstream>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
// Delivers the separate plates of a master as the planes of one image. The factory opens each
// plate once to learn which compressions all of them share, and PixelData then makes a transfer
// that opens the plates again through its own pipes. The transfer's constructor refuses plates
// that differ in size, depth or dot values, so the line loops can step all plates together. In the
// transfers, count, pipes, indexes and plateLists run in parallel by plate number, and Restart is
// what fills them. Mask channels and clipping paths are passed on to other factories and
// transfers. The module start at the end initialises the classes.
IOB_VERSION_LIST("DCS_IMODULE")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <dcs/dcs_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

QX_IMPLEMENT_CLASS(DCS_TFactory, ACQ_TFactory, &DCS_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(DCS_TPixelDataTransfer, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(DCS_TPixelDataTransfer_Plane, DCS_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(DCS_TPixelMaskTransfer, ACQ_TPixelMaskTransfer, nullptr)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
// An embedded profile larger than this is not read (its length comes from the file).
constexpr QX_TUInt64 kMaxProfile = 64u * 1048576u;

// A ticket without a dictionary is treated like one without the entry: callers get null in both
// cases.
const QX_TAny* Find(const IOB_TImageTicket& t, const char* key) {
  return t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString(key)) : nullptr;
}

// Null covers both a missing entry and one that is not an array, so callers need a single test.
const QX_TArray* ArrayOf(const IOB_TImageTicket& t, const char* key) {
  const QX_TAny* v = Find(t, key);
  return v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
}

// The plate URLs of a ticket; DCS_EAcqWrongImageType without any.
std::vector<QX_TURL> Plates(const IOB_TImageTicket& t) {
  const QX_TArray* a = ArrayOf(t, "Separations");
  if (!a || a->GetCount() == 0) IOG_RAISE(DCS_EAcqWrongImageType());
  std::vector<QX_TURL> out;
  for (int i = 0; i < a->GetCount(); ++i) {
    // One entry of the wrong type refuses the whole list. Skipping it would shift the later plates
    // against the ink names, which are matched by index.
    const auto* r = static_cast<const IOB_TReference*>((*a)[i].DynamicCast("IOB_TReference"));
    if (!r) IOG_RAISE(DCS_EAcqWrongImageType());
    out.push_back(DCS_PlateURL(*r));
  }
  return out;
}

// How deep this thread is inside plates that are themselves DCS images.
thread_local int t_depth = 0;
// Held while plates are being opened, since opening a plate that is itself a master comes back
// into this code on the same thread. With a limit of 4, four guards can be alive and a fifth
// raises. It raises before counting, so the destructor, which does not run then, is not missed.
// Copying is barred because each copy would count down again.
struct Depth {
  Depth() {
    if (t_depth >= kDCSMaxDepth) IOG_RAISE(DCS_EAcqWrongSeparation(QX_TString("The plates nest too deep.")));
    ++t_depth;
  }
  ~Depth() { --t_depth; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
};

std::vector<std::string> ListOfText(const QX_TArray& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.GetCount(); ++i) {
    const unsigned char* s = a[i].GetUTF8Text();
    // A value without text becomes an empty string, which keeps the list aligned by index with the
    // plates.
    out.emplace_back(s ? reinterpret_cast<const char*>(s) : "");
  }
  return out;
}

}  // namespace

// ---- Factory ----------------------------------------------------------------------------------

// The registry's factory: one of an empty ticket, which offers nothing and refuses every request.
DCS_TFactory::DCS_TFactory() = default;

DCS_TFactory::DCS_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 4, "DCS_TFactory::DCS_TFactory(This = %p)\n", static_cast<void*>(this));
  // Lives to the end of the constructor, so it covers the mask factories below as well as the
  // plates.
  const Depth depth;
  // Every plate opens as an image of its own; the compressions offered are those every plate's
  // producer offers.
  bool first = true;
  for (const QX_TURL& url : Plates(ticket)) {
    // The plate is closed again at the end of each round: only its offered compressions are wanted
    // here.
    std::unique_ptr<ACQ_TPipeFactory> plate;
    try {
      // A nested master that runs into the depth limit also raises here, and so reaches the caller
      // as a plate that could not be found, with the depth message as its argument.
      plate = std::make_unique<ACQ_TPipeFactory>(url, 1);
    } catch (const QX_EException& e) {
      // The message stays unformatted; the cause's text is its argument.
      IOG_RAISE(DCS_EAcqCouldNotFindSeparation(QX_TString("Could not find separation. %s"),
                                               QX_TAny(IOB_ExceptionToText(e, false, 0))));
    }
    if (!plate->GetFactory()) IOG_RAISE(DCS_EAcqNoMemory());
    // A reference into the plate's factory, valid only while the plate of this round is open.
    const QX_TList& offered = plate->GetFactory()->PixelDataFlags().compressions;
    if (first) {
      pixeldataflags.compressions = offered;
      first = false;
    } else {
      // The intersection keeps the first plate's order. If the first offers 1, 2, 3 and the second
      // 3, 1, the list becomes 1, 3. Restart later asks every plate for the one compression chosen
      // from this list.
      QX_TList kept;
      for (QX_TUInt32 k = 0; k < pixeldataflags.compressions.GetCount(); ++k)
        if (ACQ_ListHas(offered, static_cast<QX_TInt32>(ACQ_IntegerOf(pixeldataflags.compressions.GetAt(k)))))
          kept.Append(pixeldataflags.compressions.GetAt(k));
      pixeldataflags.compressions = kept;
    }
  }
  pixeldataflags.number = 1;
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPlaneInterleaved}));
  pixeldataflags.canflags = 1;
  // Extra channels: each through the producer factory of its own plate, refilled from the
  // master at its image position.
  const QX_TList list = IOB_TicketList(ticket, "PixelMasks");
  if (!list.IsEmpty()) {
    const QX_TList names = IOB_TicketList(ticket, "PixelMasks.Names");
    for (QX_TUInt32 i = 0; i < list.GetCount(); ++i) {
      IOB_TImageTicket mask(ticket, IOB_TImageTicket::kFileAssigned);
      mask.Refill(static_cast<QX_TInt32>(ACQ_IntegerOf(list.GetAt(i))), IOB_TImageTicket::kFullInfo);
      // Owned by this factory for its whole life, because PixelMask asks it for a transfer at each
      // request.
      masks.push_back(std::unique_ptr<ACQ_TFactory>(ACQ_CreateFactory(mask.File)));
      const ACQ_TProducerFlags& f = masks.back()->PixelDataFlags();
      // The first mask sets the flags and each later one can only narrow them, so what is offered
      // holds for every mask. The flag bits are ANDed: 3 and 1 leave 1.
      if (i == 0) {
        pixelmaskflags.compressions = f.compressions;
        pixelmaskflags.transfertypes = f.transfertypes;
        pixelmaskflags.interleavings = f.interleavings;
        pixelmaskflags.canflags = f.canflags;
      } else {
        auto keep = [](QX_TList& mine, const QX_TList& theirs) {
          QX_TList out;
          for (QX_TUInt32 k = 0; k < mine.GetCount(); ++k)
            if (ACQ_ListHas(theirs, static_cast<QX_TInt32>(ACQ_IntegerOf(mine.GetAt(k))))) out.Append(mine.GetAt(k));
          mine = out;
        };
        keep(pixelmaskflags.compressions, f.compressions);
        keep(pixelmaskflags.transfertypes, f.transfertypes);
        keep(pixelmaskflags.interleavings, f.interleavings);
        pixelmaskflags.canflags &= f.canflags;
      }
      // A missing name is filled with an empty one, so that names and masks keep the same index.
      pixelmaskflags.names.Append(i < names.GetCount() ? names.GetAt(i) : QX_TAny(QX_TString()));
    }
    pixelmaskflags.number = static_cast<QX_TUInt32>(masks.size());
  }
  // Clipping paths, when a transfer for Photoshop paths is there to read them.
  const QX_TList paths = IOB_TicketList(ticket, "LWMasks");
  // Without that transfer the path flags are left as they were, and the paths in the ticket are
  // not offered.
  if (!paths.IsEmpty() && ACQ_HasLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"))) {
    lwmaskflags.number = paths.GetCount();
    const QX_TList names = IOB_TicketList(ticket, "LWMasks.Names");
    for (QX_TUInt32 i = 0; i < names.GetCount(); ++i) lwmaskflags.names.Append(names.GetAt(i));
    lwmaskflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cKnotByKnot}));
    const QX_TAny* clip = Find(ticket, "LWMasks.ClipID");
    // Narrowed through the unsigned type, so a stored 4294967295 becomes -1, the same value as for
    // a ticket without the entry.
    lwmaskflags.clipid = clip ? static_cast<QX_TInt32>(static_cast<QX_TUInt32>(ACQ_IntegerOf(*clip))) : -1;
  }
}

ACQ_TLWMaskTransfer* DCS_TFactory::LWMask(const ACQ_LWMaskRequest& request) {
  LWQ_Trace(kMask, 4, "DCS_TFactory::LWMask(This = %p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckLWMaskRequest(request, lwmaskflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  // The paths belong to the master, so the new transfer gets this factory and not that of a plate.
  return ACQ_CreateLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"), *this, request.index);
}

ACQ_TPixelMaskTransfer* DCS_TFactory::PixelMask(const ACQ_ProducerRequest& request) {
  LWQ_Trace(kMask, 4, "DCS_TFactory::PixelMask(This = %p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  // The index is tested against the vector as well as the flags, since it is used as a subscript
  // below.
  if (!ACQ_CheckProducerRequest(request, pixelmaskflags) || request.index >= masks.size())
    IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  ACQ_ProducerRequest own = request;
  // The index has done its work in choosing the plate's factory. Within that factory the request
  // is for its first image.
  own.index = 0;
  // Held by a smart pointer until the mask transfer takes it over, so the plate transfer is freed
  // if making the mask transfer throws.
  std::unique_ptr<ACQ_TPixelDataTransfer> plate(masks[request.index]->PixelData(own));
  return new DCS_TPixelMaskTransfer(this, std::move(plate));
}

DCS_TPixelMaskTransfer::DCS_TPixelMaskTransfer(ACQ_TFactory* f, std::unique_ptr<ACQ_TPixelDataTransfer> p)
    : ACQ_TPixelMaskTransfer(f), plate(std::move(p)) {
  // Tests the member and not the parameter, which has been moved from and is empty by now.
  if (!plate) IOG_RAISE(DCS_EAcqNoMemory());
  // The mask describes itself exactly as its plate does, apart from the producer type.
  datainfo = *plate->DataInfo();
  datainfo.producertype = ACQ_cPixelMaskProducer;
}

ACQ_TFactory* DCS_TFactory::Creator(const IOB_TImageTicket& ticket) { return new DCS_TFactory(ticket); }

bool DCS_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of DCS_TFactory\n");
  // The name is the key under which this creator is registered, so it must stay the same as the
  // one used in tickets and in the class table.
  ACQ_RegisterFactory(QX_TString("DCS_TFactory"), &DCS_TFactory::Creator);
  return true;
}

ACQ_TPixelDataTransfer* DCS_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  LWQ_Trace(kMask, 4, "DCS_TFactory::PixelData(This = %p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  // A plane selection leads to the plane transfer even when line interleaving was asked for, since
  // a single plane is delivered either way. Without a selection, -1 stands for all planes in turn,
  // and any negative selection is taken the same way.
  const QX_TAny* selection = request.parameters.Find(QX_TString("PlaneSelection"));
  if (request.interleaving == ACQ_cPlaneInterleaved || selection)
    return new DCS_TPixelDataTransfer_Plane(this, request.interleaving, request.compression,
                                            selection ? static_cast<QX_TInt32>(ACQ_IntegerOf(*selection)) : -1);
  return new DCS_TPixelDataTransfer(this, request.interleaving, request.compression, -1);
}

// ---- Transfers --------------------------------------------------------------------------------

DCS_TPixelDataTransfer::DCS_TPixelDataTransfer(ACQ_TFactory* myfactory, QX_TInt32 interleave, QX_TInt32 compress,
                                               QX_TInt32 selected)
    : ACQ_TPixelDataTransfer(myfactory), compression(compress), plane(selected) {
  LWQ_Trace(kMask, 4, "DCS_TPixelDataTransfer::DCS_TPixelDataTransfer(This = %p)\n", static_cast<void*>(this));
  const IOB_TImageTicket& t = myfactory->Ticket();
  // Called only for its check: a ticket without plates is refused before anything is opened.
  Plates(t);
  // Must exist before Restart, which sets its line to 0 only when it is there.
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = t.NrColumns;
  // A virtual call in a constructor runs this class's version. That matters for the plane
  // transfer: its own Restart just returns false, yet its plates are opened here. Everything below
  // relies on the pipes and on count.
  Restart();
  // Can be tested only now, because Restart has just set count. With four plates, selections 0 to
  // 3 pass.
  if (plane >= 0 && static_cast<std::size_t>(plane) >= count) IOG_RAISE(DCS_EAcqPlaneSelectionIsWrong());
  datainfo.index = 0;
  datainfo.transfertype = ACQ_cLineByLine;
  datainfo.units = t.MeasurementUnits;
  const IOB_TImageTicket& first = pipes[0]->GetFactory()->Ticket();
  // The master's own size wins, and the first plate's is used only where the master states none.
  // The loop below then holds every plate to the result.
  const QX_TUInt32 rows = t.NrRows ? t.NrRows : first.NrRows;
  const QX_TUInt32 columns = t.NrColumns ? t.NrColumns : first.NrColumns;
  if (!rows || !columns) IOG_RAISE(DCS_EAcqWrongSeparation());
  const QX_TAny* b = Find(t, "BitsPerPlane");
  if (!b) b = Find(first, "BitsPerPlane");
  if (!b) IOG_RAISE(DCS_EAcqWrongSeparation());
  const QX_TInt64 bits = ACQ_IntegerOf(*b);
  const QX_TAny* np = Find(t, "NrPlanes");
  const std::size_t planes = np ? static_cast<std::size_t>(ACQ_IntegerOf(*np)) : count;
  ACQ_TDataTransfer* ref = Plate(0);
  const ACQ_TPlaneInfo& refPlanes = *ref->PlaneInfo();
  const ACQ_TInkInfo* refInks = ref->InkInfo();
  const bool refListsInks = refInks && refInks->Count() > 0;
  // The dot values come from the first listed ink, else from the ink record as a whole. A plate
  // with no ink record counts as 0 and 255.
  const QX_TInt32 zero = refInks ? (refListsInks ? refInks->inks[0].zero : refInks->zero) : 0;
  const QX_TInt32 hundred = refInks ? (refListsInks ? refInks->inks[0].hundred : refInks->hundred) : 255;
  channelencoding = static_cast<QX_TUInt32>(
      plane >= 0 ? pipes[static_cast<std::size_t>(plane)]->GetFactory()->Ticket().ChannelEncoding : t.ChannelEncoding);
  // Every plate must match the first, exactly.
  for (std::size_t i = 0; i < count; ++i) {
    const IOB_TImageTicket& pt = pipes[i]->GetFactory()->Ticket();
    ACQ_TDataTransfer* pipe = Plate(i);
    if (pt.MeasurementUnits != t.MeasurementUnits) IOG_RAISE(DCS_EAcqDifferentMeasurementUnits());
    const QX_TAny* pb = Find(pt, "BitsPerPlane");
    const QX_TAny* pn = Find(pt, "NrPlanes");
    if (!pt.NrRows || !pt.NrColumns || !pb || !pn) IOG_RAISE(DCS_EAcqWrongSeparation());
    if (pt.NrRows != rows) IOG_RAISE(DCS_EAcqDifferentNumberOfRows());
    if (pt.NrColumns != columns) IOG_RAISE(DCS_EAcqDifferentNumberOfColumns());
    if (pt.Rotation != t.Rotation) IOG_RAISE(DCS_EAcqDifferentRotation());
    if (ACQ_IntegerOf(*pb) != bits) IOG_RAISE(DCS_EAcqDifferentBitsPerPlane());
    // One plate is one plane. GetNext takes only the first buffer of a plate's list, so further
    // planes would be lost.
    if (ACQ_IntegerOf(*pn) != 1) IOG_RAISE(DCS_EAcqWrongNumberOfPlane());
    const ACQ_TPlaneInfo& pl = *pipe->PlaneInfo();
    if (pl.maxelements != refPlanes.maxelements) IOG_RAISE(DCS_EAcqDifferentMaxElements());
    if (pl.msbfirst != refPlanes.msbfirst) IOG_RAISE(DCS_EAcqDifferentMSBFirst());
    if (pl[0].inc != refPlanes[0].inc) IOG_RAISE(DCS_EAcqDifferentElementIncrement());
    const ACQ_TInkInfo* ink = pipe->InkInfo();
    // A plate that lists no inks states no dot values and is not compared.
    if (ink && ink->Count() > 0) {
      if (ink->inks[0].zero != zero) IOG_RAISE(DCS_EAcqDifferentDot_0());
      if (ink->inks[0].hundred != hundred) IOG_RAISE(DCS_EAcqDifferentDot_100());
    }
  }
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->rows = rows;
  imageinfo->columns = columns;
  imageinfo->vrealsize = t.VRealSize;
  imageinfo->hrealsize = t.HRealSize;
  // One transfer is one line, so the count equals the rows. In the plane transfer it is the count
  // for one plane.
  imageinfo->transfers = rows;
  imageinfo->rotation = t.Rotation;
  // A selected plane makes this a one-plane image, whatever the master's plane count is.
  const QX_TUInt16 delivered = static_cast<QX_TUInt16>(plane >= 0 ? 1 : planes);
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(
      delivered, static_cast<QX_TUInt8>(bits), refPlanes[0].inc, t.AlphaPlane,
      interleave == ACQ_cPlaneInterleaved ? ACQ_cPlaneInterleaved : ACQ_cLineInterleaved, compression,
      refPlanes.maxelements, refPlanes.msbfirst);
  // Rounded up to whole bytes: 41 columns take 6 bytes at 1 bit and 41 bytes at 8 bits. GetNext
  // copies this many bytes when a plate returns a buffer of its own.
  lineBytes = (static_cast<std::size_t>(columns) * static_cast<std::size_t>(bits) + 7) / 8;
  const QX_TArray* names = ArrayOf(t, "Ink.Names");
  const QX_TArray* types = ArrayOf(t, "Ink.Types");
  if (!names || !types) IOG_RAISE(DCS_EAcqUnknownInksOfSeparations());
  // The ink lists are read by plate number below, so their lengths have to equal the number of
  // plates.
  if (static_cast<std::size_t>(names->GetCount()) != count || static_cast<std::size_t>(types->GetCount()) != count)
    IOG_RAISE(DCS_EAcqDifferentNumberOfInksAndNumberOfSeparations());
  inkinfo = std::make_unique<ACQ_TInkInfo>(delivered, static_cast<QX_TUInt8>(bits), zero, hundred);
  const std::vector<std::string> n = ListOfText(*names), ty = ListOfText(*types);
  for (QX_TUInt16 i = 0; i < delivered && i < inkinfo->Count(); ++i) {
    // With plane 2 selected, the only ink delivered, number 0, takes the name and type of plate 2.
    const std::size_t from = plane >= 0 ? static_cast<std::size_t>(plane) : i;
    inkinfo->inks[i].name = QX_TString(n[from].c_str());
    inkinfo->inks[i].type = QX_TString(ty[from].c_str());
  }
  // The display colours the master's custom-colour comments give its inks.
  if (const QX_TArray* previews = ArrayOf(t, "EPS.InkPreviews")) EPS_SetInkPreviews(ListOfText(*previews), *inkinfo);
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(delivered, 0, false, true);
}

IOB_IBuffer* DCS_TPixelDataTransfer::CMSProfile() {
  LWQ_Trace(kMask, 64, "DCS_TPixelDataTransfer::CMSProfile(This = %p)\n", static_cast<void*>(this));
  // The transfer owns the buffer and returns the same one each time. A failed attempt is not
  // remembered, so the next call tries again.
  if (profile) return profile.get();
  if (!factory) return nullptr;
  const IOB_TImageTicket& t = factory->Ticket();
  const QX_TAny* tagValue = Find(t, "CMSProfile.Tag");
  const IOB_TTag* tag = tagValue ? static_cast<const IOB_TTag*>(tagValue->DynamicCast("IOB_TTag")) : nullptr;
  // The length counts decoded bytes, not hex characters. The upper limit also bounds the
  // reservation below and lets the size fit the 32-bit cast at the end.
  if (!Find(t, "CMSProfile") || !tag || tag->Length() == 0 || tag->Length() > kMaxProfile) return nullptr;
  const EPS_TFileRegion region = EPS_FileRegionOfURL(t.File);
  // A position inside the region is required for the subtraction below not to wrap around.
  if (region.path.empty() || tag->Position() >= region.size) return nullptr;
  // Hex text from the tag's position: bytes that are no hex digits (the comment marks, blanks
  // and line ends) are skipped, and the text ends at the section's end.
  std::ifstream in(region.path, std::ios::binary);
  // The tag's position is relative to the region, so the region's base in the file is added.
  in.seekg(static_cast<std::streamoff>(region.base + tag->Position()));
  std::uint64_t left = region.size - tag->Position();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(tag->Length()));
  std::vector<char> chunk(65536);
  // The first digit of a pair, or -1 when none is waiting. It is kept outside the read loop, so a
  // pair split between two chunks still joins.
  int high = -1;
  while (bytes.size() < tag->Length() && left > 0 && in) {
    in.read(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), left)));
    // A short last read is still used: the stream fails, but the bytes it did deliver are counted
    // here.
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    left -= static_cast<std::uint64_t>(got);
    for (std::streamsize i = 0; i < got && bytes.size() < tag->Length(); ++i) {
      const char c = chunk[static_cast<std::size_t>(i)];
      const int v = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      // A skipped character does not drop a waiting digit: a 4, a line end, a percent sign and a 1
      // decode to 0x41.
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
        high = -1;
      }
    }
  }
  // A profile cut short by the end of the file is no profile.
  if (bytes.size() != tag->Length()) return nullptr;
  profile = std::make_unique<IOB_TMemoryBuffer>(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  return profile.get();
}

DCS_TPixelDataTransfer::~DCS_TPixelDataTransfer() {
  LWQ_Trace(kMask, 4, "DCS_TPixelDataTransfer::~DCS_TPixelDataTransfer(This = %p)\n", static_cast<void*>(this));
}

bool DCS_TPixelDataTransfer::Restart() {
  LWQ_Trace(kMask, 16, "DCS_TPixelDataTransfer::Restart(This = %p)\n", static_cast<void*>(this));
  // A transfer made by name has no factory and so no plates.
  if (!factory) return false;
  // Read before anything is cleared: if it raises, the plates already open stay as they are.
  const std::vector<QX_TURL> urls = Plates(factory->Ticket());
  plateLists.clear();
  wrapped.clear();
  pipes.clear();
  indexes.clear();
  count = urls.size();
  // Each plate opened below may itself be a master, whose transfer opens its plates in this same
  // method.
  const Depth depth;
  try {
    for (const QX_TURL& url : urls) {
      auto pf = std::make_unique<ACQ_TPipeFactory>(url, 1);
      ACQ_ProducerRequest request;
      // Starts from the plate's own defaults and then fixes what must be equal for all plates: the
      // interleaving and the compression chosen by the caller.
      ACQ_InitProducerRequest(request, pf->GetFactory()->PixelDataFlags(), 0);
      request.interleaving = ACQ_cLineInterleaved;
      request.compression = compression;
      // The pipe's number within its factory. Plate() needs it together with the entry of pipes at
      // the same position.
      indexes.push_back(pf->CreatePixelData(request, 0, 3));
      // At the row level of the trace, each plate's factory and pipe as they print themselves.
      if (LWQ_TraceEnabled(kMask, 64)) {
        std::fputs(IOB_PrintToString(*pf->GetFactory()).ToUTF8(), stderr);
        std::fputs(IOB_PrintToString(*pf->GetPipe(indexes.back())).ToUTF8(), stderr);
      }
      pipes.push_back(std::move(pf));
      // Left empty: the list needs the caller's buffer, which is first known in GetNext or
      // SkipNext.
      plateLists.emplace_back();
    }
  } catch (const QX_EException&) {
    // A partly opened set must not survive, since the vectors would no longer match count. With
    // pipes empty, the next GetNext tries to open all plates again.
    plateLists.clear();
    pipes.clear();
    indexes.clear();
    throw;
  }
  // The plates are at their first line now, so the line counter has to go back with them.
  if (nextregion) nextregion->t = 0;
  return true;
}

QX_TInt32 DCS_TPixelDataTransfer::GetNext(ACQ_TBufferList*& list) {
  LWQ_Trace(kMask, 64, "DCS_TPixelDataTransfer::GetNext(This = %p, BufferList = %p, Line=%d)\n",
            static_cast<void*>(this), static_cast<void*>(list), nextregion ? static_cast<int>(nextregion->t) : 0);
  if (!factory || !nextregion || !imageinfo) return 0;
  // The plates are closed as soon as the end is asked for. The line stays at the end, so further
  // calls also return 0 until Restart is called.
  if (nextregion->t >= imageinfo->rows) {
    plateLists.clear();
    pipes.clear();
    return 0;
  }
  // Reached with no pipes after a Restart that failed. The new one sets the line back to 0, so
  // delivery begins again at the top.
  if (pipes.empty()) Restart();
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  // Each plate writes its line straight into the caller's buffer of its plane, through a
  // one-buffer list that is made again only when the caller hands over another buffer.
  wrapped.resize(count, {nullptr, nullptr});
  for (std::size_t i = 0; i < count; ++i) {
    IOB_IBuffer& buffer = list->GetBuffer(static_cast<QX_TUInt32>(i));
    // Both the object and its bytes are compared, since a buffer can keep its address and still
    // have new storage.
    const std::pair<IOB_IBuffer*, const void*> key{&buffer, buffer.Data()};
    if (!plateLists[i] || wrapped[i] != key) {
      // The old wrapper is dropped first, so two lists never wrap a buffer of this plane at once.
      plateLists[i].reset();
      plateLists[i].reset(Plate(i)->NewBufferList(buffer, imageinfo->columns));
      wrapped[i] = key;
    }
    // Passed by reference, so the plate may put another list in its place, which the next test
    // detects.
    ACQ_TBufferList* own = plateLists[i].get();
    const QX_TInt32 got = Plate(i)->GetNext(own);
    if (own != plateLists[i].get()) {
      // The plate replaced the list: its line is in a buffer of its own.
      plateLists[i].reset(own);
      // A null key matches no buffer, so the next line wraps the caller's buffer afresh.
      wrapped[i] = {nullptr, nullptr};
      if (own) std::memcpy((*list)[static_cast<QX_TUInt32>(i)], (*own)[0], lineBytes);
    }
    // All plates have the same number of rows, so one that stops before the others is an error and
    // not the end of the image.
    if (!got || !own) IOG_RAISE(DCS_EAcqWrongSeparation(QX_TString("A plate ended early.")));
  }
  // Moves on only after every plate has delivered its line.
  ++nextregion->t;
  return 1;
}

QX_TInt32 DCS_TPixelDataTransfer::SkipNext(ACQ_TBufferList*& list, QX_TUInt32 n) {
  LWQ_Trace(kMask, 64, "DCS_TPixelDataTransfer::SkipNext(This = %p, BufferList = %p, Line=%d)\n",
            static_cast<void*>(this), static_cast<void*>(list), nextregion ? static_cast<int>(nextregion->t) : 0);
  if (!factory || !nextregion || !imageinfo) return 0;
  if (nextregion->t >= imageinfo->rows || std::uint64_t{nextregion->t} + n >= imageinfo->rows) return 0;
  if (pipes.empty()) Restart();
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  for (std::size_t i = 0; i < count; ++i) {
    // Ownership is given up for the call because the plate may exchange the list. Whatever pointer
    // comes back is owned again below.
    ACQ_TBufferList* own = plateLists[i].release();
    // No list exists yet when a skip comes before the first line was read.
    if (!own) own = Plate(i)->NewBufferList(list->GetBuffer(static_cast<QX_TUInt32>(i)), imageinfo->columns);
    Plate(i)->SkipNext(own, n);
    plateLists[i].reset(own);
    // The list may have changed, so its key is dropped and GetNext wraps again. The vector is
    // still empty before the first GetNext, hence the size test.
    if (i < wrapped.size()) wrapped[i] = {nullptr, nullptr};
  }
  nextregion->t += n;
  return 1;
}

DCS_TPixelDataTransfer_Plane::DCS_TPixelDataTransfer_Plane(ACQ_TFactory* myfactory, QX_TInt32 interleave,
                                                           QX_TInt32 compress, QX_TInt32 selected)
    : DCS_TPixelDataTransfer(myfactory, interleave, compress, selected),
      fixed(selected >= 0),
      current(selected >= 0 ? selected : 0) {
  // The base constructor has already set the encoding from the ticket, so it can be replaced only
  // here. Other codes stay as they are.
  if (channelencoding == 1) channelencoding = 2;
  if (channelencoding == 6) channelencoding = 8;
}

QX_TInt32 DCS_TPixelDataTransfer_Plane::GetNext(ACQ_TBufferList*& list) {
  LWQ_Trace(kMask, 64, "DCS_TPixelDataTransfer_Plane::GetNext(This = %p, BufferList = %p, Line=%d)\n",
            static_cast<void*>(this), static_cast<void*>(list), nextregion ? static_cast<int>(nextregion->t) : 0);
  // Unlike the base class, this one does not open plates again: it works only on those opened at
  // construction.
  if (pipes.empty() || !nextregion || !imageinfo) return 0;
  if (nextregion->t >= imageinfo->rows) {
    if (fixed) return 0;
    ++current;
    nextregion->t = 0;
    if (static_cast<std::size_t>(current) >= count) return 0;
  }
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  // The caller's list goes to the plate being read: its line lands in the caller's buffer.
  const std::size_t i = static_cast<std::size_t>(current);
  const QX_TInt32 got = Plate(i)->GetNext(list);
  if (!got || !list) IOG_RAISE(DCS_EAcqWrongSeparation(QX_TString("A plate ended early.")));
  ++nextregion->t;
  return 1;
}

QX_TInt32 DCS_TPixelDataTransfer_Plane::SkipNext(ACQ_TBufferList*&, QX_TUInt32 n) {
  // Only the plate being read moves on: the others are read from their first line later.
  if (pipes.empty() || !nextregion || !imageinfo || static_cast<std::size_t>(current) >= count) return 0;
  // The limit is the current plane: a skip does not run on into the next one.
  if (nextregion->t >= imageinfo->rows || std::uint64_t{nextregion->t} + n >= imageinfo->rows) return 0;
  const std::size_t i = static_cast<std::size_t>(current);
  // Null at the first skip, because GetNext here uses the caller's list and leaves this one unset.
  // The list the plate hands back is kept for the next skip.
  ACQ_TBufferList* own = plateLists[i].release();
  Plate(i)->SkipNext(own, n);
  plateLists[i].reset(own);
  nextregion->t += n;
  return 1;
}

// ---- Module -----------------------------------------------------------------------------------

namespace {
// Set only after all classes are initialised, so a start that failed can be tried again.
bool g_started = false;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_DCS_IMODULE__() {
  if (g_started) return true;
  // The modules below, in the order they build on each other.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_PSD_FILE__() ||
      !__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__() || !__QX_INITIALIZATION_FUNCTION_IOB_NS__() ||
      !__QX_INITIALIZATION_FUNCTION_ACQUIRE__())
    return false;
  // Each class stands after the DCS class it derives from, and the loop below initialises in this
  // order.
  static const std::vector<IOG_TGlueEntry> table = {
      {IOG_TGlueEntry::kClass, "DCS_TFTD", "EPS_TARNO_TFTD", "FTD_IPlugin", &DCS_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "DCS_TContextPlugin", "FTD_TContextPlugin", "FTD_IContextPlugin",
       &DCS_TContextPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "DCS_SCITEX_TFTD", "DCS_TFTD", "FTD_IPlugin", &DCS_SCITEX_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "DCS_SCITEX_TContextPlugin", "FTD_TContextPlugin", "FTD_IContextPlugin",
       &DCS_SCITEX_TContextPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "DCS_TFactory", "ACQ_TFactory", "", &DCS_TFactory::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "DCS_TPixelDataTransfer", "ACQ_TPixelDataTransfer", "",
       &DCS_TPixelDataTransfer::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "DCS_TPixelDataTransfer_Plane", "DCS_TPixelDataTransfer", "",
       &DCS_TPixelDataTransfer_Plane::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "DCS_TPixelMaskTransfer", "ACQ_TPixelMaskTransfer", "",
       &DCS_TPixelMaskTransfer::ClassDescriptor},
  };
  for (const IOG_TGlueEntry& e : table) {
    QX_TClassInfo* info = e.describe();
    // The first failure ends the start with the flag still unset, so a later call goes through the
    // whole table again.
    if (!info || !info->Initialise()) return false;
  }
  g_started = true;
  return true;
}
