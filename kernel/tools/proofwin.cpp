// The kernel's side of the optional proof-window module.
#include "tools/proofwin.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "tools/krnexit.h"
#include "vuro/vuro_module.h"

namespace {

// Each operation is forwarded to a function pointer in a table that a dynamically loaded module
// hands over. Calls pass through Suite(), which makes one binding attempt on first use and
// afterwards answers the cached pointer, null included. The flag, the table pointer and the
// library handle are shared by the whole process, change without locking, and are written just by
// the bind and reset functions.
bool gAttempted = false;
const PROOFWIN_SUITE* gSuite = nullptr;
void* gModule = nullptr;
std::string gFolder;  // empty: the kernel code's own folder

const PROOFWIN_SUITE* Suite() {
  if (!gAttempted) PROOFWIN_bind();
  return gSuite;
}

}  // namespace

void PROOFWIN_bind() {
  if (gAttempted) return;
  // Set before the work starts, so that an operation called while the module is being opened, or
  // from its entry, sees the attempt as made and returns instead of binding a second time.
  gAttempted = true;
  if (!KRN_proof_mode()) return;
  const char* folder = gFolder.empty() ? KRN_own_folder() : gFolder.c_str();
  if (folder == nullptr || folder[0] == '\0') return;
  const std::string path = std::string(folder) + "/" + kPROOFWIN_ModuleFile;
  void* module = KRN_open_module_in_folder(path.c_str(), folder);
  if (module == nullptr) return;
  auto entry = reinterpret_cast<const PROOFWIN_SUITE* (*)()>(dlsym(module, "AcquireSuite"));
  const PROOFWIN_SUITE* suite = entry != nullptr ? entry() : nullptr;
  // Nothing has been stored in the globals yet, so the library can be closed without leaving a
  // pointer into it.
  if (suite == nullptr) {
    dlclose(module);
    return;
  }
  gModule = module;
  gSuite = suite;
}

// Asking counts as a first call: it triggers the binding attempt.
int PROOFWIN_is_bound() { return Suite() != nullptr ? 1 : 0; }

void PROOFWIN_reset_for_tests(const char* folder) {
  gFolder = folder != nullptr ? folder : "";
  gAttempted = false;
  gSuite = nullptr;
  if (gModule != nullptr) dlclose(gModule);
  gModule = nullptr;
}

// Each operation: the slot when bound and present, else the "missing" result.
#define PROOFWIN_CALL(slot, missing, ...)                 \
  const PROOFWIN_SUITE* s = Suite();                      \
  if (s == nullptr || s->slot == nullptr) return missing; \
  return s->slot(__VA_ARGS__)

// The empty "missing" argument expands to a bare return, which suits a void operation.
void PROOFWIN_load_begin() { PROOFWIN_CALL(load_begin, ); }
void PROOFWIN_load_end() { PROOFWIN_CALL(load_end, ); }
void PROOFWIN_object_selection() { PROOFWIN_CALL(object_selection, ); }
void PROOFWIN_selection_list() { PROOFWIN_CALL(selection_list, ); }
void PROOFWIN_edited_list() { PROOFWIN_CALL(edited_list, ); }
void PROOFWIN_points_changed() { PROOFWIN_CALL(points_changed, ); }
void PROOFWIN_op8(int value) { PROOFWIN_CALL(op8, , value); }
void PROOFWIN_op9() { PROOFWIN_CALL(op9, ); }
void PROOFWIN_op10() { PROOFWIN_CALL(op10, ); }
void PROOFWIN_set_scale(double first, double second) { PROOFWIN_CALL(set_scale, , first, second); }
double PROOFWIN_get_factor(int which) { PROOFWIN_CALL(get_factor, 0.0, which); }
int PROOFWIN_separation_value(int index) { PROOFWIN_CALL(separation_value, 0, index); }
int PROOFWIN_get_level() { PROOFWIN_CALL(get_level, 0); }
void PROOFWIN_update_begin() { PROOFWIN_CALL(update_begin, ); }
void PROOFWIN_update_end() { PROOFWIN_CALL(update_end, ); }

#undef PROOFWIN_CALL

void PROOFWIN_set_transform(const double* matrix) {
  const PROOFWIN_SUITE* s = Suite();
  if (s == nullptr || s->set_transform == nullptr || matrix == nullptr) return;
  // The slot takes a non-const pointer, so it gets a local copy and cannot alter the caller's
  // matrix. Element 2 is the a of the order tx, ty, a, b, c, d that PROOF_set_matrix passes.
  double copy[6];
  std::memcpy(copy, matrix, sizeof copy);
  s->set_transform(copy, copy[2]);
}

int PROOFWIN_set_view(const LWQ_FBox* box, int a, int b) {
  const PROOFWIN_SUITE* s = Suite();
  if (s == nullptr || s->set_view == nullptr || box == nullptr) return 0;
  // The x pair comes first, then the y pair, not corner by corner.
  float copy[4] = {box->xmin, box->xmax, box->ymin, box->ymax};
  return s->set_view(copy, a, b);
}

LWQ_FBox PROOFWIN_get_view() {
  LWQ_FBox box;  // empty
  const PROOFWIN_SUITE* s = Suite();
  if (s != nullptr && s->get_view != nullptr) s->get_view(&box);
  return box;
}
