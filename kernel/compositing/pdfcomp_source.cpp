// Paint sources and masks of the transparency compositor: per-pixel reads in layer coordinates
// (shifted right by the resolution shift), with the values outside the bounds fixed: colour,
// alpha and shape 0 for a plain source, the first table entry for an indexed one.
#include <cstring>

#include "compositing/pdfcomp.h"

// Each Init call first releases what the object held, then records borrowed pointers, half-open
// bounds and a shift, so one object can be set up again and again. A source turns a position into
// one index through IndexAt, and the colour, alpha, shape and attribute readers apply that index
// to their own arrays. IndexAt also keeps a cursor, so a read changes the object, and walking a
// row from left to right is the cheap order. The Run methods bypass all this and hand out a direct
// pointer, or null when the caller must read pixel by pixel. Masks follow the same scheme with a
// single value per pixel.
Compo_TSource::~Compo_TSource() { Release(); }

// Returns owned blocks to the environment and puts the source back to an empty state. The
// environment must still be alive here if any ownership flag is set, and this also runs from the
// destructor.
void Compo_TSource::Release() {
  Compo_TComposeEnvironment* env = environment;
  // Only owned blocks go back, but the flag is cleared either way, so a second Release cannot
  // return the same block again.
  auto drop = [&](const void* block, bool& owned, std::size_t bytes) {
    if (owned && block && env) env->Release(const_cast<void*>(block), bytes);
    owned = false;
  };
  // The block sizes derive from the space and the stride, so both are read before the code below
  // deletes the one and zeroes the other.
  const std::size_t n = space ? std::size_t(space->Count()) : 0;
  const std::size_t plane = std::size_t(stride > 0 ? stride : 1);
  drop(map8 ? static_cast<const void*>(map8) : map16, ownsMap, mapBytes);
  drop(colour, ownsColour, colourBytes);
  // The Init methods let alpha share the shape pointer when no alpha is given; without this test a
  // shared block could be released twice.
  if (shape == alpha) ownsShape = false;
  drop(alpha, ownsAlpha, plane);
  drop(shape, ownsShape, plane);
  // Attributes hold one plane of stride bytes per component, so 4 components with a stride of 100
  // give back 400 bytes.
  drop(channelAttributes, ownsChannelAttributes, plane * (n ? n : 1));
  drop(objectAttributes, ownsObjectAttributes, plane);
  delete space;
  space = nullptr;
  planes.clear();
  map8 = nullptr;
  map16 = nullptr;
  colour = alpha = shape = channelAttributes = objectAttributes = nullptr;
  constant = false;
  firstRow = endRow = firstColumn = endColumn = 0;
  count = shift = stride = 0;
  mapBytes = colourBytes = 0;
  // Forgets the last position, so the first read after a new Init cannot step on from an index of
  // the old data.
  cursorRow = -1;
  cursorColumn = 0;
  cursorIndex = -1;
}

// A constant source has no bounds: IndexAt answers 0 for every position, so each component reads
// the first byte of its plane. Missing alpha falls back to the shape byte, and if both are
// missing, Alpha and Shape give 255.
void Compo_TSource::InitConstant(const std::uint8_t* values, std::int32_t valueStride, const Compo_TColorSpace& s,
                                 const std::uint8_t* alphaByte, const std::uint8_t* shapeByte) {
  Release();
  space = new Compo_TColorSpace(s);
  environment = s.Family()->environment;
  constant = true;
  colour = values;
  stride = valueStride > 0 ? valueStride : 1;
  count = 1;
  alpha = alphaByte ? alphaByte : shapeByte;
  shape = shapeByte;
  PlanesFromBlock();
}

// The planes stay the caller's, since Release has cleared the ownership flags. A null entry in
// channelPlanes, or a null array, makes those components read as 0.
void Compo_TSource::InitPlanar(const std::uint8_t* const* channelPlanes, const Compo_TColorSpace& s, std::int32_t r0,
                               std::int32_t r1, std::int32_t c0, std::int32_t c1, std::int32_t resolutionShift,
                               const std::uint8_t* alphaPlane, const std::uint8_t* shapePlane) {
  Release();
  space = new Compo_TColorSpace(s);
  environment = s.Family()->environment;
  firstRow = r0;
  // A reversed range collapses to an empty one: r0 = 5 and r1 = 3 give endRow = 5, so no row
  // passes the bounds test and the area cannot be negative.
  endRow = r1 > r0 ? r1 : r0;
  firstColumn = c0;
  endColumn = c1 > c0 ? c1 : c0;
  // Shifts outside 1 to 30 are treated as 0, that is, unshifted coordinates.
  shift = resolutionShift > 0 && resolutionShift < 31 ? resolutionShift : 0;
  const std::int64_t area = std::int64_t(endRow - firstRow) * (endColumn - firstColumn);
  count = static_cast<std::int32_t>(area);
  stride = count;
  alpha = alphaPlane ? alphaPlane : shapePlane;
  shape = shapePlane;
  planes.assign(std::size_t(s.Count()), nullptr);
  if (channelPlanes)
    for (std::int32_t c = 0; c < s.Count(); ++c) planes[std::size_t(c)] = channelPlanes[c];
}

// Components lie one after another in the block, stride bytes apart: in a table of 256 entries,
// component 2 starts at byte 512. Needs space, colour and stride to be set already.
void Compo_TSource::PlanesFromBlock() {
  const std::int32_t n = space ? space->Count() : 0;
  planes.assign(std::size_t(n), nullptr);
  if (colour)
    for (std::int32_t c = 0; c < n; ++c) planes[std::size_t(c)] = colour + std::int64_t(c) * stride;
}

void Compo_TSource::InitIndexed(const std::uint8_t* m8, const std::uint16_t* m16, std::int32_t r0, std::int32_t r1,
                                std::int32_t c0, std::int32_t c1, std::int32_t resolutionShift,
                                const std::uint8_t* table, const Compo_TColorSpace& s, std::int32_t tableSize,
                                const std::uint8_t* alphaTable, const std::uint8_t* shapeTable) {
  Release();
  space = new Compo_TColorSpace(s);
  environment = s.Family()->environment;
  firstRow = r0;
  endRow = r1 > r0 ? r1 : r0;
  firstColumn = c0;
  endColumn = c1 > c0 ? c1 : c0;
  shift = resolutionShift > 0 && resolutionShift < 31 ? resolutionShift : 0;
  map8 = m8;
  // At most one map is kept, and the 8-bit one wins when both are passed.
  map16 = m8 ? nullptr : m16;
  count = tableSize > 0 ? tableSize : 0;
  // The stride equals the table size, because the colour table holds all entries of one component
  // before those of the next.
  stride = count > 0 ? count : 1;
  colour = table;
  alpha = alphaTable ? alphaTable : shapeTable;
  shape = shapeTable;
  PlanesFromBlock();
}

// Gives the offset into the planes or tables, or -1 for a position outside a plain source, which
// the readers turn into 0. For an indexed source the result is a table entry, not a pixel offset.
std::int64_t Compo_TSource::IndexAt(std::int32_t row, std::int32_t column) {
  if (constant) return 0;
  const std::int32_t r = row >> shift, c = column >> shift;
  const bool indexed = map8 || map16;
  std::int64_t index;
  if (r < firstRow || r >= endRow || c < firstColumn || c >= endColumn) {
    index = indexed ? 0 : -1;
  } else if (row == cursorRow && column == cursorColumn + 1 && cursorIndex >= 0 && !indexed) {
    // The next column of the same row: one step (or none inside a shifted pixel).
    index = cursorIndex + ((column >> shift) != ((column - 1) >> shift) ? 1 : 0);
  } else {
    // With rows from 10, columns 5 to 25 and no shift, row 12 and column 8 give 2 * 20 + 3 = 43.
    // The 64-bit product keeps large areas from overflowing.
    const std::int64_t pixel = std::int64_t(r - firstRow) * (endColumn - firstColumn) + (c - firstColumn);
    if (indexed) {
      const std::int32_t entry = map8 ? map8[pixel] : map16[pixel];
      index = entry < count ? entry : 0;  // an index past the table reads its first entry
    } else {
      index = pixel;
    }
  }
  cursorRow = row;
  cursorColumn = column;
  // Neighbouring pixels of an indexed source can have unrelated entries, so -1 is stored to force
  // a fresh map lookup each time.
  cursorIndex = indexed ? -1 : index;
  return index;
}

std::uint8_t Compo_TSource::Colour(std::int32_t c, std::int32_t row, std::int32_t column) {
  const std::int64_t i = IndexAt(row, column);
  // The count test matters for an indexed source with an empty table, where IndexAt still answers
  // 0 although there is no entry to read.
  if (i < 0 || c < 0 || std::size_t(c) >= planes.size() || !planes[std::size_t(c)] || (!constant && count == 0))
    return 0;
  return planes[std::size_t(c)][i];
}
std::uint8_t Compo_TSource::Alpha(std::int32_t row, std::int32_t column) {
  const std::int64_t i = IndexAt(row, column);
  if (i < 0) return 0;
  // A missing alpha plane means opaque inside the bounds, while outside stays 0.
  return alpha ? alpha[i] : 255;
}
std::uint8_t Compo_TSource::Shape(std::int32_t row, std::int32_t column) {
  const std::int64_t i = IndexAt(row, column);
  if (i < 0) return 0;
  return shape ? shape[i] : 255;
}
void Compo_TSource::ColourRow(std::int32_t c, std::int32_t row, std::int32_t x0, std::int32_t width,
                              std::uint8_t* out) {
  // The checks that Colour makes per pixel are done once here, as they do not depend on the
  // position.
  const std::uint8_t* plane =
      c >= 0 && std::size_t(c) < planes.size() && (constant || count != 0) ? planes[std::size_t(c)] : nullptr;
  for (std::int32_t x = 0; x < width; ++x) {
    const std::int64_t i = IndexAt(row, x0 + x);
    out[x] = i < 0 || !plane ? 0 : plane[i];
  }
}
void Compo_TSource::AlphaRow(std::int32_t row, std::int32_t x0, std::int32_t width, std::uint8_t* out) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::int64_t i = IndexAt(row, x0 + x);
    out[x] = i < 0 ? 0 : alpha ? alpha[i] : 255;
  }
}
void Compo_TSource::ShapeRow(std::int32_t row, std::int32_t x0, std::int32_t width, std::uint8_t* out) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::int64_t i = IndexAt(row, x0 + x);
    out[x] = i < 0 ? 0 : shape ? shape[i] : 255;
  }
}
// Undoes premultiplication, rounding to nearest: v = 64 with a = 128 gives (16320 + 64) / 128 =
// 128. Zero alpha returns 0 before the division, and a colour at or above its alpha saturates at
// 255.
std::uint8_t Compo_TSource::DividedColour(std::int32_t c, std::int32_t row, std::int32_t column) {
  const std::uint32_t a = Alpha(row, column);
  const std::uint32_t v = Colour(c, row, column);
  if (a == 0) return 0;
  if (a == 255) return static_cast<std::uint8_t>(v);
  if (v >= a) return 255;
  return static_cast<std::uint8_t>((v * 255 + a / 2) / a);
}
std::uint8_t Compo_TSource::ChannelAttribute(std::int32_t c, std::int32_t row, std::int32_t column) {
  // Without an attribute plane the space's own attribute applies everywhere, even outside the
  // bounds.
  if (!channelAttributes) return static_cast<std::uint8_t>(space ? space->AttributeOf(c) : 0);
  const std::int64_t i = IndexAt(row, column);
  return i < 0 ? 0 : channelAttributes[std::int64_t(c) * stride + i];
}
std::uint8_t Compo_TSource::ObjectAttribute(std::int32_t row, std::int32_t column) {
  if (!objectAttributes) return 1;
  const std::int64_t i = IndexAt(row, column);
  return i < 0 ? 0 : objectAttributes[i];
}

// The pointer is good for endColumn - x0 bytes; beyond that lies the next row. The coordinates are
// used unshifted, and the cursor is left alone.
const std::uint8_t* Compo_TSource::ColourRun(std::int32_t c, std::int32_t row, std::int32_t x0) const {
  if (!IsPlain() || c < 0 || std::size_t(c) >= planes.size() || !planes[std::size_t(c)] || row < firstRow ||
      row >= endRow || x0 < firstColumn || x0 >= endColumn)
    return nullptr;
  return planes[std::size_t(c)] + std::int64_t(row - firstRow) * (endColumn - firstColumn) + (x0 - firstColumn);
}
const std::uint8_t* Compo_TSource::AlphaRun(std::int32_t row, std::int32_t x0) const {
  // Null also covers a missing plane, so it does not mean zero alpha: Alpha gives 255 there inside
  // the bounds.
  if (!IsPlain() || !alpha || row < firstRow || row >= endRow || x0 < firstColumn || x0 >= endColumn) return nullptr;
  return alpha + std::int64_t(row - firstRow) * (endColumn - firstColumn) + (x0 - firstColumn);
}
const std::uint8_t* Compo_TSource::ShapeRun(std::int32_t row, std::int32_t x0) const {
  if (!IsPlain() || !shape || row < firstRow || row >= endRow || x0 < firstColumn || x0 >= endColumn) return nullptr;
  return shape + std::int64_t(row - firstRow) * (endColumn - firstColumn) + (x0 - firstColumn);
}

// ---------------------------------------------------------------- masks

Compo_TMask::~Compo_TMask() { Release(); }

void Compo_TMask::Release() {
  if (environment) {
    // The map size comes from the current bounds, which is why the Init methods call Release
    // before they store new ones.
    const std::size_t cells = std::size_t(endRow - firstRow) * std::size_t(endColumn - firstColumn);
    if (ownsMap && (map8 || map16))
      environment->Release(
          map8 ? const_cast<std::uint8_t*>(map8) : static_cast<void*>(const_cast<std::uint16_t*>(map16)),
          cells * (map8 ? 1 : 2));
    if (ownsValues && values) environment->Release(const_cast<std::uint8_t*>(values), std::size_t(count));
  }
  ownsMap = ownsValues = false;
  map8 = nullptr;
  map16 = nullptr;
  values = nullptr;
  // A released mask reads 0 everywhere, since Value tests this flag before it looks at bounds or
  // pointers.
  constant = true;
  constantValue = 0;
  count = 0;
  cursorRow = -1;
}

void Compo_TMask::InitPlane(const std::uint8_t* plane, std::int32_t r0, std::int32_t r1, std::int32_t c0,
                            std::int32_t c1, std::int32_t resolutionShift) {
  Release();
  firstRow = r0;
  endRow = r1 > r0 ? r1 : r0;
  firstColumn = c0;
  endColumn = c1 > c0 ? c1 : c0;
  shift = resolutionShift > 0 && resolutionShift < 31 ? resolutionShift : 0;
  count = static_cast<std::int32_t>(std::int64_t(endRow - firstRow) * (endColumn - firstColumn));
  values = plane;
  // A null plane turns the mask into a constant 0 instead of leaving a pointer that Value would
  // follow.
  constant = plane == nullptr;
  constantValue = 0;
}

void Compo_TMask::InitIndexed(const std::uint8_t* map, std::int32_t r0, std::int32_t r1, std::int32_t c0,
                              std::int32_t c1, std::int32_t resolutionShift, const std::uint8_t* table,
                              std::int32_t tableSize) {
  Release();
  firstRow = r0;
  endRow = r1 > r0 ? r1 : r0;
  firstColumn = c0;
  endColumn = c1 > c0 ? c1 : c0;
  shift = resolutionShift > 0 && resolutionShift < 31 ? resolutionShift : 0;
  map8 = map;
  values = table;
  count = table && tableSize > 0 ? tableSize : 0;
  constant = !map || count == 0;
  // With a table but no map, the mask is constant at the first entry, the same value an indexed
  // mask gives outside its bounds.
  constantValue = count > 0 ? table[0] : 0;
}

std::uint8_t Compo_TMask::Value(std::int32_t row, std::int32_t column) {
  if (constant) return constantValue;
  const std::int32_t r = row >> shift, c = column >> shift;
  const bool indexed = map8 || map16;
  std::uint8_t v;
  if (r < firstRow || r >= endRow || c < firstColumn || c >= endColumn) {
    v = indexed ? values[0] : 0;
  } else {
    const std::int64_t pixel = std::int64_t(r - firstRow) * (endColumn - firstColumn) + (c - firstColumn);
    if (indexed) {
      const std::int32_t entry = map8 ? map8[pixel] : map16[pixel];
      // An entry past the table falls back to the first: with count = 16, a map value of 20 reads
      // values[0].
      v = values[entry < count ? entry : 0];
    } else {
      v = values[pixel];
    }
  }
  cursorRow = row;
  cursorColumn = column;
  cursorValue = v;
  return v;
}

// Null means only that no direct row exists, as for constant, indexed or shifted masks; Value
// still answers for those.
const std::uint8_t* Compo_TMask::Run(std::int32_t row, std::int32_t x0) const {
  if (constant || map8 || map16 || shift != 0 || !values || row < firstRow || row >= endRow || x0 < firstColumn ||
      x0 >= endColumn)
    return nullptr;
  return values + std::int64_t(row - firstRow) * (endColumn - firstColumn) + (x0 - firstColumn);
}
