/*
 * Writes a serialised map as plain text, one line per sink call, and reads such text back into a
 * TSerialMap. A line is the call's name, its numbers and at most one quoted text; Line, Number and
 * Quote build it and Parse takes it apart. TReader goes over the lines once: Handle checks a
 * parsed line against the open section and the record in progress, then adds it to the map.
 * References have to name ids numbered on earlier lines, so the order of lines matters. The first
 * line that breaks a rule ends the reading.
 */
#include "io/TextSink.h"

#include <cstdlib>
#include <set>

namespace GeoMapper {

namespace {

// Line breaks are escaped because the reader cuts the text at newlines before it looks at quotes,
// so a raw one would split the record. Backslash and quote are escaped so that the closing quote
// stays recognisable: a"b comes out as "a\"b".
void Quote(std::string& out, const std::string& s) {
  out += '"';
  for (char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  out += '"';
}

// Takes the caller's data to be a std::string, so the factories used with this sink have to hand
// out pointers to one; the void pointer allows no check.
const std::string& DataText(void* data) { return *static_cast<const std::string*>(data); }

}  // namespace

// The text comes last, since the reader lets nothing follow a closing quote. Arguments are widened
// to 64 bits, so byte arguments such as a side print as numbers and not as characters.
void TTextSink::Line(const char* op, std::initializer_list<std::int64_t> args, const std::string* text) {
  fText += op;
  for (std::int64_t a : args) {
    fText += ' ';
    fText += std::to_string(a);
  }
  if (text != nullptr) {
    fText += ' ';
    Quote(fText, *text);
  }
  fText += '\n';
}

// One counter serves the different kinds of record, so an attribute and an object do not get the
// same id. With the counter at 4, the first object gives the line NumberObject 1 5 and returns 5.
std::int32_t TTextSink::Number(const char* op, std::int32_t serial) {
  const std::int32_t id = ++fNextId;
  Line(op, {serial, id});
  return id;
}

std::int32_t TTextSink::Begin() {
  // The version is printed as it stands now, so SetVersion has to come before Begin.
  Line("Begin", {Version()});
  return 0;
}
std::int32_t TTextSink::End() {
  Line("End", {});
  return 0;
}
void TTextSink::BeginAttributes(std::int32_t n) { Line("BeginAttributes", {n}); }
void TTextSink::EndAttributes() { Line("EndAttributes", {}); }
void TTextSink::WriteElementAttribute(std::int32_t a, std::int32_t b, std::int32_t c, const std::string& name) {
  Line("WriteElementAttribute", {a, b, c}, &name);
}
void TTextSink::WritePlainGroupAttribute(const std::string& name) { Line("WritePlainGroupAttribute", {}, &name); }
void TTextSink::WriteGroupAttribute(std::uint8_t b, std::uint8_t c, std::int32_t d, std::int32_t e, std::int32_t f,
                                    const std::string& name) {
  Line("WriteGroupAttribute", {b, c, d, e, f}, &name);
}
void TTextSink::WriteSoftMaskAttribute(std::int32_t b, std::int32_t a, std::uint8_t d, std::uint8_t c,
                                       const std::string& name) {
  Line("WriteSoftMaskAttribute", {b, a, d, c}, &name);
}
std::int32_t TTextSink::NumberAttribute(std::int32_t s) { return Number("NumberAttribute", s); }
void TTextSink::WriteElementAttributeData(void* d) { Line("WriteElementAttributeData", {}, &DataText(d)); }
void TTextSink::WriteGroupAttributeData(void* d) { Line("WriteGroupAttributeData", {}, &DataText(d)); }
void TTextSink::WriteSoftMaskAttributeData(void* d) { Line("WriteSoftMaskAttributeData", {}, &DataText(d)); }
void TTextSink::BeginObjects(std::int32_t n) { Line("BeginObjects", {n}); }
void TTextSink::EndObjects() { Line("EndObjects", {}); }
void TTextSink::WriteElementObject(std::int32_t p, std::int32_t a) { Line("WriteElementObject", {p, a}); }
void TTextSink::WriteGroupObject(std::int32_t p, std::int32_t a) { Line("WriteGroupObject", {p, a}); }
void TTextSink::WriteSoftMaskObject(std::int32_t p, std::int32_t a) { Line("WriteSoftMaskObject", {p, a}); }
void TTextSink::WriteHardMaskObject(std::int32_t p) { Line("WriteHardMaskObject", {p}); }
std::int32_t TTextSink::NumberObject(std::int32_t s) { return Number("NumberObject", s); }
void TTextSink::BeginFills(std::int32_t k, std::int32_t n) { Line("BeginFills", {k, n}); }
void TTextSink::EndFills() { Line("EndFills", {}); }
void TTextSink::BeginFill(std::int32_t n) { Line("BeginFill", {n}); }
std::int32_t TTextSink::NumberFill(std::int32_t s) { return Number("NumberFill", s); }
void TTextSink::WriteFillComponent(std::int32_t o) { Line("WriteFillComponent", {o}); }
void TTextSink::WriteFillData(void* d) { Line("WriteFillData", {}, &DataText(d)); }
void TTextSink::BeginChains(std::int32_t n) { Line("BeginChains", {n}); }
void TTextSink::EndChains() { Line("EndChains", {}); }
void TTextSink::BeginChain(std::int32_t c, std::int32_t n) { Line("BeginChain", {c, n}); }
std::int32_t TTextSink::NumberChain(std::int32_t s) { return Number("NumberChain", s); }
void TTextSink::WriteChainPoint(const TIOPoint* p) { Line("WriteChainPoint", {p->x, p->y}); }
void TTextSink::BeginContours(std::int32_t n) { Line("BeginContours", {n}); }
void TTextSink::EndContours() { Line("EndContours", {}); }
void TTextSink::WriteRootRegion(std::int32_t f) { Line("WriteRootRegion", {f}); }
void TTextSink::WriteRegion(std::int32_t p, std::int32_t f) { Line("WriteRegion", {p, f}); }
std::int32_t TTextSink::NumberRegion(std::int32_t s) { return Number("NumberRegion", s); }
void TTextSink::BeginOuterContour() { Line("BeginOuterContour", {}); }
void TTextSink::BeginHole() { Line("BeginHole", {}); }
std::int32_t TTextSink::NumberContour(std::int32_t s) { return Number("NumberContour", s); }
void TTextSink::WriteContourSide(std::int32_t c, std::uint8_t s, std::uint16_t g) {
  Line("WriteContourSide", {c, s, g});
}
void TTextSink::BeginGroups(std::int32_t n) { Line("BeginGroups", {n}); }
void TTextSink::EndGroups() { Line("EndGroups", {}); }
void TTextSink::WriteGroup(std::int32_t p, const std::string& name) { Line("WriteGroup", {p}, &name); }
std::int32_t TTextSink::NumberGroup(std::int32_t s) { return Number("NumberGroup", s); }
void TTextSink::WriteGroupData(void* d) { Line("WriteGroupData", {}, &DataText(d)); }
void TTextSink::BeginElements(std::int32_t n) { Line("BeginElements", {n}); }
void TTextSink::EndElements() { Line("EndElements", {}); }
void TTextSink::WriteElement(std::int32_t g, const std::string& name) { Line("WriteElement", {g}, &name); }
std::int32_t TTextSink::NumberElement(std::int32_t s) { return Number("NumberElement", s); }
void TTextSink::WriteElementData(void* d) { Line("WriteElementData", {}, &DataText(d)); }
void TTextSink::BeginFillsV1(std::int32_t k, std::int32_t n) { Line("BeginFillsV1", {k, n}); }
void TTextSink::EndFillsV1() { Line("EndFillsV1", {}); }
void TTextSink::BeginFillV1(std::int32_t n) { Line("BeginFillV1", {n}); }
std::int32_t TTextSink::NumberFillV1(std::int32_t s) { return Number("NumberFillV1", s); }
void TTextSink::WriteElementComponent(std::int32_t e) { Line("WriteElementComponent", {e}); }
void TTextSink::WriteFillDataV1(void* d) { Line("WriteFillDataV1", {}, &DataText(d)); }
void TTextSink::BeginChainsV1(std::int32_t n) { Line("BeginChainsV1", {n}); }
void TTextSink::EndChainsV1() { Line("EndChainsV1", {}); }
void TTextSink::BeginChainV1(std::int32_t c, std::int32_t n) { Line("BeginChainV1", {c, n}); }
std::int32_t TTextSink::NumberChainV1(std::int32_t s) { return Number("NumberChainV1", s); }
void TTextSink::WriteChainPointV1(const TIOPoint* p) { Line("WriteChainPointV1", {p->x, p->y}); }
void TTextSink::BeginContourTreeV1() { Line("BeginContourTreeV1", {}); }
void TTextSink::EndContourTreeV1() { Line("EndContourTreeV1", {}); }
void TTextSink::WriteRootRegionV1(std::int32_t f) { Line("WriteRootRegionV1", {f}); }
void TTextSink::WriteRegionV1(std::int32_t f) { Line("WriteRegionV1", {f}); }
void TTextSink::EndRegionV1() { Line("EndRegionV1", {}); }
void TTextSink::BeginHoleV1() { Line("BeginHoleV1", {}); }
void TTextSink::EndHoleV1() { Line("EndHoleV1", {}); }
void TTextSink::WriteContourSideV1(std::int32_t c, std::uint8_t s, std::uint16_t g) {
  Line("WriteContourSideV1", {c, s, g});
}

// ---------------------------------------------------------------------------------------------
// The reader

const TSerialMap::TChain* TSerialMap::Chain(std::int32_t id) const {
  // A linear search where an unknown id gives null. The pointer leads into the vector and goes
  // stale when chains grows.
  for (const TChain& c : chains)
    if (c.id == id) return &c;
  return nullptr;
}

const TSerialMap::TFillRecord* TSerialMap::Fill(std::int32_t id) const {
  for (const TFillRecord& f : fills)
    if (f.id == id) return &f;
  return nullptr;
}

// Joins a contour's sides into one point list. Side 1 takes a chain's points forwards, any other
// side backwards, and the last point is dropped because the next side starts with it: points A B C
// give A B on side 1 and C B on side 0. Unknown and empty chains are passed over, and a chain of
// one point adds nothing.
std::vector<TIOPoint> TSerialMap::Ring(const TContour& contour) const {
  std::vector<TIOPoint> ring;
  for (const TSide& s : contour.sides) {
    const TChain* c = Chain(s.chain);
    if (c == nullptr || c->points.empty()) continue;
    const std::size_t n = c->points.size();
    for (std::size_t i = 0; i + 1 < n; ++i) ring.push_back(c->points[s.side == 1 ? i : n - 1 - i]);
  }
  return ring;
}

namespace {

// One line taken apart. hasText is separate so that an empty quoted text differs from no text.
struct TLine {
  std::string op;
  std::vector<std::int64_t> numbers;
  bool hasText = false;
  std::string text;
};

// Keeps its state on two levels: fSection says which section is open, fPending which record in it
// still waits for its number. Data, components and points are accepted between a record's opening
// and its number. The text, the map and the limits are held by reference and have to outlive the
// reader.
class TReader {
 public:
  TReader(const std::string& text, TSerialMap& out, const TSerialLimits& limits)
      : fText(text), fOut(out), fLimits(limits) {}
  bool Run(std::string& error);

 private:
  enum class TSection { kNone, kAttributes, kObjects, kFills, kChains, kContours, kGroups, kElements, kTree };
  // Returns false so that a check can fail and return in one statement. A later call overwrites
  // the message, so where Args fails inside a longer condition the caller's wording is the one
  // reported.
  bool Fail(const std::string& why) {
    fError = "line " + std::to_string(fLineNumber) + ": " + why;
    return false;
  }
  bool Parse(const std::string& line, TLine& out);
  bool Handle(const TLine& l);
  // Demands the exact number of values. Handle calls it before indexing the numbers, which have no
  // other size check.
  bool Args(const TLine& l, std::size_t n, bool text) {
    if (l.numbers.size() != n || l.hasText != text) return Fail("wrong arguments for " + l.op);
    return true;
  }
  bool Int(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }
  bool Open(TSection s, std::int64_t count);
  bool Record();  // one more record of the open section's count
  bool Close(TSection s);
  // Looks among the ids numbered so far, so a reference can only point backwards. 0 passes where a
  // record may go without its reference, such as an object without a parent.
  bool Known(const std::set<std::int32_t>& ids, std::int64_t id, bool zeroIsNone) {
    return (zeroIsNone && id == 0) || ids.count(static_cast<std::int32_t>(id)) != 0;
  }
  // 0 is refused because it stands for none in references. Ids are unique per set: an attribute
  // and an object may both be 7, two objects may not.
  bool NewId(std::set<std::int32_t>& ids, std::int64_t id) {
    if (!Int(id, 1, INT32_MAX) || !ids.insert(static_cast<std::int32_t>(id)).second)
      return Fail("record id out of range or repeated");
    return true;
  }

  const std::string& fText;
  TSerialMap& fOut;
  const TSerialLimits& fLimits;
  std::string fError;
  std::size_t fLineNumber = 0;
  bool fBegun = false, fEnded = false;
  TSection fSection = TSection::kNone;
  std::int64_t fExpected = 0, fSeen = 0;
  // What the last record opened: 0 none, else the kind waiting for its number line.
  int fPending = 0;
  std::int64_t fPendingItems = 0;  // components or points still allowed
  std::set<std::int32_t> fAttributeIds, fObjectIds, fGroupIds, fElementIds, fFillIds, fChainIds, fContourIds,
      fRegionIds;
  // The older tree: open regions and holes (index into fOut.regions, contour index, hole flag).
  struct TOpen {
    // An index and not a pointer, because fOut.regions reallocates as nested regions are added.
    std::size_t region;
    bool hole;
    std::int32_t contourId;
  };
  std::vector<TOpen> fOpen;
  // The older tree carries no contour ids, so the reader numbers contours 1, 2, 3 as they open.
  std::int32_t fNextContour = 0;
  bool fContourOpen = false;  // a contour of the current region takes sides
};

// Splits a line at single spaces into its op, its numbers and an optional final text. An empty
// line yields an empty op, which Handle rejects. A trailing or doubled space fails, since a number
// or text must follow it.
bool TReader::Parse(const std::string& line, TLine& out) {
  std::size_t i = 0;
  while (i < line.size() && line[i] != ' ') ++i;
  out.op = line.substr(0, i);
  while (i < line.size()) {
    if (line[i] != ' ') return Fail("expected a space");
    ++i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      out.hasText = true;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i >= line.size()) return Fail("broken escape");
          const char e = line[i++];
          // Undoes Quote: n and r become line breaks, and any other escaped character stands for
          // itself, which covers backslash and quote.
          out.text += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
          out.text += c;
        }
      }
      if (!closed || i != line.size()) return Fail("broken text");
      return true;
    }
    std::size_t j = i;
    if (j < line.size() && line[j] == '-') ++j;
    const std::size_t digits = j;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
    // Ten digits are enough for any 32-bit value, and the largest, 9999999999, still fits the 64
    // bits strtoll returns. Narrower ranges are left to Handle.
    if (j == digits || j - digits > 10) return Fail("expected a number");
    out.numbers.push_back(std::strtoll(line.substr(i, j - i).c_str(), nullptr, 10));
    i = j;
  }
  return true;
}

// Sections do not nest and lie between Begin and End. Their order is not tested here; it follows
// from Known, which needs the ids a section refers to.
bool TReader::Open(TSection s, std::int64_t count) {
  if (!fBegun || fEnded || fSection != TSection::kNone) return Fail("section out of place");
  if (!Int(count, 0, fLimits.maxCount)) return Fail("count out of range");
  fSection = s;
  fExpected = count;
  fSeen = 0;
  // 0 means no record is open. The codes are 1 attribute, 2 object, 3 group or element, 4 fill, 5
  // chain and 6 region; the older tree uses fOpen instead.
  fPending = 0;
  return true;
}

// Runs when a record opens. Because the previous one must be numbered by then, back() of a list is
// the record in progress for the lines that follow.
bool TReader::Record() {
  if (fPending != 0) return Fail("a record before the previous one was numbered");
  if (fSeen >= fExpected) return Fail("more records than the section's count");
  ++fSeen;
  return true;
}

// The older tree announces no count, so that comparison is skipped for it; an empty fOpen shows
// that its regions and holes have been closed.
bool TReader::Close(TSection s) {
  if (fSection != s) return Fail("section end out of place");
  if (fPending != 0 || !fOpen.empty()) return Fail("section ends inside a record");
  if (s != TSection::kTree && fSeen != fExpected) return Fail("fewer records than the section's count");
  fSection = TSection::kNone;
  return true;
}

// Dispatches a line in three steps: Begin and End, then the lines that open or close a section,
// then the records of the open section. A record met in a different section falls through to the
// failure at the end. Fill and chain lines of both formats share their sections and target lists.
bool TReader::Handle(const TLine& l) {
  const std::string& op = l.op;
  const auto& n = l.numbers;
  if (op == "Begin") {
    if (fBegun || !Args(l, 1, false) || !Int(n[0], 0, INT32_MAX)) return Fail("bad Begin");
    fBegun = true;
    fOut.version = static_cast<std::int32_t>(n[0]);
    return true;
  }
  if (!fBegun || fEnded) return Fail("record outside Begin and End");
  if (op == "End") {
    if (!Args(l, 0, false) || fSection != TSection::kNone) return Fail("End out of place");
    fEnded = true;
    return true;
  }
  // Sections.
  if (op == "BeginAttributes") return Args(l, 1, false) && Open(TSection::kAttributes, n[0]);
  if (op == "EndAttributes") return Args(l, 0, false) && Close(TSection::kAttributes);
  if (op == "BeginObjects") return Args(l, 1, false) && Open(TSection::kObjects, n[0]);
  if (op == "EndObjects") return Args(l, 0, false) && Close(TSection::kObjects);
  if (op == "BeginGroups") return Args(l, 1, false) && Open(TSection::kGroups, n[0]);
  if (op == "EndGroups") return Args(l, 0, false) && Close(TSection::kGroups);
  if (op == "BeginElements") return Args(l, 1, false) && Open(TSection::kElements, n[0]);
  if (op == "EndElements") return Args(l, 0, false) && Close(TSection::kElements);
  if (op == "BeginFills" || op == "BeginFillsV1") {
    if (!Args(l, 2, false) || !Int(n[0], 1, 2)) return Fail("bad fill section");
    fOut.fillKind = static_cast<std::int32_t>(n[0]);
    return Open(TSection::kFills, n[1]);
  }
  if (op == "EndFills" || op == "EndFillsV1") return Args(l, 0, false) && Close(TSection::kFills);
  if (op == "BeginChains" || op == "BeginChainsV1") return Args(l, 1, false) && Open(TSection::kChains, n[0]);
  if (op == "EndChains" || op == "EndChainsV1") return Args(l, 0, false) && Close(TSection::kChains);
  if (op == "BeginContours") return Args(l, 1, false) && Open(TSection::kContours, n[0]);
  if (op == "EndContours") return Args(l, 0, false) && Close(TSection::kContours);
  // The line has no count of its own, so the general limit is passed in its place.
  if (op == "BeginContourTreeV1") return Args(l, 0, false) && Open(TSection::kTree, fLimits.maxCount);
  if (op == "EndContourTreeV1") return Args(l, 0, false) && Close(TSection::kTree);

  // Attributes.
  if (fSection == TSection::kAttributes) {
    TSerialMap::TAttribute a;
    if (op == "WriteElementAttribute" || op == "WritePlainGroupAttribute" || op == "WriteGroupAttribute" ||
        op == "WriteSoftMaskAttribute") {
      // The number of values matches what TTextSink writes: 3, 0, 5 and 4. A plain group ends up
      // as kind 2 with an empty property list.
      const std::size_t want = op == "WriteElementAttribute"      ? 3
                               : op == "WritePlainGroupAttribute" ? 0
                               : op == "WriteGroupAttribute"      ? 5
                                                                  : 4;
      if (!Args(l, want, true) || !Record()) return false;
      a.kind = op == "WriteElementAttribute"      ? 1
               : op == "WritePlainGroupAttribute" ? 2
               : op == "WriteGroupAttribute"      ? 3
                                                  : 4;
      for (std::int64_t v : n) {
        if (!Int(v, -255, 255)) return Fail("attribute property out of range");
        a.properties.push_back(static_cast<std::int32_t>(v));
      }
      a.name = l.text;
      fOut.attributes.push_back(std::move(a));
      fPending = 1;
      return true;
    }
    if (op == "WriteElementAttributeData" || op == "WriteGroupAttributeData" || op == "WriteSoftMaskAttributeData") {
      // Caller data belongs between a record and its number; a second data line would replace the
      // first.
      if (!Args(l, 0, true) || fPending != 1) return Fail("caller data out of place");
      fOut.attributes.back().data = l.text;
      return true;
    }
    if (op == "NumberAttribute") {
      if (!Args(l, 2, false) || fPending != 1 || !NewId(fAttributeIds, n[1])) return Fail("bad attribute number");
      // n[0] is the writer's serial number and is not kept; later lines refer to the record by
      // n[1].
      fOut.attributes.back().id = static_cast<std::int32_t>(n[1]);
      fPending = 0;
      return true;
    }
  }
  // Objects.
  if (fSection == TSection::kObjects) {
    if (op == "WriteElementObject" || op == "WriteGroupObject" || op == "WriteSoftMaskObject" ||
        op == "WriteHardMaskObject") {
      // A hard mask has a parent but no attribute, so its line is one number shorter and n[1] must
      // not be read for it.
      const bool hard = op == "WriteHardMaskObject";
      if (!Args(l, hard ? 1 : 2, false) || !Record()) return false;
      if (!Known(fObjectIds, n[0], true)) return Fail("unknown parent object");
      if (!hard && !Known(fAttributeIds, n[1], true)) return Fail("unknown attribute");
      TSerialMap::TObject o;
      // Not the numbering of attribute kinds: here 3 is a hard mask and 4 a soft mask, while
      // attributes use 2 and 3 for groups.
      o.kind = op == "WriteElementObject" ? 1 : op == "WriteGroupObject" ? 2 : hard ? 3 : 4;
      o.parent = static_cast<std::int32_t>(n[0]);
      o.attribute = hard ? 0 : static_cast<std::int32_t>(n[1]);
      fOut.objects.push_back(o);
      fPending = 2;
      return true;
    }
    if (op == "NumberObject") {
      if (!Args(l, 2, false) || fPending != 2 || !NewId(fObjectIds, n[1])) return Fail("bad object number");
      fOut.objects.back().id = static_cast<std::int32_t>(n[1]);
      fPending = 0;
      return true;
    }
  }
  // Groups and elements of the older format.
  if (fSection == TSection::kGroups || fSection == TSection::kElements) {
    const bool groups = fSection == TSection::kGroups;
    std::vector<TSerialMap::TNamed>& list = groups ? fOut.groups : fOut.elements;
    if (op == (groups ? "WriteGroup" : "WriteElement")) {
      if (!Args(l, 1, true) || !Record()) return false;
      // Groups and elements both name a group as parent, so the group section has to come before
      // the elements. 0 puts the record at the top level.
      if (!Known(fGroupIds, n[0], true)) return Fail("unknown group");
      TSerialMap::TNamed r;
      r.parent = static_cast<std::int32_t>(n[0]);
      r.name = l.text;
      list.push_back(std::move(r));
      fPending = 3;
      return true;
    }
    if (op == (groups ? "WriteGroupData" : "WriteElementData")) {
      if (!Args(l, 0, true) || fPending != 3) return Fail("caller data out of place");
      list.back().data = l.text;
      return true;
    }
    if (op == (groups ? "NumberGroup" : "NumberElement")) {
      if (!Args(l, 2, false) || fPending != 3 || !NewId(groups ? fGroupIds : fElementIds, n[1]))
        return Fail("bad number");
      list.back().id = static_cast<std::int32_t>(n[1]);
      fPending = 0;
      return true;
    }
  }
  // Fills.
  if (fSection == TSection::kFills) {
    if (op == "BeginFill" || op == "BeginFillV1") {
      if (!Args(l, 1, false) || !Record()) return false;
      if (!Int(n[0], 0, fLimits.maxCount)) return Fail("component count out of range");
      fOut.fills.emplace_back();
      fPending = 4;
      // Counts down with the component lines: after BeginFill 2 a third component fails, and so
      // does NumberFill before the second.
      fPendingItems = n[0];
      return true;
    }
    if (op == "WriteFillComponent" || op == "WriteElementComponent") {
      if (!Args(l, 1, false) || fPending != 4) return Fail("component out of place");
      if (fPendingItems <= 0) return Fail("more components than counted");
      // The line's own name selects the set, objects for the newer format and elements for the
      // older. 0 is refused, as a component has to exist.
      if (!Known(op == "WriteFillComponent" ? fObjectIds : fElementIds, n[0], false)) return Fail("unknown component");
      --fPendingItems;
      fOut.fills.back().components.push_back(static_cast<std::int32_t>(n[0]));
      return true;
    }
    if (op == "WriteFillData" || op == "WriteFillDataV1") {
      if (!Args(l, 0, true) || fPending != 4) return Fail("caller data out of place");
      fOut.fills.back().data = l.text;
      return true;
    }
    if (op == "NumberFill" || op == "NumberFillV1") {
      if (!Args(l, 2, false) || fPending != 4 || fPendingItems != 0 || !NewId(fFillIds, n[1]))
        return Fail("bad fill number");
      fOut.fills.back().id = static_cast<std::int32_t>(n[1]);
      fPending = 0;
      return true;
    }
  }
  // Boundaries.
  if (fSection == TSection::kChains) {
    if (op == "BeginChain" || op == "BeginChainV1") {
      if (!Args(l, 2, false) || !Record()) return false;
      if (!Int(n[0], 0, 1) || !Int(n[1], 0, fLimits.maxCount)) return Fail("bad chain record");
      fOut.chains.emplace_back();
      fOut.chains.back().closed = n[0] != 0;
      fPending = 5;
      fPendingItems = n[1];
      return true;
    }
    if (op == "WriteChainPoint" || op == "WriteChainPointV1") {
      if (!Args(l, 2, false) || fPending != 5) return Fail("point out of place");
      if (fPendingItems <= 0) return Fail("more points than counted");
      // Ten digits can exceed 32 bits, as 4294967296 does, so the range is tested before the casts
      // below.
      if (!Int(n[0], INT32_MIN, INT32_MAX) || !Int(n[1], INT32_MIN, INT32_MAX)) return Fail("point out of range");
      --fPendingItems;
      fOut.chains.back().points.push_back({static_cast<std::int32_t>(n[0]), static_cast<std::int32_t>(n[1])});
      return true;
    }
    if (op == "NumberChain" || op == "NumberChainV1") {
      // The announced points must be in before the chain gets its number, and only then can
      // contour sides refer to it.
      if (!Args(l, 2, false) || fPending != 5 || fPendingItems != 0 || !NewId(fChainIds, n[1]))
        return Fail("bad chain number");
      fOut.chains.back().id = static_cast<std::int32_t>(n[1]);
      fPending = 0;
      return true;
    }
  }
  // The region tree.
  if (fSection == TSection::kContours) {
    if (op == "WriteRootRegion" || op == "WriteRegion") {
      const bool root = op == "WriteRootRegion";
      if (!Args(l, root ? 1 : 2, false) || !Record()) return false;
      if (!root && !Known(fContourIds, n[0], false)) return Fail("unknown parent contour");
      if (!Known(fFillIds, n[root ? 0 : 1], false)) return Fail("unknown fill");
      TSerialMap::TRegion r;
      r.universe = root;
      r.parentContour = root ? 0 : static_cast<std::int32_t>(n[0]);
      r.fill = static_cast<std::int32_t>(n[root ? 0 : 1]);
      fOut.regions.push_back(std::move(r));
      fPending = 6;
      fContourOpen = false;
      return true;
    }
    if (op == "BeginOuterContour" || op == "BeginHole") {
      const bool hole = op == "BeginHole";
      // Contours of a region do not overlap: the previous one must have been ended by its
      // NumberContour line.
      if (!Args(l, 0, false) || fPending != 6 || fContourOpen) return Fail("contour out of place");
      TSerialMap::TRegion& r = fOut.regions.back();
      // The outer contour comes first and once; the universe has none and starts with its holes.
      if (!hole && (r.universe || !r.contours.empty())) return Fail("outer contour out of place");
      if (hole && !r.universe && r.contours.empty()) return Fail("hole before the outer contour");
      if (r.contours.size() >= static_cast<std::size_t>(fLimits.maxCount)) return Fail("too many contours");
      r.contours.emplace_back();
      r.contours.back().hole = hole;
      fContourOpen = true;
      return true;
    }
    if (op == "WriteContourSide") {
      if (!Args(l, 3, false) || fPending != 6 || !fContourOpen) return Fail("side out of place");
      if (!Known(fChainIds, n[0], false) || !Int(n[1], 0, 1) || !Int(n[2], 0, 65535)) return Fail("bad side");
      auto& sides = fOut.regions.back().contours.back().sides;
      // No count announces the sides, so the list is bounded here.
      if (sides.size() >= static_cast<std::size_t>(fLimits.maxCount)) return Fail("too many sides");
      sides.push_back(
          {static_cast<std::int32_t>(n[0]), static_cast<std::int32_t>(n[1]), static_cast<std::int32_t>(n[2])});
      return true;
    }
    if (op == "NumberContour") {
      if (!Args(l, 2, false) || fPending != 6 || !fContourOpen || !NewId(fContourIds, n[1]))
        return Fail("bad contour number");
      fOut.regions.back().contours.back().id = static_cast<std::int32_t>(n[1]);
      fContourOpen = false;
      return true;
    }
    if (op == "NumberRegion") {
      if (!Args(l, 2, false) || fPending != 6 || fContourOpen || !NewId(fRegionIds, n[1]))
        return Fail("bad region number");
      const TSerialMap::TRegion& r = fOut.regions.back();
      // A region may end without contours only if it is the universe; the order enforced above
      // makes the first contour of any other region its outer one.
      if (!r.universe && r.contours.empty()) return Fail("region without outer contour");
      fOut.regions.back().id = static_cast<std::int32_t>(n[1]);
      fPending = 0;
      return true;
    }
  }
  // The older tree nests by opening and closing lines. fOpen holds the path from the root to the
  // innermost open entry, with regions and holes alternating, and takes the place of parent ids
  // and number lines.
  if (fSection == TSection::kTree) {
    if (op == "WriteRootRegionV1" || op == "WriteRegionV1") {
      const bool root = op == "WriteRootRegionV1";
      if (!Args(l, 1, false) || !Known(fFillIds, n[0], false)) return Fail("bad region");
      // The root needs an empty path and any other region a non-empty one; one comparison covers
      // both, and the next test asks for a hole on top.
      if (root != fOpen.empty()) return Fail(root ? "root region inside the tree" : "region outside a hole");
      if (!root && !fOpen.back().hole) return Fail("region outside a hole");
      // Regions and holes both count as a level, so a region in a hole of the root is at depth 3.
      if (fOpen.size() >= static_cast<std::size_t>(fLimits.maxDepth)) return Fail("tree too deep");
      // These lines do not pass through Record, so the number of regions is bounded here.
      if (fOut.regions.size() >= static_cast<std::size_t>(fLimits.maxCount)) return Fail("too many regions");
      TSerialMap::TRegion r;
      r.universe = root;
      r.fill = static_cast<std::int32_t>(n[0]);
      r.parentContour = root ? 0 : fOpen.back().contourId;
      // With no number line in this format, the id is the position in the list plus 1, so the
      // first region gets 1.
      r.id = static_cast<std::int32_t>(fOut.regions.size()) + 1;
      std::int32_t contourId = 0;
      if (!root) {
        // The outer contour has no line of its own here; it opens with the region, and the sides
        // that follow go to it. The root has none and keeps contour id 0.
        r.contours.emplace_back();
        contourId = r.contours.back().id = ++fNextContour;
      }
      fOut.regions.push_back(std::move(r));
      fOpen.push_back({fOut.regions.size() - 1, false, contourId});
      return true;
    }
    if (op == "BeginHoleV1") {
      if (!Args(l, 0, false) || fOpen.empty() || fOpen.back().hole) return Fail("hole out of place");
      if (fOpen.size() >= static_cast<std::size_t>(fLimits.maxDepth)) return Fail("tree too deep");
      TSerialMap::TRegion& r = fOut.regions[fOpen.back().region];
      if (r.contours.size() >= static_cast<std::size_t>(fLimits.maxCount)) return Fail("too many contours");
      r.contours.emplace_back();
      r.contours.back().hole = true;
      const std::int32_t id = r.contours.back().id = ++fNextContour;
      // A hole repeats the index of the region it opens in, so sides find that region from either
      // kind of entry.
      fOpen.push_back({fOpen.back().region, true, id});
      return true;
    }
    if (op == "WriteContourSideV1") {
      if (!Args(l, 3, false) || fOpen.empty()) return Fail("side out of place");
      if (!Known(fChainIds, n[0], false) || !Int(n[1], 0, 1) || !Int(n[2], 0, 65535)) return Fail("bad side");
      TSerialMap::TRegion& r = fOut.regions[fOpen.back().region];
      // A region without contours can only be the root before its first hole, since the others got
      // an outer contour on opening.
      if (r.contours.empty()) return Fail("side of the universe");
      // Takes the newest contour, which relies on sides standing directly after the line that
      // opened it, as WriteTreeV1 writes them.
      auto& sides = r.contours.back().sides;
      if (sides.size() >= static_cast<std::size_t>(fLimits.maxCount)) return Fail("too many sides");
      sides.push_back(
          {static_cast<std::int32_t>(n[0]), static_cast<std::int32_t>(n[1]), static_cast<std::int32_t>(n[2])});
      return true;
    }
    if (op == "EndHoleV1" || op == "EndRegionV1") {
      const bool hole = op == "EndHoleV1";
      // The end must match the innermost open entry, so a region cannot close while a hole in it
      // is open.
      if (!Args(l, 0, false) || fOpen.empty() || fOpen.back().hole != hole) return Fail("end out of place");
      fOpen.pop_back();
      return true;
    }
  }
  // Unknown names and known ones outside their section end here; the name is cut to 64 characters
  // to keep the message short.
  return Fail("unexpected record " + op.substr(0, 64));
}

// Limits are tested before the work they bound: the whole text before the first line, a line
// before it is copied out. For Begin 20 and End, both with a newline, lines start at 0 and 9 and
// the loop stops at 13, so a final newline makes no empty last line.
bool TReader::Run(std::string& error) {
  if (fText.size() > fLimits.maxText) {
    error = "text too long";
    return false;
  }
  std::size_t at = 0;
  while (at < fText.size()) {
    std::size_t end = fText.find('\n', at);
    if (end == std::string::npos) end = fText.size();
    ++fLineNumber;
    if (end - at > fLimits.maxLine) {
      Fail("line too long");
      error = fError;
      return false;
    }
    TLine l;
    if (!Parse(fText.substr(at, end - at), l) || !Handle(l)) {
      error = fError;
      return false;
    }
    at = end + 1;
  }
  // Text that is empty or stops early fails here even if its lines were accepted.
  if (!fEnded) {
    Fail("no End");
    error = fError;
    return false;
  }
  return true;
}

}  // namespace

// Clears out first, so an earlier read does not mix in. On failure out holds whatever had been
// read by then, and the caller should go by the result. error may be null and is left alone on
// success.
bool ReadSerialMap(const std::string& text, TSerialMap& out, std::string* error, const TSerialLimits& limits) {
  out = TSerialMap{};
  std::string why;
  TReader r(text, out, limits);
  const bool ok = r.Run(why);
  if (!ok && error != nullptr) *error = why;
  return ok;
}

}  // namespace GeoMapper
