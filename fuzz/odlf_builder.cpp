// ODLF recordings replayed into a build job: the fetch runs as the job's producer through the
// chain (simple-image, subsample and shading pipes) into the document builder. Every input must
// end the job with a status, never a fault, in bounded time and memory.
#include <cstdint>
#include <cstdio>

#include "odl/odl_keys.h"
#include "odl/odlpfetch_baseclass.h"
#include "odlquorpdf_utils.h"
#include "vuro/stream_memclass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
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
  const int32_t status = ODLQUORPDF_RunJob("fuzz.odl", job, fetch);
  if (status < 0 || status > 2) __builtin_trap();
  ODL_ObjectRelease(fetch);
  ODLQUORPDF_FreeJob(job);
  VURO_Destruct(stream);
  return 0;
}
