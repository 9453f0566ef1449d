// The display-image manager front end: the configuration it reads from the configuration store
// and the manager it connects to.
#include <dim/dim_twrap.h>

#include <iobase/iob_cfswrap.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QX_TDict Configuration() {
  QX_TList search;
  search.Append(QX_TAny(QX_TString("%DIP%")));
  QX_TDict d;
  d.Set(QX_TString("SearchPath"), QX_TAny(static_cast<const QX_IPackable&>(search)));
  d.Set(QX_TString("DIP"), QX_TAny(QX_TString("%BASE%/dip")));
  d.Set(QX_TString("IconSize"), QX_TAny(QX_TInt32{200}));
  d.Set(QX_TString("PreviewLow"), QX_TAny(72.0));
  d.Set(QX_TString("PreviewMedium"), QX_TAny(150.0));
  d.Set(QX_TString("PreviewHigh"), QX_TAny(300.0));
  d.Set(QX_TString("IconFormat"), QX_TAny(QX_TString("JPEG")));
  d.Set(QX_TString("PreviewFormat"), QX_TAny(QX_TString("QX_CT")));
  return d;
}

// A fresh configuration store (no store file; a server only when QX_SERVER is set) holding
// the configuration "Default".
void Store(bool server) {
  ::unsetenv("IOB_USE_CFS");
  if (server)
    ::setenv("QX_SERVER", "config.example", 1);
  else
    ::unsetenv("QX_SERVER");
  IOB_ResetCfsForTesting();
  IOB_CfsWrap()->SetAt(QX_TString("/Resources/Modules/DIM/Default"),
                       QX_TAny(static_cast<const QX_IPackable&>(Configuration())));
}

}  // namespace

TEST(DimFrontEnd, LocalCoreWithTheStoredConfiguration) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  Store(false);
  DIM_TWrap wrap;
  EXPECT_FALSE(wrap.UsesServer());
  EXPECT_TRUE(DIM_IWrap::ValidateConfiguration(wrap.Configuration()));
  EXPECT_EQ(wrap.GetState(), 0);
  EXPECT_TRUE(wrap.GetText().IsEmpty());
  // A proxy whose image has no display images gets none.
  IOB_TImageProxy empty;
  EXPECT_EQ(wrap.AddDisplayImages(empty, true), 0u);
  try {
    DIM_TWrap missing(QX_TString("NoSuch"));
    ADD_FAILURE() << "constructed";
  } catch (const DIM_EWrapInvalidConfiguration& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "NoSuch");
  }
  IOB_ResetCfsForTesting();
}

TEST(DimFrontEnd, ServerWantedButAbsentIsNoLocalCore) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  Store(true);
  EXPECT_THROW(DIM_TWrap(QX_TString("Default")), DIM_EWrapCannotConnectDIM);
  ::unsetenv("QX_SERVER");
  IOB_ResetCfsForTesting();
}
