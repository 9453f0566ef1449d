// The art walk inside the in-process host, into a consumer that writes the stream as lines:
// layers bottom first with their dictionaries and trap-layer annotation, hidden art and layers,
// group framing (plain groups, transparency forms, refused forms), clipping passes, names and
// selection, unknown and handed-on kinds, cancellation, and the scopes and helpers underneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_object.h"
#include "aiodl/bm_borders_margins.h"
#include "aiodl_walk_support.h"
#include "odl/odl_keys.h"
#include "vuro/control_baseclass.h"

using walktest::Corner;
using walktest::WalkFixture;

namespace {

class ArtWalk : public WalkFixture {};

std::vector<std::string> Without(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) != 0) out.push_back(l);
  return out;
}

int32_t gHandedOn = 0;
int32_t NoteHandedOn(ODLP_TAI*, AIArtHandle, VURO_Object* privateDictionary) {
  ++gHandedOn;
  if (privateDictionary) VURO_Destruct(privateDictionary);
  return 0;
}

// A message interface whose progress the test cancels.
class CancellingMessages : public RecordingMessages {
 public:
  bool IsCancelled() override { return ++asked > cancelAfter; }
  int asked = 0;
  int cancelAfter = 1000;
};

}  // namespace

TEST_F(ArtWalk, LayersBottomFirstWithTheirDictionaries) {
  doc->addLayer("Top");
  doc->addLayer("Bottom");
  qxhost::Layer& top = *doc->layers[0];
  qxhost::Layer& bottom = *doc->layers[1];
  Rect(*top.group, 0, 10, 10, 0);
  Rect(*bottom.group, 20, 30, 30, 20);
  bottom.editable = false;  // (the host adds no art to a locked layer)
  bottom.printed = false;
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(log->lines, (std::vector<std::string>{
                            "BEGINLAYER {NAME=Bottom,PRINTABLE=0,VISIBLE=1,LOCKED=1}", "fill mlllh 20,30", "ENDLAYER",
                            "BEGINLAYER {NAME=Top,PRINTABLE=1,VISIBLE=1,LOCKED=0}", "fill mlllh 0,10", "ENDLAYER"}));
  // The job ticket hears of the layers bottom first and keeps them top first.
  ASSERT_EQ(exporter->JobTicket().Layers().size(), 2u);
  EXPECT_EQ(exporter->JobTicket().Layers()[0].name, "Top");
  EXPECT_TRUE(exporter->JobTicket().Layers()[1].locked);
  EXPECT_FALSE(exporter->JobTicket().Layers()[1].printable);
}

TEST_F(ArtWalk, HiddenLayersAndArt) {
  RecordingMessages messages;
  exporter->Option("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
  doc->addLayer("Hidden");
  doc->addLayer("Shown");
  qxhost::Layer& layer = *doc->layers[0];
  qxhost::Layer& shown = *doc->layers[1];
  layer.visible = false;
  Rect(*layer.group, 0, 10, 10, 0);
  Rect(*shown.group, 0, 10, 10, 0).attrs |= kArtHidden;
  EXPECT_EQ(Walk(), 0);
  // Nothing of a hidden layer, nothing of hidden art (not even an empty group).
  EXPECT_EQ(log->lines,
            (std::vector<std::string>{"BEGINLAYER {NAME=Shown,PRINTABLE=1,VISIBLE=1,LOCKED=0}", "ENDLAYER"}));
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, "The contents of hidden layer will be lost");

  log->lines.clear();
  const int32_t on = 1;
  exporter->Option("ExportHiddenObjects", &on, kVURO_Integer);
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(log->lines, (std::vector<std::string>{
                            "BEGINLAYER {NAME=Shown,PRINTABLE=1,VISIBLE=1,LOCKED=0}", "fill mlllh 0,10", "ENDLAYER",
                            "BEGINLAYER {NAME=Hidden,PRINTABLE=0,VISIBLE=0,LOCKED=0}", "fill mlllh 0,10", "ENDLAYER"}));
  EXPECT_EQ(messages.entries.back().text, "The hidden layer will be visible in exported file");
}

TEST_F(ArtWalk, TrapLayersByNameAndByEntry) {
  struct Case {
    const char* title;
    bool tag;
    bool trap;
  } cases[] = {{"trap layer 2", true, true},
               {"QUELBRINATOR LAYER", true, true},
               {"My Trap Layer", true, false},
               {"Kavrl Layer", false, true}};
  for (const Case& c : cases) {
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
    log->lines.clear();
    exporter->JobTicket().ResetJobTicket();
    const int32_t tag = c.tag;
    exporter->Option("TAGTRAPLAYER", &tag, kVURO_Boolean);
    doc->addLayer(c.title);
    ASSERT_EQ(Walk(), 0) << c.title;
    const bool annotated =
        log->lines.size() == 6 && log->lines[1].rfind("BEGINGROUP {AnnotatedLayer={trapbltin={", 0) == 0;
    EXPECT_EQ(annotated, c.trap && c.tag) << c.title;
    if (annotated) {
      EXPECT_NE(log->lines[1].find("traplayer=1,trapping=1,trapsession=0,version=2,revision=0,interactive=1"),
                std::string::npos);
      EXPECT_EQ(log->lines[2], "BEGINGROUP {AnnotatedSet={trapbltin={name=Trap}}}");
      EXPECT_EQ(log->lines[3], "ENDGROUP");
    }
    EXPECT_EQ(exporter->JobTicket().Trapped(), c.trap) << c.title;
  }
  // A top group's "QuelbrinatorLayer" entry makes a trap layer with its session.
  for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
  log->lines.clear();
  const int32_t tag = 1;
  exporter->Option("TAGTRAPLAYER", &tag, kVURO_Boolean);
  qxhost::Layer& layer = doc->addLayer("Plain");
  AIDictionaryRef dict = nullptr;
  ASSERT_EQ(sAIArtSuite->GetDictionary(reinterpret_cast<AIArtHandle>(layer.group), &dict), kNoErr);
  sAIDictionarySuite->SetIntegerEntry(dict, sAIDictionarySuite->Key("QuelbrinatorLayer"), 5);
  sAIDictionarySuite->Release(dict);
  ASSERT_EQ(Walk(), 0);
  ASSERT_GE(log->lines.size(), 2u);
  EXPECT_NE(log->lines[1].find("trapsession=5"), std::string::npos);
}

// The layer-type flag the colour writer reads: the layer's top group carries the host tag
// "VUD_CG_LayerType" with a value other than the 3-D guide layer's.
TEST_F(ArtWalk, LayerTypeFlagFollowsTheTopGroupsTag) {
  struct Case {
    const char* tag;  // null: no tag
    bool flag;
  } cases[] = {{"ZR_TechnicalLayer", true}, {"ZR_3DGuideLayer", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
    qxhost::Layer& layer = doc->addLayer("Tagged");
    if (c.tag) {
      ASSERT_EQ(sAITagSuite->SetTag(reinterpret_cast<AIArtHandle>(layer.group), "VUD_CG_LayerType", "string", c.tag),
                kNoErr);
    }
    exporter->layerTypeFlag = !c.flag;
    ASSERT_EQ(Walk(), 0);
    EXPECT_EQ(exporter->layerTypeFlag, c.flag) << (c.tag ? c.tag : "no tag");
  }
}

TEST_F(ArtWalk, GroupsFramedByWhatTheyCarry) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& plain = doc->addGroup(*layer.group);
  Rect(plain, 0, 10, 10, 0);
  qxhost::Art& faded = doc->addGroup(*layer.group);
  faded.opacity = 0.5;
  Rect(faded, 20, 30, 30, 20);
  qxhost::Art& knockout = doc->addGroup(*layer.group);
  knockout.knockout = 1;
  knockout.isolated = true;
  Rect(knockout, 40, 50, 50, 40);
  qxhost::Art& named = Rect(*layer.group, 60, 70, 70, 60);
  named.name = "Badge";
  EXPECT_EQ(Walk(), 0);
  // Host order is topmost first: the named rectangle is the bottom art and is exported first.
  EXPECT_EQ(
      log->lines,
      (std::vector<std::string>{
          "BEGINLAYER {NAME=L,PRINTABLE=1,VISIBLE=1,LOCKED=0}", "BEGINGROUP {VornPNQuorONAM=Badge}", "fill mlllh 60,70",
          "ENDGROUP", "DefProc odlduoform {BBox=[40.000,40.000,50.000,50.000],Group={CS=DeviceCMYK,I=1,K=1}}",
          "fill mlllh 40,50", "EndDefProc 1", "AIS 0", "ExecProc 1",
          "DefProc odlduoform {BBox=[20.000,20.000,30.000,30.000],Group={CS=DeviceCMYK,I=0,K=0}}", "fill mlllh 20,30",
          "EndDefProc 2", "AIS 0", "ExecProc 2", "BEGINGROUP", "fill mlllh 0,10", "ENDGROUP", "ENDLAYER"}));
  EXPECT_EQ(GetTransparencyFlags(exporter, reinterpret_cast<AIArtHandle>(&faded)), kODLPAI_FlagOpacity);
  EXPECT_EQ(GetTransparencyFlags(exporter, reinterpret_cast<AIArtHandle>(&knockout)),
            kODLPAI_FlagIsolated | kODLPAI_FlagKnockout);
}

TEST_F(ArtWalk, RefusedFormExportsTheContentsOnce) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& faded = doc->addGroup(*layer.group);
  faded.blendMode = 1;
  Rect(faded, 20, 30, 30, 20);
  log->refuseForms = true;
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(
      Without(log->lines, "DefProc"),
      (std::vector<std::string>{"BEGINLAYER {NAME=L,PRINTABLE=1,VISIBLE=1,LOCKED=0}", "fill mlllh 20,30", "ENDLAYER"}));
}

// A stream dictionary whose "Group" entry cannot be put: the dictionary class answers the put
// with a failure for that key only, as when the entry cannot be stored.
namespace {
VURO_Op gPlainPut = nullptr;
int32_t PutFailingGroup(VURO_Object* d, const void* v, int32_t kind, const char* key) {
  if (key && std::string(key) == "Group") return 1;
  return reinterpret_cast<int32_t (*)(VURO_Object*, const void*, int32_t, const char*)>(gPlainPut)(d, v, kind, key);
}
struct FailingGroupPut {
  FailingGroupPut() {
    gPlainPut = VURO_DictClass()->ops[kVURO_DiPutStringKey];
    VURO_SetSlot(VURO_DictClass(), kVURO_DiPutStringKey, PutFailingGroup);
  }
  ~FailingGroupPut() { VURO_DictClass()->ops[kVURO_DiPutStringKey] = gPlainPut; }
};
}  // namespace

TEST_F(ArtWalk, GroupDictionaryThatCannotBeMadeIsReportedAndTheArtLeftOut) {
  // A faded group, and a faded path whose fill and stroke composite together in a group (painted
  // apart they would each be at half opacity): each is left out, the art below and the layer's
  // end still go.
  for (const bool path : {false, true}) {
    SCOPED_TRACE(path ? "path" : "group");
    while (!doc->layers.empty()) doc->deleteLayer(doc->layers.front());
    log->lines.clear();
    qxhost::Layer& layer = doc->addLayer("L");
    if (path) {
      Rect(*layer.group, 20, 30, 30, 20, true, true).opacity = 0.5;
    } else {
      qxhost::Art& faded = doc->addGroup(*layer.group);
      faded.opacity = 0.5;
      Rect(faded, 20, 30, 30, 20);
    }
    Rect(*layer.group, 60, 70, 70, 60);
    auto* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
    ASSERT_NE(control, nullptr);
    const int32_t errorsBefore = VURO_CtlGetCount(control, 3);
    {
      FailingGroupPut failing;
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(Walk(), 0);
      const std::string reported = ::testing::internal::GetCapturedStdout();
      EXPECT_NE(reported.find("Error -929- "), std::string::npos) << reported;
    }
    EXPECT_EQ(log->lines, (std::vector<std::string>{"BEGINLAYER {NAME=L,PRINTABLE=1,VISIBLE=1,LOCKED=0}",
                                                    "fill mlllh 60,70", "ENDLAYER"}));
    EXPECT_EQ(VURO_CtlGetCount(control, 3), errorsBefore + 1);
    // With the put working again the same scene frames the group.
    log->lines.clear();
    EXPECT_EQ(Walk(), 0);
    EXPECT_EQ(std::count_if(log->lines.begin(), log->lines.end(),
                            [](const std::string& l) { return l.rfind("DefProc odlduoform", 0) == 0; }),
              1);
  }
}

TEST_F(ArtWalk, ClipGroupPaintsClipsAndStrokesAroundTheContent) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& group = doc->addGroup(*layer.group);
  group.clipped = true;
  Rect(group, 5, 45, 45, 5);                                   // content (lower)
  qxhost::Art& clip = Rect(group, 0, 50, 50, 0, false, true);  // the clipping path, topmost
  clip.attrs |= kArtIsClipMask;
  clip.style.clip = true;
  std::swap(group.children[0], group.children[1]);
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(log->lines, (std::vector<std::string>{"BEGINLAYER {NAME=L,PRINTABLE=1,VISIBLE=1,LOCKED=0}", "BEGINGROUP",
                                                  "clip mlllh 0,50", "fill mlllh 5,45", "PopClip", "stroke mlllh 0,50",
                                                  "ENDGROUP", "ENDLAYER"}));
  EXPECT_EQ(exporter->openClips, 0);
  EXPECT_EQ(exporter->paintMode, 0);
}

// A clip group inside an outer stroke or clip pass: its clipping paths take part only in the
// passes the outer mode allows, its content always goes out with paint mode 0.
TEST_F(ArtWalk, ClipGroupInsideAStrokeOrClipPass) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& group = doc->addGroup(*layer.group);
  group.clipped = true;
  Rect(group, 5, 45, 45, 5);
  qxhost::Art& clip = Rect(group, 0, 50, 50, 0, false, true);
  clip.attrs |= kArtIsClipMask;
  clip.style.clip = true;
  std::swap(group.children[0], group.children[1]);
  struct Case {
    int32_t mode;
    std::vector<std::string> want;
  } cases[] = {
      {kODLPAI_PaintStroke, {"fill mlllh 5,45", "stroke mlllh 0,50"}},
      {kODLPAI_PaintClip, {"clip mlllh 0,50", "fill mlllh 5,45", "PopClip", "stroke mlllh 0,50"}},
      // The fill pass finds no fill on the clipping path; no clip was opened, none is popped.
      {kODLPAI_PaintFill, {"fill mlllh 5,45", "stroke mlllh 0,50"}},
  };
  for (const Case& c : cases) {
    log->lines.clear();
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
    exporter->Colors().PushColorantScope();
    exporter->paintMode = c.mode;
    EXPECT_EQ(ExportGroupContents(exporter, reinterpret_cast<AIArtHandle>(&group)), 0);
    EXPECT_EQ(exporter->paintMode, c.mode);
    exporter->Colors().PopColorantScope();
    exporter->ClearConsumers();
    exporter->paintMode = kODLPAI_PaintStyle;
    EXPECT_EQ(log->lines, c.want) << c.mode;
    EXPECT_EQ(exporter->openClips, 0) << c.mode;
  }
}

TEST_F(ArtWalk, MaskedClippingGroupIsContent) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& outer = doc->addGroup(*layer.group);
  qxhost::Art& masked = doc->addGroup(outer);
  masked.attrs |= kArtIsClipMask;
  qxhost::Art maskArt;
  masked.mask = &maskArt;
  Rect(masked, 0, 10, 10, 0);
  std::vector<AIArtHandle> clipping, content;
  CollectGroupChildren(exporter, reinterpret_cast<AIArtHandle>(&outer), &clipping, &content);
  EXPECT_TRUE(clipping.empty());
  ASSERT_EQ(content.size(), 1u);
  EXPECT_EQ(content[0], reinterpret_cast<AIArtHandle>(&masked));
  EXPECT_EQ(GetTransparencyFlags(exporter, reinterpret_cast<AIArtHandle>(&masked)), kODLPAI_FlagOpacityMask);
  masked.maskDisabled = true;
  EXPECT_EQ(GetTransparencyFlags(exporter, reinterpret_cast<AIArtHandle>(&masked)), 0);
  masked.mask = nullptr;
}

TEST_F(ArtWalk, UnknownAndHandedOnKinds) {
  qxhost::Layer& layer = doc->addLayer("L");
  // Raster art: a kind whose exporter is installed by another part of the exporter.
  AIRasterRecord rec{};
  rec.bounds = AIRect{0, 0, 1, 1};
  rec.byteWidth = 1;
  rec.bitsPerPixel = 8;
  doc->addRaster(*layer.group, rec, {0}, AIRealMatrix{10, 0, 0, 10, 0, 0});
  const ODLPAI_ArtExporter installed = ODLPAI_GetArtExporter(kRasterArt);
  ODLPAI_SetArtExporter(kRasterArt, nullptr);
  EXPECT_EQ(Walk(), ODLPAI_Code("UNAT"));
  VURO_Object* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  EXPECT_EQ(VURO_CtlGetCount(control, 4), 1);

  gHandedOn = 0;
  ODLPAI_SetArtExporter(kRasterArt, NoteHandedOn);
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(gHandedOn, 1);
  ODLPAI_SetArtExporter(kRasterArt, installed);
}

TEST_F(ArtWalk, CancellationEndsTheWalkWithOneReport) {
  CancellingMessages messages;
  messages.cancelAfter = 2;
  exporter->Option("MESSAGINGINTERFACE_PROGRESS", &messages, kVURO_Ptr);
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& group = doc->addGroup(*layer.group);
  for (int i = 0; i < 4; ++i) Rect(group, i, 10, 10, 0);
  EXPECT_THROW(Walk(), std::runtime_error);
  VURO_Object* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  EXPECT_EQ(VURO_CtlGetCount(control, 4), 1);
  // The group's scope was ended as the walk unwound.
  int begun = 0, ended = 0;
  for (const std::string& l : log->lines) {
    begun += l.rfind("BEGINGROUP", 0) == 0;
    ended += l == "ENDGROUP";
  }
  EXPECT_EQ(begun, ended);
}

// The layer level of the progress: each layer done moves it on, so the bar never goes back
// while the layers below report their own progress, and a finished walk shows 100.
TEST_F(ArtWalk, LayerProgressMovesOnWithEveryLayerDone) {
  struct ProgressLog : RecordingMessages {
    void SetProgress(int32_t current) override { values.push_back(current); }
    std::vector<int32_t> values;
  } progress;
  exporter->Option("MESSAGINGINTERFACE_PROGRESS", &progress, kVURO_Ptr);
  for (const char* name : {"A", "B", "C", "D"}) Rect(*doc->addLayer(name).group, 0, 10, 10, 0);
  EXPECT_EQ(Walk(), 0);
  ASSERT_FALSE(progress.values.empty());
  EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()))
      << ::testing::PrintToString(progress.values);
  EXPECT_EQ(progress.values.back(), 100);
  for (int32_t quarter : {25, 50, 75})
    EXPECT_NE(std::find(progress.values.begin(), progress.values.end(), quarter), progress.values.end()) << quarter;
  exporter->Option("MESSAGINGINTERFACE_PROGRESS", nullptr, kVURO_Ptr);
}

TEST_F(ArtWalk, SelectionAndNamesInTheGroupDictionary) {
  const int32_t on = 1;
  exporter->Option("KEEPSELECTION", &on, kVURO_Boolean);
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& a = Rect(*layer.group, 0, 10, 10, 0);
  a.attrs |= kArtFullySelected;
  a.name = "Logo";
  EXPECT_EQ(Walk(), 0);
  ASSERT_GE(log->lines.size(), 2u);
  EXPECT_EQ(log->lines[1], "BEGINGROUP {VornPNQuorONAM=Logo,VornPNQuorSELE=1,Selection=1}");
}

namespace {
AIArtHandle gSource = nullptr;
std::string gPrivate;
void NoteSource(void*, ODLPAI_HandlerMessage* message) {
  gSource = message->originalArt;
  message->dictSuite->SetInteger(message->groupDict, "QX Note", 7);
}
int32_t NotePrivate(ODLP_TAI*, AIArtHandle, VURO_Object* privateDictionary) {
  gPrivate = walktest::Dump(privateDictionary);
  if (privateDictionary) VURO_Destruct(privateDictionary);
  return 0;
}
}  // namespace

TEST_F(ArtWalk, ArtHandlersAnnotateAndSeeTheSourceArt) {
  ODLPAI_NotifierRegistry* registry = ODLPAI_NewNotifierRegistry(nullptr);
  ASSERT_NE(registry, nullptr);
  StartArtHandlers();
  registry->AddArtHandler(NoteSource, nullptr, 0, nullptr, 1u << kPathArt);
  ODLPAI_SetArtExporter(kTextFrameArt, NotePrivate);
  qxhost::Layer& layer = doc->addLayer("L");
  std::vector<qxhost::Art*> arts;
  for (int i = 0; i < 13; ++i) arts.push_back(&Rect(*layer.group, i, 10, 10, 0));
  auto h = [&](int i) { return reinterpret_cast<AIArtHandle>(arts[i]); };
  // A chain of twelve replacements: the source is the art found after ten steps.
  for (int i = 0; i < 12; ++i) exporter->replacementMap[h(i)] = h(i + 1);
  for (int i = 1; i < 13; ++i) arts[i]->attrs |= kArtHidden;
  doc->addTextFrame(*layer.group);
  gPrivate.clear();
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(gSource, h(10));
  EXPECT_EQ(gPrivate, "{VornPNQuorANOT={TextFrame={name=AI Text Frame}}}");
  EXPECT_NE(std::find(log->lines.begin(), log->lines.end(), "BEGINGROUP {QX Note=7}"), log->lines.end());
  // Without the handlers the objects carry nothing.
  const int32_t skip = 1;
  exporter->Option("SKIPOBJECTMETADATA", &skip, kVURO_Boolean);
  log->lines.clear();
  gPrivate.clear();
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(gPrivate, "null");
  StopArtHandlers();
  ODLPAI_SetArtExporter(kTextFrameArt, nullptr);
  ODLPAI_DeleteNotifierRegistry();

  RegisterReplacement(exporter, reinterpret_cast<AIArtHandle>(layer.group), h(12));
  EXPECT_TRUE(IsReplacement(exporter, h(3)));
  EXPECT_EQ(exporter->replacementMap[h(3)], h(12));
}

TEST(ArtWalkScopes, GroupScopeSendsOnlyWhatItHas) {
  ODLP_TAI* exporter = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(exporter);
  auto* log = new walktest::StreamLog(ODL_ContextAddRef(exporter->Environment()));
  ODL_ConsumerAddRef(log);
  exporter->PushConsumer(ODL_ConsumerAddRef(log));
  {
    ODLPAI_GroupScope scope(exporter);
    scope.BeginGroupScope(false);
    scope.EndGroupScope();
  }
  EXPECT_TRUE(log->lines.empty());
  {
    ODLPAI_GroupScope scope(exporter);
    VURO_Object* given = VURO_New(VURO_DictClass());
    VURO_DiPutStringKey(given, VURO_New(VURO_DictClass()), kVURO_ObjectCopy, ODL_KEY_ANNOTATEDSET);
    scope.SetGivenDictionary(given);
    VURO_Object* marked = VURO_New(VURO_DictClass());
    VURO_DiPutIntStringKey(marked, 3, "MCID");
    scope.SetMarkedContentDictionary(marked);
    scope.TagSelected();
    scope.BeginGroupScope(false);
  }  // ends itself
  EXPECT_EQ(log->lines, (std::vector<std::string>{
                            "BMC {MCID=3}", "BEGINGROUP {AnnotatedSet={aiodl={select=1}},VornPNQuorSELE=1,Selection=1}",
                            "ENDGROUP", "EMC"}));
  exporter->ClearConsumers();
  ODL_ConsumerRelease(log);
  ODL_ObjectRelease(exporter);
}

TEST(ArtWalkScopes, TextFrameHandlerMarksTheFrame) {
  ODLPAI_DictHolder holder;
  ODLPAI_HandlerMessage message = ODLPAI_NewHandlerMessage();
  message.dictSuite = ODLPAI_GetDictSuite();
  message.objectDict = &holder;
  ODLPAI_TextFrameHandler(nullptr, &message);
  EXPECT_EQ(walktest::Dump(holder.Container()), "{VornPNQuorANOT={TextFrame={name=AI Text Frame}}}");
}

TEST_F(ArtWalk, PlainTransparencyDictionaries) {
  struct Case {
    const char* name;
    ASInt32 mode;
    AIReal opacity;
    bool isolated;
    ASInt32 knockout;
    bool ais;
    bool drop;
    bool plain;
  } cases[] = {
      {"plain", 0, 1.0, false, 0, false, false, true},        {"multiply", 1, 1.0, false, 0, false, false, false},
      {"half", 0, 0.5, false, 0, false, false, false},        {"isolated", 0, 1.0, true, 0, false, false, false},
      {"knockout", 0, 1.0, false, 1, false, false, false},    {"alpha is shape", 0, 1.0, false, 0, true, false, false},
      {"a key missing", 0, 1.0, false, 0, false, true, false}};
  for (const Case& c : cases) {
    AIDictionaryRef d = nullptr;
    ASSERT_EQ(sAIDictionarySuite->CreateDictionary(&d), kNoErr);
    AIDictionarySuite* s = sAIDictionarySuite;
    s->SetIntegerEntry(d, s->Key("Mode"), c.mode);
    s->SetRealEntry(d, s->Key("Opacity"), c.opacity);
    s->SetBooleanEntry(d, s->Key("Isolated"), c.isolated);
    if (!c.drop) s->SetIntegerEntry(d, s->Key("Knockout"), c.knockout);
    s->SetBooleanEntry(d, s->Key("AlphaIsShape"), c.ais);
    EXPECT_EQ(IsPlainTransparency(d), c.plain) << c.name;
    s->Release(d);
  }
}

TEST_F(ArtWalk, ArtHelpers) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& compound = doc->addCompound(*layer.group);
  qxhost::Art& first = doc->addPath(compound, {Corner(0, 0), Corner(1, 1)}, true);
  doc->addPath(compound, {Corner(0, 0)}, false);
  auto h = [](qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); };
  EXPECT_FALSE(IsDegenerate(h(compound)));
  first.segments.resize(1);
  EXPECT_TRUE(IsDegenerate(h(compound)));
  EXPECT_TRUE(IsDegenerate(h(doc->addGroup(*layer.group))));
  EXPECT_EQ(CountChildren(h(compound)), 2);
  EXPECT_FALSE(IsGuide(h(compound), kCompoundPathArt));
  first.guide = true;
  EXPECT_TRUE(IsGuide(h(compound), kCompoundPathArt));
  EXPECT_TRUE(PointsEqual(AIRealPoint{1, 2}, AIRealPoint{1, 2}));
  EXPECT_TRUE(PointsDiffer(AIRealPoint{1, 2}, AIRealPoint{1, 2.0000001}));

  // Temporary copies never enter the document and go with their last handle.
  qxhost::Art& rect = Rect(*layer.group, 0, 10, 10, 0);
  const size_t before = layer.group->children.size();
  ODLPAI_CopyHandle copy = MakeTemporaryCopy(h(rect));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(HandleArt(copy), h(rect));
  EXPECT_EQ(layer.group->children.size(), before);
  ODLPAI_CopyHandle second = CopyHandle(copy);
  ReleaseHandle(copy);
  EXPECT_NE(HandleArt(second), nullptr);
  ReleaseHandle(second);

  ODLPAI_BlendScanState state;
  rect.style.fill.overprint = true;
  EXPECT_FALSE(BlendScan(h(*layer.group), &state));
  EXPECT_TRUE(state.overprint);
  EXPECT_EQ(state.mode, 0);

  // A raster counts by the raster suite's overprint (not its style's fill) and is transparent by
  // its record's flag 0x10; all three seen ends the scan.
  AIRasterRecord rec{};
  rec.flags = 0x10;
  rec.bounds = AIRect{0, 0, 1, 1};
  rec.bitsPerPixel = 8;
  rec.byteWidth = 1;
  qxhost::Art& raster = doc->addRaster(*layer.group, rec, {0}, AIRealMatrix{1, 0, 0, 1, 0, 0});
  raster.style.fill.overprint = true;
  ODLPAI_BlendScanState alone;
  EXPECT_FALSE(BlendScan(h(raster), &alone));
  EXPECT_TRUE(alone.nonOverprint);
  EXPECT_FALSE(alone.overprint);
  EXPECT_TRUE(alone.transparentRaster);
  raster.overprint = true;
  raster.style.fill.overprint = false;
  ODLPAI_BlendScanState again;
  again.nonOverprint = true;
  EXPECT_TRUE(BlendScan(h(raster), &again));
  EXPECT_TRUE(again.overprint);
}

TEST_F(ArtWalk, PaintOnlyStyles) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& a = Rect(*layer.group, 0, 10, 10, 0, true, true);
  auto field = [&](bool fill, bool overprint = false, double width = 2, ASInt16 kind = kFourColor) {
    AIFillStyle f = a.style.fill;
    AIStrokeStyle s = a.style.stroke;
    f.overprint = s.overprint = overprint;
    f.color.kind = s.color.kind = kind;
    s.width = width;
    return qxhost::PaintField(fill, f, s, false);
  };
  struct Case {
    const char* name;
    std::vector<qxhost::PaintField> fields;
    bool paintOnly;
  } cases[] = {
      {"stroke then fill", {field(false), field(true)}, true},
      {"fill then stroke", {field(true), field(false)}, false},
      {"two strokes, the earlier overprints", {field(false, true), field(false)}, true},
      {"two strokes, no overprint", {field(false), field(false)}, false},
      {"two strokes of other widths", {field(false, true), field(false, false, 3)}, false},
      {"a gradient fill", {field(true, false, 2, kGradient)}, false},
      {"a pattern stroke", {field(false, false, 2, kPattern)}, false},
      {"no paint", {}, true},
  };
  for (const Case& c : cases) {
    a.paintFields = c.fields;
    if (c.fields.empty()) a.style.fillPaint = a.style.strokePaint = false;
    EXPECT_EQ(IsPaintOnlyStyle(reinterpret_cast<AIArtHandle>(&a)), c.paintOnly) << c.name;
  }
}

TEST_F(ArtWalk, StyledArtReplacesTheArt) {
  qxhost::Layer& layer = doc->addLayer("L");
  // A group whose style makes another group: the styled group is exported in its place.
  qxhost::Art& group = doc->addGroup(*layer.group);
  Rect(group, 0, 10, 10, 0);
  qxhost::Art* styled = doc->newDetachedArt(kGroupArt);
  Rect(*styled, 50, 60, 60, 50);
  group.styledArt = styled;
  // A path whose style is plain paint: the path itself, painted from its style.
  qxhost::Art& path = Rect(*layer.group, 20, 30, 30, 20);
  qxhost::Art* styledPath = doc->newDetachedArt(kPathArt);
  path.styledArt = styledPath;
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(Without(log->lines, "BEGINLAYER"),
            (std::vector<std::string>{"fill mlllh 20,30", "fill mlllh 50,60", "ENDLAYER"}));
  EXPECT_TRUE(exporter->styledArtMap.empty());
  EXPECT_TRUE(exporter->artOrigins.empty());
  group.styledArt = path.styledArt = nullptr;
}

TEST_F(ArtWalk, RoadSceneThroughTheMainExport) {
  // 100 by 100 mm, a rectangle of CMYK 0, 100, 100, 0 and one of a spot colour.
  qxhost::Layer& layer = doc->addLayer("Layer 1");
  Rect(*layer.group, 10, 90, 90, 10);
  AICustomColorHandle spot = walktest::NewSpot("Test Red 123");
  ASSERT_NE(spot, nullptr);
  qxhost::Art& second = Rect(*layer.group, 100, 190, 190, 100);
  second.style.fill.color.kind = kCustomColor;
  second.style.fill.color.c.c = {spot, 0};
  // The later rectangle lies below the first (the host adds art at the bottom): it comes first.
  exporter->Run(ODL_ConsumerAddRef(log));
  std::vector<std::string> structure;
  for (const std::string& l : log->lines)
    if (l.rfind("BEGIN", 0) == 0 || l.rfind("END", 0) == 0 || l.rfind("fill", 0) == 0) structure.push_back(l);
  EXPECT_EQ(structure,
            (std::vector<std::string>{"BEGINJOB", "BEGINPAGE",
                                      "BEGINLAYER {NAME=Layer 1,PRINTABLE=1,"
                                      "VISIBLE=1,LOCKED=0}",
                                      "fill mlllh 100,190", "fill mlllh 10,90", "ENDLAYER", "ENDPAGE", "ENDJOB"}));
}

namespace {
void FillPage(void*, ODLPAI_HandlerMessage* message, int32_t) {
  ODLPAI_DICT_Suite* d = message->dictSuite;
  d->SetString(message->groupDict, "Page", "one");
  d->SetInteger(message->pieceInfoDict, "Piece", 2);
  d->SetString(d->GetDict(message->documentDict, "first"), "text", "a note");
}
}  // namespace

TEST_F(ArtWalk, ExportHandlersFillThePageScopeAndInformation) {
  ODLPAI_NotifierRegistry* registry = ODLPAI_NewNotifierRegistry(nullptr);
  ASSERT_NE(registry, nullptr);
  registry->AddExportHandler(FillPage, nullptr, 0);
  doc->addLayer("L");
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(log->lines, (std::vector<std::string>{
                            "BEGINGROUP {Page=one}", "BEGINLAYER {NAME=L,PRINTABLE=1,VISIBLE=1,LOCKED=0}", "ENDLAYER",
                            "ENDGROUP", "JobInfo PAGEPIECEINFO {Piece=2}", "JobInfo NOTE {text=a note}"}));
  ODLPAI_DeleteNotifierRegistry();
}

TEST_F(ArtWalk, LayerWhoseArtIsNoGroupIsReportedAndTheExportGoesOn) {
  doc->addLayer("Odd");
  doc->addLayer("Fine");
  qxhost::Layer& odd = *doc->layers[0];
  qxhost::Layer& fine = *doc->layers[1];
  Rect(*fine.group, 0, 10, 10, 0);
  odd.group->type = kPathArt;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Walk(), 0);
  const std::string reported = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(reported.find("Error -918- "), std::string::npos) << reported;
  odd.group->type = kGroupArt;
  EXPECT_EQ(log->lines,
            (std::vector<std::string>{"BEGINLAYER {NAME=Fine,PRINTABLE=1,VISIBLE=1,LOCKED=0}", "fill mlllh 0,10",
                                      "ENDLAYER", "BEGINLAYER {NAME=Odd,PRINTABLE=1,VISIBLE=1,LOCKED=0}", "ENDLAYER"}));
  VURO_Object* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  EXPECT_EQ(VURO_CtlGetCount(control, 3), 1);
}

namespace {
// "BM Borders Margins Suite", another plug-in's: a stand-in with a page, margins and a bleed box.
bool gBordersFail = false;
AIRealRect gBordersBoxIn{};
BMBordersMarginsSuite* BordersSuite() {
  static BMBordersMarginsSuite s{};
  s.GetBordersMargins = [](AIRealRect* box, AIRealRect* margins) -> AIErr {
    if (gBordersFail) return kBadParameterErr;
    gBordersBoxIn = *box;
    *box = {20, 180, 170, 30};
    if (margins) *margins = {1, 2, 3, 4};
    return kNoErr;
  };
  s.HasPageBox = [](ASInt32 kind, ASInt32 argument, ASUInt8* present) -> AIErr {
    *present = kind == 4 && argument == 1;
    return kNoErr;
  };
  return &s;
}
}  // namespace

TEST_F(ArtWalk, PageBoxesWithAndWithoutTheBordersMarginsSuite) {
  qxhost::Layer& layer = doc->addLayer("L");
  // Art reaching 5 points beyond the artboard on the left and 7 above it.
  Rect(*layer.group, -5, 207, 100, 100);
  auto mode = [&](int32_t m, int32_t fit = 0) {
    exporter->Option("BORDERSMODE", &m, kVURO_Integer);
    exporter->Option("FITMARGINS", &fit, kVURO_Boolean);
  };
  double box[4], margins[4];
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite(kBMBordersMarginsSuite, kBMBordersMarginsSuiteVersion, &block) != kNoErr) {
    // Without the suite: mode 3 is the artboard, no margins, no optional boxes.
    mode(3);
    GetDocumentBox(exporter, box);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{0, 200, 200, 0}));
    GetFitMargins(exporter, margins);
    EXPECT_EQ(std::vector<double>(margins, margins + 4), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_FALSE(HasPageBox(exporter, 4, 1));
  } else {
    sSPBasicSuite->ReleaseSuite(kBMBordersMarginsSuite, kBMBordersMarginsSuiteVersion);
  }
  BordersAnswers answers(BordersSuite());
  HeldOutsideSuites held;
  mode(3);
  GetDocumentBox(exporter, box);
  EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{20, 180, 170, 30}));
  GetFitMargins(exporter, margins);
  EXPECT_EQ(std::vector<double>(margins, margins + 4), (std::vector<double>{1, 2, 3, 4}));
  // The margins are asked for with the document box.
  EXPECT_EQ(gBordersBoxIn.left, 20);
  EXPECT_EQ(gBordersBoxIn.top, 180);
  // Fitted margins: how far the art reaches beyond the box.
  mode(0, 1);
  GetFitMargins(exporter, margins);
  EXPECT_EQ(std::vector<double>(margins, margins + 4), (std::vector<double>{5, 7, 0, 0}));
  // Mode 4: no page, no margins.
  mode(4);
  GetFitMargins(exporter, margins);
  EXPECT_EQ(std::vector<double>(margins, margins + 4), (std::vector<double>{0, 0, 0, 0}));
  // A failing suite: the artboard.
  gBordersFail = true;
  mode(3);
  GetDocumentBox(exporter, box);
  EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{0, 200, 200, 0}));
  gBordersFail = false;
  // The optional boxes: as the suite answers, unless "IGNOREPAGEBOXES" hides bleed, crop and art.
  EXPECT_TRUE(HasPageBox(exporter, 4, 1));
  EXPECT_FALSE(HasPageBox(exporter, 4, 2));
  int32_t ignore = 1;
  exporter->Option("IGNOREPAGEBOXES", &ignore, kVURO_Boolean);
  EXPECT_FALSE(HasPageBox(exporter, 4, 1));
}

namespace {
std::vector<std::pair<AIArtHandle, int32_t>> gSplits;
void NoteSplit(ODLP_TAI*, AIArtHandle art, void*, int32_t fill) { gSplits.emplace_back(art, fill); }
}  // namespace

TEST_F(ArtWalk, PathPreprocessingExpandsAndSplitsGradients) {
  qxhost::Layer& layer = doc->addLayer("L");
  auto h = [](qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); };
  auto art = [](AIArtHandle a) { return reinterpret_cast<qxhost::Art*>(a); };
  auto ramp = [&](int n, double opacity) {
    std::vector<AIGradientStop> stops(n);
    for (int i = 0; i < n; ++i) {
      stops[i].rampPoint = 100.0 * i / (n - 1);
      stops[i].midPoint = 50;
      stops[i].color.kind = kFourColor;
      stops[i].color.c.f = {0, 0, 0, i % 2 ? 1.0 : 0.0};
      stops[i].opacity = i == 1 ? opacity : 1;
    }
    AIColor c{};
    c.kind = kGradient;
    c.c.b.gradient = reinterpret_cast<AIGradientHandle>(&doc->addGradient("ramp", kLinearGradient, stops));
    c.c.b.matrix = {1, 0, 0, 1, 0, 0};
    return c;
  };
  ODLPAI_SetGradientSplitter(NoteSplit);
  gSplits.clear();

  // Many stops, none transparent: a copy expanded into five steps per stop.
  qxhost::Art& many = Rect(*layer.group, 0, 10, 10, 0);
  many.style.fill.color = ramp(70, 1);
  AIArtHandle holder = nullptr;
  ODLPAI_CopyHandle copy = PreprocessPath(exporter, h(many), nullptr, &holder);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(holder, HandleHolder(copy));
  EXPECT_EQ(art(HandleArt(copy))->parent, art(holder));
  EXPECT_EQ(art(HandleArt(copy))->expansions, (std::vector<std::pair<ASInt32, ASInt32>>{{0x20, 350}}));
  EXPECT_TRUE(many.expansions.empty());
  EXPECT_TRUE(gSplits.empty());
  // The substitute's own arts are not substituted again.
  EXPECT_EQ(PreprocessPath(exporter, HandleArt(copy), nullptr, &holder), nullptr);
  ReleaseHandle(copy);
  // 62 opaque stops need nothing, nor does a plain fill.
  many.style.fill.color = ramp(62, 1);
  EXPECT_EQ(PreprocessPath(exporter, h(many), nullptr, &holder), nullptr);
  EXPECT_EQ(PreprocessPath(exporter, h(Rect(*layer.group, 0, 10, 10, 0)), nullptr, &holder), nullptr);

  // A transparent ramp under a plain stroke, with an opacity mask: the mask moves to the holder
  // group, the fill-only copy (split) lies below the stroke-only duplicate.
  qxhost::Art& clear = Rect(*layer.group, 0, 10, 10, 0, true, true);
  clear.style.fill.color = ramp(3, 0.5);
  qxhost::Art* maskArt = doc->newDetachedArt(kGroupArt);
  clear.mask = maskArt;
  copy = PreprocessPath(exporter, h(clear), nullptr, &holder);
  ASSERT_NE(copy, nullptr);
  qxhost::Art* group = art(holder);
  EXPECT_EQ(group->mask, maskArt);
  EXPECT_EQ(clear.mask, maskArt);  // the document's art keeps its own
  ASSERT_EQ(group->children.size(), 2u);
  qxhost::Art* stroke = group->children[0];  // topmost first
  qxhost::Art* fill = group->children[1];
  EXPECT_EQ(fill, art(HandleArt(copy)));
  EXPECT_EQ(fill->mask, nullptr);
  EXPECT_TRUE(fill->style.fillPaint);
  EXPECT_FALSE(fill->style.strokePaint);
  EXPECT_FALSE(stroke->style.fillPaint);
  EXPECT_TRUE(stroke->style.strokePaint);
  EXPECT_EQ(gSplits, (std::vector<std::pair<AIArtHandle, int32_t>>{{HandleArt(copy), 1}}));
  EXPECT_TRUE(fill->expansions.empty());
  ReleaseHandle(copy);
  clear.mask = nullptr;
  // Exported, each substitute once: a host that leaves the ramp as it was does not make the
  // walk substitute the substitute without end.
  gSplits.clear();
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(gSplits.size(), 1u);
  ODLPAI_SetGradientSplitter(nullptr);
}

namespace {
std::vector<AIArtHandle> gMeshes;
int32_t NoteMesh(ODLP_TAI*, AIArtHandle art, VURO_Object* privateDictionary) {
  gMeshes.push_back(art);
  if (privateDictionary) VURO_Destruct(privateDictionary);
  return 0;
}
bool Expanded(qxhost::Art* a) {
  AIDictionaryRef dict = nullptr;
  if (sAIArtSuite->GetDictionary(reinterpret_cast<AIArtHandle>(a), &dict) != kNoErr) return false;
  AIBoolean on = false;
  const bool known =
      sAIDictionarySuite->GetBooleanEntry(dict, sAIDictionarySuite->Key("AI15_ExpandedMesh"), &on) == kNoErr;
  sAIDictionarySuite->Release(dict);
  return known && on;
}
}  // namespace

TEST_F(ArtWalk, MeshVertexOpacityBecomesAGreyMask) {
  qxhost::Layer& layer = doc->addLayer("L");
  AIColor red{};
  red.kind = kFourColor;
  red.c.f = {0, 1, 1, 0};
  qxhost::Art& mesh = doc->addMesh(*layer.group, {red, red, red, red});
  mesh.opacity = 0.8;
  mesh.blendMode = 3;
  const AIArtHandle handle = reinterpret_cast<AIArtHandle>(&mesh);
  AIArtHandle holder = nullptr;
  // All vertices opaque: nothing to do.
  EXPECT_EQ(PreprocessMesh(exporter, handle, &holder), nullptr);
  mesh.meshOpacity = {1, 0.5, 1, 1};
  ODLPAI_CopyHandle copy = PreprocessMesh(exporter, handle, &holder);
  ASSERT_NE(copy, nullptr);
  auto* group = reinterpret_cast<qxhost::Art*>(holder);
  auto* opaque = reinterpret_cast<qxhost::Art*>(HandleArt(copy));
  // The holder keeps the opaque copy; the grey duplicate is the content of the copy's mask.
  ASSERT_EQ(group->children, std::vector<qxhost::Art*>{opaque});
  EXPECT_EQ(opaque->meshOpacity, (std::vector<AIReal>{1, 1, 1, 1}));
  ASSERT_NE(opaque->mask, nullptr);
  EXPECT_TRUE(opaque->maskClipping);
  EXPECT_TRUE(opaque->maskLinked);
  EXPECT_FALSE(opaque->maskDisabled);
  ASSERT_EQ(opaque->mask->children.size(), 1u);
  qxhost::Art* grey = opaque->mask->children[0];
  ASSERT_EQ(grey->meshColors.size(), 4u);
  EXPECT_EQ(grey->meshColors[0].kind, kGrayColor);
  EXPECT_DOUBLE_EQ(grey->meshColors[0].c.g.gray, 0);
  EXPECT_DOUBLE_EQ(grey->meshColors[1].c.g.gray, 0.5);
  EXPECT_EQ(grey->meshOpacity, (std::vector<AIReal>{1, 1, 1, 1}));
  EXPECT_EQ(grey->opacity, 1);
  EXPECT_EQ(grey->blendMode, 0);
  EXPECT_TRUE(Expanded(opaque));
  EXPECT_TRUE(Expanded(grey));
  // The document's mesh is untouched; the substitute is not processed again.
  EXPECT_EQ(mesh.meshOpacity[1], 0.5);
  EXPECT_EQ(PreprocessMesh(exporter, HandleArt(copy), &holder), nullptr);
  ReleaseHandle(copy);

  // In the walk the substitute reaches the mesh export as the opaque copy, after the grey copy
  // that is the content of its soft mask; the document's mesh never does.
  gMeshes.clear();
  ODLPAI_SetArtExporter(kMeshArt, NoteMesh);
  EXPECT_EQ(Walk(), 0);
  ODLPAI_SetArtExporter(kMeshArt, nullptr);
  ASSERT_EQ(gMeshes.size(), 2u);
  EXPECT_NE(gMeshes[0], handle);
  EXPECT_NE(gMeshes[1], handle);
  EXPECT_NE(gMeshes[0], gMeshes[1]);

  // A mesh's overprint counts in the blend scan.
  ODLPAI_BlendScanState state;
  mesh.overprint = true;
  BlendScan(handle, &state);
  EXPECT_TRUE(state.overprint);
  EXPECT_FALSE(state.nonOverprint);
}

TEST_F(ArtWalk, PatternFillsAndRadialGradientsBelowAnArt) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& group = doc->addGroup(*layer.group);
  qxhost::Art& inner = doc->addGroup(group);
  qxhost::Art& path = Rect(inner, 0, 10, 10, 0);
  auto h = [](qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); };
  EXPECT_FALSE(HasPatternFill(h(group)));
  path.style.fill.color.kind = kPattern;
  EXPECT_TRUE(HasPatternFill(h(group)));
  // A guide is not looked at.
  path.guide = true;
  EXPECT_FALSE(HasPatternFill(h(group)));
  path.guide = false;
  path.style.fill.color.kind = kFourColor;

  std::vector<AIGradientStop> stops(2);
  stops[1].rampPoint = 100;
  stops[0].opacity = stops[1].opacity = 1;
  qxhost::Gradient& radial = doc->addGradient("r", kRadialGradient, stops);
  path.style.fill.color.kind = kGradient;
  path.style.fill.color.c.b.gradient = reinterpret_cast<AIGradientHandle>(&radial);
  EXPECT_TRUE(HasRadialGradient(h(path)));
  radial.type = kLinearGradient;
  EXPECT_FALSE(HasRadialGradient(h(path)));
}

TEST_F(ArtWalk, ArtOfUnknownTypeWithAndWithoutChildren) {
  qxhost::Layer& layer = doc->addLayer("L");
  // An art of type 0 with children: they are exported, the last child (the bottom one) first.
  qxhost::Art& holder = doc->addGroup(*layer.group);
  Rect(holder, 0, 10, 10, 0);
  Rect(holder, 20, 30, 30, 20);
  holder.type = kUnknownArt;
  EXPECT_EQ(Walk(), 0);
  EXPECT_EQ(Without(log->lines, "BEGINLAYER"),
            (std::vector<std::string>{"fill mlllh 20,30", "fill mlllh 0,10", "ENDLAYER"}));
  // Without children it is unknown art: reported, 'UNAT', and the walk of its group stops there.
  qxhost::Art& empty = doc->addGroup(*layer.group);
  empty.type = kUnknownArt;
  log->lines.clear();
  EXPECT_EQ(Walk(), ODLPAI_Code("UNAT"));
  VURO_Object* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  EXPECT_EQ(VURO_CtlGetCount(control, 4), 1);
  empty.type = holder.type = kGroupArt;
}

// Paths: transparency groups of fill and stroke, paint from the art style, and a path whose
// segments cannot be held.

namespace {
int32_t gFailSegmentBlocks = 0;
AIPathSegment* FailingSegments(size_t count) {
  if (gFailSegmentBlocks > 0) {
    --gFailSegmentBlocks;
    return nullptr;
  }
  return new (std::nothrow) AIPathSegment[count];
}
}  // namespace

TEST_F(ArtWalk, FillAndStrokeUnderTransparencyGoOutAsOneGroup) {
  struct Case {
    const char* name;
    bool fill, stroke;
    double opacity;
    bool isolated;
    bool grouped;
  } cases[] = {
      {"fill and stroke at half opacity", true, true, 0.5, false, true},
      {"fill and stroke, isolated", true, true, 1, true, true},
      {"fill only at half opacity", true, false, 0.5, false, false},
      {"fill only, isolated", true, false, 1, true, true},
      {"fill and stroke, opaque", true, true, 1, false, false},
  };
  for (const Case& c : cases) {
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
    qxhost::Layer& layer = doc->addLayer("L");
    qxhost::Art& box = Rect(*layer.group, 20, 30, 30, 20, c.fill, c.stroke);
    box.opacity = c.opacity;
    box.isolated = c.isolated;
    log->lines.clear();
    log->elements.clear();
    ASSERT_EQ(Walk(), 0) << c.name;
    const std::string proc = std::to_string(log->procs);
    std::vector<std::string> want;
    if (c.grouped) {
      ASSERT_GE(log->lines.size(), 2u) << c.name;
      EXPECT_EQ(log->lines[1].rfind("DefProc odlduoform ", 0), 0u) << c.name;
      EXPECT_NE(log->lines[1].find(c.isolated ? "I=1,K=0" : "I=0,K=0"), std::string::npos) << c.name;
      want = {"fill mlllh 20,30"};
      if (c.stroke) want.push_back("stroke mlllh 20,30");
      for (const std::string& l : {"EndDefProc " + proc, std::string("AIS 0"), "ExecProc " + proc}) want.push_back(l);
    } else {
      want = {"fill mlllh 20,30"};
      if (c.stroke) want.push_back("stroke mlllh 20,30");
    }
    want.push_back("ENDLAYER");
    EXPECT_EQ(Without(Without(log->lines, "BEGINLAYER"), "DefProc"), want) << c.name;
    // Inside the group the duplicate paints at full opacity; the document's art is unchanged.
    ASSERT_FALSE(log->elements.empty()) << c.name;
    EXPECT_EQ(log->elements[0].alpha, c.grouped ? 1 : c.opacity) << c.name;
    EXPECT_EQ(box.opacity, c.opacity) << c.name;
  }
}

TEST_F(ArtWalk, PaintOnlyStyledPathIsPaintedFromItsStyle) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& path = Rect(*layer.group, 20, 30, 30, 20);  // path colour: CMYK 0, 100, 100, 0
  AIFillStyle cyan = path.style.fill;
  cyan.color.c.f = {1, 0, 0, 0};
  path.paintFields = {qxhost::PaintField(true, cyan, path.style.stroke, false)};
  path.styledArt = doc->newDetachedArt(kPathArt);
  ASSERT_EQ(Walk(), 0);
  ASSERT_EQ(log->elements.size(), 1u);
  EXPECT_EQ(log->elements[0].op, "fill");
  EXPECT_EQ(log->elements[0].cmyk, (std::vector<double>{1, 0, 0, 0}));
}

TEST_F(ArtWalk, PathWhoseSegmentsCannotBeHeldSendsNothing) {
  qxhost::Layer& layer = doc->addLayer("L");
  Rect(*layer.group, 0, 10, 10, 0, true, true);
  qxhost::Art& top = Rect(*layer.group, 20, 30, 30, 20, true, true);
  top.alphaIsShape = true;
  ODLPAI_SetSegmentAllocator(FailingSegments);
  gFailSegmentBlocks = 1;  // the first path exported (the bottom art is the last added)
  ::testing::internal::CaptureStdout();
  const int32_t result = Walk();
  const std::string reported = ::testing::internal::GetCapturedStdout();
  ODLPAI_SetSegmentAllocator(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_NE(reported.find("Error -!MEM- "), std::string::npos) << reported;
  // Nothing at all of the path left out: no alpha-is-shape, no lineart, no clip or paint.
  EXPECT_EQ(Without(log->lines, "BEGINLAYER"),
            (std::vector<std::string>{"fill mlllh 0,10", "stroke mlllh 0,10", "ENDLAYER"}));
  VURO_Object* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  EXPECT_EQ(VURO_CtlGetCount(control, 3), 1);
}

namespace {
// A host whose dictionaries refuse the entry that holds a temporary copy: no copy can be made.
class ArtWalkWithoutCopies : public WalkFixture {
 protected:
  void SetUp() override {
    settings.refusedDictionaryKeys = {"A"};
    WalkFixture::SetUp();
  }
};
}  // namespace

TEST_F(ArtWalkWithoutCopies, ArtThatNeedsACopyIsLeftOutAndReported) {
  qxhost::Layer& layer = doc->addLayer("L");
  Rect(*layer.group, 0, 10, 10, 0);
  // A gradient of 70 stops is expanded on a copy; so is a mesh with a translucent vertex.
  std::vector<AIGradientStop> stops(70);
  for (int i = 0; i < 70; ++i) {
    stops[i].rampPoint = 100.0 * i / 69;
    stops[i].midPoint = 50;
    stops[i].color.kind = kFourColor;
    stops[i].color.c.f = {0, 0, 0, i % 2 ? 1.0 : 0.0};
    stops[i].opacity = 1;
  }
  qxhost::Art& ramp = Rect(*layer.group, 20, 30, 30, 20);
  ramp.style.fill.color.kind = kGradient;
  ramp.style.fill.color.c.b.gradient =
      reinterpret_cast<AIGradientHandle>(&doc->addGradient("ramp", kLinearGradient, stops));
  ramp.style.fill.color.c.b.matrix = {1, 0, 0, 1, 0, 0};
  AIColor red{};
  red.kind = kFourColor;
  red.c.f = {0, 1, 1, 0};
  qxhost::Art& mesh = doc->addMesh(*layer.group, {red, red, red, red});
  mesh.meshOpacity = {1, 0.5, 1, 1};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Walk(), 0);
  const std::string reported = ::testing::internal::GetCapturedStdout();
  // Neither goes out unprocessed; the rest of the layer does.
  EXPECT_EQ(Without(log->lines, "BEGINLAYER"), (std::vector<std::string>{"fill mlllh 0,10", "ENDLAYER"}));
  VURO_Object* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  EXPECT_EQ(VURO_CtlGetCount(control, 3), 2);
  // The path's copy as internal error 921, the mesh's as 943.
  EXPECT_NE(reported.find("Error -921- "), std::string::npos) << reported;
  EXPECT_NE(reported.find("Error -943- "), std::string::npos) << reported;
}

TEST_F(ArtWalkWithoutCopies, FadedPathWhoseFillAndStrokeNeedAGroupIsLeftOutAndReported) {
  // Fill and stroke composite together only in a group made of the path's duplicate: without
  // the duplicate the path is not painted apart at half opacity each, but left out.
  qxhost::Layer& layer = doc->addLayer("L");
  Rect(*layer.group, 0, 10, 10, 0);
  Rect(*layer.group, 20, 30, 30, 20, true, true).opacity = 0.5;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Walk(), 0);
  const std::string reported = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Without(log->lines, "BEGINLAYER"), (std::vector<std::string>{"fill mlllh 0,10", "ENDLAYER"}));
  VURO_Object* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  EXPECT_EQ(VURO_CtlGetCount(control, 3), 1);
  EXPECT_NE(reported.find("Error -921- "), std::string::npos) << reported;
}

TEST_F(ArtWalk, ResetForgetsTheArtSubstitutions) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& a = Rect(*layer.group, 0, 10, 10, 0);
  qxhost::Art& b = Rect(*layer.group, 20, 30, 30, 20);
  RegisterReplacement(exporter, reinterpret_cast<AIArtHandle>(&a), reinterpret_cast<AIArtHandle>(&b));
  ASSERT_TRUE(IsReplacement(exporter, reinterpret_cast<AIArtHandle>(&a)));
  exporter->Reset();
  EXPECT_FALSE(IsReplacement(exporter, reinterpret_cast<AIArtHandle>(&a)));
  EXPECT_TRUE(exporter->replacementMap.empty());
}

TEST_F(ArtWalk, CancellationInsideStyledArtLeavesNoStyledEntry) {
  CancellingMessages messages;
  messages.cancelAfter = 2;
  exporter->Option("MESSAGINGINTERFACE_PROGRESS", &messages, kVURO_Ptr);
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& group = doc->addGroup(*layer.group);
  Rect(group, 0, 10, 10, 0);
  qxhost::Art* styled = doc->newDetachedArt(kGroupArt);
  for (int i = 0; i < 4; ++i) Rect(*styled, i, 10, 10, 0);
  group.styledArt = styled;
  EXPECT_THROW(Walk(), std::runtime_error);
  EXPECT_TRUE(exporter->styledArtMap.empty());
}
