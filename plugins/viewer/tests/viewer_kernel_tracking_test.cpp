// The viewer's Generate/Update road with the real kernel plug-in in the host: after a load the
// kernel's session follows the host document, and the "Generate" menu item (the panel's button)
// shows it at the viewer's next check: "Update" after an edit, nothing to do again after its
// undo or after a change another plug-in marks as leaving the kernel's copy valid. A load that
// sent one-pixel placeholders for the raster art gives session state 3, which the viewer answers
// with "Generate". An RGB document is not loaded and the kernel keeps the job it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "qxhost/host.h"
#include "viewer_test_folder.h"

#ifdef QX_KERNEL_MODULE

namespace {

constexpr double kPt = 72.0 / 25.4;
constexpr const char* kTransparentTag = "VB_TransactionIsQUORTransparent";

class ViewerTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::string(QX_TEST_TMP_DIR) + "/viewer_tracking_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    MakeViewerTestFolder(folder);
    setenv("QX_COMMON_DOCUMENTS", (folder + "/common").c_str(), 1);
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = folder;
    s.folders[24] = folder;
    host().configure(s);
    std::string err;
    for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
      ASSERT_TRUE(host().loadPlugin(module, err)) << err;
    host().startApplication();
    host().timerPass(1);
    q = static_cast<const QuorSuite*>(host().findSuite(kQDQuorSuite, kQDQuorSuiteVersion));
    odl = static_cast<const QuorODLSuite*>(host().findSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion));
    undo = static_cast<const AIUndoSuite*>(host().findSuite(kAIUndoSuite, kAIUndoSuiteVersion));
    menus = static_cast<const AIMenuSuite*>(host().findSuite(kAIMenuSuite, kAIMenuSuiteVersion));
    ASSERT_TRUE(q && odl && undo && menus);
  }
  void TearDown() override {
    while (qxhost::Document* open = host().currentDocument()) host().closeDocument(*open);
    host().shutdownApplication();
    host().unloadPlugins();
  }
  static qxhost::Host& host() { return qxhost::Host::instance(); }

  // A document of 100 x 100 mm with a rectangle of CMYK 0, 100, 100, 0 from 10 to 40 mm.
  qxhost::Document& Open(AIDocumentColorModel model, const char* title) {
    qxhost::Document& doc = host().newDocument(100 * kPt, 100 * kPt, model, title);
    doc.addLayer("Layer 1");
    qxhost::Art& a = doc.addRect(*doc.layers[0]->group, 10 * kPt, 90 * kPt, 40 * kPt, 60 * kPt);
    a.style.fillPaint = true;
    a.style.fill.color.kind = kFourColor;
    a.style.fill.color.c.f = {0, 1, 1, 0};
    a.style.strokePaint = false;
    host().openDocument(doc);
    return doc;
  }
  // The "Generate" item as the user sees it after the kernel's and the viewer's checks: its
  // text, or "" while it is disabled (the preview is up to date).
  std::string Generate() {
    host().timerPass(15);
    host().timerPass(120);
    AIMenuItemHandle item = nullptr;
    ASInt32 n = 0;
    menus->CountMenuItems(&n);
    for (ASInt32 i = 0; i < n && !item; ++i) {
      AIMenuItemHandle h = nullptr;
      const char* name = nullptr;
      if (!menus->GetNthMenuItem(i, &h) && !menus->GetMenuItemName(h, &name) && name &&
          std::string(name) == "Generate_QD")
        item = h;
    }
    if (!item) return "none";
    AIBoolean enabled = false;
    menus->IsItemEnabled(item, &enabled);
    ai::UnicodeString text;
    menus->GetItemText(item, text);
    return enabled ? text.as_UTF8() : "";
  }

  std::string folder;
  const QuorSuite* q = nullptr;
  const QuorODLSuite* odl = nullptr;
  const AIUndoSuite* undo = nullptr;
  const AIMenuSuite* menus = nullptr;
};

TEST_F(ViewerTracking, EditsUndosAndTransparentChangesMoveTheButton) {
  qxhost::Document& doc = Open(kDocCMYKColor, "CMYK");
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  EXPECT_EQ(Generate(), "Generate");
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  EXPECT_EQ(odl->GetSessionState(), 1);
  EXPECT_EQ(Generate(), "");
  // An edit: the kernel's copy is older than the document.
  doc.layers[0]->group->children[0]->style.fill.color.c.f.black = 0.5f;
  host().documentChanged();
  EXPECT_EQ(Generate(), "Update");
  EXPECT_EQ(odl->GetSessionState(), 2);
  // Its undo: the copy is current again.
  ASSERT_TRUE(host().undo());
  EXPECT_EQ(Generate(), "");
  EXPECT_EQ(odl->GetSessionState(), 1);
  // A change another plug-in marks as leaving the kernel's copy valid.
  host().documentChanged();
  ASSERT_EQ(undo->SetTagOfCurrentTransaction(kTransparentTag, 1), kNoErr);
  EXPECT_EQ(Generate(), "");
  EXPECT_EQ(odl->GetSessionState(), 1);
  // "Update" loads again and keeps the view; the button goes.
  host().documentChanged();
  EXPECT_EQ(Generate(), "Update");
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  EXPECT_EQ(odl->GetSessionState(), 1);
  EXPECT_EQ(Generate(), "");
  // An action the host runs (through the kernel's procedure in front of the host's) is an edit
  // like any other, and its undo is too.
  host().registerAction("darken", [](qxhost::Document& d, AIActionParamValueRef) -> AIErr {
    d.layers[0]->group->children[0]->style.fill.color.c.f.black = 0.8f;
    return kNoErr;
  });
  ASSERT_EQ(host().runAction("darken"), kNoErr);
  EXPECT_FLOAT_EQ(doc.layers[0]->group->children[0]->style.fill.color.c.f.black, 0.8f);
  EXPECT_EQ(Generate(), "Update");
  ASSERT_TRUE(host().undo());
  EXPECT_EQ(Generate(), "");
}

// A load with the exporter's "SEND1x1RASTERS" (as a client of the kernel other than the viewer
// may ask for) on a document with raster art: the kernel's copy holds placeholders only.
TEST_F(ViewerTracking, APlaceholderRasterLoadGivesStateThreeAndTheViewerOffersGenerate) {
  qxhost::Document& doc = Open(kDocCMYKColor, "CMYK");
  AIRasterRecord raster{};
  raster.bounds = AIRect{0, 0, 4, 2};
  raster.bitsPerPixel = 32;
  raster.byteWidth = 16;
  raster.colorSpace = kCMYKColorSpace;
  raster.originalColorSpace = raster.colorSpace;
  doc.addRaster(*doc.layers[0]->group, raster, std::vector<uint8_t>(32, 0x80),
                AIRealMatrix{10 * kPt, 0, 0, 10 * kPt, 50 * kPt, 20 * kPt});
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  ASSERT_EQ(odl->GetSessionState(), 1);
  EXPECT_EQ(Generate(), "");
  // Loads the document as another client, with or without placeholder rasters.
  auto load = [&](bool placeholders) {
    QuorLoadRequest* request = odl->NewLoadRequest();
    const int32_t on = 1;
    constexpr ASInt32 kBoolean = 9;  // the exporter's option type of a boolean
    if (placeholders) {
      EXPECT_EQ(odl->AddLoadOption(request, "SEND1x1RASTERS", &on, kBoolean), 0);
    }
    const ASInt32 loaded = odl->LoadHostDocument(request);
    odl->DisposeLoadRequest(request);
    return loaded;
  };
  ASSERT_NE(load(true), 0);
  EXPECT_EQ(odl->GetSessionState(), 3);
  // The viewer's check drops the job view and offers a new generation.
  EXPECT_EQ(Generate(), "Generate");
  EXPECT_EQ(odl->GetSessionState(), 3);
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  EXPECT_EQ(odl->GetSessionState(), 1);
  EXPECT_EQ(Generate(), "");
  // A plain load of the same document is complete again.
  ASSERT_NE(load(true), 0);
  EXPECT_EQ(odl->GetSessionState(), 3);
  ASSERT_NE(load(false), 0);
  EXPECT_EQ(odl->GetSessionState(), 1);
}

TEST_F(ViewerTracking, AnRgbDocumentIsRefusedAndTheJobStays) {
  Open(kDocCMYKColor, "CMYK");
  ASSERT_TRUE(host().showPanel("VelmoraLIVE Viewer", true));
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  ASSERT_EQ(odl->GetSessionState(), 1);
  QuorInkRecord inks[16];
  const ASInt32 before = q->GetInks(16, inks);
  ASSERT_GT(before, 0);
  qxhost::Document& rgb = host().newDocument(50 * kPt, 30 * kPt, kDocRGBColor, "RGB");
  host().openDocument(rgb);
  EXPECT_EQ(Generate(), "Generate");
  ASSERT_TRUE(host().chooseMenuItem("Generate_QD"));
  // Nothing was loaded: the kernel holds the CMYK document's job.
  double h = 0, w = 0;
  ASSERT_EQ(q->GetJobSize(&h, &w), 1);
  EXPECT_NEAR(h, 100, 0.01);
  EXPECT_NEAR(w, 100, 0.01);
  EXPECT_EQ(q->GetInks(16, inks), before);
  EXPECT_EQ(Generate(), "Generate");
}

}  // namespace

#endif
