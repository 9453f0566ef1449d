// The colour settings' test fixture: a copy of the test colour database with the print
// process "crom_offs" over Ghostscript's default CMYK press profile, the screen process
// "calibrator" over colord's sRGB profile and the RGB print process "rgbprint", and the
// book "process" of the press profile's four inks.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel_test_util.h"
#include "model/ink.h"
#include "tools/cocosfm.h"

namespace fs = std::filesystem;

namespace {

const char kSrgb[] = "/usr/share/color/icc/colord/sRGB.icc";
const char kCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

const char kProcesses[] = R"(
[calibrator]
type=mon
subtype=iccdevproc
profile=colord_sRGB.icc
nrinks=3
inkn1=red
inkn2=green
inkn3=blue
grpn1=rgb
grpn2=rgb
grpn3=rgb
kink=-1
illum=CIE Illuminant D50
wenc=255
benc=0
cdb_supp=1

[rgbprint]
type=print
subtype=iccdevproc
profile=colord_sRGB.icc
nrinks=3
inkn1=red
inkn2=green
inkn3=blue
grpn1=rgb
grpn2=rgb
grpn3=rgb
kink=-1
illum=CIE Illuminant D50
wenc=255
benc=0
cdb_supp=1

[crom_offs]
type=print
subtype=iccdevproc
profile=default_cmyk.icc
nrinks=4
inkn1=cyan
inkn2=magenta
inkn3=yellow
inkn4=black
grpn1=process
grpn2=process
grpn3=process
grpn4=process
kink=3
illum=CIE Illuminant D50
wenc=0
benc=100
cdb_supp=1
)";

bool Peers() { return fs::exists(kSrgb) && fs::exists(kCmyk); }

class Cocosfm : public KernelTest {
 protected:
  void SetUp() override {
    if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
    folder_ = fs::temp_directory_path() / ("cocosfm_test_" + std::to_string(::getpid()));
    root_ = CopyTestColourData(folder_);
    fs::copy_file(kSrgb, root_ + "/w/icc/colord_sRGB.icc", fs::copy_options::overwrite_existing);
    fs::copy_file(kCmyk, root_ + "/w/icc/default_cmyk.icc", fs::copy_options::overwrite_existing);
    std::ofstream(root_ + "/w/cmn/qxcms_proc.res", std::ios::app) << kProcesses;
    // The process inks' book takes the place of the test data's group of that name.
    fs::remove_all(root_ + "/r/idb/process");
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root_));
    COCOSFM_reset_for_tests();
    ASSERT_NO_FATAL_FAILURE(MakeProcessBook());
  }
  // The book "process": the four inks of the press profile at full strength, in CIELAB as
  // lcms2 reads them from the profile.
  static void MakeProcessBook() {
    ASSERT_EQ(TIDB_CreateBookEx("process", nullptr, 1, 4, 1, 2), 0) << TCMS_PopError();
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCmyk, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf = cmsCreateTransform(cmyk, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int i = 0; i < 4; ++i) {
      std::uint8_t px[4] = {};
      px[i] = 255;
      double values[3];
      cmsDoTransform(xf, px, values, 1);
      TInk* ink = TInk_NewFromProcData("lab", values, 100, names[i], nullptr);
      ASSERT_NE(ink, nullptr) << names[i];
      ASSERT_EQ(TIDB_PutInkAtPosition("process", 0, i, 0, ink, names[i], false), 0) << names[i];
      TCMS_ObjDelete(ink);
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
    ASSERT_EQ(TIDB_FlushBook("process"), 0);
  }
  void TearDown() override {
    if (root_.empty()) return;
    for (INK*& i : inks_) INK_free(&i);
    COCOSFM_reset_for_tests();
    CloseKernelAndRemove(folder_);
  }

  fs::path folder_;
  std::string root_;
  std::vector<INK*> inks_;
};

}  // namespace
