// The sink a planar map and its input stack are written into: attributes, input objects, fills,
// the boundaries of the map and its region tree, as a flat sequence of calls. The engine gives
// the sequence and turns its serial numbers (TIndexMap) into the sink's record ids; a sink (a
// class derived by the caller) gives the storage format. Version 20 and above writes attributes
// and objects; below 20 groups and elements.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace GeoMapper {

// A point of a boundary record.
struct TIOPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class TIOInterface {
 public:
  enum TTable : int { kObjects = 0, kGroups, kAttributes, kFills, kChains, kRegions, kContours, kTableCount };
  using TIdTable = std::unordered_map<std::int32_t, std::int32_t>;
  struct TIdTables {
    TIdTable table[kTableCount];
  };

  TIOInterface(std::int32_t a = 32, std::int32_t b = 32, std::int32_t c = 64);
  explicit TIOInterface(TIdTables* tables);
  virtual ~TIOInterface();
  TIOInterface(const TIOInterface&) = delete;
  TIOInterface& operator=(const TIOInterface&) = delete;

  std::int32_t Version() const { return fVersion; }
  void SetVersion(std::int32_t v) { fVersion = v; }
  // Empties every table but the regions' and sizes them again.
  void Reset(std::int32_t a, std::int32_t b, std::int32_t c);
  // The sink's id of a serial number; 0 for serial number 0 where `zeroIsNone`. A serial number
  // without an id raises std::out_of_range "Unable to find key in unordered_map.".
  std::int32_t Id(TTable t, std::int32_t serial, bool zeroIsNone = false) const;
  void Store(TTable t, std::int32_t serial, std::int32_t id) { fTables->table[t][serial] = id; }
  const TIdTables& Tables() const { return *fTables; }

  // The sink's operations, in slot order. Number operations get a serial number and return
  // the sink's id of the record.
  virtual std::int32_t Begin() = 0;
  virtual std::int32_t End() = 0;
  virtual void BeginAttributes(std::int32_t count) = 0;
  virtual void EndAttributes() = 0;
  virtual void WriteElementAttribute(std::int32_t first, std::int32_t second, std::int32_t third,
                                     const std::string& name) = 0;
  virtual void WritePlainGroupAttribute(const std::string& name) = 0;
  virtual void WriteGroupAttribute(std::uint8_t second, std::uint8_t third, std::int32_t fourth, std::int32_t fifth,
                                   std::int32_t sixth, const std::string& name) = 0;
  virtual void WriteSoftMaskAttribute(std::int32_t second, std::int32_t first, std::uint8_t fourth, std::uint8_t third,
                                      const std::string& name) = 0;
  virtual std::int32_t NumberAttribute(std::int32_t serial) = 0;
  virtual void WriteElementAttributeData(void* /*data*/) {}
  virtual void WriteGroupAttributeData(void* /*data*/) {}
  virtual void WriteSoftMaskAttributeData(void* /*data*/) {}
  virtual void BeginObjects(std::int32_t count) = 0;
  virtual void EndObjects() = 0;
  virtual void WriteElementObject(std::int32_t parent, std::int32_t attribute) = 0;
  virtual void WriteGroupObject(std::int32_t parent, std::int32_t attribute) = 0;
  virtual void WriteSoftMaskObject(std::int32_t parent, std::int32_t attribute) = 0;
  virtual void WriteHardMaskObject(std::int32_t parent) = 0;
  virtual std::int32_t NumberObject(std::int32_t serial) = 0;
  virtual void BeginFills(std::int32_t kind, std::int32_t count) = 0;
  virtual void EndFills() = 0;
  virtual void BeginFill(std::int32_t components) = 0;
  virtual std::int32_t NumberFill(std::int32_t serial) = 0;
  virtual void WriteFillComponent(std::int32_t object) = 0;
  virtual void WriteFillData(void* /*data*/) {}
  virtual void BeginChains(std::int32_t count) = 0;
  virtual void EndChains() = 0;
  virtual void BeginChain(std::int32_t closed, std::int32_t points) = 0;
  virtual std::int32_t NumberChain(std::int32_t serial) = 0;
  virtual void WriteChainPoint(const TIOPoint* point) = 0;
  virtual void BeginContours(std::int32_t count) = 0;
  virtual void EndContours() = 0;
  virtual void WriteRootRegion(std::int32_t fill) = 0;
  virtual void WriteRegion(std::int32_t parentContour, std::int32_t fill) = 0;
  virtual std::int32_t NumberRegion(std::int32_t serial) = 0;
  virtual void BeginOuterContour() = 0;
  virtual void BeginHole() = 0;
  virtual std::int32_t NumberContour(std::int32_t serial) = 0;
  virtual void WriteContourSide(std::int32_t chain, std::uint8_t side, std::uint16_t gap) = 0;
  virtual void BeginGroups(std::int32_t count) = 0;
  virtual void EndGroups() = 0;
  virtual void WriteGroup(std::int32_t parentGroup, const std::string& name) = 0;
  virtual std::int32_t NumberGroup(std::int32_t serial) = 0;
  virtual void WriteGroupData(void* /*data*/) {}
  virtual void BeginElements(std::int32_t count) = 0;
  virtual void EndElements() = 0;
  virtual void WriteElement(std::int32_t group, const std::string& name) = 0;
  virtual std::int32_t NumberElement(std::int32_t serial) = 0;
  virtual void WriteElementData(void* /*data*/) {}
  virtual void BeginFillsV1(std::int32_t kind, std::int32_t count) = 0;
  virtual void EndFillsV1() = 0;
  virtual void BeginFillV1(std::int32_t components) = 0;
  virtual std::int32_t NumberFillV1(std::int32_t serial) = 0;
  virtual void WriteElementComponent(std::int32_t element) = 0;
  virtual void WriteFillDataV1(void* /*data*/) {}
  virtual void BeginChainsV1(std::int32_t count) = 0;
  virtual void EndChainsV1() = 0;
  virtual void BeginChainV1(std::int32_t closed, std::int32_t points) = 0;
  virtual std::int32_t NumberChainV1(std::int32_t serial) = 0;
  virtual void WriteChainPointV1(const TIOPoint* point) = 0;
  virtual void BeginContourTreeV1() = 0;
  virtual void EndContourTreeV1() = 0;
  virtual void WriteRootRegionV1(std::int32_t fill) = 0;
  virtual void WriteRegionV1(std::int32_t fill) = 0;
  virtual void EndRegionV1() = 0;
  virtual void BeginHoleV1() = 0;
  virtual void EndHoleV1() = 0;
  virtual void WriteContourSideV1(std::int32_t chain, std::uint8_t side, std::uint16_t gap) = 0;

 protected:
  std::int32_t fVersion = 10;

 private:
  TIdTables* fTables;
  bool fOwnsTables;
};

}  // namespace GeoMapper
