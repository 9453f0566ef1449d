// Native document files read into the kernel's document: any bytes give result 0, 1 or 2 with
// the exception depth and the GRS contexts as they were; a document that was read is written,
// read and written again, and the written files are the same bytes from the first save on. A
// written file cut short (at a third, at a half, one byte before its end) never reads without an
// error or a warning. The users of every library definition of a document read are collected
// on the pages and inside the definitions (the walk that follows every nesting once, as a placed
// file's refresh does): each user places that definition.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "document/grsapi.h"
#include "document/grswrite.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "containers/sgenlist.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "kernel_fuzz_start.h"

namespace {
std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = qxfuzz::OpenKernel("fuzz_grs_document");
  const std::string in = folder + "/in.grs", a = folder + "/a.grs", b = folder + "/b.grs";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  const int depth = LWQ_ExceptionModeDepth();
  GRS_reset_read_options();
  const int r = GRS_read_file(in.c_str(), 1);
  if (r < 0 || r > 2 || LWQ_ExceptionModeDepth() != depth || grs_context_depth() != 0) abort();
  if (r == 0) return 0;
  if (OBJ* doc = KRN_current_document())
    if (OBJ* library = LIBDEF_document_container(doc))
      for (OBJ* def = library->first_child; def; def = def->next) {
        // On the pages, and inside the definitions themselves (forms placing forms).
        for (OBJ* root : {doc, library}) {
          SGL* users = LIBDEF_users(root, def);
          SGL_iterator it;
          SGL_iter_first(&it, users);
          void* u = nullptr;
          while (SGL_next_ptr(&it, &u))
            if (!OBJ_is_refobj(static_cast<OBJ*>(u)) || REFOBJ_of(static_cast<OBJ*>(u))->definition != def) abort();
          SGL_free_ptrlist(&users);
        }
      }
  GRS_reset_write_options();
  if (GRS_write_file(a.c_str(), nullptr) != 1) abort();
  if (GRS_read_file(a.c_str(), 1) != 1) abort();
  GRS_reset_write_options();
  if (GRS_write_file(b.c_str(), nullptr) != 1) abort();
  if (Bytes(a) != Bytes(b)) abort();
  if (GRS_read_file(b.c_str(), 1) != 1) abort();
  GRS_reset_write_options();
  const std::string c = folder + "/c.grs";
  if (GRS_write_file(c.c_str(), nullptr) != 1) abort();
  if (Bytes(b) != Bytes(c)) abort();
  // Cut copies of a whole written file: refused, or read with a warning (result 2 when the
  // read checks warnings).
  const std::vector<char> whole = Bytes(c);
  for (size_t keep : {whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
    const std::string cut = folder + "/cut.grs";
    FILE* out = std::fopen(cut.c_str(), "wb");
    if (!out) return 0;
    if (keep) std::fwrite(whole.data(), 1, keep, out);
    std::fclose(out);
    GRS_reset_read_options();
    int on = 1;
    GRS_get_read_options("GRS_CHECK_WARNINGS", 0, &on);
    if (GRS_read_file(cut.c_str(), 1) == 1) abort();
    if (LWQ_ExceptionModeDepth() != depth || grs_context_depth() != 0) abort();
  }
  GRS_reset_read_options();
  return 0;
}
