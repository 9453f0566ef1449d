// A sink of our own for serialised maps, and its reader. The sink writes one line per call of
// the serialisation interface: the operation's name and its arguments in order, a name or
// caller data as a quoted text last (backslash escapes for '\\', '"' and line ends); number
// operations write the serial number and the id the sink gives the record (ids run 1, 2, ...
// over all records, so they differ from the serial numbers). Caller data handed to this sink
// must point to a std::string.
//
// The reader takes such a text back into a plain description of the map: attributes, objects
// (or groups and elements), fills with their components, boundaries with their points and the
// regions with the chain sides of their contours. It checks every count against the records
// that follow it (records beyond a count are refused), every id against the records written
// before it, and bounds lines, texts, counts and nesting.
#pragma once

#include "io/IOInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GeoMapper {

class TTextSink : public TIOInterface {
 public:
  explicit TTextSink(std::int32_t version) { SetVersion(version); }
  const std::string& Text() const { return fText; }

  std::int32_t Begin() override;
  std::int32_t End() override;
  void BeginAttributes(std::int32_t count) override;
  void EndAttributes() override;
  void WriteElementAttribute(std::int32_t first, std::int32_t second, std::int32_t third,
                             const std::string& name) override;
  void WritePlainGroupAttribute(const std::string& name) override;
  void WriteGroupAttribute(std::uint8_t second, std::uint8_t third, std::int32_t fourth, std::int32_t fifth,
                           std::int32_t sixth, const std::string& name) override;
  void WriteSoftMaskAttribute(std::int32_t second, std::int32_t first, std::uint8_t fourth, std::uint8_t third,
                              const std::string& name) override;
  std::int32_t NumberAttribute(std::int32_t serial) override;
  void WriteElementAttributeData(void* data) override;
  void WriteGroupAttributeData(void* data) override;
  void WriteSoftMaskAttributeData(void* data) override;
  void BeginObjects(std::int32_t count) override;
  void EndObjects() override;
  void WriteElementObject(std::int32_t parent, std::int32_t attribute) override;
  void WriteGroupObject(std::int32_t parent, std::int32_t attribute) override;
  void WriteSoftMaskObject(std::int32_t parent, std::int32_t attribute) override;
  void WriteHardMaskObject(std::int32_t parent) override;
  std::int32_t NumberObject(std::int32_t serial) override;
  void BeginFills(std::int32_t kind, std::int32_t count) override;
  void EndFills() override;
  void BeginFill(std::int32_t components) override;
  std::int32_t NumberFill(std::int32_t serial) override;
  void WriteFillComponent(std::int32_t object) override;
  void WriteFillData(void* data) override;
  void BeginChains(std::int32_t count) override;
  void EndChains() override;
  void BeginChain(std::int32_t closed, std::int32_t points) override;
  std::int32_t NumberChain(std::int32_t serial) override;
  void WriteChainPoint(const TIOPoint* point) override;
  void BeginContours(std::int32_t count) override;
  void EndContours() override;
  void WriteRootRegion(std::int32_t fill) override;
  void WriteRegion(std::int32_t parentContour, std::int32_t fill) override;
  std::int32_t NumberRegion(std::int32_t serial) override;
  void BeginOuterContour() override;
  void BeginHole() override;
  std::int32_t NumberContour(std::int32_t serial) override;
  void WriteContourSide(std::int32_t chain, std::uint8_t side, std::uint16_t gap) override;
  void BeginGroups(std::int32_t count) override;
  void EndGroups() override;
  void WriteGroup(std::int32_t parentGroup, const std::string& name) override;
  std::int32_t NumberGroup(std::int32_t serial) override;
  void WriteGroupData(void* data) override;
  void BeginElements(std::int32_t count) override;
  void EndElements() override;
  void WriteElement(std::int32_t group, const std::string& name) override;
  std::int32_t NumberElement(std::int32_t serial) override;
  void WriteElementData(void* data) override;
  void BeginFillsV1(std::int32_t kind, std::int32_t count) override;
  void EndFillsV1() override;
  void BeginFillV1(std::int32_t components) override;
  std::int32_t NumberFillV1(std::int32_t serial) override;
  void WriteElementComponent(std::int32_t element) override;
  void WriteFillDataV1(void* data) override;
  void BeginChainsV1(std::int32_t count) override;
  void EndChainsV1() override;
  void BeginChainV1(std::int32_t closed, std::int32_t points) override;
  std::int32_t NumberChainV1(std::int32_t serial) override;
  void WriteChainPointV1(const TIOPoint* point) override;
  void BeginContourTreeV1() override;
  void EndContourTreeV1() override;
  void WriteRootRegionV1(std::int32_t fill) override;
  void WriteRegionV1(std::int32_t fill) override;
  void EndRegionV1() override;
  void BeginHoleV1() override;
  void EndHoleV1() override;
  void WriteContourSideV1(std::int32_t chain, std::uint8_t side, std::uint16_t gap) override;

 private:
  void Line(const char* op, std::initializer_list<std::int64_t> args, const std::string* text = nullptr);
  std::int32_t Number(const char* op, std::int32_t serial);

  std::string fText;
  std::int32_t fNextId = 0;
};

// What the reader gives back. Ids are the sink's record ids.
struct TSerialMap {
  struct TAttribute {
    std::int32_t kind = 0;  // 1 element, 2 plain group, 3 group, 4 soft mask
    std::vector<std::int32_t> properties;
    std::string name;
    std::string data;
    std::int32_t id = 0;
  };
  struct TObject {
    std::int32_t kind = 0;  // 1 element, 2 group, 3 hard mask, 4 soft mask
    std::int32_t parent = 0;
    std::int32_t attribute = 0;
    std::int32_t id = 0;
  };
  struct TNamed {  // groups and elements of the older format
    std::int32_t parent = 0;
    std::string name;
    std::string data;
    std::int32_t id = 0;
  };
  struct TFillRecord {
    std::vector<std::int32_t> components;  // object ids (element ids in the older format)
    std::string data;
    std::int32_t id = 0;
  };
  struct TChain {
    bool closed = false;
    std::vector<TIOPoint> points;
    std::int32_t id = 0;
  };
  struct TSide {
    std::int32_t chain = 0;
    std::int32_t side = 0;
    std::int32_t gap = 0;
  };
  struct TContour {
    bool hole = false;
    std::vector<TSide> sides;
    std::int32_t id = 0;
  };
  struct TRegion {
    bool universe = false;
    std::int32_t parentContour = 0;  // id of the hole it lies in (0 for the universe); the older
                                     // format has no contour ids, so the reader numbers its
                                     // contours 1, 2, ... in order
    std::int32_t fill = 0;
    std::vector<TContour> contours;  // the outer contour first (none for the universe), then holes
    std::int32_t id = 0;
  };

  std::int32_t version = 0;
  std::vector<TAttribute> attributes;
  std::vector<TObject> objects;
  std::vector<TNamed> groups;
  std::vector<TNamed> elements;
  std::int32_t fillKind = 0;
  std::vector<TFillRecord> fills;
  std::vector<TChain> chains;
  std::vector<TRegion> regions;
  std::int32_t endResult = 0;

  const TChain* Chain(std::int32_t id) const;
  const TFillRecord* Fill(std::int32_t id) const;
  // The ring of a contour: its sides' boundaries joined (a side 0 walked backwards).
  std::vector<TIOPoint> Ring(const TContour& contour) const;
};

// Limits of the reader.
struct TSerialLimits {
  std::size_t maxText = std::size_t{1} << 28;
  std::size_t maxLine = std::size_t{1} << 16;
  std::int32_t maxCount = 1 << 24;
  std::int32_t maxDepth = 1 << 16;
};

// False with a message naming the line when the text is not a complete serialised map.
bool ReadSerialMap(const std::string& text, TSerialMap& out, std::string* error,
                   const TSerialLimits& limits = TSerialLimits{});

}  // namespace GeoMapper
