// Layers of the transparency compositor: creation (root, independent, group), the constant
// single-pixel form, backdrop removal, the paint state, converted sources and the export of a
// finished group into a source.
#include <algorithm>
#include <cstring>
#include <new>

#include "compositing/pdfcomp.h"

namespace {
// Builds, repaints and empties the pixel planes on which transparent objects are composited. A
// layer holds either one value per channel for its whole area (constant) or full planes, and
// Compo_LayerExpand turns the first form into the second. A null alpha, backdrop alpha or shape
// stands for 255 throughout. Several plane pointers may name one buffer, so the owns flags decide
// what ReleasePlanes frees. A group starts as a copy of its backdrop, is painted, and then passes
// through Compo_LayerRemoveBackdrop and Compo_SourceFromLayer to become the source for its parent.
std::uint8_t* NewPlane(Compo_TComposeEnvironment* env, std::int64_t bytes, int fill) {
  std::uint8_t* p = static_cast<std::uint8_t*>(env->Allocate(std::size_t(bytes > 0 ? bytes : 1)));
  std::memset(p, fill, std::size_t(bytes > 0 ? bytes : 1));
  return p;
}

// Frees the planes a layer owns, each buffer once (planes may share one buffer).
void ReleasePlanes(Compo_TLayer* l) {
  // The byte counts handed to Release are worked out again from the layer's current size and
  // channel count, so neither may change between allocating a plane and freeing it.
  Compo_TComposeEnvironment* env = l->Environment();
  const std::size_t ps = std::size_t(l->PlaneSize());
  const std::size_t n = std::size_t(l->space.Count() > 0 ? l->space.Count() : 1);
  struct Plane {
    std::uint8_t** p;
    bool* owned;
    std::size_t bytes;
  } planes[6] = {{&l->colour, &l->ownsColour, ps * n},
                 {&l->backdropAlpha, &l->ownsBackdropAlpha, ps},
                 {&l->shape, &l->ownsShape, ps},
                 {&l->alpha, &l->ownsAlpha, ps},
                 {&l->channelAttributes, &l->ownsChannelAttributes, ps * n},
                 {&l->objectAttributes, &l->ownsObjectAttributes, ps}};
  // Buffers already freed in this call. Two owned pointers to one buffer would otherwise release
  // it twice.
  std::uint8_t* freed[6] = {};
  int nfreed = 0;
  for (auto& plane : planes) {
    std::uint8_t* p = *plane.p;
    if (*plane.owned && p && std::find(freed, freed + nfreed, p) == freed + nfreed) {
      env->Release(p, plane.bytes);
      freed[nfreed++] = p;
    }
    *plane.owned = false;
  }
  // Clears borrowed pointers too, including those to the layer's inline bytes, which are not owned
  // and so were not released above.
  for (auto& plane : planes) *plane.p = nullptr;
}

// Refreshes the cached flags and the combined constant from the paint state. Every function here
// that changes a constant, a mask or the source must end with it. A mask's constant value is read
// only at this moment, so altering a mask afterwards does not update the flags.
void Recompute(Compo_TLayer* l) {
  const Compo_TSource* s = l->source;
  l->shapeTrivial = l->shapeConstant == 255 &&
                    (!l->shapeMask || (l->shapeMask->constant && l->shapeMask->constantValue == 255)) &&
                    (!s || !s->shape);
  // Compares pointers, not contents: a source whose alpha and shape are the same buffer, or both
  // null, adds no opacity beyond its shape. Code that builds sources must therefore keep the two
  // pointers equal where they were equal.
  l->opacityTrivial = l->opacityConstant == 255 &&
                      (!l->opacityMask || (l->opacityMask->constant && l->opacityMask->constantValue == 255)) &&
                      (!s || s->alpha == s->shape);
  // Stricter than the two flags apart: the source may carry no alpha plane at all.
  l->allTrivial = l->shapeTrivial && l->opacityTrivial && (!s || !s->alpha);
  l->combinedConstant =
      static_cast<std::int32_t>(Compo_Mul(std::uint32_t(l->shapeConstant), std::uint32_t(l->opacityConstant)));
}

// The backdrop layer of a group over parent: none when isolated; the parent, or past knockout
// parents to the first that is not one (none at an isolated knockout parent).
Compo_TLayer* FindBackdrop(Compo_TLayer* parent, bool isolated) {
  // The isolated flag of the parent itself counts only if that parent is a knockout layer. With a
  // non-knockout parent the loop does not run and the parent is the backdrop, isolated or not.
  if (isolated) return nullptr;
  Compo_TLayer* candidate = parent;
  while (candidate && candidate->knockout) {
    if (candidate->isolated) return nullptr;
    candidate = candidate->parent;
  }
  return candidate;
}

// Makes l a constant layer of n channels with the given single colour (null: 0) and alpha.
void MakeConstant(Compo_TLayer* l, const std::uint8_t* colour, std::uint8_t alpha) {
  // Needs only the layer's space, not its bounds, because the storage is one byte per channel
  // whatever the area. A space without channels still gets one byte, so colour is not null.
  Compo_TComposeEnvironment* env = l->Environment();
  const std::int32_t n = l->space.Count();
  l->constant = true;
  l->colour = NewPlane(env, n > 0 ? n : 1, 0);
  l->ownsColour = true;
  if (colour) std::memcpy(l->colour, colour, std::size_t(n));
  l->inlineAlpha = alpha;
  // Alpha and backdrop alpha point at the same inline byte, so writing one changes the other. A
  // caller that needs a different backdrop alpha has to redirect the pointer, as
  // Compo_NewGroupLayer does.
  l->alpha = &l->inlineAlpha;
  l->backdropAlpha = l->alpha;
}
}  // namespace

// The source is deleted only if the layer made it by conversion. A source passed in by the caller
// and used directly stays the caller's.
Compo_TLayer::~Compo_TLayer() {
  if (ownsSource) delete source;
  source = nullptr;
  ReleasePlanes(this);
}

void Compo_DeleteLayer(Compo_TLayer* layer) { delete layer; }

Compo_TLayer* Compo_NewRootLayer(std::uint8_t* colour, const Compo_TColorSpace& space, std::int32_t r0, std::int32_t r1,
                                 std::int32_t c0, std::int32_t c1, bool knockout, std::uint8_t* alpha,
                                 std::uint8_t* shape, bool convertAll, std::uint8_t* channelAttributes,
                                 std::uint8_t* objectAttributes) {
  // The blend tables are filled before any layer exists, so a failure here leaves nothing to clean
  // up.
  Compo_FillBlendTables();
  auto* l = new Compo_TLayer(space);
  try {
    l->firstRow = r0;
    // A reversed range becomes an empty one, for example rows 10 to 4 become 10 to 10, so the area
    // is not negative.
    l->endRow = std::max(r0, r1);
    l->firstColumn = c0;
    l->endColumn = std::max(c0, c1);
    l->knockout = knockout;
    l->isolated = true;
    l->convertAll = convertAll;
    const std::int64_t area = l->Area();
    Compo_TComposeEnvironment* env = l->Environment();
    // Planes supplied by the caller are painted in place and not owned. Only those allocated here
    // get their owns flag, set straight after the allocation so that the delete in the catch block
    // frees what exists so far.
    if (colour) {
      l->colour = colour;
    } else {
      l->colour = NewPlane(env, area * std::max(1, space.Count()), 0);
      l->ownsColour = true;
    }
    if (alpha) {
      l->alpha = alpha;
    } else {
      l->alpha = NewPlane(env, area, 0);
      l->ownsAlpha = true;
    }
    // Borrowed from alpha: ownsBackdropAlpha is not set, so the buffer has one owner.
    l->backdropAlpha = l->alpha;
    l->shape = shape;
    l->channelAttributes = channelAttributes;
    l->objectAttributes = objectAttributes;
    Compo_LayerResetPaint(l);
  } catch (...) {
    delete l;
    throw;
  }
  return l;
}

Compo_TLayer* Compo_NewIndependentLayer(const Compo_TColorSpace& space, std::int32_t r0, std::int32_t r1,
                                        std::int32_t c0, std::int32_t c1, bool knockout, bool convertAll,
                                        bool withChannelAttributes, bool withObjectAttribute) {
  Compo_FillBlendTables();
  auto* l = new Compo_TLayer(space);
  try {
    l->firstRow = r0;
    l->endRow = std::max(r0, r1);
    l->firstColumn = c0;
    l->endColumn = std::max(c0, c1);
    l->knockout = knockout;
    l->isolated = true;
    l->convertAll = convertAll;
    // Starts as a single transparent pixel of colour 0. Full planes are not allocated until
    // Compo_LayerExpand is called, however large the bounds are.
    MakeConstant(l, nullptr, 0);
    // Shape and alpha share the inline byte, both 0 at the start.
    l->shape = l->alpha;
    if (withChannelAttributes) {
      l->channelAttributes = NewPlane(l->Environment(), std::max(1, space.Count()), 0);
      l->ownsChannelAttributes = true;
    }
    // One inline byte is enough while the layer is constant, and it needs no owns flag.
    if (withObjectAttribute) l->objectAttributes = &l->inlineObjectAttribute;
    Compo_LayerResetPaint(l);
  } catch (...) {
    delete l;
    throw;
  }
  return l;
}

Compo_TLayer* Compo_NewGroupLayer(Compo_TLayer* parent, std::int32_t r0, std::int32_t r1, std::int32_t c0,
                                  std::int32_t c1, bool knockout, bool isolated, bool withChannelAttributes,
                                  bool withObjectAttribute) {
  // Takes the colour space of the parent, so the channel numbers of both layers agree and planes
  // can be copied channel by channel below.
  auto* l = new Compo_TLayer(parent->space);
  try {
    l->parent = parent;
    l->knockout = knockout;
    l->isolated = isolated;
    l->convertAll = parent->convertAll;
    // The requested rectangle grown by one pixel on every side, clipped to the parent.
    // (in 64 bits: the renderer passes the whole integer range)
    l->firstRow = std::int32_t(std::max<std::int64_t>(parent->firstRow, std::int64_t(r0) - 1));
    // With a parent of rows 0 to 100, a request for 10 to 20 gives 9 to 21, and one for 95 to 100
    // gives 94 to 100.
    l->endRow = std::int32_t(std::min<std::int64_t>(parent->endRow, std::int64_t(r1) + 1));
    l->firstColumn = std::int32_t(std::max<std::int64_t>(parent->firstColumn, std::int64_t(c0) - 1));
    l->endColumn = std::int32_t(std::min<std::int64_t>(parent->endColumn, std::int64_t(c1) + 1));
    // A rectangle outside the parent comes out reversed: a request for rows 200 to 300 in a parent
    // ending at 100 gives 199 to 100. It is made empty here, before any area is computed.
    if (l->endRow < l->firstRow) l->endRow = l->firstRow;
    if (l->endColumn < l->firstColumn) l->endColumn = l->firstColumn;
    // The group must record shape when its parent records it, and also when the parent is a
    // knockout layer.
    const bool keepShape = parent->shape != nullptr || parent->knockout;
    const bool channelAttrs = withChannelAttributes || parent->channelAttributes;
    const bool objectAttr = withObjectAttribute || parent->objectAttributes;
    // The backdrop may lie further up than the parent. Bounds and attributes follow the parent,
    // while the initial colour comes from this layer.
    Compo_TLayer* b = FindBackdrop(parent, isolated);
    l->backdrop = b;
    Compo_TComposeEnvironment* env = l->Environment();
    const std::int32_t n = l->space.Count();
    const std::size_t nb = std::size_t(std::max(1, n));
    // With no backdrop, or one that is a single value, every pixel of the group starts out alike,
    // so the one-pixel form holds it.
    if (!b || b->constant) {
      MakeConstant(l, b ? b->colour : nullptr, 0);
      if (b) {
        // A null backdrop alpha reads as 255. For 255 the group's pointer becomes null as well,
        // for a value such as 100 it moves to its own byte, and for 0 it can stay on the alpha
        // byte, which is also 0.
        const std::uint8_t bi = b->backdropAlpha ? b->backdropAlpha[0] : 255;
        if (bi == 255) {
          l->backdropAlpha = nullptr;
        } else if (bi != 0) {
          l->inlineBackdropAlpha = bi;
          l->backdropAlpha = &l->inlineBackdropAlpha;
        }
      }
      if (keepShape) l->shape = l->alpha;
      if (channelAttrs) {
        l->channelAttributes = NewPlane(env, std::int64_t(nb), 0);
        l->ownsChannelAttributes = true;
        // The backdrop is constant in this branch, so its attributes are one byte per channel and
        // n bytes cover them.
        if (b && b->channelAttributes) std::memcpy(l->channelAttributes, b->channelAttributes, std::size_t(n));
      }
      if (objectAttr) {
        l->inlineObjectAttribute = b && b->objectAttributes ? b->objectAttributes[0] : 0;
        l->objectAttributes = &l->inlineObjectAttribute;
      }
    } else {
      const std::int64_t area = l->Area();
      const std::int32_t cols = l->endColumn - l->firstColumn;
      // Alpha starts at 0 although colour is about to receive the backdrop: alpha records what the
      // group itself paints, and the backdrop's share is subtracted later.
      l->colour = NewPlane(env, area * std::int64_t(nb), 0);
      l->ownsColour = true;
      l->alpha = NewPlane(env, area, 0);
      l->ownsAlpha = true;
      // Without this plane the backdrop is opaque everywhere, and the null pointer says so.
      if (b->backdropAlpha) {
        l->backdropAlpha = NewPlane(env, area, 0);
        l->ownsBackdropAlpha = true;
      }
      if (channelAttrs) {
        l->channelAttributes = NewPlane(env, area * std::int64_t(nb), 0);
        l->ownsChannelAttributes = true;
      }
      if (objectAttr) {
        l->objectAttributes = NewPlane(env, area, 0);
        l->ownsObjectAttributes = true;
      }
      const std::int64_t bps = b->PlaneSize();
      for (std::int32_t r = l->firstRow; r < l->endRow; ++r) {
        // The two layers differ in width and plane size, so each row has its own offset in each,
        // and channels are area bytes apart in the group but bps bytes apart in the backdrop. The
        // group's bounds must lie within the backdrop's, which clipping to the parent provides.
        const std::int64_t to = l->Offset(r, l->firstColumn), from = b->Offset(r, l->firstColumn);
        for (std::int32_t c = 0; c < n; ++c)
          std::memcpy(l->colour + c * area + to, b->colour + c * bps + from, std::size_t(cols));
        if (l->backdropAlpha) std::memcpy(l->backdropAlpha + to, b->backdropAlpha + from, std::size_t(cols));
        if (l->channelAttributes && b->channelAttributes)
          for (std::int32_t c = 0; c < n; ++c)
            std::memcpy(l->channelAttributes + c * area + to, b->channelAttributes + c * bps + from, std::size_t(cols));
        // If the backdrop keeps no object attributes, the group's plane stays 0.
        if (l->objectAttributes && b->objectAttributes)
          std::memcpy(l->objectAttributes + to, b->objectAttributes + from, std::size_t(cols));
      }
      if (keepShape) l->shape = l->alpha;
    }
    // Set even without a backdrop; Compo_LayerRemoveBackdrop then merely clears it.
    l->includesBackdrop = true;
    Compo_LayerResetPaint(l);
  } catch (...) {
    delete l;
    throw;
  }
  return l;
}

// ---------------------------------------------------------------- paint state

void Compo_LayerResetPaint(Compo_TLayer* l) {
  // Only a converted source is deleted. Masks are just forgotten, since the layer does not own
  // them.
  if (l->ownsSource) delete l->source;
  l->source = nullptr;
  l->ownsSource = false;
  l->shapeMask = l->opacityMask = nullptr;
  l->shapeConstant = l->opacityConstant = l->combinedConstant = 255;
  l->blendMode = 0;
  l->overprint = 0;
  Recompute(l);
}

void Compo_LayerSetOpacity(Compo_TLayer* l, std::int32_t value) {
  // Values outside the range are brought into it: 300 becomes 255 and -5 becomes 0.
  l->opacityConstant = std::clamp(value, 0, 255);
  Recompute(l);
}
void Compo_LayerSetOpacityMask(Compo_TLayer* l, Compo_TMask* mask) {
  // The pointer is kept and not owned, so the mask has to outlive its use by the layer. Null
  // removes it.
  l->opacityMask = mask;
  Recompute(l);
}
void Compo_LayerSetShape(Compo_TLayer* l, std::int32_t value) {
  l->shapeConstant = std::clamp(value, 0, 255);
  Recompute(l);
}
void Compo_LayerSetShapeMask(Compo_TLayer* l, Compo_TMask* mask) {
  l->shapeMask = mask;
  Recompute(l);
}

void Compo_LayerSetSource(Compo_TLayer* l, Compo_TSource* s) {
  // The old converted source is freed first, so s must not be that object.
  if (l->ownsSource) delete l->source;
  // Both fields are cleared before converting, because Compo_ConvertSource can throw and the
  // destructor would otherwise delete the freed source again.
  l->source = nullptr;
  l->ownsSource = false;
  // A null source, or one without a space, leaves the layer with no source.
  if (s && s->space) {
    // Three cases: with convertAll, a source having extra colorants is converted with all of them;
    // a source of another family kind has its process part converted; any other source is used as
    // it is and must stay alive while set.
    if (l->convertAll && s->space->HasExtra()) {
      l->source = Compo_ConvertSource(l, s, true);
      l->ownsSource = true;
    } else if (s->space->Family()->kind != l->space.Family()->kind) {
      l->source = Compo_ConvertSource(l, s, false);
      l->ownsSource = true;
    } else {
      l->source = s;
    }
  }
  Recompute(l);
}

// ---------------------------------------------------------------- converted sources

Compo_TSource* Compo_ConvertSource(Compo_TLayer* l, Compo_TSource* s, bool allColorants) {
  Compo_TComposeEnvironment* env = l->Environment();
  auto* out = new Compo_TSource();
  try {
    out->space = new Compo_TColorSpace(l->space.Family(), l->space.Count(), nullptr);
    *out->space = l->space;
    out->environment = env;
    out->firstRow = s->firstRow;
    out->endRow = s->endRow;
    out->firstColumn = s->firstColumn;
    out->endColumn = s->endColumn;
    out->count = s->count;
    out->shift = s->shift;
    out->constant = s->constant;
    // Number of cells in each colour plane. A constant source has one, and a missing stride counts
    // as one.
    out->stride = s->constant ? 1 : (s->stride > 0 ? s->stride : 1);
    const std::size_t cells = std::size_t(out->stride);
    // Buffers the source merely borrows are borrowed again, so they must outlive the result too.
    // Buffers it owns are copied, because they may go when s is released.
    auto share = [&](const std::uint8_t* from, bool owned, std::size_t bytes, bool& ownsOut) -> const std::uint8_t* {
      if (!from || !owned) return from;
      std::uint8_t* copy = static_cast<std::uint8_t*>(env->Allocate(bytes));
      std::memcpy(copy, from, bytes);
      ownsOut = true;
      return copy;
    };
    out->alpha = share(s->alpha, s->ownsAlpha, cells, out->ownsAlpha);
    // Keeps alpha and shape as one pointer if they were one. Two equal copies would make Recompute
    // treat the opacity as not trivial.
    out->shape = s->shape == s->alpha ? out->alpha : share(s->shape, s->ownsShape, cells, out->ownsShape);
    out->objectAttributes = share(s->objectAttributes, s->ownsObjectAttributes, cells, out->ownsObjectAttributes);
    if (s->map8 || s->map16) {
      // Map entries, one per pixel of the bounds: 10 rows of 20 columns take 200 bytes with map8
      // and 400 with map16. The map can be carried over unchanged because conversion keeps the
      // number and order of the colour cells.
      const std::size_t pixels = std::size_t(s->endRow - s->firstRow) * std::size_t(s->endColumn - s->firstColumn);
      const std::size_t bytes = pixels * (s->map8 ? 1 : 2);
      if (s->ownsMap) {
        void* copy = env->Allocate(bytes);
        std::memcpy(copy, s->map8 ? static_cast<const void*>(s->map8) : s->map16, bytes);
        if (s->map8)
          out->map8 = static_cast<const std::uint8_t*>(copy);
        else
          out->map16 = static_cast<const std::uint16_t*>(copy);
        out->ownsMap = true;
        out->mapBytes = bytes;
      } else {
        out->map8 = s->map8;
        out->map16 = s->map16;
      }
    }
    const std::int32_t n = l->space.Count();
    out->colourBytes = cells * std::size_t(std::max(1, n));
    // Zeroed because the conversions below may leave channels unwritten, and those must read as 0.
    std::uint8_t* block = static_cast<std::uint8_t*>(env->AllocateZeroed(out->colourBytes));
    out->colour = block;
    out->ownsColour = true;
    out->PlanesFromBlock();
    const Compo_TColorFamily* lf = l->space.Family();
    const Compo_TColorFamily* sf = s->space->Family();
    const std::int32_t count = static_cast<std::int32_t>(cells);
    // Indexed by the family's colorants, not by the layer's channels. An entry stays null where
    // the layer has no channel for that colorant.
    std::vector<std::uint8_t*> dst(std::size_t(std::max(1, lf->count)), nullptr);
    for (std::int32_t j = 0; j < lf->count; ++j) {
      const std::int32_t ch = l->space.IndexOf(j);
      if (ch >= 0) dst[std::size_t(j)] = block + std::int64_t(ch) * count;
    }
    if (allColorants && s->space->HasExtra()) {
      // Here the source planes go in by channel of the source space, extras included, unlike the
      // list per family colorant in the other branch.
      std::vector<const std::uint8_t*> src(std::size_t(std::max(1, s->space->Count())), nullptr);
      for (std::int32_t c = 0; c < s->space->Count(); ++c) src[std::size_t(c)] = s->planes[std::size_t(c)];
      env->ConvertAllColorants(lf, s->space, dst.data(), src.data(), s->alpha, count);
      // Extra-colorant channels stay 0 (the block is zeroed).
    } else {
      bool anyProcess = false;
      for (std::int32_t c = 0; c < s->space->Count(); ++c) anyProcess = anyProcess || s->space->IsProcess(c);
      // True when not one channel of the source is a process channel, which includes a source with
      // no channels.
      out->processConverted = !anyProcess;
      std::vector<const std::uint8_t*> src(std::size_t(std::max(1, sf->count)), nullptr);
      for (std::int32_t j = 0; j < sf->count; ++j) {
        const std::int32_t ch = s->space->IndexOf(j);
        if (ch >= 0) src[std::size_t(j)] = s->planes[std::size_t(ch)];
      }
      env->Convert(lf, sf, dst.data(), src.data(), s->alpha, count);
      // Conversion covers the process colorants only. Other channels are copied from the matching
      // source channel, and those the source lacks keep their 0.
      for (std::int32_t i = 0; i < n; ++i) {
        if (l->space.IsProcess(i)) continue;
        const std::int32_t from = s->space->ChannelOf(l->space, i);
        if (from >= 0 && s->planes[std::size_t(from)])
          std::memcpy(block + std::int64_t(i) * count, s->planes[std::size_t(from)], cells);
      }
    }
  } catch (...) {
    delete out;
    throw;
  }
  return out;
}

// ---------------------------------------------------------------- expansion, backdrop removal

void Compo_LayerExpand(Compo_TLayer* l) {
  // A layer that already has full planes is left alone, so calling this twice is harmless.
  if (!l->constant) return;
  Compo_TComposeEnvironment* env = l->Environment();
  const std::int64_t area = l->Area();
  const std::int32_t n = l->space.Count();
  const std::size_t nb = std::size_t(std::max(1, n));
  // The single values before the planes replace them.
  std::vector<std::uint8_t> colour(l->colour, l->colour + nb);
  std::vector<std::uint8_t> attributes;
  if (l->channelAttributes) attributes.assign(l->channelAttributes, l->channelAttributes + nb);
  // Presence is remembered apart from the value, since a missing plane and one holding 255 both
  // end as a null pointer, while a missing object attribute must not turn into a plane of zeros.
  const bool hasAlpha = l->alpha != nullptr, hasBi = l->backdropAlpha != nullptr, hasShape = l->shape != nullptr;
  const std::uint8_t a = hasAlpha ? *l->alpha : 255, bi = hasBi ? *l->backdropAlpha : 255,
                     sh = hasShape ? *l->shape : 255;
  const bool hasObject = l->objectAttributes != nullptr;
  const std::uint8_t object = hasObject ? *l->objectAttributes : 0;

  // New planes are gathered here and the layer stays untouched until all of them exist. If an
  // allocation fails, the catch block frees them by the sizes in the same order and the layer is
  // still valid in its constant form.
  std::uint8_t* planes[6] = {};
  const std::int64_t sizes[6] = {area * std::int64_t(nb), area, area, area, area * std::int64_t(nb), area};
  try {
    planes[0] = NewPlane(env, sizes[0], 0);
    for (std::int32_t c = 0; c < n; ++c) std::memset(planes[0] + c * area, colour[std::size_t(c)], std::size_t(area));
    if (hasAlpha && a != 255) planes[1] = NewPlane(env, area, a);
    // Values equal to alpha share its plane. With alpha, backdrop alpha and shape all 0, one plane
    // of zeros serves the three; with alpha 0 and backdrop alpha 255, only alpha gets a plane.
    if (hasBi && bi != 255 && !(planes[1] && bi == a)) planes[2] = NewPlane(env, area, bi);
    if (hasShape && sh != 255 && !(planes[1] && sh == a)) planes[3] = NewPlane(env, area, sh);
    if (l->channelAttributes) {
      planes[4] = NewPlane(env, sizes[4], 0);
      for (std::int32_t c = 0; c < n; ++c)
        std::memset(planes[4] + c * area, attributes[std::size_t(c)], std::size_t(area));
    }
    if (hasObject) planes[5] = NewPlane(env, area, object);
  } catch (...) {
    for (int i = 0; i < 6; ++i)
      if (planes[i]) env->Release(planes[i], std::size_t(sizes[i]));
    throw;
  }
  // Must run before constant and the pointers change, as it takes the old buffers and their sizes
  // from the layer.
  ReleasePlanes(l);
  l->constant = false;
  l->colour = planes[0];
  l->ownsColour = true;
  l->alpha = planes[1];
  l->ownsAlpha = planes[1] != nullptr;
  // No plane of its own means either 255, stored as null, or the same value as alpha, stored as a
  // borrowed pointer to the alpha plane.
  l->backdropAlpha = planes[2] ? planes[2] : (hasBi && bi != 255 ? planes[1] : nullptr);
  l->ownsBackdropAlpha = planes[2] != nullptr;
  l->shape = planes[3] ? planes[3] : (hasShape && sh != 255 ? planes[1] : nullptr);
  l->ownsShape = planes[3] != nullptr;
  l->channelAttributes = planes[4];
  l->ownsChannelAttributes = planes[4] != nullptr;
  l->objectAttributes = planes[5];
  l->ownsObjectAttributes = planes[5] != nullptr;
}

void Compo_LayerRemoveBackdrop(Compo_TLayer* l) {
  // The flag makes the subtraction happen once. A second pass would take the backdrop out of
  // colours that no longer contain it.
  if (!l->includesBackdrop) return;
  Compo_TLayer* b = l->backdrop;
  if (!b) {
    l->includesBackdrop = false;
    return;
  }
  const std::int32_t n = l->space.Count();
  if (l->constant) {
    const std::uint32_t a = l->alpha ? *l->alpha : 255;
    // Where the group is opaque nothing of the backdrop shows through, so there is nothing to
    // subtract.
    if (a == 255) {
      l->includesBackdrop = false;
      return;
    }
    if (b->constant) {
      for (std::int32_t c = 0; c < n; ++c) {
        const std::uint32_t c0 = b->colour[c], v = l->colour[c];
        if (c0 == 0) continue;
        // The share of the backdrop still visible, rounded to nearest. With alpha 128 and backdrop
        // 200 it is (127 * 200 + 127) / 255 = 100, so a colour of 180 becomes 80. Rounding can
        // push the share above the colour, hence the stop at 0.
        const std::uint32_t d = ((255 - a) * c0 + 127) / 255;
        l->colour[c] = static_cast<std::uint8_t>(v > d ? v - d : 0);
      }
      l->includesBackdrop = false;
      return;
    }
    // Reached when the backdrop was expanded after the group was created: the amount to subtract
    // now differs from pixel to pixel, so the group needs full planes.
    Compo_LayerExpand(l);
  }
  // Only the area common to both layers is visited, which keeps both offsets inside their planes.
  const std::int32_t r0 = std::max(l->firstRow, b->firstRow), r1 = std::min(l->endRow, b->endRow);
  const std::int32_t c0 = std::max(l->firstColumn, b->firstColumn), c1 = std::min(l->endColumn, b->endColumn);
  const std::int64_t ps = l->PlaneSize(), bps = b->PlaneSize();
  // Null alpha means 255 everywhere, and the whole pass can be skipped.
  if (l->alpha)
    for (std::int32_t r = r0; r < r1; ++r)
      for (std::int32_t x = c0; x < c1; ++x) {
        const std::int64_t o = l->Offset(r, x);
        const std::uint32_t a = l->alpha[o];
        if (a == 255) continue;
        const std::int64_t bo = b->Offset(r, x);
        for (std::int32_t c = 0; c < n; ++c) {
          const std::uint32_t cb = b->colour[c * bps + bo];
          if (cb == 0) continue;
          const std::uint32_t d = ((255 - a) * cb + 127) / 255, v = l->colour[c * ps + o];
          l->colour[c * ps + o] = static_cast<std::uint8_t>(v > d ? v - d : 0);
        }
      }
  l->includesBackdrop = false;
}

// ---------------------------------------------------------------- group export

void Compo_SourceFromLayer(Compo_TSource* s, Compo_TLayer* l) {
  // Comes first, while the layer still has its planes and its alpha, both of which the subtraction
  // reads.
  Compo_LayerRemoveBackdrop(l);
  const std::int32_t n = l->space.Count();
  // A constant source has room for a single inline colour byte, so a constant layer with several
  // channels is expanded first.
  if (l->constant && n > 1) Compo_LayerExpand(l);
  s->Release();
  s->space = new Compo_TColorSpace(l->space);
  s->environment = l->Environment();
  s->firstRow = l->firstRow;
  s->endRow = l->endRow;
  s->firstColumn = l->firstColumn;
  s->endColumn = l->endColumn;
  if (l->constant) {
    // One channel (or none): the single values, held inline.
    s->constant = true;
    s->count = 1;
    s->stride = 1;
    s->inlineColour = n > 0 ? l->colour[0] : 0;
    s->colour = &s->inlineColour;
    const std::uint8_t a = l->alpha ? *l->alpha : 255;
    const bool hasShape = l->shape != nullptr;
    const std::uint8_t sh = hasShape ? *l->shape : 255;
    s->inlineAlpha = a;
    // An opaque value is stored as null, which lets Recompute see the finished source as trivial.
    s->alpha = a == 255 ? nullptr : &s->inlineAlpha;
    if (!hasShape || sh == 255) {
      s->shape = nullptr;
    } else if (s->alpha && sh == a) {
      s->shape = s->alpha;
    } else {
      s->inlineShape = sh;
      s->shape = &s->inlineShape;
    }
    if (l->channelAttributes) {
      s->inlineChannelAttribute = n > 0 ? l->channelAttributes[0] : 0;
      s->channelAttributes = &s->inlineChannelAttribute;
    }
    if (l->objectAttributes) {
      s->inlineObjectAttribute = *l->objectAttributes;
      s->objectAttributes = &s->inlineObjectAttribute;
    }
    s->PlanesFromBlock();
    return;
  }
  Compo_TComposeEnvironment* env = l->Environment();
  const std::int64_t area = l->Area();
  const std::size_t nb = std::size_t(std::max(1, n));
  s->count = static_cast<std::int32_t>(area);
  s->stride = s->count;
  // Hands over a plane the layer owns, or copies one it does not.
  auto take = [&](std::uint8_t*& plane, bool& owned, std::size_t bytes, bool& ownsOut) -> const std::uint8_t* {
    if (!plane) return nullptr;
    if (owned) {
      owned = false;
      ownsOut = true;
      std::uint8_t* p = plane;
      plane = nullptr;
      return p;
    }
    std::uint8_t* copy = static_cast<std::uint8_t*>(env->Allocate(bytes));
    std::memcpy(copy, plane, bytes);
    ownsOut = true;
    return copy;
  };
  s->colourBytes = std::size_t(area) * nb;
  s->colour = take(l->colour, l->ownsColour, s->colourBytes, s->ownsColour);
  // Has to be determined before the alpha plane is taken, since that may null l->alpha and hide
  // the sharing.
  const bool shapeIsAlpha = l->shape && l->shape == l->alpha;
  std::uint8_t* alphaPlane = l->alpha;
  // Drops the borrowed pointer, which would otherwise still refer to a buffer that now belongs to
  // the source.
  if (l->backdropAlpha == alphaPlane) l->backdropAlpha = nullptr;
  s->alpha = take(l->alpha, l->ownsAlpha, std::size_t(area), s->ownsAlpha);
  if (shapeIsAlpha) {
    // ownsShape of the source is not set here, so the shared buffer is released through alpha
    // alone.
    s->shape = s->alpha;
    l->shape = nullptr;
    l->ownsShape = false;
  } else {
    s->shape = take(l->shape, l->ownsShape, std::size_t(area), s->ownsShape);
  }
  s->channelAttributes =
      take(l->channelAttributes, l->ownsChannelAttributes, std::size_t(area) * nb, s->ownsChannelAttributes);
  s->objectAttributes = take(l->objectAttributes, l->ownsObjectAttributes, std::size_t(area), s->ownsObjectAttributes);
  s->PlanesFromBlock();
}
