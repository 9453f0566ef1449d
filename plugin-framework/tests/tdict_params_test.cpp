// The parameter dictionary in memory and stored in host dictionaries.
#include "tdict_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host_fixture.h"

namespace {

TEST(Params, DictionarySlotsGrowAndMoveDown) {
  TDict_Params d;
  d.MakeDict(0);
  EXPECT_EQ(d.Count(), 1);
  d.SetInt("a", 1);
  EXPECT_EQ(d.Count(), 1);
  d.SetText("b", "two");
  EXPECT_EQ(d.Count(), 5) << "2 x 1 + 3";
  d.SetReal("c", 3.5);
  d.Remove("a");
  EXPECT_EQ(d.Count(), 4);
  EXPECT_STREQ(d.NameAt(0), "b");
  EXPECT_STREQ(d.NameAt(1), "c");
  EXPECT_STREQ(d.Find("b")->GetText(), "two");
  EXPECT_EQ(d.Find("c")->GetReal(), 3.5);
  EXPECT_EQ(d.Find("a"), nullptr);
  EXPECT_EQ(d.Find("b")->GetInt(), 0) << "a type mismatch gives the zero value";
}

TEST(Params, ArraysGrowOnlyWhenAsked) {
  TDict_Params a;
  a.MakeArray(5);
  EXPECT_EQ(a.Grow(3), -2);
  EXPECT_EQ(a.Count(), 5);
  EXPECT_EQ(a.At(7), nullptr);
  ASSERT_NE(a.At(7, true), nullptr);
  EXPECT_EQ(a.Count(), 8);
  a.SetTextAt(7, "x");
  a.SetIntAt(99, 1);  // ignored
  EXPECT_EQ(a.Count(), 8);
  TDict_Params n;
  EXPECT_EQ(n.Grow(3), -1);
  EXPECT_EQ(a.At(-1), nullptr);
}

TEST(Params, CopiesAndEquality) {
  TDict_Params d;
  d.MakeDict(2);
  d.SetBuffer("buf", "\0\1\2", 3);
  TDict_Params* inner = d.Entry("list", true);
  inner->MakeArray(2);
  inner->SetRealAt(0, 1.25);
  inner->SetTextAt(1, "t");
  TDict_Params copy(d);
  EXPECT_TRUE(copy.Equals(d));
  copy.Find("list")->SetRealAt(0, 2.0);
  EXPECT_FALSE(copy.Equals(d));
  TDict_Params nan1, nan2;
  nan1.SetReal(std::nan(""));
  nan2.SetReal(std::nan(""));
  EXPECT_FALSE(nan1.Equals(nan2));
  TDict_Params three;
  three.MakeDict(3);
  three.SetInt("a", 1);
  three.SetInt("b", 2);
  TDict_Params two;
  two.MakeDict(2);
  two.SetInt("a", 1);
  two.SetInt("b", 2);
  EXPECT_FALSE(three.Equals(two)) << "different slot counts";
  EXPECT_NE(d.Dump(0, "root ").find("dict size=2"), std::string::npos);
}

// Past the item limit one closing line says how many slots were left out.
TEST(Params, DumpListsTheFirstItemsAndCountsTheRest) {
  TDict_Params a;
  a.MakeArray(5);
  a.SetIntAt(0, 7);
  EXPECT_EQ(a.Dump(0, nullptr, 2), "array size=5\n   [0] = int 7\n   [1] = <nil>\n Next 3 items not printed.\n");
  TDict_Params d;
  d.MakeDict(1);
  d.SetText("k", "v");
  EXPECT_EQ(d.Dump(2, "d "), "  d dict size=1\n     [k] = string v\n");
}

TEST(Params, TheErrorReporterPrintsLineAndMessage) {
  testing::internal::CaptureStdout();
  TDict_Params::ReportError(42, "bad slot");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TDict_Params error line=42 msg=bad slot");
}

class StoredParams : public HostDocument {};

TEST_F(StoredParams, WriteReadAndSkipAnEqualWrite) {
  qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  TDict_Params v;
  v.MakeDict(2);
  v.SetText("NV_Inks_Desc", "Orange");
  TDict_Params* list = v.Entry("NV_Exc_Inks", true);
  list->MakeArray(2);
  list->SetIntAt(0, 4);
  list->SetBoolAt(1, true);
  ASSERT_TRUE(v.WriteTo(Handle(&art), "VB_InkMan", true));
  EXPECT_TRUE(v.IsStored(Handle(&art), "VB_InkMan"));
  TDict_Params r;
  ASSERT_TRUE(r.ReadFrom(Handle(&art), "VB_InkMan"));
  EXPECT_TRUE(r.Equals(v)) << r.Dump();
  // An equal write sets nothing: the document stays unmodified.
  AIBoolean modified = true;
  sAIDocumentSuite->SetDocumentModified(false);
  ASSERT_TRUE(r.WriteTo(Handle(&art), "VB_InkMan", true));
  sAIDocumentSuite->GetDocumentModified(&modified);
  EXPECT_FALSE(modified);
  // In the document's dictionary, and removed again.
  TDict_Params flag;
  flag.SetBool(true);
  ASSERT_TRUE(flag.WriteTo(nullptr, "VB_InkMan_Skip_Art_For_Ink_Conversion", true));
  sAIDocumentSuite->GetDocumentModified(&modified);
  EXPECT_TRUE(modified);
  flag.RemoveFrom(nullptr, "VB_InkMan_Skip_Art_For_Ink_Conversion", false);
  EXPECT_FALSE(flag.ReadFrom(nullptr, "VB_InkMan_Skip_Art_For_Ink_Conversion"));
}

// Writing into an art's dictionary needs no document suite; marking the document modified
// asks for it when the manager does not hold it yet.
TEST_F(StoredParams, MarkingModifiedAsksForTheDocumentSuite) {
  qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  doc->modified = false;
  ZRW_AISuiteManager::Instance().Unrequire(kAIDocumentSuite);
  ASSERT_EQ(sAIDocumentSuite, nullptr);
  TDict_Params v;
  v.SetInt(3);
  ASSERT_TRUE(v.WriteTo(Handle(&art), "VB_Count", true));
  EXPECT_TRUE(doc->modified);
  ZRW_AISuiteManager::Instance().Unrequire(kAIDocumentSuite);
  doc->modified = false;
  v.RemoveFrom(Handle(&art), "VB_Count", true);
  EXPECT_TRUE(doc->modified);
  ZRW_AISuiteManager::Instance().Require(kAIDocumentSuite);
}

TEST_F(StoredParams, OversizedOrDeepEntriesAreNotRead) {
  qxhost::Dict& dict = doc->dictionary();
  auto* big = qxhost::newEntry(BinaryType);
  big->s.assign(kTDictMaxBuffer + 1, 'b');
  qxhost::dictSet(dict, "Big", big);
  TDict_Params v;
  v.SetInt(7);
  EXPECT_FALSE(v.ReadFrom(nullptr, "Big"));
  EXPECT_EQ(v.GetInt(), 7) << "left as it was";
  // A chain of dictionaries deeper than the limit.
  auto* top = qxhost::newEntry(DictType);
  top->dict = qxhost::newDict();
  qxhost::Dict* d = top->dict;
  for (int i = 0; i < kTDictMaxDepth + 5; ++i) {
    auto* e = qxhost::newEntry(DictType);
    e->dict = qxhost::newDict();
    qxhost::dictSet(*d, "k", e);
    d = e->dict;
  }
  qxhost::dictSet(dict, "Deep", top);
  EXPECT_FALSE(v.ReadFrom(nullptr, "Deep"));
  EXPECT_EQ(v.GetInt(), 7);
  // An unsupported entry type leaves the value and still counts as read.
  auto* odd = qxhost::newEntry(PointType);
  qxhost::dictSet(dict, "Odd", odd);
  EXPECT_TRUE(v.ReadFrom(nullptr, "Odd"));
  EXPECT_EQ(v.GetInt(), 7);
}

}  // namespace

namespace {

// An art reference is a counted host reference: a value holds one count while it stores it,
// copies hold their own, and overwriting or destroying the value gives its count back.
TEST_F(StoredParams, AnArtReferenceHoldsOneHostCount) {
  ZRW_AISuiteManager::Instance().Require(kAIUIDUtilsSuite);
  ZRW_AISuiteManager::Instance().Require(kAIUIDREFSuite);
  ASSERT_NE(sAIUIDUtilsSuite, nullptr);
  ASSERT_NE(sAIUIDREFSuite, nullptr);
  qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  AIUIDREFRef ref = nullptr;
  ASSERT_EQ(sAIUIDUtilsSuite->GetArtUIDREF(Handle(&art), &ref), kNoErr);
  // The count as it stands: one more, then back.
  auto count = [&] {
    const ASInt32 n = sAIUIDREFSuite->AddRef(ref);
    sAIUIDREFSuite->Release(ref);
    return n - 1;
  };
  ASSERT_EQ(count(), 1);
  {
    TDict_Params v;
    v.SetArtRef(ref);
    EXPECT_EQ(count(), 2);
    v.SetArtRef(ref);  // the same reference again keeps one count
    EXPECT_EQ(count(), 2);
    TDict_Params copy(v);
    EXPECT_EQ(count(), 3);
    EXPECT_TRUE(copy.Equals(v));
    copy.SetInt(1);
    EXPECT_EQ(count(), 2);
  }
  EXPECT_EQ(count(), 1);
  sAIUIDREFSuite->Release(ref);
}

// An art reference is stored as the host's unique-identity reference entry, alone or inside a
// dictionary, and read back as the same reference; the counts the entries held go with them.
TEST_F(StoredParams, ArtReferencesAreStoredAsIdentityEntries) {
  ZRW_AISuiteManager::Instance().Require(kAIUIDUtilsSuite);
  ZRW_AISuiteManager::Instance().Require(kAIUIDREFSuite);
  ASSERT_NE(sAIUIDUtilsSuite, nullptr);
  ASSERT_NE(sAIUIDREFSuite, nullptr);
  qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  AIUIDREFRef ref = nullptr;
  ASSERT_EQ(sAIUIDUtilsSuite->GetArtUIDREF(Handle(&art), &ref), kNoErr);
  auto count = [&] {
    const ASInt32 n = sAIUIDREFSuite->AddRef(ref);
    sAIUIDREFSuite->Release(ref);
    return n - 1;
  };
  {
    TDict_Params v;
    v.MakeDict(2);
    v.SetArtRef("VB_Target", ref);
    v.SetInt("VB_Count", 2);
    ASSERT_TRUE(v.WriteTo(nullptr, "VB_Refs", false));
    TDict_Params r;
    ASSERT_TRUE(r.ReadFrom(nullptr, "VB_Refs"));
    ASSERT_NE(r.Find("VB_Target"), nullptr);
    EXPECT_TRUE(r.Find("VB_Target")->IsArtRef());
    EXPECT_EQ(r.Find("VB_Target")->GetArtRef(), ref);
    EXPECT_TRUE(r.Equals(v));
    EXPECT_TRUE(v.IsStored(nullptr, "VB_Refs"));
    TDict_Params single;
    single.SetArtRef(ref);
    ASSERT_TRUE(single.WriteTo(Handle(&art), "VB_Self", false));
    TDict_Params back;
    ASSERT_TRUE(back.ReadFrom(Handle(&art), "VB_Self"));
    EXPECT_EQ(back.GetArtRef(), ref);
    single.RemoveFrom(Handle(&art), "VB_Self", false);
    v.RemoveFrom(nullptr, "VB_Refs", false);
  }
  EXPECT_EQ(count(), 1) << "only the test's own count is left";
  sAIUIDREFSuite->Release(ref);
}

}  // namespace
