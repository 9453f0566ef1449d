// Ink coverage of imported PDF pages against Ghostscript: the process inks against its ink
// coverage devices (ink_cov: the mean ink value in percent; inkcov: the share of inked pixels,
// equal for full tints), a spot ink against the mean of its tiffsep plate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "../odl_tiffsep_support.h"
#include "../pdf/pdf_test_support.h"
#include "model/quor_docobj.h"
#include "odlquorpdf_utils.h"
#include "pdfinfo.h"
#include "tests/kernel_test_util.h"
#include "tools/seprec.h"
#include "xmp_docsuite.h"

using namespace pdftest;

namespace {

namespace fs = std::filesystem;

class InkCoverage : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("inkcov-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    const fs::path data = folder / "pdfdata";
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      fs::create_directories(data / sub);
    setenv("QX_DAT", data.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QX_DAT");
    CloseKernelAndRemove(folder);
  }
  // The ticket's inks of the imported file, coverage over the page.
  std::vector<XMPInk> TicketInks(const std::string& pdf) {
    std::vector<XMPInk> inks;
    EXPECT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
    XMPDocOptions options{};
    options.coverageArea = 2;
    XMPJobMeta* meta = _XMP_AcquireSuite()->CreateForDocument(KRN_current_document(), &options);
    EXPECT_TRUE(meta->ReadInks(inks)) << meta->GetErrorText();
    _XMP_AcquireSuite()->Dispose(meta);
    return inks;
  }
  static const XMPInk* Find(const std::vector<XMPInk>& inks, const std::string& name) {
    for (const XMPInk& i : inks)
      if (i.name == name || i.zrName == name) return &i;
    return nullptr;
  }
};

std::string Page(const std::string& content, const std::string& resources = "") {
  return WritePdf("cov.pdf",
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + resources + " >>",
                   Stream("", content)});
}

// The four inks of a page (tints, knock-outs) in percent by one of Ghostscript's devices.
std::vector<double> PeerCoverage(const std::string& pdf, const char* device, double scale) {
  std::istringstream peer(
      Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -r72 -sDEVICE=" + std::string(device) + " -o - " + Quote(pdf)));
  std::vector<double> v(4);
  for (double& d : v)
    if (!(peer >> d)) return {};
  for (double& d : v) d *= scale;
  return v;
}

TEST_F(InkCoverage, ProcessInksAgreeWithGhostscriptInkCoverage) {
  if (!odltest::HaveGhostscript()) GTEST_SKIP() << "gs missing";
  const std::string pdf = Page(
      "0.5 0 0 0 k 0 0 100 200 re f 0 1 0 0 k 50 50 100 100 re f 0 0 0 0.3 k 0 150 200 50 re f "
      "0 0 0.8 0 k 160 0 40 40 re f");
  const std::vector<double> peer = PeerCoverage(pdf, "ink_cov", 1);
  ASSERT_EQ(peer.size(), 4u);
  const std::vector<XMPInk> inks = TicketInks(pdf);
  const struct {
    const char* name;
    double expected;
  } cases[] = {{"cyan", peer[0]}, {"magenta", peer[1]}, {"yellow", peer[2]}, {"black", peer[3]}};
  for (const auto& e : cases) {
    const XMPInk* ink = Find(inks, e.name);
    ASSERT_NE(ink, nullptr) << e.name;
    EXPECT_TRUE(ink->hasCoverage);
    EXPECT_NEAR(ink->coveragePct, e.expected, 0.5) << e.name;
    // The area in square millimetres over a page of 200 points square.
    const double page = (200 * 25.4 / 72) * (200 * 25.4 / 72);
    EXPECT_NEAR(ink->coverageMm2, e.expected / 100 * page, page * 0.005 + 1) << e.name;
  }
}

TEST_F(InkCoverage, FullTintsAgreeWithGhostscriptInkcov) {
  if (!odltest::HaveGhostscript()) GTEST_SKIP() << "gs missing";
  const std::string pdf = Page("1 0 0 0 k 0 0 100 200 re f 0 0 0 1 k 50 50 100 100 re f");
  const std::vector<double> peer = PeerCoverage(pdf, "inkcov", 100);
  ASSERT_EQ(peer.size(), 4u);
  const std::vector<XMPInk> inks = TicketInks(pdf);
  const XMPInk* cyan = Find(inks, "cyan");
  const XMPInk* black = Find(inks, "black");
  ASSERT_TRUE(cyan && black);
  EXPECT_NEAR(cyan->coveragePct, peer[0], 0.5);
  EXPECT_NEAR(black->coveragePct, peer[3], 0.5);
}

TEST_F(InkCoverage, SpotInkAgreesWithItsTiffsepPlate) {
  if (!odltest::HaveGhostscript()) GTEST_SKIP() << "gs missing";
  const std::string pdf = Page("/CS0 cs 0.6 scn 20 20 120 80 re f 1 scn 100 120 60 60 re f",
                               "/Resources << /ColorSpace << /CS0 [/Separation /SpotA /DeviceCMYK "
                               "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>] >> >>");
  const odltest::TiffsepPlates plates = odltest::RenderTiffsep(pdf, 72, {"SpotA"});
  if (plates.planes.empty() || plates.planes[0].empty()) GTEST_SKIP() << "tiffsep gave no plate";
  double sum = 0;
  for (std::uint8_t v : plates.planes[0]) sum += v;
  const double mean = sum / plates.planes[0].size() / 255 * 100;
  const std::vector<XMPInk> inks = TicketInks(pdf);
  const XMPInk* spot = Find(inks, "SpotA");
  ASSERT_NE(spot, nullptr);
  EXPECT_NEAR(spot->coveragePct, mean, 0.5);
}

// The strip table of a separation mode: one row per separation, values in millionths.
std::vector<std::vector<std::int32_t>> Strips(std::int32_t** table) {
  std::vector<std::vector<std::int32_t>> rows;
  for (std::int32_t** s = table; s && *s; ++s) {
    std::vector<std::int32_t> row;
    for (std::int32_t* v = *s; *v != -1; ++v) row.push_back(*v);
    rows.push_back(row);
  }
  InkCov_FreeStrips(table);
  return rows;
}

// Whether exactly one row equals the values within tolerance and the rows that equal none of
// the wanted ones are all zero.
void ExpectRows(const std::vector<std::vector<std::int32_t>>& rows, const std::vector<std::vector<std::int32_t>>& want,
                std::int32_t tolerance, const char* what) {
  SCOPED_TRACE(what);
  std::vector<bool> used(rows.size(), false);
  for (const auto& w : want) {
    int found = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (used[r] || rows[r].size() != w.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < w.size(); ++i) same = same && std::abs(rows[r][i] - w[i]) <= tolerance;
      if (same && !found) used[r] = true, ++found;
    }
    EXPECT_EQ(found, 1) << "a row of " << w.size() << " strips beginning " << (w.empty() ? 0 : w[0]);
  }
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (!used[r]) {
      for (std::int32_t v : rows[r]) EXPECT_EQ(v, 0) << "separation " << r;
    }
}

// The strip renderer on its own: cyan over the left half above the bottom quarter, black over
// the bottom quarter; strips across (direction 0) and down (direction 1) the page.
TEST_F(InkCoverage, StripsAcrossAndDownThePage) {
  const std::string pdf = Page("1 0 0 0 k 0 50 100 150 re f 0 0 0 1 k 0 0 200 50 re f");
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  double h = 0, v = 0;
  DOC_get_page_size(doc, &h, &v);
  ASSERT_GT(h, 0);
  const InkCovRect page{0, static_cast<float>(h), 0, static_cast<float>(v)};
  constexpr std::int32_t kTol = 3000;

  InkCovRect rect = page;
  ExpectRows(Strips(InkCov_Render(doc, &rect, h / 4, 4, 0, 3.0, 0)),
             {{750000, 750000, 0, 0}, {250000, 250000, 250000, 250000}}, kTol, "across");

  // Down the page: black fills one end strip exactly, cyan half of each of the others.
  rect = page;
  const auto down = Strips(InkCov_Render(doc, &rect, v / 4, 4, 1, 3.0, 0));
  const bool blackFirst = [&] {
    for (const auto& r : down)
      if (r.size() == 4 && r[0] == 1000000) return true;
    return false;
  }();
  ExpectRows(down,
             blackFirst ? std::vector<std::vector<std::int32_t>>{{1000000, 0, 0, 0}, {0, 500000, 500000, 500000}}
                        : std::vector<std::vector<std::int32_t>>{{0, 0, 0, 1000000}, {500000, 500000, 500000, 0}},
             kTol, "down");
  for (const auto& r : down)
    for (std::int32_t x : r)
      if (x > 990000) {
        EXPECT_EQ(x, 1000000) << "a full separation counts exactly a million";
      }

  // A strip wider than the extent is the extent: one strip; strips counted from the width.
  rect = page;
  ExpectRows(Strips(InkCov_Render(doc, &rect, h * 3, 0, 0, 3.0, 0)), {{375000}, {250000}}, kTol, "one wide strip");
  rect = page;
  const auto halves = Strips(InkCov_Render(doc, &rect, h / 2, 0, 0, 3.0, 0));
  ExpectRows(halves, {{750000, 0}, {250000, 250000}}, kTol, "strips from the width");

  // The areas: the share of the rectangle in its own units.
  rect = page;
  std::int32_t* areas = InkCov_AreaList(doc, &rect, 3.0, 0);
  ASSERT_NE(areas, nullptr);
  std::vector<std::int32_t> inked;
  for (std::int32_t* a = areas; *a != -1; ++a)
    if (*a) inked.push_back(*a);
  std::free(areas);
  std::sort(inked.begin(), inked.end());
  ASSERT_EQ(inked.size(), 2u);
  EXPECT_NEAR(inked[0], h * v * 0.25, h * v * 0.003);
  EXPECT_NEAR(inked[1], h * v * 0.375, h * v * 0.003);
}

TEST_F(InkCoverage, SeparationModeIsRestoredAndEmptyRequestsGiveNothing) {
  const std::string pdf = Page("1 0 0 0 k 0 0 200 200 re f");
  ASSERT_EQ(ODLQUORPDF_ImportFile(pdf.c_str(), nullptr), 1);
  OBJ* doc = KRN_current_document();
  double h = 0, v = 0;
  DOC_get_page_size(doc, &h, &v);
  const int before = SEP_set_mode(1);
  // Mode 2 has no lists of its own: without separations in its effective mode it gives nothing.
  SEP_set_mode(2);
  const int inMode2 = SEP_count();
  SEP_set_mode(1);
  InkCovRect rect{0, static_cast<float>(h), 0, static_cast<float>(v)};
  std::int32_t** table = InkCov_Render(doc, &rect, 0, 1, 0, 3.0, 2);
  EXPECT_EQ(table == nullptr, inMode2 == 0);
  InkCov_FreeStrips(table);
  EXPECT_EQ(SEP_get_requested_mode(), 1);
  table = InkCov_Render(doc, &rect, 0, 1, 0, 3.0, 0);
  EXPECT_NE(table, nullptr);
  InkCov_FreeStrips(table);
  EXPECT_EQ(SEP_get_requested_mode(), 1);
  // A strip narrower than half a pixel, or no strips at all, gives nothing either.
  EXPECT_EQ(InkCov_Render(doc, &rect, 0.1, 0, 0, 3.0, 0), nullptr);
  EXPECT_EQ(SEP_get_requested_mode(), 1);
  SEP_set_mode(before);
}

// The packet of a PDF comes from its document information; a PDF without one gives none.
TEST_F(InkCoverage, ReadFileGivesAPdfsPacket) {
  if (!odltest::HaveGhostscript()) GTEST_SKIP() << "gs missing";
  const std::string pdf = GhostscriptPdf("meta.pdf", "0 0 moveto 10 10 lineto stroke showpage");
  const std::string plain = Page("0 0 10 10 re f");
  // The PDF library is started by an import, as in the plug-in.
  ASSERT_EQ(ODLQUORPDF_ImportFile(plain.c_str(), nullptr), 1);
  char* text = _XMP_AcquireSuite()->ReadFile(pdf.c_str());
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("xmpmeta"), std::string::npos);
  std::free(text);
  EXPECT_EQ(_XMP_AcquireSuite()->ReadFile(plain.c_str()), nullptr);
  // The document information stays in its cache until flushed.
  PDFINFO_FlushAll();
}

}  // namespace
