// Loading a native document of 20 000 filled contours (50 points each) with 40 inks into the
// kernel, against copying the same file and against a bare scan of its GRO records (every
// record read and its arguments decoded, nothing built). The kernel starts on a copy of the
// test colour database.
#include <benchmark/benchmark.h>

#include "bench_scratch.h"
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/cntobj.h"
#include "tools/contour.h"
#include "document/grswrite.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "tools/solid.h"

namespace fs = std::filesystem;

namespace {

// Times reading a saved document back into the running kernel, with a plain file copy and a
// record-by-record scan as yardsticks. Document() opens the kernel, builds the contours in its
// current document and writes them out on the first call; later calls just return the path. Each
// benchmark calls it before its loop, so whichever runs first pays for the build outside the
// timing. The load relies on that call for an open kernel.
constexpr int kContours = 20000;
constexpr int kPoints = 50;
constexpr int kInks = 40;

int Quiet(const char*) { return 1; }

// The folder of the run, with the document written once.
const std::string& Document() {
  static const std::string path = [] {
    // The kernel stays up to the end of the process; the scratch folder goes at exit.
    static const std::string folder = QX_BenchScratch();
    const std::string root = folder + "/qx_data_cms_tarvel_v010";
    // The database copy and its w/idb folder must be in place before the kernel opens on this
    // root.
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    IO_kernel_open(root.c_str(), nullptr);
    msg_set_callback(&Quiet);
    OBJ* doc = KRN_current_document();
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
    PAINT_HANDLE* slots[kInks];
    for (int k = 0; k < kInks; ++k) {
      char ink_name[32];
      std::snprintf(ink_name, sizeof ink_name, "Spot %d", k);
      INK* ink = INK_create(nullptr, ink_name);
      // The pointer that the registration returns replaces the created one, and the paint below is
      // made from it.
      ink = INKDB_register(&ink);
      PAINT_HANDLE* h = SOLID_new_handle(ink, 1.0);
      slots[k] = PTB_add_paint(&h);
    }
    OBJ* previous = nullptr;
    for (int c = 0; c < kContours; ++c) {
      OBJ* o = CNTOBJ_new();
      OBJ* contour = CNT_new_vector(kPoints);
      for (int i = 0; i < kPoints; ++i) {
        // Fifty points lie 7.2 degrees apart and the first is not repeated, so the closed flag
        // supplies the last edge. Contour 4321 is centred on (121, 21), from 4321 % 200 and 4321 /
        // 200.
        const double a = 6.283185307179586 * i / kPoints;
        CNT_lineto(contour, LWQ_FPoint{static_cast<float>(c % 200 + 5 * std::cos(a)),
                                       static_cast<float>(c / 200 + 5 * std::sin(a))});
      }
      CNT_of(contour)->closed = 1;
      CNTOBJ_add_contour(o, contour);
      PAINT_HANDLE* own = PAI_handle_copy(slots[c % kInks]);
      // Ties the copied paint to the table entry it came from: contour 45 takes slot 5.
      own->paint->mother = slots[c % kInks];
      OBJ_append_attribute(o, FILLPAINT_new_with(own));
      if (previous)
        OBJ_insert_after(previous, o);
      else
        OBJ_insert_first(layer, o);
      // Remembering the last object keeps the layer in the order of c; just the first contour goes
      // in through the layer itself.
      previous = o;
    }
    const std::string file = folder + "/doc.grs";
    GRS_reset_write_options();
    GRS_write_file(file.c_str(), nullptr);
    return file;
  }();
  return path;
}

void BM_GrsLoad(benchmark::State& state) {
  const std::string& path = Document();
  for (auto _ : state) {
    GRS_reset_read_options();
    benchmark::DoNotOptimize(GRS_read_file(path.c_str(), 1));
  }
  state.SetItemsProcessed(state.iterations() * kContours);
}
BENCHMARK(BM_GrsLoad)->Unit(benchmark::kMillisecond);

void BM_FileCopy(benchmark::State& state) {
  const std::string& path = Document();
  const std::string copy = path + ".copy";
  // From the second pass on the copy already exists, and without overwrite_existing copy_file
  // would throw.
  for (auto _ : state) fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  state.SetItemsProcessed(state.iterations() * kContours);
}
BENCHMARK(BM_FileCopy)->Unit(benchmark::kMillisecond);

long gRecords = 0;
// Counts in a global because the handler receives no user pointer. It must also consume the
// arguments, so that the next read starts at a record.
void CountRecord(int command, int32_t count) {
  ++gRecords;
  gro_skip_args(command, count);
}

void BM_GroScan(benchmark::State& state) {
  const std::string& path = Document();
  GRO_Handler* table = gro_new_dispatch(CountRecord);
  for (auto _ : state) {
    // Keeps the caller's context, which is put back after the scan has discarded its file and
    // freed its own context.
    const int previous = gro_set_context(-1);
    const int own = gro_new_context();
    gro_open_file(path.c_str(), 0x100000);
    gRecords = 0;
    gro_run_dispatch(table);
    benchmark::DoNotOptimize(gRecords);
    gro_discard();
    gro_free_context(own);
    if (previous > 0) gro_set_context(previous);
  }
  gro_free_dispatch(table);
  state.SetItemsProcessed(state.iterations() * kContours);
}
BENCHMARK(BM_GroScan)->Unit(benchmark::kMillisecond);

}  // namespace
