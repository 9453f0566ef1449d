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

#include "colour_process_util.h"
#include "kernel_test_util.h"
#include "model/ink.h"
#include "tools/cocosfm.h"

namespace fs = std::filesystem;

namespace {

class Cocosfm : public KernelTest {
 protected:
  void SetUp() override {
    if (!Peers()) GTEST_SKIP() << "colord's or Ghostscript's profiles are not installed";
    folder_ = fs::temp_directory_path() / ("cocosfm_test_" + std::to_string(::getpid()));
    root_ = CopyTestColourData(folder_);
    InstallColourProcesses(root_);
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
