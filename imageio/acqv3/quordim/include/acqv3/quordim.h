// The kernel's side of the display-image manager: for a placed image and a display resolution
// it decides whether the image itself, a preview already made (in the image's display-image
// folder or embedded in the file) or a new preview serves, and reads the chosen image into a
// kernel internal image. It starts the manager in-process with its configuration, keeps a
// timing log and routes the kernel's messages while it works.
//
// QUORDIM::Initialize installs the kernel's way in (CTM_set_preview_source): the kernel reads
// previews of foreign files without linking the image I/O. Single-threaded, process-wide state.
#pragma once

#include <QXTypes/qx_tdict.h>

#include <cstdint>

#include "libgro/ctmgr.h"

class IOB_TImageProxy;
struct ICT_Image;
struct OBJ;

// The preview request (the kernel's record, see libgro/ctmgr.h).
using QUORDIM_REQUEST = CTM_PREVIEW_REQUEST;

// The image-module initialiser: once it has succeeded it answers true at once; otherwise it
// starts, in this order and stopping at the first failure, the base types, the image I/O base,
// the file-type detection, the acquisition, the native raster, JPEG, TIFF, tiled CT, PSD, EPS
// and DCS input modules, the display-image manager and the PDF input module.
extern "C" bool __QX_INITIALIZATION_FUNCTION_QUOR_DB__();

// Starts the preview support (QUORDIM::Initialize). The acquisition bridge's start reaches it
// through the start hook QUORDIM_register_start installs (ACQV3_set_start_hook).
void QUORDIM_init();
void QUORDIM_register_start();

namespace QUORDIM {

// Result kinds of ExtractPreviewImage.
enum { kOtherEmbedded = 0, kPreviewFile = 1, kOwnEmbedded = 2, kFullImage = 3 };

// Reads QUORDIM_DEBUG, makes the detector, the configuration and the manager, and installs the
// preview source of the kernel. Once per process; false when it failed (reported).
bool Initialize();
// The configuration (DIP "%JOB%\config\dip\%RELPATH%", ...) and the copy handed to the manager
// (DIP "%BASE%\dip").
const QX_TDict& Configuration();
const QX_TDict& ManagerConfiguration();

// The proxy filled for the file and its display images added: 0, or -1 (also for a file of
// subtype FP).
int FillImageProxy(IOB_TImageProxy& proxy, const char* name);
// The index of the ticket that serves the request (0 the image itself), or -1. The request's
// resolution may be raised to the preview resolution looked for.
int GetPreviewImage(IOB_TImageProxy& proxy, const char* name, QUORDIM_REQUEST& request);
int FindBestPreview(IOB_TImageProxy& proxy, const QUORDIM_REQUEST& request);
int CreatePreviewImage(IOB_TImageProxy& proxy, const QUORDIM_REQUEST& request);
// Ticket `index` read into a new internal image (null when nothing was read) and its kind.
void ExtractPreviewImage(IOB_TImageProxy& proxy, int index, ICT_Image** image, int* kind,
                         const QUORDIM_REQUEST& request);
bool CachedImageFits(const ICT_Image* image, OBJ* definition, bool allow_line_art, const QUORDIM_REQUEST& request);
bool SubsampleImage(const ICT_Image* source, ICT_Image** out, const QUORDIM_REQUEST& request);

// The timing log (QUORDIM_LOG: "stdout" the kernel's message output, another value a file;
// unset no log). At most 100 entries are open; entries begun beyond them are counted and
// their ends written nothing, so that every end matches its begin.
void LogBegin(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogEnd(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Entries open, those beyond the stack included (tests, diagnostics).
int LogDepth();
// Closes the log and forgets its stack: the next entry reads QUORDIM_LOG again (tests).
void LogRestart();

// Messages through the kernel controller, source "QUORDIM", severity 1 and 3 ("NONM" when no
// file is named).
void Message(const char* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Error(const char* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Mean of the vertical and horizontal pixels per inch (0 without sizes).
double DefinitionResolution(OBJ* definition);
bool DefinitionBelow100(OBJ* definition);
double ImageResolution(const ICT_Image* image);

}  // namespace QUORDIM
