/*
 * Gives record pointers serial numbers from eight parallel maps and counters, where a known
 * pointer gets its old number back and map 0 may also hold -1 for an attribute marked but not yet
 * numbered.
 */
#include "io/IndexMap.h"

namespace GeoMapper {

TIndexMap::TIndexMap() {
  for (auto& m : fMaps) {
    m.max_load_factor(1.0f);
    m.rehash(16);
  }
}

void TIndexMap::MarkAttribute(const void* attribute) {
  // An existing entry stays as it is, so marking a numbered attribute keeps its number.
  if (attribute != nullptr) fMaps[0].emplace(attribute, -1);
}

bool TIndexMap::IsAttributeMarked(const void* attribute) const {
  return attribute != nullptr && fMaps[0].count(attribute) != 0;
}

bool TIndexMap::IsMarkedUnindexed(const void* attribute) const {
  const auto it = fMaps[0].find(attribute);
  return it != fMaps[0].end() && it->second == -1;
}

std::int32_t TIndexMap::IndexOfAttribute(const void* attribute) {
  if (attribute == nullptr) return 0;
  auto [it, inserted] = fMaps[0].emplace(attribute, -1);
  if (inserted || it->second == -1) it->second = ++fCounters[0];
  return it->second;
}

std::int32_t TIndexMap::Index(int map, const void* record) {
  if (record == nullptr) return 0;
  auto [it, inserted] = fMaps[map].emplace(record, 0);
  if (inserted) it->second = ++fCounters[map];
  return it->second;
}

void TIndexMap::Clear() {
  for (auto& m : fMaps) m.clear();
  // Numbering restarts at 1.
  for (auto& c : fCounters) c = 0;
}

}  // namespace GeoMapper
