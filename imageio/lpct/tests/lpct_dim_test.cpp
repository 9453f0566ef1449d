// The display-image front end on a real image: a CT preview made by the manager core is found
// again and added to the image's proxy as a preview ticket, which the detection of this module
// fills from the CT file itself.
#include <lpct/lpct.h>

#include <dim/dim_core.h>
#include <dim/dim_twrap.h>

#include <acqfilters/acqf_filters.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_cfswrap.h>
#include <tiff/tiff_acq.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "libgro/ctlp.h"
#include "libgro/grofio.h"

namespace fs = std::filesystem;

namespace {

QX_TDict Configuration() {
  QX_TList search;
  search.Append(QX_TAny(QX_TString("%DIP%")));
  QX_TDict d;
  d.Set(QX_TString("SearchPath"), QX_TAny(static_cast<const QX_IPackable&>(search)));
  d.Set(QX_TString("DIP"), QX_TAny(QX_TString("%BASE%/dip")));
  d.Set(QX_TString("IconSize"), QX_TAny(QX_TInt32{64}));
  d.Set(QX_TString("PreviewLow"), QX_TAny(72.0));
  d.Set(QX_TString("PreviewMedium"), QX_TAny(150.0));
  d.Set(QX_TString("PreviewHigh"), QX_TAny(300.0));
  d.Set(QX_TString("IconFormat"), QX_TAny(QX_TString("QX_CT")));
  d.Set(QX_TString("PreviewFormat"), QX_TAny(QX_TString("QX_CT")));
  return d;
}

}  // namespace

TEST(LpctDisplayImages, FrontEndAddsTheCtPreviewOfAnImage) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  // The preview is a CT file: without this module's detection it could not be described.
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/lpctdim_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string tif = dir + "/photo.tif";
  ASSERT_EQ(std::system(("convert -size 300x200 gradient:red-blue -depth 8 -type TrueColor -compress none -density 72 "
                         "-units PixelsPerInch '" +
                         tif + "'")
                            .c_str()),
            0);
  ::unsetenv("IOB_USE_CFS");
  ::unsetenv("QX_SERVER");
  IOB_ResetCfsForTesting();
  IOB_CfsWrap()->SetAt(QX_TString("/Resources/Modules/DIM/Default"),
                       QX_TAny(static_cast<const QX_IPackable&>(Configuration())));
  {
    const QX_TURL image = QX_TURL::FromLocalName(QX_TString(tif.c_str()));
    DIM_TWrap wrap;
    ASSERT_FALSE(wrap.UsesServer());
    QX_TURL made;
    ASSERT_TRUE(wrap.CreateDisplayImageP(wrap.Configuration(), made, image, 0, QX_TDict(), true, false, 1, QX_TURL(),
                                         QX_TString(), QX_TURL()));
    int32_t columns = 0, planes = 0;
    ASSERT_EQ(ct_lp_open(std::string(made.GetLocalName().ToUTF8()).c_str(), &columns, &planes, 0), 2);
    const int32_t rows = gro_header_int(kGRO_hNROWS);
    ct_lp_close();

    FTD_TCore detection;
    IOB_TImageProxy proxy;
    detection.FillImageProxyFromURL(proxy, image, IOB_TImageTicket::kBasicInfo, 7);
    ASSERT_EQ(proxy.Tickets().GetCount(), 1u);
    EXPECT_EQ(wrap.AddDisplayImages(proxy, true), 1u);
    ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
    const IOB_TImageTicket& preview = *proxy.GetTicket(1);
    EXPECT_EQ(preview.File, made);
    EXPECT_EQ(preview.ImageType, 1);
    EXPECT_EQ(preview.RelatedIndex, 0);
    EXPECT_EQ(preview.ImagePosition, 0);
    EXPECT_EQ(preview.NrColumns, static_cast<QX_TUInt32>(columns));
    EXPECT_EQ(preview.NrRows, static_cast<QX_TUInt32>(rows));
    EXPECT_EQ(static_cast<int>(proxy.CurrentIndex()), 0);  // the image stays the current ticket
    // Found again, it is already there: no second ticket.
    EXPECT_EQ(wrap.AddDisplayImages(proxy, false), 0u);
    EXPECT_EQ(proxy.Tickets().GetCount(), 2u);
  }
  IOB_ResetCfsForTesting();
  fs::remove_all(dir);
}

// Display images found for a proxy are added through the detection with a link to the image
// they belong to: this module's plug-in makes an icon's ticket describe the whole image (its
// real size and units), related to the image's ticket, so that the icon of a 3 x 2 inch picture
// covers 3 x 2 inches, not the 64 x 64 pixels of its own header.
TEST(LpctDisplayImages, FoundIconsTakeTheirImagesGeometryThroughTheLink) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DIM__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/lpctdimicon_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string tif = dir + "/photo.tif";
  ASSERT_EQ(std::system(("convert -size 300x200 gradient:red-blue -depth 8 -type TrueColor -compress none "
                         "-density 100 -units PixelsPerInch '" +
                         tif + "'")
                            .c_str()),
            0);
  {
    DIM_TCore core;
    const QX_TDict configuration = Configuration();
    const QX_TURL image = QX_TURL::FromLocalName(QX_TString(tif.c_str()));
    QX_TURL made;
    ASSERT_TRUE(core.CreateDisplayImageP(configuration, made, image, 0, QX_TDict(), true, false, 2, QX_TURL(),
                                         QX_TString(), QX_TURL()));
    FTD_TCore detection;
    IOB_TImageProxy proxy;
    detection.FillImageProxyFromURL(proxy, image, IOB_TImageTicket::kFullInfo, 7);
    ASSERT_EQ(proxy.Tickets().GetCount(), 1u);
    const IOB_TImageTicket parent(*proxy.GetTicket(0));
    ASSERT_GT(parent.VRealSize, 0.0);
    ASSERT_NEAR(parent.HRealSize / parent.VRealSize, 1.5, 1e-6);
    core.AddDisplayImagesP(configuration, proxy, true, 2, QX_TURL());
    ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
    const IOB_TImageTicket& icon = *proxy.GetTicket(1);
    EXPECT_EQ(icon.File, made);
    EXPECT_EQ(icon.ImageType, 2);
    EXPECT_EQ(icon.RelatedIndex, 0);
    EXPECT_EQ(icon.NrRows, 64u);
    EXPECT_EQ(icon.NrColumns, 64u);
    EXPECT_EQ(icon.MeasurementUnits, parent.MeasurementUnits);
    EXPECT_NEAR(icon.VRealSize, parent.MarginTop + parent.VRealSize + parent.MarginBottom, 1e-9);
    EXPECT_NEAR(icon.HRealSize, parent.MarginLeft + parent.HRealSize + parent.MarginRight, 1e-9);
    EXPECT_EQ(static_cast<int>(proxy.CurrentIndex()), 0);
    // Asked again, the icon is there already: no second ticket.
    core.AddDisplayImagesP(configuration, proxy, false, 2, QX_TURL());
    EXPECT_EQ(proxy.Tickets().GetCount(), 2u);
  }
  fs::remove_all(dir);
}
