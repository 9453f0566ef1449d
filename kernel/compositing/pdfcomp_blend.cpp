// The transparency compositor's blend tables, compose environment, colour families and spaces,
// and the non-separable solve (through the kernel's one solver in the colour settings).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compositing/pdfcomp.h"
#include "compositing/pdfcomp_blend.h"
#include "tools/cocosfm.h"

// Holds the per-mode blend function tables, converts 8-bit colour planes between colour families,
// and blends the modes that need a pixel's colour channels together. Constructing a compose
// environment fills the shared blend tables first, then that environment's own conversion and
// non-separable tables. A conversion tries the table entry for the two kinds and then the
// environment's hook; non-separable blending does the same, can fall back to a working family, and
// leaves its result in the backdrop planes. In the built-in conversions a null source plane reads
// as no ink and a null destination plane is skipped. The environment also owns its families and
// spaces, built on first request, and routes scratch memory through optional hooks.
std::uint32_t Compo_MulDiv(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  if (a == d) return b * c;
  if (b == d) return a * c;
  if (c == d) return a * b;
  // Past this test d is non-zero, so the divisions below are defined.
  if (a == 0 || b == 0 || c == 0 || d == 0) return 0;
  const std::uint32_t ab = a * b;
  // Splitting a * b into quotient and remainder by d keeps the intermediates small: with byte
  // operands no product exceeds 65025, whereas a * b * c would be far larger. d / 2 rounds to
  // nearest. For 200, 100, 50 over 150, ab is 20000 with quotient 133 and remainder 50, giving
  // 6650 + (75 + 2500) / 150 = 6667.
  return c * (ab / d) + (d / 2 + c * (ab % d)) / d;
}

// The three tables share one index, 2 * mode + 1 for additive families and 2 * mode for
// subtractive ones, which gives 40 slots for 20 modes.
Compo_TBlendByte compo_blend_byte[40];
Compo_TBlendPremul compo_blend_premul[40];
Compo_TBlendAbsent compo_blend_absent[40];

namespace {
bool gFilled = false;

template <int Entry>
void FillEntry() {
  // Inverts the table index: entry 9 is mode 4 in its additive form, entry 8 the same mode in its
  // subtractive form.
  constexpr int mode = Entry / 2;
  constexpr bool additive = Entry % 2 != 0;
  compo_blend_byte[Entry] = &CompoBlend<mode, additive>::Byte;
  compo_blend_premul[Entry] = &CompoBlend<mode, additive>::Premul;
  compo_blend_absent[Entry] = &CompoBlend<mode, additive>::Absent;
}
// The fold expression calls FillEntry once per index, so every slot is instantiated at compile
// time and stored at run time.
template <int... E>
void FillAll(std::integer_sequence<int, E...>) {
  (FillEntry<E>(), ...);
}
}  // namespace

void Compo_FillBlendTables() {
  if (gFilled) return;
  // The 40 here must equal the size of the three arrays: a smaller number leaves null slots, a
  // larger one writes past their ends.
  FillAll(std::make_integer_sequence<int, 40>());
  gFilled = true;
}

// Becomes true only after the last slot has been written.
bool Compo_BlendTablesFilled() { return gFilled; }

// ---------------------------------------------------------------- families and spaces

bool Compo_SameFamily(const Compo_TColorFamily* a, const Compo_TColorFamily* b) {
  // Two distinct objects match when they share environment and kind, so equal kinds from different
  // environments are different families. Two null pointers count as the same; one null does not
  // match a family.
  return a == b || (a && b && a->environment == b->environment && a->kind == b->kind);
}

// Channel i of the space carries colorant map[i]; without a map the channels are the colorants 0
// to n - 1 in order. A negative n becomes an empty space. map and attributes, where given, must
// hold n entries, and both are copied.
Compo_TColorSpace::Compo_TColorSpace(const Compo_TColorFamily* family, std::int32_t n, const std::int32_t* map,
                                     const std::uint32_t* attributes)
    : family_(family), n_(n < 0 ? 0 : n) {
  map_.resize(std::size_t(n_));
  for (std::int32_t i = 0; i < n_; ++i) map_[std::size_t(i)] = map ? map[i] : i;
  if (attributes) attributes_.assign(attributes, attributes + n_);
}

// Gives a space with exactly the family's own colorants; a null family gives an empty one.
Compo_TColorSpace::Compo_TColorSpace(const Compo_TColorFamily* family, const std::uint32_t* attributes)
    : Compo_TColorSpace(family, family ? family->count : 0, nullptr, attributes) {}

// Keeps the other space's family and channel map. Its attributes are kept too unless a replacement
// array is passed, which must hold one entry for each channel.
Compo_TColorSpace::Compo_TColorSpace(const Compo_TColorSpace& other, const std::uint32_t* attributes)
    : family_(other.family_), n_(other.n_), map_(other.map_), attributes_(other.attributes_) {
  if (attributes) attributes_.assign(attributes, attributes + n_);
}

// A process colorant is one numbered below the family's count. In a four-colorant family with map
// {0, 1, 2, 3, 4}, channels 0 to 3 are process and channel 4 is extra. The range test comes first,
// so an empty space never reads family_.
bool Compo_TColorSpace::IsProcess(std::int32_t i) const {
  if (i < 0 || i >= n_) return false;
  const std::int32_t colorant = map_[std::size_t(i)];
  return colorant >= 0 && colorant < family_->count;
}

// Looks only for numbers at or above the family's count; a negative colorant is thus neither
// process nor extra.
bool Compo_TColorSpace::HasExtra() const {
  for (std::int32_t colorant : map_)
    if (colorant >= family_->count) return true;
  return false;
}

// Translates a channel of the other space into this one through the colorant number they share. If
// the other map is {0, 1, 2, 3, 5} and this one is {5, 3}, channel 3 there is channel 1 here. An
// index out of range or a colorant absent here gives -1. Families are not compared, so the caller
// must know that the numbers mean the same in both.
std::int32_t Compo_TColorSpace::ChannelOf(const Compo_TColorSpace& other, std::int32_t i) const {
  if (i < 0 || i >= other.n_) return -1;
  return IndexOf(other.map_[std::size_t(i)]);
}

// If a colorant appears twice in the map, the lowest channel wins.
std::int32_t Compo_TColorSpace::IndexOf(std::int32_t colorant) const {
  for (std::int32_t i = 0; i < n_; ++i)
    if (map_[std::size_t(i)] == colorant) return i;
  return -1;
}

// ---------------------------------------------------------------- built-in conversions

namespace {
using Planes = std::uint8_t* const*;
using CPlanes = const std::uint8_t* const*;

// No alpha plane means fully opaque.
inline std::uint8_t AlphaAt(const std::uint8_t* alpha, std::int32_t i) { return alpha ? alpha[i] : 255; }
// The caller chooses what an absent plane reads as: the additive conversions pass the pixel's
// alpha, which is white at that coverage, and the ink conversions pass 0.
inline std::uint8_t Read(CPlanes planes, int p, std::int32_t i, std::uint8_t missing) {
  return planes && planes[p] ? planes[p][i] : missing;
}
// Rounds a double value in 0..α as the gray conversions do.
inline std::uint8_t RoundTo(double e, std::uint8_t alpha) {
  // Both ends are clamped before the cast, since a heavy ink sum can make e negative. With alpha
  // 200, -3 gives 0, 199.6 gives 200 and 120.5 gives 121.
  if (e < 0.5) return 0;
  if (e >= alpha - 0.5) return alpha;
  return static_cast<std::uint8_t>(std::trunc(e + 0.5));
}

// Writes the colour of bare paper: zero ink for a subtractive family, and for an additive one a
// copy of alpha, because values are scaled by coverage, or 255 when there is no alpha.
void FillPlanes(const Compo_TColorFamily* destination, Planes planes, const std::uint8_t* alpha, std::int32_t count) {
  for (std::int32_t p = 0; p < destination->count; ++p) {
    if (!planes[p]) continue;
    if (!destination->additive)
      std::memset(planes[p], 0, std::size_t(count));
    else if (alpha)
      std::memcpy(planes[p], alpha, std::size_t(count));
    else
      std::memset(planes[p], 255, std::size_t(count));
  }
}

// Reports success without touching a plane. It serves the destination kind that has no colorants;
// returning false would send the request on to the conversion hook.
bool Accept(const Compo_TColorFamily*, const Compo_TColorFamily*, Planes, CPlanes, const std::uint8_t*, std::int32_t) {
  return true;
}
// Serves a source without colorants, so the destination can only become blank paper.
bool Fill(const Compo_TColorFamily* d, const Compo_TColorFamily*, Planes dp, CPlanes, const std::uint8_t* alpha,
          std::int32_t count) {
  FillPlanes(d, dp, alpha, count);
  return true;
}
// Same kind on both sides: planes are copied one by one, and a missing source plane yields the
// blank value for the family, as in FillPlanes.
bool Copy(const Compo_TColorFamily* d, const Compo_TColorFamily*, Planes dp, CPlanes sp, const std::uint8_t* alpha,
          std::int32_t count) {
  for (std::int32_t p = 0; p < d->count; ++p) {
    if (!dp[p]) continue;
    if (sp && sp[p]) {
      // An in-place conversion skips the copy, and memmove keeps partly overlapping buffers
      // correct.
      if (dp[p] != sp[p]) std::memmove(dp[p], sp[p], std::size_t(count));
    } else if (!d->additive) {
      std::memset(dp[p], 0, std::size_t(count));
    } else if (alpha) {
      std::memcpy(dp[p], alpha, std::size_t(count));
    } else {
      std::memset(dp[p], 255, std::size_t(count));
    }
  }
  return true;
}
// Lets a caller ask for some of the destination channels by leaving the other pointers null.
void Put(Planes dp, int p, std::int32_t i, std::uint8_t v) {
  if (dp[p]) dp[p][i] = v;
}
// Puts the whole darkness into black and leaves the other three inks at zero. With alpha 200 and
// gray 150, black is 50; gray at or above alpha gives no ink instead of wrapping round.
bool GrayToCmyk(const Compo_TColorFamily*, const Compo_TColorFamily*, Planes dp, CPlanes sp, const std::uint8_t* alpha,
                std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t a = AlphaAt(alpha, i);
    const std::uint8_t g = Read(sp, 0, i, a);
    Put(dp, 0, i, 0);
    Put(dp, 1, i, 0);
    Put(dp, 2, i, 0);
    Put(dp, 3, i, static_cast<std::uint8_t>(g < a ? a - g : 0));
  }
  return true;
}
// Complements each channel within alpha, then moves the part common to the three inks into black.
// For opaque (200, 100, 50) the complements are 55, 155 and 205, so black is 55 and the inks
// become 0, 100 and 150. CmykToRgb turns these back into the starting values.
bool RgbToCmyk(const Compo_TColorFamily*, const Compo_TColorFamily*, Planes dp, CPlanes sp, const std::uint8_t* alpha,
               std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const int a = AlphaAt(alpha, i);
    int c = a - Read(sp, 0, i, std::uint8_t(a)), m = a - Read(sp, 1, i, std::uint8_t(a)),
        y = a - Read(sp, 2, i, std::uint8_t(a));
    // A channel above its alpha would give negative ink, so it counts as zero.
    c = c < 0 ? 0 : c;
    m = m < 0 ? 0 : m;
    y = y < 0 ? 0 : y;
    const int k = std::min(c, std::min(m, y));
    auto part = [&](int v) { return static_cast<std::uint8_t>(v > k ? std::min(v - k, a) : 0); };
    Put(dp, 0, i, part(c));
    Put(dp, 1, i, part(m));
    Put(dp, 2, i, part(y));
    Put(dp, 3, i, static_cast<std::uint8_t>(k > 0 ? std::min(k, a) : 0));
  }
  return true;
}
// Subtracts the weighted inks and the full black from alpha. Opaque cyan 100 with black 50 gives
// 255 - (30 + 50) = 175.
bool CmykToGray(const Compo_TColorFamily*, const Compo_TColorFamily*, Planes dp, CPlanes sp, const std::uint8_t* alpha,
                std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t a = AlphaAt(alpha, i);
    if (a == 0) {
      Put(dp, 0, i, 0);
      continue;
    }
    const double e =
        a - (0.3 * Read(sp, 0, i, 0) + 0.59 * Read(sp, 1, i, 0) + 0.11 * Read(sp, 2, i, 0) + Read(sp, 3, i, 0));
    Put(dp, 0, i, RoundTo(e, a));
  }
  return true;
}
// The weights add up to 1, so three equal channels keep their value. Opaque (200, 100, 40) gives
// 60 + 59 + 4.4 = 123.4, stored as 123.
bool RgbToGray(const Compo_TColorFamily*, const Compo_TColorFamily*, Planes dp, CPlanes sp, const std::uint8_t* alpha,
               std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t a = AlphaAt(alpha, i);
    if (a == 0) {
      Put(dp, 0, i, 0);
      continue;
    }
    const double f = 0.3 * Read(sp, 0, i, a) + 0.59 * Read(sp, 1, i, a) + 0.11 * Read(sp, 2, i, a);
    Put(dp, 0, i, RoundTo(f, a));
  }
  return true;
}
bool GrayToRgb(const Compo_TColorFamily*, const Compo_TColorFamily*, Planes dp, CPlanes sp, const std::uint8_t* alpha,
               std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    // A missing gray plane reads as alpha, which is white at that coverage.
    const std::uint8_t g = sp && sp[0] ? sp[0][i] : AlphaAt(alpha, i);
    for (int p = 0; p < 3; ++p) Put(dp, p, i, g);
  }
  return true;
}
bool CmykToRgb(const Compo_TColorFamily*, const Compo_TColorFamily*, Planes dp, CPlanes sp, const std::uint8_t* alpha,
               std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const int a = AlphaAt(alpha, i);
    const int k = Read(sp, 3, i, 0);
    for (int p = 0; p < 3; ++p) {
      const int ink = Read(sp, p, i, 0);
      // Ink and black add up and saturate: with alpha 200 and black 50, ink 100 leaves 50, while
      // ink 180 leaves 0.
      Put(dp, p, i, static_cast<std::uint8_t>(ink + k < a ? a - ink - k : 0));
    }
  }
  return true;
}

// ---------------------------------------------------------------- built-in non-separable blends

bool NonSeparableAccept(const Compo_TColorFamily*, int, Planes, CPlanes, std::int32_t) { return true; }
// Gray carries neither hue nor saturation, so only Luminosity changes anything: the source
// replaces the backdrop. The other modes keep the backdrop, and the result is true in each case,
// so no fallback runs.
bool NonSeparableGray(const Compo_TColorFamily*, int mode, Planes backdrop, CPlanes source, std::int32_t count) {
  if (mode == COMPO_MODE_LUMINOSITY && backdrop[0] && source[0])
    std::memcpy(backdrop[0], source[0], std::size_t(count));
  return true;
}
// Each flag is 1 when the source supplies that component and 0 when the backdrop does. Color takes
// hue and saturation from the source and leaves luminosity to the backdrop.
void Donors(int mode, int& luminosity, int& hue, int& saturation) {
  luminosity = mode == COMPO_MODE_LUMINOSITY;
  hue = mode == COMPO_MODE_HUE || mode == COMPO_MODE_COLOR;
  saturation = mode == COMPO_MODE_SATURATION || mode == COMPO_MODE_COLOR;
}
// Any other mode leaves the backdrop alone and counts as handled. A null plane returns false
// before anything is written, which lets BlendNonSeparable try its hook and its fallback.
bool NonSeparableRgb(const Compo_TColorFamily*, int mode, Planes backdrop, CPlanes source, std::int32_t count) {
  if (mode < COMPO_MODE_HUE || mode > COMPO_MODE_LUMINOSITY) return true;
  for (int p = 0; p < 3; ++p)
    if (!backdrop[p] || !source[p]) return false;
  int l, h, s;
  Donors(mode, l, h, s);
  Compo_SolveNonSeparable(backdrop, source, count, l, h, s);
  return true;
}
bool NonSeparableCmyk(const Compo_TColorFamily*, int mode, Planes backdrop, CPlanes source, std::int32_t count) {
  if (mode < COMPO_MODE_HUE || mode > COMPO_MODE_LUMINOSITY) return true;
  for (int p = 0; p < 4; ++p)
    if (!backdrop[p] || !source[p]) return false;
  int l, h, s;
  Donors(mode, l, h, s);
  // The solver's fourth plane is black: the source's for Luminosity, the backdrop's otherwise.
  for (std::int32_t done = 0; done < count;) {
    // Works in runs of at most 1048576 pixels, with the eight plane pointers offset by the pixels
    // already done.
    const std::int32_t n = std::min<std::int32_t>(count - done, 1 << 20);
    std::uint8_t* b[4] = {backdrop[0] + done, backdrop[1] + done, backdrop[2] + done, backdrop[3] + done};
    const std::uint8_t* s4[4] = {source[0] + done, source[1] + done, source[2] + done, source[3] + done};
    COCOSFM_blend_nonseparable(b, s4, n, l, h, s);
    done += n;
  }
  return true;
}
}  // namespace

void Compo_SolveNonSeparable(std::uint8_t* const* backdrop, const std::uint8_t* const* source, std::int32_t count,
                             int luminosityFromSource, int hueFromSource, int saturationFromSource) {
  // The kernel's solver takes a fourth plane that follows the luminosity; three planes carry
  // none, so a scratch chunk stands in for it.
  constexpr std::int32_t kChunk = 256;
  // One buffer is both the backdrop's and the source's fourth plane. Whatever ends up in it is
  // dropped, and since a run is at most kChunk pixels it is long enough for each call.
  std::uint8_t scratch[kChunk] = {};
  for (std::int32_t done = 0; done < count; done += kChunk) {
    const std::int32_t n = std::min(count - done, kChunk);
    std::uint8_t* b[4] = {backdrop[0] + done, backdrop[1] + done, backdrop[2] + done, scratch};
    const std::uint8_t* s[4] = {source[0] + done, source[1] + done, source[2] + done, scratch};
    COCOSFM_blend_nonseparable(b, s, n, luminosityFromSource, hueFromSource, saturationFromSource);
  }
}

// ---------------------------------------------------------------- environment

Compo_TComposeEnvironment::Compo_TComposeEnvironment() {
  // The tables are ready before the environment can be used; later environments return at once
  // from this call.
  Compo_FillBlendTables();
  // [destination][source]: none, Gray, CMYK, RGB.
  const Compo_TConvert table[4][4] = {{Copy, Accept, Accept, Accept},
                                      {Fill, Copy, CmykToGray, RgbToGray},
                                      {Fill, GrayToCmyk, Copy, RgbToCmyk},
                                      {Fill, GrayToRgb, CmykToRgb, Copy}};
  // Only kinds 0 to 3 are set here. ConvertTable also accepts kind 4 and passes on to the
  // conversion hook wherever an entry is null or declines.
  for (int d = 0; d < 4; ++d)
    for (int s = 0; s < 4; ++s) conversionTable[d][s] = table[d][s];
  nonSeparableTable[COMPO_KIND_NONE] = NonSeparableAccept;
  nonSeparableTable[COMPO_KIND_GRAY] = NonSeparableGray;
  nonSeparableTable[COMPO_KIND_CMYK] = NonSeparableCmyk;
  nonSeparableTable[COMPO_KIND_RGB] = NonSeparableRgb;
}

Compo_TComposeEnvironment::~Compo_TComposeEnvironment() = default;

// A request for zero bytes becomes one byte, so success yields a real block. Failure of the hook
// or of malloc surfaces as std::bad_alloc, so callers need no null test.
void* Compo_TComposeEnvironment::Allocate(std::size_t size) {
  if (size == 0) size = 1;
  void* block = allocationHook ? allocationHook(size) : std::malloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void* Compo_TComposeEnvironment::AllocateZeroed(std::size_t size) {
  void* block = Allocate(size);
  std::memset(block, 0, size ? size : 1);
  return block;
}

// Takes the size given to Allocate and applies the same zero-to-one rule, so the release hook sees
// the size the allocation hook saw. The hooks belong together: a block obtained from one set of
// functions must go back through its counterpart. Null is ignored, which cleanup after a partial
// allocation relies on.
void Compo_TComposeEnvironment::Release(void* block, std::size_t size) {
  if (!block) return;
  if (releaseHook)
    releaseHook(block, size ? size : 1);
  else
    std::free(block);
}

// Builds a family on first request and returns the same pointer afterwards. The environment keeps
// ownership, so the pointer must not be deleted or outlive it. A kind outside 0 to 4 gives null.
const Compo_TColorFamily* Compo_TComposeEnvironment::GetFamily(std::int32_t kind) {
  if (kind < 0 || kind > 4) return nullptr;
  static const std::int32_t counts[5] = {0, 1, 4, 3, 3};
  static const std::uint8_t additive[5] = {0, 1, 0, 1, 1};
  if (!families_[kind])
    families_[kind] = std::make_unique<Compo_TColorFamily>(this, counts[kind], kind, kind == 4 ? 0 : 1, additive[kind]);
  return families_[kind].get();
}

// Made on demand like the families, with the identity channel map. Kind 4 has a family but no
// space here, so it gives null.
const Compo_TColorSpace* Compo_TComposeEnvironment::GetSpace(std::int32_t kind) {
  if (kind < 0 || kind > 3) return nullptr;
  if (!spaces_[kind]) spaces_[kind] = std::make_unique<Compo_TColorSpace>(GetFamily(kind));
  return spaces_[kind].get();
}

// Returns false when neither the table entry nor the hook did the conversion; the destination
// planes then have no defined content from this call.
bool Compo_TComposeEnvironment::ConvertTable(const Compo_TColorFamily* destination, const Compo_TColorFamily* source,
                                             std::uint8_t* const* destinationPlanes,
                                             const std::uint8_t* const* sourcePlanes, const std::uint8_t* alpha,
                                             std::int32_t count) {
  if (destination->kind >= 0 && destination->kind < 5 && source->kind >= 0 && source->kind < 5) {
    const Compo_TConvert entry = conversionTable[destination->kind][source->kind];
    if (entry && entry(destination, source, destinationPlanes, sourcePlanes, alpha, count)) return true;
  }
  return conversionHook ? conversionHook(destination, source, destinationPlanes, sourcePlanes, alpha, count) : false;
}

// Adds a defined result to ConvertTable: on failure the destination planes are zeroed, which is
// black for an additive family and no ink for a subtractive one. The return value still tells the
// caller that no conversion took place.
bool Compo_TComposeEnvironment::Convert(const Compo_TColorFamily* destination, const Compo_TColorFamily* source,
                                        std::uint8_t* const* destinationPlanes, const std::uint8_t* const* sourcePlanes,
                                        const std::uint8_t* alpha, std::int32_t count) {
  if (ConvertTable(destination, source, destinationPlanes, sourcePlanes, alpha, count)) return true;
  for (std::int32_t p = 0; p < destination->count; ++p)
    if (destinationPlanes[p]) std::memset(destinationPlanes[p], 0, std::size_t(count));
  return false;
}

// Reads neither the source space, its planes nor alpha; the destination planes come out zero for
// any input.
void Compo_TComposeEnvironment::ConvertAllColorants(const Compo_TColorFamily* destination, const Compo_TColorSpace*,
                                                    std::uint8_t* const* destinationPlanes, const std::uint8_t* const*,
                                                    const std::uint8_t*, std::int32_t count) {
  for (std::int32_t p = 0; p < destination->count; ++p)
    if (destinationPlanes[p]) std::memset(destinationPlanes[p], 0, std::size_t(count));
}

void Compo_TComposeEnvironment::BlendNonSeparable(const Compo_TColorFamily* family, int mode,
                                                  std::uint8_t* const* backdrop, const std::uint8_t* const* source,
                                                  std::int32_t count) {
  if (family->kind >= 0 && family->kind < 5) {
    const Compo_TNonSeparable entry = nonSeparableTable[family->kind];
    if (entry && entry(family, mode, backdrop, source, count)) return;
  }
  if (nonSeparableHook && nonSeparableHook(family, mode, backdrop, source, count)) return;
  // The fallback through the working family (luminosity, hue, saturation).
  const Compo_TColorFamily* working = GetFamily(COMPO_KIND_BLEND);
  // At least one byte per plane, so an empty span still has valid buffers for the copies below.
  const std::size_t bytes = std::size_t(count ? count : 1);
  std::uint8_t* planes[6] = {};
  try {
    for (auto& p : planes) p = static_cast<std::uint8_t*>(AllocateZeroed(bytes));
  } catch (...) {
    // The pointers start out null, so Release skips those not yet allocated.
    for (auto& p : planes) Release(p, bytes);
    throw;
  }
  std::uint8_t* b[3] = {planes[0], planes[1], planes[2]};
  std::uint8_t* s[3] = {planes[3], planes[4], planes[5]};
  // Both sides are converted without alpha, so they count as opaque. If either conversion fails,
  // the backdrop stays as it was.
  if (ConvertTable(working, family, b, backdrop, nullptr, count) &&
      ConvertTable(working, family, s, source, nullptr, count)) {
    // Overwrites one backdrop channel with the source's: 0 is luminosity, 1 hue and 2 saturation.
    // What is not taken remains the backdrop's.
    auto take = [&](int channel) { std::memcpy(b[channel], s[channel], bytes); };
    if (mode == COMPO_MODE_HUE) take(1);
    if (mode == COMPO_MODE_SATURATION) take(2);
    if (mode == COMPO_MODE_COLOR) take(1), take(2);
    if (mode == COMPO_MODE_LUMINOSITY) take(0);
    std::vector<std::uint8_t*> out(std::size_t(family->count > 0 ? family->count : 1), nullptr);
    // The converted result goes straight into the caller's backdrop planes.
    for (std::int32_t p = 0; p < family->count; ++p) out[std::size_t(p)] = backdrop[p];
    const std::uint8_t* const* from = b;
    ConvertTable(family, working, out.data(), from, nullptr, count);
  }
  for (auto& p : planes) Release(p, bytes);
}
