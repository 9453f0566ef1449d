// The data-transfer protocol, the producer transfers and the producer factory.
#include <acquire/acq_transfer.h>

#include <ftd/ftd_core.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_utils.h>

#include <reuse/lwq_messages.h>

#include <atomic>
#include <sstream>

// Moves image data from producers to consumers. A factory is found by the image-processor name in
// a ticket and is asked for a pixel-data, pixel-mask or line-work-mask transfer, from which the
// consumer pulls until GetNext returns 0. The base class builds its helpers (buffer lists, sizes,
// filter matching, printing) on virtual accessors that raise until a subclass supplies them. The
// producer layer answers from stored members and raises while one is unset. Creators are kept in
// the dynamic loader, under provider names that the class initialisers register.
QX_IMPLEMENT_CLASS(ACQ_TDataTransfer, QX_TObject, nullptr, QX_IPrintable)
QX_IMPLEMENT_CLASS(ACQ_TProducerTransfer, ACQ_TDataTransfer, nullptr, QX_IPrintable)
QX_IMPLEMENT_CLASS(ACQ_TPixelDataTransfer, ACQ_TProducerTransfer, nullptr)
QX_IMPLEMENT_CLASS(ACQ_TPixelMaskTransfer, ACQ_TProducerTransfer, nullptr)
QX_IMPLEMENT_CLASS(ACQ_TLWMaskTransfer, ACQ_TProducerTransfer, &ACQ_TLWMaskTransfer::InitialiseClass, QX_IPrintable)
QX_IMPLEMENT_CLASS(ACQ_TFactory, QX_TObject, &ACQ_TFactory::InitialiseClass, QX_IPrintable)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

// Registers a provider of the loader once; a provider that exists already is kept.
bool EnsureProvider(const char* provider) {
  // The double-provider handler must stand before the catch-all: it falls through to true, while
  // another exception gives false. Nothing escapes into the class initialisers that call this.
  try {
    if (!IOB_DynamicLoaderInstance) return false;
    IOB_DynamicLoaderInstance->RegisterProvider(QX_TString(provider));
  } catch (const IOB_EDynamicLoaderDoubleProvider&) {
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

// ---- ACQ_TDataTransfer ----------------------------------------------------------------------

ACQ_TDataTransfer::~ACQ_TDataTransfer() {
  LWQ_Trace(kMask, 16, "ACQ_TDataTransfer destructor of %p\n", static_cast<void*>(this));
}

// These accessors have no data to return, so a subclass that leaves one out gets an exception at
// the first call. The helpers below depend on them as well: NewBufferList raises from here if
// PlaneInfo is not overridden.
ACQ_TFactory* ACQ_TDataTransfer::Factory() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
ACQ_TDataInfo* ACQ_TDataTransfer::DataInfo() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
ACQ_TImageInfo* ACQ_TDataTransfer::ImageInfo() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
QX_TUInt32 ACQ_TDataTransfer::ChannelEncoding() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
ACQ_TPlaneInfo* ACQ_TDataTransfer::PlaneInfo() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
ACQ_TInkInfo* ACQ_TDataTransfer::InkInfo() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
ACQ_TPaletteInfo* ACQ_TDataTransfer::PaletteInfo() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
ACQ_TRectangle* ACQ_TDataTransfer::NextRegion() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
QX_TUInt8 ACQ_TDataTransfer::ImageFlags() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
IOB_IBuffer* ACQ_TDataTransfer::CMSProfile() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
QX_TInt32 ACQ_TDataTransfer::GetNext(ACQ_TBufferList*&) { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
bool ACQ_TDataTransfer::Restart() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }
QX_TUInt32 ACQ_TDataTransfer::SourceLinesPerLine() { IOG_RAISE(ACQ_EProducerPureMethodCall()); }

// Nothing here looks at the list, so the work on the data is left to GetNext. The same pointer is
// passed on every round and starts as null, so an override can allocate a list once and reuse it.
void ACQ_TDataTransfer::ProcessAllData() {
  LWQ_Trace(kMask, 16, "ACQ_TDataTransfer::ProcessAllData(this=%p)\n", static_cast<void*>(this));
  ACQ_TBufferList* list = nullptr;
  try {
    while (GetNext(list) != 0) {
    }
  } catch (...) {
    // The loop owns the list, so it is deleted before the exception goes on. Deleting null does
    // nothing, which covers a failure before a list was made.
    delete list;
    throw;
  }
  delete list;
}

// Skips by really fetching, so the list passes through GetNext for each skipped step. A result of
// 0 means that the data ran out; nrlines 0 also gives 0, without a call.
QX_TInt32 ACQ_TDataTransfer::SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "ACQ_TDataTransfer::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  QX_TInt32 result = 0;
  for (QX_TUInt32 i = 0; i < nrlines; ++i) {
    result = GetNext(bufferlist);
    if (result == 0) break;
  }
  return result;
}

ACQ_TBufferList* ACQ_TDataTransfer::NewBufferList(QX_TUInt32 nrelements) {
  return NewBufferList(QX_TArray(), nrelements);
}

namespace {
constexpr QX_TUInt64 kDefaultBufferListLimit = QX_TUInt64{256} << 20;
// Shared by all transfers, and atomic so that one thread can change the bound while another builds
// a list.
std::atomic<QX_TUInt64> g_bufferListLimit{kDefaultBufferListLimit};
}  // namespace

QX_TUInt64 ACQ_BufferListLimit() { return g_bufferListLimit; }
// Zero restores the default of 256 << 20 = 268435456 bytes; it does not mean unlimited.
void ACQ_SetBufferListLimit(QX_TUInt64 bytes) { g_bufferListLimit = bytes ? bytes : kDefaultBufferListLimit; }

// The result comes from new, and the caller has to delete it. An element count of 0 stands for the
// plane info's maxelements. PlaneInfo is called first, so a transfer without one raises before
// anything is allocated.
ACQ_TBufferList* ACQ_TDataTransfer::NewBufferList(const QX_TArray& buffers, QX_TUInt32 nrelements) {
  const ACQ_TPlaneInfo& info = *PlaneInfo();
  const QX_TUInt32 elements = nrelements ? nrelements : info.maxelements;
  // The bound concerns lists that make their own memory; buffers handed in by the caller exist
  // already and are not counted.
  if (buffers.GetCount() == 0 && elements > 0 && info.Count() > 0) {
    // The bytes the list would make, by its shape (8 bytes of its own per buffer).
    QX_TUInt64 total = 0;
    if (info.interleave == ACQ_cLineInterleaved) {
      // Line interleaving needs a buffer per plane, so the sizes add up: three planes of 1000
      // bytes give 3 * (1000 + 8) = 3024. GetPosition raises if an index from 0 to Count() - 1 is
      // missing.
      for (QX_TUInt16 i = 0; i < info.Count(); ++i)
        total += QX_TUInt64{ACQ_BufferSize(info.compression, elements, info[info.GetPosition(i)].inc)} + 8;
    } else if (info.interleave == ACQ_cPixelInterleaved || info.interleave == ACQ_cPlaneInterleaved) {
      // These two layouts count as a single buffer sized by the largest increment, so 1000 bytes
      // give 1008. An interleave value outside the three leaves the total at 0 and passes the
      // check.
      total = QX_TUInt64{ACQ_BufferSize(info.compression, elements, info.GetMaxIncrement())} + 8;
    }
    const QX_TUInt64 limit = ACQ_BufferListLimit();
    // A total equal to the limit is still accepted. The raise comes before new, so an oversized
    // request costs no memory.
    if (total > limit)
      IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters(QX_TString::Format(
          "A buffer list of %llu bytes (lines of %u elements) passes the pipe's bound of %llu bytes",
          static_cast<unsigned long long>(total), elements, static_cast<unsigned long long>(limit))));
  }
  return new ACQ_TBufferList(info, elements, buffers);
}

ACQ_TBufferList* ACQ_TDataTransfer::NewBufferList(IOB_IBuffer& buffer, QX_TUInt32 nrelements) {
  QX_TArray one;
  // The cast drops the type, so whoever takes the element out has to cast it back to IOB_IBuffer.
  one.Append(QX_TAny(static_cast<QX_TPointer>(&buffer)));
  return NewBufferList(one, nrelements);
}

// Lets a caller keep a list it already has. Zero is read as maxelements, just as in NewBufferList,
// so both ask for the same size.
bool ACQ_TDataTransfer::InitBufferList(ACQ_TBufferList& bufferlist, QX_TUInt32 nrelements) {
  const ACQ_TPlaneInfo& info = *PlaneInfo();
  return bufferlist.IsLargeEnough(info, nrelements ? nrelements : info.maxelements);
}

QX_TUInt32 ACQ_TDataTransfer::BufferSize(QX_TUInt16 plane, QX_TUInt32 nrelements) {
  const ACQ_TPlaneInfo& info = *PlaneInfo();
  // The argument is a plane index and not a position. With planes stored as indices 2, 0, 1, plane
  // 0 takes its increment from position 1; an unknown index raises.
  const ACQ_TPlane& p = info[info.GetPosition(plane)];
  return ACQ_BufferSize(info.compression, nrelements ? nrelements : info.maxelements, p.inc);
}

// Sets a bit for each property the filter does not accept, so 0 is a full match and the caller
// learns of all mismatches at once. An empty list in the filter accepts nothing, because
// ACQ_ListHas finds no value in it.
ACQ_TValidityFlags ACQ_TDataTransfer::MatchFilterFlags(const ACQ_TFilterFlags& flags) {
  ACQ_TValidityFlags result = 0;
  const ACQ_TPlaneInfo& info = *PlaneInfo();
  if (!ACQ_ListHas(flags.compressions, info.compression)) result |= ACQ_cNOCOMPRESS;
  if (!ACQ_ListHas(flags.transfertypes, DataInfo()->transfertype)) result |= ACQ_cNOTRANSFER;
  if (!ACQ_ListHas(flags.interleavings, info.interleave)) result |= ACQ_cNOINTERLEAVED;
  for (QX_TUInt32 p = 0; p < info.Count(); ++p)
    if (!ACQ_ListHas(flags.bits, info[p].nrbits)) {
      // One plane with an unlisted depth settles the bit; further planes could not change it.
      result |= ACQ_cNOBPP;
      break;
    }
  if (!ACQ_ListHas(flags.alphas, info.alpha)) result |= ACQ_cNOALPHA;
  if (!ACQ_ListHas(flags.encodings, static_cast<QX_TInt32>(ChannelEncoding()))) result |= ACQ_cNOENCODING;
  // Flags count when the image has them and the filter lacks them: image 0x05 against filter 0x01
  // leaves 0x04 and sets the bit, against 0x07 it leaves 0.
  if (ImageFlags() & ~flags.imageflags & 0xFF) result |= ACQ_cNOIMAGEFLAGS;
  return result;
}

namespace {

// Prints one value through its accessor; an ACQ_EProducer exception prints as its message.
template <class F>
void PrintValue(std::ostream& out, F&& print) {
  // The value is built in a separate stream first, so an accessor that raises halfway leaves no
  // partial text in the output. Other exception types pass through.
  try {
    std::ostringstream value;
    print(value);
    out << value.str();
  } catch (const ACQ_EProducer& e) {
    out << e.GetMessage().ToUTF8();
  }
}

}  // namespace

// Takes the transfer as an argument so that PrintProducerForm can nest this block in its own. A
// transfer with unset parts still prints the rest, with error text in place of the missing values.
std::ostream& ACQ_TDataTransfer::PrintTransferForm(std::ostream& out, ACQ_TDataTransfer& t) {
  out << "ACQ_TDataTransfer {\n";
  QX_IPrintable::IncreaseIndentation();
  const int level = QX_IPrintable::GetIndentation();
  const std::string ind = QX_IPrintable::GetIndentationString();
  out << ind << "ImageInfo: ";
  PrintValue(out, [&](std::ostream& o) { t.ImageInfo()->Print(o, level); });
  out << "\n" << ind << "Encoding: ";
  PrintValue(out, [&](std::ostream& o) {
    o << IOB_ChannelEncodingName(static_cast<QX_TInt32>(t.ChannelEncoding())).ToUTF8();
  });
  out << "\n" << ind << "PlaneInfo: ";
  PrintValue(out, [&](std::ostream& o) { t.PlaneInfo()->Print(o, level); });
  out << "\n" << ind << "InkInfo: ";
  PrintValue(out, [&](std::ostream& o) { t.InkInfo()->Print(o, level); });
  out << "\n" << ind << "PaletteInfo: ";
  PrintValue(out, [&](std::ostream& o) { t.PaletteInfo()->Print(o, level); });
  out << "\n" << ind << "NextRegion: ";
  PrintValue(out, [&](std::ostream& o) { t.NextRegion()->Print(o, 0); });
  out << "\n" << ind << "ImageFlags: ";
  PrintValue(out, [&](std::ostream& o) { o << ACQ_ImageFlagsText(t.ImageFlags()); });
  // Balances the increase above before the brace is written, so the brace lines up and the
  // indentation returns to the caller's level.
  QX_IPrintable::DecreaseIndentation();
  return out << "\n" << QX_IPrintable::GetIndentationString() << "}";
}

std::ostream& ACQ_TDataTransfer::PrintProducerForm(std::ostream& out, ACQ_TDataTransfer& t) {
  out << "ACQ_TProducerTransfer {\n";
  QX_IPrintable::IncreaseIndentation();
  const std::string ind = QX_IPrintable::GetIndentationString();
  PrintTransferForm(out << ind, t);
  out << "\n" << ind << "DataInfo: ";
  PrintValue(out, [&](std::ostream& o) { t.DataInfo()->Print(o, QX_IPrintable::GetIndentation()); });
  QX_IPrintable::DecreaseIndentation();
  return out << "\n" << QX_IPrintable::GetIndentationString() << "}";
}

std::ostream& ACQ_TDataTransfer::Print(std::ostream& out) const {
  // The accessors are not const, so constness is cast away to call them.
  return PrintTransferForm(out, const_cast<ACQ_TDataTransfer&>(*this));
}

// ---- Producer transfers ---------------------------------------------------------------------

ACQ_TFactory* ACQ_TProducerTransfer::Factory() {
  if (!factory) IOG_RAISE(ACQ_EProducerFactoryNotDefined());
  return factory;
}

ACQ_TImageInfo* ACQ_TProducerTransfer::ImageInfo() {
  // The producer has to fill this member before a consumer asks for it. The pointer returned is
  // borrowed: the transfer keeps ownership, so callers must not delete it. The plane, ink, palette
  // and region accessors follow the same rule.
  if (!imageinfo) IOG_RAISE(ACQ_EProducerImageInfoNotDefined());
  return imageinfo.get();
}

QX_TUInt32 ACQ_TProducerTransfer::ChannelEncoding() {
  // Zero serves as the unset mark, so an encoding of 0 cannot be reported here.
  if (channelencoding == 0) IOG_RAISE(ACQ_EProducerChannelEncodingNotDefined());
  return channelencoding;
}

ACQ_TPlaneInfo* ACQ_TProducerTransfer::PlaneInfo() {
  if (!planeinfo) IOG_RAISE(ACQ_EProducerPlaneInfoNotDefined());
  return planeinfo.get();
}

ACQ_TInkInfo* ACQ_TProducerTransfer::InkInfo() {
  if (!inkinfo) IOG_RAISE(ACQ_EProducerInkInfoNotDefined());
  return inkinfo.get();
}

ACQ_TPaletteInfo* ACQ_TProducerTransfer::PaletteInfo() {
  if (!paletteinfo) IOG_RAISE(ACQ_EProducerPaletteInfoNotDefined());
  return paletteinfo.get();
}

ACQ_TRectangle* ACQ_TProducerTransfer::NextRegion() {
  if (!nextregion) IOG_RAISE(ACQ_EProducerNextRegionNotDefined());
  return nextregion.get();
}

std::ostream& ACQ_TProducerTransfer::Print(std::ostream& out) const {
  return PrintProducerForm(out, const_cast<ACQ_TProducerTransfer&>(*this));
}

ACQ_TPixelDataTransfer::ACQ_TPixelDataTransfer(ACQ_TFactory* myfactory) : ACQ_TProducerTransfer(myfactory) {
  LWQ_Trace(kMask, 16, "ACQ_TPixelDataTransfer::ACQ_TPixelDataTransfer(this=%p, myfactory=%p)\n",
            static_cast<void*>(this), static_cast<void*>(myfactory));
  // Set in the body, after the base part is built, so this value stands. A consumer that holds a
  // base pointer can tell the kinds of transfer apart by it.
  datainfo.producertype = ACQ_cPixelDataProducer;
}

ACQ_TPixelMaskTransfer::ACQ_TPixelMaskTransfer(ACQ_TFactory* myfactory) : ACQ_TProducerTransfer(myfactory) {
  LWQ_Trace(kMask, 16, "ACQ_TPixelMaskTransfer::ACQ_TPixelMaskTransfer(this=%p, myfactory=%p)\n",
            static_cast<void*>(this), static_cast<void*>(myfactory));
  datainfo.producertype = ACQ_cPixelMaskProducer;
}

ACQ_TLWMaskTransfer::ACQ_TLWMaskTransfer(ACQ_TFactory* myfactory) : ACQ_TProducerTransfer(myfactory) {
  LWQ_Trace(kMask, 16, "ACQ_TLWMaskTransfer::ACQ_TLWMaskTransfer(this=%p, myfactory=%p)\n", static_cast<void*>(this),
            static_cast<void*>(myfactory));
  datainfo.producertype = ACQ_cLWMaskProducer;
}

ACQ_TLWMaskTransfer::~ACQ_TLWMaskTransfer() {
  LWQ_Trace(kMask, 16, "ACQ_TLWMaskTransfer destructor of %p\n", static_cast<void*>(this));
}

bool ACQ_TLWMaskTransfer::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQ_TLWMaskTransfer\n");
  // This provider name must match the one used by the functions that register, create and query
  // mask transfers; otherwise they would address a different provider.
  return EnsureProvider("ACQ_TLWMaskTransfer");
}

// A mask made of knots has no planes, inks or buffers, so the pixel calls raise instead of
// returning empty data. The base versions of NewBufferList, BufferSize and MatchFilterFlags start
// from PlaneInfo and therefore raise too.
QX_TUInt32 ACQ_TLWMaskTransfer::ChannelEncoding() { IOG_RAISE(ACQ_EProducerNotApplicableToLWMask()); }
ACQ_TPlaneInfo* ACQ_TLWMaskTransfer::PlaneInfo() { IOG_RAISE(ACQ_EProducerNotApplicableToLWMask()); }
ACQ_TInkInfo* ACQ_TLWMaskTransfer::InkInfo() { IOG_RAISE(ACQ_EProducerNotApplicableToLWMask()); }
ACQ_TPaletteInfo* ACQ_TLWMaskTransfer::PaletteInfo() { IOG_RAISE(ACQ_EProducerNotApplicableToLWMask()); }
ACQ_TRectangle* ACQ_TLWMaskTransfer::NextRegion() { IOG_RAISE(ACQ_EProducerNotApplicableToLWMask()); }
QX_TUInt8 ACQ_TLWMaskTransfer::ImageFlags() { IOG_RAISE(ACQ_EProducerNotApplicableToLWMask()); }
IOB_IBuffer* ACQ_TLWMaskTransfer::CMSProfile() { IOG_RAISE(ACQ_EProducerNotApplicableToLWMask()); }
QX_TInt32 ACQ_TLWMaskTransfer::GetNext(ACQ_TBufferList*&) { IOG_RAISE(ACQ_EProducerNotApplicableToLWMask()); }
QX_TInt32 ACQ_TLWMaskTransfer::SkipNext(ACQ_TBufferList*&, QX_TUInt32) {
  IOG_RAISE(ACQ_EProducerNotApplicableToLWMask());
}
// A concrete mask producer overrides this overload; its return value of 0 is what ends
// ProcessAllData.
QX_TInt32 ACQ_TLWMaskTransfer::GetNext(ACQ_TKnotRecord&) { IOG_RAISE(ACQ_EProducerPureMethodCall()); }

ACQ_TLWMaskInfo* ACQ_TLWMaskTransfer::LWMaskInfo() {
  if (!lwmaskinfo) IOG_RAISE(ACQ_EProducerLWMaskInfoNotDefined());
  return lwmaskinfo.get();
}

void ACQ_TLWMaskTransfer::ProcessAllData() {
  LWQ_Trace(kMask, 16, "ACQ_TLWMaskTransfer::ProcessAllData(this=%p)\n", static_cast<void*>(this));
  // One record on the stack serves every call, so there is no list to delete when GetNext raises.
  ACQ_TKnotRecord knot;
  while (GetNext(knot) != 0) {
  }
}

std::ostream& ACQ_TLWMaskTransfer::Print(std::ostream& out) const {
  auto& self = const_cast<ACQ_TLWMaskTransfer&>(*this);
  out << "ACQ_TLWMaskTransfer {\n";
  QX_IPrintable::IncreaseIndentation();
  const std::string ind = QX_IPrintable::GetIndentationString();
  // The producer form itself nests the transfer form, so the output has three blocks, one inside
  // the other.
  PrintProducerForm(out << ind, self);
  out << "\n" << ind << "LWMaskInfo: ";
  PrintValue(out, [&](std::ostream& o) { self.LWMaskInfo()->Print(o, QX_IPrintable::GetIndentation()); });
  QX_IPrintable::DecreaseIndentation();
  return out << "\n" << QX_IPrintable::GetIndentationString() << "}";
}

// ---- ACQ_TFactory ---------------------------------------------------------------------------

ACQ_TFactory::ACQ_TFactory(const IOB_TImageTicket& given, QX_TInt32 level)
    : ticket(given, IOB_TImageTicket::kFullInfo) {
  if (LWQ_TraceEnabled(kMask, 16)) {
    // The file's text without the value of a "password" parameter.
    QX_TURL shown(given.File);
    QX_TString password;
    if (IOB_GetURLPassword(shown, password)) shown.SetParameter(QX_TString("password"), QX_TString("*"));
    LWQ_Trace(kMask, 16, "ACQ_TFactory::ACQ_TFactory(this=%p, ticket=%p, file=%s)\n", static_cast<void*>(this),
              static_cast<const void*>(&given), shown.GetText().ToUTF8());
  }
  // Works on the factory's own ticket, and is skipped when the ticket names no file path.
  if (!ticket.File.GetPath().IsEmpty()) FTD_TCore::UpdateImageTicket(ticket, level);
  // The update may have rewritten the image processor. The factory was picked by the given name,
  // so if that was A and the ticket now says B, it would serve the wrong kind of image. Raising in
  // the constructor leaves no factory behind.
  if (ticket.ImageProcessor != given.ImageProcessor) IOG_RAISE(ACQ_EProducerProcessorHasChanged());
}

ACQ_TFactory::~ACQ_TFactory() { LWQ_Trace(kMask, 16, "ACQ_TFactory destructor of %p\n", static_cast<void*>(this)); }

// A factory that does not offer a kind of transfer can leave its method as it is here; the caller
// then gets a specific exception and not null.
ACQ_TPixelDataTransfer* ACQ_TFactory::PixelData(const ACQ_ProducerRequest&) { IOG_RAISE(ACQ_EProducerNoPixelData()); }
ACQ_TPixelMaskTransfer* ACQ_TFactory::PixelMask(const ACQ_ProducerRequest&) { IOG_RAISE(ACQ_EProducerNoPixelMask()); }
ACQ_TLWMaskTransfer* ACQ_TFactory::LWMask(const ACQ_LWMaskRequest&) { IOG_RAISE(ACQ_EProducerNoLWMask()); }

std::ostream& ACQ_TFactory::Print(std::ostream& out) const {
  out << QX_IPrintable::GetIndentationString() << "ACQ_TFactory {\n";
  QX_IPrintable::IncreaseIndentation();
  const std::string ind = QX_IPrintable::GetIndentationString();
  const int level = QX_IPrintable::GetIndentation();
  pixeldataflags.Print(out << ind << "PixelDataFlags: ", level);
  pixelmaskflags.Print(out << "\n" << ind << "PixelMaskFlags: ", level);
  lwmaskflags.Print(out << "\n" << ind << "LWMaskFlags: ", level);
  QX_IPrintable::DecreaseIndentation();
  return out << "\n" << QX_IPrintable::GetIndentationString() << "}";
}

bool ACQ_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQ_TFactory\n");
  return EnsureProvider("ACQ_TFactory");
}

// ---- Registration by name -------------------------------------------------------------------

void* ACQ_FindCreator(const QX_TString& provider, const QX_TString& name) {
  try {
    // A creator that is already registered needs no plugin. Just the no-such-creator error leads
    // to loading; other errors go straight to the caller.
    return IOB_DynamicLoaderInstance->Creator(provider, name);
  } catch (const IOB_EDynamicLoaderNoSuchCreator&) {
    // Loading should make the plugin register its creator, so control goes on to the same lookup
    // again. That one is outside the try, and its exception reaches the caller if the name is
    // still unknown.
    IOB_DynamicLoaderInstance->LoadPluginByName(provider, name);
  }
  return IOB_DynamicLoaderInstance->Creator(provider, name);
}

void ACQ_RegisterFactory(const QX_TString& name, ACQ_TFactoryCreator creator) {
  // The function type is lost in the void pointer. ACQ_CreateFactory casts back without a check,
  // so both sides must use exactly ACQ_TFactoryCreator.
  IOB_DynamicLoaderInstance->RegisterCreator(QX_TString("ACQ_TFactory"), name, reinterpret_cast<void*>(creator));
}

ACQ_TFactory* ACQ_CreateFactory(const IOB_TImageTicket& ticket) {
  // Tested ahead of the lookup, so an image without a processor gives a clear error and no plugin
  // search.
  if (ticket.ImageProcessor.IsEmpty()) IOG_RAISE(ACQ_EProducerProcessorNotDefined());
  auto creator =
      reinterpret_cast<ACQ_TFactoryCreator>(ACQ_FindCreator(QX_TString("ACQ_TFactory"), ticket.ImageProcessor));
  return creator(ticket);
}

ACQ_TFactory* ACQ_CreateFactory(const QX_TURL& url) {
  IOB_TImageProxy proxy;
  {
    // The inner scope destroys the detector before the factory is made. The proxy stays outside
    // because its ticket is still needed.
    FTD_TCore detector;
    detector.FillImageProxyFromURL(proxy, url, IOB_TImageTicket::kImageProcessor, 7);
  }
  return ACQ_CreateFactory(proxy.GetCurrentTicket());
}

ACQ_TFactory* ACQ_CreateFactory(const IOB_TImageProxy& proxy) { return ACQ_CreateFactory(proxy.GetCurrentTicket()); }

void ACQ_RegisterLWMaskTransfer(const QX_TString& name, ACQ_TLWMaskTransferCreator creator) {
  IOB_DynamicLoaderInstance->RegisterCreator(QX_TString("ACQ_TLWMaskTransfer"), name, reinterpret_cast<void*>(creator));
}

ACQ_TLWMaskTransfer* ACQ_CreateLWMaskTransfer(const QX_TString& name, ACQ_TFactory& factory, QX_TUInt32 index) {
  auto creator = reinterpret_cast<ACQ_TLWMaskTransferCreator>(ACQ_FindCreator(QX_TString("ACQ_TLWMaskTransfer"), name));
  return creator(factory, index);
}

// Asks without loading a plugin: registered creators come first, then the table of plugins. True
// means the name is known, not that a later load will succeed.
bool ACQ_HasLWMaskTransfer(const QX_TString& name) {
  const QX_TString provider("ACQ_TLWMaskTransfer");
  // A QX_EException from this lookup counts as not registered, and the plugin table decides.
  // Creators are searched by MakeKey of the name, the plugin table by the name itself.
  try {
    if (IOB_DynamicLoaderInstance->Creators(IOB_TDynamicLoader::MakeKey(provider))
            .HasKey(IOB_TDynamicLoader::MakeKey(name)))
      return true;
  } catch (const QX_EException&) {
  }
  return IOB_DynamicLoaderInstance->PluginTable(provider).HasKey(name);
}
