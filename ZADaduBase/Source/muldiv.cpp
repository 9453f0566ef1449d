// The 8-bit product and quotient tables, computed at compile time.
#include "ZADaduBase/LWQMulDiv.h"

namespace {

constexpr std::uint8_t Product(unsigned i, unsigned j) { return static_cast<std::uint8_t>((2 * i * j + 255) / 510); }

constexpr std::uint8_t Quotient(unsigned v, unsigned a) {
  if (a == 0) return v ? 255 : 0;
  const unsigned q = (2 * v * 255 + a) / (2 * a);
  return static_cast<std::uint8_t>(q > 255 ? 255 : q);
}

constexpr std::uint8_t QuotientFull(unsigned v, unsigned a) { return a == 0 ? 255 : Quotient(v, a); }

template <std::uint8_t (*F)(unsigned, unsigned)>
constexpr LWQ_TByteTable Make() {
  LWQ_TByteTable t{};
  for (unsigned i = 0; i < 256; ++i)
    for (unsigned j = 0; j < 256; ++j) t.v[i << 8 | j] = F(i, j);
  return t;
}

}  // namespace

constinit const LWQ_TByteTable kLWQ_ProductTable = Make<Product>();
constinit const LWQ_TByteTable kLWQ_QuotientTable = Make<Quotient>();
constinit const LWQ_TByteTable kLWQ_QuotientTableFull = Make<QuotientFull>();

// The tables are constant data; the call stays for the kernel's start sequence.
void LWQ_MulDivInit() {}
