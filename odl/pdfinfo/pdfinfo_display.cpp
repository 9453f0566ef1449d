// Display images of placed PDF pages drawn by the PDF library's page drawer: a page rendered
// at a resolution from the sizes of its document information, the 72-dpi preview, the
// 200-pixel thumbnail, the RGB display image the kernel asks of a placed file without an
// embedded separations preview, and the matching of preview channel names to kernel inks.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pdfdraw/pdf_draw.h>

#include <ctime>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/ict.h"
#include "compositing/xlibvisu.h"
#include "pdfext_table.h"
#include "containers/kheap.h"
#include "model/ptra.h"
#include "tools/cocosfm.h"
#include "tools/seprec.h"
#include "model/ink.h"
#include "model/kpdf.h"
#include "model/xlib.h"
#include "pdfinfo.h"
#include "pdfinfo_internal.h"

namespace {

// Longest raster side accepted. The sides are also turned into the library's 16.16 fixed-point
// numbers, whose whole part ends at 32767, so 16384 still fits.
constexpr int kMaxSide = 16384;

// Compares up to the end of the shorter text, then requires both to have ended: "Cyan" and "CYAN"
// are equal, while "Cyan" and "Cyan2" differ because a terminator meets '2'. Neither pointer may
// be null.
bool EqualNoCase(const char* a, const char* b) {
  // The casts to unsigned char are needed because tolower is undefined for negative values, which
  // bytes above 127 become where char is signed.
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

}  // namespace

// Bytes 0x12, 0x34, 0x56 become the value 0xFF123456. The result is a 32-bit number, so its byte
// order in memory is the machine's. A count of zero or less writes nothing.
void PDFINFO_RgbToARGB(const std::uint8_t* rgb, std::uint32_t* argb, std::int32_t count) {
  for (std::int32_t k = 0; k < count; ++k)
    argb[k] = 0xFF000000u | (static_cast<std::uint32_t>(rgb[3 * k]) << 16) |
              (static_cast<std::uint32_t>(rgb[3 * k + 1]) << 8) | rgb[3 * k + 2];
}

// Draws in two passes through the same drawer: one without a buffer to learn the size, one into
// the allocated block. The outputs are written on success only, so a caller's variables keep their
// values when 0 comes back.
int PDFINFO_RenderToMemory(PDPageRec* page, const ASFixedRect* box, std::int32_t rows, std::int32_t columns,
                           std::uint8_t** pixels, std::int32_t* rowBytes) {
  if (!page || !pixels || !rowBytes || rows <= 0 || columns <= 0 || rows > kMaxSide || columns > kMaxSide) return 0;
  // Declared outside the frame so that the block can still be freed after a library error has
  // ended the drawing midway.
  std::uint8_t* block = nullptr;
  std::size_t stride = 0;
  const ASInt32 error = pdfinfo::Frame([&] {
    double m[6];
    if (box)
      PDFDRAW_BoxMatrix(page, *box, columns, rows, m);
    else
      PDFDRAW_MediaBoxMatrix(page, columns, rows, m);
    ASFixedRect dest;
    dest.right = ASFloatToFixed(columns);
    dest.top = ASFloatToFixed(rows);
    // With no buffer the call only gives the number of bytes the raster needs; the matrix and
    // destination must be the same in both calls for that size to hold.
    const std::size_t size = PDFDRAW_DrawPage(page, nullptr, m, dest, nullptr, 0);
    block = static_cast<std::uint8_t*>(std::malloc(size));
    if (!block) return;
    // White paper: all three components of every pixel start at 255, and the page is then painted
    // over them.
    std::memset(block, 0xFF, size);
    PDFDRAW_DrawPage(page, nullptr, m, dest, block, size);
    // The row length is taken from the drawer's own size instead of 3 * columns, so any padding at
    // the end of a row is counted. Callers must step through the rows by this value.
    stride = size / static_cast<std::size_t>(rows);
  });
  // Reached after a library error or when malloc failed; free accepts the null block of the second
  // case.
  if (error != 0 || !block) {
    std::free(block);
    return 0;
  }
  *pixels = block;
  *rowBytes = static_cast<std::int32_t>(stride);
  return 1;
}

// Opens the document for this one drawing and closes it again. The raster size comes from the
// geometry in info, the area drawn from the page's own media box, so info must describe the same
// file as path.
int PDFINFO_RenderPage(const char* path, const PDFINFO_DocInfo* info, std::int32_t pageIndex, double dpi,
                       std::int32_t* rows, std::int32_t* columns, std::uint8_t** pixels, std::int32_t* rowBytes) {
  if (!path || !info || pageIndex < 1 || !(dpi > 0) || !rows || !columns || !pixels || !rowBytes) return 0;
  int needsPassword = 0;
  PDDoc doc = pdfinfo::OpenDocument(path, &needsPassword);
  if (!doc) return 0;
  int made = 0;
  PDPage page = nullptr;
  pdfinfo::Frame([&] {
    // Pages are 1-based here and 0-based in the library and in the page-geometry table, hence
    // pageIndex - 1 in both lookups. If acquiring raises an error, page stays null and the release
    // below is skipped.
    page = wpdf::PDDocAcquirePage(doc, pageIndex - 1);
    PDFINFO_PageGeometry g = info->geometry;
    if (info->pageGeometries)
      if (const PDFINFO_PageGeometryRange* e = PRT_find(info->pageGeometries, pageIndex - 1))
        g = PDFINFO_EntryGeometry(e);
    // The media box in the trim frame.
    const double left = -g.leftMargin, right = g.width + g.rightMargin;
    const double top = -g.topMargin, bottom = g.height + g.bottomMargin;
    // Millimetres to pixels, truncated. A trim width of 210 with margins of 3 on both sides runs
    // from -3 to 213, and 216 * 72 / 25.4 = 612.28 gives 612 columns. A size that truncates to 0
    // is refused by PDFINFO_RenderToMemory.
    const auto c = static_cast<std::int32_t>((right - left) * dpi / 25.4);
    const auto r = static_cast<std::int32_t>((bottom - top) * dpi / 25.4);
    ASFixedRect media;
    wpdf::PDPageGetMediaBox(page, &media);
    if (PDFINFO_RenderToMemory(page, &media, r, c, pixels, rowBytes)) {
      *rows = r;
      *columns = c;
      made = 1;
    }
  });
  // Released in a frame of its own, outside the drawing one, so that the page is given back after
  // a failed drawing too, and before its document is closed.
  if (page) pdfinfo::Frame([&] { wpdf::PDPageRelease(page); });
  pdfinfo::CloseDocument(doc);
  return made;
}

namespace {

// Shared by the two fixed-size renderers. A positive fixedDpi is used as it is; zero or less asks
// for the resolution that makes the longer side of the media box 200 pixels.
int RenderAt(const char* path, std::int32_t selector, double fixedDpi, std::int32_t* rows, std::int32_t* columns,
             std::uint8_t** pixels, std::int32_t* rowBytes) {
  PDFINFO_DocInfo* info = nullptr;
  if (!PDFINFO_GetHeaderChecked(path, &info)) return 0;
  const std::int32_t index = PDFINFO_PageIndex(path, selector);
  // No page answers to the selector, for example a printed number that does not occur in the
  // document.
  if (index == 0) return 0;
  double dpi = fixedDpi;
  if (dpi <= 0) {
    PDFINFO_PageGeometry g = info->geometry;
    if (info->pageGeometries)
      if (const PDFINFO_PageGeometryRange* e = PRT_find(info->pageGeometries, index - 1)) g = PDFINFO_EntryGeometry(e);
    const double w = g.width + g.leftMargin + g.rightMargin, h = g.height + g.topMargin + g.bottomMargin;
    const double longer = std::max(w, h);
    if (!(longer > 0)) return 0;
    // Pixels divided by inches. For a media box of 210 x 297 mm the longer side is 11.69 inches,
    // giving about 17.1 dpi, and the shorter side then comes to 141 pixels.
    dpi = 200 / (longer / 25.4);
  }
  return PDFINFO_RenderPage(path, info, index, dpi, rows, columns, pixels, rowBytes);
}

}  // namespace

int PDFINFO_RenderPreview72(const char* path, std::int32_t selector, std::int32_t* rows, std::int32_t* columns,
                            std::uint8_t** pixels, std::int32_t* rowBytes) {
  return RenderAt(path, selector, 72, rows, columns, pixels, rowBytes);
}

int PDFINFO_RenderThumbnail200(const char* path, std::int32_t selector, std::int32_t* rows, std::int32_t* columns,
                               std::uint8_t** pixels, std::int32_t* rowBytes) {
  return RenderAt(path, selector, 0, rows, columns, pixels, rowBytes);
}

bool PDFINFO_MatchInkName(const INK* ink, const char* name) {
  if (!ink || !name) return false;
  static const char* const kProcess[4] = {"cyan", "magenta", "yellow", "black"};
  // A process ink is decided by its process name alone: once the ink proves to be one of the four,
  // its own name and the prefix rule below are not tried.
  for (int k = 1; k <= 4; ++k)
    if (INK_process_index(ink, k)) return EqualNoCase(name, kProcess[k - 1]);
  const char* book = nullptr;
  const char* own = nullptr;
  INK_get_names(ink, &book, &own);
  if (!own) return false;
  if (EqualNoCase(name, own)) return true;
  static const char kPrefix[] = "VELMORA ";
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
  // Only the beginning of the rest has to match, so an ink named "185" accepts "VELMORA 185 C".
  // The length test before the loop keeps it from reading past the end of name.
  const char* rest = name + sizeof kPrefix - 1;
  const std::size_t n = std::strlen(own);
  if (std::strlen(rest) < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(rest[i])) != std::tolower(static_cast<unsigned char>(own[i])))
      return false;
  return true;
}

// The physical page of the placed file's selected page (0 when none: the first page).
std::int32_t SelectedPagePosition(const XLIB* x) {
  // Turns the selected printed number into a physical position: with page numbers 5, 6, 7 and page
  // 6 selected the result is 2. When a number occurs twice the first position wins. The result is
  // never negative, so it can serve directly as a selector.
  if (x->page_numbers)
    for (std::int32_t i = 0; i < x->page_count; ++i)
      if (x->page_numbers[i] == x->page) return i + 1;
  return 0;
}

int PDFEXT_PreviewRGB(OBJ* placed, void* resolution, ICT_Image** image, std::int32_t* rows, std::int32_t* columns,
                      std::int32_t* channels, std::int32_t* bits, std::int32_t* kind) {
  (void)resolution;
  if (!placed || !image) return 0;
  XLIB* x = reinterpret_cast<XLIB*>(placed);
  const std::int32_t selector = SelectedPagePosition(x);
  PDFINFO_Preview* preview = nullptr;
  // Tried first, because an embedded preview keeps the separations apart and can follow the
  // current separation mode; a rendered page is already RGB.
  if (PDFINFO_GetPreviewChecked(x->path, selector, &preview)) {
    // An embedded separations preview, shown through the current separation mode.
    PDFINFO_MapPreviewChannels(placed, preview);
    ICT_Image* made = SoftMatchDevNPreview(placed, preview->pixels, preview->alpha, preview->rows, preview->columns,
                                           preview->channels);
    if (!made) return 0;
    *image = made;
    if (rows) *rows = preview->rows;
    if (columns) *columns = preview->columns;
    if (channels) *channels = 4;
    if (bits) *bits = 8;
    if (kind) *kind = 3;
    return 1;
  }
  std::int32_t r = 0, c = 0, stride = 0;
  std::uint8_t* pixels = nullptr;
  if (!PDFINFO_RenderPreview72(x->path, selector, &r, &c, &pixels, &stride)) return 0;
  // The physical size: the media box (millimetres) in 1/10000 mm at 254000 units an inch.
  const int vsize = static_cast<int>(std::lround((x->bleed.ymax - x->bleed.ymin) * 10000.0));
  // A box 210 mm wide gives 2100000 units, which at 254000 units an inch is 8.27 inches.
  const int hsize = static_cast<int>(std::lround((x->bleed.xmax - x->bleed.xmin) * 10000.0));
  ICT_Image* made = ICT_new(vsize, hsize, 254000, r, c, 19, 8, nullptr, 0, 0);
  // The rendered block belongs to this function, so it is freed on this path as well as after the
  // last row.
  if (!made) {
    std::free(pixels);
    return 0;
  }
  // One converted row, reused for all of them, so the whole page is not held a second time in
  // 32-bit form.
  std::vector<std::uint32_t> row(static_cast<std::size_t>(c));
  for (std::int32_t y = 0; y < r; ++y) {
    // Steps by the drawer's row length, not by 3 * c, since rows may be padded. The product is
    // formed in size_t to keep it from overflowing 32 bits.
    const std::uint8_t* in = pixels + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y);
    PDFINFO_RgbToARGB(in, row.data(), c);
    ICT_put_row(made, reinterpret_cast<const std::uint8_t*>(row.data()), y, 0);
  }
  std::free(pixels);
  *image = made;
  if (rows) *rows = r;
  if (columns) *columns = c;
  if (channels) *channels = 3;
  if (bits) *bits = 8;
  if (kind) *kind = 3;
  return 1;
}

void PDFINFO_InstallDisplayImages() {
  // The kernel reaches the display images through the placed-PDF table, which the kernel
  // plug-in installs at its start; without the plug-in (a program of the builder alone) the
  // tables of this module are installed here.
  if (!KPDF_tables_installed()) KPDF_set_tables(&_PDFEXT_AcquireSuite, &_PDFIN_AcquireSuite);
}

// ------------------------------------------------------------------ separations previews
namespace {

// The distinct inks of the placed file (first occurrences, INK_equal) as positions.
std::vector<std::int32_t> DistinctInks(const XLIB* x) {
  // Inks A, B, A, C give the positions 0, 1, 3: the order of the file is kept and later equals are
  // left out. Without an ink array the result is empty.
  std::vector<std::int32_t> out;
  for (std::int32_t i = 0; i < x->ink_count && x->file_inks; ++i) {
    bool seen = false;
    for (std::int32_t k : out) seen = seen || INK_equal(x->file_inks[k], x->file_inks[i]);
    if (!seen) out.push_back(i);
  }
  return out;
}

// The placed file's mapping as positions (its default order when it has none).
std::vector<std::int32_t> MappingOf(OBJ* placed) {
  // A copy of the entries, so it stays usable after the placed file's list has been replaced or
  // removed.
  std::vector<std::int32_t> out;
  if (const XLIB_INK_LIST* list = XLIB_get_channel_map(placed))
    for (std::int32_t i = 0; i < list->count; ++i) out.push_back(list->items[i]);
  return out;
}

// Gives null for a position outside the ink array, or when there is none, so callers can pass
// mapping entries unchecked but must handle a null ink.
INK* InkAt(const XLIB* x, std::int32_t position) {
  return x->file_inks && position >= 0 && position < x->ink_count ? x->file_inks[position] : nullptr;
}

ICT_Image* NewImage(const XLIB* x, std::int32_t rows, std::int32_t columns, int mode, PTRA* inks) {
  const int vsize = static_cast<int>(std::lround((x->bleed.ymax - x->bleed.ymin) * 10000.0));
  const int hsize = static_cast<int>(std::lround((x->bleed.xmax - x->bleed.xmin) * 10000.0));
  // The absolute values keep the physical size positive even when the box has its edges the other
  // way round.
  return ICT_new(std::abs(vsize), std::abs(hsize), 254000, rows, columns, mode, 8, inks, 0, 0);
}

}  // namespace

// Counts the technical inks among the distinct ones; n is the number of the others. The order is
// plain when the mapping has exactly n entries equal to the first n distinct positions, and the
// last technical ink also lies within those n.
bool PDFINFO_IsPlainChannelOrder(OBJ* placed, const std::int32_t* entries, std::int32_t count) {
  if (!placed || count < 0 || (count > 0 && !entries)) return false;
  const std::vector<std::int32_t> mapping(entries, entries + count);
  const XLIB* x = reinterpret_cast<const XLIB*>(placed);
  const std::vector<std::int32_t> d = DistinctInks(x);
  std::int32_t technical = 0, last = -1;
  for (std::size_t i = 0; i < d.size(); ++i)
    if (INK_is_technical(x->file_inks[d[i]])) {
      ++technical;
      last = static_cast<std::int32_t>(i);
    }
  const std::int32_t n = static_cast<std::int32_t>(d.size()) - technical;
  // With distinct inks 0 to 4 and only ink 1 technical, n is 4 and last is 1, so the mapping 0, 1,
  // 2, 3 is plain. Without technical inks last stays -1 and no order is plain; with ink 4 as the
  // only technical one, last equals n and the answer is false too.
  if (last < 0 || last >= n || static_cast<std::int32_t>(mapping.size()) != n) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (mapping[static_cast<std::size_t>(i)] != d[static_cast<std::size_t>(i)]) return false;
  return true;
}

void PDFINFO_MapPreviewChannels(OBJ* placed, const PDFINFO_Preview* preview) {
  if (!placed || !preview) return;
  XLIB* x = reinterpret_cast<XLIB*>(placed);
  // Duplicate numbers: how many earlier inks have the same name.
  std::vector<std::int32_t> duplicate(static_cast<std::size_t>(std::max(0, x->ink_count)), 0);
  // For inks named Red, Blue, Red the numbers become 0, 0, 1, so a channel called "Red_1" finds
  // the third ink. The comparison ignores case, as the later match does.
  for (std::int32_t i = 0; i < x->ink_count; ++i) {
    const char* b = nullptr;
    const char* ni = nullptr;
    INK_get_names(x->file_inks[i], &b, &ni);
    for (std::int32_t k = 0; k < i; ++k) {
      const char* nk = nullptr;
      INK_get_names(x->file_inks[k], &b, &nk);
      if (ni && nk && EqualNoCase(ni, nk)) ++duplicate[static_cast<std::size_t>(i)];
    }
  }
  std::int32_t pageCount = 0;
  INK** pageInks = XLIB_page_inks(placed, &pageCount);
  std::vector<std::int32_t> mapping;
  for (std::int32_t c = 0; c < preview->channels && c < kPDFINFO_MaxChannels; ++c) {
    const char* name = preview->channelNames[c];
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < pageCount && found < 0 && pageInks; ++i)
      if (pageInks[i] && PDFINFO_MatchInkName(pageInks[i], name)) found = i;
    for (std::int32_t i = 0; i < x->ink_count && found < 0; ++i) {
      if (PDFINFO_MatchInkName(x->file_inks[i], name)) {
        found = i;
        break;
      }
      const char* b = nullptr;
      const char* own = nullptr;
      INK_get_names(x->file_inks[i], &b, &own);
      if (own && name && duplicate[static_cast<std::size_t>(i)] > 0) {
        const std::string numbered = std::string(own) + "_" + std::to_string(duplicate[static_cast<std::size_t>(i)]);
        if (EqualNoCase(numbered.c_str(), name)) found = i;
      }
    }
    // One entry is added for every channel, matched or not, so entry k always belongs to channel
    // k. The image builders rely on this when they read sample k of a pixel.
    mapping.push_back(found < 0 ? 0 : found);
  }
  // Frees the array of pointers only; the inks it points to are not released here.
  if (pageInks) KRN_free(pageInks);
  // The default order, with the placed file's own mapping removed.
  XLIB_set_ink_list(placed, nullptr);
  // A mapping without entries is the default order itself (built again on use, marked default).
  const bool isDefault = mapping.empty() || mapping == MappingOf(placed);
  if (mapping.empty() ||
      PDFINFO_IsPlainChannelOrder(placed, mapping.data(), static_cast<std::int32_t>(mapping.size()))) {
    // Cleared a second time because the comparison above asked for the default order, which may
    // have left a list in the placed file.
    XLIB_set_ink_list(placed, nullptr);
    return;
  }
  // The finished list is handed to the placed file and not freed here. It is marked ready, so its
  // entries must all be filled in before this point.
  XLIB_INK_LIST* list = XLIB_new_ink_list(static_cast<int>(mapping.size()));
  for (std::size_t i = 0; i < mapping.size(); ++i) list->items[i] = mapping[i];
  list->ready = 1;
  list->is_default = isDefault ? 1 : 0;
  XLIB_set_ink_list(placed, list);
}

ICT_Image* SoftMatchDevNPreview(OBJ* placed, const std::uint8_t* pixels, const std::uint8_t* alpha, std::int32_t rows,
                                std::int32_t columns, std::int32_t channels) {
  if (!placed || !pixels || rows <= 0 || columns <= 0 || channels <= 0) return nullptr;
  const XLIB* x = reinterpret_cast<const XLIB*>(placed);
  const std::clock_t started = std::clock();
  const bool tracing = PDFINFO_TraceLevel() > 0;
  // The separations of the current mode, for the conversion to RGB.
  PTRA* all = PTRA_new(8);
  PTRA_ITER it;
  SEP_iter_init(&it);
  for (void* sep = nullptr; PTRA_iter_next(&it, &sep);) PTRA_push(all, sep);
  // The conversion to RGB further down works under this ink set, so it has to be set before the
  // first row; the list is deleted only after the last one.
  COCO_set_preview_inks(all);
  // Each mapping entry's slot: an earlier entry of the same ink shares its slot, an ink
  // without separation takes the extra slot after the separations found.
  const std::vector<std::int32_t> mapping = MappingOf(placed);
  // -1 means no separation yet. For the mapping 0, 1, 0, 5, where inks 0 and 1 have separations
  // and 5 has none, the slots end as 0, 1, 0, 2, the 2 being the extra slot.
  std::vector<std::int32_t> slot(mapping.size(), -1);
  std::vector<SEP_RECORD*> found;
  // The separations hold the document's inks: a file ink is looked up through the placed
  // file's ink map (its document ink), since a separation of one ink each matches only the
  // document's own ink.
  XLIB_build_ink_map(placed);
  auto separationOf = [&](INK* ink, std::int32_t position) -> SEP_RECORD* {
    if (!ink) return nullptr;
    if (x->db_map && position >= 0 && position < x->ink_count && x->db_map[position])
      if (SEP_RECORD* sep = SEP_find(x->db_map[position])) return sep;
    return SEP_find(ink);
  };
  for (std::size_t i = 0; i < mapping.size(); ++i) {
    INK* ink = InkAt(x, mapping[i]);
    // Equal inks must share a slot; otherwise two channels of one separation would be handed to
    // the conversion as two planes. If the earlier ink had no separation its -1 is copied, and the
    // lookup below runs again with the ink at hand.
    for (std::size_t k = 0; k < i && slot[i] < 0; ++k)
      if (ink && InkAt(x, mapping[k]) && INK_equal(ink, InkAt(x, mapping[k]))) slot[i] = slot[k];
    if (slot[i] >= 0) continue;
    SEP_RECORD* sep = separationOf(ink, mapping[i]);
    if (!sep) continue;  // marked: the extra slot below
    slot[i] = static_cast<std::int32_t>(found.size());
    found.push_back(sep);
  }
  const std::int32_t extra = static_cast<std::int32_t>(found.size());
  for (std::int32_t& s : slot)
    if (s < 0) s = extra;
  PTRA* list = PTRA_new(8);
  for (SEP_RECORD* sep : found) PTRA_push(list, sep);
  // The null entry stands for the extra slot, so the list has as many entries as there are planes
  // and they stay in step.
  PTRA_push(list, nullptr);
  if (tracing) {
    PDFINFO_Trace("SoftMatchDevNPreview for %s\n", x->path);
    for (std::size_t k = 0; k < found.size(); ++k)
      PDFINFO_Trace("sep[%d] index %d\n", static_cast<int>(k), found[k]->index);
    for (std::size_t i = 0; i < slot.size(); ++i)
      PDFINFO_Trace("channel[%d] => sep[%d]\n", static_cast<int>(i), slot[i]);
  }
  ICT_Image* image = NewImage(x, rows, columns, 19, nullptr);
  if (image) {
    const std::size_t cols = static_cast<std::size_t>(columns);
    // One row of samples, plane after plane: slot s of pixel p is at s * cols + p. The added plane
    // is the extra slot, present even when no channel uses it.
    std::vector<std::uint8_t> planes((static_cast<std::size_t>(extra) + 1) * cols);
    std::vector<std::uint32_t> rgb(cols);
    const std::uint8_t* product = LWQ_ProductTable();
    // Bounds both the samples of a pixel and the slots. Channels beyond the mapping are ignored,
    // and mapping entries beyond the channels leave their planes at 0.
    const std::size_t used = std::min(static_cast<std::size_t>(channels), mapping.size());
    for (std::int32_t y = 0; y < rows; ++y) {
      // Must be cleared for each row, because the loop below only ever raises values and would
      // otherwise carry ink over from the row above.
      std::fill(planes.begin(), planes.end(), 0);
      const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * cols * static_cast<std::size_t>(channels);
      for (std::size_t p = 0; p < cols; ++p)
        for (std::size_t k = 0; k < used; ++k) {
          std::uint8_t& plane = planes[static_cast<std::size_t>(slot[k]) * cols + p];
          // The maximum, not the sum: two channels of one separation with 100 and 180 give 180,
          // and a byte cannot overflow.
          plane = std::max(plane, row[p * static_cast<std::size_t>(channels) + k]);
        }
      std::fill(rgb.begin(), rgb.end(), 0xFFFFFFFFu);
      COCO_separations_to_rgb(planes.data(), rgb.data(), columns, columns, list);
      if (alpha) {
        const std::uint8_t* a = alpha + static_cast<std::size_t>(y) * cols;
        for (std::size_t p = 0; p < cols; ++p) {
          const unsigned m = a[p];
          // Alpha 0 clears the whole value and 255 leaves it as converted. Anything between scales
          // all four bytes, the top one included, through the table, indexed by alpha in the high
          // byte and the component in the low one.
          if (m == 0) {
            rgb[p] = 0;
          } else if (m != 255) {
            std::uint32_t v = 0;
            for (int b = 0; b < 32; b += 8)
              v |= static_cast<std::uint32_t>(product[m << 8 | ((rgb[p] >> b) & 255u)]) << b;
            rgb[p] = v;
          }
        }
      }
      ICT_put_row(image, reinterpret_cast<const std::uint8_t*>(rgb.data()), y, 0);
    }
  }
  PTRA_delete(&list);
  PTRA_delete(&all);
  // clock counts processor time, so the figure is the milliseconds of work and not the time that
  // passed.
  if (tracing) PDFINFO_Trace("TIME=%d\n", static_cast<int>((std::clock() - started) * 1000 / CLOCKS_PER_SEC));
  return image;
}

int PDFEXT_PreviewSeparations(OBJ* placed, void* resolution, ICT_Image** image, std::int32_t* rows,
                              std::int32_t* columns, std::int32_t* planes, std::int32_t* bits, std::int32_t* hasAlpha,
                              std::int32_t* kind) {
  (void)resolution;
  if (!placed || !image) return 0;
  const XLIB* x = reinterpret_cast<const XLIB*>(placed);
  PDFINFO_Preview* preview = nullptr;
  if (!PDFINFO_GetPreviewChecked(x->path, SelectedPagePosition(x), &preview)) return 0;
  PDFINFO_MapPreviewChannels(placed, preview);
  // Read back from the placed file, since the mapping step may have left it on the default order,
  // whose length can differ from the preview's channel count.
  const std::vector<std::int32_t> mapping = MappingOf(placed);
  const std::size_t n = mapping.size();
  if (n == 0) return 0;
  PTRA* inks = PTRA_new(8);
  // The inks go in mapping order, which makes plane k of the image belong to ink k of this list.
  for (std::int32_t position : mapping) PTRA_push(inks, InkAt(x, position));
  const bool withAlpha = preview->alpha != nullptr;
  ICT_Image* made = NewImage(x, preview->rows, preview->columns, withAlpha ? 17 : 1, inks);
  PTRA_delete(&inks);
  if (!made) return 0;
  const std::size_t cols = static_cast<std::size_t>(preview->columns);
  const std::size_t ch = static_cast<std::size_t>(preview->channels);
  // Zeroed once only: each row overwrites the same planes, and those without a channel keep their
  // zeros through the whole image.
  std::vector<std::uint8_t> row((n + (withAlpha ? 1 : 0)) * cols, 0);
  for (std::int32_t y = 0; y < preview->rows; ++y) {
    const std::uint8_t* in = preview->pixels + static_cast<std::size_t>(y) * cols * ch;
    // Turns interleaved samples into planes. With 4 channels and 100 columns, channel 2 of pixel 7
    // is read from in[30] and written to row[207].
    for (std::size_t k = 0; k < n && k < ch; ++k)
      for (std::size_t p = 0; p < cols; ++p) row[k * cols + p] = in[p * ch + k];
    // Alpha follows the last ink plane, at n * cols, for which the row was made one plane longer.
    if (withAlpha) std::memcpy(&row[n * cols], preview->alpha + static_cast<std::size_t>(y) * cols, cols);
    ICT_put_byte_line(made, row.data(), y, 0, 0);
  }
  *image = made;
  if (rows) *rows = preview->rows;
  if (columns) *columns = preview->columns;
  // The alpha plane is included in this count; hasAlpha tells the caller whether the last plane is
  // an ink or not.
  if (planes) *planes = static_cast<std::int32_t>(n) + (withAlpha ? 1 : 0);
  if (bits) *bits = preview->bitsPerComponent;
  if (hasAlpha) *hasAlpha = withAlpha ? 1 : 0;
  if (kind) *kind = 3;
  return 1;
}
