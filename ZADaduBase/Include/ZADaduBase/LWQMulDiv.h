// The kernel's 8-bit product and quotient tables (256 x 256 bytes each, one pair for the
// process). Product [i][j] = floor(i * j / 255 + 0.5), so [a][255] = a; quotient [v][a] =
// floor(v * 255 / a + 0.5) limited to 255 ([v][0] is 255 for v > 0 and 0 for v = 0). The
// compositors, clip masks and pixel buffers take every 8-bit product from them.
#pragma once

#include <cstdint>

// The tables, entry [i][j] at i * 256 + j. They are constant data made by the compiler, so
// they are complete before any code runs.
struct LWQ_TByteTable {
  std::uint8_t v[65536];
};
extern const LWQ_TByteTable kLWQ_ProductTable;
extern const LWQ_TByteTable kLWQ_QuotientTable;
// The second quotient table: the same but [0][0] is 255 (a zero divisor always gives 255).
extern const LWQ_TByteTable kLWQ_QuotientTableFull;

// The kernel's start-up call for the tables; they need no building, so it does nothing.
void LWQ_MulDivInit();
// The base library's name of the start-up call.
inline void LWQ_InitAlphaTables() { LWQ_MulDivInit(); }
inline const std::uint8_t* LWQ_ProductTable() { return kLWQ_ProductTable.v; }
inline const std::uint8_t* LWQ_QuotientTable() { return kLWQ_QuotientTable.v; }

inline std::uint8_t LWQ_Mul8(unsigned i, unsigned j) { return kLWQ_ProductTable.v[(i & 255u) << 8 | (j & 255u)]; }
inline std::uint8_t LWQ_Div8(unsigned v, unsigned a) { return kLWQ_QuotientTable.v[(v & 255u) << 8 | (a & 255u)]; }
