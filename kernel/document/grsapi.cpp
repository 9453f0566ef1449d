// GRS contexts, records, units and registration tables (see grsapi.h).
#include "document/grsapi.h"
#include "document/grsxmp.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZADaduBase/LWQGeometry.h"
#include "ZADaduBase/LWQRaise.h"
#include "document/groout.h"
#include "model/control_quor.h"
#include "libgro/ctlp.h"
#include "libgro/grodispatch.h"
#include "libgro/gro_icoltable.h"
#include "libgro/grofio.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "containers/egenlist.h"
#include "containers/kheap.h"
#include "model/klist.h"
#include "model/paint.h"
#include "libgro/gro_records.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_tagtable.h"
#include "document/settings.h"
#include "model/tags.h"

namespace {

// The code keeps a stack of contexts for native file reads and writes, and the innermost one
// serves nearly every call. A context is pushed by a create, open or no-file call and popped by
// the end, abandon or free calls. It carries the units, the tables that tie object pointers to
// file numbers, and a stack of scopes for clips, sections, colours and inks. Records are gathered
// in one shared scratch buffer and passed to LIBGRO, and a failed write raises. Objects must be
// registered before their numbers are asked for, and a scope that was pushed must be popped before
// its file ends.
constexpr const char* kSource = "grsapi";
// The largest header resolution (units per inch) a read takes.
constexpr int32_t kMaxReadResolution = int32_t{1} << 24;

// A number-to-pointer table: indexed (reading, and colours and inks always) or hashed
// (writing paints, objects and images).
struct Table {
  bool hashed = false;
  bool overwrite = true;
  // Slot 0 is a dummy, so that 0 can mean "no number" in both kinds of table.
  std::vector<void*> at{nullptr};
  std::unordered_map<void*, int> index;
  int counter = 1;

  // Gives p the number i, or the next free one when i is 0 or less, and returns the number used.
  // In a fresh hashed table, Register(p, 0) gives 1, Register(q, 5) gives 5 and lifts the counter
  // to 6, so the next automatic number is 6 and cannot collide.
  int Register(void* p, int i) {
    if (hashed) {
      if (i <= 0) {
        const int n = counter++;
        // A null pointer uses up a number without being entered, so the numbering still advances
        // for it.
        if (p) index[p] = n;
        return n;
      }
      if (p) index[p] = i;
      if (counter <= i) counter = i + 1;
      return i;
    }
    if (i <= 0) {
      at.push_back(p);
      return static_cast<int>(at.size()) - 1;
    }
    // Numbers come from the file; one beyond any table a real file needs is refused rather
    // than grown into.
    if (i > kGRS_MaxNumber) grs_debug_error("MAX_INDEX", kSource, __LINE__);
    if (static_cast<size_t>(i) < at.size()) {
      // With overwrite off, a number bound to another pointer is refused; binding the same pointer
      // to it again passes.
      if (!overwrite && at[static_cast<size_t>(i)] != p) LWQ_Raise("plut", 85, 4297);
    } else {
      // The numbers skipped by the growth stay null, so At answers null for them until they are
      // bound.
      at.resize(static_cast<size_t>(i) + 1, nullptr);
    }
    at[static_cast<size_t>(i)] = p;
    return i;
  }
  // Returns the number of p, or 0 for null or an unknown pointer. An indexed table is scanned from
  // slot 1, so the cost grows with the table and a pointer held twice yields its lowest number.
  int Find(void* p) const {
    if (!p) return 0;
    if (hashed) {
      auto it = index.find(p);
      return it == index.end() ? 0 : it->second;
    }
    for (size_t i = 1; i < at.size(); ++i)
      if (at[i] == p) return static_cast<int>(i);
    return 0;
  }
  // Numbers resolve to pointers in an indexed table; a hashed one has no way back from number to
  // pointer and answers null, as does a number out of range.
  void* At(int i) const {
    if (hashed || i < 1 || static_cast<size_t>(i) >= at.size()) return nullptr;
    return at[static_cast<size_t>(i)];
  }
  // Forgets p without moving other entries, so their numbers stay valid. A hashed table does not
  // turn its counter back, so the freed number is not handed out again automatically.
  void Remove(void* p) {
    if (hashed) {
      index.erase(p);
      return;
    }
    for (size_t i = 1; i < at.size(); ++i)
      if (at[i] == p) {
        at[i] = nullptr;
        return;
      }
  }
};

// One drawing level: what has been begun and not ended, the last contour point, and the level's
// own colour and ink tables. It owns the tables but not the objects entered in them.
struct Scope {
  int open_clips = 0, open_sections = 0;
  // The last contour point in file units, kept after rounding so that repeated points compare
  // exactly.
  int32_t last_v = 0, last_h = 0;
  // State of the current subpath: 0 none, 1 a start point, 2 a start point with lines back to
  // itself only, 3 at least one segment written.
  int contour_state = 0;
  // Null means that the scope has no table of its own and ScopeTable goes on to the enclosing
  // scopes.
  Table* colours = nullptr;
  Table* inks = nullptr;
  int gro_colour_table = -1;
  int image = -1;  // internal image written in this scope
  ~Scope() {
    delete colours;
    delete inks;
  }
};

// One numbered name of the file. An index of 0 marks a filler entry that was never set; tag stays
// 0 until grs_name_tag registers the name.
struct Name {
  std::string name;  // as a tag name: its first 63 characters
  std::string text;  // whole, for the file names texts give their images by
  int index = 0;
  int tag = 0;
};

// A list of cache B with the paint handles it keeps (the knock-out paints built for the file).
void FreeKeptHandle(void** record) {
  auto* h = static_cast<PAINT_HANDLE*>(*record);
  PAI_handle_delete(&h);
  *record = nullptr;
}
void FreeKeptList(KLIST** list) { KLIST_delete(list, FreeKeptHandle); }

// Everything one open file, or one file-less operation, needs. Deleting it frees the scopes, the
// cache maps and the lists in cache B; objects in the other caches and in the number tables are
// left to their owners.
struct Context {
  int mode = 0;
  std::string file;
  int gro_context = 0;
  // What was selected in LIBGRO before this context; FreeContext selects it again.
  int previous_gro_context = 0;
  bool file_open = false;
  std::vector<Scope*> scopes;  // innermost last
  int resolution = kGRS_Resolution;
  // Derived from resolution, so the two must change together, as grs_set_resolution does. At
  // 254000 units per inch this is 10000 units per millimetre.
  double units_per_mm = kGRS_Resolution / 25.4;
  int32_t vsize = 0, hsize = 0, mtop = 0, mbot = 0, mleft = 0, mright = 0;
  int page_flag = 0, document_flag = 0;
  int stream_version = 5;
  int version = kGRS_Version, base_version = kGRS_Version, sub_version = 0;
  int rippable = 1, records_on = 1, no_colours = 0;
  int gro_allowed = 1, gro_output = 1, font_strict = 0;
  int handlers = 0;  // the GRS message handlers were pushed for this context
  long progress = 0;
  Table paints, objects, images;
  // Entry 0 is a filler, since name numbers start at 1.
  std::vector<Name> names{Name{}};
  // The derived-object caches, made at their first store; cache B owns its values (lists).
  std::unordered_map<void*, void*>* caches[4] = {};
  ~Context() {
    for (Scope* s : scopes) delete s;
    if (caches[1])
      for (auto& [key, value] : *caches[1]) {
        auto* list = static_cast<KLIST*>(value);
        FreeKeptList(&list);
      }
    for (auto* cache : caches) delete cache;
  }
};

// A stack whose back is the current context, so a second file can be handled while another is
// still open.
std::vector<Context*> gContexts;
// One buffer shared by the record writers. Its contents last until the next Scratch call, and a
// growth may move it.
std::vector<int32_t> gScratch;
bool gContourOpen = false;

Context* Cur() {
  if (gContexts.empty()) LWQ_Raise(kSource, __LINE__, 4297);
  return gContexts.back();
}
Scope* CurScope() {
  Context* c = Cur();
  if (c->scopes.empty()) LWQ_Raise(kSource, __LINE__, 4297);
  return c->scopes.back();
}

// Returns room for n values. Growth goes in steps of 1024, so a request for 1025 makes room for
// 2048; the buffer is not shrunk afterwards. The guard covers the resize, which can fail on
// allocation.
int32_t* Scratch(size_t n) {
  if (n > gScratch.size()) {
    KRN_guard_allocation(kSource, 1709, [&] { gScratch.resize((n / 1024 + 1) * 1024); });
  }
  return gScratch.data();
}

void Put(int32_t n, const int32_t* values) {
  if (!gro_univ(kGRO_c_gen, values, n)) LWQ_Raise(kSource, __LINE__, 4398);
}

// Sets how paints, objects and images are numbered. Colour and ink tables are not touched and stay
// indexed in both directions. Images refuse a second pointer under a bound number, while paints
// and objects accept the replacement.
void SetTablesMode(Context* c, bool writing) {
  // Writing numbers objects as they come (hashed); reading binds the numbers a file gives.
  c->paints.hashed = c->objects.hashed = c->images.hashed = writing;
  c->paints.overwrite = c->objects.overwrite = true;
  c->images.overwrite = false;
}

// LIBGRO's messages while a native file is open: a full device and a failed allocation end
// the operation (not while a file is being closed: the close records the error and the caller
// reports it), a missing font is an error only when the read asks for it. A message that does
// not end the operation (a host import, or a close) is still counted and shown as fatal.
bool gClosing = false;
int32_t DevFull(const char*, const char* format, va_list args) {
  // errno carries the cause out of LIBGRO: grs_end reads it after the close and falls back to EIO
  // when nothing set it.
  errno = ENOSPC;
  if (!IO_get_host_import() && !gClosing) {
    QX_VMessageError(format, args);
    LWQ_Raise(kSource, 278, 4398);
  }
  return 5;
}
int32_t NoMemory(const char*, const char* format, va_list args) {
  errno = EFBIG;
  if (!IO_get_host_import() && !gClosing) {
    QX_VMessageError(format, args);
    LWQ_Raise(kSource, 289, 4197);
  }
  return 5;
}
// The strictness is taken from the innermost context, so a nested file follows its own setting and
// not that of the file around it.
int32_t FontNotFound(const char*, const char*, va_list) {
  return !gContexts.empty() && gContexts.back()->font_strict ? 3 : 2;
}
const KRN_ErrorHandler kHandlers[] = {
    {"DEVFULL", DevFull}, {"NOMEMALL", NoMemory}, {"FONTNOTFOUND", FontNotFound}, {nullptr, nullptr}};

void PushHandlers(Context* c) {
  KRN_push_error_handlers(kHandlers);
  c->handlers = 1;
}

// Makes a context and puts it on the stack. A failure to get a LIBGRO context raises before the
// push, so the stack is unchanged. A file-less context takes no LIBGRO context, and FreeContext
// then skips that part.
Context* PushContext(int mode) {
  auto* c = new Context;
  c->mode = mode;
  c->previous_gro_context = gro_set_context(-1);
  if (mode != kGRS_NoFile) {
    c->gro_context = gro_new_context();
    if (c->gro_context == 0) {
      delete c;
      LWQ_Raise(kSource, __LINE__, 4297);
    }
  }
  // The outermost scope gets both tables, which lets ScopeTable end its walk with a result for
  // scopes that have none.
  auto* s = new Scope;
  s->colours = new Table;
  s->inks = new Table;
  c->scopes.push_back(s);
  // Writing mode hashes the tables; reading and file-less contexts use indexed ones.
  SetTablesMode(c, mode == kGRS_Writing);
  gContexts.push_back(c);
  return c;
}

// Pops and frees the current context; callers check first that there is one. The file must already
// be closed or discarded, because this gives up the LIBGRO buffers and context without closing
// anything.
void FreeContext() {
  Context* c = gContexts.back();
  gContexts.pop_back();
  // Handlers form a stack of their own, so they are popped only when this context pushed some;
  // otherwise the pop would take away an outer context's set.
  if (c->handlers) KRN_pop_error_handlers();
  if (c->gro_context) {
    gro_release_context_buffers(c->gro_context);
    gro_free_context(c->gro_context);
    if (c->previous_gro_context > 0 && c->previous_gro_context != c->gro_context)
      gro_set_context(c->previous_gro_context);
  }
  delete c;
}

// Finds the colour or ink table in force: that of the nearest scope, going outwards, that has one.
// The line argument is the number reported in the raise, so that it points at the caller's kind of
// request.
Table* ScopeTable(bool inks, int line) {
  Context* c = Cur();
  for (auto it = c->scopes.rbegin(); it != c->scopes.rend(); ++it) {
    Table* t = inks ? (*it)->inks : (*it)->colours;
    if (t) return t;
  }
  LWQ_Raise(kSource, line, 4297);
}

}  // namespace

// ---------------------------------------------------------------- files and contexts
long grs_buffer_size(long size, int pages) {
  // GROBUFSIZE (KiB) replaces the computed size; a value that is no whole positive number of
  // at most 1 GiB is ignored.
  if (const char* env = std::getenv("GROBUFSIZE"); env && *env) {
    char* end = nullptr;
    errno = 0;
    // The number must reach the end of the string, so "4096" gives 4 MiB while "64K" is ignored.
    // An accepted value skips the limits applied below.
    const long k = std::strtol(env, &end, 10);
    if (errno == 0 && end && *end == 0 && k > 0 && k <= kGRS_MaxBufferKiB) {
      LWQ_print("GROBUFSIZE=%d K\n", static_cast<int>(k));
      return k * 1024;
    }
  }
  // Without a given size, 204800 bytes are counted per page and the result is held between 1 MiB
  // and 32 MiB. Three pages give 614400, raised to 1048576; ten give 2048000, kept; two hundred
  // give 40960000, cut to 33554432.
  long n = size > 0 ? size : static_cast<long>(pages > 0 ? pages : 0) * 204800;
  if (n < 0x100000) n = 0x100000;
  if (n > 0x2000000) n = 0x2000000;
  return n;
}

// Starts a file for writing and returns 1, or 0 when it cannot be created, with the context
// already freed. A bad stream version raises before any context is pushed, so there is nothing to
// undo.
int grs_create(const char* path, int stream_version, int pages, long buffer_size, int genident) {
  if (stream_version < 4 || stream_version > 6) LWQ_Raise(kSource, 374, 4297);
  Context* c = PushContext(kGRS_Writing);
  if (!gro_create_file(path, pages, static_cast<size_t>(grs_buffer_size(buffer_size, pages)))) {
    FreeContext();
    return 0;
  }
  c->file_open = true;
  grs_set_controller();
  // During a host import these handlers are not pushed, and FreeContext sees that from the
  // context's handlers flag.
  if (!IO_get_host_import()) PushHandlers(c);
  c->stream_version = stream_version;
  c->file = path;
  // The same resolution a new context starts with, so header and unit conversion agree from the
  // first record. A later grs_set_resolution updates both.
  gro_set_header_key("gupi", kGRS_Resolution);
  gro_set_version(stream_version);
  gro_set_header_key("genident", genident);
  gro_set_header_key("ident", kGRS_HeaderCode);
  gro_set_header_text("descr", "QUOR KERNEL");
  gro_set_header_key("tupi", 7200);
  // The GRO output writes the records this stream version carries.
  grs_set_stream_version(stream_version);
  GRO_set_output_resolution(kGRS_Resolution);
  return 1;
}

// Opens a native file for reading. Unlike grs_open_gro, which returns 0, a file that cannot be
// opened or is not of the native kind raises, and the context is freed before the raise so the
// stack stays balanced.
int grs_open_read(const char* path, const int* font_strict) {
  Context* c = PushContext(kGRS_Reading);
  c->file = path;
  c->font_strict = font_strict ? *font_strict : 0;
  grs_set_controller();
  if (!gro_open_file(path, 0x100000)) {
    FreeContext();
    LWQ_Raise(kSource, 482, 4397);
  }
  c->file_open = true;
  // The header must carry the native code, a stream version of at least 4, the native generator
  // code and the drawing kind; a file failing one of these is discarded.
  if (gro_header_word(kGRO_hIDENT) != kGRS_HeaderCode || gro_header_word(kGRO_hVERSION) < 4 ||
      gro_header_word(kGRO_hGENIDENT) != kGRS_GenIdent || gro_file_kind() != kGRO_Drawing) {
    gro_discard();
    c->file_open = false;
    FreeContext();
    LWQ_Raise(kSource, 492, 4397);
  }
  // The handlers from here on: a raise inside the open would leave the context behind.
  PushHandlers(c);
  c->stream_version = gro_header_word(kGRO_hVERSION);
  const int32_t r = gro_header_int(kGRO_hGUPI);
  // A resolution of 0 or below would divide every coordinate by nothing: such a header is
  // read at the writer's own resolution. So is one beyond 2^24 units per inch (the writer's
  // is 254000), a damaged header that would shrink every coordinate below what a save can
  // write back; that one is reported.
  if (r > kMaxReadResolution) grs_warning(1, "GRS RESOLUTION OUT OF RANGE");
  grs_set_resolution(r > 0 && r <= kMaxReadResolution ? r : kGRS_Resolution);
  c->vsize = gro_header_int(kGRO_hVSIZE);
  c->hsize = gro_header_int(kGRO_hHSIZE);
  c->mtop = gro_header_int(32);
  c->mbot = gro_header_int(36);
  c->mleft = gro_header_int(40);
  c->mright = gro_header_int(44);
  const int flags = gro_header_word(kGRO_hFLAGS);
  // The same two bits grs_end writes, so both flags survive a save and a reload.
  c->page_flag = (flags & 0x200) != 0;
  c->document_flag = (flags & 0x20) != 0;
  return 1;
}

// Opens a GRO file without the native header checks. The given handlers are pushed before the
// open, so they also receive its messages, and FreeContext pops them on both the failing and the
// normal path. A null path gives 0.
int grs_open_gro_handlers(const char* path, const KRN_ErrorHandler* handlers) {
  Context* c = PushContext(kGRS_Reading);
  c->file = path ? path : "";
  grs_set_controller();
  if (handlers) {
    KRN_push_error_handlers(handlers);
    c->handlers = 1;
  }
  if (!path || !gro_open_file(path, 0x100000)) {
    FreeContext();
    return 0;
  }
  c->file_open = true;
  c->stream_version = gro_header_word(kGRO_hVERSION);
  const int32_t r = gro_header_int(kGRO_hGUPI);
  grs_set_resolution(r > 0 ? r : kGRS_Resolution);
  c->vsize = gro_header_int(kGRO_hVSIZE);
  c->hsize = gro_header_int(kGRO_hHSIZE);
  return 1;
}

int grs_open_gro(const char* path) { return grs_open_gro_handlers(path, kHandlers); }

// errno is cleared first so that a value left by earlier work is not taken for the cause; a
// failure that sets none is reported as EIO.
void grs_close_ct_guarded() {
  errno = 0;
  if (ct_lp_close() != 0) {
    if (errno == 0) errno = EIO;
    LWQ_Raise(kSource, 266, 4398);
  }
}

void grs_set_controller() {
  gro_set_controller(KRN_get_controller());
  KRN_reset_error_counts();
}

// Gives a caller tables, scopes and unit conversion without a file; grs_end or grs_context_free
// ends it.
int grs_begin_nofile() {
  PushContext(kGRS_NoFile);
  return 1;
}

// Closes the current context's file, if open, and frees the context. Returns 0 when there was no
// context or the close failed, so a writer must check the result to know that the file is
// complete.
int grs_end() {
  if (gContexts.empty()) return 0;
  Context* c = gContexts.back();
  int result = 1;
  if (c->mode == kGRS_Writing && c->file_open) {
    // The header bits must be settled before gro_close. Both page and document flags are written
    // either way, so an unset flag clears its bit.
    gro_set_header_key(c->page_flag ? "FLAGS" : "CLEARFLAGS", 0x200);
    gro_set_header_key(c->document_flag ? "FLAGS" : "CLEARFLAGS", 0x20);
    if (!c->rippable) gro_set_header_key("FLAGS", 0x800);
  }
  if (c->file_open) {
    grs_cntr_end();  // a contour left open gives the file its streaming back
    errno = 0;
    // While this is set, a full device or a failed allocation does not raise out of gro_close; the
    // failure comes back as its result and is reported here, and the context is still freed.
    gClosing = true;
    const int closed = gro_close();
    gClosing = false;
    if (closed != 0) {
      const int e = errno ? errno : EIO;
      KRN_error("ERROR-FILE IO ERROR [%d] %s %s", e, c->file.c_str(), std::strerror(e));
      result = 0;
    }
    c->file_open = false;
  }
  if (gContourOpen) gContourOpen = false;
  FreeContext();
  return result;
}

// Drops the current file instead of finishing it: no header flags are written and no result is
// given. Meant for paths where the operation has already failed.
void grs_abandon() {
  if (gContexts.empty()) return;
  Context* c = gContexts.back();
  if (c->file_open) grs_cntr_end();
  gClosing = true;
  if (c->file_open) gro_discard();
  gClosing = false;
  c->file_open = false;
  gContourOpen = false;
  FreeContext();
}

// Ends the context whatever its state: an open file is discarded through grs_abandon, otherwise
// the context is simply freed. With no context it does nothing.
void grs_context_free() {
  if (gContexts.empty()) return;
  if (gContexts.back()->file_open) {
    grs_abandon();
    return;
  }
  if (gContourOpen) gContourOpen = false;
  FreeContext();
}

int grs_context_depth() { return static_cast<int>(gContexts.size()); }
int grs_get_mode() { return gContexts.empty() ? -1 : gContexts.back()->mode; }
// The pointer belongs to the context and dies with it.
const char* grs_file_name() { return gContexts.empty() ? "" : gContexts.back()->file.c_str(); }

// ---------------------------------------------------------------- section records
void grs_open_array(int cls, int n, const int32_t* values) {
  if (!Cur()->records_on || n < 0) return;
  int32_t* s = Scratch(static_cast<size_t>(n) + 2);
  // An opening record is the code 1, the class, then the values: class 7 with values 3 and 4 goes
  // out as 1 7 3 4.
  s[0] = 1;
  s[1] = cls;
  for (int i = 0; i < n; ++i) s[i + 2] = values[i];
  Put(n + 2, s);
}

// The same record as grs_open_array from an argument list. The arguments are read as int32_t, so a
// double or a 64-bit value must be converted by the caller first.
void grs_open(int cls, int n, ...) {
  if (!Cur()->records_on || n < 0) return;
  int32_t* s = Scratch(static_cast<size_t>(n) + 2);
  s[0] = 1;
  s[1] = cls;
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; ++i) s[i + 2] = va_arg(ap, int32_t);
  va_end(ap);
  Put(n + 2, s);
}

// Writes the closing record, code 2 and the class. Whether it matches the last opened class is not
// checked here, so callers must pair the two themselves.
void grs_close(int cls) {
  if (!Cur()->records_on) return;
  const int32_t s[2] = {2, cls};
  Put(2, s);
}

// A field record starts with its own code, followed directly by the values, without the class that
// an opening record has.
void grs_field_array(int code, int n, const int32_t* values) {
  if (!Cur()->records_on || n < 0) return;
  int32_t* s = Scratch(static_cast<size_t>(n) + 1);
  s[0] = code;
  for (int i = 0; i < n; ++i) s[i + 1] = values[i];
  Put(n + 1, s);
}

void grs_field(int code, int n, ...) {
  if (!Cur()->records_on || n < 0) return;
  int32_t* s = Scratch(static_cast<size_t>(n) + 1);
  s[0] = code;
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; ++i) s[i + 1] = va_arg(ap, int32_t);
  va_end(ap);
  Put(n + 1, s);
}

void grs_put_string(const char* text) {
  if (!Cur()->records_on) return;
  gro_put_string(text ? text : "");
}

// The text goes out first and the field with code 11 follows without values, so a reader has the
// string in hand when the field arrives.
void grs_field_name(const char* text) {
  if (!Cur()->records_on) return;
  grs_put_string(text);
  grs_field(11, 0);
}

// Writes a placement as field 15 with six values, in the order grs_matrix_to_units gives them:
// vertical translation first.
void grs_field_trafo(const double m[6]) {
  int32_t v[6];
  grs_matrix_to_units(m, v);
  grs_field_array(15, 6, v);
}

// Switches the section and field records and returns the old setting, so a caller can put it back.
// The contour, clip and placement calls do not look at it.
int grs_set_records(int on) {
  Context* c = Cur();
  const int old = c->records_on;
  c->records_on = on;
  return old;
}
int grs_records_on() {
  return !gContexts.empty() && gContexts.back()->mode == kGRS_Writing && gContexts.back()->records_on;
}

// Reports a broken rule and raises, so control does not come back to the caller.
void grs_debug_error(const char* name, const char* file, int line) {
  msg_printf("GRS_DEBUG_ERROR : %s %s %d\n", name, file, line);
  LWQ_Raise(kSource, 2462, 4297);
}

namespace {
int gWarnings = 0;
}
// Counts and shows a warning; levels above 3 are dropped without being counted. The count is
// process-wide and runs on across files until it is reset.
void grs_warning(int level, const char* text) {
  if (level > 3) return;
  ++gWarnings;
  QX_MessageWarning("GRS_WARNING : %s", text);
}
int grs_warning_count() { return gWarnings; }
void grs_reset_warning_count() { gWarnings = 0; }

// ---------------------------------------------------------------- the contour stream
// The points go through LIBGRO's contour writer, which gathers consecutive lines and curves
// into counted records of up to 1000 arguments; subpaths are closed only where asked.
void grs_cntr_begin() {
  // One contour for all contexts; a file closed under it (an internal image) ended its contour.
  if (gContourOpen && gro_cntr_is_begun()) return;
  gContourOpen = true;
  gro_cntr_begin(0, 0, 0, 0, 1, 1000);
}
// Ends the contour if LIBGRO still has one begun, and clears the flag in any case. It does not
// write the segment a repeated-point subpath still owes; grs_cntr_flush must come before it for
// that.
void grs_cntr_end() {
  if (!gContourOpen) return;
  if (gro_cntr_is_begun()) gro_cntr_end();
  gContourOpen = false;
}

void grs_cntr_moveto(double x, double y) {
  grs_cntr_begin();  // points outside a begun contour still go into one
  Scope* s = CurScope();
  // The arguments are x then y, while LIBGRO takes the vertical coordinate first, so the two are
  // swapped here and in the other point calls.
  s->last_v = grs_to_units(y);
  s->last_h = grs_to_units(x);
  gro_cntr_moveto(s->last_v, s->last_h);
  s->contour_state = 1;
}

void grs_cntr_lineto(double x, double y) {
  grs_cntr_begin();  // points outside a begun contour still go into one
  Scope* s = CurScope();
  const int32_t v = grs_to_units(y), h = grs_to_units(x);
  // A line that ends on the same unit writes nothing. At 10000 units per millimetre, a line from x
  // = 1 to x = 1.00004 at equal y rounds to 10000 both times and is skipped. State 2 remembers it
  // for grs_cntr_flush; a subpath that already has a segment keeps state 3.
  if (v == s->last_v && h == s->last_h) {
    if (s->contour_state < 2) s->contour_state = 2;
    return;
  }
  gro_cntr_lineto(v, h);
  s->last_v = v;
  s->last_h = h;
  s->contour_state = 3;
}

void grs_cntr_curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  grs_cntr_begin();  // points outside a begun contour still go into one
  Scope* s = CurScope();
  const int32_t v3 = grs_to_units(y3), h3 = grs_to_units(x3);
  // A curve is written even when it ends where it began, since its control points may still give
  // it an extent.
  gro_cntr_curveto(grs_to_units(y1), grs_to_units(x1), grs_to_units(y2), grs_to_units(x2), v3, h3);
  s->last_v = v3;
  s->last_h = h3;
  s->contour_state = 3;
}

void grs_cntr_flush() {
  Scope* s = CurScope();
  // A subpath of repeated points only keeps one segment to its point.
  if (s->contour_state == 2) gro_cntr_lineto(s->last_v, s->last_h);
  s->contour_state = 0;
}

void grs_cntr_closepath() {
  gro_cntr_closepath();
  CurScope()->contour_state = 0;
}

// Puts a field between two parts of a contour. It goes out whatever grs_set_records says, unlike
// grs_field_array.
void grs_cntr_field(int code, int n, const int32_t* values) {
  int32_t* s = Scratch(static_cast<size_t>(n) + 1);
  s[0] = code;
  for (int i = 0; i < n; ++i) s[i + 1] = values[i];
  // The field ends the contour written so far (its open batch counted) and a new one begins
  // after it.
  grs_cntr_end();
  Put(n + 1, s);
  grs_cntr_begin();
}

// ---------------------------------------------------------------- scopes
void grs_push_scope() {
  Context* c = Cur();
  auto* s = new Scope;
  // The number of the selected LIBGRO colour table is inherited, but the new scope's own tables
  // stay null, so colours and inks resolve in the outer scopes until grs_reset_scope_tables gives
  // it some.
  if (!c->scopes.empty()) s->gro_colour_table = c->scopes.back()->gro_colour_table;
  c->scopes.push_back(s);
}

// Without close, the scope is dropped and nothing is written for its open clips and sections;
// their counts are forgotten. Returns 1 when a scope remains and 0 when none does.
int grs_pop_scope(int close) {
  if (close) return grs_pop_scope_closing(1, 1);
  Context* c = Cur();
  if (c->scopes.empty()) return 0;
  delete c->scopes.back();
  c->scopes.pop_back();
  return c->scopes.empty() ? 0 : 1;
}

int grs_pop_scope_keep_clips(int close) { return close ? grs_pop_scope_closing(1, 0) : grs_pop_scope(0); }

// Leaves the current scope, ending its sections, its clips or both as asked. Returns 0 when no
// scope is left.
int grs_pop_scope_closing(int close_sections, int close_clips) {
  Context* c = Cur();
  if (c->scopes.empty()) return 0;
  Scope* s = c->scopes.back();
  const int32_t zero = 0;
  // Clips end before the sections they were begun in.
  if (close_clips)
    for (; s->open_clips > 0; --s->open_clips) gro_univ(kGRO_c_clip, &zero, 1);
  if (close_sections)
    for (; s->open_sections > 0; --s->open_sections) gro_univ(kGRO_c_esect, nullptr, 0);
  // Taken before the delete, because they are needed for the enclosing scope afterwards.
  const int clips = s->open_clips, sections = s->open_sections, table = s->gro_colour_table;
  c->scopes.pop_back();
  delete s;
  if (c->scopes.empty()) return 0;
  if (close_sections || close_clips) {
    Scope* outer = c->scopes.back();
    // What was left open now belongs to the scope it is drawn in.
    outer->open_clips += clips;
    outer->open_sections += sections;
    // If the scope had selected a colour table of its own, the enclosing scope's table is selected
    // again, so that following colour numbers mean what they meant before.
    if (outer->gro_colour_table >= 0 && outer->gro_colour_table != table)
      gro_select_colour_table(outer->gro_colour_table);
  }
  return 1;
}

// Gives the current scope empty tables of its own. They hide those of the outer scopes, so
// numbering starts again at 1; the outer tables come back when the scope is popped.
void grs_reset_scope_tables() {
  Scope* s = CurScope();
  delete s->colours;
  delete s->inks;
  s->colours = new Table;
  s->inks = new Table;
}

int grs_begin_colour_tables() {
  grs_reset_scope_tables();
  Scope* s = CurScope();
  const int n = gro_new_colour_table(10000);
  // Remembered in the scope so that grs_pop_scope_closing can return to it after an inner scope
  // has selected another table.
  s->gro_colour_table = n;
  gro_select_colour_table(n);
  return n;
}

// ---------------------------------------------------------------- units
int32_t grs_round(double x) {
  if (!(x == x)) return 0;  // NaN
  // The limits are tested before the cast, because converting a double outside the range of
  // int32_t is undefined. Values beyond either end stop at 2147483647 or its negative.
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483647.0) return -2147483647;
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, so mirrored coordinates stay
  // mirrored.
  return static_cast<int32_t>(x > 0 ? x + 0.5 : x - 0.5);
}

// Millimetres to file units of the current context, or at the writer's default resolution when
// there is none. At 254000 units per inch, 1.5 mm gives 15000.
int32_t grs_to_units(double mm) {
  const double u = gContexts.empty() ? kGRS_Resolution / 25.4 : gContexts.back()->units_per_mm;
  return grs_round(mm * u);
}
double grs_from_units(int32_t n) {
  const double u = gContexts.empty() ? kGRS_Resolution / 25.4 : gContexts.back()->units_per_mm;
  // The result passes through float, so values read back carry single precision even though the
  // type is double.
  return static_cast<float>(n / u);
}
// Turns x, y and four coefficients into record order. The translation is in millimetres and goes
// out vertical first; the coefficients are scaled by the resolution. At 254000, the unit matrix
// moved by x = 1 mm becomes 0, 10000, 254000, 0, 0, 254000.
void grs_matrix_to_units(const double m[6], int32_t out[6]) {
  const double r = gContexts.empty() ? kGRS_Resolution : gContexts.back()->resolution;
  out[1] = grs_to_units(static_cast<float>(m[0]));
  out[0] = grs_to_units(static_cast<float>(m[1]));
  for (int i = 2; i < 6; ++i) out[i] = grs_round(r * m[i]);
}
// The inverse of grs_matrix_to_units, for records of up to ten values; missing values count as 0
// and further ones are ignored.
void grs_matrix_from_units(int n, const int32_t* in, double m[6]) {
  int32_t i[10] = {};
  for (int k = 0; k < n && k < 10; ++k) i[k] = in[k];
  const double u = gContexts.empty() ? kGRS_Resolution / 25.4 : gContexts.back()->units_per_mm;
  const double r = gContexts.empty() ? kGRS_Resolution : gContexts.back()->resolution;
  m[0] = i[1] / u;
  m[1] = i[0] / u;
  // Values 6 to 9 are optional divisors. The first replaces the resolution for all four
  // coefficients, and the others override it for one coefficient each; a 0 means not given, which
  // also avoids a division by zero.
  const double d = i[6] ? i[6] : r;
  m[2] = i[2] / d;
  m[3] = i[3] / (i[7] ? i[7] : d);
  m[4] = i[4] / (i[8] ? i[8] : d);
  m[5] = i[5] / (i[9] ? i[9] : d);
}
int32_t grs_fraction_to_units(double x) { return grs_round(x * 10000); }
double grs_from_fraction_units(int32_t n) { return n / 10000.0; }
int32_t grs_to_200(double x) { return grs_round(x * 200); }
double grs_from_200(int32_t n) { return n / 200.0; }
// Radians to 1/128 degree: a right angle gives 90 * 128 = 11520.
int32_t grs_angle_to_units(double r) { return grs_round(r * 128 * 180 / M_PI); }
double grs_angle_from_units(int32_t n) { return n / 128.0 * M_PI / 180; }

// ---------------------------------------------------------------- header values
void grs_set_resolution(int r) {
  Context* c = Cur();
  // A resolution of 0 or less is ignored and the old one stays. Sizes and margins already stored
  // in units are not rescaled, so the resolution should be set before them.
  if (r <= 0) return;
  c->resolution = r;
  c->units_per_mm = r / 25.4;
  if (c->mode == kGRS_Writing) gro_set_header_key("gupi", r);
}
int grs_get_resolution() { return Cur()->resolution; }

void grs_set_size(double v, double h) {
  Context* c = Cur();
  c->vsize = grs_to_units(v);
  c->hsize = grs_to_units(h);
  if (c->mode == kGRS_Writing) {
    gro_set_header_key("vsize", c->vsize);
    gro_set_header_key("hsize", c->hsize);
  }
}
void grs_get_size(double* v, double* h) {
  Context* c = Cur();
  *v = c->vsize / c->units_per_mm;
  *h = c->hsize / c->units_per_mm;
}
void grs_set_margins(double top, double bottom, double left, double right) {
  Context* c = Cur();
  c->mtop = grs_to_units(top);
  c->mbot = grs_to_units(bottom);
  c->mleft = grs_to_units(left);
  c->mright = grs_to_units(right);
  if (c->mode == kGRS_Writing) {
    gro_set_header_key("mtop", c->mtop);
    gro_set_header_key("mbot", c->mbot);
    gro_set_header_key("mleft", c->mleft);
    gro_set_header_key("mright", c->mright);
  }
}
void grs_get_margins(double* top, double* bottom, double* left, double* right) {
  Context* c = Cur();
  *top = c->mtop / c->units_per_mm;
  *bottom = c->mbot / c->units_per_mm;
  *left = c->mleft / c->units_per_mm;
  *right = c->mright / c->units_per_mm;
}
void grs_set_shrink(double v, double h) {
  // The shrink is stored in ten-thousandths with 10000 added, so 0.01 is written as 10100.
  gro_set_header_key("vshrink", grs_round(v * 10000) + 10000);
  gro_set_header_key("hshrink", grs_round(h * 10000) + 10000);
}
void grs_get_shrink(double* v, double* h) {
  // A header word of 0 means that no shrink was written and reads as 0, rather than as the -1 the
  // formula would give.
  const int wv = gro_header_word(60), wh = gro_header_word(62);
  *v = wv ? (wv - 10000) / 10000.0 : 0;
  *h = wh ? (wh - 10000) / 10000.0 : 0;
}
// The flag is only held here; grs_end puts it in the header of a written file.
void grs_set_page_flag(int on) { Cur()->page_flag = on; }
int grs_get_page_flag() { return Cur()->page_flag; }
void grs_set_document_flag(int on) { Cur()->document_flag = on; }
int grs_get_document_flag() { return Cur()->document_flag; }
void grs_set_version(int v) { Cur()->version = v; }
int grs_get_version() { return gContexts.empty() ? kGRS_Version : Cur()->version; }
void grs_set_base_version(int v) { Cur()->base_version = v; }
int grs_get_base_version() { return Cur()->base_version; }
void grs_set_sub_version(int v) { Cur()->sub_version = v; }
int grs_get_sub_version() { return Cur()->sub_version; }
int grs_get_stream_version() { return Cur()->stream_version; }
int grs_get_file_version() { return grs_get_stream_version(); }
int grs_is_old_version() { return grs_get_version() < 108; }
// Can turn the property off but not on again, and has an effect only while writing; grs_end then
// sets the header flag for it.
void grs_clear_rippable() {
  if (Cur()->mode == kGRS_Writing) Cur()->rippable = 0;
}
void grs_set_nocolours_flag() { Cur()->no_colours = 1; }
int grs_get_nocolours_flag() { return Cur()->no_colours; }
void grs_progress(long position) { Cur()->progress = position; }

// ---------------------------------------------------------------- registration
int grs_register_colour(void* p, int index) { return ScopeTable(false, 1216)->Register(p, index); }
int grs_register_ink(void* p, int index) { return ScopeTable(true, 1413)->Register(p, index); }
int grs_register_paint(void* p, int index) { return Cur()->paints.Register(p, index); }
int grs_register_object(void* p, int index) { return Cur()->objects.Register(p, index); }
// An image needs a number from its caller: 0 or less is ignored, where the other tables would
// assign the next free one.
void grs_register_image(void* p, int index) {
  if (index > 0) Cur()->images.Register(p, index);
}

// An unregistered colour warns and yields 0. Use grs_colour_registered to ask without a warning.
int grs_colour_index(void* p) {
  const int n = ScopeTable(false, 1242)->Find(p);
  if (!n) grs_warning(1, "UNREGISTERED GRS COLOR");
  return n;
}
int grs_ink_index(void* p) {
  const int n = ScopeTable(true, 1441)->Find(p);
  if (!n) grs_warning(1, "UNREGISTERED GRS INK");
  return n;
}
int grs_ink_registered(void* p) { return ScopeTable(true, 1428)->Find(p) != 0; }
int grs_colour_registered(void* p) { return ScopeTable(false, 1242)->Find(p) != 0; }
int grs_paint_index(void* p) {
  const int n = Cur()->paints.Find(p);
  if (!n) {
    grs_warning(1, "UNREGISTERED GRS PAINT");
    // Unlike the other index calls, an unknown paint yields 1 and not 0, so the caller still gets
    // a valid table position.
    return 1;
  }
  return n;
}
int grs_paint_registered(void* p) { return Cur()->paints.Find(p) != 0; }
int grs_object_index(void* p) {
  const int n = Cur()->objects.Find(p);
  if (!n) grs_warning(1, "UNREGISTERED GRS OBJECT");
  return n;
}
int grs_object_registered(void* p) { return Cur()->objects.Find(p) != 0; }
void* grs_colour_at(int i) { return ScopeTable(false, 1255)->At(i); }
void* grs_ink_at(int i) { return ScopeTable(true, 1455)->At(i); }
// Looks at the nearest ink table only. An indexed table can hold null slots left by removed or
// skipped numbers, so its size does not answer the question.
int grs_has_inks() {
  const Table* t = ScopeTable(true, 1455);
  if (t->hashed) return t->index.empty() ? 0 : 1;
  for (size_t i = 1; i < t->at.size(); ++i)
    if (t->at[i]) return 1;
  return 0;
}
void* grs_paint_at(int i) { return Cur()->paints.At(i); }
void* grs_object_at(int i) { return Cur()->objects.At(i); }
void grs_unregister_paint(void* p) { Cur()->paints.Remove(p); }

void grs_set_name(int index, const char* name) {
  Context* c = Cur();
  // Name numbers come from the file: a number far beyond any name table is refused rather
  // than grown into.
  if (index < 1 || index > kGRS_MaxNames) return;
  // Fillers up to the wanted number keep index 0, which is how grs_name_tag and grs_name_text
  // recognise numbers that were never set.
  while (c->names.size() <= static_cast<size_t>(index)) {
    Name n;
    n.index = 0;
    c->names.push_back(n);
  }
  Name& n = c->names[static_cast<size_t>(index)];
  n.name.assign(name ? name : "", 0, 63);
  n.text.assign(name ? name : "");
  n.index = index;
  // Clearing the tag makes a number that is set again register its new name at the next use.
  n.tag = 0;
}

// Registers the name as a tag at the first request and keeps the result, so names that are never
// used are not registered. Returns 0 for a number that was not set.
int grs_name_tag(int index) {
  Context* c = Cur();
  if (index < 1 || static_cast<size_t>(index) >= c->names.size()) return 0;
  Name& n = c->names[static_cast<size_t>(index)];
  if (n.index != index) return 0;
  if (!n.tag) n.tag = TAG_register_name(n.name.c_str());
  return n.tag;
}

// The pointer refers to the context's own string; setting further names may move or replace it, so
// it should be used at once or copied.
const char* grs_name_text(int index) {
  Context* c = Cur();
  if (index < 1 || static_cast<size_t>(index) >= c->names.size()) return nullptr;
  const Name& n = c->names[static_cast<size_t>(index)];
  return n.index == index ? n.text.c_str() : nullptr;
}

// The switch does not carry entries over: a pointer numbered in one mode is not found in the
// other.
void grs_set_tables_mode(int writing) { SetTablesMode(Cur(), writing != 0); }

// ---------------------------------------------------------------- registration (more)
int grs_image_index(void* p) {
  const int n = Cur()->images.Find(p);
  if (!n) grs_warning(1, "UNREGISTERED GRS IMAGE");
  return n;
}
int grs_image_registered(void* p) { return Cur()->images.Find(p) != 0; }
void grs_unregister_colour(void* p) { ScopeTable(false, 1230)->Remove(p); }
void grs_unregister_object(void* p) { Cur()->objects.Remove(p); }
void grs_unregister_image(void* p) { Cur()->images.Remove(p); }

// ---------------------------------------------------------------- derived-object caches
namespace {
// The values index Context::caches; the Context destructor frees the lists at index 1, so kCacheB
// has to keep that value.
enum { kCacheA = 0, kCacheB = 1, kCacheD = 2, kCacheE = 3 };
// Lookups pass make as false, so asking an unused cache does not allocate a map.
std::unordered_map<void*, void*>* Cache(int which, bool make) {
  Context* c = Cur();
  if (!c->caches[which] && make) c->caches[which] = new std::unordered_map<void*, void*>;
  return c->caches[which];
}
void CacheAdd(int which, void* k, void* v) { (*Cache(which, true))[k] = v; }
// Null can mean either an unknown key or a stored null value; CacheContains tells the two apart.
void* CacheLookup(int which, void* k) {
  auto* m = Cache(which, false);
  if (!m) return nullptr;
  auto it = m->find(k);
  return it == m->end() ? nullptr : it->second;
}
int CacheContains(int which, void* k) {
  auto* m = Cache(which, false);
  return m && m->count(k) ? 1 : 0;
}
void CacheRemove(int which, void* k) {
  if (auto* m = Cache(which, false)) m->erase(k);
}
}  // namespace

void grs_cache_a_add(void* k, void* v) { CacheAdd(kCacheA, k, v); }
void* grs_cache_a_lookup(void* k) { return CacheLookup(kCacheA, k); }
int grs_cache_a_contains(void* k) { return CacheContains(kCacheA, k); }
void grs_cache_a_remove(void* k) { CacheRemove(kCacheA, k); }
// The cache takes ownership of the list and frees it with the context. A different list under the
// same key frees the old one first, while storing the same list again leaves it alone.
void grs_cache_b_add(void* k, KLIST* v) {
  auto* m = Cache(kCacheB, true);
  auto it = m->find(k);
  if (it != m->end() && it->second != v) {
    auto* old = static_cast<KLIST*>(it->second);
    FreeKeptList(&old);
  }
  (*m)[k] = v;
}
KLIST* grs_cache_b_lookup(void* k) { return static_cast<KLIST*>(CacheLookup(kCacheB, k)); }
void grs_cache_d_add(void* k, void* v) { CacheAdd(kCacheD, k, v); }
void* grs_cache_d_lookup(void* k) { return CacheLookup(kCacheD, k); }
int grs_cache_d_contains(void* k) { return CacheContains(kCacheD, k); }
void grs_cache_e_add(void* k, void* v) { CacheAdd(kCacheE, k, v); }
void* grs_cache_e_lookup(void* k) { return CacheLookup(kCacheE, k); }
int grs_cache_e_contains(void* k) { return CacheContains(kCacheE, k); }
void grs_cache_e_remove(void* k) { CacheRemove(kCacheE, k); }

// ---------------------------------------------------------------- output switches
int grs_set_gro_output(int on) {
  Context* c = Cur();
  const int old = c->gro_output;
  c->gro_output = on;
  return old;
}
int grs_gro_output_on() {
  return !gContexts.empty() && gContexts.back()->mode == kGRS_Writing && gContexts.back()->gro_output;
}
void grs_set_gro_allowed(int on) { Cur()->gro_allowed = on; }
int grs_gro_allowed() {
  return !gContexts.empty() && gContexts.back()->mode == kGRS_Writing && gContexts.back()->gro_allowed;
}
int grs_get_rippable() { return Cur()->rippable; }
int grs_font_strict() { return gContexts.empty() ? 0 : gContexts.back()->font_strict; }

// ---------------------------------------------------------------- drawing structure
namespace {
void Univ(int command, const int32_t* values, int32_t n) {
  if (!gro_univ(command, values, n)) LWQ_Raise(kSource, __LINE__, 4398);
}
constexpr int kGRO_c_xfrm = 71;
}  // namespace

// Makes the current path a clip and counts it, so that closing the scope writes the matching end.
// The path must have been put before this call.
void grs_begin_clip() {
  ++CurScope()->open_clips;
  gro_clip(1);
}
void grs_begin_clip2() {
  ++CurScope()->open_clips;
  gro_clip2(1);
}
// Opens a section with its own transform. The section record comes first, since the transform is
// to hold only until the section ends.
void grs_begin_section(const double m[6]) {
  Scope* s = CurScope();
  int32_t v[6];
  grs_matrix_to_units(m, v);
  ++s->open_sections;
  Univ(kGRO_c_sect, nullptr, 0);
  Univ(kGRO_c_xfrm, v, 6);
}
// The count belongs to the current scope, so a section should be ended in the scope that began it;
// otherwise the inner scope's close would write or miss an end.
void grs_end_section() {
  Scope* s = CurScope();
  Univ(kGRO_c_esect, nullptr, 0);
  if (s->open_sections > 0) --s->open_sections;
}
// Ties a section to a C++ block, so that the end record is written on early returns and raises
// too.
GRS_TPlacementSection::GRS_TPlacementSection(const LWQ_TMatrix& m) {
  // The section records take the translation first.
  const double t[6] = {m.tx, m.ty, m.a, m.b, m.c, m.d};
  grs_begin_section(t);
}
GRS_TPlacementSection::~GRS_TPlacementSection() { grs_end_section(); }
void grs_begin_clip_box(double a0, double a1, double b0, double b1) {
  gro_pathmode(-1);
  // Width and height are rounded on their own, so the far edge can lie one unit from the rounded
  // a1. At 10000 units per millimetre, a0 = 0.00004 and a1 = 0.00016 give start 0 and width 1,
  // while a1 alone would round to 2.
  gro_box(grs_to_units(a0), grs_to_units(b0), grs_to_units(a1 - a0), grs_to_units(b1 - b0));
  grs_begin_clip();
}
int grs_place_image(int image, int flag) { return gro_place_img(nullptr, image, 0, 0, 0, flag); }
// The matrix is applied by a section around the image, so it does not affect what follows. Without
// a matrix the image is placed directly.
int grs_place_image_matrix(int image, const double* m, int flag) {
  if (!m) return grs_place_image(image, flag);
  grs_begin_section(m);
  const int n = grs_place_image(image, flag);
  grs_end_section();
  return n;
}
int grs_place_ct_file(const char* name, int32_t x, int32_t y, float s, int32_t value) {
  return gro_place_ct2(name, 0, x, y, s, value, 0);
}
int grs_place_ct_file_typed(const char* name, int32_t x, int32_t y, float s, int32_t value, int32_t type) {
  return gro_place_ct2(name, 0, x, y, s, value, type);
}
int grs_place_ct_file_ext(const char* name, int32_t x, int32_t y, float s, int flag, int32_t value, int32_t type) {
  return gro_place_ct(name, 0, x, y, s, type, flag, value);
}
int grs_place_ctm_file(const char* name, int32_t x, int32_t y, float s, int32_t type) {
  return gro_place_ctm(name, 0, x, y, s, type);
}
int grs_place_pix_file(const char* name, int32_t x, int32_t y, float s, int32_t value, int32_t value2) {
  return gro_place_pix(name, 0, x, y, s, 0, value, value2);
}
int grs_place_pix_file_typed(const char* name, int32_t x, int32_t y, float s, int32_t value, int32_t value2,
                             int32_t type) {
  return gro_place_pix(name, 0, x, y, s, type, value, value2);
}
int grs_place_gro_file(const char* name, int32_t x, int32_t y, float s, float angle, int32_t p, int32_t q, int32_t r) {
  return gro_place_gro(name, 0, x, y, s, angle, p, q, 0, r);
}
int grs_place_gro_page(const char* name, int32_t x, int32_t y, float s, int32_t r) {
  return gro_place_gro(name, 0, x, y, s, 0, 1, 0, 4, r);
}

namespace {
int (*gColourIndex)(void*) = &grs_colour_index;
}
// Replaces the way an entry's colour number is found when grs_write_colour_of runs; null goes back
// to grs_colour_index. The setting is process-wide and outlives the context.
void grs_set_colour_index_callback(int (*callback)(void* entry)) {
  gColourIndex = callback ? callback : &grs_colour_index;
}
void grs_write_colour_of(void* entry) {
  gro_color(gColourIndex(entry));
  gro_inten(100);
}
void grs_attr(int32_t value) { gro_attr(&value, 1); }

void grs_field_filename(const char* text) {
  if (!Cur()->records_on) return;
  if (Cur()->stream_version >= 6) {
    // The name goes to the file's image table once; the field refers to its entry.
    int n = gro_image_find(1, text ? text : "");
    // The table is searched first, so a name used repeatedly shares one entry.
    if (n <= 0) n = gro_add_image_name(text ? text : "");
    if (n <= 0) LWQ_Raise(kSource, __LINE__, 4398);
    grs_field(16, 1, n);
    return;
  }
  // Streams before version 6 carry the name itself: the string first, then field 16 without a
  // value. A reader can thus tell the two forms by whether the field has a value.
  grs_put_string(text);
  grs_field(16, 0);
}

// Reads what grs_field_filename wrote: with an index, the name from the image table, otherwise the
// pending string. The indexed form returns a static buffer that the next indexed call overwrites;
// an unknown index gives an empty string.
const char* grs_string_at(int use_index, const int32_t* index) {
  static char name[1024];
  if (!use_index || !index) {
    int32_t length = 0;
    return gro_take_text(&length);
  }
  name[0] = 0;
  if (gro_get_image_name(*index, name, sizeof name) <= 0) name[0] = 0;
  return name;
}

// ---------------------------------------------------------------- internal images
int grs_begin_image(int kind) {
  Context* c = Cur();
  if (c->mode != kGRS_Writing) grs_debug_error("INOUT", kSource, 640);
  grs_push_scope();
  Scope* s = CurScope();
  // For other kinds no image is created, but the scope is pushed all the same and -1 is returned.
  if (kind == 1) {
    const int image = gro_create_short_image();
    if (image <= 0) LWQ_Raise(kSource, __LINE__, 4398);
    s->image = image;
    // The short header (little-endian): flags at 2; resolution, vertical and horizontal size
    // and the reference point (0, 0) from 8.
    uint8_t header[40] = {};
    // Stores the low bytes first: 0x8000 in two bytes becomes 00 80.
    const auto put = [&](int at, uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(2, 0x8000, 2);
    put(8, static_cast<uint32_t>(c->resolution), 4);
    put(12, static_cast<uint32_t>(c->vsize), 4);
    put(16, static_cast<uint32_t>(c->hsize), 4);
    gro_set_short_header(header);
  }
  return s->image;
}

// Closes the image and pops the scope that grs_begin_image or grs_select_image pushed, so it pairs
// with either of them.
int grs_end_image() {
  Context* c = Cur();
  if (c->mode != kGRS_Writing) {
    errno = 0;
    if (gro_close() != 0) LWQ_Raise(kSource, 266, 4398);
  } else {
    gro_close();
  }
  grs_pop_scope(0);
  return 1;
}

// LIBGRO's messages are silenced for the attempt; the result alone tells whether the image opened.
int grs_open_internal_image(int number) {
  KRN_push_error_handlers(KRN_silent_error_handlers());
  const int opened = gro_open_internal(number, 0, -1);
  KRN_pop_error_handlers();
  return opened;
}

// Opens an image of the file and returns 1 with a new scope in place, which grs_end_image must
// close. On failure the scope is popped again, a warning is given and 0 is returned.
int grs_select_image(int index) {
  grs_push_scope();
  // A number the file's image table does not hold is this reader's warning below, not an
  // error of the file layer (which would fail the whole read).
  KRN_push_error_handlers(KRN_silent_error_handlers());
  const int opened = gro_open_image(index);
  KRN_pop_error_handlers();
  if (!opened) {
    grs_pop_scope(0);
    grs_warning(1, "UNKNOWN INTERNAL IMAGE");
    return 0;
  }
  const int code = gro_header_word(kGRO_hIDENT);
  // An image is accepted with one of these two header codes; another kind is closed again and
  // treated like an unknown one.
  if (code == 0x3147 || code == 0x314B) return 1;
  gro_close();
  grs_pop_scope(0);
  grs_warning(1, "UNKNOWN INTERNAL IMAGE");
  return 0;
}

// ---------------------------------------------------------------- header values (more)
void grs_set_level(int n) { gro_set_header_key("level", n); }
int grs_get_header_level() { return gro_header_word(4); }
void grs_set_admin_data(int32_t size, const void* data) {
  if (size > 0 && data) gro_set_admin(size, data, 1);
}
int grs_get_admin_data(int32_t* size, void* buffer, int32_t capacity) {
  // The first call asks for the size alone. A caller can therefore pass a null buffer, allocate
  // what size reports and call again; a buffer that is too small is left unfilled, although the
  // result is still 1.
  const int32_t n = gro_get_admin(nullptr, -1, nullptr);
  if (size) *size = n > 0 ? n : 0;
  if (n <= 0) return 0;
  if (buffer && capacity >= n) gro_get_admin(buffer, capacity, nullptr);
  return 1;
}

// ---------------------------------------------------------------- info records
namespace {
void BigEndian(uint8_t* at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  at[0] = static_cast<uint8_t>(u >> 24);
  at[1] = static_cast<uint8_t>(u >> 16);
  at[2] = static_cast<uint8_t>(u >> 8);
  at[3] = static_cast<uint8_t>(u);
}
// A tag's text, at most limit bytes; empty when the tag holds none.
std::string TagText(int n, int32_t limit) {
  uint16_t tag = 0, sub = 0;
  const int32_t size = gro_get_tag(n, &tag, &sub, nullptr, -1, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  gro_get_tag(n, &tag, &sub, text.data(), size, nullptr);
  // The text ends at its first zero byte, so padding or a stored terminator does not become part
  // of it.
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  if (limit > 0 && text.size() > static_cast<size_t>(limit)) text.resize(static_cast<size_t>(limit));
  return text;
}
// The number of the first (or last) tag of a kind, 0 when none.
int FindTag(uint16_t kind, bool last) {
  int found = 0;
  for (int n = 1;; ++n) {
    uint16_t tag = 0, sub = 0;
    // Tags are numbered from 1 and a negative size marks the end of the list; an empty tag has
    // size 0 and does not stop the search.
    if (gro_get_tag(n, &tag, &sub, nullptr, -1, nullptr) < 0) break;
    if (tag != kind) continue;
    found = n;
    if (!last) break;
  }
  return found;
}
int PutText(uint16_t kind, const std::string& text) {
  return gro_add_tag(kind, 0, static_cast<int32_t>(text.size()), text.data(), 1) > 0 ? 1 : 0;
}
}  // namespace

int grs_put_markers(int count, const float* points, int32_t base) {
  if (!points || count <= 0) return 0;
  // A base of -1 stands for the page height, from which the vertical positions are counted down.
  // With a height of 2970000 units, the point x = 20 mm, y = 10 mm at 10000 units per millimetre
  // is stored as 2870000 vertical and 200000 horizontal.
  if (base == -1) base = gContexts.empty() ? 0 : gContexts.back()->vsize;
  // Outside a context (a native file written by the GRO output) the points are in the units of
  // the GRO output settings, the units that file's drawing records use.
  const auto units = [](double mm) {
    return gContexts.empty() ? grs_round(mm * GRO_units_per_mm()) : grs_to_units(mm);
  };
  int written = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t b[16];
    BigEndian(b, base - units(points[2 * i + 1]));
    BigEndian(b + 4, units(points[2 * i]));
    BigEndian(b + 8, 0x10010);
    BigEndian(b + 12, 0x10004);
    if (gro_add_tag(4, 1, 16, b, 1) > 0) ++written;
  }
  return written;
}

// Writes the records it can and returns how many went out. A negative size, or a size without
// data, is skipped; an empty record needs no data.
int grs_put_info_list(int count, const GRS_INFO_RECORD* records) {
  int written = 0;
  for (int i = 0; records && i < count; ++i)
    if (records[i].size >= 0 && (records[i].size == 0 || records[i].data) &&
        gro_add_tag(records[i].kind, records[i].subkind, records[i].size, records[i].data, 1) > 0)
      ++written;
  return written;
}

int grs_put_dictionary(DICT* dictionary) {
  if (!dictionary) return 0;
  char* text = nullptr;
  int length = 0;
  if (!DICT_to_text(dictionary, &text, &length) || !text) return 0;
  // The text is copied so that the kernel's buffer can be freed before the tag is written.
  const std::string t(text, std::strlen(text));
  KRN_free(text);
  return PutText(123, t);
}

DICT* grs_get_dictionary() {
  // The last dictionary counts, so one appended later replaces an earlier one; grs_get_metadata
  // takes the first of its kind instead.
  const int n = FindTag(123, true);
  if (!n) return nullptr;
  const std::string text = TagText(n, 0);
  return text.empty() ? nullptr : DICT_from_text(text.c_str());
}

int grs_put_metadata(DICT* metadata) {
  if (!metadata) return 0;
  char* text = nullptr;
  int length = 0;
  if (!DICT_to_text(metadata, &text, &length) || !text) return 0;
  const std::string t(text, std::strlen(text));
  KRN_free(text);
  return PutText(122, t);
}

DICT* grs_get_metadata() {
  const int n = FindTag(122, false);
  if (!n) return nullptr;
  const std::string text = TagText(n, 0);
  return text.empty() ? nullptr : DICT_from_text(text.c_str());
}

int grs_put_metadata_packet(const char* text, int32_t size) {
  if (!text || size <= 0) return 0;
  return gro_add_tag(122, 0, size, text, 1) > 0 ? 1 : 0;
}

std::string grs_get_metadata_packet() {
  std::string packet;
  for (int n = 1;; ++n) {
    uint16_t tag = 0, sub = 0;
    const int32_t size = gro_get_tag(n, &tag, &sub, nullptr, -1, nullptr);
    if (size < 0) break;
    // Dictionary metadata and packets share tag kind 122, so the content decides below. Texts over
    // 16 MiB are passed over before they are loaded.
    if (tag != 122 || size > (16 << 20)) continue;
    std::string text = TagText(n, 0);
    // A later packet replaces an earlier one, so the last in the file is returned, or an empty
    // string when there is none.
    if (GRS_is_xmp_packet(text.c_str())) packet = std::move(text);
  }
  return packet;
}

// Looks for a tag of kind 125 whose semicolon-separated items include both the task and the
// copydot entry. The flags are reset for each tag, so two halves in different tags do not count.
int grs_is_copydot_wrapper() {
  for (int n = 1;; ++n) {
    uint16_t tag = 0, sub = 0;
    if (gro_get_tag(n, &tag, &sub, nullptr, -1, nullptr) < 0) return 0;
    if (tag != 125) continue;
    const std::string text = TagText(n, 1023);
    bool task = false, copydot = false;
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find(';', at);
      if (end == std::string::npos) end = text.size();
      const std::string item = text.substr(at, end - at);
      if (item.compare(0, 15, "TASK=ZAVAZOZ1.0") == 0) task = true;
      if (item.compare(0, 9, "COPYDOT=1") == 0) copydot = true;
      at = end + 1;
    }
    if (task && copydot) return 1;
  }
}

// ---------------------------------------------------------------- units (more)
int32_t grs_miter_to_units(double limit) {
  // The smallest angle the limit still allows, in 1/128 degree: a limit of 2 gives 2 * asin(0.5) =
  // 60 degrees, or 7680. Limits below 1 count as 1, because asin has no value above 1; that gives
  // 180 degrees, or 23040.
  return grs_round(std::asin(1.0 / (limit > 1 ? limit : 1)) * 2 * 128 * 180 / M_PI);
}
double grs_miter_from_units(int32_t n) {
  const double s = std::fabs(std::sin(n / 128.0 * M_PI / 180 / 2));
  // 7680 gives a sine of 0.5 and so a limit of 2. Very small angles, 0 included, stop at 100
  // instead of dividing by almost nothing.
  return s < 0.01 ? 100 : 1 / s;
}
double grs_flatness() { return 0.001; }
// Maps 0, 1, 2 to 1, 2, 0, which grs_map_mode_b undoes; values outside that range come out as 2.
int grs_map_mode_a(int k) { return k == 2 ? 0 : k == 0 ? 1 : 2; }
int grs_map_mode_b(int k) { return k == 0 ? 2 : k == 1 ? 0 : 1; }
// Swaps 0 and 1 and gives 2 for anything else, so applying it twice restores a value from 0 to 2.
int grs_map_mode_c(int k) { return k == 0 ? 1 : k == 1 ? 0 : 2; }
int grs_map_mode_d(int k) { return k == 1 ? 0 : k == 0 ? 1 : 2; }
