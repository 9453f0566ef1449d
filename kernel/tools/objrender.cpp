// The object traversal and the class draw operations. One walker serves the plain and the
// selective traversal: the selective rules only add tests. The walk recurses along the object
// tree (documents are a few levels deep; the render stack bounds nested renders).
#include "tools/objrender.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQContour.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/bmpcomp.h"
#include "compositing/compo.h"
#include "compositing/cttools.h"
#include "compositing/cvscan.h"
#include "compositing/dbtrafo.h"
#include "compositing/ict.h"
#include "compositing/mask.h"
#include "compositing/patrender.h"
#include "compositing/rgbacomp.h"
#include "compositing/vigeval.h"
#include "compositing/vigstack.h"
#include "compositing/visu.h"
#include "compositing/worktime.h"
#include "compositing/xlibvisu.h"
#include "containers/rgblut.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "geometry/cnotools.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/bxo.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/libobj.h"
#include "model/tags.h"
#include "containers/darray.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/xlib.h"
#include "tools/attrtools.h"
#include "tools/contour.h"
#include "tools/dcache.h"
#include "tools/glyphcache.h"
#include "tools/imgdraw.h"
#include "tools/objgroup.h"
#include "tools/objtools.h"
#include "tools/render_state.h"
#include "tools/rendercontext.h"
#include "tools/selection.h"
#include "tools/solid.h"

// The children of the large containers of one render by bands of output rows (objrender.h).
struct RENDER_BAND_INDEX {
  int firstRow = 0, endRow = 0, binRows = 1;
  struct Children {
    std::uint64_t serial = 0;  // the document's change serial the entry was made at
    LWQ_TMatrix device{};      // the device transform and the output quality of its boxes
    int quality = 0;
    bool indexed = false;                          // false: too few children, walked as they are
    std::vector<OBJ*> order;                       // the children that can draw in the rows, in paint order
    std::vector<std::vector<std::uint32_t>> bins;  // per bin, positions in order, ascending
  };
  std::unordered_map<const OBJ*, Children> containers;
  // Set by RENDER_settle_for_bands: the entries are made, and the bands only read them (a
  // container without an entry, or whose entry is out of date, is walked as it is).
  bool settled = false;
  bool bandsSafe = false;  // the settled render meets nothing the bands would still make
  std::uint64_t serialSettled = 0;
};

namespace {

constexpr const char* kModule = "objrender";

RENDER_CLASS_OPS gOps[kCLS_MaxClasses + 1];
RENDER_IMAGE_HOOKS gImages{};
bool gInstalled = false;
int gAlternateMode = 0;
ATTR* gBlackFill = nullptr;
std::unordered_map<void*, ATTR*>& InkFills() {
  static std::unordered_map<void*, ATTR*> fills;
  return fills;
}

bool Stop() { return WT_get_progress_hook() != 0; }

// Restores the inside-definition flag on every path.
struct InsideDefinition {
  int previous;
  InsideDefinition() : previous(RENDER_set_inside_definition(1)) {}
  ~InsideDefinition() { RENDER_set_inside_definition(previous); }
};

template <typename F>
void ForAttributesLastToFirst(OBJ* o, F f) {
  OBJ_ITER it{};
  OBJ_attr_iter_last(&it, o);
  ATTR* a = nullptr;
  while (ATTR_iter_next(&it, &a)) {
    if (Stop()) return;
    if (!f(a)) return;
  }
}

template <typename F>
void ForChildrenLastToFirst(OBJ* o, F f) {
  OBJ_ITER it{};
  OBJ_child_iter_last(&it, o);
  OBJ* c = nullptr;
  while (OBJ_child_iter_next(&it, &c)) {
    if (Stop()) return;
    if (!f(c)) return;
  }
}

bool HasAttribute(OBJ* o, ATTR* a) {
  if (!a) return false;
  for (ATTR* x = OBJ_get_attributes(o); x; x = x->next)
    if (x == a) return true;
  return false;
}

// The object the target names: the target object, else the target attribute's owner.
OBJ* TargetObject() {
  const RENDER_TARGETING* t = RENDER_targeting();
  if (t->object) return t->object;
  return t->attribute ? ATTR_get_owner(t->attribute) : nullptr;
}

bool ContainsTarget(OBJ* o) {
  OBJ* t = TargetObject();
  return t && OBJ_contains(o, t);
}

// Whether the selective rules let the object draw (the filter is asked by the caller).
bool SelectionAllows(OBJ* o) {
  const RENDER_TARGETING* t = RENDER_targeting();
  if (!t->subtreeOnly && !t->selectionFilter) return true;
  OBJ* target = TargetObject();
  if (t->subtreeOnly && target && (OBJ_contains(o, target) || OBJ_contains(target, o))) return true;
  if (t->selectionFilter == 1 && OBJ_selection_test1(o)) return true;
  if (t->selectionFilter == 2 && OBJ_selection_test2(o)) return true;
  return false;
}

bool FilterAccepts(OBJ* o, ATTR* a) {
  const RENDER_TARGETING* t = RENDER_targeting();
  return !t->filter || t->filter(o, a, t->filterData) != 0;
}

// The box of what the object draws, for the device window test; false for objects that always
// pass the test (pages, layers, guides, documents, and objects without a box).
bool DrawnBox(OBJ* o, LWQ_FBox* box) {
  if (OBJ_is_page(o) || OBJ_is_layer(o) || OBJ_is_guide(o) || OBJ_is_document(o)) return false;
  if (!BOX_get_bbox(box, o) || box->xmin > box->xmax || box->ymin > box->ymax) return false;
  // Strokes reach beyond the path: the object's own, and those of the objects inside a
  // container (whose group, an opacity say, is bounded by this box).
  double reach = 0;
  for (ATTR* a = OBJ_get_attributes(o); a; a = a->next) reach = std::max(reach, ATTR_stroke_extent(a));
  if (reach > 0) {
    box->xmin = float(box->xmin - reach);
    box->ymin = float(box->ymin - reach);
    box->xmax = float(box->xmax + reach);
    box->ymax = float(box->ymax + reach);
  }
  // A container's children are bounded with their strokes' reach, not their exact stroked
  // outlines: the test only has to hold everything the object draws, and stroking every child
  // to find its outline cost a stroke of each path on every render (and on every band of one).
  if (!OBJ_is_leaf(o)) {
    LWQ_FBox stroked;
    if (OBJ_box(o, RENDER_output_quality(), &stroked, 0)) LWQ_BoxUnion(box, box, &stroked);
  }
  return true;
}

// The device window test: 2 for objects that always pass, 1 when the box touches the window,
// 0 outside; the box in scan pixels.
int WindowTest(OBJ* o, int* y0, int* y1, int* x0, int* x1) {
  *y0 = *x0 = INT_MIN / 4;
  *y1 = *x1 = INT_MAX / 4;
  LWQ_FBox box;
  if (!DrawnBox(o, &box)) return 2;
  int r0, r1, c0, c1;
  if (!COMPO_content_box_classify(0, &box, &r0, &r1, &c0, &c1)) return 0;
  const int s = COMPO_get_aa_shift();
  *y0 = r0 << s;
  *y1 = r1 << s;
  *x0 = c0 << s;
  *x1 = c1 << s;
  return 1;
}

bool HasDrawableContent(OBJ* o) {
  if (OBJ_is_leaf(o)) return !OBJ_is_empty(o) || OBJ_accepts_attributes(o);
  return OBJ_first_child(o) != nullptr || OBJ_is_page(o) || OBJ_is_document(o);
}

void Visit(OBJ* o);

// While paths are scanned painting every pixel they touch, the fills of glyph outlines (text,
// and paths made of its outlines) still take the pixels whose centres they hold: aliased
// output fills paths by the pixels they touch and glyphs by pixel centres, and a stem that
// took every pixel it touches would come out up to a pixel heavier. Strokes keep the mode.
// The fills sample centres with dropout control, as aliased glyph rasterisers do: a stem or a
// serif thinner than a pixel keeps a pixel instead of falling between two pixel centres. The
// glyphs of a text stand with their origins on whole pixels meanwhile (TEXT_draw).
// The render context's part of this unit: the band index set for the render and how many glyph
// fills are scanning by pixel centres.
struct ObjectRenderPart {
  RENDER_BAND_INDEX* bandIndex = nullptr;
  int alignedGlyphs = 0;
};
ObjectRenderPart& Part() { return RENDER_context_part<ObjectRenderPart>(kRENDER_PartBandIndex); }

class GlyphFillScan {
 public:
  GlyphFillScan(OBJ* o, ATTR* a) {
    if (COMPO_get_scan_mode() != 3 || (a && ATTR_is_strokepaint(a)) || !CTXT_is_text_outline(o)) return;
    saved_ = 3;
    COMPO_set_scan_mode(2);
    dropout_ = CVSCAN_set_dropout(1);
    ++Part().alignedGlyphs;
  }
  ~GlyphFillScan() {
    if (!saved_) return;
    --Part().alignedGlyphs;
    CVSCAN_set_dropout(dropout_);
    COMPO_set_scan_mode(saved_);
  }
  GlyphFillScan(const GlyphFillScan&) = delete;
  GlyphFillScan& operator=(const GlyphFillScan&) = delete;

 private:
  int saved_ = 0;
  int dropout_ = 0;
};

// The attribute loop of a class that draws itself per attribute.
void DrawAttributes(OBJ* o, const RENDER_CLASS_OPS& ops) {
  RENDER_TARGETING* t = RENDER_targeting();
  // A contour object without attributes in a coverage render (a predefined hatch's cell) marks
  // its fill; anywhere else it draws nothing.
  if (!OBJ_get_attributes(o) && RENDER_is_coverage() && OBJ_is_cntobj(o) && ops.draw_with_attribute) {
    if (t->selective) return;
    // A fill of no paint and no owner, for this draw only.
    struct Fill {
      ATTR* a = FILLPAINT_new();
      ~Fill() { ATTR_delete(&a); }
    } fill;
    ops.draw_with_attribute(o, fill.a);
    return;
  }
  const bool selective = t->selective != 0;
  const int index = RENDER_output_quality();
  bool afterTarget = false;
  ForAttributesLastToFirst(o, [&](ATTR* a) {
    if (selective) {
      if (t->stopped) return false;
      if (a == t->attribute) {
        if (t->callback) t->callback(o, a);
        if (t->drawTarget && FilterAccepts(o, a) && !SelectionAllows(o)) {
          // Drawn but for a selection or subtree rule: the loop ends here.
          if (t->stopAtTarget) t->stopped = 1;
          return false;
        }
        if (!(t->drawTarget && FilterAccepts(o, a))) {
          // Not drawn: a render that stops at the target ends here, any other goes on with
          // the attributes after it.
          if (!t->stopAtTarget) return true;
          t->stopped = 1;
          return false;
        }
        afterTarget = true;
      } else if (!FilterAccepts(o, a) || !SelectionAllows(o)) {
        return true;
      }
    }
    OBJ* alternate = nullptr;
    ATTR_get_alternate(a, index, &alternate, 0);
    GlyphFillScan scan(o, a);
    if (alternate) {
      InsideDefinition inside;
      const int subtree = std::exchange(t->subtreeOnly, 0);
      const int selection = std::exchange(t->selectionFilter, 0);
      struct Restore {
        RENDER_TARGETING* t;
        int subtree, selection;
        ~Restore() {
          t->subtreeOnly = subtree;
          t->selectionFilter = selection;
        }
      } restore{t, subtree, selection};
      RENDER_object(alternate);
    } else if (ops.draw_with_attribute) {
      ops.draw_with_attribute(o, a);
    }
    if (selective && afterTarget && t->stopAtTarget) {
      t->stopped = 1;
      return false;
    }
    return true;
  });
}

// ---------------------------------------------------------------- band index

// The band index set for the render: one per render context (the calling thread's render).
RENDER_BAND_INDEX*& CurrentBandIndex() { return Part().bandIndex; }

// Containers with fewer children are walked as they are: their walk costs less than the index.
constexpr int kIndexedChildren = 64;

bool SameMatrix(const LWQ_TMatrix& a, const LWQ_TMatrix& b) {
  return a.tx == b.tx && a.ty == b.ty && a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d;
}

// The index entry of a container's children under the current device transform. Each child
// is placed in the bins of the rows its drawn box reaches, as the window test rounds them. A
// child the window test always passes, a modifier and a child with a mask attribute (whose
// visits act also outside the window) go in every bin. A child whose box gives no rows fails
// every window test and has no visit outside the window that acts (neither a modifier nor a
// mask), so it goes in none, as a child whose rows miss the index's rows.
void BuildChildren(RENDER_BAND_INDEX& index, OBJ* o, RENDER_BAND_INDEX::Children& entry) {
  // Made apart and kept only when whole: a kernel error raised by a box leaves the entry
  // unindexed (the children walked as they are), never a part of the children.
  RENDER_BAND_INDEX::Children made;
  made.serial = OBJ_change_serial();
  COMPO_get_device_transform(&made.device);
  made.quality = RENDER_output_quality();
  entry = made;
  int count = 0;
  for (OBJ* c = OBJ_first_child(o); c && count < kIndexedChildren; c = c->next) ++count;
  if (count < kIndexedChildren) return;
  const int bins = (index.endRow - index.firstRow + index.binRows - 1) / index.binRows;
  made.bins.resize(size_t(bins));
  OBJ_ITER it{};
  OBJ_child_iter_last(&it, o);
  OBJ* c = nullptr;
  while (OBJ_child_iter_next(&it, &c)) {
    int first = 0, last = bins - 1;
    if (!OBJ_is_vigobj(c) && !OBJ_has_mask_attribute(c)) {
      LWQ_FBox box;
      if (DrawnBox(c, &box)) {
        int y0, y1;
        if (!COMPO_content_box_rows(&box, &y0, &y1)) continue;
        y0 = std::max(y0, index.firstRow);
        y1 = std::min(y1, index.endRow);
        if (y0 >= y1) continue;
        first = (y0 - index.firstRow) / index.binRows;
        last = (y1 - 1 - index.firstRow) / index.binRows;
      }
    }
    const auto at = std::uint32_t(made.order.size());
    made.order.push_back(c);
    for (int b = first; b <= last; ++b) made.bins[size_t(b)].push_back(at);
  }
  made.indexed = true;
  entry = std::move(made);
}

// The children of the container that can draw in the current window, in paint order (a copy:
// a nested walk may remake the index's entries); false when the children are to be walked as
// they are.
bool BandChildren(OBJ* o, std::vector<OBJ*>* out) {
  RENDER_BAND_INDEX* index = CurrentBandIndex();
  if (!index || RENDER_targeting()->selective) return false;
  int w0, w1, x0, x1;
  COMPO_get_window(&w0, &w1, &x0, &x1);
  if (w0 < index->firstRow || w1 > index->endRow || w0 >= w1) return false;
  LWQ_TMatrix device;
  COMPO_get_device_transform(&device);
  RENDER_BAND_INDEX::Children* at = nullptr;
  if (index->settled) {
    // Read only: the bands of a settled render may run side by side.
    const auto found = index->containers.find(o);
    if (found == index->containers.end() || found->second.serial != OBJ_change_serial()) return false;
    at = &found->second;
  } else {
    auto [found, made] = index->containers.try_emplace(o);
    at = &found->second;
    if (made || at->serial != OBJ_change_serial()) BuildChildren(*index, o, *at);
  }
  const RENDER_BAND_INDEX::Children& entry = *at;
  if (!entry.indexed || entry.quality != RENDER_output_quality() || !SameMatrix(entry.device, device)) return false;
  const size_t b0 = size_t((w0 - index->firstRow) / index->binRows);
  const size_t b1 = size_t((w1 - 1 - index->firstRow) / index->binRows);
  out->clear();
  if (b0 == b1) {
    for (std::uint32_t at : entry.bins[b0]) out->push_back(entry.order[at]);
    return true;
  }
  std::vector<std::uint32_t> merged;
  for (size_t b = b0; b <= b1; ++b) merged.insert(merged.end(), entry.bins[b].begin(), entry.bins[b].end());
  std::sort(merged.begin(), merged.end());
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  for (std::uint32_t at : merged) out->push_back(entry.order[at]);
  return true;
}

void DrawChildren(OBJ* o) {
  RENDER_TARGETING* t = RENDER_targeting();
  bool maskPushed = false;
  VIGSTACK_ENTRY* mark = VIGSTACK_top();
  struct Restore {
    bool* pushed;
    VIGSTACK_ENTRY* mark;
    ~Restore() {
      if (*pushed) MASK_pop();
      VIGSTACK_pop_to(mark);
    }
  } restore{&maskPushed, mark};
  auto child = [&](OBJ* c) {
    if (t->selective && t->stopped) return false;
    if (!maskPushed && OBJ_has_mask_attribute(c)) {
      MASK_push();
      maskPushed = true;
    }
    Visit(c);
    return !(t->selective && t->stopped);
  };
  std::vector<OBJ*> listed;
  if (!BandChildren(o, &listed)) {
    ForChildrenLastToFirst(o, child);
    return;
  }
  for (OBJ* c : listed) {
    if (Stop()) return;
    if (!child(c)) return;
  }
}

void Visit(OBJ* o) {
  if (!o) return;
  RENDER_TARGETING* t = RENDER_targeting();
  const bool selective = t->selective != 0;
  if (selective && t->stopped) return;
  if (selective && o == t->object && !t->attribute) {
    if (t->callback) t->callback(o, nullptr);
    if (!t->drawTarget) {
      if (t->stopAtTarget) t->stopped = 1;
      return;
    }
  }
  if (OBJ_is_vigobj(o)) {
    if (!selective || FilterAccepts(o, nullptr)) VIGSTACK_push(o);
    // A modifier carrying the target attribute is where a render that stops at the target ends.
    if (selective && t->stopAtTarget && t->attribute && HasAttribute(o, t->attribute)) t->stopped = 1;
    return;
  }
  const int level = COMPO_get_cache_level();
  if (level >= 0 && !OBJ_is_visible_in(o, level)) {
    if (selective && t->stopAtTarget && t->attribute && HasAttribute(o, t->attribute)) t->stopped = 1;
    return;
  }
  if (Stop() || !HasDrawableContent(o)) return;
  const int inside = RENDER_inside_definition();
  int y0, y1, x0, x1;
  const int code = WindowTest(o, &y0, &y1, &x0, &x1);
  if (code == 0) {
    const bool target = selective && ContainsTarget(o);
    if (!(target && t->callback)) {
      if (target && t->stopAtTarget) {
        t->stopped = 1;
        return;
      }
      if (OBJ_has_mask_attribute(o)) {
        RENDER_set_object(o, !inside);
        if (!(selective && RENDER_target_below_top_parent())) MASK_set_empty();
      }
      return;
    }
  }
  PAINTREF* group = nullptr;
  if (o->group && !OBJ_group_ref_is_redundant(o)) group = OBJ_get_group_paint_ref(o, RENDER_output_quality());
  const bool opened = group || RENDER_multi_ink_pending();
  if (opened) RENDER_begin_group(group, x0, x1, y0, y1);
  const RENDER_CLASS_OPS& ops = *RENDER_class_ops(o);
  try {
    if (ops.draw) {
      if (!selective || (FilterAccepts(o, nullptr) && SelectionAllows(o))) {
        RENDER_set_object(o, !inside);
        ops.draw(o, !inside);
      }
    } else if (ops.draw_with_attribute || ops.make_alternate) {
      RENDER_set_object(o, !inside);
      DrawAttributes(o, ops);
    } else if (!OBJ_is_leaf(o)) {
      DrawChildren(o);
    }
  } catch (...) {
    if (opened) {
      RENDER_set_object(o, 0);
      RENDER_end_group(group);
    }
    throw;
  }
  if (opened) {
    RENDER_set_object(o, 0);
    RENDER_end_group(group);
  }
  if (selective && t->stopAtTarget && o == TargetObject() && !t->attribute) t->stopped = 1;
}

// ---------------------------------------------------------------- messages

// Takes the cached ink fill of the key out of the table and frees it. When the key is an ink
// being freed, the fill's SOLID lets go of it first, so that freeing the fill does not release
// the ink a second time.
void DropInkFill(void* key, bool keyIsDying) {
  auto& fills = InkFills();
  auto it = fills.find(key);
  if (it == fills.end()) return;
  // Out of the table first: freeing the attribute sends release messages of its own records,
  // which come back here.
  ATTR* attribute = it->second;
  fills.erase(it);
  if (keyIsDying) {
    const PAINTREF* r = ATTR_get_paint_ref(attribute);
    PAINT* p = r && r->paint ? r->paint->paint : nullptr;
    if (p && PAI_is_solid(p))
      for (int i = 0; i < SOLID_ink_count(p); ++i)
        if (SOLID_ENTRY* e = SOLID_entry(p, i); e && e->ink == key) e->ink = nullptr;
  }
  ATTR_delete(&attribute);
}

void OnRecordReleased(void* record) {
  DropInkFill(record, true);
  RENDER_forget_vignette(record);
}

// The batch form: the same for each record, by its address (the fills' keys, inks and placed
// files, are announced one by one; the views are of vignette paints alone).
void OnRecordsReleased(const KREC_RELEASED* records, std::size_t count) {
  const bool fills = !InkFills().empty();
  const void* vignettes = KRN_classes.vignette;
  for (std::size_t i = 0; i < count; ++i) {
    if (fills) DropInkFill(records[i].record, true);
    if (records[i].cls == vignettes) RENDER_forget_vignette(records[i].record);
  }
}

// ---------------------------------------------------------------- shared drawing helpers

// The glyph origins of the outlines of a shown text ("quortext"/"glyphorigins": per contour
// the offset of its glyph's origin from its start point), when there is one for each contour.
const double* GlyphOrigins(OBJ* o) {
  const TAG* t = TAG_find(o, "quortext", "glyphorigins");
  if (!t || t->kind != TAG_DOUBLES || !t->value.doubles) return nullptr;
  if (DA_count(t->value.doubles) != 2 * CNTOBJ_contour_count(o)) return nullptr;
  return static_cast<const double*>(DA_data(t->value.doubles));
}

// The feed of a contour of a glyph filled in aliased output, moved so that the glyph's origin
// (the contour's start point plus the offset) falls on the corner of a whole device pixel, and
// that corner in scan pixels (origin, when given); false when the contour stays where it is.
bool AlignedFeed(OBJ* c, const double offset[2], const CNT_RENDER_FEED& feed, CNT_RENDER_FEED* out,
                 double* origin = nullptr) {
  if (CNT_is_empty(c) || feed.stroking || !std::isfinite(offset[0]) || !std::isfinite(offset[1])) return false;
  const LWQ_FPoint s = CNT_start_point(c);
  const double ux = s.x + offset[0], uy = s.y + offset[1];
  *out = feed;
  LWQ_TMatrix& m = out->device;
  if (feed.mapping == 0) {
    m = LWQ_TMatrix{0, 0, 1, 0, 0, 1};
    out->mapping = 1;
  }
  double dx, dy;
  if (out->mapping == 2) {
    dx = m.tx + m.a * ux + m.c * uy;
    dy = m.ty + m.b * ux + m.d * uy;
  } else {
    dx = m.tx + m.a * ux;
    dy = m.ty + m.d * uy;
  }
  const double pixel = double(1 << COMPO_get_aa_shift());
  const double ax = std::floor(dx / pixel + 0.5) * pixel, ay = std::floor(dy / pixel + 0.5) * pixel;
  const double mx = ax - dx, my = ay - dy;
  if (!std::isfinite(mx) || !std::isfinite(my)) return false;
  m.tx += mx;
  m.ty += my;
  // The corner itself, a whole number (dx + mx may miss it by a rounding).
  if (origin) {
    origin[0] = ax;
    origin[1] = ay;
  }
  return true;
}

// ---------------------------------------------------------------- glyphs from the coverage cache

// The path of a fill's contours as the renderer's sink receives it, call by call.
struct SinkCall {
  std::uint8_t kind;  // 0 move, 1 line, 2 curve, 3 close, 4 open end
  float p[6];
};
struct SinkRecorder {
  std::vector<SinkCall> calls;
  static void Move(void* d, float x, float y) { static_cast<SinkRecorder*>(d)->calls.push_back({0, {x, y}}); }
  static void Line(void* d, float x, float y) { static_cast<SinkRecorder*>(d)->calls.push_back({1, {x, y}}); }
  static void Curve(void* d, float x1, float y1, float x2, float y2, float x3, float y3) {
    static_cast<SinkRecorder*>(d)->calls.push_back({2, {x1, y1, x2, y2, x3, y3}});
  }
  static void Close(void* d) { static_cast<SinkRecorder*>(d)->calls.push_back({3, {}}); }
  static void EndOpen(void* d) { static_cast<SinkRecorder*>(d)->calls.push_back({4, {}}); }
};

int PointsOf(const SinkCall& c) { return c.kind == 2 ? 3 : c.kind < 2 ? 1 : 0; }

// The recorded calls into a sink, as CNT_output_path makes them.
void Replay(const SinkCall* c, const SinkCall* end, const CNT_PATH_SINK& s) {
  for (; c < end; ++c) switch (c->kind) {
      case 0:
        s.move(s.data, c->p[0], c->p[1]);
        break;
      case 1:
        s.line(s.data, c->p[0], c->p[1]);
        break;
      case 2:
        if (s.curve) s.curve(s.data, c->p[0], c->p[1], c->p[2], c->p[3], c->p[4], c->p[5]);
        break;
      case 3:
        if (s.close) s.close(s.data);
        break;
      default:
        if (s.end_open) s.end_open(s.data);
        break;
    }
}

// The runs of a scan of one shape alone, from its origin (the scan converter's span functions
// take no data: the runs of the scan in progress on this thread).
struct RunCapture {
  std::vector<std::int32_t>* runs;
  std::int64_t row, oy, ox;
};
thread_local RunCapture* tCapture = nullptr;
void CaptureRow(int r) {
  if (tCapture) tCapture->row = r;
}
void CaptureSpan(int a, int b) {
  if (!tCapture) return;
  RunCapture& c = *tCapture;
  c.runs->insert(c.runs->end(), {std::int32_t(c.row - c.oy), std::int32_t(a - c.ox), std::int32_t(b - c.ox)});
}

// Scans the calls alone through the sink (the renderer's, into the scan converter, which holds
// nothing else) under the rule, sampling pixel centres without the dropout control, into runs
// from the origin (oy, ox); within the converter's clip, or the given one (first and end row,
// first and end column) meanwhile.
void ScanAlone(const SinkCall* c, const SinkCall* end, const CNT_PATH_SINK& sink, int rule, std::int64_t oy,
               std::int64_t ox, const int* clip, std::vector<std::int32_t>* runs) {
  struct Clip {
    bool set;
    explicit Clip(const int* box) : set(box != nullptr) {
      if (!set) return;
      CVSCAN_save(0);
      CVSCAN_set_clip(box[0], box[1], box[2], box[3]);
    }
    ~Clip() {
      if (set) CVSCAN_restore(0);
    }
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
  } scope(clip);
  // The progress hook off (a scan it stopped would keep part of the shape); everything back on
  // every path.
  struct Settings {
    int hook, dropout;
    RunCapture* capture;
    ~Settings() {
      CVSCAN_set_dropout(dropout);
      WT_set_progress_hook(hook);
      tCapture = capture;
    }
  } settings{WT_set_progress_hook(0), CVSCAN_set_dropout(0), tCapture};
  RunCapture capture{runs, 0, oy, ox};
  tCapture = &capture;
  Replay(c, end, sink);
  CVSCAN_fill(rule, nullptr, CaptureRow, CaptureSpan, nullptr);
}

// The points of the calls from the origin, x and y.
void OutlineOf(const SinkCall* c, const SinkCall* end, double ox, double oy, std::vector<double>* out) {
  out->clear();
  for (; c < end; ++c)
    for (int k = 0; k < PointsOf(*c); ++k) {
      out->push_back(double(c->p[2 * k]) - ox);
      out->push_back(double(c->p[2 * k + 1]) - oy);
    }
}

// The least distance of a pixel centre (k + 0.5 on both axes) from the outline of the calls
// (points from a whole-pixel origin; each contour closed back to its start, as the renderer's
// sink closes it), at most cap. Curves are measured on a polyline within kGlyphFlatness of them,
// so the outline itself is at least the answer less that far from every centre.
constexpr double kGlyphFlatness = 1.0 / 1024;
// The cache takes glyphs up to this size (scan pixels) on either side.
constexpr double kGlyphSide = 4096;
double CentreMargin(const std::vector<SinkCall>& calls, size_t first, size_t end, double ox, double oy, double cap) {
  double margin = cap;
  auto segment = [&](double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    const double r0 = std::ceil(std::min(y0, y1) - cap - 0.5), r1 = std::floor(std::max(y0, y1) + cap - 0.5);
    const double c0 = std::ceil(std::min(x0, x1) - cap - 0.5), c1 = std::floor(std::max(x0, x1) + cap - 0.5);
    for (double r = r0; r <= r1; ++r)
      for (double c = c0; c <= c1; ++c) {
        const double px = c + 0.5 - x0, py = r + 0.5 - y0;
        const double t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
        margin = std::min(margin, std::hypot(px - t * dx, py - t * dy));
      }
  };
  double sx = 0, sy = 0, x = 0, y = 0;
  bool open = false;
  auto close = [&] {
    if (open && (x != sx || y != sy)) segment(x, y, sx, sy);
    x = sx, y = sy;
    open = false;
  };
  for (size_t i = first; i < end; ++i) {
    const SinkCall& c = calls[i];
    const double p[6] = {c.p[0] - ox, c.p[1] - oy, c.p[2] - ox, c.p[3] - oy, c.p[4] - ox, c.p[5] - oy};
    switch (c.kind) {
      case 0:
        close();
        sx = x = p[0], sy = y = p[1];
        open = true;
        break;
      case 1:
        segment(x, y, p[0], p[1]);
        x = p[0], y = p[1];
        break;
      case 2: {
        // Uniform steps: a cubic is within 3/4 of its larger second difference from its chord,
        // and n steps divide the second differences by n^2.
        const double ax = x - 2 * p[0] + p[2], ay = y - 2 * p[1] + p[3];
        const double bx = p[0] - 2 * p[2] + p[4], by = p[1] - 2 * p[3] + p[5];
        const double d = std::max(std::hypot(ax, ay), std::hypot(bx, by));
        const double steps = std::ceil(std::sqrt(0.75 * d / kGlyphFlatness));
        if (!(steps <= 4096)) return 0.0;
        const int n = std::max(1, int(steps));
        double qx = x, qy = y;
        for (int k = 1; k <= n; ++k) {
          const double t = double(k) / n, u = 1 - t;
          const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
          const double rx = k == n ? p[4] : w0 * x + w1 * p[0] + w2 * p[2] + w3 * p[4];
          const double ry = k == n ? p[5] : w0 * y + w1 * p[1] + w2 * p[3] + w3 * p[5];
          segment(qx, qy, rx, ry);
          qx = rx, qy = ry;
        }
        x = p[4], y = p[5];
        break;
      }
      case 3:
        close();
        break;
      default:
        break;
    }
    if (margin <= 0) return 0.0;
  }
  close();
  return margin;
}

// One shape of the fill: the calls of contours standing on one glyph origin (a glyph), or of a
// contour that stands where it is.
struct Shape {
  size_t first, end;  // its calls
  bool glyph;
  double ox, oy;          // the glyph's origin in scan pixels
  double x0, y0, x1, y1;  // the box of its points
  bool alone = true;      // no other shape of the fill meets its box
};

// The bucket of a shape in the cache: the scan settings, its calls' kinds and its first point
// from its origin to half a pixel (the outlines of one bucket are told apart by their points).
void ShapeKey(const Shape& g, const std::vector<SinkCall>& calls, int rule, std::string* key) {
  key->clear();
  const SinkCall& c = calls[g.first];
  const std::int64_t head[] = {rule, CVSCAN_get_mode(), COMPO_get_aa_shift(),
                               std::int64_t(std::floor(2 * (double(c.p[0]) - g.ox))),
                               std::int64_t(std::floor(2 * (double(c.p[1]) - g.oy)))};
  key->append(reinterpret_cast<const char*>(head), sizeof head);
  for (size_t i = g.first; i < g.end; ++i) key->push_back(char(calls[i].kind));
}

// Sends the glyph contours of a contour object that makes a fill of its own (nothing else is in
// the scan converter, nothing follows before the fill) into the current path, taking the pixels
// of each glyph that stands alone from the render's glyph cache.
//
// The fill's pixels stay those of its contours scanned together. A glyph whose box meets no
// other shape's adds its own pixels and takes none away (every contour is closed: its winding is
// 0 outside its box), and the dropout control finds the same pixels along every centre line
// (the crossings of two such shapes never interleave). Sampling pixel centres, the scan sets the
// centres whose winding number is inside; a kept scan of an outline whose every point is within
// d of this glyph's (from their whole-pixel origins) gives this glyph's pixels when no pixel
// centre lies within d * sqrt(2) of the kept outline: moving each point of a cubic or a line by
// at most d in x and in y moves every point of it by at most that, so no winding number at a
// centre changes. The glyph's contours still go to the dropout control (CVSCAN_set_edges), which
// weighs them with the rest of the fill as before.
//
// False, with nothing sent, when the cache does not apply.
bool OutputGlyphsCached(OBJ* o, const double* origins, const CNT_RENDER_FEED& feed, int keepOrder) {
  RENDER_GLYPH_CACHE* cache = RENDER_glyph_cache();
  const int rule = RENDER_get_fill_rule();
  if (!cache || rule < 0 || rule > 3 || feed.stroking || !feed.path.move || !feed.path.line || CVSCAN_get_mode() != 2 ||
      CVSCAN_has_pending())
    return false;
  cache->Trim();
  // The contours as the sink would receive them, shape by shape.
  SinkRecorder recorder;
  std::vector<Shape> shapes;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, o);
  OBJ* c = nullptr;
  for (int i = 0; CNTOBJ_contour_iter_next(&it, &c); ++i) {
    if (Stop()) {
      RENDER_abort_attribute();
      return true;
    }
    CNT_RENDER_FEED moved;
    double origin[2] = {0, 0};
    const bool glyph = AlignedFeed(c, origins + 2 * i, feed, &moved, origin);
    CNT_RENDER_FEED recording = glyph ? moved : feed;
    recording.path = CNT_PATH_SINK{SinkRecorder::Move,  SinkRecorder::Line,    SinkRecorder::Curve,
                                   SinkRecorder::Close, SinkRecorder::EndOpen, &recorder};
    const size_t first = recorder.calls.size();
    const CNT_RENDER_FEED* previous = CNT_set_render_feed(&recording);
    CNT_output_path(c, 0, keepOrder);
    CNT_set_render_feed(previous);
    const size_t end = recorder.calls.size();
    if (first == end) continue;
    if (glyph && !shapes.empty() && shapes.back().glyph && shapes.back().end == first &&
        shapes.back().ox == origin[0] && shapes.back().oy == origin[1])
      shapes.back().end = end;
    else
      shapes.push_back(Shape{first, end, glyph, origin[0], origin[1], 0, 0, 0, 0});
  }
  // The boxes; a point that is no number leaves every shape to the scan converter.
  for (Shape& g : shapes) {
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (size_t i = g.first; i < g.end; ++i)
      for (int k = 0; k < PointsOf(recorder.calls[i]); ++k) {
        const double x = recorder.calls[i].p[2 * k], y = recorder.calls[i].p[2 * k + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) {
          Replay(recorder.calls.data(), recorder.calls.data() + recorder.calls.size(), feed.path);
          return true;
        }
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    g.x0 = x0, g.y0 = y0, g.x1 = x1, g.y1 = y1;
  }
  // Shapes whose boxes meet are scanned together. The boxes are compared along the rows they
  // share, so that a fill of many shapes on one line of rows (or on one place) costs at most
  // kComparisons a shape: past that the fill goes to the converter as it is.
  constexpr size_t kComparisons = 1024;
  std::vector<size_t> order(shapes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return shapes[a].y0 < shapes[b].y0; });
  size_t comparisons = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    Shape& a = shapes[order[i]];
    for (size_t j = i + 1; j < order.size() && shapes[order[j]].y0 <= a.y1; ++j) {
      if (++comparisons > kComparisons * order.size()) {
        Replay(recorder.calls.data(), recorder.calls.data() + recorder.calls.size(), feed.path);
        return true;
      }
      Shape& b = shapes[order[j]];
      if (b.x0 <= a.x1 && a.x0 <= b.x1) a.alone = b.alone = false;
    }
  }
  // The kept pixels of each glyph alone; a glyph no entry serves is scanned first, whole (the
  // converter holds nothing else meanwhile), and kept when its margin allows. Sampling centres,
  // the pixels a clip leaves of a shape are those of the whole shape within it.
  int cy0, cy1, cx0, cx1;
  CVSCAN_get_clip(&cy0, &cy1, &cx0, &cx1);
  std::vector<const GLYPHCACHE_ENTRY*> entries(shapes.size(), nullptr);
  std::string key;
  std::vector<double> outline;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& g = shapes[i];
    if (!g.glyph || !g.alone || !(g.x1 - g.x0 < kGlyphSide && g.y1 - g.y0 < kGlyphSide)) continue;
    if (!(std::fabs(g.ox) < double(1 << 30) && std::fabs(g.oy) < double(1 << 30))) continue;
    if (!(std::fabs(g.x0) < double(1 << 30) && std::fabs(g.y0) < double(1 << 30))) continue;
    const bool inside = g.x0 >= cx0 + 1 && g.x1 <= cx1 - 1 && g.y0 >= cy0 + 1 && g.y1 <= cy1 - 1;
    // A glyph the clip cuts is kept from a scan under a clip around it (a level of the
    // converter's state for it).
    if (!inside && CVSCAN_save_depth() >= 15) continue;
    ShapeKey(g, recorder.calls, rule, &key);
    OutlineOf(recorder.calls.data() + g.first, recorder.calls.data() + g.end, g.ox, g.oy, &outline);
    const GLYPHCACHE_ENTRY* e = cache->Find(key, outline);
    if (!e && cache->Room(key)) {
      GLYPHCACHE_ENTRY made;
      made.margin = CentreMargin(recorder.calls, g.first, g.end, g.ox, g.oy, RENDER_GLYPH_CACHE::kMarginCap) -
                    kGlyphFlatness - RENDER_GLYPH_CACHE::kNumericSlack;
      // An outline too near a pixel centre is kept without runs: its copies are scanned.
      if (made.margin > 0) {
        const int around[4] = {int(std::floor(g.y0)) - 2, int(std::ceil(g.y1)) + 2, int(std::floor(g.x0)) - 2,
                               int(std::ceil(g.x1)) + 2};
        ScanAlone(recorder.calls.data() + g.first, recorder.calls.data() + g.end, feed.path, rule, std::int64_t(g.oy),
                  std::int64_t(g.ox), inside ? nullptr : around, &made.runs);
      }
      made.outline = outline;
      e = cache->Add(key, std::move(made));
    }
    entries[i] = e && e->margin > 0 ? e : nullptr;
  }
  RENDER_count_glyphs_from_cache(std::count_if(entries.begin(), entries.end(), [](auto* e) { return e != nullptr; }));
  // The fill: each cached glyph as its pixels (its contours to the dropout control alone),
  // every other shape as its contours.
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& g = shapes[i];
    const SinkCall* from = recorder.calls.data() + g.first;
    const SinkCall* to = recorder.calls.data() + g.end;
    if (const GLYPHCACHE_ENTRY* e = entries[i]) {
      struct Edges {
        int saved = CVSCAN_set_edges(0);
        ~Edges() { CVSCAN_set_edges(saved); }
      } edges;
      Replay(from, to, feed.path);
      CVSCAN_add_runs(e->runs.data(), e->runs.size() / 3, int(g.oy), int(g.ox));
    } else {
      Replay(from, to, feed.path);
    }
  }
  return true;
}

// wholeFill: the object's contours make a fill of their own (CNTOBJ_draw), which lets aligned
// glyphs come from the render's glyph cache.
void OutputContours(OBJ* o, ATTR* a, bool perContour, bool wholeFill = false) {
  const STROKE* stroke = a ? static_cast<const STROKE*>(ATTR_get_stroke(a)) : nullptr;
  const int hasStroke = stroke ? 1 : 0;
  const int keepOrder = CNTOBJ_of(o)->fill_rule != 0 || (stroke && stroke->dash && stroke->dash->count > 0) ? 1 : 0;
  const double* origins = Part().alignedGlyphs > 0 && !hasStroke ? GlyphOrigins(o) : nullptr;
  const CNT_RENDER_FEED* feed = origins ? CNT_render_feed() : nullptr;
  if (feed && wholeFill && !perContour && OutputGlyphsCached(o, origins, *feed, keepOrder)) return;
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, o);
  OBJ* c = nullptr;
  for (int i = 0; CNTOBJ_contour_iter_next(&it, &c); ++i) {
    if (Stop()) {
      RENDER_abort_attribute();
      return;
    }
    CNT_RENDER_FEED moved;
    if (feed && AlignedFeed(c, origins + 2 * i, *feed, &moved)) {
      const CNT_RENDER_FEED* previous = CNT_set_render_feed(&moved);
      CNT_output_path(c, hasStroke, keepOrder);
      CNT_set_render_feed(previous);
    } else {
      CNT_output_path(c, hasStroke, keepOrder);
    }
    if (perContour) RENDER_fill_path();
  }
}

void DrawImage(OBJ* o, ATTR* a, const LWQ_TMatrix* m) {
  if (gImages.draw) gImages.draw(o, a, m, DCACHE_for(o));
}

struct BufferGuard {
  VISU_BUFFER* buffer;
  ~BufferGuard() {
    if (buffer) VISU_release_buffer(&buffer);
  }
};

LWQ_TMatrix MatrixOf(const double* v) { return LWQ_TMatrix{v[0], v[1], v[2], v[3], v[4], v[5]}; }

}  // namespace

// ---------------------------------------------------------------- tables and start

RENDER_CLASS_OPS* RENDER_class_ops_of(const OBJ_GCLASS* cls) {
  static RENDER_CLASS_OPS none{};
  if (!cls || cls->hdr.id > kCLS_MaxClasses) return &none;
  return &gOps[cls->hdr.id];
}

RENDER_CLASS_OPS* RENDER_class_ops(const OBJ* o) { return RENDER_class_ops_of(o ? OBJ_class(o) : nullptr); }

RENDER_IMAGE_HOOKS RENDER_set_image_hooks(const RENDER_IMAGE_HOOKS* hooks) {
  const RENDER_IMAGE_HOOKS previous = gImages;
  gImages = hooks ? *hooks : RENDER_IMAGE_HOOKS{};
  return previous;
}

// Messages 209, 215 and 198: the cached ink fill attribute of the released record goes.
void RENDER_on_fill_key_released(void* record) { DropInkFill(record, false); }

// Message 131: the renderer forgets its current object (and the black fill made for it).
void RENDER_on_messages_off(void*) {
  RENDER_set_object(nullptr, 0);
  ATTR_delete(&gBlackFill);
}

void RENDER_install_draw_operations() {
  if (gInstalled) return;
  gInstalled = true;
  if (!KERNEL_classes_ready()) KERNEL_setup_classes();
  const KERNEL_CLASSES& k = KRN_classes;
  RENDER_class_ops_of(k.cntobj)->draw_with_attribute = CNTOBJ_draw;
  RENDER_class_ops_of(k.bmpobj)->draw_with_attribute = BMPOBJ_draw;
  RENDER_class_ops_of(k.box)->draw_with_attribute = BOX_draw;
  RENDER_class_ops_of(k.ctobj)->draw_with_attribute = CTOBJ_draw;
  RENDER_class_ops_of(k.ctobj)->make_alternate = CTOBJ_replacement;
  // The same expansion is the CT object's derived object: the paint reference's cache holds
  // one object per position, whichever side asks first.
  k.ctobj->derived_object = CTOBJ_replacement;
  RENDER_class_ops_of(k.refobj)->draw_with_attribute = REFOBJ_draw;
  // Strokes and transparency the outputs cannot draw as they are get stand-ins.
  RENDER_class_ops_of(k.cntobj)->make_alternate = CNO_alternate;
  RENDER_class_ops_of(k.refobj)->make_alternate = CNO_alternate;
  RENDER_class_ops_of(k.textobj)->draw_with_attribute = TEXT_draw;
  RENDER_class_ops_of(k.dynobj)->draw = DYNOBJ_draw;
  RENDER_class_ops_of(k.combict)->draw = COMBICT_draw;
  RENDER_class_ops_of(k.guide)->draw = GUIDE_draw;
  RENDER_class_ops_of(k.page)->draw = PAGE_draw;
  add_standing_message_handler(209, RENDER_on_fill_key_released);
  add_standing_message_handler(215, RENDER_on_fill_key_released);
  KREC_add_release_listener(OnRecordReleased, OnRecordsReleased);
  add_standing_message_handler(131, RENDER_on_messages_off);
  InkFills().reserve(8);
  // Fills of pattern paints go through the pattern renderer; stroke widths by alpha vignettes
  // take the vignette evaluator.
  PATRENDER_install();
  VIG_install_stroke_evaluator();
  (void)kModule;
}

// ---------------------------------------------------------------- traversal

void RENDER_object(OBJ* object) {
  LWQ_PushExceptionMode(0);
  struct Pop {
    ~Pop() { LWQ_PopExceptionMode(); }
  } pop;
  Visit(object);
}

int RENDER_object_guarded(OBJ* object) {
  const int depth = RENDER_depth();
  try {
    RENDER_object(object);
  } catch (const LWQ_EKernelError&) {
  } catch (const LWQ_TSystemException&) {
  }
  // Nested renders of the object bracket themselves; a stray level would be a fault of theirs.
  while (RENDER_depth() > depth) RENDER_pop();
  return 0;
}

RENDER_BAND_INDEX* RENDER_band_index_new(int firstRow, int endRow, int binRows) {
  if (endRow <= firstRow || binRows <= 0) return nullptr;
  auto* index = new RENDER_BAND_INDEX;
  index->firstRow = firstRow;
  index->endRow = endRow;
  index->binRows = binRows;
  return index;
}

void RENDER_band_index_delete(RENDER_BAND_INDEX** index) {
  if (!index || !*index) return;
  if (CurrentBandIndex() == *index) CurrentBandIndex() = nullptr;
  delete *index;
  *index = nullptr;
}

RENDER_BAND_INDEX* RENDER_set_band_index(RENDER_BAND_INDEX* index) { return std::exchange(CurrentBandIndex(), index); }

void RENDER_band_index_make_entry(RENDER_BAND_INDEX* index, OBJ* container) {
  if (!index || !container || OBJ_is_leaf(container)) return;
  auto [found, made] = index->containers.try_emplace(container);
  if (made || found->second.serial != OBJ_change_serial()) BuildChildren(*index, container, found->second);
}

void RENDER_band_index_set_settled(RENDER_BAND_INDEX* index, int settled, int bandsSafe) {
  if (!index) return;
  index->settled = settled != 0;
  index->bandsSafe = settled != 0 && bandsSafe != 0;
  index->serialSettled = OBJ_change_serial();
}

int RENDER_band_index_is_settled(const RENDER_BAND_INDEX* index) { return index && index->settled ? 1 : 0; }

int RENDER_bands_safe(const RENDER_BAND_INDEX* index) {
  return index && index->settled && index->bandsSafe && index->serialSettled == OBJ_change_serial() ? 1 : 0;
}

int RENDER_drawn_box(OBJ* object, LWQ_FBox* box) { return object && box && DrawnBox(object, box) ? 1 : 0; }

void RENDER_attribute_of(OBJ* object, ATTR* attribute) {
  if (!object) return;
  if (OBJ* alternate = ATTR_get_substitute_group(attribute)) {
    InsideDefinition inside;
    RENDER_object(alternate);
    return;
  }
  const RENDER_CLASS_OPS& ops = *RENDER_class_ops(object);
  if (attribute && ops.draw_with_attribute)
    ops.draw_with_attribute(object, attribute);
  else
    RENDER_object(object);
}

void RENDER_target_hook_first(OBJ* object, ATTR* attribute) {
  if (!object || !attribute) return;
  const int previous = RENDER_set_draw_mode(1);
  struct Restore {
    int previous;
    ~Restore() { RENDER_set_draw_mode(previous); }
  } restore{previous};
  RENDER_attribute_of(object, attribute);
}

void RENDER_target_hook_second(OBJ* object, ATTR* attribute) {
  if (object && attribute) RENDER_fill_or_draw(object, attribute);
}

void RENDER_fill_or_draw(OBJ* object, ATTR* attribute) {
  const int previous = RENDER_set_full_window_vignettes(1);
  struct Restore {
    int previous;
    ~Restore() { RENDER_set_full_window_vignettes(previous); }
  } restore{previous};
  if (object && (OBJ_is_ctobj(object) || OBJ_is_blend(object))) {
    RENDER_attribute_of(object, attribute);
  } else if (attribute && RENDER_begin_fill_attribute(attribute)) {
    RENDER_fill_window_and_end();
  }
}

void RENDER_fill_or_draw2(OBJ* object, ATTR* attribute) { RENDER_fill_or_draw(object, attribute); }

namespace {
void DrawPair(OBJ* o, ATTR* a, int fullWindow, int withPattern, int imagesAsImages) {
  if (a && ATTR_get_owner(a)) o = ATTR_get_owner(a);
  if (!o) return;
  RENDER_set_object(o, 1);
  if (!a) {
    RENDER_object(o);
    return;
  }
  const int previous = RENDER_set_full_window_vignettes(fullWindow);
  struct Restore {
    int previous;
    ~Restore() { RENDER_set_full_window_vignettes(previous); }
  } restore{previous};
  const bool image = OBJ_is_image(o) != 0;
  if (!fullWindow || (OBJ_is_ctobj(o) && !image) || (imagesAsImages && image)) {
    RENDER_attribute_of(o, a);
  } else if (withPattern ? RENDER_begin_fill_attribute(a) : RENDER_begin_fill_attribute_plain(a)) {
    RENDER_fill_window_and_end();
  }
}
}  // namespace

void RENDER_pairs(SGL* attributes, SGL* objects, int fullWindow, int withPattern, int imagesAsImages) {
  SGL_ptrcell* ac = attributes ? static_cast<SGL_ptrcell*>(attributes->first) : nullptr;
  SGL_ptrcell* oc = objects ? static_cast<SGL_ptrcell*>(objects->first) : nullptr;
  const std::uint32_t n = std::max(attributes ? attributes->count : 0u, objects ? objects->count : 0u);
  for (std::uint32_t i = 0; i < n && !Stop(); ++i) {
    ATTR* a = ac ? static_cast<ATTR*>(ac->pointer) : nullptr;
    OBJ* o = oc ? static_cast<OBJ*>(oc->pointer) : nullptr;
    DrawPair(o, a, fullWindow, withPattern, imagesAsImages);
    if (ac) ac = ac->next;
    if (oc) oc = oc->next;
  }
}

void RENDER_params_init(RENDER_PARAMS* p) {
  if (!p) return;
  *p = RENDER_PARAMS{};
  p->identifier = -1;
  p->fullWindowMode = 1;
  p->withPattern = 1;
  p->imagesAsImages = 1;
  p->alphaVignettes = 1;
}

namespace {
bool HasTransform(const RENDER_DL_ENTRY* e) {
  for (double v : e->transform)
    if (v != 0) return true;
  return false;
}

// The parameters' options for one entry, restored when the entry is done.
struct EntryOptions {
  int fullWindow, mode;
  void* list;
  RENDER_PARAMS* listOptions;
  void* overrideList;
  double overrideValue, alphaValue;
  void* overrideRecord;
  int alphaMode;
  EntryOptions(const RENDER_DL_ENTRY* e, RENDER_PARAMS* p) {
    fullWindow = RENDER_set_full_window_vignettes(p->fullWindowVignettes);
    mode = RENDER_set_full_window_mode(p->fullWindowMode);
    list = RENDER_set_display_list(p->displayList);
    listOptions = RENDER_set_display_list_options(p);
    overrideList = RENDER_set_alpha_override(e->overrideList, e->overrideValue, &p->alphaVignettes, &overrideValue,
                                             &overrideRecord);
    alphaMode = RENDER_set_alpha_mode(p->alphaMode, p->alphaValue, &alphaValue);
  }
  ~EntryOptions() {
    RENDER_set_full_window_vignettes(fullWindow);
    RENDER_set_full_window_mode(mode);
    RENDER_set_display_list(list);
    RENDER_set_display_list_options(listOptions);
    RENDER_set_alpha_override(overrideList, overrideValue, overrideRecord, nullptr, nullptr);
    RENDER_set_alpha_mode(alphaMode, alphaValue, nullptr);
  }
};

// The entry's translation point as the compositor's offset while it draws.
struct EntryTranslation {
  bool set = false;
  EntryTranslation(const RENDER_DL_ENTRY* e, const RENDER_PARAMS* p) {
    if (e->point < 1 || e->point > p->pointCount || !p->points) return;
    const LWQ_FPoint q = p->points[e->point - 1];
    const LWQ_TMatrix t{q.x, q.y, 1, 0, 0, 1};
    COMPO_set_offset(&t);
    set = true;
  }
  ~EntryTranslation() {
    if (set) COMPO_clear_offset();
  }
};
}  // namespace

void RENDER_display_list(SGL* list, RENDER_PARAMS* p) {
  RENDER_PARAMS defaults;
  if (!p) {
    RENDER_params_init(&defaults);
    p = &defaults;
  }
  if (!list) return;
  for (RENDER_DL_ENTRY* e = static_cast<RENDER_DL_ENTRY*>(list->first); e; e = e->next) {
    if (Stop()) return;
    if (e->identifier != 0 && p->identifier != -1 && e->identifier != p->identifier) continue;
    if (e->sublist) {
      if (e->group) RENDER_begin_group(e->group, INT_MIN / 4, INT_MAX / 4, INT_MIN / 4, INT_MAX / 4);
      const bool pushed = HasTransform(e);
      if (pushed) dbtrafo_push_object(MatrixOf(e->transform));
      {
        struct Pop {
          bool pushed;
          ~Pop() {
            if (pushed) dbtrafo_pop();
          }
        } pop{pushed};
        RENDER_display_list(e->sublist, p);
        if (e->object) RENDER_set_object(e->object, 1);
      }
      if (e->group) {
        // The group composites under the entry's options (its alpha override scales the group's
        // opacity) and at its translation point; both are restored after it.
        EntryOptions options(e, p);
        EntryTranslation translation(e, p);
        RENDER_end_group(e->group);
      }
      continue;
    }
    EntryOptions options(e, p);
    EntryTranslation translation(e, p);
    if (e->attribute) {
      OBJ* o = e->object ? e->object : ATTR_get_owner(e->attribute);
      DrawPair(o, e->attribute, p->fullWindowVignettes, p->withPattern, p->imagesAsImages);
    } else if (e->object) {
      RENDER_object(e->object);
    }
  }
}

// ---------------------------------------------------------------- transformed renders

void RENDER_object_transformed(OBJ* object, ATTR* attribute, const LWQ_TMatrix* transform) {
  if (!object || (attribute && !ATTR_get_paint_ref(attribute))) return;
  const bool pushed = transform != nullptr;
  if (pushed) dbtrafo_push_object(*transform);
  struct Pop {
    bool pushed;
    ~Pop() {
      if (pushed) dbtrafo_pop();
    }
  } pop{pushed};
  if (!attribute) {
    RENDER_object(object);
    return;
  }
  const RENDER_CLASS_OPS& ops = *RENDER_class_ops(object);
  if (OBJ_get_attributes(object)) {
    // Each attribute draws with the substitute's paint: the references are swapped in place
    // and swapped back on every path.
    ATTR* copy = ATTR_copy(attribute);
    PAINTREF* with = ATTR_get_paint_ref(copy);
    std::vector<std::pair<PAINTREF*, PAINTREF>> saved;
    for (ATTR* a = OBJ_get_attributes(object); a; a = a->next)
      if (PAINTREF* r = ATTR_get_paint_ref(a)) {
        saved.emplace_back(r, *r);
        *r = *with;
      }
    struct Restore {
      std::vector<std::pair<PAINTREF*, PAINTREF>>* saved;
      ATTR** copy;
      ~Restore() {
        for (auto& [r, v] : *saved) *r = v;
        ATTR_delete(copy);
      }
    } restore{&saved, &copy};
    RENDER_object(object);
  } else if (ops.draw) {
    // A class that draws itself carries a copy of the attribute as its chain for the render.
    ATTR* copy = ATTR_copy(attribute);
    if (copy) {
      copy->owner = object;
      copy->previous = copy->next = nullptr;
    }
    ATTR* chain = object->attributes;
    object->attributes = copy;
    struct Restore {
      OBJ* object;
      ATTR* chain;
      ATTR* copy;
      ~Restore() {
        object->attributes = chain;
        if (copy) {
          copy->owner = nullptr;
          ATTR_delete(&copy);
        }
      }
    } restore{object, chain, copy};
    RENDER_object(object);
  } else if (!OBJ_is_leaf(object)) {
    ForChildrenLastToFirst(object, [&](OBJ* c) {
      RENDER_object_transformed(c, attribute, nullptr);
      return true;
    });
  }
}

void RENDER_object_into_window(OBJ* object, VISU_BUFFER* buffer, const LWQ_TMatrix* objectTransform,
                               const LWQ_TMatrix* deviceTransform) {
  if (!buffer) return;
  RENDER_SCOPE scope;
  COMPO_set_cache_level(-1);
  COMPO_set_window(buffer->y0, buffer->y1, buffer->x0, buffer->x1);
  if (deviceTransform) COMPO_set_matrix(deviceTransform);
  RENDER_set_window_buffer(buffer);
  const bool pushed = objectTransform != nullptr;
  if (pushed) dbtrafo_push_object(*objectTransform);
  struct Pop {
    bool pushed;
    ~Pop() {
      if (pushed) dbtrafo_pop();
    }
  } pop{pushed};
  RENDER_object(object);
  RENDER_flush();
}

namespace {

bool RowHasSetPixel(const LWQ_TBitmap* b, int r, int c0, int c1) {
  for (int c = c0; c <= c1; ++c)
    if (LWQ_BitmapTestPixel(b, r, c)) return true;
  return false;
}

}  // namespace

int OBJRENDER_into_bitmap(OBJ* content, LWQ_TBitmap* bitmap, const LWQ_TMatrix* device, int* r0, int* r1, int* c0,
                          int* c1) {
  int a = 0, b = 0, c = 0, d = 0;
  if (!r0) r0 = &a;
  if (!r1) r1 = &b;
  if (!c0) c0 = &c;
  if (!c1) c1 = &d;
  *r0 = *c0 = INT_MAX;
  *r1 = *c1 = INT_MIN;
  if (!content || !bitmap || !device) return 0;
  {
    RENDER_SCOPE scope;
    MASK_reset();
    COMPO_clear_inner_transforms();
    COMPO_clear_offset();
    RENDER_set_bitmap_output(bitmap, nullptr, nullptr, 0, 1);
    RENDER_set_coverage(1);
    COMPO_set_cache_level(-1);
    COMPO_set_matrix(device);
    RENDER_object(content);
    RENDER_flush();
    // The extent the bitmap compositor kept of this render, before the scope restores the
    // caller's compositor state.
    BMPCOMP_drawn(r0, r1, c0, c1);
  }
  *r0 = std::max(*r0, bitmap->firstRow);
  *r1 = std::min(*r1, bitmap->lastRow);
  *c0 = std::max(*c0, bitmap->firstColumn);
  *c1 = std::min(*c1, bitmap->lastColumn);
  if (*r0 > *r1 || *c0 > *c1) return 0;
  // The scan converter announces every row an edge passes, with or without a span.
  while (*r0 <= *r1 && !RowHasSetPixel(bitmap, *r0, *c0, *c1)) ++*r0;
  while (*r1 >= *r0 && !RowHasSetPixel(bitmap, *r1, *c0, *c1)) --*r1;
  return *r0 <= *r1 ? 1 : 0;
}

// ---------------------------------------------------------------- device boxes

namespace {
// The closed contours of a contour object (or the contour itself) fed to the scan converter;
// the fill rule to fill them by.
int FeedRaster(OBJ* object, const LWQ_TMatrix* m) {
  auto feed = [m](OBJ* contour) {
    if (!CNT_is_closed(contour)) return;
    CNT_walk_matrix(contour, &CVSCAN_PathFeed::Move, &CVSCAN_PathFeed::Line, &CVSCAN_PathFeed::Curve, m);
    CVSCAN_PathFeed::Close();
  };
  if (OBJ_is_contour(object)) {
    feed(object);
    return 0;
  }
  OBJ_ITER it{};
  OBJ* contour = nullptr;
  CNTOBJ_contour_iter_first(&it, object);
  while (CNTOBJ_contour_iter_next(&it, &contour)) feed(contour);
  return RENDER_contour_fill_rule(CNTOBJ_of(object)->fill_rule, m);
}
}  // namespace

int RENDER_rasterise_object(OBJ* object, int mode, LWQ_TBitmap* bitmap, const LWQ_TMatrix* matrix, int* firstRow,
                            int* lastRow, int* firstColumn, int* lastColumn) {
  if (!object || !bitmap) return 0;
  LWQ_TMatrix m;
  if (matrix)
    m = *matrix;
  else
    LWQ_MatrixIdentity(&m);
  if (OBJ_is_combi(object)) {
    // A group: the union of what its members touch.
    int any = 0, r0 = INT_MAX, r1 = INT_MIN, c0 = INT_MAX, c1 = INT_MIN;
    for (OBJ* child = object->first_child; child; child = child->next) {
      int a0, a1, b0, b1;
      if (!RENDER_rasterise_object(child, mode, bitmap, &m, &a0, &a1, &b0, &b1)) continue;
      any = 1;
      r0 = std::min(r0, a0), r1 = std::max(r1, a1), c0 = std::min(c0, b0), c1 = std::max(c1, b1);
    }
    if (!any) return 0;
    if (firstRow) *firstRow = r0;
    if (lastRow) *lastRow = r1;
    if (firstColumn) *firstColumn = c0;
    if (lastColumn) *lastColumn = c1;
    return 1;
  }
  if (!OBJ_is_cntobj(object) && !OBJ_is_contour(object)) return 0;
  // A state of its own: the caller's path, mode and clip are put back on every path.
  CVSCAN_save(1);
  struct Restore {
    int mode;
    int clip[4];
    ~Restore() {
      CVSCAN_discard();
      CVSCAN_set_mode(mode);
      CVSCAN_set_clip(clip[0], clip[1], clip[2], clip[3]);
      CVSCAN_restore(1);
    }
  } restore{CVSCAN_get_mode(), {}};
  CVSCAN_get_clip(&restore.clip[0], &restore.clip[1], &restore.clip[2], &restore.clip[3]);
  CVSCAN_set_mode(mode == 3 ? 3 : 2);
  CVSCAN_set_clip(bitmap->firstRow, bitmap->lastRow + 1, bitmap->firstColumn, bitmap->lastColumn + 1);
  CVSCAN_PathFeed::open = false;
  const int rule = FeedRaster(object, &m);
  int y0, y1, x0, x1;
  if (!CVSCAN_fill_into_bitmap(bitmap, rule, &y0, &y1, &x0, &x1, 1)) return 0;
  if (firstRow) *firstRow = y0;
  if (lastRow) *lastRow = y1;
  if (firstColumn) *firstColumn = x0;
  if (lastColumn) *lastColumn = x1;
  return 1;
}

int RENDER_device_bbox(OBJ* object, LWQ_TBitmap* bitmap, const LWQ_TMatrix* transform, int* x0, int* x1, int* y0,
                       int* y1) {
  if (!object || !bitmap) return 0;
  *x0 = *y0 = INT_MAX;
  *x1 = *y1 = INT_MIN;
  bool any = false;
  auto add = [&](int a0, int a1, int b0, int b1) {
    *x0 = std::min(*x0, a0);
    *x1 = std::max(*x1, a1);
    *y0 = std::min(*y0, b0);
    *y1 = std::max(*y1, b1);
    any = true;
  };
  if (OBJ_is_cntobj(object)) {
    LWQ_TMatrix m;
    if (transform)
      m = *transform;
    else
      LWQ_MatrixIdentity(&m);
    const int rule = RENDER_contour_fill_rule(CNTOBJ_of(object)->fill_rule, &m);
    CVSCAN_save(1);
    const int mode = COMPO_get_scan_mode();
    COMPO_set_scan_mode(2);
    OBJ_ITER it{};
    CNTOBJ_contour_iter_first(&it, object);
    OBJ* c = nullptr;
    while (CNTOBJ_contour_iter_next(&it, &c)) {
      if (!CNT_is_closed(c)) continue;
      CNT_walk_matrix(
          c, [](double x, double y) { RENDER_scan_move(float(x), float(y)); },
          [](double x, double y) { RENDER_scan_line(float(x), float(y)); },
          [](double a, double b, double cc, double d, double e, double f) {
            CVSCAN_curveto(float(a), float(b), float(cc), float(d), float(e), float(f));
          },
          &m);
      RENDER_scan_close();
    }
    LWQ_BitmapClear(bitmap);
    int r0, r1, c0, c1;
    const int marked = CVSCAN_fill_into_bitmap(bitmap, rule, &r0, &r1, &c0, &c1, 1);
    COMPO_set_scan_mode(mode);
    CVSCAN_restore(1);
    if (marked) add(c0, c1, r0, r1);
    return any ? 1 : 0;
  }
  LWQ_TMatrix outer;
  if (transform)
    outer = *transform;
  else
    LWQ_MatrixIdentity(&outer);
  if (OBJ_is_refobj(object)) {
    // A placed file whose content is loaded answers for that content, placed by the reference.
    REFOBJ* ref = REFOBJ_of(object);
    OBJ* contents = ref->definition && OBJ_is_libdef(ref->definition) ? LIBDEF_of(ref->definition)->contents : nullptr;
    OBJ* content = contents && OBJ_is_xlib(contents) ? XLIB_of(contents)->contents : nullptr;
    if (!content) return 0;
    LWQ_TMatrix m;
    LWQ_MatrixConcat(&m, &ref->matrix, &outer);
    return RENDER_device_bbox(content, bitmap, &m, x0, x1, y0, y1);
  }
  // The pixels a rectangle covers once placed: its corners through the matrix and the transform,
  // the columns and rows from the first one touched to the last.
  const auto placed_rectangle = [&](const LWQ_TMatrix& own, double rx0, double rx1, double ry0, double ry1) {
    LWQ_TMatrix m;
    LWQ_MatrixConcat(&m, &own, &outer);
    const double xs[2] = {rx0, rx1};
    const double ys[2] = {ry0, ry1};
    double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
    for (double x : xs)
      for (double y : ys) {
        double dx = 0, dy = 0;
        LWQ_MatrixApply(&m, x, y, &dx, &dy);
        xmin = std::min(xmin, dx), xmax = std::max(xmax, dx);
        ymin = std::min(ymin, dy), ymax = std::max(ymax, dy);
      }
    if (!(std::fabs(xmin) < 1e9 && std::fabs(xmax) < 1e9 && std::fabs(ymin) < 1e9 && std::fabs(ymax) < 1e9)) return 0;
    const int c0 = static_cast<int>(std::floor(xmin)), c1 = static_cast<int>(std::ceil(xmax)) - 1;
    const int r0 = static_cast<int>(std::floor(ymin)), r1 = static_cast<int>(std::ceil(ymax)) - 1;
    if (c1 < c0 || r1 < r0) return 0;
    add(c0, c1, r0, r1);
    return 1;
  };
  if (OBJ_is_bmpobj(object)) {
    const BMPOBJ* b = reinterpret_cast<const BMPOBJ*>(object);
    if (!b->bitmap || b->bitmap->lastRow < b->bitmap->firstRow || b->bitmap->lastColumn < b->bitmap->firstColumn)
      return 0;
    return placed_rectangle(b->matrix, double(b->bitmap->firstColumn), double(b->bitmap->lastColumn) + 1.0,
                            double(b->bitmap->firstRow), double(b->bitmap->lastRow) + 1.0);
  }
  if (OBJ_is_ctobj(object)) {
    // A CT image marks its whole frame when it is a mask: a 1-bit image, or one whose colour
    // mode without its alpha bit names no colour model beyond the single plane (grey or
    // monochrome). A colour image answers nothing.
    const CTOBJ* ct = CTOBJ_of(object);
    if (!ct->definition) return 0;
    const bool one_bit = CTDEF_is_one_bit(ct->definition) != 0;
    const bool plain_plane = (CTDEF_get_colour_mode(ct->definition) & ~ICT_MODE_ALPHA) == 0;
    if (!one_bit && !plain_plane) return 0;
    LWQ_FBox frame;
    BOX_get_bbox(&frame, ct->definition);
    if (!(frame.xmax > frame.xmin && frame.ymax > frame.ymin)) return 0;
    return placed_rectangle(ct->matrix, frame.xmin, frame.xmax, frame.ymin, frame.ymax);
  }
  if (OBJ_is_leaf(object)) return 0;
  for (OBJ* c = OBJ_first_child(object); c && !Stop(); c = c->next) {
    int a0, a1, b0, b1;
    if (RENDER_device_bbox(c, bitmap, transform, &a0, &a1, &b0, &b1)) add(a0, a1, b0, b1);
  }
  return any ? 1 : 0;
}

int OBJ_device_box_drawable(OBJ* object) {
  LWQ_FBox box;
  if (!object || !BOX_get_bbox(&box, object)) return 0;
  int y0, y1, x0, x1;
  const int k = COMPO_box_in_window(0, &box, &y0, &y1, &x0, &x1);
  if (k == 0) return 0;
  if (k == 1 && x1 - x0 <= 2 && y1 - y0 <= 1) return 0;
  return k;
}

// ---------------------------------------------------------------- alternates

int ATTR_get_alternate(ATTR* attribute, int index, OBJ** out, int onlyCached) {
  if (out) *out = nullptr;
  PAINTREF* r = attribute ? ATTR_get_paint_ref(attribute) : nullptr;
  if (!r || index < 0 || index > 1) return 0;
  OBJ* owner = ATTR_get_owner(attribute);
  // CT images whose definition asks for it always take the output alternate.
  if (owner && OBJ_is_ctobj(owner) && CTOBJ_definition_has_alpha(owner)) index = 1;
  if (r->position_state[index] == -1) {
    if (onlyCached) return 0;
    // Only the asked index is settled: an operation that builds for the other index alone is
    // still asked when that index comes.
    r->position_state[index] = 0;
    RENDER_CLASS_OPS* ops = owner ? RENDER_class_ops(owner) : nullptr;
    if (ops && ops->make_alternate) {
      int a0 = 0, a1 = 0;
      if (OBJ* made = ops->make_alternate(owner, attribute, index, &a0, &a1)) {
        made->visible_mask = 0xFF;
        const int place = r->derived[0] ? 1 : 0;
        r->derived[place] = made;
        if (a0) r->position_state[0] = static_cast<std::int8_t>(place + 1);
        if (a1) r->position_state[1] = static_cast<std::int8_t>(place + 1);
      }
    }
  }
  const int p = r->position_state[index];
  if (out && (p == 1 || p == 2)) *out = r->derived[p - 1];
  return 1;
}

OBJ* ATTR_get_substitute_group(ATTR* attribute) {
  OBJ* alternate = nullptr;
  if (attribute) ATTR_get_alternate(attribute, RENDER_output_quality(), &alternate, 0);
  return alternate;
}

OBJ* ATTR_alternate(ATTR* attribute, int index) {
  OBJ* o = nullptr;
  ATTR_get_alternate(attribute, index, &o, 0);
  return o;
}

void ATTR_drop_alternates(ATTR* attribute) {
  if (attribute && ATTR_get_paint_ref(attribute)) ATTR_reset_derived(attribute);
}

namespace {
// A resolution as the integer the mask renderings take: the lowest integer when it does not fit.
int ResolutionAsInt(double resolution) {
  if (!(resolution >= double(INT_MIN) && resolution <= double(INT_MAX))) return INT_MIN;
  return static_cast<int>(resolution);
}
}  // namespace

OBJ* OBJ_make_alternate(OBJ* object, int index, int* answer0, int* answer1) {
  if (answer0) *answer0 = 0;
  if (answer1) *answer1 = 0;
  // Previews draw the object's own group; output quality asks for a rasterised stand-in of a
  // transparency that the outputs cannot express.
  if (index != 1 || !object || !object->group) return nullptr;
  int paintTransparency = 0, alphaKind = 0;
  PAINTREF_transparency_details(object->group, object, nullptr, nullptr, &paintTransparency, &alphaKind, nullptr);
  if (paintTransparency != 3 && alphaKind != 3) return nullptr;
  LWQ_FBox box;
  if (!BOX_get_bbox(&box, object)) return nullptr;
  const double resolution = ResolutionAsInt(OBJ_get_resolution(object));
  // A resolution that is not a positive number renders no mask.
  if (resolution <= 0) return nullptr;
  OBJ* group = COMBI_new();
  if (!group) return nullptr;
  if (paintTransparency == 3) {
    // The paint's varying opacity rendered into the alternate's own paint reference.
    if (!SEL_add_object(group)) {
      OBJ_delete(&group);
      return nullptr;
    }
    PAINTREF_make_alpha_mask(object, &box, resolution, group->group);
  } else {
    // The object's group with its alpha vignette rendered as a mask.
    SEL_take_state(group, object);
    OBJ_copy_group_ref(group, object);
    PAINTREF* r = group->group;
    ALFVIG* alpha = r ? static_cast<ALFVIG*>(r->alpha_vignette) : nullptr;
    if (!alpha || !ALFVIG_render_mask(object, nullptr, &box, resolution, alpha, 0)) {
      OBJ_delete(&group);
      return nullptr;
    }
  }
  if (!group->group) {
    OBJ_delete(&group);
    return nullptr;
  }
  if (answer1) *answer1 = 1;
  return group;
}

PAINTREF* OBJ_get_group_paint_ref(OBJ* object, int index) {
  if (!object || !object->group) return nullptr;
  PAINTREF* g = object->group;
  if (index < 0 || index > 1) return g;
  if (g->position_state[index] == -1) {
    // Only this index is answered now: the preview index builds nothing, and asking it first
    // must not keep the output index from being built later.
    g->position_state[index] = 0;
    int a0 = 0, a1 = 0;
    if (OBJ* made = OBJ_make_alternate(object, index, &a0, &a1)) {
      made->visible_mask = 0xFF;
      const int place = g->derived[0] ? 1 : 0;
      OBJ_delete(&g->derived[place]);
      g->derived[place] = made;
      if (a0) g->position_state[0] = static_cast<std::int8_t>(place + 1);
      if (a1) g->position_state[1] = static_cast<std::int8_t>(place + 1);
    }
  }
  const int p = g->position_state[index];
  if ((p == 1 || p == 2) && g->derived[p - 1] && g->derived[p - 1]->group) return g->derived[p - 1]->group;
  return g;
}

void OBJ_drop_alternates(OBJ* object) {
  if (!object) return;
  if (object->group) PAINTREF_empty_cache(object->group);
  for (ATTR* a = OBJ_get_attributes(object); a; a = a->next) ATTR_drop_alternates(a);
  if (!OBJ_is_leaf(object))
    for (OBJ* c = OBJ_first_child(object); c; c = c->next) OBJ_drop_alternates(c);
}

void OBJ_changed_drop_alternates(OBJ* object) {
  if (!object) return;
  if (OBJ_is_contour(object) && OBJ_get_parent(object)) object = OBJ_get_parent(object);
  if (OBJ_is_leaf(object) && !OBJ_get_attributes(object)) return;
  OBJ_drop_alternates(object);
  // The sibling before it that masks it goes with it.
  if (OBJ* previous = object->previous; previous && OBJ_has_mask_attribute(previous)) OBJ_drop_alternates(previous);
}

int RENDER_set_alternate_mode(int mode) {
  const int previous = std::exchange(gAlternateMode, mode);
  if (previous != mode) OBJ_drop_alternates(KRN_current_document());
  return previous;
}
int RENDER_get_alternate_mode() { return gAlternateMode; }

ATTR* RENDER_black_fill_attribute() {
  if (!gBlackFill) {
    INK* k = INKDB_process_ink("K");
    if (!k) return nullptr;
    gBlackFill = FILLPAINT_new_with(SOLID_new_handle(k, 1.0));
  }
  return gBlackFill;
}

ATTR* RENDER_ink_fill_attribute(void* key) {
  const bool placed = key && OBJ_is_xlib(static_cast<OBJ*>(key));
  if (!key || (!placed && !INK_is_ink(key))) return RENDER_black_fill_attribute();
  auto& fills = InkFills();
  auto it = fills.find(key);
  if (it != fills.end()) return it->second;
  PAINT_HANDLE* paint = nullptr;
  if (placed) {
    // Every document ink the placed file's inks stand for, each once, at 100 %.
    XLIB* x = XLIB_of(static_cast<OBJ*>(key));
    PAINT* solid = SOLID_new();
    for (int i = 0; x->db_map && i < x->ink_count; ++i)
      if (x->db_map[i]) SOLID_add_ink_max(solid, x->db_map[i], 1.0);
    if (SOLID_ink_count(solid) == 0) {
      PAI_delete(&solid);
      return RENDER_black_fill_attribute();
    }
    paint = PAI_handle_new(solid);
  } else {
    paint = SOLID_new_handle(static_cast<INK*>(key), 1.0);
  }
  ATTR* a = FILLPAINT_new_with(paint);
  fills.emplace(key, a);
  return a;
}

// ---------------------------------------------------------------- class draw operations

void CNTOBJ_draw(OBJ* o, ATTR* a) {
  RENDER_begin_attribute(a);
  if (!RENDER_attribute_active()) return;
  PAINTREF* r = ATTR_get_paint_ref(a);
  const int blend = r ? static_cast<int>(r->flags & PAINTREF_BLEND_MASK) : 0;
  const bool perContour =
      ATTR_is_strokepaint(a) && r && !PAINTREF_has_transparency(r) && (blend == 0 || blend == 1 || blend == 3);
  OutputContours(o, a, perContour, true);
  if (!RENDER_attribute_active()) return;
  if (perContour)
    RENDER_end_attribute();
  else
    RENDER_fill_path_and_end();
}

void BMPOBJ_draw(OBJ* o, ATTR* a) {
  RENDER_set_attribute(a);
  DrawImage(o, a, &reinterpret_cast<BMPOBJ*>(o)->matrix);
  RENDER_set_attribute(nullptr);
}

void BOX_draw(OBJ* o, ATTR* a) {
  RENDER_begin_attribute(a);
  if (!RENDER_attribute_active()) return;
  float corners[8];
  BXO_get_corners(o, corners);
  RENDER_use_device_transform();
  float x[4], y[4];
  for (int i = 0; i < 4; ++i) RENDER_transform_point(LWQ_FPoint{corners[2 * i], corners[2 * i + 1]}, &x[i], &y[i]);
  if (RENDER_is_stroking()) {
    // Strokes take user points: the pipeline maps them.
    RENDER_moveto(corners[0], corners[1]);
    for (int i : {1, 2, 3, 0}) RENDER_lineto(corners[2 * i], corners[2 * i + 1]);
  } else {
    RENDER_moveto(x[0], y[0]);
    for (int i : {1, 2, 3, 0}) RENDER_lineto(x[i], y[i]);
  }
  RENDER_closepath();
  if (Stop()) {
    RENDER_abort_attribute();
    return;
  }
  RENDER_fill_path_and_end();
}

void CTOBJ_draw(OBJ* o, ATTR* a) {
  OBJ* definition = CTOBJ_of(o)->definition;
  if (RENDER_is_technical_filter()) {
    if (!definition || !CTDEF_has_data(definition)) return;
    if (a && ATTR_get_paint_ref(a) && !RENDER_paint_passes_filter(ATTR_get_paint_ref(a))) return;
  }
  // The CT object owns the attribute while it draws (the image drawing asks the owner).
  struct Owner {
    ATTR* a;
    void* previous;
    ~Owner() {
      if (a) a->owner = previous;
    }
  } owner{a, a ? std::exchange(a->owner, static_cast<void*>(o)) : nullptr};
  RENDER_set_attribute(a);
  struct Clear {
    ~Clear() { RENDER_set_attribute(nullptr); }
  } clear;
  // Full-window mode 2 with a display list: the CT and the list composed into one image on the
  // device grid, drawn back onto the same pixels and released.
  if (void* list = RENDER_get_display_list(); list && RENDER_get_full_window_mode() == 2 && gImages.draw) {
    LWQ_TMatrix placement;
    if (OBJ* composed = CT_compose_display_list(o, a, static_cast<SGL*>(list), &placement)) {
      CTDEF_ref(composed);
      struct Release {
        OBJ** d;
        ~Release() { CTDEF_release(d); }
      } release{&composed};
      // The composed image is finished device art: drawn over its own rectangle only.
      const int fullWindow = RENDER_set_full_window_vignettes(0);
      struct Restore {
        int fullWindow;
        ~Restore() { RENDER_set_full_window_vignettes(fullWindow); }
      } restore{fullWindow};
      gImages.draw(composed, a, &placement, nullptr);
      return;
    }
  }
  DrawImage(o, a, &CTOBJ_of(o)->matrix);
}

void REFOBJ_draw(OBJ* o, ATTR* a) {
  REFOBJ* ref = REFOBJ_of(o);
  OBJ* definition = ref->definition;
  if (!definition) return;
  InsideDefinition inside;
  RENDER_TARGETING* t = RENDER_targeting();
  const int subtree = t->subtreeOnly && ContainsTarget(o) ? std::exchange(t->subtreeOnly, 0) : t->subtreeOnly;
  const int selection =
      t->selectionFilter && SelectionAllows(o) ? std::exchange(t->selectionFilter, 0) : t->selectionFilter;
  struct Restore {
    RENDER_TARGETING* t;
    int subtree, selection;
    ~Restore() {
      t->subtreeOnly = subtree;
      t->selectionFilter = selection;
    }
  } restore{t, subtree, selection};
  OBJ* contents = OBJ_is_libdef(definition) ? LIBDEF_of(definition)->contents : nullptr;
  if (contents && OBJ_is_xlib(contents)) {
    XLIB_draw(o, a, contents);
  } else if (contents && OBJ_is_ctdef(contents)) {
    // An image definition placed by reference (a text's inline image) is no object of its own:
    // it draws as a CT object of that definition at the reference's place.
    OBJ* image = CTOBJ_new(&ref->matrix, contents);
    const std::unique_ptr<OBJ, void (*)(OBJ*)> owner(image, [](OBJ* x) { OBJ_delete(&x); });
    CTOBJ_draw(image, a);
  } else if (OBJ_is_libdef(definition) && (LIBDEF_of(definition)->def_flags & 8)) {
    RENDER_object_transformed(contents, a, &ref->matrix);
  } else if (contents) {
    dbtrafo_push_object(ref->matrix);
    struct Pop {
      ~Pop() { dbtrafo_pop(); }
    } pop;
    RENDER_object(contents);
  }
}

namespace {

// A placed file whose plates are its own inks (a copydot file: scanned films, one per ink): its
// content is drawn in the document inks its inks stand for.
bool InkSeparated(const XLIB* x) { return x->copydot != 0; }

bool IsVignetFill(ATTR* a) {
  const PAINTREF* r = a ? ATTR_get_paint_ref(a) : nullptr;
  return r && r->paint && r->paint->paint && PAI_is_vignette(r->paint->paint);
}

// The content drawn with its own paints inside a clip of the box, under the transform.
void DrawInsideBox(OBJ* content, const LWQ_FBox& box, const LWQ_TMatrix* m) {
  dbtrafo_push_object(*m);
  MASK_push();
  ATTR* mask = FILLMASK_new();
  struct Pop {
    ATTR** mask;
    ~Pop() {
      ATTR_delete(mask);
      MASK_pop();
      dbtrafo_pop();
    }
  } pop{&mask};
  RENDER_begin_attribute(mask);
  if (RENDER_attribute_active()) {
    RENDER_use_device_transform();
    const LWQ_FPoint corners[4] = {
        {box.xmin, box.ymin}, {box.xmax, box.ymin}, {box.xmax, box.ymax}, {box.xmin, box.ymax}};
    for (int i = 0; i < 4; ++i) {
      float x = 0, y = 0;
      RENDER_transform_point(corners[i], &x, &y);
      (i == 0 ? RENDER_moveto : RENDER_lineto)(x, y);
    }
    RENDER_closepath();
    RENDER_fill_path_and_end();
  }
  RENDER_object(content);
}

// The device size (larger side, pixels) of the reference's box, for the preview chooser.
int DeviceSize(OBJ* reference) {
  LWQ_FBox box;
  if (!BOX_get_bbox(&box, reference)) return 0;
  int y0, y1, x0, x1;
  if (!COMPO_content_box_to_window(0, &box, &y0, &y1, &x0, &x1)) return 0;
  return std::max(y1 - y0, x1 - x0);
}

}  // namespace

void XLIB_draw(OBJ* reference, ATTR* a, OBJ* definition) {
  XLIB* x = XLIB_of(definition);
  const LWQ_TMatrix* m = &REFOBJ_of(reference)->matrix;
  const bool fill = a && ATTR_is_fillpaint(a);
  // A line-art file filled with a vignette: the reference's vignette is made once.
  if (x->file_kind == 7 && fill && IsVignetFill(a)) ATTR_fix_vignette(a);
  OBJ* content = nullptr;
  int k = 0;
  if (RENDER_output_quality()) {
    // Output quality: the contents (loaded on demand), for raster files their raster.
    if (x->file_kind == 6 || x->file_kind == 7) content = x->raster;
    if (!content) {
      if (!x->contents) XLIB_load(definition, 1);
      content = x->contents;
    }
    k = 3;
  } else if (x->display_mode == 2 ||
             (x->copydot && x->file_kind != 6 && (x->display_mode == 3 || x->display_mode == 4))) {
    // The display image (a copydot file shows its image for its contents).
    k = 2;
  } else {
    k = XLIB_display_mode(definition, DeviceSize(reference), &content);
  }
  if (k < 0) return;
  auto drawImage = [&] {
    if (fill && !RENDER_is_technical_filter() && gImages.direct && gImages.direct(reference, a, m)) return;
    DrawImage(reference, a, m);
  };
  switch (k) {
    case 2:
      drawImage();
      return;
    case 3:
      if (!content) {
        drawImage();
        return;
      }
      if (!InkSeparated(x)) {
        RENDER_object_transformed(content, a, m);
        return;
      }
      if (!fill) return;
      // The file's plates are drawn as they are, clipped to the file's box, unless the direct
      // image drawing can show them (display output with colour conversion).
      if (RENDER_is_multi_ink() || !RENDER_is_rgba() || RENDER_is_technical_filter() || !gImages.direct ||
          !gImages.direct(reference, a, m))
        DrawInsideBox(content, XLIB_get_box(definition), m);
      return;
    case 5:
      // The image, then the representation over it.
      if (!(fill && gImages.direct && gImages.direct(reference, a, m))) DrawImage(reference, a, m);
      break;
    default:
      break;
  }
  // Frames and previews: with the reference's attribute (whatever its kind), or the file's own
  // inks for separated files.
  if (!content) return;
  RENDER_object_transformed(content, InkSeparated(x) ? RENDER_ink_fill_attribute(definition) : a, m);
}

// True when a character of the text has a paint or a blend of its own.
static bool HasCharacterPaints(OBJ* text) {
  const int count = CTXT_item_count(text);
  for (int i = 0; i < count; ++i)
    if (const TXT_ITEM* it = CTXT_item(text, i); it && (it->paint || it->blend != -1)) return true;
  return false;
}

namespace {
TEXT_AS_OUTLINES_FN gTextAsOutlines = nullptr;
}  // namespace

TEXT_AS_OUTLINES_FN TEXT_set_outline_test(TEXT_AS_OUTLINES_FN test) { return std::exchange(gTextAsOutlines, test); }

void TEXT_draw(OBJ* o, ATTR* a) {
  if (!a || !ATTR_get_paint_ref(a)) return;
  if (HasCharacterPaints(o)) {
    // Characters painted apart: each glyph run is drawn as its outline object draws, with the
    // run's copy of this attribute (the character's paint and blend in it), so that the text
    // looks as its outlines do, wherever they are drawn.
    int index = 0;
    for (ATTR* x = o->attributes; x && x != a; x = x->next) ++index;
    OBJ* outlines = CTXT_to_outlines(o);
    struct Free {
      OBJ** o;
      ~Free() {
        if (*o) OBJ_delete(o);
      }
    } free{&outlines};
    for (OBJ* run = outlines ? OBJ_last_child(outlines) : nullptr; run; run = run->previous) {
      ATTR* own = run->attributes;
      for (int i = 0; own && i < index; ++i) own = own->next;
      if (own && OBJ_is_cntobj(run)) CNTOBJ_draw(run, own);
    }
    return;
  }
  RENDER_begin_attribute(a);
  if (!RENDER_attribute_active()) return;
  const STROKE* stroke = static_cast<const STROKE*>(ATTR_get_stroke(a));
  if (Part().alignedGlyphs == 0 && !(stroke && stroke->width >= 0) && !(gTextAsOutlines && gTextAsOutlines(o))) {
    // A fill draws the items themselves under the text's matrix and the device matrix: each
    // glyph filled non-zero from its outline, each rule as its rectangle, and a run too small
    // on the device to be read as one grey bar (FONTD_draw_items).
    LWQ_TMatrix scan;
    COMPO_get_scan_transform(&scan);
    FONTD_push_state();
    struct PopState {
      ~PopState() { FONTD_pop_state(); }
    } popState;
    FONTD_set_matrix(&CTXT_of(o)->matrix);
    const int count = CTXT_item_count(o);
    FONTD_draw_items(count, count > 0 ? CTXT_item(o, 0) : nullptr, ATTR_get_paint_ref(a), &scan);
    if (Stop()) {
      if (RENDER_attribute_active()) RENDER_abort_attribute();
      return;
    }
    if (RENDER_attribute_active()) RENDER_end_attribute();
    return;
  }
  // The glyphs as their outlines: one contour object per glyph run, filled non-zero. Aliased
  // glyph fills put each glyph's origin on the corner of a whole device pixel, as aliased
  // raster output places glyphs (a glyph then takes the same pixels wherever it stands).
  OBJ* outlines = nullptr;
  if (Part().alignedGlyphs > 0) {
    LWQ_TMatrix scan;
    COMPO_get_scan_transform(&scan);
    outlines = CTXT_to_aligned_outlines(o, &scan, double(1 << COMPO_get_aa_shift()));
  } else {
    outlines = CTXT_to_outlines(o);
  }
  struct Free {
    OBJ** o;
    ~Free() {
      if (*o) OBJ_delete(o);
    }
  } free{&outlines};
  std::vector<OBJ*> pending{outlines};
  while (!pending.empty()) {
    OBJ* c = pending.back();
    pending.pop_back();
    if (!c) continue;
    if (OBJ_is_cntobj(c)) {
      OutputContours(c, a, false);
      if (!RENDER_attribute_active()) return;
    } else if (!OBJ_is_leaf(c)) {
      for (OBJ* k = OBJ_first_child(c); k; k = k->next) pending.push_back(k);
    }
  }
  RENDER_set_fill_rule(1);
  RENDER_fill_path_and_end();
}

void DYNOBJ_draw(OBJ* o, int) {
  OBJ* content = reinterpret_cast<DYNOBJ*>(o)->content;
  if (!content) return;
  InsideDefinition inside;
  RENDER_object(content);
}

void COMBICT_draw(OBJ* o, int) {
  COMBICT* g = reinterpret_cast<COMBICT*>(o);
  const int level = COMPO_get_cache_level();
  // The cached image composites onto the window outputs, RGBA and palette alike; other outputs
  // (and renders without a cache level) draw the children directly.
  const bool windowOutput = RENDER_is_rgba() || RENDER_get_compositor_type() == kRENDER_Clut;
  if (RENDER_output_quality() || RENDER_is_multi_ink() || !windowOutput || level < 0 || level > 3) {
    DrawChildren(o);
    return;
  }
  LWQ_FBox box;
  if (!BOX_get_bbox(&box, o)) return;
  int y0, y1, x0, x1;
  if (!COMPO_content_box_to_window(0, &box, &y0, &y1, &x0, &x1)) return;
  VISU_BUFFER*& cached = reinterpret_cast<VISU_BUFFER*&>(g->buffers[level]);
  if (cached && RENDER_buffer_has_palette(cached)) LWQ_Raise(kModule, __LINE__, 4297);
  if (cached && !(cached->y0 <= y0 && cached->y1 >= y1 && cached->x0 <= x0 && cached->x1 >= x1))
    VISU_release_buffer(&cached);
  if (!cached) {
    // The new image is released again when its render raises.
    BufferGuard b{VISU_new(y0, y1, x0, x1)};
    if (!b.buffer) return;
    VISU_fill_zero(b.buffer);
    {
      RENDER_SCOPE scope;
      COMPO_set_cache_level(level);
      RENDER_set_window_buffer(b.buffer);
      DrawChildren(o);
      RENDER_flush();
    }
    cached = std::exchange(b.buffer, nullptr);
  }
  // The cached image through the last child's fill, over the group's outline.
  ATTR* fill = nullptr;
  if (OBJ* last = OBJ_last_child(o)) fill = OBJ_get_fillpaint(last);
  RENDER_set_attribute(fill);
  const int flag = fill && ATTR_has_blend_or_overprint(fill) ? 1 : 0;
  RENDER_draw_window_buffer(cached, flag);
  LWQ_FPoint corners[4];
  COMBICT_corners(o, corners);
  LWQ_TMatrix scan;
  COMPO_get_scan_transform(&scan);
  for (int i = 0; i < 4; ++i) {
    LWQ_FPoint p = corners[i];
    LWQ_MatrixTransformPoint(&scan, &p);
    (i == 0 ? RENDER_scan_move : RENDER_scan_line)(p.x, p.y);
  }
  RENDER_scan_close();
  COMPO_fill_path(0);
  RENDER_set_attribute(nullptr);
  // Levels 1-3 keep their image; the lower ones render again next time.
  if (level < 1) VISU_release_buffer(&cached);
}

namespace {
// The guide's colour: its own palette colour, else the palette's first default guide colour
// (the second for lines, grids and rectangles), at full opacity. RGBA output takes the
// palette entry's colour; other outputs get the palette index.
void GuideColour(const GUIDE* g) {
  const bool second = g->kind == 2 || g->kind == 4 || g->kind == 5;
  const int index = g->colour > 0 ? g->colour : (second ? CLUT_GUIDE_ALT : CLUT_GUIDE);
  if (!RENDER_is_rgba()) {
    RENDER_set_palette_colour(index, 255);
    return;
  }
  std::uint16_t r = 0, gr = 0, b = 0;
  if (CLUT_count() > 0 && CLUT_state(index) != 0 && CLUT_get_index(index, &r, &gr, &b)) {
    RGBACOMP_set_colour(r & 0xFF, gr & 0xFF, b & 0xFF, 255, 0);
    return;
  }
  // Without the kernel's colour table: the customary guide colours.
  if (second)
    RGBACOMP_set_colour(255, 0, 255, 255, 0);
  else
    RGBACOMP_set_colour(0, 255, 255, 255, 0);
}

void HairlineSegment(const LWQ_TMatrix& scan, double ax, double ay, double bx, double by) {
  LWQ_FPoint a{float(ax), float(ay)}, b{float(bx), float(by)};
  LWQ_MatrixTransformPoint(&scan, &a);
  LWQ_MatrixTransformPoint(&scan, &b);
  LWQ_ContourMoveTo(a.x, a.y);
  LWQ_ContourLineTo(b.x, b.y);
  LWQ_ContourEndOpen();
}
}  // namespace

void GUIDE_draw(OBJ* o, int) {
  if (COMPO_get_cache_level() < 0) return;
  const GUIDE* g = reinterpret_cast<const GUIDE*>(o);
  GuideColour(g);
  RENDER_set_alpha(1, 1);
  RENDER_begin_hairline();
  LWQ_TMatrix scan;
  COMPO_get_scan_transform(&scan);
  LWQ_FBox w;
  COMPO_get_visible_user_box(&w);
  const double px = g->position.x, py = g->position.y;
  const double minimum = COMPO_device_to_user_length(6);
  auto fill = [] {
    LWQ_ContourStroke(-1);
    RENDER_scan_close();
    COMPO_fill_path(1);
  };
  switch (g->kind) {
    case 0:
      HairlineSegment(scan, px + g->first, w.ymin, px + g->first, w.ymax);
      break;
    case 1:
      HairlineSegment(scan, w.xmin, py + g->first, w.xmax, py + g->first);
      break;
    case 2: {
      // The line through the position along the direction, cut to the window's diagonal reach.
      const double dx = g->first, dy = g->second, n = std::hypot(dx, dy);
      if (n <= 0) break;
      const double reach = std::hypot(w.xmax - w.xmin, w.ymax - w.ymin) + std::hypot(px - w.xmin, py - w.ymin);
      HairlineSegment(scan, px - dx / n * reach, py - dy / n * reach, px + dx / n * reach, py + dy / n * reach);
      break;
    }
    case 4: {
      const double sx = g->first, sy = g->second;
      if (sx > 0 && sx >= minimum) {
        const long long i0 = static_cast<long long>(std::ceil((w.xmin - px) / sx));
        const long long i1 = static_cast<long long>(std::ceil((w.xmax - px) / sx)) - 1;
        for (long long i = i0; i <= i1 && i - i0 < 100000; ++i) {
          HairlineSegment(scan, px + double(i) * sx, w.ymin, px + double(i) * sx, w.ymax);
          fill();
        }
      }
      if (sy > 0 && sy >= minimum) {
        const long long j0 = static_cast<long long>(std::ceil((w.ymin - py) / sy));
        const long long j1 = static_cast<long long>(std::ceil((w.ymax - py) / sy)) - 1;
        for (long long j = j0; j <= j1 && j - j0 < 100000; ++j) {
          HairlineSegment(scan, w.xmin, py + double(j) * sy, w.xmax, py + double(j) * sy);
          fill();
        }
      }
      break;
    }
    case 5: {
      const double x1 = px + g->first, y1 = py + g->second;
      LWQ_FPoint p[4] = {
          {float(px), float(py)}, {float(x1), float(py)}, {float(x1), float(y1)}, {float(px), float(y1)}};
      for (LWQ_FPoint& q : p) LWQ_MatrixTransformPoint(&scan, &q);
      LWQ_ContourMoveTo(p[0].x, p[0].y);
      for (int i : {1, 2, 3}) LWQ_ContourLineTo(p[i].x, p[i].y);
      LWQ_ContourClose();
      break;
    }
    case 6:
      HairlineSegment(scan, px, py, px + g->first, py + g->second);
      break;
    default:
      break;
  }
  if (Stop()) {
    LWQ_ContourEndOpen();
    CVSCAN_discard();
    return;
  }
  fill();
}

void PAGE_draw(OBJ* o, int) {
  PAGE* page = reinterpret_cast<PAGE*>(o);
  const int level = COMPO_get_cache_level();
  auto visible = [level](OBJ* c) { return level < 0 || OBJ_is_visible_in(c, level); };
  VISU_BUFFER* output = RENDER_get_window_buffer();
  if (!(RENDER_is_rgba() && (page->page_flags & 1) && output)) {
    // A page whose transparency group blends in RGB composites its content so on the
    // separations.
    const bool rgb = RENDER_is_multi_ink() && OBJ_group_blends_in_rgb(o) &&
                     RENDER_begin_rgb_group(INT_MIN / 4, INT_MAX / 4, INT_MIN / 4, INT_MAX / 4);
    DrawChildren(o);
    if (rgb) RENDER_end_group(nullptr);
    return;
  }
  (void)visible;
  // Two groups: the marked children, then the others, each rendered apart and composited
  // with the page's opacity of that group.
  for (int marked = 1; marked >= 0; --marked) {
    bool any = false;
    for (OBJ* c = OBJ_first_child(o); c; c = c->next)
      if (((c->flags & OBJ_EXTRA_MARK) != 0) == (marked != 0)) any = true;
    if (!any) continue;
    BufferGuard guard{VISU_new(output->y0, output->y1, output->x0, output->x1)};
    VISU_BUFFER* temporary = guard.buffer;
    if (!temporary) return;
    VISU_fill_zero(temporary);
    {
      RENDER_SCOPE scope;
      RENDER_set_window_buffer(temporary);
      ForChildrenLastToFirst(o, [&](OBJ* c) {
        if (((c->flags & OBJ_EXTRA_MARK) != 0) == (marked != 0) && visible(c)) Visit(c);
        return true;
      });
      RENDER_flush();
    }
    const float opacity = marked ? page->opacity_marked : page->opacity_unmarked;
    RGBACOMP_set_buffer_paint(temporary, 0);
    RGBACOMP_set_opacity(std::clamp(static_cast<int>(std::lround(opacity * 255)), 0, 255));
    int y0, y1, x0, x1;
    COMPO_get_scan_window(&y0, &y1, &x0, &x1);
    COMPO_fill_rect(y0, y1 - 1, x0, x1 - 1);
    // The temporary goes at the end of this pass: the compositor must not keep it as its paint.
    RGBACOMP_set_colour(0, 0, 0, 0, 0);
  }
}
