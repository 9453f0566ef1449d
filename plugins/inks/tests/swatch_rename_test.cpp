// A spot swatch renamed in the document renames the ink that came from it.
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"
#include "zrw_colors.h"

namespace {

TEST_F(InkDocument, ARenamedSpotSwatchRenamesItsInk) {
  AIColor gold = Spot("Gold");
  qxhost::Swatch& swatch = doc->addSwatch("Gold", gold);
  ZRBaseInk t;
  t.SetName("Gold");
  t.SetColor(gold);
  DocumentInkList().AddInk(t, true, false);
  RecordInkSwatchNames();
  swatch.name = "Gold Metallic";
  ApplySwatchRenames();
  EXPECT_EQ(DocumentInkList().Find("Gold"), nullptr);
  ASSERT_NE(DocumentInkList().Find("Gold Metallic"), nullptr);
  // The stored list follows.
  ZRInkRecordList stored;
  stored.Load(nullptr);
  EXPECT_NE(stored.Find("Gold Metallic"), nullptr);
  ClearInkSwatchNames();
}

}  // namespace
