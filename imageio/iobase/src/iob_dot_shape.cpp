// Dot-shape codes: the screening dot shapes of job metadata as numbers, by which tickets and the
// kernel exchange them. A table of 400 short names, and two numbered families ("HD" and "SCR"
// followed by a number of 100 or more).
#include <QXTypes/qx_types.h>
#include <iobase/iob_xmp_extractor.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr QX_TUInt32 kSlots = 400;
constexpr QX_TUInt32 kHDBase = 100000000, kSCRBase = 500000000;
constexpr QX_TUInt32 kNumberLow = 100, kNumberHigh = 400000000;

struct Table {
  std::array<std::string, kSlots> names;
  void Set(QX_TUInt32 slot, const std::string& name) { names[slot] = name; }
  // 'first' to 'last' in 'from' upwards, as prefix and a two-digit number.
  void Numbered(const char* prefix, int first, int last, QX_TUInt32 from) {
    for (int n = first; n <= last; ++n) {
      char b[16];
      std::snprintf(b, sizeof b, "%s%02d", prefix, n);
      names[from + static_cast<QX_TUInt32>(n - first)] = b;
    }
  }
  Table() {
    // The generic shapes.
    static const char* const kGeneric[] = {"S", "H", "R", "E", "C", "L", "N", "X", "P", "X1", "X2", "X3", "X4", "X5"};
    for (QX_TUInt32 i = 0; i < 14; ++i) Set(i + 1, kGeneric[i]);
    static const char* const kEccentric[] = {"X6", "X7", "X8", "X9", "X0"};
    for (QX_TUInt32 i = 0; i < 5; ++i) Set(20 + i, kEccentric[i]);
    static const char* const kRosettes[] = {"T", "A", "B", "D", "F", "G"};
    for (QX_TUInt32 i = 0; i < 6; ++i) Set(27 + i, kRosettes[i]);
    Set(40, "I");
    Set(41, "J");
    static const char* const kOthers[] = {"O", "Q", "W", "Y", "Z"};
    for (QX_TUInt32 i = 0; i < 5; ++i) Set(44 + i, kOthers[i]);
    Set(60, "CO");
    // The screen numbers.
    Numbered("SCR", 1, 30, 150);
    Numbered("SCR", 31, 99, 257);
    Numbered("HD", 1, 20, 180);
    Numbered("HD", 21, 30, 210);
    Numbered("HD", 31, 99, 331);
    for (int n = 0; n <= 9; ++n) Set(200 + static_cast<QX_TUInt32>(n), "V" + std::to_string(n));
    for (int n = 1; n <= 9; ++n) Set(234 + static_cast<QX_TUInt32>(n), "U" + std::to_string(n));
    Set(244, "U0");
    // The system's own screening families.
    Set(25, "STO");   // stochastic
    Set(26, "STOF");  // stochastic, for flexography
    Set(42, "K");
    Set(50, "M");
    Set(51, "MF");
    Family("CF", 1, 9, 61);     // the circular family in nine sizes
    Family("FA", 1, 9, 71, 2);  // the family of fifteen: 71 to 79, then 81 to 86
    Family("FA", 10, 15, 81, 2);
    Set(87, "FAR");  // round, diamond, elliptical and Euclidean of one family
    Set(88, "FAD");
    Set(89, "FAE");
    Set(90, "FAC");
    Family("CV", 1, 8, 91);  // a variant of eight members of the circular family
    Set(100, "IMG1");        // dots for particular imagers
    Set(121, "IMG2");
    Family("VR", 1, 20, 101, 2);  // a variant of twenty of the shapes above
    Family("CH", 1, 8, 131);      // highlight variants of the circular family
  }
  // 'first' to 'last' in 'from' upwards, as prefix and a number of 'digits' places.
  void Family(const char* prefix, int first, int last, QX_TUInt32 from, int digits = 1) {
    for (int n = first; n <= last; ++n) {
      char b[16];
      std::snprintf(b, sizeof b, "%s%0*d", prefix, digits, n);
      names[from + static_cast<QX_TUInt32>(n - first)] = b;
    }
  }
};

const Table& Shapes() {
  static const Table table;
  return table;
}

// The decimal number at the front of 's' (0 when none), held below 10^10 so it cannot overflow.
unsigned long long LeadingNumber(const char* s) {
  unsigned long long n = 0;
  for (; *s >= '0' && *s <= '9'; ++s)
    if (n < 10000000000ULL) n = n * 10 + static_cast<unsigned>(*s - '0');
  return n;
}

}  // namespace

QX_TUInt32 IOB_DotShapeCode(const char* name) {
  if (!name) return IOB_kNoDotShape;
  if (strncasecmp(name, "HD", 2) == 0) {
    const unsigned long long n = LeadingNumber(name + 2);
    if (n >= kNumberLow && n <= kNumberHigh) return kHDBase + static_cast<QX_TUInt32>(n);
  }
  if (strncasecmp(name, "SCR", 3) == 0) {
    const unsigned long long n = LeadingNumber(name + 3);
    if (n >= kNumberLow && n <= kNumberHigh) return kSCRBase + static_cast<QX_TUInt32>(n);
  }
  const Table& t = Shapes();
  for (QX_TUInt32 slot = 0; slot < kSlots; ++slot)
    if (!t.names[slot].empty() && strcasecmp(t.names[slot].c_str(), name) == 0) return slot;
  return IOB_kNoDotShape;
}

const char* IOB_DotShapeName(QX_TUInt32 code, char* out) {
  out[0] = '\0';
  if (code < kSlots) {
    std::snprintf(out, IOB_kDotShapeNameSize, "%s", Shapes().names[code].c_str());
  } else if (code >= kHDBase + kNumberLow && code <= kHDBase + kNumberHigh) {
    std::snprintf(out, IOB_kDotShapeNameSize, "HD%u", code - kHDBase);
  } else if (code >= kSCRBase + kNumberLow && code <= kSCRBase + kNumberHigh) {
    std::snprintf(out, IOB_kDotShapeNameSize, "SCR%u", code - kSCRBase);
  }
  return out;
}
