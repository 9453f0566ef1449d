// The layered-separation pipe: separated pages gathered into composite pages (separation and
// combination brackets, page keys, repeated plates), plate colorants and their simulations,
// overprint forced on, shadings sliced to the black channel, external objects refused, and job
// structure out of order reported and ignored. The next component records what reaches it.
#include "odl/odl_layeredseppipeclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "odl/zrm_function.h"
#include "odl/zrm_shading.h"
#include "odl_test_support.h"
#include "odl_tiffsep_support.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// Writes one line of text for each recorded call, so that a test can compare the whole sequence as
// one string. Most overrides also pass the call to ODL_TBase, which keeps the component's own
// state going as it would in a real chain.
class Recorder : public ODL_TBase {
 public:
  explicit Recorder(ODL_TEnvironment* env) : ODL_TBase(env) {}
  std::string ops;
  // The value is printed by its type: an integer 1 gives "BEGINPAGE 1", a boolean 1 gives "ENDPAGE
  // b1" and a text gives the name in quotes. A null value or another type adds nothing, so
  // "ENDJOB" stands alone.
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
  // Page device events reach the component here, and the base may save and restore its state in
  // answer. Muting them keeps expectations such as "restore, save, OverPrint 1" down to what the
  // pipe itself sent.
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
  // Two of the six numbers are enough to recognise a matrix: {2, 0, 0, 2, 7, 0} is written as
  // "SetMatrix 2 7", the horizontal scale and the horizontal shift.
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
  // names ends with a null pointer and values runs parallel to it, so the loop takes its length
  // from names alone.
  void DefColorantSimulation(int32_t i, const char* sim, const char* const* names, const double* values) override {
    ODL_TBase::DefColorantSimulation(i, sim, names, values);
    std::string s = "Sim " + std::to_string(i) + " " + sim;
    for (int k = 0; names[k]; ++k) s += std::string(" ") + names[k] + "=" + Num(values[k]);
    ops += s + "\n";
  }
  // The component count is read before the base is given the shading, so the line does not depend
  // on what the base does with it. A null shading is written as -1.
  void SetShadingColor(ZRMShading* s, const double m[6]) override {
    ops += "SetShadingColor " + std::to_string(s ? s->GetNumberOfColorComponents() : -1) + "\n";
    ODL_TBase::SetShadingColor(s, m);
  }
  int32_t ObjectShading(ZRMShading* s) override {
    ops += "ObjectShading " + std::to_string(s ? s->GetNumberOfColorComponents() : -1) + "\n";
    return ODL_TBase::ObjectShading(s);
  }
  // Does not go to the base and returns 0. The -1 that the tests expect from the pipe can
  // therefore not have come from this component.
  int32_t ObjectExternal(const char*, const double*, int32_t, int32_t, const ColorantRemap*, ExternalHints*) override {
    ops += "ObjectExternal\n";
    return 0;
  }

 private:
  // True while the base handles job structure or a page device event; saves and restores made in
  // that time are carried out but not written down.
  bool quiet_ = false;
};

// An environment, a recording sink and the pipe linked in front of it. Each component is
// constructed with its own reference to the environment, and Link is given a reference of its own
// to the sink, so the sink stays readable after the pipe lets go of it.
struct Chain {
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  Recorder* sink;
  ODL_TPipeLayeredSep* pipe;
  // controller, when given, is the environment's "Controller" (handed over) instead of the default.
  explicit Chain(VURO_Object* controller = nullptr) {
    // The controller goes in before ODL_PrepareEnvironment and before any component exists, so
    // that the preparation already finds it there.
    if (controller) env->Set(ODL_ENTRY_CONTROLLER, controller, ODL_TYPE_OBJECT_GIVEN);
    ODL_PrepareEnvironment(nullptr, nullptr, env);
    sink = static_cast<Recorder*>(ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(env))));
    pipe = ODL_NewPipeLayeredSep(ODL_ContextAddRef(env));
    pipe->Link(ODL_ConsumerAddRef(sink));
  }
  // Gives back the references Chain holds itself, from the front of the chain to the back: first
  // the pipe, then the component it sends to, and last the environment both of them use.
  ~Chain() {
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(sink);
    ODL_ContextRelease(env);
  }
  // Returns the text gathered since the last call and empties it. A call whose result is dropped
  // therefore throws away the output of the setup, and the next expectation sees just the step
  // under test.
  std::string Ops() {
    std::string s = sink->ops;
    sink->ops.clear();
    return s;
  }
  // "PLATECOLOR" of a plate (simulation in 0..1 when given) on composite page key.
  void Plate(const char* group, const char* name, const char* key, const std::vector<double>& simulation = {}) {
    // The dictionary is handed over with ODL_TYPE_OBJECT_GIVEN, so it must not be touched or
    // destructed after the JobInfo call. An empty simulation or a null key leaves its entry out
    // altogether, which the pipe can tell apart from an entry with zeros.
    VURO_Object* d = VURO_New(VURO_DictClass());
    VURO_DiPutStringKey(d, group, kVURO_StringCopy, "COLORANTGROUP");
    VURO_DiPutStringKey(d, name, kVURO_StringCopy, "COLORANTNAME");
    if (!simulation.empty()) {
      VURO_Object* a = VURO_New(VURO_ArrayClass());
      for (size_t i = 0; i < simulation.size(); ++i) VURO_ArPutDoubleAt(a, simulation[i], int32_t(i));
      VURO_DiPutStringKey(d, a, kVURO_ObjectCopy, "COLORANTSIMULATION");
    }
    if (key) {
      // The page key travels as the first element of an array, not as a bare string.
      VURO_Object* p = VURO_New(VURO_ArrayClass());
      VURO_ArPutStringCopyAt(p, key, 0);
      VURO_DiPutStringKey(d, p, kVURO_ObjectCopy, "PAGE");
    }
    pipe->JobInfo("PLATECOLOR", d, ODL_TYPE_OBJECT_GIVEN);
  }
  // One whole page of a separated job. "PLATECOLOR" comes after BEGINPAGE, since it is the plate
  // and its key that decide whether the page joins the open composite page or starts a new one.
  // shown is the value of ENDPAGE; 0 stands for a page that was not shown.
  void Page(const char* group, const char* name, const char* key, int32_t shown = 1) {
    pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
    Plate(group, name, key);
    pipe->JobStructure(ODL_ENDPAGE, &shown, ODL_TYPE_INT);
  }
};

// What the first plate page of a job sends before its separation bracket. Its "save" is matched by
// the "restore" at the end of Sep(true).
const char* kOpen = "BEGINPAGE 1\nsave\nBEGINCOMBI 'Separated jobdata'\nOverPrint 1\n";
// The text of one plate page. The first plate finds its state already saved by kOpen; a later one
// saves a new state and sets overprint again, because the plate before it ended with a restore.
// Four plates thus give one save in kOpen, three here and four restores.
std::string Sep(bool first) {
  return std::string(first ? "" : "save\nOverPrint 1\n") +
         "BEGINSEPARATION 'A Separation'\nOverPrint 1\nENDSEPARATION 'A Separation'\nrestore\n";
}

// An axial shading whose colour runs from all 0 to all 1. components must be 1 to 4, as c0 and c1
// hold four values each and the function reads as many as it has outputs.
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
  // The composite page stays open after the fourth plate, because another plate could still belong
  // to it. Here it is the end of the job that sends ENDCOMBI and ENDPAGE, before ENDJOB itself.
  c.pipe->JobStructure(ODL_ENDJOB, nullptr, ODL_TYPE_NONE);
  EXPECT_EQ(c.Ops(), std::string(kOpen) + Sep(true) + Sep(false) + Sep(false) + Sep(false) +
                         "ENDCOMBI 'Separated jobdata'\nENDPAGE b1\nENDJOB\n");
  EXPECT_EQ(c.pipe->CompositePage(), 1);
}

// Starts with Cyan on "p1" and varies the second plate. A new colorant with the same key joins
// page 1, another key opens page 2, and the same colorant with the same key opens page 2 with a
// warning.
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
    // Set before the plate is known, while the pipe still stands on composite page 1. If the plate
    // then opens page 2, the matrix has to be sent again after the new "save", or the page would
    // be drawn without it.
    c.pipe->SetMatrix(m);
    c.Ops();
    c.Plate("process", k.second, k.secondKey);
    const std::string ops = c.Ops();
    const std::string sep = "BEGINSEPARATION 'A Separation'\nOverPrint 1\n";
    // The restore before ENDPAGE undoes the state saved when the second page began, which Ops()
    // has already cleared away. A plate that joins the open page needs none of this and just opens
    // its separation bracket.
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

// The producer draws each plate in black, and the pipe puts the plate's own group and name in
// place of that colorant while keeping its number. A simulation is sent on for a "Spots" plate but
// not for a "process" plate.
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
    // Colorant 3 is announced as Black and arrives as Magenta. Simulation values go from the range
    // 0..1 to percent on the way: {0.1, 0.2, 0, 0.5} becomes 10, 20, 0 and 50.
    c.pipe->DefColorant(3, "process", "Black", nullptr);
    EXPECT_EQ(c.Ops(), k.want);
    // A "$technical" colorant is no ink of the plate, so it passes through under its own name.
    c.pipe->DefColorant(4, "$technical", "None", nullptr);
    EXPECT_EQ(c.Ops(), "DefColorant 4 $technical/None\n");
  }
  // A simulation that is an object but not an Array: a simulation whose values read as 0.
  Chain c;
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  VURO_Object* d = VURO_New(VURO_DictClass());
  VURO_DiPutStringKey(d, "Spots", kVURO_StringCopy, "COLORANTGROUP");
  VURO_DiPutStringKey(d, "Magenta", kVURO_StringCopy, "COLORANTNAME");
  VURO_DiPutStringKey(d, VURO_New(VURO_DictClass()), kVURO_ObjectCopy, "COLORANTSIMULATION");
  c.pipe->JobInfo("PLATECOLOR", d, ODL_TYPE_OBJECT_GIVEN);
  c.Ops();
  c.pipe->DefColorant(3, "process", "Black", nullptr);
  EXPECT_EQ(c.Ops(), "DefColorant 3 Spots/Magenta\nSim 3 process Cyan=0 Magenta=0 Yellow=0 Black=0\n");
}

TEST(LayeredSepPipe, ShadingsKeepTheirBlackChannel) {
  Chain c;
  MessageLog log(c.env);
  const double m[6] = {1, 0, 0, 1, 0, 0};
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  c.Plate("process", "Black", "p1");
  // Makes colorant 2 the black one, and the SetColor below makes colour 3 its full tone. That
  // tells the pipe which shading component to keep: component 3, which shadings of three and of
  // four components both have.
  c.pipe->DefColorant(2, "process", "Black", nullptr);
  const int32_t list[2] = {2, 0};
  const double full[2] = {100, 0};
  c.pipe->SetColor(3, list, full);
  c.Ops();
  c.pipe->SetShadingColor(Shading(4), m);
  // With three components, colour 3 is the last one that still fits, so this is the upper edge of
  // the range and must not bring the message.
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
  // A page shown with 1 puts the pipe into the state in which "BOX" is held back; the page shown
  // with 0 further down is the counterpart.
  c.Page("process", "Cyan", "p1", 1);
  c.Ops();
  c.pipe->OverPrint(0);
  c.pipe->JobStructure("ERASEPAGE", nullptr, ODL_TYPE_NONE);
  c.pipe->JobInfo("BOX", nullptr, ODL_TYPE_NONE);
  c.pipe->JobInfo("PAGE", nullptr, ODL_TYPE_NONE);
  c.pipe->JobInfo("TITLE", nullptr, ODL_TYPE_NONE);
  EXPECT_EQ(c.pipe->ObjectExternal("a.eps", nullptr, 0, 0, nullptr, nullptr), -1);
  // Five calls went in before the external object, and two lines come out. Overprint arrives as 1
  // although 0 was asked for, "TITLE" passes unchanged, and "ERASEPAGE", "BOX" and "PAGE" are
  // swallowed, since one plate must not wipe or redefine a page that other plates share.
  EXPECT_EQ(c.Ops(), "OverPrint 1\nJobInfo TITLE\n");
  EXPECT_TRUE(log.Has("Can not convert external file <a.eps> into a composite output.")) << log.Text();
  EXPECT_EQ(log.Count(ODL_LEVEL_LINK), 1);
  // After a page shown with 0, "BOX" goes on.
  c.Page("process", "Magenta", "p1", 0);
  c.Ops();
  c.pipe->JobInfo("BOX", nullptr, ODL_TYPE_NONE);
  EXPECT_EQ(c.Ops(), "JobInfo BOX\n");
}

// Each case brings the pipe into a state with the calls in before and then sends one call that
// does not fit it. The number tells the cases apart: BEGINPAGE alone has three, for a page already
// open, for no job begun and for plates that came without job structure.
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
      // A plate sent with no job begun puts the pipe to work without job structure, and both
      // BEGINPAGE and ENDPAGE are refused from then on.
      if (std::string(b) == "PLATECOLOR")
        c.Plate("process", "Cyan", nullptr);
      else
        c.pipe->JobStructure(b, nullptr, ODL_TYPE_NONE);
    }
    c.Ops();
    c.pipe->JobStructure(k.name, nullptr, ODL_TYPE_NONE);
    EXPECT_EQ(c.Ops(), "");
    EXPECT_TRUE(log.Has("error " + std::to_string(k.number))) << log.Text();
    // The log has been listening since before the setup calls, so a count of 1 also shows that
    // none of those was reported at this level.
    EXPECT_EQ(log.Count(ODL_LEVEL_LIMIT), 1);
  }
}

TEST(LayeredSepPipe, PlateOutsideAPageRestoresNothingUnsaved) {
  // A plate between pages that starts composite page 2: no restore of a state never saved, and
  // saves and restores stay balanced over the job.
  Chain c;
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  c.Page("process", "Cyan", "p1");
  // Sent after ENDPAGE, so the state of page 1 has already been restored. The new key closes
  // composite page 1 here, and the BEGINPAGE that follows must go on with page 2 rather than open
  // a third.
  c.Plate("process", "Cyan", "p2");
  c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_ENDPAGE, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_ENDJOB, nullptr, ODL_TYPE_NONE);
  const std::string ops = c.Ops();
  size_t saves = 0, restores = 0;
  // A match counts as a save when it stands at the start of a line. The step by one after each
  // match moves the search past the place just found, without which it would find the same one for
  // ever.
  for (size_t p = 0; (p = ops.find("save\n", p)) != std::string::npos; ++p)
    if (p == 0 || ops[p - 1] == '\n') ++saves;
  for (size_t p = 0; (p = ops.find("restore\n", p)) != std::string::npos; ++p) ++restores;
  EXPECT_EQ(saves, restores) << ops;
  EXPECT_EQ(c.pipe->CompositePage(), 2);
}

// Covers the case in which the pipe comes into a chain whose job is already running. The first two
// calls go straight to the sink, so the pipe has seen neither BEGINJOB nor BEGINPAGE when ENDPAGE
// reaches it.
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
  // Unlinking closes the brackets from the inside out while the next component can still be
  // reached: separation, combination, saved state, page. The sink's text can be read afterwards
  // because Chain keeps a reference of its own.
  c.pipe->Link(nullptr);
  // No ENDJOB is sent, as the pipe did not begin this job. The last BEGINPAGE, without a number,
  // leaves the running job with an open page again.
  EXPECT_EQ(c.Ops(), "ENDSEPARATION 'A Separation'\nENDCOMBI 'Separated jobdata'\nrestore\nENDPAGE b1\nBEGINPAGE\n");
  EXPECT_EQ(c.pipe->CurrentMode(), ODL_TPipeLayeredSep::kIdle);
}

TEST(LayeredSepPipe, PageDeviceChangesBetweenPlatesAreAbsorbed) {
  // Reads NumCopies back from a page device, with -1 for a missing or non-integer entry, so that a
  // failed lookup cannot pass for a real count.
  auto copies = [](VURO_Object* device) {
    void* v = nullptr;
    int32_t k = 0;
    VURO_DiGetStringKey(VURO_PdGetDict(device), &v, &k, "NumCopies");
    return v && k == kVURO_Integer ? *static_cast<int32_t*>(v) : -1;
  };
  // Proposes a one-entry dictionary to the device. VURO_PdSetDict does not take the dictionary
  // over, so it is destructed here whatever the result; 0 means that the change was accepted.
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
  // The option exists but does not accept a string, and the device answers with the kind error
  // rather than with success.
  EXPECT_EQ(VURO_PdOption(device, "FILTERSETBEFORE", "text", kVURO_String), kVURO_WrongKind);
  VURO_Object* downstream = c.sink->GetPageDevice();
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  c.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  c.Plate("process", "Cyan", "p1");
  c.Ops();
  // In a job, before any page was shown: the parameters reach the next component's page device.
  EXPECT_EQ(propose(device, 3), 0);
  EXPECT_EQ(copies(downstream), 3);
  // A page device change resets the graphics state, so the pipe drops the saved state, saves a
  // fresh one and forces overprint on again. Without the last step the rest of the plate would
  // knock out the plates below it.
  EXPECT_EQ(c.Ops(), "restore\nsave\nOverPrint 1\n");
  int32_t shown = 1;
  c.pipe->JobStructure(ODL_ENDPAGE, &shown, ODL_TYPE_INT);
  c.Ops();
  // After a shown page they are absorbed: nothing is set downstream. The page's state was
  // restored at its end, so nothing is restored again; a new one is saved for what follows.
  EXPECT_EQ(propose(device, 5), 0);
  // The proposal of 5 copies was answered with 0, as if it had been carried out, yet the next
  // component still has the 3 from before the page was shown.
  EXPECT_EQ(copies(downstream), 3);
  EXPECT_EQ(c.Ops(), "save\nOverPrint 1\n");
  // Now a state is saved, the one from the proposal before, so this time the restore comes first.
  // Together the two proposals show that a restore is sent exactly when there is something to
  // restore.
  EXPECT_EQ(propose(device, 6), 0);
  EXPECT_EQ(c.Ops(), "restore\nsave\nOverPrint 1\n");
}

TEST(LayeredSepPipe, LinkedAgainAfterReset) {
  // Reset frees the page-device pipe; linking again makes a new one that reaches the next
  // component's page device.
  Chain c;
  c.pipe->Reset();
  EXPECT_EQ(c.pipe->GetPageDevice(), nullptr);
  // Link is given a new reference, since Chain needs its own for the destructor.
  c.pipe->Link(ODL_ConsumerAddRef(c.sink));
  VURO_Object* device = c.pipe->GetPageDevice();
  ASSERT_NE(device, nullptr);
  VURO_Object* d = VURO_New(VURO_DictClass());
  VURO_DiPutIntStringKey(d, 4, "NumCopies");
  EXPECT_EQ(VURO_PdSetDict(device, d), 0);
  VURO_Destruct(d);
  void* v = nullptr;
  int32_t k = 0;
  VURO_DiGetStringKey(VURO_PdGetDict(c.sink->GetPageDevice()), &v, &k, "NumCopies");
  ASSERT_TRUE(v && k == kVURO_Integer);
  EXPECT_EQ(*static_cast<int32_t*>(v), 4);
}

namespace {
// Shows the page device the pipe holds as a plain pipe.
struct HeldDeviceProbe : ODL_TPipeLayeredSep {
  using ODL_TPipeLayeredSep::ODL_TPipeLayeredSep;
  // Looks at the member itself. Asking through GetPageDevice would not do, as the plain pipe's
  // version of that method is what fills it.
  VURO_Object* Held() const { return pageDevice_; }
};
}  // namespace

TEST(LayeredSepPipe, LinkingForgetsThePageDeviceHeldAsAPlainPipe) {
  // The page-device pipe stands for the next component's page device: a page device held
  // through the plain pipe's path is dropped on linking, not moved to the new component.
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_PrepareEnvironment(nullptr, nullptr, env);
  auto* first = static_cast<Recorder*>(ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(env))));
  auto* second = static_cast<Recorder*>(ODL_ConsumerAddRef(new Recorder(ODL_ContextAddRef(env))));
  // Built by hand because Chain makes its pipe with ODL_NewPipeLayeredSep and so cannot hold the
  // probe class.
  auto* pipe = static_cast<HeldDeviceProbe*>(ODL_ConsumerAddRef(new HeldDeviceProbe(ODL_ContextAddRef(env))));
  pipe->Link(ODL_ConsumerAddRef(first));
  // The qualified name skips the layered pipe's own override and runs the plain pipe's method,
  // which leaves the first component's page device in the member. This sets up what linking has to
  // clear.
  EXPECT_EQ(pipe->ODL_TPipe::GetPageDevice(), first->GetPageDevice());
  ASSERT_EQ(pipe->Held(), first->GetPageDevice());
  pipe->Link(ODL_ConsumerAddRef(second));
  EXPECT_EQ(pipe->Held(), nullptr);
  ASSERT_NE(pipe->GetPageDevice(), nullptr);
  // What the pipe hands out is its own page-device pipe, standing in front of the second
  // component's device and not identical to it.
  EXPECT_NE(pipe->GetPageDevice(), second->GetPageDevice());
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(second);
  ODL_ConsumerRelease(first);
  ODL_ContextRelease(env);
}

namespace {

// A page of overlapping CMYK areas, 72 x 72 points.
std::string TestPdf() {
  // Each of the four inks is used by at least two of the three areas, so no plate comes out empty.
  // The areas overlap, and a later one replaces the inks of an earlier one beneath it.
  const std::string content =
      "0.2 0.4 0 0.1 k 4 4 40 50 re f 0 0.7 0.5 0 k 24 20 40 30 re f 0.9 0 0.3 0.6 k 10 40 52 24 re f";
  // The order matters: an object's number is its index plus one, and the references "2 0 R", "3 0
  // R" and "4 0 R" rely on it.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Noted before the object is written, because the table needs the position of its first byte.
    // The header is 9 bytes long, so object 1 starts at offset 9.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The table has one entry more than there are objects, for the free entry 0; with four objects
  // both this count and /Size are 5.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes long, which is why a space stands before
    // the line end. Object 1 gives "0000000009 00000 n ".
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// The next component that gathers each separation's image under the colorant it is drawn in.
class Compositor : public Recorder {
 public:
  using Recorder::Recorder;
  std::map<int32_t, std::string> colorants;
  std::map<std::string, std::vector<uint8_t>> separations;
  // The colorant whose full tone was last selected; images and their samples are filed under this
  // name.
  std::string current;
  // Stays true once a single OverPrint(0) has arrived, so one check at the end covers the whole
  // job.
  bool overprintOff = false;
  void DefColorant(int32_t i, const char* kind, const char* name, const ColorantAttributes* a) override {
    Recorder::DefColorant(i, kind, name, a);
    colorants[i] = name ? name : "";
  }
  void SetColor(int32_t number, const int32_t* list, const double* values) override {
    ODL_TBase::SetColor(number, list, values);
    // Takes note of a full tone set as colour 1 and leaves other colours alone. The name comes
    // from the colorant definitions received so far, so DefColorant has to come before SetColor.
    if (number == 1 && list && list[0] >= 0 && values && values[0] == 100) current = colorants[list[0]];
  }
  void OverPrint(int32_t flag) override {
    Recorder::OverPrint(flag);
    overprintOff = overprintOff || flag == 0;
  }
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t, uint32_t, uint32_t,
                      const OfferedDataMode*, RequestedDataMode*, const ImageHints*) override {
    ops += "ObjectImage " + current + "\n";
    // A new image starts its separation afresh: a second image in the same colorant would replace
    // the first, not be appended to it.
    separations[current].clear();
    return 0;
  }
  // Appends, so the samples may arrive in one piece or in several and the result is the same.
  void Binary(int64_t length, const void* data) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    separations[current].insert(separations[current].end(), bytes, bytes + length);
  }
};

}  // namespace

TEST(LayeredSepPipe, GhostscriptPlatesBecomeOneCompositePage) {
  // A separated job made from Ghostscript's tiffsep plates of a test PDF: one page per plate,
  // announced with its "PLATECOLOR" and drawn in black, becomes one composite page with one
  // separation per plate, each plate's samples under the plate's colorant.
  if (!odltest::HaveGhostscript()) GTEST_SKIP() << "no Ghostscript";
  // The process number in the name keeps test runs that happen at the same time from overwriting
  // each other's file.
  const std::string pdf = std::string(QX_TEST_TMP_DIR) + "/layeredsep-" + std::to_string(::getpid()) + ".pdf";
  {
    std::FILE* f = std::fopen(pdf.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes = TestPdf();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::vector<std::string> names = {"Cyan", "Magenta", "Yellow", "Black"};
  // At 72 dots per inch one point is one pixel, so the 72-point page gives plates 72 samples wide.
  const odltest::TiffsepPlates plates = odltest::RenderTiffsep(pdf, 72, names);
  std::remove(pdf.c_str());
  ASSERT_EQ(plates.planes.size(), 4u);
  ASSERT_EQ(plates.width, 72u);

  Chain c;
  auto* sink = static_cast<Compositor*>(ODL_ConsumerAddRef(new Compositor(ODL_ContextAddRef(c.env))));
  // Puts the compositor in the place of the recorder that Chain linked. The test keeps its own
  // reference to it, released at the end, because the results are read after the job is over.
  c.pipe->Link(ODL_ConsumerAddRef(sink));
  VURO_Object* downstream = sink->GetPageDevice();
  const double simulations[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const uint32_t index[1] = {1};
  c.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  for (size_t p = 0; p < names.size(); ++p) {
    int32_t page = int32_t(p + 1), shown = 1;
    // The producer counts its pages 1 to 4, while the composite job downstream is to have a single
    // page.
    c.pipe->JobStructure(ODL_BEGINPAGE, &page, ODL_TYPE_INT);
    c.Plate("process", names[p].c_str(), "page 1", std::vector<double>(simulations[p], simulations[p] + 4));
    // The producer's page device change between plates is absorbed.
    VURO_Object* d = VURO_New(VURO_DictClass());
    // The plates ask for 2, 3, 4 and 5 copies in turn, so the value found downstream at the end
    // tells which of the changes got through.
    VURO_DiPutIntStringKey(d, int32_t(p + 2), "NumCopies");
    VURO_PdSetDict(c.pipe->GetPageDevice(), d);
    VURO_Destruct(d);
    // Every plate says Black here, and the renaming in the pipe alone makes the compositor file
    // the samples under Cyan, Magenta, Yellow and Black.
    c.pipe->DefColorant(1, "process", "Black", nullptr);
    const int32_t list[2] = {1, 0};  // the colorant list ends with 0
    const double full[1] = {100};
    c.pipe->SetColor(1, list, full);
    // Asks for the opposite of what a composite page needs; overprintOff shows at the end whether
    // it ever got through.
    c.pipe->OverPrint(0);
    c.pipe->SetShadingColor(Shading(4), identity);
    const OfferedDataMode offer{plates.height,         plates.width, 8,    ODL_ALPHA_NONE,
                                ODL_PIXEL_INTERLEAVED, ODL_BASIC,    index};
    RequestedDataMode request = ODL_DefaultRequestedMode(offer);
    const double m[6] = {72, 0, 0, 72, 0, 0};
    ASSERT_EQ(c.pipe->ObjectImage(uint32_t(p + 1), "plate", ODL_SINGLE_TONE, m, 1, 0, 0, &offer, &request, nullptr), 0);
    c.pipe->Binary(int64_t(plates.planes[p].size()), plates.planes[p].data());
    c.pipe->EndObjectImage();
    c.pipe->JobStructure(ODL_ENDPAGE, &shown, ODL_TYPE_INT);
  }
  c.pipe->JobStructure(ODL_ENDJOB, nullptr, ODL_TYPE_NONE);

  const std::string& ops = sink->ops;
  // Counts matches anywhere in the text. "ENDPAGE" is not part of "BEGINPAGE", nor "ENDCOMBI" of
  // "BEGINCOMBI", so the counts do not mix.
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = ops.find(what); at != std::string::npos; at = ops.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("BEGINPAGE"), 1u) << ops;
  EXPECT_EQ(count("ENDPAGE"), 1u);
  EXPECT_EQ(count("BEGINCOMBI 'Separated jobdata'"), 1u);
  EXPECT_EQ(count("ENDCOMBI 'Separated jobdata'"), 1u);
  EXPECT_EQ(count("BEGINSEPARATION 'A Separation'"), 4u);
  EXPECT_EQ(count("ENDSEPARATION 'A Separation'"), 4u);
  // The combination bracket has to enclose all the separations: it opens before the first one and
  // closes after the last.
  EXPECT_LT(ops.find("BEGINCOMBI"), ops.find("BEGINSEPARATION"));
  EXPECT_GT(ops.find("ENDCOMBI"), ops.rfind("ENDSEPARATION"));
  EXPECT_EQ(count("SetShadingColor 1"), 4u) << "shadings sliced to their black channel";
  EXPECT_EQ(count("SetShadingColor 4"), 0u);
  EXPECT_FALSE(sink->overprintOff);
  // Only the first plate's page device change reached the next component.
  void* v = nullptr;
  int32_t k = 0;
  VURO_DiGetStringKey(VURO_PdGetDict(downstream), &v, &k, "NumCopies");
  ASSERT_TRUE(v && k == kVURO_Integer);
  EXPECT_EQ(*static_cast<int32_t*>(v), 2);
  for (size_t p = 0; p < names.size(); ++p) {
    SCOPED_TRACE(names[p]);
    EXPECT_NE(ops.find("DefColorant 1 process/" + names[p] + "\n"), std::string::npos);
    ASSERT_EQ(sink->separations.count(names[p]), 1u);
    // Compares byte for byte with the plate Ghostscript rendered, so a lost, repeated or misfiled
    // sample shows up.
    EXPECT_EQ(sink->separations[names[p]], plates.planes[p]);
  }
  // Every plate of the page carries ink: the comparison is not of empty plates.
  for (const auto& plane : plates.planes)
    EXPECT_GT(std::count_if(plane.begin(), plane.end(), [](uint8_t s) { return s > 0; }), 100);
  ODL_ConsumerRelease(sink);
}

namespace {
// A next component without page device.
class NoDevice : public Recorder {
 public:
  using Recorder::Recorder;
  // The pipe's own page device needs one behind it, so this null makes Link fail.
  VURO_Object* GetPageDevice() override { return nullptr; }
};
}  // namespace

TEST(LayeredSepPipe, PlateAndLinkMessages) {
  Chain c;
  MessageLog log(c.env);
  int32_t number = 7;
  c.pipe->JobInfo("PLATECOLOR", &number, ODL_TYPE_INT);
  EXPECT_TRUE(log.Has("Unsupported datatype 1 for PLATECOLOR jobstructure")) << log.Text();
  // An empty name is reported, and the plates that follow are still taken as usual.
  c.Plate("process", "", nullptr);
  EXPECT_TRUE(log.Has("Empty separation name is not supported"));
  // Plates without job structure: a plate seen again on the composite page warns and starts a
  // new one.
  c.Plate("process", "Cyan", nullptr);
  c.Plate("process", "Magenta", nullptr);
  EXPECT_FALSE(log.Has("appears multiple times"));
  c.Plate("process", "Cyan", nullptr);
  EXPECT_TRUE(log.Has("Separation <Cyan>/<process> appears multiple times")) << log.Text();
  EXPECT_EQ(c.sink->ops.find("JobInfo PLATECOLOR"), std::string::npos) << "PLATECOLOR is never forwarded";
  // A next component without page device cannot be linked; the link stays as it was.
  auto* bare = static_cast<NoDevice*>(ODL_ConsumerAddRef(new NoDevice(ODL_ContextAddRef(c.env))));
  c.pipe->Link(ODL_ConsumerAddRef(bare));
  EXPECT_TRUE(log.Has("Problem while activating pipe")) << log.Text();
  c.Ops();
  // Overprint goes to the component linked before, which shows that the failed Link left the old
  // connection in use and sent nothing to the new component.
  c.pipe->OverPrint(0);
  EXPECT_EQ(c.Ops(), "OverPrint 1\n");
  EXPECT_EQ(bare->ops, "");
  ODL_ConsumerRelease(bare);
}

// Each report carries a source line number, and the test holds these numbers fixed. Whoever
// changes the number given with a report has to change it here as well.
TEST(LayeredSepPipe, ReportsCarryTheirSourceLines) {
  Chain c(NewLineRecordingControl());
  int32_t number = 7;
  c.pipe->JobInfo("PLATECOLOR", &number, ODL_TYPE_INT);
  EXPECT_EQ(ReportedLineOf("Unsupported datatype 1 for PLATECOLOR"), 271);
  c.Plate("process", "", nullptr);
  EXPECT_EQ(ReportedLineOf("Empty separation name"), 345);
  c.Plate("process", "Cyan", nullptr);
  c.Plate("process", "Magenta", nullptr);
  c.Plate("process", "Cyan", nullptr);
  EXPECT_EQ(ReportedLineOf("Separation <Cyan>/<process> appears multiple times"), 369);
  EXPECT_EQ(c.pipe->ObjectExternal("a.eps", nullptr, 0, 0, nullptr, nullptr), -1);
  EXPECT_EQ(ReportedLineOf("Can not convert external file"), 666);
  const double m[6] = {1, 0, 0, 1, 0, 0};
  c.pipe->DefColorant(2, "process", "Black", nullptr);
  const int32_t list[2] = {2, 0};
  const double full[2] = {100, 0};
  // Colour 3 is full black while the shading below has two components, which is what brings up the
  // message about the missing black channel.
  c.pipe->SetColor(3, list, full);
  c.pipe->SetShadingColor(Shading(2), m);
  EXPECT_EQ(ReportedLineOf("No black channel found"), 720);
  auto* bare = static_cast<NoDevice*>(ODL_ConsumerAddRef(new NoDevice(ODL_ContextAddRef(c.env))));
  c.pipe->Link(ODL_ConsumerAddRef(bare));
  EXPECT_EQ(ReportedLineOf("Problem while activating pipe"), 975);
  ODL_ConsumerRelease(bare);

  // The repeated plate has two places that report it. Without job structure the report carries
  // 369; inside a job, where the text goes on to name the composite page, it carries 837, so a
  // second chain with a proper job is needed.
  Chain job(NewLineRecordingControl());
  job.pipe->JobStructure(ODL_BEGINJOB, nullptr, ODL_TYPE_NONE);
  job.Page("process", "Cyan", "p1");
  job.pipe->JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  job.Plate("process", "Cyan", "p1");
  EXPECT_EQ(ReportedLineOf("Separation <Cyan>/<process> appears multiple times for composite page"), 837);
}
