// The LPCT producer factory and its transfers: CT and LP pixel data and CT pixel masks, decoded
// from the image file read once into memory, with every record checked against its data block.
#include <lpct/lpct.h>

#include <ftd/ftd_module.h>
#include <acquire/acq_module_classes.h>
#include <ioglue/iog_classes.h>
#include <ioglue/iog_exceptions.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "libgro/ctlp_lines.h"
#include "libgro/grofio.h"

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("LPCT_IMODULE")
#include <ftd/ftd_version.h>
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <lpct/lpct_imodule_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

QX_IMPLEMENT_CLASS(LPCT_TFactory, ACQ_TFactory, &LPCT_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(LPCT_TPixelDataTransfer_CT, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(LPCT_TPixelDataTransfer_LP, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(LPCT_TPixelMaskTransfer, ACQ_TPixelMaskTransfer, nullptr)
QX_IMPLEMENT_CLASS(LPCT_TLWMaskTransfer, ACQ_TLWMaskTransfer, nullptr)

namespace {

// The raster header's fields by their names (offsets from the image base).
using namespace GRO_Field;

constexpr QX_TUInt32 kMask = 4;
// Images needing more than this are not read into memory.
constexpr std::uintmax_t kMaxFile = std::uintmax_t{1} << 31;

QX_TUInt32 U16(const QX_TUInt8* p) { return static_cast<QX_TUInt32>(p[0] | (p[1] << 8)); }
QX_TInt32 I32(const QX_TUInt8* p) {
  return static_cast<QX_TInt32>(static_cast<QX_TUInt32>(p[0]) | (static_cast<QX_TUInt32>(p[1]) << 8) |
                                (static_cast<QX_TUInt32>(p[2]) << 16) | (static_cast<QX_TUInt32>(p[3]) << 24));
}

QX_TAny Text(const std::string& s) { return QX_TAny(QX_TString(s.c_str())); }

[[noreturn]] void Corrupted(const std::string& file, QX_TUInt32 row, QX_TUInt32 plane) {
  QX_TArray data(3);
  data[0] = Text(file);
  data[1] = QX_TAny(row);
  data[2] = QX_TAny(plane);
  // The message is the format; its values are the data, as in every image I/O exception.
  IOG_RAISE(
      LPCT_EAcqCorruptedImageData(QX_TString("Corrupted image data - file = %s, row = %u, plane = %u"), QX_TAny(data)));
}

const QX_TAny* Key(const IOB_TImageTicket& t, const char* key) {
  return t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(key) : nullptr;
}

// The inks' display colours from the ticket's "Ink.R", "Ink.G" and "Ink.B" (0 to 1), when it
// has all three with a value for every ink.
void DisplayColoursFromTicket(ACQ_TInkInfo& inks, const IOB_TImageTicket& t) {
  const QX_TList r = IOB_ListOf(Key(t, "Ink.R")), g = IOB_ListOf(Key(t, "Ink.G")), b = IOB_ListOf(Key(t, "Ink.B"));
  const QX_TUInt32 n = static_cast<QX_TUInt32>(inks.inks.size());
  if (n == 0 || r.GetCount() != n || g.GetCount() != n || b.GetCount() != n) return;
  for (QX_TUInt32 i = 0; i < n; ++i) {
    auto rgb = std::make_unique<ACQ_TInkPreview>(10);
    rgb->values = {r[i].GetDouble(), g[i].GetDouble(), b[i].GetDouble()};
    inks.inks[i].preview = std::move(rgb);
  }
}

// A mask's own ticket: element `index` of the main ticket's list names its image index.
IOB_TImageTicket MaskTicket(const IOB_TImageTicket& t, const char* key, QX_TUInt32 index) {
  const QX_TList list = IOB_TicketList(t, key);
  if (index >= list.GetCount()) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  IOB_TImageTicket mask(t, IOB_TImageTicket::kFullInfo);
  mask.Refill(static_cast<QX_TInt32>(ACQ_IntegerOf(list.GetAt(index))), IOB_TImageTicket::kFullInfo);
  return mask;
}

void Describe(ACQ_TProducerTransfer& t, std::unique_ptr<ACQ_TImageInfo>& info, std::unique_ptr<ACQ_TRectangle>& region,
              const IOB_TImageTicket& ticket, QX_TUInt32 rows, QX_TUInt32 cols) {
  (void)t;
  info = std::make_unique<ACQ_TImageInfo>();
  info->rows = rows;
  info->columns = cols;
  info->vrealsize = ticket.VRealSize;
  info->hrealsize = ticket.HRealSize;
  info->transfers = rows;
  info->rotation = ticket.Rotation;
  region = std::make_unique<ACQ_TRectangle>();
  region->h = 1;
  region->w = cols;
}

// Skips up to `nrlines` rows of a pixel transfer: each row is read past (through the
// transfer's own GetNext, into the caller's list or a scratch list of its own) and not handed
// over. 1 when all were skipped, 0 when the image ended first.
QX_TInt32 SkipRows(ACQ_TDataTransfer& t, ACQ_TBufferList*& list, QX_TUInt32 nrlines, const QX_TUInt32& row,
                   QX_TUInt32 rows) {
  std::unique_ptr<ACQ_TBufferList> scratch;
  ACQ_TBufferList* use = list;
  for (QX_TUInt32 i = 0; i < nrlines; ++i) {
    if (row >= rows) return 0;
    if (!use) {
      scratch.reset(t.NewBufferList(0));
      use = scratch.get();
    }
    if (t.GetNext(use) == 0) return 0;
  }
  return 1;
}

}  // namespace

// ---- The image file ------------------------------------------------------------------------

void LPCT_TImageFile::Open(const IOB_TImageTicket& ticket) {
  // An image inside another file ("embed" URL) lies in its region of that file.
  const bool embedded = ticket.File.GetScheme() == QX_TString("embed");
  std::unique_ptr<IOB_TTag> region(embedded ? IOB_EmbeddedRegionOfURL(ticket.File) : nullptr);
  name = (embedded ? IOB_MakeFileURL(ticket.File) : ticket.File).GetLocalName().ToUTF8();
  // Only the image is read: its header first, then the header's data block and transfer
  // tables; the rest of the file (other images of a GRO file, a tail after the data) is left
  // unread.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(name, ec);
  std::ifstream in(name, std::ios::binary);
  if (ec || !in) IOG_RAISE(LPCT_EAcqCannotOpenCTFile(QX_TString(""), Text(name)));
  QX_TUInt64 first = 0, end = size;
  if (region) {
    if (region->Position() > end || region->Length() > end - region->Position())
      IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
    first = region->Position();
    end = first + region->Length();
  }
  const QX_TUInt64 span = end - first;
  // The header and the data block lie inside the image; the raster fields fit the data.
  if (span < 40) IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  auto read = [&](QX_TUInt64 from, QX_TUInt64 count) {
    in.seekg(static_cast<std::streamoff>(first + from));
    in.read(reinterpret_cast<char*>(bytes.data() + from), static_cast<std::streamsize>(count));
    if (!in || static_cast<QX_TUInt64>(in.gcount()) != count)
      IOG_RAISE(LPCT_EAcqCannotOpenCTFile(QX_TString(""), Text(name)));
  };
  start = 0;
  bytes.assign(40, 0);
  read(0, 40);
  if (U16(Header()) == 0x314B) {
    // A short line-work header (SLC) of 40 bytes: its records' length at 32, their offset at 36.
    const QX_TUInt8* s = Header();
    const QX_TInt32 length = I32(s + 32), offset = I32(s + 36);
    if (offset < 40 || length < 0 || static_cast<QX_TUInt64>(offset) > span ||
        static_cast<QX_TUInt64>(length) > span - static_cast<QX_TUInt64>(offset))
      IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
    const QX_TUInt64 need = static_cast<QX_TUInt64>(offset) + static_cast<QX_TUInt64>(length);
    if (need > kMaxFile) IOG_RAISE(LPCT_EAcqCannotOpenCTFile(QX_TString(""), Text(name)));
    bytes.resize(static_cast<std::size_t>(need));
    read(40, need - 40);
    dataAt = static_cast<QX_TUInt64>(offset);
    dataEnd = dataAt + static_cast<QX_TUInt64>(length);
    return;
  }
  if (span < 512) IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  bytes.resize(512);
  read(40, 512 - 40);
  const QX_TUInt8* h = Header();
  const QX_TInt32 length = I32(h + DATALEN), offset = I32(h + DATAPTR);
  if (offset < 512 || length < 0 || static_cast<QX_TUInt64>(offset) > span ||
      static_cast<QX_TUInt64>(length) > span - static_cast<QX_TUInt64>(offset) ||
      (U16(h) != 0x3147 && ctlp_check_header(h, length)))
    IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  // The transfer tables and the colour tables are read with the data when they lie inside the
  // image.
  QX_TUInt64 need = static_cast<QX_TUInt64>(offset) + static_cast<QX_TUInt64>(length);
  auto with = [&](QX_TUInt64 at, QX_TUInt64 count) {
    if (at <= span && count <= span - at) need = std::max(need, at + count);
  };
  if (const QX_TUInt32 xfers = U16(h + XFERS)) with(static_cast<QX_TUInt32>(I32(h + XFERPTR)), QX_TUInt64{xfers} * 256);
  // The colour tables: their counts, ink records and shares (and transparencies), as the
  // palette reads them.
  const QX_TUInt64 ctab = static_cast<QX_TUInt32>(I32(h + CTABPTR));
  if (I32(h + CTABLEN) != 0 && ctab != 0 && ctab <= span && span - ctab >= 4) {
    QX_TUInt8 counts[4] = {};
    in.seekg(static_cast<std::streamoff>(first + ctab));
    in.read(reinterpret_cast<char*>(counts), 4);
    if (!in || in.gcount() != 4) IOG_RAISE(LPCT_EAcqCannotOpenCTFile(QX_TString(""), Text(name)));
    const QX_TUInt64 colours = U16(counts), inks = U16(counts + 2);
    const bool transparent = (U16(h + FLAGS) & 0x40) != 0;
    with(ctab, 4 + inks * (U16(h + VERSION) == 1 ? 12 : 36) + colours * inks * (transparent ? 2 : 1));
  }
  if (need > kMaxFile) IOG_RAISE(LPCT_EAcqCannotOpenCTFile(QX_TString(""), Text(name)));
  bytes.resize(static_cast<std::size_t>(need));
  read(512, need - 512);
  dataAt = static_cast<QX_TUInt64>(offset);
  dataEnd = dataAt + static_cast<QX_TUInt64>(length);
}

// ---- The factory ---------------------------------------------------------------------------

// The registry's creator: an empty factory (empty ticket, no offers), which refuses every
// transfer it is asked for.
LPCT_TFactory::LPCT_TFactory() = default;

LPCT_TFactory::LPCT_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 4, "LPCT_TFactory::LPCT_TFactory(this=%p,ticket=%p,file=%s)\n", static_cast<void*>(this),
            static_cast<const void*>(&given), given.File.GetText().ToUTF8());
  // CT rows come as pixels. LP rows come as the file holds them, as transitions (positions for
  // bitmaps, colour and end pairs for multicolour images), or expanded to pixels on request.
  pixeldataflags.number = 1;
  if (ticket.ImageSubtype == 2) {
    const bool bilevel = ticket.ChannelEncoding == 1 || ticket.ChannelEncoding == 2;
    pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{bilevel ? ACQ_cTransitions4 : ACQ_cColorTransitions44}));
  }
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPixelInterleaved}));
  const QX_TAny* planes = Key(ticket, "NrPlanes");
  if (planes && ACQ_IntegerOf(*planes) == 1) pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{3}));
  pixelmaskflags.number = IOB_TicketList(ticket, "PixelMasks").GetCount();
  pixelmaskflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixelmaskflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  for (QX_TInt32 il : {QX_TInt32{ACQ_cLineInterleaved}, QX_TInt32{ACQ_cPixelInterleaved}, QX_TInt32{3}})
    pixelmaskflags.interleavings.Append(QX_TAny(il));
  lwmaskflags.number = IOB_TicketList(ticket, "LWMasks").GetCount();
  lwmaskflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cKnotByKnot}));
  const QX_TAny* clip = Key(ticket, "LWMasks.ClipID");
  lwmaskflags.clipid = clip ? static_cast<QX_TInt32>(ACQ_IntegerOf(*clip)) : -1;
}

LPCT_TFactory::~LPCT_TFactory() {
  LWQ_Trace(kMask, 4, "LPCT_TFactory::~LPCT_TFactory(this=%p)\n", static_cast<void*>(this));
}

ACQ_TFactory* LPCT_TFactory::Creator(const IOB_TImageTicket& ticket) { return new LPCT_TFactory(ticket); }

bool LPCT_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of LPCT_TFactory\n");
  ACQ_RegisterFactory(QX_TString("LPCT_TFactory"), &LPCT_TFactory::Creator);
  return true;
}

ACQ_TPixelDataTransfer* LPCT_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  LWQ_Trace(kMask, 4, "LPCT_TFactory::PixelData\n");
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  if (ticket.ImageSubtype == 1) {
    LWQ_Trace(kMask, 4, "Creating CT PixelTransfer\n");
    return new LPCT_TPixelDataTransfer_CT(this, request, ticket, false);
  }
  if (ticket.ImageSubtype == 2) {
    LWQ_Trace(kMask, 4, "Creating LP PixelTransfer\n");
    return new LPCT_TPixelDataTransfer_LP(this, request, ticket);
  }
  IOG_RAISE(LPCT_EAcqInvalidImageType());
}

ACQ_TPixelMaskTransfer* LPCT_TFactory::PixelMask(const ACQ_ProducerRequest& request) {
  LWQ_Trace(kMask, 4, "LPCT_TFactory::PixelMask\n");
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixelmaskflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return new LPCT_TPixelMaskTransfer(this, request, MaskTicket(ticket, "PixelMasks", request.index));
}

ACQ_TLWMaskTransfer* LPCT_TFactory::LWMask(const ACQ_LWMaskRequest& request) {
  LWQ_Trace(kMask, 4, "LPCT_TFactory::ClippingMask\n");
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckLWMaskRequest(request, lwmaskflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return ClippingMask(request.index);
}

ACQ_TLWMaskTransfer* LPCT_TFactory::ClippingMask(QX_TUInt32 index) {
  if (index >= lwmaskflags.number) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return new LPCT_TLWMaskTransfer(this, index, MaskTicket(ticket, "LWMasks", index));
}

// ---- Line-work masks -----------------------------------------------------------------------

LPCT_TLWMaskTransfer::LPCT_TLWMaskTransfer(ACQ_TFactory* f, QX_TUInt32 index, const IOB_TImageTicket& t)
    : ACQ_TLWMaskTransfer(f) {
  LWQ_Trace(kMask, 4, "LPCT_TClipTransfer::LPCT_TClipTransfer(this=%p)\n", static_cast<void*>(this));
  file.Open(t);
  const QX_TUInt8* hd = file.Header();
  // An LC image keeps its units per inch at 16, a short (SLC) one at 8.
  const bool shortHeader = U16(hd) == 0x314B;
  if ((U16(hd) != 0x3147 && !shortHeader) || I32(hd + (shortHeader ? 8 : 16)) <= 0)
    IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  datainfo.producertype = ACQ_cLWMaskProducer;
  datainfo.index = index;
  datainfo.transfertype = ACQ_cKnotByKnot;
  datainfo.units = t.MeasurementUnits;
  lwmaskinfo = std::make_unique<ACQ_TLWMaskInfo>();
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->vrealsize = t.VRealSize;
  imageinfo->hrealsize = t.HRealSize;
  imageinfo->rotation = t.Rotation;
  unit = I32(hd + (shortHeader ? 8 : 16));
  Restart();
}

LPCT_TLWMaskTransfer::~LPCT_TLWMaskTransfer() {
  LWQ_Trace(kMask, 4, "LPCT_TLWMaskTransfer::~LPCT_TLWMaskTransfer(this=%p)\n", static_cast<void*>(this));
}

bool LPCT_TLWMaskTransfer::Restart() {
  LWQ_Trace(kMask, 16, "LPCT_TLWMaskTransfer::Restart()\n");
  at = file.dataAt;
  end = file.dataEnd;
  left = 0;
  command = 0;
  v = h = 0;
  return true;
}

// A signed base-128 integer: seven bits a byte, most significant first, the sign in bit 6 of
// the first; at most five bytes, and never past the data.
bool LPCT_TLWMaskTransfer::Number(QX_TInt64& value) {
  value = 0;
  for (int n = 0; n < 5; ++n) {
    if (at >= end) return false;
    const QX_TUInt8 b = file.bytes[at++];
    if (n == 0) value = (b & 0x40) ? -1 : 0;
    value = (value * 128) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

QX_TInt32 LPCT_TLWMaskTransfer::GetNext(ACQ_TKnotRecord& knot) {
  LWQ_Trace(kMask, 64, "LPCT_TClipTransfer::GetNext\n");
  knot = ACQ_TKnotRecord{};
  for (;;) {
    if (left <= 0) {
      if (at >= end) return 0;
      const QX_TUInt8 marker = file.bytes[at++];
      if (marker == 0) {
        left = 0;
        command = 0;
      } else if (marker >= 16 && marker <= 22) {
        left = marker - 16;
      } else if (marker >= 23) {
        if (!Number(left) || left < 0) return 0;
      } else {
        continue;  // text between records
      }
      if (marker != 0) {
        if (at >= end) return 0;
        command = file.bytes[at++];
      }
    }
    auto arg = [&]() -> QX_TInt64 {
      QX_TInt64 x = 0;
      if (left > 0) {
        --left;
        if (!Number(x)) left = 0, at = end;
      }
      return x;
    };
    switch (command) {
      case 55:
        v = arg();
        h = arg();
        knot.kind = 1, knot.v1 = v / unit, knot.h1 = h / unit;
        return 1;
      case 56:
        left = 0;
        knot.kind = 2;
        return 1;
      case 57:
        v += arg();
        h += arg();
        knot.kind = 4, knot.v1 = v / unit, knot.h1 = h / unit;
        return 1;
      case 61: {
        double* points[3][2] = {{&knot.v1, &knot.h1}, {&knot.v2, &knot.h2}, {&knot.v3, &knot.h3}};
        for (auto& p : points) {
          v += arg();
          h += arg();
          *p[0] = v / unit, *p[1] = h / unit;
        }
        knot.kind = 6;
        return 1;
      }
      case 0:
        // An empty record (or one of command 0) is a knot of kind 0; an argument it has is the
        // knot's second coordinate, each further one another such knot.
        if (left > 0) knot.h1 = arg() / unit;
        return 1;
      default:
        // Other records (the pages record among them) are a knot of kind 0; their arguments are
        // skipped.
        while (left > 0) arg();
        return 1;
    }
  }
}

// ---- CT pixels -----------------------------------------------------------------------------

LPCT_TPixelDataTransfer_CT::LPCT_TPixelDataTransfer_CT(ACQ_TFactory* f, const ACQ_ProducerRequest& request,
                                                       const IOB_TImageTicket& t, bool)
    : ACQ_TPixelDataTransfer(f) {
  LWQ_Trace(kMask, 4, "LPCT_TPixelTransfer_CT::LPCT_TPixelTransfer_CT(this=%p)\n", static_cast<void*>(this));
  premultiplied = t.AlphaPlane == 2;
  file.Open(t);
  const QX_TUInt8* h = file.Header();
  if (U16(h) != 0x3149) IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  const QX_TUInt32 rows = static_cast<QX_TUInt32>(I32(h + NROWS)), cols = static_cast<QX_TUInt32>(I32(h + NCOLS));
  const QX_TInt64 p = ct_planes(U16(h + LEVEL), I32(h + COLORS));
  if (p < 1 || p > 255 || cols == 0) IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  planes = static_cast<QX_TUInt32>(p);
  datainfo.producertype = ACQ_cPixelDataProducer;
  datainfo.index = request.index;
  datainfo.transfertype = ACQ_cLineByLine;
  datainfo.units = t.MeasurementUnits;
  Describe(*this, imageinfo, nextregion, t, rows, cols);
  channelencoding = static_cast<QX_TUInt32>(t.ChannelEncoding);
  const bool old = U16(h + VERSION) <= 2;
  const QX_TUInt32 enc = channelencoding;
  const QX_TUInt16 inks = enc == 6 ? 0 : t.NrInks;
  QX_TInt32 zero = old ? 254 : 0, hundred = old ? 0 : 255;
  if (enc == 10 && !old) zero = 255, hundred = 0;
  inkinfo = std::make_unique<ACQ_TInkInfo>(inks, 8, zero, hundred);
  for (ACQ_TInk& ink : inkinfo->inks) ink.zero = zero, ink.hundred = hundred, ink.nrbits = 8;
  if (enc == 10 && inks == 3) inkinfo->SetDisplayRGB();
  if (enc == 11 && inks == 4) inkinfo->SetProcessCMYK();
  if ((enc == 8 || enc == 16) && inks > 0) {
    const QX_TList names = IOB_ListOf(Key(t, "Ink.Names")), types = IOB_ListOf(Key(t, "Ink.Types"));
    if (names.GetCount() != inks || !inkinfo->SetInks(names, types))
      LWQ_Report(2, "LPCT_TPixelDataTransfer_CT - Invalid ink info in ticket - check image validity!");
    DisplayColoursFromTicket(*inkinfo, t);
  }
  // Transfer (gamma) tables: one shared by all inks, or one per ink; tables outside the image
  // are not believed and the inks keep none.
  if (const QX_TUInt32 xfers = U16(h + XFERS)) {
    LWQ_Trace(kMask, 16, "Gamma tables: %u\n", xfers);
    const QX_TUInt32 count = inks ? std::min<QX_TUInt32>(inks, xfers) : 1;
    const QX_TUInt64 at = file.start + static_cast<QX_TUInt32>(I32(h + XFERPTR)), size = QX_TUInt64{count} * 256;
    const QX_TUInt64 end = file.bytes.size();
    if (at <= end && size <= end - at) {
      auto table = [&](QX_TUInt32 k) {
        const QX_TUInt8* p = file.bytes.data() + at + 256ull * k;
        return std::make_unique<std::vector<QX_TUInt8>>(p, p + 256);
      };
      if (xfers == 1 || !inks) {
        inkinfo->gamma = table(0);
      } else {
        for (QX_TUInt32 k = 0; k < inks; ++k) {
          if (k < count) {
            inkinfo->inks[k].gamma = table(k);
          } else {
            auto identity = std::make_unique<std::vector<QX_TUInt8>>(256);
            for (int v = 0; v < 256; ++v) (*identity)[static_cast<std::size_t>(v)] = static_cast<QX_TUInt8>(v);
            inkinfo->inks[k].gamma = std::move(identity);
          }
        }
        if (count < inks)
          LWQ_Log(
              "LPCT_TPixelDataTransfer_CT: There is less gamma tables in the file than the number of inks. Using "
              "linear tables for the remaining ones.\n");
      }
    } else {
      LWQ_Log("LPCT_TPixelDataTransfer_CT: gamma tables outside the image are not read\n");
    }
  }
  const bool pixel = request.interleaving == ACQ_cPixelInterleaved;
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(static_cast<QX_TUInt16>(planes), 8,
                                               static_cast<QX_TUInt16>(pixel ? 8 * planes : 8), t.AlphaPlane,
                                               request.interleaving, ACQ_cNoCompress, cols, true);
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(inks, 0, false, true);
  Restart();
}

LPCT_TPixelDataTransfer_CT::~LPCT_TPixelDataTransfer_CT() {
  LWQ_Trace(kMask, 4, "LPCT_TPixelTransfer_CT::~LPCT_TPixelTransfer_CT(this=%p)\n", static_cast<void*>(this));
}

QX_TInt32 LPCT_TPixelDataTransfer_CT::SkipNext(ACQ_TBufferList*& list, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "LPCT_TPixelTransfer_CT::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  return SkipRows(*this, list, nrlines, nextregion->t, imageinfo->rows);
}

bool LPCT_TPixelDataTransfer_CT::Restart() {
  LWQ_Trace(kMask, 16, "LPCT_TPixelTransfer_CT::Restart()\n");
  at = file.dataAt;
  nextregion->t = 0;
  return true;
}

QX_TInt32 LPCT_TPixelDataTransfer_CT::GetNext(ACQ_TBufferList*& list) {
  const QX_TUInt32 row = nextregion->t;
  LWQ_Trace(kMask, 64, "LPCT_TPixelTransfer_CT::GetNext %u\n", row);
  if (row >= imageinfo->rows) return 0;
  const QX_TUInt32 cols = imageinfo->columns;
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, cols))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const bool pixel = planeinfo->interleave == ACQ_cPixelInterleaved;
  for (QX_TUInt32 p = 0; p < planes; ++p) {
    QX_TUInt8* out = pixel ? (*list)[0] + p : (*list)[p];
    const QX_TInt64 used = at < file.dataEnd
                               ? ct_unpack_line(file.bytes.data() + at, file.dataEnd - at, static_cast<int32_t>(cols),
                                                out, static_cast<int32_t>(pixel ? planes : 1))
                               : -1;
    if (used <= 0) Corrupted(file.name, row, p);
    at += static_cast<QX_TUInt64>(used);
  }
  if (premultiplied && planes > 1) {
    // Premultiplied colours never exceed their alpha.
    const QX_TUInt32 a = planes - 1;
    for (QX_TUInt32 x = 0; x < cols; ++x) {
      const QX_TUInt8 alpha = pixel ? (*list)[0][std::size_t{x} * planes + a] : (*list)[a][x];
      for (QX_TUInt32 p = 0; p < a; ++p) {
        QX_TUInt8& v = pixel ? (*list)[0][std::size_t{x} * planes + p] : (*list)[p][x];
        if (v > alpha) v = alpha;
      }
    }
  }
  ++nextregion->t;
  return 1;
}

// ---- CT pixel masks ------------------------------------------------------------------------

LPCT_TPixelMaskTransfer::LPCT_TPixelMaskTransfer(ACQ_TFactory* f, const ACQ_ProducerRequest& request,
                                                 const IOB_TImageTicket& t)
    : ACQ_TPixelMaskTransfer(f) {
  LWQ_Trace(kMask, 4, "LPCT_TMaskTransfer::LPCT_TMaskTransfer(this=%p,name=%s)\n", static_cast<void*>(this),
            t.File.GetText().ToUTF8());
  file.Open(t);
  const QX_TUInt8* h = file.Header();
  if (U16(h) != 0x3149 || ct_planes(U16(h + LEVEL), I32(h + COLORS)) != 1) IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  const QX_TUInt32 rows = static_cast<QX_TUInt32>(I32(h + NROWS)), cols = static_cast<QX_TUInt32>(I32(h + NCOLS));
  datainfo.producertype = ACQ_cPixelMaskProducer;
  datainfo.index = request.index;
  datainfo.transfertype = ACQ_cLineByLine;
  datainfo.units = t.MeasurementUnits;
  Describe(*this, imageinfo, nextregion, t, rows, cols);
  channelencoding = 6;
  const bool old = U16(h + VERSION) <= 2;
  inkinfo = std::make_unique<ACQ_TInkInfo>(1, 8, old ? 254 : 0, old ? 0 : 255);
  for (ACQ_TInk& ink : inkinfo->inks) ink.zero = old ? 254 : 0, ink.hundred = old ? 0 : 255, ink.nrbits = 8;
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(1, 8, 8, 0, request.interleaving, ACQ_cNoCompress, cols, true);
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(1, 0, false, true);
  Restart();
}

LPCT_TPixelMaskTransfer::~LPCT_TPixelMaskTransfer() {
  LWQ_Trace(kMask, 4, "LPCT_TPixelMaskTransfer::~LPCT_TPixelMaskTransfer(this=%p)\n", static_cast<void*>(this));
}

QX_TInt32 LPCT_TPixelMaskTransfer::SkipNext(ACQ_TBufferList*& list, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "LPCT_TMaskTransfer::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  return SkipRows(*this, list, nrlines, nextregion->t, imageinfo->rows);
}

bool LPCT_TPixelMaskTransfer::Restart() {
  LWQ_Trace(kMask, 16, "LPCT_TMaskTransfer::Restart()\n");
  at = file.dataAt;
  nextregion->t = 0;
  return true;
}

QX_TInt32 LPCT_TPixelMaskTransfer::GetNext(ACQ_TBufferList*& list) {
  const QX_TUInt32 row = nextregion->t;
  LWQ_Trace(kMask, 64, "LPCT_TMaskTransfer::GetNext %u\n", row);
  if (row >= imageinfo->rows) return 0;
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TInt64 used = at < file.dataEnd ? ct_unpack_line(file.bytes.data() + at, file.dataEnd - at,
                                                            static_cast<int32_t>(imageinfo->columns), (*list)[0], 1)
                                           : -1;
  // A mask row that does not decode is reported, not counted as delivered: a row left as the
  // buffer held it would clip the image with stale values.
  if (used <= 0) Corrupted(file.name, row, 0);
  at += static_cast<QX_TUInt64>(used);
  ++nextregion->t;
  return 1;
}

// ---- LP pixels -----------------------------------------------------------------------------

LPCT_TPixelDataTransfer_LP::LPCT_TPixelDataTransfer_LP(ACQ_TFactory* f, const ACQ_ProducerRequest& request,
                                                       const IOB_TImageTicket& t)
    : ACQ_TPixelDataTransfer(f) {
  LWQ_Trace(kMask, 4, "LPCT_TPixelTransfer_LP::LPCT_TPixelTransfer_LP(this=%p)\n", static_cast<void*>(this));
  if (t.AlphaPlane != 0) IOG_RAISE(LPCT_EAcqAlphaNotSupportedInLP());
  file.Open(t);
  const QX_TUInt8* h = file.Header();
  if (U16(h) != 0x3148) IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  colour = U16(h + LEVEL) == 1;
  const QX_TAny* nc = Key(t, "NrColors");
  wide = nc && ACQ_IntegerOf(*nc) > 256;
  const QX_TUInt32 rows = static_cast<QX_TUInt32>(I32(h + NROWS)), cols = static_cast<QX_TUInt32>(I32(h + NCOLS));
  if (cols == 0) IOG_RAISE(LPCT_EAcqCannotOpenCTContext());
  // A row holds at most TRANS transitions (checked against the row at open), one more for slack.
  const std::size_t capacity = static_cast<std::size_t>(std::max<QX_TInt32>(I32(h + TRANS), 0)) + 2;
  positions.assign(capacity, 0);
  colours.assign(capacity, 0);
  datainfo.producertype = ACQ_cPixelDataProducer;
  datainfo.index = request.index;
  datainfo.transfertype = ACQ_cLineByLine;
  datainfo.units = t.MeasurementUnits;
  Describe(*this, imageinfo, nextregion, t, rows, cols);
  channelencoding = static_cast<QX_TUInt32>(t.ChannelEncoding);
  const QX_TUInt32 enc = channelencoding;
  const QX_TUInt8 bits = colour ? (wide ? 16 : 8) : 1;
  const bool bilevel = enc == 1 || enc == 2;
  compressed = request.compression != ACQ_cNoCompress;
  LWQ_Trace(kMask, 16, compressed ? "Compressed data transfer\n" : "Uncompressed data transfer\n");
  LWQ_Trace(kMask, 16, colour ? "Colour data transfer\n" : "Bi-level data transfer\n");
  if (colour && wide && !compressed) LWQ_Trace(kMask, 16, "Wide transfer - 16bit\n");
  const QX_TInt32 zero = bilevel ? 0 : enc == 3 ? 255 : 0, hundred = bilevel ? 1 : enc == 3 ? 0 : 255;
  inkinfo = std::make_unique<ACQ_TInkInfo>(t.NrInks, bilevel ? 1 : 8, zero, hundred);
  for (ACQ_TInk& ink : inkinfo->inks) ink.zero = zero, ink.hundred = hundred, ink.nrbits = bilevel ? 1 : 8;
  if (enc == 3 && t.NrInks == 3) inkinfo->SetDisplayRGB();
  if (enc == 4 && t.NrInks == 4) inkinfo->SetProcessCMYK();
  // Coloured bitmaps and named palettes take their inks' names and types from the ticket.
  if (enc != 1 && enc != 3 && enc != 4 && t.NrInks > 0)
    inkinfo->SetInks(IOB_ListOf(Key(t, "Ink.Names")), IOB_ListOf(Key(t, "Ink.Types")));
  if (compressed) {
    // One position (32 bits) or one colour and end (64 bits) per element, after the count.
    const QX_TUInt32 elements = static_cast<QX_TUInt32>(std::max<QX_TInt32>(I32(h + TRANS), 0)) + 1;
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(1, bits, colour ? 64 : 32, 0, request.interleaving,
                                                 colour ? ACQ_cColorTransitions44 : ACQ_cTransitions4, elements, true);
  } else {
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(1, bits, bits, 0, request.interleaving, ACQ_cNoCompress, cols, true);
  }
  ReadPalette(t);
  Restart();
}

// The palette of a multicolour image: as many colours as the ticket's "NrColors", each with
// the share of every ink, and a transparency row per colour when FLAGS has 0x0040. The colour
// tables at CTABPTR give the shares in half percent (mapped to 0..255) and the inks' display
// colours; a table that does not lie inside the image leaves the palette without colours.
void LPCT_TPixelDataTransfer_LP::ReadPalette(const IOB_TImageTicket& t) {
  const QX_TUInt8* h = file.Header();
  const bool transparent = (U16(h + FLAGS) & 0x40) != 0;
  const QX_TAny* nc = Key(t, "NrColors");
  QX_TUInt64 colours = nc ? static_cast<QX_TUInt64>(std::max<QX_TInt64>(ACQ_IntegerOf(*nc), 0)) : 0;
  const QX_TUInt32 length = static_cast<QX_TUInt32>(I32(h + CTABLEN)),
                   position = static_cast<QX_TUInt32>(I32(h + CTABPTR));
  const QX_TUInt64 end = file.bytes.size();
  const QX_TUInt64 base = file.start + position;
  const bool there = length != 0 && position != 0 && base <= end && end - base >= 4;
  QX_TUInt32 fileColours = 0, fileInks = 0;
  QX_TUInt64 records = 0, needed = 0;
  if (there) {
    fileColours = U16(file.bytes.data() + base);
    fileInks = U16(file.bytes.data() + base + 2);
    records = QX_TUInt64{fileInks} * (U16(h + VERSION) == 1 ? 12 : 36);
    needed = 4 + records + QX_TUInt64{fileColours} * fileInks * (transparent ? 2 : 1);
  }
  const bool whole = there && needed <= end - base;
  // The palette holds no more colours than the file's table describes.
  colours = whole ? std::min<QX_TUInt64>(colours, fileColours) : 0;
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(t.NrInks, static_cast<QX_TUInt32>(colours), transparent, true);
  if (!there) return;
  LWQ_Trace(kMask, 16, "Retrieving Ink & Palette Info\n");
  LWQ_Trace(kMask, 16, "Inks: %u, Colors %u\n", fileInks, fileColours);
  if (!whole) {
    LWQ_Log("LPCT_TPixelDataTransfer_LP: colour tables outside the image are not read\n");
    return;
  }
  const QX_TUInt8* table = file.bytes.data() + base;
  const QX_TUInt8* shares = table + 4 + records;
  const QX_TUInt8* alphas = shares + QX_TUInt64{fileColours} * fileInks;
  if (transparent) LWQ_Trace(kMask, 16, "Transparency table available\n");
  if (paletteinfo->HasColorTable()) {
    // Half percent to 8 bits: each share takes the first value that rounds to it, ties
    // between two values alternating.
    QX_TUInt8 map[256] = {};
    bool flag = true;
    for (int c = 0; c < 256; ++c) {
      const int k = (5 + 2000 * c) / 2550;
      if (map[k] == 0) {
        map[k] = static_cast<QX_TUInt8>(c);
      } else {
        if (!flag) map[k] = static_cast<QX_TUInt8>(c);
        flag = !flag;
      }
    }
    map[0] = 0;
    const QX_TUInt32 inks = std::min<QX_TUInt32>(paletteinfo->inks, fileInks);
    for (QX_TUInt32 j = 0; j < colours; ++j) {
      QX_TUInt8* out = paletteinfo->GetColor(j);
      for (QX_TUInt32 i = 0; i < inks; ++i) out[i] = map[shares[QX_TUInt64{j} * fileInks + i]];
      if (transparent) {
        QX_TUInt8* alpha = paletteinfo->GetTransparency(j);
        for (QX_TUInt32 i = 0; i < inks; ++i) alpha[i] = alphas[QX_TUInt64{j} * fileInks + i];
      }
    }
  }
  const QX_TUInt32 size = U16(h + VERSION) == 1 ? 12 : 36;
  for (QX_TUInt32 i = 0; i < fileInks && i < inkinfo->inks.size(); ++i) {
    const QX_TUInt8* record = table + 4 + QX_TUInt64{i} * size;
    if (record[1] == 0 && record[2] == 0 && record[3] == 0) continue;
    auto rgb = std::make_unique<ACQ_TInkPreview>(10);
    rgb->values = {record[1] / 200.0, record[2] / 200.0, record[3] / 200.0};
    inkinfo->inks[i].preview = std::move(rgb);
  }
}

LPCT_TPixelDataTransfer_LP::~LPCT_TPixelDataTransfer_LP() {
  LWQ_Trace(kMask, 4, "LPCT_TPixelTransfer_LP::~LPCT_TPixelTransfer_LP(this=%p)\n", static_cast<void*>(this));
}

QX_TInt32 LPCT_TPixelDataTransfer_LP::SkipNext(ACQ_TBufferList*& list, QX_TUInt32 nrlines) {
  LWQ_Trace(kMask, 64, "LPCT_TPixelTransfer_LP::SkipNext(this=%p, nrlines=%d)\n", static_cast<void*>(this),
            static_cast<int>(nrlines));
  return SkipRows(*this, list, nrlines, nextregion->t, imageinfo->rows);
}

bool LPCT_TPixelDataTransfer_LP::Restart() {
  LWQ_Trace(kMask, 16, "LPCT_TPixelTransfer_LP::Restart()\n");
  at = file.dataAt;
  repeat = 0;
  lastCount = 0;
  nextregion->t = 0;
  return true;
}

QX_TInt32 LPCT_TPixelDataTransfer_LP::GetNext(ACQ_TBufferList*& list) {
  const QX_TUInt32 row = nextregion->t;
  LWQ_Trace(kMask, 64, "LPCT_TPixelTransfer_LP::GetNext %u\n", row);
  if (row >= imageinfo->rows) return 0;
  const QX_TUInt32 cols = imageinfo->columns;
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, compressed ? 0 : cols))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  if (repeat > 0) {
    --repeat;
  } else {
    for (;;) {
      if (at >= file.dataEnd) Corrupted(file.name, row, 0);
      QX_TInt32 count = 0;
      QX_TInt64 times = 0;
      std::size_t used = 0;
      const int r = lp_decode_row(file.bytes.data() + at, file.dataEnd - at, colour, static_cast<int32_t>(cols),
                                  static_cast<int32_t>(positions.size()), positions.data(), colours.data(), &count,
                                  &times, &used);
      if (r == kLP_Broken || r == kLP_End) Corrupted(file.name, row, 0);
      at += used;
      if (r == kLP_Repeat) {
        if (row == 0) Corrupted(file.name, row, 0);  // nothing to repeat
        if (times == 0) continue;
        repeat = times - 1;
        break;
      }
      lastCount = count;
      lastPositions.assign(positions.begin(), positions.begin() + count);
      lastColours.assign(colours.begin(), colours.begin() + count);
      break;
    }
  }
  QX_TUInt8* out = (*list)[0];
  if (compressed) {
    // The count, then the positions or the colour and end pairs, as far as the buffer holds them
    // (a row of the file holds at most TRANS transitions, which the buffer is sized for).
    const std::size_t words = (list->GetBuffer(0).Size() - 4) / 4;
    const std::size_t per = colour ? 2 : 1;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(lastCount), words / per);
    auto put = [&](std::size_t at, QX_TInt32 v) { std::memcpy(out + 4 * at, &v, 4); };
    put(0, static_cast<QX_TInt32>(n));
    for (std::size_t i = 0; i < n; ++i) {
      if (colour) {
        put(1 + 2 * i, lastColours[i]);
        put(2 + 2 * i, lastPositions[i]);
      } else {
        put(1 + i, lastPositions[i]);
      }
    }
    ++nextregion->t;
    return 1;
  }
  if (!colour) {
    std::memset(out, 0, (std::size_t{cols} + 7) / 8);
    for (QX_TInt32 i = 0; i + 1 < lastCount; i += 2)
      for (QX_TInt32 x = lastPositions[static_cast<std::size_t>(i)];
           x < lastPositions[static_cast<std::size_t>(i) + 1] && x < static_cast<QX_TInt32>(cols); ++x)
        out[x >> 3] = static_cast<QX_TUInt8>(out[x >> 3] | (0x80 >> (x & 7)));
  } else {
    // Runs of a colour up to their end position; the rest of the row is colour 0.
    QX_TInt32 x = 0;
    auto put = [&](QX_TInt32 at, QX_TInt32 v) {
      if (wide) {
        out[2 * at] = static_cast<QX_TUInt8>(v);
        out[2 * at + 1] = static_cast<QX_TUInt8>(v >> 8);
      } else {
        out[at] = static_cast<QX_TUInt8>(v);
      }
    };
    for (QX_TInt32 i = 0; i < lastCount; ++i)
      for (; x < lastPositions[static_cast<std::size_t>(i)] && x < static_cast<QX_TInt32>(cols); ++x)
        put(x, lastColours[static_cast<std::size_t>(i)]);
    for (; x < static_cast<QX_TInt32>(cols); ++x) put(x, 0);
  }
  ++nextregion->t;
  return 1;
}

// ---- Module --------------------------------------------------------------------------------

namespace {
bool g_started = false;
}

// The module's own classes in their registration order: the detector's family, the detector
// and the context classes (after the image I/O classes), then the reader's family, the factory
// and the transfers (after the pipe's).
#define LPCT_DETECTION_CLASSES(X) \
  X(LPCT_EFTD)                    \
  X(LPCT_EFTDInternal)            \
  X(LPCT_TContextFTD)             \
  X(LPCT_TContextPlugin)          \
  X(LP_TContextPlugin)            \
  X(CT_TContextPlugin)            \
  X(LC_TContextPlugin)            \
  X(GRO_TContextPlugin)
#define LPCT_ACQUISITION_CLASSES(X)       \
  X(LPCT_EAcq)                            \
  X(LPCT_EAcqInvalidCTFileName)           \
  X(LPCT_EAcqCannotOpenCTFile)            \
  X(LPCT_EAcqCannotOpenCTContext)         \
  X(LPCT_EAcqCannotCloseCTContext)        \
  X(LPCT_EAcqWrongImageType)              \
  X(LPCT_EAcqWrongGammaTable)             \
  X(LPCT_EAcqAlphaNotSupportedInLP)       \
  X(LPCT_EAcqCannotSetParameters)         \
  X(LPCT_EAcqCannotSetTransferType)       \
  X(LPCT_EAcqCannotSetInterleaveType)     \
  X(LPCT_EAcqCannotSetCompressionType)    \
  X(LPCT_EAcqCannotSetExtendedParameters) \
  X(LPCT_EAcqInvalidImageType)            \
  X(LPCT_EAcqCorruptedImageData)          \
  X(LPCT_TFactory)                        \
  X(LPCT_TPixelMaskTransfer)              \
  X(LPCT_TLWMaskTransfer)                 \
  X(LPCT_TPixelDataTransfer_CT)           \
  X(LPCT_TPixelDataTransfer_LP)

bool LPCT_RegisterClasses() {
  // IOB_EIOBASE first, then the image I/O classes, the detection classes, the pipe's classes and
  // the acquisition classes; the first descriptor that does not initialise ends the walk.
#define LPCT_DESCRIBE(C) &C::ClassDescriptor,
  return ACQ_RegisterModuleRoot() &&
         ACQ_InitialiseDescriptors({ACQ_MODULE_IMAGEIO_CLASSES(LPCT_DESCRIBE) LPCT_DETECTION_CLASSES(
             LPCT_DESCRIBE) ACQ_MODULE_PIPE_CLASSES(LPCT_DESCRIBE) LPCT_ACQUISITION_CLASSES(LPCT_DESCRIBE)});
#undef LPCT_DESCRIBE
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__() {
  if (g_started) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_ACQUIRE__() || !LPCT_RegisterClasses()) {
    g_started = false;
    return false;
  }
  g_started = true;
  return true;
}
