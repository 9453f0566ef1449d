// The compose operation of the transparency compositor: a source painted onto the top layer over
// a rectangle, row by row. Per row the source's opacity, alpha and shape are found once; then
// the channel attribute, object flag and colour passes run per channel, and the alpha pass last
// (the channel passes read the alpha from before this paint).
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "compositing/pdfcomp.h"
#include "compositing/pdfcomp_blend.h"

namespace {
using U = std::uint32_t;

inline U Clamp255(std::int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : U(v); }

// One row of the rectangle: the per-pixel inputs shared by every channel.
struct Row {
  Compo_TLayer* layer;
  Compo_TSource* source;
  std::int32_t row, x0, width;
  const std::uint8_t* q;   // opacity without the source's alpha
  const std::uint8_t* as;  // source alpha
  const std::uint8_t* fs;  // source shape
  const std::uint8_t* ab;  // the layer's backdrop-inclusive alpha
  const std::uint8_t* a0;  // the backdrop layer's backdrop-inclusive alpha (knockout)
  bool overprint;
};

// The source's channel of the layer's channel i, or -1 when the source does not paint it. Spots
// overprinting in another family's layer (a spot in an RGB group) paint only the spots: the
// process channels their conversion filled in are not the paint's.
bool KeepsBackdrop(const Compo_TLayer* L, const Compo_TSource* src, std::int32_t i) {
  return L->overprint && src->processConverted && L->space.IsProcess(i);
}
std::int32_t SourceChannel(const Compo_TLayer* L, const Compo_TSource* src, std::int32_t i) {
  return KeepsBackdrop(L, src, i) ? -1 : src->space->ChannelOf(L->space, i);
}

// The colour such a paint leaves in a process channel of the layer: the layer's own (straight)
// where it holds paint, else the source's conversion, the family's "no colour" (white in RGB),
// so that the spot does not print over black.
void BackdropOrSourceRow(const std::uint8_t* cb, const std::uint8_t* alpha, std::uint8_t constantAlpha,
                         std::uint8_t* row, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    const unsigned a = alpha ? alpha[x] : constantAlpha;
    if (a == 0) continue;  // row holds the source's value
    row[x] = std::uint8_t(a == 255 ? cb[x] : std::min(255u, (cb[x] * 255u + a / 2) / a));
  }
}

// One channel of one row.
struct Pass {
  std::uint8_t* cb;        // the layer's colour (updated)
  const std::uint8_t* cs;  // the source colour; null when the source lacks the colorant
  const std::uint8_t* c0;  // the backdrop layer's colour (knockout, overprint copies)
  const std::uint8_t* n;   // non-separable result; null when none
};

template <int E>
void GeneralRow(const Row& r, const Pass& p) {
  using B = CompoBlend<E / 2, (E % 2) != 0>;
  const bool present = p.cs != nullptr, op = r.overprint, hasN = p.n != nullptr;
  for (std::int32_t x = 0; x < r.width; ++x) {
    const U as = r.as[x];
    if (as == 0) continue;
    const U cb = p.cb[x], ab = r.ab[x];
    std::int64_t v;
    if (as == 255) {
      const U cs = present ? p.cs[x] : 0;
      if (ab == 0) {
        if (present) p.cb[x] = std::uint8_t(cs);
        continue;
      }
      if (ab == 255) {
        v = hasN ? p.n[x] : present ? B::Byte(cb, cs) : (op ? B::Byte(cb, cb) : B::Absent(255, cb));
      } else {
        const U X = present ? cs : (op ? cb : 0);
        v = hasN ? (std::int64_t(p.n[x]) * ab + (255 - ab) * X + 127) / 255
                 : (std::int64_t(255 - ab) * X + B::Premul(ab, 255, cb, X) + 127) / 255;
      }
    } else {
      if (ab == 0) {
        if (present) p.cb[x] = std::uint8_t(Compo_Mul(r.q[x], p.cs[x]));
        continue;
      }
      const U X = present ? Compo_Mul(r.q[x], p.cs[x]) : (op ? Compo_Mul(as, cb) : 0);
      v = hasN ? ((std::int64_t(255 - as) * cb + std::int64_t(255 - ab) * X) * 255 + std::int64_t(as) * p.n[x] * ab +
                  32511) /
                     65025
               : (std::int64_t(255 - as) * cb + std::int64_t(255 - ab) * X + B::Premul(ab, as, cb, X) + 127) / 255;
    }
    p.cb[x] = std::uint8_t(Clamp255(v));
  }
}

// Normal with the colorant present and no non-separable result: the general formulas reduce to
// X + ((255 − αs)·Cb + 127) / 255 with X = mul(q, Cs) in every case, without branches.
// The hot rows have a second build for processors with AVX2, chosen when the program loads
// (not under ThreadSanitizer, whose run time is not up yet when the loader makes that choice).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define PDFCOMP_HOT __attribute__((target_clones("avx2", "default")))
#else
#define PDFCOMP_HOT
#endif

PDFCOMP_HOT void NormalRow(const Row& r, const Pass& p) {
  // Separate buffers: the layer's colour plane is none of the row inputs. Every intermediate
  // fits 16 bits (at most 65152 + 255), so the arithmetic stays in 16-bit lanes.
  const std::uint8_t* __restrict q = r.q;
  const std::uint8_t* __restrict as = r.as;
  const std::uint8_t* __restrict cs = p.cs;
  std::uint8_t* __restrict cb = p.cb;
  const std::int32_t width = r.width;
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint16_t a = std::uint16_t(q[x] * cs[x] + 127);
    const std::uint16_t b = std::uint16_t((255 - as[x]) * cb[x] + 127);
    const std::uint16_t X = std::uint16_t((a + 1 + (a >> 8)) >> 8);
    const std::uint16_t v = std::uint16_t(X + ((b + 1 + (b >> 8)) >> 8));
    cb[x] = std::uint8_t(v > 255 ? 255 : v);
  }
}

// The general case with the colorant present and no non-separable result, without branches on
// the alphas: on premultiplied values ((255 − αs)·Cb + (255 − αb)·X + F(αb, αs, Cb, X) + 127) / 255
// gives Cb where αs = 0 and X where αb = 0 (every F is 0 there), and the general formula
// elsewhere; only where both are opaque the byte form is taken.
template <int E>
PDFCOMP_HOT void PresentRow(const Row& r, const Pass& p) {
  using B = CompoBlend<E / 2, (E % 2) != 0>;
  const std::uint8_t* __restrict qr = r.q;
  const std::uint8_t* __restrict asr = r.as;
  const std::uint8_t* __restrict abr = r.ab;
  const std::uint8_t* __restrict csr = p.cs;
  std::uint8_t* __restrict cbr = p.cb;
  const std::int32_t width = r.width;
  for (std::int32_t x = 0; x < width; ++x) {
    const U as = asr[x], ab = abr[x], cb = cbr[x], cs = csr[x];
    const U X = Compo_Mul(qr[x], cs);
    const U sum = (255 - as) * cb + (255 - ab) * X + B::Premul(ab, as, cb, X) + 127;
    const U general = Compo_Div255(sum < 65534 ? sum : 65534);
    const U v = (as & ab) == 255 ? B::Byte(cb, cs) : general;
    cbr[x] = std::uint8_t(v > 255 ? 255 : v);
  }
}

template <int E>
void KnockoutRow(const Row& r, const Pass& p) {
  using B = CompoBlend<E / 2, (E % 2) != 0>;
  const bool present = p.cs != nullptr, op = r.overprint, hasN = p.n != nullptr;
  for (std::int32_t x = 0; x < r.width; ++x) {
    const U as = r.as[x], fs = r.fs[x];
    const U c0 = p.c0 ? p.c0[x] : 0, a0 = r.a0[x], cp = p.cb[x];
    std::int64_t v;
    if (as == 255) {
      const U cs = present ? p.cs[x] : 0;
      if (a0 == 0) {
        v = present ? cs : 0;
      } else if (a0 == 255) {
        v = hasN ? p.n[x] : present ? B::Byte(c0, cs) : (op ? B::Byte(c0, c0) : B::Absent(255, c0));
      } else {
        const U X = present ? cs : (op ? c0 : 0);
        v = hasN ? (std::int64_t(p.n[x]) * a0 + (255 - a0) * X + 127) / 255
                 : (std::int64_t(255 - a0) * X + B::Premul(a0, 255, c0, X) + 127) / 255;
      }
    } else if (fs > 0) {
      const U X = present ? Compo_Mul(r.q[x], p.cs[x]) : (op ? Compo_Mul(as, c0) : 0);
      if (a0 == 0) {
        v = fs == 255 ? std::int64_t(X) : std::int64_t(cp) + X - Compo_Mul(fs, cp);
      } else {
        const std::int64_t rest = std::int64_t(c0) * (std::int64_t(fs) - as) + std::int64_t(255 - fs) * cp;
        v = hasN ? ((rest + std::int64_t(255 - a0) * X) * 255 + std::int64_t(p.n[x]) * a0 * as + 32511) / 65025
                 : (std::int64_t(255 - a0) * X + B::Premul(a0, as, c0, X) + rest + 127) / 255;
      }
    } else {
      continue;
    }
    p.cb[x] = std::uint8_t(Clamp255(v));
  }
}

// Every painted pixel opaque, a mode other than Normal: the general results at αs = 255, the
// blend of a run of equal inputs found once.
template <int E>
void OpaqueRow(const Row& r, const Pass& p, bool knockout) {
  using B = CompoBlend<E / 2, (E % 2) != 0>;
  const bool present = p.cs != nullptr, op = r.overprint;
  U lastA = 256, lastB = 0, lastS = 0, lastV = 0;
  for (std::int32_t x = 0; x < r.width; ++x) {
    const U ab = knockout ? r.a0[x] : r.ab[x];
    const U cb = knockout ? (p.c0 ? p.c0[x] : 0) : p.cb[x];
    const U cs = present ? p.cs[x] : 0;
    if (ab == lastA && cb == lastB && cs == lastS) {
      p.cb[x] = std::uint8_t(lastV);
      continue;
    }
    U v;
    if (present) {
      if (ab == 0)
        v = cs;
      else if (ab == 255)
        v = B::Byte(cb, cs);
      else
        v = Clamp255((std::int64_t(255 - ab) * cs + B::Premul(ab, 255, cb, cs) + 127) / 255);
    } else if (!op) {
      v = B::Absent(ab, cb);
    } else if (ab == 255) {
      v = B::Byte(cb, cb);
    } else {
      v = Clamp255((std::int64_t(255 - ab) * cb + B::Premul(ab, 255, cb, cb) + 127) / 255);
    }
    lastA = ab;
    lastB = cb;
    lastS = cs;
    lastV = v;
    p.cb[x] = std::uint8_t(v);
  }
}

using GeneralFn = void (*)(const Row&, const Pass&);
template <int... E>
constexpr std::array<GeneralFn, 40> PresentTable(std::integer_sequence<int, E...>) {
  return {&PresentRow<E>...};
}
using OpaqueFn = void (*)(const Row&, const Pass&, bool);
template <int... E>
constexpr std::array<GeneralFn, 40> GeneralTable(std::integer_sequence<int, E...>) {
  return {&GeneralRow<E>...};
}
template <int... E>
constexpr std::array<GeneralFn, 40> KnockoutTable(std::integer_sequence<int, E...>) {
  return {&KnockoutRow<E>...};
}
template <int... E>
constexpr std::array<OpaqueFn, 40> OpaqueTable(std::integer_sequence<int, E...>) {
  return {&OpaqueRow<E>...};
}
constexpr auto kPresent = PresentTable(std::make_integer_sequence<int, 40>());
constexpr auto kGeneral = GeneralTable(std::make_integer_sequence<int, 40>());
constexpr auto kKnockout = KnockoutTable(std::make_integer_sequence<int, 40>());
constexpr auto kOpaque = OpaqueTable(std::make_integer_sequence<int, 40>());

// out = mul(k, in) and out = mul(a, b) over a row (out may be one of the inputs).
PDFCOMP_HOT void ScaleRow(U k, const std::uint8_t* in, std::uint8_t* out, std::int32_t width) {
  if (k == 255) {
    if (out != in) std::memcpy(out, in, std::size_t(width));
    return;
  }
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint16_t t = std::uint16_t(k * in[x] + 127);  // 16-bit lanes (see NormalRow)
    out[x] = std::uint8_t((t + 1 + (t >> 8)) >> 8);
  }
}
PDFCOMP_HOT void MulRows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint16_t t = std::uint16_t(a[x] * b[x] + 127);
    out[x] = std::uint8_t((t + 1 + (t >> 8)) >> 8);
  }
}

// alpha = scr(alpha, αs) over a row.
PDFCOMP_HOT void UnionRow(std::uint8_t* __restrict alpha, const std::uint8_t* __restrict as, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint16_t t = std::uint16_t(65152 - (255 - alpha[x]) * (255 - as[x]));
    alpha[x] = std::uint8_t((t + 1 + (t >> 8)) >> 8);
  }
}

// merge of attribute bytes: a 7-bit value and the mixed bit (0x80).
inline std::uint8_t Merge(std::uint8_t h, std::uint8_t g) {
  if (h == 0) return g;
  if (g == h) return h;
  if ((h & 0x7f) != (g & 0x7f) && (g & 0x7f) != 0) return std::uint8_t((g & 0x7f) | 0x80);
  return (g & 0x80) ? std::uint8_t(h | 0x80) : h;
}

inline int State(U v) { return v == 0 ? 0 : v == 255 ? 2 : 1; }  // none, partial, full

// Working memory of one compose call, through the environment.
struct Scratch {
  explicit Scratch(Compo_TComposeEnvironment* e) : env(e) {}
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  Compo_TComposeEnvironment* env;
  // The first blocks are noted inline (a compose call takes a few), the rest in the vector.
  static constexpr std::size_t kInline = 8;
  std::pair<std::uint8_t*, std::size_t> first[kInline] = {};
  std::size_t count = 0;
  std::vector<std::pair<std::uint8_t*, std::size_t>> more;
  std::uint8_t* Get(std::size_t bytes) {
    auto* p = static_cast<std::uint8_t*>(env->Allocate(bytes ? bytes : 1));
    try {
      if (count < kInline)
        first[count++] = {p, bytes ? bytes : 1};
      else
        more.emplace_back(p, bytes ? bytes : 1);
    } catch (...) {
      env->Release(p, bytes ? bytes : 1);
      throw;
    }
    return p;
  }
  ~Scratch() {
    for (std::size_t i = 0; i < count; ++i) env->Release(first[i].first, first[i].second);
    for (auto& b : more) env->Release(b.first, b.second);
  }
};

// The pixel offset in another layer's planes (0 for a constant layer).
inline std::int64_t OffsetIn(const Compo_TLayer* l, std::int32_t row, std::int32_t column) {
  return l->Offset(row, column);
}

void ReleaseOwned(Compo_TLayer* l, std::uint8_t*& plane, bool& owned) {
  Compo_TComposeEnvironment* env = l->Environment();
  std::uint8_t* p = plane;
  const bool shared = (p == l->alpha) + (p == l->backdropAlpha) + (p == l->shape) > 1;
  if (owned && p && !shared) env->Release(p, std::size_t(l->PlaneSize()));
  if (owned && shared) {
    // Another plane keeps the buffer: hand it the ownership.
    if (&plane != &l->alpha && p == l->alpha)
      l->ownsAlpha = true;
    else if (&plane != &l->backdropAlpha && p == l->backdropAlpha)
      l->ownsBackdropAlpha = true;
    else if (&plane != &l->shape && p == l->shape)
      l->ownsShape = true;
  }
  owned = false;
  plane = nullptr;
}
}  // namespace

bool Compo_ComposeFlatSpan(Compo_TLayer* L, std::int32_t r, std::int32_t c0, std::int32_t c1) {
  // The cases of the rectangle's compose that reduce to setting bytes: Normal mode, a flat
  // source, a layer of full planes whose pixels are all trivial and that has no attribute
  // planes. What the rectangle's compose would do there is done here at once, without its
  // set-up of masks, rows and passes (which costs more than the few pixels of a span of scan
  // conversion).
  Compo_TSource* src = L->source;
  if (!src || !src->space || !src->constant || L->constant || !L->allTrivial || L->channelAttributes ||
      L->objectAttributes)
    return false;
  const int mode = L->blendMode >= 0 && L->blendMode < 16 ? L->blendMode : 0;
  if (mode != 0) return false;
  const bool absentFromBackdrop = L->overprint && L->knockout && !L->isolated;
  const bool absentCleared = !L->overprint || (L->knockout && L->isolated);
  c0 = std::max(c0, L->firstColumn);
  c1 = std::min(c1, L->endColumn);
  if (r < L->firstRow || r >= L->endRow || c0 >= c1) {
    Compo_FillBlendTables();
    return true;  // nothing of the layer is painted
  }
  // The whole layer: the rectangle's compose also lets go of its owned alpha planes.
  if (r == L->firstRow && r + 1 == L->endRow && c0 == L->firstColumn && c1 == L->endColumn) return false;
  const std::int32_t n = L->space.Count();
  const std::size_t sources = src->planes.size();
  // A colorant the source lacks takes the backdrop's colour in a non-isolated knockout group
  // with overprint: left to the rectangle's compose.
  if (absentFromBackdrop)
    for (std::int32_t i = 0; i < n; ++i)
      if (SourceChannel(L, src, i) < 0) return false;
  Compo_FillBlendTables();
  const std::int32_t width = c1 - c0;
  const std::int64_t ps = L->PlaneSize(), off = L->Offset(r, c0);
  const bool additive = L->space.Family()->additive != 0;
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint8_t* cb = L->colour + i * ps + off;
    const std::int32_t sc = SourceChannel(L, src, i);
    if (sc >= 0) {
      // The source's byte (a flat source reads its first entry; a missing plane reads 0).
      const std::uint8_t* plane = std::size_t(sc) < sources ? src->planes[std::size_t(sc)] : nullptr;
      std::memset(cb, plane ? plane[0] : 0, std::size_t(width));
    } else if (KeepsBackdrop(L, src, i)) {
      // Every painted pixel becomes opaque: where the layer held nothing, the source's own value.
      const std::int32_t own = src->space->ChannelOf(L->space, i);
      const std::uint8_t* plane = own >= 0 && std::size_t(own) < sources ? src->planes[std::size_t(own)] : nullptr;
      const std::uint8_t* a = L->alpha ? L->alpha + off : nullptr;
      if (a)
        for (std::int32_t x = 0; x < width; ++x)
          if (a[x] == 0) cb[x] = plane ? plane[0] : 0;
    } else if (absentCleared) {
      std::memset(cb, additive && L->space.IsProcess(i) ? 255 : 0, std::size_t(width));
    }
  }
  // Every painted pixel is opaque (a plane shared by two of them is set once).
  std::uint8_t* const alpha = L->alpha;
  std::uint8_t* const backdropAlpha = L->backdropAlpha != alpha ? L->backdropAlpha : nullptr;
  std::uint8_t* const shape = L->shape != alpha && L->shape != L->backdropAlpha ? L->shape : nullptr;
  for (std::uint8_t* plane : {alpha, backdropAlpha, shape})
    if (plane) std::memset(plane + off, 255, std::size_t(width));
  return true;
}

void Compo_ComposeRect(Compo_TLayer* L, std::int32_t r0, std::int32_t r1, std::int32_t c0, std::int32_t c1) {
  Compo_FillBlendTables();
  Compo_TSource* src = L->source;
  if (!src || !src->space) return;
  r0 = std::max(r0, L->firstRow);
  r1 = std::min(r1, L->endRow);
  c0 = std::max(c0, L->firstColumn);
  c1 = std::min(c1, L->endColumn);
  if (src->IsPlain()) {
    // Outside a plain source nothing is painted (alpha and shape 0).
    r0 = std::max(r0, src->firstRow);
    r1 = std::min(r1, src->endRow);
    c0 = std::max(c0, src->firstColumn);
    c1 = std::min(c1, src->endColumn);
  }
  if (r0 >= r1 || c0 >= c1) return;
  bool whole = r0 == L->firstRow && r1 == L->endRow && c0 == L->firstColumn && c1 == L->endColumn;
  Compo_TLayer* bd = L->backdrop;
  if (L->constant) {
    const bool masksConstant =
        (!L->shapeMask || L->shapeMask->constant) && (!L->opacityMask || L->opacityMask->constant);
    const bool stay = whole && src->constant && masksConstant &&
                      (!bd || bd->constant || (!(L->knockout && L->overprint) && L->allTrivial) ||
                       (!L->knockout && !L->allTrivial && (!L->alpha || *L->alpha == 255)));
    if (stay) {
      r1 = r0 + 1;
      c1 = c0 + 1;
    } else {
      Compo_LayerExpand(L);
    }
  }
  Compo_TComposeEnvironment* env = L->Environment();
  Scratch scratch{env};
  const std::int32_t n = L->space.Count();
  const Compo_TColorFamily* family = L->space.Family();
  const int mode = L->blendMode >= 0 && L->blendMode < 16 ? L->blendMode : 0;
  const std::int32_t width = c1 - c0, rows = r1 - r0;
  const std::int64_t ps = L->PlaneSize();

  // Non-separable pass over the rectangle.
  std::vector<std::uint8_t*> nplanes;
  if (mode >= COMPO_MODE_HUE) {
    Compo_TLayer* ref = L->knockout ? bd : L;
    bool anyProcess = false;
    for (std::int32_t i = 0; i < n; ++i) anyProcess = anyProcess || L->space.IsProcess(i);
    if (!(L->knockout && L->isolated) && anyProcess && ref && family->count > 0) {
      const std::int64_t pixels = std::int64_t(rows) * width;
      const std::int32_t fc = family->count;
      nplanes.assign(std::size_t(fc), nullptr);
      std::vector<std::uint8_t*> splanes(std::size_t(fc), nullptr);
      for (std::int32_t j = 0; j < fc; ++j) {
        nplanes[std::size_t(j)] = scratch.Get(std::size_t(pixels));
        splanes[std::size_t(j)] = scratch.Get(std::size_t(pixels));
      }
      const std::int64_t rps = ref->PlaneSize();
      for (std::int32_t j = 0; j < fc; ++j) {
        const std::int32_t rc = ref->space.IndexOf(j);
        const std::int32_t sc = src->space->IndexOf(j);
        std::int64_t k = 0;
        for (std::int32_t r = r0; r < r1; ++r)
          for (std::int32_t x = c0; x < c1; ++x, ++k) {
            const std::int64_t o = OffsetIn(ref, r, x);
            const U stored = rc >= 0 ? ref->colour[rc * rps + o] : 0;
            U divided = stored;
            if (ref->backdropAlpha) {
              const U a = ref->backdropAlpha[o];
              divided = a == 0 ? 0 : a == 255 ? stored : stored >= a ? 255 : (stored * 255 + a / 2) / a;
            }
            nplanes[std::size_t(j)][k] = std::uint8_t(divided);
            splanes[std::size_t(j)][k] =
                sc >= 0 ? src->DividedColour(sc, r, x) : std::uint8_t(L->overprint && rc >= 0 ? stored : 0);
          }
      }
      std::vector<const std::uint8_t*> sview(splanes.begin(), splanes.end());
      env->BlendNonSeparable(family, mode, nplanes.data(), sview.data(), static_cast<std::int32_t>(pixels));
    }
  }

  // Per-channel selection.
  struct Channel {
    std::int32_t sourceChannel;
    std::int32_t backdropOrSource;  // the source's channel of a KeepsBackdrop channel, else -1
    int entry, mode;
    bool additive;
    const std::uint8_t* n;  // non-separable plane of the rectangle
  };
  // Held inline for the usual channel counts: this runs once a span and row.
  constexpr std::int32_t kInlineChannels = 16;
  Channel inlineChannels[kInlineChannels];
  std::vector<Channel> moreChannels;
  if (n > kInlineChannels) moreChannels.resize(static_cast<std::size_t>(n));
  Channel* const channels = n > kInlineChannels ? moreChannels.data() : inlineChannels;
  bool sourceLacksSome = false;
  for (std::int32_t i = 0; i < n; ++i) {
    Channel& ch = channels[std::size_t(i)];
    const bool process = L->space.IsProcess(i);
    ch.sourceChannel = SourceChannel(L, src, i);
    ch.backdropOrSource = KeepsBackdrop(L, src, i) && !L->knockout ? src->space->ChannelOf(L->space, i) : -1;
    sourceLacksSome = sourceLacksSome || ch.sourceChannel < 0;
    ch.mode = mode >= COMPO_MODE_DIFFERENCE && !process ? 0 : mode;
    // An extra colorant (a spot) holds ink values in every family: its blends are subtractive
    // in an additive (RGB or grey) layer too.
    ch.additive = ch.mode == mode && process ? family->additive != 0 : false;
    ch.entry = ch.mode * 2 + (ch.additive ? 1 : 0);
    ch.n = !nplanes.empty() && process ? nplanes[std::size_t(L->space.ColorantOf(i))] : nullptr;
  }

  // Alpha pass, what happens over the whole rectangle before the rows.
  if (whole || L->constant) {
    if (L->shapeTrivial && L->shape && L->shape != L->alpha && L->ownsShape) ReleaseOwned(L, L->shape, L->ownsShape);
  }
  if (!L->allTrivial) {
    if (!L->opacityTrivial && L->shape && L->shape == L->alpha) {
      auto* copy = static_cast<std::uint8_t*>(env->Allocate(std::size_t(ps)));
      std::memcpy(copy, L->alpha, std::size_t(ps));
      if (L->ownsShape && !L->ownsAlpha) L->ownsAlpha = true;
      L->shape = copy;
      L->ownsShape = true;
    }
    if (L->knockout && !L->alpha) {
      L->alpha = static_cast<std::uint8_t*>(env->Allocate(std::size_t(ps)));
      std::memset(L->alpha, 255, std::size_t(ps));
      L->ownsAlpha = true;
      if (bd) {
        L->backdropAlpha = static_cast<std::uint8_t*>(env->Allocate(std::size_t(ps)));
        std::memset(L->backdropAlpha, 255, std::size_t(ps));
        L->ownsBackdropAlpha = true;
      } else {
        L->backdropAlpha = L->alpha;
      }
    }
  }

  // Row buffers: on the stack for the short spans of scan conversion (one call a span and
  // row), else from the environment.
  constexpr std::size_t kStackRowBytes = 4096;
  alignas(16) std::uint8_t stackRows[kStackRowBytes];
  const std::size_t rowBytes = std::size_t(width) * 12;
  std::uint8_t* buf = rowBytes <= kStackRowBytes ? stackRows : scratch.Get(rowBytes);
  std::uint8_t* wRow = buf;
  std::uint8_t* oRow = buf + width;
  std::uint8_t* aRow = buf + 2 * width;
  std::uint8_t* sRow = buf + 3 * width;
  std::uint8_t* qRow = buf + 4 * width;
  std::uint8_t* asRow = buf + 5 * width;
  std::uint8_t* fsRow = buf + 6 * width;
  std::uint8_t* csRow = buf + 7 * width;
  std::uint8_t* abRow = buf + 8 * width;
  std::uint8_t* a0Row = buf + 9 * width;
  std::uint8_t* c0Row = buf + 10 * width;
  std::uint8_t* fullRow = buf + 11 * width;
  const U k = U(L->combinedConstant), shapeConstant = U(L->shapeConstant);
  const bool plainRuns = src->IsPlain();
  const std::int64_t bps = bd ? bd->PlaneSize() : 0;
  const std::int32_t bn = bd ? bd->space.Count() : 0;
  const std::int64_t nStride = width;

  // In Normal mode onto a layer whose pixels are all trivial, without attribute planes, the
  // colour passes read only the source's colour (or the backdrop's) and no alpha pass follows:
  // the rows of opacity, alpha, shape and masks are then not made. The short spans of scan
  // conversion are mostly of this kind.
  const bool colourOnly = mode == 0 && L->allTrivial && !L->channelAttributes && !L->objectAttributes;

  for (std::int32_t r = r0; r < r1; ++r) {
    // The row's opacity, alpha and shape, shared by the channels (the colour-only case needs none).
    const std::uint8_t* aIn = aRow;
    const std::uint8_t* sIn = sRow;
    const std::uint8_t* asAt = asRow;
    const std::uint8_t* fsAt = fsRow;
    const std::uint8_t* abAt = abRow;
    const std::int64_t off = L->Offset(r, c0);
    if (!colourOnly) {
      // Masks and the source's alpha and shape.
      auto maskRow = [&](Compo_TMask* m, std::uint8_t* out) {
        if (!m) {
          std::memset(out, 255, std::size_t(width));
        } else if (const std::uint8_t* run = m->Run(r, c0); run && c1 <= m->endColumn) {
          std::memcpy(out, run, std::size_t(width));
        } else {
          for (std::int32_t x = 0; x < width; ++x) out[x] = m->Value(r, c0 + x);
        }
      };
      maskRow(L->shapeMask, wRow);
      maskRow(L->opacityMask, oRow);
      // The source's alpha and shape rows: run pointers of a plain source, else read per pixel.
      if (!src->alpha && (src->constant || plainRuns)) {
        std::memset(aRow, 255, std::size_t(width));
      } else if (const std::uint8_t* run = src->AlphaRun(r, c0); run && c1 <= src->endColumn) {
        aIn = run;
      } else {
        src->AlphaRow(r, c0, width, aRow);
      }
      if (!src->shape && (src->constant || plainRuns)) {
        std::memset(sRow, 255, std::size_t(width));
      } else if (const std::uint8_t* run = src->ShapeRun(r, c0); run && c1 <= src->endColumn) {
        sIn = run;
      } else {
        src->ShapeRow(r, c0, width, sRow);
      }
      if (!L->shapeMask && !L->opacityMask) {
        // No masks: q is the combined constant and the shape the shape constant times S.
        std::memset(qRow, int(k), std::size_t(width));
        if (k == 255)
          asAt = aIn;
        else
          ScaleRow(k, aIn, asRow, width);
        if (shapeConstant == 255)
          fsAt = sIn;
        else
          ScaleRow(shapeConstant, sIn, fsRow, width);
      } else {
        ScaleRow(k, wRow, qRow, width);
        MulRows(qRow, oRow, qRow, width);
        MulRows(qRow, aIn, asRow, width);
        ScaleRow(shapeConstant, wRow, fsRow, width);
        MulRows(fsRow, sIn, fsRow, width);
      }
      if (L->backdropAlpha)
        abAt = L->backdropAlpha + off;  // read before this row's alpha pass
      else
        std::memset(abRow, 255, std::size_t(width));
      if (bd) {
        for (std::int32_t x = 0; x < width; ++x)
          a0Row[x] = bd->backdropAlpha ? bd->backdropAlpha[OffsetIn(bd, r, c0 + x)] : 255;
      } else {
        std::memset(a0Row, 0, std::size_t(width));
      }
    }
    auto backdropColour = [&](std::int32_t i) -> const std::uint8_t* {
      if (!bd) return nullptr;
      const std::int32_t bc = bn == n ? i : bd->space.ChannelOf(L->space, i);
      if (bc < 0) return nullptr;
      for (std::int32_t x = 0; x < width; ++x) c0Row[x] = bd->colour[bc * bps + OffsetIn(bd, r, c0 + x)];
      return c0Row;
    };
    const Row row{L, src, r, c0, width, qRow, asAt, fsAt, abAt, a0Row, L->overprint != 0};

    // Channel attribute pass.
    if (L->channelAttributes) {
      for (std::int32_t i = 0; i < n; ++i) {
        const Channel& ch = channels[std::size_t(i)];
        const bool normalLike = ch.mode == 0;
        std::uint8_t* cur = L->channelAttributes + i * ps + off;
        const bool present = ch.sourceChannel >= 0;
        auto G = [&](std::int32_t x) { return src->ChannelAttribute(ch.sourceChannel, r, c0 + x); };
        auto H0 = [&](std::int32_t x) -> std::uint8_t {
          if (!bd || !bd->channelAttributes) return 0;
          const std::int32_t bc = bn == n ? i : bd->space.ChannelOf(L->space, i);
          return bc < 0 ? 0 : bd->channelAttributes[bc * bps + OffsetIn(bd, r, c0 + x)];
        };
        for (std::int32_t x = 0; x < width; ++x) {
          const bool full = normalLike && k == 255 && wRow[x] == 255 && oRow[x] == 255 && aIn[x] == 255 &&
                            !(src->constant && src->alpha);
          fullRow[x] = full;
        }
        for (std::int32_t x = 0; x < width; ++x) {
          if (normalLike && L->allTrivial) {
            if (present)
              cur[x] = G(x);
            else if (L->overprint && L->knockout && !L->isolated)
              cur[x] = H0(x);
            else if (!L->overprint)
              cur[x] = 0;
          } else if (!L->knockout) {
            if (asAt[x] == 0 && fsAt[x] == 0) continue;  // not painted here
            if (fullRow[x])
              cur[x] = present ? G(x) : (L->overprint ? cur[x] : 0);
            else if (present)
              cur[x] = Merge(cur[x], G(x));
          } else {
            if (fsAt[x] == 0 && asAt[x] == 0) continue;
            if (fullRow[x]) {
              cur[x] = present ? G(x) : (L->overprint ? H0(x) : 0);
            } else {
              std::uint8_t h = H0(x);
              const bool partialShape = shapeConstant < 255 || wRow[x] < 255 || sIn[x] < 255;
              if (partialShape) h = Merge(h, cur[x]);
              cur[x] = Merge(h, present ? G(x) : (L->overprint ? h : 0));
            }
          }
        }
      }
    }

    // Object flags pass.
    if (L->objectAttributes) {
      std::uint8_t* cur = L->objectAttributes + off;
      const bool normalLike = mode == 0;
      for (std::int32_t x = 0; x < width; ++x) {
        const int shapeState = State(Compo_Mul(Compo_Mul(shapeConstant, wRow[x]), sIn[x]));
        const int opacityState = State(Compo_Mul(Compo_Mul(k, oRow[x]), aIn[x]));
        const int paint = std::min(shapeState, opacityState);
        const std::uint8_t base = src->ObjectAttribute(r, c0 + x);
        if (normalLike && paint == 2 && !(L->overprint && sourceLacksSome)) {
          if (!L->knockout || shapeState != 0) cur[x] = base;
          continue;
        }
        std::uint8_t flags = 0;
        if (paint != 0) {
          flags = base;
          if (L->overprint) {
            for (std::int32_t i = 0; i < n; ++i) {
              if (channels[std::size_t(i)].sourceChannel >= 0) continue;
              U v = 0;
              if (L->knockout) {
                const std::int32_t bc = bd ? (bn == n ? i : bd->space.ChannelOf(L->space, i)) : -1;
                v = bc >= 0 ? bd->colour[bc * bps + OffsetIn(bd, r, c0 + x)] : 0;
              } else {
                v = L->colour[i * ps + off + x];
              }
              if (v != 0) {
                flags |= 0x10;
                break;
              }
            }
          }
          if (paint == 1) flags |= 0x04;
        }
        if (!L->knockout) {
          if (paint == 0) continue;
          std::uint8_t old = cur[x];
          if (old != 0) {
            if (!normalLike) old |= 0x02;
            if (paint == 1) old |= 0x08;
          }
          cur[x] = std::uint8_t(flags | old);
        } else {
          if (shapeState == 0) continue;
          const std::uint8_t K = bd && bd->objectAttributes ? bd->objectAttributes[OffsetIn(bd, r, c0 + x)] : 0;
          std::uint8_t result = K;
          if (paint != 0) {
            result |= flags;
            if (K != 0) {
              if (!normalLike) result |= 0x02;
              if (paint == 1) result |= 0x08;
            }
          }
          if (shapeState == 1) {
            if (cur[x] != 0) result |= 0x08;
            if (opacityState != 2 && K != 0) result |= 0x08;
          }
          cur[x] = result;
        }
      }
    }

    // Colour passes.
    for (std::int32_t i = 0; i < n; ++i) {
      const Channel& ch = channels[std::size_t(i)];
      Pass p{L->colour + i * ps + off, nullptr, nullptr, nullptr};
      if (ch.sourceChannel >= 0) {
        const std::uint8_t* run = src->ColourRun(ch.sourceChannel, r, c0);
        if (run && c1 <= src->endColumn) {
          p.cs = run;
        } else if (src->IsConstant()) {
          // One value everywhere (a flat paint): the row at once, straight into the layer when
          // the colour is copied as it is.
          const std::uint8_t v = src->Colour(ch.sourceChannel, r, c0);
          if (colourOnly) {
            std::memset(p.cb, v, std::size_t(width));
            continue;
          }
          std::memset(csRow, v, std::size_t(width));
          p.cs = csRow;
        } else {
          src->ColourRow(ch.sourceChannel, r, c0, width, csRow);
          p.cs = csRow;
        }
      } else if (ch.backdropOrSource >= 0) {
        src->ColourRow(ch.backdropOrSource, r, c0, width, csRow);
        BackdropOrSourceRow(p.cb, L->alpha && !L->constant ? L->alpha + off : nullptr, L->alpha ? L->alpha[0] : 255,
                            csRow, width);
        p.cs = csRow;
      }
      if (ch.n) p.n = ch.n + std::int64_t(r - r0) * nStride;
      if (ch.mode == 0 && L->allTrivial && !p.n) {
        if (p.cs) {
          std::memmove(p.cb, p.cs, std::size_t(width));
        } else if (L->overprint && L->knockout && !L->isolated) {
          if (const std::uint8_t* c0p = backdropColour(i)) std::memcpy(p.cb, c0p, std::size_t(width));
        } else if (!L->overprint || (L->knockout && L->isolated)) {
          std::memset(p.cb, ch.additive ? 255 : 0, std::size_t(width));
        }
        continue;
      }
      if (L->knockout) p.c0 = backdropColour(i);
      if (L->allTrivial && !p.n) {
        kOpaque[std::size_t(ch.entry)](row, p, L->knockout);
      } else if (L->knockout) {
        kKnockout[std::size_t(ch.entry)](row, p);
      } else if (ch.mode == 0 && p.cs && !p.n) {
        NormalRow(row, p);
      } else if (p.cs && !p.n) {
        kPresent[std::size_t(ch.entry)](row, p);
      } else {
        kGeneral[std::size_t(ch.entry)](row, p);
      }
    }

    // Alpha pass, per pixel.
    if (L->allTrivial || !L->alpha || (L->constant && *L->alpha == 255)) continue;
    std::uint8_t* alpha = L->alpha + off;
    std::uint8_t* shape = L->shape ? L->shape + off : nullptr;
    std::uint8_t* bi = L->backdropAlpha && L->backdropAlpha != L->alpha ? L->backdropAlpha + off : nullptr;
    const bool withBackdrop = bd != nullptr;
    const bool keepsShape = shape != nullptr;
    if (!keepsShape && !L->knockout && !bi) {
      // The cases of the general rule collapse into the union with the source alpha.
      UnionRow(alpha, asAt, width);
      continue;
    }
    for (std::int32_t x = 0; x < width; ++x) {
      const U as = asAt[x], fs = fsAt[x], a = alpha[x];
      const U a0 = a0Row[x];
      if (as == 255) {
        if (a != 255) {
          alpha[x] = 255;
          if (shape) shape[x] = 255;
          if (bi) bi[x] = 255;
        }
        continue;
      }
      U na;
      if (a == 0) {
        if (keepsShape) shape[x] = std::uint8_t(fs);
        if (as == 0) continue;
        na = as;
      } else if (keepsShape || L->knockout) {
        if (!(fs > 0 && (a < 255 || L->knockout))) continue;
        if (keepsShape) shape[x] = std::uint8_t(Compo_Scr(shape[x], fs));
        if (L->knockout) {
          if (a == 255)
            na = Clamp255(255 + std::int64_t(as) - fs);
          else if (fs == 255)
            na = as;
          else
            na = Clamp255(std::int64_t(a) + as - Compo_Mul(a, fs));
        } else {
          na = Compo_Scr(a, as);
        }
      } else {
        if (!(as > 0 && a < 255)) continue;
        na = Compo_Scr(a, as);
      }
      alpha[x] = std::uint8_t(na);
      if (bi) bi[x] = std::uint8_t(withBackdrop ? Compo_Scr(na, bd->backdropAlpha ? a0 : 255) : na);
    }
  }

  // Alpha pass of all-trivial paint: every painted pixel is opaque.
  if (L->allTrivial) {
    if (whole || L->constant) {
      if (L->ownsAlpha) ReleaseOwned(L, L->alpha, L->ownsAlpha);
      if (L->ownsBackdropAlpha) ReleaseOwned(L, L->backdropAlpha, L->ownsBackdropAlpha);
    }
    for (std::uint8_t* plane : {L->alpha, L->backdropAlpha, L->shape}) {
      if (!plane) continue;
      for (std::int32_t r = r0; r < r1; ++r) std::memset(plane + L->Offset(r, c0), 255, std::size_t(width));
    }
  }
}
