/*
 * Chooses, makes and reads display images for the kernel, which calls in through a table of three
 * functions that Initialize installs. A preview request fills a proxy with tickets for the file
 * and its display images, picks a ticket index, then reads that ticket through an acquisition pipe
 * into an ICT_Image, reduced if it is too fine. The other two entries judge an image already held
 * and shrink one in memory. Initialize must have succeeded first, because the detector, the
 * manager and its configuration are module globals. Library exceptions in these paths are caught
 * and reported, and the kernel sees a failure value.
 */
#include "acqv3/quordim.h"

#include <acquire/acq_transfer.h>
#include <acqv3/acqv3_proxy.h>
#include <acqv3/quorftd.h>
#include <ctd/ctd_acq.h>
#include <dcs/dcs.h>
#include <dim/dim_core.h>
#include <dim/dim_twrap.h>
#include <eps/eps_ftd.h>
#include <ftd/ftd_core.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_exceptions.h>
#include <iobase/iob_module.h>
#include <jpeg/jfif_acq.h>
#include <lpct/lpct.h>
#include <pdf/pdf_ftd_context.h>
#include <psd/psd_acq.h>
#include <tiff/tiff_acq.h>

#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_turl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/ict.h"
#include "geometry/prevred.h"
#include "model/control_quor.h"
#include "model/ctdef.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "reuse/lwq_messages.h"
#include "reuse/reuse_msg.h"
#include "vuro/control_baseclass.h"

namespace {

// ---- Module state --------------------------------------------------------------------------

bool gInitialised = false;
// Nonzero adds the file name, planes, size and kilobytes to the timing entry that
// ExtractPreviewImage closes.
int gDebug = 0;
// Both pointers stay null until Initialize has made them; the functions that use them test
// gInitialised first and return -1 without it.
std::unique_ptr<FTD_TCore> gDetector;
std::unique_ptr<DIM_TCore> gManager;
QX_TDict gConfiguration, gManagerConfiguration;

// ---- Timing log ----------------------------------------------------------------------------

constexpr int kLogStack = 100;
struct LogEntry {
  std::string name;
  std::chrono::steady_clock::time_point start;
};
// Entries 0 to depth - 1 of the stack are open. beyond grows only while depth stands at kLogStack,
// so the innermost open entries are the uncounted ones and must be ended first.
struct Log {
  bool read = false;
  bool to_messages = false;
  std::FILE* file = nullptr;
  LogEntry stack[kLogStack];
  int depth = 0;
  int beyond = 0;  // entries begun while the stack was full
};
Log& TheLog() {
  static Log log;
  return log;
}

// Opens the log on first use: false when there is none.
bool LogOpen() {
  Log& l = TheLog();
  // The flag is set before the variable is looked at, so the environment is read once: an unset
  // variable or a file that cannot be opened means no log until LogRestart.
  if (!l.read) {
    l.read = true;
    const char* where = std::getenv("QUORDIM_LOG");
    if (where && std::strcmp(where, "stdout") == 0)
      l.to_messages = true;
    else if (where && *where)
      l.file = std::fopen(where, "w");
  }
  return l.to_messages || l.file;
}

void LogWrite(const char* text) {
  Log& l = TheLog();
  if (l.to_messages) {
    KRN_print("%s", text);
  } else if (l.file) {
    // Flushed after each write, so the lines already written survive if the process ends abruptly.
    std::fputs(text, l.file);
    std::fflush(l.file);
  }
}

std::string Format(const char* format, va_list args) {
  // Text longer than 511 characters is cut here; LogEnd sizes its own buffer on that limit.
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

// An entry of the log for the length of a scope.
struct LogScope {
  // The name goes through "%s" so that a percent sign in it is not taken as a format. The
  // destructor ends the entry on early returns and exceptions too, which keeps begins and ends
  // paired.
  explicit LogScope(const char* name) { QUORDIM::LogBegin("%s", name); }
  ~LogScope() { QUORDIM::LogEnd(nullptr); }
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;
};

// ---- Reporting -------------------------------------------------------------------------------

void Report(const char* name, const QX_EException& e) {
  std::printf("%s %s %s (%s)\n", "TRACE: ", name ? name : "", e.GetClassName(), e.GetMessage().ToUTF8());
  std::fflush(stdout);
}

void Send(int severity, const char* file, const char* format, va_list args) {
  // Without a controller the message is dropped. The va_list belongs to the caller, who also ends
  // it.
  VURO_Object* c = KRN_get_controller();
  if (!c) return;
  VURO_CtlvErrorHand(c, "QUORDIM", file ? file : "NONM", 0, severity, "QUORDIM", format, args);
}

// The kernel's messages go through QUORDIM::Message while a preview is looked for; the
// controller's own output goes to the callback that was installed before.
msg_callback_fn gSavedCallback = nullptr;
int RouteMessage(const char* text) {
  // The earlier callback is put back while the message is sent: the controller's output would
  // otherwise come back into this function and recurse. Afterwards the routing is installed again
  // for the next message.
  msg_set_callback(gSavedCallback);
  QUORDIM::Message(nullptr, "%s", text);
  msg_set_callback(&RouteMessage);
  return 1;
}

// For the length of a preview look-up the kernel's callback table is a copy without progress
// whose messages go to QUORDIM::Message, or nowhere while the kernel's messages are suppressed.
struct RoutedMessages {
  // Holds the whole callback table for the destructor to restore. Only one of these may be alive
  // at a time, because gSavedCallback is a single global that the destructor clears.
  LWQ_TCallbacks saved;
  RoutedMessages() : saved(LWQ_GetCallbacks()) {
    // Must be fetched before the routed table is set below; later it would be RouteMessage itself,
    // and RouteMessage would then call itself.
    gSavedCallback = msg_get_callback();
    LWQ_TCallbacks routed = saved;
    routed.progress = nullptr;
    routed.message = LWQ_MessagesSuppressed() ? nullptr : &RouteMessage;
    LWQ_SetCallbacks(&routed);
  }
  ~RoutedMessages() {
    LWQ_SetCallbacks(&saved);
    gSavedCallback = nullptr;
  }
  RoutedMessages(const RoutedMessages&) = delete;
  RoutedMessages& operator=(const RoutedMessages&) = delete;
};

// ---- Tickets ---------------------------------------------------------------------------------

struct Described {
  // Owns the description, ink records included. ok tells the destructor whether there is anything
  // to free, so a failed description is left alone.
  QUORFTD_INFO info{};
  bool ok = false;
  ~Described() {
    if (ok) QUORFTD_free(&info);
  }
};

bool Describe(IOB_TImageProxy& proxy, int index, int detail, Described& out) {
  // Indexes outside the ticket list give false, so the -1 of a failed choice can be passed in.
  // Callers hand over a fresh Described, since describing clears the record before filling it.
  if (index < 0 || static_cast<QX_TUInt32>(index) >= proxy.Tickets().GetCount()) return false;
  const IOB_TImageTicket* t = proxy.GetTicket(static_cast<QX_TUInt32>(index));
  if (!t) return false;
  out.ok = QUORFTD_describe(&out.info, *t, detail) != nullptr;
  return out.ok;
}

bool IsFormat(const QUORFTD_INFO& d, const char* name) { return std::strcmp(d.format, name) == 0; }

QX_TURL FileURL(const char* name) { return QX_TURL::FromLocalName(QX_TString(name ? name : "")); }

// ---- Kernel entry ----------------------------------------------------------------------------

int KernelPreview(const char* path, CTM_PREVIEW_REQUEST* request, ICT_Image** out, int* kind) {
  if (!out || !request || !path) return 0;
  *out = nullptr;
  // One proxy serves both steps, because the index is a position in its ticket list. The request
  // is shared as well: GetPreviewImage may change its resolution, and the reading below reduces to
  // the changed value.
  IOB_TImageProxy proxy;
  const int index = QUORDIM::GetPreviewImage(proxy, path, *request);
  if (index < 0) return 0;
  int k = 0;
  QUORDIM::ExtractPreviewImage(proxy, index, out, &k, *request);
  if (kind) *kind = k;
  // A ticket may be chosen and still fail to be read; the image pointer decides the answer, not
  // the index.
  return *out != nullptr;
}
int KernelCachedFits(const ICT_Image* image, OBJ* definition, int allow, const CTM_PREVIEW_REQUEST* request) {
  return request && QUORDIM::CachedImageFits(image, definition, allow != 0, *request);
}
int KernelSubsample(const ICT_Image* source, ICT_Image** out, const CTM_PREVIEW_REQUEST* request) {
  return request && QUORDIM::SubsampleImage(source, out, *request);
}
// The kernel is handed the address of this table, so it has to live as long as the process.
const CTM_PREVIEW_SOURCE kPreviewSource = {&KernelPreview, &KernelCachedFits, &KernelSubsample};

}  // namespace

// ---- Initialiser -------------------------------------------------------------------------------

extern "C" __attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_QUOR_DB__() {
  // Set only after the last step has succeeded. After a failure the next call runs the list again
  // from its first step.
  static bool done = false;
  if (done) return true;
  bool (*const steps[])() = {
      &__QX_INITIALIZATION_FUNCTION_qxtypes__,      &__QX_INITIALIZATION_FUNCTION_IOBASE__,
      &__QX_INITIALIZATION_FUNCTION_FTD__,          &__QX_INITIALIZATION_FUNCTION_ACQUIRE__,
      &__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__, &__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__,
      &__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__, &__QX_INITIALIZATION_FUNCTION_CTD_IMODULE__,
      &__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__,  &__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__,
      &__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__,  &__QX_INITIALIZATION_FUNCTION_DIM__,
      &__QX_INITIALIZATION_FUNCTION_PDF_IMODULE__,
  };
  for (bool (*step)() : steps)
    if (!step()) return false;
  done = true;
  return true;
}

// ---- Start -------------------------------------------------------------------------------------

bool QUORDIM::Initialize() {
  // A later start finds the support made: the kernel gets its preview source again (a caller
  // may have taken it away since).
  if (gInitialised) {
    CTM_set_preview_source(&kPreviewSource);
    return true;
  }
  try {
    const char* debug = std::getenv("QUORDIM_DEBUG");
    gDebug = debug ? std::atoi(debug) : 0;
    // The thrown 7 is only a signal to leave the try block; the catch-all below does not look at
    // the value. The same idiom is used in ExtractPreviewImage.
    if (!DIM_RegisterCoreClasses()) throw 7;
    gDetector = std::make_unique<FTD_TCore>();
    QX_TList search;
    search.Append(QX_TAny(QX_TString("%DIP%")));
    QX_TDict d;
    d.Set("DIP", QX_TAny(QX_TString("%JOB%\\config\\dip\\%RELPATH%")));
    d.Set("SearchPath", QX_TAny(static_cast<const QX_IPackable&>(search)));
    d.Set("IconSize", QX_TAny(QX_TInt32{200}));
    d.Set("PreviewLow", QX_TAny(72.0));
    d.Set("PreviewMedium", QX_TAny(150.0));
    d.Set("PreviewHigh", QX_TAny(300.0));
    d.Set("IconFormat", QX_TAny(QX_TString("QX_CT")));
    d.Set("PreviewFormat", QX_TAny(QX_TString("QX_CT")));
    gConfiguration = d;
    // The manager's dictionary is the same set of values with DIP replaced, so settings meant for
    // both must be added to d above this line.
    gManagerConfiguration = d;
    gManagerConfiguration.Set("DIP", QX_TAny(QX_TString("%BASE%\\dip")));
    // Made last, so that a failure anywhere in the block leaves only the detector to be reset.
    // gInitialised is then still false and a later call tries again.
    gManager = std::make_unique<DIM_TCore>();
  } catch (const QX_EException& e) {
    Report("QUORDIM::Initialize", e);
    gDetector.reset();
    return false;
  } catch (...) {
    std::printf("Fatal Error during QUORDIM::Initialize()\n");
    std::fflush(stdout);
    gDetector.reset();
    return false;
  }
  CTM_set_preview_source(&kPreviewSource);
  gInitialised = true;
  return true;
}

// Drops the result to fit the hook's signature. After a failure the preview functions find
// gInitialised false and answer -1.
void QUORDIM_init() { QUORDIM::Initialize(); }

void QUORDIM_register_start() { ACQV3_set_start_hook(&QUORDIM_init); }

const QX_TDict& QUORDIM::Configuration() { return gConfiguration; }
const QX_TDict& QUORDIM::ManagerConfiguration() { return gManagerConfiguration; }

// ---- Choosing the image ----------------------------------------------------------------------

int QUORDIM::FillImageProxy(IOB_TImageProxy& proxy, const char* name) {
  if (!gInitialised || !name || !*name) return -1;
  try {
    {
      // The inner block closes this log entry before the next one opens, so detection and the
      // adding of display images are timed side by side, not nested.
      LogScope entry("FillImageProxy");
      gDetector->FillImageProxyFromURL(proxy, FileURL(name), IOB_TImageTicket::kFullInfo, 7);
    }
    // Detection can finish without a current ticket, which means there is no image to describe;
    // this must be tested before the ticket is fetched.
    if (!proxy.Current() || proxy.GetCurrentTicket().ImageSubtype == 5) return -1;  // FP
    LogScope entry("AddDisplayImages");
    gManager->AddDisplayImagesP(gManagerConfiguration, proxy, true, DIM_IWrap::kPreview, QX_TURL());
    return 0;
  } catch (const QX_EException& e) {
    Report(name, e);
    return -1;
  }
}

int QUORDIM::GetPreviewImage(IOB_TImageProxy& proxy, const char* name, QUORDIM_REQUEST& request) {
  if (!gInitialised) return -1;
  LogScope entry("GetPreviewImage");
  RoutedMessages routed;
  int result = -1;
  try {
    if (FillImageProxy(proxy, name) != 0) return -1;
    Described d;
    if (!Describe(proxy, static_cast<int>(proxy.CurrentIndex()), 2, d)) return -1;
    // For a copydot image this resolution is halved below to give the limit; for others it is
    // compared with 72 times the factor.
    const double a = QUORFTD_resolution(&d.info);
    // From here the image itself is the answer, also when an exception interrupts the first search
    // for a preview.
    result = 0;
    // A resolution of 0 asks for no particular fineness and gets the image itself.
    if (request.resolution == 0 || request.no_previews) return 0;
    // f is the limit above which previews are not considered. With factor 2 it is 144: an image of
    // 100 ppi is already coarse enough and serves itself, and so does a 300 ppi image for a
    // request of 150. A copydot image of 2400 ppi has the limit 1200. Line art wanted as grey
    // (bmp2int) passes the first test even when coarse.
    if (!request.explicit_resolution) {
      double f;
      if (d.info.copydot) {
        f = a / 2;
      } else {
        f = 72 * request.factor;
        if (a < f && !(d.info.line_art && request.bmp2int)) return 0;
      }
      if (request.resolution > f) return 0;
    }
    if (request.create_allowed) {
      // g is the resolution a new preview would get. A request of 36 with factor 1.1 has g = 72,
      // and as 79.2 exceeds 36 the request becomes 72, so one preview can serve later requests
      // near it. Existing previews are searched before one is made.
      const double g = request.explicit_resolution ? request.resolution : d.info.copydot ? 150 : 72;
      if (g * request.factor > request.resolution) {
        request.resolution = g;
        result = FindBestPreview(proxy, request);
        if (result < 0) result = CreatePreviewImage(proxy, request);
        if (result >= 0) return result;
      }
    }
    // Reached when creation is not allowed, not worthwhile or without result. In the last case the
    // request keeps the value g set above.
    result = FindBestPreview(proxy, request);
  } catch (const QX_EException& e) {
    Report(name, e);
  }
  return result;
}

int QUORDIM::FindBestPreview(IOB_TImageProxy& proxy, const QUORDIM_REQUEST& request) {
  // The current ticket must be the image itself: it is the reference for ink count, copydot and
  // line art, and is passed over as a candidate.
  const int c = static_cast<int>(proxy.CurrentIndex());
  Described d0;
  if (!Describe(proxy, c, 1, d0)) return -1;
  const QUORFTD_INFO& z = d0.info;
  const int count = static_cast<int>(proxy.Tickets().GetCount());
  int best = -1;
  double best_r = 0;
  bool rgba_taken = false;
  for (int i = 0; i < count; ++i) {
    if (i == c) continue;
    Described di;
    if (!Describe(proxy, i, 1, di)) continue;
    const QUORFTD_INFO& t = di.info;
    // Embedded QX_CT previews count only in format version 3; QX_CT files that are not embedded
    // are not tested for it.
    if (IsFormat(t, "QX_CT") && std::strcmp(t.format_version, "3") != 0 && t.embedded) continue;
    if (rgba_taken) continue;
    // An RGB ticket with alpha is taken without a look at its resolution, but only if nothing was
    // chosen before it. Once taken, it stays: the test above passes over the tickets that follow.
    if (request.rgba && t.rgb && t.alpha) {
      if (best < 0) {
        best = i;
        rgba_taken = true;
      }
      continue;
    }
    // For an RGBA request, RGB tickets without alpha go on to the ordinary tests; for other
    // requests RGB is refused.
    if (t.rgb && !request.rgba) continue;
    if (request.no_previews) continue;
    // A preview with another number of inks could not supply the same separations.
    if (t.ink_count != z.ink_count) continue;
    double r = QUORFTD_resolution(&t);
    if (z.copydot) {
      if (request.bmp2int) {
        if (t.line_art) continue;
        // Half the image's own resolution is the limit for a grey version of a copydot. At 2400
        // ppi and a request of 300, 1200 exceeds 300 and the first grey candidate is returned at
        // once, whatever its size.
        if (QUORFTD_resolution(&z) / 2 > request.resolution) return i;
      } else if (!t.line_art) {
        continue;
      }
    } else if (z.line_art) {
      if (request.bmp2int) {
        if (t.line_art || t.embedded) continue;
        // The division cancels the factor in the test below, leaving r * 2 > resolution: a grey
        // preview of 72 ppi serves requests below 144. Candidates for one image are scaled alike,
        // so their order is unchanged.
        r = r * 2 / request.factor;
      } else if (!t.line_art) {
        continue;
      }
    }
    // Taken when it exceeds the request by the request's factor (the kernel asks with 1.1 or 2,
    // so a preview made for a resolution serves that resolution again).
    if (r * request.factor > request.resolution && (best < 0 || r < best_r)) {
      // Of the previews that are fine enough the coarsest wins, as it is the least to read. For a
      // request of 72 with factor 1.1, tickets of 72 and 150 ppi both pass and the 72 one is kept;
      // on a tie the earlier stays.
      best = i;
      best_r = r;
    }
  }
  return best;
}

int QUORDIM::CreatePreviewImage(IOB_TImageProxy& proxy, const QUORDIM_REQUEST& request) {
  if (!gInitialised) return -1;
  LogScope entry("CreatePreviewImage");
  try {
    QX_TDict options;
    options.Set("Dim.VResolution", QX_TAny(request.resolution));
    options.Set("Dim.HResolution", QX_TAny(request.resolution));
    options.Set("Dim.ResolUnits", QX_TAny(QX_TInt32{3}));
    options.Set("Dim.Bmp2Int", QX_TAny(static_cast<bool>(request.bmp2int)));
    gManager->CreateDisplayImageP(gManagerConfiguration, proxy, options, true, false, DIM_IWrap::kPreview, QX_TURL(),
                                  QX_TString(), QX_TURL());
    // The new preview is looked for as the proxy's current ticket after the call, and accepted
    // only with ImageType 1. The current index may therefore differ from the one before.
    if (proxy.Current() && proxy.GetCurrentTicket().ImageType == 1) return static_cast<int>(proxy.CurrentIndex());
    return -1;
  } catch (const QX_EException& e) {
    Report(proxy.URL().GetLocalName().ToUTF8(), e);
    return -1;
  }
}

// ---- Reading the image -----------------------------------------------------------------------

namespace {

// The image's channels as read: the planes taken from each pipe row and the image's mode.
struct Layout {
  int first_plane = 0;  // the first source plane read
  int planes = 1;       // colour planes read
  // In an output line the alpha plane follows the colour planes, so its offset is planes times the
  // bytes of one plane.
  bool alpha = false;   // one more plane: the last source plane
  // 0 for a single plane without inks, 1 for planes with an ink list, 3 for RGB; ICT_MODE_ALPHA is
  // added for the alpha plane.
  int mode = 0;
  PTRA* inks = nullptr;
};

void FreeInks(PTRA** inks) {
  // ExtractPreviewImage calls this twice on the same pointer, after making the image and at its
  // common exit, so the second call must find null.
  if (!*inks) return;
  for (int i = 0; i < PTRA_count(*inks); ++i) {
    INK* ink = static_cast<INK*>(PTRA_get(*inks, i));
    INK_free(&ink);
  }
  PTRA_delete(inks);
}

}  // namespace

void QUORDIM::ExtractPreviewImage(IOB_TImageProxy& proxy, int index, ICT_Image** image, int* kind,
                                  const QUORDIM_REQUEST& request) {
  if (!image) return;
  *image = nullptr;
  // Described with its inks: they become the image's.
  Described dd;
  if (!Describe(proxy, index, 2, dd)) return;
  const QUORFTD_INFO& d = dd.info;
  int k = d.full_image                                            ? kFullImage
          : d.embedded && IsFormat(d, "QX_CT") && d.ink_count > 0 ? kOwnEmbedded
          : d.embedded                                            ? kOtherEmbedded
                                                                  : kPreviewFile;
  // Written before anything can fail, and again below if reduction changes it.
  if (kind) *kind = k;
  LogBegin("ExtractPreviewImage");
  // What needs releasing is declared ahead of the try block, so the one exit path after it can
  // clean up whichever parts came into being.
  ACQ_PIPE pipe{};
  ICT_Image* made = nullptr;
  Layout layout;
  PREVRED reducer;
  PREVRED_init(&reducer);
  std::string detail;
  try {
    // Source size in the producer's orientation.
    const int rows = d.exchanged ? d.columns : d.rows, columns = d.exchanged ? d.rows : d.columns;
    // Rows are read as the producer stores them: a description of 3000 rows by 2000 columns with
    // exchanged set is read as 2000 rows of 3000. The millimetre sizes are divisors further down,
    // so zero is refused here.
    if (rows < 1 || columns < 1 || d.height <= 0 || d.width <= 0) throw 7;
    ACQV3_PROXY record;
    record.proxy = proxy;
    // The wanted ticket has to be selected before the pipe is opened, or another image of the
    // proxy could be delivered.
    record.proxy.SelectTicket(static_cast<QX_TUInt32>(index));
    record.url = proxy.URL();
    int onebit = 0;
    if (!Quor::ACQ_get_pipe(&pipe, &record, rows, columns, &onebit)) {
      Error(d.file_name[0] ? d.file_name : nullptr, "Cannot read the image (size %d x %d)", rows, columns);
      throw 7;
    }
    const bool one = onebit != 0;
    // Reduction.
    const double t = std::min(d.rows / (d.height / 25.4), d.columns / (d.width / 25.4));
    // t is the coarser of the two axes, where QUORFTD_resolution takes the finer, so that
    // reduction leaves neither axis below the request.
    const double v = request.resolution;
    int out_rows = rows, out_cols = columns, bits = one ? 1 : 8;
    enum { kNone, kZoom, kBits, kBox } reduce = kNone;
    // A tenth of slack avoids reductions that gain little: for a request of 72, an image of 78 ppi
    // (70.2) is read whole and one of 300 ppi (270) is reduced.
    if (v > 0 && t * 0.9 > v) {
      if (!one) {
        // Contone data is scaled to the request: 3000 rows at 300 ppi become 720 for 72 ppi. The
        // ratio is held at 100 at most, so an extreme request gets a finer image than it asked
        // for.
        if (t / v > 100) {
          out_rows = rows / 100, out_cols = columns / 100;
        } else {
          out_rows = static_cast<int>(rows * v / t), out_cols = static_cast<int>(columns * v / t);
        }
        reduce = kZoom;
        // A reduced image is no longer the full one and must not be reported as such.
        if (k == kFullImage) k = kOwnEmbedded;
      } else if (request.bmp2int) {
        // Bits to grey uses the fixed ratio 8 whatever was requested: one byte stands for 8 x 8
        // bits, so 2400 ppi line art gives 300 ppi.
        out_rows = rows / 8, out_cols = columns / 8, bits = 8, reduce = kBox;
      } else {
        // Line art that stays one-bit shrinks by whole steps, rounded: 600 ppi for a request of
        // 250 gives 2.4, so step 2 and 300 ppi. A step of 1 leaves it as it is.
        const int step = static_cast<int>(std::floor(t / v + 0.5));
        if (step >= 2) out_rows = rows / step, out_cols = columns / step, reduce = kBits;
      }
    }
    if (kind) *kind = k;
    // The integer divisions can reach zero: five rows of line art divided by 8 leave none.
    if (out_rows < 1 || out_cols < 1) throw 7;
    // Channels.
    const int source_planes = d.rgb ? 3 : d.intensity || d.line_art ? 1 : std::max(1, d.ink_count);
    if (d.rgb && !request.one_channel) {
      layout.planes = 3;
      layout.mode = 3;
    } else if (d.rgb || d.intensity || request.channel > 0) {
      // request.channel counts from 1, with 0 for no single channel: channel 2 reads source plane
      // 1. A channel past the last colour plane ends the reading.
      layout.first_plane = request.channel > 0 ? request.channel - 1 : 0;
      if (layout.first_plane >= source_planes) throw 7;
      layout.planes = 1;
      layout.mode = 0;
    } else {
      INK** inks = nullptr;
      const int n = QUORFTD_kernel_inks(&d, &inks);
      if (n > 0) {
        layout.inks = PTRA_new(n);
        // The ink list takes over the ink pointers in plane order, so only the array that carried
        // them is freed. FreeInks releases the inks themselves.
        for (int i = 0; i < n; ++i) PTRA_push(layout.inks, inks[i]);
        std::free(inks);
        layout.planes = n;
        layout.mode = 1;
      } else {
        std::free(inks);
        layout.planes = 1;
        layout.mode = 0;
      }
    }
    // A request for one separation gets no alpha plane. Otherwise a four-ink image with alpha has
    // five planes in all.
    if (request.channel == 0 && d.alpha) {
      layout.alpha = true;
      layout.mode |= ICT_MODE_ALPHA;
    }
    if (d.rgb && reduce != kNone && !request.one_channel) {
      Error(d.file_name[0] ? d.file_name : nullptr, "Subsampling of RGB images not supported");
      throw 7;
    }
    // The image: the description's orientation kept (rows stored with its rotation code) or
    // the producer's.
    const int code = request.keep_orientation ? d.rotation : 0;
    // Three cases follow. Without exchange nothing is swapped. With exchange and the orientation
    // kept, the pixel counts are swapped and the rotation code places the lines. With exchange but
    // the producer's orientation, the millimetres are swapped to match the rows as read.
    const bool turn = request.keep_orientation && d.exchanged;
    const double height_mm = d.exchanged && !request.keep_orientation ? d.width : d.height;
    const double width_mm = d.exchanged && !request.keep_orientation ? d.height : d.width;
    const auto micrometres = [](double mm) { return static_cast<int>(std::floor(mm * 1000 + 0.5)); };
    // Sizes are whole micrometres and the units per inch 25400, which belong together: 210 mm is
    // stored as 210000.
    made = ICT_new(micrometres(height_mm), micrometres(width_mm), 25400, turn ? out_cols : out_rows,
                   turn ? out_rows : out_cols, layout.mode, bits, layout.inks, 1, d.copydot);
    // Which planes take the alpha table. A Photoshop file delivers only its process planes
    // divided by the merged transparency; its spot planes arrive as stored and keep their values.
    std::vector<char> multiplied(static_cast<std::size_t>(layout.planes), 1);
    if (layout.inks && IsFormat(d, "PSD"))
      for (int p = 0; p < layout.planes && p < PTRA_count(layout.inks); ++p)
        multiplied[static_cast<std::size_t>(p)] =
            INK_process_index(static_cast<const INK*>(PTRA_get(layout.inks, p)), 0) != 0;
    // The test for process planes above reads this list, so it cannot be freed earlier; nothing
    // after this line may use it.
    FreeInks(&layout.inks);
    if (!made) throw 7;
    const int total = layout.planes + (layout.alpha ? 1 : 0);
    if (reduce != kNone) {
      // Describes the lines going in, not the image coming out: columns before rows, source bits,
      // planes with alpha, and the rotation code. The target sizes come from the image.
      const std::int32_t description[8] = {columns, rows, one ? 1 : 8, 0, total, 1, code, 0};
      if (!PREVRED_setup(&reducer, description, made)) throw 7;
    }
    // Rows. The bridge's pipe delivers the samples in the kernel's coding: each plane's ink
    // range (first and last value) mapped onto 0..255, which inverts RGB data.
    const std::size_t bytes = one ? (static_cast<std::size_t>(columns) + 7) / 8 : static_cast<std::size_t>(columns);
    // row holds the source planes one after another, line only those that go into the image.
    // One-bit planes are packed with their last byte filled up: 1001 pixels take 126 bytes.
    const int all_planes = source_planes + (d.alpha ? 1 : 0);
    std::vector<std::uint8_t> row(bytes * static_cast<std::size_t>(std::max(all_planes, 1) + 1));
    std::vector<std::uint8_t> line(bytes * static_cast<std::size_t>(total));
    const std::uint8_t* product = LWQ_ProductTable();
    // Colour is multiplied by alpha only for unreduced contone images with their channels together
    // and an alpha kind of 1; other alpha kinds leave the samples as they came.
    const bool premultiply = !one && reduce == kNone && request.channel == 0 && d.alpha == 1;
    for (int y = 0; y < rows; ++y) {
      const int failed =
          one ? Quor::ACQ_get_bit_row(&pipe, row.data(), y, y + 1) : Quor::ACQ_get_row(&pipe, row.data(), y, y + 1);
      if (failed) throw 7;
      for (int p = 0; p < layout.planes; ++p)
        std::memcpy(line.data() + bytes * p, row.data() + bytes * (layout.first_plane + p), bytes);
      if (layout.alpha) std::memcpy(line.data() + bytes * layout.planes, row.data() + bytes * source_planes, bytes);
      if (premultiply) {
        const std::uint8_t* alpha = line.data() + bytes * layout.planes;
        // The table is indexed by value * 256 + alpha, so value 128 under alpha 255 reads entry
        // 33023. The alpha plane itself is not changed.
        for (int p = 0; p < layout.planes; ++p)
          if (multiplied[static_cast<std::size_t>(p)])
            for (std::size_t x = 0; x < bytes; ++x) line[bytes * p + x] = product[line[bytes * p + x] * 256 + alpha[x]];
      }
      if (reduce != kNone) {
        PREVRED_put_line(&reducer, static_cast<std::int64_t>(line.size()), line.data());
        continue;
      }
      bool ok = true;
      // Bit lines are stored plane by plane, planes counted from 1; the byte call takes the planes
      // of the line together, with plane 0.
      if (one) {
        for (int p = 0; p < total && ok; ++p) ok = ICT_put_bit_line(made, line.data() + bytes * p, y, p + 1, code);
      } else {
        ok = ICT_put_byte_line(made, line.data(), y, 0, code);
      }
      if (!ok) throw 7;
    }
    // The reducer writes into the image, so it has to be finished before the image is handed out.
    if (reduce != kNone) PREVRED_finish(&reducer);
    if (gDebug) {
      const QX_TURL url = FileURL(d.file_name);
      char text[400];
      std::snprintf(text, sizeof text, "%s;%d+%d;%d;%d;%dK", url.GetFileName().ToUTF8(), layout.planes,
                    layout.alpha ? 1 : 0, out_rows, out_cols,
                    static_cast<int>(static_cast<std::int64_t>(out_rows) * out_cols * total / 1024));
      detail = text;
    }
    *image = made;
    // The caller owns the image now; clearing the pointer keeps the cleanup below from deleting
    // it.
    made = nullptr;
  } catch (const QX_EException& e) {
    Report(d.file_name, e);
  } catch (...) {
  }
  // Success and failure meet here. The reducer goes first because it was set up on the image that
  // may be deleted two lines on.
  PREVRED_finish(&reducer);
  FreeInks(&layout.inks);
  ICT_delete(&made);
  Quor::ACQ_close_pipe(&pipe);
  // LogBegin was called by hand instead of through LogScope because the detail is known only at
  // the end, so exactly one LogEnd must run here.
  if (detail.empty())
    LogEnd(nullptr);
  else
    LogEnd("%s", detail.c_str());
}

// ---- Images already held -----------------------------------------------------------------------

double QUORDIM::DefinitionResolution(OBJ* definition) {
  std::uint8_t h[512];
  if (!definition || !CTDEF_get_ct_header(definition, h)) return 0;
  const auto Long = [&](int at) {
    // The header stores 32-bit values with the lowest byte first. The top byte is shifted as
    // unsigned, since a set high bit would overflow a signed int.
    return static_cast<std::int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 |
                                     static_cast<std::uint32_t>(h[at + 3]) << 24);
  };
  const double units = Long(16), vsize = Long(24), hsize = Long(28), rows = Long(32), columns = Long(36);
  if (units <= 0 || vsize <= 0 || hsize <= 0) return 0;
  // With 25400 units per inch, 2480 rows over a size of 210000 give about 300 ppi; the two axes
  // are then averaged.
  return (rows * units / vsize + columns * units / hsize) / 2;
}

// An unknown resolution is 0 and so counts as below 100.
bool QUORDIM::DefinitionBelow100(OBJ* definition) { return DefinitionResolution(definition) < 100; }

double QUORDIM::ImageResolution(const ICT_Image* image) {
  const int units = ICT_get_units_per_inch(image), vsize = ICT_get_vsize(image), hsize = ICT_get_hsize(image);
  if (!image || units <= 0 || vsize <= 0 || hsize <= 0) return 0;
  return (static_cast<double>(ICT_get_height(image)) * units / vsize +
          static_cast<double>(ICT_get_width(image)) * units / hsize) /
         2;
}

bool QUORDIM::CachedImageFits(const ICT_Image* image, OBJ* definition, bool allow_line_art,
                              const QUORDIM_REQUEST& request) {
  if (!image) return false;
  // Applies the rules of FindBestPreview to an image in memory, so the two should be changed
  // together. Here a request without previews is still served if line art is allowed.
  if (request.no_previews && !allow_line_art) return false;
  if ((ICT_get_mode(image) & ICT_MODEL_MASK) == 3 && !request.rgba) return false;
  double m = ImageResolution(image);
  const bool one = ICT_get_bits(image) == 1;
  if (definition && CTDEF_is_copydot(definition)) {
    if (request.bmp2int) {
      if (one) return false;
      // As for copydot previews in a file, a grey version serves up to half the definition's
      // resolution: for 2400 ppi, requests below 1200. Above that the ordinary test at the end
      // decides.
      if (request.resolution < DefinitionResolution(definition) / 2) return true;
    } else if (!one) {
      return false;
    }
  } else if (definition && CTDEF_is_one_bit(definition)) {
    if (request.bmp2int) {
      if (one || !allow_line_art) return false;
      // The factor cancels in the final test, so a grey image of line art counts with twice its
      // resolution.
      m = m * 2 / request.factor;
    } else if (!one) {
      return false;
    }
  }
  return m * request.factor > request.resolution;
}

bool QUORDIM::SubsampleImage(const ICT_Image* source, ICT_Image** out, const QUORDIM_REQUEST& request) {
  if (!source || !out) return false;
  // base_resolution is a multiple of 72 ppi, and anything below 1.1 counts as 1: a value of 2 aims
  // at 144 ppi.
  const double a = request.base_resolution < 1.1 ? 72 : request.base_resolution * 72;
  if (!(request.resolution < a * request.factor) || ICT_get_bits(source) != 8) return false;
  const double r = ImageResolution(source);
  if (r <= 0) return false;
  const int rows = ICT_get_height(source), columns = ICT_get_width(source);
  // Rounded to the nearest pixel: 3000 rows at 300 ppi become 720 for 72 ppi.
  const int new_rows = static_cast<int>(std::floor(rows * a / r + 0.5));
  const int new_cols = static_cast<int>(std::floor(columns * a / r + 0.5));
  if (new_rows < 1 || new_cols < 1) return false;
  // The result must be smaller by at least the factor in both directions. With 1.1, 750 rows at 75
  // ppi would become 720, and 792 exceeds 750, so the source is left as it is.
  if (new_rows * request.factor > rows || new_cols * request.factor > columns) return false;
  // The physical size is kept while the pixel counts fall; that is what lowers the resolution.
  ICT_Image* made =
      ICT_new(ICT_get_vsize(source), ICT_get_hsize(source), ICT_get_units_per_inch(source), new_rows, new_cols,
              ICT_get_mode(source), 8, source->inks, ICT_is_contone(source), ICT_is_copydot(source));
  if (!made) return false;
  const int planes = ICT_get_planes(source);
  PREVRED reducer;
  PREVRED_init(&reducer);
  const std::int32_t description[8] = {columns, rows, 8, 0, planes, 1, 0, 0};
  if (!PREVRED_setup(&reducer, description, made)) {
    ICT_delete(&made);
    return false;
  }
  std::vector<std::uint8_t> line(static_cast<std::size_t>(columns) * planes);
  bool ok = true;
  for (int y = 0; y < rows && ok; ++y) {
    ok = ICT_get_byte_line(source, y, 0, 0, line.data());
    if (ok) PREVRED_put_line(&reducer, static_cast<std::int64_t>(line.size()), line.data());
  }
  // Finished before the image is deleted or handed over, since the reducer works on it. The output
  // pointer is set only after every row was read.
  PREVRED_finish(&reducer);
  if (!ok) {
    ICT_delete(&made);
    return false;
  }
  *out = made;
  return true;
}

// ---- Timing log and messages -------------------------------------------------------------------

void QUORDIM::LogBegin(const char* format, ...) {
  if (!LogOpen()) return;
  Log& l = TheLog();
  if (l.depth >= kLogStack) {
    ++l.beyond;
    return;
  }
  if (l.depth == 0) LogWrite(l.to_messages ? "----------------\n" : "--------------\n");
  va_list args;
  va_start(args, format);
  l.stack[l.depth].name = Format(format, args);
  va_end(args);
  l.stack[l.depth].start = std::chrono::steady_clock::now();
  ++l.depth;
}

void QUORDIM::LogEnd(const char* format, ...) {
  if (!LogOpen()) return;
  Log& l = TheLog();
  // The entries that found the stack full are the innermost, so their ends come first and are used
  // up before a stored entry is closed.
  if (l.beyond > 0) {
    --l.beyond;
    return;
  }
  if (l.depth == 0) return;
  --l.depth;
  const LogEntry& e = l.stack[l.depth];
  const int elapsed = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - e.start).count());
  // Room for two formatted texts of 511 characters each plus the separators and the number, 1043
  // at most.
  char text[1100];
  if (format) {
    va_list args;
    va_start(args, format);
    const std::string detail = Format(format, args);
    va_end(args);
    std::snprintf(text, sizeof text, "%s : %s;%d msec\n", e.name.c_str(), detail.c_str(), elapsed);
  } else {
    std::snprintf(text, sizeof text, "%s : %d msec\n", e.name.c_str(), elapsed);
  }
  LogWrite(text);
}

void QUORDIM::LogLine(const char* format, ...) {
  if (!LogOpen()) return;
  va_list args;
  va_start(args, format);
  const std::string line = Format(format, args);
  va_end(args);
  LogWrite((line + "\n").c_str());
}

int QUORDIM::LogDepth() { return TheLog().depth + TheLog().beyond; }

// Entries still open are forgotten; their later LogEnd calls find depth 0 and write nothing.
void QUORDIM::LogRestart() {
  Log& l = TheLog();
  if (l.file) std::fclose(l.file);
  l.file = nullptr;
  l.read = false;
  l.to_messages = false;
  l.depth = 0;
  l.beyond = 0;
}

void QUORDIM::Message(const char* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Send(1, file, format, args);
  va_end(args);
}

void QUORDIM::Error(const char* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Send(3, file, format, args);
  va_end(args);
}
