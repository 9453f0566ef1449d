// The blend formulas of the transparency compositor, one template per mode and form, so that the
// tables hold their addresses and the span loops inline them. Modes 12 to 19 are Normal here
// (the non-separable result replaces them per pixel where it exists).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "compositing/pdfcomp.h"

// The soft-light curve of x in 0..m: the cubic up to a quarter of the range, the square root above.
inline std::uint32_t Compo_SoftCurve(std::uint32_t x, std::uint32_t m) {
  // Avoids dividing by a zero range.
  if (m == 0) return 0;
  // The two pieces meet at a quarter of the range, where both give m / 2. For m = 255, x = 51 uses
  // the cubic and gives 114, while x = 64 uses the root and gives 128. The result is never below
  // x, and the soft-light formulas need that for their unsigned subtractions.
  if (4 * x <= m) {
    const double t = double(x) / double(m);
    return static_cast<std::uint32_t>(std::trunc(((16 * t - 12) * t + 4) * x + 0.5));
  }
  return static_cast<std::uint32_t>(std::trunc(std::sqrt(double(m) * x) + 0.5));
}

// Byte works on plain 0..255 values. Premul takes backdrop alpha, source alpha and the two
// premultiplied colours, and returns a result scaled by ab * as, not yet divided. Absent gives the
// outcome for a colorant the source lacks, on a scale of 0..m. Ink runs opposite to light, so
// multiplying light is screening ink; this is why subtractive families use the partner mode.
template <int Mode, bool Additive>
struct CompoBlend {
  using U = std::uint32_t;
  static constexpr int kMode = Mode >= 12 ? 0 : Mode;
  // The subtractive form swaps these pairs.
  static constexpr int kEffective = Additive     ? kMode
                                    : kMode == 1 ? 2
                                    : kMode == 2 ? 1
                                    : kMode == 4 ? 5
                                    : kMode == 5 ? 4
                                    : kMode == 6 ? 7
                                    : kMode == 7 ? 6
                                                 : kMode;

  static U Dodge(U b, U s) {
    // Zero is tested first, so a zero backdrop stays zero even under a full source. The next test
    // also proves 255 - s positive before the division. b = 50 and s = 155 give (12750 + 50) / 100
    // = 128.
    if (b == 0) return 0;
    if (b < 255 - s) return (255 * b + (255 - s) / 2) / (255 - s);
    return 255;
  }
  static U Burn(U b, U s) {
    // Mirror image of Dodge: a full backdrop stays full, and 255 - b < s guarantees a non-zero
    // divisor. b = 205 and s = 100 give 255 - 128 = 127.
    if (b == 255) return 255;
    if (255 - b < s) return 255 - ((255 - b) * 255 + s / 2) / s;
    return 0;
  }

  static U Byte(U b, U s) {
    constexpr int m = kEffective;
    if constexpr (m == 0) {
      return s;
    } else if constexpr (m == 1) {
      return Compo_Mul(b, s);
    } else if constexpr (m == 2) {
      return Compo_Scr(b, s);
    } else if constexpr (m == 3) {
      // Doubling is limited to the lower half, so 2 * Compo_Mul stays within a byte.
      return b <= 127 ? 2 * Compo_Mul(b, s) : 255 - 2 * Compo_Mul(255 - b, 255 - s);
    } else if constexpr (m == 4) {
      return b < s ? b : s;
    } else if constexpr (m == 5) {
      return b > s ? b : s;
    } else if constexpr (m == 6) {
      return Dodge(b, s);
    } else if constexpr (m == 7) {
      return Burn(b, s);
    } else if constexpr (m == 8) {
      return s <= 127 ? 2 * Compo_Mul(b, s) : 255 - 2 * Compo_Mul(255 - b, 255 - s);
    } else if constexpr (m == 9) {
      if (b == 0) return 0;
      if (b == 255) return 255;
      if (Additive) {
        // 65025 is 255 squared and 32511 rounds the quotient. b = 100 and s = 50 give 100 - 37 =
        // 63.
        if (2 * s <= 255) return b - ((255 - 2 * s) * (255 - b) * b + 32511) / 65025;
        return b + Compo_Mul(2 * s - 255, Compo_SoftCurve(b, 255) - b);
      }
      if (2 * s >= 256) return b + ((2 * s - 255) * (255 - b) * b + 32511) / 65025;
      // The subtractive form evaluates the curve on the complement. c is at least 255 - b, so b +
      // c - 255 cannot wrap.
      const U c = Compo_SoftCurve(255 - b, 255);
      return b - Compo_Mul(255 - 2 * s, b + c - 255);
    } else if constexpr (m == 10) {
      const U d = b > s ? b - s : s - b;
      return Additive ? d : 255 - d;
    } else {
      if (Additive) return Compo_Mul(255 - b, s) + Compo_Mul(255 - s, b);
      return 255 - Compo_Mul(255 - s, b) - Compo_Mul(255 - b, s);
    }
  }

  // Needs cb <= ab and cs <= as; otherwise the unsigned differences wrap.
  static U Premul(U ab, U as, U cb, U cs) {
    constexpr int m = kEffective;
    if constexpr (m == 0) {
      return ab * cs;
    } else if constexpr (m == 1) {
      return cb * cs;
    } else if constexpr (m == 2) {
      return ab * as - (as - cs) * (ab - cb);
    } else if constexpr (m == 3) {
      return 2 * cb < ab ? 2 * cb * cs : ab * as - 2 * (ab - cb) * (as - cs);
    } else if constexpr (m == 4) {
      return as * cb < ab * cs ? as * cb : ab * cs;
    } else if constexpr (m == 5) {
      return as * cb > ab * cs ? as * cb : ab * cs;
    } else if constexpr (m == 6) {
      if (cb == 0) return 0;
      // The comparison holds only if as - cs is positive, so the divisor is non-zero. With ab =
      // 200, as = 100, cb = 50 and cs = 50 the result is 10000, half of ab * as.
      if (as * cb < ab * (as - cs)) return Compo_MulDiv(as, as, cb, as - cs);
      return ab * as;
    } else if constexpr (m == 7) {
      if (ab == cb) return ab * as;
      if (as * (ab - cb) < ab * cs) return ab * as - Compo_MulDiv(as, as, ab - cb, cs);
      return 0;
    } else if constexpr (m == 8) {
      return 2 * cs < as ? 2 * cb * cs : ab * as - 2 * (ab - cb) * (as - cs);
    } else if constexpr (m == 9) {
      if (cb == 0) return 0;
      // Once cb is neither 0 nor ab, ab must be positive, so it can be a divisor below.
      if (ab == cb) return ab * as;
      if (Additive) {
        if (as >= 2 * cs) return as * cb - Compo_MulDiv(as - 2 * cs, cb, ab - cb, ab);
        const U d = Compo_SoftCurve(cb, ab);
        return as * cb + (d - cb) * (2 * cs - as);
      }
      if (2 * cs >= as) return as * cb + Compo_MulDiv(2 * cs - as, cb, ab - cb, ab);
      // e = ab · D(1 − cb/ab) with the square root where 4cb < 3ab.
      const U x = ab - cb;
      const U e =
          4 * cb < 3 * ab ? static_cast<U>(std::trunc(std::sqrt(double(ab) * x) + 0.5)) : Compo_SoftCurve(x, ab);
      return as * cb - (e + cb - ab) * (as - 2 * cs);
    } else if constexpr (m == 10) {
      if (Additive) return as * cb > ab * cs ? as * cb - ab * cs : ab * cs - as * cb;
      // Equals ab * as minus the absolute difference, ordered by case so that no unsigned step
      // goes below zero.
      if (as * cb < ab * cs) return as * cb + ab * (as - cs);
      return ab * cs + as * (ab - cb);
    } else {
      if (Additive) return cs * (ab - cb) + cb * (as - cs);
      return ab * as - cs * (ab - cb) - cb * (as - cs);
    }
  }

  static U Absent(U m, U b) {
    // Selects on the unswapped mode, because the branches themselves separate additive from
    // subtractive where the two differ.
    constexpr int mode = kMode;
    if constexpr (mode == 0 || mode == 2 || mode == 5 || mode == 8) {
      return Additive ? m : 0;
    } else if constexpr (mode == 1 || mode == 4 || mode == 7) {
      return b;
    } else if constexpr (mode == 3) {
      // Agrees with the overlay in Byte for a full additive or a zero subtractive source: with m =
      // 255, a subtractive b = 200 gives 145 either way.
      if (Additive) return 2 * b < m ? 2 * b : m;
      return 2 * b > m ? 2 * b - m : 0;
    } else if constexpr (mode == 6) {
      if (Additive) return b != 0 ? m : 0;
      return b == m ? m : 0;
    } else if constexpr (mode == 9) {
      if (b == 0) return 0;
      if (b == m) return m;
      if (Additive) return Compo_SoftCurve(b, m);
      // 4 * b < 3 * m is the same as m - b lying above a quarter of m, the point where the curve
      // changes to the square root.
      if (4 * b < 3 * m) return m - static_cast<U>(std::trunc(std::sqrt(double(m) * (m - b)) + 0.5));
      return m - Compo_SoftCurve(m - b, m);
    } else {
      return Additive ? b : m - b;
    }
  }
};
