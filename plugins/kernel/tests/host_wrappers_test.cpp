// The kernel's host wrappers over the host runtime's document: dictionary values of the
// document and of art, the alert, and the vector angle; the plug-in's localisation catalogues.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "QuorKernelHost.h"
#include "QuorPlugin.h"
#include "qx_locale.h"
#include "qxhost/host.h"
#include "zrw_ailanguage.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

// Runs each wrapper against a fresh CMYK document in the process-wide host runtime. The wrappers
// reach the host through the suite globals, so these must be acquired before a test body makes its
// first call.
class KernelHostWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::Host& host = qxhost::Host::instance();
    // The host and the suite manager are single objects shared by the whole test process. Both go
    // back to a known state here, so that settings or suites of an earlier test do not reach this
    // one.
    host.configure(qxhost::HostSettings{});
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    // Names are required first and fetched together by AcquireAll, which must come before the
    // sAIDocumentSuite call at the end of this method.
    for (const char* name : {kAIDocumentSuite, kAIDictionarySuite, kAIArtSuite, kAIUserSuite, kAITagSuite})
      m.Require(name);
    m.AcquireAll();
    document = &host.newDocument(612, 792, kDocCMYKColor);
    host.openDocument(*document);
    // The dictionary is that of the document just opened. The reference obtained here is kept for
    // the test body and given back in TearDown.
    ASSERT_EQ(sAIDocumentSuite->GetDictionary(&doc), kNoErr);
  }
  void TearDown() override {
    // The release goes through sAIDictionarySuite, so it has to happen before ReleaseAll.
    // GoogleTest runs TearDown even when an assertion ended SetUp early, and doc is then still
    // null.
    if (doc) sAIDictionarySuite->Release(doc);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  AIDictionaryRef doc = nullptr;
  qxhost::Document* document = nullptr;
};

// A null first argument stands for the open document's dictionary. A number that is missing,
// stored as another kind or asked for with a null key reads as -1, and a string in those cases
// reads as empty.
TEST_F(KernelHostWrappers, DocumentValuesAndMissingOrOtherKinds) {
  sAIDictionarySuite->SetIntegerEntry(doc, sAIDictionarySuite->Key("AI12_SpotColorMode"), 1);
  sAIDictionarySuite->SetRealEntry(doc, sAIDictionarySuite->Key("gamma"), 2.5);
  sAIDictionarySuite->SetStringEntry(doc, sAIDictionarySuite->Key("name"), "text");
  EXPECT_EQ(ZRW_ReadDictInteger(nullptr, "AI12_SpotColorMode"), 1);
  EXPECT_EQ(ZRW_ReadDictReal(nullptr, "gamma"), 2.5);
  EXPECT_EQ(ZRW_ReadDictString(nullptr, "name"), "text");
  EXPECT_EQ(ZRW_ReadDictInteger(nullptr, "missing"), -1);
  EXPECT_EQ(ZRW_ReadDictInteger(nullptr, "name"), -1);
  EXPECT_EQ(ZRW_ReadDictInteger(nullptr, "gamma"), -1);  // a real is no integer
  // The kinds are kept apart in both directions: an integer entry is not widened to a real, just
  // as the real above is not cut to an integer.
  EXPECT_EQ(ZRW_ReadDictReal(nullptr, "AI12_SpotColorMode"), -1);
  EXPECT_EQ(ZRW_ReadDictReal(nullptr, nullptr), -1);
  EXPECT_EQ(ZRW_ReadDictString(nullptr, "AI12_SpotColorMode"), "");
  EXPECT_EQ(ZRW_ReadDictString(nullptr, nullptr), "");
}

TEST_F(KernelHostWrappers, ATextLongerThanTheBoundReadsAsEmpty) {
  // The text is not cut to the bound but dropped whole. The test shows only that 2000 characters
  // lie above the bound, not where the bound is.
  sAIDictionarySuite->SetStringEntry(doc, sAIDictionarySuite->Key("long"), std::string(2000, 'x').c_str());
  EXPECT_EQ(ZRW_ReadDictString(nullptr, "long"), "");
}

TEST_F(KernelHostWrappers, TheAlertShowsTitleAndMessage) {
  EXPECT_EQ(ZRW_KernelMessage(7, "Missing CMS resources", true, "no folder"), 7) << "the value comes back";
  // Held by reference, so alerts.back() further down sees the alerts raised after this line.
  const auto& alerts = qxhost::Host::instance().alerts();
  ASSERT_FALSE(alerts.empty());
  // Title and message are joined by one line break. The search is for a part of the alert, so
  // whatever else the host's record holds around it is left open.
  EXPECT_NE(alerts.back().find("Missing CMS resources\nno folder"), std::string::npos) << alerts.back();
  // With a null message the alert is the title alone, without a trailing line break, as the exact
  // comparison below shows.
  EXPECT_EQ(ZRW_KernelMessage(0, "Title as given", false, nullptr), 0);
  EXPECT_EQ(alerts.back(), "message: Title as given");
  Quor_ShowMessageAlert("Plain text");
  EXPECT_EQ(alerts.back(), "message: Plain text");
}

TEST_F(KernelHostWrappers, VectorAngles) {
  struct Case {
    double x, y, angle;
  };
  // The angles run from -pi/2 up to 3 pi/2 and not over the range of atan2: (-1, -1) gives 5 pi/4,
  // where atan2 gives -3 pi/4. The zero vector counts as pointing straight down, -pi/2, and the
  // last gradient case further down depends on that.
  for (const Case& c : {Case{1, 0, 0}, Case{0, 1, M_PI / 2}, Case{-1, 0, M_PI}, Case{0, -2, -M_PI / 2},
                        Case{0, 0, -M_PI / 2}, Case{-1, -1, 5 * M_PI / 4}})
    EXPECT_NEAR(ZRW_VectorAngle(c.x, c.y), c.angle, 1e-12) << c.x << " " << c.y;
}

TEST_F(KernelHostWrappers, KernelAlertsAreFormattedAndCut) {
  const auto& alerts = qxhost::Host::instance().alerts();
  // The host keeps its alerts from one test to the next, so the new ones are counted and indexed
  // from here.
  const size_t before = alerts.size();
  // The text is a printf format even when no arguments follow, so a literal percent sign has to be
  // doubled.
  ZRW_KernelAlert("Plain 100%% text");
  ZRW_KernelAlert("Value %d of %s", 7, "eight");
  // The two reporters differ in the number before the point, 3 or 4. The code follows it as a
  // signed decimal, so -1 gives "4.-1".
  QuorPlugin_ReportKernelError3(42);
  QuorPlugin_ReportKernelError4(-1);
  ZRW_KernelAlert("%s", std::string(400, 'y').c_str());
  ASSERT_EQ(alerts.size(), before + 5);
  EXPECT_NE(alerts[before].find("Plain 100% text"), std::string::npos) << alerts[before];
  EXPECT_NE(alerts[before + 1].find("Value 7 of eight"), std::string::npos);
  EXPECT_NE(alerts[before + 2].find("An error of type 3.42 occurred.\n"), std::string::npos);
  EXPECT_NE(alerts[before + 3].find("An error of type 4.-1 occurred.\n"), std::string::npos);
  // The two searches together fix the cut exactly: a run of 255 characters is present and a run of
  // 256 is not, so 255 of the 400 are kept.
  EXPECT_NE(alerts[before + 4].find(std::string(255, 'y')), std::string::npos);
  EXPECT_EQ(alerts[before + 4].find(std::string(256, 'y')), std::string::npos);
}

TEST_F(KernelHostWrappers, TaggedLayersOtherThanTheGuideLayer) {
  struct Case {
    const char* tag;  // null: no tag
    bool tagged;
  };
  for (const Case& c :
       {Case{nullptr, false}, Case{"", false}, Case{"ZR_3DGuideLayer", false}, Case{"ZR_3DObjectLayer", true}}) {
    qxhost::Layer& layer = document->addLayer("L");
    // The tag sits on the layer's group art, not on the layer itself. A null tag in the table
    // leaves the group without the entry, which is a different case from an empty tag.
    if (c.tag) layer.group->tags["VUD_CG_LayerType"] = c.tag;
    // Starts as the opposite of the expected answer, so a call that returned kNoErr without
    // writing the result would fail the check.
    AIBoolean tagged = !c.tagged;
    EXPECT_EQ(ZRW_IsTaggedNonGuideLayer(reinterpret_cast<AILayerHandle>(&layer), &tagged), kNoErr);
    EXPECT_EQ(bool(tagged), c.tagged) << (c.tag ? c.tag : "(none)");
  }
  qxhost::Layer& layer = document->addLayer("Out");
  // A null result pointer is accepted: the call still reports kNoErr and writes nothing.
  EXPECT_EQ(ZRW_IsTaggedNonGuideLayer(reinterpret_cast<AILayerHandle>(&layer), nullptr), kNoErr);
}

}  // namespace

TEST_F(KernelHostWrappers, PathStylesAreTheHostsAndARadialGradientStaysAsTheHostGaveIt) {
  ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
  // Style reading needs these suites on top of those the fixture requires.
  for (const char* name : {kAIPathStyleSuite, kAIGradientSuite, kAIArtStyleSuite, kAIArtStyleParserSuite})
    m.Require(name);
  qxhost::Art& root = *document->layers[0]->group;
  qxhost::Art& solid = document->addRect(root, 0, 10, 10, 0);
  solid.style.fillPaint = true;
  solid.style.fill.color.kind = kFourColor;
  solid.style.fill.color.c.f = AIFourColorStyle{0.1, 0.2, 0.3, 0.4};
  qxhost::Art& radial = document->addRect(root, 20, 10, 40, 0);
  qxhost::Gradient& g = document->addGradient("Glow", kRadialGradient, {});
  radial.style.fillPaint = true;
  radial.style.fill.color.kind = kGradient;
  radial.style.fill.color.c.b.gradient = reinterpret_cast<AIGradientHandle>(&g);
  radial.style.fill.color.c.b.matrix = AIRealMatrix{2, 0, 0, 2, 5, 5};
  // The host runtime's handles are the addresses of its own objects, so a cast is enough to pass
  // an art to the wrappers.
  auto handle = [](qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); };

  AIPathStyle style{};
  ASSERT_EQ(ZRW_AIPath(handle(solid)).GetPathStyle(&style, nullptr, false), kNoErr);
  EXPECT_EQ(style.fill.color.kind, kFourColor);
  EXPECT_FLOAT_EQ(style.fill.color.c.f.black, 0.4f);
  // The second argument replaces the wrapper's own art: the wrapper holds the solid path, yet the
  // radial path's gradient comes back.
  ASSERT_EQ(ZRW_AIPath(handle(solid)).GetPathStyle(&style, handle(radial), false), kNoErr);  // the art given
  EXPECT_EQ(style.fill.color.kind, kGradient);
  // The radial path has no effects, so the flag makes no difference and the matrix keeps its scale
  // of 2 and its translation of 5 either way.
  for (bool keep : {false, true}) {
    ASSERT_EQ(ZRW_AIPath(handle(radial)).GetPathStyle(&style, nullptr, keep), kNoErr);
    EXPECT_EQ(style.fill.color.c.b.matrix.a, 2);
    EXPECT_EQ(style.fill.color.c.b.matrix.tx, 5);
  }
  EXPECT_NE(ZRW_AIPath(nullptr).GetPathStyle(&style, nullptr, false), kNoErr);  // the host's error
  // A null result is refused with a fixed code, while for the null art above the test asks only
  // for some error.
  EXPECT_EQ(ZRW_AIPath(handle(solid)).GetPathStyle(nullptr, nullptr, false), kBadParameterErr);
}

namespace {

// One row of the gradient table. The effects, keep, angle and start are what the call is given;
// matrix and origin are what it should return. Each row's path begins with the same matrix, so a
// row that expects that matrix expects no change.
struct GradientCase {
  const char* what;
  std::vector<qxhost::ArtEffect> effects;
  bool keep;
  AIReal angle;  // of the gradient, degrees
  AIRealMatrix matrix;
  AIRealPoint origin;
  // Lies one unit to the right of the translation (5, 5). Rows that leave it out therefore see the
  // origin at angle 0, and only the last row puts it elsewhere.
  AIRealPoint start = {6, 5};  // the gradient origin the host gives
};

// The effect acts in two stages. The fourth value changes the matrix's d, then the first two
// values move the translation and the gradient origin together. The keep flag, or a move out of
// range, stops the second stage only; an unusable fourth value or a short list stops both.
TEST_F(KernelHostWrappers, ATransformEffectScalesAndReCentresARadialGradient) {
  ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
  for (const char* name : {kAIPathStyleSuite, kAIGradientSuite, kAIArtStyleSuite, kAIArtStyleParserSuite})
    m.Require(name);
  qxhost::Art& root = *document->layers[0]->group;
  qxhost::Gradient& g = document->addGradient("Glow", kRadialGradient, {});
  // Effects of other kinds are passed over and the first transform found is the one used. When its
  // values are unusable, a good transform after it is not tried, as the row with 150 before this
  // effect shows.
  const qxhost::ArtEffect moveAndScale{kAIStyleEffectTransform, {0.5, 2, 0, 50}};
  // Here host is the matrix the path starts with, not the host runtime. In scaled only d differs:
  // 2 / 50 = 0.04, with a still 2.
  const AIRealMatrix host{2, 0, 0, 2, 5, 5}, scaled{2, 0, 0, 0.04, 5, 5};
  // The turn is the gradient's angle less the angle of the origin seen from the translation. For
  // the re-centred row it is 0, so (15, 10) is added: the translation (5, 5) becomes (20, 15) and
  // the origin (6, 5) becomes (21, 15). With a turn of 90 the added move is (-2.5, 60), giving
  // (2.5, 65) and (3.5, 65).
  const AIRealPoint origin{6, 5};  // seen from the translation: angle 0
  // The path's bounds are (20, 0)-(40, 10), centre (30, 5). Without a turn, moving the path by
  // its centre moves the centre by (30, 5); scaled by the moves (0.5, 2): (15, 10). Turned by
  // 90 degrees, the centre goes to (25, 35): a move of (-5, 30), scaled (-2.5, 60).
  const GradientCase cases[] = {
      {"no effects", {}, false, 0, host, origin},
      {"another effect only", {{kAIStyleEffectOther, {0.5, 2, 0, 50}}}, false, 0, host, origin},
      {"kept", {moveAndScale}, true, 0, scaled, origin},
      {"move out of range", {{kAIStyleEffectTransform, {2000, 2, 0, 50}}}, false, 0, scaled, origin},
      {"scale out of range", {{kAIStyleEffectTransform, {0.5, 2, 0, 150}}}, false, 0, host, origin},
      {"scale of zero", {{kAIStyleEffectTransform, {0.5, 2, 0, 0}}}, false, 0, host, origin},
      {"too few values", {{kAIStyleEffectTransform, {0.5, 2, 0}}}, false, 0, host, origin},
      {"the first transform decides",
       {{kAIStyleEffectTransform, {0.5, 2, 0, 150}}, moveAndScale},
       false,
       0,
       host,
       origin},
      {"re-centred",
       {{kAIStyleEffectOther, {}}, moveAndScale},
       false,
       0,
       AIRealMatrix{2, 0, 0, 0.04, 20, 15},
       AIRealPoint{21, 15}},
      {"re-centred after a turn",
       {moveAndScale},
       false,
       90,
       AIRealMatrix{2, 0, 0, 0.04, 2.5, 65},
       AIRealPoint{3.5, 65}},
      // The origin on the translation: its angle counts as -90 degrees, so the same turn.
      {"origin on the translation",
       {moveAndScale},
       false,
       0,
       AIRealMatrix{2, 0, 0, 0.04, 2.5, 65},
       AIRealPoint{2.5, 65},
       AIRealPoint{5, 5}},
  };
  for (const GradientCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a path of its own with the same bounds, so the centre is (30, 5) in every row
    // and no effects carry over from the row before.
    qxhost::Art& path = document->addRect(root, 20, 10, 40, 0);
    path.style.fillPaint = true;
    path.style.fill.color.kind = kGradient;
    // A reference into the path's own style, so the assignments below change the art that
    // GetPathStyle reads.
    AIGradientStyle& gs = path.style.fill.color.c.b;
    gs.gradient = reinterpret_cast<AIGradientHandle>(&g);
    gs.matrix = host;
    gs.gradientOrigin = c.start;
    gs.gradientAngle = c.angle;
    path.effects = c.effects;
    AIPathStyle style{};
    ASSERT_EQ(ZRW_AIPath(reinterpret_cast<AIArtHandle>(&path)).GetPathStyle(&style, nullptr, c.keep), kNoErr);
    const AIRealMatrix& got = style.fill.color.c.b.matrix;
    // Compared with a tolerance because the turn is worked out in floating point, where the cosine
    // of 90 degrees is not exactly zero.
    EXPECT_NEAR(got.a, c.matrix.a, 1e-9);
    EXPECT_NEAR(got.d, c.matrix.d, 1e-9);
    EXPECT_NEAR(got.tx, c.matrix.tx, 1e-9);
    EXPECT_NEAR(got.ty, c.matrix.ty, 1e-9);
    EXPECT_NEAR(style.fill.color.c.b.gradientOrigin.h, c.origin.h, 1e-9);
    EXPECT_NEAR(style.fill.color.c.b.gradientOrigin.v, c.origin.v, 1e-9);
  }
}

}  // namespace

namespace {

int DomainsNamed(const std::string& name) {
  int n = 0;
  // The list ends with a null entry, and a null list counts as empty. Case is ignored, so a second
  // entry in another spelling would raise the count to 2.
  for (const char* const* d = QX_LocaleGetDomains(); d && *d; ++d) n += strcasecmp(*d, name.c_str()) == 0;
  return n;
}

// The channel mapping's catalogue is registered once, whatever the case of its name, and looked
// for in the plug-in's localisation folder.
TEST(KernelLocalisation, ACatalogueNameIsRegisteredOnce) {
  QuorPlugin_AddLocalisationCatalogue("trelvosuite");
  QuorPlugin_AddLocalisationCatalogue("TrelvoSuite");
  QuorPlugin_AddLocalisationCatalogue("trelvosuite");
  EXPECT_EQ(DomainsNamed("trelvosuite"), 1);
  // Checked for null before it is compared as text. Adding a catalogue is enough to have the
  // locale path set to the folder the plug-in keeps.
  ASSERT_NE(QX_LocaleGetSetting("LOCALE_PATH"), nullptr);
  EXPECT_STREQ(QX_LocaleGetSetting("LOCALE_PATH"), ZRW_GetKeptLocalePath());
  // A different name is still added after the repeats were turned away, and it leaves the first
  // entry in place.
  QuorPlugin_AddLocalisationCatalogue("trelvoextra");
  EXPECT_EQ(DomainsNamed("trelvoextra"), 1);
  EXPECT_EQ(DomainsNamed("trelvosuite"), 1);
}

}  // namespace

// The kernel plug-in object runs the kernel form of the host layer: its notifier registry is
// full after 100 additions ('ErAN') and its tool registry does not route "AI Reselect".
namespace {
// A tool whose return values show whether a message reached it: a routed reselect would return 1
// or more instead of kNoErr, and a mouse-up returns the recognisable 5.
class CountingTool : public ZRW_AITool {
 public:
  CountingTool(ZRW_AIPlugin* plugin, void* handle) : ZRW_AITool(plugin, "kernel tool", 300) { handle_ = handle; }
  ASErr Reselect(AIToolMessage*) override { return ++reselects; }
  ASErr MouseUp(AIToolMessage*) override { return 5; }
  int reselects = 0;
};
}  // namespace

TEST(KernelFrameworkBuild, TheKernelPluginObjectHasTheKernelRegistries) {
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings settings;
  settings.folders[kAIPluginsFolderType] = std::string(QX_TEST_TMP_DIR) + "/kernel-build/plug-ins";
  settings.folders[kAIPluginDataFolderType] = std::string(QX_TEST_TMP_DIR) + "/kernel-build/plug-ins/data";
  host.configure(settings);
  // The creating call takes the same message block a host would send: the check value, the basic
  // suite and the plug-in's own reference.
  SPMessageData m{};
  m.SPCheck = kSPValidSPMessageData;
  m.basic = host.basicSuite();
  m.self = host.addLocalPlugin("QuorKernel", std::string(QX_TEST_TMP_DIR) + "/kernel-build");
  // The kernel's own start (its suites, folders and publications) is not what this test is
  // about: the base's registries exist whatever the start gave.
  std::unique_ptr<ZRW_AIPlugin> owner(QuorPlugin_Create(&m));
  // A plain pointer for the calls below; owner keeps the object and ends it at the last line of
  // the test.
  ZRW_AIPlugin* plugin = owner.get();
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->HasRegistries());
  EXPECT_EQ(plugin->GetFrameworkBuild(), ZRW_FrameworkBuild::kKernel);

  ZRW_AINotifierHandler* notifiers = plugin->GetNotifierHandler();
  ASSERT_NE(notifiers, nullptr);
  std::vector<ZRW_AINotifier*> added;
  // Fills up from whatever count the plug-in's start left, so the test does not depend on how many
  // notifiers that start added. The assertion also ends the loop if an addition fails.
  while (notifiers->GetCount() < ZRW_AINotifierHandler::kFixedSlots) {
    added.push_back(new ZRW_AINotifier(plugin, "kernel test", "kernel test notifier"));
    ASSERT_EQ(plugin->AddNotifier(added.back()), kNoErr);
  }
  auto* extra = new ZRW_AINotifier(plugin, "kernel test", "kernel test notifier");
  // A refused notifier stays with the caller, which is why the test deletes it itself.
  EXPECT_EQ(plugin->AddNotifier(extra), static_cast<ASErr>(0x4572414E)) << "'ErAN'";
  delete extra;  // never added: its removal finds it absent
  // Removal hands the notifier back without deleting it: the second call still passes a valid
  // pointer and gets the error for an absent entry. The test then deletes it, while the other 99
  // or fewer stay with the registry.
  EXPECT_EQ(plugin->RemoveNotifier(added.front()), kNoErr);
  EXPECT_EQ(plugin->RemoveNotifier(added.front()), static_cast<ASErr>(0x4572524E)) << "'ErRN'";
  delete added.front();

  auto* tool = new CountingTool(plugin, reinterpret_cast<void*>(static_cast<intptr_t>(0x7770)));
  ASSERT_EQ(plugin->AddTool(tool), kNoErr);
  AIToolMessage t{};
  t.d.SPCheck = kSPValidSPMessageData;
  t.d.basic = host.basicSuite();
  // Dispatch is given the tool by its handle, so the message must carry the one the added tool
  // holds.
  t.tool = static_cast<AIToolHandle>(tool->GetRawHandle());
  // An unrouted message is no error. The mouse-up after it uses the same message and does reach
  // the tool, so the handle is not the reason the reselect stayed away.
  EXPECT_EQ(plugin->Dispatch("AI Tool", "AI Reselect", &t), kNoErr);
  EXPECT_EQ(tool->reselects, 0);
  EXPECT_EQ(plugin->Dispatch("AI Tool", "AI Mouse Up", &t), 5);
  // The tool is deleted here as well, so its counter has to be read before this line.
  owner.reset();  // the registries delete what is still in them
}

// The kernel form's visible bounds take a chart as other art: the host's bounds of the chart,
// where the shared form walks its children and finds everything clipped away.
TEST(KernelFrameworkBuild, ChartsAreOtherArtForTheKernelsVisibleBounds) {
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings settings;
  settings.folders[kAIPluginsFolderType] = std::string(QX_TEST_TMP_DIR) + "/kernel-build/plug-ins";
  settings.folders[kAIPluginDataFolderType] = std::string(QX_TEST_TMP_DIR) + "/kernel-build/plug-ins/data";
  host.configure(settings);
  ZRW_AISuiteManager& suites = ZRW_AISuiteManager::Instance();
  suites.Reset();
  suites.SetBasicSuite(host.basicSuite());
  for (const char* name : {kAIDocumentSuite, kAIArtSuite, kAIGroupSuite, kAIRealMathSuite}) suites.Require(name);
  suites.AcquireAll();
  qxhost::Document* doc = &host.newDocument(612, 792, kDocCMYKColor);
  host.openDocument(*doc);
  qxhost::Art& chart = doc->addGroup(*doc->layers[0]->group);
  qxhost::Art& clipGroup = doc->addGroup(chart);
  // The clip path covers 0 to 10 and the only other art 100 to 110, so a walk through the children
  // finds nothing visible, while the host can still give bounds for the chart as a whole.
  clipGroup.clipped = true;
  qxhost::Art& clip = doc->addRect(clipGroup, 0, 10, 10, 0);
  clip.style.clip = true;
  doc->addRect(clipGroup, 100, 110, 110, 100);  // outside its clipping path
  chart.type = kChartArt;                       // made a chart once its content is in place
  const AIArtHandle handle = reinterpret_cast<AIArtHandle>(&chart);
  AIRealRect r{};
  // The form is a state of the whole process, so this also checks that no earlier test left a
  // kernel object alive.
  EXPECT_EQ(ZRW_GetFrameworkBuild(), ZRW_FrameworkBuild::kShared);
  EXPECT_EQ(ZRW_AIArt(handle).GetVisibleBounds(&r), 1) << "shared form: the chart is walked as a group";

  SPMessageData m{};
  m.SPCheck = kSPValidSPMessageData;
  m.basic = host.basicSuite();
  m.self = host.addLocalPlugin("QuorKernel", std::string(QX_TEST_TMP_DIR) + "/kernel-build");
  // The base in the kernel form (the kernel plug-in object passes it, see above); the kernel's
  // own start needs more of the host than this test gives.
  auto owner = std::make_unique<ZRW_AIPlugin>(&m, ZRW_FrameworkBuild::kKernel);
  ASSERT_EQ(ZRW_GetFrameworkBuild(), ZRW_FrameworkBuild::kKernel);
  for (const char* name : {kAIDocumentSuite, kAIArtSuite, kAIGroupSuite, kAIRealMathSuite}) suites.Require(name);
  suites.AcquireAll();
  AIRealRect host_bounds{};
  ASInt16 type = 0;
  // Makes sure the host really reports a chart; otherwise equal bounds would say nothing about how
  // charts are treated.
  ASSERT_EQ(sAIArtSuite->GetArtType(handle, &type), kNoErr);
  ASSERT_EQ(type, kChartArt);
  // The expected values come from the host itself, so the test holds whatever bounds the runtime
  // works out for a chart.
  ASSERT_EQ(sAIArtSuite->GetArtTransformBounds(handle, nullptr, 0x50, &host_bounds), kNoErr);
  ASSERT_EQ(ZRW_AIArt(handle).GetVisibleBounds(&r), kNoErr) << "kernel form: the host's bounds of the chart";
  EXPECT_EQ(r.left, host_bounds.left);
  EXPECT_EQ(r.right, host_bounds.right);
  EXPECT_EQ(r.top, host_bounds.top);
  EXPECT_EQ(r.bottom, host_bounds.bottom);
  // Ending the object puts the process back in the shared form, which later tests in the same
  // process start from.
  owner.reset();
  EXPECT_EQ(ZRW_GetFrameworkBuild(), ZRW_FrameworkBuild::kShared);
}
