// Art tags of exceptional screenings: tagging, removing handles, rebuilding from the inks the
// art uses, and restoring handles from descriptions of art that comes from another document.
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"
#include "tdict_params.h"

namespace {

class ArtTags : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    gold = Spot("Gold");
    ZRBaseInk t;
    t.SetName("Gold");
    t.SetColor(gold);
    ink = DocumentInkList().AddInk(t, true, false);
  }
  std::vector<ASInt32> Handles(qxhost::Art& a) {
    std::vector<ASInt32> h;
    EXPECT_EQ(ReadArtExceptionalHandles(H(&a), h), kNoErr);
    return h;
  }
  AIColor gold{};
  ZRBaseInk* ink = nullptr;
};

TEST_F(ArtTags, TagAndRemoveHandles) {
  qxhost::Art& a = Path(nullptr, &gold, nullptr);
  ink->SetExceptional(7, ZRExceptionalInk(85, 7.5f, "E", true));
  ASSERT_EQ(SetArtExceptionalTag(H(&a), *ink, 7), kNoErr);
  EXPECT_EQ(Handles(a), std::vector<ASInt32>{7});
  EXPECT_TRUE(ArtHasExceptionalDescriptions(H(&a)));
  TDict_Params desc;
  ASSERT_TRUE(desc.ReadFrom(H(&a), "NV_Inks_Desc"));
  EXPECT_STREQ(desc.At(0)->Find("BaseName")->GetText(), "Gold");
  EXPECT_EQ(desc.At(0)->Find("LPI")->GetReal(), 85.0);
  // Handles [0, 7, 0] without 0 leave [7]; without 7 nothing is left and the keys go.
  TDict_Params three;
  three.MakeArray(3);
  three.SetIntAt(0, 0);
  three.SetIntAt(1, 7);
  three.SetIntAt(2, 0);
  ASSERT_TRUE(three.WriteTo(H(&a), "NV_Exc_Inks", false));
  desc.RemoveFrom(H(&a), "NV_Inks_Desc", false);
  ASSERT_EQ(RemoveArtExceptionalHandle(H(&a), 0), kNoErr);
  EXPECT_EQ(Handles(a), std::vector<ASInt32>{7});
  ASSERT_EQ(RemoveArtExceptionalHandle(H(&a), 7), kNoErr);
  EXPECT_FALSE(ArtHasExceptionalInks(H(&a)));
  // Not an array: the read says so.
  TDict_Params notArray;
  notArray.SetInt(3);
  ASSERT_TRUE(notArray.WriteTo(H(&a), "NV_Exc_Inks", false));
  std::vector<ASInt32> h;
  EXPECT_EQ(ReadArtExceptionalHandles(H(&a), h), QXFourCC("INTY"));
}

TEST_F(ArtTags, RestoringCreatesMissingInksAndFindsKnownScreenings) {
  qxhost::Art& a = Path(nullptr, &gold, nullptr);
  ink->SetExceptional(3, ZRExceptionalInk(150, 15, "R", true));
  // Descriptions from another document: Gold at a screening this document knows, and an ink
  // this document lacks.
  TDict_Params descs;
  descs.MakeArray(2);
  for (int i = 0; i < 2; ++i) {
    TDict_Params* d = descs.At(i, true);
    d->MakeDict(0);
    d->SetText("BaseName", i == 0 ? "Gold" : "Silver");
    d->SetReal("LPI", i == 0 ? 150 : 133);
    d->SetReal("Angle", i == 0 ? 15 : 75);
    d->SetText("DotShape", "R");
  }
  ASSERT_TRUE(descs.WriteTo(H(&a), "NV_Inks_Desc", false));
  ASSERT_EQ(RestoreArtExceptionalTags(H(&a)), kNoErr);
  EXPECT_EQ(Handles(a), std::vector<ASInt32>{3});
  ZRBaseInk* silver = DocumentInkList().Find("Silver");
  ASSERT_NE(silver, nullptr);
  EXPECT_EQ(silver->GetRuling(), 133.0f);
  EXPECT_EQ(silver->GetAngle(), 75.0f);
}

TEST_F(ArtTags, RebuildingKeepsTheInksTheArtUses) {
  AIColor cyan = Cmyk(1, 0, 0, 0);
  qxhost::Art& a = Path(nullptr, &gold, &cyan);
  // A handle no ink owns, with a valid description of Gold: kept for Gold.
  TDict_Params handles, descs;
  handles.MakeArray(1);
  handles.SetIntAt(0, 42);
  descs.MakeArray(1);
  TDict_Params* d = descs.At(0, true);
  d->MakeDict(0);
  d->SetText("BaseName", "Gold");
  d->SetReal("LPI", 60);
  d->SetReal("Angle", 0);
  ASSERT_TRUE(handles.WriteTo(H(&a), "NV_Exc_Inks", false));
  ASSERT_TRUE(descs.WriteTo(H(&a), "NV_Inks_Desc", false));
  ASSERT_EQ(RebuildArtExceptionalTags(H(&a)), kNoErr);
  std::vector<ASInt32> h = Handles(a);
  ASSERT_EQ(h.size(), 2u);  // one element per ink the art uses, in the iterator's order
  EXPECT_EQ(h[0], 0);      // Process Cyan: its main screening
  EXPECT_EQ(h[1], 42);     // Gold: the remembered screening
}

}  // namespace
