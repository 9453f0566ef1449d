#include "QuorSuite.h"

#include <acqv3/acqv3_proxy.h>
#include <acqv3/quordim.h>
#include <ctconsumer/acq_ct_consumer.h>
#include <lpct/lpct.h>
#include <pdflib/pdflib_start.h>
#include <tiff/tiff_acq.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QuorKernelSuites.h"
#include "QuorPlugin.h"
#include "document/grswrite.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "model/objbox.h"
#include "model/quor_docobj.h"
#include "tools/curdoc.h"
#include "document/settings.h"
#include "zrw_suites.h"

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// The preview state: one per process, shared by every client of the suite.
struct Preview {
  bool kernelOpen = false;
  bool pdfStarted = false;
  bool jobLoaded = false;
  int32_t mode = 0;
  int32_t imageQuality = 4;  // the kernel's continuous-tone quality level of the renders
  // The press settings the previews read.
  int32_t firstDot = 1;
  double tacMax = 270;
  double tonalJump = 10;
  double jumpRange = 50;
  double offsetRadius = 0.2;
  int32_t plateColour = 0;
  int32_t highlightTransparency = 0, highlightOverprint = 0, highlightScreening = 0, highlightTraps = 0;
  double dimming = 1;
  int32_t selectionCount = 0;
  void* selection[64] = {};
  int32_t antialiasing = 0;
  double highlight[3] = {1, 0, 0};
  int32_t gridSize = 25;
  double density[256] = {};
  double directions[32][2] = {};
  double offsets[32][2] = {};
  uint8_t inkFilter = 0;
  double storedValue = 1;
};

Preview& P() {
  static Preview state;
  return state;
}

const char* const kPlateColours[] = {"Cyrel Red", "Cyrel Blue", "Olive Green", "Safron Yellow",
                                     "High Contrast Blue&White"};

void ScaleSampleOffsets() {
  const double half = P().offsetRadius / 2;
  for (int i = 0; i < 32; ++i) {
    P().offsets[i][0] = P().directions[i][0] * half;
    P().offsets[i][1] = P().directions[i][1] * half;
  }
}

void NewSampleDirections() {
  // Angles over the 15-bit range of the generator the directions were made for, whatever
  // range this C library's generator has.
  for (auto& d : P().directions) {
    const double angle = static_cast<double>(std::rand() % 32768) * 2 * M_PI / 32767;
    d[0] = std::cos(angle);
    d[1] = std::sin(angle);
  }
}

// Fixed directions, so that every job starts with the same offsets.
void ResetSampleDirections() {
  std::srand(0);
  NewSampleDirections();
  const double angles[] = {0.7853981633974483, 2.6179938779915943, 5.2359877559828885};
  P().directions[0][0] = P().directions[0][1] = 0;
  for (int i = 0; i < 3; ++i) {
    P().directions[i + 1][0] = std::cos(angles[i]);
    P().directions[i + 1][1] = std::sin(angles[i]);
  }
  ScaleSampleOffsets();
}

void BuildDensityTable(bool rounded) {
  for (int i = 0; i < 256; ++i) {
    const double exact = i / 255.0 * 100;
    double v = exact;
    if (rounded) {
      v = std::nearbyint(exact);
      if (v == 0 && exact > 0.00001) v = 1;
      if (v == 100 && exact < 99.9999) v = 99;
    }
    P().density[i] = v;
  }
}

// The image modules the bridge detects foreign files with, and the consumer that writes CT
// files; each registers once.
bool StartImageModules() {
  return __QX_INITIALIZATION_FUNCTION_QUOR_DB__() && __QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__();
}

// ---- the suite's procedures

ASInt32 ResetJob() {
  uint8_t allowed = 1;
  if (sAINotifierSuite) sAINotifierSuite->Notify("QDQuor_CanResetNotifier", &allowed);
  if (!allowed) return 0;
  P().jobLoaded = false;
  // The current document is reset in full (contents, unused definitions, patterns and inks,
  // paint table, CT list) and the save options go back to their defaults.
  if (P().kernelOpen) DOC_reset_current(KRN_current_document(), 1);
  return 1;
}

ASInt32 OpenJob(const char* path) {
  P().jobLoaded = true;
  return QuorSuite_OpenJobFile(path);
}

ASInt32 GetJobBounds(QuorDocRect* out) {
  OBJ* doc = P().kernelOpen ? KRN_current_document() : nullptr;
  if (!out || !doc) return 0;
  LWQ_FBox box;
  BOX_get_visual_bbox(&box, doc);
  // Images paint themselves and carry no paint attributes, so a job of images alone has no
  // visual box of attributes: their own extents are what is seen.
  if (!(box.xmin < box.xmax) || !(box.ymin < box.ymax)) BOX_get_bbox(&box, doc);
  if (!(box.xmin < box.xmax) || !(box.ymin < box.ymax)) return 0;
  out->x0 = box.xmin * kPointsPerMm;
  out->x1 = box.xmax * kPointsPerMm;
  out->y0 = box.ymin * kPointsPerMm;
  out->y1 = box.ymax * kPointsPerMm;
  return 1;
}

// Setters store only while the kernel is open.
template <class T, class U>
ASInt32 Store(T& field, U value) {
  if (!P().kernelOpen) return 0;
  field = static_cast<T>(value);
  return 1;
}

ASInt32 SetPreviewMode(ASInt32 m) { return Store(P().mode, m); }
ASInt32 SetTacMax(double v) { return Store(P().tacMax, v); }
ASInt32 SetFlexoFirstDot(ASInt32 v) { return Store(P().firstDot, v); }
ASInt32 SetFlexoTonalJump(double v) { return Store(P().tonalJump, v); }
ASInt32 SetFlexoJumpRange(double v) { return Store(P().jumpRange, std::max(v, P().tonalJump)); }
ASInt32 GetInterfaceLevel() { return 5; }
ASInt32 SetFlexoPlateColor(ASInt32 v) { return Store(P().plateColour, v); }

ASInt32 GetFlexoPlateColorName(ASInt32 index, char* out) {
  if (out) out[0] = '\0';
  if (!out || index < 0 || index > 4) return 0;
  std::strcpy(out, kPlateColours[index]);
  return 1;
}

ASInt32 SetSampleRadius(double r) {
  if (!Store(P().offsetRadius, r)) return 0;
  ScaleSampleOffsets();
  return 1;
}

ASInt32 NewSampleJitter() {
  if (!P().kernelOpen) return 0;
  NewSampleDirections();
  ScaleSampleOffsets();
  return 1;
}

ASInt32 GetSampleOffsets(ASInt32 count, double* x, double* y) {
  if (!x || !y || count <= 0 || !P().kernelOpen) return 0;
  for (ASInt32 i = 0; i < count; ++i) {
    x[i] = P().offsets[i % 32][0];
    y[i] = P().offsets[i % 32][1];
  }
  return count;
}

ASInt32 GetLastMessage(char* out) {
  if (out) QuorPlugin_GetLastKernelMessage(out);
  return 1;
}

ASInt32 SetImageQuality(ASInt32 q) {
  const int level = q == 0 ? 2 : q == 2 ? 5 : 4;
  return Store(P().imageQuality, level);
}

ASInt32 SetRoundedDensities(ASInt32 rounded) {
  if (!P().kernelOpen) return 0;
  BuildDensityTable(rounded == 1);
  return 1;
}

ASInt32 SetHighlightDimming(double f) { return Store(P().dimming, std::clamp(f, 0.0, 1.0)); }
ASInt32 SetAntialiasingMode(ASInt32 n) { return Store(P().antialiasing, n); }

ASInt32 SetInkSelection(ASInt32 count, const QuorInkRecord* inks) {
  if (!P().kernelOpen) return 0;
  P().selectionCount = 0;
  if (!inks || count <= 0) return 1;
  for (ASInt32 i = 0; i < count && P().selectionCount < 64; ++i) P().selection[P().selectionCount++] = inks[i].handle;
  return 1;
}

ASInt32 StartKernel() { return QuorPlugin_StartKernel(); }
ASInt32 IsJobLoaded() { return P().jobLoaded ? 1 : 0; }
ASInt32 Reserved33() { return 0; }
ASInt32 SetHighlightTransparency(ASInt32 on) { return Store(P().highlightTransparency, on); }
ASInt32 SetHighlightOverprint(ASInt32 on) { return Store(P().highlightOverprint, on); }
ASInt32 SetHighlightScreeningConflicts(ASInt32 on) { return Store(P().highlightScreening, on); }
ASInt32 SetHighlightTraps(ASInt32 on) { return Store(P().highlightTraps, on); }

ASInt32 SetHighlightColor(double r, double g, double b) {
  if (!P().kernelOpen) return 0;
  P().highlight[0] = r, P().highlight[1] = g, P().highlight[2] = b;
  return 1;
}

ASInt32 GetHighlightColor(double* r, double* g, double* b) {
  if (!P().kernelOpen) return 0;
  if (r) *r = P().highlight[0];
  if (g) *g = P().highlight[1];
  if (b) *b = P().highlight[2];
  return 1;
}

double GetHighlightDimming() { return P().kernelOpen ? P().dimming : 0; }
ASUInt8 SetStoredValueD(double v) { return static_cast<ASUInt8>(Store(P().storedValue, v)); }
ASInt32 HasCmsResources() { return QuorPlugin_HasCmsResources() ? 1 : 0; }

ASUInt8 ExchangeInkFilterFlag(ASUInt8 flag) {
  const ASUInt8 previous = P().inkFilter;
  P().inkFilter = flag;
  return previous;
}

ASInt32 IsKernelStarted() { return QuorPlugin_IsKernelStarted() ? 1 : 0; }

// The rendering, measuring and ink procedures need the kernel's renderer and separation
// previews, which this build does not have: they answer as with no job.
template <class R, class... A>
R NotInThisBuild(A...) {
  return R();
}

}  // namespace

int32_t QuorSuite_OpenKernelAndPreview(const char* fontsFolder) {
  Preview& p = P();
  if (p.kernelOpen) return 1;
  // Only PDF jobs need the PDF library, and this plug-in opens none: a library that cannot
  // start (its resource folders missing) is logged and the kernel opens without it, so that
  // native jobs, placed images and the cloud client keep working.
  if (!p.pdfStarted) {
    if (const char* failure = PDFLIB_Start())
      QuorPlugin_DiagLog(failure, "ERROR", false);
    else
      p.pdfStarted = true;
  }
  const char* cms = std::getenv("QX_DATA_CMS_V010");
  if (!IO_kernel_open(cms, fontsFolder)) return 0;
  // The kernel reads foreign raster files through the acquisition bridge, which installs itself
  // in the kernel's CT file manager here.
  if (!StartImageModules()) {
    IO_kernel_close();
    return 0;
  }
  ACQV3_init();
  // Previews of placed images through the display-image manager (failures are reported; the
  // kernel then reads the images themselves).
  QUORDIM::Initialize();
  const bool pdf = p.pdfStarted;
  p = Preview();
  p.pdfStarted = pdf;
  BuildDensityTable(false);
  ResetSampleDirections();
  p.kernelOpen = true;
  // Technical inks are separations of their own in the previews.
  IO_set_technical_separations(1);
  IO_set_ct_quality(p.imageQuality);
  return 1;
}

bool QuorSuite_KernelOpen() { return P().kernelOpen; }

void QuorSuite_CloseKernel() {
  if (P().kernelOpen) {
    ACQV3_clean_cache();
    IO_kernel_close();
  }
  if (P().pdfStarted) PDFLIB_Terminate();
  P() = Preview();
}

int32_t QuorSuite_OpenJobFile(const char* path) {
  if (!path || !*path) return 0;
  Preview& p = P();
  p.selectionCount = 0;
  p.dimming = 1;
  int32_t result = 0;
  if (p.kernelOpen && IO_get_file_type(path) == 2) {
    IO_init_load_options();
    const int ignore = 2;
    IO_set_load_option("QUOR_IGNORE_MISSING_IMAGES", kIO_Integer, &ignore);
    QuorPlugin_ResetKernelMessages();
    result = GRS_read_document_file(path);
  }
  if (result > 0) {
    int32_t errors = 0, warnings = 0;
    QuorPlugin_GetKernelMessageCounts(&errors, &warnings);
    result = (errors || warnings) ? 2 : 1;
  }
  ResetSampleDirections();
  return result;
}

int32_t QuorSuite_SaveJobAsGRS(const char* path) {
  if (!P().kernelOpen || !path || !*path) return 1;
  GRS_reset_write_options();
  const int version = 400;
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  GRS_write_file(path, nullptr);
  return 1;
}

bool QuorSuite_Publish(SPPluginRef plugin) {
  if (!sSPBlocksSuite || !sSPSuitesSuite) return false;
  void* block = nullptr;
  if (sSPBlocksSuite->AllocateBlock(sizeof(QuorSuite), "QuorSuite", &block) || !block) return false;
  QuorSuite s{};
  s.ResetJob = &ResetJob;
  s.OpenJob = &OpenJob;
  s.OpenJobWithModes = &NotInThisBuild;
  s.RenderArea = &NotInThisBuild;
  s.SetPreviewMode = &SetPreviewMode;
  s.MeasureArea = &NotInThisBuild;
  s.MeasureRect = &NotInThisBuild;
  s.SaveJobAsGRS = &QuorSuite_SaveJobAsGRS;
  s.GetJobSize = &NotInThisBuild;
  s.GetInks = &NotInThisBuild;
  s.SetInkVisibility = &NotInThisBuild;
  s.SetTacMax = &SetTacMax;
  s.SetFlexoFirstDot = &SetFlexoFirstDot;
  s.SetFlexoTonalJump = &SetFlexoTonalJump;
  s.SetFlexoJumpRange = &SetFlexoJumpRange;
  s.GetInterfaceLevel = &GetInterfaceLevel;
  s.SetFlexoPlateColor = &SetFlexoPlateColor;
  s.GetFlexoPlateColorName = &GetFlexoPlateColorName;
  s.SetSampleRadius = &SetSampleRadius;
  s.NewSampleJitter = &NewSampleJitter;
  s.GetSampleOffsets = &GetSampleOffsets;
  s.GetLastMessage = &GetLastMessage;
  s.GetJobBounds = &GetJobBounds;
  s.HasTrapLayer = &NotInThisBuild;
  s.ShowTrapLayers = &NotInThisBuild;
  s.SetImageQuality = &SetImageQuality;
  s.SetRoundedDensities = &SetRoundedDensities;
  s.SetHighlightDimming = &SetHighlightDimming;
  s.SetAntialiasingMode = &SetAntialiasingMode;
  s.SetInkSelection = &SetInkSelection;
  s.SetKernelRenderSwitch = &NotInThisBuild;
  s.StartKernel = &StartKernel;
  s.IsJobLoaded = &IsJobLoaded;
  s.Reserved33 = &Reserved33;
  s.SetHighlightTransparency = &SetHighlightTransparency;
  s.SetHighlightOverprint = &SetHighlightOverprint;
  s.SetHighlightScreeningConflicts = &SetHighlightScreeningConflicts;
  s.SetHighlightColor = &SetHighlightColor;
  s.GetHighlightColor = &GetHighlightColor;
  s.GetHighlightDimming = &GetHighlightDimming;
  s.SetScreeningCheckOptions = &NotInThisBuild;
  s.CreateDotGain = &NotInThisBuild;
  s.SetStoredValueD = &SetStoredValueD;
  s.SyncColorSettings = &NotInThisBuild;
  s.HasCmsResources = &HasCmsResources;
  s.ExchangeInkFilterFlag = &ExchangeInkFilterFlag;
  s.MeasureAreaEx = &NotInThisBuild;
  s.SetHighlightTraps = &SetHighlightTraps;
  s.IsKernelStarted = &IsKernelStarted;
  std::memcpy(block, &s, sizeof s);
  return sSPSuitesSuite->AddSuite(nullptr, plugin, kQDQuorSuite, kQDQuorSuiteVersion, 1, block, nullptr) == kNoErr;
}
