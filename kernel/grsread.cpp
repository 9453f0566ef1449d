// The GRS reader framework (see grsread.h). Damage policy: unknown classes are transparent and
// unknown fields ignored (newer writers add both); codes outside 0 to 1023, extension indices
// outside 0 to 15, sections nested deeper than kGRS_MaxDepth and records or strings beyond
// their bounds are impossible in a file this system writes and end the read (kernel error
// 4297 after the GRS_DEBUG_ERROR report). A close record that names another registered class
// than the innermost section's closes the innermost section with its own class, so a close
// callback never sees another class's section record.
#include "grsread.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ZADaduBase/LWQRaise.h"
#include "grsapi.h"
#include "libgro/grofio.h"
#include "reuse/reuse_msg.h"

namespace {

constexpr const char* kModule = "grsread";

GRS_CLASS* gRegistry = nullptr;
GRS_CLASS* gTable[kGRS_MaxCode] = {};
bool gExtensionsRegistered = false;

GRS_SECTION* gStack = nullptr;
int gDepth = 0;
// While this is set, records are still read and depth is still counted, but no class callback
// runs. gSkipDepth is the depth whose close ends the skip, and gSkipPushed tells whether that
// close also pops a section.
bool gSkipping = false;
int gSkipDepth = 0;
bool gSkipPushed = false;
bool gSkipRequested = false;
int gMode = 0;
int gResult = 1;
bool gSkipExtensions = false;
size_t gStartOfPages = 0;
bool gHaveStartOfPages = false;

std::vector<int32_t> gArgs;
std::string gString;

GRO_Handler* gCommands = nullptr;
GRO_Handler gSaved[256];
bool gOverlay = false;

void EndStream() {
  // The position jumps to the end of the data so that the dispatch loop finds nothing more to read
  // and returns normally.
  if (GRO_FILE* f = gro_current_file()) f->position = f->dataEnd;
}

// Reads a record's remaining arguments. Callers do this even when they ignore the values, or the
// next command would be read from the middle of this one. The returned pointer leads into gArgs
// and holds only until the next call.
const int32_t* ReadArgs(int32_t n) {
  if (n < 0) n = 0;
  if (n > kGRS_MaxArguments) grs_debug_error("MAX_ARGS", kModule, __LINE__);
  if (static_cast<size_t>(n) + 1 > gArgs.size()) {
    try {
      // Grows in steps of 1024 and keeps one spare element: n = 1023 gives 1024, n = 1024 gives
      // 2048. Even n = 0 allocates on first use, so data() points to real storage.
      gArgs.resize((static_cast<size_t>(n) / 1024 + 1) * 1024);
    } catch (const std::bad_alloc&) {
      LWQ_Raise(kModule, __LINE__, 4197);
    }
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
  // Skipped and transparent sections are counted too, so that their closes pair up; that is why
  // the count comes before the early returns.
  if (++gDepth > kGRS_MaxDepth) grs_debug_error("MAX_DEPTH", kModule, __LINE__);
  if (gSkipping) return 1;
  CheckCode(code);
  if (ext < 0 || ext >= kGRS_MaxExtensions) grs_debug_error("MAX_EXT", kModule, __LINE__);
  // No extension is installed, so every extension class is transparent.
  GRS_CLASS* c = ext == 0 ? gTable[code] : nullptr;
  // No section is pushed for a transparent class, so its fields go to the enclosing section's
  // handlers and its children see that section as their parent.
  if (!c) return 1;
  auto* s = new GRS_SECTION{};
  s->cls = c;
  // A class that is switched off is pushed without its open being called; everything up to its
  // close is skipped, nested sections included.
  if (!c->installed) {
    s->outer = gStack;
    gStack = s;
    gSkipping = true;
    gSkipDepth = gDepth;
    gSkipPushed = true;
    return 1;
  }
  gSkipRequested = false;
  // Open runs before the push, so GRS_section_stack() still gives the parent. If it throws, the
  // section is not yet on the stack that FreeStack empties and has to be discarded here.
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
  // The open may ask through GRS_skip_section for its contents to be passed over; the section then
  // ends in Discard and its close callback does not run.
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
  ReadArgs(count);
  if (gSkipping) {
    // A skip begun at depth 3 ends at the matching close: a nested open raises the depth to 4, its
    // close brings it back to 3, and the next close matches.
    if (gDepth == gSkipDepth) {
      gSkipping = false;
      gSkipDepth = 0;
      if (gSkipPushed) Discard(Pop());
      gSkipPushed = false;
    }
    if (gDepth > 0) --gDepth;
    return 1;
  }
  // A close with nothing open at all has nothing to close.
  if (gDepth == 0) return 1;
  --gDepth;
  CheckCode(code);
  if (ext < 0 || ext >= kGRS_MaxExtensions) grs_debug_error("MAX_EXT", kModule, __LINE__);
  GRS_CLASS* c = ext == 0 ? gTable[code] : nullptr;
  if (!c) return 1;
  if (!gStack) {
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

int FieldStep(int32_t code, int32_t count) {
  const int32_t* args = ReadArgs(count);
  if (gSkipping || !gStack) return 1;
  CheckCode(code);
  GRS_FieldFn f = FindField(gStack->cls, code);
  return f ? f(count, args) : 1;
}

// The first argument selects the kind: 1 opens and 2 closes a section, 3 to 5 are open, close and
// field with an extension index, and any other value is itself a field code. Thus 13, a, b, c is
// field 13 with three arguments.
void RecordHandler(int, int32_t count) {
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
      // Opens and closes are dropped alike, so the depth stays balanced as long as the setting
      // does not change inside an extension section.
      if (gSkipExtensions) {
        ReadArgs(rest);
        break;
      }
      ok = kind == 3 ? OpenStep(ext, code, rest) : kind == 4 ? CloseStep(ext, code, rest) : FieldStep(code, rest);
      break;
    }
    default:
      ok = FieldStep(kind, rest);
  }
  if (!ok) {
    EndStream();
    gResult = 0;
  }
}

void StringHandler(int, int32_t count) {
  if (count < 0) count = 0;
  if (count > kGRS_MaxString) grs_debug_error("MAX_STRING", kModule, __LINE__);
  gString.assign(static_cast<size_t>(count), '\0');
  const int32_t got = count > 0 ? gro_read_bytes(count, gString.data()) : 0;
  gString.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // Text stops at an embedded zero, as the current string is a C text for its users.
  const size_t zero = gString.find('\0');
  if (zero != std::string::npos) gString.resize(zero);
}

void PageHandler(int command, int32_t count) {
  gro_skip_args(command, count);
  if (gMode == 2) {
    if (GRO_FILE* f = gro_current_file()) {
      // The position lies behind the page command and its arguments, which is where
      // GRS_jump_to_page(1) resumes.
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

// The reader of the EXTENSIONS section: this system installs no extension, so every index
// stays unbound.
int ExtensionField(int, const int32_t*) { return 1; }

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
    GRS_CLASS* e = GRS_register_class(nullptr, 53, nullptr, nullptr, "EXTENSIONS");
    GRS_set_field_handler(e, 20, ExtensionField);
  }
  std::memset(gTable, 0, sizeof gTable);
  // The registry lists the newest class first and later entries overwrite, so of two classes with
  // one code the one registered first wins. Every class is switched on again, which undoes earlier
  // GRS_set_installed calls.
  for (GRS_CLASS* c = gRegistry; c; c = c->next) {
    c->installed = 1;
    if (c->code <= 0 || c->code >= kGRS_MaxCode) continue;
    if (gTable[c->code] && gTable[c->code] != c) grs_warning(3, "DOUBLE DEFINITION");
    gTable[c->code] = c;
  }
}

GRS_CLASS* GRS_class_of(int code) { return code > 0 && code < kGRS_MaxCode ? gTable[code] : nullptr; }

void GRS_set_installed(int code, int on) {
  if (GRS_CLASS* c = GRS_class_of(code)) c->installed = on;
}

// Mode 1 stops after the first page end, mode 2 at the first page start, and other modes run on to
// the end of the data. An overlay from GRS_push_dispatch lasts for one read, as it is removed on
// both the normal and the throwing path.
int GRS_read_document(int mode) {
  gResult = 1;
  gMode = mode;
  FreeStack();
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

// Takes effect only when called from an open callback, since OpenStep clears the request before
// the call and checks it right after.
void GRS_skip_section() { gSkipRequested = true; }
void GRS_skip_extensions(int on) { gSkipExtensions = on != 0; }
const char* GRS_current_string() { return gString.c_str(); }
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
    // Pages are matched by their stored number and not by position: with pages 1, 3 and 5, number
    // 3 is found at i = 1 and gro_goto_page gets 2.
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
  // Only the first record counts: 1, 55, 0, 500 gives 500 and 1, 55, 450 gives 450, while a record
  // of another form leaves the version at 0.
  if (n >= 2 && v[0] == 1 && v[1] == 55) {
    if (n >= 4)
      gProbeVersion = v[3];
    else if (n == 3)
      gProbeVersion = v[2];
  }
  EndStream();
}
}  // namespace

// Works in a context and dispatch table of its own, so a read in progress keeps its table and
// section stack. Returns 0 for a file that cannot be opened or is no drawing.
int GRS_get_file_version(const char* path) {
  if (!path) return 0;
  const int previous = gro_set_context(-1);
  const int own = gro_new_context();
  if (!own) return 0;
  gProbeVersion = 0;
  if (gro_open_file(path, 10000)) {
    if (gro_file_kind() == kGRO_Drawing) {
      GRO_Handler* t = gro_new_dispatch(gro_default_handler);
      gro_set_handler(t, kGRO_c_gen, ProbeHandler);
      gro_run_dispatch(t);
      gro_free_dispatch(t);
    }
    gro_discard();
  }
  gro_free_context(own);
  if (previous > 0) gro_set_context(previous);
  return gProbeVersion;
}

// The stored page start belongs to one file; kept for the next, it would send GRS_jump_to_page(1)
// to a wrong offset.
void GRS_reset_reader_state() {
  FreeStack();
  gHaveStartOfPages = false;
  gStartOfPages = 0;
  gSkipExtensions = false;
}
