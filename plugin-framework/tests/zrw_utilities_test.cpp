// Host utilities: paths as text, ruler units, file filters, plug-in keys, document bounds.
#include "zrw_utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fixture.h"
#include "qx_locale.h"
#include "zrw_aihandlers.h"
#include "zrw_suites.h"

namespace {

// Checks the host utilities against a simulated host, from text and unit conversions to calls that
// need an open document. The plain TEST cases use no document, while those on DocumentUtilities
// work on the one that HostDocument supplies through doc. Many of these first call Require,
// because the utilities and the tests reach the host through shared suite pointers. Some tests
// swap host state that outlives them, such as the document reader, slots in suite blocks or the
// modal window finder, and put it back before they end.
TEST(Utilities, PathsIntoSmallBuffersAreCut) {
  std::string path = "/" + std::string(99, 'p');
  char text[64];
  // The path has 100 bytes, a slash and 99 letters, so 64 cannot hold it. The call reports SMAL
  // but still leaves terminated text of 62 characters, one fewer than the 63 that would fit beside
  // the terminator.
  EXPECT_EQ(ZRW_FilePathToText(ai::FilePath(path), text, sizeof text), QXFourCC("SMAL"));
  EXPECT_EQ(std::string(text).size(), 62u);
  char fits[128];
  // 100 bytes and a terminator fit into 128, so the path comes back whole and without an error.
  EXPECT_EQ(ZRW_FilePathToText(ai::FilePath(path), fits, sizeof fits), kNoErr);
  EXPECT_EQ(fits, path);
}

TEST(Utilities, RulerUnitCodes) {
  // The index is the ruler unit and the value is the code expected for it: unit 3 gives 1 and unit
  // 6 gives 10. The codes do not rise with the units, so no simple offset can replace the table.
  const ASInt32 want[] = {0, 2, 4, 1, 5, 3, 10, 8};
  for (ASInt16 u = 0; u < 8; ++u) {
    // No entry of the table is -1, so a call that succeeds without writing its output fails the
    // comparison.
    ASInt32 out = -1;
    ASSERT_EQ(ZRW_ConvertRulerUnits(u, &out), kNoErr);
    EXPECT_EQ(out, want[u]) << u;
  }
  // 8 is the first unit past the table. It is refused, and the caller's value must survive the
  // refusal.
  ASInt32 kept = 77;
  EXPECT_EQ(ZRW_ConvertRulerUnits(8, &kept), kBadParameterErr);
  EXPECT_EQ(kept, 77);
}

TEST(Utilities, PluginKeyFamilies) {
  EXPECT_TRUE(ZRW_IsPluginKey("VUD_INKDB_NumInks"));
  EXPECT_TRUE(ZRW_IsPluginKey("multi-string-data.x"));
  EXPECT_FALSE(ZRW_IsPluginKey("Layer 1"));
  // A short prefix with an underscore does not make a plug-in key by itself. A null name, tested
  // next, is answered with false.
  EXPECT_FALSE(ZRW_IsPluginKey("vb_lower"));
  EXPECT_FALSE(ZRW_IsPluginKey(nullptr));
}

TEST(Utilities, FileFilterPairs) {
  // With the locale ended and LOCALE_PATH removed, the labels are expected to come through
  // untranslated, so they can be compared with the English text.
  QX_LocaleTerminate();
  ::unsetenv("LOCALE_PATH");
  // Labels and patterns alternate, each ended by a zero. The written zero at the end and the
  // literal's own terminator together form the empty entry that closes the list.
  static const char kPairs[] = "Ink books\0*.ink\0All files\0*\0";
  ai::UnicodeString f = ZRW_BuildFileFilter(kPairs);
  std::u16string expect = u"Ink books";
  // Each zero is appended as a single character, because appending a literal stops at the first
  // zero inside it.
  expect += u'\0';
  expect += u"*.ink";
  expect += u'\0';
  expect.pop_back();
  expect += u"All files";
  expect += u'\0';
  expect += u"*";
  expect += u'\0';
  EXPECT_EQ(f.as_UTF16(), expect);
  EXPECT_TRUE(ZRW_BuildFileFilter(nullptr).empty());
}

// The fixture adds nothing to HostDocument. Its own name lets these tests be reported and filtered
// as a separate group.
class DocumentUtilities : public HostDocument {};

TEST_F(DocumentUtilities, ArtBoundsAndEmptiness) {
  for (const char* n : {kAIGroupSuite, kAIPathSuite, kAIRealMathSuite}) ZRW_AISuiteManager::Instance().Require(n);
  // The document already has a layer with its group, yet it counts as empty until that group holds
  // art, and no bounds are given for it.
  EXPECT_TRUE(ZRW_IsDocumentEmpty());
  AIRealRect r{};
  EXPECT_FALSE(ZRW_GetDocumentArtBounds(&r, false, true));
  doc->addRect(*doc->layers[0]->group, 10, 100, 50, 20);
  doc->addRect(*doc->layers[0]->group, 60, 40, 80, 30);
  EXPECT_FALSE(ZRW_IsDocumentEmpty());
  // The result is the union of both rectangles, with y growing upwards: left is min(10, 60) = 10,
  // right max(50, 80) = 80, top max(100, 40) = 100 and bottom min(20, 30) = 20.
  ASSERT_TRUE(ZRW_GetDocumentArtBounds(&r, false, true));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 80);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.bottom, 20);
  EXPECT_EQ(ZRW_GetRulerUnits(), doc->rulerUnits);
  // A null handle has an error code of its own, while the handle the host reports as current is
  // accepted.
  EXPECT_EQ(ZRW_ActivateDocument(nullptr), kNoDocumentErr);
  AIDocumentHandle current = nullptr;
  sAIDocumentSuite->GetDocument(&current);
  EXPECT_EQ(ZRW_ActivateDocument(current), kNoErr);
}

}  // namespace

namespace {

// Without a document the ruler units come from the host's preference "rulerType", read
// through the preferences plug-in's "QD Preferences Suite": without that plug-in the read fails
// and the answer is 3, whatever the host's own store holds (the mapping runs with the real
// plug-in in the preferences plug-in's tests).
TEST_F(DocumentUtilities, RulerUnitsWithoutTheSharedStoreAre3) {
  qxhost::Host::instance().closeDocument(*doc);
  // The fixture's pointer is cleared so that nothing reaches for the closed document through it.
  doc = nullptr;
  EXPECT_EQ(ZRW_GetRulerUnits(), 3);
  const void* p = nullptr;
  // The suite is acquired straight from the host, past the suite manager, so this test also has to
  // release it at the end.
  ASSERT_EQ(sSPBasicSuite->AcquireSuite("AI Preference Suite", 6, &p), kNoErr);
  ASSERT_NE(p, nullptr);
  auto* prefs = static_cast<const AIPreferenceSuite*>(p);
  for (ASInt32 pref : {0, 1, 4, 7}) {
    // Each write must succeed, so the unchanged answer of 3 cannot be explained by a value that
    // never got into the host's store.
    ASSERT_EQ(prefs->PutIntegerPreference(nullptr, "rulerType", pref), kNoErr);
    EXPECT_EQ(ZRW_GetRulerUnits(), 3) << pref;
  }
  sSPBasicSuite->ReleaseSuite("AI Preference Suite", 6);
}

TEST_F(DocumentUtilities, SelectionBounds) {
  for (const char* n : {kAIGroupSuite, kAIPathSuite, kAIRealMathSuite, kAIMatchingArtSuite, kAIMdMemorySuite})
    ZRW_AISuiteManager::Instance().Require(n);
  AIRealRect r{};
  // An empty selection is not an error: the call succeeds and the rectangle stays at zero.
  EXPECT_EQ(ZRW_GetSelectionBounds(&r, false, true), kNoErr);
  EXPECT_EQ(r.left, 0);
  qxhost::Art& g = doc->addGroup(*doc->layers[0]->group);
  qxhost::Art& a = doc->addRect(g, 10, 40, 30, 20);
  // The group and the path inside it both carry the selection flags, so the two calls below can
  // differ in which of them they measure. Either way the horizontal extent is that of the path, 10
  // to 30.
  for (qxhost::Art* x : {&g, &a}) x->attrs |= kArtSelected | kArtFullySelected;
  ASSERT_EQ(ZRW_GetSelectionBounds(&r, false, true), kNoErr);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 30);
  // Without visible bounds the group is skipped and its path counts.
  ASSERT_EQ(ZRW_GetSelectionBounds(&r, false, false), kNoErr);
  EXPECT_EQ(r.left, 10);
}

TEST_F(DocumentUtilities, TemporaryDocumentIsClosedAtTheEnd) {
  ZRW_AISuiteManager::Instance().Require(kAIDocumentListSuite);
  ASInt32 before = 0, during = 0, after = 0;
  sAIDocumentListSuite->Count(&before);
  {
    // The inner block sets the lifetime: the temporary document is open while the second count is
    // taken and closed at the brace, before the third.
    ZRW_TempDocument temp;
    ASSERT_EQ(temp.GetError(), kNoErr);
    ASSERT_NE(temp.Get(), nullptr);
    sAIDocumentListSuite->Count(&during);
    // Declared after temp and therefore destroyed before it, so the context scope ends while the
    // temporary document still exists.
    ZRW_ContextScope context;
  }
  sAIDocumentListSuite->Count(&after);
  EXPECT_EQ(during, before + 1);
  EXPECT_EQ(after, before);
}

}  // namespace

namespace {

TEST_F(DocumentUtilities, PageRectFollowsTheRulerOrigin) {
  ZRW_AISuiteManager::Instance().Require(kAIDocumentSuite, -1);
  AIRealPoint origin{};
  ASSERT_EQ(sAIDocumentSuite->GetDocumentRulerOrigin(&origin), kNoErr);
  AIRealRect page{};
  ASSERT_EQ(ZRW_GetPageRect(&page), kNoErr);
  // The page's lower left corner lies at minus the ruler origin and its size stays 612 by 792. An
  // origin of (36, 100) would give left -36, right 576, bottom -100 and top 692.
  EXPECT_EQ(page.left, -origin.h);
  EXPECT_EQ(page.bottom, -origin.v);
  EXPECT_EQ(page.right - page.left, 612);
  EXPECT_EQ(page.top - page.bottom, 792);
  EXPECT_EQ(ZRW_GetPageRect(nullptr), kSPBadParameterError);
}

TEST_F(DocumentUtilities, TheActiveArtboardRectRoundTrips) {
  AIRealRect before{};
  ASSERT_EQ(ZRW_GetActiveArtboardRect(&before), kNoErr);
  // The order is left, top, right, bottom, with top above bottom. All four values differ, so two
  // swapped sides would show up in the comparison.
  const AIRealRect wanted{10, 500, 300, 20};
  ASSERT_EQ(ZRW_SetActiveArtboardRect(&wanted), kNoErr);
  AIRealRect after{};
  ASSERT_EQ(ZRW_GetActiveArtboardRect(&after), kNoErr);
  EXPECT_EQ(after.left, 10);
  EXPECT_EQ(after.top, 500);
  EXPECT_EQ(after.right, 300);
  EXPECT_EQ(after.bottom, 20);
  EXPECT_EQ(ZRW_SetActiveArtboardRect(nullptr), kSPBadParameterError);
}

TEST_F(DocumentUtilities, OpeningNeedsAPathAndAReader) {
  // The test's own address serves as a non-null marker and is never used as a document. The last
  // check then shows that failed calls do not leave the old handle standing.
  AIDocumentHandle d = reinterpret_cast<AIDocumentHandle>(this);
  EXPECT_EQ(ZRW_OpenDocument(nullptr, &d), kSPBadParameterError);
  EXPECT_EQ(ZRW_OpenDocument("", &d), kSPBadParameterError);
  EXPECT_NE(ZRW_OpenDocument("/nowhere/doc.json", &d), kNoErr);  // this host has no reader set
  EXPECT_EQ(d, nullptr);
}

// Both open functions hand the path to the host, whose reader makes the document.
TEST_F(DocumentUtilities, BothOpenFunctionsReachTheHostsReader) {
  qxhost::Host& host = qxhost::Host::instance();
  std::vector<std::string> asked;
  // The reader notes the path and answers with a new document, so the test needs no files on disk
  // and can check which paths arrived and in which order.
  host.setDocumentReader([&](const std::string& path, std::string&) -> qxhost::Document* {
    asked.push_back(path);
    return &qxhost::Host::instance().newDocument(100, 100, kDocCMYKColor, "read");
  });
  AIDocumentHandle first = nullptr, second = nullptr;
  EXPECT_EQ(ZRW_OpenDocument("/work/a.ai", &first), kNoErr);
  EXPECT_EQ(ZRW_OpenDocumentWithOptions("/work/b.ai", &second), kNoErr);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(asked, (std::vector<std::string>{"/work/a.ai", "/work/b.ai"}));
  EXPECT_EQ(ZRW_OpenDocumentWithOptions("", &second), kSPBadParameterError);
  // The reader holds a reference to asked, which ends with this test, so the host must let go of
  // it first.
  host.setDocumentReader(nullptr);
}

int gReleased = 0;

TEST_F(DocumentUtilities, ColourProfileNamesAreCutAndTheProfileReleased) {
  ZRW_AISuiteManager::Instance().Require(kOverrideAIColorConversionSuite, -1);
  ASSERT_NE(sOverrideAIColorConversionSuite, nullptr);
  // The buffer starts with text in it, so the empty string below proves that a failed call clears
  // it.
  char text[64] = "x";
  EXPECT_NE(ZRW_GetColorProfileName(2, text, sizeof text), kNoErr);  // this host has no profiles
  EXPECT_STREQ(text, "");
  // The block is the host's shared, writable one: give it a profile for the test.
  auto* block = const_cast<OverrideAIColorConversionSuite*>(sOverrideAIColorConversionSuite);
  // The whole block is copied before a slot changes, so one assignment at the end restores all
  // three. Otherwise later callers in this process would still reach the lambdas.
  const OverrideAIColorConversionSuite kept = *block;
  // Only kind 2 has a profile. Other kinds get a null profile together with kNoErr.
  block->GetProfileOfKind = [](ASInt32 kind, void** p) -> AIErr {
    *p = kind == 2 ? reinterpret_cast<void*>(&gReleased) : nullptr;
    return kNoErr;
  };
  block->GetProfileName = [](void*, ai::UnicodeString& name) -> AIErr {
    name = ai::UnicodeString(std::string(100, 'p'));
    return kNoErr;
  };
  block->ReleaseProfile = [](void*) -> AIErr {
    ++gReleased;
    return kNoErr;
  };
  gReleased = 0;
  EXPECT_EQ(ZRW_GetColorProfileName(2, text, sizeof text), kNoErr);
  // The name of 100 letters is cut to 62 for the 64-byte buffer, as with paths, but here the call
  // still reports success. The string form below gives all 100.
  EXPECT_EQ(std::string(text), std::string(62, 'p'));
  ai::UnicodeString name;
  EXPECT_EQ(ZRW_GetColorProfileName(2, name), kNoErr);
  EXPECT_EQ(name.length(), 100u);
  // One release for each of the two successful calls. A missing one would leak a profile.
  EXPECT_EQ(gReleased, 2);
  // The host procedure reports no error for kind 1, so the failure has to come from the null
  // profile.
  EXPECT_NE(ZRW_GetColorProfileName(1, name), kNoErr);
  *block = kept;
}

TEST_F(DocumentUtilities, ActionStringsGoIntoTheParameterBlock) {
  ZRW_AISuiteManager::Instance().Require(kAIActionManagerSuite, -1);
  ASSERT_NE(sAIActionManagerSuite, nullptr);
  AIActionParamValueRef block = nullptr;
  ASSERT_EQ(sAIActionManagerSuite->AINewActionParamValue(&block), kNoErr);
  const ActionParamKeyID key = QXFourCC("name");
  // The accented letter takes two bytes in UTF-8. Getting the same bytes back shows that they were
  // read as one character and not as two.
  ASSERT_EQ(ZRW_SetActionString(block, key, "Spot \xc3\xa9"), kNoErr);
  ai::UnicodeString text;
  ASSERT_EQ(sAIActionManagerSuite->AIActionGetStringUS(block, key, text), kNoErr);
  EXPECT_EQ(text.as_UTF8(), "Spot \xc3\xa9");
  EXPECT_EQ(ZRW_SetActionString(block, key, nullptr), kSPBadParameterError);
  EXPECT_EQ(ZRW_SetActionString(nullptr, key, "x"), kSPBadParameterError);
  sAIActionManagerSuite->AIDeleteActionParamValue(block);
}

}  // namespace

TEST_F(DocumentUtilities, ThePickedColourReplacesTheGivenOne) {
  ZRW_AISuiteManager::Instance().Require(kAIUserSuite);
  // Channels run from 0 to 0xFFFF. The middle one is 0x8000 before and after the pick, so the
  // outer two prove that the colour changed.
  ASUInt16 rgb[3] = {0xFFFF, 0x8000, 0};
  // The user cancels: 'STOP' and the colour stays.
  EXPECT_EQ(ZRW_PickColor(rgb), kCanceledErr);
  EXPECT_EQ(rgb[0], 0xFFFF);
  EXPECT_EQ(rgb[1], 0x8000);
  qxhost::HostSettings s;
  AIColor picked{};
  picked.kind = kThreeColor;
  picked.c.rgb = AIThreeColorStyle{0, 0.5, 1};
  s.pickedColor = picked;
  qxhost::Host::instance().configure(s);
  // Components from 0 to 1 become 16-bit channels: 0 gives 0, 1 gives 0xFFFF and 0.5 gives 0x8000,
  // which is 32768, where cutting 0.5 x 65535 down would give 32767.
  ASSERT_EQ(ZRW_PickColor(rgb), kNoErr);
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[1], 0x8000);
  EXPECT_EQ(rgb[2], 0xFFFF);
  EXPECT_EQ(ZRW_PickColor(nullptr), kBadParameterErr);
}

// Records the order of the parent calls. The replaced suite slots are plain function pointers, so
// their lambdas can only write to something global.
std::vector<std::string> gDialogParents;

// Without the suite manager holding "AI User Suite" a dialog acquires it for the call and
// releases it again; the manager's table stays as it was.
TEST_F(DocumentUtilities, FileDialogsBorrowTheUserSuiteForTheCall) {
  qxhost::Host& host = qxhost::Host::instance();
  ZRW_AISuiteManager::Instance().Unrequire(kAIUserSuite);
  ASSERT_EQ(sAIUserSuite, nullptr);
  qxhost::HostSettings s;
  s.interactionLevel = 1;
  s.chosenPath = "/data/in.pdf";
  host.configure(s);
  // Taken after the manager has let go of the suite, so an equal count at the end means that the
  // dialog's own acquisition was matched by a release.
  const int before = host.suiteAcquisitions(kAIUserSuite, 12);
  char out[64] = "";
  ASSERT_TRUE(ZRW_GetOpenFile("Open", nullptr, "/data", out, sizeof out));
  EXPECT_STREQ(out, "/data/in.pdf");
  EXPECT_EQ(sAIUserSuite, nullptr);
  EXPECT_EQ(host.suiteAcquisitions(kAIUserSuite, 12), before);
}

TEST_F(DocumentUtilities, FileDialogsAnswerTheUsersChoiceUnderTheModalDialog) {
  ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
  m.Require(kAIUserSuite);
  m.Require(kAIModalParentSuite);
  ASSERT_NE(sAIModalParentSuite, nullptr);
  char out[64] = "kept";
  // Starts as true to show that a dialog which never appeared is reported as not cancelled.
  // Callers can thus tell the two kinds of false apart.
  bool cancelled = true;
  // Without user interaction no dialog is shown.
  qxhost::HostSettings s;
  s.chosenPath = "/data/out.pdf";
  qxhost::Host::instance().configure(s);
  EXPECT_FALSE(ZRW_GetSaveFile("Save", nullptr, "/data", "a.pdf", out, sizeof out, &cancelled));
  EXPECT_FALSE(cancelled);
  // The user cancels.
  s.interactionLevel = 1;
  s.chosenPath.reset();
  qxhost::Host::instance().configure(s);
  EXPECT_FALSE(ZRW_GetSaveFile("Save", nullptr, "/data", "a.pdf", out, sizeof out, &cancelled));
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(ZRW_GetOpenFile("Open", nullptr, "/data", out, sizeof out));
  // The user chooses, while a modal dialog of the plug-ins parents the host's dialog.
  s.chosenPath = "/data/Gr\xC3\xBCn.pdf";
  qxhost::Host::instance().configure(s);
  auto* parent = const_cast<AIModalParentSuite*>(sAIModalParentSuite);
  const AIModalParentSuite kept = *parent;
  parent->SetModalParent = [](AIWindowRef w) -> AIErr {
    // 0x77 is only a marker for the window that the finder below returns, and it is compared but
    // never used as a window.
    gDialogParents.push_back(w == reinterpret_cast<AIWindowRef>(0x77) ? "dialog" : "other");
    return kNoErr;
  };
  parent->RestoreModalParent = []() -> AIErr {
    gDialogParents.push_back("restore");
    return kNoErr;
  };
  // The setter returns the finder that was installed before, which is put back at the end of the
  // test.
  ZRW_ModalWindowFinder keptFinder = ZRW_SetModalWindowFinder([] { return reinterpret_cast<AIWindowRef>(0x77); });
  ASSERT_TRUE(ZRW_GetSaveFile("Save", nullptr, "/data", "a.pdf", out, sizeof out, &cancelled));
  EXPECT_FALSE(cancelled);
  EXPECT_STREQ(out, "/data/Gr\xC3\xBCn.pdf");
  // Emptied between calls, so that the path left by the previous dialog cannot satisfy the next
  // check.
  out[0] = 0;
  ASSERT_TRUE(ZRW_GetOpenFile("Open", nullptr, "/data", out, sizeof out));
  EXPECT_STREQ(out, "/data/Gr\xC3\xBCn.pdf");
  out[0] = 0;
  ASSERT_TRUE(ZRW_GetFolder("Folder", "/data", out, sizeof out));
  EXPECT_STREQ(out, "/data/Gr\xC3\xBCn.pdf");
  // Each of the three dialogs sets the parent before it opens and restores it afterwards, with no
  // nesting.
  EXPECT_EQ(gDialogParents, (std::vector<std::string>{"dialog", "restore", "dialog", "restore", "dialog", "restore"}));
  // The path needs 15 bytes in UTF-8 and a terminator, twice what is offered here. The call fails
  // instead of passing off a cut path as the chosen folder.
  char tiny[8];
  EXPECT_FALSE(ZRW_GetFolder("Folder", "/data", tiny, sizeof tiny));  // the path does not fit
  ZRW_SetModalWindowFinder(keptFinder);
  *parent = kept;
}

TEST_F(DocumentUtilities, PlainForwardersGiveTheHostsAnswers) {
  ai::FilePath app, folder, file;
  EXPECT_EQ(ZRW_GetAppFileSpecification(app), kNoErr);
  EXPECT_FALSE(app.GetFullPath().as_UTF8().empty());
  char text[1024];
  ASSERT_EQ(ZRW_GetAppFilePath(text, sizeof text), kNoErr);
  EXPECT_EQ(app.GetFullPath().as_UTF8(), text);
  // A folder type the host does not know gives the host's error through both forms.
  const ASErr byForwarder = ZRW_FindFolder(AIFolderType(9999), false, folder);
  EXPECT_EQ(byForwarder, ZRW_GetFolderPath(AIFolderType(9999), false, text, sizeof text));
  EXPECT_NE(byForwarder, kNoErr);
  // Only the two results are compared, so the check holds whether or not the document has a file.
  EXPECT_EQ(ZRW_GetDocumentFileSpecification(file), ZRW_GetDocumentFilePath(text, sizeof text));
  EXPECT_EQ(ZRW_SetProgressText(ai::UnicodeString("Working")), kNoErr);
  ai::UnicodeString shown;
  ASSERT_EQ(ZRW_GetProgressText(shown), kNoErr);
  EXPECT_EQ(shown.as_UTF8(), "Working");
}

namespace {

TEST(Utilities, UnicodeStringsFromEightBitText) {
  struct Case {
    const char* text;
    int encoding;
    std::u16string want;
  };
  // The same letter is C3 BC in UTF-8 and the single byte FC in the code page, and both must give
  // U+00FC. Byte 80 must give U+20AC, as in Windows-1252.
  const Case cases[] = {
      {"Pantone 185 C", 1, u"Pantone 185 C"},
      {"Gr\xC3\xBCn \xE2\x82\xAC", 1, u"Gr\u00FCn \u20AC"},  // UTF-8
      {"Gr\xFCn \x80", 0, u"Gr\u00FCn \u20AC"},              // the ANSI code page
      {"", 1, u""},
      {"", 0, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ZRW_MakeUnicodeString(c.text, c.encoding).as_UTF16(), c.want) << c.text;
  // Failures come as the wrapper's error object, which a host call turns into its result.
  for (int bad : {2, -1, 7}) {
    // A try block is used because the code inside the error is checked too. Reaching the line
    // after the call means that nothing was thrown.
    try {
      (void)ZRW_MakeUnicodeString("x", bad);
      ADD_FAILURE() << bad;
    } catch (const ai::Error& e) {
      EXPECT_EQ(e.code(), kBadParameterErr);
    }
  }
  EXPECT_THROW((void)ZRW_MakeUnicodeString(nullptr, 1), ai::Error);
}

}  // namespace
