// The PDF extension bridge.
#include "model/kpdf.h"

#include "tools/krnexit.h"
#include "pdflib/pdfl.h"
#include "reuse/reuse_msg.h"

namespace {

const KPDF_SUITE* gSuite = nullptr;
bool gAcquired = false;

// Takes the suite on first use; reports once when it cannot be had.
const KPDF_SUITE* Acquire() {
  if (!gAcquired) {
    gAcquired = true;
    if (!gSuite) KRN_print("CANT INITIALIZE PDFEXT\n");
  }
  return gSuite;
}

}  // namespace

void KPDF_set_suite(const KPDF_SUITE* suite) {
  gSuite = suite;
  gAcquired = suite != nullptr;
}

int KPDF_get_info_value(void* info) {
  const KPDF_SUITE* s = Acquire();
  return s && s->get_info_value ? s->get_info_value(info) : 0;
}
int KPDF_convert_to_outdir(void* a, void* b) {
  const KPDF_SUITE* s = Acquire();
  return s && s->convert_to_outdir ? s->convert_to_outdir(a, b) : 0;
}
int KPDF_copy_doc_info(const char* path, void* out) {
  if (!path || !*path) return 0;
  const KPDF_SUITE* s = Acquire();
  return s && s->copy_doc_info ? s->copy_doc_info(path, out) : 0;
}
int KPDF_preview_rgb(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h) {
  const KPDF_SUITE* s = Acquire();
  return s && s->preview_rgb ? s->preview_rgb(a, b, c, d, e, f, g, h) : 0;
}
int KPDF_preview_separations(void* a, void* b, void* c, void* d, void* e, void* f, void* g, void* h, void* i) {
  const KPDF_SUITE* s = Acquire();
  return s && s->preview_separations ? s->preview_separations(a, b, c, d, e, f, g, h, i) : 0;
}
int XLIB_preview_rgb(OBJ* o, int resolution, ICT_Image** image, int* rows, int* columns, int* channels, int* bits,
                     int* kind) {
  if (!o || !image) return 0;
  const int made = KPDF_preview_rgb(o, &resolution, image, rows, columns, channels, bits, kind);
  return made && *image ? 1 : 0;
}
int XLIB_preview_separations(OBJ* o, int resolution, ICT_Image** image, int* rows, int* columns, int* planes, int* bits,
                             int* alpha, int* kind) {
  if (!o || !image) return 0;
  const int made = KPDF_preview_separations(o, &resolution, image, rows, columns, planes, bits, alpha, kind);
  return made && *image ? 1 : 0;
}
void KPDF_release(void* handle) {
  const KPDF_SUITE* s = Acquire();
  if (s && s->release) s->release(handle);
}
void KPDF_exit_step() {
  // The extension starts the PDF library; without it there is nothing to shut down.
  if (gSuite && pdfl::Initialized()) pdfl::Terminate();
}

namespace {
bool gExitStepRegistered = false;
}  // namespace

void KPDF_register_exit_step() {
  // Once per open: the exit runs the step and drops it, and the next open registers it again.
  if (gExitStepRegistered) return;
  gExitStepRegistered = true;
  KRN_add_exit_handler(
      [](std::intptr_t) {
        gExitStepRegistered = false;
        KPDF_exit_step();
      },
      0, 0);
}
