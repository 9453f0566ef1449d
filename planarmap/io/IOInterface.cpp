/*
 * Keeps one table per record kind that maps serials to ids, either in tables of its own or in a
 * set borrowed from another holder. Reset empties and resizes them between uses, and Id resolves
 * references against what has been entered since.
 */
#include "io/IOInterface.h"

#include <stdexcept>

namespace GeoMapper {

namespace {
std::size_t Buckets(std::int32_t hint) {
  // The smallest power of two above the hint, at least 4: hint 3 gives 4, hint 4 gives 8, hint 33
  // gives 64.
  std::size_t n = 4;
  while (hint > 0 && n <= static_cast<std::size_t>(hint)) n *= 2;
  return n;
}
void Size(TIOInterface::TIdTable& t, std::int32_t hint) {
  // At load factor 1, as many entries as hinted fit without a rehash.
  t.max_load_factor(1.0f);
  t.rehash(Buckets(hint));
}
}  // namespace

TIOInterface::TIOInterface(std::int32_t a, std::int32_t b, std::int32_t c) : fTables(new TIdTables), fOwnsTables(true) {
  Size(fTables->table[kObjects], a);
  Size(fTables->table[kGroups], a);
  Size(fTables->table[kAttributes], a);
  Size(fTables->table[kFills], b);
  Size(fTables->table[kChains], c);
  Size(fTables->table[kContours], c);
  Size(fTables->table[kRegions], 16);
}

// Borrowed tables are not deleted here, so they must outlive this object.
TIOInterface::TIOInterface(TIdTables* tables) : fTables(tables), fOwnsTables(false) {}

TIOInterface::~TIOInterface() {
  if (fOwnsTables) delete fTables;
}

void TIOInterface::Reset(std::int32_t a, std::int32_t b, std::int32_t c) {
  const std::int32_t hints[kTableCount] = {a + 1, a + 1, a + 1, b + 1, c + 1, 0, c + 1};
  for (int t = 0; t < kTableCount; ++t) {
    // The region table keeps its entries across a reset.
    if (t == kRegions) continue;
    fTables->table[t].clear();
    Size(fTables->table[t], hints[t]);
  }
}

std::int32_t TIOInterface::Id(TTable t, std::int32_t serial, bool zeroIsNone) const {
  // With zeroIsNone, serial 0 means no reference and skips the lookup; an unknown serial throws.
  if (zeroIsNone && serial == 0) return 0;
  const auto it = fTables->table[t].find(serial);
  if (it == fTables->table[t].end()) throw std::out_of_range("Unable to find key in unordered_map.");
  return it->second;
}

}  // namespace GeoMapper
