// The TIFF module's producer factory, its pixel transfers, its exceptions and the module start.
#include <tiff/tiff_acq.h>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_module.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_module.h>
#include <iobase/iob_utils.h>
#include <odl/packrows.h>

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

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
enum : QX_TInt32 { kBitmap = 1, kColored = 2, kIndexedRgb = 3, kIndexedCmyk = 4, kRgb = 10, kCmyk = 11 };
enum : QX_TInt32 { kCT = 1, kLP = 2, kHC = 4 };

void ReaderInfo(std::uint64_t, TIFFRD*, const char* text) { LWQ_Trace(kMask, 32, "%s", text ? text : ""); }
void ReaderError(std::uint64_t, TIFFRD*, const char* module, int, const char* text) {
  LWQ_Log((std::string(module ? module : "tiff") + ": " + (text ? text : "")).c_str());
}

const QX_TAny* Find(const IOB_TImageTicket& ticket, const char* key) {
  return ticket.ExtendedInfoDict ? ticket.ExtendedInfoDict->Find(QX_TString(key)) : nullptr;
}
// A value read without a test: a missing key raises the ticket's key-not-found exception.
QX_TInt64 Need(const IOB_TImageTicket& ticket, const char* key) {
  const QX_TAny* v = Find(ticket, key);
  if (!v) IOG_RAISE(IOB_EImageTicketKeyNotFound(QX_TString::Format("Missing key : \"%s\"", key)));
  return ACQ_IntegerOf(*v);
}
const QX_TArray* ArrayOf(const IOB_TImageTicket& ticket, const char* key) {
  const QX_TAny* v = Find(ticket, key);
  return v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
}

}  // namespace

TIFFRD_params TIFF_ReaderParams(const char* name, int ct0, int ct100, int lp0, int lp100) {
  TIFFRD_params p;
  std::snprintf(p.file_name, sizeof p.file_name, "%s", name);
  TIFFRD_use_posix_files(&p);
  p.info = &ReaderInfo;
  p.error = &ReaderError;
  p.ct_out_0 = ct0;
  p.ct_out_100 = ct100;
  p.lp_out_0 = lp0;
  p.lp_out_100 = lp100;
  return p;
}

// ---- Factory --------------------------------------------------------------------------------

TIFF_TFactory::TIFF_TFactory() { IOG_RAISE(ACQ_EProducerInvalidImageTicket()); }

TIFF_TFactory::TIFF_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 4, "TIFF_TFactory::TIFF_TFactory(this=%p, ticket=%p)\n", static_cast<void*>(this),
            static_cast<const void*>(&given));
  // A ticket without a file (made by hand) opens nothing until PixelData reports it.
  const std::string name = ticket.File.GetPath().IsEmpty() ? std::string() : std::string(ticket.File.GetLocalName().ToUTF8());
  if (name.size() >= 1024)
    IOG_RAISE(TIFF_EFileNameTooLong(QX_TString::Format("File name too long %s", name.c_str()), QX_TAny(QX_TString(name.c_str()))));
  const bool inverted = Find(ticket, "TIFF.NrSpotChannels") || ticket.ChannelEncoding == kRgb ||
                        ticket.ChannelEncoding == kIndexedRgb;
  params = inverted ? TIFF_ReaderParams(name.c_str(), 255, 0, 255, 0) : TIFF_ReaderParams(name.c_str(), 0, 255, 0, 255);

  pixeldataflags.number = 1;
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPixelInterleaved}));
  if (ticket.ImageSubtype == kLP) {
    const QX_TInt32 c = Need(ticket, "BitsPerPlane") == 1 ? ACQ_cTransitions4 : ACQ_cColorTransitions44;
    pixeldataflags.compressions.Prepend(QX_TAny(c));
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPlaneInterleaved}));
  } else if (ticket.ImageSubtype == kHC) {
    pixeldataflags.compressions.Prepend(QX_TAny(QX_TInt32{ACQ_cColorTransitionsN4}));
  }
  pixelmaskflags.number = 0;
  lwmaskflags.number = 0;  // paths as line-work masks come with the Photoshop line-work transfer
}

TIFF_TFactory::~TIFF_TFactory() { LWQ_Trace(kMask, 4, "TIFF_TFactory destructor of %p\n", static_cast<void*>(this)); }

ACQ_TFactory* TIFF_TFactory::Creator(const IOB_TImageTicket& ticket) {
  LWQ_Trace(kMask, 4, "TIFF_TFactory::Creator(ticket=%p)\n", static_cast<const void*>(&ticket));
  return new TIFF_TFactory(ticket);
}

bool TIFF_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of TIFF_TFactory\n");
  ACQ_RegisterFactory(QX_TString("TIFF_TFactory"), &TIFF_TFactory::Creator);
  return true;
}

ACQ_TPixelDataTransfer* TIFF_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  LWQ_Trace(kMask, 16, "TIFF_TFactory::PixelData(this=%p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  const QX_TInt32 subtype = ticket.ImageSubtype, encoding = ticket.ChannelEncoding;
  const QX_TInt32 il = request.interleaving, c = request.compression;
  auto wrong = [&]() -> ACQ_TPixelDataTransfer* {
    IOG_RAISE(TIFF_EAcqWrongImageType(QX_TString::Format("Wrong image subtype %s", IOB_ImageSubtypeName(subtype).ToUTF8()),
                                      QX_TAny(IOB_ImageSubtypeName(subtype))));
  };
  if (subtype != kCT && subtype != kLP && subtype != kHC) return wrong();
  if (subtype == kLP && c == ACQ_cNoCompress && encoding != kBitmap && encoding != kColored &&
      encoding != kIndexedRgb && encoding != kIndexedCmyk)
    return wrong();
  TIFFRD_params p = params;
  TIFFRD* rd = TIFFRD_open(&p);
  if (!rd) IOG_RAISE(TIFF_EAcqCannotOpenTiffContext());
  if (subtype == kCT || (subtype == kHC && c != ACQ_cColorTransitionsN4)) return new TIFF_TPixelTransferCT(this, rd, il, 0);
  if (subtype == kHC) return new TIFF_TPixelTransferHC(this, rd, il, ACQ_cColorTransitionsN4);
  if (c != ACQ_cNoCompress) return new TIFF_TPixelTransferLP(this, rd, il, c);
  if (encoding == kBitmap || encoding == kColored) return new TIFF_TPixelTransferBitmap(this, rd, il, 0);
  if (encoding == kIndexedRgb) return new TIFF_TPixelTransferPaletteRGB(this, rd, il, 0);
  return new TIFF_TPixelTransferPaletteCMYK(this, rd, il, 0);
}

ACQ_TLWMaskTransfer* TIFF_TFactory::LWMask(const ACQ_LWMaskRequest& request) {
  LWQ_Trace(kMask, 16, "TIFF_TFactory::LWMask(this=%p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckLWMaskRequest(request, lwmaskflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return ACQ_CreateLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"), *this, request.index);
}

// ---- Transfers ------------------------------------------------------------------------------

TIFF_TPixelTransfer::TIFF_TPixelTransfer(ACQ_TFactory* myfactory, TIFFRD* rd, QX_TInt32 interleave,
                                         QX_TInt32 compression)
    : ACQ_TPixelDataTransfer(myfactory), reader(rd) {
  LWQ_Trace(kMask, 64, "TIFF_TPixelTransfer::TIFF_TPixelTransfer(this=%p, factory=%p)\n", static_cast<void*>(this),
            static_cast<void*>(myfactory));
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
  imageinfo->transfers = t.NrRows;
  imageinfo->rotation = t.Rotation;
  channelencoding = static_cast<QX_TUInt32>(t.ChannelEncoding);
  // The ticket must describe the file the reader opened: a stale ticket would size the lines wrongly.
  if (t.NrRows != reader->image_length || t.NrColumns != reader->image_width) IOG_RAISE(ACQ_EProducerInvalidImageTicket());

  const QX_TUInt8 bits = static_cast<QX_TUInt8>(Need(t, "BitsPerPlane"));
  const QX_TUInt8 planes = static_cast<QX_TUInt8>(Need(t, "NrPlanes"));
  QX_TUInt8 elementBits = bits;
  QX_TUInt16 count = planes;
  QX_TUInt32 maxElements = t.NrColumns;
  if (compression == ACQ_cTransitions4) elementBits = 32, maxElements = t.NrColumns + 10;
  if (compression == ACQ_cColorTransitions44) elementBits = 64, maxElements = t.NrColumns + 10;
  if (compression == ACQ_cColorTransitionsN4)
    elementBits = static_cast<QX_TUInt8>((planes + 4) * 8), count = 1, maxElements = t.NrColumns + 10;
  const QX_TUInt16 inc = interleave == ACQ_cLineInterleaved ? elementBits : static_cast<QX_TUInt16>(elementBits * count);
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(count, compression == ACQ_cColorTransitionsN4 ? 8 : bits, inc,
                                               t.AlphaPlane, interleave, compression, maxElements, true);

  // Ink values: the dot range for bilevel images, the output values otherwise; 1-bit as 0 and 1.
  const bool bilevel = t.ChannelEncoding == kBitmap || t.ChannelEncoding == kColored;
  QX_TInt32 zero = bilevel ? reader->dot_0 : reader->out_0, hundred = bilevel ? reader->dot_100 : reader->out_100;
  if (bits == 1) {
    const bool down = zero >= hundred;
    zero = down ? 1 : 0;
    hundred = down ? 0 : 1;
  }
  const QX_TAny* transparent = Find(t, "Transparency.Value");
  const QX_TInt32 tv = transparent ? static_cast<QX_TInt32>(ACQ_IntegerOf(*transparent)) : 0;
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
    const QX_TArray* names = ArrayOf(t, "Ink.Names");
    const QX_TArray* types = ArrayOf(t, "Ink.Types");
    if (names && types && names->GetCount() == t.NrInks && types->GetCount() == t.NrInks)
      for (int i = 0; i < names->GetCount(); ++i) {
        const auto* n = static_cast<const QX_TString*>((*names)[names->GetLowerBound() + i].DynamicCast("QX_TString"));
        const auto* y = static_cast<const QX_TString*>((*types)[types->GetLowerBound() + i].DynamicCast("QX_TString"));
        if (n) inkinfo->inks[static_cast<std::size_t>(i)].name = *n;
        if (y) inkinfo->inks[static_cast<std::size_t>(i)].type = *y;
      }
  }
  MakePaletteInfo(t.ChannelEncoding, compression != ACQ_cNoCompress);
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = t.NrColumns;
  // Run lists of one line: the reader's capacity, in records of colour bytes and an end for HC.
  const std::size_t record = compression == ACQ_cColorTransitionsN4 ? (reader->samples_per_pixel + 4 + 3) / 4 + 1 : 2;
  runs.assign((std::size_t{reader->lp_capacity} + 2 * std::size_t{reader->image_width} + 16) * record, 0);
}

TIFF_TPixelTransfer::~TIFF_TPixelTransfer() {
  LWQ_Trace(kMask, 64, "TIFF_TPixelTransfer destructor of %p\n", static_cast<void*>(this));
  profile.reset();
  if (reader) TIFFRD_close(reader);
}

void TIFF_TPixelTransfer::ReaderFailed() { IOG_RAISE(TIFF_EAcqTiffinlibError()); }

void TIFF_TPixelTransfer::MakePaletteInfo(QX_TInt32 encoding, bool compressed) {
  const IOB_TImageTicket& t = factory->Ticket();
  const QX_TAny* nv = Find(t, "NrColors");
  const QX_TUInt32 n = nv ? static_cast<QX_TUInt32>(ACQ_IntegerOf(*nv)) : 0;
  const QX_TUInt16 k = t.NrInks;
  if (encoding == kIndexedRgb) {
    if (n == 0 || k == 0 || reader->palette_entries == 0 || n > reader->palette_entries ||
        reader->color_map.size() < std::size_t{k} * n)
      IOG_RAISE(TIFF_EAcqNoPalette());
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(k, compressed ? n + 1 : n, false, true);
    const QX_TUInt32 first = compressed ? 1 : 0;
    for (QX_TUInt32 j = 0; j < n; ++j)
      for (QX_TUInt16 c = 0; c < k; ++c)
        paletteinfo->GetColor(j + first)[c] = reader->value_table[reader->color_map[std::size_t{c} * n + j]];
  } else if (encoding == kIndexedCmyk) {
    std::int32_t colours = 0;
    const std::uint8_t *table = nullptr, *transp = nullptr;
    if (TIFFRD_get_color_table(reader, &colours, &table, &transp) < 0) ReaderFailed();
    if (k == 0 || static_cast<QX_TUInt32>(colours) != n || !table) IOG_RAISE(TIFF_EAcqNoPalette());
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(k, n, true, false);
    std::memcpy(paletteinfo->colortable.data(), table, std::min<std::size_t>(paletteinfo->colortable.size(), std::size_t{n} * k));
    if (transp)
      std::memcpy(paletteinfo->transparency.data(), transp,
                  std::min<std::size_t>(paletteinfo->transparency.size(), std::size_t{n} * k));
  } else {
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(k, 0, false, true);
  }
}

IOB_IBuffer* TIFF_TPixelTransfer::CMSProfile() {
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
  return profile.get();
}

QX_TInt32 TIFF_TPixelTransfer::GetNext(ACQ_TBufferList*&) { IOG_RAISE(ACQ_EProducerPureMethodCall()); }

bool TIFF_TPixelTransfer::BeginLine(ACQ_TBufferList*& list, QX_TUInt32 elements) {
  if (nextregion->t >= imageinfo->rows) return false;
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, elements ? elements : imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  return true;
}

#define TIFF_TRANSFER_LIFE(C, COMPRESSION)                                                                   \
  C::C(ACQ_TFactory* f, TIFFRD* rd, QX_TInt32 il, QX_TInt32 c) : TIFF_TPixelTransfer(f, rd, il, COMPRESSION) { \
    (void)c;                                                                                                \
    LWQ_Trace(kMask, 4, #C "::" #C "(this=%p, factory=%p)\n", static_cast<void*>(this), static_cast<void*>(f)); \
  }                                                                                                         \
  C::~C() { LWQ_Trace(kMask, 4, #C " destructor of %p\n", static_cast<void*>(this)); }
#define TIFF_TRACE_NEXT(C, list)                                                                          \
  LWQ_Trace(kMask, 64, #C "::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),        \
            static_cast<void*>(list), static_cast<int>(nextregion->t))

TIFF_TRANSFER_LIFE(TIFF_TPixelTransferCT, ACQ_cNoCompress)
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferHC, ACQ_cColorTransitionsN4)
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferLP, c)
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferBitmap, ACQ_cNoCompress)
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferPaletteRGB, ACQ_cNoCompress)
TIFF_TRANSFER_LIFE(TIFF_TPixelTransferPaletteCMYK, ACQ_cNoCompress)

QX_TInt32 TIFF_TPixelTransferCT::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT(TIFF_TPixelTransferCT, list);
  if (!BeginLine(list, 0)) return 0;
  std::vector<std::uint8_t*> planes(planeinfo->Count());
  for (QX_TUInt16 p = 0; p < planeinfo->Count(); ++p) planes[p] = (*list)[p];
  if (TIFFRD_get_ct_line(reader, planes.data(), (*planeinfo)[0].inc / 8, planeinfo->Count(), 0) < 0) ReaderFailed();
  EndLine();
  return 1;
}

namespace {
// Entry count and entries of one run line into buffer 0, refused when they do not fit.
void PutRuns(ACQ_TBufferList& list, const std::vector<std::uint32_t>& runs, long n, std::size_t wordsPerEntry) {
  IOB_IBuffer& out = list.GetBuffer(0);
  const std::size_t bytes = 4 + static_cast<std::size_t>(n) * wordsPerEntry * 4;
  if (bytes > out.Size()) IOG_RAISE(TIFF_EAcqTiffinlibError(QX_TString("Run line longer than its buffer")));
  const std::uint32_t count = static_cast<std::uint32_t>(n);
  std::memcpy(list[0], &count, 4);
  std::memcpy(list[0] + 4, runs.data(), bytes - 4);
}
}  // namespace

QX_TInt32 TIFF_TPixelTransferLP::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT(TIFF_TPixelTransferLP, list);
  if (!BeginLine(list, planeinfo->maxelements)) return 0;
  const long n = TIFFRD_get_lp_line(reader, runs.data());
  if (n < 0) ReaderFailed();
  PutRuns(*list, runs, n, planeinfo->compression == ACQ_cColorTransitions44 ? 2 : 1);
  EndLine();
  return 1;
}

QX_TInt32 TIFF_TPixelTransferHC::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT(TIFF_TPixelTransferHC, list);
  if (!BeginLine(list, planeinfo->maxelements)) return 0;
  const long n = TIFFRD_get_lp_line(reader, runs.data());
  if (n < 0) ReaderFailed();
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
  TIFF_TRACE_NEXT(TIFF_TPixelTransferBitmap, list);
  if (!BeginLine(list, 0)) return 0;
  const long n = TIFFRD_get_lp_line(reader, runs.data());
  if (n < 0) ReaderFailed();
  odl::BITS_FromTransitions((*list)[0], static_cast<long>(imageinfo->columns), runs.data(), n);
  EndLine();
  return 1;
}

QX_TInt32 TIFF_TPixelTransferPaletteCMYK::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT(TIFF_TPixelTransferPaletteCMYK, list);
  if (!BeginLine(list, 0)) return 0;
  const long n = TIFFRD_get_lp_line(reader, runs.data());
  if (n < 0) ReaderFailed();
  std::uint8_t* out = (*list)[0];
  std::uint32_t from = 0;
  const std::uint32_t width = imageinfo->columns;
  for (long i = 0; i < n && from < width; ++i) {
    const std::uint32_t end = std::min(runs[2 * static_cast<std::size_t>(i) + 1], width);
    if (end > from) std::memset(out + from, static_cast<int>(runs[2 * static_cast<std::size_t>(i)] & 0xFF), end - from);
    from = std::max(from, end);
  }
  EndLine();
  return 1;
}

QX_TInt32 TIFF_TPixelTransferPaletteRGB::GetNext(ACQ_TBufferList*& list) {
  TIFF_TRACE_NEXT(TIFF_TPixelTransferPaletteRGB, list);
  if (!BeginLine(list, 0)) return 0;
  // Palette images are read as LP: the reader's raw line holds the file's indices.
  if (TIFFRD_get_ct_line(reader, nullptr, 1, 0, 0) < 0 || reader->error_flag) ReaderFailed();
  const std::size_t width = std::min<std::size_t>(imageinfo->columns, reader->ct_buf.size());
  std::memcpy((*list)[0], reader->ct_buf.data(), width);
  EndLine();
  return 1;
}

// ---- Module start ---------------------------------------------------------------------------

namespace {
bool g_started = false;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__() {
  if (g_started) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_ACQUIRE__())
    return false;
#define TIFF_DESCRIPTOR(C, P) &C::ClassDescriptor,
  for (auto describe : {TIFF_EXCEPTION_FAMILY(TIFF_DESCRIPTOR) & TIFF_TFactory::ClassDescriptor,
                        &TIFF_TPixelTransfer::ClassDescriptor, &TIFF_TPixelTransferCT::ClassDescriptor,
                        &TIFF_TPixelTransferHC::ClassDescriptor, &TIFF_TPixelTransferLP::ClassDescriptor,
                        &TIFF_TPixelTransferBitmap::ClassDescriptor, &TIFF_TPixelTransferPaletteRGB::ClassDescriptor,
                        &TIFF_TPixelTransferPaletteCMYK::ClassDescriptor, &TIFF_TFTD::ClassDescriptor}) {
#undef TIFF_DESCRIPTOR
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  g_started = true;
  return true;
}
