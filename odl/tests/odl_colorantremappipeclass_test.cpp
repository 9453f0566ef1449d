// The colorant-remap pipe: INKREMAP tables of cases (names, books, halftones, attributes and
// simulations of the targets, "$technical" "None" removing a colorant, registration passing,
// knock-outs under Normal and otherwise), image planes, shadings of one 100 % colorant per
// component, defined colours, and a remap that survives a procedure definition passing the
// pipe. The next component records what reaches it as text lines.
#include "odl/odl_colorantremappipeclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "odl/zrm_function.h"
#include "odl/zrm_shading.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"

namespace {

// Points at the ops vector of the Chain built last; its constructor sets it and its destructor
// sets it back to null. With two Chains alive, lines caused by the older one land in the newer
// one's vector, so a test must stop using the older Chain once it builds another.
std::vector<std::string>* gOps = nullptr;
std::string Num(double v) { return OpNumber(v); }
std::string List(const int32_t* colorants, const double* values) { return OpColour(colorants, values); }

// The next component (and the proc stores it makes): every operation that matters as a line.
class Recorder : public ODL_TBase {
 public:
  // The option is set in the constructor so that the sink of a Chain and a store made by
  // RecorderFactory both carry it.
  explicit Recorder(ODL_TEnvironment* env) : ODL_TBase(env) {
    const int32_t all = 8191;
    Option("REGISTER_CC", &all, ODL_TYPE_INT);
  }
  // Does nothing while no Chain is alive, so a Recorder can still be called after gOps has been
  // reset.
  void Add(std::string s) {
    if (gOps) gOps->push_back(std::move(s));
  }
  // A halftone id of this component as the number of the order in which it first answered it:
  // the ids start at a pseudo-random record, so the lines show that order instead.
  std::string HalftoneId(uint32_t id) {
    // Id 0 stands for no halftone and keeps its own text, so it never takes a number from the
    // sequence.
    if (id == 0) return "0";
    auto it = halftoneIds_.find(id);
    // The size is read before the insertion, so the first id becomes 1 and the second 2. Entries
    // are not erased on FlushHalftone: an id that comes back after a flush prints its earlier
    // number.
    if (it == halftoneIds_.end()) it = halftoneIds_.emplace(id, halftoneIds_.size() + 1).first;
    return std::to_string(it->second);
  }
  void DefColorant(int32_t i, const char* kind, const char* name, const ColorantAttributes* a) override {
    ODL_TBase::DefColorant(i, kind, name, a);
    // The attributes are appended only when the pointer is set, as opacity and then kind. So
    // "/PanelA 0,0" shows attributes that arrived as zeros, while "$special/Registration" with
    // nothing behind it shows that null arrived.
    Add("DefColorant " + std::to_string(i) + " " + (kind ? kind : "-") + "/" + (name ? name : "-") +
        (a ? " " + Num(a->opacity) + "," + std::to_string(a->kind) : ""));
  }
  void DefColorantSimulation(int32_t i, const char* sim, const char* const* names, const double* values) override {
    ODL_TBase::DefColorantSimulation(i, sim, names, values);
    std::string s = "Sim " + std::to_string(i) + " " + sim;
    // The name list ends with a null pointer, and values runs parallel to it without an end mark
    // of its own.
    for (int k = 0; names[k]; ++k) s += std::string(" ") + names[k] + "=" + Num(values[k]);
    Add(s);
  }
  void DefHalftone(int32_t i, uint32_t h) override {
    ODL_TBase::DefHalftone(i, h);
    Add("DefHalftone " + std::to_string(i) + " " + HalftoneId(h));
  }
  uint32_t GblDefScreen(const char* name, double f, double a, const char* spot) override {
    const uint32_t id = ODL_TBase::GblDefScreen(name, f, a, spot);
    Add("Screen " + std::string(name ? name : "-") + " " + Num(f) + " " + Num(a) + " -> " + HalftoneId(id));
    return id;
  }
  uint32_t GblDefSampledScreen(double f, double a, int32_t kind, uint32_t w, uint32_t h, const uint16_t* s) override {
    const uint32_t id = ODL_TBase::GblDefSampledScreen(f, a, kind, w, h, s);
    // Only the first sample is printed, which means the block must hold at least one; HtDict puts
    // 77 there so that its blocks can be recognised.
    Add("Sampled " + Num(f) + " " + Num(a) + " " + std::to_string(kind) + " " + std::to_string(w) + "x" +
        std::to_string(h) + " " + std::to_string(s[0]) + " -> " + HalftoneId(id));
    return id;
  }
  uint32_t GblDefThresholds(uint32_t w, uint32_t h, uint32_t w2, uint32_t h2, const uint16_t* t) override {
    const uint32_t id = ODL_TBase::GblDefThresholds(w, h, w2, h2, t);
    Add("Thresholds " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(w2) + "x" +
        std::to_string(h2) + " -> " + HalftoneId(id));
    return id;
  }
  void FlushHalftone(uint32_t h) override {
    ODL_TBase::FlushHalftone(h);
    Add("FlushHalftone " + HalftoneId(h));
  }
  void DefColor(int32_t i, const int32_t* c, const double* v) override {
    ODL_TBase::DefColor(i, c, v);
    Add("DefColor " + std::to_string(i) + " " + List(c, v));
  }
  void SetColor(int32_t n, const int32_t* c, const double* v) override {
    ODL_TBase::SetColor(n, c, v);
    Add("SetColor " + std::to_string(n) + " " + List(c, v));
  }
  void SetIdxColor(int32_t n, int32_t i) override {
    ODL_TBase::SetIdxColor(n, i);
    Add("SetIdxColor " + std::to_string(n) + " " + std::to_string(i));
  }
  void SetShadingColor(ZRMShading* s, const double m[6]) override {
    Add("SetShadingColor");
    ODL_TBase::SetShadingColor(s, m);
  }
  void BlendMode(int32_t mode) override {
    ODL_TBase::BlendMode(mode);
    Add("BlendMode " + std::to_string(mode));
  }
  void OverPrint(int32_t flag) override {
    ODL_TBase::OverPrint(flag);
    Add("OverPrint " + std::to_string(flag));
  }
  // Answers without calling the base class. The value 5 is arbitrary but differs from what a
  // refused image returns, so a test that gets 5 knows the image went through the pipe to this
  // component.
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode*, RequestedDataMode*, const ImageHints*) override {
    Add("ObjectImage " + std::to_string(planes));
    return 5;
  }
  // The four hint fields are printed in the order length, consume, reuse, vector. The returned 9
  // is the object id that must show up again in the matching "FlushObject 1 9" line.
  int32_t ObjectLineart(uint32_t, double, double, LineartHints* h) override {
    Add("ObjectLineart " + std::to_string(h->length) + " " + std::to_string(h->consume) + " " +
        std::to_string(h->reuse) + " " + std::to_string(h->vector));
    return 9;
  }
  void Moveto(double x, double y) override { Add("Moveto " + Num(x) + " " + Num(y)); }
  void Lineto(double x, double y) override { Add("Lineto " + Num(x) + " " + Num(y)); }
  void ClosePath() override { Add("ClosePath"); }
  void Render(int32_t mode) override { Add("Render " + std::to_string(mode)); }
  void FlushObject(int32_t kind, uint32_t id) override {
    Add("FlushObject " + std::to_string(kind) + " " + std::to_string(id));
  }
  void EndGblDefProc(uint32_t id) override {
    ODL_TBase::EndGblDefProc(id);
    Add("EndGblDefProc");
  }

 private:
  // Belongs to one Recorder, so the sink and each store count from 1 on their own; the same number
  // in two lines need not mean the same halftone when a store is involved.
  std::map<uint32_t, size_t> halftoneIds_;
};

// Consumes the reference to the requester that it is handed, so the environment has to be fetched
// before the release. It writes to gOps without a null check and therefore needs a live Chain. The
// "store" line marks the moment at which a proc store comes into being.
ODL_TBase* RecorderFactory(ODL_TBase* requester, VURO_Object*, uint32_t) {
  auto* store = new Recorder(ODL_ContextAddRef(requester->Environment()));
  ODL_ConsumerRelease(requester);
  gOps->push_back("store");
  return ODL_ConsumerAddRef(store);
}

// A halftone Dict of the remap.
struct Ht {
  // Selects which of the other fields count: 1 is a screen of dot shape, frequency and angle, 2 a
  // sampled screen of w by h, 3 thresholds in two blocks of w by h and w2 by h2.
  int32_t mode;
  const char* dot = nullptr;
  double frequency = 0, angle = 0;
  int32_t accuracy = 0, w = 0, h = 0, w2 = 0, h2 = 0;
  bool samples = false;
};
// Builds a new Dict that the caller has to hand on or destroy. The numeric keys are written even
// when they are zero, but DOTSHAPE and SAMPLES only when given, which lets a test produce a screen
// that the build must reject.
VURO_Object* HtDict(const Ht& h) {
  VURO_Object* d = VURO_New(VURO_DictClass());
  VURO_DiPutIntStringKey(d, h.mode, "HTMODE");
  if (h.dot) VURO_DiPutStringKey(d, h.dot, kVURO_StringCopy, "DOTSHAPE");
  VURO_DiPutDoubleStringKey(d, h.frequency, "FREQUENCY");
  VURO_DiPutDoubleStringKey(d, h.angle, "ANGLE");
  VURO_DiPutIntStringKey(d, h.accuracy, "ACCURACY");
  VURO_DiPutIntStringKey(d, h.w, "WIDTH");
  VURO_DiPutIntStringKey(d, h.h, "HEIGHT");
  VURO_DiPutIntStringKey(d, h.w2, "WIDTH2");
  VURO_DiPutIntStringKey(d, h.h2, "HEIGHT2");
  if (h.samples) {
    // Both blocks lie one after the other: 4x4 and 2x2 need 16 + 4 = 20 samples. The minimum of 1
    // keeps the write to the first element valid when all sizes are zero.
    const size_t n = size_t(std::max(1, h.w * h.h + h.w2 * h.h2));
    auto* block = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
    block[0] = 77;
    VURO_DiPutStringKey(d, block, kVURO_PtrCopy, "SAMPLES");
  }
  return d;
}

// One row of the table, filled by position in the tests, so inserting or reordering a field
// changes the meaning of the existing rows without a compile error in many cases.
struct Entry {
  const char* from;
  const char* fromGroup;
  const char* to;
  const char* toGroup;
  // The target halftone comes before the source halftone, although the names come in the order
  // from, to. A row with only a source halftone is therefore written with an empty pair of braces
  // first.
  std::optional<Ht> toHt = std::nullopt;
  std::optional<Ht> fromHt = std::nullopt;
  // May hold fewer numbers than there are components: {10, 20} is expected downstream as Cyan=10
  // Magenta=20 Yellow=0 Black=0. If one of cmyk and rgb is given, both simulations are expected,
  // the other one as zeros; if both are empty, none is sent.
  std::vector<double> cmyk = {};
  std::vector<double> rgb = {};
  bool attrs = false;
  int32_t kind = 0;
  double opacity = 0;
};

// The INKREMAP Dict of a table; `leave` names an Array left out.
VURO_Object* Remap(const std::vector<Entry>& entries, const char* leave = nullptr) {
  // The position of a key is the index of its Array below, so the two must change together: 6 and
  // 7 are filled by the loop over cmyk and rgb, and 8 takes the attributes.
  static const char* const kKeys[] = {"FROMINKS", "FROMGROUP",   "TOINKS",     "TOGROUP", "TOHT",
                                      "FROMHT",   "TOCMYKSIMUL", "TORGBSIMUL", "INKATTRS"};
  VURO_Object* arrays[9];
  for (auto& a : arrays) a = VURO_New(VURO_ArrayClass());
  // Each row has to add exactly one element to each of the nine Arrays, even when it has nothing
  // to say there, because the Arrays are parallel and one skipped element would shift the later
  // rows.
  for (const Entry& e : entries) {
    VURO_ArPutStringCopyAt(arrays[0], e.from, -2);
    VURO_ArPutStringCopyAt(arrays[1], e.fromGroup, -2);
    VURO_ArPutStringCopyAt(arrays[2], e.to, -2);
    VURO_ArPutStringCopyAt(arrays[3], e.toGroup, -2);
    if (e.toHt)
      VURO_ArPutObjectCopyAt(arrays[4], HtDict(*e.toHt), -2);
    else
      VURO_ArPutAt(arrays[4], nullptr, kVURO_Null, -2);
    // An absent source halftone is put as a null object, whereas an absent target halftone above
    // is put as a null value; the build has to accept both forms.
    VURO_ArPutObjectCopyAt(arrays[5], e.fromHt ? HtDict(*e.fromHt) : nullptr, -2);
    for (int k = 0; k < 2; ++k) {
      VURO_Object* sim = VURO_New(VURO_ArrayClass());
      for (double v : k == 0 ? e.cmyk : e.rgb) VURO_ArPutDoubleAt(sim, v, -2);
      VURO_ArPutObjectCopyAt(arrays[6 + k], sim, -2);
    }
    // The element is an Array of kind and then opacity, the reverse of the order in the recorded
    // lines. A row without attributes puts the integer 0 in place of the Array, which the build
    // must take as no attributes and not as a wrong type.
    if (e.attrs) {
      VURO_Object* a = VURO_New(VURO_ArrayClass());
      VURO_ArPutIntAt(a, e.kind, -2);
      VURO_ArPutDoubleAt(a, e.opacity, -2);
      VURO_ArPutObjectCopyAt(arrays[8], a, -2);
    } else {
      VURO_ArPutIntAt(arrays[8], 0, -2);
    }
  }
  VURO_Object* dict = VURO_New(VURO_DictClass());
  for (int k = 0; k < 9; ++k) {
    // An Array that is left out never reaches the Dict, so nobody else would destroy it.
    if (leave && std::strcmp(leave, kKeys[k]) == 0)
      VURO_Destruct(arrays[k]);
    else
      VURO_DiPutStringKey(dict, arrays[k], kVURO_ObjectCopy, kKeys[k]);
  }
  return dict;
}

// A pipe linked to a recording sink, with the environment both share. The struct holds one
// reference of its own to each of the three. Since ops is a member, it outlives the body of the
// destructor, and lines written during the releases still have a place to go.
struct Chain {
  std::vector<std::string> ops;
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  Recorder* sink;
  ODL_TPipeColorantRemap* pipe;
  // Follows the order of a real job: prepare the environment, register "rec" so that GblDefProc
  // can find it, create the pipe, set the table, link, begin the job. The remap is handed over as
  // OBJECT_GIVEN, so callers must not destroy it.
  explicit Chain(VURO_Object* remap = nullptr) {
    gOps = &ops;
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    ODL_TDuoRegistry* registry = env->GetDuoRegistry();
    registry->RegisterFactory("rec", RecorderFactory);
    ODL_RegistryRelease(registry);
    sink = static_cast<Recorder*>(ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(env))));
    pipe = ODL_TPipeColorantRemap_Create(ODL_ContextAddRef(env));
    if (remap) pipe->Option("INKREMAP", remap, ODL_TYPE_OBJECT_GIVEN);
    // The pipe gets a reference of its own, so the sink stays valid for the test whatever the pipe
    // does with its link.
    pipe->Link(ODL_ConsumerAddRef(sink));
    pipe->JobStructure(ODL_BEGINJOB, nullptr, 0);
    // Drops the lines of the set-up, among them the definitions of target halftones, so that a
    // test sees only what it causes itself. Their numbers stay taken, though: a later "DefHalftone
    // 3 1" refers to a screen defined before this point.
    ops.clear();
  }
  ~Chain() {
    // The pipe goes first and gOps is reset last, so whatever the release sends to the sink still
    // finds both a sink and a vector.
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
    gOps = nullptr;
  }
  // Defines colorant `index` upstream (with a screen when given) and sets colour 1 to it.
  void Use(int32_t index, const char* book, const char* name, double value, const Ht* screen = nullptr) {
    // The order matters to the expected lines: the colorant must be known before a halftone can be
    // attached to it, and SetColor comes last because it is the call that maps with name, book and
    // halftone all in place.
    pipe->DefColorant(index, book, name, nullptr);
    if (screen) {
      uint32_t h = 0;
      if (screen->mode == 1) h = pipe->GblDefScreen(screen->dot, screen->frequency, screen->angle, nullptr);
      if (screen->mode == 3) {
        // All thresholds are 1, while the table's block starts with 77 and goes on with zeros. The
        // two are still expected to match, so the sizes decide and not the contents.
        std::vector<uint16_t> t(size_t(screen->w * screen->h + screen->w2 * screen->h2), 1);
        h = pipe->GblDefThresholds(screen->w, screen->h, screen->w2, screen->h2, t.data());
      }
      // A mode other than 1 or 3 arrives here with id 0, since only those two are defined
      // upstream.
      pipe->DefHalftone(index, h);
    }
    // Colorant lists end with index 0, so 0 can't be used as the index of a colorant in these
    // tests.
    const int32_t colorants[2] = {index, 0};
    const double values[2] = {value, 0};
    pipe->SetColor(1, colorants, values);
  }
  std::string Ops() const {
    std::string s;
    for (const std::string& op : ops) s += op + "\n";
    return s;
  }
};

// Five rows make four entries, because the fourth repeats the key of the first; hence the 4 in the
// tests. The empty source group of SpotB matches whatever book the colorant has, while SpotA maps
// only from BookA. The order matters as well: a test below inserts a faulty row at index 2 and
// counts the rows before it.
const std::vector<Entry>& Table() {
  static const std::vector<Entry> table = {
      {"SpotA", "BookA", "PanelA", "", {}, {}, {0, 50, 100, 0}, {100, 50, 0}},
      {"SpotB", "", "Target B", "BookT", {}, {}, {}, {}, true, 1, 0.5},
      {"Kill", "X", "None", "$technical"},
      {"SpotA", "BookA", "Other", ""},  // equal key: the first entry counts
      {"Short", "S", "Brief", "", {}, {}, {10, 20}, {}},
  };
  return table;
}

}  // namespace

TEST(ColorantRemapPipe, ColoursOfATable) {
  struct Case {
    const char* book;
    const char* name;
    double value;
    const char* downstream;
    const char* message;  // expected in the log, or null for none
  } cases[] = {
      {"BookA", "SpotA", 80,
       "DefColorant 7 /PanelA 0,0\nSim 7 process Cyan=0 Magenta=50 Yellow=100 Black=0\n"
       "Sim 7 $display Red=100 Green=50 Blue=0\nSetColor 1 7:80\n",
       nullptr},
      {"BookA", "spota", 30,
       "DefColorant 7 /PanelA 0,0\nSim 7 process Cyan=0 Magenta=50 Yellow=100 Black=0\n"
       "Sim 7 $display Red=100 Green=50 Blue=0\nSetColor 1 7:30\n",
       nullptr},
      {"Any", "SpotB", 40, "DefColorant 7 BookT/Target B 0.5,1\nSetColor 1 7:40\n", nullptr},
      {"S", "Short", 40,
       "DefColorant 7 /Brief 0,0\nSim 7 process Cyan=10 Magenta=20 Yellow=0 Black=0\n"
       "Sim 7 $display Red=0 Green=0 Blue=0\nSetColor 1 7:40\n",
       nullptr},
      {"$special", "Registration", 60, "DefColorant 7 $special/Registration\nSetColor 1 7:60\n", nullptr},
      {"$SPECIAL", "registration", 60, "DefColorant 7 $special/Registration\nSetColor 1 7:60\n", nullptr},
      {"$technical", "None", 60, "DefColorant 7 $technical/None\nSetColor 1 7:60\n", nullptr},
      // Removed by the table, unknown at 0 % (silent) and at 5 % (reported): a knock-out.
      {"X", "Kill", 60, "DefColorant 7 $special/Registration\nSetColor 1 7:0\n", nullptr},
      {"Z", "Unknown", 0, "DefColorant 7 $special/Registration\nSetColor 1 7:0\n", nullptr},
      {"Z", "Unknown", 5, "DefColorant 7 $special/Registration\nSetColor 1 7:0\n",
       "Failed to map colorant <Unknown>/<Z>"},
      {"BookB", "SpotA", 5, "DefColorant 7 $special/Registration\nSetColor 1 7:0\n",
       "Failed to map colorant <SpotA>/<BookB>"},
  };
  // Each case gets a fresh Chain, so neither a colorant definition nor a fallback left by one case
  // can influence the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.book) + "/" + c.name);
    Chain chain(Remap(Table()));
    MessageLog log(chain.env);
    EXPECT_EQ(chain.pipe->RemapEntries(), 4u);
    chain.Use(7, c.book, c.name, c.value);
    EXPECT_EQ(chain.Ops(), c.downstream);
    // Checks silence as well as the report: Kill at 60 % is removed on purpose and Unknown at 0 %
    // would print nothing, so neither may be logged.
    EXPECT_EQ(log.Has("Failed to map colorant"), c.message != nullptr);
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message));
    }
  }
}

TEST(ColorantRemapPipe, KnockOutsFollowBlendModeAndOverprint) {
  Chain chain(Remap(Table()));
  // Leaves colour 1 in its fallback, Registration at 0 %. The rest of the test watches how this
  // pending fallback is sent again when the state changes.
  chain.Use(7, "X", "Kill", 60);
  chain.ops.clear();
  // A blend mode other than Normal paints nothing: the fallback is sent again as None.
  chain.pipe->BlendMode(ODL_BM_MULTIPLY);
  EXPECT_EQ(chain.Ops(), "BlendMode 1\nDefColorant 7 $technical/None\nSetColor 1 7:0\n");
  chain.ops.clear();
  chain.pipe->BlendMode(ODL_BM_MULTIPLY);  // the same mode: nothing
  EXPECT_EQ(chain.Ops(), "");
  chain.pipe->BlendMode(ODL_BM_NORMAL);
  // Overprint alone is enough to turn the knock-out into None, even though the blend mode is
  // Normal again.
  chain.pipe->OverPrint(1);
  EXPECT_EQ(chain.Ops(),
            "BlendMode 0\nDefColorant 7 $special/Registration\nSetColor 1 7:0\n"
            "OverPrint 1\nDefColorant 7 $technical/None\nSetColor 1 7:0\n");
  // After a SetColor that maps the fallback is no longer active.
  chain.Use(8, "BookA", "SpotA", 10);
  chain.ops.clear();
  chain.pipe->OverPrint(0);
  EXPECT_EQ(chain.Ops(), "OverPrint 0\n");

  // The options tell the state the consumer starts with and send nothing.
  Chain other(Remap(Table()));
  // Building a second Chain has moved gOps to it, so the first one is not used from here on. The
  // two option names are given in different case on purpose, as both must be recognised.
  const int32_t multiply = ODL_BM_MULTIPLY, one = 1;
  other.pipe->Option("blendmode", &multiply, ODL_TYPE_INT);
  other.pipe->BlendMode(ODL_BM_MULTIPLY);
  EXPECT_EQ(other.Ops(), "");
  other.Use(7, "X", "Kill", 60);
  EXPECT_EQ(other.Ops(), "DefColorant 7 $technical/None\nSetColor 1 7:0\n");
  other.pipe->Option("OVERPRINT", &one, ODL_TYPE_BOOLEAN);
  // The option has already set this state, so the call must send neither "OverPrint 1" nor the
  // fallback again; the two lines expected are those of the Use before.
  other.pipe->OverPrint(1);
  EXPECT_EQ(other.Ops(), "DefColorant 7 $technical/None\nSetColor 1 7:0\n");
}

TEST(ColorantRemapPipe, HalftonesOfSourcesAndTargets) {
  const Ht round{1, "Round", 150, 45};
  const Ht none{1, "None", 100, 0};
  const Ht thresholds{3, nullptr, 0, 0, 0, 4, 4, 2, 2, true};
  const Ht sampled{2, nullptr, 120, 15, 3, 8, 8, 0, 0, true};
  // All four rows share name and book and differ only in the source halftone, which is thus part
  // of the key: they count as four entries, not as duplicates. The build numbers the target
  // halftones in row order, Ellipse as 1 and the sampled one as 2.
  std::vector<Entry> table = {
      {"Spot", "B", "Plain", "T"},                                      // no halftone
      {"Spot", "B", "Rounded", "T", Ht{1, "Ellipse", 133, 30}, round},  // a screen
      {"Spot", "B", "Dotless", "T", {}, none},                          // "None" as the empty name
      {"Spot", "B", "Stochastic", "T", sampled, thresholds},
  };
  Chain chain(Remap(table));
  // The target halftones were defined on the next component at the build.
  ASSERT_EQ(chain.pipe->RemapEntries(), 4u);
  struct Case {
    const Ht* screen;
    const char* downstream;
  } cases[] = {
      {nullptr, "DefColorant 3 T/Plain 0,0\nSetColor 1 3:50\n"},
      // DefHalftone maps the colorant at once, SetColor again.
      {&round,
       "DefColorant 3 T/Rounded 0,0\nDefHalftone 3 1\nDefColorant 3 T/Rounded 0,0\nDefHalftone 3 1\n"
       "SetColor 1 3:50\n"},
      {&none, "DefColorant 3 T/Dotless 0,0\nDefColorant 3 T/Dotless 0,0\nSetColor 1 3:50\n"},
      {&thresholds,
       "DefColorant 3 T/Stochastic 0,0\nDefHalftone 3 2\nDefColorant 3 T/Stochastic 0,0\n"
       "DefHalftone 3 2\nSetColor 1 3:50\n"},
  };
  for (const Case& c : cases) {
    chain.ops.clear();
    chain.Use(3, "B", "Spot", 50, c.screen);
    EXPECT_EQ(chain.Ops(), c.downstream);
  }
  // Frequencies within 0.00005 are the same screen; 0.1 apart are not.
  chain.ops.clear();
  // Differs from the table by 0.00003, inside the tolerance, and also spells the dot shape in
  // lower case, which must not matter.
  const Ht near{1, "round", 150.00003, 45};
  chain.Use(3, "B", "Spot", 50, &near);
  EXPECT_EQ(chain.Ops(),
            "DefColorant 3 T/Rounded 0,0\nDefHalftone 3 1\nDefColorant 3 T/Rounded 0,0\nDefHalftone 3 1\n"
            "SetColor 1 3:50\n");
  chain.ops.clear();
  // A halftone that fits no row does not fall back to the row without one, so the result is a
  // knock-out and not "Plain". DefHalftone sends nothing when it finds no row, which is why the
  // lines appear only once here.
  const Ht far{1, "Round", 150.1, 45};
  MessageLog log(chain.env);
  chain.Use(3, "B", "Spot", 50, &far);
  EXPECT_EQ(chain.Ops(), "DefColorant 3 $special/Registration\nSetColor 1 3:0\n");
  EXPECT_TRUE(log.Has("Failed to map colorant <Spot>/<B>"));

  // "ENDJOB" flushes the target halftones downstream; afterwards nothing maps.
  chain.ops.clear();
  chain.pipe->JobStructure(ODL_ENDJOB, nullptr, 0);
  // Two lines are all there is, since Recorder does not override JobStructure and only the two
  // rows with a target halftone have something to flush.
  EXPECT_EQ(chain.ops.size(), 2u);
  EXPECT_EQ(chain.ops[0], "FlushHalftone 1");
  EXPECT_EQ(chain.ops[1], "FlushHalftone 2");
  EXPECT_EQ(chain.pipe->RemapEntries(), 0u);
  chain.ops.clear();
  chain.Use(3, "B", "Spot", 50);
  EXPECT_EQ(chain.Ops(), "DefColorant 3 $special/Registration\nSetColor 1 3:0\n");
}

TEST(ColorantRemapPipe, BuildsAndFailures) {
  // Given before Link: built at Link; given again: the whole table replaced.
  Chain chain;
  EXPECT_EQ(chain.pipe->RemapEntries(), 0u);
  auto* pipe = ODL_TPipeColorantRemap_Create(ODL_ContextAddRef(chain.env));
  pipe->Option("INKREMAP", Remap(Table()), ODL_TYPE_OBJECT_GIVEN);
  // Still zero because the build defines halftones on the next component, and before Link there is
  // none.
  EXPECT_EQ(pipe->RemapEntries(), 0u);
  pipe->Link(ODL_ConsumerAddRef(chain.sink));
  EXPECT_EQ(pipe->RemapEntries(), 4u);
  VURO_Object* lent = Remap({{"One", "B", "Uno", ""}});
  pipe->Option("INKREMAP", lent, ODL_TYPE_OBJECT);
  VURO_Destruct(lent);  // a lent Dict is copied
  // Going from 4 to 1 shows that a linked pipe rebuilds at once and replaces the old entries
  // instead of adding to them.
  EXPECT_EQ(pipe->RemapEntries(), 1u);
  ODL_ConsumerRelease(pipe);

  // A missing Array or a value of the wrong type fails; entries read before stay.
  for (const char* key : {"FROMINKS", "TOHT", "INKATTRS", "TORGBSIMUL"}) {
    Chain c;
    MessageLog log(c.env);
    // The table is set through Option after the log exists. Passed to the constructor of Chain, it
    // would be built during Link, before anything could catch the message.
    c.pipe->Option("INKREMAP", Remap(Table(), key), ODL_TYPE_OBJECT_GIVEN);
    EXPECT_TRUE(log.Has("Creation of colorant remap failed.")) << key;
    EXPECT_EQ(c.pipe->RemapEntries(), 0u) << key;
  }
  std::vector<Entry> bad = Table();
  // The row lands behind SpotA and SpotB, so the build has read two entries when it fails; this is
  // the 2 expected below.
  bad.insert(bad.begin() + 2, Entry{"Bad", "B", "X", "", {}, Ht{1, nullptr, 1, 2}});  // a screen without DOTSHAPE
  Chain c;
  MessageLog log(c.env);
  c.pipe->Option("INKREMAP", Remap(bad), ODL_TYPE_OBJECT_GIVEN);
  EXPECT_TRUE(log.Has("Creation of colorant remap failed."));
  EXPECT_EQ(c.pipe->RemapEntries(), 2u);
  // Not a Dict.
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  c.pipe->Option("INKREMAP", array, ODL_TYPE_OBJECT_GIVEN);
  // The value is turned down before the current table is touched, so the two entries from the
  // failed build are still there.
  EXPECT_EQ(c.pipe->RemapEntries(), 2u);
  // DefHalftone of a colorant the pipe does not know.
  c.pipe->DefHalftone(40, 1);
  EXPECT_TRUE(log.Has("Failed to map colorant with index 40"));
}

TEST(ColorantRemapPipe, ImagePlanes) {
  const uint32_t colours[2] = {1, 2};
  // The first number is the height and the second the width, as the rectangle below shows: with
  // the matrix in m it runs from x = 100 to 100 + 2 * 20 = 140 and from y = 200 to 200 + 3 * 10 =
  // 230.
  OfferedDataMode o{10, 20, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, colours};
  RequestedDataMode r = ODL_DefaultRequestedMode(o);
  const double m[6] = {2, 0, 0, 3, 100, 200};
  auto set = [](Chain& c, int32_t number, int32_t colorant, const char* book, const char* name) {
    c.pipe->DefColorant(colorant, book, name, nullptr);
    const int32_t list[2] = {colorant, 0};
    const double full[2] = {100, 0};
    c.pipe->SetColor(number, list, full);
  };
  {
    // One plane keeps its colorant: both colours are sent and the image goes on.
    Chain c(Remap(Table()));
    set(c, 1, 4, "BookA", "SpotA");
    set(c, 2, 5, "X", "Kill");
    c.ops.clear();
    EXPECT_EQ(c.pipe->ObjectImage(1, "i", ODL_SINGLE_TONE, m, 2, 0, 0, &o, &r, nullptr), 5);
    // The removed plane goes out as None although the mode is Normal: the other plane still
    // paints, and Registration at 0 % would knock that out too.
    EXPECT_EQ(c.Ops(),
              "DefColorant 4 /PanelA 0,0\nSim 4 process Cyan=0 Magenta=50 Yellow=100 Black=0\n"
              "Sim 4 $display Red=100 Green=50 Blue=0\nSetColor 1 4:100\n"
              "DefColorant 5 $technical/None\nSetColor 2 5:0\nObjectImage 2\n");
  }
  {
    // No plane keeps anything, no alpha: the image's rectangle knocks out in Registration 0 %.
    Chain c(Remap(Table()));
    set(c, 1, 4, "X", "Kill");
    o.colorIndex = colours;
    c.ops.clear();
    // With one plane only the first entry of colours is used. The image counts as refused because
    // the rectangle has already done its work, so the caller must not send image data.
    EXPECT_EQ(c.pipe->ObjectImage(1, "i", ODL_SINGLE_TONE, m, 1, 0, 0, &o, &r, nullptr), ODL_RefuseImage);
    EXPECT_EQ(c.Ops(),
              "DefColorant 4 $technical/None\nSetColor 1 4:0\nDefColorant 4 $special/Registration\nSetColor 1 4:0\n"
              "ObjectLineart 4 2 1 1\nMoveto 100 200\nLineto 140 200\nLineto 140 230\nLineto 100 230\nClosePath\n"
              "Render 2\nFlushObject 1 9\n");
    // With alpha the image itself knocks out; under Multiply it is refused without a rectangle.
    OfferedDataMode alpha = o;
    alpha.alpha = ODL_ALPHA_NORMAL;
    c.ops.clear();
    // The second plane is the alpha channel, which is why colour 2 need not be set in this Chain.
    // The image has to go on here because its alpha, not its rectangle, decides where it knocks
    // out.
    EXPECT_EQ(c.pipe->ObjectImage(1, "i", ODL_SINGLE_TONE, m, 2, 0, 0, &alpha, &r, nullptr), 5);
    EXPECT_EQ(c.ops.back(), "ObjectImage 2");
    c.pipe->BlendMode(ODL_BM_MULTIPLY);
    c.ops.clear();
    EXPECT_EQ(c.pipe->ObjectImage(1, "i", ODL_SINGLE_TONE, m, 1, 0, 0, &o, &r, nullptr), ODL_RefuseImage);
    EXPECT_EQ(c.Ops(), "DefColorant 4 $technical/None\nSetColor 1 4:0\n");
    // Masks pass unchanged.
    c.ops.clear();
    EXPECT_EQ(c.pipe->ObjectImage(1, "i", ODL_IMAGE_MASK, m, 1, 0, 0, &o, &r, nullptr), 5);
    EXPECT_EQ(c.Ops(), "ObjectImage 1\n");
  }
}

TEST(ColorantRemapPipe, ShadingsOfOneFullColorantPerComponent) {
  // Makes a new axial shading with two components, one function giving both outputs. Component 1
  // is described by colour 1 and component 2 by colour 2. The reference added here goes along with
  // the call; the tests keep no pointer and release nothing.
  auto shading = [] {
    const double domain[2] = {0, 1}, c0[2] = {0, 0}, c1[2] = {1, 1}, coords[6] = {0, 0, 1, 0, 0, 0};
    ZRMFunction* f = new ZRMExponentialFunction(1, 2, domain, c0, c1);
    return ZRM_ShadingAddRef(new ZRMAxialShading(2, coords, &f, 1));
  };
  auto set = [](Chain& c, int32_t number, int32_t colorant, double value) {
    const int32_t list[2] = {colorant, 0};
    const double v[2] = {value, 0};
    c.pipe->SetColor(number, list, v);
  };
  const double m[6] = {1, 0, 0, 1, 0, 0};
  {
    Chain c(Remap(Table()));
    c.pipe->DefColorant(4, "BookA", "SpotA", nullptr);
    c.pipe->DefColorant(5, "Any", "SpotB", nullptr);
    set(c, 1, 4, 100);
    set(c, 2, 5, 100);
    c.ops.clear();
    c.pipe->SetShadingColor(shading(), m);
    // Both colours are sent with the same full colorant list, each with 100 for its own component
    // and 0 for the other, and the definitions of all colorants come before the first SetColor.
    EXPECT_EQ(c.Ops(),
              "DefColorant 4 /PanelA 0,0\nSim 4 process Cyan=0 Magenta=50 Yellow=100 Black=0\n"
              "Sim 4 $display Red=100 Green=50 Blue=0\nDefColorant 5 BookT/Target B 0.5,1\n"
              "SetColor 1 4:100 5:0\nSetColor 2 4:0 5:100\nSetShadingColor\n");
  }
  {
    // Not one 100 % colorant per component: reported, forwarded unchanged.
    Chain c(Remap(Table()));
    MessageLog log(c.env);
    // Breaks the rule twice: both components use colorant 4, and the second one has it at 50 %.
    c.pipe->DefColorant(4, "BookA", "SpotA", nullptr);
    set(c, 1, 4, 100);
    set(c, 2, 4, 50);
    c.ops.clear();
    c.pipe->SetShadingColor(shading(), m);
    EXPECT_TRUE(log.Has("There's something wrong with setting up color for shading pattern."));
    EXPECT_EQ(c.ops.back(), "SetShadingColor");
  }
  {
    // Every component removed: a knock-out instead of the shading under Normal; the shading
    // (painting nothing) under Multiply.
    Chain c(Remap(Table()));
    c.pipe->DefColorant(4, "X", "Kill", nullptr);
    c.pipe->DefColorant(5, "X", "Kill", nullptr);
    set(c, 1, 4, 100);
    set(c, 2, 5, 100);
    c.ops.clear();
    c.pipe->SetShadingColor(shading(), m);
    // Both components are first sent as None. As nothing is left to paint, the colorant of the
    // first component is then turned into Registration at 0 % on colour 1, and no
    // "SetShadingColor" line follows.
    EXPECT_EQ(c.Ops(),
              "DefColorant 4 $technical/None\nDefColorant 5 $technical/None\nSetColor 1 4:100 5:0\n"
              "SetColor 2 4:0 5:100\nDefColorant 4 $special/Registration\nSetColor 1 4:0\n");
    c.pipe->BlendMode(ODL_BM_MULTIPLY);
    set(c, 1, 4, 100);
    set(c, 2, 5, 100);
    c.ops.clear();
    c.pipe->SetShadingColor(shading(), m);
    EXPECT_EQ(c.ops.back(), "SetShadingColor");
  }
}

TEST(ColorantRemapPipe, DefinedColoursAreRemapped) {
  Chain c(Remap(Table()));
  c.pipe->DefColorant(4, "BookA", "SpotA", nullptr);
  c.pipe->DefColorant(5, "X", "Kill", nullptr);
  const int32_t both[3] = {4, 5, 0};
  const double values[3] = {40, 60, 0};
  c.ops.clear();
  c.pipe->DefColor(2, both, values);
  c.pipe->SetIdxColor(1, 2);
  // Colorant 5 is dropped from the defined colour because 4 is left, so 4:40 alone goes on.
  // SetIdxColor sends the definition of the colorant again before it selects the colour.
  EXPECT_EQ(c.Ops(),
            "DefColorant 4 /PanelA 0,0\nSim 4 process Cyan=0 Magenta=50 Yellow=100 Black=0\n"
            "Sim 4 $display Red=100 Green=50 Blue=0\nDefColor 2 4:40\n"
            "DefColorant 4 /PanelA 0,0\nSim 4 process Cyan=0 Magenta=50 Yellow=100 Black=0\n"
            "Sim 4 $display Red=100 Green=50 Blue=0\nSetIdxColor 1 2\n");
  // A defined colour that loses everything knocks out.
  const int32_t kill[2] = {5, 0};
  // Uses the first number of values, so the colorant gets 40 here and not 60; the amount has no
  // effect, as the colorant is removed anyway.
  c.pipe->DefColor(3, kill, values);
  c.ops.clear();
  c.pipe->SetIdxColor(1, 3);
  // The index is not selected downstream at all: SetIdxColor is replaced by a SetColor of
  // Registration at 0 %.
  EXPECT_EQ(c.Ops(), "DefColorant 5 $special/Registration\nSetColor 1 5:0\n");
}

TEST(ColorantRemapPipe, RemapSurvivesAProcDefinition) {
  Chain c(Remap({{"Spot", "B", "Rounded", "T", Ht{1, "Ellipse", 133, 30}}}));
  ODL_TBase* body = nullptr;
  const uint32_t id = c.pipe->GblDefProc("rec", nullptr, &body);
  ASSERT_NE(id, 0u);
  // The pipe hands out itself as the body and puts the store behind it, so the same object takes
  // the calls inside and outside the definition.
  ASSERT_EQ(body, c.pipe);
  // Inside the body, the table lives on the store; after it, on the consumer again.
  c.Use(3, "B", "Spot", 20);
  body->EndGblDefProc(id);
  // The body carries a reference of its own although it is the same object as the pipe, so this
  // release comes on top of the one in the destructor of Chain.
  ODL_ConsumerRelease(body);
  c.Use(3, "B", "Spot", 70);
  // The halftone is flushed where it was defined before the table is built at the new place, once
  // on the way in and once on the way out. The number 1 appears for the store because it counts by
  // itself, and again for the sink because the sink is expected to give the flushed id out once
  // more.
  EXPECT_EQ(c.Ops(),
            "store\nFlushHalftone 1\nScreen Ellipse 133 30 -> 1\n"
            "DefColorant 3 T/Rounded 0,0\nDefHalftone 3 1\nSetColor 1 3:20\n"
            "FlushHalftone 1\nEndGblDefProc\nScreen Ellipse 133 30 -> 1\n"
            "DefColorant 3 T/Rounded 0,0\nDefHalftone 3 1\nSetColor 1 3:70\n");
  EXPECT_EQ(c.pipe->RemapEntries(), 1u);
}

TEST(ColorantRemapPipe, SoftMaskProcsGoStraightToTheNextComponent) {
  Chain c(Remap(Table()));
  ODL_TBase* body = nullptr;
  const uint32_t id = c.pipe->GblDefProc("odlduosoftmask", nullptr, &body);
  // No relink: the table stays on the consumer and no halftone is flushed.
  EXPECT_EQ(c.pipe->RemapEntries(), 4u);
  EXPECT_EQ(std::count(c.ops.begin(), c.ops.end(), std::string("store")), 0);
  // The test accepts that no body is handed out, and closes the definition only if there is an id
  // for it.
  if (body) {
    EXPECT_NE(body, c.pipe);
    if (id) body->EndGblDefProc(id);
    ODL_ConsumerRelease(body);
  }
}
