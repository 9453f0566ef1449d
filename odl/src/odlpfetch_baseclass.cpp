// ODLP_TFetch: replays an ODLF stream into the next component, and the ODLF reader it uses.
#include "odl/odlpfetch_baseclass.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <new>

#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

// The reader.

void ODLF_Reader::Attach(VURO_Object* stream) {
  s_ = stream;
  // With no stream the end stays 0, so Position gives 0 and Seek refuses every offset.
  end_ = 0;
  if (!s_) return;
  const int32_t at = VURO_StTell(s_);
  const int32_t left = VURO_StBytesAvailable(s_);
  // The end is the current position plus what is still available, with negative answers counted as
  // 0: at position 10 with 90 bytes left it is 100. It is taken once, so Attach must run again
  // whenever the stream is reopened.
  end_ = (at > 0 ? at : 0) + (left > 0 ? left : 0);
}

int64_t ODLF_Reader::Position() const {
  const int32_t at = s_ ? VURO_StTell(s_) : -1;
  // A stream that cannot tell its position counts as standing at the end.
  return at < 0 ? end_ : at;
}

bool ODLF_Reader::Seek(int64_t position) {
  if (!s_ || position < 0 || position > end_) return false;
  return VURO_StSeek(s_, static_cast<int32_t>(position), 0) == 0;
}

// Collects n bytes over as many reads as it takes, since one read may return fewer than asked. On
// a short read the rest of the buffer is zeroed, so callers that ignore the result still see
// defined values.
bool ODLF_Reader::SlowBytes(void* out, int64_t n) {
  auto* p = static_cast<uint8_t*>(out);
  int64_t got = 0;
  while (got < n) {
    // A single read takes a 32-bit count, so larger requests are split.
    const int32_t part = n - got > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n - got);
    const int32_t r = VURO_StRead(s_, p + got, part);
    if (r <= 0) break;
    got += r;
  }
  if (got < n) std::memset(p + got, 0, static_cast<size_t>(n - got));
  return got == n;
}

// The fetch.

namespace {
// Has the same size as FetchOptions, which Option asserts, because the record is copied between
// the two byte by byte. A field added to one has to be added to the other at the same place.
struct FetchOptionFields {
  char file[256];
  VURO_Object* stream;
  int32_t idReuse;
};
const VURO_Option kOptions[] = {
    {"FILE", kVURO_StringCopy, 0, offsetof(FetchOptionFields, file), 256, 0, 0, 255},
    {"STREAM", kVURO_Object, 0, offsetof(FetchOptionFields, stream), 8, 0, 0, 0},
    {"IDREUSEACROSSEXECS", kVURO_Boolean, 0, offsetof(FetchOptionFields, idReuse), 4, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
// Longest text kept from each sort of string. The rest of a longer one is still consumed: of 2000
// bytes read with kStringKeep, 1023 are kept and 977 skipped.
constexpr size_t kStringKeep = 1023, kKindKeep = 63, kTextKeep = 255;
}  // namespace

ODLP_TFetch::ODLP_TFetch(ODL_TEnvironment* env) : ODLP_TBase(env) {
  VURO_DictClass();  // the class the recordings' dictionaries are looked up by
  ODLP_TFetch::Reset();
}

// Runs while the stack, the records and the input still exist; the base destructor comes
// afterwards and handles only the base's own members.
ODLP_TFetch::~ODLP_TFetch() { ODLP_TFetch::Reset(); }

const char* ODLP_TFetch::ClassName() const { return "ODLP_TFetch"; }
const char* ODLP_TFetch::Version() const { return "3.2"; }

// Recorded positions are offsets into one particular input, so they go together with it. Only a
// stream that Run created from the file name is destroyed; one given by the STREAM option stays
// with its owner.
void ODLP_TFetch::ForgetInput() {
  linePositions_.Clear();
  imagePositions_.Clear();
  if (input_ && ownsInput_) VURO_Destruct(input_);
  input_ = nullptr;
  ownsInput_ = false;
  in_.Attach(nullptr);
}

void ODLP_TFetch::Reset() {
  std::memset(&fo_, 0, sizeof fo_);
  ForgetInput();
  while (!stack_.empty()) {
    // The entry is copied out and popped before its references are dropped, so the stack never
    // holds a released component.
    Entry e = stack_.back();
    stack_.pop_back();
    ODL_ConsumerRelease(e.component);
    if (e.params) VURO_Destruct(e.params);
  }
  // Each record holds a reference of its own, apart from those on the stack, and has to give it
  // back separately.
  for (auto& [component, record] : records_) ODL_ConsumerRelease(record.component);
  records_.clear();
  current_ = nullptr;
  record_ = nullptr;
  ODLP_TBase::Reset();
}

int32_t ODLP_TFetch::Option(const char* name, const void* value, int32_t type) {
  if (!name) return 0;
  FetchOptionFields o;
  static_assert(sizeof(FetchOptionFields) == sizeof(FetchOptions), "option record layout");
  std::memcpy(&o, &fo_, sizeof o);
  const int result = VURO_SetTypedField(ClassName(), kOptions, &o, name, value,
                                        type == ODL_TYPE_TEXT ? ODL_TYPE_TEXT2 : type);  // a lent text is copied
  // A name not found in this table goes to the base with its original type, not the replaced text
  // type.
  if (result == 1) return ODLP_TBase::Option(name, value, type);
  if (result == 0 || result == 2) {
    // Only a changed file or stream drops the input. Setting the same value again keeps it, along
    // with the recorded object positions. A truncated value (result 2) is stored as well.
    if (std::strcmp(o.file, fo_.file) != 0 || o.stream != fo_.stream) ForgetInput();
    std::memcpy(&fo_, &o, sizeof o);
  }
  return result - 1;
}

// Reports.

void ODLP_TFetch::Stop(int32_t line, int32_t level, const char* code, const char* format, ...) {
  // Only the first stop is reported. After it Need and NeedCount fail and the Replay loops end, so
  // the errors that follow from the first one stay silent.
  if (stopped_) return;
  stopped_ = true;
  va_list args;
  va_start(args, format);
  ODL_VReport(env_, ClassName(), "odlpfetch_baseclass", line, level, code, format, args);
  va_end(args);
}

void ODLP_TFetch::Corrupt(int32_t line) {
  const char* name = input_ ? VURO_StGetName(input_) : nullptr;
  Stop(line, ODL_LEVEL_LIMIT, "INVODLF", "Corrupt ODLF data in stream <%s>", name ? name : "");
}

void ODLP_TFetch::EndOfStream(int32_t line) {
  Stop(line, ODL_LEVEL_LIMIT, "INVSTM", "Unexpected end of stream or stream invalid");
}

// Has to succeed before operands are read; a false result means the replay has already been
// stopped, so callers just leave.
bool ODLP_TFetch::Need(int64_t n) {
  if (stopped_) return false;
  if (in_.Has(n)) return true;
  EndOfStream(__LINE__);
  return false;
}

// For sizes computed from counts in the stream: checked before a buffer is sized, so a damaged
// count cannot ask for more memory than the remaining input could fill. Reported as corrupt data
// rather than as an unexpected end.
bool ODLP_TFetch::NeedCount(uint64_t bytes) {
  if (stopped_) return false;
  if (!in_.Failed() && bytes <= static_cast<uint64_t>(in_.Left())) return true;
  Corrupt(__LINE__);
  return false;
}

// A string is a 16-bit length followed by that many bytes. The whole length is checked first, even
// when only part of it is kept.
bool ODLP_TFetch::ReadString(std::string& out, size_t keep) {
  if (!Need(2)) return false;
  const uint32_t n = in_.Int16();
  if (!Need(n)) return false;
  const size_t kept = std::min<size_t>(n, keep);
  out.resize(kept);
  in_.Bytes(out.data(), static_cast<int64_t>(kept));
  // Passes over the cut part, so the next field is read from the right place.
  if (n > kept) in_.Skip(n - kept);
  return true;
}

// Passes over a body that is not needed, either because the component already has the object or
// because it refused it. The offset is absolute, read from the record's head.
bool ODLP_TFetch::SeekEnd(int64_t end) {
  // An end offset moves only forward and stays inside the stream.
  if (stopped_) return false;
  if (end < in_.Position() || end > in_.End() || !in_.Seek(end)) {
    Corrupt(__LINE__);
    return false;
  }
  return true;
}

// Returns an object the caller must destroy, or null. Null alone does not tell whether the replay
// has stopped: with goOnIfNotDict an object of another class is reported and dropped, and the
// replay goes on. Callers that care look at stopped_.
VURO_Object* ODLP_TFetch::ReadObject(bool requireDict, const char* notDictCode, const char* notDictMessage,
                                     bool goOnIfNotDict) {
  if (!Need(1)) return nullptr;
  // The class and the object are read from the stream itself, so the reader continues right behind
  // them.
  VURO_Class* cls = VURO_ReadClass(in_.Stream());
  if (!cls) {
    ODL_Report(env_, ClassName(), "odlpfetch_baseclass", __LINE__, ODL_LEVEL_LIMIT, "READCLASS",
               "Cannot read DOVUDI object class");
    Corrupt(__LINE__);
    return nullptr;
  }
  // Only a class with a stream form of its own can read an object back.
  if (cls->ops[kVURO_LoadFromStream] == reinterpret_cast<VURO_Op>(VURO_RootLoadFromStream)) {
    Corrupt(__LINE__);
    return nullptr;
  }
  VURO_Object* object = VURO_NewFromStream(cls, in_.Stream(), 0);
  if (!object || in_.Failed()) {
    char name[kVURO_TypeBuffer] = {};
    VURO_IsOfType(cls, name);
    ODL_Report(env_, ClassName(), "odlpfetch_baseclass", __LINE__, ODL_LEVEL_ERROR, "READOBJECT",
               "Cannot read DOVUDI objects of class %s", name);
    // An object may have been built although the stream failed underneath it; it is incomplete and
    // is not passed on.
    if (object) VURO_Destruct(object);
    Corrupt(__LINE__);
    return nullptr;
  }
  if (requireDict && !VURO_IsA(object, "Dict")) {
    ODL_Report(env_, ClassName(), "odlpfetch_baseclass", __LINE__, ODL_LEVEL_LIMIT, notDictCode, "%s", notDictMessage);
    VURO_Destruct(object);
    // Going on is possible because the unwanted object was read in full, which leaves the stream
    // at the next field.
    if (!goOnIfNotDict) Corrupt(__LINE__);
    return nullptr;
  }
  return object;
}

// Reads a one-byte code and the value it announces. For an object the caller owns v.object and has
// to destroy it after use; on failure v.object is null.
bool ODLP_TFetch::ReadTyped(Typed& v) {
  if (!Need(1)) return false;
  const uint32_t code = in_.Byte();
  switch (code) {
    case 0:
      v.type = ODL_TYPE_NONE;
      return true;
    case 1:
      if (!Need(4)) return false;
      v.type = ODL_TYPE_INT;
      v.i = static_cast<int32_t>(in_.Int32());
      return true;
    case 2:
      if (!Need(8)) return false;
      v.type = ODL_TYPE_REAL;
      v.r = in_.Real();
      return true;
    // Both codes give the same text type and keep at most 255 characters.
    case 3:
    case 4:
      v.type = ODL_TYPE_TEXT2;
      return ReadString(v.text, kTextKeep);
    case 5:
    case 6:
      v.type = ODL_TYPE_OBJECT;
      v.object = ReadObject(false, nullptr, nullptr);
      return v.object != nullptr;
    case 9:
      if (!Need(1)) return false;
      v.type = ODL_TYPE_BOOLEAN;
      // Any nonzero byte is true here, whereas the presence flags elsewhere in the stream must be
      // exactly 1.
      v.i = in_.Byte() != 0;
      return true;
    default:
      // Memory blocks are never written, and nothing tells how long an unknown value is.
      Corrupt(__LINE__);
      return false;
  }
}

// Runs.

bool ODLP_TFetch::CheckHeader() {
  // Returns true when the header is not acceptable. The buffer starts zeroed, so a short input
  // fails the comparison instead of comparing leftover memory.
  uint8_t header[ODLF_HEADER_SIZE] = {};
  const bool read = in_.Has(ODLF_HEADER_SIZE) && in_.Bytes(header, ODLF_HEADER_SIZE);
  uint16_t version = 0;
  // Copied as raw bytes, so the number is taken in the machine's own byte order.
  std::memcpy(&version, header + 2, 2);
  if (read && header[0] == 'P' && header[1] == '1' && version == ODLF_VERSION && header[4] == 0 && header[5] == 0)
    return false;
  Message(__LINE__, ODL_LEVEL_LIMIT, "ODLFVER", "Incompatible ODLF version");
  return true;
}

// Takes over one reference to the component and the ownership of params; Pop gives both back. The
// component's record is found or created here and outlives the stack entry, so ids learned in one
// run can serve in the next.
void ODLP_TFetch::Push(ODL_TBase* component, uint32_t value, VURO_Object* params) {
  stack_.push_back({component, value, params});
  auto it = records_.find(component);
  if (it == records_.end()) {
    Record r;
    // The record's own reference keeps the component alive, so its address, which is the key,
    // cannot come to mean another component.
    r.component = ODL_ConsumerAddRef(component);
    it = records_.emplace(component, std::move(r)).first;
  }
  current_ = component;
  // Points into the map, so an entry must not be erased while its component is on the stack.
  record_ = &it->second;
}

void ODLP_TFetch::Pop() {
  if (stack_.empty()) return;
  // When the run's own component leaves and ids are not to be reused, everything defined in it is
  // flushed and forgotten. With IDREUSEACROSSEXECS set the record stays, and a later run finds the
  // objects already defined. This has to happen before the component is released below.
  if (stack_.size() == 1 && !fo_.idReuse && record_) {
    Record& r = *record_;
    // Line art and images are recorded only with ids above 0, so no test is needed; halftones and
    // procs may be recorded with 0, meaning there is nothing to flush.
    for (auto& [k, v] : r.lines) current_->FlushObject(ODL_OBJ_LINEART, v);
    for (auto& [k, v] : r.images) current_->FlushObject(ODL_OBJ_IMAGE, v);
    for (auto& [k, v] : r.halftones)
      if (v != 0) current_->FlushHalftone(v);
    for (auto& [k, v] : r.procs)
      if (v != 0) current_->FlushProc(v);
    r.lines.clear();
    r.images.clear();
    r.halftones.clear();
    r.procs.clear();
  }
  Entry e = stack_.back();
  stack_.pop_back();
  ODL_ConsumerRelease(e.component);
  if (e.params) VURO_Destruct(e.params);
  if (stack_.empty()) {
    current_ = nullptr;
    record_ = nullptr;
  } else {
    current_ = stack_.back().component;
    // The entry exists: Push made it, and records are cleared only in Reset, after the stack has
    // been emptied.
    record_ = &records_.find(current_)->second;
  }
}

bool ODLP_TFetch::BeginRun(ODL_TBase* consumer) {
  // The base takes over the handed reference; when it succeeds consumer_ keeps the object alive,
  // so a second reference can be taken for the stack.
  ODL_TBase* next = consumer;
  if (ODLP_TBase::BeginRun(consumer)) return true;
  // The flags are cleared for each run, so an earlier run that stopped does not block this one.
  stopped_ = false;
  dropRender_ = false;
  Push(ODL_ConsumerAddRef(next), 0, nullptr);
  return false;
}

void ODLP_TFetch::EndRun(ODL_TBase* consumer) {
  // The handed reference is not needed: the stack and consumer_ hold their own, and the base is
  // given a new one at the end.
  ODL_ConsumerRelease(consumer);
  // Proc bodies a stopped replay left open are ended, so their receivers close them.
  while (stack_.size() > 1) {
    // The end call gets the id that GblDefProc returned when the body was pushed, not the id from
    // the stream.
    current_->EndGblDefProc(stack_.back().value);
    Pop();
  }
  while (!stack_.empty()) Pop();
  ODLP_TBase::EndRun(consumer_ ? consumer_->RefCopy(nullptr) : nullptr);
}

// Finds or makes the input, opens it, checks its header and replays it into the component. The
// handed component reference is released on each path that does not reach BeginRun; from there on
// BeginRun owns it, even when it fails.
void ODLP_TFetch::Run(ODL_TBase* component) {
  if (running_) {
    // The fetch reads one input at one position: a run inside its own run is refused.
    Message(__LINE__, ODL_LEVEL_LIMIT, "FETCHFAIL", "Fetch failed: nested run of one fetch");
    ODL_ConsumerRelease(component);
    return;
  }
  // An input kept from an earlier run is opened again, so the positions recorded in it stay
  // usable. A STREAM option is preferred to FILE.
  if (!input_) {
    if (fo_.stream) {
      const char* name = VURO_StGetName(fo_.stream);
      if (!name || !*name) {
        Message(__LINE__, ODL_LEVEL_LIMIT, "FETCHFAIL", "Fetch failed, no file spec specified in stream");
        ODL_ConsumerRelease(component);
        return;
      }
      // Borrowed from the option: ForgetInput must not destroy it.
      input_ = fo_.stream;
      ownsInput_ = false;
    } else if (!fo_.file[0]) {
      Message(__LINE__, ODL_LEVEL_LIMIT, "FETCHFAIL", "Fetch failed: no stream or filespec defined");
      ODL_ConsumerRelease(component);
      return;
    } else {
      input_ = VURO_New(VURO_StreamCLibClass());
      if (!input_) {
        Message(__LINE__, ODL_LEVEL_LIMIT, "FETCHFAIL", "Fetch failed: could not create stream instance");
        ODL_ConsumerRelease(component);
        return;
      }
      ownsInput_ = true;
      VURO_StSetName(input_, fo_.file);
    }
  }
  const char* name = VURO_StGetName(input_);
  if (VURO_StOpenRead(input_) != 0) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "FETCHFAIL", "Fetch failed : file <%s> not found", name ? name : "");
    ODL_ConsumerRelease(component);
    return;
  }
  // Comes after the open, because the reader takes its end from the position and the available
  // bytes of the opened stream.
  in_.Attach(input_);
  // From here to the close at the end there is no early return, so the flag is reset and the
  // stream closed on every path.
  running_ = true;
  if (CheckHeader()) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "FETCHFAIL", "Fetch failed : unable to read '%s'", name ? name : "");
    ODL_ConsumerRelease(component);
  } else if (!BeginRun(component)) {
    Replay(ODLF_END);
    // EndRun releases a reference, so a new one is made. It also runs after a stopped replay, to
    // close the procedure bodies left open.
    EndRun(current_ ? current_->RefCopy(nullptr) : nullptr);
  }
  running_ = false;
  VURO_StClose(input_);
}

// True makes Replay stop with an unknown token report. False lets it read the next token, so a
// handler that returns false must have consumed the operands itself.
bool ODLP_TFetch::HandleUnknownToken(uint32_t) { return true; }

// Replaces an id from the stream with the one the component gave. With 5 recorded as 12, 5 becomes
// 12, while 0 and an unrecorded 7 pass unchanged. An id recorded as 0 has no usable procedure
// behind it and stops the replay.
bool ODLP_TFetch::TranslateProc(uint32_t& id, const char* what) {
  if (id == 0) return true;
  auto it = record_->procs.find(id);
  if (it == record_->procs.end()) return true;
  if (it->second == 0) {
    Stop(__LINE__, ODL_LEVEL_ERROR, "IVPROCID", "Invalid proc id 0x%x (%s)", id, what);
    return false;
  }
  id = it->second;
  return true;
}

namespace {
// Fixed operand sizes of the simple records (-1: variable, checked while reading).
constexpr int16_t FixedSize(uint32_t token) {
  // Replay checks a positive size once, before its switch, so the cases listed here read without a
  // check of their own. A case missing here gets 0 and must call Need itself if it has operands.
  // The sizes are sums of 4-byte integers and 8-byte reals: a matrix is 6 * 8 = 48, a number with
  // an intensity 4 + 8 = 12.
  switch (token) {
    case ODLF_XFRM:
    case ODLF_SETMATRIX:
      return 48;
    case ODLF_TRANSLATE:
    case ODLF_SCALE:
    case ODLF_MOVETO:
    case ODLF_RMOVETO:
    case ODLF_LINETO:
    case ODLF_RLINETO:
      return 16;
    case ODLF_ROTATE:
    case ODLF_CONSTANTALPHA:
    case ODLF_SETSTROKEWIDTH:
    case ODLF_SETFLATNESS:
      return 8;
    case ODLF_CURVETO:
    case ODLF_RCURVETO:
      return 48;
    case ODLF_DEFHALFTONE:
    case ODLF_SETIDXCOLOR:
    case ODLF_FLUSHOBJECT:
      return 8;
    case ODLF_FLUSHHALFTONE:
    case ODLF_SETPROCCOLOR:
    case ODLF_ENDGBLDEFPROC:
    case ODLF_FLUSHPROC:
    case ODLF_RENDER:
      return 4;
    case ODLF_SETSCREENREGISTER:
      return 24;
    case ODLF_SETINTEN:
    case ODLF_SETSAC:
      return 12;
    case ODLF_SETSTROKEPARAMS:
      return 16;
    case ODLF_BLENDMODE:
    case ODLF_AIS:
    case ODLF_OVERPRINT:
      return 1;
    default:
      return 0;
  }
}
}  // namespace

// Reads tokens and calls the matching method of the current component until the end token,
// ODLF_END or a stop. ReplayLineart calls it again for a path defined elsewhere, so it has to work
// nested.
void ODLP_TFetch::Replay(uint32_t endToken) {
  if (stopped_ || !current_) return;
  // Bounds the recursion through line art that refers to other line art. The test stands before
  // the increment, and the loop is left only by its condition or by break, so the count stays
  // balanced.
  if (replayDepth_ >= kReplayDepthMax) {
    Corrupt(__LINE__);
    return;
  }
  ++replayDepth_;
  std::memcpy(startMatrix_, current_->GetMatrix(), sizeof startMatrix_);
  // A local copy, because a nested replay overwrites startMatrix_ while this level still needs its
  // own start.
  double start[6];
  std::memcpy(start, startMatrix_, sizeof start);
  std::string text, text2;
  // current_ is tested as well because tokens push and pop components.
  while (!stopped_ && current_) {
    if (!in_.Has(1)) {
      EndOfStream(__LINE__);
      break;
    }
    uint32_t token = in_.Byte();
    // A refused line art has no path in the component, so the operator that would paint it or clip
    // with it must not be sent. Exactly one such operator is expected next, and it is consumed
    // here.
    if (dropRender_) {
      dropRender_ = false;
      if (token == ODLF_RENDER || token == ODLF_EOCLIP || token == ODLF_NZWCLIP) {
        // Of the three operators only render has an operand, four bytes that must be read to reach
        // the next token.
        if (token == ODLF_RENDER) {
          if (!Need(4)) break;
          in_.Int32();
        }
        if (!in_.Has(1)) {
          EndOfStream(__LINE__);
          break;
        }
        // The token behind the dropped operator is handled in this same pass.
        token = in_.Byte();
      } else {
        if (HandleUnknownToken(token)) Stop(__LINE__, ODL_LEVEL_LIMIT, "ODLFTOK", "Missing render operator");
        stopped_ = true;
        break;
      }
    }
    // ODLF_END ends every level, while endToken ends only the replay that asked for it.
    if (token == ODLF_END || token == endToken) break;
    if (const int16_t fixed = FixedSize(token); fixed > 0 && !Need(fixed)) break;
    // Taken before the switch: a case that pushes or pops changes current_, but calls through c
    // still reach the component the token was meant for.
    ODL_TBase* c = current_;
    switch (token) {
      case ODLF_SKIP: {
        if (!Need(6)) break;
        const uint32_t flags = in_.Int16();
        const uint32_t length = in_.Int32();
        // Without bit 0x8000 the block is passed over. With it, nothing is skipped and the bytes
        // behind the length are replayed as ordinary tokens.
        if (!(flags & 0x8000) && !in_.Skip(length)) Corrupt(__LINE__);
        break;
      }
      // Reached when a definition is replayed in line: its path simply ends and the tokens go on.
      // A nested replay that was given DEFEND as its end token has already left above.
      case ODLF_DEFEND:
      case ODLF_IGNORED:
        break;
      case ODLF_PAGEDEVICE: {
        VURO_Object* dict = ReadObject(true, "INVPDEV", "Cannot read page device dict", true);
        // A wrong class was only reported, so this record is dropped and the loop goes on; on a
        // damaged stream the loop ends by itself.
        if (!dict) break;
        if (VURO_Object* device = c->GetPageDevice()) VURO_PdSetDict(device, dict);
        VURO_Destruct(dict);
        break;
      }
      case ODLF_PAGEDEVICE_CLEARED:
        if (VURO_Object* device = c->GetPageDevice()) VURO_PdSetDict(device, nullptr);
        break;
      case ODLF_JOBINFO:
      case ODLF_JOBSTRUCTURE: {
        Typed v;
        if (!ReadString(text, kStringKeep) || !ReadTyped(v)) break;
        if (token == ODLF_JOBINFO)
          c->JobInfo(text.c_str(), v.Value(), v.type);
        else
          c->JobStructure(text.c_str(), v.Value(), v.type);
        // The value is lent to the component for the call and destroyed here.
        if (v.object) VURO_Destruct(v.object);
        break;
      }
      case ODLF_XFRM: {
        double m[6];
        in_.Bytes(m, 48);
        c->Xfrm(m);
        break;
      }
      case ODLF_TRANSLATE: {
        // Two declarators are evaluated in order, whereas the order of two function arguments is
        // not defined. Reads are therefore never placed side by side in one call.
        const double x = in_.Real(), y = in_.Real();
        c->Translate(x, y);
        break;
      }
      case ODLF_ROTATE:
        c->Rotate(in_.Real());
        break;
      case ODLF_SCALE: {
        const double x = in_.Real(), y = in_.Real();
        c->Scale(x, y);
        break;
      }
      case ODLF_SETMATRIX: {
        double m[6], r[6];
        in_.Bytes(m, 48);
        // The recorded matrix is relative to the matrix in force when the replay began: a recorded
        // identity gives back start, not the page's default.
        ODL_ConcatMatrix(r, m, start);
        c->SetMatrix(r);
        break;
      }
      case ODLF_GSAVE:
        c->GstateSave();
        break;
      case ODLF_GRESTORE:
        c->GstateRestore();
        break;
      case ODLF_DEFCOLORANT: {
        if (!Need(4)) break;
        const auto index = static_cast<int32_t>(in_.Int32());
        if (!ReadString(text, kStringKeep) || !ReadString(text2, kStringKeep) || !Need(1)) break;
        const bool has = in_.Byte() == 1;
        ColorantAttributes a{0, 0};
        if (has) {
          if (!Need(ODLF_COLORANT_ATTRIBUTES_SIZE)) break;
          // The fields are copied from their stream offsets one by one, so padding or field order
          // in the structure does not matter.
          uint8_t raw[ODLF_COLORANT_ATTRIBUTES_SIZE];
          in_.Bytes(raw, sizeof raw);
          std::memcpy(&a.opacity, raw, 8);
          std::memcpy(&a.kind, raw + 8, 4);
        }
        c->DefColorant(index, text.c_str(), text2.c_str(), has ? &a : nullptr);
        break;
      }
      case ODLF_DEFCOLORANTSIMULATION: {
        if (!Need(4)) break;
        const auto index = static_cast<int32_t>(in_.Int32());
        if (!ReadString(text, kStringKeep) || !Need(4)) break;
        const uint32_t n = in_.Int32();
        // Each pair is a string and a real: at least 10 bytes.
        if (!NeedCount(uint64_t(n) * 10)) break;
        names_.resize(n);
        reals_.resize(n);
        // One more than the number of names, for the null that ends the list.
        namePointers_.resize(n + 1);
        bool ok = true;
        for (uint32_t i = 0; i < n && ok; ++i) {
          ok = ReadString(names_[i], kStringKeep) && Need(8);
          if (ok) reals_[i] = in_.Real();
        }
        if (!ok) break;
        // The pointers are taken only after all names are read, when the strings no longer change.
        for (uint32_t i = 0; i < n; ++i) namePointers_[i] = names_[i].c_str();
        namePointers_[n] = nullptr;
        c->DefColorantSimulation(index, text.c_str(), namePointers_.data(), reals_.data());
        break;
      }
      case ODLF_GBLDEFSCREEN:
      case ODLF_GBLDEFSAMPLEDSCREEN:
      case ODLF_GBLDEFTHRESHOLDS: {
        if (!Need(8)) break;
        const int64_t end = in_.Int32();
        const uint32_t id = in_.Int32();
        // The component already has this halftone, perhaps from an earlier run with reused ids.
        // The body is passed over by its end offset.
        if (record_->halftones.count(id)) {
          SeekEnd(end);
          break;
        }
        uint32_t result = 0;
        if (token == ODLF_GBLDEFSCREEN) {
          if (!ReadString(text, kStringKeep) || !Need(16)) break;
          const double f = in_.Real(), a = in_.Real();
          result = c->GblDefScreen(text.empty() ? nullptr : text.c_str(), f, a, nullptr);
        } else if (token == ODLF_GBLDEFSAMPLEDSCREEN) {
          if (!Need(28)) break;
          const double f = in_.Real(), a = in_.Real();
          const auto kind = static_cast<int32_t>(in_.Int32());
          const uint32_t w = in_.Int32(), h = in_.Int32();
          const uint64_t bytes = uint64_t(w) * h * 2;
          if (!NeedCount(bytes)) break;
          // At least one sample is allocated, so the component gets a usable pointer even for an
          // empty screen.
          data_.resize(std::max<size_t>(bytes, 2));
          in_.Bytes(data_.data(), static_cast<int64_t>(bytes));
          result = c->GblDefSampledScreen(f, a, kind, w, h, reinterpret_cast<const uint16_t*>(data_.data()));
        } else {
          if (!Need(16)) break;
          const uint32_t a = in_.Int32(), b = in_.Int32(), cw = in_.Int32(), d = in_.Int32();
          // Two tables of 2-byte entries lie one behind the other: 4 x 4 and 2 x 2 give 20
          // entries, 40 bytes.
          const uint64_t bytes = (uint64_t(a) * b + uint64_t(cw) * d) * 2;
          if (!NeedCount(bytes)) break;
          data_.resize(std::max<size_t>(bytes, 2));
          in_.Bytes(data_.data(), static_cast<int64_t>(bytes));
          result = c->GblDefThresholds(a, b, cw, d, reinterpret_cast<const uint16_t*>(data_.data()));
        }
        // A result of 0 is stored too: DEFHALFTONE then recognises a definition that failed,
        // instead of passing the stream's id on as if it were the component's.
        record_->halftones[id] = result;
        break;
      }
      case ODLF_DEFHALFTONE: {
        const auto index = static_cast<int32_t>(in_.Int32());
        uint32_t id = in_.Int32();
        auto it = record_->halftones.find(id);
        if (it != record_->halftones.end()) {
          if (it->second == 0) {
            Stop(__LINE__, ODL_LEVEL_LIMIT, "DEFHT", "Odd halftone id (%x) from cache", id);
            break;
          }
          id = it->second;
        }
        c->DefHalftone(index, id);
        break;
      }
      case ODLF_FLUSHHALFTONE: {
        const uint32_t id = in_.Int32();
        // With ids reused across runs the top level keeps its halftones. The operand is read
        // before this test, so the stream still advances.
        if (IsTop() && fo_.idReuse) break;
        auto it = record_->halftones.find(id);
        if (it == record_->halftones.end()) {
          Stop(__LINE__, ODL_LEVEL_ERROR, "IVPROCID", "Invalid halftone id 0x%x (flushhalftone)", id);
          break;
        }
        // A failed definition has nothing to flush in the component, but its entry is removed all
        // the same.
        if (it->second != 0) c->FlushHalftone(it->second);
        record_->halftones.erase(it);
        break;
      }
      case ODLF_SETSCREENREGISTER: {
        const double x = in_.Real(), y = in_.Real(), a = in_.Real();
        c->SetScreenRegister(x, y, a);
        break;
      }
      case ODLF_DEFCOLOR:
      case ODLF_SETCOLOR: {
        if (!Need(8)) break;
        const auto number = static_cast<int32_t>(in_.Int32());
        const uint32_t n = in_.Int32();
        // A colour holds at most ODL_COLOR_ENTRIES colorants.
        if (n > static_cast<uint32_t>(ODL_COLOR_ENTRIES) || !NeedCount(uint64_t(n) * 12)) {
          Corrupt(__LINE__);
          break;
        }
        // Room for a closing pair of zeros: colorants 3 and 5 are passed as 3, 5, 0.
        ints_.resize(n + 1);
        reals_.resize(n + 1);
        for (uint32_t i = 0; i < n; ++i) {
          ints_[i] = static_cast<int32_t>(in_.Int32());
          reals_[i] = in_.Real();
        }
        ints_[n] = 0;
        reals_[n] = 0;
        if (token == ODLF_DEFCOLOR)
          c->DefColor(number, ints_.data(), reals_.data());
        else
          c->SetColor(number, ints_.data(), reals_.data());
        break;
      }
      case ODLF_SETIDXCOLOR: {
        const auto number = static_cast<int32_t>(in_.Int32());
        const auto index = static_cast<int32_t>(in_.Int32());
        c->SetIdxColor(number, index);
        break;
      }
      case ODLF_SETINTEN: {
        const auto number = static_cast<int32_t>(in_.Int32());
        c->SetInten(number, in_.Real());
        break;
      }
      case ODLF_SETPROCCOLOR: {
        uint32_t id = in_.Int32();
        if (TranslateProc(id, "setproccolor")) c->SetProcColor(id);
        break;
      }
      case ODLF_BLENDMODE:
        c->BlendMode(static_cast<int32_t>(in_.Byte()));
        break;
      case ODLF_AIS:
        c->AIS(in_.Byte() != 0);
        break;
      case ODLF_SETSOFTMASK: {
        if (!Need(1)) break;
        // Any value but 1 takes the mask away and has no further operands.
        if (in_.Byte() != 1) {
          c->SetSoftMask(nullptr);
          break;
        }
        if (!Need(ODLF_SOFTMASK_SIZE)) break;
        uint8_t raw[ODLF_SOFTMASK_SIZE];
        in_.Bytes(raw, sizeof raw);
        SoftMask m{};
        std::memcpy(&m.type, raw, 4);
        std::memcpy(&m.group, raw + 4, 4);
        std::memcpy(m.background, raw + 8, 32);
        std::memcpy(&m.inverted, raw + 40, 4);
        // The mask's group is a procedure id from the stream and needs the component's id. When
        // translation stops the replay, no mask is set.
        if (TranslateProc(m.group, "setsoftmask")) c->SetSoftMask(&m);
        break;
      }
      case ODLF_CONSTANTALPHA:
        c->ConstantAlpha(in_.Real());
        break;
      case ODLF_OVERPRINT:
        c->OverPrint(in_.Byte() != 0);
        break;
      case ODLF_GBLDEFPROC: {
        if (!ReadString(text, kKindKeep) || !Need(1)) break;
        VURO_Object* params = nullptr;
        bool refused = false;
        if (in_.Byte() == 1) {
          params = ReadObject(true, "PROCPAR", "Cannot read proc params dict", true);
          // Tells two failures apart: a damaged stream ends here, while parameters that are merely
          // not a dictionary were read in full and only make the definition refused.
          if (!params && stopped_) break;
          refused = !params;
        }
        // Until Push takes them over, the parameters belong to this case, and each way out has to
        // destroy them.
        if (!Need(4)) {
          if (params) VURO_Destruct(params);
          break;
        }
        const uint32_t p = in_.Int32();
        if (stack_.size() >= static_cast<size_t>(kStackMax)) {
          if (params) VURO_Destruct(params);
          Corrupt(__LINE__);
          break;
        }
        if (refused) {
          // Parameters of another class: the definition is not sent. Its body goes to a null
          // consumer, so that it neither draws into the current component nor leaves the
          // procedure brackets unbalanced; the procedure maps to no id.
          record_->procs[p] = 0;
          Push(ODL_NullCreate(env_), 0, nullptr);
          break;
        }
        // The component receives a reference to itself as the default body receiver, and may put
        // another consumer, or null, in its place.
        ODL_TBase* body = c->RefCopy(nullptr);
        const uint32_t q = c->GblDefProc(text.c_str(), params, &body);
        // Must come before Push, which switches record_ to the body's record: the id belongs to
        // the component that defines the procedure.
        record_->procs[p] = q;
        if (!body) {
          ODL_Report(env_, ClassName(), "odlpfetch_baseclass", __LINE__, ODL_LEVEL_ERROR, "NPROCID",
                     "Can not setup proc %s", text.c_str());
          // The body still has to be read up to its end token, so a null consumer takes it.
          body = ODL_NullCreate(env_);
        }
        Push(body, q, params);
        break;
      }
      case ODLF_ENDGBLDEFPROC: {
        const uint32_t p = in_.Int32();
        // The lowest entry is the run's own component, which only EndRun may pop.
        if (stack_.size() < 2) {
          Corrupt(__LINE__);
          break;
        }
        // Read before Pop removes the entry that holds it.
        const uint32_t q = stack_.back().value;
        c->EndGblDefProc(q);
        Pop();
        // After Pop record_ is again the defining component's, where p was stored. An id that does
        // not match the body just closed means the brackets are crossed.
        auto it = record_->procs.find(p);
        if (it == record_->procs.end() || it->second != q)
          Stop(__LINE__, ODL_LEVEL_ERROR, "IVPROCID", "Invalid proc id 0x%x (endgbldefproc)", p);
        break;
      }
      case ODLF_FLUSHPROC: {
        const uint32_t id = in_.Int32();
        if (IsTop() && fo_.idReuse) break;
        auto it = record_->procs.find(id);
        if (it == record_->procs.end()) {
          Stop(__LINE__, ODL_LEVEL_ERROR, "IVPROCID", "Invalid proc id 0x%x (flushproc)", id);
          break;
        }
        if (it->second != 0) c->FlushProc(it->second);
        record_->procs.erase(it);
        break;
      }
      case ODLF_EXECPROC: {
        if (!Need(5)) break;
        uint32_t id = in_.Int32();
        VURO_Object* params = nullptr;
        if (in_.Byte() == 1) {
          params = ReadObject(true, "PROCPAR", "Cannot read proc params dict", true);
          // Without its parameters the procedure is not executed; after a mere class mismatch the
          // replay goes on with the next token.
          if (!params) break;
        }
        if (TranslateProc(id, "execproc")) c->ExecProc(id, params);
        if (params) VURO_Destruct(params);
        break;
      }
      case ODLF_OBJECTLINEART:
        ReplayLineart();
        break;
      case ODLF_OBJECTIMAGE:
        ReplayImage();
        break;
      case ODLF_OBJECTEXTERNAL: {
        if (!ReadString(text, kStringKeep) || !Need(1)) break;
        double box[4] = {0, 0, 0, 0};
        const bool hasBox = in_.Byte() == 1;
        if (hasBox) {
          if (!Need(ODLF_BOX_SIZE)) break;
          in_.Bytes(box, ODLF_BOX_SIZE);
        }
        // Two 4-byte colour numbers and the one-byte remap flag.
        if (!Need(9)) break;
        const auto logical = static_cast<int32_t>(in_.Int32());
        const auto physical = static_cast<int32_t>(in_.Int32());
        const bool hasRemap = in_.Byte() == 1;
        uint32_t n = 0;
        if (hasRemap) {
          if (!Need(4)) break;
          n = in_.Int32();
          if (!NeedCount(uint64_t(n) * 8)) break;
          // Both remap lists share one vector, each followed by a 0. For n = 2 the first takes
          // slots 0 and 1 with its end in 2, the second slots 3 and 4 with its end in 5.
          ints_.resize(2 * (uint64_t(n) + 1));
          for (uint32_t i = 0; i < n; ++i) {
            ints_[i] = static_cast<int32_t>(in_.Int32());
            ints_[n + 1 + i] = static_cast<int32_t>(in_.Int32());
          }
          ints_[n] = 0;
          ints_[2 * n + 1] = 0;
        }
        if (!Need(ODLF_EXTERNAL_HINTS_SIZE)) break;
        ExternalHints hints{0, 0};
        in_.Bytes(&hints, ODLF_EXTERNAL_HINTS_SIZE);
        ColorantRemap remap{hasRemap ? ints_.data() : nullptr, hasRemap ? ints_.data() + n + 1 : nullptr};
        c->ObjectExternal(text.c_str(), hasBox ? box : nullptr, logical, physical, hasRemap ? &remap : nullptr, &hints);
        break;
      }
      case ODLF_ENDOBJECTEXTERNAL:
        c->EndObjectExternal();
        break;
      case ODLF_FLUSHOBJECT: {
        const auto kind = static_cast<int32_t>(in_.Int32());
        const uint32_t id = in_.Int32();
        // Checked before the reuse test, so a damaged kind is noticed even when the flush would be
        // ignored.
        if (kind != ODL_OBJ_LINEART && kind != ODL_OBJ_IMAGE) {
          Corrupt(__LINE__);
          break;
        }
        if (IsTop() && fo_.idReuse) break;
        auto& map = kind == ODL_OBJ_LINEART ? record_->lines : record_->images;
        auto it = map.find(id);
        // An unknown id is no error here, unlike for halftones and procs: an object the component
        // refused, or gave no id for, was never recorded.
        if (it != map.end()) {
          c->FlushObject(kind, it->second);
          map.erase(it);
        }
        break;
      }
      case ODLF_MOVETO: {
        const double x = in_.Real(), y = in_.Real();
        c->Moveto(x, y);
        break;
      }
      case ODLF_RMOVETO: {
        const double x = in_.Real(), y = in_.Real();
        c->RMoveto(x, y);
        break;
      }
      case ODLF_LINETO: {
        const double x = in_.Real(), y = in_.Real();
        c->Lineto(x, y);
        break;
      }
      case ODLF_RLINETO: {
        const double x = in_.Real(), y = in_.Real();
        c->RLineto(x, y);
        break;
      }
      case ODLF_CURVETO:
      case ODLF_RCURVETO: {
        double p[6];
        in_.Bytes(p, 48);
        if (token == ODLF_CURVETO)
          c->Curveto(p[0], p[1], p[2], p[3], p[4], p[5]);
        else
          c->RCurveto(p[0], p[1], p[2], p[3], p[4], p[5]);
        break;
      }
      case ODLF_CLOSEPATH:
        c->ClosePath();
        break;
      case ODLF_SETSTROKEWIDTH:
        c->SetStrokeWidth(in_.Real());
        break;
      case ODLF_SETSTROKEPARAMS: {
        const auto cap = static_cast<int32_t>(in_.Int32());
        const auto join = static_cast<int32_t>(in_.Int32());
        c->SetStrokeParams(cap, join, in_.Real());
        break;
      }
      case ODLF_SETDASH: {
        if (!Need(4)) break;
        const uint32_t n = in_.Int32();
        // n dash lengths and the phase, each 8 bytes: three lengths need 32.
        if (!NeedCount(uint64_t(n) * 8 + 8)) break;
        reals_.resize(uint64_t(n) + 1);
        in_.Bytes(reals_.data(), int64_t(n) * 8);
        const double phase = in_.Real();
        // An empty pattern is passed as a null pointer with count 0.
        c->SetDash(n, n ? reals_.data() : nullptr, phase);
        break;
      }
      case ODLF_SETSAC: {
        const double v = in_.Real();
        c->SetSAC(v, static_cast<int32_t>(in_.Int32()));
        break;
      }
      case ODLF_SETFLATNESS:
        c->SetFlatness(in_.Real());
        break;
      case ODLF_STROKEPATH:
        c->StrokePath();
        break;
      case ODLF_RENDER:
        c->Render(static_cast<int32_t>(in_.Int32()));
        break;
      case ODLF_SETTAG: {
        if (!Need(4)) break;
        const auto type = static_cast<int32_t>(in_.Int32());
        if (ReadString(text, kStringKeep)) c->SetTag(type, text.c_str());
        break;
      }
      case ODLF_EOCLIP:
        c->EOClip();
        break;
      case ODLF_NZWCLIP:
        c->NZWClip();
        break;
      case ODLF_POPCLIP:
        c->PopClip();
        break;
      default:
        if (HandleUnknownToken(token))
          Stop(__LINE__, ODL_LEVEL_LIMIT, "ODLFTOK", "Unknown ODL token: %d", static_cast<int>(token));
    }
  }
  --replayDepth_;
}

// Objects.

void ODLP_TFetch::ReplayLineart() {
  // The sign of the number chooses the form. 0 is line art used once, a negative one defines an
  // object and is followed by its path, and a positive one refers to an object defined earlier.
  // Only the first two carry a path, and with it an end offset.
  if (!Need(4)) return;
  const auto i = static_cast<int32_t>(in_.Int32());
  int64_t end = 0;
  if (i <= 0) {
    if (!Need(4)) return;
    end = in_.Int32();
  }
  // Two reals for the origin and the hints flag: 8 + 8 + 1.
  if (!Need(17)) return;
  const double x = in_.Real(), y = in_.Real();
  const bool hasHints = in_.Byte() == 1;
  LineartHints hints{};
  if (hasHints) {
    if (!in_.Has(ODLF_LINEART_HINTS_SIZE)) {
      Corrupt(__LINE__);
      return;
    }
    uint8_t raw[ODLF_LINEART_HINTS_SIZE];
    in_.Bytes(raw, sizeof raw);
    std::memcpy(hints.box, raw, 32);
    std::memcpy(&hints.length, raw + 32, 4);
    std::memcpy(&hints.consume, raw + 36, 4);
    std::memcpy(&hints.reuse, raw + 40, 4);
    std::memcpy(&hints.boxPresent, raw + 44, 4);
    std::memcpy(&hints.vector, raw + 48, 4);
  }
  LineartHints* h = hasHints ? &hints : nullptr;
  ODL_TBase* c = current_;
  if (i == 0) {
    // A negative answer is a refusal: the path is skipped and the operator after it dropped.
    // Otherwise the path follows in the stream, and the calling Replay sends it as ordinary
    // tokens.
    const int32_t r = c->ObjectLineart(0, x, y, h);
    if (r < 0) {
      if (SeekEnd(end)) dropRender_ = true;
    } else if (r > 0) {
      // Nothing in the stream can refer to number 0, so an id the component gave is released at
      // once.
      c->FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(r));
    }
    return;
  }
  // Negated in 64 bits, because the smallest 32-bit value has no positive counterpart: -2147483648
  // becomes 2147483648.
  const uint32_t k = i < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(i)) : static_cast<uint32_t>(i);
  // The reader stands just behind the head, where the path begins. That is the place a later
  // reference replays from.
  if (i < 0) linePositions_.Set(k, in_.Position());
  auto found = record_->lines.find(k);
  // The component knows the object, so its own id is sent and an in-line path is passed over. The
  // painting operator that follows is still replayed.
  if (found != record_->lines.end()) {
    c->ObjectLineart(found->second, x, y, h);
    if (i < 0) SeekEnd(end);
    return;
  }
  int64_t definition = -1;
  if (i > 0) {
    // Needed although the component has no id for the object: the path may have been defined while
    // another component was current.
    definition = linePositions_.Get(k);
    if (definition < 0) {
      // A reference to an object the input never defined.
      Corrupt(__LINE__);
      return;
    }
  }
  const int32_t r = c->ObjectLineart(0, x, y, h);
  // For a reference there is no path at this place to skip, only the operator to drop.
  if (r < 0) {
    if (i < 0 && !SeekEnd(end)) return;
    dropRender_ = true;
    return;
  }
  // With answer 0 nothing is recorded, so the next reference offers the object and replays its
  // path again.
  if (r > 0) record_->lines[k] = static_cast<uint32_t>(r);
  if (i > 0) {
    // The definition's path is replayed from where it lies; a definition that refers to itself
    // while it is replayed is refused.
    if (std::find(replaying_.begin(), replaying_.end(), k) != replaying_.end()) {
      Corrupt(__LINE__);
      return;
    }
    // The place behind the reference, where reading resumes once the path has been replayed.
    const int64_t back = in_.Position();
    if (definition > in_.End() || !in_.Seek(definition)) {
      Corrupt(__LINE__);
      return;
    }
    replaying_.push_back(k);
    const bool wasDrop = dropRender_;
    // The nested replay starts with a path token, so a pending drop must not reach it; the old
    // value is put back afterwards.
    dropRender_ = false;
    // Ends at the definition's own end token, so the tokens behind the definition are not replayed
    // again.
    Replay(ODLF_DEFEND);
    dropRender_ = wasDrop;
    replaying_.pop_back();
    // Skipped after a stop, since nothing more is read then.
    if (!stopped_ && !in_.Seek(back)) Corrupt(__LINE__);
  }
}

// Image data lies in blocks, each with a 32-bit length before it. The blocks must add up to size
// exactly: one that reaches beyond it, or beyond the stream, is corrupt. False means the replay
// has been stopped.
bool ODLP_TFetch::SendImageData(int64_t size) {
  int64_t sent = 0;
  while (sent < size) {
    if (!Need(4)) return false;
    const uint32_t length = in_.Int32();
    if (length > size - sent || !in_.Has(length)) {
      Corrupt(__LINE__);
      return false;
    }
    if (data_.size() < length) {
      // Grows to the next multiple of 4096 above the length, so a few slightly larger blocks do
      // not each reallocate: 5000 bytes give 8192. The buffer is kept for later blocks.
      const size_t grown = (static_cast<size_t>(length) / 4096 + 1) * 4096;
      try {
        data_.resize(grown);
      } catch (const std::bad_alloc&) {
        Stop(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Out of memory.");
        return false;
      }
    }
    in_.Bytes(data_.data(), length);
    current_->Binary(length, data_.data());
    sent += length;
  }
  return true;
}

// Reads the image's head, then offers the image to the component until it accepts or refuses, and
// sends the data in the accepted case. The number's sign works as in ReplayLineart: 0 for single
// use, negative for a definition, positive for a reference whose data lies elsewhere.
void ODLP_TFetch::ReplayImage() {
  if (!Need(5)) return;
  const bool full = in_.Byte() == 1;
  const auto i = static_cast<int32_t>(in_.Int32());
  int64_t end = 0;
  if (i <= 0) {
    if (!Need(4)) return;
    end = in_.Int32();
  }
  std::string name;
  if (full && !ReadString(name, kStringKeep)) return;
  // The image type, six reals of the matrix and the number of planes.
  if (!Need(4 + 48 + 4)) return;
  const auto type = static_cast<int32_t>(in_.Int32());
  double m[6];
  in_.Bytes(m, 48);
  const uint32_t planes = in_.Int32();
  if (!in_.Has(ODLF_OFFERED_MODE_SIZE)) {
    Corrupt(__LINE__);
    return;
  }
  uint8_t raw[ODLF_OFFERED_MODE_SIZE];
  in_.Bytes(raw, sizeof raw);
  OfferedDataMode offered{};
  std::memcpy(&offered.rows, raw, 4);
  std::memcpy(&offered.columns, raw + 4, 4);
  std::memcpy(&offered.bitsPerSample, raw + 8, 4);
  std::memcpy(&offered.alpha, raw + 12, 4);
  std::memcpy(&offered.organisation, raw + 16, 4);
  std::memcpy(&offered.dataType, raw + 20, 4);
  // An alpha plane has no colour index: four planes with alpha carry three indices. Without planes
  // nothing is subtracted, so the count cannot wrap.
  const uint32_t k = offered.alpha != ODL_ALPHA_NONE && planes > 0 ? planes - 1 : planes;
  if (!NeedCount(uint64_t(k) * 4)) return;
  // Local to this call, like the names below: the offered mode and the hints point into these
  // vectors, which stay unchanged while the component is asked.
  std::vector<uint32_t> colorIndex(k + 1u, 0);
  in_.Bytes(colorIndex.data(), int64_t(k) * 4);
  offered.colorIndex = colorIndex.data();
  ImageHints hints{};
  bool hasHints = false;
  std::string master;
  std::vector<std::string> planeNames;
  std::vector<const char*> planePointers;
  if (full) {
    if (!Need(1)) return;
    hasHints = in_.Byte() == 1;
    if (hasHints) {
      if (!Need(20)) return;
      hints.originalWidth = in_.Real();
      hints.originalHeight = in_.Real();
      hints.reuse = static_cast<int32_t>(in_.Int32());
      if (!ReadString(master, kStringKeep) || !Need(1)) return;
      // An empty name in the stream stands for no name, and the component sees null.
      hints.masterFile = master.empty() ? nullptr : master.c_str();
      if (in_.Byte() == 1) {
        if (!NeedCount(uint64_t(planes) * 2)) return;
        planeNames.resize(planes);
        for (uint32_t p = 0; p < planes; ++p)
          if (!ReadString(planeNames[p], kStringKeep)) return;
        // The additional slot stays null and ends the list.
        planePointers.resize(planes + 1u, nullptr);
        for (uint32_t p = 0; p < planes; ++p)
          planePointers[p] = planeNames[p].empty() ? nullptr : planeNames[p].c_str();
        hints.planeFiles = planePointers.data();
      }
    }
  }
  // The data size in 64 bits (no product of the 32-bit fields can wrap); data that cannot be in
  // the stream is refused before anything is offered.
  const unsigned __int128 bits = offered.bitsPerSample, columns = offered.columns, rows = offered.rows;
  // Rows are padded to whole bytes, so the layout matters. With 100 columns, 10 rows, 3 planes and
  // 1 bit, interleaved rows take 38 bytes, 380 in all; separate planes take 13 bytes a row, 390 in
  // all.
  const unsigned __int128 size128 = offered.organisation == ODL_PIXEL_INTERLEAVED
                                        ? ((bits * columns * planes + 7) / 8) * rows
                                        : ((bits * columns + 7) / 8) * rows * planes;
  if (size128 > static_cast<unsigned __int128>(INT64_MAX)) {
    Corrupt(__LINE__);
    return;
  }
  const auto size = static_cast<int64_t>(size128);
  // A reference is left out, because its data does not follow here; SendImageData checks those
  // blocks as it reads them.
  if (i <= 0 && size > in_.Left()) {
    Corrupt(__LINE__);
    return;
  }
  const char* imageName = name.empty() ? nullptr : name.c_str();
  const ImageHints* h = hasHints ? &hints : nullptr;
  ODL_TBase* c = current_;
  const uint32_t key = i < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(i)) : static_cast<uint32_t>(i);
  // Recorded behind the head, at the first data block, and before the lookup, so that other
  // components can find the data even when this one has the image already.
  if (i < 0) imagePositions_.Set(key, in_.Position());
  if (i != 0) {
    auto found = record_->images.find(key);
    if (found != record_->images.end()) {
      // The component has the data under its own id, so there is no mode to negotiate and nothing
      // to send.
      c->ObjectImage(found->second, imageName, type, m, planes, 0, 0, &offered, nullptr, h);
      if (i < 0) SeekEnd(end);
      return;
    }
  }
  int64_t dataAt = in_.Position();
  if (i > 0) {
    // A negative position means the input has not defined this image so far.
    dataAt = imagePositions_.Get(key);
    if (dataAt < 0) {
      Corrupt(__LINE__);
      return;
    }
  }
  // Each further instance starts from here. For an in-line image it is the data itself, for a
  // reference the next token.
  const int64_t offersAt = in_.Position();
  for (uint32_t instance = 0;; ++instance) {
    // The component decides how often it asks, so both loops have a limit. Here the image is given
    // up, and in-line data is passed over so that the replay can go on.
    if (instance >= kInstanceMax) {
      Message(__LINE__, ODL_LEVEL_ERROR, "2MNRQSTS", "Too many image instances (image <%s>)",
              imageName ? imageName : "Unknown");
      if (i <= 0) SeekEnd(end);
      return;
    }
    int32_t answer = ODL_RefuseImage;
    RequestedDataMode requested{};
    for (uint32_t request = 0;; ++request) {
      if (request >= kRequestMax) {
        Message(__LINE__, ODL_LEVEL_ERROR, "2MNRQSTS", "Too many image requests (image <%s>)",
                imageName ? imageName : "Unknown");
        // Too many requests count as a refusal, which leads to the ordinary way out below.
        answer = ODL_RefuseImage;
        break;
      }
      // Every request starts from a default mode derived from the offer, so nothing the component
      // wrote in the previous round remains.
      requested = ODL_DefaultRequestedMode(offered);
      answer = c->ObjectImage(0, imageName, type, m, planes, request, instance, &offered, &requested, h);
      // 0 or more accepts and the refusal code ends the talk; any other negative answer asks again
      // with the next request number.
      if (answer >= 0 || answer == ODL_RefuseImage) break;
    }
    if (answer >= 0) {
      // Matters for a reference, which must return behind itself after reading data elsewhere.
      // In-line data is read where it lies and leaves the reader behind it.
      const int64_t back = in_.Position();
      if (!in_.Seek(dataAt) || !SendImageData(size)) {
        if (!stopped_) Corrupt(__LINE__);
        return;
      }
      c->EndObjectImage();
      // No later record can name image 0, so its id is released once the data is complete.
      if (i == 0 && answer > 0) c->FlushObject(ODL_OBJ_IMAGE, static_cast<uint32_t>(answer));
      // Recorded only after the data was sent, so an image broken off halfway is never reused.
      if (i != 0 && answer > 0) record_->images[key] = static_cast<uint32_t>(answer);
      if (i > 0 && !in_.Seek(back)) {
        Corrupt(__LINE__);
        return;
      }
    }
    // The component may want the same image once more, for instance in another mode, whether or
    // not it took this one.
    if (requested.anotherInstance) {
      if (!in_.Seek(offersAt)) {
        Corrupt(__LINE__);
        return;
      }
      continue;
    }
    // Refused in-line data is still ahead and is skipped; after an accepted image the reader is
    // already past it.
    if (answer < 0 && i <= 0) SeekEnd(end);
    return;
  }
}
