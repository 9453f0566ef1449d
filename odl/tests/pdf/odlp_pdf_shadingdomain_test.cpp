// Axial shadings whose functions run over domains other than [0 1], through the import into the
// kernel and the kernel's renderer, against Ghostscript's tiffsep and mutool draw on the same
// file: a stitching function over the shading's domain [2 6], a shading domain [0.25 0.75] of a
// function over [0 1], and a stitching function nested in another whose encode pair maps into
// its domain [10 20].
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../odl_tiffsep_support.h"
#include "compositing/compo.h"
#include "compositing/micm.h"
#include "compositing/visu.h"
#include "model/ink.h"
#include "model/libobj.h"
#include "model/ptra.h"
#include "odlquorpdf_utils.h"
#include "pdf_test_support.h"
#include "tests/kernel_test_util.h"
#include "tools/dcache.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/seprec.h"

using namespace pdftest;

namespace {
namespace fs = std::filesystem;

class ShadingDomains : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("odlpdf-shdomain-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    const fs::path data = folder / "pdfdata";
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      fs::create_directories(data / sub);
    setenv("QX_DAT", data.c_str(), 1);
  }
  void TearDown() override {
    RENDER_reset_for_tests();
    MICM_reset();
    unsetenv("QX_DAT");
    CloseKernelAndRemove(folder);
  }
};

std::string Ramp(const char* c0, const char* c1) {
  return std::string("<< /FunctionType 2 /Domain [0 1] /C0 [") + c0 + "] /C1 [" + c1 + "] /N 1 >>";
}

// Strips of 200 x 30 points, strip i from y = 30 i, each an axial shading from x 0 to x 200.
std::string DomainsPdf() {
  const char *C = "1 0 0 0", *M = "0 1 0 0", *Y = "0 0 1 0", *K = "0 0 0 1";
  const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 200 0] /Extend [true true] ";
  const std::vector<std::string> shadings = {
      axial + "/Domain [2 6] /Function << /FunctionType 3 /Domain [2 6] /Bounds [4] /Encode [0 1 0 1] /Functions [" +
          Ramp(C, M) + Ramp(M, Y) + "] >> >>",
      axial + "/Domain [0.25 0.75] /Function " + Ramp(C, K) + " >>",
      axial + "/Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [10 20 0 1] /Functions [" +
          "<< /FunctionType 3 /Domain [10 20] /Bounds [15] /Encode [0 1 0 1] /Functions [" + Ramp(C, M) + Ramp(M, Y) +
          "] >>" + Ramp(Y, K) + "] >> >>",
      axial + "/Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [" +
          "<< /FunctionType 3 /Domain [10 20] /Bounds [15] /Encode [0 1 0 1] /Functions [" + Ramp(C, M) + Ramp(M, Y) +
          "] >>" + Ramp(Y, K) + "] >> >>",
  };
  std::string content;
  for (size_t i = 0; i < shadings.size(); ++i)
    content += "q 0 " + std::to_string(30 * i) + " 200 30 re W n /Sh" + std::to_string(i) + " sh Q\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R /Resources << /Shading << /Sh0 5 0 R "
      "/Sh1 6 0 R /Sh2 7 0 R /Sh3 8 0 R >> >> >>",
      Stream("", content),
  };
  objects.insert(objects.end(), shadings.begin(), shadings.end());
  return WritePdf("shading-domains.pdf", objects);
}

constexpr int kWidth = 200, kHeight = 120;  // points, rendered at 72 dpi

// The CMYK plates (255 full, top row first) of the imported document's first page.
std::vector<std::vector<uint8_t>> KernelPlates() {
  SEP_rebuild();
  MICM_reset();
  RENDER_init();
  RENDER_install_draw_operations();
  DCACHE_install();
  OBJ* doc = KRN_current_document();
  if (!doc || !doc->first_child) return {};
  const int mode = SEP_get_mode(), n = SEP_count_mode(mode);
  PBUF* buffer = PBUF_new_alpha(0, kHeight, 0, kWidth, n);
  PBUF_clear(buffer);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 72 / 25.4, 0, 0, 72 / 25.4};
    COMPO_set_matrix(&m);
    COMPO_set_cache_level(-1);
    RENDER_set_paint_filter(1);
    RENDER_set_composite_buffer(buffer, nullptr, 1);
    RENDER_object(doc->first_child);
    RENDER_flush();
  }
  std::vector<std::vector<uint8_t>> plates(4);
  for (int i = 0; i < n; ++i) {
    SEP_RECORD* s = SEP_get(i, mode);
    INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
    for (int k = 0; k < 4; ++k)
      if (INK_process_index(ink, k + 1)) {
        const uint8_t* samples = PBUF_plane(buffer, i);
        plates[size_t(k)].assign(samples, samples + size_t(kWidth) * kHeight);
      }
  }
  PBUF_free(&buffer);
  return plates;
}

// The CMYK plates of mutool draw (255 full, top row first) at 72 dpi without antialiasing; none
// when that fails.
std::vector<std::vector<uint8_t>> MutoolPlates(const std::string& pdf) {
  const std::string pam = Scratch("shading-domains.pam");
  int rc = 0;
  Shell("mutool draw -q -r 72 -A 0 -c cmyk -o " + Quote(pam) + " " + Quote(pdf) + " 2>/dev/null", &rc);
  const std::string bytes = ReadFile(pam);
  const size_t end = bytes.find("ENDHDR\n");
  if (rc != 0 || end == std::string::npos || bytes.find("WIDTH 200\n") == std::string::npos ||
      bytes.find("HEIGHT 120\n") == std::string::npos || bytes.size() - (end + 7) < size_t(kWidth) * kHeight * 4)
    return {};
  std::vector<std::vector<uint8_t>> plates(4, std::vector<uint8_t>(size_t(kWidth) * kHeight));
  for (size_t i = 0; i < plates[0].size(); ++i)
    for (size_t k = 0; k < 4; ++k) plates[k][i] = uint8_t(bytes[end + 7 + 4 * i + k]);
  return plates;
}

// How far our plates are from a peer's over the middle rows of one strip, leaving out the columns
// next to a stitching bound (x = 100), where one pixel may take either side's colour.
struct Difference {
  int largest = 0;
  double mean = 0;
  std::string where;
};
Difference Compare(const std::vector<std::vector<uint8_t>>& ours, const std::vector<std::vector<uint8_t>>& peer,
                   int strip) {
  Difference d;
  long sum = 0, count = 0;
  for (int y = 30 * strip + 5; y < 30 * strip + 25; ++y) {
    const int row = kHeight - 1 - y;  // the plates' first row is the page's top
    for (int x = 0; x < kWidth; ++x) {
      if (std::abs(x - 100) < 3) continue;
      for (size_t k = 0; k < 4; ++k) {
        const size_t at = size_t(row) * kWidth + size_t(x);
        const int diff = std::abs(int(ours[k][at]) - int(peer[k][at]));
        sum += diff;
        ++count;
        if (diff > d.largest) {
          d.largest = diff;
          d.where = "x " + std::to_string(x) + " plate " + std::to_string(k) + ": " + std::to_string(ours[k][at]) +
                    " for " + std::to_string(peer[k][at]);
        }
      }
    }
  }
  d.mean = count ? double(sum) / double(count) : 0;
  return d;
}

}  // namespace

// Each strip as both peers paint it: the profile of the stitching function normalised from its
// domain [2 6]; the shading domain [0.25 0.75] from 75 % to 25 % cyan (a kernel vignette of the
// function's own domain would run from 100 % to 0 %); the nested stitching function with the
// values it has where its parent's encode pair maps into its domain [10 20].
TEST_F(ShadingDomains, AxialShadingsOverOtherDomainsPaintAsThePeers) {
  const std::string pdf = DomainsPdf();
  const odltest::TiffsepPlates gs = odltest::RenderTiffsep(pdf, 72, {"Cyan", "Magenta", "Yellow", "Black"});
  const std::vector<std::vector<uint8_t>> mutool = MutoolPlates(pdf);
  if (gs.planes.size() != 4 || gs.planes[0].empty() || mutool.empty()) GTEST_SKIP() << "gs or mutool missing";
  ASSERT_EQ(gs.width, uint32_t(kWidth));
  ASSERT_EQ(gs.height, uint32_t(kHeight));
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  const std::vector<std::vector<uint8_t>> ours = KernelPlates();
  ASSERT_EQ(ours.size(), 4u);
  for (const auto& plate : ours) ASSERT_EQ(plate.size(), size_t(kWidth) * kHeight);
  for (int strip = 0; strip < 3; ++strip) {
    SCOPED_TRACE(strip);
    for (const auto* peer : {&gs.planes, &mutool}) {
      const Difference d = Compare(ours, *peer, strip);
      EXPECT_LE(d.largest, 20) << (peer == &mutool ? "mutool " : "gs ") << d.where;
      EXPECT_LE(d.mean, 3) << (peer == &mutool ? "mutool" : "gs");
    }
  }
  // The outer encode pair [0 1] asks the nested function for values below its domain [10 20]:
  // MuPDF clips them to 10 and paints its first colour, full cyan, over the first half (Ghostscript
  // refuses the shading and paints nothing). Normalising the nested function alone, its encode
  // pair left as it was, would draw the nested ramp cyan, magenta, yellow there instead.
  const Difference d = Compare(ours, mutool, 3);
  EXPECT_LE(d.largest, 20) << "mutool " << d.where;
  EXPECT_LE(d.mean, 3);
  EXPECT_EQ(ours[0][size_t(kHeight - 1 - 105) * kWidth + 50], 255);
  EXPECT_EQ(ours[1][size_t(kHeight - 1 - 105) * kWidth + 50], 0);
}
