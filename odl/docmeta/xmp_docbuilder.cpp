// The document's job ticket: inks (with coverage on request), pages and their inks, sizes, the
// basic properties and colour profile, version comments, the job reference, the layers, and the
// files, images and fonts the document refers to.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compositing/docservices.h"
#include "document/ionames.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "geometry/rlbuffer.h"
#include "acqv3/acqv3_proxy.h"
#include "fontdb/fontdb.h"
#include "iobase/iob_xmp_extractor.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/pagobj.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "model/xlib.h"
#include "reuse/pfs_path.h"
#include "tools/selection.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_utf8.h"
#include "reuse/reuse_version.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "xmp_docsuite.h"

namespace {

constexpr const char* kBuildNumber = "309";

bool Fits(const std::string& s) { return s.size() < kXMPDoc_PathMax; }
void TooLong(const char* what, const std::string& path) {
  // A cut path would name another file: the entry is refused instead.
  QX_MessageWarning("%s too long for the job ticket (%zu bytes): %.64s...", what, path.size(), path.c_str());
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<OBJ*> Pages(OBJ* doc) {
  std::vector<OBJ*> pages;
  for (OBJ* p = doc ? doc->first_child : nullptr; p; p = p->next) pages.push_back(p);
  return pages;
}

std::vector<INK*> TableInks(bool markedOnly) {
  std::vector<INK*> inks;
  KLIST_ITER it;
  void* e = nullptr;
  if (markedOnly)
    INKDB_iter_marked(&it);
  else
    INKDB_iter_inks(&it);
  while (KLIST_iter_next(&it, &e)) inks.push_back(static_cast<INK*>(e));
  return inks;
}

bool PageInRange(const XMPDocOptions& o, int i, int number) {
  return number >= o.firstPage[i] && number <= o.lastPage[i];
}

bool PageInRanges(const XMPDocOptions& o, int number) {
  for (int i = 0; i < o.pageRangeCount && i < 100; ++i)
    if (PageInRange(o, i, number)) return true;
  return false;
}

bool Ranged(const XMPDocOptions& o) { return o.usePageRanges && o.pageRangeMode; }

const char* ProcessName(int index) {
  static const char* const kNames[] = {"", "cyan", "magenta", "yellow", "black"};
  return index >= 1 && index <= 4 ? kNames[index] : "";
}

const char* KindText(const INK* ink) {
  switch (ink->type) {
    case INK_TYPE_OPAQUE:
      return "opaque";
    case INK_TYPE_VARNISH:
      return "varnish";
    case INK_TYPE_TECHNICAL:
      return "technical";
    default:
      return "normal";
  }
}

// The kernel marks an ink as omask when the current page uses it only in registration.
bool IsOmask(INK* ink) { return INK_only_in_registration(ink) != 0; }

bool StartsNoCase(const char* text, const char* prefix) {
  return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// A text as UTF-8: one that is not valid UTF-8 is read in the 8-bit code page.
std::string Utf8(const std::string& text) {
  if (text_is_utf8(text.c_str())) return text;
  std::string out(text.size() * 3 + 1, '\0');
  const int n = text_acp_to_utf8(text.c_str(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The sRGB values the colour database gives for a book ink through its profile "sRGB.icc", when
// it knows the ink and holds that profile (three values from black 0 to white 1).
bool BookRgb(const INK* ink, double rgb[3]) {
  if (!ink->book || !CMS_ensure_started()) return false;
  TInk* t = TInk_New(INKDB_book_name(ink->book), ink->name);
  if (!t) return false;
  double values[CDB_MAX_COORD] = {};
  std::int32_t count = 0;
  const bool ok = TInk_GetValueBasic(t, "sRGB.icc", nullptr, values, 1, 0, 0, 0, &count) == 0 && count == 3;
  TCMS_ObjDelete(t);
  if (ok)
    for (int i = 0; i < 3; ++i) rgb[i] = values[i];
  return ok;
}

// The default colour-standards book's name of an ink (out: 256 bytes), when the colour database
// knows the ink under that name in that book.
bool StandardBookInk(const INKBOOK* standard, const char* name, char* out) {
  const char* book = INKDB_book_name(standard);
  if (!book || !CMS_ensure_started() || TIDB_StandardInkName(book, name, out) != 0 || !out[0]) return false;
  TInk* t = TInk_New(book, out);
  if (!t) return false;
  const char* spelled = nullptr;
  if (TInk_GetNames(t, nullptr, &spelled) == 0 && spelled && *spelled) std::snprintf(out, 256, "%s", spelled);
  TCMS_ObjDelete(t);
  return true;
}

// The geometry of one page (the document's where the page has none).
struct Geometry {
  double vsize, hsize, top, bottom, left, right;
};

Geometry PageGeometry(OBJ* doc, OBJ* page) {
  const DOC* d = DOC_of(doc);
  const PAGE* p = PAGE_of(page);
  return {p->vsize > 0 ? p->vsize : d->page_vsize,
          p->hsize > 0 ? p->hsize : d->page_hsize,
          p->margin_top,
          p->margin_bottom,
          p->margin_left,
          p->margin_right};
}

bool SameGeometry(const Geometry& a, const Geometry& b) {
  const double e = 0.0001;
  return std::fabs(a.vsize - b.vsize) <= e && std::fabs(a.hsize - b.hsize) <= e && std::fabs(a.top - b.top) <= e &&
         std::fabs(a.bottom - b.bottom) <= e && std::fabs(a.left - b.left) <= e && std::fabs(a.right - b.right) <= e;
}

bool PagesDiffer(OBJ* doc) {
  const std::vector<OBJ*> pages = Pages(doc);
  for (std::size_t i = 1; i < pages.size(); ++i)
    if (!SameGeometry(PageGeometry(doc, pages[0]), PageGeometry(doc, pages[i]))) return true;
  return false;
}

std::string CreatorTool() { return std::string(quor_version_string()) + ", build " + kBuildNumber; }

// The document's file: its stored path, else the job folder, name and type.
std::string DocumentFile(OBJ* doc, bool storedFirst) {
  if (storedFirst && doc && DOC_of(doc)->file_path[0]) return DOC_of(doc)->file_path;
  const char* folder = IO_get_document_folder();
  const char* name = IO_get_document_name();
  const char* type = IO_get_document_type();
  if (!type || !*type) return std::string();
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + (name ? name : "") + type;
}

}  // namespace

// The portable name of a path relative to a folder (null: relative to nothing).
static std::string Portable(const std::string& path, const std::string& base) {
  char out[4 * kXMPDoc_PathMax];
  if (!PFS_make_pfs(out, path.c_str(), base.empty() ? nullptr : base.c_str())) return path;
  return out;
}

void XMPDocBuilder_InkList(XMPDocBuilder& b, OBJ* doc, const std::vector<INK*>& chosen) {
  const XMPDocOptions& o = b.options;
  std::int32_t* areas = nullptr;
  float area = 0;
  if (o.coverageArea) {
    // Area 1 is the page with its margins: left and right widen the horizontal axis, top and
    // bottom the vertical one.
    const LWQ_FBox box = o.coverageArea == 1 ? DOC_bleed_box(doc) : DOC_page_box(doc);
    InkCovRect rect{box.xmin, box.xmax, box.ymin, box.ymax};
    area = (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
    areas = InkCov_DocumentAreas(doc, &rect, 3.0);
  }
  // The area list follows the separations of mode 0; each ink takes the value of its own
  // separation (an ink without one has none), so the ink table's order need not be theirs.
  int count = 0;
  while (areas && areas[count] != -1) ++count;
  auto take = [&](INK* ink, double& mm2, double& pct) {
    mm2 = pct = 0;
    const int i = areas ? InkCov_SeparationIndex(ink, 0) : -1;
    if (i < 0 || i >= count) return;
    mm2 = areas[i];
    pct = area > 0 ? areas[i] * 100.0 / area : 0;
  };
  INKBOOK* standard = INKDB_default_book();
  std::vector<XMPInk> list;
  for (INK* ink : chosen) {
    if (o.skipTechnicalInks && ink->type == INK_TYPE_TECHNICAL) continue;
    const bool omask = IsOmask(ink);
    if (o.skipOmaskInks && omask) continue;
    XMPInk x;
    const int process = INK_process_index(ink, 0);
    const char* bookName = ink->book ? INKDB_book_name(ink->book) : nullptr;
    char standardName[256] = {0};
    if (process >= 1 && process <= 4) {
      x.type = "process";
      x.book = "process";
      x.name = x.zrName = ProcessName(process);
    } else if (INKBOOK_is_main_standard(ink->book)) {
      x.type = "velmora";
      x.name = x.zrName = ink->name;
      x.book = bookName;
    } else if (ink->book && o.exportMode != 1 && StartsNoCase(bookName, "VELMORA ") &&
               StandardBookInk(standard, ink->name, standardName)) {
      x.type = "velmora";
      x.name = standardName;
      if (ink->book == standard) {
        x.zrName = standardName;
        x.book = INKDB_book_name(standard);
      } else {
        x.zrName = ink->name;
        x.book = bookName;
      }
    } else if (ink->book) {
      x.type = "designer";
      char display[256];
      INK_display_name(ink, display);
      x.name = o.shortDesignerNames ? ink->name : display;
      x.book = bookName ? bookName : "";
      x.zrName = ink->name;
    } else {
      x.type = "designer";
      x.name = x.zrName = ink->name;
      x.book = ink->book_text && *ink->book_text ? ink->book_text : "none";
    }
    if (o.shortDesignerNames) {
      if (x.type == "designer") {
        char shortName[256];
        INK_copy_name(shortName, ink->name, 1);
        x.name = x.zrName = std::string(shortName).substr(0, 15);
      } else {
        x.zrName = x.name;
      }
    }
    // The screen as the ink has it (-1 for an ink without a screen of its own).
    x.frequency = ink->lineature;
    x.angle = ink->angle;
    std::int32_t dot = ink->dot_shape;
    if (o.roundScreens) {
      x.frequency = XMPDocBuilder_RoundScreen(x.frequency);
      x.angle = XMPDocBuilder_RoundScreen(x.angle);
      if (dot > 255) dot = 0;
    }
    if (dot > 0) {
      char dotName[IOB_kDotShapeNameSize];
      x.dotShape = IOB_DotShapeName(static_cast<QX_TUInt32>(dot), dotName);
    }
    const float* display = INK_get_rgb(ink);
    x.red = display ? display[0] : ink->rgb[0];
    x.green = display ? display[1] : ink->rgb[1];
    x.blue = display ? display[2] : ink->rgb[2];
    double rgb[3];
    if (BookRgb(ink, rgb)) {
      x.red = rgb[0];
      x.green = rgb[1];
      x.blue = rgb[2];
    }
    x.attribute = omask ? "omask" : KindText(ink);
    if (o.coverageArea) {
      x.hasCoverage = true;
      take(ink, x.coverageMm2, x.coveragePct);
    }
    if (ink->method && *ink->method) x.printingMethod = ink->method;
    b.inkNumbers[ink] = static_cast<std::int32_t>(list.size()) + 1;
    list.push_back(x);
  }
  std::free(areas);
  b.meta->WriteInks(list, o.exportMode != 1);
}

bool XMPDocBuilder_SameInks(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) { return a == b; }

std::vector<std::int32_t> XMPDocBuilder_PageInks(XMPDocBuilder& b, OBJ* page) {
  INKDB_clear_marks();
  // Objects tagged to be left out of the ink count are skipped; a blend that needs the process
  // inks marks them.
  if (page && OBJ_paint_usage_except(page, TAG_name_id("QUOR.IgnoreInks"))) INKDB_for_process_inks(&INK_mark_in_use);
  std::vector<std::int32_t> numbers;
  for (INK* ink : TableInks(true)) {
    if (b.options.skipTechnicalInks && ink->type == INK_TYPE_TECHNICAL) continue;
    const auto at = b.inkNumbers.find(ink);
    if (at != b.inkNumbers.end()) numbers.push_back(at->second);
  }
  return numbers;
}

void XMPDocBuilder_AddPageRange(std::vector<XMPPageRange>& ranges, std::size_t runStart, std::int32_t index,
                                std::vector<std::int32_t> inks) {
  if (ranges.size() > runStart && ranges.back().end == index - 1 && XMPDocBuilder_SameInks(ranges.back().inks, inks)) {
    ranges.back().end = index;
    return;
  }
  XMPPageRange r;
  r.start = r.end = index;
  r.inks = std::move(inks);
  ranges.push_back(std::move(r));
}

void XMPDocBuilder_PageRun(XMPDocBuilder& b, const std::vector<OBJ*>& run, std::int32_t firstIndex,
                           std::vector<XMPPageRange>& ranges) {
  const std::size_t runStart = ranges.size();
  for (std::size_t i = 0; i < run.size(); ++i)
    XMPDocBuilder_AddPageRange(ranges, runStart, firstIndex + static_cast<std::int32_t>(i),
                               XMPDocBuilder_PageInks(b, run[i]));
}

void XMPDocBuilder_PageList(XMPDocBuilder& b, OBJ* doc) {
  const XMPDocOptions& o = b.options;
  const std::vector<OBJ*> pages = Pages(doc);
  std::vector<XMPPageRange> ranges;
  std::int32_t counted = 0;
  std::int32_t start = pages.empty() ? 0 : PAGE_get_number(pages.front());
  if (Ranged(o)) {
    for (int i = 0; i < o.pageRangeCount && i < 100; ++i) {
      std::vector<OBJ*> run;
      for (OBJ* p : pages) {
        const int n = PAGE_get_number(p);
        if (n > o.lastPage[i]) break;
        if (n >= o.firstPage[i]) run.push_back(p);
      }
      XMPDocBuilder_PageRun(b, run, counted, ranges);
      counted += static_cast<std::int32_t>(run.size());
    }
    start = o.firstPage[0];
  } else {
    XMPDocBuilder_PageRun(b, pages, 0, ranges);
    counted = static_cast<std::int32_t>(pages.size());
  }
  b.meta->WriteNrPages(counted);
  b.meta->WriteStartLogPage(start);
  if (!ranges.empty()) b.meta->WritePageList(ranges);
}

namespace {

struct PreripWalk {
  bool found = false;
  std::unordered_set<const void*> walking;
};

// Whether an attribute's paint asks for more than the processor renders: a paint of a kind
// above 14 (the kernel's blend-mode byte of 15 or more, as its paint passes report it), or a
// library vignette whose contents use an ink that is not a process ink.
bool PreripReference(const PAINTREF* ref);
bool PreripPaint(ATTR* entry) { return PreripReference(ATTR_get_paint_ref(entry)); }

bool PreripReference(const PAINTREF* ref) {
  if (!ref) return false;
  if ((ref->flags & 0xff) > 14) return true;
  const VIG* vignette = static_cast<const VIG*>(ref->vignette);
  return vignette && VIG_get_library_definition(vignette) && XMPDocBuilder_MarkVignetteInks(vignette);
}

int PreripVisit(OBJ* object, void* data) {
  auto& w = *static_cast<PreripWalk*>(data);
  if (w.found || !object) return 1;
  // The object's own selection record (its own paint reference) counts as its attributes do.
  if (OBJ_has_own_selection(object) && PreripReference(object->group)) w.found = true;
  for (ATTR* a = object->attributes; a && !w.found; a = a->next) {
    if (PreripPaint(a)) w.found = true;
    for (ATTR* sub = ATTR_sub_attributes(a); sub && !w.found; sub = sub->next)
      if (PreripPaint(sub)) w.found = true;
  }
  if (w.found) return 1;
  if (OBJ_is_dynobj(object)) {
    // A dynamic object counts by its expansion.
    OBJ* expansion = reinterpret_cast<DYNOBJ*>(object)->content;
    if (expansion && w.walking.insert(object).second) {
      OBJ_for_all(&PreripVisit, expansion, &w);
      w.walking.erase(object);
    }
    return 1;
  }
  if (!OBJ_is_refobj(object)) return 1;
  OBJ* def = REFOBJ_of(object)->definition;
  if (!def || !OBJ_is_libdef(def)) return 1;
  if (OBJ* xlib = XLIBDEF_xlib(def)) {
    // A placed file of an unknown format version, or one newer than the processor's.
    const int version = XLIB_grs_version(xlib);
    if (version == 0 || std::abs(version) > 700) w.found = true;
    return 1;
  }
  if (LIBDEF_of(def)->contents && w.walking.insert(def).second) {
    OBJ_for_all(&PreripVisit, LIBDEF_of(def)->contents, &w);
    w.walking.erase(def);
  }
  return 1;
}

}  // namespace

bool XMPDocBuilder_MarkVignetteInks(const VIG* vignette) {
  OBJ* contents = vignette ? VIG_get_library_contents(vignette) : nullptr;
  if (!contents) return false;
  INKDB_clear_marks();
  OBJ_paint_usage_default(contents);
  for (INK* ink : TableInks(true))
    if (!INK_process_index(ink, 0)) return true;
  return false;
}

bool XMPDocBuilder_PreripCheck(OBJ* doc) {
  PreripWalk w;
  OBJ_for_all(&PreripVisit, doc, &w);
  return w.found;
}

void XMPDocBuilder_DrumvexVersion(XMPDocBuilder& b, OBJ* doc) {
  if (b.options.drumvexVersion > 0) {
    b.meta->WriteDrumvexVersion(std::to_string(b.options.drumvexVersion));
  } else if (b.options.exportMode != 1) {
    if (XMPDocBuilder_PreripCheck(doc)) {
      if (std::getenv("QUOR_DEBUG")) QX_MessageInfo("DEBUG : Document Needs Preripping on Drumvex 7");
      b.meta->WriteDrumvexVersion("undetermined");
    } else {
      b.meta->WriteDrumvexVersion("700");
    }
  }
}

void XMPDocBuilder_Sizes(XMPDocBuilder& b, OBJ* doc) {
  const std::vector<OBJ*> pages = Pages(doc);
  if (!PagesDiffer(doc)) {
    XMPSizes sizes;
    DOC_get_page_size(doc, &sizes.hsize, &sizes.vsize);
    DOC_get_margins(doc, &sizes.margtop, &sizes.margbot, &sizes.margleft, &sizes.margright);
    double shrinkV = 0, shrinkH = 0;
    DOC_get_shrink(doc, &shrinkV, &shrinkH);
    sizes.vshrink = shrinkV + 1.0;
    sizes.hshrink = shrinkH + 1.0;
    sizes.readerSpread = DOC_get_rsp(doc) != 0;
    b.meta->WriteSizes(sizes);
    return;
  }
  if (!IO_get_allow_different_page_sizes()) return;
  std::vector<XMPPageSizeRange> ranges;
  Geometry current{};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Geometry g = PageGeometry(doc, pages[i]);
    if (!ranges.empty() && SameGeometry(current, g)) {
      ranges.back().end = static_cast<std::int32_t>(i);
      continue;
    }
    current = g;
    XMPPageSizeRange s;
    s.start = s.end = static_cast<std::int32_t>(i);
    s.vsize = g.vsize;
    s.hsize = g.hsize;
    s.margtop = g.top;
    s.margbot = g.bottom;
    s.margleft = g.left;
    s.margright = g.right;
    ranges.push_back(s);
  }
  b.meta->WritePageSizeList(ranges);
}

void XMPDocBuilder_Basic(XMPDocBuilder& b, OBJ* doc) {
  char now[32];
  XMPDocBuilder_DateNow(now);
  XMPBasic basic;
  const char* stored = DOC_get_property(doc, "XMP", "CreateDate");
  basic.createDate = !b.options.createDateNow && stored && *stored ? stored : now;
  basic.metadataDate = basic.modifyDate = now;
  basic.creatorTool = CreatorTool();
  if (const char* description = DOC_get_property(doc, "XMP", "Description")) {
    std::string text = description;
    for (char& c : text)
      if (c == '|') c = '\n';
    basic.description = Utf8(text);
  }
  // The colour profile: the document's print process from the colour database, else untagged.
  XMPColorProfile profile;
  const int kind = DOC_profile_kind(doc);
  static const char* const kLocations[] = {"Untagged", "PDFOutputIntent", "ZREmbedded", "ZRDatabase"};
  profile.location = kind >= 0 && kind <= 3 ? kLocations[kind] : "Untagged";
  if (kind > 0) {
    const char* name = DOC_profile_name(doc);
    profile.name = name ? name : "";
    const char* description = DOC_profile_description(doc);
    profile.description = description && *description ? description : profile.name;
  }
  b.meta->WriteColorProfile(profile);
  b.meta->WriteBasic(basic);
  if (b.options.ownFileAsDerivedFrom) {
    XMPExtRef from;
    const std::string file = DocumentFile(doc, false);
    if (file.empty()) {
      from.instanceID = "untitled";
      b.meta->WriteDerivedFrom(from);
    } else if (!Fits(file)) {
      // A cut path would name another file, and "untitled" would deny it has one.
      TooLong("Document file", file);
    } else {
      from.instanceID = Portable(file, b.referenceFolder);
      from.renditionClass = XMPDocBuilder_MimeType(file.c_str(), 0);
      b.meta->WriteDerivedFrom(from);
    }
  }
}

void XMPDocBuilder_Comments(XMPDocBuilder& b, OBJ* doc) {
  XMPComments c;
  c.modifyDate = "now";
  const char* user = DOC_get_user_name(doc);
  if (!user || !*user) user = std::getenv("USERNAME");
  c.modifier = user ? std::string(user).substr(0, 64) : std::string();
  c.version = std::to_string(DOC_get_revision(doc));
  b.meta->WriteComments(c);
}

// The normal layers of a document of one page.
void XMPDocBuilder_Layers(XMPDocBuilder& b, OBJ* doc) {
  const std::vector<OBJ*> pages = Pages(doc);
  if (pages.size() != 1) return;
  std::vector<XMPLayer> layers;
  for (OBJ* l = pages[0]->first_child; l; l = l->next) {
    if (!OBJ_is_layer(l) || LAYER_of(l)->kind != 0) continue;
    XMPLayer x;
    const char* name = OBJ_get_name(l);
    x.name = name ? Utf8(name) : std::string();
    if (x.name.size() > 1023) {
      // Cut at 1023 bytes without splitting a character.
      std::size_t n = 1023;
      while (n > 0 && (static_cast<unsigned char>(x.name[n]) & 0xC0) == 0x80) --n;
      x.name.resize(n);
    }
    // From the layer's object flags: printable when not marked non-printing and visible
    // (OBJ_VISIBLE, bit 0), locked when not selectable (OBJ_SELECTABLE, bit 1, clear).
    x.printable = LAYER_is_printable(l) != 0 && (l->flags & OBJ_VISIBLE) != 0;
    x.locked = LAYER_is_locked(l) != 0;
    layers.push_back(x);
  }
  if (!layers.empty()) b.meta->WriteLayers(layers);
}

void XMPDocBuilder_JobRef(XMPDocBuilder& b) {
  if (std::getenv("QX_SERVER")) b.meta->WriteJobRef(XMPJobRef{});
}

void XMPDocBuilder_WalkDocument(XMPDocBuilder& b, OBJ* doc) {
  const XMPDocOptions& o = b.options;
  if (Ranged(o)) {
    // A page in two ranges is walked twice.
    for (int i = 0; i < o.pageRangeCount && i < 100; ++i)
      for (OBJ* p : Pages(doc))
        if (PageInRange(o, i, PAGE_get_number(p))) OBJ_for_all(&XMPDocBuilder_WalkObject, p, &b);
  } else {
    OBJ_for_all(&XMPDocBuilder_WalkObject, doc, &b);
  }
  if (!o.includeSecondTree) return;
  // The second tree holds the document's definitions. Placed files are listed where a
  // reference places them (their own references are theirs). A definition that something
  // places is counted with each placement, on the pages walked: walking its contents here
  // again would count every file and font in them once more than they are placed, and would
  // list, for a page selection, what only other pages place. The definitions nothing places
  // are the ones this walk adds.
  if (OBJ* second = DOC_second_tree(doc))
    for (OBJ* c = second->first_child; c; c = c->next) {
      if (OBJ_is_libdef(c) && (LIBDEF_is_external(c) || LIBDEF_of(c)->references > 0 || b.walkedDefinitions.count(c)))
        continue;
      if (OBJ_is_libdef(c)) b.walkedDefinitions.insert(c);
      OBJ_for_all(&XMPDocBuilder_WalkObject, c, &b);
    }
}

void XMPDocBuilder_InkProperties(XMPDocBuilder& b) {
  std::vector<XMPInkProperty> properties;
  for (INK* ink : TableInks(false)) {
    XMPInkProperty p;
    char display[256];
    INK_display_name(ink, display);
    p.name = display;
    if (ink->book) p.book = INKDB_book_name(ink->book);
    p.type = KindText(ink);
    // Every entry names a printing method; an ink without one says so.
    p.printingMethod = ink->method && *ink->method ? ink->method : "unknown";
    properties.push_back(p);
  }
  b.meta->WriteInkProperties(properties);
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Extension(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  return dot ? Lower(dot) : std::string();
}

// Fonts of one text object.
void TextFonts(XMPDocBuilder& b, OBJ* text, int origin) {
  const int n = CTXT_item_count(text);
  std::int32_t last = 0;
  for (int i = 0; i < n; ++i) {
    const TXT_ITEM* item = CTXT_item(text, i);
    if (!item || !TXT_is_glyph(*item) || item->font == last) continue;
    last = item->font;
    XMPDocBuilder_AddFont(b, item->font, origin);
  }
}

int TextOfExpansion(OBJ* object, void* builder) {
  if (object && OBJ_is_textobj(object)) TextFonts(*static_cast<XMPDocBuilder*>(builder), object, kXMPFontFromOther);
  return 1;
}

// The files that the attributes (and their sub-attributes) of an object refer to: pattern
// files, and the images of image vignettes. An attribute gives the address of its definition
// slot.
void AttributeFiles(XMPDocBuilder& b, OBJ* object) {
  auto visit = [&](ATTR* entry) {
    void** slot = static_cast<void**>(ATTR_get_definition_ref(entry));
    OBJ* def = slot ? static_cast<OBJ*>(*slot) : nullptr;
    if (def && OBJ_is_patdef(def) && PATDEF_is_external(def))
      XMPDocBuilder_AddReference(b, PATDEF_of(def)->file_path, "graphic", 0, -1);
    const PAINTREF* ref = ATTR_get_paint_ref(entry);
    const VIG* vignette = ref ? static_cast<const VIG*>(ref->vignette) : nullptr;
    if (vignette && vignette->definition && OBJ_is_ctdef(vignette->definition))
      XMPDocBuilder_AddImageOnce(vignette->definition, b);
    // A library vignette's contents are walked as the definition's at a reference.
    OBJ* library = vignette ? VIG_get_library_definition(vignette) : nullptr;
    if (library && LIBDEF_of(library)->contents && b.walking.insert(library).second) {
      b.walkedDefinitions.insert(library);
      OBJ_for_all(&XMPDocBuilder_WalkObject, LIBDEF_of(library)->contents, &b);
      b.walking.erase(library);
    }
  };
  for (ATTR* a = object->attributes; a; a = a->next) {
    visit(a);
    for (ATTR* sub = ATTR_sub_attributes(a); sub; sub = sub->next) visit(sub);
  }
  // The entries of the object's own selection record are treated as the attributes' are.
  if (!OBJ_has_own_selection(object)) return;
  ATTR_VIG_ITER it = OBJ_selection_iter_first(object);
  for (VIG* vignette = nullptr; PAINTREF_vignette_iter_next(&it, &vignette);) {
    if (vignette->definition && OBJ_is_ctdef(vignette->definition)) XMPDocBuilder_AddImageOnce(vignette->definition, b);
    OBJ* library = VIG_get_library_definition(vignette);
    if (library && LIBDEF_of(library)->contents && b.walking.insert(library).second) {
      b.walkedDefinitions.insert(library);
      OBJ_for_all(&XMPDocBuilder_WalkObject, LIBDEF_of(library)->contents, &b);
      b.walking.erase(library);
    }
  }
}

const char* FontType(std::int32_t code) {
  switch (code) {
    case 0:
      return "QX";
    case 1:
      return "Type 1";
    case 2:
      return "CID";
    case 3:
    case 12:
      return "TrueType";
    case 9:
      return "OpenType";
    case 10:
    case 11:
      return "CFF";
    default:
      return "";
  }
}

const char* FontLocation(std::int32_t location) {
  switch (location) {
    case 0:
    case 3:
      return "global";
    case 1:
      return "local";
    case 2:
      return "parent";
    default:
      return "embedded";
  }
}

}  // namespace

void XMPDocBuilder_AddImageOnce(OBJ* def, XMPDocBuilder& b) {
  if (!def || CTDEF_is_internal(def)) return;
  if (!b.imagesSeen.insert(def).second) return;
  // The definition says whether its file is listed apart from other references to it.
  XMPDocBuilder_AddReference(b, CTDEF_of(def)->file_name, "image", 0, CTDEF_get_separate(def));
}

double XMPDocBuilder_RoundScreen(double value) {
  return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
}

void XMPDocBuilder_DateNow(char* out) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  long offset = local.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  const int hours = static_cast<int>(offset / 3600 % 100), minutes = static_cast<int>(offset / 60 % 60);
  char text[64];
  std::snprintf(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", (local.tm_year + 1900) % 10000,
                (local.tm_mon + 1) % 100, local.tm_mday % 100, local.tm_hour % 100, local.tm_min % 100,
                local.tm_sec % 100, sign, hours, minutes);
  std::memcpy(out, text, 32);
  out[31] = 0;
}

bool XMPDocBuilder_SetFolders(XMPDocBuilder& b) {
  const char* job = IO_get_output_folder();
  const char* save = IO_get_save_path();
  const std::string jobFolder = job ? job : "";
  const std::string reference = save && *save ? FolderOf(save) : jobFolder;
  if (!Fits(jobFolder) || !Fits(reference)) {
    TooLong("Folder", Fits(jobFolder) ? reference : jobFolder);
    return false;
  }
  b.jobFolder = jobFolder;
  b.referenceFolder = reference;
  return true;
}

const char* XMPDocBuilder_MimeType(const char* path, int withImages) {
  // One buffer for the process: the next call overwrites it.
  static std::string buffer;
  buffer.clear();
  if (!path) return buffer.c_str();
  const std::string ext = Extension(path);
  const int type = IO_get_file_type(path);
  if (type == 2) {
    buffer = ext == ".grq"   ? "application/grq"
             : ext == ".sta" ? "application/sta"
             : ext == ".pla" ? "application/pla"
                             : "application/grs";
  } else if (type == 17) {
    buffer = "application/pdfsc";
  } else if (type == 19) {
    buffer = "application/pdf";
  } else if (withImages && type == 7) {
    buffer = "image/QX_LP";
  } else if (withImages && type == 8) {
    buffer = "image/QX_CT";
  }
  if (buffer.empty() && withImages && type == 16) {
    // Image files of the other formats are named by the format their reader gives.
    char format[64] = {};
    if (IMG_format_name(path, format, sizeof format) && format[0]) {
      std::string name = format;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      buffer = "image/" + name;
    }
  }
  if (buffer.empty() && !ext.empty()) buffer = "application/" + ext.substr(1);
  return buffer.c_str();
}

const char* XMPDocBuilder_NativeMimeType(const char* path) { return XMPDocBuilder_MimeType(path, 0); }

void XMPDocBuilder_AddReference(XMPDocBuilder& b, const char* path, const char* type, std::int32_t pageNr,
                                std::int32_t separate) {
  if (!path || !*path) return;
  if (!type) type = "graphic";
  const std::string t = type;
  if ((b.options.referenceFilter & 2) && (t == "graphic" || t == "station" || t == "mark")) return;
  if ((b.options.referenceFilter & 1) && t == "image") return;
  if (!Fits(path)) {
    TooLong("Path", path);
    return;
  }
  // Export mode leaves out native LC rasters, unless they are marks. They are known by name, so
  // an LC file that is not (or no longer) there is left out too.
  if (b.options.exportMode && strcasecmp(type, "mark") != 0 && Extension(path) == ".lc" && IO_get_file_kind(path) == 6)
    return;
  std::string mapped = path;
  if (b.options.mapReferencePaths) {
    char buffer[kIO_NameRecord];
    const char* m = IO_call_name_hook(path, buffer);
    if (m && *m) mapped = m;
    if (!Fits(mapped)) {
      TooLong("Path", mapped);
      return;
    }
  }
  const std::string id = Portable(mapped, b.referenceFolder);
  if (!Fits(id)) {
    TooLong("Path", id);
    return;
  }
  if (separate != 1)
    for (XMPExtRef& e : b.extFiles)
      if (strcasecmp(e.instanceID.c_str(), id.c_str()) == 0 && e.pageNr == pageNr) {
        ++e.count;
        return;
      }
  XMPExtRef r;
  r.instanceID = id;
  r.renditionClass = XMPDocBuilder_MimeType(mapped.c_str(), 1);
  r.pageNr = pageNr;
  r.type = t;
  r.count = 1;
  b.extFiles.push_back(r);
}

void XMPDocBuilder_AddFont(XMPDocBuilder& b, std::int32_t font, int origin) {
  auto known = [&](std::int32_t n) {
    for (std::int32_t f : b.fontNumbers)
      if (f == n) return true;
    return false;
  };
  auto record = [&](std::int32_t n) {
    if (b.fontNumbers.size() == b.fontNumbers.capacity()) b.fontNumbers.reserve(b.fontNumbers.size() + 1024);
    b.fontNumbers.push_back(n);
  };
  if (font <= 0 || known(font)) return;
  // While a native file is written only fonts that file can carry are listed.
  std::int32_t mapped = font;
  if (IO_save_depth() > 0) {
    if (!b.options.includeSecondTree) {
      if (origin == kXMPFontFromText) return;
      if (!CTXT_font_usable(font, b.options.exportMode == 1 ? 1 : 2)) return;
    } else if (!CTXT_font_usable(font, 0)) {
      return;
    }
    // The fonts met elsewhere than in texts (those of dynamic objects' expansions) are listed
    // as the job's copy of them, which the job's font database then holds. A font that cannot
    // be copied (no job folder, a font the database does not know) keeps its own number.
    if (origin != kXMPFontFromText) {
      const std::int32_t job = fontdb_map_to_job(1, b.jobFolder.c_str(), font);
      if (job > 0 && job != font) {
        mapped = job;
        fontdb_flush(1, b.jobFolder.c_str());
      }
    }
  }
  record(font);
  if (mapped != font) {
    if (known(mapped)) return;
    record(mapped);
    font = mapped;
  }
  FontGUIInfo gui{};
  FontInfo info{};
  if (fontdb_getGUIInfo(font, b.jobFolder.empty() ? nullptr : b.jobFolder.c_str(), &gui) < 0 ||
      fontdb_getFontInfo(font, &info) < 0)
    return;
  std::vector<char> spec(FONTDB_SPEC_SIZE, 0);
  if (fontdb_getFontSpec(font, b.referenceFolder.empty() ? nullptr : b.referenceFolder.c_str(), 2, spec.data()) < 0 ||
      !spec[0]) {
    QX_MessageWarning("Cant get FontSpec for %s", info.name);
    return;
  }
  spec.back() = 0;
  const std::string file = spec.data();
  if (!Fits(file)) {
    TooLong("Font file", file);
    return;
  }
  XMPFont f;
  f.name = info.name;
  f.type = FontType(gui.typeCode);
  f.protection = false;
  f.location = FontLocation(gui.location);
  f.fontFile = file;
  b.fonts.push_back(f);
}

int XMPDocBuilder_WalkDynamicText(OBJ* object, void* builder) {
  OBJ* expansion = object && OBJ_is_dynobj(object) ? reinterpret_cast<DYNOBJ*>(object)->content : nullptr;
  if (expansion && builder) OBJ_for_all(&TextOfExpansion, expansion, builder);
  return 1;
}

int XMPDocBuilder_WalkObject(OBJ* object, void* builder) {
  auto& b = *static_cast<XMPDocBuilder*>(builder);
  if (!object) return 1;
  if (OBJ_is_ctobj(object)) {
    XMPDocBuilder_AddImageOnce(CTOBJ_of(object)->definition, b);
  } else if (OBJ_is_refobj(object)) {
    OBJ* def = REFOBJ_of(object)->definition;
    OBJ* xlib = def && OBJ_is_libdef(def) ? XLIBDEF_xlib(def) : nullptr;
    if (xlib) {
      if (XLIB_of(xlib)->contents && !XLIB_of(xlib)->unlisted) {
        const TAG* tag = TAG_find(object, "ExtRefType", nullptr);
        const char* type = tag ? TAG_get_text(tag) : nullptr;
        const int page = XLIB_page_index(xlib);
        XMPDocBuilder_AddReference(b, XLIB_of(xlib)->path, type && *type ? type : "graphic", page > 0 ? page : 0, -1);
      }
    } else if (def && OBJ_is_libdef(def) && LIBDEF_of(def)->contents && b.walking.insert(def).second) {
      // A definition's contents are walked at each reference; one that holds itself ends.
      b.walkedDefinitions.insert(def);
      OBJ_for_all(&XMPDocBuilder_WalkObject, LIBDEF_of(def)->contents, &b);
      b.walking.erase(def);
    }
  } else if (OBJ_is_patdef(object)) {
    if (PATDEF_is_external(object)) XMPDocBuilder_AddReference(b, PATDEF_of(object)->file_path, "graphic", 0, -1);
  } else if (OBJ_is_textobj(object)) {
    TextFonts(b, object, kXMPFontFromText);
  } else if (TXE_is_text_engine_object(object)) {
    // A text of the outside text engine (the reserved class): its fonts are those of its
    // conversion into a kernel text.
    if (OBJ* converted = TXT_convert_to_object(object)) {
      TextFonts(b, converted, kXMPFontFromOther);
      OBJ_delete(&converted);
    }
  } else if (OBJ_is_dynobj(object)) {
    XMPDocBuilder_WalkDynamicText(object, &b);
  }
  AttributeFiles(b, object);
  return 1;
}

XMPJobMeta* XMPSuite_CreateForDocument(OBJ* document, const XMPDocOptions* options) {
  auto* meta = new XMPJobMeta();
  if (!document) return meta;
  XMPDocBuilder b;
  b.meta = meta;
  if (options) b.options = *options;
  XMPJobMeta* source = nullptr;
  if (const char* packet = DOC_get_metadata_packet(document)) {
    source = new XMPJobMeta();
    if (!source->ParseFromBuffer(packet) || !source->HasMetadata()) {
      delete source;
      source = nullptr;
    }
  }
  struct Source {
    XMPJobMeta*& meta;
    ~Source() { delete meta; }
  } ownSource{source};
  if (PagesDiffer(document) && !IO_get_allow_different_page_sizes()) {
    // Pages of different sizes that may not be: only the basic properties, the profile and
    // the derived-from reference, into the source ticket's toolkit object when there is one.
    if (source) *meta = *source;
    XMPDocBuilder_SetFolders(b);
    XMPDocBuilder_Basic(b, document);
    return meta;
  }
  XMPDocBuilder_SetFolders(b);
  std::vector<INK*> chosen;
  if (b.options.usedInksOnly) {
    INKDB_clear_marks();
    if (Ranged(b.options)) {
      const int ignore = TAG_name_id("QUOR.IgnoreInks");
      for (OBJ* p : Pages(document))
        if (PageInRanges(b.options, PAGE_get_number(p)) && OBJ_paint_usage_except(p, ignore))
          INKDB_for_process_inks(&INK_mark_in_use);
    } else if (OBJ_paint_usage_except(document, TAG_name_id("QUOR.IgnoreInks"))) {
      INKDB_for_process_inks(&INK_mark_in_use);
    }
    chosen = TableInks(true);
  } else {
    chosen = TableInks(false);
  }
  XMPDocBuilder_InkList(b, document, chosen);
  XMPDocBuilder_PageList(b, document);
  XMPDocBuilder_DrumvexVersion(b, document);
  XMPDocBuilder_Sizes(b, document);
  XMPDocBuilder_Basic(b, document);
  XMPDocBuilder_Comments(b, document);
  XMPDocBuilder_JobRef(b);
  XMPDocBuilder_Layers(b, document);
  XMPDocBuilder_WalkDocument(b, document);
  if (DOC_get_screen_registration(document) > 1) meta->WriteScreenReg(true);
  if (!b.cadRegistration.instanceID.empty()) meta->WriteCADRegistration(b.cadRegistration);
  meta->WriteCADFiles(b.cadFiles);
  meta->WriteExtFiles(b.extFiles);
  meta->WriteTarnodes(b.tarnodes);
  meta->WriteFonts(b.fonts);
  meta->WriteRepeats(b.repeats);
  meta->WriteSurfaces(b.surfaces);
  if (b.options.mergeSourceMetadata && source) {
    XMPDynamicContent sources;
    if (source->ReadDataSources(sources)) meta->WriteDataSources(sources);
    std::vector<XMPSurface> surfaces;
    if (b.surfaces.empty() && source->ReadSurfaces(surfaces)) meta->WriteSurfaces(surfaces);
    // What the copy cannot take is left out; the ticket stands without it. The copy raises the
    // toolkit's errors (an item whose property is itself left out, a property of another form);
    // they end the copy and nothing more.
    try {
      meta->CopyForeignProperties(*source);
    } catch (const XMP_Error&) {
    }
  }
  return meta;
}

std::int32_t XMPSuite_UpdateForDocument(OBJ* document, XMPJobMeta* meta, const XMPDocOptions* options) {
  if (!document || !meta) return 1;
  XMPDocBuilder b;
  b.meta = meta;
  if (options) b.options = *options;
  XMPDocBuilder_SetFolders(b);
  // The derived-from reference names the document's file only while the job has a type (the
  // document was loaded or saved as a file); its stored path, when it has one, is that file.
  const char* jobType = IO_get_document_type();
  const std::string file = jobType && *jobType ? DocumentFile(document, true) : std::string();
  if (!file.empty() && !Fits(file)) TooLong("Document file", file);
  if (!file.empty() && Fits(file)) {
    XMPExtRef from;
    from.instanceID = Portable(file, std::string());
    from.renditionClass = XMPDocBuilder_MimeType(file.c_str(), 0);
    meta->WriteDerivedFrom(from);
  }
  XMPDocBuilder_JobRef(b);
  XMPBasic basic;
  meta->ReadBasic(basic);
  basic.creatorTool = CreatorTool();
  meta->WriteBasic(basic);
  if (b.options.coverageArea) XMPDocBuilder_InkList(b, document, TableInks(false));
  XMPDocBuilder_InkProperties(b);
  return 1;
}

XMPJobMeta* XMPDocBuilder_ReadRealData(const char* path) {
  if (!path || !*path) return nullptr;
  if (std::strlen(path) >= kXMPDoc_PathMax) {
    TooLong("Path", path);
    return nullptr;
  }
  std::printf("Reading Real Data From %s\n", path);
  std::fflush(stdout);
  OBJ* doc = KRN_current_document();
  OBJ* xlib = XLIB_find_by_path(doc, path);
  OBJ* own = nullptr;
  if (!xlib) xlib = own = XLIB_new(path, 1);
  if (!xlib) return nullptr;
  if (!XLIB_of(xlib)->contents) XLIB_load(xlib, 1);
  XMPJobMeta* meta = nullptr;
  if (OBJ* contents = XLIB_of(xlib)->contents) {
    XMPDocBuilder b;
    XMPDocBuilder_SetFolders(b);
    OBJ_for_all(&XMPDocBuilder_WalkObject, contents, &b);
    meta = new XMPJobMeta();
    meta->WriteCADFiles(b.cadFiles);
    meta->WriteExtFiles(b.extFiles);
    meta->WriteTarnodes(b.tarnodes);
    meta->WriteFonts(b.fonts);
    meta->WriteRepeats(b.repeats);
    meta->WriteSurfaces(b.surfaces);
  }
  if (own) OBJ_delete(&own);
  return meta;
}
