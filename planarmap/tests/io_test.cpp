// Serialisation of planar maps: serial numbers, the sink's id tables, the call sequence of both
// format generations against committed logs, and reading a written map back to the same map.
#include "io/IndexMap.h"
#include "io/MapWriter.h"
#include "io/TextSink.h"
#include "query/Queries.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

using namespace GeoMapper;
using ADT::TBigInt;
using ADT::TRational;
using pmtest::Ring;

Ring Rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

class TGroupAttr : public TGroupAttribute {
 public:
  bool IsPlain() const override { return false; }
  int GetLocalFlag() const override { return 1; }
  int GetInheritedFlag() const override { return 0; }
  int GetCompositingLevel() const override { return 1; }
  int GetOpacityLevel() const override { return 2; }
  int GetShapeLevel() const override { return 2; }
};

// Names every attribute by a fixed text and attaches caller data to element attributes and
// fills, counting the releases.
class TNamingFactory : public TAttributeFactory {
 public:
  std::map<const void*, std::string> names;
  int released = 0;
  std::string ElementAttributeName(const TElementAttribute* a) override { return names.at(a); }
  std::string GroupAttributeName(const TGroupAttribute* a) override { return names.at(a); }
  void* ElementAttributeData(const TElementAttribute* a) override {
    data.push_back(std::make_unique<std::string>("data of " + names.at(a)));
    return data.back().get();
  }
  void ReleaseElementAttributeData(void*) override { ++released; }
  void* FillData(const TFill* f) override {
    data.push_back(std::make_unique<std::string>("fill of " + std::to_string(f->ElementCount())));
    return data.back().get();
  }
  void ReleaseFillData(void*) override { ++released; }

 private:
  std::vector<std::unique_ptr<std::string>> data;
};

class TNamingFactoryV1 : public TAttributeFactoryV1 {
 public:
  std::map<const void*, std::string> names;
  std::string ElementName(const Input::TElement* e, TIndexMap&) override { return names.at(e->Attribute()); }
  std::string GroupName(const Input::TGroup* g, TIndexMap&) override { return names.at(g->Attribute()); }
};

// Elements A (in group G), B (in G, sharing A's attribute: one attribute record), C at the top.
struct TScene {
  TTransparentElementAttribute a, c;
  TGroupAttr g;
  Input::TStack stack;
  std::unique_ptr<TGraph> graph;
  std::map<const void*, std::string> names{{&a, "A"}, {&c, "C"}, {&g, "G"}};

  explicit TScene(const TGraphOptions* options = nullptr) {
    Input::TGroup* group = stack.GetRoot()->NewGroup(&g, true);
    pmtest::AddRings(group->NewPathElement(&a, true), {Rect(0, 0, 20, 20)});
    pmtest::AddRings(group->NewPathElement(&a, true), {Rect(10, 10, 30, 30)});
    pmtest::AddRings(stack.GetRoot()->NewPathElement(&c, true), {Rect(5, -10, 15, 40), Rect(40, 0, 50, 10)});
    graph = std::make_unique<TGraph>(stack, options);
  }
};

// Twice the area per fill (its element names, sorted) of a map read back.
std::map<std::string, std::int64_t> ReadAreas(const TSerialMap& m) {
  std::map<std::int32_t, std::string> attrName, objectName, elementName;
  for (const auto& a : m.attributes) attrName[a.id] = a.name;
  for (const auto& o : m.objects) objectName[o.id] = attrName[o.attribute];
  for (const auto& e : m.elements) elementName[e.id] = e.name;
  std::map<std::string, std::int64_t> out;
  for (const auto& r : m.regions) {
    if (r.universe) continue;
    const TSerialMap::TFillRecord* f = m.Fill(r.fill);
    EXPECT_NE(f, nullptr);
    if (f == nullptr) continue;
    std::multiset<std::string> names;
    for (std::int32_t c : f->components) names.insert(m.version >= 20 ? objectName[c] : elementName[c]);
    std::string key;
    for (const std::string& n : names) key += n;
    std::int64_t twice = 0;
    for (const auto& contour : r.contours) {
      const std::vector<TIOPoint> ring = m.Ring(contour);
      std::int64_t s = 0;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const TIOPoint& p = ring[i];
        const TIOPoint& q = ring[(i + 1) % ring.size()];
        s += std::int64_t{p.x} * q.y - std::int64_t{q.x} * p.y;
      }
      EXPECT_EQ(s > 0, !contour.hole) << "orientation of a contour read back";
      twice += s;
    }
    out[key] += twice;
  }
  return out;
}

// The same from the map itself, through the contour output.
std::map<std::string, std::int64_t> MapAreas(const TGraph& g, const std::map<const void*, std::string>& names) {
  pmtest::TCollector col;
  g.Output(col);
  std::map<std::string, std::int64_t> out;
  for (const pmtest::TRegion& r : col.regions) {
    if (r.contours.empty()) continue;
    std::multiset<std::string> ns;
    for (const TElementAttribute* a : r.elements) ns.insert(names.at(a));
    std::string key;
    for (const std::string& n : ns) key += n;
    const TRational area = pmtest::RegionArea(r);
    out[key] += TRational::Multiply(area, TRational(TBigInt(2), TBigInt(1))).ToInt();
  }
  return out;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

TEST(IndexMapTest, NumbersPerKindInOrderOfFirstRequest) {
  TIndexMap m;
  int x = 0, y = 0, z = 0;
  EXPECT_EQ(m.IndexOfFill(&x), 1);
  EXPECT_EQ(m.IndexOfFill(&y), 2);
  EXPECT_EQ(m.IndexOfFill(&x), 1);
  EXPECT_EQ(m.IndexOfChain(&x), 1);  // kinds are independent
  EXPECT_EQ(m.IndexOfRegion(nullptr), 0);
  EXPECT_EQ(m.IndexOfRegion(&z), 1);  // the null record took no number
  m.MarkAttribute(&x);
  EXPECT_TRUE(m.IsAttributeMarked(&x));
  EXPECT_TRUE(m.IsMarkedUnindexed(&x));
  EXPECT_EQ(m.IndexOfAttribute(&y), 1);
  EXPECT_EQ(m.IndexOfAttribute(&x), 2);  // a marked attribute takes the next number, not -1
  m.MarkAttribute(&x);
  EXPECT_EQ(m.IndexOfAttribute(&x), 2);  // marking a numbered attribute keeps its number
  EXPECT_FALSE(m.IsAttributeMarked(nullptr));
  m.Clear();
  EXPECT_EQ(m.IndexOfFill(&y), 1);
}

// Every map starts with 16 buckets and doubles once its entries outnumber them (load factor 1).
TEST(IndexMapTest, MapsGrowByPowersOfTwo) {
  TIndexMap m;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(m.BucketCount(k), 16u) << k;
  static char records[40];
  for (int i = 0; i < 16; ++i) m.IndexOfChain(&records[i]);
  EXPECT_EQ(m.BucketCount(5), 16u);
  m.IndexOfChain(&records[16]);
  EXPECT_EQ(m.BucketCount(5), 32u);
  for (int i = 17; i < 33; ++i) m.IndexOfChain(&records[i]);
  EXPECT_EQ(m.BucketCount(5), 64u);
  EXPECT_EQ(m.BucketCount(4), 16u);  // the other maps stay as they were
  EXPECT_EQ(m.IndexOfChain(&records[32]), 33);
}

TEST(IOInterfaceTest, VersionTablesAndMissingIds) {
  TTextSink sink(10);
  EXPECT_EQ(sink.Version(), 10);
  sink.Store(TIOInterface::kFills, 3, 17);
  EXPECT_EQ(sink.Id(TIOInterface::kFills, 3), 17);
  EXPECT_EQ(sink.Id(TIOInterface::kObjects, 0, true), 0);
  try {
    sink.Id(TIOInterface::kChains, 5);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Unable to find key in unordered_map.");
  }
  sink.Store(TIOInterface::kRegions, 1, 2);
  sink.Reset(1, 1, 1);
  EXPECT_THROW(sink.Id(TIOInterface::kFills, 3), std::out_of_range);
  EXPECT_EQ(sink.Id(TIOInterface::kRegions, 1), 2);  // the regions' table keeps its entries
}

TEST(GraphWriteTest, CallLogsMatchTheCommittedOnesAndReadBackToTheSameMap) {
  for (int version : {20, 19}) {
    SCOPED_TRACE(version);
    TScene s;
    TTextSink sink(version);
    std::unique_ptr<TAttributeFactoryBase> factory;
    if (version >= 20) {
      auto f = std::make_unique<TNamingFactory>();
      f->names = s.names;
      factory = std::move(f);
    } else {
      auto f = std::make_unique<TNamingFactoryV1>();
      f->names = s.names;
      factory = std::move(f);
    }
    EXPECT_EQ(s.graph->Write(sink, nullptr, factory.get()), 0);
    const std::string path = std::string(QX_TESTDATA_DIR) + "/planarmap/io/map-v" + std::to_string(version) + ".log";
    if (std::getenv("QX_REGENERATE") != nullptr) std::ofstream(path, std::ios::binary) << sink.Text();
    EXPECT_EQ(sink.Text(), Slurp(path));
    if (version >= 20) {
      // Every caller datum went back to the factory once.
      const auto* f = static_cast<TNamingFactory*>(factory.get());
      EXPECT_EQ(f->released, 2 + static_cast<int>(s.graph->FillPool()->FillList().size()));
    }
    TSerialMap m;
    std::string error;
    ASSERT_TRUE(ReadSerialMap(sink.Text(), m, &error)) << error;
    EXPECT_EQ(m.version, version);
    EXPECT_EQ(static_cast<std::int32_t>(m.regions.size()), s.graph->CountRegions());
    EXPECT_EQ(static_cast<std::int32_t>(m.chains.size()), s.graph->CountBoundaries());
    EXPECT_EQ(ReadAreas(m), MapAreas(*s.graph, s.names));
    if (version >= 20) {
      EXPECT_EQ(m.attributes.size(), 3u);  // A counted and written once for its two elements
      EXPECT_EQ(m.objects.size(), 4u);     // G, its two elements, C
    } else {
      EXPECT_EQ(m.groups.size(), 1u);
      EXPECT_EQ(m.elements.size(), 3u);
    }
  }
}

// A boundary is written once, by its leader, with the largest gap width of its chains on each
// side: a square's boundary is a run of two chains, the gap set on the other chain's sides.
TEST(GraphWriteTest, ContourSidesCarryTheLargestGapOfTheirBoundary) {
  for (int version : {20, 19}) {
    SCOPED_TRACE(version);
    Input::TStack stack;
    TSimpleElementAttribute attribute(false);
    pmtest::AddRings(stack.GetRoot()->NewPathElement(&attribute, true), {Rect(0, 0, 10, 10)});
    TGraph g(stack);
    TIntGraph& map = *const_cast<TIntGraph*>(g.IntGraph());
    std::vector<TRatCutChain*> followers;
    for (TRatCutChain* c = map.Chains().Head(); c != nullptr; c = c->next)
      if (!Query::IsBoundaryLeader(c)) followers.push_back(c);
    ASSERT_EQ(followers.size(), 1u);
    ASSERT_EQ(map.Chains().Count(), 2);
    followers[0]->side[0].gap = 7;
    followers[0]->side[1].gap = 9;
    TTextSink sink(version);
    TAttributeFactory defaults;
    ASSERT_EQ(g.Write(sink, nullptr, &defaults), 0);
    const std::string op = version >= 20 ? "WriteContourSide " : "WriteContourSideV1 ";
    // Side of the leader -> gap written.
    std::map<int, int> gaps;
    std::istringstream lines(sink.Text());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(op, 0) != 0) continue;
      std::istringstream fields(line.substr(op.size()));
      int id = 0, side = 0, gap = 0;
      fields >> id >> side >> gap;
      gaps[side] = gap;
    }
    // The leader's side 1 lies on the face of the other chain's side 1 or side 0.
    const TRatCutChain* leader = followers[0] == map.Chains().Head() ? map.Chains().Head()->next : map.Chains().Head();
    const bool same = leader->Contour(1) == followers[0]->Contour(1);
    EXPECT_EQ(gaps, (std::map<int, int>{{0, same ? 7 : 9}, {1, same ? 9 : 7}}));
  }
}

// An object no fill uses is not written, and its attribute is not counted: the attribute
// section's count is the number of records that follow it, one per attribute of the written
// objects (a shared one once), so a reader that takes the count finds exactly that many.
TEST(GraphWriteTest, TheAttributeCountIsTheRecordsWritten) {
  TScene s;
  TTransparentElementAttribute unused;
  s.stack.GetRoot()->AddPathlessElement(&unused, true);  // covers no region
  s.names[&unused] = "U";
  TGraph g(s.stack);
  TTextSink sink(20);
  TNamingFactory f;
  f.names = s.names;
  g.Write(sink, nullptr, &f);
  const std::string text = sink.Text();
  EXPECT_NE(text.find("BeginAttributes 3\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"U\""), std::string::npos) << "the unused element's attribute was written";
  TSerialMap m;
  std::string error;
  ASSERT_TRUE(ReadSerialMap(text, m, &error)) << error;
  EXPECT_EQ(m.attributes.size(), 3u);
  EXPECT_EQ(m.objects.size(), 4u);
}

// The store's section writers write what the free writers write from its root group.
TEST(GraphWriteTest, TheStoreWritesItsSectionsAsTheWritersDo) {
  TScene s;
  Input::TStackStore& store = *s.stack.Store();
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    TTextSink byStore(20), byWriter(20);
    TIndexMap m1, m2;
    TNamingFactory f1, f2;
    f1.names = f2.names = s.names;
    store.WriteAttributes(byStore, m1, f1, selected);
    store.WriteObjects(byStore, m1, selected);
    WriteAttributes(store.Root(), byWriter, m2, f2, selected);
    WriteObjects(store.Root(), byWriter, m2, selected);
    EXPECT_FALSE(byStore.Text().empty());
    EXPECT_EQ(byStore.Text(), byWriter.Text());
    TTextSink oldStore(19), oldWriter(19);
    TIndexMap m3, m4;
    TNamingFactoryV1 g1, g2;
    g1.names = g2.names = s.names;
    store.WriteGroups(oldStore, m3, g1, selected);
    store.WriteElements(oldStore, m3, g1, selected);
    WriteGroups(store.Root(), oldWriter, m4, g2, selected);
    WriteElements(store.Root(), oldWriter, m4, g2, selected);
    EXPECT_EQ(oldStore.Text(), oldWriter.Text());
  }
}

TEST(GraphWriteTest, ExactMapDefaultNamesBinaryPoolAndEmptyStack) {
  // A kept exact map is not written: the input objects and the fills go out, no chain and no
  // region (the writer reads the integer map only, as the counts and selections do).
  {
    TScene kept(pmtest::ExactMap());
    ASSERT_NE(kept.graph->RatGraph(), nullptr);
    TTextSink ks(20);
    kept.graph->Write(ks, nullptr, nullptr);
    EXPECT_NE(ks.Text().find("BeginContours 0\nEndContours"), std::string::npos) << ks.Text();
    TSerialMap km;
    std::string kerror;
    ASSERT_TRUE(ReadSerialMap(ks.Text(), km, &kerror)) << kerror;
    EXPECT_TRUE(km.chains.empty());
    EXPECT_TRUE(km.regions.empty());
    EXPECT_EQ(km.objects.size(), 4u);
    EXPECT_EQ(km.fills.size(), kept.graph->FillPool()->FillList().size());
  }
  // Default names are addresses, no data.
  TScene exact;
  TTextSink sink(20);
  TAttributeFactory defaults;
  exact.graph->Write(sink, nullptr, &defaults);
  EXPECT_NE(sink.Text().find("\"" + AddressName(&exact.a) + "\""), std::string::npos);
  EXPECT_EQ(sink.Text().find("Data"), std::string::npos);
  TSerialMap m;
  std::string error;
  ASSERT_TRUE(ReadSerialMap(sink.Text(), m, &error)) << error;
  std::map<const void*, std::string> byAddress;
  for (const auto& [p, n] : exact.names) byAddress[p] = AddressName(p);
  EXPECT_EQ(ReadAreas(m), MapAreas(*exact.graph, byAddress));

  // A factory of the other generation gives the default names.
  TTextSink old(19);
  exact.graph->Write(old, nullptr, &defaults);
  EXPECT_NE(old.Text().find("WriteElement 1 \"" + AddressName(&exact.a) + "\""), std::string::npos);

  // The boolean pool writes two fills, the inside one first, without components.
  TExpressionFactory ef;
  Input::TPath* pa = ef.NewPath();
  pmtest::AddRings(pa, {Rect(0, 0, 10, 10)});
  Input::TPath* pb = ef.NewPath();
  pmtest::AddRings(pb, {Rect(5, 5, 15, 15)});
  TGraph boolean(ef.Or(pa, pb));
  TTextSink bs(20);
  boolean.Write(bs, nullptr, nullptr);
  EXPECT_NE(bs.Text().find("BeginFills 2 2\nBeginFill 0\nNumberFill 1 "), std::string::npos) << bs.Text();
  const auto* binary = static_cast<const TBinaryFillPool*>(boolean.FillPool());
  TSerialMap bm;
  ASSERT_TRUE(ReadSerialMap(bs.Text(), bm, &error)) << error;
  ASSERT_EQ(bm.regions.size(), 2u);
  EXPECT_EQ(bm.fills.size(), 2u);
  EXPECT_NE(bm.regions[1].fill, bm.regions[0].fill);
  (void)binary;

  // An empty stack: no attributes, only the universe region.
  Input::TStack empty;
  TGraph eg(empty);
  TTextSink es(20);
  eg.Write(es, nullptr, nullptr);
  EXPECT_NE(es.Text().find("BeginAttributes 0\nEndAttributes\n"), std::string::npos);
  EXPECT_NE(es.Text().find("BeginContours 1\nWriteRootRegion "), std::string::npos);
}

TEST(SerialReaderTest, RefusesBrokenTexts) {
  TScene s;
  TTextSink sink(20);
  s.graph->Write(sink, nullptr, nullptr);
  const std::string good = sink.Text();
  TSerialMap m;
  std::string error;
  ASSERT_TRUE(ReadSerialMap(good, m, &error)) << error;
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {good.substr(0, good.size() / 2), "cut short"},
      {replaced("BeginAttributes 3", "BeginAttributes 2"), "an attribute beyond the count"},
      {replaced("BeginAttributes 3", "BeginAttributes 4"), "fewer attributes than counted"},
      {replaced("BeginObjects 4", "BeginObjects 99999999999"), "a count out of range"},
      {replaced("WriteFillComponent ", "WriteFillComponent 9999"), "an unknown component"},
      {replaced("WriteContourSide ", "WriteContourSide 9999"), "an unknown chain"},
      {replaced("BeginChain 1 5", "BeginChain 1 4"), "a point beyond the count"},
      {replaced("End\n", "End\nBegin 20\n"), "records after End"},
      {replaced("WriteRootRegion", "WriteRootRegion \"x"), "a broken text"},
      {"Begin 20\nBeginAttributes 0\nBeginObjects 0\n", "a section inside another"},
      {"", "no Begin"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadSerialMap(c.text, m, &error)) << c.why;
    EXPECT_FALSE(error.empty()) << c.why;
  }
  // Nesting of the older tree is bounded.
  std::string deep =
      "Begin 19\nBeginFillsV1 1 1\nBeginFillV1 0\nNumberFillV1 1 1\nEndFillsV1\n"
      "BeginContourTreeV1\nWriteRootRegionV1 1\n";
  for (int i = 0; i < 100; ++i) deep += "BeginHoleV1\nWriteRegionV1 1\n";
  TSerialLimits limits;
  limits.maxDepth = 50;
  EXPECT_FALSE(ReadSerialMap(deep, m, &error, limits));
  EXPECT_NE(error.find("deep"), std::string::npos) << error;
}

}  // namespace
