// "QD ChannelMapping Suite" over documents of the in-process host: result codes, records kept
// per art and per document, registration on demand, purging, and the selected image. The
// kernel's "QD Quor Suite" is a stand-in here whose kernel start succeeds or not; the kernel
// plug-in's own tests run the suite with the real kernel.
#include "rasterart/trelvo_suite.h"

#include <gtest/gtest.h>

#include "QuorKernelSuites.h"
#include "odlpai_test_support.h"
#include "rasterart/trelvo_info.h"
#include "zrw_suites.h"

namespace {

AIArtHandle H(qxhost::Art& a) { return reinterpret_cast<AIArtHandle>(&a); }

// Counts over the whole process and is not reset between tests, so a test must compare it with a
// value it took itself.
int gKernelStarts = 0;
ASInt32 gKernelAnswer = 0;

void PublishKernelStandIn() {
  static QuorSuite suite{};
  static bool published = false;
  suite.StartKernel = []() -> ASInt32 {
    ++gKernelStarts;
    return gKernelAnswer;
  };
  if (!published)
    published =
        sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDQuorSuite, kQDQuorSuiteVersion, 1, &suite, nullptr) == kNoErr;
}

// Each test starts with a new host document that the mapping suite has no state for, and with a
// kernel that starts. The reset is what lets the tests expect exact document counts, as states of
// earlier tests would otherwise be counted too.
class Suite : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument({}, {kAIArtSuite, kAIDictionarySuite, kAIArraySuite, kAIEntrySuite, kAIRasterSuite,
                                  kAIDocumentSuite, kAIMatchingArtSuite, kAIMdMemorySuite, kAIPluginGroupSuite,
                                  kAIPlacedSuite, kSPSuitesSuite, kSPBlocksSuite});
    TrelvoSuite_ResetForTests();
    PublishKernelStandIn();
    gKernelAnswer = 1;
    layer = doc->layers[0]->group;
  }
  qxhost::Art& Raster(qxhost::Art& parent, ASInt16 bits = 32) {
    AIRasterRecord r{};
    r.bounds = {0, 0, 2, 1};
    r.colorSpace = kCMYKColorSpace;
    r.bitsPerPixel = bits;
    // Rounds a row of two pixels up to whole bytes: 32 bits give 8 bytes, and 1 bit gives (2 + 7)
    // / 8 = 1.
    r.byteWidth = (2 * bits + 7) / 8;
    return doc->addRaster(parent, r, std::vector<uint8_t>(8, 0), {1, 0, 0, 1, 0, 0});
  }
  qxhost::Document* doc = nullptr;
  qxhost::Art* layer = nullptr;
};

}  // namespace

TEST_F(Suite, RecordsPerArtWithRegistrationOnDemand) {
  qxhost::Art& image = Raster(*layer);
  TrelvoInfo* info = nullptr;
  EXPECT_EQ(TrelvoSuite::GetTrelvoInfo(nullptr, &info), kTrelvoBadParameter);
  // The document was opened before the suite saw it: registered now.
  ASSERT_EQ(TrelvoSuite::GetTrelvoInfo(H(image), &info), kNoErr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(TrelvoSuite_DocumentCount(), 1u);
  TrelvoInfo* again = nullptr;
  EXPECT_EQ(TrelvoSuite::GetTrelvoInfo(H(image), &again), kNoErr);
  // The same pointer, not merely an equal record: asking twice must not make a second one.
  EXPECT_EQ(again, info);
  EXPECT_EQ(info->GetArt(), H(image));
  EXPECT_TRUE(info->IsEmbedded());
  // Its own opened notification, coming later, gives it no second state.
  TrelvoSuite_RegisterCurrentDocument();
  // The count stays at 1 because the state made on demand absorbs the first notification that
  // follows it. That works once, so the next notification below adds a state even for the same
  // document.
  EXPECT_EQ(TrelvoSuite_DocumentCount(), 1u);
  TrelvoSuite_RegisterCurrentDocument();  // a second opening does
  EXPECT_EQ(TrelvoSuite_DocumentCount(), 2u);

  EXPECT_EQ(TrelvoSuite::RemoveTrelvoInfo(H(image)), kNoErr);
  EXPECT_EQ(TrelvoSuite::RemoveTrelvoInfo(H(image)), kNoErr);  // none left: still 0
}

TEST_F(Suite, SourceRecordsKeepOrReplaceTheRecord) {
  TrelvoSuite_RegisterCurrentDocument();
  qxhost::Art& group = doc->addGroup(*layer);
  qxhost::Art& plane = Raster(group);
  // Each source record names an art and the planes it supplies as bit flags, and the channel count
  // follows the flags: cyan alone gives 1 channel, cyan with black gives 2 further down.
  const TrelvoSourceRecord records[1] = {{H(plane), kTrelvoPlaneCyan, 0, nullptr, 0, 0, 0, 0, 0}};
  TrelvoInfo* first = nullptr;
  ASSERT_EQ(TrelvoSuite::SetTrelvoInfo(H(group), records, 1, &first), kNoErr);
  EXPECT_EQ(first->GetChannelCount(), 1);
  TrelvoInfo* same = nullptr;
  EXPECT_EQ(TrelvoSuite::SetTrelvoInfo(H(group), records, 1, &same), kNoErr);
  // Setting equal records keeps the stored object, so pointers already handed out stay good.
  EXPECT_EQ(same, first);
  EXPECT_EQ(TrelvoSuite::SetTrelvoInfo(H(group), nullptr, 0, &same), kNoErr);  // no records: the stored one
  EXPECT_EQ(same, first);
  const TrelvoSourceRecord other[1] = {{H(plane), kTrelvoPlaneCyan | kTrelvoPlaneBlack, 0, nullptr, 0, 0, 0, 0, 0}};
  TrelvoInfo* changed = nullptr;
  // Different records may replace the stored object, so the earlier pointers are not used from
  // here on.
  EXPECT_EQ(TrelvoSuite::SetTrelvoInfo(H(group), other, 1, &changed), kNoErr);
  EXPECT_EQ(changed->GetChannelCount(), 2);
  // A one-bit plane: refused, nothing written.
  qxhost::Art& bitmap = Raster(group, 1);
  const TrelvoSourceRecord oneBit[1] = {{H(bitmap), kTrelvoPlaneBlack, 0, nullptr, 0, 0, 0, 0, 0}};
  TrelvoInfo* untouched = nullptr;
  EXPECT_EQ(TrelvoSuite::SetTrelvoInfo(H(group), oneBit, 1, &untouched), kTrelvoOneBit);
  // A refused call does not write to the out parameter, so the null it was given is still there.
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(TrelvoSuite::SetTrelvoInfo(nullptr, records, 1, &untouched), kTrelvoBadParameter);
}

TEST_F(Suite, CodesWithoutStateOrKernel) {
  qxhost::Art& image = Raster(*layer);
  TrelvoInfo* info = nullptr;
  // No state of this document: slot 2 and 3 do not register it.
  EXPECT_EQ(TrelvoSuite::SetTrelvoInfo(H(image), nullptr, 0, &info), kTrelvoNoDocument);
  EXPECT_EQ(TrelvoSuite::RemoveTrelvoInfo(H(image)), kTrelvoNoState);
  // The kernel cannot be started: '!CMS', and the start is tried again on the next request.
  gKernelAnswer = 0;
  const int before = gKernelStarts;
  EXPECT_EQ(TrelvoSuite::GetTrelvoInfo(H(image), &info), kTrelvoNoKernel);
  EXPECT_EQ(TrelvoSuite::GetTrelvoInfo(H(image), &info), kTrelvoNoKernel);
  // Two requests, two starts: a failed start is not remembered.
  EXPECT_EQ(gKernelStarts, before + 2);
  gKernelAnswer = 1;
  EXPECT_EQ(TrelvoSuite::GetTrelvoInfo(H(image), &info), kNoErr);
  EXPECT_EQ(gKernelStarts, before + 3);
  EXPECT_EQ(TrelvoSuite::GetTrelvoInfo(H(image), &info), kNoErr);
  // A successful start is remembered, so this request adds none to the count of three.
  EXPECT_EQ(gKernelStarts, before + 3);  // started once
}

TEST_F(Suite, ClosedDocumentsArePurgedAndIdsNotReused) {
  TrelvoSuite_RegisterCurrentDocument();
  AIDictionaryRef dict = nullptr;
  ASInt32 firstId = 0, secondId = 0;
  // GetDictionary gives the dictionary of the current document, which holds the id of its state.
  // The id is read after registration because that is what writes it, and the reference is
  // released after each read.
  sAIDocumentSuite->GetDictionary(&dict);
  sAIDictionarySuite->GetIntegerEntry(dict, sAIDictionarySuite->Key("VB_DocumentTrelvoDataKey"), &firstId);
  sAIDictionarySuite->Release(dict);
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::Document& second = host.newDocument(100, 100, kDocCMYKColor);
  host.openDocument(second);
  // The second document is current since openDocument, so this registers it, and the dictionary
  // read next is its own.
  TrelvoSuite_RegisterCurrentDocument();
  sAIDocumentSuite->GetDictionary(&dict);
  sAIDictionarySuite->GetIntegerEntry(dict, sAIDictionarySuite->Key("VB_DocumentTrelvoDataKey"), &secondId);
  sAIDictionarySuite->Release(dict);
  EXPECT_GT(secondId, firstId);
  ASSERT_NE(TrelvoSuite_FindDocumentState(), nullptr);
  EXPECT_EQ(TrelvoSuite_DocumentCount(), 2u);
  host.closeDocument(second);
  TrelvoSuite_PurgeClosedDocuments();
  // The purge drops the state of the closed document and keeps that of the one still open.
  EXPECT_EQ(TrelvoSuite_DocumentCount(), 1u);
}

TEST_F(Suite, TheSelectedImage) {
  qxhost::Art& group = doc->addGroup(*layer);
  qxhost::Art& placed = doc->addPlaced(group, "/nowhere/photo.tif", {0, 10, 10, 0});
  qxhost::Art& path = doc->addRect(*layer, 0, 10, 10, 0);
  qxhost::Art& raster = Raster(*layer);
  qxhost::Art& plugin = doc->addPluginArt(*layer, "Mapped Image");
  // Lies inside the plug-in art's first child, so selecting both selects an art together with its
  // own content.
  qxhost::Art& inside = Raster(*plugin.children[0]);
  // A group around the selected image does not count against it, and plug-in art wins over the
  // raster inside it. Any second object beside the image, be it a path or another image, gives
  // null, as does an empty selection.
  struct Case {
    std::vector<qxhost::Art*> selected;
    qxhost::Art* answer;
  } cases[] = {
      {{&group, &placed}, &placed}, {{&placed, &path}, nullptr},   {{&placed, &raster}, nullptr},
      {{&raster}, &raster},         {{&plugin, &inside}, &plugin}, {{}, nullptr},
  };
  for (const Case& c : cases) {
    // The flags stay on the art from one case to the next, so all six are cleared before the new
    // selection is made.
    for (qxhost::Art* a : {&group, &placed, &path, &raster, &plugin, &inside}) a->attrs &= ~kArtSelected;
    for (qxhost::Art* a : c.selected) a->attrs |= kArtSelected;
    EXPECT_EQ(TrelvoSuite::GetSelectedRasterArt(), c.answer ? H(*c.answer) : nullptr) << c.selected.size();
  }
}

TEST_F(Suite, PublishedBlock) {
  TrelvoSuite* object = QuorPlugin_CreateTrelvoSuite(nullptr);
  ASSERT_NE(object, nullptr);
  // Creating it again returns the existing object, so the suite is made once.
  EXPECT_EQ(QuorPlugin_CreateTrelvoSuite(nullptr), object);
  const void* block = nullptr;
  ASSERT_EQ(sSPBasicSuite->AcquireSuite(kQDChannelMappingSuite, kQDChannelMappingSuiteVersion, &block), kNoErr);
  const auto* suite = static_cast<const ChannelMappingSuite*>(block);
  // The block is fetched through the host, as another plug-in would do, and its entries must be
  // the class's static functions themselves.
  EXPECT_EQ(suite->GetTrelvoInfo, &TrelvoSuite::GetTrelvoInfo);
  EXPECT_EQ(suite->GetSelectedRasterArt, &TrelvoSuite::GetSelectedRasterArt);
  EXPECT_EQ(suite->SetTrelvoInfo, &TrelvoSuite::SetTrelvoInfo);
  EXPECT_EQ(suite->RemoveTrelvoInfo, &TrelvoSuite::RemoveTrelvoInfo);
  EXPECT_EQ(suite->RemoveTrelvoInfo(nullptr), kTrelvoBadParameter);
  sSPBasicSuite->ReleaseSuite(kQDChannelMappingSuite, kQDChannelMappingSuiteVersion);
}

// A document about to close loses what mapped plug-in art holds (its result and then its edit
// art), so nothing the mapping made outlives the document; another document closing, or a
// record of other art, leaves everything.
TEST_F(Suite, TheDocumentAboutToCloseDisposesTheChildrenOfMappedPluginArt) {
  qxhost::Art& mapped = doc->addPluginArt(*layer, "Channel Mapping");
  qxhost::Art& image = Raster(*layer);
  AIArtHandle result = nullptr, edit = nullptr;
  ASSERT_EQ(sAIPluginGroupSuite->GetPluginArtResultArt(H(mapped), &result), kNoErr);
  ASSERT_EQ(sAIPluginGroupSuite->GetPluginArtEditArt(H(mapped), &edit), kNoErr);
  ASSERT_NE(result, nullptr);
  ASSERT_NE(edit, nullptr);
  auto& resultArt = *reinterpret_cast<qxhost::Art*>(result);
  auto& editArt = *reinterpret_cast<qxhost::Art*>(edit);
  Raster(resultArt);
  Raster(resultArt);
  Raster(editArt);
  // Called for its effect: it registers the document and stores a record for the plug-in art,
  // which the disposal relies on to find it. A null out parameter is accepted here.
  ASSERT_EQ(TrelvoSuite::GetTrelvoInfo(H(mapped), nullptr), kNoErr);
  // A record of ordinary art as the counterexample: it is of the same document but must survive
  // the disposal.
  ASSERT_EQ(TrelvoSuite::GetTrelvoInfo(H(image), nullptr), kNoErr);

  // Another document's notification.
  qxhost::Host& host = qxhost::Host::instance();
  // Created but not opened, so the fixture's document stays the current one, as the next lines
  // confirm.
  qxhost::Document& other = host.newDocument(100, 100, kDocCMYKColor);
  AIDocumentHandle current = nullptr;
  ASSERT_EQ(sAIDocumentSuite->GetDocument(&current), kNoErr);
  ASSERT_EQ(current, reinterpret_cast<AIDocumentHandle>(doc));
  TrelvoSuite_DisposeMappedArtOfClosingDocument(reinterpret_cast<AIDocumentHandle>(&other));
  EXPECT_EQ(resultArt.children.size(), 2u);
  EXPECT_EQ(editArt.children.size(), 1u);

  // Now the handle is that of the current document, and the two result rasters and the one edit
  // raster go. The plug-in art itself and its two containers are not disposed, just emptied.
  TrelvoSuite_DisposeMappedArtOfClosingDocument(current);
  EXPECT_TRUE(resultArt.children.empty());
  EXPECT_TRUE(editArt.children.empty());
  EXPECT_TRUE(sAIArtSuite->ValidArt(H(image), false));
  EXPECT_TRUE(sAIArtSuite->ValidArt(H(mapped), false));
}
