// The GRS reader framework (see grsread.h). Damage policy: unknown classes are transparent and
// unknown fields ignored (newer writers add both); codes outside 0 to 1023, extension indices
// outside 0 to 15, sections nested deeper than kGRS_MaxDepth and records or strings beyond
// their bounds are impossible in a file this system writes and end the read (kernel error
// 4297 after the GRS_DEBUG_ERROR report). A close record that names another registered class
// than the innermost section's closes the innermost section with its own class, so a close
// callback never sees another class's section record. Extensions are bound per file by its
// EXTENSIONS section; the kernel installs none, so their sections are transparent.
#include "document/grsread.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"
#include "document/grsapi.h"
#include "document/grssections.h"
#include "geometry/grstrace.h"
#include "libgro/grofio.h"
#include "libgro/gro_records.h"
#include "model/object.h"
#include "reuse/reuse_msg.h"

namespace {

constexpr const char* kModule = "grsread";
constexpr int kGRS_ExtensionsClass = 53;

GRS_CLASS* gRegistry = nullptr;
GRS_CLASS* gTable[kGRS_MaxCode] = {};
bool gExtensionsRegistered = false;

GRS_SECTION* gStack = nullptr;
int gDepth = 0;
bool gSkipping = false;
int gSkipDepth = 0;
bool gSkipPushed = false;
bool gSkipRequested = false;
int gMode = 0;
int gResult = 1;
bool gSkipExtensions = false;
bool gTrace = false;
size_t gStartOfPages = 0;
bool gHaveStartOfPages = false;
bool gTextReported = false;

std::vector<int32_t> gArgs;
// The current string with its terminating zero; grown in steps of 1024 bytes.
std::vector<char> gString(1024, '\0');

// Installed extensions in installation order, and the extensions the file being read bound to
// its indices (slot 0 is never used).
// (A linked list through the records' next links, so that what is installed stays reachable.)
GRS_EXTENSION* gExtensions = nullptr;
GRS_EXTENSION* gBound[kGRS_MaxExtensions] = {};

char* StringRoom(size_t size) {
  if (size + 1 > gString.size()) {
    KRN_guard_allocation(kModule, __LINE__, [&] { gString.assign((size / 1024 + 1) * 1024, '\0'); });
  }
  return gString.data();
}

// The class table that a record's extension index names: the built-in table for 0, the table
// of the bound extension otherwise (none when the index is unbound).
GRS_CLASS* LookUp(int32_t ext, int32_t code) {
  if (ext == 0) return gTable[code];
  GRS_EXTENSION* e = gBound[ext];
  return e && e->table ? e->table[code] : nullptr;
}

GRO_Handler* gCommands = nullptr;
GRO_Handler gSaved[256];
bool gOverlay = false;

void EndStream() {
  if (GRO_FILE* f = gro_current_file()) f->position = f->dataEnd;
}

const int32_t* ReadArgs(int32_t n) {
  if (n < 0) n = 0;
  if (n > kGRS_MaxArguments) grs_debug_error("MAX_ARGS", kModule, __LINE__);
  if (static_cast<size_t>(n) + 1 > gArgs.size()) {
    KRN_guard_allocation(kModule, __LINE__, [&] { gArgs.resize((static_cast<size_t>(n) / 1024 + 1) * 1024); });
  }
  gro_read_ints(n, gArgs.data());
  return gArgs.data();
}

GRS_OpenFn FindOpen(GRS_CLASS* c) {
  for (; c; c = c->base)
    if (c->open) return c->open;
  return nullptr;
}
GRS_CloseFn FindClose(GRS_CLASS* c) {
  for (; c; c = c->base)
    if (c->close) return c->close;
  return nullptr;
}
GRS_FieldFn FindField(GRS_CLASS* c, int code) {
  for (; c; c = c->base)
    if (c->fields && c->fields[code]) return c->fields[code];
  return nullptr;
}

void CheckCode(int32_t code) {
  if (code < 0 || code >= kGRS_MaxCode) grs_debug_error("MAX_CODE", kModule, __LINE__);
}

GRS_SECTION* Pop() {
  GRS_SECTION* s = gStack;
  if (s) gStack = s->outer;
  return s;
}

// Frees a section that ends without its close callback, with what its open made.
void Discard(GRS_SECTION* s) {
  if (!s) return;
  if (s->object || s->word[0] || s->word[1]) {
    for (GRS_CLASS* c = s->cls; c; c = c->base) {
      if (c->discard) {
        c->discard(s);
        break;
      }
    }
  }
  delete s;
}

int OpenStep(int32_t ext, int32_t code, int32_t count) {
  const int32_t* args = ReadArgs(count);
  if (gTrace) GRS_trace_section(gDepth, "BEGIN", ext, code, count, args, GRS_current_string());
  if (++gDepth > kGRS_MaxDepth) grs_debug_error("MAX_DEPTH", kModule, __LINE__);
  if (gSkipping) return 1;
  CheckCode(code);
  if (ext < 0 || ext >= kGRS_MaxExtensions) grs_debug_error("MAX_EXT", kModule, __LINE__);
  // A class of an unbound extension, like an unknown code, is transparent.
  GRS_CLASS* c = LookUp(ext, code);
  if (!c) return 1;
  auto* s = new GRS_SECTION{};
  s->cls = c;
  if (!c->installed) {
    s->outer = gStack;
    gStack = s;
    gSkipping = true;
    gSkipDepth = gDepth;
    gSkipPushed = true;
    return 1;
  }
  gSkipRequested = false;
  if (GRS_OpenFn open = FindOpen(c)) {
    try {
      open(s, count, args);
    } catch (...) {
      Discard(s);
      throw;
    }
  }
  s->outer = gStack;
  gStack = s;
  if (gSkipRequested) {
    gSkipRequested = false;
    gSkipping = true;
    gSkipDepth = gDepth;
    gSkipPushed = true;
  }
  return 1;
}

int CloseStep(int32_t ext, int32_t code, int32_t count) {
  if (GRO_FILE* f = gro_current_file()) grs_progress(static_cast<long>(f->position));
  const int32_t* args = ReadArgs(count);
  if (gTrace) GRS_trace_section(gDepth > 0 ? gDepth - 1 : 0, "END", ext, code, count, args, GRS_current_string());
  if (gSkipping) {
    if (gDepth == gSkipDepth) {
      gSkipping = false;
      gSkipDepth = 0;
      if (gSkipPushed) Discard(Pop());
      gSkipPushed = false;
    }
    --gDepth;
    return 1;
  }
  // The depth goes below 0 at a close with nothing open at all: such a close, like one inside
  // transparent sections only, starts skipping at the depth it leaves, up to a close at that
  // depth (the records up to it are what a damaged file lost its open of).
  --gDepth;
  CheckCode(code);
  if (ext < 0 || ext >= kGRS_MaxExtensions) grs_debug_error("MAX_EXT", kModule, __LINE__);
  GRS_CLASS* c = LookUp(ext, code);
  if (!c) return 1;
  if (!gStack) {
    grs_warning(1, "GRS CLOSE WITHOUT OPEN");
    gSkipping = true;
    gSkipDepth = gDepth;
    gSkipPushed = false;
    return 1;
  }
  GRS_SECTION* s = Pop();
  // The innermost section closes with its own class whatever the record names.
  GRS_CloseFn close = FindClose(s->cls);
  try {
    if (close) close(s);
  } catch (...) {
    delete s;
    throw;
  }
  delete s;
  return 1;
}

int FieldStep(int32_t ext, int32_t code, int32_t count) {
  const int32_t* args = ReadArgs(count);
  if (gTrace) GRS_trace_field(gDepth, "", ext, code, count, args, GRS_current_string());
  if (gSkipping || !gStack) return 1;
  CheckCode(code);
  GRS_FieldFn f = FindField(gStack->cls, code);
  return f ? f(count, args) : 1;
}

// Text bytes belong only to the text records inside a text section (which lays its handlers
// over these). Outside one, bytes before a GRS or string record come from a damaged record: a
// varint whose last byte was changed ran on into the next record's header, so that record's
// bytes read as text. The neighbours of such a record read wrong (a name record lost leaves
// its field the string before it), so the read is reported once, and the bytes are dropped.
void CheckStrayText() {
  if (gOverlay || gro_text_length() == 0) return;
  int32_t n = 0;
  gro_take_text(&n);
  if (gTextReported) return;
  gTextReported = true;
  grs_warning(1, "GRS TEXT OUTSIDE RECORDS");
}

void RecordHandler(int, int32_t count) {
  CheckStrayText();
  int32_t kind = 0;
  int32_t rest = count;
  if (rest > 0) {
    gro_read_ints(1, &kind);
    --rest;
  }
  auto take = [&]() {
    int32_t v = 0;
    if (rest > 0) {
      gro_read_ints(1, &v);
      --rest;
    }
    return v;
  };
  int ok = 1;
  switch (kind) {
    case 1: {
      const int32_t code = take();
      if (gMode == 2 && code == 101) {
        msg_printf("corrupt pagetable detected\n");
        EndStream();
        return;
      }
      ok = OpenStep(0, code, rest);
      break;
    }
    case 2: {
      const int32_t code = take();
      ok = CloseStep(0, code, rest);
      break;
    }
    case 3:
    case 4:
    case 5: {
      const int32_t ext = take();
      const int32_t code = take();
      if (gSkipExtensions) {
        ReadArgs(rest);
        break;
      }
      ok = kind == 3 ? OpenStep(ext, code, rest) : kind == 4 ? CloseStep(ext, code, rest) : FieldStep(ext, code, rest);
      break;
    }
    default:
      ok = FieldStep(0, kind, rest);
  }
  if (!ok) {
    EndStream();
    gResult = 0;
  }
}

void StringHandler(int, int32_t count) {
  CheckStrayText();
  if (count < 0) count = 0;
  if (count > kGRS_MaxString) grs_debug_error("MAX_STRING", kModule, __LINE__);
  char* text = StringRoom(static_cast<size_t>(count));
  const int32_t got = count > 0 ? gro_read_bytes(count, text) : 0;
  // Text stops at an embedded zero, as the current string is a C text for its users.
  text[got > 0 ? got : 0] = '\0';
}

void PageHandler(int command, int32_t count) {
  gro_skip_args(command, count);
  if (gMode == 2) {
    if (GRO_FILE* f = gro_current_file()) {
      gStartOfPages = f->position;
      gHaveStartOfPages = true;
    }
    EndStream();
  }
}

void PageEndHandler(int command, int32_t count) {
  gro_skip_args(command, count);
  if (gMode == 1) EndStream();
}

GRO_Handler* Commands() {
  if (!gCommands) {
    gCommands = gro_new_dispatch(gro_default_handler);
    gro_set_handler(gCommands, kGRO_c_gen, RecordHandler);
    gro_set_handler(gCommands, kGRO_c_string, StringHandler);
    gro_set_handler(gCommands, 36, PageHandler);
    gro_set_handler(gCommands, 37, PageEndHandler);
  }
  return gCommands;
}

void FillTable(GRS_CLASS** table, GRS_CLASS* list) {
  std::memset(table, 0, sizeof(GRS_CLASS*) * kGRS_MaxCode);
  for (GRS_CLASS* c = list; c; c = c->next) {
    c->installed = 1;
    if (c->code <= 0 || c->code >= kGRS_MaxCode) continue;
    // The walk runs from the newest registration to the oldest: the oldest wins.
    if (table[c->code] && table[c->code] != c) grs_warning(3, "DOUBLE DEFINITION");
    table[c->code] = c;
  }
}

// Field 20 of the EXTENSIONS section binds the index (its argument) to the installed extension
// named by the current string; an unknown name or an index outside 1 to 15 binds nothing.
int ExtensionField(int count, const int32_t* args) {
  if (count < 1 || args[0] < 1 || args[0] >= kGRS_MaxExtensions) return 1;
  const char* name = GRS_current_string();
  for (GRS_EXTENSION* e = gExtensions; e; e = e->next) {
    if (std::strncmp(e->name, name, kGRS_ExtensionNameMax) != 0) continue;
    if (!e->table) e->table = new GRS_CLASS*[kGRS_MaxCode]();
    FillTable(e->table, e->classes);
    e->index = args[0];
    gBound[args[0]] = e;
    break;
  }
  return 1;
}

void FreeStack() {
  while (GRS_SECTION* s = Pop()) Discard(s);
  gDepth = 0;
  gSkipping = false;
  gSkipDepth = 0;
  gSkipPushed = false;
}

}  // namespace

GRS_CLASS* GRS_register_class(GRS_CLASS* base, int code, GRS_OpenFn open, GRS_CloseFn close, const char* name) {
  auto* c = new GRS_CLASS{};
  c->next = gRegistry;
  c->base = base;
  c->code = code;
  c->name = name;
  c->open = open;
  c->close = close;
  gRegistry = c;
  if (code != 0) {
    const bool o = FindOpen(c) != nullptr, cl = FindClose(c) != nullptr;
    if (o != cl) grs_warning(3, "UNMATCHED_CLASS");
  }
  return c;
}

void GRS_set_field_handler(GRS_CLASS* node, int code, GRS_FieldFn handler) {
  if (!node || code < 0 || code >= kGRS_MaxCode) return;
  if (!node->fields) node->fields = new GRS_FieldFn[kGRS_MaxCode]();
  node->fields[code] = handler;
}

void GRS_set_discard(GRS_CLASS* node, GRS_CloseFn discard) {
  if (node) node->discard = discard;
}

void GRS_install_classes() {
  if (!gExtensionsRegistered) {
    gExtensionsRegistered = true;
    GRS_CLASS* e = GRS_register_class(nullptr, kGRS_ExtensionsClass, nullptr, nullptr, "EXTENSIONS");
    GRS_set_field_handler(e, 20, ExtensionField);
  }
  FillTable(gTable, gRegistry);
  // A new file binds its own indices.
  std::memset(gBound, 0, sizeof gBound);
  for (GRS_EXTENSION* e = gExtensions; e; e = e->next) e->index = 0;
}

GRS_CLASS* GRS_class_of(int code) { return code > 0 && code < kGRS_MaxCode ? gTable[code] : nullptr; }

void GRS_set_installed(int code, int on) {
  if (GRS_CLASS* c = GRS_class_of(code)) c->installed = on;
}

namespace {

// The contour-image pass: its callbacks, the current point (as the file orders it: vertical
// first) and the page filter.
struct ContourPass {
  GRS_ContourPointFn moveto = nullptr, lineto = nullptr;
  GRS_ContourCurveFn curveto = nullptr;
  GRS_ContourCloseFn closepath = nullptr;
  GRS_ContourRecordFn record = nullptr;
  int page = 0;
  bool on = true;
  int32_t v = 0, h = 0;
};
ContourPass gContours;

void ContourStop(int answer) {
  if (answer) return;
  EndStream();
  gResult = 0;
}

void ContourMove(int command, int32_t count) {
  int32_t a[2] = {};
  if (count > 0) gro_read_ints(count >= 2 ? 2 : 1, a);
  if (count > 2) gro_skip_args(command, count - 2);
  gContours.v = a[0];
  gContours.h = a[1];
  if (gContours.on && gContours.moveto) ContourStop(gContours.moveto(gContours.h, gContours.v));
}

void ContourLine(int, int32_t count) {
  for (int32_t i = 0; i < count && gResult; i += 2) {
    int32_t d[2] = {};
    gro_read_ints(count - i >= 2 ? 2 : 1, d);
    gContours.v += d[0];
    gContours.h += d[1];
    if (gContours.on && gContours.lineto) ContourStop(gContours.lineto(gContours.h, gContours.v));
  }
}

void ContourCurve(int, int32_t count) {
  for (int32_t i = 0; i < count && gResult; i += 6) {
    int32_t d[6] = {};
    gro_read_ints(count - i >= 6 ? 6 : count - i, d);
    const int32_t v1 = gContours.v + d[0], h1 = gContours.h + d[1];
    const int32_t v2 = v1 + d[2], h2 = h1 + d[3];
    gContours.v = v2 + d[4];
    gContours.h = h2 + d[5];
    if (gContours.on && gContours.curveto) ContourStop(gContours.curveto(h1, v1, h2, v2, gContours.h, gContours.v));
  }
}

void ContourClose(int command, int32_t count) {
  gro_skip_args(command, count);
  if (gContours.on && gContours.closepath) ContourStop(gContours.closepath());
}

// An extension record: the first integer is the code, the others its arguments. Code 36 starts
// a contour of a single point, so it moves the current point.
void ContourExtension(int command, int32_t count) {
  int32_t a[8] = {};
  const int32_t n = count < 8 ? count : 8;
  if (n > 0) gro_read_ints(n, a);
  if (count > n) gro_skip_args(command, count - n);
  if (!gContours.on) return;
  const int code = n > 0 ? a[0] : 0;
  const int argc = n > 0 ? static_cast<int>(n - 1) : 0;
  if (code == 36) {
    gContours.v = argc > 0 ? a[1] : 0;
    gContours.h = argc > 1 ? a[2] : 0;
  }
  if (gContours.record) ContourStop(gContours.record(code, argc, a + 1));
}

// A page list: the filter is on while the list holds the page being read; page 0 reads every
// page and ignores the lists.
void ContourPages(int command, int32_t count) {
  if (gContours.page <= 0) {
    gro_skip_args(command, count);
    return;
  }
  bool found = false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t page = 0;
    gro_read_ints(1, &page);
    if (page == gContours.page) found = true;
  }
  gContours.on = found;
}

}  // namespace

void GRS_set_contour_callbacks(GRS_ContourPointFn moveto, GRS_ContourPointFn lineto, GRS_ContourCurveFn curveto,
                               GRS_ContourCloseFn closepath, GRS_ContourRecordFn record) {
  gContours = ContourPass{};
  gContours.moveto = moveto;
  gContours.lineto = lineto;
  gContours.curveto = curveto;
  gContours.closepath = closepath;
  gContours.record = record;
}

GRO_Handler GRS_contour_handler(int command) {
  switch (command) {
    case c_move:
      return ContourMove;
    case c_pline:
      return ContourLine;
    case c_3spline:
      return ContourCurve;
    case c_close:
      return ContourClose;
    case kGRO_c_gen:
      return ContourExtension;
    case kGRO_c_attr:
      return ContourPages;
    default:
      return nullptr;
  }
}

int GRS_read_contours(GRS_ContourPointFn moveto, GRS_ContourPointFn lineto, GRS_ContourCurveFn curveto,
                      GRS_ContourCloseFn closepath, GRS_ContourRecordFn record, int page) {
  // The command table, built on first use: the contour records, every other record consumed.
  static GRO_Handler* table = [] {
    GRO_Handler* t = gro_new_dispatch(gro_default_handler);
    gro_set_handler(t, c_move, ContourMove);
    gro_set_handler(t, c_pline, ContourLine);
    gro_set_handler(t, c_3spline, ContourCurve);
    gro_set_handler(t, c_close, ContourClose);
    gro_set_handler(t, kGRO_c_gen, ContourExtension);
    gro_set_handler(t, kGRO_c_attr, ContourPages);
    return t;
  }();
  // A contour image read inside a document pass (or another contour pass) leaves that pass's
  // state and result as they were.
  struct Saved {
    ContourPass pass = gContours;
    int result = gResult;
    ~Saved() {
      gContours = pass;
      gResult = result;
    }
  } saved;
  GRS_set_contour_callbacks(moveto, lineto, curveto, closepath, record);
  gContours.page = page > 0 ? page : 0;
  gContours.on = gContours.page == 0;
  gResult = 1;
  gro_run_dispatch(table);
  return gResult;
}

int GRS_read_document(int mode) {
  gResult = 1;
  gMode = mode;
  gTextReported = false;
  FreeStack();
  // The file's objects come with their transforms as written: a lock must not refuse them.
  struct ChecksOff {
    int previous = OBJ_set_transform_checks_disabled(1);
    ~ChecksOff() { OBJ_set_transform_checks_disabled(previous); }
  } checks_off;
  try {
    gro_run_dispatch(Commands());
  } catch (...) {
    GRS_pop_dispatch();
    FreeStack();
    throw;
  }
  GRS_pop_dispatch();
  // Sections still open when the stream ends were cut off: what they held is dropped.
  if (gStack || (gDepth > 0 && !gSkipping)) grs_warning(1, "UNCLOSED GRS SECTION");
  FreeStack();
  if (GRO_FILE* f = gro_current_file(); f && f->ioError) gResult = 0;
  return gResult;
}

GRS_SECTION* GRS_section_stack() { return gStack; }

void* GRS_section_object() {
  if (!gStack) grs_debug_error("OBSTACK", kModule, __LINE__);
  return gStack->object;
}

int GRS_section_is_a(GRS_SECTION* section, GRS_CLASS* node) {
  if (!section) return 0;
  for (GRS_CLASS* c = section->cls; c; c = c->base)
    if (c == node) return 1;
  return 0;
}

void GRS_skip_section() { gSkipRequested = true; }
void GRS_skip_extensions(int on) { gSkipExtensions = on != 0; }
const char* GRS_current_string() { return gString.data(); }
char* GRS_string_buffer(int size) { return StringRoom(size > 0 ? static_cast<size_t>(size) : 0); }
int GRS_section_depth() { return gDepth; }

int GRS_push_dispatch(GRO_Handler* table) {
  GRO_Handler* t = Commands();
  if (gOverlay) {
    grs_warning(3, "PUSH_DISPATCH");
    return 0;
  }
  std::memcpy(gSaved, t, sizeof gSaved);
  for (int i = 0; i < 256; ++i)
    if (table[i]) t[i] = table[i];
  gOverlay = true;
  return 1;
}

void GRS_pop_dispatch() {
  if (!gOverlay) return;
  std::memcpy(Commands(), gSaved, sizeof gSaved);
  gOverlay = false;
}

int GRS_jump_to_page(int number) {
  GRO_FILE* f = gro_current_file();
  if (!f) return 0;
  if (number == 1) {
    if (!gHaveStartOfPages) {
      msg_printf("CANT JUMP TO PAGE 1\n");
      return 0;
    }
    f->position = gStartOfPages < f->dataEnd ? gStartOfPages : f->dataEnd;
    return 1;
  }
  const int n = gro_page_count();
  for (int i = 0; i < n; ++i) {
    if (gro_page_number(i) == number) return gro_goto_page(i + 1) ? 1 : 0;
  }
  msg_printf("cant find page %d\n", number);
  return 0;
}

namespace {
int gProbeVersion = 0;
void ProbeHandler(int, int32_t count) {
  int32_t v[4] = {};
  const int32_t n = count < 4 ? count : 4;
  gro_read_ints(n, v);
  if (n >= 2 && v[0] == 1 && v[1] == 55) {
    if (n >= 4)
      gProbeVersion = v[3];
    else if (n == 3)
      gProbeVersion = v[2];
  }
  EndStream();
}
}  // namespace

int GRS_get_file_version(const char* path) {
  if (!path) return 0;
  // In a GRO context of its own, given back also when the probe is left by a raise (running
  // out of memory leaves as kernel error 4197).
  return KRN_guard_allocation(kModule, __LINE__, [&] {
    GRO_OwnContext own;
    if (!own.number()) return 0;
    gProbeVersion = 0;
    if (gro_open_file(path, 10000)) {
      if (gro_file_kind() == kGRO_Drawing) {
        GRO_Handler* t = gro_new_dispatch(gro_default_handler);
        try {
          gro_set_handler(t, kGRO_c_gen, ProbeHandler);
          gro_run_dispatch(t);
        } catch (...) {
          gro_free_dispatch(t);
          throw;
        }
        gro_free_dispatch(t);
      }
      gro_discard();
    }
    return gProbeVersion;
  });
}

void GRS_reset_reader_state() {
  FreeStack();
  gHaveStartOfPages = false;
  gStartOfPages = 0;
  gSkipExtensions = false;
}

namespace {
void FreeList(GRS_CLASS* c) {
  while (c) {
    GRS_CLASS* next = c->next;
    delete[] c->fields;
    delete c;
    c = next;
  }
}
}  // namespace

void GRS_free_classes() {
  FreeStack();
  FreeList(gRegistry);
  gRegistry = nullptr;
  std::memset(gTable, 0, sizeof gTable);
  std::memset(gBound, 0, sizeof gBound);
  while (GRS_EXTENSION* e = gExtensions) {
    gExtensions = e->next;
    FreeList(e->classes);
    delete[] e->table;
    delete e;
  }
  gExtensionsRegistered = false;
}

GRS_EXTENSION* GRS_install_extension(const char* name) {
  if (!name || !*name) return nullptr;
  for (GRS_EXTENSION* e = gExtensions; e; e = e->next)
    if (std::strncmp(e->name, name, kGRS_ExtensionNameMax) == 0) return nullptr;
  auto* e = new GRS_EXTENSION{};
  std::strncpy(e->name, name, kGRS_ExtensionNameMax);
  GRS_EXTENSION** tail = &gExtensions;
  while (*tail) tail = &(*tail)->next;
  *tail = e;
  return e;
}

GRS_CLASS* GRS_register_extension_class(GRS_EXTENSION* extension, GRS_CLASS* base, int code, GRS_OpenFn open,
                                        GRS_CloseFn close, const char* name) {
  if (!extension) return nullptr;
  auto* c = new GRS_CLASS{};
  c->next = extension->classes;
  c->base = base;
  c->code = code;
  c->name = name;
  c->open = open;
  c->close = close;
  extension->classes = c;
  if (code != 0 && (FindOpen(c) != nullptr) != (FindClose(c) != nullptr)) grs_warning(3, "UNMATCHED_CLASS");
  return c;
}

GRS_EXTENSION* GRS_get_extension(int index) {
  if (gSkipExtensions || index <= 0 || index >= kGRS_MaxExtensions) return nullptr;
  return gBound[index];
}

int GRS_write_extensions() {
  if (!gExtensions) return 0;
  grs_open(kGRS_ExtensionsClass, 0);
  int index = 0;
  for (GRS_EXTENSION* e = gExtensions; e; e = e->next) {
    if (++index >= kGRS_MaxExtensions) break;
    grs_put_string(e->name);
    grs_field(20, 1, index);
  }
  grs_close(kGRS_ExtensionsClass);
  return index < kGRS_MaxExtensions ? index : kGRS_MaxExtensions - 1;
}

namespace {
struct CodeName {
  int code;
  const char* name;
};
// The system's names of the section classes, those read transparently included.
constexpr CodeName kClassNames[] = {
    {51, "PAINT_LIST"},
    {52, "LIBRARY_LIST"},
    {53, "EXTENSIONS"},
    {54, "TEXT_SECTION"},
    {55, "GRS_INFO"},
    {56, "STRING_TABLE"},
    {57, "INK_LIST"},
    {101, "PAGE_OBJECT"},
    {102, "LAYER_OBJECT"},
    {103, "COMBI_OBJECT"},
    {104, "CONTOUR_OBJECT"},
    {106, "BMP_OBJECT"},
    {107, "CT_OBJECT"},
    {108, "REF_OBJECT"},
    {109, "ARROW_OBJECT"},
    {110, "BOX_OBJECT"},
    {111, "GUIDE_OBJECT"},
    {112, "DOCUMENT_OBJECT"},
    {113, "XPAGE_OBJECT"},
    {114, "BLEND_OBJECT"},
    {120, "LIBDEF"},
    {121, "XLIBDEF"},
    {124, "IMGDEF"},
    {130, "CT_DEF"},
    {131, "CT_MULTISEP_DEF"},
    {132, "CT_SEPARATION"},
    {134, "CT_GRID"},
    {140, "BOX_TEXT_OBJECT"},
    {141, "LINE_TEXT_OBJECT"},
    {142, "CURVE_TEXT_OBJECT"},
    {143, "COMPOSED_TEXT_OBJECT"},
    {144, "COMPOSED_CHARS"},
    {150, "DYN_OBJECT"},
    {151, "DYN_EXPANSION"},
    {160, "PATDEF"},
    {201, "SOLID_PAINT"},
    {202, "VIGNETTE_PAINT"},
    {207, "INK"},
    {210, "FILL_ATTRIBUTE"},
    {211, "STROKE_ATTRIBUTE"},
    {212, "FILL_MASK_ATTRIBUTE"},
    {223, "STROKE_MASK_ATTRIBUTE"},
    {224, "RUNAROUND_ATTRIBUTE"},
    {225, "NAME_ANNOTATION"},
    {226, "GRO_EXPANSION"},
    {227, "ANNOTATION_ATTRIBUTE"},
    {252, "ATTR_FILL_PATTERN"},
    {253, "ATTR_STROKE_PATTERN"},
    {260, "MODIFIER"},
    {263, "DASH"},
    {265, "VIGNETTE_GEOMETRY"},
    {269, "ALPHA_VIGNET"},
};
// The names of the field codes: the shared ones and those named by single classes.
constexpr CodeName kFieldNames[] = {
    {10, "REF"},
    {11, "NAME"},
    {12, "ENUM"},
    {13, "FLAGS"},
    {14, "IMG"},
    {15, "TRAFO"},
    {16, "FILENAME"},
    {17, "BOX"},
    {18, "SELECTION"},
    {19, "STRINGID"},
    {20, "EXTENSION"},
    {21, "ORIGIN"},
    {122, "XLIB_INFO"},
    {123, "XLIB_INKTABLE"},
    {135, "CT_GRID_ATTRIBUTES"},
    {136, "CT_VGRID"},
    {137, "CT_INFO"},
    {145, "COMPOSED_CHAR"},
    {161, "PATTERN_STANDARD"},
    {162, "PATTERN_POSITION"},
    {163, "PATTERN_FLAGS"},
    {164, "PATTERN_CONTOURS"},
    {165, "PATTERN_CT"},
    {203, "VIGNETTE_PROFILE"},
    {204, "VIGNETTE_ALPHAVALUES"},
    {206, "INKMAP"},
    {208, "INK_DEF"},
    {209, "INK_ATTR"},
    {213, "INK_BOOK"},
    {250, "ATTR_PAINT"},
    {251, "ATTR_STROKE"},
    {255, "ANNOTATION_VALUE"},
    {256, "ANNOTATION_TEXT"},
    {257, "ANNOTATION_NAME"},
    {258, "ATTR_DEFINITION"},
    {261, "ARROW_MODIFIER_1"},
    {262, "ARROW_MODIFIER"},
    {264, "DASH_VALUES"},
    {266, "VIGGEOPAR"},
    {267, "VIGGEOPOINTS"},
    {272, "ZERO_TINT_INKS"},
};
template <std::size_t N>
const char* NameOf(const CodeName (&table)[N], int code) {
  for (const CodeName& c : table)
    if (c.code == code) return c.name;
  return "?";
}
}  // namespace

void GRS_set_trace(int on) { gTrace = on != 0; }
int GRS_get_trace() { return gTrace ? 1 : 0; }

const char* GRS_class_name(int code) {
  // A registered class's own name comes first (it may be one of an extension or a test).
  if (GRS_CLASS* c = GRS_class_of(code); c && c->name) return c->name;
  return NameOf(kClassNames, code);
}
const char* GRS_field_name(int code) { return NameOf(kFieldNames, code); }

const char* GRS_record_label(int code, int count, const int32_t* values) {
  if (code == kGRS_CT_GRID_ATTRIBUTES) return "VGRID SETTINGS";
  if (code != kGRS_CT_VGRID || count < 1 || !values) return nullptr;
  if (values[0] == 1) return "VGRID SOURCE";
  if (values[0] == 2) return "VGRID DESTINATION";
  return nullptr;
}
