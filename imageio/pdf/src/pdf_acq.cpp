// The PDF producer factory, its line transfer over a decoded raster, the raster of a
// thumbnail, preview stream or drawn page, and the module start.
#include <pdf/pdf_acq.h>

#include <pdfdraw/pdf_draw.h>

#include <ftd/ftd_module.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include <pdflib/pdflib_calls.h>

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("PDF_IMODULE")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <pdf/pdf_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

QX_IMPLEMENT_CLASS(PDF_TImage, QX_TObject, nullptr)
QX_IMPLEMENT_CLASS(PDF_TFactory, ACQ_TFactory, &PDF_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(PDF_TPixelDataTransfer, ACQ_TPixelDataTransfer, nullptr)

namespace {

// Trace mask that the constructors, the transfer's destructor and the class initialiser below pass
// to LWQ_Trace.
constexpr QX_TUInt32 kMask = 1024;
// Shared by the whole process and atomic, because PDF_SetPageDrawer may replace it while another
// thread renders. Null means that no drawer is installed.
std::atomic<PDF_PageDrawer> g_drawer{nullptr};

// Accepts a null dictionary, so a ticket without extended info behaves like one that lacks the
// key.
const QX_TAny* Find(const QX_TDict* d, const char* key) { return d ? d->Find(QX_TString(key)) : nullptr; }

// The fallback answers both a missing key and a value that ACQ_IntegerOf refuses by throwing, so
// callers cannot tell the two apart.
QX_TInt64 IntOr(const QX_TDict* d, const char* key, QX_TInt64 fallback) {
  const QX_TAny* v = Find(d, key);
  if (!v) return fallback;
  try {
    return ACQ_IntegerOf(*v);
  } catch (...) {
    return fallback;
  }
}

// A value that does not read as a double is tried again as an integer. On that second path the
// fallback is cut to a whole number first, so 0.5 would come back as 0.
double DoubleOr(const QX_TDict* d, const char* key, double fallback) {
  const QX_TAny* v = Find(d, key);
  if (!v) return fallback;
  try {
    return v->GetDouble();
  } catch (...) {
    return static_cast<double>(IntOr(d, key, static_cast<QX_TInt64>(fallback)));
  }
}

// Null for a missing key and for a value of another type alike. The cast relies on DynamicCast
// having checked the class by name.
const QX_TArray* ArrayOf(const QX_TDict* d, const char* key) {
  const QX_TAny* v = Find(d, key);
  return v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
}

// The decoded bytes of a stream: counted first in chunks, then read in one piece. A count
// beyond the library's decode limit never reaches the allocation (the library refuses it).
bool ReadStream(CosObj stream, std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t count = 0;
  {
    ASStm stm = wpdf::CosStreamOpenStm(stream, cosOpenFiltered);
    std::uint8_t chunk[2048];
    try {
      for (;;) {
        const ASSize_t n = wpdf::ASStmRead(chunk, 1, sizeof chunk, stm);
        count += n;
        // A short read marks the end: 5000 bytes arrive as 2048, 2048 and 904. A stream of exactly
        // 4096 bytes needs a third read, which gives 0. The second test ends the loop once the
        // count passes the 31-bit limit.
        if (n < sizeof chunk || count > 0x7FFFFFFF) break;
      }
    } catch (...) {
      ASStmClose(stm);
      throw;
    }
    wpdf::ASStmClose(stm);
  }
  if (count > 0x7FFFFFFF) return false;
  out.assign(count, 0);
  // The counting pass has consumed the first stream, so the data is read from a newly opened one.
  ASStm stm = wpdf::CosStreamOpenStm(stream, cosOpenFiltered);
  ASSize_t got = 0;
  try {
    // An empty stream skips the read, and 0 equals 0 below, so it counts as success with an empty
    // result.
    got = count ? wpdf::ASStmRead(out.data(), 1, count, stm) : 0;
  } catch (...) {
    ASStmClose(stm);
    out.clear();
    throw;
  }
  wpdf::ASStmClose(stm);
  if (got != count) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

// ---- Drawing a page -------------------------------------------------------------------------

void PDF_SetPageDrawer(PDF_PageDrawer drawer) { g_drawer = drawer; }

// The string is registered on the first call only; the local static keeps the code, so every
// caller gets the same value and can compare against it.
ASErrorCode PDF_NoDrawingError() {
  static const ASErrorCode code = ASRegisterErrorString(2, "The PDF library cannot draw pages");
  return code;
}

// Works in four stages: choose a page box, fit it as g x h pixels inside W x H, draw into a padded
// buffer, then copy to tightly packed rows and paint the margins. W and H are input and output: a
// side given as 0 is replaced by the computed one before drawing starts, so it may have changed
// even when an error is returned.
ASErrorCode PDF_RenderPagePreview(PDPage page, std::vector<std::uint8_t>& raster, std::uint32_t& size, std::int32_t& W,
                                  std::int32_t& H) {
  ASCab cab = nullptr;
  try {
    ASFixedRect box;
    bool found = false;
    // The order is the preference: the first box the page answers for wins, and the others are not
    // asked.
    for (const char* name : {"TrimBox", "ClipBox", "MediaBox", "BleedBox", "ArtBox"}) {
      if (wpdf::PDPageGetBox(page, wpdf::ASAtomFromString(name), &box)) {
        found = true;
        break;
      }
    }
    if (!found) return -1;
    const double left = ASFixedToFloat(box.left), top = ASFixedToFloat(box.top), right = ASFixedToFloat(box.right),
                 bottom = ASFixedToFloat(box.bottom);
    // The signed extents go into the matrix, while the absolute ones decide sizes and proportions.
    // Both must be non-zero, since they are divisors below.
    const double bw = right - left, bh = top - bottom;
    const double aw = std::fabs(bw), ah = std::fabs(bh);
    if (!(aw > 0) || !(ah > 0)) return -1;
    // Bounded so that a request for a huge preview fails cleanly instead of allocating.
    constexpr std::int32_t kMaxSide = 16384;
    if (W < 0 || H < 0 || W > kMaxSide || H > kMaxSide) return pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrTooLarge);
    std::int32_t g = 0, h = 0;
    if (W > 0 && H > 0) {
      // Compares the shapes W/H and aw/ah without dividing. For a 200 x 100 target and a 50 x 100
      // page, 20000 > 5000, so the height rules: h is 100 and g is 50, leaving 75 pixels on either
      // side.
      if (static_cast<double>(W) * ah > static_cast<double>(H) * aw) {
        g = static_cast<std::int32_t>(H * aw / ah + 0.5);
        h = H;
      } else {
        g = W;
        h = static_cast<std::int32_t>(W * ah / aw + 0.5);
      }
    } else if (W > 0) {
      g = W;
      // With one side given, the other follows the page and no margin arises, because g equals W
      // and h equals H. A width of 100 on a 612 x 792 page gives 129.4, cut to 129.
      h = H = static_cast<std::int32_t>(std::min(W * ah / aw, double{kMaxSide}));
    } else if (H > 0) {
      h = H;
      g = W = static_cast<std::int32_t>(std::min(H * aw / ah, double{kMaxSide}));
    } else if (ah > aw) {
      // A 612 x 792 page becomes 49 x 64, as 612 x 64 / 792 is 49.45. A square page takes the
      // other branch and becomes 64 x 64.
      g = W = static_cast<std::int32_t>(aw * 64 / ah);
      h = H = 64;
    } else {
      g = W = 64;
      h = H = static_cast<std::int32_t>(ah * 64 / aw);
    }
    // The cut to whole pixels can leave nothing: a page 1 wide and 100 high gives a width of 0.64,
    // hence 0.
    if (W <= 0 || H <= 0) return -1;
    // Maps page space, where y grows upwards, to rows that grow downwards, hence the negative
    // fourth term. The left edge lands on (W - g) / 2, the top edge on (H - h) / 2 and the bottom
    // edge h rows below that. A 612 x 792 box at the origin drawn into 100 x 129 gets scales of
    // about 0.163 and -0.163 and offsets of 0 and 129.
    double m[6] = {g / bw,
                   0,
                   0,
                   -h / bh,
                   std::trunc((W - g) * 0.5 - left * g / bw),
                   std::trunc(bottom * h / bh + h + (H - h) * 0.5)};
    const ASInt32 rotate = wpdf::PDPageGetRotate(page);
    if (rotate == 90 || rotate == 270) {
      for (int k = 0; k < 4; ++k) m[k] = -m[k];
      m[4] += g;
      m[5] -= h;
    }
    // Read once into a local, so the size query and the drawing below use the same function even
    // if the drawer is replaced in between.
    const PDF_PageDrawer draw = g_drawer;
    if (!draw) return PDF_NoDrawingError();
    ASFixedRect destination;
    destination.left = 0;
    // ASFixed holds 16 bits of whole number with sign, so the limit of 16384 per side also keeps
    // these conversions in range.
    destination.top = ASFloatToFixed(H);
    destination.right = ASFloatToFixed(W);
    destination.bottom = 0;
    cab = wpdf::ASCabNew();
    // Rows in the drawer's buffer are padded to 4 bytes: 49 pixels take 147 bytes but occupy 148.
    // The raster handed out has no such padding.
    const std::size_t stride = (static_cast<std::size_t>(W) * 24 + 31) / 32 * 4;
    // This first call has no buffer and only asks for the size. An answer below stride x H is
    // refused, because the copy loop reads that many bytes.
    const std::size_t needed = draw(page, cab, m, destination, nullptr, 0);
    if (needed < stride * static_cast<std::size_t>(H)) {
      wpdf::ASCabDestroy(cab);
      return pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrBadArgument);
    }
    // Filled with 255 beforehand, so whatever the page leaves unpainted comes out white.
    std::vector<std::uint8_t> drawn(needed, 255);
    for (const char* key : {"UseAnnotFaces", "SmoothText", "SmoothLineArt", "SmoothImage"})
      wpdf::ASCabPutBool(cab, key, true);
    draw(page, cab, m, destination, drawn.data(), drawn.size());
    wpdf::ASCabDestroy(cab);
    // The handlers below destroy any cabinet that is not null. Without this reset, a failed
    // allocation of the raster would destroy it a second time.
    cab = nullptr;
    const std::size_t row = static_cast<std::size_t>(W) * 3;
    // Fits 32 bits at the largest size: 16384 x 16384 x 3 is 805306368.
    size = static_cast<std::uint32_t>(row * static_cast<std::size_t>(H));
    raster.assign(size, 0);
    for (std::int32_t r = 0; r < H; ++r) {
      std::uint8_t* out = raster.data() + row * static_cast<std::size_t>(r);
      // Rows outside the fitted height become grey. When h equals H neither test can hold, and
      // every row is copied.
      if (r < (H - h) * 0.5 || r > (H + h) * 0.5)
        std::memset(out, 127, row);
      else
        std::memcpy(out, drawn.data() + stride * static_cast<std::size_t>(r), row);
      if (g < W) {
        // Margins are counted in pixels, then turned into bytes. For W = 200 and g = 50, the left
        // one covers bytes 0 to 224 and the right one starts at byte 375; the min keeps the fill
        // inside the row.
        const std::size_t side = static_cast<std::size_t>((W - g) / 2) * 3;
        std::memset(out, 127, side);
        const std::size_t at = static_cast<std::size_t>((g + W) / 2) * 3;
        std::memset(out + at, 127, std::min(side, row - std::min(at, row)));
      }
    }
    return 0;
  } catch (const WPDFLibException& e) {
    if (cab) ASCabDestroy(cab);
    return e.Code();
  } catch (const pdfl::Error& e) {
    if (cab) ASCabDestroy(cab);
    return e.code();
  } catch (const std::bad_alloc&) {
    if (cab) ASCabDestroy(cab);
    return -1;
  }
}

// ---- The raster -----------------------------------------------------------------------------

PDF_TImage::PDF_TImage(const std::string& p, std::int32_t pg, std::int32_t pl, std::int32_t k)
    : planes(pl), page(pg), kind(k), path(p) {}

PDF_TImage::~PDF_TImage() = default;

// The size is a request to the renderer. If the page turns out to have a stream of its own,
// LoadPage overwrites it with the stream's Width and Height.
void PDF_TImage::SetRenderSize(std::int32_t w, std::int32_t h) {
  if (width == 0 && height == 0 && kind == PDF_kThumbnail) {
    width = w;
    height = h;
  }
}

// The captureless lambda serves as a plain function pointer, and the object travels through the
// context argument. The result is true only when the document opened and LoadPage answered 0.
bool PDF_TImage::Load() {
  return PDF_OpenDocument(
             path.c_str(), [](PDDoc d, void* c) { return static_cast<PDF_TImage*>(c)->LoadPage(d); }, this, "",
             nullptr) == 0;
}

// Fills the raster from the page's stream or, when the entry is not a stream, by drawing the page.
// The old raster is dropped first, so an early failure leaves none behind. Page numbers count from
// 0.
int PDF_TImage::LoadPage(PDDoc document) {
  raster.clear();
  size = 0;
  if (kind != PDF_kPreviewStream && kind != PDF_kThumbnail) return -1;
  if (page < 0 || page >= wpdf::PDDocGetNumPages(document)) return -1;
  PDPage p = nullptr;
  PDEColorSpace space = nullptr;
  // Used on every way out once the page may be held. It swallows errors, so that cleaning up
  // cannot replace the result, and it clears both handles, so that a second call releases nothing
  // twice.
  auto release = [&]() {
    try {
      if (space) PDERelease(space);
      if (p) PDPageRelease(p);
    } catch (...) {
    }
    space = nullptr;
    p = nullptr;
  };
  try {
    p = wpdf::PDDocAcquirePage(document, page);
    CosObj dict = wpdf::PDPageGetCosObj(p);
    CosObj entry = wpdf::CosDictGet(dict, wpdf::ASAtomFromString(kind == PDF_kThumbnail ? "Thumb" : "VornPNDNT"));
    int result = 0;
    if (wpdf::CosObjGetType(entry) == CosStream) {
      CosObj sd = wpdf::CosStreamDict(entry);
      space = wpdf::PDEColorSpaceCreateFromCosObj(wpdf::CosDictGet(sd, wpdf::ASAtomFromString("ColorSpace")));
      const ASInt32 n = wpdf::PDEColorSpaceGetNumComps(space);
      const std::string family = wpdf::ASAtomGetString(wpdf::PDEColorSpaceGetName(space));
      // Samples are passed on without colour conversion, so spaces that would need one are
      // refused.
      if (family == "Lab" || family == "ICCBased" || family == "CalRGB" || family == "CalGray") {
        release();
        return -1;
      }
      // The table is read as three bytes per entry, which holds only for a DeviceRGB base.
      if (family == "Indexed") {
        PDEColorSpace base = wpdf::PDEColorSpaceGetBase(space);
        if (!base || std::string(wpdf::ASAtomGetString(wpdf::PDEColorSpaceGetName(base))) != "DeviceRGB") {
          release();
          return -1;
        }
        // The clamp bounds the table at 1 to 256 entries; a highest index of 255 gives 768 bytes.
        hival = std::clamp(wpdf::PDEColorSpaceGetHiVal(space), 0, 255);
        colourTable.assign(static_cast<std::size_t>(hival + 1) * 3, 0);
        // The call without a buffer asks for the table's length. A table shorter than expected
        // leaves the remaining entries at zero, and a longer one is cut.
        const ASInt32 t = wpdf::PDEColorSpaceGetCTable(space, nullptr, 0);
        if (t > 0) {
          std::vector<std::uint8_t> table(static_cast<std::size_t>(t));
          wpdf::PDEColorSpaceGetCTable(space, table.data(), t);
          std::memcpy(colourTable.data(), table.data(), std::min(table.size(), colourTable.size()));
        }
      }
      // ReadLine steps through the raster by the plane count given at construction, so a stream
      // with another number of components would be read out of step.
      if (planes != n) {
        release();
        return -1;
      }
      CosObj w = wpdf::CosDictGet(sd, wpdf::ASAtomFromString("Width"));
      CosObj h = wpdf::CosDictGet(sd, wpdf::ASAtomFromString("Height"));
      // A missing or non-integer Width becomes 0, and ReadLine then refuses every line.
      width = wpdf::CosObjGetType(w) == CosInteger ? wpdf::CosIntegerValue(w) : 0;
      height = wpdf::CosObjGetType(h) == CosInteger ? wpdf::CosIntegerValue(h) : 0;
      // Caught here rather than by the outer handler, so a stream that fails to decode still
      // passes through the common release below.
      try {
        if (!ReadStream(entry, raster)) result = -1;
      } catch (const WPDFLibException&) {
        raster.clear();
        result = -1;
      }
      size = static_cast<std::uint32_t>(raster.size());
      readPosition = 0;
    } else {
      std::uint32_t rendered = 0;
      // The drawn raster has three samples per pixel, so an image that may take this path needs a
      // plane count of 3. Any error code from the renderer becomes -1.
      result = PDF_RenderPagePreview(p, raster, rendered, width, height) == 0 ? 0 : -1;
      size = result == 0 ? rendered : 0;
      if (result != 0) raster.clear();
      readPosition = 0;
    }
    release();
    return result;
  } catch (const WPDFLibException&) {
    release();
    raster.clear();
    size = 0;
    return -1;
  }
}

bool PDF_TImage::ReadLine(std::uint32_t line, std::uint32_t plane, std::uint8_t* out, std::uint32_t capacity) const {
  if (raster.empty() || planes <= 0 || width <= 0) return false;
  // Computed in 64 bits, since planes x width x line can exceed 32.
  const std::uint64_t n = static_cast<std::uint64_t>(planes) * static_cast<std::uint64_t>(width);
  const std::uint64_t position = n * line + readPosition;
  if (position >= size) return false;
  // If the data ends within the line, fewer samples are written and the rest of the output keeps
  // its former content.
  const std::uint64_t end = std::min<std::uint64_t>(position + n, size);
  std::uint32_t k = 0;
  for (std::uint64_t i = position + plane; i < end && k < capacity; i += static_cast<std::uint64_t>(planes))
    out[k++] = raster[i];
  return true;
}

// ---- The factory ----------------------------------------------------------------------------

// The registry's instance: a factory of an empty ticket, which offers no pixel data, so every
// request is refused.
PDF_TFactory::PDF_TFactory() = default;

PDF_TFactory::PDF_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 16, "PDF_TFactory::PDF_TFactory(this=%p,ticket=%p)\n", static_cast<void*>(this),
            static_cast<const void*>(&given));
  // These flags are what PixelData checks requests against: one option, delivered line by line,
  // line interleaved and uncompressed.
  pixeldataflags.number = 1;
  pixeldataflags.names.Append(QX_TAny(QX_TString()));
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  pixeldataflags.canflags = ticket.MeasurementUnits == 0 ? ACQ_cCanPPI : 0;
  pixelmaskflags.number = 0;
  lwmaskflags.number = 0;
}

ACQ_TFactory* PDF_TFactory::Creator(const IOB_TImageTicket& ticket) { return new PDF_TFactory(ticket); }

bool PDF_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of PDF_TFactory\n");
  ACQ_RegisterFactory(QX_TString("PDF_TFactory"), &PDF_TFactory::Creator);
  // Pages without a thumbnail or preview stream are drawn by the library's page drawer.
  PDF_PageDrawer none = nullptr;
  // Installs the standard drawer only while none is set, so one chosen earlier through
  // PDF_SetPageDrawer survives the module start.
  g_drawer.compare_exchange_strong(none, &PDFDRAW_DrawPage);
  return true;
}

// Decides between two kinds of transfer. A ticket without its own preview index, combined with a
// "PreviewPage" parameter, gives a freshly drawn page; otherwise the ticket's preview is
// delivered.
ACQ_TPixelDataTransfer* PDF_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  QX_TDict parameters(request.parameters);
  const QX_TDict* info = ticket.ExtendedInfoDict.get();
  std::uint32_t page = 0;
  if (!Find(info, "PDF.PreviewNdx") && parameters.Find(QX_TString("PreviewPage"))) {
    // A negative page survives the round trip through the unsigned type: -1 becomes 4294967295,
    // turns back into -1 in the image, and LoadPage refuses it.
    page = static_cast<std::uint32_t>(IntOr(&parameters, "PreviewPage", 0));
  } else {
    // The transfer's constructor chooses its path by the mere presence of this parameter, so it
    // must be gone when the ticket's own preview is wanted.
    if (parameters.Find(QX_TString("PreviewPage"))) parameters.Remove(QX_TString("PreviewPage"));
    page = static_cast<std::uint32_t>(ACQ_IntegerOf(ticket.Get(QX_TString("PDF.PreviewNdx"))));
  }
  return new PDF_TPixelDataTransfer(this, page, parameters);
}

// ---- The transfer ---------------------------------------------------------------------------

PDF_TPixelDataTransfer::PDF_TPixelDataTransfer() { IOG_RAISE(ACQ_EProducerInvalidImageTicket()); }

// Decodes the whole image at construction, so GetNext only copies from memory. GetNext relies on
// the order of creation here: nextregion comes last on both paths, so when it exists, planeinfo
// exists as well.
PDF_TPixelDataTransfer::PDF_TPixelDataTransfer(ACQ_TFactory* f, std::uint32_t pg, const QX_TDict& P)
    : ACQ_TPixelDataTransfer(f), page(pg) {
  LWQ_Trace(kMask, 16, "PDF_TPixelDataTransfer::PDF_TPixelDataTransfer(this=%p,factory=%p)\n", static_cast<void*>(this),
            static_cast<void*>(f));
  const IOB_TImageTicket t(f->Ticket(), IOB_TImageTicket::kFullInfo);
  // Points into the local ticket t, so it must not be kept beyond this constructor.
  const QX_TDict* info = t.ExtendedInfoDict.get();
  datainfo.transfertype = ACQ_cLineByLine;
  units = t.MeasurementUnits;
  datainfo.units = units;
  if (std::string(t.File.GetScheme().ToUTF8()) != "embed") {
    path = t.File.GetLocalName().ToUTF8();
  } else {
    std::unique_ptr<IOB_TTag> region(IOB_EmbeddedRegionOfURL(t.File));
    if (!region || region->Position() > 0x7FFFFFFF || region->Length() > 0x7FFFFFFF) return;  // delivers nothing
    path = IOB_MakeFileURL(t.File).GetLocalName().ToUTF8();
  }
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->vrealsize = t.VRealSize;
  imageinfo->hrealsize = t.HRealSize;
  imageinfo->rotation = t.Rotation;
  if (P.Find(QX_TString("PreviewPage"))) {
    // A preview of the document's page, drawn in RGB.
    auto size = [&](const char* key) {
      // Negative requests become 0, which means not given, and large ones stop at 16384, the
      // greatest side the renderer accepts.
      const QX_TInt64 v = IntOr(&P, key, 0);
      return static_cast<std::uint32_t>(std::clamp<QX_TInt64>(v, 0, 16384));
    };
    std::uint32_t rows = size("Rows"), columns = size("Columns");
    // Clamped before the conversion, because casting a double outside the target's range is
    // undefined.
    auto scaled = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 16384.0)); };
    // Derives the missing side from the ticket's proportions: 600 columns on a sheet of 8.5 x 11
    // give 776 rows.
    if (rows == 0 && columns != 0 && t.HRealSize > 0) rows = scaled(columns * t.VRealSize / t.HRealSize);
    if (columns == 0 && rows != 0 && t.VRealSize > 0) columns = scaled(rows * t.HRealSize / t.VRealSize);
    if (rows == 0 && columns == 0 && P.Find(QX_TString("Resolution"))) {
      // The resolution in pixels per unit of "ResolutionUnits" (MM unless given), over the
      // ticket's real sizes in inches.
      const double r = DoubleOr(&P, "Resolution", 0);
      std::string unit = "MM";
      if (const QX_TAny* u = P.Find(QX_TString("ResolutionUnits"))) {
        if (const auto* text = static_cast<const QX_TString*>(u->DynamicCast("QX_TString"))) unit = text->ToUTF8();
      }
      // Converts to pixels per inch: 4 per MM is 101.6, so 11 inches give 1117 rows. A value with
      // an unknown unit is used as it stands.
      const double perInch = unit == "MM" ? 25.4 : unit == "CM" ? 2.54 : unit == "Inch" ? 1 : unit == "Mil" ? 1000 : 1;
      const double ppi = unit == "MM" || unit == "CM" || unit == "Inch" || unit == "Mil" ? r * perInch : r;
      rows = scaled(t.VRealSize * ppi);
      columns = scaled(t.HRealSize * ppi);
    }
    imageinfo->rows = rows;
    imageinfo->columns = columns;
    imageinfo->transfers = rows;
    channelencoding = 10;  // Rgb
    inkinfo = std::make_unique<ACQ_TInkInfo>(3, 8, 255, 0);
    inkinfo->SetDisplayRGB();
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(3, 8, 8, 0, ACQ_cLineInterleaved, ACQ_cNoCompress, columns, true);
    // The thumbnail kind is required, since SetRenderSize ignores any other, and the size has to
    // be set before Load, which hands it to the renderer.
    image = std::make_unique<PDF_TImage>(path, static_cast<std::int32_t>(page), 3, PDF_kThumbnail);
    image->SetRenderSize(static_cast<std::int32_t>(columns), static_cast<std::int32_t>(rows));
    loaded = image->Load();
    if (loaded) {
      nextregion = std::make_unique<ACQ_TRectangle>();
      nextregion->w = columns;
      nextregion->h = 1;
      image->Rewind();
    }
    return;
  }
  // A thumbnail or preview stream as the ticket describes it.
  imageinfo->rows = t.NrRows;
  imageinfo->columns = t.NrColumns;
  imageinfo->transfers = t.NrRows;
  channelencoding = static_cast<QX_TUInt32>(t.ChannelEncoding);
  // Clamped before narrowing; 300 bits would otherwise wrap to 44 in the 8-bit type instead of
  // stopping at 16.
  const auto bits = static_cast<QX_TUInt8>(std::clamp<QX_TInt64>(IntOr(info, "BitsPerPlane", 8), 1, 16));
  const auto planes = static_cast<QX_TUInt16>(std::clamp<QX_TInt64>(IntOr(info, "NrPlanes", 1), 1, 32));
  const QX_TUInt16 nrinks = t.NrInks;
  // Selects the ink description by the ticket's channel encoding. Encoding 3 is the one that also
  // receives a palette further down.
  switch (t.ChannelEncoding) {
    case 1:
      inkinfo = std::make_unique<ACQ_TInkInfo>(1, 8, 0, 1);
      break;
    case 3:
      inkinfo = std::make_unique<ACQ_TInkInfo>(nrinks, bits, 255, 0);
      inkinfo->SetDisplayRGB();
      break;
    case 6:
      inkinfo = std::make_unique<ACQ_TInkInfo>(1, bits, 0, 255);
      break;
    case 7: {
      inkinfo = std::make_unique<ACQ_TInkInfo>(1, bits, 255, 0);
      (*inkinfo)[0].name = QX_TString("black");
      (*inkinfo)[0].type = QX_TString("process");
      break;
    }
    case 8:
    case 16: {
      inkinfo = std::make_unique<ACQ_TInkInfo>(nrinks, 8, 0, 255);
      const QX_TArray* names = ArrayOf(info, "Ink.Names");
      const QX_TArray* types = ArrayOf(info, "Ink.Types");
      if (names && types) {
        QX_TList n, y;
        // These arrays need not start at index 0, so every access is offset by the lower bound.
        for (int i = 0; i < names->GetCount(); ++i) n.Append((*names)[names->GetLowerBound() + i]);
        for (int i = 0; i < types->GetCount(); ++i) y.Append((*types)[types->GetLowerBound() + i]);
        inkinfo->SetNamesAndTypes(n, y);
      }
      const QX_TArray* r = ArrayOf(info, "Ink.R");
      const QX_TArray* g = ArrayOf(info, "Ink.G");
      const QX_TArray* b = ArrayOf(info, "Ink.B");
      if (r && g && b) {
        for (QX_TUInt16 i = 0; i < inkinfo->Count(); ++i) {
          // Stops at the shortest of the three arrays; inks beyond it get no preview colour from
          // this loop.
          if (i >= r->GetCount() || i >= g->GetCount() || i >= b->GetCount()) break;
          ACQ_TInk& ink = (*inkinfo)[i];
          ink.NewPreview(10);
          ink.preview->values = {(*r)[r->GetLowerBound() + i].GetDouble(), (*g)[g->GetLowerBound() + i].GetDouble(),
                                 (*b)[b->GetLowerBound() + i].GetDouble()};
        }
      }
      break;
    }
    case 10:
      inkinfo = std::make_unique<ACQ_TInkInfo>(3, bits, 255, 0);
      inkinfo->SetDisplayRGB();
      break;
    case 11:
      inkinfo = std::make_unique<ACQ_TInkInfo>(4, bits, 0, 255);
      inkinfo->SetProcessCMYK();
      break;
    default:
      inkinfo = std::make_unique<ACQ_TInkInfo>(nrinks, bits, 0, 255);
      break;
  }
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(planes, bits, bits, t.AlphaPlane, ACQ_cLineInterleaved, ACQ_cNoCompress,
                                               t.NrColumns, true);
  // The ticket's image type serves as the preview kind. LoadPage accepts only PDF_kPreviewStream
  // and PDF_kThumbnail.
  image = std::make_unique<PDF_TImage>(path, static_cast<std::int32_t>(page), planes, t.ImageType);
  loaded = image->Load();
  if (t.ChannelEncoding == 3 && loaded) {
    // The highest index is one less than the number of colours: 3 means 4 colours and 12 table
    // bytes.
    const auto colours = static_cast<QX_TUInt32>(image->HiVal() + 1);
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(nrinks, colours, false, false);
    const std::vector<std::uint8_t>& table = image->ColourTable();
    for (QX_TUInt32 i = 0; i < colours && 3 * i + 2 < table.size(); ++i) {
      QX_TUInt8* c = paletteinfo->GetColor(i);
      for (QX_TUInt16 k = 0; k < std::min<QX_TUInt16>(nrinks, 3); ++k) c[k] = table[3 * i + k];
    }
  } else {
    // Other encodings and failed loads get a palette of no colours, so paletteinfo is set either
    // way.
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(nrinks, 0, false, false);
  }
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->w = t.NrColumns;
  nextregion->h = 1;
  image->Rewind();
}

PDF_TPixelDataTransfer::~PDF_TPixelDataTransfer() {
  LWQ_Trace(kMask, 16, "PDF_TPixelDataTransfer::~PDF_TPixelDataTransfer(this=%p)\n", static_cast<void*>(this));
}

// Delivers one line per call, returning 1, and 0 when the lines are used up or the constructor set
// nothing up. A null list is replaced by a new one handed back through the reference; a list
// passed in is reused after its size has been checked.
QX_TInt32 PDF_TPixelDataTransfer::GetNext(ACQ_TBufferList*& list) {
  if (!nextregion || !imageinfo || nextregion->t >= imageinfo->rows) return 0;
  if (!list)
    list = NewBufferList(0);
  else if (!CheckBufferList(*list, nextregion->w))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  // Splits the line into one buffer per plane, buffer k receiving plane k.
  for (QX_TUInt16 k = 0; k < planeinfo->Count(); ++k)
    if (image) image->ReadLine(nextregion->t, k, (*list)[k], nextregion->w);
  ++nextregion->t;
  return 1;
}

// Goes back to the first line without decoding again, as the raster stays in memory. False means
// there is nothing to deliver.
bool PDF_TPixelDataTransfer::Restart() {
  if (!nextregion || !image) return false;
  nextregion->t = 0;
  image->Rewind();
  return true;
}

// ---- Module start ---------------------------------------------------------------------------

const std::vector<IOG_TGlueEntry>& PDF_GlueTable() {
// The comma belongs to the macro, so the family expands to complete table rows and the first class
// entry can follow it directly.
#define PDF_GLUE_EXCEPTION(C, P) {IOG_TGlueEntry::kException, #C, #P, "", &C::ClassDescriptor},
  static const std::vector<IOG_TGlueEntry> table = {
      PDF_EXCEPTION_FAMILY(PDF_GLUE_EXCEPTION){IOG_TGlueEntry::kClass, "PDF_TContextFTD", "FTD_TPlugin", "FTD_IPlugin",
                                               &PDF_TContextFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "PDF_TContextPlugin", "FTD_TFormatContext", "", &PDF_TContextPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "PDF_TImage", "QX_TObject", "", &PDF_TImage::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "PDF_TFactory", "ACQ_TFactory", "", &PDF_TFactory::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "PDF_TPixelDataTransfer", "ACQ_TPixelDataTransfer", "",
       &PDF_TPixelDataTransfer::ClassDescriptor},
  };
#undef PDF_GLUE_EXCEPTION
  return table;
}

namespace {
bool g_started = false;
}

// Can be called repeatedly. After a failure the flag stays false, so the next call goes through
// all the steps again.
extern "C" bool __QX_INITIALIZATION_FUNCTION_PDF_IMODULE__() {
  if (g_started) return true;
  // Evaluated from left to right and stopped at the first failure, so the modules this one builds
  // on are started before any of its own classes.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_ACQUIRE__())
    return false;
  // Within the list, base classes stand before the classes derived from them; a new entry should
  // keep that order.
  for (auto describe :
       {&PDF_EFTD::ClassDescriptor, &PDF_EFTDInternal::ClassDescriptor, &PDF_EFTDUnknownImageLevel::ClassDescriptor,
        &PDF_TContextFTD::ClassDescriptor, &PDF_TContextPlugin::ClassDescriptor, &PDF_EImage::ClassDescriptor,
        &PDF_EImageCompressedDataCorrupted::ClassDescriptor, &PDF_TImage::ClassDescriptor, &PDF_EAcq::ClassDescriptor,
        &PDF_EAcqWronImageType::ClassDescriptor, &PDF_TFactory::ClassDescriptor,
        &PDF_TPixelDataTransfer::ClassDescriptor}) {
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  g_started = true;
  return true;
}
