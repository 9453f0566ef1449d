// Work time and progress, the render output format and the colour conversions.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ZADaduBase/LWQBox.h"
#include "model/colourspace.h"
#include "kernel_test_util.h"
#include "model/render_format.h"
#include "compositing/worktime.h"

namespace {

class WorkTime : public KernelTest {
 protected:
  void SetUp() override { WT_reset_for_tests(); }
  void TearDown() override { WT_reset_for_tests(); }
};

TEST_F(WorkTime, SlicesMapNestedWorkOntoTheirCallers) {
  WT_init(0);
  EXPECT_EQ(WT_depth(), 0);
  WT_init(4);
  WT_add(1);
  WT_add(1);
  EXPECT_DOUBLE_EQ(WT_progress(), 0.5);
  WT_map(1, 10);
  WT_add(20);
  EXPECT_DOUBLE_EQ(WT_progress(), 0.75);  // capped at the slice end
  WT_endmap();
  EXPECT_DOUBLE_EQ(WT_progress(), 0.75);
  WT_init(100);  // nested: a slice of zero width
  WT_add(50);
  EXPECT_DOUBLE_EQ(WT_progress(), 0.75);
  WT_end_time();
  EXPECT_EQ(WT_depth(), 1);
  WT_end_time();
  EXPECT_EQ(WT_depth(), 0);
  WT_init(4);
  WT_map(2, 0);  // consumed at once
  EXPECT_DOUBLE_EQ(WT_progress(), 0.5);
  EXPECT_EQ(WT_map_level(1, 1), 2);
  WT_endmap_to_level(1);
  EXPECT_EQ(WT_map_level(0, 1), 1);
  WT_end_time();
  EXPECT_EQ(WT_get_progress_hook(), 0);
  EXPECT_EQ(WT_set_progress_hook(0), 0);
}

// Mapping a range gives the depth the caller later ends down to, and 0 while no accounting
// runs, so callers keep that depth without a second query.
TEST_F(WorkTime, MapGivesTheNewDepth) {
  EXPECT_EQ(WT_map(1, 10), 0);
  EXPECT_EQ(WT_depth(), 0);
  WT_init(4);
  EXPECT_EQ(WT_map(1, 10), 1);
  EXPECT_EQ(WT_map(5, 5), 2);
  EXPECT_EQ(WT_map(1, 0), 3);  // consumed at once, still pushed
  WT_endmap_to_level(2);
  EXPECT_EQ(WT_map(1, 2), 2);
  WT_endmap();
  WT_endmap();
  EXPECT_EQ(WT_map_level(1, 1), 1);
  WT_end_time();
  EXPECT_EQ(WT_map(1, 1), 0);
}

int Cancel(double) { return 0; }
void Started(int) {}

TEST_F(WorkTime, AReportHookCancelsWith4300) {
  WT_HOOKS hooks{};
  hooks.report = &Cancel;
  hooks.start = &Started;
  WT_set_hooks(&hooks);
  WT_init(10);
  // The display appears once the show delay has passed.
  const long start = LWQ_ElapsedTime();
  while (LWQ_ElapsedTime() - start < 25) {
  }
  EXPECT_EQ(RaisedCode([] { WT_add(1); }), kLWQ_ErrorCancelled);
  EXPECT_EQ(WT_depth(), 0);
  EXPECT_EQ(RaisedCode([] { WT_add(1); }), kLWQ_ErrorCancelled);  // until the next start
  WT_set_hooks(nullptr);
  WT_init(2);
  EXPECT_EQ(RaisedCode([] { WT_add(1); }), 0);
  WT_end_time();
}

// Reporting switched off: the work is counted but the hook is not asked (nothing cancels) until
// it is switched on again; the switch answers the previous state.
TEST_F(WorkTime, ReportingSwitchedOffAsksNoHook) {
  WT_HOOKS hooks{};
  hooks.report = &Cancel;
  hooks.start = &Started;
  WT_set_hooks(&hooks);
  WT_init(10);
  const long start = LWQ_ElapsedTime();
  while (LWQ_ElapsedTime() - start < 25) {
  }
  {
    WT_TInactive quiet;
    EXPECT_EQ(WT_set_active(0), 0);
    EXPECT_EQ(RaisedCode([] { WT_add(1); }), 0);
    EXPECT_EQ(RaisedCode([] { WT_add(1); }), 0);
    EXPECT_DOUBLE_EQ(WT_progress(), 0.2);
  }
  EXPECT_EQ(WT_set_active(1), 1);  // the scope gave the previous state back
  EXPECT_EQ(RaisedCode([] { WT_add(1); }), kLWQ_ErrorCancelled);
  WT_set_hooks(nullptr);
}

TEST(RenderFormat, Initialisation) {
  RENDER_FORMAT f{0, 5, 0, 0xF0};
  RENDER_FORMAT_init(&f, 8, 1);
  EXPECT_EQ(f.depth, 8);
  EXPECT_EQ(f.level, 0);
  EXPECT_EQ(f.unit, 1);
  EXPECT_EQ(f.format_flags, 0xF4u);
  RENDER_FORMAT_init(&f, 1, 0);
  EXPECT_EQ(f.unit, 8);
  EXPECT_EQ(f.format_flags, 0xF3u);
  RENDER_FORMAT_init(nullptr, 1, 0);
}

TEST(ColourSpace, CompandingHsvAndBytes) {
  EXPECT_NEAR(LAB_f(0.008856), 0.2068929, 1e-6);
  EXPECT_DOUBLE_EQ(LAB_f_inverse(1.0), 1.0);
  double r, g, b, h, s, v;
  HSV_to_RGB(120, 1, 1, &r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 0);
  RGB_to_HSV(0, 255, 0, &h, &s, &v);
  EXPECT_EQ(h, 120);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(v, 1);
  // Round trips over the hue circle.
  for (int hue = 0; hue < 360; hue += 15) {
    HSV_to_RGB(hue, 0.5, 0.8, &r, &g, &b);
    RGB_to_HSV(r, g, b, &h, &s, &v);
    EXPECT_NEAR(h, hue, 1e-9) << hue;
    EXPECT_NEAR(s, 0.5, 1e-12);
  }
  const double L[] = {110}, A[] = {-127}, B[] = {0.9};
  const double* planes[3] = {L, A, B};
  unsigned char out[3];
  LAB_planes_to_bytes(planes, out, 1, 3, 1);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 127);
}

TEST(ColourSpace, LuvRoundTripAgainstItsDerivatives) {
  const double white[3] = {0.9642, 1.0, 0.8249};
  const double xyz[3] = {0.3, 0.4, 0.2};
  double jacobian[9];
  ASSERT_EQ(LUV_jacobian(white, xyz, jacobian), 0);
  const double negative[3] = {-0.1, 0.2, 0.2};
  EXPECT_EQ(LUV_jacobian(white, negative, jacobian + 0), -1);
  ASSERT_EQ(LUV_jacobian(white, xyz, jacobian), 0);
  // L*u*v* of xyz by the textbook formulas, back through LUV_to_XYZ.
  const double e = xyz[0] + 15 * xyz[1] + 3 * xyz[2], en = white[0] + 15 * white[1] + 3 * white[2];
  const double Ls = 116 * std::cbrt(xyz[1] / white[1]) - 16;
  const double luv[3] = {Ls, 13 * Ls * (4 * xyz[0] / e - 4 * white[0] / en),
                         13 * Ls * (9 * xyz[1] / e - 9 * white[1] / en)};
  double back[3] = {0, 0, 0};
  ASSERT_EQ(LUV_to_XYZ(white, luv, back), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], xyz[i], 1e-9);
  // The derivative by Y matches a finite difference of L*.
  const double step = 1e-7;
  const double L2 = 116 * std::cbrt((xyz[1] + step) / white[1]) - 16;
  EXPECT_NEAR(jacobian[3], (L2 - Ls) / step, 1e-3);
}

std::string gMemoryReport;
int ReportLine(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gMemoryReport += line;
  return n;
}

// The process's resident size in KiB as the kernel reports it about itself.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  long kb = -1;
  while (status >> word)
    if (word == "VmRSS:") status >> kb;
  return kb;
}

// The memory report: the working set, then the available memory with what was used since the
// first report, then the large heap (when the heap holds more than 4 MiB), then the registered
// sizes, in that order.
TEST_F(WorkTime, TheMemoryReportGivesTheWorkingSetTheAvailableMemoryAndTheHeap) {
  // A large block keeps the heap above 4 MiB while the report is made.
  constexpr size_t kBlock = 16u << 20;
  char* block = static_cast<char*>(std::malloc(kBlock));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < kBlock; i += 4096) block[i] = 1;
  gMemoryReport.clear();
  WT_memory_report(&ReportLine);
  const long committed = WT_heap_committed();
  // Read while the block is still held: freeing it gives its pages back at once in a release
  // build, so the resident size read later would be smaller than the reported working set.
  const long resident = ResidentKb();
  std::free(block);
  int working = -1, swap = -1, available = -1, used = -1;
  const size_t w = gMemoryReport.find("WorkingSet = ");
  ASSERT_EQ(w, 0u) << gMemoryReport;
  ASSERT_EQ(std::sscanf(gMemoryReport.c_str(), "WorkingSet = %d K PageFileSize = %d K\n", &working, &swap), 2);
  EXPECT_GT(working, 0);
  // The working set is the resident size (which may have grown a little since).
  EXPECT_LE(working, resident);
  EXPECT_GE(swap, 0);
  const size_t a = gMemoryReport.find("AvailVirtual : ");
  ASSERT_NE(a, std::string::npos) << gMemoryReport;
  ASSERT_EQ(std::sscanf(gMemoryReport.c_str() + a, "AvailVirtual : %d MB = + %d MB\n", &available, &used), 2);
  EXPECT_GT(available, 0);
  // The first report is its own baseline.
  EXPECT_EQ(used, 0);
  const size_t h = gMemoryReport.find("heap 0 : total=");
  if (committed > 0x400000) {
    ASSERT_NE(h, std::string::npos) << gMemoryReport;
    EXPECT_GT(h, a);
    int total = 0, uncommitted = -1, regions = 0;
    ASSERT_EQ(std::sscanf(gMemoryReport.c_str() + h, "heap 0 : total=%dk / uncommitted=%dk #reg=%d\n", &total,
                          &uncommitted, &regions),
              3);
    EXPECT_GE(total, static_cast<int>(kBlock / 1024));
    EXPECT_EQ(regions, 1);
  } else {
    // The sanitizer's allocator keeps its own statistics: no heap above 4 MiB to report.
    EXPECT_EQ(h, std::string::npos) << gMemoryReport;
  }
}

}  // namespace
