// The kernel's start-up stages and exit handlers.
#include "tools/krnexit.h"

#include "model/imagemem.h"
#include "tools/curdoc.h"

#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/xlibvisu.h"
#include "reuse/reuse_version.h"
#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "document/settings.h"
#include "geometry/attrset.h"
#include "geometry/blotools.h"
#include "geometry/merge.h"
#include "geometry/mrgobj.h"
#include "geometry/objwarp.h"
#include "model/control_quor.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/kpdf.h"
#include "model/object.h"
#include "model/quor_docobj.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "reuse/lwq_messages.h"
#include "reuse/pfs.h"
#include "tools/dcache.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/selection.h"
#include "reuse/qx_messages.h"
#include "reuse/rdb.h"
#include "reuse/reuse_env.h"
#include "reuse/reuse_msg.h"
#include "tcms_base.h"
#include "tools/attrtpl.h"
#include "tools/ptb.h"

namespace {

// The merge engine's buffer kept from the kernel's start: 64 KB, sixteen of its blocks.
constexpr int kMergeBufferBytes = 64 * 1024;

// One registration: the list links first, as the kernel's generic lists expect. Freed when
// the exit has run it.
struct KRN_EXIT_HANDLER {
  KRN_EXIT_HANDLER* previous;
  KRN_EXIT_HANDLER* next;
  KRN_ExitHandlerProc handler;
  std::int64_t argument;
  std::int32_t level;
};

SGL* gHandlers = nullptr;

}  // namespace

void KRN_add_exit_handler(KRN_ExitHandlerProc handler, std::intptr_t argument, int level) {
  if (!handler) return;
  if (!gHandlers) gHandlers = SGL_new();
  auto* h = new KRN_EXIT_HANDLER{nullptr, nullptr, handler, static_cast<std::int64_t>(argument), level};
  SGL_append(gHandlers, h);
}

void KRN_exit() {
  if (!gHandlers) return;
  // The handlers of this open leave the list before they run: each runs once, and one that
  // registers again (for the next open) lands in a new list.
  SGL* handlers = gHandlers;
  gHandlers = nullptr;
  LWQ_PushExceptionMode(0);
  for (int level = 10; level >= 0; --level) {
    SGL_iterator it;
    SGL_iter_first(&it, handlers);
    void* e = nullptr;
    while (SGL_iter_next(&it, &e)) {
      const auto* h = static_cast<KRN_EXIT_HANDLER*>(e);
      if (h->level != level) continue;
      try {
        h->handler(static_cast<std::intptr_t>(h->argument));
      } catch (const LWQ_TSystemException&) {
      } catch (const LWQ_EKernelError&) {
      }
    }
  }
  LWQ_PopExceptionMode();
  SGL_delete(&handlers, [](void** e) {
    delete static_cast<KRN_EXIT_HANDLER*>(*e);
    *e = nullptr;
  });
}

int KRN_exit_handler_count() { return gHandlers ? static_cast<int>(gHandlers->count) : 0; }

namespace {

bool gCmsOnDemand = false;

void EndCmsOnDemand(std::intptr_t) {
  if (!gCmsOnDemand) return;
  gCmsOnDemand = false;
  TCMS_Exit();
}

}  // namespace

bool KRN_cms_on_demand(bool (*start)()) {
  // A session that someone else's extra exits ended is no session: it starts again (the exit
  // handler already registered ends the new one).
  if (gCmsOnDemand && TCMS_IsInitialized()) return true;
  if (gCmsOnDemand) {
    if (!start || !start()) {
      gCmsOnDemand = false;
      return false;
    }
    return true;
  }
  if (!start || !start()) return false;
  gCmsOnDemand = true;
  // Level 0: the last step of the exit, after every module that may still use the session.
  KRN_add_exit_handler(&EndCmsOnDemand, 0, 0);
  return true;
}

// ---------------------------------------------------------------- start-up

namespace {

bool gSystemStarted = false;
enum class OpenState { kNotRun, kOpen, kFailed };
OpenState gOpen = OpenState::kNotRun;
int gProofMode = 0;
int gRunMode = 0;

constexpr std::int64_t kPoolMin = std::int64_t{16} << 20;
constexpr std::int64_t kPoolMax = std::int64_t{512} << 20;
// The pool's size when the configuration names none.
constexpr std::int64_t kPoolDefault = std::int64_t{64} << 20;
std::int64_t gPoolSize = kPoolDefault;
// The pool's file-name callback: with a configured size the pool keeps its images in memory and
// names no file for them.
int (*gPoolFileName)(char* out, int size) = nullptr;
int NoPoolFile(char*, int) { return 0; }

// A whole decimal number (blanks around it allowed); false for anything else.
bool Decimal(const char* text, long long* out) {
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *out = v;
  return true;
}

void ReleaseImagePool(std::intptr_t) {
  gPoolSize = kPoolDefault;
  gPoolFileName = nullptr;
  LWQ_ImageMemoryShutdown();
}

// The tile-file callback of a configured pool: it answers 0.
int NoTileFile(const char*) { return 0; }

// The path layer's shut-down: its search state goes and a later start reads PFS_DEBUG again.
void ShutPathLayer(std::intptr_t) { PFS_Exit(); }

// The blocks "QUOR_SPOILMEM" takes; kept reachable for the life of the process.
std::vector<std::unique_ptr<char[]>>& Spoiled() {
  static std::vector<std::unique_ptr<char[]>> blocks;
  return blocks;
}

}  // namespace

const char* KRN_getenv(const char* name) { return name ? utf8_getenv(name) : nullptr; }

int KRN_set_proof_mode(int proof) {
  const int previous = gProofMode;
  gProofMode = proof;
  return previous;
}
int KRN_proof_mode() { return gProofMode; }
int KRN_run_mode() { return gRunMode; }

bool KRN_set_memory_limit() {
  // Once per process (a forked child is a process of its own): the limit only ever goes down,
  // and its message is printed once.
  static pid_t done = 0;
  if (done == ::getpid()) return false;
  done = ::getpid();
  bool limited = false;
  long long mb = 0;
  const char* max = KRN_getenv("QUOR_MAXMEM");
  if (max && *max && Decimal(max, &mb) && mb > 0 && mb <= (std::int64_t{1} << 43)) {
    // The data segment, not the address space: the sanitizers reserve address space far
    // beyond any limit a user would give.
    struct rlimit r;
    if (::getrlimit(RLIMIT_DATA, &r) == 0) {
      r.rlim_cur = static_cast<rlim_t>(mb) << 20;
      if (r.rlim_max != RLIM_INFINITY && r.rlim_cur > r.rlim_max) r.rlim_cur = r.rlim_max;
      if (::setrlimit(RLIMIT_DATA, &r) == 0) {
        KRN_print("*** LIMITING PROCESS MEMORY TO %d MB\n", static_cast<int>(mb));
        limited = true;
      }
    }
  }
  long long spoil = 0;
  const char* s = KRN_getenv("QUOR_SPOILMEM");
  if (s && *s && Decimal(s, &spoil) && spoil > 0) {
    KRN_print("**** SPOILING %d MB OF PROCESS MEMORY\n", static_cast<int>(std::min<long long>(spoil, 1 << 30)));
    for (long long i = 0; i < spoil; ++i) {
      std::unique_ptr<char[]> block(new (std::nothrow) char[1 << 20]);
      if (!block) break;
      Spoiled().push_back(std::move(block));
    }
  }
  return limited;
}

void KRN_init_system() {
  if (gSystemStarted) return;
  KRN_set_memory_limit();
  gSystemStarted = true;
  // Assertions of the lower libraries are reported through the kernel's controller.
  KRN_install_assertion_handler();
  LWQ_set_version("5.7");
  PFS_Init();
  KRN_add_exit_handler(&ShutPathLayer, 0, 0);
}

void KRN_init_classes() { KERNEL_setup_classes(); }
void KRN_init_state() { IO_read_units(); }
void KRN_init_io() { IO_init(); }

void KRN_init_image_pool() {
  LWQ_MulDivInit();
  KRN_add_exit_handler(&ReleaseImagePool, 0, 10);
  const char* v = nullptr;
  long long mb = 0;
  if (cfg_get("input", "imgpoolsz", &v) && Decimal(v, &mb)) {
    const long long bytes = mb >= (kPoolMax >> 20) ? kPoolMax : mb <= 0 ? 0 : mb << 20;
    gPoolSize = std::clamp<std::int64_t>(bytes, kPoolMin, kPoolMax);
    gPoolFileName = &NoPoolFile;
    // The kernel's image memory takes the configured size as its budget (within its limits).
    LWQ_SetImageMemoryBudget(static_cast<std::uint32_t>(gPoolSize));
    LWQ_SetTileFileCallback(&NoTileFile);
  }
  long long quality = 1;
  if (gProofMode) {
    const char* q = nullptr;
    if (!(cfg_get("input", "ctquality", &q) && Decimal(q, &quality))) quality = 1;
  }
  IO_set_ct_quality(static_cast<int>(quality));
}

std::int64_t KRN_image_pool_size() { return gPoolSize; }
bool KRN_image_pool_configured() { return gPoolFileName != nullptr; }

namespace {

bool gDimEnabled = true;
bool gDimForceRealData = false;

// The leading decimal number of a value; false when it has none.
bool LeadingNumber(const char* text, long* out) {
  if (!text) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  *out = v;
  return true;
}

float gSin[kKRN_TrigEntries], gCos[kKRN_TrigEntries], gTan[kKRN_TrigEntries];
bool gTrigFilled = false;

void FillTrigTables() {
  for (int i = 0; i < kKRN_TrigEntries; ++i) {
    const int degrees = 2 * i;
    double s, c;
    switch (degrees % 90 == 0 ? degrees / 90 : -1) {
      case 0:
        s = 0, c = 1;
        break;
      case 1:
        s = 1, c = 0;
        break;
      case 2:
        s = 0, c = -1;
        break;
      case 3:
        s = -1, c = 0;
        break;
      default: {
        const double r = degrees * 3.14159265358979323846 / 180.0;
        s = std::sin(r), c = std::cos(r);
      }
    }
    gSin[i] = static_cast<float>(s);
    gCos[i] = static_cast<float>(c);
    gTan[i] = c == 0   ? (s > 0 ? HUGE_VALF : -HUGE_VALF)
              : s == 0 ? 0.0f
                       : static_cast<float>(std::tan(degrees * 3.14159265358979323846 / 180.0));
  }
  gTrigFilled = true;
}

}  // namespace

void KRN_read_dim_switches() {
  gDimEnabled = true;
  gDimForceRealData = false;
  long v = 0;
  if (LeadingNumber(KRN_getenv("QUORDIM_ENABLED"), &v) && v == 0) gDimEnabled = false;
  if (LeadingNumber(KRN_getenv("QUORDIM_FORCEREALDATA"), &v) && v != 0) gDimForceRealData = true;
}
bool KRN_dim_enabled() { return gDimEnabled; }
bool KRN_dim_force_real_data() { return gDimForceRealData; }

const float* KRN_sin_table() { return gTrigFilled ? gSin : nullptr; }
const float* KRN_cos_table() { return gTrigFilled ? gCos : nullptr; }
const float* KRN_tan_table() { return gTrigFilled ? gTan : nullptr; }

namespace {

// Runs one step of the open under exception mode 0; false (with the fatal message) when a
// kernel exception escaped it.
template <class Step>
bool Guarded(const char* failure, Step step, bool* result) {
  LWQ_PushExceptionMode(0);
  try {
    *result = step();
  } catch (const LWQ_EKernelError&) {
    LWQ_PopExceptionMode();
    QX_MessageFatal("%s", failure);
    return false;
  } catch (const LWQ_TSystemException&) {
    LWQ_PopExceptionMode();
    QX_MessageFatal("%s", failure);
    return false;
  }
  LWQ_PopExceptionMode();
  return true;
}

int OpenFails() {
  gOpen = OpenState::kFailed;
  return 0;
}

}  // namespace

namespace {

// The kernel's own class extensions, registered once per process at orders 100 to 800 (room
// between them for the steps of other modules).
void RegisterStartSteps() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  KRN_register_class_extension(100, [](int size) { MRG_alloc_buffer(size); });
  KRN_register_class_extension(200, [](int) { ATTRSET_set_zone(); });
  KRN_register_class_extension(300, [](int) { SEL_init(); });
  KRN_register_class_extension(400, [](int) { RENDER_init(); });
  KRN_register_class_extension(500, [](int) { RENDER_install_class_ops(); });
  KRN_register_class_extension(600, [](int) { GEOM_install_walks(); });
  KRN_register_class_extension(700, [](int) { GEOM_install_warps(); });
  KRN_register_class_extension(800, [](int) { DCACHE_install_class_ops(); });
}

}  // namespace

int KRN_open() {
  // A failed open is not retried until the kernel is closed: every later call answers 0.
  if (gOpen == OpenState::kOpen) return 1;
  if (gOpen == OpenState::kFailed) return 0;
  KRN_init_state();
  KRN_init_classes();
  KRN_init_image_pool();
  KRN_read_dim_switches();
  // The builders' default attributes, after the classes, and the ink database.
  ATTRTPL_setup();
  INKDB_init();
  bool ok = false;
  if (!Guarded(
          "System Error during CMS initialisation", [] { return KRN_open_cms(gProofMode ? 0 : 1) != 0; }, &ok))
    return OpenFails();
  if (!ok) {
    QX_MessageFatal("CMS Error");
    return OpenFails();
  }
  if (!Guarded(
          "System Error during FONT initialisation", [] { return KRN_init_text_module() >= 0; }, &ok))
    return OpenFails();
  FillTrigTables();
  KPDF_register_exit_step();
  gRunMode = gProofMode ? 2 : 1;
  // The later modules fill their slots of the class records through the class extensions, in
  // their fixed order: the merge engine's buffer first, the class operations of rendering, the
  // geometry walks, warps and display caches last; a step another module registers runs in
  // its place among them.
  RegisterStartSteps();
  KRN_install_class_extensions(kMergeBufferBytes);
  BLOTOOLS_install();
  // The current document, made once and afterwards only reset.
  DOC_create_current();
  XLIBVISU_init();
  // Last: the paint classes' flag updates and the paint-change handlers (111, 131, 174).
  PAI_install_update_flags();
  gOpen = OpenState::kOpen;
  return 1;
}

void KRN_init_debug() {
  KRN_init_io();
  const char* item = cfg_list_begin("QX_DEBUG_FLAGS") ? cfg_list_next() : nullptr;
  // The names first: the look-ups below may reuse the listing's buffer.
  std::vector<std::string> names;
  for (int guard = 0; item && guard < 4096; ++guard, item = cfg_list_next()) names.emplace_back(item);
  struct Flag {
    const char* name;
    long long value;
  };
  static const Flag kFlags[] = {{"FTD", 512},    {"IOB", 256},     {"ACQ", 1024},
                                {"A2O", 0x8000}, {"DIM", 0x20000}, {"ACQV3", 0x100000}};
  long long sum = 0, level = 0;
  for (const std::string& name : names) {
    const char* value = nullptr;
    if (!cfg_get("QX_DEBUG_FLAGS", name.c_str(), &value) || !value || value[0] == '0') continue;
    if (strcasecmp(name.c_str(), "LEVEL") == 0) {
      long long v = 0;
      level = Decimal(value, &v) ? v : std::atoll(value);
      continue;
    }
    for (const Flag& f : kFlags)
      if (strcasecmp(name.c_str(), f.name) == 0) sum += f.value;
  }
  if (sum > 0 && level > 0) {
    ::setenv("QX_DEBUG_FLAGS", std::to_string(sum).c_str(), 1);
    ::setenv("QX_DEBUG_LEVEL", std::to_string(level).c_str(), 1);
    LWQ_ReloadTraceFilter();
  }
}

void KRN_close_stages() {
  // The next open fills the class records again.
  KRN_reset_class_extensions();
  gSystemStarted = false;
  gOpen = OpenState::kNotRun;
  gRunMode = 0;
}
