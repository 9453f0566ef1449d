// The filter base answers through its previous transfer; the wrapper hands out its ring.
#include "acq_test_producer.h"

#include <acquire/acq_filter.h>

#include <type_traits>
#include <utility>

using namespace acqtest;

namespace {

struct Started : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQUIRE__()); }
};
using FilterBase = Started;
using Wrapper = Started;

class Flagging : public ACQ_TFilter {
 public:
  Flagging(ACQ_TDataTransfer* p, QX_TUInt8 flag, QX_TUInt32 encoding = 0) : ACQ_TFilter(p) {
    imageflags = flag;
    channelencoding = encoding;
  }
};

}  // namespace

TEST_F(FilterBase, AnswersLikeItsPreviousAndAddsItsFlags) {
  Shape s;
  TestProducer producer(nullptr, s);
  EXPECT_THROW(ACQ_TFilter(nullptr), ACQ_EFilterNoPrevious);
  Flagging plain(&producer, 0);
  EXPECT_EQ(plain.PlaneInfo(), producer.PlaneInfo());
  EXPECT_EQ(plain.ChannelEncoding(), 11u);
  EXPECT_EQ(plain.DataInfo(), producer.DataInfo());
  EXPECT_EQ(plain.Previous(), &producer);
  EXPECT_THROW(plain.PaletteInfo(), ACQ_EProducerPaletteInfoNotDefined);
  Flagging a(&plain, ACQ_cImagePlaneSelection, 6);
  Flagging b(&a, ACQ_cImageRectSelection);
  EXPECT_EQ(b.ImageFlags(), ACQ_cImagePlaneSelection | ACQ_cImageRectSelection);
  EXPECT_EQ(b.ChannelEncoding(), 6u);
  const std::vector<QX_TUInt8> through = Drain(b);
  producer.Restart();
  EXPECT_FALSE(through.empty());
  EXPECT_EQ(through, Drain(producer));
  std::ostringstream out;
  b.Print(out);
  EXPECT_NE(out.str().find("ImageFlags: PLANE_SELECTION RECT_SELECTION "), std::string::npos) << out.str();
}

TEST_F(Wrapper, HandsOutItsRingPlaneByPlane) {
  ACQ_TFilterWrapper wrapper;
  EXPECT_THROW(wrapper.Factory(), ACQ_EProducerFactoryNotDefined);
  ACQ_TBufferList* list = nullptr;
  EXPECT_EQ(wrapper.GetNext(list), 0);  // nothing ready, nothing due
  wrapper.SetCounts(0, 1);
  EXPECT_THROW(wrapper.GetNext(list), ACQ_EWrapperBufferUnderrun);
  wrapper.SetCounts(0, 0);

  auto info = std::make_unique<ACQ_TImageInfo>();
  info->rows = 3;
  wrapper.SetImageInfo(std::move(info));
  wrapper.SetPlaneInfo(std::make_unique<ACQ_TPlaneInfo>(2, 8, 8, 0, ACQ_cPlaneInterleaved, 0, 4, true));
  auto region = std::make_unique<ACQ_TRectangle>();
  region->h = 1;
  region->w = 4;
  wrapper.SetNextRegion(std::move(region));
  std::vector<ACQ_TBufferList*> ring;
  for (int i = 0; i < 6; ++i) {
    ring.push_back(wrapper.NewBufferList(0));
    ring.back()->GetBuffer(0).Data()[0] = static_cast<QX_TUInt8>(i);
  }
  wrapper.SetRing(ring);
  std::vector<QX_TUInt32> tops;
  std::vector<int> firsts;
  for (;;) {
    tops.push_back(wrapper.NextRegion()->t);
    if (wrapper.GetNext(list) == 0) break;
    firsts.push_back(list->GetBuffer(0).Data()[0]);
  }
  EXPECT_EQ(tops, (std::vector<QX_TUInt32>{0, 1, 2, 0, 1, 2, 3}));
  EXPECT_EQ(firsts, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  delete list;
  EXPECT_TRUE(wrapper.Restart());
  EXPECT_EQ(wrapper.LinesReady(), 0u);
  wrapper.ReleaseBuffers();
  wrapper.ReleaseBuffers();  // nothing left to delete
  // Filters stacked on the wrapper go with it.
  auto* outer = new Flagging(new Flagging(&wrapper, 1), 2);
  wrapper.SetLastFilter(outer);
  wrapper.ReleaseFilters();
}

namespace {

// A link of a wrapper's chain that is not a filter stops the release where it stands.
TEST_F(Wrapper, ReleaseFiltersStopsAtALinkThatIsNoFilter) {
  ACQ_TFilterWrapper wrapper;
  TestProducer stranger(nullptr, Shape{});  // a transfer, not a filter
  auto* outer = new Flagging(&stranger, 1);
  wrapper.SetLastFilter(outer);
  EXPECT_THROW(wrapper.ReleaseFilters(), QX_EIllegalCast);
  // The filter above the stranger is gone; the stranger stays where it was, and so does the
  // release: a second call raises again.
  EXPECT_THROW(wrapper.ReleaseFilters(), QX_EIllegalCast);
  EXPECT_EQ(stranger.ImageFlags(), 0u);
  wrapper.SetLastFilter(&wrapper);
  wrapper.ReleaseFilters();  // an empty chain: nothing to do
}

bool g_paramsCalled = false;
bool RefusingParams(ACQ_TDataTransfer*, const ACQ_TPipeTarget&, QX_TDict& parameters) {
  g_paramsCalled = true;
  parameters.Set(QX_TString("Refusing.Size"), QX_TAny(QX_TInt32{7}));
  return false;
}

// The mandatory-parameter step fills the dictionary and passes no answer on; the function's
// own answer is had through its lookup.
TEST_F(FilterBase, MandatoryParamsFillTheDictionaryAndDropTheAnswer) {
  static_assert(std::is_void_v<decltype(ACQ_AddMandatoryParams(QX_TString(), nullptr, ACQ_TPipeTarget(),
                                                               std::declval<QX_TDict&>()))>);
  ACQ_RegisterFilterParams(QX_TString("TEST_TRefusing"), &RefusingParams);
  QX_TDict params;
  ACQ_AddMandatoryParams(QX_TString("TEST_TRefusing"), nullptr, ACQ_TPipeTarget(), params);
  EXPECT_TRUE(g_paramsCalled);
  ASSERT_NE(params.Find(QX_TString("Refusing.Size")), nullptr);
  EXPECT_EQ(params.Find(QX_TString("Refusing.Size"))->GetInt32(), 7);
  QX_TDict again;
  EXPECT_FALSE(ACQ_GetFilterParams(QX_TString("TEST_TRefusing"))(nullptr, ACQ_TPipeTarget(), again));
  EXPECT_THROW(ACQ_AddMandatoryParams(QX_TString("TEST_TNoSuchFilter"), nullptr, ACQ_TPipeTarget(), params),
               QX_EException);
}

}  // namespace
