// Native document files read into the kernel's document: any bytes give result 0, 1 or 2 with
// the exception depth and the GRS contexts as they were; a document that was read is written,
// read and written again, and the two written files are the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "document/grsapi.h"
#include "document/grswrite.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "tcms_base.h"

namespace fs = std::filesystem;

namespace {
int Quiet(const char*) { return 1; }
std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string folder;
  if (folder.empty()) {
    char name[] = "/tmp/fuzz_grs_document_XXXXXX";
    if (!mkdtemp(name)) return 0;
    folder = name;
    const std::string root = folder + "/qx_data_cms_tarvel_v010";
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    if (IO_kernel_open(root.c_str(), nullptr) != 1) abort();
    msg_set_callback(&Quiet);
    std::atexit([] {
      IO_kernel_close();
      while (TCMS_IsInitialized()) TCMS_Exit();
      fs::remove_all(folder);
    });
  }
  const std::string in = folder + "/in.grs", a = folder + "/a.grs", b = folder + "/b.grs";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  const int depth = LWQ_ExceptionModeDepth();
  GRS_reset_read_options();
  const int r = GRS_read_file(in.c_str(), 1);
  if (r < 0 || r > 2 || LWQ_ExceptionModeDepth() != depth || grs_context_depth() != 0) abort();
  if (r == 0) return 0;
  GRS_reset_write_options();
  if (GRS_write_file(a.c_str(), nullptr) != 1) abort();
  if (GRS_read_file(a.c_str(), 1) != 1) abort();
  GRS_reset_write_options();
  if (GRS_write_file(b.c_str(), nullptr) != 1) abort();
  if (GRS_read_file(b.c_str(), 1) != 1) abort();
  GRS_reset_write_options();
  const std::string c = folder + "/c.grs";
  if (GRS_write_file(c.c_str(), nullptr) != 1) abort();
  if (Bytes(b) != Bytes(c)) abort();
  return 0;
}
