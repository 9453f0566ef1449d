// ODLF recordings replayed into a build job: the fetch runs as the job's producer through the
// chain (simple-image, subsample and shading pipes) into the document builder, with the kernel
// open and a fresh document for every input, so that the builder makes its kernel objects
// (paths, groups, layers, images, definitions) as a real load does. Every input must end the
// job with a status, never a fault, in bounded time and memory, and leave no load bracket or
// exception mode open.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "odl/odl_keys.h"
#include "odl/odlpfetch_baseclass.h"
#include "odlquorpdf_utils.h"
#include "reuse/reuse_msg.h"
#include "kernel_fuzz_start.h"
#include "vuro/stream_memclass.h"

namespace fs = std::filesystem;

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  // The kernel opens once, on a copy of the test colour data in a folder of its own that also
  // takes whatever files a job writes (page files, external images).
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  const std::string& folder = qxfuzz::OpenKernel("fuzz_odlf_builder");
  // A fresh document: the last input's pages, definitions and inks are gone.
  IO_reset_database(1, 1, 0);
  IO_reset_job();
  const int depth = LWQ_ExceptionModeDepth();
  const int loads = IO_load_depth();

  VURO_Object* stream = VURO_New(VURO_StreamMemClass());
  VURO_StSetName(stream, "fuzz.odl");
  VURO_StOpenWrite(stream);
  if (size > 0) VURO_StWrite(stream, data, static_cast<int32_t>(size));
  VURO_StClose(stream);

  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  const int32_t silent = 1;
  job->builder->Option("SILENT", &silent, ODL_TYPE_INT);
  auto* fetch = new ODLP_TFetch(ODL_ContextAddRef(job->environment));
  ODL_ObjectAddRef(fetch);
  fetch->Option("STREAM", stream, ODL_TYPE_OBJECT);
  const std::string input = folder + "/fuzz.odl";
  const int32_t status = ODLQUORPDF_RunJob(input.c_str(), job, fetch);
  if (status < 0 || status > 2) __builtin_trap();
  ODL_ObjectRelease(fetch);
  ODLQUORPDF_FreeJob(job);
  VURO_Destruct(stream);
  if (LWQ_ExceptionModeDepth() != depth || IO_load_depth() != loads) __builtin_trap();
  // Files a job wrote (page files, images) go with its input.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename() != "qx_data_cms_tarvel_v010") fs::remove_all(entry.path(), ec);
  return 0;
}
