// Serial numbers of the records of a serialised map: attributes, objects, groups, elements,
// fills, chains, regions and contours are numbered 1, 2, 3, ... per kind in order of first
// request; 0 stands for a null record. Attributes can be marked as used (-1) before they are
// numbered.
#pragma once

#include <boost/unordered_map.hpp>

#include <cstddef>
#include <cstdint>

namespace GeoMapper {

class TIndexMap {
 public:
  TIndexMap();

  void MarkAttribute(const void* attribute);
  bool IsAttributeMarked(const void* attribute) const;
  bool IsMarkedUnindexed(const void* attribute) const;
  std::int32_t IndexOfAttribute(const void* attribute);
  std::int32_t IndexOfObject(const void* object) { return Index(1, object); }
  std::int32_t IndexOfGroup(const void* group) { return Index(2, group); }
  std::int32_t IndexOfElement(const void* element) { return Index(3, element); }
  std::int32_t IndexOfFill(const void* fill) { return Index(4, fill); }
  std::int32_t IndexOfChain(const void* chain) { return Index(5, chain); }
  std::int32_t IndexOfRegion(const void* region) { return Index(6, region); }
  std::int32_t IndexOfContour(const void* contour) { return Index(7, contour); }
  void Clear();
  // The bucket count of map 0 .. 7 (16 to start with; the hash map's own growth for a maximum
  // load factor of 1, by powers of two).
  std::size_t BucketCount(int map) const { return fMaps[map].bucket_count(); }

 private:
  std::int32_t Index(int map, const void* record);

  boost::unordered_map<const void*, std::int32_t> fMaps[8];
  std::int32_t fCounters[8] = {};
};

}  // namespace GeoMapper
