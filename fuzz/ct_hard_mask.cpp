// Damaged CT images through the hard-mask engine: any bytes, written to a file and placed as a
// CT definition, give a mask for every request (the traced mask, or the frame when the image
// cannot be read), over the eight orientations, with and without clip, coarsening and a
// placement, and an extension of the image or a refusal; nothing raises out of the mask
// operations or the extension.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/cttools.h"
#include "containers/sgenlist.h"
#include "libgro/grodispatch.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/object.h"
#include "model/superclass.h"
#include "reuse/reuse_msg.h"
#include "vuro/control_baseclass.h"
#include "fuzz_util.h"

namespace {

int Quiet(const char*) { return 1; }

void Take(OBJ* mask) {
  if (!mask) abort();  // a CT definition or object always has a mask
  OBJ_delete(&mask);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    // The input goes to a file of the process's scratch folder, which goes at exit.
    path = qxfuzz::ScratchDir() + "/fuzz_ct_hard_mask";
    KERNEL_setup_classes();
    msg_set_callback(&Quiet);
    const int32_t one = 1;
    VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  LWQ_TExceptionModeScope mode(1);
  try {
    OBJ* def = CTDEF_new();
    CTDEF_set_filename(def, path.c_str());
    CTDEF_analyse(def);
    Take(CT_get_mask_contour_ex(def, 0, -1, 0, nullptr));
    Take(CT_get_mask_contour_ex(def, 0, -1, 0, nullptr));  // from the cache when it was made
    Take(CT_get_mask_contour_ex(def, 100, -1, 1, nullptr));
    Take(CT_get_mask_contour_ex(def, 0, 1, 0, nullptr));
    const LWQ_FBox box{0.5f, 3.0f, 0.25f, 2.0f};
    OBJ* clip = CNT_from_box(&box);
    Take(CT_get_mask_contour_ex(def, 0, -1, 0, clip));
    LWQ_TMatrix m;
    m.tx = 10;
    m.a = 2;
    OBJ* placed = CTOBJ_new(&m, def);
    Take(CT_get_mask_contour_ex(placed, 0, -1, 1, clip));
    Take(CT_get_frame_contour(placed));
    // The image extension over an area reaching past the image: made or refused, never raised.
    const LWQ_FBox past{-2.0f, 40.0f, -1.0f, 30.0f};
    OBJ* area = CNT_from_box(&past);
    SGL* areas = SGL_new_ptrlist();
    SGL_add_ptr(areas, area);
    OBJ* extended = nullptr;
    LWQ_TMatrix where;
    if (CT_extend_image(def, &m, placed, areas, &extended, &where, 3) != (extended != nullptr)) abort();
    if (extended) OBJ_delete(&extended);
    SGL_free_ptrlist(&areas);
    OBJ_delete(&area);
    OBJ_delete(&clip);
    OBJ_delete(&placed);  // releases the definition
  } catch (LWQ_EKernelError e) {
    if (e != 4197) abort();  // only memory may run out
  }
  return 0;
}
