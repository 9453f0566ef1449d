// The layered-separation pipe: separated pages gathered into composite pages (separation and
// combination brackets, page keys, repeated plates), plate colorants and their simulations,
// overprint forced on, shadings sliced to the black channel, external objects refused, and job
// structure out of order reported and ignored. The next component records what reaches it.
#include "odl/odl_layeredseppipeclass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "odl/zrm_function.h"
#include "odl/zrm_shading.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

class Recorder : public ODL_TBase {
 public:
  explicit Recorder(ODL_TEnvironment* env) : ODL_TBase(env) {}
  std::string ops;
  void JobStructure(const char* name, void* value, int32_t type) override {
    std::string s = name ? name : "-";
    if (value && type == ODL_TYPE_INT) s += " " + std::to_string(*static_cast<const int32_t*>(value));
    if (value && type == ODL_TYPE_BOOLEAN) s += " b" + std::to_string(*static_cast<const int32_t*>(value));
    if (value && (type == ODL_TYPE_TEXT || type == ODL_TYPE_TEXT2))
      s += std::string(" '") + static_cast<const char*>(value) + "'";
    // The base's own page state changes are not what the pipe sent.
    quiet_ = true;
    ODL_TBase::JobStructure(name, value, type);
    quiet_ = false;
    ops += s + "\n";
  }
  int32_t Listen(void* sender, uint32_t event, void* data) override {
    quiet_ = true;  // page device changes reset the base's own state
    const int32_t r = ODL_TBase::Listen(sender, event, data);
    quiet_ = false;
    return r;
  }
  void JobInfo(const char* key, void* value, int32_t type) override {
    ops += std::string("JobInfo ") + key + "\n";
    ODL_TBase::JobInfo(key, value, type);
  }
  void GstateSave() override {
    ODL_TBase::GstateSave();
    if (!quiet_) ops += "save\n";
  }
  void GstateRestore() override {
    ODL_TBase::GstateRestore();
    if (!quiet_) ops += "restore\n";
  }
  void SetMatrix(const double m[6]) override {
    ODL_TBase::SetMatrix(m);
    ops += "SetMatrix " + Num(m[0]) + " " + Num(m[4]) + "\n";
  }
  void OverPrint(int32_t flag) override {
    ODL_TBase::OverPrint(flag);
    ops += "OverPrint " + std::to_string(flag) + "\n";
  }
  void DefColorant(int32_t i, const char* kind, const char* name, const ColorantAttributes* a) override {
    ODL_TBase::DefColorant(i, kind, name, a);
    ops += "DefColorant " + std::to_string(i) + " " + (kind ? kind : "-") + "/" + (name ? name : "-") + "\n";
  }
  void DefColorantSimulation(int32_t i, const char* sim, const char* const* names, const double* values) override {
    ODL_TBase::DefColorantSimulation(i, sim, names, values);
    std::string s = "Sim " + std::to_string(i) + " " + sim;
    for (int k = 0; names[k]; ++k) s += std::string(" ") + names[k] + "=" + Num(values[k]);
    ops += s + "\n";
  }
  void SetShadingColor(ZRMShading* s, const double m[6]) override {
    ops += "SetShadingColor " + std::to_string(s ? s->GetNumberOfColorComponents() : -1) + "\n";
    ODL_TBase::SetShadingColor(s, m);
  }
  int32_t ObjectShading(ZRMShading* s) override {
    ops += "ObjectShading " + std::to_string(s ? s->GetNumberOfColorComponents() : -1) + "\n";
    return ODL_TBase::ObjectShading(s);
  }
  int32_t ObjectExternal(const char*, const double*, int32_t, int32_t, const ColorantRemap*, ExternalHints*) override {
    ops += "ObjectExternal\n";
    return 0;
  }

 private:
  bool quiet_ = false;
};

struct Chain {
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  Recorder* sink;
  ODL_TPipeLayeredSep* pipe;
  Chain() {
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = static_cast<Recorder*>(ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(env))));
    pipe = ODL_NewPipeLayeredSep(ODL_ContextAddRef(env));
    pipe->Link(ODL_ConsumerAddRef(sink));
  }
  ~Chain() {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  std::string Ops() {
    std::string s = sink->ops;
    sink->ops.clear();
    return s;
  }
  // "PLATECOLOR" of a plate (simulation in 0..1 when given) on composite page key.
  void Plate(const char* group, const char* name, const char* key, const std::vector<double>& simulation = {}) {
    VURO_Object* d = VURO_New(VURO_DictClass());
    VURO_DiPutStringKey(d, group, kVURO_StringCopy, "COLORANTGROUP");
    VURO_DiPutStringKey(d, name, kVURO_StringCopy, "COLORANTNAME");
    if (!simulation.empty()) {
      VURO_Object* a = VURO_New(VURO_ArrayClass());
      for (size_t i = 0; i < simulation.size(); ++i) VURO_ArPutDoubleAt(a, simulation[i], int32_t(i));
      VURO_DiPutStringKey(d, a, kVURO_ObjectCopy, "COLORANTSIMULATION");
    }
    if (key) {
      VURO_Object* p = VURO_New(VURO_ArrayClass());
      VURO_ArPutStringCopyAt(p, key, 0);
      VURO_DiPutStringKey(d, p, kVURO_ObjectCopy, "PAGE");
    }
    pipe->JobInfo("PLATECOLOR", d, ODL_TYPE_OBJECT_GIVEN);
  }
  void Page(const char* group, const char* name, const char* key, int32_t shown = 1) {
    pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
    Plate(group, name, key);
    pipe->JobStructure(ODL_ENDPAGE, &shown, ODL_TYPE_INT);
  }
};

const char* kOpen = "BEGINPAGE 1\nsave\nBEGINCOMBI 'Separated jobdata'\nOverPrint 1\n";
std::string Sep(bool first) {
  return std::string(first ? "" : "save\nOverPrint 1\n") +
         "BEGINSEPARATION 'A Separation'\nOverPrint 1\nENDSEPARATION 'A Separation'\nrestore\n";
}

ZRMShading* Shading(int components) {
  const double domain[2] = {0, 1}, c0[4] = {0, 0, 0, 0}, c1[4] = {1, 1, 1, 1}, coords[6] = {0, 0, 1, 0, 0, 0};
  ZRMFunction* f = new ZRMExponentialFunction(1, components, domain, c0, c1);
  return ZRM_ShadingAddRef(new ZRMAxialShading(components, coords, &f, 1));
}

}  // namespace

TEST(LayeredSepPipe, FourPlatesMakeOneCompositePage) {
  Chain c;
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  c.Ops();
  for (const char* plate : {"Cyan", "Magenta", "Yellow", "Black"}) c.Page("process", plate, "p1");
  c.pipe->JobStructure(ODL_ENDJOB, nullptr, ODL_TYPE_NONE);
  EXPECT_EQ(c.Ops(), std::string(kOpen) + Sep(true) + Sep(false) + Sep(false) + Sep(false) +
                         "ENDCOMBI 'Separated jobdata'\nENDPAGE b1\nENDJOB\n");
  EXPECT_EQ(c.pipe->CompositePage(), 1);
}

TEST(LayeredSepPipe, PageKeysAndRepeatedPlatesStartCompositePages) {
  struct Case {
    const char* second;
    const char* secondKey;
    bool newPage;
    const char* warning;
  };
  const Case cases[] = {
      {"Magenta", "p1", false, nullptr},
      {"Cyan", "p2", true, nullptr},
      {"Cyan", "p1", true, "appears multiple times for composite page <p1>"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.second) + "/" + k.secondKey);
    Chain c;
    MessageLog log(c.env);
    c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
    c.Page("process", "Cyan", "p1");
    c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
    const double m[6] = {2, 0, 0, 2, 7, 0};
    c.pipe->SetMatrix(m);
    c.Ops();
    c.Plate("process", k.second, k.secondKey);
    const std::string ops = c.Ops();
    const std::string sep = "BEGINSEPARATION 'A Separation'\nOverPrint 1\n";
    if (k.newPage)
      EXPECT_EQ(ops, std::string("ENDCOMBI 'Separated jobdata'\nrestore\nENDPAGE b1\nBEGINPAGE 2\nsave\nSetMatrix 2 7\n"
                                 "BEGINCOMBI 'Separated jobdata'\n") +
                         sep);
    else
      EXPECT_EQ(ops, sep);
    EXPECT_EQ(c.pipe->CompositePage(), k.newPage ? 2 : 1);
    if (k.warning) {
      EXPECT_TRUE(log.Has(k.warning)) << log.Text();
    }
  }
}

TEST(LayeredSepPipe, PlateColorantsAndSimulations) {
  struct Case {
    const char* group;
    std::vector<double> simulation;
    const char* want;
  };
  const Case cases[] = {
      {"Spots",
       {0.1, 0.2, 0, 0.5},
       "DefColorant 3 Spots/Magenta\nSim 3 process Cyan=10 Magenta=20 Yellow=0 Black=50\n"},
      {"process", {0, 1, 0, 0}, "DefColorant 3 process/Magenta\n"},
      {"Spots", {}, "DefColorant 3 Spots/Magenta\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.group);
    Chain c;
    c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
    c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
    c.Plate(k.group, "Magenta", "p1", k.simulation);
    c.Ops();
    c.pipe->DefColorant(3, "process", "Black", nullptr);
    EXPECT_EQ(c.Ops(), k.want);
    c.pipe->DefColorant(4, "$technical", "None", nullptr);
    EXPECT_EQ(c.Ops(), "DefColorant 4 $technical/None\n");
  }
}

TEST(LayeredSepPipe, ShadingsKeepTheirBlackChannel) {
  Chain c;
  MessageLog log(c.env);
  const double m[6] = {1, 0, 0, 1, 0, 0};
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  c.Plate("process", "Black", "p1");
  c.pipe->DefColorant(2, "process", "Black", nullptr);
  const int32_t list[2] = {2, 0};
  const double full[2] = {100, 0};
  c.pipe->SetColor(3, list, full);
  c.Ops();
  c.pipe->SetShadingColor(Shading(4), m);
  EXPECT_EQ(c.pipe->ObjectShading(Shading(3)), 0);
  EXPECT_EQ(c.Ops(), "SetShadingColor 1\nObjectShading 1\n");
  EXPECT_FALSE(log.Has("No black channel"));
  // Colour 3 is past a two-component shading: component 1 is kept, with the message.
  c.pipe->SetShadingColor(Shading(2), m);
  EXPECT_EQ(c.Ops(), "SetShadingColor 1\n");
  EXPECT_TRUE(log.Has("No black channel found in Shading."));
}

TEST(LayeredSepPipe, OverprintErasePageBoxAndExternals) {
  Chain c;
  MessageLog log(c.env);
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  c.Page("process", "Cyan", "p1", 1);
  c.Ops();
  c.pipe->OverPrint(0);
  c.pipe->JobStructure("ERASEPAGE", nullptr, ODL_TYPE_NONE);
  c.pipe->JobInfo("BOX", nullptr, ODL_TYPE_NONE);
  c.pipe->JobInfo("PAGE", nullptr, ODL_TYPE_NONE);
  c.pipe->JobInfo("TITLE", nullptr, ODL_TYPE_NONE);
  EXPECT_EQ(c.pipe->ObjectExternal("a.eps", nullptr, 0, 0, nullptr, nullptr), -1);
  EXPECT_EQ(c.Ops(), "OverPrint 1\nJobInfo TITLE\n");
  EXPECT_TRUE(log.Has("Can not convert external file <a.eps> into a composite output.")) << log.Text();
  EXPECT_EQ(log.Count(ODL_LEVEL_LINK), 1);
  // After a page shown with 0, "BOX" goes on.
  c.Page("process", "Magenta", "p1", 0);
  c.Ops();
  c.pipe->JobInfo("BOX", nullptr, ODL_TYPE_NONE);
  EXPECT_EQ(c.Ops(), "JobInfo BOX\n");
}

TEST(LayeredSepPipe, JobStructureOutOfOrderIsReportedAndIgnored) {
  struct Case {
    const char* name;
    std::vector<const char*> before;
    int32_t number;
  };
  const Case cases[] = {
      {ODL_BEGINPAGE, {ODL_BEGINJOB, ODL_BEGINPAGE}, 20480},
      {ODL_BEGINPAGE, {}, 20481},
      {ODL_BEGINPAGE, {"PLATECOLOR"}, 20482},
      {ODL_ENDPAGE, {"PLATECOLOR"}, 20483},
      {ODL_BEGINJOB, {ODL_BEGINJOB}, 20484},
      {ODL_ENDJOB, {}, 20485},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.number);
    Chain c;
    MessageLog log(c.env);
    for (const char* b : k.before) {
      if (std::string(b) == "PLATECOLOR")
        c.Plate("process", "Cyan", nullptr);
      else
        c.pipe->JobStructure(b, nullptr, ODL_TYPE_NONE);
    }
    c.Ops();
    c.pipe->JobStructure(k.name, nullptr, ODL_TYPE_NONE);
    EXPECT_EQ(c.Ops(), "");
    EXPECT_TRUE(log.Has("error " + std::to_string(k.number))) << log.Text();
    EXPECT_EQ(log.Count(ODL_LEVEL_LIMIT), 1);
  }
}

TEST(LayeredSepPipe, PlateOutsideAPageRestoresNothingUnsaved) {
  // A plate between pages that starts composite page 2: no restore of a state never saved, and
  // saves and restores stay balanced over the job.
  Chain c;
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  c.Page("process", "Cyan", "p1");
  c.Plate("process", "Cyan", "p2");
  c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_ENDPAGE, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_ENDJOB, nullptr, ODL_TYPE_NONE);
  const std::string ops = c.Ops();
  size_t saves = 0, restores = 0;
  for (size_t p = 0; (p = ops.find("save\n", p)) != std::string::npos; ++p)
    if (p == 0 || ops[p - 1] == '\n') ++saves;
  for (size_t p = 0; (p = ops.find("restore\n", p)) != std::string::npos; ++p) ++restores;
  EXPECT_EQ(saves, restores) << ops;
  EXPECT_EQ(c.pipe->CompositePage(), 2);
}

TEST(LayeredSepPipe, UnlinkingAJoinedJobClosesItsPage) {
  Chain c;
  int32_t one = 1;
  c.sink->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);  // the job runs downstream
  c.sink->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_ENDPAGE, &one, ODL_TYPE_INT);  // the pipe joins it
  EXPECT_EQ(c.pipe->CurrentMode(), ODL_TPipeLayeredSep::kJoinedJob);
  c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  c.Plate("process", "Cyan", "p1");
  c.Ops();
  c.pipe->Link(nullptr);
  EXPECT_EQ(c.Ops(), "ENDSEPARATION 'A Separation'\nENDCOMBI 'Separated jobdata'\nrestore\nENDPAGE b1\nBEGINPAGE\n");
  EXPECT_EQ(c.pipe->CurrentMode(), ODL_TPipeLayeredSep::kIdle);
}

TEST(LayeredSepPipe, PageDeviceChangesBetweenPlatesAreAbsorbed) {
  auto copies = [](VURO_Object* device) {
    void* v = nullptr;
    int32_t k = 0;
    VURO_DiGetStringKey(VURO_PdGetDict(device), &v, &k, "NumCopies");
    return v && k == kVURO_Integer ? *static_cast<int32_t*>(v) : -1;
  };
  auto propose = [](VURO_Object* device, int32_t n) {
    VURO_Object* d = VURO_New(VURO_DictClass());
    VURO_DiPutIntStringKey(d, n, "NumCopies");
    const int32_t r = VURO_PdSetDict(device, d);
    VURO_Destruct(d);
    return r;
  };
  Chain c;
  VURO_Object* device = c.pipe->GetPageDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(VURO_IsA(device, "PageDeviceLayeredSepPipe"));
  EXPECT_TRUE(VURO_IsA(device, "PageDevicePipe"));
  EXPECT_EQ(VURO_PdOption(device, "FILTERSETBEFORE", "text", kVURO_String), kVURO_WrongKind);
  VURO_Object* downstream = c.sink->GetPageDevice();
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  c.Plate("process", "Cyan", "p1");
  c.Ops();
  // In a job, before any page was shown: the parameters reach the next component's page device.
  EXPECT_EQ(propose(device, 3), 0);
  EXPECT_EQ(copies(downstream), 3);
  EXPECT_EQ(c.Ops(), "restore\nsave\nOverPrint 1\n");
  int32_t shown = 1;
  c.pipe->JobStructure(ODL_ENDPAGE, &shown, ODL_TYPE_INT);
  c.Ops();
  // After a shown page they are absorbed: nothing is set downstream.
  EXPECT_EQ(propose(device, 5), 0);
  EXPECT_EQ(copies(downstream), 3);
  EXPECT_EQ(c.Ops(), "restore\nsave\nOverPrint 1\n");
}
