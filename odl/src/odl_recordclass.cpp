// The trace pipe.
#include "odl/odl_recordclass.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "fontformats/GFCodeIterator.h"
#include "fontformats/GFFont.h"
#include "odl/odl_keys.h"
#include "odl/zrm_function.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "odl/zrm_stringdatasource.h"
#include "reuse/qx_file_utf8.h"
#include "vuro/idregistry_baseclass.h"
#include "vuro/pagedevice_baseclass.h"
#include "vuro/typed_baseclass.h"

namespace {

// The trace files shared by every trace pipe of the process: name, stream, users.
struct SharedFile {
  // The name is compared as written, so two spellings of one path count as two files and get a
  // stream each.
  std::string name;
  std::FILE* stream;
  // Starts at 1 with the pipe that opened the file, goes up in OpenShared and down in CloseShared,
  // and the stream is closed when it reaches 0.
  int users;
};
// The list lives inside the function, so it is built on first use, whatever the order in which
// static objects are set up. A push_back or erase can move the entries, so references into it must
// not be held across OpenShared or CloseShared.
std::vector<SharedFile>& SharedFiles() {
  static std::vector<SharedFile> files;
  return files;
}

// The trace's own printf: the conversions its lines use (d i u x X c s p g and %%, with flags 0
// and -, a width, a precision and the length modifiers h l ll z j) written into a buffer, the
// numbers through std::to_chars (whose general format is printf's %g); the trace writes several
// reals per operation, and printf's conversion of reals was most of its time. Formats with
// anything else go to vfprintf (the arguments are read again from a copy).
void AppendPadded(std::string& out, const char* text, size_t n, int width, bool left, bool zero) {
  // A width of 0 or less means no padding. Text as long as the width or longer goes out whole,
  // because a width never cuts.
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (n >= w) {
    out.append(text, n);
    return;
  }
  // The left test comes before the zero test, so with both flags the '-' wins, as in printf.
  if (left) {
    out.append(text, n);
    out.append(w - n, ' ');
  } else if (zero) {
    // The minus has to stand before the zeros: "-5" in a zero-padded width of 4 becomes "-005",
    // not "00-5".
    const bool sign = n > 0 && text[0] == '-';
    if (sign) out.push_back('-');
    out.append(w - n, '0');
    // The bool counts as 0 or 1 here and steps over a minus that is already written.
    out.append(text + sign, n - sign);
  } else {
    out.append(w - n, ' ');
    out.append(text, n);
  }
}

// Walks the format once and appends to out. It returns false at the first conversion it does not
// handle; by then out may hold part of the text and args may be partly used up. Callers therefore
// keep a va_copy made before the call and drop what was appended.
bool TraceFormat(std::string& out, const char* f, va_list args) {
  char buffer[64];
  for (; *f; ++f) {
    if (*f != '%') {
      const char* next = std::strchr(f, '%');
      const size_t n = next ? static_cast<size_t>(next - f) : std::strlen(f);
      out.append(f, n);
      // Leaves f on the last literal character, since the loop's own ++f moves on to the '%' or
      // the end. The run holds at least one character, so n - 1 does not go below 0.
      f += n - 1;
      continue;
    }
    ++f;
    if (*f == '%') {
      out.push_back('%');
      continue;
    }
    bool left = false, zero = false;
    for (; *f == '0' || *f == '-'; ++f) (*f == '-' ? left : zero) = true;
    // A precision of -1 means none was given. A '.' without digits gives 0, as in printf, so the
    // two cases stay apart in the tests below.
    int width = 0, precision = -1;
    for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + (*f - '0');
    if (*f == '.') {
      precision = 0;
      for (++f; *f >= '0' && *f <= '9'; ++f) precision = precision * 10 + (*f - '0');
    }
    int longs = 0;
    bool size = false;
    // An h is passed over: a short or char argument arrives as an int in a variable argument list,
    // so it is fetched and written as that int. The z and j forms are fetched as long or unsigned
    // long, which relies on size_t and intmax_t being as wide as long.
    for (; *f == 'h' || *f == 'l' || *f == 'z' || *f == 'j'; ++f) {
      if (*f == 'l') ++longs;
      if (*f == 'z' || *f == 'j') size = true;
    }
    const char c = *f;
    // The test for the end of the string comes first because strchr also finds the terminating
    // zero and would accept a format that breaks off after '%'. A '*' width ends up here too, as
    // it is not in the list, and is left to the caller's vfprintf path.
    if (!c || !std::strchr("diuxXcspg", c)) return false;
    int n = 0;
    if (c == 'd' || c == 'i') {
      // The type fetched must be the one that was passed, otherwise the arguments after it are
      // read from the wrong place. Two l's select long long; one l, z or j selects long.
      const long long v =
          size || longs ? (longs >= 2 ? va_arg(args, long long) : va_arg(args, long)) : va_arg(args, int);
      // For integers a precision is the least number of digits, which to_chars cannot produce: 7
      // with "%.3d" has to give "007".
      if (precision >= 0)
        n = std::snprintf(buffer, sizeof buffer, "%.*lld", precision, v);
      else
        n = static_cast<int>(std::to_chars(buffer, buffer + sizeof buffer, v).ptr - buffer);
      // A precision switches the 0 flag off for integers, as in printf; the field is then padded
      // with spaces.
      AppendPadded(out, buffer, static_cast<size_t>(n), width, left, zero && precision < 0);
    } else if (c == 'u' || c == 'x' || c == 'X') {
      const unsigned long long v = size || longs
                                       ? (longs >= 2 ? va_arg(args, unsigned long long) : va_arg(args, unsigned long))
                                       : va_arg(args, unsigned);
      // to_chars writes hexadecimal digits in lower case, so X goes through snprintf even without
      // a precision. The 1 passed in that case is printf's default and changes nothing in the
      // result.
      if (precision >= 0 || c == 'X') {
        const char* conv = c == 'u' ? "%.*llu" : c == 'x' ? "%.*llx" : "%.*llX";
        n = std::snprintf(buffer, sizeof buffer, conv, precision < 0 ? 1 : precision, v);
      } else {
        n = static_cast<int>(std::to_chars(buffer, buffer + sizeof buffer, v, c == 'u' ? 10 : 16).ptr - buffer);
      }
      AppendPadded(out, buffer, static_cast<size_t>(n), width, left, zero && precision < 0);
    } else if (c == 'c') {
      buffer[0] = static_cast<char>(va_arg(args, int));
      AppendPadded(out, buffer, 1, width, left, false);
    } else if (c == 's') {
      const char* text = va_arg(args, const char*);
      if (!text) text = "(null)";
      // The length is measured before the precision cuts it, so the text must end in a zero byte
      // even when a precision is given.
      size_t len = std::strlen(text);
      if (precision >= 0 && static_cast<size_t>(precision) < len) len = static_cast<size_t>(precision);
      AppendPadded(out, text, len, width, left, false);
    } else if (c == 'p') {
      n = std::snprintf(buffer, sizeof buffer, "%p", va_arg(args, void*));
      AppendPadded(out, buffer, static_cast<size_t>(n), width, left, false);
    } else {  // 'g': the shortest form of %g, as printf writes it
      const double v = va_arg(args, double);
      // Negative zero is kept out because %g writes it as "-0" and the cast to long would lose the
      // sign. Infinities and NaN fail the size comparison and go on to the branches below. So
      // 612.0 gives "612" here, while 1000000.0 takes the next branch and gives "1e+06".
      if (precision < 0 && std::fabs(v) < 1e6 && v == std::trunc(v) && !(v == 0 && std::signbit(v))) {
        // A whole number below 10^6 in size: %g writes it as the integer.
        n = static_cast<int>(std::to_chars(buffer, buffer + sizeof buffer, static_cast<long>(v)).ptr - buffer);
      } else if (std::isfinite(v)) {
        // Without a precision, 6 significant digits are written, the default of %g: 0.1234567
        // becomes 0.123457.
        n = static_cast<int>(
            std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, precision < 0 ? 6 : precision)
                .ptr -
            buffer);
      } else {
        n = std::snprintf(buffer, sizeof buffer, "%g", v);
      }
      // "inf" and "nan" are padded with spaces even when the 0 flag is set, since zeros before a
      // word would make no number.
      AppendPadded(out, buffer, static_cast<size_t>(n), width, left, zero && std::isfinite(v));
    }
  }
  return true;
}

}  // namespace

// Formats into a string with the same rules as the trace lines. Should the vsnprintf path fail or
// produce nothing, the result is an empty string.
std::string ODL_TraceFormat(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  va_list again;
  // Must be taken before TraceFormat runs, which moves args forward even when it gives up halfway.
  va_copy(again, args);
  if (!TraceFormat(out, format, args)) {
    out.clear();
    // vsnprintf runs twice, once to measure and once to write, and each run uses up a list. The
    // measuring run therefore gets a copy of its own and leaves again for the writing run.
    va_list copy;
    va_copy(copy, again);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
      // vsnprintf also writes a terminating zero, so the string is made one longer for it and cut
      // back to the text afterwards.
      out.resize(static_cast<size_t>(n) + 1);
      std::vsnprintf(out.data(), out.size(), format, again);
      out.resize(static_cast<size_t>(n));
    }
  }
  va_end(again);
  va_end(args);
  return out;
}

namespace {

// Returns the stream for a name, or null when the file cannot be opened. No name, an empty name
// and "stdout" mean standard output, which is not counted in the list, and neither is "stderr". A
// name already in the list gets the stream that is open, so several pipes write one after the
// other into one file.
std::FILE* OpenShared(const char* name) {
  if (!name || !*name || std::strcmp(name, "stdout") == 0) return stdout;
  if (std::strcmp(name, "stderr") == 0) return stderr;
  for (SharedFile& f : SharedFiles())
    if (f.name == name) {
      ++f.users;
      return f.stream;
    }
  // Mode "w" empties an existing file. That is why the list is searched first: a second open of
  // the same name would wipe what another pipe has written.
  std::FILE* stream = QX_OpenFileUtf8(name, "w");
  // A failed open leaves no entry behind, so the next request for this name tries again.
  if (!stream) return nullptr;
  SharedFiles().push_back({name, stream, 1});
  return stream;
}

// Gives back one use of a stream from OpenShared. The standard streams are left alone, and a
// stream that is not in the list is ignored.
void CloseShared(std::FILE* stream) {
  if (!stream || stream == stdout || stream == stderr) return;
  auto& files = SharedFiles();
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].stream == stream) {
      if (--files[i].users <= 0) {
        std::fclose(stream);
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
      }
      return;
    }
}

const char* Bool(int32_t v) { return v ? "true" : "false"; }

}  // namespace

template <class Base>
odl_record_t<Base>::odl_record_t(ODL_TEnvironment* env) : Base(env) {
  // The environment may hold an id registry already when the pipe joins it, so it is looked for at
  // once and not only on 'Eset'. This needs the base constructor to have taken env first.
  LookUpIdRegistry();
}

template <class Base>
odl_record_t<Base>::~odl_record_t() {
  // A pipe destroyed without a Reset still writes its id reports, gives its id blocks back and
  // closes its output.
  odl_record_t<Base>::Reset();
}

template <class Base>
void odl_record_t<Base>::CloseOutput() {
  // A stream equal to handle_ came in through the FILEHANDLE option and belongs to the caller, so
  // it is not given back to the shared list.
  if (out_ && out_ != handle_) CloseShared(out_);
  if (out_) std::fflush(out_);
  out_ = nullptr;
}

template <class Base>
void odl_record_t<Base>::OpenFile(const char* name) {
  // The old output is given up before the new one is opened. Naming the same file again therefore
  // starts it afresh if this pipe was its last user, and goes on with the open stream if another
  // pipe still has it.
  CloseOutput();
  out_ = OpenShared(name);
  if (!out_) {
    // The trace is not lost when the file cannot be opened: a warning is sent and the lines go to
    // standard output.
    this->Message(__LINE__, ODL_LEVEL_WARNING, "CNTOPEN", "Can't open record file - using stdout");
    out_ = stdout;
  }
  // Nothing has been written to the new stream, so the next print must begin with the depth prefix
  // even if a line was left open on the old one.
  lineOpen_ = false;
}

// Line model.

template <class Base>
void odl_record_t<Base>::PrintDepthPrefix() {
  // With no output the print helpers do nothing while the calls are still forwarded, so the pipe
  // can run silently. This is the state after CloseOutput.
  if (!out_) return;
  // One '>' for each level and then a space: depth 2 gives ">> ", and depth 0 gives no prefix at
  // all.
  for (int32_t i = 0; i < depth_; ++i) std::fputc('>', out_);
  if (depth_ > 0) std::fputc(' ', out_);
}

template <class Base>
void odl_record_t<Base>::PrintIndent() {
  // The indent is separate from the depth and comes after its prefix. The nested function and
  // shading descriptions move it in steps of 2.
  if (!out_) return;
  for (int32_t i = 0; i < indent_; ++i) std::fputc(' ', out_);
}

// All text that goes through Print and PrintLine is written here. A line may be put together from
// several calls, and lineOpen_ remembers between them whether the prefix is already out. A newline
// inside the format is not noticed; only end closes a line.
template <class Base>
void odl_record_t<Base>::VPrint(bool end, const char* format, va_list args) {
  if (!out_) return;
  if (!lineOpen_) {
    PrintDepthPrefix();
    PrintIndent();
    lineOpen_ = true;
  }
  va_list again;
  va_copy(again, args);
  // line_ is a member so that its storage is used again from call to call; clear keeps the
  // capacity.
  line_.clear();
  // The text reaches the stream only if the whole format was handled. Otherwise the partial line_
  // is dropped and vfprintf starts over from the untouched copy of the arguments.
  if (TraceFormat(line_, format, args)) {
    if (end) line_.push_back('\n');
    std::fwrite(line_.data(), 1, line_.size(), out_);
  } else {
    std::vfprintf(out_, format, again);
    if (end) std::fputc('\n', out_);
  }
  va_end(again);
  if (end) lineOpen_ = false;
}

// Writes a piece of a line and leaves it open. Some later call has to end it with PrintLine, or
// the next operation continues on the same line.
template <class Base>
void odl_record_t<Base>::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(false, format, args);
  va_end(args);
}

// Writes text and ends the line. With an empty format it closes a line begun by Print; if none is
// open it still writes the prefix and a newline, which gives an empty trace line.
template <class Base>
void odl_record_t<Base>::PrintLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrint(true, format, args);
  va_end(args);
}

// Recurring pieces.

template <class Base>
void odl_record_t<Base>::PrintValue(const void* value, int32_t type) {
  if (!out_) return;
  // The cast is made for a value of any type, but the pointer is used as an object only after the
  // type tests below have passed.
  auto* object = const_cast<VURO_Object*>(static_cast<const VURO_Object*>(value));
  if ((type == ODL_TYPE_OBJECT || type == ODL_TYPE_OBJECT_GIVEN) && object && VURO_IsA(object, "Dict")) {
    std::fputs("Dict\n", out_);
    // The VURO printers write straight to the stream and know nothing of the depth prefix, so the
    // nesting is handed to them as a column: at depth 1 the entries are given an indent of 4.
    VURO_PrintDict(object, 2 * depth_ + 2, out_);
  } else if ((type == ODL_TYPE_OBJECT || type == ODL_TYPE_OBJECT_GIVEN) && object && VURO_IsA(object, "Array")) {
    std::fputs("Array\n", out_);
    VURO_PrintArray(object, 2 * depth_ + 2, out_);
  } else {
    VURO_PrintValue(value, type, out_);
    std::fputc('\n', out_);
  }
  // The line was ended without VPrint, so the flag is cleared by hand; otherwise the next line
  // would come out without its prefix.
  lineOpen_ = false;
}

template <class Base>
void odl_record_t<Base>::DictBlock(const char* title, VURO_Object* dict) {
  // The title goes through "%s" because titles such as "  % New page device (full):" contain a
  // '%', which would be taken for a conversion if it were the format.
  if (title) PrintLine("%s", title);
  PrintLine("  <");
  // A null dictionary still gives the two brackets, with nothing between them.
  if (out_ && dict) VURO_PrintDict(dict, 2 * depth_ + 2, out_);
  lineOpen_ = false;
  PrintLine("  >");
}

template <class Base>
VURO_Object* odl_record_t<Base>::IdRegistry() const {
  // Only a registry the pipe has found (on joining or on 'Eset') counts; Reset forgets it. The
  // entry itself is read from the environment each time, so a replaced entry is never a stale
  // pointer.
  if (!registryKnown_) return nullptr;
  ODL_TEnvironment* env = this->Environment();
  return env ? static_cast<VURO_Object*>(env->Get(ODL_ENTRY_IDREGISTRY)) : nullptr;
}

// Remembers only whether the entry exists, not the pointer. IdRegistry fetches the entry again on
// each use.
template <class Base>
void odl_record_t<Base>::LookUpIdRegistry() {
  ODL_TEnvironment* env = this->Environment();
  registryKnown_ = env && env->Get(ODL_ENTRY_IDREGISTRY) != nullptr;
}

template <class Base>
void odl_record_t<Base>::OpenBlock(IdList& list) {
  VURO_Object* registry = IdRegistry();
  // Without a registry, or with a block already open, nothing happens. This lets SetEnvironment,
  // 'Eset' and the PATHID and IMAGEID options all ask for a block without one being opened twice.
  if (!registry || list.group >= 0) return;
  const int32_t group = VURO_IdNewGroup(registry, list.kind);
  // A negative result means that no group was given. The list then stays closed at -1, and ClaimId
  // answers 0 for it.
  if (group >= 0) list.group = group;
}

// Gives a block back without writing anything, unlike IdReport. The ids go first and their group
// last. The list is emptied even when the registry can no longer be reached, since the ids have no
// meaning outside it.
template <class Base>
void odl_record_t<Base>::DropBlock(IdList& list) {
  if (list.group < 0) return;
  if (VURO_Object* registry = IdRegistry()) {
    for (uint32_t id : list.held) VURO_IdFreeId(registry, list.kind, list.group, static_cast<int32_t>(id));
    VURO_IdFreeGroup(registry, list.kind, list.group);
  }
  list.held.clear();
  list.group = -1;
}

template <class Base>
void odl_record_t<Base>::OpenBlocks() {
  if (pathID_) OpenBlock(pathIds_);
  if (imageID_) OpenBlock(imageIds_);
}

template <class Base>
bool odl_record_t<Base>::SetEnvironment(ODL_TEnvironment* env) {
  // The blocks belong to the registry of the environment being left.
  if (env != this->Environment()) {
    // This has to happen before the base class switches over: IdRegistry reads the current
    // environment, so afterwards the old ids would be freed in the new registry.
    DropBlock(pathIds_);
    DropBlock(imageIds_);
  }
  const bool failed = Base::SetEnvironment(env);
  // When the base class reports failure, what is known about the registry stays as it was.
  // OpenBlocks runs in both cases, so blocks dropped above are opened again if a registry is at
  // hand.
  if (!failed) LookUpIdRegistry();
  OpenBlocks();
  return failed;
}

// Works out the id that an object call answers with when the pipe keeps ids itself. A nonzero id
// from the caller gives -1 and makes no new one. For id 0 the result is a fresh positive id, or 0
// if there is no registry, no open block or no id to be had.
template <class Base>
int32_t odl_record_t<Base>::ClaimId(IdList& list, uint32_t id) {
  if (id != 0) return -1;
  VURO_Object* registry = IdRegistry();
  if (!registry || list.group < 0) return 0;
  const int32_t made = VURO_IdNewId(registry, list.kind, list.group);
  if (made <= 0) {
    this->Message(__LINE__, ODL_LEVEL_LINK, "ALLOCID", "Can't allocate new %s IDs.", list.name);
    return 0;
  }
  // Each id handed out is kept until ReleaseId takes it away. What is left at Reset is listed as
  // not flushed.
  list.held.insert(static_cast<uint32_t>(made));
  return made;
}

template <class Base>
void odl_record_t<Base>::ReleaseId(IdList& list, uint32_t id) {
  VURO_Object* registry = IdRegistry();
  if (!registry || list.group < 0) return;
  // erase doubles as the test whether the id is ours. An id flushed twice, or one that was never
  // given out, is reported and does not reach the registry.
  if (list.held.erase(id) == 0) {
    this->Message(__LINE__, ODL_LEVEL_ERROR, "FLUSHID", "Can't flush %s ID 0x%x: is not in the ID registry.", list.name,
                  id);
    return;
  }
  VURO_IdFreeId(registry, list.kind, list.group, static_cast<int32_t>(id));
}

// Writes the closing report for one kind of id and gives its block back. Nothing is written for a
// list that never had a block. Afterwards group is -1, so a second Reset, such as the one from the
// destructor, does not report again.
template <class Base>
void odl_record_t<Base>::IdReport(IdList& list) {
  if (list.group < 0) return;
  VURO_Object* registry = IdRegistry();
  if (list.held.empty()) {
    PrintLine("All %s IDs have been flushed", list.name);
  } else {
    PrintLine("List of non-flushed %s IDs:", list.name);
    // Runs from the back of the set. The ids are only freed in the registry here and the set is
    // emptied after the loop, so the iterator stays valid.
    for (auto it = list.held.rbegin(); it != list.held.rend(); ++it) {
      PrintLine("  0x%x", *it);
      if (registry) VURO_IdFreeId(registry, list.kind, list.group, static_cast<int32_t>(*it));
    }
    list.held.clear();
  }
  if (registry) VURO_IdFreeGroup(registry, list.kind, list.group);
  list.group = -1;
}

// Writes the current matrix and its inverse if bit 4 of recordDebug_ is set. The other bits in use
// here are 1 for return values and 2 for full page device dictionaries.
template <class Base>
void odl_record_t<Base>::CTMLine() {
  if (!(recordDebug_ & 4)) return;
  // The Base:: call matters: the pipe's own GetMatrix writes a trace line, so calling it here
  // would record an operation that no client made.
  const double* m = Base::GetMatrix();
  double i[6];
  ODL_InvertMatrix(i, m);
  PrintLine("  CTM  [ %g %g %g %g %g %g ] / iCTM  [ %g %g %g %g %g %g ]", m[0], m[1], m[2], m[3], m[4], m[5], i[0],
            i[1], i[2], i[3], i[4], i[5]);
}

// Adds the transformed point to the open line; the caller ends it. A relative point is a distance,
// so the translation is left out. With the matrix [2 0 0 2 10 20] the point 3 4 gives 16 28, and
// as a relative move it gives 6 8.
template <class Base>
void odl_record_t<Base>::DevicePoint(double x, double y, bool relative) {
  if (!(recordDebug_ & 4)) return;
  const double* m = Base::GetMatrix();
  const double dx = x * m[0] + y * m[2] + (relative ? 0 : m[4]), dy = x * m[1] + y * m[3] + (relative ? 0 : m[5]);
  Print("   %% PTRF: %g %g", dx, dy);
}

template <class Base>
void odl_record_t<Base>::ResultHex(uint32_t v) {
  if (recordDebug_ & 1) PrintLine(" ! Returns: %x", v);
}

template <class Base>
void odl_record_t<Base>::Mix(const int32_t* colorants, const double* values) {
  // The colorant list ends with a 0, and at most 4096 entries are written. Missing values are
  // shown as 0.
  for (int i = 0; colorants && colorants[i] != 0 && i < 4096; ++i)
    PrintLine(" %d %g", colorants[i], values ? values[i] : 0);
  PrintLine(" ~");
}

// Compares the object the caller should have begun with the one on record. A mismatch only sends a
// message; the operation is still traced and forwarded.
template <class Base>
void odl_record_t<Base>::CheckKind(int32_t kind) {
  if (kind_ != kind)
    this->Message(__LINE__, ODL_LEVEL_LINK, "INVOBJTYP", "Current object type is invalid (is %d, expected %d)", kind_,
                  kind);
}

template <class Base>
void odl_record_t<Base>::DeviceBox(const double b[4]) {
  const double* m = Base::GetMatrix();
  double d[4];
  // The corners are transformed one by one and the box as a whole, because the two differ under
  // rotation. With the matrix [0 1 -1 0 0 0] the box 0 0 10 20 has its corners at 0 0 and -20 10,
  // while the box around the result runs from -20 0 to 0 10.
  ODL_TransformBBox(d, b, m);
  PrintLine("[ LL: %g %g (PTRF: %g %g), UR: %g %g (PTRF: %g %g) ]  %% PTRF: [ LL: %g %g, UR: %g %g ]", b[0], b[1],
            b[0] * m[0] + b[1] * m[2] + m[4], b[0] * m[1] + b[1] * m[3] + m[5], b[2], b[3],
            b[2] * m[0] + b[3] * m[2] + m[4], b[2] * m[1] + b[3] * m[3] + m[5], d[0], d[1], d[2], d[3]);
}

#define NAME_OR(fn, value, label)                     \
  do {                                                \
    if (const char* n_ = fn(value))                   \
      Print(label "%s", n_);                          \
    else                                              \
      Print(label "%d ???", static_cast<int>(value)); \
  } while (0)

template <class Base>
void odl_record_t<Base>::OfferedBlock(const OfferedDataMode* o) {
  PrintLine(" /offered_data_mode/ {");
  if (o) {
    PrintLine("   /rows/ %u  /columns/ %u  /bits/ %u", o->rows, o->columns, o->bitsPerSample);
    NAME_OR(ODL_AlphaName, o->alpha, "   /alpha/ ");
    NAME_OR(ODL_DataOrganisationName, o->organisation, "  /org/ ");
    NAME_OR(ODL_DataTypeName, o->dataType, "  /type/ ");
    PrintLine("");
    if (o->colorIndex) {
      Print("   /color index/ [ ");
      // An alpha plane has no entry in the color index, so one is taken off: 4 planes with alpha
      // give 3 entries. planes_ must hold the count of the current image before this is called.
      const uint32_t n = planes_ - (o->alpha != ODL_ALPHA_NONE && planes_ > 0 ? 1 : 0);
      for (uint32_t i = 0; i < n && i < 64; ++i) Print("%u ", o->colorIndex[i]);
      PrintLine("]");
    } else {
      PrintLine("   /color index/ NULL");
    }
  }
  PrintLine("   }");
}

template <class Base>
void odl_record_t<Base>::RequestedBlock(const RequestedDataMode* r) {
  PrintLine(" /requested_data_mode/ {");
  if (r) {
    PrintLine("   /rows/ %u  /columns/ %u", r->rows, r->columns);
    NAME_OR(ODL_AlphaName, r->alpha, "   /alpha/ ");
    NAME_OR(ODL_DataOrganisationName, r->organisation, "  /org/ ");
    NAME_OR(ODL_DataTypeName, r->dataType, "  /type/ ");
    PrintLine("");
    PrintLine("   /roi/ %d %d %d %d", r->left, r->top, r->right, r->bottom);
    if (r->planesOfInterest) {
      Print("   /poi/");
      // The list carries no length of its own; its size is taken from planes_, with at most 64
      // entries written.
      for (uint32_t i = 0; i < planes_ && i < 64; ++i) Print(" %u", r->planesOfInterest[i]);
      PrintLine("");
    } else {
      PrintLine("   /poi/ (none specified)");
    }
    PrintLine("   /expensive SubOrSuperSample/ %s /delta SubOrSuperSample/ %g", r->expensiveResampling ? "YES" : "NO",
              r->resamplingDelta);
    PrintLine("   /request another instance/ %s", r->anotherInstance ? "YES" : "NO");
  }
  PrintLine("   }");
}

template <class Base>
void odl_record_t<Base>::ImageDescription(uint32_t id, const char* name, int32_t type, const double m[6],
                                          uint32_t planes, uint32_t request, uint32_t instance,
                                          const OfferedDataMode* offered, const RequestedDataMode* requested,
                                          const ImageHints* hints) {
  Print(" /ID/ %x", id);
  if (name && *name)
    Print("  /name/ \"%s\"", name);
  else
    Print("  /name/ \"\" (no name supplied)");
  NAME_OR(ODL_ImageTypeName, type, "  /type/ ");
  PrintLine("");
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  // A missing matrix is shown as the identity. Only the trace uses this; the forwarded call still
  // passes the caller's pointer.
  const double* t = m ? m : kIdentity;
  PrintLine(" /ITM/ [%g %g %g %g %g %g]", t[0], t[1], t[2], t[3], t[4], t[5]);
  PrintLine(" /nr planes/ %u", planes);
  PrintLine(" /nr request/ %u  /nr instance/ %u", request, instance);
  OfferedBlock(offered);
  RequestedBlock(requested);
  if (!hints) {
    PrintLine(" /hints/ {} (none supplied)");
    return;
  }
  PrintLine(" /hints/ {");
  PrintLine("   /original size H/ %g /original size V/ %g", hints->originalWidth, hints->originalHeight);
  NAME_OR(ODL_ReuseName, hints->reuse, "   /reuse/ ");
  PrintLine("");
  if (hints->masterFile)
    PrintLine("   /master filename/ \"%s\"", hints->masterFile);
  else
    PrintLine("   /master filename/ \"\" (no name supplied)");
  if (hints->planeFiles) {
    PrintLine("   /plane filenames/ :");
    for (uint32_t i = 0; i < planes && i < 64; ++i)
      PrintLine("     %d. \"%s\"", static_cast<int>(i),
                hints->planeFiles[i] ? hints->planeFiles[i] : "(no name supplied)");
  } else {
    PrintLine("   /plane filenames/ \"\" (no names supplied)");
  }
  PrintLine("   }");
}

template <class Base>
void odl_record_t<Base>::Samples(const uint16_t* values, uint64_t n) {
  // The SAMPLES option is the largest number of values to write. At 0 or below, the whole block is
  // left out, heading included.
  if (samples_ <= 0 || !values) return;
  PrintLine("  %% Total samples: %u  -  Recording max.: %u", static_cast<unsigned>(n), static_cast<unsigned>(samples_));
  Print(" [");
  const uint64_t shown = std::min<uint64_t>(n, static_cast<uint64_t>(samples_));
  for (uint64_t i = 0; i < shown; ++i) {
    // Ten values to a line. The first round also ends the line that holds the opening bracket.
    if (i % 10 == 0) PrintLine("");
    Print(" %u", values[i]);
  }
  // A last value that opened a line of its own leaves that line open for the closing bracket.
  if (shown > 0 && (shown - 1) % 10 != 0) PrintLine("");
  PrintLine(" ]");
  PrintLine("  %% End of samples");
}

template <class Base>
void odl_record_t<Base>::BinaryHandling(int64_t length, const void* data) {
  // binary_ is both option and state. At 0 the first piece writes "Binary..." and switches to -1,
  // where lengths are only added up; a positive value writes up to that many units of each piece
  // and counts nothing. Pieces of 100 and 50 bytes in counting mode give a total of 150, which
  // SizeCheck compares.
  if (binary_ == 0) {
    PrintLine("Binary...");
    binary_ = -1;
    binaryTotal_ = static_cast<uint64_t>(length);
  } else if (binary_ == -1) {
    binaryTotal_ += static_cast<uint64_t>(length);
  } else if (data && length > 0) {
    // Run-length data is counted and written in transitions of 4 bytes, other data in bytes. The
    // type comes from mode_, so the image description must have been taken over before its data
    // arrives.
    const bool rle = mode_.dataType == ODL_RLE || mode_.dataType == ODL_RLE_INVERTED;
    const uint64_t count = rle ? static_cast<uint64_t>(length) / 4 : static_cast<uint64_t>(length);
    PrintLine(rle ? "  %% Total binary: %u transitions -  Recording max.: %u transitions"
                  : "  %% Total binary: %u bytes -  Recording max.: %u bytes",
              static_cast<unsigned>(count), static_cast<unsigned>(binary_));
    const uint64_t shown = std::min<uint64_t>(count, static_cast<uint64_t>(binary_));
    for (uint64_t i = 0; i < shown; ++i) {
      // 21 units to a line. The check for an open line keeps the first round from writing an empty
      // line.
      if (i % 21 == 0) {
        if (lineOpen_) PrintLine("");
        Print("  ");
      }
      if (rle) {
        uint32_t v;
        // Copied bytewise, since nothing says that the caller's data is aligned for a 32-bit read.
        std::memcpy(&v, static_cast<const uint8_t*>(data) + 4 * i, 4);
        Print("%05u ", v);
      } else {
        Print("%02X ", static_cast<const uint8_t*>(data)[i]);
      }
    }
    if (lineOpen_) PrintLine("");
    PrintLine("  %% End of binary");
  }
}

// Compares the bytes counted with the size that follows from mode_ and planes_. It applies only
// when data came in counting mode; if data was dumped, or none arrived, no line is written.
template <class Base>
void odl_record_t<Base>::SizeCheck() {
  if (binary_ != -1) return;
  const uint64_t expected = static_cast<uint64_t>(ODL_ImageDataSize(mode_, planes_));
  if (binaryTotal_ == expected)
    PrintLine("#bytes = %" PRIu64 " (ok)", binaryTotal_);
  else if (binaryTotal_ > expected)
    PrintLine("#bytes = %" PRIu64 " (%" PRIu64 " bytes too much !!!)", binaryTotal_, binaryTotal_ - expected);
  else
    PrintLine("#bytes = %" PRIu64 " (%" PRIu64 " bytes too few !!!)", binaryTotal_, expected - binaryTotal_);
  // Back to the waiting state, so the next image starts its own count.
  binary_ = 0;
}

// Forwarding with the depth raised.
#define FORWARD(call) \
  do {                \
    EnterLevel();     \
    call;             \
    LeaveLevel();     \
  } while (0)

template <class Base>
void odl_record_t<Base>::Reset() {
  // The reports come first: they need the registry, which is forgotten two lines further on, and
  // the output, which is closed near the end.
  IdReport(imageIds_);
  IdReport(pathIds_);
  registryKnown_ = false;
  FORWARD(Base::Reset());
  // Both stacks go back to a single empty bottom entry, not to zero entries, because the text and
  // font methods use back() without testing for an empty stack.
  fonts_.assign(1, nullptr);
  encodings_.assign(1, nullptr);
  CloseOutput();
  kind_ = 0;
  // Ends a count that was under way. A limit set through the BINARY option survives the reset.
  binary_ = binary_ == -1 ? 0 : binary_;
}

// Writes the event before passing it on, so that anything recorded during forwarding follows its
// own heading. How data is read depends on the event: a number for 'Pset' and 'Lock', a page
// device or dictionary for 'Pini' and 'Pchk', and a plain pointer for 'Kill'.
template <class Base>
int32_t odl_record_t<Base>::Listen(void* sender, uint32_t event, void* data) {
  if (event == ODL_EVENT_PSET) {
    PrintLine("Listen: 'Pset' %d", data ? *static_cast<int32_t*>(data) : 0);
    if (recordDebug_ & 2) DictBlock("  % New page device (full):", PageDeviceDict(this->GetPageDevice()));
    // A clip still open when a new page device is set is reported, but the event goes on all the
    // same.
    if (this->State().clipDepth != 0)
      this->Message(__LINE__, ODL_LEVEL_ERROR, "UNMATCLP", "Listen (Pset) : unmatched clip");
  } else if (event == ODL_EVENT_PINI) {
    PrintLine("Listen: 'Pini'");
    if (data) DictBlock("  % Initialisation page device:", PageDeviceDict(data));
  } else if (event == ODL_EVENT_PCHK) {
    PrintLine("Listen: 'Pchk'");
    if (data) DictBlock("  % Checking page device (changed):", PageDeviceDict(data));
  } else if (event == ODL_EVENT_ESET) {
    PrintLine("Listen: 'Eset'");
    // The registry may have been entered after the pipe joined, and this event is the occasion to
    // find it. Blocks that the options asked for earlier can then be opened.
    if (!registryKnown_) LookUpIdRegistry();
    OpenBlocks();
  } else if (event == ODL_EVENT_KILL) {
    PrintLine("Listen: 'Kill' (value %p)", data);
  } else if (event == ODL_EVENT_LOCK) {
    PrintLine("Listen: 'Lock' %d", data ? *static_cast<int32_t*>(data) : 0);
  } else if (event == ODL_EVENT_STOP) {
    PrintLine("Listen: 'STOP'");
  } else if (event == ODL_EVENT_QUIT) {
    PrintLine("Listen: 'QUIT'");
  } else {
    PrintLine("Listen: unknown message ID : 0x%x", event);
  }
  int32_t r = 0;
  FORWARD(r = Base::Listen(sender, event, data));
  // The matrix and the result are written only for these five events, and only when another
  // component follows this pipe.
  if ((event == ODL_EVENT_PSET || event == ODL_EVENT_PINI || event == ODL_EVENT_PCHK || event == ODL_EVENT_ESET ||
       event == ODL_EVENT_KILL) &&
      this->next_) {
    CTMLine();
    if (recordDebug_ & 1) PrintLine(" ! Returns: %d", r);
  }
  return r;
}

// Takes the options meant for the trace itself and hands the rest to the base class. An option
// recognised here is not passed on, even when its type or value is refused.
template <class Base>
void odl_record_t<Base>::Option(const char* name, const void* value, int32_t type) {
  if (!name) return;
  struct Entry {
    const char* name;
    int32_t* field;
    int32_t kind;
    // Equal low and high mean that no range is checked, as for BINARY, SAMPLES and SEGMENTS.
    int32_t low, high;
    // With 3, "BIN" and "BINA" both select BINARY, in upper or lower case, but "BI" does not.
    int prefix;  // shortest accepted beginning, 0: the whole name
  } entries[] = {
      {"RECORDDEBUG", &recordDebug_, ODL_TYPE_INT, 0, 65535, 0},
      {"BINARY", &binary_, ODL_TYPE_INT, 0, 0, 3},
      {"SAMPLES", &samples_, ODL_TYPE_INT, 0, 0, 3},
      {"SEGMENTS", &segments_, ODL_TYPE_INT, 0, 0, 3},
      {"PATHID", &pathID_, ODL_TYPE_BOOLEAN, 0, 1, 0},
      {"IMAGEID", &imageID_, ODL_TYPE_BOOLEAN, 0, 1, 0},
  };
  // "FILE" and "FILEHANDLE" switch the output and write no line only when written exactly so;
  // another spelling stores the value and writes the "Option:" line like the other options.
  if (std::strcmp(name, "FILE") == 0 || strcasecmp(name, "FILE") == 0) {
    if (type == ODL_TYPE_TEXT || type == ODL_TYPE_TEXT2) {
      const char* text = static_cast<const char*>(value);
      // A name longer than the option holds is refused: a cut name would be another file.
      if (text && std::strlen(text) > 256) {
        PrintLine("Option <%s> is truncated", name);
        return;
      }
      // A null text is stored as an empty name, which OpenShared turns into standard output.
      fileName_ = text ? std::string(text) : std::string();
      if (std::strcmp(name, "FILE") == 0) {
        OpenFile(fileName_.c_str());
      } else {
        Print("Option: \"%s\" ", name);
        PrintValue(value, type);
      }
    } else {
      PrintLine("Option <%s> has an incompatible type (was %d)", name, type);
    }
    return;
  }
  if (std::strcmp(name, "FILEHANDLE") == 0 || strcasecmp(name, "FILEHANDLE") == 0) {
    if (type == ODL_TYPE_MEMORY || type == ODL_TYPE_OBJECT) {
      auto* stream = const_cast<std::FILE*>(static_cast<const std::FILE*>(value));
      if (std::strcmp(name, "FILEHANDLE") == 0) {
        // handle_ must still hold the old stream at this point, because CloseOutput compares with
        // it to tell a caller's stream from a shared file. Setting the same stream again leaves it
        // in place.
        if (out_ != stream) CloseOutput();
        handle_ = stream;
        // A null stream switches the trace off, since the print helpers write nothing without an
        // output.
        out_ = stream;
        lineOpen_ = false;
      } else {
        handleValue_ = stream;
        Print("Option: \"%s\" ", name);
        PrintValue(value, ODL_TYPE_MEMORY);  // a C stream, written as the pointer it is
      }
    } else {
      PrintLine("Option <%s> has an incompatible type (was %d)", name, type);
    }
    return;
  }
  for (Entry& e : entries) {
    const size_t n = std::strlen(name);
    const bool match = strcasecmp(name, e.name) == 0 || (e.prefix && n >= static_cast<size_t>(e.prefix) &&
                                                         n <= std::strlen(e.name) && strncasecmp(name, e.name, n) == 0);
    if (!match) continue;
    if (!value || (type != ODL_TYPE_INT && type != ODL_TYPE_BOOLEAN)) {
      PrintLine("Option <%s> has an incompatible type (was %d)", name, type);
      return;
    }
    int32_t v = *static_cast<const int32_t*>(value);
    // Any nonzero number counts as true and is stored as 1.
    if (e.kind == ODL_TYPE_BOOLEAN) v = v != 0;
    if (e.low != e.high && (v < e.low || v > e.high)) {
      PrintLine("Option <%s> value out of range", name);
      return;
    }
    *e.field = v;
    Print("Option: \"%s\" ", name);
    PrintValue(value, type);
    // Only the exact spelling opens the block at once. Another spelling sets the flag, and the
    // block is opened at the next SetEnvironment or 'Eset'. Switching the option off does not give
    // a block back; that is left to Reset or a change of environment.
    if (std::strcmp(name, "PATHID") == 0 && pathID_) OpenBlock(pathIds_);
    if (std::strcmp(name, "IMAGEID") == 0 && imageID_) OpenBlock(imageIds_);
    return;
  }
  // Passed on without a trace line and without raising the depth.
  Base::Option(name, value, type);
}

template <class Base>
VURO_Object* odl_record_t<Base>::GetPageDevice() {
  PrintLine("GetPageDevice");
  VURO_Object* r = nullptr;
  FORWARD(r = Base::GetPageDevice());
  if (recordDebug_ & 1) PrintLine(" ! Returns: %p", static_cast<void*>(r));
  // The dictionary is long and so has a debug bit of its own, apart from the bit for return
  // values.
  if (r && (recordDebug_ & 2)) DictBlock("  % Existing page device (full):", PageDeviceDict(r));
  return r;
}

// Accepts either a page device or a bare dictionary, as the callers can have either. Anything else
// gives null, which DictBlock shows as an empty block.
template <class Base>
VURO_Object* odl_record_t<Base>::PageDeviceDict(void* device) {
  auto* object = static_cast<VURO_Object*>(device);
  if (!object) return nullptr;
  if (VURO_IsA(object, "Dict")) return object;
  return VURO_IsA(object, "PageDevice") ? VURO_PdGetDict(object) : nullptr;
}

template <class Base>
void odl_record_t<Base>::JobInfo(const char* key, void* value, int32_t type) {
  Print("JobInfo: \"%s\" ", key ? key : "");
  PrintValue(value, type);
  if (key && std::strcmp(key, ODL_JOBINFO_PREVIEW) == 0 && value) {
    const auto* preview = static_cast<const ODL_PreviewRecord*>(value);
    // A negative channel count is treated as 0, so the loop and the later size calculation start
    // from a usable number.
    const int32_t planes = std::max<int32_t>(0, preview->channelCount);
    PrintLine(" Nr planes: %d (%s)", planes, "no alpha channel");
    for (int32_t k = 0; k < planes && preview->channels; ++k) {
      const ODL_PreviewChannel& c = preview->channels[k];
      Print(" %02d : \"%s\" \"%s\"", k, c.name ? c.name : "", c.family ? c.family : "");
      if (c.attributes) {
        // The attributes are a plain array of numbers: opacity first, then the colorant kind
        // stored as a number and cast back for its name.
        const char* kind = ODL_ColorantKindName(static_cast<int32_t>(c.attributes[1]));
        PrintLine("  { /opacity/ %g  /type/ %s }", c.attributes[0], kind ? kind : "???");
      } else {
        PrintLine(" {}");
      }
    }
    // The preview is the current image for the size check and the dump.
    mode_ = OfferedDataMode{static_cast<uint32_t>(std::max<int32_t>(0, preview->height)),
                            static_cast<uint32_t>(std::max<int32_t>(0, preview->width)),
                            static_cast<uint32_t>(preview->bitsPerChannel),
                            ODL_ALPHA_NONE,
                            ODL_PIXEL_INTERLEAVED,
                            ODL_BASIC,
                            nullptr};
    planes_ = static_cast<uint32_t>(planes);
    OfferedBlock(&mode_);
    // Only the dump mode goes through BinaryHandling. In counting mode the preview would be added
    // to the count of an image and upset its size check.
    if (binary_ > 0 && preview->pixels) {
      // Each row is rounded up to whole bytes before it is multiplied by the rows. One plane of 1
      // bit with 10 columns takes (10 + 7) / 8 = 2 bytes a row, so 5 rows take 10 bytes, where
      // rounding the total would give 7.
      const uint64_t size = (static_cast<uint64_t>(mode_.bitsPerSample) * mode_.columns * planes_ + 7) / 8 * mode_.rows;
      BinaryHandling(static_cast<int64_t>(size), preview->pixels);
    }
  }
  FORWARD(Base::JobInfo(key, value, type));
}

template <class Base>
void odl_record_t<Base>::JobStructure(const char* name, void* value, int32_t type) {
  Print("JobStructure: \"%s\" ", name ? name : "");
  PrintValue(value, type);
  // PrintValue has already ended the line, so this adds a blank one after the structure mark,
  // without any depth prefix.
  if (out_) std::fputc('\n', out_);
  FORWARD(Base::JobStructure(name, value, type));
  // The end of the job is forwarded first, and the clip depth that remains afterwards is the one
  // judged.
  if (name && std::strcmp(name, ODL_ENDJOB) == 0 && this->State().clipDepth != 0)
    this->Message(__LINE__, ODL_LEVEL_ERROR, "UNMATCLP", "Unmatched clip");
}

// The matrix operations share one pattern: the arguments are written before forwarding, the
// resulting matrix after it, so CTMLine shows the effect of the call. The array must not be null,
// as it is read for the trace even when there is no output.
template <class Base>
void odl_record_t<Base>::Xfrm(const double m[6]) {
  PrintLine("Xfrm: [%g %g %g %g %g %g]", m[0], m[1], m[2], m[3], m[4], m[5]);
  FORWARD(Base::Xfrm(m));
  CTMLine();
}
template <class Base>
void odl_record_t<Base>::SetMatrix(const double m[6]) {
  PrintLine("SetMatrix: [%g %g %g %g %g %g]", m[0], m[1], m[2], m[3], m[4], m[5]);
  FORWARD(Base::SetMatrix(m));
  CTMLine();
}
template <class Base>
void odl_record_t<Base>::Translate(double tx, double ty) {
  PrintLine("Translate: %g %g", tx, ty);
  FORWARD(Base::Translate(tx, ty));
  CTMLine();
}
template <class Base>
void odl_record_t<Base>::Rotate(double angle) {
  PrintLine("Rotate: %g", angle);
  FORWARD(Base::Rotate(angle));
  CTMLine();
}
template <class Base>
void odl_record_t<Base>::Scale(double sx, double sy) {
  PrintLine("Scale: %g %g", sx, sy);
  FORWARD(Base::Scale(sx, sy));
  CTMLine();
}

// Writes the tracing version of a point transformation. The result goes into local variables
// first, so it can be traced even when the caller passes null for a coordinate it does not want.
// #Op turns the method name into the text of the line.
#define TRACE_TRANSFORM(Op)                                                 \
  template <class Base>                                                     \
  void odl_record_t<Base>::Op(double x, double y, double* ox, double* oy) { \
    PrintLine(#Op ": %g %g", x, y);                                         \
    double rx = 0, ry = 0;                                                  \
    FORWARD(Base::Op(x, y, &rx, &ry));                                      \
    if (ox) *ox = rx;                                                       \
    if (oy) *oy = ry;                                                       \
    CTMLine();                                                              \
    if (recordDebug_ & 1) PrintLine(" ! Returns: %g %g", rx, ry);           \
  }
TRACE_TRANSFORM(Transform)
TRACE_TRANSFORM(DTransform)
TRACE_TRANSFORM(ITransform)
TRACE_TRANSFORM(IDTransform)

template <class Base>
void odl_record_t<Base>::GstateSave() {
  // Levels counted from the bottom state (0).
  const int32_t n = this->GstateDepth();
  // Written before forwarding, while the depth is still the old one: with only the bottom state
  // present the depth is 1 and the line reads "0 -> 1".
  PrintLine("GstateSave %d -> %d", n - 1, n);
  // The new level starts with the font of the level below, as the saved state does. fonts_ and
  // encodings_ must grow and shrink together with the graphics states, or text would be split by
  // the wrong encoding.
  fonts_.push_back(fonts_.back());
  encodings_.push_back(encodings_.back());
  FORWARD(Base::GstateSave());
}
template <class Base>
void odl_record_t<Base>::GstateRestore() {
  const int32_t n = this->GstateDepth();
  PrintLine("GstateRestore %d -> %d", n - 1, n - 2);
  // The bottom entry stays even if there are more restores than saves, so back() remains valid.
  // The restore is forwarded in either case.
  if (fonts_.size() > 1) fonts_.pop_back();
  if (encodings_.size() > 1) encodings_.pop_back();
  FORWARD(Base::GstateRestore());
  CTMLine();
}

// The traced version, for calls from clients. Methods of this class that need the matrix for their
// own lines use Base::GetMatrix.
template <class Base>
const double* odl_record_t<Base>::GetMatrix() {
  PrintLine("GetMatrix");
  const double* m = nullptr;
  FORWARD(m = Base::GetMatrix());
  if (recordDebug_ & 1) PrintLine(" ! Returns: [%g %g %g %g %g %g]", m[0], m[1], m[2], m[3], m[4], m[5]);
  return m;
}
template <class Base>
const double* odl_record_t<Base>::GetIMatrix() {
  PrintLine("GetIMatrix");
  const double* m = nullptr;
  FORWARD(m = Base::GetIMatrix());
  if (recordDebug_ & 1) PrintLine(" ! Returns: [%g %g %g %g %g %g]", m[0], m[1], m[2], m[3], m[4], m[5]);
  return m;
}
template <class Base>
const double* odl_record_t<Base>::GetPathBBox() {
  PrintLine("GetPathBBox");
  const double* b = nullptr;
  FORWARD(b = Base::GetPathBBox());
  if (recordDebug_ & 1) PrintLine(" ! Returns: [%g %g %g %g]", b[0], b[1], b[2], b[3]);
  return b;
}
template <class Base>
uint32_t odl_record_t<Base>::GetCTMID() {
  PrintLine("GetCTMID");
  uint32_t r = 0;
  FORWARD(r = Base::GetCTMID());
  CTMLine();
  if (recordDebug_ & 1) PrintLine(" ! Returns: %u", r);
  return r;
}

template <class Base>
void odl_record_t<Base>::DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) {
  Print("DefColorant: %d \"%s\" \"%s\" ", index, kind ? kind : "", name ? name : "");
  if (!a) {
    PrintLine(" {}");
  } else {
    PrintLine("");
    const char* k = ODL_ColorantKindName(a->kind);
    PrintLine("  { /opacity/ %g  /type/ %s }", a->opacity, k ? k : "???");
  }
  FORWARD(Base::DefColorant(index, kind, name, a));
}
template <class Base>
void odl_record_t<Base>::DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                                               const double* values) {
  PrintLine("DefColorantSimulation: %d \"%s\"", index, simulation ? simulation : "");
  // The list of names ends with a null pointer.
  for (int i = 0; names && names[i] && i < 4096; ++i) PrintLine(" \"%s\" %g", names[i], values ? values[i] : 0);
  PrintLine(" ~");
  FORWARD(Base::DefColorantSimulation(index, simulation, names, values));
}
template <class Base>
void odl_record_t<Base>::DefHalftone(int32_t index, uint32_t halftone) {
  PrintLine("DefHalftone: %d %x", index, halftone);
  FORWARD(Base::DefHalftone(index, halftone));
}
template <class Base>
uint32_t odl_record_t<Base>::GblDefScreen(const char* name, double frequency, double angle, const char* spot) {
  PrintLine("GblDefScreen: \"%s\" %g %g %s", name ? name : "", frequency, angle, spot ? spot : "(null)");
  uint32_t r = 0;
  FORWARD(r = Base::GblDefScreen(name, frequency, angle, spot));
  ResultHex(r);
  return r;
}
template <class Base>
uint32_t odl_record_t<Base>::GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width,
                                                 uint32_t height, const uint16_t* samples) {
  Print("GblDefSampledScreen: %g %g ", frequency, angle);
  if (const char* k = ODL_ScreenKindName(kind))
    Print("%s ", k);
  else
    Print("%d ??? ", kind);
  PrintLine("%u %u", width, height);
  // One factor is widened before multiplying, as 65536 by 65536 would come out as 0 in 32 bits.
  Samples(samples, uint64_t(width) * height);
  uint32_t r = 0;
  FORWARD(r = Base::GblDefSampledScreen(frequency, angle, kind, width, height, samples));
  ResultHex(r);
  return r;
}
template <class Base>
uint32_t odl_record_t<Base>::GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                                              const uint16_t* thresholds) {
  PrintLine("GblDefThresholds: %u %u %u %u", width, height, width2, height2);
  // Both rectangles are read from one array, so their sizes are added: 4 by 4 and 2 by 2 make 20
  // values.
  Samples(thresholds, uint64_t(width) * height + uint64_t(width2) * height2);
  uint32_t r = 0;
  FORWARD(r = Base::GblDefThresholds(width, height, width2, height2, thresholds));
  ResultHex(r);
  return r;
}
template <class Base>
void odl_record_t<Base>::FlushHalftone(uint32_t halftone) {
  PrintLine("FlushHalftone: %x", halftone);
  FORWARD(Base::FlushHalftone(halftone));
}
template <class Base>
void odl_record_t<Base>::SetScreenRegister(double x, double y, double angle) {
  PrintLine("SetScreenRegister: %g %g %g", x, y, angle);
  FORWARD(Base::SetScreenRegister(x, y, angle));
}
template <class Base>
void odl_record_t<Base>::DefColor(int32_t index, const int32_t* colorants, const double* values) {
  PrintLine("DefColor: %d", index);
  Mix(colorants, values);
  FORWARD(Base::DefColor(index, colorants, values));
}
template <class Base>
void odl_record_t<Base>::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  PrintLine("SetColor: %u", static_cast<unsigned>(number));
  Mix(colorants, values);
  FORWARD(Base::SetColor(number, colorants, values));
}
template <class Base>
void odl_record_t<Base>::SetIdxColor(int32_t number, int32_t index) {
  PrintLine("SetIdxColor: %u %d", static_cast<unsigned>(number), index);
  FORWARD(Base::SetIdxColor(number, index));
}
template <class Base>
void odl_record_t<Base>::SetInten(int32_t number, double intensity) {
  PrintLine("SetInten: %u %g", static_cast<unsigned>(number), intensity);
  FORWARD(Base::SetInten(number, intensity));
}
template <class Base>
void odl_record_t<Base>::SetProcColor(uint32_t proc) {
  PrintLine("SetProcColor: %x", proc);
  FORWARD(Base::SetProcColor(proc));
}
// Writes n numbers in brackets and ends the line. A null array gives "[]". The caller usually has
// an open line with the key on it.
template <class Base>
void odl_record_t<Base>::RealArray(const double* values, int n) {
  Print("[");
  for (int i = 0; values && i < n; ++i) Print(i ? " %g" : "%g", values[i]);
  PrintLine("]");
}

template <class Base>
void odl_record_t<Base>::DataDump(const ZRMStringDataSource* data) {
  const uint8_t* bytes = data ? data->GetData() : nullptr;
  const uint64_t n = data ? data->GetByteCount() : 0;
  // The whole stream is written, 40 bytes to a line; the SAMPLES and BINARY limits do not apply
  // here.
  for (uint64_t i = 0; bytes && i < n; ++i) {
    Print("%02X ", bytes[i]);
    if (i % 40 == 39) PrintLine("");
  }
  PrintLine("");
}

// Writes a single function bare and several in brackets, each through FunctionDescription, which
// may come back here for the parts of a stitching function. When valid is false the list itself is
// not looked at.
template <class Base>
void odl_record_t<Base>::FunctionList(const std::vector<const ZRMFunction*>& functions, bool valid) {
  if (!valid) {
    PrintLine("INVALID!");
  } else if (functions.empty()) {
    PrintLine("None");
  } else if (functions.size() == 1) {
    FunctionDescription(functions[0]);
  } else {
    PrintLine("[");
    for (const ZRMFunction* f : functions) FunctionDescription(f);
    PrintLine("]");
  }
}

template <class Base>
void odl_record_t<Base>::FunctionDescription(const ZRMFunction* f) {
  if (!f) {
    PrintLine("NULL");
    return;
  }
  // The indent is kept on entry and put back at the end, so the nested descriptions called in
  // between do not shift the lines that follow them. The null case returns before the indent is
  // touched.
  const int32_t indent = GetIndent();
  PrintLine("{");
  SetIndent(indent + 2);
  const int in = f->GetInputDimension(), out = f->GetOutputDimension();
  PrintLine(" /FunctionType/ %d ", f->GetFunctionType());
  Print(" /Domain/ ");
  // Domain and range hold a lower and an upper limit for each dimension, hence twice the
  // dimension: a function with one input has two domain numbers.
  RealArray(f->GetDomain(), 2 * in);
  Print(" /Range/ ");
  if (f->HasRange())
    RealArray(f->GetRange(), 2 * out);
  else
    PrintLine("None");
  // The casts choose the extra keys for the kind of function. A kind that matches none of them
  // still gets the common keys above and the closing bracket.
  if (const auto* sampled = dynamic_cast<const ZRMSampledFunction*>(f)) {
    Print(" /Size/ [");
    for (int i = 0; i < in; ++i) Print(i ? " %d" : "%d", sampled->GetSize(i));
    PrintLine("]");
    PrintLine(" /BitsPerSample/ %d", sampled->GetBitsPerSample());
    PrintLine(" /Order/ %d", sampled->GetOrder());
    Print(" /Encode/ ");
    RealArray(sampled->GetEncode(), 2 * in);
    Print(" /Decode/ ");
    RealArray(sampled->GetDecode(), 2 * out);
    Print(" /DataStream/ ");
    DataDump(sampled->GetDataSource());
  } else if (const auto* exponential = dynamic_cast<const ZRMExponentialFunction*>(f)) {
    PrintLine(" /N/ %g", exponential->GetN());
    Print(" /C0/ ");
    RealArray(exponential->GetC0(), out);
    Print(" /C1/ ");
    RealArray(exponential->GetC1(), out);
  } else if (const auto* stitching = dynamic_cast<const ZRMStitchingFunction*>(f)) {
    const int k = stitching->GetNumberOfFunctions();
    Print(" /Bounds/ [");
    // Bounds lie between neighbouring functions, so k functions have k - 1 of them: three
    // functions give two bounds.
    for (int i = 0; i + 1 < k; ++i) Print(i ? " %g" : "%g", stitching->GetBound(i));
    PrintLine("]");
    Print(" /Encode/ ");
    RealArray(stitching->GetEncode(), 2 * k);
    Print(" /Function/ ");
    std::vector<const ZRMFunction*> parts;
    for (int i = 0; i < k; ++i) parts.push_back(stitching->GetFunction(i));
    FunctionList(parts, k >= 0);
  } else if (const auto* calculator = dynamic_cast<const ZRMPSCalcFunction*>(f)) {
    PrintLine(" /Expression/ %s", calculator->GetExpression().c_str());
    // A calculator function may come with its formula and profile as separate functions. They are
    // described one after the other, and a missing one is written as NULL.
    if (const ZRMPSCalcComponents* parts = calculator->GetComponents()) {
      PrintLine(" /ZRInfo/ [");
      PrintLine(" \"Composite\"");
      FunctionDescription(parts->formula.get());
      FunctionDescription(parts->profile.get());
      PrintLine("]");
    } else {
      PrintLine(" /ZRInfo/ None ");
    }
  }
  SetIndent(indent);
  PrintLine("}");
}

// Writes the keys that shadings have in common and then those of the actual class, found with
// dynamic_cast. A null shading writes nothing, so the surrounding block stays empty.
template <class Base>
void odl_record_t<Base>::ShadingDescription(const ZRMShading* s) {
  if (!s) return;
  const int n = s->GetNumberOfColorComponents();
  PrintLine(" /ShadingType/ %d ", s->GetShadingType());
  PrintLine(" /NumColorComponents/ %d", n);
  Print(" /Background/ ");
  if (s->GetBackground())
    RealArray(s->GetBackground(), n);
  else
    PrintLine("None");
  Print(" /BBox/ ");
  if (const double* b = s->GetBBox())
    PrintLine("[%g %g %g %g]", b[0], b[1], b[2], b[3]);
  else
    PrintLine("None");
  PrintLine(" /AntiAlias/ %s", s->GetAntiAlias() ? "true" : "false");
  // Collected once up front, as all branches below write the same list, though at different places
  // among their keys.
  std::vector<const ZRMFunction*> functions;
  for (int i = 0; i < s->GetNumberOfFunctions(); ++i) functions.push_back(s->GetFunction(i));
  auto extend = [this](const bool* e) {
    PrintLine(" /Extend/ [%s %s]", e[0] ? "true" : "false", e[1] ? "true" : "false");
  };
  if (const auto* f = dynamic_cast<const ZRMFuncBasedShading*>(s)) {
    Print(" /Domain/ ");
    RealArray(f->GetDomain(), 4);
    Print(" /Matrix/ ");
    RealArray(f->GetMatrix(), 6);
    Print(" /Function/ ");
    FunctionList(functions);
  } else if (const auto* a = dynamic_cast<const ZRMAxialShading*>(s)) {
    PrintLine(" /Coords/ [X0=%g Y0=%g X1=%g Y1=%g]", a->GetX0(), a->GetY0(), a->GetX1(), a->GetY1());
    Print(" /Domain/ ");
    RealArray(a->GetDomain(), 2);
    Print(" /Function/ ");
    FunctionList(functions);
    extend(a->GetExtend());
  } else if (const auto* r = dynamic_cast<const ZRMRadialShading*>(s)) {
    PrintLine(" /Coords/ [X0=%g Y0=%g R0=%g X1=%g Y1=%g R1=%g]", r->GetX0(), r->GetY0(), r->GetR0(), r->GetX1(),
              r->GetY1(), r->GetR1());
    Print(" /Domain/ ");
    RealArray(r->GetDomain(), 2);
    Print(" /Function/ ");
    FunctionList(functions);
    extend(r->GetExtend());
  } else if (const auto* m = dynamic_cast<const ZRMMeshShading*>(s)) {
    PrintLine(" /BitsPerCoordinate/ %d", m->GetBitsPerCoordinate());
    PrintLine(" /BitsPerComponent/ %d", m->GetBitsPerComponent());
    if (const auto* lattice = dynamic_cast<const ZRMLatticeFormGouraudTriangleMeshShading*>(s))
      PrintLine(" /VerticesPerRow/ %d", lattice->GetVerticesPerRow());
    else if (const auto* free = dynamic_cast<const ZRMFreeFormGouraudTriangleMeshShading*>(s))
      PrintLine(" /BitsPerFlag/ %d", free->GetBitsPerFlag());
    else if (const auto* coons = dynamic_cast<const ZRMCoonsPatchMeshShading*>(s))
      PrintLine(" /BitsPerFlag/ %d", coons->GetBitsPerFlag());
    else if (const auto* tensor = dynamic_cast<const ZRMTensorProductPatchMeshShading*>(s))
      PrintLine(" /BitsPerFlag/ %d", tensor->GetBitsPerFlag());
    Print(" /Decode/ ");
    // The first 4 numbers are the limits of x and y, followed by 2 for each value at a vertex:
    // three color values give 10 numbers, a single one gives 6.
    RealArray(m->GetDecode(), 4 + 2 * m->GetValuesPerVertex());
    Print(" /Function/ ");
    FunctionList(functions);
    Print(" /DataStream/ ");
    DataDump(m->GetDataSource());
  }
}

template <class Base>
void odl_record_t<Base>::SetShadingColor(ZRMShading* shading, const double m[6]) {
  PrintLine("SetShadingColor: ");
  if (m) PrintLine(" /Matrix/ [%g %g %g %g %g %g]", m[0], m[1], m[2], m[3], m[4], m[5]);
  PrintLine(" /Shading/ {");
  // The indent is raised by 2 for the lines between the braces and then put back, so the closing
  // brace lines up with the heading.
  const int32_t indent = GetIndent();
  SetIndent(indent + 2);
  ShadingDescription(shading);
  SetIndent(indent);
  PrintLine("}");
  FORWARD(Base::SetShadingColor(shading, m));
}
template <class Base>
int32_t odl_record_t<Base>::ObjectShading(ZRMShading* shading) {
  PrintLine("Object: %s", ODL_ObjectKindName(ODL_OBJ_SHADING));
  ShadingDescription(shading);
  // Set before forwarding. No end call follows a shading here, so the kind stays until another
  // object begins, and a path operation in between draws the message of CheckKind.
  kind_ = ODL_OBJ_SHADING;
  int32_t r = 0;
  FORWARD(r = Base::ObjectShading(shading));
  return r;
}
template <class Base>
void odl_record_t<Base>::BlendMode(int32_t mode) {
  const char* n = ODL_BlendModeName(mode);
  PrintLine("BlendMode: %s", n ? n : "???");
  FORWARD(Base::BlendMode(mode));
}
template <class Base>
void odl_record_t<Base>::AIS(int32_t flag) {
  PrintLine("AIS: %s", Bool(flag));
  FORWARD(Base::AIS(flag));
}
template <class Base>
void odl_record_t<Base>::OverPrint(int32_t flag) {
  PrintLine("OverPrint: %s", Bool(flag));
  FORWARD(Base::OverPrint(flag));
}
template <class Base>
void odl_record_t<Base>::SetSoftMask(const SoftMask* mask) {
  if (mask) {
    PrintLine("SMask: {");
    if (const char* n = ODL_SoftMaskTypeName(mask->type))
      PrintLine("  /type/ %s", n);
    else
      PrintLine("  /type/ %d ???", mask->type);
    PrintLine("  /group/ 0x%x", mask->group);
    PrintLine("  /background/ %g %g %g %g", mask->background[0], mask->background[1], mask->background[2],
              mask->background[3]);
    PrintLine("  /inverted/ %s", Bool(mask->inverted));
    PrintLine("}");
    CTMLine();
  } else {
    PrintLine("SMask: None");
  }
  FORWARD(Base::SetSoftMask(mask));
}
template <class Base>
void odl_record_t<Base>::ConstantAlpha(double alpha) {
  PrintLine("ConstantAlpha: %g", alpha);
  FORWARD(Base::ConstantAlpha(alpha));
}

template <class Base>
uint32_t odl_record_t<Base>::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  PrintLine("GblDefProc: \"%s\"", kind ? kind : "");
  if (params) {
    DictBlock(nullptr, params);
    void* bbox = nullptr;
    int32_t bboxKind = 0;
    // The box is written only if the key is found, which a result of 0 means, and its value is an
    // object that can be read as an array.
    if (VURO_DiGetStringKey(params, &bbox, &bboxKind, ODL_PROC_KEY_BBOX) == 0 && bbox &&
        (bboxKind == kVURO_Object || bboxKind == kVURO_ObjectCopy)) {
      double b[4];
      ODL_BBoxFromArray(b, static_cast<VURO_Object*>(bbox));
      PrintLine("  BBox [ LL: %g %g, UR: %g %g ]", b[0], b[1], b[2], b[3]);
    }
  }
  uint32_t r = 0;
  FORWARD(r = Base::GblDefProc(kind, params, body));
  // The body component that came back (through a pipe, the pipe itself), then down the chain to
  // the store while the component before is a pipe.
  if (recordDebug_ & 1) {
    Print(" ! Returns: %x, storage done by ", r);
    if (r && body && *body) {
      Print("<%s> ", (*body)->ClassName());
      for (auto* pipe = dynamic_cast<ODL_TPipe*>(*body); pipe;) {
        // The reference that Next hands out is given back at the end of the round, while the loop
        // goes on with the plain pointer. The chain itself must therefore keep its components
        // alive during the walk. A component that is not a pipe ends it.
        ODL_TBase* next = pipe->Next();
        if (!next) break;
        Print("<- <%s> ", next->ClassName());
        pipe = dynamic_cast<ODL_TPipe*>(next);
        ODL_ConsumerRelease(next);
      }
      PrintLine("");
    } else {
      PrintLine("<NULL>");
    }
  }
  if (r && body && *body) {
    // The depth stays raised after this method returns, so the operations of the body appear
    // nested below its definition. EndGblDefProc lowers it again, so it should be called once for
    // each definition that came back with a body.
    EnterLevel();
    const int32_t bits = recordDebug_;
    // Switches the matrix line on for this one call, whatever the option says, so that the body
    // begins with its starting matrix. The old bits are put back straight afterwards.
    recordDebug_ |= 4;
    CTMLine();
    recordDebug_ = bits;
  }
  return r;
}
template <class Base>
void odl_record_t<Base>::EndGblDefProc(uint32_t proc) {
  PrintLine("EndGblDefProc: %x", proc);
  FORWARD(Base::EndGblDefProc(proc));
  // Undoes the level that GblDefProc left raised. It comes after forwarding, so whatever is
  // recorded during that call still belongs to the body.
  LeaveLevel();
}
template <class Base>
void odl_record_t<Base>::FlushProc(uint32_t proc) {
  PrintLine("FlushProc: %x", proc);
  FORWARD(Base::FlushProc(proc));
}
template <class Base>
void odl_record_t<Base>::ExecProc(uint32_t proc, VURO_Object* params) {
  PrintLine("ExecProc: %x", proc);
  if (params) DictBlock(nullptr, params);
  FORWARD(Base::ExecProc(proc, params));
}

template <class Base>
int32_t odl_record_t<Base>::ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) {
  PrintLine("Object: %s", ODL_ObjectKindName(ODL_OBJ_LINEART));
  PrintLine(" /ID/ %x   /refX/ %g  /refY/ %g", id, x, y);
  if (!hints) {
    PrintLine(" /hints/ {}");
  } else {
    PrintLine(" /hints/ {");
    // Moves the hint lines inside the braces; the matching step back stands before the closing
    // brace, and both lie in the same branch.
    SetIndent(GetIndent() + 2);
    NAME_OR(ODL_ConsumeName, hints->consume, " /consume/ ");
    NAME_OR(ODL_ReuseName, hints->reuse, "  /reuse/ ");
    PrintLine("");
    if (hints->boxPresent) {
      Print(" /bbox/ ");
      DeviceBox(hints->box);
    } else {
      PrintLine(" /bbox/ []");
    }
    PrintLine(" /length/ %u  /vector/ %d", hints->length, hints->vector);
    SetIndent(GetIndent() - 2);
    PrintLine(" }");
  }
  kind_ = ODL_OBJ_LINEART;
  int32_t r = 0;
  FORWARD(r = Base::ObjectLineart(id, x, y, hints));
  // With PATHID off, the caller gets the result of the base class. With it on, the result is only
  // traced, and the caller gets the answer of ClaimId instead.
  if (!pathID_) {
    if (recordDebug_ & 1) PrintLine(" ! Returns: %x", static_cast<uint32_t>(r));
    return r;
  }
  const int32_t own = ClaimId(pathIds_, id);
  if (recordDebug_ & 1) {
    PrintLine(" ! Parent class returns: %x", static_cast<uint32_t>(r));
    PrintLine(" ! Record class returns: %x", static_cast<uint32_t>(own));
  }
  return own;
}

template <class Base>
int32_t odl_record_t<Base>::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                        uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                                        RequestedDataMode* requested, const ImageHints* hints) {
  PrintLine("Object: %s", ODL_ObjectKindName(ODL_OBJ_IMAGE));
  // Stored before the description is written, because the offered and requested blocks take their
  // list lengths from planes_, and BinaryHandling and SizeCheck later depend on both members. If
  // no offered mode is given, the earlier mode_ stays in force.
  planes_ = planes;
  if (offered) mode_ = *offered;
  ImageDescription(id, name, type, m, planes, request, instance, offered, requested, hints);
  kind_ = ODL_OBJ_IMAGE;
  int32_t r = 0;
  FORWARD(r = Base::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints));
  // The requested mode can be filled in by the components further on, so it is written a second
  // time once the call has come back.
  if (requested) {
    PrintLine(" Requested mode:");
    RequestedBlock(requested);
  }
  const char* n = ODL_ImageResultName(r);
  if (!imageID_) {
    if (recordDebug_ & 1) PrintLine(" ! Returns: %x (%s)", static_cast<uint32_t>(r), n ? n : "**unknown request**");
    return r;
  }
  const int32_t own = ClaimId(imageIds_, id);
  if (recordDebug_ & 1) {
    PrintLine(" ! Parent class returns: %x (%s)", static_cast<uint32_t>(r), n ? n : "**unknown request**");
    // The name in brackets belongs to the result of the base class on both lines; only the number
    // differs.
    PrintLine(" ! Record class returns: %x (%s)", static_cast<uint32_t>(own), n ? n : "**unknown request**");
  }
  return own;
}
template <class Base>
void odl_record_t<Base>::EndObjectImage() {
  // The size line must come before the end line, since it is about the data of the image being
  // closed, and it sets the count back for the next one.
  SizeCheck();
  PrintLine("EndObject: %s", ODL_ObjectKindName(ODL_OBJ_IMAGE));
  kind_ = 0;
  FORWARD(Base::EndObjectImage());
}
template <class Base>
int32_t odl_record_t<Base>::ObjectImagePath(uint32_t id, const char* name, int32_t type, const double m[6],
                                            uint32_t planes, uint32_t request, uint32_t instance,
                                            const OfferedDataMode* offered, RequestedDataMode* requested,
                                            const ImageHints* hints) {
  PrintLine("ObjectImagePath:");
  planes_ = planes;
  if (offered) mode_ = *offered;
  ImageDescription(id, name, type, m, planes, request, instance, offered, requested, hints);
  // An image path yields a path, so the kind on record is line art. BinaryImagePath and the path
  // operations check for exactly that.
  kind_ = ODL_OBJ_LINEART;
  int32_t r = 0;
  FORWARD(r = Base::ObjectImagePath(id, name, type, m, planes, request, instance, offered, requested, hints));
  ResultHex(static_cast<uint32_t>(r));
  return r;
}
// Unlike EndObjectImage, this leaves kind_ alone: the path made from the image still has to be
// painted or used as a clip, and those calls expect line art.
template <class Base>
void odl_record_t<Base>::EndObjectImagePath() {
  SizeCheck();
  PrintLine("EndObjectImagePath:");
  FORWARD(Base::EndObjectImagePath());
}
template <class Base>
int32_t odl_record_t<Base>::ObjectExternal(const char* name, const double* box, int32_t logicalPage,
                                           int32_t physicalPage, const ColorantRemap* remap, ExternalHints* hints) {
  PrintLine("Object: %s", ODL_ObjectKindName(ODL_OBJ_EXTERNAL));
  PrintLine(" /name/ \"%s\"", name ? name : "");
  if (box) {
    Print(" /bbox/ ");
    DeviceBox(box);
  } else {
    PrintLine(" /bbox/ -NULL- ???");
  }
  PrintLine(" /logical page/ %d", logicalPage);
  PrintLine(" /physical page/ %d", physicalPage);
  if (remap && remap->from && remap->to) {
    PrintLine(" /colorant remap/ :");
    // The two lists run side by side and end where the from list has a 0. The pairs are written
    // only if both lists are there.
    for (int i = 0; remap->from[i] != 0 && i < 4096; ++i) PrintLine("   %d  ->  %d", remap->from[i], remap->to[i]);
  } else {
    PrintLine(" /colorant remap/  -none-");
  }
  // Called before and after forwarding, as the next component may change the hints it is given.
  auto hintLines = [&](const ExternalHints* h) {
    if (!h) {
      PrintLine(" /hints/ {}");
      return;
    }
    PrintLine(" /hints/ {");
    if (const char* n = ODL_PreviewName(h->preview))
      PrintLine("  /preview/ %s", n);
    else
      PrintLine("  /preview/ %d ???", h->preview);
    if (const char* n = ODL_ReuseName(h->reuse))
      PrintLine("  /reuse/ %s", n);
    else
      PrintLine("  /reuse/ %d ???", h->reuse);
    PrintLine(" }");
  };
  hintLines(hints);
  kind_ = ODL_OBJ_EXTERNAL;
  int32_t r = 0;
  FORWARD(r = Base::ObjectExternal(name, box, logicalPage, physicalPage, remap, hints));
  if (hints) {
    PrintLine(" Returned hints:");
    hintLines(hints);
  }
  ResultHex(static_cast<uint32_t>(r));
  return r;
}
template <class Base>
void odl_record_t<Base>::EndObjectExternal() {
  PrintLine("EndObject: %s", ODL_ObjectKindName(ODL_OBJ_EXTERNAL));
  FORWARD(Base::EndObjectExternal());
}
template <class Base>
void odl_record_t<Base>::Binary(int64_t length, const void* data) {
  // Data outside an image only draws a message. It is still counted or dumped, and forwarded.
  CheckKind(ODL_OBJ_IMAGE);
  BinaryHandling(length, data);
  FORWARD(Base::Binary(length, data));
}
template <class Base>
int32_t odl_record_t<Base>::BinaryImagePath(int64_t length, const void* data) {
  CheckKind(ODL_OBJ_LINEART);
  BinaryHandling(length, data);
  int32_t r = 0;
  FORWARD(r = Base::BinaryImagePath(length, data));
  return r;
}
template <class Base>
void odl_record_t<Base>::FlushObject(int32_t kind, uint32_t id) {
  if (const char* n = ODL_ObjectKindName(kind))
    PrintLine("FlushObject: %s %x", n, id);
  else
    PrintLine("FlushObject: %d ??? %x", kind, id);
  FORWARD(Base::FlushObject(kind, id));
  // The id is given up only after the flush has been passed on, and only if the pipe keeps ids of
  // this kind. Otherwise the id came from elsewhere and is not in our list.
  if (kind == ODL_OBJ_LINEART && pathID_) ReleaseId(pathIds_, id);
  if (kind == ODL_OBJ_IMAGE && imageID_) ReleaseId(imageIds_, id);
}

// Writes the tracing version of a path operation with one point. Print, DevicePoint and the empty
// PrintLine together make one line, such as "Moveto: 3 4   % PTRF: 16 28"; the second half is
// there only with bit 4 of the debug option. relative tells DevicePoint to leave out the
// translation.
#define TRACE_POINT(Op, relative)                   \
  template <class Base>                             \
  void odl_record_t<Base>::Op(double x, double y) { \
    CheckKind(ODL_OBJ_LINEART);                     \
    Print(#Op ": %g %g", x, y);                     \
    DevicePoint(x, y, relative);                    \
    PrintLine("");                                  \
    FORWARD(Base::Op(x, y));                        \
  }
TRACE_POINT(Moveto, false)
TRACE_POINT(RMoveto, true)
TRACE_POINT(Lineto, false)
TRACE_POINT(RLineto, true)

#define TRACE_CURVE(Op, relative)                                                                                     \
  template <class Base>                                                                                               \
  void odl_record_t<Base>::Op(double x1, double y1, double x2, double y2, double x3, double y3) {                     \
    CheckKind(ODL_OBJ_LINEART);                                                                                       \
    PrintLine(#Op ": %g %g %g %g %g %g", x1, y1, x2, y2, x3, y3);                                                     \
    if (recordDebug_ & 4) {                                                                                           \
      const double* m = Base::GetMatrix();                                                                            \
      const double t = relative ? 0 : 1;                                                                              \
      PrintLine(" %% PTRF: %g %g %g %g %g %g", x1* m[0] + y1 * m[2] + t * m[4], x1 * m[1] + y1 * m[3] + t * m[5],     \
                x2 * m[0] + y2 * m[2] + t * m[4], x2 * m[1] + y2 * m[3] + t * m[5], x3 * m[0] + y3 * m[2] + t * m[4], \
                x3 * m[1] + y3 * m[3] + t * m[5]);                                                                    \
    }                                                                                                                 \
    FORWARD(Base::Op(x1, y1, x2, y2, x3, y3));                                                                        \
  }
TRACE_CURVE(Curveto, false)
TRACE_CURVE(RCurveto, true)

template <class Base>
void odl_record_t<Base>::ClosePath() {
  CheckKind(ODL_OBJ_LINEART);
  PrintLine("ClosePath");
  FORWARD(Base::ClosePath());
}
template <class Base>
void odl_record_t<Base>::SetStrokeWidth(double width) {
  PrintLine("SetStrokeWidth: %g", width);
  FORWARD(Base::SetStrokeWidth(width));
}
template <class Base>
void odl_record_t<Base>::SetFlatness(double flatness) {
  PrintLine("SetFlatness: %g", flatness);
  FORWARD(Base::SetFlatness(flatness));
}
template <class Base>
void odl_record_t<Base>::SetStrokeParams(int32_t cap, int32_t join, double miter) {
  Print("SetStrokeParams:");
  NAME_OR(ODL_LineCapName, cap, " /cap/ ");
  NAME_OR(ODL_LineJoinName, join, "  /join/ ");
  PrintLine("  /miter/ %g", miter);
  FORWARD(Base::SetStrokeParams(cap, join, miter));
}
template <class Base>
void odl_record_t<Base>::SetDash(uint32_t count, const double* lengths, double phase) {
  PrintLine("SetDash: %u", count);
  Print("[");
  // At most 4096 lengths are written, but the full list is forwarded.
  for (uint32_t i = 0; lengths && i < count && i < 4096; ++i) Print(i ? " %g" : "%g", lengths[i]);
  PrintLine("]");
  FORWARD(Base::SetDash(count, lengths, phase));
}
template <class Base>
void odl_record_t<Base>::SetSAC(double value, int32_t mode) {
  if (const char* n = ODL_SACModeName(mode))
    PrintLine("SetSAC: %g %s", value, n);
  else
    PrintLine("SetSAC: %g %d ???", value, mode);
  FORWARD(Base::SetSAC(value, mode));
}
template <class Base>
uint32_t odl_record_t<Base>::StrokePath() {
  CheckKind(ODL_OBJ_LINEART);
  PrintLine("StrokePath");
  uint32_t r = 0;
  FORWARD(r = Base::StrokePath());
  ResultHex(r);
  return r;
}
template <class Base>
void odl_record_t<Base>::Render(int32_t mode) {
  CheckKind(ODL_OBJ_LINEART);
  if (const char* n = ODL_RenderName(mode))
    PrintLine("Render: %s", n);
  else
    PrintLine("Render: %d ???", mode);
  // Points out that the color comes from a procedure, so the last SetColor in the trace does not
  // tell how the path is painted.
  if (this->State().gs->procColor != 0) PrintLine(" %% !!! Procedural coloring mode !!!");
  FORWARD(Base::Render(mode));
  // Painting uses up the path. Path operations that follow without a new object are reported by
  // CheckKind.
  kind_ = 0;
}
template <class Base>
int32_t odl_record_t<Base>::SetTag(int32_t type, const char* text) {
  if (const char* n = ODL_TagTypeName(type))
    PrintLine("SetTag: %s \"%s\"", n, text ? text : "");
  else
    PrintLine("SetTag: %d ??? \"%s\"", type, text ? text : "");
  int32_t r = 0;
  FORWARD(r = Base::SetTag(type, text));
  return r;
}
template <class Base>
void odl_record_t<Base>::EOClip() {
  CheckKind(ODL_OBJ_LINEART);
  // The line is left open because the level is known only after the clip has been forwarded.
  // Anything the pipe itself writes in between would land on this same line.
  Print("EOClip ");
  FORWARD(Base::EOClip());
  PrintLine(" level %d", this->State().clipDepth);
  // Clipping uses up the path just as painting does.
  kind_ = 0;
}
template <class Base>
void odl_record_t<Base>::NZWClip() {
  CheckKind(ODL_OBJ_LINEART);
  Print("NZWClip ");
  FORWARD(Base::NZWClip());
  PrintLine(" level %d", this->State().clipDepth);
  kind_ = 0;
}
template <class Base>
int32_t odl_record_t<Base>::PopClip() {
  Print("PopClip ");
  int32_t r = 0;
  FORWARD(r = Base::PopClip());
  // The level comes from the result of the call, whereas the two clip methods read it from the
  // state.
  PrintLine(" level %d", r);
  return r;
}
template <class Base>
void odl_record_t<Base>::SetFont(const GFFont* font) {
  const std::string name = ODL_FontName(font);
  if (!name.empty())
    PrintLine("SetFont: \"%s\"", name.c_str());
  else
    PrintLine("SetFont: \"\" *** NO FONT ***");
  // A copy is kept, so the description of later text does not depend on how long the caller's font
  // lives. A null or empty font is stored as null, which means that there is no current font.
  fonts_.back() = font && !font->IsEmpty() ? std::make_shared<GFFont>(*font) : nullptr;
  // An encoding set earlier must go, because TextDescription prefers it to the font and would
  // split the text by the wrong rules.
  encodings_.back() = nullptr;
  FORWARD(Base::SetFont(font));
}
template <class Base>
void odl_record_t<Base>::SetFontEncoding(GFEncoding* encoding) {
  // The font is taken out of the encoding so that its name can be written; the line says "SetFont"
  // here too. A null encoding leaves the font empty and gives the "NO FONT" line.
  GFFont font;
  if (encoding) encoding->GetFont(font);
  const std::string name = ODL_FontName(&font);
  if (!name.empty())
    PrintLine("SetFont: \"%s\"", name.c_str());
  else
    PrintLine("SetFont: \"\" *** NO FONT ***");
  fonts_.back() = !font.IsEmpty() ? std::make_shared<GFFont>(font) : nullptr;
  // This reference belongs to the shared pointer, whose deleter gives it back. Levels pushed by
  // GstateSave share the pointer, so one reference serves them all and is released when the last
  // of them drops it.
  if (encoding) encoding->AddRef();
  encodings_.back() = std::shared_ptr<GFEncoding>(encoding, [](GFEncoding* e) { GRefCount::Release(e); });
  FORWARD(Base::SetFontEncoding(encoding));
}

// Writes the string split into character codes by the current encoding, since the number of bytes
// to a code depends on it. An encoding that was set directly goes before the one of the current
// font.
template <class Base>
void odl_record_t<Base>::TextDescription(const uint8_t* text, int32_t length, double ax, double ay, double cx,
                                         double cy, ODL_CharCode code, const double m[6]) {
  GFEncoding* encoding = encodings_.back().get();
  if (encoding)
    encoding->AddRef();
  else
    encoding = ODL_FontEncoding(fonts_.back().get());
  if (encoding) {
    // A null text or a length that is not positive becomes an empty buffer, so the loop does not
    // run. The length written afterwards is still the one the caller gave.
    GFCodeIterator codes(GBuffer(text, text && length > 0 ? length : 0), encoding);
    while (codes.Next()) {
      const GSmallByteString& c = codes.Current();
      // The precision 02 asks for at least two digits, so a byte of 5 is written as "05".
      for (int i = 0; i < c.GetLength(); ++i) Print(" %.02x", c.GetData()[i]);
    }
    GRefCount::Release(encoding);
    PrintLine(" (total string length 0x%x)", static_cast<unsigned>(length));
  } else {
    PrintLine(" *** NO CURRENT FONT");
  }
  PrintLine(" /ax/ %g  /ay/ %g  /cx/ %g  /cy/ %g  /cid/ 0x%X (length %d bytes)", ax, ay, cx, cy, code.code,
            code.length);
  if (m) PrintLine(" /ftm/ [%g %g %g %g %g %g]", m[0], m[1], m[2], m[3], m[4], m[5]);
}

template <class Base>
void odl_record_t<Base>::AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                                    ODL_CharCode code, const double m[6]) {
  PrintLine("AWidthShow:");
  TextDescription(text, length, ax, ay, cx, cy, code, m);
  FORWARD(Base::AWidthShow(text, length, ax, ay, cx, cy, code, m));
}
template <class Base>
int32_t odl_record_t<Base>::AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx,
                                           double cy, ODL_CharCode code, const double m[6]) {
  PrintLine("AWidthCharPath:");
  TextDescription(text, length, ax, ay, cx, cy, code, m);
  // The outlines of the characters become the current path, so the painting or clipping call that
  // follows finds line art on record.
  kind_ = ODL_OBJ_LINEART;
  int32_t r = 0;
  FORWARD(r = Base::AWidthCharPath(text, length, ax, ay, cx, cy, code, m));
  ResultHex(static_cast<uint32_t>(r));
  return r;
}

// The method bodies are in this source file, so a pipe on another base class needs an
// instantiation of its own here, or its methods will be missing at link time.
template class odl_record_t<ODL_TPipe>;

ODL_TPipeRecord* ODL_RecordCreate(ODL_TEnvironment* env) {
  // A reference to the environment is added for the pipe, so the caller keeps its own.
  auto* pipe = new ODL_TPipeRecord(ODL_ContextAddRef(env));
  // The pipe is handed over with a reference already counted for the caller, who has to release
  // it.
  ++pipe->refCount;
  return pipe;
}
