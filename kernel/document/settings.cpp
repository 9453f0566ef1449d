// Kernel settings and the start-up of the document layer.
#include "document/settings.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "fontdb/fontdb.h"
#include "tcms_base.h"
#include "tools/attrtpl.h"
#include "tools/cocosfm.h"
#include "containers/rgblut.h"
#include "document/groout.h"
#include "geometry/attrset.h"
#include "geometry/rlbuffer.h"
#include "model/fontd.h"
#include "model/ink.h"
#include "model/imagemem.h"
#include "model/inkdb.h"
#include "document/kmessage.h"
#include "model/kpdf.h"
#include "tools/krnexit.h"
#include "model/attr.h"
#include "model/object.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/pfs.h"
#include "reuse/qx_messages.h"
#include "reuse/rdb.h"
#include "reuse/reuse_msg.h"
#include "reuse/reuse_setupenv.h"
#include "tools/seprec.h"
#include "vuro/vuro.h"

namespace {

int gUnits = 1;  // 1 millimetres, 0 inches
double gFactor = 1.0;
long gResolution = 254000;
int gV2transp = 0;
int gAllowDifferent = -1;     // -1 not read yet
int gTechnicalKnockOut = -1;  // -1 not read yet; 1 technical inks knock out
int gCtQuality = 3;
long gInternalLimitKb = 0;
int gHostImport = 0;
int gKernelImport = 0;
bool gKernelOpen = false;
bool gCmsStartedHere = false;
bool gTextStartedHere = false;

// Parses a whole decimal integer; false for anything else.
bool ParseInt(const char* text, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || *end) return false;
  *out = v;
  return true;
}

bool Writable(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

int IO_kernel_open(const char* cms_folder, const char* fonts_folder) {
  if (cms_folder && *cms_folder) ::setenv("QX_DATA_CMS_V010", cms_folder, 1);
  if (fonts_folder && *fonts_folder) ::setenv("QX_DATA_FONTS_V040", fonts_folder, 1);
  ::setenv("DIM_CFS", "NoCfs", 1);
  // The product environment comes before the colour management, which reads it. A damaged
  // environment file sets nothing; the start goes on with the process's own environment.
  qxsetupenv_default();
  const int32_t status = (cms_folder && *cms_folder) ? TCMS_InitCMSRootDirSpec(cms_folder) : TCMS_Init();
  if (status != 0) return 0;
  gCmsStartedHere = true;
  // The compositor's colour lookup table.
  if (CLUT_count() == 0) RGBLUT_init(128);
  // The kernel's own start in its three stages. A kernel that does not open leaves nothing
  // started behind it: the next open starts again.
  KRN_init_system();
  if (!KRN_open()) {
    IO_kernel_close();
    return 0;
  }
  KRN_init_debug();
  gKernelOpen = true;
  return 1;
}

int KRN_init_text_module() {
  const char* text = nullptr;
  if (cfg_get("MODULES", "TEXT", &text) && text && text[0] == '0') return 0;
  if (!CTXT_fonts_ready()) {
    CTXT_fonts_init();
    gTextStartedHere = true;
  }
  // The run-length render modes: the message-131 handler and the module's object lists.
  RL_init();
  // The central font database goes back to disk at the kernel's exit, after the level-10
  // releases and before the shut-downs of level 0.
  KRN_add_exit_handler(
      [](std::intptr_t) {
        if (CTXT_fonts_ready()) fontdb_flush(0, nullptr);
      },
      0, 1);
  return 1;
}

namespace {
void DropObjectSettings();
}  // namespace

void IO_kernel_close() {
  // The kernel plug-in's shut-down order: the exit handlers, the colour settings' transforms,
  // then what the open made and the colour management it started.
  KRN_exit();
  DropObjectSettings();
  COCOSFM_release();
  if (OBJ* doc = KRN_current_document()) {
    KRN_set_current_document(nullptr);
    DOC_delete(&doc);
  }
  // The attribute templates own paints whose inks the ink database frees: they go first.
  ATTRTPL_exit();
  INKDB_exit();
  SEP_exit();
  PTB_exit_used();
  if (gTextStartedHere) {
    CTXT_fonts_exit();
    gTextStartedHere = false;
  }
  if (gCmsStartedHere) {
    TCMS_Exit();
    gCmsStartedHere = false;
  }
  KRN_close_stages();
  gKernelOpen = false;
}

void IO_init() {
  // The GRO output starts from its defaults before anything is written.
  GRO_init_output_settings();
  IO_setup_temp_paths();
  // The working directory stays the host's: the kernel names its scratch files in "STRTMP:",
  // and a relative path the host gives after the start (an output folder, a job) must still
  // mean what it meant before.
  IO_read_v2transp();
}

void IO_setup_temp_paths() {
  const char* tmp = nullptr;
  if (cfg_get("FILE", "TMP", &tmp) && tmp && *tmp) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(tmp, ec);
    if (!ec && Writable(p.string()) && p.string().size() <= 2047) ::setenv("QX_TMP", p.string().c_str(), 1);
  }
  // The path layer's temporary folder, in its long form.
  char folder[256];
  if (PFS_get_temp_folder(255, folder)) {
    std::error_code ec;
    const std::filesystem::path t = std::filesystem::weakly_canonical(folder, ec);
    ::setenv("STRTMP", !ec && !t.empty() ? t.string().c_str() : folder, 1);
  } else {
    QX_MessageFatal("ERROR-CANNOT FIND TEMP-PATH");
  }
}

void IO_read_units() {
  const char* v = nullptr;
  if (!cfg_get("user setup", "units", &v) || !v) return;
  if (v[0] == 'i' || v[0] == 'I') {
    gUnits = 0;
    gFactor = 25.4;
    gResolution = 1000000;
  } else {
    gUnits = 1;
    gFactor = 1.0;
    gResolution = 254000;
  }
}

int IO_get_units() { return gUnits; }
double IO_get_unit_factor() { return gFactor; }
long UNITS_get_resolution() { return gResolution; }
void UNITS_set_inch_resolution() { gResolution = 1000000; }
void UNITS_set_mm_resolution() { gResolution = 254000; }

void IO_read_v2transp() {
  const char* v = nullptr;
  long n = 0;
  if (cfg_get("input", "v2transp", &v) && ParseInt(v, &n)) gV2transp = static_cast<int>(n);
}
int IO_get_v2transp() { return gV2transp; }

int IO_get_allow_different_page_sizes() {
  if (gAllowDifferent < 0) {
    const char* v = nullptr;
    long n = 0;
    if (cfg_get("USER SETUP", "allow_different_page_sizes", &v) && ParseInt(v, &n))
      gAllowDifferent = n ? 1 : 0;
    else
      gAllowDifferent = gHostImport ? 0 : 1;
  }
  return gAllowDifferent;
}

int IO_get_technical_separations() {
  if (gTechnicalKnockOut < 0) {
    const char* v = nullptr;
    long n = 1;
    if (!(cfg_get("USER SETUP", "technical_separations", &v) && ParseInt(v, &n))) n = 1;
    gTechnicalKnockOut = n == 0 ? 0 : 1;  // forced to differ so the setter below applies it
    IO_set_technical_separations(static_cast<int>(n));
  }
  return gTechnicalKnockOut;
}

int IO_reattach_attributes(OBJ* object, void*) {
  if (object && OBJ_accepts_attributes(object))
    for (ATTR* a = OBJ_get_attributes(object); a; a = a->next) OBJ_reattach_attribute(object, a);
  return 1;
}

void IO_set_technical_separations(int v) {
  const int keep = v == 0 ? 1 : 0;
  if (keep == gTechnicalKnockOut) return;
  gTechnicalKnockOut = keep;
  SEP_set_technical(v);
  if (v == 0) {
    // Every attribute of the current document is re-attached, so that the attribute-added steps
    // of the classes fix technical paints for the new setting.
    if (OBJ* doc = KRN_current_document()) OBJ_for_all(IO_reattach_attributes, doc, nullptr);
    if (gHostImport) {
      send_message(164);
      send_int_message(111, 255);
    }
  }
}

int IO_get_ct_quality() { return gCtQuality; }
int IO_set_ct_quality(int q) {
  const int old = gCtQuality;
  if (q != old) {
    gCtQuality = q;
    send_message(157);
  }
  return old;
}

namespace {
long long gImageMemoryBase = 0;
int gImageTrace = 0;

}  // namespace

// The kernel's image memory holds the one budget (its configured pool size, else the machine's).
long long IO_image_memory_base() {
  return gImageMemoryBase > 0 ? gImageMemoryBase : static_cast<long long>(LWQ_ImageMemoryBudget());
}
void IO_set_image_memory_base(long long bytes) { gImageMemoryBase = bytes > 0 ? bytes : 0; }
long long IO_image_budget(int q) { return IO_image_memory_base() / (q <= 2 ? 16 : q == 3 ? 8 : 4); }
int IO_image_trace() { return gImageTrace; }

// A mark in the trace: a line of four dashes, a blank and the text.
void IO_timing_mark(const char* label) {
  if (IO_timing_trace()) KRN_print("---- %s\n", label ? label : "");
}
int IO_set_image_trace(int on) {
  const int old = gImageTrace;
  gImageTrace = on ? 1 : 0;
  return old;
}

void IO_begin_load_document() {
  const char* v = std::getenv("QUOR_MaxSizeInternalImage");
  long n = 0;
  if (v && ParseInt(v, &n)) gInternalLimitKb = n;
}

int IO_want_internal_image(long width, long height, int channels, int bits) {
  long n = 0;
  const char* v = std::getenv("FORCE_CREATE_INTERNAL_IMAGES");
  if (v && ParseInt(v, &n) && n == 1) return 1;
  v = std::getenv("FORCE_CREATE_EXTERNAL_IMAGES");
  if (v && ParseInt(v, &n) && n == 1) return 0;
  const double size = static_cast<double>(width) * static_cast<double>(height) * channels * bits / 8.0;
  if (size >= 2.147e9) return 0;
  if (gInternalLimitKb > 0 && size > 0 && size > static_cast<double>(gInternalLimitKb) * 1024.0) return 0;
  return 1;
}

IO_ConfirmMissingImageFn gConfirmMissingImage = nullptr;

// The host answers when it installed a confirmation; else an import by the host takes the file
// found (-1) and so does a load of our own (1).
int IO_confirm_missing_image(const char* path, const char* found_path, const char* folder) {
  if (gConfirmMissingImage) return gConfirmMissingImage(path, found_path, folder);
  return gHostImport ? -1 : 1;
}
IO_ConfirmMissingImageFn IO_set_confirm_missing_image(IO_ConfirmMissingImageFn fn) {
  const IO_ConfirmMissingImageFn old = gConfirmMissingImage;
  gConfirmMissingImage = fn;
  return old;
}
IO_ConfirmHigherVersionFn gConfirmHigherVersion = nullptr;

int IO_confirm_higher_version(int version) { return gConfirmHigherVersion ? gConfirmHigherVersion(version) : 1; }
IO_ConfirmHigherVersionFn IO_set_confirm_higher_version(IO_ConfirmHigherVersionFn fn) {
  const IO_ConfirmHigherVersionFn old = gConfirmHigherVersion;
  gConfirmHigherVersion = fn;
  return old;
}
namespace {
int gLoadMode = 0;
}  // namespace
int KRN_get_load_mode() { return gLoadMode; }
int KRN_set_load_mode(int mode) {
  const int old = gLoadMode;
  gLoadMode = mode;
  return old;
}
int IO_get_kernel_import() { return gKernelImport; }
int IO_set_kernel_import(int on) {
  const int old = gKernelImport;
  gKernelImport = on ? 1 : 0;
  return old;
}

int IO_get_host_import() { return gHostImport; }
int IO_set_host_import(int on) {
  const int old = gHostImport;
  gHostImport = on ? 1 : 0;
  return old;
}

namespace {
std::map<std::string, VURO_Object*>& ObjectSettings() {
  static std::map<std::string, VURO_Object*> settings;
  return settings;
}
void DropObjectSettings() {
  for (auto& [key, value] : ObjectSettings()) VURO_Destruct(value);
  ObjectSettings().clear();
}
}  // namespace

void IO_set_object_setting(const char* key, VURO_Object* value) {
  if (!key || !*key) return;
  auto& settings = ObjectSettings();
  const auto it = settings.find(key);
  if (it != settings.end()) {
    if (it->second == value) return;
    VURO_Destruct(it->second);
    settings.erase(it);
  }
  if (value) settings[key] = value;
}

VURO_Object* IO_object_setting(const char* key) {
  if (!key) return nullptr;
  const auto& settings = ObjectSettings();
  const auto it = settings.find(key);
  return it == settings.end() ? nullptr : it->second;
}

void IO_reset_settings_for_tests() {
  DropObjectSettings();
  gUnits = 1;
  gFactor = 1.0;
  gResolution = 254000;
  gV2transp = 0;
  gAllowDifferent = -1;
  gTechnicalKnockOut = -1;
  gCtQuality = 3;
  gInternalLimitKb = 0;
  gHostImport = 0;
  gImageMemoryBase = 0;
  gImageTrace = 0;
}
