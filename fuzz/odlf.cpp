// ODLF recordings into the fetch. The first byte chooses the reader: 0 an ODLF file (header and
// records) replayed by ODLP_TFetch, 1 a duo recording (store parameters and records, no header)
// replayed by a form fetcher, 2 the same by a pattern fetcher over a fixed area. The replay goes
// into a pipe in front of the base consumer (which answers objects with 0, so definitions are
// replayed from their positions) and must stop with a report, never fault, in bounded time and
// memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "odl/duofetch_baseclass.h"
#include "odl/duostore_baseclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_pipeclass.h"
#include "odl/odlpfetch_baseclass.h"
#include "vuro/stream_memclass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 22)) return 0;
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  const int mode = data[0] % 3;
  VURO_Object* stream = VURO_New(VURO_StreamMemClass());
  VURO_StSetName(stream, "fuzz.odl");
  VURO_StOpenWrite(stream);
  if (size > 1) VURO_StWrite(stream, data + 1, static_cast<int32_t>(size - 1));
  VURO_StClose(stream);

  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_TBase* consumer = ODL_ConsumerAddRef(new ODL_TBase(ODL_ContextAddRef(env)));
  auto* pipe = static_cast<ODL_TPipe*>(ODL_ConsumerAddRef(new ODL_TPipe(ODL_ContextAddRef(env))));
  pipe->Link(ODL_ConsumerAddRef(consumer));
  ODL_TDuoRegistry* registry = env->GetDuoRegistry();
  ODL_RegisterDuoFactories(registry, 15);
  ODL_RegistryRelease(registry);
  if (mode == 0) {
    auto* fetch = new ODLP_TFetch(ODL_ContextAddRef(env));
    ODL_ObjectAddRef(fetch);
    fetch->Option("STREAM", stream, ODL_TYPE_OBJECT);
    fetch->Run(pipe->RefCopy(nullptr));
    ODL_ObjectRelease(fetch);
    VURO_Destruct(stream);
  } else {
    ODLP_TFetchDuo* fetch = mode == 1 ? static_cast<ODLP_TFetchDuo*>(new ODLP_TFetchDuoForm(ODL_ContextAddRef(env)))
                                      : new ODLP_TFetchDuoPattern(ODL_ContextAddRef(env));
    ODL_ObjectAddRef(fetch);
    fetch->SetSource(stream, {});
    auto* box = static_cast<double*>(std::malloc(4 * sizeof(double)));
    box[0] = 0, box[1] = 0, box[2] = 200, box[3] = 100;
    fetch->Option("PATHBBOX", box, ODL_TYPE_MEMORY_GIVEN);
    fetch->Run(pipe->RefCopy(nullptr));
    fetch->Run(pipe->RefCopy(nullptr));
    ODL_ObjectRelease(fetch);
  }
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(consumer);
  ODL_ContextRelease(env);
  return 0;
}
