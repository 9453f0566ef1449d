#include "QuorSuite.h"

#include <acqv3/acqv3_proxy.h>
#include <acqv3/quordim.h>
#include <ctconsumer/acq_ct_consumer.h>
#include <lpct/lpct.h>
#include <pdflib/pdflib_start.h>
#include <tiff/tiff_acq.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "QuorColorSettings.h"
#include "QuorKernelSuites.h"
#include "QuorODLSuite.h"
#include "QuorPlugin.h"
#include "QuorPreview.h"
#include "odlquorpdf_utils.h"
#include "odlppdf_utils.h"
#include "xmp_docsuite.h"
#include "pdfext_table.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "compositing/docservices.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "model/control_quor.h"
#include "reuse/qx_messages.h"
#include "model/kpdf.h"
#include "model/objbox.h"
#include "model/quor_docobj.h"
#include "tools/curdoc.h"
#include "document/settings.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/layer.h"
#include "model/ptra.h"
#include "model/tags.h"
#include "tools/dcache.h"
#include "tools/press.h"
#include "tools/seprec.h"
#include "vuro/array_baseclass.h"
#include "vuro/vuro.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

QuorPreviewState& P() { return QuorPreview_State(); }

// The image modules the bridge detects foreign files with, and the consumer that writes CT
// files; each registers once.
bool StartImageModules() {
  return __QX_INITIALIZATION_FUNCTION_QUOR_DB__() && __QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__();
}

// ---- the suite's procedures

ASInt32 ResetJob() {
  QuorPreview_ForgetPlanes();
  uint8_t allowed = 1;
  if (sAINotifierSuite) sAINotifierSuite->Notify("QDQuor_CanResetNotifier", &allowed);
  if (!allowed) return 0;
  P().jobLoaded = false;
  P().jobHeld = false;
  // The current document is reset in full (contents, unused definitions, patterns and inks,
  // paint table, CT list) and the save options go back to their defaults.
  if (P().kernelOpen) DOC_reset_current(KRN_current_document(), 1);
  // No state of any document is the loaded one any more.
  QuorSession_SetNewestMark(0);
  return 1;
}

ASInt32 OpenJob(const char* path) {
  QuorPreview_ForgetPlanes();
  P().jobLoaded = true;
  const ASInt32 result = QuorSuite_OpenJobFile(path);
  if (result > 0) {
    QuorSession_SetNewestMark(QuorSession_NextLoad());
    QuorSession_SetLoadComplete(true);
  }
  return result;
}

// Whether the file begins as a PDF file does.
bool IsPdfFile(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char head[5] = {};
  const bool pdf = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "%PDF-", 5) == 0;
  std::fclose(f);
  return pdf;
}

// The kernel's document, once the kernel holds a job: the empty document the kernel opens with
// (and that a reset leaves) is no job, and has no size, inks or trap layers to report.
OBJ* Job() { return P().kernelOpen && P().jobHeld ? KRN_current_document() : nullptr; }

ASInt32 OpenJobWithModes(const char* path) {
  QuorPreview_ForgetPlanes();
  P().jobLoaded = true;
  return QuorSuite_OpenJobFileWithModes(path);
}

ASInt32 GetJobBounds(QuorDocRect* out) {
  OBJ* doc = Job();
  if (!out || !doc) return 0;
  LWQ_FBox box;
  BOX_get_visual_bbox(&box, doc);
  // Images paint themselves and carry no paint attributes, so a job of images alone has no
  // visual box of attributes: their own extents are what is seen.
  if (!(box.xmin < box.xmax) || !(box.ymin < box.ymax)) BOX_get_bbox(&box, doc);
  if (!(box.xmin < box.xmax) || !(box.ymin < box.ymax)) return 0;
  out->x0 = box.xmin;
  out->x1 = box.xmax;
  out->y0 = box.ymin;
  out->y1 = box.ymax;
  return 1;
}

// Height first, as the page record holds its sizes (millimetres).
ASInt32 GetJobSize(double* height, double* width) {
  OBJ* doc = Job();
  if (!doc || !height || !width) return 0;
  double h = 0, v = 0;
  DOC_get_page_size(doc, &h, &v);
  *height = v;
  *width = h;
  return 1;
}

// The whole name of a separation's ink as the user reads it (a book's ink by its display name).
std::string SeparationInkName(SEP_RECORD* s) {
  INK* ink = s ? (s->own_ink ? s->own_ink : SEP_first_ink(s)) : nullptr;
  if (!ink) return std::string();
  char name[512] = {};
  if (ink->book)
    INK_display_name(ink, name);
  else
    std::snprintf(name, sizeof name, "%s", ink->name);
  return name;
}

ASInt32 GetInks(ASInt32 count, QuorInkRecord* inks) {
  OBJ* doc = Job();
  if (!doc || !inks || count <= 0) return 0;
  // The document's ink data first brought up to date: inks painted since the load are used.
  INKDB_refresh(doc, 0);
  ASInt32 filled = 0;
  for (SEP_RECORD* s : QuorSuite_Separations()) {
    if (filled >= count) break;
    if (!QuorSuite_SeparationListed(s)) continue;
    INK* ink = s->own_ink ? s->own_ink : SEP_first_ink(s);
    if (!ink) continue;
    QuorInkRecord& r = inks[filled++];
    std::memset(&r, 0, sizeof r);
    r.handle = s;
    // A name longer than the record holds is cut so that the records of two inks whose names
    // agree in the part kept still differ (the whole name: GetInkName of the job messages).
    const std::string name = ODLQUORPDF_CutUnique(SeparationInkName(s).c_str(), sizeof r.name - 1);
    std::memcpy(r.name, name.data(), name.size());
    INK_ensure_rgb(ink);
    for (int c = 0; c < 3; ++c) r.rgb[c] = ink->rgb[c];
    r.visible = SEP_in_mask(s, 1);
    r.ruling = static_cast<float>(ink->lineature);
    r.angle = static_cast<float>(ink->angle);
    r.dotShape = ink->dot_shape;
  }
  return filled;
}

ASInt32 SetInkVisibility(ASInt32 count, const QuorInkRecord* inks) {
  if (!Job()) return 0;
  for (SEP_RECORD* s : QuorSuite_Separations()) {
    bool on = false;
    for (ASInt32 i = 0; inks && i < count; ++i)
      if (inks[i].handle == s) on = inks[i].visible != 0;
    SEP_set_mask(s, on ? 255u : 0u);
  }
  return std::max<ASInt32>(count, 0);
}

// The layers of the job's pages that hold traps.
template <class F>
void ForEachTrapLayer(OBJ* doc, F f) {
  for (OBJ* page = OBJ_first_child(doc); page; page = page->next)
    for (OBJ* layer = OBJ_first_child(page); layer; layer = layer->next)
      if (QuorSuite_IsTrapLayer(layer)) f(layer);
}

ASInt32 HasTrapLayer() {
  OBJ* doc = Job();
  if (!doc) return 0;
  bool found = false;
  ForEachTrapLayer(doc, [&](OBJ*) { found = true; });
  return found ? 1 : 0;
}

ASInt32 ShowTrapLayers(ASInt32 show) {
  QuorPreview_ForgetPlanes();
  OBJ* doc = Job();
  if (!doc) return 0;
  ASInt32 set = 0;
  ForEachTrapLayer(doc, [&](OBJ* layer) {
    OBJ_set_visible(layer, show ? 1 : 0);
    set = 1;
  });
  if (set) OBJ_clear_display_cache(doc, 1);
  return set;
}

ASInt32 SetKernelRenderSwitch(ASInt32 value) {
  QuorPreview_ForgetPlanes();
  return SEP_set_mode(value > 0 ? 0 : 1) == 0 ? 1 : 0;
}

ASUInt8 SetScreeningCheckOptions(ASUInt8 angle30, ASUInt8 sameAngles, ASUInt8 rulings, ASUInt8 dotShapes,
                                 ASUInt8 excludeMinDensity, float minDensity, ASUInt8 excludeMaxDensity,
                                 float maxDensity, ASUInt8 excludeMaxLuminance, float maxLuminance, float dimming) {
  if (!P().kernelOpen) return 0;
  auto& s = P().screening;
  s.checks[0] = angle30, s.checks[1] = sameAngles, s.checks[2] = rulings, s.checks[3] = dotShapes;
  s.excludeMinDensity = excludeMinDensity, s.minDensity = minDensity;
  s.excludeMaxDensity = excludeMaxDensity, s.maxDensity = maxDensity;
  s.excludeMaxLuminance = excludeMaxLuminance, s.maxLuminance = maxLuminance;
  s.dimming = dimming;
  return 1;
}

ASInt32 CreateDotGain(double a, double b, double c, double d, double e) {
  if (!P().kernelOpen) return 0;
  return QuorSuite_CreateDotGainCurve(a, b, c, d, e);
}

ASInt32 SyncColorSettings() {
  QuorPreview_ForgetPlanes();
  if (!P().kernelOpen) return 1;
  QuorPlugin_SyncColorSettings();
  return 1;
}

ASInt32 RenderArea(ASInt32 top, ASInt32 bottom, ASInt32 left, ASInt32 right, const QuorDocRect* view,
                   ASUInt32* pixels) {
  return QuorSuite_RenderArea(top, bottom, left, right, view, pixels);
}

ASInt32 MeasureArea(const QuorDocRect* area, ASInt32 single, ASInt32 count, double* values, ASInt32* red,
                    ASInt32* green, ASInt32* blue) {
  return QuorSuite_MeasureGrid(area, single ? 1 : P().gridSize, count, values, red, green, blue, nullptr, nullptr,
                               nullptr);
}

ASInt32 MeasureAreaEx(const QuorDocRect* area, ASInt32 single, ASInt32 count, double* values, double* first,
                      double* second, double* third) {
  return QuorSuite_MeasureGrid(area, single ? 1 : P().gridSize, count, values, nullptr, nullptr, nullptr, first, second,
                               third);
}

ASInt32 MeasureRect(const QuorDocRect* area, double scale, ASInt32 count, double* values) {
  return QuorSuite_MeasureRect(area, scale, count, values);
}

// Setters store only while the kernel is open.
template <class T, class U>
ASInt32 Store(T& field, U value) {
  if (!P().kernelOpen) return 0;
  field = static_cast<T>(value);
  return 1;
}

ASInt32 SetPreviewMode(ASInt32 m) { return Store(P().mode, m); }
// The press values go into the kernel's press settings record.
ASInt32 SetTacMax(double v) { return Store(P().press.tac_limit, v); }
ASInt32 SetFlexoFirstDot(ASInt32 v) { return Store(P().press.first_dot, v); }
ASInt32 SetFlexoTonalJump(double v) { return Store(P().press.first_dot_darkening, v); }
ASInt32 SetFlexoJumpRange(double v) {
  return Store(P().press.darkening_range, std::max(v, P().press.first_dot_darkening));
}
ASInt32 GetInterfaceLevel() { return 5; }
ASInt32 SetFlexoPlateColor(ASInt32 v) { return Store(P().plateColour, v); }

// The plate colours' names are the kernel's own, the ones its flexo plate filter paints.
ASInt32 GetFlexoPlateColorName(ASInt32 index, char* out) {
  if (out) out[0] = '\0';
  const char* name = IQE_plate_colour_name(index);
  if (!out || name == nullptr) return 0;
  std::strcpy(out, name);
  return 1;
}

ASInt32 SetSampleRadius(double r) {
  if (!Store(P().press.deviation_distance, r)) return 0;
  QuorSuite_ScaleSampleOffsets();
  return 1;
}

ASInt32 NewSampleJitter() {
  if (!P().kernelOpen) return 0;
  QuorSuite_NewSampleDirections();
  QuorSuite_ScaleSampleOffsets();
  return 1;
}

ASInt32 GetSampleOffsets(ASInt32 count, double* x, double* y) {
  if (!x || !y || count <= 0 || !P().kernelOpen) return 0;
  // Offset i belongs to the i-th separation of the current separation mode, as the
  // registration-error view shifts it: a technical separation is never shifted.
  PTRA* seps = SEP_list(SEP_get_mode());
  const ASInt32 listed = seps ? ASInt32(PTRA_count(seps)) : 0;
  for (ASInt32 i = 0; i < count; ++i) {
    if (i < listed && QuorSuite_SeparationTechnical(PTRA_get(seps, i))) {
      x[i] = y[i] = 0;
      continue;
    }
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
  QuorSuite_BuildDensityTable(rounded == 1);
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

}  // namespace

int32_t QuorSuite_OpenKernelAndPreview(const char* fontsFolder) {
  QuorPreviewState& p = P();
  if (p.kernelOpen) return 1;
  VelmoraLive_HookDiagnostics();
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
  // The bridge's start also starts the preview support (failures are reported; the kernel then
  // reads the images themselves).
  QUORDIM_register_start();
  ACQV3_init();
  // Native files carry the document's job ticket through the ticket table.
  DOCXMP_set_acquire_suite(&XMPSuite_KernelTable);
  // The kernel's user messages are translated through the plug-in's message catalogues.
  QX_SetTranslateFunction(&QX_TranslateText);
  // The kernel's placed PDF files reach the document information, display images, thumbnails
  // and import of the PDF support through its tables.
  KPDF_set_tables(&_PDFEXT_AcquireSuite, &_PDFIN_AcquireSuite);
  // The ink filter flag is the client's, exchanged at any time: an open keeps it.
  const bool pdf = p.pdfStarted;
  const uint8_t inkFilter = p.inkFilter;
  p = QuorPreviewState();
  p.pdfStarted = pdf;
  p.inkFilter = inkFilter;
  // The press settings record with its own defaults, then the open's offset radius, tonal jump
  // and jump range.
  PRESS_init(&p.press, "__vistrel_press_settings");
  p.hasPress = true;
  p.press.deviation_distance = 0.2;
  p.press.first_dot_darkening = 10;
  p.press.darkening_range = std::max(10.0, 50.0);
  QuorSuite_BuildDensityTable(false);
  QuorSuite_ResetSampleDirections();
  p.kernelOpen = true;
  for (int i = 0; i < 256; ++i) p.dotGain[i] = static_cast<uint8_t>(i);
  QuorSuite_CreateDotGainCurve(0, 0, 0, 0, 0);
  // Technical inks are separations of their own in the previews.
  IO_set_technical_separations(1);
  IO_set_ct_quality(p.imageQuality);
  return 1;
}

bool QuorSuite_KernelOpen() { return P().kernelOpen; }

void QuorSuite_SetJobHeld() {
  if (P().kernelOpen) P().jobHeld = true;
}

void QuorSuite_CloseKernel() {
  QuorPreview_ForgetPlanes();
  if (P().kernelOpen) {
    ACQV3_clean_cache();
    IO_kernel_close();
    QX_SetTranslateFunction(nullptr);
  }
  if (P().pdfStarted) PDFLIB_Terminate();
  P() = QuorPreviewState();
}

namespace {

// The page of a PDF file the next job open reads, and the number of pages of the file the
// last one read (0 for a native job).
int32_t gJobPage = 1;
int32_t gJobPageCount = 0;
double gJobResolution = 0;  // pixels per millimetre the job is shown at, 0 for none
// The last job open failed on errors the PDF import reported while it read the page to its end.
bool gPageBuiltDespiteErrors = false;

// A PDF job prints on the four process plates whether or not its page uses them, as a host
// document's job does: they are its first separations, in the order C, M, Y, K (empty ones
// included), and the job's other inks follow in their own order. Opaque inks at the head of
// the table (a white printed first) keep their place before them, as the ink table's own sort
// keeps them.
void ProcessPlatesFirst() {
  if (!INKDB_table()) return;
  INKDB_for_process_inks(nullptr);
  INK* process[4] = {INKDB_process_ink("C"), INKDB_process_ink("M"), INKDB_process_ink("Y"), INKDB_process_ink("K")};
  INK* after = nullptr;
  for (int i = 0; i < INKDB_count(); ++i) {
    INK* ink = INKDB_get(i);
    if (!ink || !INK_is_opaque(ink) || std::find(std::begin(process), std::end(process), ink) != std::end(process))
      break;
    after = ink;
  }
  for (INK* ink : process) {
    if (!ink) continue;
    if (after)
      INKDB_place_after(after, ink);
    else
      INKDB_move_to_front(ink);
    after = ink;
  }
  SEP_rebuild();
}

int32_t SendKernelError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int32_t r = QX_VMessageError(format, arguments);
  va_end(arguments);
  return r;
}

// Tells why a job did not open, as the kernel's error, so that the message record (slot 21)
// holds the reason: the file itself (missing, unreadable, empty, of another kind), else the PDF
// library's error of the opening, else the first error of the load. The text is the message's
// whole format (a '%' doubled), since the record keeps formats.
void ReportOpenFailure(const char* path, bool triedPdf) {
  std::string why;
  struct stat st {};
  if (::stat(path, &st) != 0) {
    why = std::string("The file can not be read: ") + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    why = "The file is a folder";
  } else if (st.st_size == 0) {
    why = "The file is empty";
  } else if (!triedPdf) {
    why = "The file is neither a native job nor a PDF file";
  } else if (*ODLPPDF_LastOpenFailure()) {
    why = ODLPPDF_LastOpenFailure();
  } else if (*KRN_first_error_text()) {
    why = KRN_first_error_text();
  } else {
    return;
  }
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  std::string format;
  for (char c : why) format += c == '%' ? std::string("%%") : std::string(1, c);
  SendKernelError(format.c_str());
}

}  // namespace

int32_t QuorSuite_SetJobPage(int32_t page) {
  QuorPreview_ForgetPlanes();
  if (page < 1) return 0;
  gJobPage = page;
  return 1;
}
int32_t QuorSuite_GetJobPage() { return gJobPage; }
int32_t QuorSuite_GetJobPageCount() { return gJobPageCount; }
int32_t QuorSuite_SetJobResolution(double pixelsPerMm) {
  if (!std::isfinite(pixelsPerMm) || pixelsPerMm < 0) return 0;
  gJobResolution = pixelsPerMm;
  return 1;
}

int32_t QuorSuite_GetLastMessageText(char* out) {
  if (out) QuorPlugin_GetLastKernelMessageText(out);
  return 1;
}
int32_t QuorSuite_GetInkName(void* handle, char* out, int32_t size) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  if (!Job() || !handle) return 0;
  for (SEP_RECORD* s : QuorSuite_Separations()) {
    if (s != handle) continue;
    const std::string name = SeparationInkName(s);
    size_t n = std::min(name.size(), size_t(size) - 1);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
    return 1;
  }
  return 0;
}

int32_t QuorSuite_IsPageBuiltDespiteErrors() { return gPageBuiltDespiteErrors ? 1 : 0; }
int32_t QuorSuite_GetJobErrorCount() {
  int32_t unlisted = 0;
  const int32_t listed = QuorPlugin_GetKernelErrorTextCount(&unlisted);
  return listed + (unlisted > 0 ? 1 : 0);
}
int32_t QuorSuite_GetJobError(int32_t index, char* out) {
  int32_t unlisted = 0;
  const int32_t listed = QuorPlugin_GetKernelErrorTextCount(&unlisted);
  if (out) out[0] = '\0';
  if (index >= 0 && index < listed) {
    if (out) std::snprintf(out, 1024, "%s", QuorPlugin_GetKernelErrorText(index));
    return 1;
  }
  if (index == listed && unlisted > 0) {
    if (out) std::snprintf(out, 1024, "%d more error%s of other texts", unlisted, unlisted == 1 ? "" : "s");
    return 1;
  }
  return 0;
}
int32_t QuorSuite_GetFontSubstitutionCount() { return KRN_font_substitution_count(); }
int32_t QuorSuite_GetFontSubstitution(int32_t index, char* out) {
  const char* text = KRN_font_substitution(index);
  if (out) std::snprintf(out, 1024, "%s", text ? text : "");
  return text ? 1 : 0;
}

namespace {
// A native document read as a job: its ink sections read as those of version 400 and later,
// whatever the file's version; the switch is given back however the read ends.
int32_t ReadJobDocument(const char* path) {
  struct JobRead {
    int was = GRS_set_reading_job_file(1);
    ~JobRead() { GRS_set_reading_job_file(was); }
  } job;
  return GRS_read_document_file(path);
}
}  // namespace

int32_t QuorSuite_OpenJobFile(const char* path) {
  if (!path || !*path) return 0;
  gJobPageCount = 0;
  gPageBuiltDespiteErrors = false;
  QuorPreviewState& p = P();
  // A new open replaces the job: until it succeeds (or holds a page drawn despite its errors)
  // the kernel holds none, so that a failed open after a good one reports no size or inks of a
  // job that is not there.
  p.jobHeld = false;
  p.selectionCount = 0;
  p.dimming = 1;
  int32_t result = 0;
  bool triedPdf = false;
  const int type = p.kernelOpen ? IO_get_file_type(path) : 0;
  KRN_clear_first_error_text();
  KRN_clear_font_substitutions();
  ODLPPDF_ClearOpenFailure();
  if (type == 2) {
    IO_init_load_options();
    const int ignore = 2;
    IO_set_load_option("QUOR_IGNORE_MISSING_IMAGES", kIO_Integer, &ignore);
    QuorPlugin_ResetKernelMessages();
    result = ReadJobDocument(path);
  } else if (p.kernelOpen && p.pdfStarted && (type == 17 || IsPdfFile(path))) {
    // One page of a PDF through the PDF import into the document builder: the page the job
    // shows (its physical number), so that a long file costs no more than its one page.
    QuorPlugin_ResetKernelMessages();
    triedPdf = true;
    ODLQUORPDF_ResetJobPageCount();
    VURO_Object* options = VURO_New(VURO_DictClass());
    if (options) {
      const int32_t page = gJobPage;
      const int32_t physical = 1;
      VURO_DiPutStringKey(options, &page, kVURO_Integer, "PDF_PAGE");
      VURO_DiPutStringKey(options, &physical, kVURO_Boolean, "PDF_PHYSICALPAGESELECTION");
      ODLQUORPDF_SetShownResolution(gJobResolution * 25.4);
      result = ODLQUORPDF_ImportFile(path, options);
      ODLQUORPDF_SetShownResolution(0);
      VURO_Destruct(options);
    }
    gJobPageCount = ODLQUORPDF_JobPageCount();
    // A page past the file's end makes no job.
    if (result > 0 && gJobPageCount > 0 && gJobPage > gJobPageCount) result = 0;
    // Errors the import reported while it read the page to its end (an element it could not
    // read and left out, a damaged font encoding) fail the open, yet the page holds everything
    // else: the job is kept for a host that shows what could be drawn and names the errors.
    gPageBuiltDespiteErrors = result == 0 && ODLQUORPDF_LastRunCompleted() && gJobPageCount > 0 &&
                              gJobPage <= gJobPageCount && KRN_current_document();
  }
  if (result <= 0 && p.kernelOpen) {
    // A file no reader took has nothing of an earlier open in the record either.
    if (!triedPdf && type != 2) QuorPlugin_ResetKernelMessages();
    ReportOpenFailure(path, triedPdf || type == 2);
  }
  if (result > 0) {
    int32_t errors = 0, warnings = 0;
    QuorPlugin_GetKernelMessageCounts(&errors, &warnings);
    result = (errors || warnings) ? 2 : 1;
    if (type != 2) ProcessPlatesFirst();
  } else if (gPageBuiltDespiteErrors) {
    ProcessPlatesFirst();
  }
  if (result > 0 || gPageBuiltDespiteErrors) p.jobHeld = true;
  QuorSuite_ResetSampleDirections();
  std::fill(std::begin(p.lastMatrix), std::end(p.lastMatrix), 0.0);
  return result;
}

int32_t QuorSuite_OpenJobFileWithModes(const char* path) {
  if (!path || !*path) return 0;
  if (!P().kernelOpen) return 0;
  if (OBJ* doc = KRN_current_document()) {
    // Loaded objects go into the job's first layer.
    if (OBJ* page = OBJ_first_child(doc))
      if (OBJ* layer = OBJ_first_child(page)) LAYER_make_current(layer);
  }
  IO_init_load_options();
  const int ignore = 2, objMode = 2, pdbMode = 1, layerMode = 1, jobName = 0;
  IO_set_load_option("QUOR_IGNORE_MISSING_IMAGES", kIO_Integer, &ignore);
  IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &objMode);
  IO_set_load_option("QUOR_PDB_MODE", kIO_Integer, &pdbMode);
  IO_set_load_option("QUOR_LAYER_MODE", kIO_Integer, &layerMode);
  IO_set_load_option("QUOR_SETJOBNAME", kIO_Integer, &jobName);
  QuorPlugin_ResetKernelMessages();
  int32_t result = ReadJobDocument(path);
  if (result <= 0) return result;
  P().jobHeld = true;
  int32_t errors = 0, warnings = 0;
  QuorPlugin_GetKernelMessageCounts(&errors, &warnings);
  return (errors || warnings) ? 2 : 1;
}

// 1 when the job was written, 0 when nothing was (no kernel, no path, or the writer failed):
// a caller that keeps a job in a file must know when it is not there.
int32_t QuorSuite_SaveJobAsGRS(const char* path) {
  if (!P().kernelOpen || !path || !*path) return 0;
  GRS_reset_write_options();
  const int version = 400;
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  return GRS_write_file(path, nullptr) > 0 ? 1 : 0;
}

void QuorSuite_FillProcedures(QuorSuite* s) {
  *s = QuorSuite{};
  s->ResetJob = &ResetJob;
  s->OpenJob = &OpenJob;
  s->OpenJobWithModes = &OpenJobWithModes;
  s->RenderArea = &RenderArea;
  s->SetPreviewMode = &SetPreviewMode;
  s->MeasureArea = &MeasureArea;
  s->MeasureRect = &MeasureRect;
  s->SaveJobAsGRS = &QuorSuite_SaveJobAsGRS;
  s->GetJobSize = &GetJobSize;
  s->GetInks = &GetInks;
  s->SetInkVisibility = &SetInkVisibility;
  s->SetTacMax = &SetTacMax;
  s->SetFlexoFirstDot = &SetFlexoFirstDot;
  s->SetFlexoTonalJump = &SetFlexoTonalJump;
  s->SetFlexoJumpRange = &SetFlexoJumpRange;
  s->GetInterfaceLevel = &GetInterfaceLevel;
  s->SetFlexoPlateColor = &SetFlexoPlateColor;
  s->GetFlexoPlateColorName = &GetFlexoPlateColorName;
  s->SetSampleRadius = &SetSampleRadius;
  s->NewSampleJitter = &NewSampleJitter;
  s->GetSampleOffsets = &GetSampleOffsets;
  s->GetLastMessage = &GetLastMessage;
  s->GetJobBounds = &GetJobBounds;
  s->HasTrapLayer = &HasTrapLayer;
  s->ShowTrapLayers = &ShowTrapLayers;
  s->SetImageQuality = &SetImageQuality;
  s->SetRoundedDensities = &SetRoundedDensities;
  s->SetHighlightDimming = &SetHighlightDimming;
  s->SetAntialiasingMode = &SetAntialiasingMode;
  s->SetInkSelection = &SetInkSelection;
  s->SetKernelRenderSwitch = &SetKernelRenderSwitch;
  s->StartKernel = &StartKernel;
  s->IsJobLoaded = &IsJobLoaded;
  s->Reserved33 = &Reserved33;
  s->SetHighlightTransparency = &SetHighlightTransparency;
  s->SetHighlightOverprint = &SetHighlightOverprint;
  s->SetHighlightScreeningConflicts = &SetHighlightScreeningConflicts;
  s->SetHighlightColor = &SetHighlightColor;
  s->GetHighlightColor = &GetHighlightColor;
  s->GetHighlightDimming = &GetHighlightDimming;
  s->SetScreeningCheckOptions = &SetScreeningCheckOptions;
  s->CreateDotGain = &CreateDotGain;
  s->SetStoredValueD = &SetStoredValueD;
  s->SyncColorSettings = &SyncColorSettings;
  s->HasCmsResources = &HasCmsResources;
  s->ExchangeInkFilterFlag = &ExchangeInkFilterFlag;
  s->MeasureAreaEx = &MeasureAreaEx;
  s->SetHighlightTraps = &SetHighlightTraps;
  s->IsKernelStarted = &IsKernelStarted;
}

QuorSuiteImp::QuorSuiteImp(SPPluginRef plugin) : plugin_(plugin) {
  if (!sSPBlocksSuite || !sSPSuitesSuite) return;
  void* block = nullptr;
  if (sSPBlocksSuite->AllocateBlock(sizeof(QuorSuite), "QuorSuite", &block) || !block) return;
  QuorSuite_FillProcedures(static_cast<QuorSuite*>(block));
  block_ = static_cast<QuorSuite*>(block);
  published_ =
      sSPSuitesSuite->AddSuite(nullptr, plugin_, kQDQuorSuite, kQDQuorSuiteVersion, 1, block_, &suiteRef_) == kNoErr;
}

// The suite's procedures under the object's names.
ASInt32 QuorSuiteImp::ResetJob() { return ::ResetJob(); }
ASInt32 QuorSuiteImp::OpenJob(const char* path) { return ::OpenJob(path); }
ASInt32 QuorSuiteImp::RenderArea(ASInt32 top, ASInt32 bottom, ASInt32 left, ASInt32 right, const QuorDocRect* view,
                                 ASUInt32* pixels) {
  return ::RenderArea(top, bottom, left, right, view, pixels);
}
ASInt32 QuorSuiteImp::GetJobSize(double* height, double* width) { return ::GetJobSize(height, width); }
ASInt32 QuorSuiteImp::GetJobBounds(QuorDocRect* out) { return ::GetJobBounds(out); }
ASInt32 QuorSuiteImp::GetInks(ASInt32 count, QuorInkRecord* inks) { return ::GetInks(count, inks); }
ASInt32 QuorSuiteImp::HasTrapLayer() { return ::HasTrapLayer(); }
ASInt32 QuorSuiteImp::SyncColorSettings() { return ::SyncColorSettings(); }
ASUInt8 QuorSuiteImp::ExchangeInkFilterFlag(ASUInt8 flag) { return ::ExchangeInkFilterFlag(flag); }

std::unique_ptr<QuorSuiteImp> QuorSuite_Publish(SPPluginRef plugin) {
  // The block the publisher hands over stays with the host when the publisher goes.
  auto imp = std::make_unique<QuorSuiteImp>(plugin);
  // The pages of a job file beside it: which page a job open reads, and how many the file has.
  void* block = nullptr;
  if (sSPBlocksSuite && sSPSuitesSuite &&
      !sSPBlocksSuite->AllocateBlock(sizeof(QuorJobPagesSuite), "QuorJobPagesSuite", &block) && block) {
    auto* pages = static_cast<QuorJobPagesSuite*>(block);
    pages->SetJobPage = &QuorSuite_SetJobPage;
    pages->GetJobPage = &QuorSuite_GetJobPage;
    pages->GetJobPageCount = &QuorSuite_GetJobPageCount;
    pages->SetJobResolution = &QuorSuite_SetJobResolution;
    pages->RenderAreaRows = &QuorSuite_RenderAreaRows;
    SPSuiteRef ref = nullptr;
    sSPSuitesSuite->AddSuite(nullptr, plugin, kQDQuorJobPagesSuite, kQDQuorJobPagesSuiteVersion, 1, block, &ref);
  }
  // And what the user is told of the last job open, as finished texts.
  block = nullptr;
  if (sSPBlocksSuite && sSPSuitesSuite &&
      !sSPBlocksSuite->AllocateBlock(sizeof(QuorJobMessagesSuite), "QuorJobMessagesSuite", &block) && block) {
    auto* messages = static_cast<QuorJobMessagesSuite*>(block);
    messages->GetLastMessageText = &QuorSuite_GetLastMessageText;
    messages->GetFontSubstitutionCount = &QuorSuite_GetFontSubstitutionCount;
    messages->GetFontSubstitution = &QuorSuite_GetFontSubstitution;
    messages->IsPageBuiltDespiteErrors = &QuorSuite_IsPageBuiltDespiteErrors;
    messages->GetJobErrorCount = &QuorSuite_GetJobErrorCount;
    messages->GetJobError = &QuorSuite_GetJobError;
    messages->GetInkName = &QuorSuite_GetInkName;
    SPSuiteRef ref = nullptr;
    sSPSuitesSuite->AddSuite(nullptr, plugin, kQDQuorJobMessagesSuite, kQDQuorJobMessagesSuiteVersion, 1, block, &ref);
  }
  return imp;
}
