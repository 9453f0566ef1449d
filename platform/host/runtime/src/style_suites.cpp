// Appearance (art styles and their parser), art sets, swatch groups, raster writing, plug-in
// art's edit and result art, and the vertex colours of gradient meshes.
//
// An art's appearance in this host is its path style (one fill and one stroke) and its live
// effects (Art::effects; the parser gives them as style entries after the paint fields). A style handle
// is either the art itself (what GetArtStyle answers) or a style the parser built
// (CreateNewStyle). Parsing gives a fill paint field and then a stroke paint field, each only
// when painted; writing a style back gives the art the last fill and the last stroke field.
// A style of more than one fill or stroke is kept whole (Art::paintFields) and parsed as it is.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <set>

#include "host_internal.h"

namespace qxhost {
namespace {

using Field = PaintField;
// A style built by CreateNewStyle holds copies, not references into the parser, so editing or
// disposing of that parser later changes nothing here. The entries of params run in step with
// effects, and the handle given out is the address of this object.
struct Style {
  std::vector<Field> fields;
  std::vector<ArtEffect> effects;
  std::vector<EffectParams> params;  // of effects[i]
  EffectParams blend;                // the style's blend field
};
// A parsed style's entries: its paint fields, then its live effects.
struct EffectEntry {
  // An art and a Style keep effects and parameters in two parallel lists. ParseStyle joins each
  // pair into one entry with an address of its own, which serves as the effect handle, and
  // CreateNewStyle splits the pair again.
  ArtEffect effect;
  EffectParams params;
};
// A live effect of one paint field, as handed out: the field and the effect's index in it.
struct FieldEffect {
  // This address is matched against the fields the parser still owns before paramsOf follows it.
  Field* field;
  // A position, not an identity: it is checked against the field's current number of effects each
  // time the handle is resolved.
  std::size_t index;
};
// The working copy of one style between ParseStyle and CreateNewStyle. Every handle it gives out
// is the address of something it holds on the heap or of its own blend member, so the lists may
// grow without moving what callers point at. Disposing of the parser ends all of those handles at
// once.
struct Parser {
  // Every field made for this parser, including those not yet inserted and those taken out again.
  // Field handles are resolved against this list, so a detached field can still be read, changed
  // and inserted.
  std::vector<std::unique_ptr<Field>> owned;
  // The fields that make up the style, in paint order, as borrowed pointers. Only these are
  // counted, indexed and written into a new style.
  std::vector<Field*> fields;
  std::vector<std::unique_ptr<EffectEntry>> effects;
  // Handles made on demand by GetNthEffectOfPaintField, kept so that asking again for the same
  // field and index finds the same object.
  std::vector<std::unique_ptr<FieldEffect>> fieldEffects;
  EffectParams blend;  // the style's blend field: its handle is the address of this member
  bool parsed = false;
};

// Styles built by parsers live as long as the process, as host styles do.
std::vector<std::unique_ptr<Style>>& styles() {
  // Allocated once and never deleted, so no destructor runs at process exit and a handle stays
  // resolvable until the end. The other function-local lists made with new follow the same
  // pattern.
  static auto* s = new std::vector<std::unique_ptr<Style>>;
  return *s;
}
// Compares addresses without following the handle, so an art handle or a null one simply finds
// nothing. SetArtStyle and ParseStyle rely on this: they try a built style first and take the
// handle as art only when this returns null. The search is linear in the number of styles built so
// far.
Style* styleOf(AIArtStyleHandle h) {
  for (auto& s : styles())
    if (reinterpret_cast<AIArtStyleHandle>(s.get()) == h) return s.get();
  return nullptr;
}
std::vector<std::unique_ptr<Parser>>& parsers() {
  static auto* p = new std::vector<std::unique_ptr<Parser>>;
  return *p;
}
// Resolves a parser handle by address. A disposed parser is no longer in the list and gives null,
// which QX_PARSER turns into kBadParameterErr and the counting calls into 0.
Parser* parserOf(AIArtStyleParser h) {
  for (auto& p : parsers())
    if (reinterpret_cast<AIArtStyleParser>(p.get()) == h) return p.get();
  return nullptr;
}
// A field handle comes without its parser, so the fields of every parser are searched. It looks in
// owned rather than fields: a field fresh from NewPaintField must be found before it has been
// inserted anywhere.
Field* fieldOf(void* f) {
  for (auto& p : parsers())
    for (auto& o : p->owned)
      if (o.get() == f) return o.get();
  return nullptr;
}
// Finds only the effects of a style as a whole. An effect of a single paint field has another
// handle type and is resolved by paramsOf.
EffectEntry* effectOf(void* e) {
  for (auto& p : parsers())
    for (auto& o : p->effects)
      if (o.get() == e) return o.get();
  return nullptr;
}
// The parameters of an effect handle: a style's effect or an effect of one paint field.
EffectParams* paramsOf(void* e) {
  // The two kinds of effect handle are addresses of different live objects, so one handle cannot
  // match both searches and their order does not affect the result.
  if (EffectEntry* x = effectOf(e)) return &x->params;
  for (auto& p : parsers())
    for (auto& o : p->fieldEffects)
      if (o.get() == e) {
        // The field may have lost effects since the handle was made.
        auto it = std::find_if(p->owned.begin(), p->owned.end(), [&](auto& f) { return f.get() == o->field; });
        if (it == p->owned.end() || o->index >= o->field->effects.size()) return nullptr;
        // Points into the field's own vector. Use it at once and do not keep it across a change to
        // the field's effects or a new parse.
        return &o->field->effects[o->index];
      }
  return nullptr;
}
// The blend handle is the address of a member, so it stays the same for as long as the parser
// lives, across several calls of ParseStyle too; only the contents behind it change.
EffectParams* blendFieldOf(void* h) {
  for (auto& p : parsers())
    if (&p->blend == h) return &p->blend;
  return nullptr;
}

// A dictionary with an effect's (or a blend's) parameters: the colours and flags.
void paramsToDict(const EffectParams& in, Dict& d) {
  // Adds to the dictionary without clearing it first. GetPaintBlendDictionary depends on that: it
  // puts the default keys in and then calls this for the field's own values.
  for (auto& [k, v] : in.fills) {
    Entry* x = newEntry(FillStyleType);
    x->fill = v;
    dictSet(d, k, x);
  }
  for (auto& [k, v] : in.strokes) {
    Entry* x = newEntry(StrokeStyleType);
    x->stroke = v;
    dictSet(d, k, x);
  }
  for (auto& [k, v] : in.flags) {
    Entry* x = newEntry(BooleanType);
    x->i = v;
    dictSet(d, k, x);
  }
}
// The parameters take the colours and flags of the dictionary; other entries are not parameters.
EffectParams dictToParams(const Dict& d) {
  // Starts from empty parameters, so the result replaces the old set as a whole: a colour or flag
  // missing from the dictionary is gone after a set call, not kept from before.
  EffectParams x;
  for (auto& [k, v] : d.entries) {
    if (v->type == FillStyleType) x.fills[k] = v->fill;
    if (v->type == StrokeStyleType) x.strokes[k] = v->stroke;
    // GetPaintBlendDictionary writes these two keys as booleans for a field with default blending.
    // Leaving them out here keeps a caller who reads the dictionary and writes it back from
    // turning them into flags of the field.
    if (v->type == BooleanType && k != "Isolated" && k != "AlphaIsShape") x.flags[k] = v->i != 0;
  }
  return x;
}

// Turns the paint of an art into a list of fields, returned by value so the caller may write to
// the same art afterwards. Art that is not a path, compound path or text frame gives an empty
// list, which applyFields takes as no paint at all.
std::vector<Field> fieldsOfArt(const Art& art) {
  // A compound path's paint sits on its children, where applyFields writes it, so the first child
  // speaks for all of them. A compound path without children falls back to its own style.
  const AIPathStyle& st =
      art.type == kCompoundPathArt && !art.children.empty() ? art.children.front()->style : art.style;
  std::vector<Field> out;
  if (art.type != kPathArt && art.type != kCompoundPathArt && art.type != kTextFrameArt) return out;
  // A kept list takes precedence over the path style, which can hold only the last fill and the
  // last stroke of it. That is why applyFields must clear the list when a simple style arrives.
  if (!art.paintFields.empty()) return art.paintFields;
  out.reserve(2);
  if (st.fillPaint) {
    Field f;
    f.fill = true;
    f.fillStyle = st.fill;
    // The fill rule travels with the fill field; a stroke field leaves it at its default.
    f.evenOdd = st.evenodd;
    out.push_back(f);
  }
  if (st.strokePaint) {
    Field f;
    f.fill = false;
    f.strokeStyle = st.stroke;
    out.push_back(f);
  }
  return out;
}

// Writes fields into an art in two forms: the path style, which has room for one fill and one
// stroke, and the full list when the path style cannot express it. With fill A, fill B and stroke
// S, fills is 2, so all three go into paintFields while the path style gets B and S.
void applyFields(Art& art, const std::vector<Field>& fields) {
  // Starting from the present style keeps the settings no field carries, such as the clip flag.
  // Clearing both paint flags next means that an empty list leaves the art with neither fill nor
  // stroke.
  AIPathStyle st = art.style;
  st.fillPaint = false;
  st.strokePaint = false;
  int fills = 0, strokes = 0;
  bool plain = true;
  for (const Field& f : fields) {
    (f.fill ? fills : strokes) += 1;
    // A single field that is not plain is enough to keep the whole list, since the path style
    // alone would lose what makes it so.
    plain = plain && f.plain();
  }
  // A simple style assigns an empty list here on purpose. A list left from an earlier style would
  // be read by fieldsOfArt instead of the paint set below.
  art.paintFields = fills > 1 || strokes > 1 || !plain ? fields : std::vector<Field>{};
  // Later fields overwrite earlier ones, colour and paint flag together. If the last fill has the
  // colour kind none, the path style ends up unfilled even when an earlier fill was painted.
  for (const Field& f : fields) {
    if (f.fill) {
      st.fill = f.fillStyle;
      st.evenodd = f.evenOdd;
      st.fillPaint = f.fillStyle.color.kind != kNoneColor;
    } else {
      st.stroke = f.strokeStyle;
      st.strokePaint = f.strokeStyle.color.kind != kNoneColor;
    }
  }
  // The same complete style goes to each direct child of a compound path, because fieldsOfArt
  // reads it back from the first child. Any other art holds its own style.
  if (art.type == kCompoundPathArt)
    for (Art* c : art.children) c->style = st;
  else
    art.style = st;
  art.doc->touch(art);
}

// Copies samples between the raster and a caller's tile, in either direction.
// A bilevel raster holds one channel of packed bits, the first pixel in the high bit of a row's
// first byte. Its tiles move whole bytes: slices start on a byte, a tile row holds the bytes of
// the slice's pixels packed the same way.
AIErr copyBitTile(Art& a, const AISlice* as, AITile* tile, const AISlice* ws, bool toTile) {
  // Slices count pixels from 0 at the raster's top-left corner, whatever the left and top of the
  // record's bounds are; only the differences of the bounds are used. All checks come before the
  // first byte is moved, so a refused call leaves both sides as they were.
  const auto& r = a.raster;
  const long w = long(r.bounds.right) - r.bounds.left, ht = long(r.bounds.bottom) - r.bounds.top;
  // Only one channel exists, hence front 0 and back 1. The left edge must be a multiple of 8
  // because rows are copied from a byte boundary without shifting bits: left 8 begins at byte 1 of
  // the row, left 5 is refused. Empty slices are refused as well.
  if (as->left < 0 || as->top < 0 || as->right > w || as->bottom > ht || as->left >= as->right ||
      as->top >= as->bottom || as->front != 0 || as->back != 1 || as->left % 8 != 0)
    return kAIOutOfRangeErr;
  // The tile slice must match the raster slice in size and begin at the tile's left edge; only its
  // top may differ, which lets a caller fill a tall tile in bands.
  if (ws->back - ws->front != 1 || ws->right - ws->left != as->right - as->left ||
      ws->bottom - ws->top != as->bottom - as->top || ws->left != 0)
    return kBadParameterErr;
  // Rounds up to whole bytes: a slice from 8 to 21 is 13 pixels, (13 + 7) / 8 = 2 bytes. The last
  // byte moves as a unit, so in this case its 3 low bits travel along with the 5 that belong to
  // the slice.
  const long bytes = (long(as->right - as->left) + 7) / 8;
  if (!tile->data || tile->rowBytes < bytes) return kBadParameterErr;
  const long th = long(tile->bounds.bottom) - tile->bounds.top;
  if (ws->top < 0 || ws->bottom > th) return kAIOutOfRangeErr;
  // The record and the pixel store are separate members, so they are compared before memcpy uses
  // both: the store must hold every row at byteWidth bytes, and a row must have room for all its
  // pixels. Without this a record that disagrees with its store would send the copy past the end.
  if (std::size_t(r.byteWidth) * std::size_t(ht) > a.pixels.size() || long(r.byteWidth) < (w + 7) / 8)
    return kAIOutOfRangeErr;
  auto* data = static_cast<uint8_t*>(tile->data);
  for (long y = 0; y < as->bottom - as->top; ++y) {
    // The row start plus the byte offset of the slice's left edge. With byteWidth 4, top 2 and
    // left 16, the first row begins at byte 2 * 4 + 2 = 10.
    uint8_t* pixels = a.pixels.data() + std::size_t((as->top + y) * r.byteWidth + as->left / 8);
    uint8_t* cells = data + (ws->top + y) * tile->rowBytes;
    if (toTile)
      std::memcpy(cells, pixels, std::size_t(bytes));
    else
      std::memcpy(pixels, cells, std::size_t(bytes));
  }
  return kNoErr;
}

// Checks everything first and only then copies, so an error means that no sample has moved.
// GetRasterTile calls it with toTile true and SetRasterTile with false; the checks are the same
// for both directions.
AIErr copyTile(Art& a, const AISlice* as, AITile* tile, const AISlice* ws, bool toTile) {
  const auto& r = a.raster;
  const long w = long(r.bounds.right) - r.bounds.left, ht = long(r.bounds.bottom) - r.bounds.top;
  // Must come before the whole-byte test below, which would refuse a depth of 1 bit.
  if (r.bitsPerPixel == 1 && w > 0 && ht > 0) return copyBitTile(a, as, tile, ws, toTile);
  if (r.bitsPerPixel % 8 != 0 || w <= 0 || ht <= 0) return kAIWrongTypeErr;
  // One byte per channel, so this is both the number of channels, alpha included, and the bytes
  // from one pixel to the next.
  const long ch = r.bitsPerPixel / 8;
  // Right, bottom and back are exclusive: for a four-channel raster, front 0 and back 4 takes all
  // channels, front 3 and back 4 only the last. Empty ranges are refused, not treated as nothing
  // to do.
  if (as->left < 0 || as->top < 0 || as->right > w || as->bottom > ht || as->left >= as->right ||
      as->top >= as->bottom || as->front < 0 || as->back > ch || as->front >= as->back)
    return kAIOutOfRangeErr;
  // Both slices must have the same size in all three directions, since nothing is scaled. At most
  // 8 channels go through in one call, so a raster of 10 takes two, for example channels 0 to 8
  // and then 8 to 10.
  if (ws->back - ws->front != as->back - as->front || ws->right - ws->left != as->right - as->left ||
      ws->bottom - ws->top != as->bottom - as->top || ws->back - ws->front > 8)
    return kBadParameterErr;
  // Row and pixel strides must be positive; the offset computed in the loop counts on moving
  // forwards from the start of the tile's data.
  if (!tile->data || tile->rowBytes <= 0 || tile->colBytes <= 0) return kBadParameterErr;
  const long tw = long(tile->bounds.right) - tile->bounds.left, th = long(tile->bounds.bottom) - tile->bounds.top;
  if (ws->left < 0 || ws->top < 0 || ws->right > tw || ws->bottom > th) return kAIOutOfRangeErr;
  // Entry c gives the byte inside a tile pixel where the c-th channel of the slice goes, counted
  // from the slice's front. Each must lie below colBytes, or a sample would land in the
  // neighbouring pixel, and for the last pixel beyond the row.
  for (long c = 0; c < as->back - as->front; ++c)
    if (tile->channelInterleave[c].front < 0 || tile->channelInterleave[c].front >= tile->colBytes)
      return kBadParameterErr;
  if (std::size_t(r.byteWidth) * std::size_t(ht) > a.pixels.size()) return kAIOutOfRangeErr;
  auto* data = static_cast<uint8_t*>(tile->data);
  for (long y = 0; y < as->bottom - as->top; ++y)
    for (long x = 0; x < as->right - as->left; ++x)
      for (long c = 0; c < as->back - as->front; ++c) {
        // Rows, pixels and channels are added up in bytes. With byteWidth 30 and 3 channels, slice
        // top 2, left 1, front 0, the second channel of the first pixel is at 2 * 30 + 1 * 3 + 0 +
        // 1 = 64.
        std::size_t src = std::size_t((as->top + y) * r.byteWidth + (as->left + x) * ch + as->front + c);
        // The same sample on the tile's side, with the tile's own strides. The interleave entry
        // lets a caller reorder channels: with colBytes 4 and an entry of 2, the sample goes to
        // byte 2 of its 4-byte cell.
        long off = (ws->top + y) * tile->rowBytes + (ws->left + x) * tile->colBytes + tile->channelInterleave[c].front;
        if (toTile)
          data[off] = a.pixels[src];
        else
          a.pixels[src] = data[off];
      }
  return kNoErr;
}

// Returns from the suite function that uses it when a pointer is null. The do and while wrapper
// makes it a single statement that takes a semicolon. It also serves for required input pointers,
// not just for results.
#define QX_OUT(p)                      \
  do {                                 \
    if (!(p)) return kBadParameterErr; \
  } while (0)
// Declares a variable named a in the calling function and returns kAIBadArtErr if the handle does
// not resolve. The declaration has to stand outside the do block to remain visible, so the macro
// can be used once per scope and not as the body of an if.
#define QX_ART(h)                \
  Art* a = artOf(h);             \
  do {                           \
    if (!a) return kAIBadArtErr; \
  } while (0)
// Like QX_ART, but the variable is named p. It can stand beside QX_FIELD in one function, as
// InsertNthPaintField does, since the names differ.
#define QX_PARSER(h)                 \
  Parser* p = parserOf(h);           \
  do {                               \
    if (!p) return kBadParameterErr; \
  } while (0)
#define QX_FIELD(h)                  \
  Field* f = fieldOf(h);             \
  do {                               \
    if (!f) return kBadParameterErr; \
  } while (0)

// Holds borrowed pointers, and art may be deleted while it is in a set. CountArtSet and
// IndexArtSet therefore pass over entries that artOf no longer answers, and a deleted entry stays
// until it is removed or the set is disposed of.
struct ArtSet {
  std::vector<Art*> arts;
};

// A mesh's vertex numbering: the grid position (row * (columns + 1) + column) of every vertex
// and the vertex at every grid position; false when the grid and its vertices disagree.
bool meshNumbering(const Art& a, std::vector<std::size_t>* gridOf, std::vector<std::size_t>* vertexAt) {
  // Vertex numbers and grid positions are separate numberings. Without a stored table they are
  // equal; with one, meshVertexGrid[i] is the grid position of vertex i. Callers must stop when
  // this returns false, because the two lists may then be only partly filled.
  const std::size_t n = a.meshColors.size();
  // Negative counts become 0 before the conversion to an unsigned type; otherwise -1 would turn
  // into a huge number.
  const std::size_t columns = std::size_t(std::max(a.meshColumns, 0)), rows = std::size_t(std::max(a.meshRows, 0));
  // A grid of 2 columns and 1 row needs 3 * 2 = 6 vertices and 2 * 1 * 16 = 32 control points. Any
  // other sizes mean the indices computed elsewhere from columns and rows could miss the stored
  // points.
  if (columns == 0 || rows == 0 || (columns + 1) * (rows + 1) != n || a.meshPoints.size() != columns * rows * 16)
    return false;
  gridOf->resize(n);
  // The value n marks a grid position as still free, as vertex numbers end at n - 1.
  vertexAt->assign(n, n);
  if (!a.meshVertexGrid.empty() && a.meshVertexGrid.size() != n) return false;
  // All n vertices must find a free position among exactly n, so when the loop finishes no
  // position is left at the free mark and vertexAt can be used as an index without another test.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t g = a.meshVertexGrid.empty() ? i : a.meshVertexGrid[i];
    if (g >= n || (*vertexAt)[g] != n) return false;  // each grid position holds one vertex
    (*gridOf)[i] = g;
    (*vertexAt)[g] = i;
  }
  return true;
}

// The point of a mesh's control points at grid vertex (row, column): the corner of the patch
// that starts there, or of the last patch of its row or column (corner k is point 3k).
AIRealPoint meshVertexPoint(const Art& a, std::size_t row, std::size_t column) {
  // Call only after meshNumbering has succeeded: with zero rows or columns the subtractions below
  // would wrap around.
  const std::size_t columns = std::size_t(a.meshColumns), rows = std::size_t(a.meshRows);
  const std::size_t r = std::min(row, rows - 1), c = std::min(column, columns - 1);
  // In a mesh of 2 columns and 1 row, the vertex at row 1, column 2 lies beyond the last patch
  // both ways. It takes r 0, c 1 and corner 2, so the point is (0 * 2 + 1) * 16 + 6 = 22.
  const std::size_t corner = row < rows ? (column < columns ? 0 : 3) : (column < columns ? 1 : 2);
  return a.meshPoints[(r * columns + c) * 16 + 3 * corner];
}
// The plug-in groups the host handed out, by name (a deque keeps their addresses).
std::deque<std::string>* pluginGroups() {
  static auto* groups = new std::deque<std::string>;
  return groups;
}
std::vector<std::unique_ptr<ArtSet>>& artSets() {
  static auto* s = new std::vector<std::unique_ptr<ArtSet>>;
  return *s;
}
// Matches the handle by address, so a set already disposed of gives null and the callers answer
// kBadParameterErr.
ArtSet* setOf(AIArtSet h) {
  for (auto& s : artSets())
    if (reinterpret_cast<AIArtSet>(s.get()) == h) return s.get();
  return nullptr;
}

// Looks only in the current document. A reference to a group of another document does not resolve
// while that one is not current.
SwatchGroup* groupOf(AISwatchGroupRef g) {
  Document* d = currentDoc();
  if (!d) return nullptr;
  for (auto& x : d->swatchGroups)
    if (reinterpret_cast<AISwatchGroupRef>(x.get()) == g) return x.get();
  return nullptr;
}

// Unlike groupOf, this asks every open document, so a gradient can be used while another document
// is current. The pointer is only passed to isLiveGradient for the test and handed back if a
// document confirms it.
Gradient* gradientOf(AIGradientHandle h) {
  auto* g = reinterpret_cast<Gradient*>(h);
  for (auto& d : state().documents)
    if (d->isLiveGradient(g)) return g;
  return nullptr;
}
#define QX_GRADIENT(h)               \
  Gradient* g = gradientOf(h);       \
  do {                               \
    if (!g) return kBadParameterErr; \
  } while (0)

// Shared by the calls that set and insert stops. The lower and upper kind limits reject unknown
// values, gradient and pattern are excluded between them, and the kind none passes. A number that
// is not a number fails its comparison and so is refused too.
bool validStop(const AIGradientStop& s) {
  return s.rampPoint >= 0 && s.rampPoint <= 100 && s.midPoint >= 13 && s.midPoint <= 87 && s.opacity >= 0 &&
         s.opacity <= 1 && s.color.kind != kGradient && s.color.kind != kPattern && s.color.kind >= kGrayColor &&
         s.color.kind <= kNoneColor;
}

// The colorant names of a raster's colour space.
std::vector<std::string> familyColorants(ASInt16 space, const std::vector<std::string>& own) {
  // The low four bits are the family; the mask drops flags such as the one for alpha. For
  // separation, N-channel and indexed spaces the names cannot follow from the family, so the
  // caller's own list comes back, which may be empty.
  switch (space & 0x0F) {
    case kGrayColorSpace:
      return {"Black"};
    case kRGBColorSpace:
      return {"Red", "Green", "Blue"};
    case kCMYKColorSpace:
      return {"Cyan", "Magenta", "Yellow", "Black"};
    case kLabColorSpace:
      return {"L", "a", "b"};
    default:
      return own;
  }
}
std::vector<std::string> colorantsOf(const Art& a) { return familyColorants(a.raster.colorSpace, a.colorants); }

// Colour spaces made through the colour-space suite; they live until disposed.
struct MadeColorSpace {
  ASInt16 family = 0;
  // Filled only for separation and N-channel spaces; for the others familyColorants supplies the
  // names.
  std::vector<std::string> names;
  // indexed: the base space and the table
  AIColorSpaceHandle base = nullptr;
  // Bytes per table entry. The table holds the entries one after the other, so its size is the
  // number of entries times this.
  ASInt32 entrySize = 0;
  std::vector<uint8_t> table;
};
std::vector<std::unique_ptr<MadeColorSpace>>& madeColorSpaces() {
  static auto* s = new std::vector<std::unique_ptr<MadeColorSpace>>;
  return *s;
}
MadeColorSpace* madeSpaceOf(AIColorSpaceHandle h) {
  for (auto& m : madeColorSpaces())
    if (reinterpret_cast<AIColorSpaceHandle>(m.get()) == h) return m.get();
  return nullptr;
}
// The colorant names and family of a made space or of a raster art's space; false for neither.
bool colorantsOfSpace(AIColorSpaceHandle h, std::vector<std::string>* names, ASInt16* family) {
  // Both outputs are optional. Made spaces are tried first by address, and only then is the handle
  // taken as a raster art, because GetColorSpaceInfo hands out the raster itself. An indexed made
  // space succeeds with an empty list of names.
  for (auto& m : madeColorSpaces())
    if (reinterpret_cast<AIColorSpaceHandle>(m.get()) == h) {
      if (family) *family = m->family;
      if (names) *names = familyColorants(m->family, m->names);
      return true;
    }
  Art* a = artOf(reinterpret_cast<AIArtHandle>(h));
  if (!a || a->type != kRasterArt) return false;
  if (family) *family = ASInt16(a->raster.colorSpace & 0x0F);
  if (names) *names = colorantsOf(*a);
  return true;
}

// The data filters the host opened and not yet unlinked.
struct DataFilter {
  // A copy of the bytes, so the filter goes on working after the art it came from has changed or
  // gone.
  std::string bytes;
  // The read position. ReadDataFilter moves it by no more than what is left, so it never passes
  // the end and the remaining size cannot wrap.
  size_t at = 0;
};
std::set<DataFilter*>& dataFilters() {
  static std::set<DataFilter*> open;
  return open;
}
// Returns null when the filter object cannot be allocated. Registering it in the open set is what
// makes its handle acceptable to the read and unlink calls.
AIDataFilter* newDataFilter(const std::string& bytes) {
  auto* f = new (std::nothrow) DataFilter{bytes, 0};
  if (!f) return nullptr;
  dataFilters().insert(f);
  return reinterpret_cast<AIDataFilter*>(f);
}
// Looks the address up among the open filters before anyone follows it; after UnlinkDataFilter the
// same handle gives null.
DataFilter* liveDataFilter(AIDataFilter* h) {
  auto* f = reinterpret_cast<DataFilter*>(h);
  return dataFilters().count(f) ? f : nullptr;
}

// Answers both patterns and symbol definitions, which share one type. Callers that accept only one
// of the two test the symbol member themselves.
Pattern* patternOf(AIPatternHandle h) {
  auto* p = reinterpret_cast<Pattern*>(h);
  for (auto& d : state().documents)
    if (d->isLivePattern(p)) return p;
  return nullptr;
}

// Adds the art itself before its descendants, and goes on below an art that matched. The depth
// limit bounds the recursion; anything nested deeper is left out without an error.
void collectOfType(Art* a, ASInt16 type, std::vector<Art*>& out, int depth) {
  if (!a || depth > 10000) return;
  if (a->type == type) out.push_back(a);
  for (Art* c : a->children) collectOfType(c, type, out, depth + 1);
}

// A text frame made from a legacy text: the same runs and appearance.
AIErr convertLegacy(Art& legacy, ASInt16 order, Art* prep, Art** out) {
  // The new frame goes into the document of the legacy text, placed relative to prep. The source
  // is only read; removing it is up to the caller. When newArt fails, the output is not written.
  Art* made = nullptr;
  if (AIErr e = legacy.doc->newArt(kTextFrameArt, order, prep, &made)) return e;
  made->textRuns = legacy.textRuns;
  made->style = legacy.style;
  made->paintFields = legacy.paintFields;
  made->effects = legacy.effects;
  made->effectParams = legacy.effectParams;
  made->styleBlend = legacy.styleBlend;
  *out = made;
  return kNoErr;
}

}  // namespace

// Fills in the function tables of the style, mesh, gradient, colour-space, raster, art-set and
// swatch suites, among others. A suite for which hostBlock gives null is skipped. The lambdas
// capture nothing, since they must convert to plain function pointers, so whatever they share
// lives in the lists above or in the documents. The raster suite is visited twice, each time
// filling different members.
void installStyleSuites() {
  // Envelopes: plug-in art of the plug-in "Envelope"; its object (the art it distorts) is its
  // edit art.
  if (auto* b = hostBlock<AIEnvelopeSuite>(kAIEnvelopeSuite, kAIEnvelopeSuiteVersion)) {
    b->IsEnvelope = [](AIArtHandle h) -> AIBoolean {
      Art* a = artOf(h);
      return a && a->type == kPluginArt && a->pluginName == "Envelope";
    };
    // Plug-in art keeps two children in a fixed order, the edit art at 0 and the result art at 1.
    // With fewer than two the art is treated as the wrong type and the output is not written. The
    // edit-art and result-art calls of the plug-in group suite use the same layout.
    b->GetEnvelopeObject = [](AIArtHandle h, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kPluginArt || a->pluginName != "Envelope" || a->children.size() < 2) return kAIWrongTypeErr;
      *out = handleOf(a->children[0]);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIPluginGroupSuite>(kAIPluginGroupSuite, kAIPluginGroupSuiteVersion)) {
    // The text belongs to the art: the pointer holds only while that art exists and its plug-in
    // name is unchanged, so copy it to keep it.
    b->GetPluginArtName = [](AIArtHandle h, const char** name) -> AIErr {
      QX_OUT(name);
      QX_ART(h);
      if (a->type != kPluginArt) return kAIWrongTypeErr;
      *name = a->pluginName.c_str();
      return kNoErr;
    };
    b->GetPluginArtEditArt = [](AIArtHandle h, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kPluginArt || a->children.size() < 2) return kAIWrongTypeErr;
      *out = handleOf(a->children[0]);
      return kNoErr;
    };
    b->GetPluginArtResultArt = [](AIArtHandle h, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kPluginArt || a->children.size() < 2) return kAIWrongTypeErr;
      *out = handleOf(a->children[1]);
      return kNoErr;
    };
    // The plug-in group of plug-in art: one handle per plug-in name for the process, whose name
    // is that of the art's plug-in.
    b->GetPluginArtPluginGroup = [](AIArtHandle h, AIPluginGroupHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kPluginArt) return kAIWrongTypeErr;
      std::deque<std::string>* groups = pluginGroups();
      // Groups are found by text, and the address of the stored string is the handle. Entries are
      // added at the end and never removed, so a deque leaves the earlier addresses valid.
      auto it = std::find(groups->begin(), groups->end(), a->pluginName);
      if (it == groups->end()) it = groups->insert(groups->end(), a->pluginName);
      *out = reinterpret_cast<AIPluginGroupHandle>(&*it);
      return kNoErr;
    };
    // A plug-in adds its group by name: the handle that plug-in art of that plug-in name has.
    b->AddAIPluginGroup = [](SPPluginRef self, const char* name, const AIAddPluginGroupData* data, ASInt32,
                             AIPluginGroupHandle* out) -> AIErr {
      QX_OUT(out);
      // The data must be present but is not read. Adding a name a second time, or one that
      // GetPluginArtPluginGroup has already met, gives the existing handle.
      if (!pluginOf(self) || !name || !data) return kBadParameterErr;
      std::deque<std::string>* groups = pluginGroups();
      auto it = std::find(groups->begin(), groups->end(), std::string(name));
      if (it == groups->end()) it = groups->insert(groups->end(), name);
      *out = reinterpret_cast<AIPluginGroupHandle>(&*it);
      return kNoErr;
    };
    b->GetAIPluginGroupName = [](AIPluginGroupHandle group, const char** name) -> AIErr {
      QX_OUT(name);
      // The handle is compared with the stored addresses and not followed, so an unknown one ends
      // in kBadParameterErr.
      for (const std::string& g : *pluginGroups())
        if (reinterpret_cast<AIPluginGroupHandle>(const_cast<std::string*>(&g)) == group) {
          *name = g.c_str();
          return kNoErr;
        }
      return kBadParameterErr;
    };
  }
  if (auto* b = hostBlock<AIMeshSuite>(kAIMeshSuite, kAIMeshSuiteVersion)) {
    b->GetOverprint = [](AIArtHandle h, AIBoolean* overprint) -> AIErr {
      QX_OUT(overprint);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      *overprint = a->overprint;
      return kNoErr;
    };
    b->GetSize = [](AIArtHandle h, ASInt32* columns, ASInt32* rows) -> AIErr {
      QX_OUT(columns);
      QX_OUT(rows);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      *columns = a->meshColumns;
      *rows = a->meshRows;
      return kNoErr;
    };
    // Every vertex in vertex order with its colour; an error of the callback ends the walk.
    b->IterateVertexColors = [](AIArtHandle h, AIMeshVertexColorProc proc, void* user) -> AIErr {
      QX_OUT(proc);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      const std::vector<AIColor> colours = a->meshColors;  // the callback may change the mesh
      for (std::size_t i = 0; i < colours.size(); ++i)
        if (AIErr e = proc(ASInt32(i), &colours[i], user)) return e;
      return kNoErr;
    };
    // Every vertex's colour through the callback, in vertex order; the mesh takes the new
    // colours only when every vertex was transformed into a plain colour.
    b->TransformVertexColors = [](AIArtHandle h, AIMeshColorTransformProc proc, void* user) -> AIErr {
      QX_OUT(proc);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      // The callback edits a copy. If it fails at vertex 5, or leaves a gradient there, the five
      // colours already transformed are dropped with the copy and the mesh is as before.
      std::vector<AIColor> colours = a->meshColors;
      for (std::size_t i = 0; i < colours.size(); ++i) {
        if (AIErr e = proc(ASInt32(i), &colours[i], user)) return e;
        const AIColor& c = colours[i];
        if (c.kind == kGradient || c.kind == kPattern || c.kind < kGrayColor || c.kind > kNoneColor)
          return kBadParameterErr;  // a vertex holds a plain colour
      }
      // The callback may have deleted the art in the meantime, so it is tested again before the
      // colours are stored.
      if (!a->alive) return kAIBadArtErr;
      a->meshColors = std::move(colours);
      a->doc->touch(*a);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIMeshAGMSuite>(kAIMeshAGMSuite, kAIMeshAGMSuiteVersion)) {
    // Every patch, row by row: the flag 0, its 16 points, then its corners (0 at grid vertex
    // (row, column), 1 above it, 2 diagonally across, 3 beside it), each with the mesh's values
    // (of the vertex at that grid position, whatever its number): the
    // lightness alone for a mesh of grey vertices only, else cyan, magenta, yellow and black
    // (ink amounts) and then every spot colour of the mesh in order of first use.
    b->ConvertToPatches = [](AIArtHandle h, AIMeshPatchProc proc, void* user) -> AIErr {
      QX_ART(h);
      if (!proc) return kBadParameterErr;
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      const std::size_t columns = std::size_t(std::max(a->meshColumns, 0));
      const std::size_t rows = std::size_t(std::max(a->meshRows, 0));
      // An empty mesh has no patches: success without a single callback. This has to come before
      // meshNumbering, which would report the same mesh as an error.
      if (columns == 0 || rows == 0) return kNoErr;
      std::vector<std::size_t> gridOf, vertexAt;
      if (!meshNumbering(*a, &gridOf, &vertexAt)) return kBadParameterErr;
      // Asks the document whether the colour is still live before reading its record. A deleted
      // custom colour gets no spot channel and contributes no ink.
      auto customColor = [&](AICustomColorHandle handle, AICustomColor* data) {
        auto* c = reinterpret_cast<CustomColor*>(handle);
        if (!a->doc->isLiveCustomColor(c)) return false;
        *data = c->rec;
        return true;
      };
      // This first pass over all vertices fixes the layout of the records, so every patch of the
      // mesh has the same length. One vertex that is not grey switches the whole mesh to ink
      // amounts.
      bool greyOnly = true;
      std::vector<AICustomColorHandle> spots;
      for (const AIColor& c : a->meshColors) {
        if (c.kind != kGrayColor) greyOnly = false;
        if (c.kind == kCustomColor) {
          AICustomColor data{};
          const bool spot = customColor(c.c.c.color, &data) && (data.flags & kCustomSpotColor);
          // Only custom colours flagged as spots get a channel, once each. Other custom colours
          // are converted to process inks in the values function below.
          if (spot && std::find(spots.begin(), spots.end(), c.c.c.color) == spots.end()) spots.push_back(c.c.c.color);
        }
      }
      // Values per corner: 1 for a grey mesh, 4 for process colours, 6 when two spot colours are
      // used as well.
      const std::size_t n = greyOnly ? 1 : 4 + spots.size();
      auto values = [&](const AIColor& c, AIReal* out) {
        // All channels start at no ink, so each case below needs to set only the ones it uses.
        std::fill(out, out + n, AIReal(0));
        if (greyOnly) {
          // Grey is stored as ink but sent as lightness here: 0.25 ink gives 0.75. In a mixed mesh
          // the same vertex keeps 0.25 and puts it into the black channel.
          out[0] = 1 - c.c.g.gray;
          return;
        }
        if (c.kind == kGrayColor) {
          out[3] = c.c.g.gray;
        } else if (c.kind == kFourColor) {
          out[0] = c.c.f.cyan, out[1] = c.c.f.magenta, out[2] = c.c.f.yellow, out[3] = c.c.f.black;
        } else if (c.kind == kCustomColor) {
          AICustomColor data{};
          if (!customColor(c.c.c.color, &data)) return;
          // Tint 0 is full ink, so a tint of 0.3 gives an amount of 0.7. A spot colour puts it
          // into its own channel and leaves the process channels at zero; a four-colour custom
          // colour has its inks scaled by it.
          const AIReal amount = 1 - c.c.c.tint;
          const auto at = std::find(spots.begin(), spots.end(), c.c.c.color);
          if (at != spots.end()) {
            out[4 + std::size_t(at - spots.begin())] = amount;
          } else if (data.kind == kCustomFourColor) {
            out[0] = data.c.f.cyan * amount, out[1] = data.c.f.magenta * amount;
            out[2] = data.c.f.yellow * amount, out[3] = data.c.f.black * amount;
          }
        }
      };
      // One flag, 16 points of two coordinates each and four corners of n values: 37 numbers for a
      // grey mesh, 49 for process colours. The buffer is reused for every patch, so a callback
      // that wants to keep the values must copy them.
      std::vector<AIReal> record(33 + 4 * n);
      for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t col = 0; col < columns; ++col) {
          record[0] = 0;
          const AIRealPoint* p = &a->meshPoints[(r * columns + col) * 16];
          for (std::size_t i = 0; i < 16; ++i) record[1 + 2 * i] = p[i].h, record[2 + 2 * i] = p[i].v;
          // Grid positions, with columns + 1 vertices to a row. With 2 columns, the patch at row
          // 0, column 0 has the corners 0, 3, 4 and 1.
          const std::size_t corners[4] = {r * (columns + 1) + col, (r + 1) * (columns + 1) + col,
                                          (r + 1) * (columns + 1) + col + 1, r * (columns + 1) + col + 1};
          // The corners are grid positions while the colours are stored by vertex number, so
          // vertexAt has to translate between them.
          for (std::size_t k = 0; k < 4; ++k) values(a->meshColors[vertexAt[corners[k]]], &record[33 + k * n]);
          if (AIErr e = proc(record.data(), ASInt32(record.size()), user)) return e;
        }
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIMeshVertexSuite>(kAIMeshVertexSuite, kAIMeshVertexSuiteVersion)) {
    b->CountVertices = [](AIArtHandle h, ASInt32* n) -> AIErr {
      QX_OUT(n);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      *n = ASInt32(a->meshColors.size());
      return kNoErr;
    };
    b->GetVertexColor = [](AIArtHandle h, ASInt32 i, AIColor* c) -> AIErr {
      QX_OUT(c);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      if (i < 0 || std::size_t(i) >= a->meshColors.size()) return kAIOutOfRangeErr;
      *c = a->meshColors[std::size_t(i)];
      return kNoErr;
    };
    b->SetVertexColor = [](AIArtHandle h, ASInt32 i, const AIColor* c) -> AIErr {
      QX_OUT(c);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      if (i < 0 || std::size_t(i) >= a->meshColors.size()) return kAIOutOfRangeErr;
      if (c->kind == kGradient || c->kind == kPattern || c->kind < kGrayColor || c->kind > kNoneColor)
        return kBadParameterErr;  // a vertex holds a plain colour
      a->meshColors[std::size_t(i)] = *c;
      a->doc->touch(*a);
      return kNoErr;
    };
    // The opacity list may be shorter than the list of vertices, or empty; a vertex without an
    // entry is opaque. The valid range of i comes from the colours.
    b->GetVertexOpacity = [](AIArtHandle h, ASInt32 i, AIReal* opacity) -> AIErr {
      QX_OUT(opacity);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      if (i < 0 || std::size_t(i) >= a->meshColors.size()) return kAIOutOfRangeErr;
      *opacity = std::size_t(i) < a->meshOpacity.size() ? a->meshOpacity[std::size_t(i)] : 1;
      return kNoErr;
    };
    b->SetVertexOpacity = [](AIArtHandle h, ASInt32 i, AIReal opacity) -> AIErr {
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      // Written as a negated range so that an opacity that is not a number is refused along with
      // values outside 0 to 1.
      if (i < 0 || std::size_t(i) >= a->meshColors.size() || !(opacity >= 0 && opacity <= 1)) return kAIOutOfRangeErr;
      // Brings the list to one entry per vertex before writing. Entries that did not exist become
      // 1, the value GetVertexOpacity was already giving for them.
      a->meshOpacity.resize(a->meshColors.size(), 1);
      a->meshOpacity[std::size_t(i)] = opacity;
      a->doc->touch(*a);
      return kNoErr;
    };
    b->GetVertexPoint = [](AIArtHandle h, ASInt32 i, AIRealPoint* point) -> AIErr {
      QX_OUT(point);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      std::vector<std::size_t> gridOf, vertexAt;
      if (!meshNumbering(*a, &gridOf, &vertexAt)) return kBadParameterErr;
      if (i < 0 || std::size_t(i) >= gridOf.size()) return kAIOutOfRangeErr;
      // Splits the grid position into row and column. With 3 columns there are 4 vertices to a
      // row, so position 6 is row 1, column 2.
      const std::size_t across = std::size_t(a->meshColumns) + 1, g = gridOf[std::size_t(i)];
      *point = meshVertexPoint(*a, g / across, g % across);
      return kNoErr;
    };
    b->GetVertexGridPosition = [](AIArtHandle h, ASInt32 i, ASInt32* column, ASInt32* row) -> AIErr {
      QX_OUT(column);
      QX_OUT(row);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      std::vector<std::size_t> gridOf, vertexAt;
      if (!meshNumbering(*a, &gridOf, &vertexAt)) return kBadParameterErr;
      if (i < 0 || std::size_t(i) >= gridOf.size()) return kAIOutOfRangeErr;
      const std::size_t across = std::size_t(a->meshColumns) + 1, g = gridOf[std::size_t(i)];
      *column = ASInt32(g % across);
      *row = ASInt32(g / across);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIMeshSegmentSuite>(kAIMeshSegmentSuite, kAIMeshSegmentSuiteVersion)) {
    // The mesh segment from a vertex to its neighbour in the next column (direction 0) or the
    // next row (direction 1): the edge of the patch on that side, out of range at the last one.
    b->GetVertexSegment = [](AIArtHandle h, ASInt32 i, ASInt32 direction, AIRealBezier* segment) -> AIErr {
      QX_OUT(segment);
      QX_ART(h);
      if (a->type != kMeshArt) return kAIWrongTypeErr;
      if (direction != 0 && direction != 1) return kBadParameterErr;
      std::vector<std::size_t> gridOf, vertexAt;
      if (!meshNumbering(*a, &gridOf, &vertexAt)) return kBadParameterErr;
      if (i < 0 || std::size_t(i) >= gridOf.size()) return kAIOutOfRangeErr;
      const std::size_t columns = std::size_t(a->meshColumns), rows = std::size_t(a->meshRows);
      const std::size_t g = gridOf[std::size_t(i)], r = g / (columns + 1), c = g % (columns + 1);
      // Point indices of the four edges of a patch, whose corners are points 0, 3, 6 and 9. Each
      // list starts at the corner where the asked vertex sits and ends at its neighbour, so the
      // segment always runs away from the vertex; for the bottom and right edges that means going
      // through the indices backwards.
      static const std::size_t kBottom[4] = {0, 11, 10, 9}, kTop[4] = {3, 4, 5, 6}, kLeft[4] = {0, 1, 2, 3},
                               kRight[4] = {9, 8, 7, 6};
      const std::size_t* idx = nullptr;
      std::size_t patch = 0;
      if (direction == 0) {
        if (c >= columns) return kAIOutOfRangeErr;
        // The last row of vertices has no patch of its own and borrows the top edge of the patch
        // row before it. With 2 columns and 1 row, grid position 4 is row 1, column 1: patch
        // min(1, 0) * 2 + 1 = 1, points 3, 4, 5 and 6.
        patch = std::min(r, rows - 1) * columns + c;
        idx = r < rows ? kBottom : kTop;
      } else {
        if (r >= rows) return kAIOutOfRangeErr;
        // The same for the last column, which uses the right edge of the patch before it. In that
        // mesh, grid position 2 is row 0, column 2: patch 0 + min(2, 1) = 1, points 9, 8, 7 and 6.
        patch = r * columns + std::min(c, columns - 1);
        idx = c < columns ? kLeft : kRight;
      }
      const AIRealPoint* p = &a->meshPoints[patch * 16];
      *segment = AIRealBezier{p[idx[0]], p[idx[1]], p[idx[2]], p[idx[3]]};
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIGradientSuite>(kAIGradientSuite, kAIGradientSuiteVersion)) {
    b->NewGradient = [](AIGradientHandle* out) -> AIErr {
      QX_OUT(out);
      Document* d = currentDoc();
      if (!d) return kNoDocumentErr;
      AIColor white{}, black{};
      // Grey counts ink, so the zero left by the initialisation is white and 1 is black.
      white.kind = kGrayColor;
      black.kind = kGrayColor;
      black.c.g.gray = 1;
      std::string name;
      // Takes the lowest number whose name no live gradient uses. With Gradient 1 and Gradient 3
      // in use the new one becomes Gradient 2, and the name of a deleted gradient can be used
      // again.
      for (int i = 1; name.empty(); ++i) {
        std::string n = "Gradient " + std::to_string(i);
        bool used = false;
        for (auto& g : d->gradients) used = used || (g->alive && g->name == n);
        if (!used) name = n;
      }
      Gradient& g =
          d->addGradient(name, kLinearGradient, {AIGradientStop{50, 0, white, 1}, AIGradientStop{50, 100, black, 1}});
      *out = reinterpret_cast<AIGradientHandle>(&g);
      return kNoErr;
    };
    b->DeleteGradient = [](AIGradientHandle h) -> AIErr {
      QX_GRADIENT(h);
      // Only marks the gradient. The object stays in the document's list, and the calls that
      // count, index and search by name pass over it.
      g->alive = false;
      return kNoErr;
    };
    b->CountGradients = [](ASInt32* n) -> AIErr {
      QX_OUT(n);
      Document* d = currentDoc();
      if (!d) return kNoDocumentErr;
      *n = 0;
      for (auto& g : d->gradients) *n += g->alive;
      return kNoErr;
    };
    b->GetNthGradient = [](ASInt32 i, AIGradientHandle* out) -> AIErr {
      QX_OUT(out);
      Document* d = currentDoc();
      if (!d) return kNoDocumentErr;
      // The index runs over live gradients only, as i is lowered just for those. A negative index
      // never reaches zero and ends as out of range.
      for (auto& g : d->gradients)
        if (g->alive && i-- == 0) {
          *out = reinterpret_cast<AIGradientHandle>(g.get());
          return kNoErr;
        }
      return kAIOutOfRangeErr;
    };
    b->GetGradientByName = [](const ai::UnicodeString& name, AIGradientHandle* out) -> AIErr {
      QX_OUT(out);
      Document* d = currentDoc();
      if (!d) return kNoDocumentErr;
      std::string n = name.as_UTF8();
      for (auto& g : d->gradients)
        if (g->alive && g->name == n) {
          *out = reinterpret_cast<AIGradientHandle>(g.get());
          return kNoErr;
        }
      *out = nullptr;
      return kAINotFoundErr;
    };
    b->GetGradientName = [](AIGradientHandle h, ai::UnicodeString& n) -> AIErr {
      QX_GRADIENT(h);
      n = ai::UnicodeString(g->name);
      return kNoErr;
    };
    b->SetGradientName = [](AIGradientHandle h, const ai::UnicodeString& n) -> AIErr {
      QX_GRADIENT(h);
      if (n.empty()) return kBadParameterErr;
      g->name = n.as_UTF8();
      return kNoErr;
    };
    b->GetGradientType = [](AIGradientHandle h, ASInt16* t) -> AIErr {
      QX_OUT(t);
      QX_GRADIENT(h);
      *t = g->type;
      return kNoErr;
    };
    b->SetGradientType = [](AIGradientHandle h, ASInt16 t) -> AIErr {
      QX_GRADIENT(h);
      if (t != kLinearGradient && t != kRadialGradient) return kBadParameterErr;
      g->type = t;
      return kNoErr;
    };
    // The count fits the 16-bit result because InsertGradientStop stops at 1000 stops.
    b->GetGradientStopCount = [](AIGradientHandle h, ASInt16* n) -> AIErr {
      QX_OUT(n);
      QX_GRADIENT(h);
      *n = ASInt16(g->stops.size());
      return kNoErr;
    };
    b->GetNthGradientStop = [](AIGradientHandle h, ASInt16 n, AIGradientStop* out) -> AIErr {
      QX_OUT(out);
      QX_GRADIENT(h);
      if (n < 0 || std::size_t(n) >= g->stops.size()) return kAIOutOfRangeErr;
      *out = g->stops[std::size_t(n)];
      return kNoErr;
    };
    b->SetNthGradientStop = [](AIGradientHandle h, ASInt16 n, const AIGradientStop* in) -> AIErr {
      QX_OUT(in);
      QX_GRADIENT(h);
      if (n < 0 || std::size_t(n) >= g->stops.size()) return kAIOutOfRangeErr;
      if (!validStop(*in)) return kBadParameterErr;
      g->stops[std::size_t(n)] = *in;
      broadcast(kAIArtPropertiesChangedNotifier, nullptr);
      return kNoErr;
    };
    // An index equal to the number of stops appends. Stops stay in the order of their indices;
    // nothing here sorts them by ramp point, so the caller chooses the matching position.
    b->InsertGradientStop = [](AIGradientHandle h, ASInt16 n, const AIGradientStop* in) -> AIErr {
      QX_OUT(in);
      QX_GRADIENT(h);
      if (n < 0 || std::size_t(n) > g->stops.size() || g->stops.size() >= 1000) return kAIOutOfRangeErr;
      if (!validStop(*in)) return kBadParameterErr;
      g->stops.insert(g->stops.begin() + n, *in);
      return kNoErr;
    };
    b->DeleteGradientStop = [](AIGradientHandle h, ASInt16 n) -> AIErr {
      QX_GRADIENT(h);
      if (n < 0 || std::size_t(n) >= g->stops.size()) return kAIOutOfRangeErr;
      if (g->stops.size() <= 2) return kBadParameterErr;  // a gradient keeps two stops
      g->stops.erase(g->stops.begin() + n);
      return kNoErr;
    };
    b->HasStopOpacity = [](AIGradientHandle h) -> AIBoolean {
      Gradient* g = gradientOf(h);
      if (!g) return false;
      for (auto& st : g->stops)
        if (st.opacity < 1) return true;
      return false;
    };
  }
  if (auto* b = hostBlock<AIColorSpaceSuite>(kAIColorSpaceSuite, kAIColorSpaceSuiteVersion)) {
    // A colour-space handle is either a space made by NewColorSpace or a raster art (the
    // raster suite's GetColorSpaceInfo answers the raster itself).
    b->CountColorants = [](AIColorSpaceHandle h, ASInt32* n) -> AIErr {
      QX_OUT(n);
      std::vector<std::string> names;
      if (!colorantsOfSpace(h, &names, nullptr)) return kBadParameterErr;
      *n = ASInt32(names.size());
      return kNoErr;
    };
    b->GetNthColorantName = [](AIColorSpaceHandle h, ASInt32 i, ai::UnicodeString& name) -> AIErr {
      std::vector<std::string> names;
      if (!colorantsOfSpace(h, &names, nullptr)) return kBadParameterErr;
      if (i < 0 || std::size_t(i) >= names.size()) return kAIOutOfRangeErr;
      name = ai::UnicodeString(names[std::size_t(i)]);
      return kNoErr;
    };
    b->GetColorSpaceFamily = [](AIColorSpaceHandle h, ASInt16* family) -> AIErr {
      QX_OUT(family);
      if (!colorantsOfSpace(h, nullptr, family)) return kBadParameterErr;
      return kNoErr;
    };
    // Grey, RGB, CMYK and Lab spaces take no names (their colorants are the family's); a
    // separation names its one colorant, an N-channel space 1 to 31 of them (a raster holds
    // at most 32 channels, alpha included).
    b->NewColorSpace = [](ASInt16 family, ASInt32 count, const char* const* names, AIColorSpaceHandle* out) -> AIErr {
      QX_OUT(out);
      // Owned locally until all checks have passed, so each error return frees the half-built
      // space and nothing reaches the list.
      auto made = std::make_unique<MadeColorSpace>();
      made->family = family;
      switch (family) {
        case kGrayColorSpace:
        case kRGBColorSpace:
        case kCMYKColorSpace:
        case kLabColorSpace:
          if (count != 0) return kBadParameterErr;
          break;
        case kSeparationColorSpace:
        case kNChannelColorSpace:
          if (!names || count < 1 || count > 31 || (family == kSeparationColorSpace && count != 1))
            return kBadParameterErr;
          for (ASInt32 i = 0; i < count; ++i) {
            // An empty name or one longer than 255 characters refuses the whole space, even if the
            // names before it were good.
            if (!names[i] || !*names[i] || std::strlen(names[i]) > 255) return kBadParameterErr;
            made->names.emplace_back(names[i]);
          }
          break;
        default:
          return kBadParameterErr;
      }
      *out = reinterpret_cast<AIColorSpaceHandle>(made.get());
      // Moving the owner into the list does not move the object, so the handle taken just before
      // remains its address.
      madeColorSpaces().push_back(std::move(made));
      return kNoErr;
    };
    // An indexed space: the base space and its table, answered for a made space or an indexed
    // raster.
    b->GetBaseColorSpace = [](AIColorSpaceHandle h, AIColorSpaceHandle* base) -> AIErr {
      QX_OUT(base);
      if (MadeColorSpace* m = madeSpaceOf(h)) {
        if (m->family != kIndexedColorSpace) return kAIWrongTypeErr;
        *base = m->base;
        return kNoErr;
      }
      Art* a = artOf(reinterpret_cast<AIArtHandle>(h));
      if (!a || a->type != kRasterArt) return kBadParameterErr;
      if ((a->raster.colorSpace & 0x0F) != kIndexedColorSpace || !a->indexBase) return kAIWrongTypeErr;
      *base = a->indexBase;
      return kNoErr;
    };
    // The table pointer refers to the bytes held by the space or the raster; it is not a copy, and
    // it ends with the space or with the next table set on the raster. The number of entries is
    // derived: 768 bytes at 3 per entry give 256, and an entry size of 0 gives 0 instead of a
    // division by zero.
    b->GetIndexedTable = [](AIColorSpaceHandle h, ASInt32* entries, ASInt32* entrySize,
                            const ASUInt8** table) -> AIErr {
      QX_OUT(entries);
      QX_OUT(entrySize);
      QX_OUT(table);
      const std::vector<uint8_t>* bytes = nullptr;
      ASInt32 size = 0;
      if (MadeColorSpace* m = madeSpaceOf(h)) {
        if (m->family != kIndexedColorSpace) return kAIWrongTypeErr;
        bytes = &m->table;
        size = m->entrySize;
      } else {
        Art* a = artOf(reinterpret_cast<AIArtHandle>(h));
        if (!a || a->type != kRasterArt) return kBadParameterErr;
        if ((a->raster.colorSpace & 0x0F) != kIndexedColorSpace || !a->indexBase) return kAIWrongTypeErr;
        bytes = &a->indexTable;
        size = a->indexEntrySize;
      }
      *entrySize = size;
      *entries = size > 0 ? ASInt32(bytes->size() / std::size_t(size)) : 0;
      *table = bytes->data();
      return kNoErr;
    };
    // 1 to 256 entries over a grey, RGB, CMYK, Lab, separation or N-channel base space of the
    // suite; the table is copied.
    b->NewIndexedColorSpace = [](AIColorSpaceHandle base, ASInt32 entries, ASInt32 entrySize, const ASUInt8* table,
                                 AIColorSpaceHandle* out) -> AIErr {
      QX_OUT(out);
      QX_OUT(table);
      MadeColorSpace* b = madeSpaceOf(base);
      // The base must be a made space: a raster used as a colour-space handle is not accepted
      // here, nor is another indexed space, so indexed spaces do not nest.
      if (!b || b->family == kIndexedColorSpace || entries < 1 || entries > 256 || entrySize < 1 || entrySize > 32)
        return kBadParameterErr;
      auto made = std::make_unique<MadeColorSpace>();
      made->family = kIndexedColorSpace;
      made->base = base;
      made->entrySize = entrySize;
      // Reads entries times entrySize bytes from the caller, for example 256 * 3 = 768, so the
      // buffer must be at least that long.
      made->table.assign(table, table + std::size_t(entries) * std::size_t(entrySize));
      *out = reinterpret_cast<AIColorSpaceHandle>(made.get());
      madeColorSpaces().push_back(std::move(made));
      return kNoErr;
    };
    // Frees the space, after which its handle is no longer found. A raster handle is not in this
    // list and gives kBadParameterErr.
    b->DisposeColorSpace = [](AIColorSpaceHandle h) -> AIErr {
      auto& all = madeColorSpaces();
      for (auto it = all.begin(); it != all.end(); ++it)
        if (reinterpret_cast<AIColorSpaceHandle>(it->get()) == h) {
          all.erase(it);
          return kNoErr;
        }
      return kBadParameterErr;
    };
  }
  if (auto* r = hostBlock<AIRasterSuite>(kAIRasterSuite, kAIRasterSuiteVersion)) {
    r->GetColorSpaceInfo = [](AIArtHandle h, AIColorSpaceHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kRasterArt) return kAIWrongTypeErr;
      *out = reinterpret_cast<AIColorSpaceHandle>(a);
      return kNoErr;
    };
    // The space must be of the raster's family with one colorant per colour channel (the
    // channels less alpha); a separation or N-channel space names the raster's channels.
    r->SetColorSpaceInfo = [](AIArtHandle h, AIColorSpaceHandle space) -> AIErr {
      QX_ART(h);
      if (a->type != kRasterArt) return kAIWrongTypeErr;
      std::vector<std::string> names;
      ASInt16 family = 0;
      if (!colorantsOfSpace(space, &names, &family)) return kBadParameterErr;
      const AIRasterRecord& rec = a->raster;
      // Nothing is converted: the space describes samples that are already there, so only one of
      // the same family is accepted.
      if (family != (rec.colorSpace & 0x0F)) return kBadParameterErr;
      if (family == kIndexedColorSpace) {
        // An indexed raster keeps a copy of the space's base (made spaces live until disposed)
        // and of its table.
        MadeColorSpace* m = madeSpaceOf(space);
        // The base is stored as a handle and may have been disposed of since the indexed space was
        // made, so it is looked up again rather than followed.
        MadeColorSpace* base = m ? madeSpaceOf(m->base) : nullptr;
        if (!m || !base || rec.bitsPerPixel != 8) return kBadParameterErr;
        // The raster gets its own copy of the base, entered in the list like any made space. The
        // caller can then dispose of both the indexed space and its base without affecting the
        // raster.
        auto copy = std::make_unique<MadeColorSpace>(*base);
        a->indexBase = reinterpret_cast<AIColorSpaceHandle>(copy.get());
        madeColorSpaces().push_back(std::move(copy));
        a->indexEntrySize = m->entrySize;
        a->indexTable = m->table;
        a->doc->touch(*a);
        return kNoErr;
      }
      // A bilevel raster holds one colour channel of packed bits.
      const bool bilevel = rec.bitsPerPixel == 1 && !(rec.colorSpace & kColorSpaceHasAlpha);
      if (rec.bitsPerPixel % 8 != 0 && !bilevel) return kBadParameterErr;
      // A raster of 40 bits with alpha has 40 / 8 - 1 = 4 colour channels and so needs a space of
      // four colorants.
      const long colour = bilevel ? 1 : rec.bitsPerPixel / 8 - ((rec.colorSpace & kColorSpaceHasAlpha) ? 1 : 0);
      if (colour != long(names.size())) return kBadParameterErr;
      // Only these two families take their names from the raster; for the others familyColorants
      // ignores a stored list.
      if (family == kSeparationColorSpace || family == kNChannelColorSpace) a->colorants = names;
      a->doc->touch(*a);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIHardSoftSuite>(kAIHardSoftSuite, kAIHardSoftSuiteVersion)) {
    // Page and artwork coordinates are the same in this host: the conversions are identities.
    b->AIRealPointHarden = [](const AIRealPoint* in, AIRealPoint* out) -> AIErr {
      QX_OUT(in);
      QX_OUT(out);
      *out = *in;
      return kNoErr;
    };
    b->AIRealPointSoften = [](const AIRealPoint* in, AIRealPoint* out) -> AIErr {
      QX_OUT(in);
      QX_OUT(out);
      *out = *in;
      return kNoErr;
    };
    b->AIRealMatrixHarden = [](AIRealMatrix* m) -> AIErr {
      QX_OUT(m);
      return kNoErr;
    };
    b->AIRealMatrixSoften = [](AIRealMatrix* m) -> AIErr {
      QX_OUT(m);
      return kNoErr;
    };
  }
  if (auto* b =
          hostBlock<AILegacyTextConversionSuite>(kAILegacyTextConversionSuite, kAILegacyTextConversionSuiteVersion)) {
    // Converts every legacy text of the current document; the count of converted objects out.
    b->ConvertAllToNative = [](ASInt32* n) -> AIErr {
      ASInt32 count = 0;
      if (Document* d = currentDoc()) {
        // All legacy texts are collected before the first is converted, because converting adds
        // and removes art in the very child lists that the search walks.
        std::vector<Art*> legacy;
        for (Layer* l : d->layers) collectOfType(l->group, kLegacyTextArt, legacy, 0);
        for (Art* a : legacy) {
          Art* made = nullptr;
          // A text counts only if the new frame was made and the old text was removed. A failure
          // moves on to the next text and shows only in the count; the call itself still succeeds,
          // also when no document is open.
          if (convertLegacy(*a, kPlaceAbove, a, &made) == kNoErr && d->disposeArt(a) == kNoErr) ++count;
        }
      }
      if (n) *n = count;
      return kNoErr;
    };
    // One legacy text becomes a text frame with its runs and appearance, placed relative to prep
    // (the legacy text itself when prep is null); the legacy text stays.
    b->ConvertToNative = [](AIArtHandle h, ASInt16 order, AIArtHandle prep, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kLegacyTextArt) return kAIWrongTypeErr;
      Art* at = prep ? artOf(prep) : a;
      if (!at) return kAIBadArtErr;
      Art* made = nullptr;
      if (AIErr e = convertLegacy(*a, order, at, &made)) return e;
      *out = handleOf(made);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIPatternSuite>(kAIPatternSuite, kAIPatternSuiteVersion)) {
    // Works for symbol definitions as well as patterns, since it does not test the symbol member.
    // The tile bounds below are for patterns only.
    b->GetPatternArt = [](AIPatternHandle h, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      Pattern* p = patternOf(h);
      if (!p) return kBadParameterErr;
      *out = handleOf(p->art);
      return kNoErr;
    };
    b->GetPatternTileBounds = [](AIPatternHandle h, AIRealRect* out) -> AIErr {
      QX_OUT(out);
      Pattern* p = patternOf(h);
      if (!p || p->symbol) return kBadParameterErr;
      *out = p->tile;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AISymbolSuite>(kAISymbolSuite, kAISymbolSuiteVersion)) {
    b->GetSymbolPatternName = [](AIPatternHandle h, ai::UnicodeString& name) -> AIErr {
      Pattern* p = patternOf(h);
      if (!p || !p->symbol) return kBadParameterErr;
      name = ai::UnicodeString(p->name);
      return kNoErr;
    };
    // The instance's transformation in hard coordinates, whose y axis points down: the art
    // matrix conjugated by the flip of y.
    b->GetHardTransformOfSymbolArt = [](AIArtHandle h, AIRealMatrix* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kSymbolArt) return kAIWrongTypeErr;
      // Flipping y before and after the transformation changes the sign of b, c and ty and leaves
      // a, d and tx. A matrix of 0, 1, -1, 0, 10, 20 becomes 0, -1, 1, 0, 10, -20.
      const AIRealMatrix& m = a->symbolMatrix;
      *out = AIRealMatrix{m.a, -m.b, -m.c, m.d, m.tx, -m.ty};
      return kNoErr;
    };
    b->GetSoftTransformOfSymbolArt = [](AIArtHandle h, AIRealMatrix* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kSymbolArt) return kAIWrongTypeErr;
      *out = a->symbolMatrix;
      return kNoErr;
    };
    b->GetSymbolPatternArt = [](AIPatternHandle h, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      Pattern* p = patternOf(h);
      if (!p || !p->symbol) return kBadParameterErr;
      *out = handleOf(p->art);
      return kNoErr;
    };
    b->GetSymbolPatternOfSymbolArt = [](AIArtHandle h, AIPatternHandle* out) -> AIErr {
      QX_OUT(out);
      QX_ART(h);
      if (a->type != kSymbolArt) return kAIWrongTypeErr;
      // The instance only points at its definition, so the document is asked whether the
      // definition still exists before its handle is given out.
      if (!a->symbol || !a->doc->isLivePattern(a->symbol)) return kBadParameterErr;
      *out = reinterpret_cast<AIPatternHandle>(a->symbol);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIDynamicSymbolSuite>(kAIDynamicSymbolSuite, kAIDynamicSymbolSuiteVersion)) {
    // The art of an instance whose appearance is its own; none (and no error) for a plain
    // instance, which draws its definition.
    b->GetDynamicSymbolArt = [](AIArtHandle h, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      *out = nullptr;
      QX_ART(h);
      if (a->type != kSymbolArt) return kAIWrongTypeErr;
      if (a->dynamicArt && a->doc->isLiveArt(a->dynamicArt)) *out = handleOf(a->dynamicArt);
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIPDFFilterSuite>(kAIPDFFilterSuite, kAIPDFFilterSuiteVersion)) {
    // A foreign object as PDF: a data filter that yields the PDF the scene carries for it.
    b->WriteArtAsPDF = [](AIArtHandle h, const char* mode, AIDataFilter** out) -> AIErr {
      QX_OUT(out);
      *out = nullptr;
      QX_ART(h);
      if (!mode || std::strcmp(mode, "write") != 0) return kBadParameterErr;
      if (a->type != kForeignArt) return kAIWrongTypeErr;
      if (a->foreignPdf.empty()) return kBadParameterErr;  // an object the host cannot write
      *out = newDataFilter(a->foreignPdf);
      return *out ? kNoErr : kSPOutOfMemoryError;
    };
  }
  if (auto* b = hostBlock<AIDataFilterSuite>(kAIDataFilterSuite, kAIDataFilterSuiteVersion)) {
    b->ReadDataFilter = [](AIDataFilter* f, char* store, size_t* count) -> AIErr {
      QX_OUT(count);
      DataFilter* filter = liveDataFilter(f);
      // A null buffer is accepted only together with a count of 0, which reads nothing.
      if (!filter || (!store && *count > 0)) return kBadParameterErr;
      // A short read is no error. With 10 bytes in all and 8 already read, asking for 4 gives 2,
      // and the next call gives 0 with kNoErr, which is how a caller recognises the end.
      const size_t n = std::min(*count, filter->bytes.size() - filter->at);
      if (n > 0) std::memcpy(store, filter->bytes.data() + filter->at, n);
      filter->at += n;
      *count = n;
      return kNoErr;
    };
    // Filters are not chained here, so the previous filter is always reported as null. The filter
    // leaves the open set before it is deleted, and a second unlink of the same handle is then
    // refused.
    b->UnlinkDataFilter = [](AIDataFilter* f, AIDataFilter** prev) -> AIErr {
      if (prev) *prev = nullptr;
      DataFilter* filter = liveDataFilter(f);
      if (!filter) return kBadParameterErr;
      dataFilters().erase(filter);
      delete filter;
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIFOConversionSuite>(kAIFOConversionSuite, kAIFOConversionSuiteVersion)) {
    b->EnumerateContents = [](AIArtHandle h, AIFOContentsProc proc, void* user) -> AIErr {
      QX_ART(h);
      if (!proc) return kBadParameterErr;
      if (a->type != kForeignArt) return kAIWrongTypeErr;
      if (a->foreignFails) return kBadParameterErr;  // contents the host cannot read
      for (const ForeignItem& x : a->foreign) {
        // Built afresh for each content and valid only during the callback.
        AIFOContentsItem item{};
        item.kind = x.kind;
        item.processInks = x.processInks;
        item.image = x.image;
        item.value = x.value;
        if (x.kind == kAIFOContentsCustomColor) {
          // The scene names the colour by text, and the callback needs a handle, so the document's
          // live custom colours are searched. If none matches, the item is skipped and the walk
          // continues.
          for (auto& c : a->doc->customColors)
            if (c->alive && c->name == x.customColor) item.customColor = reinterpret_cast<AICustomColorHandle>(c.get());
          if (!item.customColor) continue;  // a colour the document does not hold
        }
        if (AIErr e = proc(&item, user)) return e;
      }
      return kNoErr;
    };
  }
  if (auto* b = hostBlock<AIArtStyleSuite>(kAIArtStyleSuite, kAIArtStyleSuiteVersion)) {
    // The handle is tried as a built style first and as an art second. Both ways replace the
    // paint, the effects with their parameters and the blend field together, so nothing of the old
    // appearance remains in them.
    b->SetArtStyle = [](AIArtHandle h, AIArtStyleHandle s) -> AIErr {
      QX_ART(h);
      if (a->type != kPathArt && a->type != kCompoundPathArt && a->type != kTextFrameArt) return kAIWrongTypeErr;
      if (Style* st = styleOf(s)) {
        a->effects = st->effects;
        a->effectParams = st->params;
        a->styleBlend = st->blend;
        applyFields(*a, st->fields);
        return kNoErr;
      }
      if (Art* from = artOf(reinterpret_cast<AIArtHandle>(s))) {
        // Everything is copied from the source before the target is written, so this also holds
        // when an art is given its own handle. A source that is not a path, compound path or text
        // frame has no fields and leaves the target without paint.
        auto effects = from->effects;
        auto params = from->effectParams;
        auto blend = from->styleBlend;
        applyFields(*a, fieldsOfArt(*from));
        a->effects = std::move(effects);
        a->effectParams = std::move(params);
        a->styleBlend = std::move(blend);
        return kNoErr;
      }
      return kBadParameterErr;
    };
  }
  auto* b = hostBlock<AIArtStyleParserSuite>(kAIArtStyleParserSuite, kAIArtStyleParserSuiteVersion);
  if (b) {
    // The new parser is empty but usable: fields can be made, inserted and written to a style
    // without ParseStyle ever being called.
    b->NewParser = [](AIArtStyleParser* out) -> AIErr {
      QX_OUT(out);
      parsers().push_back(std::make_unique<Parser>());
      *out = reinterpret_cast<AIArtStyleParser>(parsers().back().get());
      return kNoErr;
    };
    b->DisposeParser = [](AIArtStyleParser h) -> AIErr {
      auto& v = parsers();
      auto it =
          std::find_if(v.begin(), v.end(), [&](auto& p) { return reinterpret_cast<AIArtStyleParser>(p.get()) == h; });
      if (it == v.end()) return kBadParameterErr;
      // Frees the parser together with its fields, effects and blend field, so every handle
      // obtained from it must be given up. Styles made from it remain.
      v.erase(it);
      return kNoErr;
    };
    b->ParseStyle = [](AIArtStyleParser h, AIArtStyleHandle s) -> AIErr {
      QX_PARSER(h);
      // The style is read into locals first; an unknown handle returns before anything is cleared
      // and the parser keeps what it had.
      std::vector<Field> fields;
      std::vector<ArtEffect> effects;
      std::vector<EffectParams> params;
      EffectParams blend;
      if (Style* st = styleOf(s)) {
        fields = st->fields;
        effects = st->effects;
        params = st->params;
        blend = st->blend;
      } else if (Art* a = artOf(reinterpret_cast<AIArtHandle>(s))) {
        fields = fieldsOfArt(*a);
        effects = a->effects;
        params = a->effectParams;
        blend = a->styleBlend;
      } else
        return kBadParameterErr;
      // The entries here hold addresses of owned fields, so they go before the fields do. Field
      // and effect handles from an earlier parse end at this point.
      p->fieldEffects.clear();
      p->owned.clear();
      p->fields.clear();
      p->effects.clear();
      p->blend = std::move(blend);
      // The parser gets copies, so edits through its handles leave the art or style that was
      // parsed as it is. They take effect only through CreateNewStyle and then SetArtStyle.
      for (auto& f : fields) {
        p->owned.push_back(std::make_unique<Field>(f));
        p->fields.push_back(p->owned.back().get());
      }
      // The parameter list may be shorter than the effect list; an effect without an entry gets
      // empty parameters.
      for (std::size_t i = 0; i < effects.size(); ++i)
        p->effects.push_back(
            std::make_unique<EffectEntry>(EffectEntry{effects[i], i < params.size() ? params[i] : EffectParams{}}));
      p->parsed = true;
      return kNoErr;
    };
    b->CreateNewStyle = [](AIArtStyleParser h, AIArtStyleHandle* out) -> AIErr {
      QX_OUT(out);
      QX_PARSER(h);
      auto st = std::make_unique<Style>();
      // Copies in the order of the style, so fields that were removed or never inserted are left
      // out. The effects inside a field go with its copy.
      for (Field* f : p->fields) st->fields.push_back(*f);
      for (auto& e : p->effects) {
        st->effects.push_back(e->effect);
        st->params.push_back(e->params);
      }
      st->blend = p->blend;
      *out = reinterpret_cast<AIArtStyleHandle>(st.get());
      styles().push_back(std::move(st));
      return kNoErr;
    };
    // The field belongs to the parser but is not part of the style until InsertNthPaintField is
    // called with it. Both colours start as none, so a field inserted without SetFill or SetStroke
    // paints nothing when applied to an art.
    b->NewPaintField = [](AIArtStyleParser h, AIBoolean fill, void** out) -> AIErr {
      QX_OUT(out);
      QX_PARSER(h);
      auto f = std::make_unique<Field>();
      f->fill = fill != 0;
      f->fillStyle.color.kind = kNoneColor;
      f->strokeStyle.color.kind = kNoneColor;
      f->strokeStyle.width = 1;
      f->strokeStyle.miterLimit = 4;
      *out = f.get();
      p->owned.push_back(std::move(f));
      return kNoErr;
    };
    // The live effects of this host all come after the paint fields: post-effects.
    b->CountPreEffects = [](AIArtStyleParser) -> ASInt32 { return 0; };
    b->CountPostEffects = [](AIArtStyleParser h) -> ASInt32 {
      Parser* p = parserOf(h);
      return p ? ASInt32(p->effects.size()) : 0;
    };
    b->GetNthPreEffect = [](AIArtStyleParser h, ASInt32, void** out) -> AIErr {
      QX_OUT(out);
      QX_PARSER(h);
      return kAIOutOfRangeErr;
    };
    b->GetNthPostEffect = [](AIArtStyleParser h, ASInt32 n, void** out) -> AIErr {
      QX_OUT(out);
      QX_PARSER(h);
      if (n < 0 || std::size_t(n) >= p->effects.size()) return kAIOutOfRangeErr;
      *out = p->effects[std::size_t(n)].get();
      return kNoErr;
    };
    // A new dictionary (the caller releases it) with the effect's parameters.
    b->GetEffectParams = [](void* h, AIDictionaryRef* out) -> AIErr {
      QX_OUT(out);
      EffectParams* e = paramsOf(h);
      if (!e) return kBadParameterErr;
      Dict* d = newDict();
      paramsToDict(*e, *d);
      *out = reinterpret_cast<AIDictionaryRef>(d);
      return kNoErr;
    };
    // Replaces all parameters of the effect; to change one, read the dictionary, edit it and write
    // it back whole.
    b->SetEffectParams = [](void* h, AIDictionaryRef params) -> AIErr {
      EffectParams* e = paramsOf(h);
      auto* d = reinterpret_cast<Dict*>(params);
      if (!e || !d) return kBadParameterErr;
      *e = dictToParams(*d);
      return kNoErr;
    };
    // The style's blend field, and its dictionary copied into the caller's dictionary and back.
    b->GetStyleBlendField = [](AIArtStyleParser h, void** out) -> AIErr {
      QX_OUT(out);
      QX_PARSER(h);
      *out = &p->blend;
      return kNoErr;
    };
    // Unlike GetEffectParams, this fills a dictionary the caller already has and makes none.
    b->GetBlendDictionary = [](void* h, AIDictionaryRef dict) -> AIErr {
      EffectParams* e = blendFieldOf(h);
      auto* d = reinterpret_cast<Dict*>(dict);
      if (!e || !d) return kBadParameterErr;
      paramsToDict(*e, *d);
      return kNoErr;
    };
    b->SetBlendDictionary = [](void* h, AIDictionaryRef dict) -> AIErr {
      EffectParams* e = blendFieldOf(h);
      auto* d = reinterpret_cast<Dict*>(dict);
      if (!e || !d) return kBadParameterErr;
      *e = dictToParams(*d);
      return kNoErr;
    };
    b->CountPaintFields = [](AIArtStyleParser h) -> ASInt32 {
      Parser* p = parserOf(h);
      return p ? ASInt32(p->fields.size()) : 0;
    };
    b->CountEffectsOfPaintField = [](void* h) -> ASInt32 {
      Field* f = fieldOf(h);
      return f ? ASInt32(f->effects.size()) : 0;
    };
    // The same field and index give the same handle for the parser's life.
    b->GetNthEffectOfPaintField = [](void* h, ASInt32 n, void** out) -> AIErr {
      QX_OUT(out);
      QX_FIELD(h);
      if (n < 0 || std::size_t(n) >= f->effects.size()) return kAIOutOfRangeErr;
      for (auto& p : parsers()) {
        // The handle object must be stored with the parser that owns the field, so that both end
        // together; parsers that do not own it are passed over.
        if (std::none_of(p->owned.begin(), p->owned.end(), [&](auto& o) { return o.get() == f; })) continue;
        // Looks for an earlier handle to the same effect before making one, so repeated calls do
        // not pile up entries.
        for (auto& e : p->fieldEffects)
          if (e->field == f && e->index == std::size_t(n)) {
            *out = e.get();
            return kNoErr;
          }
        p->fieldEffects.push_back(std::make_unique<FieldEffect>(FieldEffect{f, std::size_t(n)}));
        *out = p->fieldEffects.back().get();
        return kNoErr;
      }
      return kBadParameterErr;
    };
    b->GetNthPaintField = [](AIArtStyleParser h, ASInt32 n, void** out) -> AIErr {
      QX_OUT(out);
      QX_PARSER(h);
      if (n < 0 || std::size_t(n) >= p->fields.size()) return kAIOutOfRangeErr;
      *out = p->fields[std::size_t(n)];
      return kNoErr;
    };
    b->InsertNthPaintField = [](AIArtStyleParser h, ASInt32 n, void* field) -> AIErr {
      QX_PARSER(h);
      QX_FIELD(field);
      // An index equal to the number of fields appends.
      if (n < 0 || std::size_t(n) > p->fields.size()) return kAIOutOfRangeErr;
      // A field can be in the style only once; to move it, remove it first and then insert it at
      // its new place.
      if (std::find(p->fields.begin(), p->fields.end(), f) != p->fields.end()) return kBadParameterErr;
      p->fields.insert(p->fields.begin() + n, f);
      return kNoErr;
    };
    // Takes the field out of the order but does not free it: its handle still resolves and can be
    // inserted again. A field that is not in the style gives kAINotFoundErr.
    b->RemovePaintField = [](AIArtStyleParser h, void* field) -> AIErr {
      QX_PARSER(h);
      auto it = std::find(p->fields.begin(), p->fields.end(), static_cast<Field*>(field));
      if (it == p->fields.end()) return kAINotFoundErr;
      p->fields.erase(it);
      return kNoErr;
    };
    // Entries of the parsed style by index: its paint fields first, then its live effects.
    b->CountStyleEntries = [](AIArtStyleParser h) -> ASInt32 {
      Parser* p = parserOf(h);
      return p ? ASInt32(p->fields.size() + p->effects.size()) : 0;
    };
    b->GetNthStyleEntry = [](AIArtStyleParser h, ASInt32 n, void** out) -> AIErr {
      QX_OUT(out);
      QX_PARSER(h);
      if (n < 0) return kAIOutOfRangeErr;
      // With 2 paint fields and 1 effect, entry 1 is the second field, entry 2 becomes effect 2 -
      // 2 = 0, and entry 3 is out of range.
      std::size_t i = std::size_t(n);
      if (i < p->fields.size()) {
        *out = p->fields[i];
        return kNoErr;
      }
      i -= p->fields.size();
      if (i >= p->effects.size()) return kAIOutOfRangeErr;
      *out = p->effects[i].get();
      return kNoErr;
    };
    b->IsEffectEntry = [](void* e) -> AIBoolean { return effectOf(e) != nullptr; };
    // An effect's kind and its values: the first `count` of them (at most eight); values the
    // effect does not have are left as the caller preset them.
    b->GetEffectEntryValues = [](void* h, ASInt32* kind, AIReal* values, ASInt32 count) -> AIErr {
      EffectEntry* e = effectOf(h);
      if (!e) return kBadParameterErr;
      if (count < 0 || count > kAIStyleEffectValueCount || (count > 0 && !values)) return kBadParameterErr;
      if (kind) *kind = e->effect.kind;
      // The smaller of what was asked for and what the effect has, so asking for 8 values of an
      // effect with 3 writes 3.
      const std::size_t n = std::min(std::size_t(count), e->effect.values.size());
      for (std::size_t i = 0; i < n; ++i) values[i] = e->effect.values[i];
      return kNoErr;
    };
    // An unknown handle is neither a fill nor a stroke. Callers walking the style entries can thus
    // tell effects from fields, since an effect handle gives false here and in IsStroke.
    b->IsFill = [](void* h) -> AIBoolean {
      Field* f = fieldOf(h);
      return f && f->fill;
    };
    b->IsStroke = [](void* h) -> AIBoolean {
      Field* f = fieldOf(h);
      return f && !f->fill;
    };
    b->GetFill = [](void* h, AIFillStyle* out, void*) -> AIErr {
      QX_OUT(out);
      QX_FIELD(h);
      if (!f->fill) return kAIWrongTypeErr;
      *out = f->fillStyle;
      return kNoErr;
    };
    b->GetStroke = [](void* h, AIStrokeStyle* out, void*) -> AIErr {
      QX_OUT(out);
      QX_FIELD(h);
      if (f->fill) return kAIWrongTypeErr;
      *out = f->strokeStyle;
      return kNoErr;
    };
    b->SetFill = [](void* h, const AIFillStyle* in, void*) -> AIErr {
      QX_OUT(in);
      QX_FIELD(h);
      if (!f->fill) return kAIWrongTypeErr;
      f->fillStyle = *in;
      return kNoErr;
    };
    b->SetStroke = [](void* h, const AIStrokeStyle* in, void*) -> AIErr {
      QX_OUT(in);
      QX_FIELD(h);
      if (f->fill) return kAIWrongTypeErr;
      // The dash length counts entries in a fixed-size array, so one outside 0 to kDashMax is
      // refused before the style is stored.
      if (in->dash.length < 0 || in->dash.length > kDashMax) return kBadParameterErr;
      f->strokeStyle = *in;
      return kNoErr;
    };
    b->GetPaintBlendDictionary = [](void* h, AIDictionaryRef dict) -> AIErr {
      QX_FIELD(h);
      auto* d = reinterpret_cast<Dict*>(dict);
      if (!d) return kBadParameterErr;
      if (f->defaultBlend) {
        // A field that blends by default says so in the keys of a blend dictionary: normal mode,
        // full opacity, not isolated, no knockout, alpha not shape.
        const std::pair<const char*, AIEntryType> kDefaults[] = {{"Mode", IntegerType},
                                                                 {"Opacity", RealType},
                                                                 {"Isolated", BooleanType},
                                                                 {"Knockout", IntegerType},
                                                                 {"AlphaIsShape", BooleanType}};
        for (const auto& [key, type] : kDefaults) {
          Entry* x = newEntry(type);
          if (type == RealType) x->r = 1.0;
          dictSet(*d, key, x);
        }
      }
      // Comes after the defaults, so the field's own colours and flags are added to them.
      paramsToDict(f->blend, *d);
      return kNoErr;
    };
    b->SetPaintBlendDictionary = [](void* h, AIDictionaryRef dict) -> AIErr {
      QX_FIELD(h);
      auto* d = reinterpret_cast<Dict*>(dict);
      if (!d) return kBadParameterErr;
      f->blend = dictToParams(*d);
      return kNoErr;
    };
    // A handle that is not a field is reported as blending by default.
    b->IsDefaultPaintBlend = [](void* h) -> AIBoolean {
      Field* f = fieldOf(h);
      return f ? f->defaultBlend : true;
    };
    b->GetEvenOdd = [](void* h, AIBoolean* v) -> AIErr {
      QX_OUT(v);
      QX_FIELD(h);
      *v = f->evenOdd;
      return kNoErr;
    };
    b->SetEvenOdd = [](void* h, AIBoolean v) -> AIErr {
      QX_FIELD(h);
      f->evenOdd = v != 0;
      return kNoErr;
    };
    b->GetFocusInfo = [](AIArtStyleParser h, void** field, void** effect) -> AIErr {
      QX_PARSER(h);
      if (field) *field = nullptr;
      if (effect) *effect = nullptr;
      return kNoErr;
    };
    // The position of a field among its parser's fields.
    b->GetPaintFieldPosition = [](void* h) -> ASInt32 {
      for (auto& p : parsers()) {
        auto it = std::find(p->fields.begin(), p->fields.end(), static_cast<Field*>(h));
        if (it != p->fields.end()) return ASInt32(it - p->fields.begin());
      }
      return -1;
    };
    b->IsStyleVisible = [](AIArtStyleParser h) -> AIBoolean { return parserOf(h) != nullptr; };
  }
  if (auto* s = hostBlock<AIArtSetSuite>(kAIArtSetSuite, kAIArtSetSuiteVersion)) {
    s->NewArtSet = [](AIArtSet* out) -> AIErr {
      QX_OUT(out);
      artSets().push_back(std::make_unique<ArtSet>());
      *out = reinterpret_cast<AIArtSet>(artSets().back().get());
      return kNoErr;
    };
    // Takes the address of the handle so it can clear the caller's copy. Only the set is freed;
    // the art in it is untouched.
    s->DisposeArtSet = [](AIArtSet* h) -> AIErr {
      QX_OUT(h);
      auto& v = artSets();
      auto it = std::find_if(v.begin(), v.end(), [&](auto& x) { return reinterpret_cast<AIArtSet>(x.get()) == *h; });
      if (it == v.end()) return kBadParameterErr;
      v.erase(it);
      *h = nullptr;
      return kNoErr;
    };
    s->CountArtSet = [](AIArtSet h, size_t* n) -> AIErr {
      QX_OUT(n);
      ArtSet* set = setOf(h);
      if (!set) return kBadParameterErr;
      *n = 0;
      // Counts only art that still exists. IndexArtSet skips the same entries, so indices from 0
      // to the count less 1 all resolve as long as no art is deleted between the two calls.
      for (Art* a : set->arts) *n += artOf(handleOf(a)) != nullptr;
      return kNoErr;
    };
    s->IndexArtSet = [](AIArtSet h, size_t i, AIArtHandle* out) -> AIErr {
      QX_OUT(out);
      ArtSet* set = setOf(h);
      if (!set) return kBadParameterErr;
      for (Art* a : set->arts)
        if (artOf(handleOf(a)) && i-- == 0) {
          *out = handleOf(a);
          return kNoErr;
        }
      return kAIOutOfRangeErr;
    };
    // Appends the selected art of all layers to what the set already holds. The group of a layer
    // is only a starting point and is not added itself.
    s->SelectedArtSet = [](AIArtSet h) -> AIErr {
      ArtSet* set = setOf(h);
      if (!set) return kBadParameterErr;
      Document* d = currentDoc();
      if (!d) return kNoDocumentErr;
      for (Layer* l : d->layers) {
        // An explicit stack replaces recursion, so deep nesting costs heap and not call stack.
        // Children are pushed in reverse and popped from the back, which visits them in list
        // order, each art before its own children.
        std::vector<Art*> st(l->group->children.rbegin(), l->group->children.rend());
        while (!st.empty()) {
          Art* a = st.back();
          st.pop_back();
          if (a->attrs & kArtSelected) set->arts.push_back(a);
          for (auto it = a->children.rbegin(); it != a->children.rend(); ++it) st.push_back(*it);
        }
      }
      return kNoErr;
    };
    // Fills the set with the given art, in the given order (art already in the set stays once).
    s->ArrayArtSet = [](AIArtSet h, const AIArtHandle* arts, size_t count) -> AIErr {
      ArtSet* set = setOf(h);
      if (!set) return kBadParameterErr;
      if (count && !arts) return kBadParameterErr;
      if (count > 10000000) return kAIOutOfRangeErr;
      // All handles are checked before the first is added, so one bad handle leaves the set
      // unchanged.
      for (size_t i = 0; i < count; ++i)
        if (!artOf(arts[i])) return kAIBadArtErr;
      for (size_t i = 0; i < count; ++i) {
        Art* a = artOf(arts[i]);
        if (std::find(set->arts.begin(), set->arts.end(), a) == set->arts.end()) set->arts.push_back(a);
      }
      return kNoErr;
    };
    s->AddArtToArtSet = [](AIArtSet h, AIArtHandle art) -> AIErr {
      ArtSet* set = setOf(h);
      if (!set) return kBadParameterErr;
      QX_ART(art);
      if (std::find(set->arts.begin(), set->arts.end(), a) == set->arts.end()) set->arts.push_back(a);
      return kNoErr;
    };
    s->RemoveArtFromArtSet = [](AIArtSet h, AIArtHandle art) -> AIErr {
      ArtSet* set = setOf(h);
      if (!set) return kBadParameterErr;
      // Matches by address without asking artOf, so art that has been deleted can still be taken
      // out of the set.
      auto it = std::find(set->arts.begin(), set->arts.end(), reinterpret_cast<Art*>(art));
      if (it == set->arts.end()) return kAINotFoundErr;
      set->arts.erase(it);
      return kNoErr;
    };
  }
  if (auto* g = hostBlock<AISwatchGroupSuite>(kAISwatchGroupSuite, kAISwatchGroupSuiteVersion)) {
    // Group 0 is the document's whole swatch list; named groups hold some of its swatches.
    g->FindGroupByName = [](AISwatchListRef, const ai::UnicodeString& name, AISwatchGroupRef* out) -> AIErr {
      QX_OUT(out);
      Document* d = currentDoc();
      if (!d) return kNoDocumentErr;
      std::string n = name.as_UTF8();
      // Starts at 1 because the whole list at 0 is not a named group and must not be found by
      // name.
      for (std::size_t i = 1; i < d->swatchGroups.size(); ++i)
        if (d->swatchGroups[i]->name == n) {
          *out = reinterpret_cast<AISwatchGroupRef>(d->swatchGroups[i].get());
          return kNoErr;
        }
      *out = nullptr;
      return kAINotFoundErr;
    };
    g->NewSwatchGroup = [](AISwatchListRef, ASInt32 kind, ASInt32 index, AISwatchGroupRef* out) -> AIErr {
      QX_OUT(out);
      Document* d = currentDoc();
      if (!d) return kNoDocumentErr;
      if (d->swatchGroups.size() > 10000) return kAITooManyErr;
      auto grp = std::make_unique<SwatchGroup>();
      grp->kind = kind;
      // The caller's index counts named groups from 0, so it is shifted by one to stay behind the
      // whole list. With two named groups, index 0 goes to place 1; a negative index or one of 5
      // goes to the end, place 3.
      std::size_t at = index < 0 || std::size_t(index) + 1 > d->swatchGroups.size() ? d->swatchGroups.size()
                                                                                    : std::size_t(index) + 1;
      *out = reinterpret_cast<AISwatchGroupRef>(grp.get());
      d->swatchGroups.insert(d->swatchGroups.begin() + long(at), std::move(grp));
      broadcast(kAISwatchListChangedNotifier, nullptr);
      return kNoErr;
    };
    g->SetSwatchGroupName = [](AISwatchGroupRef h, const ai::UnicodeString& name) -> AIErr {
      SwatchGroup* grp = groupOf(h);
      if (!grp) return kBadParameterErr;
      grp->name = name.as_UTF8();
      return kNoErr;
    };
    g->InsertSwatch = [](AISwatchGroupRef h, AISwatchRef sw, ASInt32 index) -> AIErr {
      SwatchGroup* grp = groupOf(h);
      Document* d = currentDoc();
      if (!grp || !d) return kBadParameterErr;
      auto* s = reinterpret_cast<Swatch*>(sw);
      auto& all = d->swatches();
      // The swatch is looked up in the document's list by address before it is stored, so a stale
      // or foreign reference is refused.
      if (std::find(all.begin(), all.end(), s) == all.end()) return kBadParameterErr;
      if (grp == d->swatchGroups.front().get()) return kNoErr;  // every swatch is in the whole list
      // Takes the swatch out of every named group, the target included, so that it ends up in this
      // one only. The index therefore counts places after the removal: in a group A, B, C,
      // inserting A at 2 gives B, C, A.
      for (std::size_t i = 1; i < d->swatchGroups.size(); ++i) {
        auto& v = d->swatchGroups[i]->swatches;
        v.erase(std::remove(v.begin(), v.end(), s), v.end());
      }
      auto& v = grp->swatches;
      v.insert(index < 0 || std::size_t(index) > v.size() ? v.end() : v.begin() + index, s);
      broadcast(kAISwatchListChangedNotifier, nullptr);
      return kNoErr;
    };
    g->MoveSwatch = [](AISwatchGroupRef from, AISwatchGroupRef to, AISwatchRef sw, ASInt32 index) -> AIErr {
      SwatchGroup* src = groupOf(from);
      SwatchGroup* dst = groupOf(to);
      Document* d = currentDoc();
      if (!src || !dst || !d) return kBadParameterErr;
      auto* s = reinterpret_cast<Swatch*>(sw);
      SwatchGroup* whole = d->swatchGroups.front().get();
      auto& sv = src->swatches;
      auto it = std::find(sv.begin(), sv.end(), s);
      if (it == sv.end()) return kAINotFoundErr;
      // The whole list keeps all swatches, so moving one from there into a named group only adds
      // it to that group. A named group does give it up.
      if (src != whole) sv.erase(it);
      // Removal comes first and the index counts what is left: in A, B, C, D, moving A to 2 gives
      // B, C, A, D. A move from a named group to the whole list matches neither branch: the swatch
      // just leaves its group and the index is not used.
      if (dst == whole && src == whole) {  // a move inside the whole list reorders it
        sv.erase(std::find(sv.begin(), sv.end(), s));
        sv.insert(index < 0 || std::size_t(index) > sv.size() ? sv.end() : sv.begin() + index, s);
      } else if (dst != whole) {
        auto& dv = dst->swatches;
        dv.insert(index < 0 || std::size_t(index) > dv.size() ? dv.end() : dv.begin() + index, s);
      }
      broadcast(kAISwatchListChangedNotifier, nullptr);
      return kNoErr;
    };
    g->LocateSwatch = [](AISwatchListRef, AISwatchRef sw, AISwatchGroupRef* group, ASInt32* index) -> AIErr {
      Document* d = currentDoc();
      if (!d) return kNoDocumentErr;
      auto* s = reinterpret_cast<Swatch*>(sw);
      // Named groups are searched first. The whole list contains the swatch as well, so asking it
      // first would hide the group; it answers only for a swatch in no named group.
      for (std::size_t i = 1; i < d->swatchGroups.size(); ++i) {
        auto& v = d->swatchGroups[i]->swatches;
        auto it = std::find(v.begin(), v.end(), s);
        if (it != v.end()) {
          if (group) *group = reinterpret_cast<AISwatchGroupRef>(d->swatchGroups[i].get());
          if (index) *index = ASInt32(it - v.begin());
          return kNoErr;
        }
      }
      auto& all = d->swatches();
      auto it = std::find(all.begin(), all.end(), s);
      if (it == all.end()) return kAINotFoundErr;
      if (group) *group = reinterpret_cast<AISwatchGroupRef>(d->swatchGroups.front().get());
      if (index) *index = ASInt32(it - all.begin());
      return kNoErr;
    };
  }
  if (auto* r = hostBlock<AIRasterSuite>(kAIRasterSuite, kAIRasterSuiteVersion)) {
    // Replaces the record and the samples together, so the size of the store always follows from
    // the record just set. Every check runs before the first write.
    r->SetRasterInfo = [](AIArtHandle h, const AIRasterRecord* info) -> AIErr {
      QX_OUT(info);
      QX_ART(h);
      if (a->type != kRasterArt) return kAIWrongTypeErr;
      const long w = long(info->bounds.right) - info->bounds.left, ht = long(info->bounds.bottom) - info->bounds.top;
      if (w <= 0 || ht <= 0 || w > 65535 || ht > 65535 || info->bitsPerPixel <= 0 || info->bitsPerPixel > 8 * 40)
        return kBadParameterErr;
      // Rounds a row up to whole bytes: 13 pixels of 1 bit need (13 + 7) / 8 = 2, and 10 pixels of
      // 24 bits need 30. The record may give a larger byteWidth, which leaves padding at the end
      // of each row.
      uint64_t need = (uint64_t(w) * uint64_t(info->bitsPerPixel) + 7) / 8;
      if (info->byteWidth < 0 || uint64_t(info->byteWidth) < need) return kBadParameterErr;
      // Computed in 64 bits so that a large byteWidth times the height cannot wrap below the 256
      // MiB limit tested next.
      uint64_t size = uint64_t(info->byteWidth) * uint64_t(ht);
      if (size > (256u << 20)) return kBadParameterErr;
      a->raster = *info;
      // All samples become zero, even when the size is unchanged, so set the record first and
      // write the tiles afterwards.
      a->pixels.assign(std::size_t(size), 0);
      a->doc->touch(*a);
      return kNoErr;
    };
    r->GetRasterTile = [](AIArtHandle h, const AISlice* as, AITile* tile, const AISlice* ws) -> AIErr {
      QX_OUT(as);
      QX_OUT(tile);
      QX_OUT(ws);
      QX_ART(h);
      if (a->type != kRasterArt) return kAIWrongTypeErr;
      return copyTile(*a, as, tile, ws, true);
    };
    r->SetRasterTile = [](AIArtHandle h, const AISlice* as, AITile* tile, const AISlice* ws) -> AIErr {
      QX_OUT(as);
      QX_OUT(tile);
      QX_OUT(ws);
      QX_ART(h);
      if (a->type != kRasterArt) return kAIWrongTypeErr;
      // A setting that makes tile writes fail on purpose. Negative switches it off; with 2, the
      // first two writes go through and the third and all later ones return kSPOutOfMemoryError.
      // The counter is shared by all rasters, and it moves only while the setting is on.
      const int after = state().settings.failRasterTilesAfter;
      if (after >= 0 && state().rasterTileWrites++ >= after) return kSPOutOfMemoryError;
      AIErr e = copyTile(*a, as, tile, ws, false);
      // Marks the document as changed only after a successful copy; a refused tile has altered no
      // sample.
      if (!e) a->doc->touch(*a);
      return e;
    };
  }
}

}  // namespace qxhost
