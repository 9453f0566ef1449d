/*
 * Reads and writes the byte stream of records for the current file, and reports errors through a
 * controller object. On reading, gro_run_dispatch takes records one by one from gro_next_record
 * and calls the handler in a 256-entry table, while bytes that start no record collect in the text
 * buffer. Handlers fetch their arguments through gro_read_ints, which counts down gRemaining. On
 * writing, the put functions reserve space with Room and then append at outPosition. The file,
 * reader state and controller are process-wide.
 */
#include "libgro/grodispatch.h"

#include "libgro/gro_records.h"
#include "libgro/grofio.h"

#include <reuse/reuse_misc.h>
#include <reuse/reuse_msg.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vuro/control_baseclass.h"

namespace {

GRO_FILE* gFile = nullptr;
// Arguments of the current record not yet read; -1 once the stream has ended.
int32_t gRemaining = 0;
GRO_Handler* gTable = nullptr;
int gDepth = 0;
char gText[kGRO_TextBuffer] = {};
int32_t gTextLength = 0;
VURO_Object* gGlobal = nullptr;
VURO_Object* gCurrent = nullptr;

constexpr const char* kModule = "grodispatch";

// The next byte of the current file, or -1 at the data end or on a read failure.
int ReadByte() {
  GRO_FILE* f = gFile;
  if (!f || f->ioError || f->position >= f->dataEnd || f->position >= f->dataSize) return -1;
  return f->data[f->position++];
}

bool ControlFits(VURO_Object* c) {
  return c && VURO_IsA(c, "Control") && VURO_VersionFits(VURO_CompileVersion(c, "Control"), 0x030502, 1);
}

bool Room(size_t bytes) {
  GRO_FILE* f = gFile;
  if (!f) return false;
  if (f->outSize - f->outPosition >= bytes) return true;
  // The first call may only flush, which need not make enough room for a large request; the second
  // can then enlarge the emptied buffer.
  if (gro_reserve(bytes) != 0) return false;
  return f->outSize - f->outPosition >= bytes || gro_reserve(bytes) == 0;
}

}  // namespace

GRO_FILE* gro_current_file() { return gFile; }
GRO_FILE* gro_set_current_file(GRO_FILE* file) {
  GRO_FILE* previous = gFile;
  gFile = file;
  return previous;
}

int gro_reserve(size_t bytes) {
  GRO_FILE* f = gFile;
  if (!f) return 1;
  if (f->flush && f->outPosition > 0) {
    gro_trace(2, "Flush of GRO buffer executed.");
    return f->flush(f) ? 0 : 1;
  }
  // Growth is the largest of half the size, the missing bytes and 64. With size 100, position 90
  // and 200 bytes wanted, 190 are missing, so the buffer grows to 290.
  const size_t missing = f->outPosition + bytes > f->outSize ? f->outPosition + bytes - f->outSize : 0;
  size_t grow = f->outSize / 2;
  if (grow < missing) grow = missing;
  if (grow < 64) grow = 64;
  if (f->out) gro_tracef(2, "Extending GRO buffer to size %zu", f->outSize + grow);
  // The buffer may move here, so pointers into it do not outlive a reservation; offsets do. When
  // it fails, the old buffer stays valid.
  auto* grown = static_cast<uint8_t*>(std::realloc(f->out, f->outSize + grow));
  if (!grown) {
    gro_report("LIBGRO", "grofio", __LINE__, 4, "NOMEMALL", "Extend of buffer failed");
    return 1;
  }
  f->out = grown;
  f->outSize += grow;
  return 0;
}

int32_t gro_read_varint(GRO_FILE* stream) {
  GRO_FILE* saved = gFile;
  gFile = stream;
  int b = ReadByte();
  if (b < 0) {
    gFile = saved;
    return 0;
  }
  uint32_t v = static_cast<uint32_t>(b & 0x7F);
  // Bit 6 of the first byte is the sign and bit 7 announces another byte. The single byte 0x7E
  // gives -2, while 0x81 0x48 gives 1 * 128 + 72 = 200.
  if (b & 0x40) v |= 0xFFFFFF80u;
  int bytes = 1;
  while (b & 0x80) {
    if (bytes == kGRO_VarintMax) {
      // A 32-bit value takes at most five bytes: a longer run is broken data, which ends
      // the stream instead of being folded into a wrapped value.
      stream->ioError = 1;
      gro_report("LIBGRO", kModule, __LINE__, 3, "CORRUPT", "Integer longer than 5 bytes");
      gFile = saved;
      return 0;
    }
    b = ReadByte();
    // Data ending in the middle of a number yields the bits gathered so far, without setting
    // ioError.
    if (b < 0) break;
    v = v * 128u + static_cast<uint32_t>(b & 0x7F);
    ++bytes;
  }
  gFile = saved;
  return static_cast<int32_t>(v);
}

int gro_next_record(int32_t* count) {
  auto end = [&] {
    if (count) *count = 0;
    gRemaining = -1;
    return -1;
  };
  const int b = ReadByte();
  // A zero byte ends the stream just as running out of data does.
  if (b <= 0) return end();
  // Bytes 16 to 22 start a record with 0 to 6 arguments, and 23 is followed by a count of its own:
  // 18 then 55 is command 55 with two arguments. Other bytes are returned negated, so the caller
  // can tell them from commands.
  if (b < 16 || b > 23) return -b;
  int32_t n = b - 16;
  if (b == 23) {
    n = gro_read_varint(gFile);
    if (gFile->ioError) return end();
  }
  const int command = ReadByte();
  if (command < 0) return end();
  // Each argument takes at least one byte: a count beyond the data left is broken data.
  const size_t left = gFile->dataEnd - gFile->position;
  if (n < 0 || static_cast<size_t>(n) > left) {
    gro_report("LIBGRO", kModule, __LINE__, 3, "CORRUPT", "Record count beyond the data");
    gFile->ioError = 1;
    return end();
  }
  if (count) *count = n;
  gRemaining = n;
  return command;
}

int gro_read_ints(int32_t n, int32_t* values) {
  // Never reads past the record, whatever n asks for. The rest is set to zero, which restores the
  // trailing zeros that gro_put_trimmed leaves out.
  int32_t k = n < gRemaining ? n : gRemaining;
  if (k > 0) {
    for (int32_t i = 0; i < k; ++i) values[i] = gro_read_varint(gFile);
    gRemaining -= k;
  } else {
    k = 0;
  }
  for (int32_t i = k; i < n; ++i) values[i] = 0;
  return 1;
}

int32_t gro_read_bytes(int32_t n, void* buffer) {
  if (!gFile) return -1;
  gFile->ioError = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < n; ++i) {
    const int b = ReadByte();
    // A short read returns the number of bytes obtained, and -1 when there was none at all.
    if (b < 0) return i == 0 ? -1 : i;
    out[i] = static_cast<uint8_t>(b);
  }
  return n;
}

int32_t gro_skip_args(int command, int32_t count) {
  for (int32_t i = 0; i < count && gRemaining > 0; ++i) {
    gro_read_varint(gFile);
    --gRemaining;
    if (gFile->ioError) break;
  }
  if (command == kGRO_c_etx) gTextLength = 0;
  return gTextLength;
}

void gro_default_handler(int command, int32_t count) { gro_skip_args(command, count); }

void gro_text_append(int byte) {
  // Bytes 30 and 31 are dropped only at the start of a text; later ones are kept.
  if (gTextLength == 0 && (byte == 30 || byte == 31)) return;
  if (gTextLength >= kGRO_TextBuffer - 1) {
    gro_report("LIBGRO", kModule, __LINE__, 5, "RANGEERR", "Text Buffer Overflow");
    return;
  }
  gText[gTextLength++] = static_cast<char>(byte);
  gText[gTextLength] = '\0';
}

// Returns the shared buffer itself, so the text has to be used or copied before the next
// gro_text_append overwrites it.
const char* gro_take_text(int32_t* length) {
  if (length) *length = gTextLength;
  gText[gTextLength] = '\0';
  gTextLength = 0;
  return gText;
}

int32_t gro_text_length() { return gTextLength; }
int32_t gro_remaining_count() { return gRemaining; }

void gro_reset_reader() {
  gRemaining = 0;
  gTable = nullptr;
  gDepth = 0;
  gTextLength = 0;
  gText[0] = '\0';
}

GRO_Handler* gro_new_dispatch(GRO_Handler defaultHandler) {
  // One entry for each value of the command byte, so the dispatcher can index without a range
  // check. The caller releases the table with gro_free_dispatch.
  auto* table = static_cast<GRO_Handler*>(std::malloc(256 * sizeof(GRO_Handler)));
  if (!table) {
    gro_report_plain(0, "Error in mallocing dispatch table");
    return nullptr;
  }
  for (int i = 0; i < 256; ++i) table[i] = defaultHandler;
  return table;
}

void gro_free_dispatch(GRO_Handler* table) { std::free(table); }

int gro_set_handler(GRO_Handler* table, int command, GRO_Handler handler) {
  table[command & 0xFF] = handler;
  return 1;
}

int gro_run_dispatch(GRO_Handler* table) {
  if (!gFile || !table) return 0;
  if (gDepth >= kGRO_DispatchDepthMax) {
    // Streams nested in one another beyond this depth come only from broken or hostile
    // files; the nested stream is not read.
    gro_report("LIBGRO", kModule, __LINE__, 3, "NORESOURCE", "Nested streams too deep");
    return 0;
  }
  // The loop's state comes back on every way out, a handler's exception included, so a
  // failed read leaves the stream layer ready for the next one.
  struct Restore {
    int32_t remaining = gRemaining;
    GRO_Handler* previous = gTable;
    ~Restore() {
      --gDepth;
      gTable = previous;
      gRemaining = remaining;
    }
  } restore;
  // Set only after restore has captured the old values, so that a handler may run a nested stream
  // with another table and then go on with its own arguments.
  gTable = table;
  ++gDepth;
  for (;;) {
    int32_t count = 0;
    const int item = gro_next_record(&count);
    if (item == -1) break;
    if (item >= 0) {
      if (GRO_Handler h = table[item])
        h(item, count);
      else
        gro_skip_args(item, count);
    } else if (item == -28) {
      // Skips everything up to and including the next byte 29, or to the end of the data, without
      // interpreting it.
      for (;;) {
        gFile->ioError = 0;
        const int b = ReadByte();
        if (b < 0 || b == 29) break;
      }
    } else {
      gro_text_append(-item);
    }
  }
  return 0;
}

namespace {
void PutVarint(int32_t v) {
  // Does not check for space; callers reserve it with Room first.
  GRO_FILE* f = gFile;
  f->outPosition += static_cast<size_t>(put_varint7(f->out + f->outPosition, v));
}
}  // namespace

void gro_put_header(int32_t n, int command) {
  // Has to come before the first byte is written, or the new record would land among the arguments
  // of an open line or curve batch.
  gro_cntr_finish_batch();
  // Ten bytes cover the longest header: the start byte, a count of up to five bytes and the
  // command.
  if (!Room(10)) return;
  GRO_FILE* f = gFile;
  if (n >= 0 && n < 7) {
    f->out[f->outPosition++] = static_cast<uint8_t>(16 + n);
  } else {
    f->out[f->outPosition++] = 23;
    PutVarint(n);
  }
  f->out[f->outPosition++] = static_cast<uint8_t>(command);
  if (command == 37 && f->kind == kGRO_Drawing) gro_note_page_end();  // c_epage
}

size_t gro_put_counted_header(int command) {
  if (!Room(10)) return 0;
  GRO_FILE* f = gFile;
  f->out[f->outPosition++] = 23;
  const size_t at = f->outPosition;
  // A two-byte zero as placeholder, to be replaced by gro_put_varint_fixed. The buffer must not be
  // flushed before that, or the returned offset no longer points at the count.
  f->out[f->outPosition++] = 0x80;
  f->out[f->outPosition++] = 0x00;
  f->out[f->outPosition++] = static_cast<uint8_t>(command);
  return at;
}

void gro_put_varint_fixed(size_t position, int32_t value) {
  GRO_FILE* f = gFile;
  // Two bytes carry 14 bits with sign, hence the range. A value of 300 is stored as 0x82 0x2C,
  // since 2 * 128 + 44 = 300.
  if (!f || position + 2 > f->outPosition || value < -8192 || value > 8191) return;
  f->out[position] = static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F));
  f->out[position + 1] = static_cast<uint8_t>(value & 0x7F);
}

int gro_put_varint(int32_t value) {
  if (!Room(10)) return 0;
  PutVarint(value);
  return 1;
}

void gro_put_trimmed(int32_t n, int command, const int32_t* values) {
  // Only zeros at the end go: {5, 0, 3, 0, 0} keeps three arguments, and an all-zero list leaves
  // just the header.
  int32_t k = n;
  while (k > 0 && values[k - 1] == 0) --k;
  gro_put_header(k, command);
  for (int32_t i = 0; i < k; ++i) {
    if (!Room(10)) return;
    PutVarint(values[i]);
  }
}

void gro_put_string(const char* text) {
  const size_t length = std::strlen(text);
  // Room for header and text is reserved together, so the text can be copied right after the
  // header without another check.
  if (length > INT32_MAX - 16 || !Room(length + 2 + 10)) return;
  gro_put_header(static_cast<int32_t>(length), kGRO_c_string);
  GRO_FILE* f = gFile;
  std::memcpy(f->out + f->outPosition, text, length);
  f->outPosition += length;
}

int gro_univ(int command, const void* values, int32_t n) {
  GRO_FILE* f = gFile;
  if (!f) return 0;
  if (f->kind != kGRO_Drawing && command != kGRO_c_gen) {
    gro_report("LIBGRO", "groconstr", __LINE__, 3, "INVREQ", "<gro_univ> allowed only in GRO files");
    return 0;
  }
  // For this command values is a zero-terminated string and n is not used.
  if (command == kGRO_c_string) {
    gro_put_string(static_cast<const char*>(values));
    return 1;
  }
  // Zeros at the end are kept here, unlike in gro_put_trimmed.
  gro_put_header(n, command);
  const auto* ints = static_cast<const int32_t*>(values);
  for (int32_t i = 0; i < n; ++i) {
    if (!Room(10)) return 0;
    PutVarint(ints[i]);
  }
  return 1;
}

int gro_literal(const void* bytes, int32_t n) {
  GRO_FILE* f = gFile;
  if (!f) return 0;
  if (f->kind != kGRO_Drawing) {
    gro_report("LIBGRO", "groconstr", __LINE__, 3, "INVREQ", "<gro_literal> allowed only in GRO files");
    return 0;
  }
  if (n <= 0) return 1;
  // The bytes go in without gro_put_header, so an open batch has to be ended explicitly.
  gro_cntr_finish_batch();
  if (!Room(static_cast<size_t>(n) + 2)) return 0;
  std::memcpy(f->out + f->outPosition, bytes, static_cast<size_t>(n));
  f->outPosition += static_cast<size_t>(n);
  return 1;
}

void gro_put_end() {
  if (!Room(1)) return;
  gFile->out[gFile->outPosition++] = 0;
}

VURO_Object* gro_controller() {
  // A controller set by gro_set_controller takes precedence. Otherwise a global one is created on
  // first use, and the result is null if that fails.
  if (gCurrent) return gCurrent;
  if (!gGlobal) {
    gGlobal = VURO_CreateByName("DOVUDI_GBL_CONTROLLER", "Control", 0x030502, 1);
    if (!gGlobal) gGlobal = VURO_New(VURO_ControlClass());
    if (gGlobal) VURO_CtlOption(gGlobal, "PROMPT", "GRO", kVURO_StringCopy);
  }
  return gGlobal;
}

int gro_set_controller(VURO_Object* controller) {
  // A null controller is refused too, and the previous one stays in use.
  if (!ControlFits(controller)) {
    if (VURO_Object* c = gro_controller())
      VURO_CtlErrorHand(c, "LIBGRO", "groutils", __LINE__, 5, "VERSNOTCOMP", "%s", "New controller has wrong version");
    else
      msg_printf("SEVERE : LIBGRO New controller has wrong version\n");
    return 0;
  }
  gCurrent = controller;
  return 1;
}

void gro_report(const char* facility, const char* module, int line, int severity, const char* code,
                const char* message) {
  // The message is passed as an argument to "%s", so percent signs in it are printed as they are.
  // Without a controller the report is dropped.
  if (VURO_Object* c = gro_controller())
    VURO_CtlErrorHand(c, module ? module : facility, facility, line, severity, code, "%s", message);
}

void gro_report_plain(int /*level*/, const char* message) { gro_report("LIBGRO", nullptr, 0, 3, "NOMNM", message); }

void gro_report_fatal(const char* message) {
  VURO_Object* saved = gCurrent;
  // With no current controller set, gro_controller falls back to the global one, so the report
  // bypasses the controller the caller installed.
  gCurrent = nullptr;
  gro_report("LIBGRO", nullptr, 0, 5, "NOMNM", message);
  gCurrent = saved;
}

namespace {
int gTraceLevel = 1;  // traces up to this level are reported
}  // namespace

int gro_set_trace_level(int level) {
  const int previous = gTraceLevel;
  // Level 0 silences tracing, because messages start at level 1.
  gTraceLevel = level < 0 ? 0 : (level > 4 ? 4 : level);
  return previous;
}

void gro_trace(int level, const char* message) {
  if (level < 1 || level > gTraceLevel || level > 4) return;
  // Levels 1 and 2 are reported with severity 2, levels 3 and 4 with severity 1.
  gro_report("LIBGRO", nullptr, 0, level <= 2 ? 2 : 1, "NOMNM", message);
}

void gro_tracef(int level, const char* format, ...) {
  if (level < 1 || level > gTraceLevel || level > 4) return;
  char text[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gro_trace(level, text);
}
