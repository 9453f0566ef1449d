// The kernel set-up shared by the preview benchmarks (see bench_kernel.h).
#include "bench_scratch.h"
#include "bench_kernel.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "QuorPlugin.h"

namespace fs = std::filesystem;

// Builds the folders and environment the kernel reads, starts it, and takes kernel and folders
// down again at destruction. StartBenchKernel returns at a failing step with ready still false and
// why naming the step, so the destructor shuts down only a kernel that is marked ready and removes
// only folders whose paths were stored. The kernel stops before its folders go.
BenchKernel::~BenchKernel() {
  if (ready) QuorPlugin_ShutdownKernel();
  std::error_code ec;
  if (!plates.empty()) fs::remove_all(plates, ec);
  if (!folder.empty()) fs::remove_all(folder, ec);
}

void StartBenchKernel(BenchKernel& d, const char* name) {
  std::error_code ec;
  fs::create_directories(QX_BenchScratch(), ec);
  std::string t = std::string(QX_BenchScratch()) + "/" + name + "XXXXXX";
  // mkdtemp writes the final name into t, so the path is stored only after it succeeds.
  if (!::mkdtemp(t.data())) return;
  d.folder = t;
  const std::string cms = d.folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010";
  fs::create_directories(fs::path(cms).parent_path(), ec);
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", cms, fs::copy_options::recursive, ec);
  if (ec) {
    d.why = "the colour database could not be copied";
    return;
  }
  fs::create_directories(cms + "/w/idb", ec);
  for (const char* sub : {"Cmap", "Font", "Unicode"})
    fs::create_directories(d.folder + "/dat/pdf/pdflib/Resource/" + sub, ec);
  ::setenv("QX_COMMON_DOCUMENTS", (d.folder + "/common").c_str(), 1);
  ::setenv("QX_DAT", (d.folder + "/dat").c_str(), 1);
  // The peers' plates go to memory when a memory file system is there.
  std::string shm =
      fs::exists("/dev/shm") ? "/dev/shm/qx_" + std::string(name) + "_benchXXXXXX" : d.folder + "/platesXXXXXX";
  if (!::mkdtemp(shm.data())) {
    d.why = "the plates' folder could not be made";
    return;
  }
  d.plates = shm;
  // Fills the procedure table that the calls below go through.
  QuorSuite_FillProcedures(&d.q);
  if (d.q.StartKernel() != 1) {
    d.why = "the kernel did not start";
    return;
  }
  d.q.SetAntialiasingMode(0);
  d.ready = true;
}

// Returning the full length tells Ghostscript that all the text was consumed.
int BenchQuiet(void*, const char*, int length) { return length; }
