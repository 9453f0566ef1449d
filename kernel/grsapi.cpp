// GRS contexts, records, units and registration tables (see grsapi.h).
#include "grsapi.h"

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

#include "ZADaduBase/LWQRaise.h"
#include "control_quor.h"
#include "libgro/grodispatch.h"
#include "libgro/gro_icoltable.h"
#include "libgro/grofio.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "tags.h"

namespace {

// Keeps a stack of contexts, one per drawing being written or read or per session without a file,
// and nearly every call acts on the innermost. A context holds the header values, the unit scale,
// the paint, object, image and name tables, and a stack of scopes with colour and ink tables and
// the current contour point. Record calls assemble integers in one shared buffer and pass them to
// the gro library, while contour calls mostly send theirs directly. Work starts with grs_create,
// grs_open_read or grs_begin_nofile and finishes with grs_end or grs_abandon. Most failures raise
// through LWQ_Raise.
constexpr const char* kSource = "grsapi";

// A number-to-pointer table: indexed (reading, and colours and inks always) or hashed
// (writing paints, objects and images).
struct Table {
  bool hashed = false;
  bool overwrite = true;
  // Slot 0 is a filler, so numbers start at 1 and 0 is free to mean not registered.
  std::vector<void*> at{nullptr};
  std::unordered_map<void*, int> index;
  int counter = 1;

  // An i of 0 or below asks for the next free number; a positive i is used as given. Either way
  // the number in use is returned.
  int Register(void* p, int i) {
    if (hashed) {
      if (i <= 0) {
        const int n = counter++;
        // A null pointer still uses up a number, though nothing can be found under it.
        if (p) index[p] = n;
        return n;
      }
      if (p) index[p] = i;
      // Keeps automatic numbers clear of given ones: after a registration as 7 the counter is 8,
      // and the next automatic number is 8.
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
      if (!overwrite && at[static_cast<size_t>(i)] != p) LWQ_Raise("plut", 85, 4297);
    } else {
      // Skipped numbers become null slots: number 5 in a new table makes six slots, and At gives
      // null for 1 to 4.
      at.resize(static_cast<size_t>(i) + 1, nullptr);
    }
    at[static_cast<size_t>(i)] = p;
    return i;
  }
  // Returns 0 for null or an unknown pointer. If a pointer was registered twice, an indexed table
  // gives its lowest number and a hashed one its latest.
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
  // A hashed table maps pointers to numbers but not back, so this gives null there for any number.
  void* At(int i) const {
    if (hashed || i < 1 || static_cast<size_t>(i) >= at.size()) return nullptr;
    return at[static_cast<size_t>(i)];
  }
  void Remove(void* p) {
    if (hashed) {
      index.erase(p);
      return;
    }
    for (size_t i = 1; i < at.size(); ++i)
      if (at[i] == p) {
        // The slot is emptied, not erased, because erasing would shift every later number.
        at[i] = nullptr;
        return;
      }
  }
};

// A null colours or inks table means that the scope has none of its own and ScopeTable looks
// further out. contour_state is 0 with nothing pending, 1 after a moveto, 2 when just zero-length
// lines have followed, and 3 once a line or curve was written. last_v and last_h are in file
// units, not millimetres.
struct Scope {
  int open_clips = 0, open_sections = 0;
  int32_t last_v = 0, last_h = 0;
  int contour_state = 0;
  Table* colours = nullptr;
  Table* inks = nullptr;
  int gro_colour_table = -1;
  ~Scope() {
    delete colours;
    delete inks;
  }
};

// An index of 0 marks a filler entry that was never set. The tag stays 0 until grs_name_tag first
// asks for it.
struct Name {
  std::string name;
  int index = 0;
  int tag = 0;
};

// Owns its scopes and, through them, their tables, but not the registered objects. Sizes and
// margins are held in file units, so they depend on the resolution in force when they were stored.
// The gro context is released by FreeContext, not by the destructor.
struct Context {
  int mode = 0;
  std::string file;
  int gro_context = 0;
  int previous_gro_context = 0;
  bool file_open = false;
  std::vector<Scope*> scopes;  // innermost last
  int resolution = kGRS_Resolution;
  double units_per_mm = kGRS_Resolution / 25.4;
  int32_t vsize = 0, hsize = 0, mtop = 0, mbot = 0, mleft = 0, mright = 0;
  int page_flag = 0, document_flag = 0;
  int stream_version = 5;
  int version = kGRS_Version, base_version = kGRS_Version, sub_version = 0;
  int rippable = 1, records_on = 1, no_colours = 0;
  long progress = 0;
  Table paints, objects, images;
  std::vector<Name> names{Name{}};
  ~Context() {
    for (Scope* s : scopes) delete s;
  }
};

std::vector<Context*> gContexts;
// One buffer serves all contexts; its contents last until the next call to Scratch.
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

int32_t* Scratch(size_t n) {
  if (n > gScratch.size()) {
    try {
      // Grows in steps of 1024 values with room to spare: 10 gives 1024, 1024 gives 2048. Growth
      // may move the buffer, so a pointer from an earlier call must not be kept.
      gScratch.resize((n / 1024 + 1) * 1024);
    } catch (const std::bad_alloc&) {
      // Turns a failed allocation into the same kind of raise as the other errors here.
      LWQ_Raise(kSource, 1709, 4197);
    }
  }
  return gScratch.data();
}

// The first value is the record's code and n counts it too, so a field with three values is sent
// with n = 4.
void Put(int32_t n, const int32_t* values) {
  if (!gro_univ(kGRO_c_gen, values, n)) LWQ_Raise(kSource, __LINE__, 4398);
}

// Writing looks up numbers by pointer and reading looks up pointers by number, hence the two
// layouts. The overwrite flag matters to indexed tables alone, since the hashed branch of Register
// does not consult it.
void SetTablesMode(Context* c, bool writing) {
  c->paints.hashed = c->objects.hashed = c->images.hashed = writing;
  c->paints.overwrite = c->objects.overwrite = true;
  c->images.overwrite = false;
}

Context* PushContext(int mode) {
  auto* c = new Context;
  c->mode = mode;
  // The previous gro context has to be saved before a new one is made, so that FreeContext can go
  // back to it.
  c->previous_gro_context = gro_set_context(-1);
  if (mode != kGRS_NoFile) {
    c->gro_context = gro_new_context();
    if (c->gro_context == 0) {
      // The context is not on the stack yet, so nothing else would free it once the raise leaves
      // this function.
      delete c;
      LWQ_Raise(kSource, __LINE__, 4297);
    }
  }
  auto* s = new Scope;
  // The outermost scope gets both tables, which gives ScopeTable a place to end its search while
  // that scope exists.
  s->colours = new Table;
  s->inks = new Table;
  c->scopes.push_back(s);
  SetTablesMode(c, mode == kGRS_Writing);
  gContexts.push_back(c);
  return c;
}

void FreeContext() {
  Context* c = gContexts.back();
  gContexts.pop_back();
  // A context without a file has gro_context 0 and skips this block. The buffers are released
  // while the gro context still exists.
  if (c->gro_context) {
    gro_release_context_buffers(c->gro_context);
    gro_free_context(c->gro_context);
    if (c->previous_gro_context > 0 && c->previous_gro_context != c->gro_context)
      gro_set_context(c->previous_gro_context);
  }
  delete c;
}

// Searches from the innermost scope outwards, so a scope with its own tables hides those around
// it. The line argument lets a failure report a number for the calling function.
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
  // The environment value is in K and bypasses the limits applied below.
  if (const char* env = std::getenv("GROBUFSIZE")) {
    const long k = std::strtol(env, nullptr, 10);
    msg_printf("GROBUFSIZE=%ld K\n", k);
    return k * 1024;
  }
  // A given size wins over the page estimate, and both are held between 1048576 and 33554432
  // bytes. Three pages estimate 614400 and are raised to the minimum; 200 pages estimate 40960000
  // and are cut to the maximum.
  long n = size > 0 ? size : static_cast<long>(pages) * 204800;
  if (n < 0x100000) n = 0x100000;
  if (n > 0x2000000) n = 0x2000000;
  return n;
}

int grs_create(const char* path, int stream_version, int pages, long buffer_size, int genident) {
  // Checked before PushContext, so a refused version leaves no context behind.
  if (stream_version < 4 || stream_version > 6) LWQ_Raise(kSource, 374, 4297);
  Context* c = PushContext(kGRS_Writing);
  if (!gro_create_file(path, pages, static_cast<size_t>(grs_buffer_size(buffer_size, pages)))) {
    // A file that cannot be created is reported by returning 0, with the context already removed;
    // the caller must not call grs_end for it. grs_open_read raises instead.
    FreeContext();
    return 0;
  }
  c->file_open = true;
  KRN_reset_error_counts();
  c->stream_version = stream_version;
  c->file = path;
  gro_set_header_key("GUPI", kGRS_Resolution);
  gro_set_header_key("VERSION", stream_version);
  gro_set_header_key("GENIDENT", genident);
  gro_set_header_key("IDENT", kGRS_HeaderCode);
  gro_set_header_text("DESCR", "QUOR KERNEL");
  gro_set_header_key("TUPI", 7200);
  return 1;
}

int grs_open_read(const char* path, const int* font_strict) {
  (void)font_strict;
  Context* c = PushContext(kGRS_Reading);
  c->file = path;
  KRN_reset_error_counts();
  if (!gro_open_file(path, 0x100000)) {
    FreeContext();
    LWQ_Raise(kSource, 482, 4397);
  }
  c->file_open = true;
  // Identity, minimum version, generator and file kind must all match. The file is discarded and
  // the context popped before the raise, so the caller has nothing to close.
  if (gro_header_word(kGRO_hIDENT) != kGRS_HeaderCode || gro_header_word(kGRO_hVERSION) < 4 ||
      gro_header_word(kGRO_hGENIDENT) != kGRS_GenIdent || gro_file_kind() != kGRO_Drawing) {
    gro_discard();
    c->file_open = false;
    FreeContext();
    LWQ_Raise(kSource, 492, 4397);
  }
  c->stream_version = gro_header_word(kGRO_hVERSION);
  const int32_t r = gro_header_int(kGRO_hGUPI);
  // A resolution of 0 or below would divide every coordinate by nothing: such a header is
  // read at the writer's own resolution.
  grs_set_resolution(r > 0 ? r : kGRS_Resolution);
  // These stay in the file's own units; the getters divide by units_per_mm, which was set from the
  // header just above.
  c->vsize = gro_header_int(kGRO_hVSIZE);
  c->hsize = gro_header_int(kGRO_hHSIZE);
  c->mtop = gro_header_int(32);
  c->mbot = gro_header_int(36);
  c->mleft = gro_header_int(40);
  c->mright = gro_header_int(44);
  const int flags = gro_header_word(kGRO_hFLAGS);
  // The same two bits that grs_end writes.
  c->page_flag = (flags & 0x200) != 0;
  c->document_flag = (flags & 0x20) != 0;
  return 1;
}

// Gives unit conversion and registration tables without creating a gro context.
int grs_begin_nofile() {
  PushContext(kGRS_NoFile);
  return 1;
}

int grs_end() {
  if (gContexts.empty()) return 0;
  Context* c = gContexts.back();
  int result = 1;
  if (c->mode == kGRS_Writing && c->file_open) {
    // The flags may change at any time while writing, so they go into the header last, just before
    // the close. A flag that is off is cleared explicitly.
    gro_set_header_key(c->page_flag ? "FLAGS" : "CLEARFLAGS", 0x200);
    gro_set_header_key(c->document_flag ? "FLAGS" : "CLEARFLAGS", 0x20);
    if (!c->rippable) gro_set_header_key("FLAGS", 0x800);
  }
  if (c->file_open) {
    // Cleared so that an old errno is not blamed on the close; EIO stands in when the close fails
    // without setting one.
    errno = 0;
    if (gro_close() != 0) {
      const int e = errno ? errno : EIO;
      KRN_error("ERROR-FILE IO ERROR [%d] %s %s", e, c->file.c_str(), std::strerror(e));
      result = 0;
    }
    c->file_open = false;
  }
  if (gContourOpen) gContourOpen = false;
  // Runs after a failed close too, so the context is gone even when 0 is returned. The error
  // message above needs c->file and has to come first.
  FreeContext();
  return result;
}

// Drops the output where grs_end would finish it. It does nothing on an empty stack, so error
// handling can call it without checking.
void grs_abandon() {
  if (gContexts.empty()) return;
  Context* c = gContexts.back();
  if (c->file_open) gro_discard();
  c->file_open = false;
  gContourOpen = false;
  FreeContext();
}

int grs_context_depth() { return static_cast<int>(gContexts.size()); }
int grs_get_mode() { return gContexts.empty() ? -1 : gContexts.back()->mode; }
const char* grs_file_name() { return gContexts.empty() ? "" : gContexts.back()->file.c_str(); }

// ---------------------------------------------------------------- section records
void grs_open_array(int cls, int n, const int32_t* values) {
  // With records off or a negative n nothing is written. Class 7 with values 10 and 20 becomes the
  // record 1, 7, 10, 20; grs_close(7) later writes 2, 7.
  if (!Cur()->records_on || n < 0) return;
  int32_t* s = Scratch(static_cast<size_t>(n) + 2);
  s[0] = 1;
  s[1] = cls;
  for (int i = 0; i < n; ++i) s[i + 2] = values[i];
  Put(n + 2, s);
}

void grs_open(int cls, int n, ...) {
  if (!Cur()->records_on || n < 0) return;
  int32_t* s = Scratch(static_cast<size_t>(n) + 2);
  s[0] = 1;
  s[1] = cls;
  va_list ap;
  va_start(ap, n);
  // Every variable argument must be an int32_t. Passing a double or a wider integer is undefined
  // behaviour, so convert at the call.
  for (int i = 0; i < n; ++i) s[i + 2] = va_arg(ap, int32_t);
  va_end(ap);
  Put(n + 2, s);
}

void grs_close(int cls) {
  if (!Cur()->records_on) return;
  const int32_t s[2] = {2, cls};
  Put(2, s);
}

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

void grs_field_name(const char* text) {
  if (!Cur()->records_on) return;
  // The text goes out before field 11, which has no values of its own.
  grs_put_string(text);
  grs_field(11, 0);
}

void grs_field_trafo(const double m[6]) {
  int32_t v[6];
  grs_matrix_to_units(m, v);
  grs_field_array(15, 6, v);
}

// Returns the old setting so that a caller can switch records off for a while and then restore it.
int grs_set_records(int on) {
  Context* c = Cur();
  const int old = c->records_on;
  c->records_on = on;
  return old;
}
// Also requires writing mode, which the record functions do not test, and gives 0 without a
// context where they raise.
int grs_records_on() {
  return !gContexts.empty() && gContexts.back()->mode == kGRS_Writing && gContexts.back()->records_on;
}

void grs_debug_error(const char* name, const char* file, int line) {
  // The caller's name, file and line appear in the message alone; the raise itself carries a fixed
  // line.
  msg_printf("GRS_DEBUG_ERROR : %s %s %d\n", name, file, line);
  LWQ_Raise(kSource, 2462, 4297);
}

namespace {
// Counts across all contexts; opening or ending one does not reset it.
int gWarnings = 0;
}
void grs_warning(int level, const char* text) {
  // Levels above 3 are neither shown nor counted.
  if (level > 3) return;
  ++gWarnings;
  QX_MessageWarning("GRS_WARNING : %s", text);
}
int grs_warning_count() { return gWarnings; }
void grs_reset_warning_count() { gWarnings = 0; }

// ---------------------------------------------------------------- the contour stream
void grs_cntr_begin() { gContourOpen = true; }
void grs_cntr_end() { gContourOpen = false; }

void grs_cntr_moveto(double x, double y) {
  Scope* s = CurScope();
  // Points go out vertical first, then horizontal, as absolute units; later lines and curves are
  // sent as differences from here.
  const int32_t v[2] = {grs_to_units(y), grs_to_units(x)};
  if (!gro_univ(55, v, 2)) LWQ_Raise(kSource, __LINE__, 4398);
  s->last_v = v[0];
  s->last_h = v[1];
  s->contour_state = 1;
}

void grs_cntr_lineto(double x, double y) {
  Scope* s = CurScope();
  const int32_t v = grs_to_units(y), h = grs_to_units(x);
  // A line that rounds to no movement is not written, but state 2 records that it was asked for,
  // so grs_cntr_flush can still leave a mark for it.
  if (v == s->last_v && h == s->last_h) {
    if (s->contour_state < 2) s->contour_state = 2;
    return;
  }
  // The difference is taken between rounded positions, not between millimetre values, so rounding
  // errors do not add up along a contour.
  const int32_t d[2] = {v - s->last_v, h - s->last_h};
  if (!gro_univ(57, d, 2)) LWQ_Raise(kSource, __LINE__, 4398);
  s->last_v = v;
  s->last_h = h;
  s->contour_state = 3;
}

void grs_cntr_curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  Scope* s = CurScope();
  const int32_t v1 = grs_to_units(y1), h1 = grs_to_units(x1), v2 = grs_to_units(y2), h2 = grs_to_units(x2),
                v3 = grs_to_units(y3), h3 = grs_to_units(x3);
  // Each point is relative to the one before it, not to the curve's start: vertical positions 10,
  // 30 and 60 after a last point at 0 are sent as 10, 20 and 30.
  const int32_t d[6] = {v1 - s->last_v, h1 - s->last_h, v2 - v1, h2 - h1, v3 - v2, h3 - h2};
  if (!gro_univ(61, d, 6)) LWQ_Raise(kSource, __LINE__, 4398);
  s->last_v = v3;
  s->last_h = h3;
  s->contour_state = 3;
}

void grs_cntr_flush() {
  Scope* s = CurScope();
  // The contour has no written segment, just lines that rounded to nothing, so one zero-length
  // line is written to keep it from being empty.
  if (s->contour_state == 2) {
    const int32_t d[2] = {0, 0};
    if (!gro_univ(57, d, 2)) LWQ_Raise(kSource, __LINE__, 4398);
  }
  s->contour_state = 0;
}

void grs_cntr_closepath() {
  if (!gro_univ(56, nullptr, 0)) LWQ_Raise(kSource, __LINE__, 4398);
  CurScope()->contour_state = 0;
}

// Unlike grs_field_array this ignores the records switch, so contour fields are written even while
// records are off.
void grs_cntr_field(int code, int n, const int32_t* values) {
  int32_t* s = Scratch(static_cast<size_t>(n) + 1);
  s[0] = code;
  for (int i = 0; i < n; ++i) s[i + 1] = values[i];
  Put(n + 1, s);
}

// ---------------------------------------------------------------- scopes
void grs_push_scope() {
  Context* c = Cur();
  auto* s = new Scope;
  // The new scope starts without colour or ink tables and so uses those of the scopes around it;
  // the gro table number is copied.
  if (!c->scopes.empty()) s->gro_colour_table = c->scopes.back()->gro_colour_table;
  c->scopes.push_back(s);
}

int grs_pop_scope(int close) {
  Context* c = Cur();
  if (c->scopes.empty()) return 0;
  Scope* s = c->scopes.back();
  // With close set, one operator is written for each clip and then for each section still open;
  // otherwise the counts are dropped with the scope. The result is 1 while scopes remain and 0
  // once none is left.
  if (close) {
    const int32_t zero = 0;
    for (; s->open_clips > 0; --s->open_clips) gro_univ(67, &zero, 1);
    for (; s->open_sections > 0; --s->open_sections) gro_univ(40, nullptr, 0);
  }
  c->scopes.pop_back();
  delete s;
  return c->scopes.empty() ? 0 : 1;
}

int grs_begin_colour_tables() {
  Scope* s = CurScope();
  // Replaces this scope's own tables, so numbers registered in them are lost. Tables of outer
  // scopes are kept but hidden until this scope is popped.
  delete s->colours;
  delete s->inks;
  s->colours = new Table;
  s->inks = new Table;
  const int n = gro_new_colour_table(10000);
  s->gro_colour_table = n;
  gro_select_colour_table(n);
  return n;
}

// ---------------------------------------------------------------- units
int32_t grs_round(double x) {
  if (!(x == x)) return 0;  // NaN
  // The limits come before the cast, which is undefined for values outside the integer range. They
  // are symmetric, so any result can be negated. Halves round away from zero: 2.5 gives 3 and -2.5
  // gives -3.
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483647.0) return -2147483647;
  return static_cast<int32_t>(x > 0 ? x + 0.5 : x - 0.5);
}

int32_t grs_to_units(double mm) {
  // Without a context the default resolution applies; 25.4 mm then gives exactly kGRS_Resolution
  // units.
  const double u = gContexts.empty() ? kGRS_Resolution / 25.4 : gContexts.back()->units_per_mm;
  return grs_round(mm * u);
}
double grs_from_units(int32_t n) {
  const double u = gContexts.empty() ? kGRS_Resolution / 25.4 : gContexts.back()->units_per_mm;
  // Passing through float limits the result to about seven significant digits.
  return static_cast<float>(n / u);
}
void grs_matrix_to_units(const double m[6], int32_t out[6]) {
  const double r = gContexts.empty() ? kGRS_Resolution : gContexts.back()->resolution;
  // The first two entries are lengths and change places, matching the vertical-first order of the
  // contour points. The other four are factors scaled by the resolution, so 1.0 is stored as the
  // resolution itself.
  out[1] = grs_to_units(static_cast<float>(m[0]));
  out[0] = grs_to_units(static_cast<float>(m[1]));
  for (int i = 2; i < 6; ++i) out[i] = grs_round(r * m[i]);
}
void grs_matrix_from_units(int n, const int32_t* in, double m[6]) {
  // Missing values stay 0 and any beyond ten are ignored, so short and long records can both be
  // read.
  int32_t i[10] = {};
  for (int k = 0; k < n && k < 10; ++k) i[k] = in[k];
  const double u = gContexts.empty() ? kGRS_Resolution / 25.4 : gContexts.back()->units_per_mm;
  const double r = gContexts.empty() ? kGRS_Resolution : gContexts.back()->resolution;
  m[0] = i[1] / u;
  m[1] = i[0] / u;
  // Entries 6 to 9 are optional divisors. Without them the resolution is used, which undoes
  // grs_matrix_to_units; entry 6 alone serves all four factors, so 500 over 1000 gives 0.5.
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
// Radians to 1/128 degree: a right angle is 90 * 128 = 11520.
int32_t grs_angle_to_units(double r) { return grs_round(r * 128 * 180 / M_PI); }
double grs_angle_from_units(int32_t n) { return n / 128.0 * M_PI / 180; }

// ---------------------------------------------------------------- header values
void grs_set_resolution(int r) {
  Context* c = Cur();
  // A resolution of 0 or below is ignored and the old one stays.
  if (r <= 0) return;
  c->resolution = r;
  // Sizes and margins already stored are not rescaled, so set the resolution before them.
  c->units_per_mm = r / 25.4;
  if (c->mode == kGRS_Writing) gro_set_header_key("GUPI", r);
}
int grs_get_resolution() { return Cur()->resolution; }

void grs_set_size(double v, double h) {
  Context* c = Cur();
  c->vsize = grs_to_units(v);
  c->hsize = grs_to_units(h);
  // Outside writing mode the size is kept in the context alone.
  if (c->mode == kGRS_Writing) {
    gro_set_header_key("VSIZE", c->vsize);
    gro_set_header_key("HSIZE", c->hsize);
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
    gro_set_header_key("MTOP", c->mtop);
    gro_set_header_key("MBOT", c->mbot);
    gro_set_header_key("MLEFT", c->mleft);
    gro_set_header_key("MRIGHT", c->mright);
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
  // The offset of 10000 keeps a shrink of 0 distinct from a header word that was not set: 0 is
  // stored as 10000 and -0.05 as 9500.
  gro_set_header_key("VSHRINK", grs_round(v * 10000) + 10000);
  gro_set_header_key("HSHRINK", grs_round(h * 10000) + 10000);
}
void grs_get_shrink(double* v, double* h) {
  const int wv = gro_header_word(60), wh = gro_header_word(62);
  *v = wv ? (wv - 10000) / 10000.0 : 0;
  *h = wh ? (wh - 10000) / 10000.0 : 0;
}
// Reaches the header when grs_end runs, not here.
void grs_set_page_flag(int on) { Cur()->page_flag = on; }
int grs_get_page_flag() { return Cur()->page_flag; }
void grs_set_document_flag(int on) { Cur()->document_flag = on; }
int grs_get_document_flag() { return Cur()->document_flag; }
void grs_set_version(int v) { Cur()->version = v; }
// Answers without a context too, so grs_is_old_version can be asked at any time; the neighbouring
// getters raise.
int grs_get_version() { return gContexts.empty() ? kGRS_Version : Cur()->version; }
void grs_set_base_version(int v) { Cur()->base_version = v; }
int grs_get_base_version() { return Cur()->base_version; }
void grs_set_sub_version(int v) { Cur()->sub_version = v; }
int grs_get_sub_version() { return Cur()->sub_version; }
int grs_get_stream_version() { return Cur()->stream_version; }
int grs_is_old_version() { return grs_get_version() < 108; }
void grs_clear_rippable() {
  if (Cur()->mode == kGRS_Writing) Cur()->rippable = 0;
}
void grs_set_nocolours_flag() { Cur()->no_colours = 1; }
int grs_get_nocolours_flag() { return Cur()->no_colours; }
void grs_progress(long position) { Cur()->progress = position; }

// ---------------------------------------------------------------- registration
int grs_register_colour(void* p, int index) { return ScopeTable(false, 1216)->Register(p, index); }
int grs_register_ink(void* p, int index) { return ScopeTable(true, 1413)->Register(p, index); }
// Paints, objects and images belong to the context, so they outlive the scope in which they were
// registered, unlike colours and inks.
int grs_register_paint(void* p, int index) { return Cur()->paints.Register(p, index); }
int grs_register_object(void* p, int index) { return Cur()->objects.Register(p, index); }
void grs_register_image(void* p, int index) {
  // Images take the caller's number; one of 0 or below is ignored instead of being replaced by an
  // automatic one.
  if (index > 0) Cur()->images.Register(p, index);
}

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
int grs_paint_index(void* p) {
  const int n = Cur()->paints.Find(p);
  if (!n) {
    grs_warning(1, "UNREGISTERED GRS PAINT");
    // An unknown paint gives 1, where the other lookups give 0. Use grs_paint_registered to tell
    // it from a real number 1.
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
// Paints and objects can be fetched by number outside writing mode; while writing, their tables
// are hashed and this gives null.
void* grs_paint_at(int i) { return Cur()->paints.At(i); }
void* grs_object_at(int i) { return Cur()->objects.At(i); }
void grs_unregister_paint(void* p) { Cur()->paints.Remove(p); }

void grs_set_name(int index, const char* name) {
  Context* c = Cur();
  // Name numbers come from the file: a number far beyond any name table is refused rather
  // than grown into.
  if (index < 1 || index > kGRS_MaxNames) return;
  // Numbers may arrive in any order, so gaps are filled with entries of index 0: name 5 in a new
  // table adds entries 1 to 5.
  while (c->names.size() <= static_cast<size_t>(index)) {
    Name n;
    n.index = 0;
    c->names.push_back(n);
  }
  Name& n = c->names[static_cast<size_t>(index)];
  // Keeps at most 63 bytes, and a null name becomes an empty one.
  n.name.assign(name ? name : "", 0, 63);
  n.index = index;
  // Setting a name again drops the cached tag, so the next grs_name_tag registers the new text.
  n.tag = 0;
}

int grs_name_tag(int index) {
  Context* c = Cur();
  if (index < 1 || static_cast<size_t>(index) >= c->names.size()) return 0;
  Name& n = c->names[static_cast<size_t>(index)];
  // A filler entry has index 0 and fails this test, so a number that was never set gives 0.
  if (n.index != index) return 0;
  // The name is registered at its first use and the tag kept for later calls.
  if (!n.tag) n.tag = TAG_register_name(n.name.c_str());
  return n.tag;
}
