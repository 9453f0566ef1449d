// ODL_TStore: records the stream it receives as ODLF records and keeps the base's state.
#include "odl/odlstore_baseclass.h"

#include <cstddef>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "odl/odl_keys.h"
#include "odl/zrm_shading.h"
#include "vuro/broadcaster.h"
#include "vuro/idregistry_baseclass.h"
#include "vuro/pagedevice_baseclass.h"
#include "vuro/stream_memclass.h"
#include "vuro/stream_pipeclass.h"

namespace {

// The end offset of a definition and every other stream position fit 31 bits.
int32_t Position(VURO_Object* stream) { return VURO_StTell(stream); }

// The most samples a screen definition holds (the base refuses more).
constexpr uint64_t kScreenSamplesMax = uint64_t(1) << 26;

using StoreOptionRecord = ODL_TStore::StoreOptions;
// The offsets and sizes describe the fields of StoreOptions, so a change of a field's type there
// needs the same change in its row here. The row with the null name closes the table, as
// VURO_SetTypedField is given no count.
const VURO_Option kOptions[] = {
    {"STREAM", kVURO_Object, 0, offsetof(StoreOptionRecord, stream), 8, 0, 0, 0},
    {"FILE", kVURO_StringCopy, 0, offsetof(StoreOptionRecord, file), 256, 0, 0, 255},
    {"PAGEDEVICE", kVURO_Object, 0, offsetof(StoreOptionRecord, pageDevice), 8, 0, 0, 0},
    {"NOJOBSTRUCTURE", kVURO_Boolean, 0, offsetof(StoreOptionRecord, noJobStructure), 4, 0, 0, 1},
    {"ALLIMAGEPARAMS", kVURO_Boolean, 0, offsetof(StoreOptionRecord, allImageParams), 4, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
}  // namespace

// Writes the record when recording, then runs the base behaviour with recording suspended, so
// that what the base calls on the store itself is not written a second time.
#define RECORD(write, base)                      \
  do {                                           \
    if (rec_ == kRecording) {                    \
      write;                                     \
      rec_ = kSuspended;                         \
      base;                                      \
      if (rec_ == kSuspended) rec_ = kRecording; \
    } else {                                     \
      base;                                      \
    }                                            \
  } while (0)
// Runs the base behaviour without writing a record of its own. The state goes back to kRecording
// only if it is still kSuspended, so a stop or close that happens inside the base call stays in
// force. In a nested use the inner one finds kSuspended, leaves it alone, and the outer one
// restores it.
#define SUSPENDED(base)                               \
  do {                                                \
    const bool was = rec_ == kRecording;              \
    if (was) rec_ = kSuspended;                       \
    base;                                             \
    if (was && rec_ == kSuspended) rec_ = kRecording; \
  } while (0)

ODL_TStore::ODL_TStore(ODL_TEnvironment* env) : ODL_TBase(env) {
  // Brings the store to kClosed, with no output attached, before the first option is set.
  ODL_TStore::Reset();
  const int32_t all = 4095;
  // REGISTER_CC has no row in kOptions, so it goes straight to the base.
  ODL_TBase::Option("REGISTER_CC", &all, ODL_TYPE_INT);
}

// Reset frees the identifier groups, the pipe and an owned file. It writes no ODLF_END record:
// that comes from DeinstallStream, which JobStructure calls at the end of the job.
ODL_TStore::~ODL_TStore() { ODL_TStore::Reset(); }

const char* ODL_TStore::ClassName() const { return "ODL_TStore"; }
const char* ODL_TStore::Version() const { return "3.2"; }

// Gives the reserved identifier groups back to the registry. A negative group marks a block
// without a reservation. Both blocks are emptied even when there is no registry, so no identifier
// of a past job is handed out again.
void ODL_TStore::ReleaseBlocks() {
  auto* registry = env_ ? static_cast<VURO_Object*>(env_->Get(ODL_ENTRY_IDREGISTRY)) : nullptr;
  if (registry) {
    if (lineBlock_.group >= 0) VURO_IdFreeGroup(registry, ODL_OBJ_LINEART, lineBlock_.group);
    if (imageBlock_.group >= 0) VURO_IdFreeGroup(registry, ODL_OBJ_IMAGE, imageBlock_.group);
  }
  lineBlock_ = IdBlock();
  imageBlock_ = IdBlock();
}

void ODL_TStore::Reset() {
  ReleaseBlocks();
  // The pipe is connected to file_, so it is disconnected and destructed before the file below it.
  if (out_) {
    VURO_PiDisconnect(out_);
    VURO_Destruct(out_);
    out_ = nullptr;
  }
  // A stream lent through the STREAM option is only forgotten here; one created by OpenOutput is
  // destructed.
  if (file_ && ownsFile_) VURO_Destruct(file_);
  file_ = nullptr;
  ownsFile_ = false;
  w_.Attach(nullptr);
  rec_ = kClosed;
  pendingEnd_ = 0;
  procCounter_ = 0;
  imageSize_ = imageWritten_ = 0;
  ODL_TBase::Reset();
}

// Tries the name against kOptions on a copy of the options and commits the copy only on results 0
// and 2. Result 1 hands the option to the base unchanged, and with another result so_ keeps its
// old values.
void ODL_TStore::Option(const char* name, const void* value, int32_t type) {
  if (!name) return;
  StoreOptionRecord o;
  std::memcpy(&o, &so_, sizeof o);
  const int result = VURO_SetTypedField(ClassName(), kOptions, &o, name, value,
                                        type == ODL_TYPE_TEXT ? ODL_TYPE_TEXT2 : type);  // a lent text is copied
  if (result == 1) {
    ODL_TBase::Option(name, value, type);
    return;
  }
  if (result == 0 || result == 2) std::memcpy(&so_, &o, sizeof o);
}

// Prefers the device already in use, then the one from the PAGEDEVICE option, then the base's. If
// the listener cannot be registered, pageDevice_ stays unset and null is returned, so the next
// call tries again.
VURO_Object* ODL_TStore::GetPageDevice() {
  if (pageDevice_) return pageDevice_;
  if (!so_.pageDevice) return ODL_TBase::GetPageDevice();
  if (VURO_AddCListener(so_.pageDevice, this, ListenThunk) != 0) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "NOINIT", "PageDevice initialisation failed");
    return nullptr;
  }
  pageDevice_ = so_.pageDevice;
  // The device came in as an option and belongs to whoever set it, so the store must not count it
  // as its own.
  ownsPageDevice_ = false;
  return pageDevice_;
}

// Turns the C callback into a method call; user must be the store that was passed when the
// callback was registered.
int32_t ODL_TStore::PageDeviceThunk(void* user, VURO_Object* sender, int32_t event, void* data) {
  return static_cast<ODL_TStore*>(user)->ListenPageDevice(sender, static_cast<uint32_t>(event), data);
}

// Page-device settings reach the store through the base's Listen, as for any consumer; this
// handler records them for a user that registers it (PageDeviceThunk).
int32_t ODL_TStore::ListenPageDevice(void* sender, uint32_t event, void* data) {
  if (rec_ == kRecording) {
    if (event == ODL_EVENT_PSET) {
      auto* dict = static_cast<VURO_Object*>(data);
      if (dict) {
        w_.Byte(ODLF_PAGEDEVICE);
        // PutObject writes the class name followed by the object's data, or nothing at all when it
        // fails. In the failing case the class name alone is put after the tag.
        if (!PutObject(dict)) VURO_WriteClassName(dict, out_);
      } else {
        w_.Byte(ODLF_PAGEDEVICE_CLEARED);
      }
    } else if (event == ODL_EVENT_STOP) {
      // From here the tests for kRecording fail, so no more records are written, and SUSPENDED
      // below does not switch recording back on.
      rec_ = kStopped;
    }
  }
  int32_t result = 0;
  SUSPENDED(result = ODL_TBase::Listen(sender, event, data));
  if (event == ODL_EVENT_PSET) {
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    // The kept matrix goes back to identity after each page-device setting, whether or not a
    // record was written and whatever the base returned.
    BaseSetMatrix(identity);
  }
  return result;
}

// Stream steps.

int32_t ODL_TStore::OpenOutput() {
  // A stream given by the caller wins over the FILE option and stays the caller's property. Its
  // own name is kept; the default is set only when it has none.
  if (so_.stream) {
    file_ = so_.stream;
    ownsFile_ = false;
    const char* name = VURO_StGetName(file_);
    if (!name || !*name) {
      Message(__LINE__, ODL_LEVEL_WARNING, "DEFOUT", "using default output name 'outfile.odl'");
      VURO_StSetName(file_, "outfile.odl");
    }
    return 0;
  }
  file_ = VURO_New(VURO_StreamCLibClass());
  if (!file_) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "NOMEM", "Out of memory");
    return 0;
  }
  // Marks the new file stream for destruction by ReleaseOutput or Reset.
  ownsFile_ = true;
  if (!so_.file[0]) {
    Message(__LINE__, ODL_LEVEL_WARNING, "DEFOUT", "using default output name 'outfile.odl'");
    VURO_StSetName(file_, "outfile.odl");
  } else {
    VURO_StSetName(file_, so_.file);
  }
  return 0;
}

// Lets go of the output stream, destructing it only if OpenOutput created it. The pipe must be
// disconnected first, as DeinstallStream does.
void ODL_TStore::ReleaseOutput() {
  if (file_ && ownsFile_) VURO_Destruct(file_);
  file_ = nullptr;
  ownsFile_ = false;
}

// Layout: 'P' and '1' at offsets 0 and 1, the version at 2, two zero bytes at 4, the byte-order
// mark at 6. Both numbers are copied in the machine's own byte order, which is what lets the mark
// show that order to a reader.
void ODL_TStore::WriteHeader() {
  const uint16_t version = ODLF_VERSION, order = ODLF_BYTE_ORDER;
  uint8_t header[ODLF_HEADER_SIZE] = {'P', '1', 0, 0, 0, 0, 0, 0};
  std::memcpy(header + 2, &version, 2);
  std::memcpy(header + 6, &order, 2);
  w_.Bytes(header, ODLF_HEADER_SIZE);
}

// Opens the output, puts a control pipe in front of it and starts recording, then reserves the
// identifier blocks. JobStructure calls this when a job begins and the store is closed; a nonzero
// result makes it report NOINSTALL.
int32_t ODL_TStore::InstallStream() {
  if (const int32_t r = OpenOutput()) return r;
  VURO_Object* pipe = VURO_New(VURO_StreamControlPipeClass());
  if (!pipe) return -5;
  // The file stays the store's responsibility: ReleaseOutput decides by ownsFile_ whether to
  // destruct it.
  VURO_PiTransferOwnership(pipe, 0);
  VURO_CpOption(pipe, "CONTROLLER", env_ ? env_->Get(ODL_ENTRY_CONTROLLER) : nullptr, kVURO_Object);
  if (const int32_t r = VURO_PiConnect(pipe, file_)) {
    VURO_Destruct(pipe);
    ReleaseOutput();
    return r;
  }
  out_ = pipe;
  // The writer must be attached and the stream open before WriteHeader runs, because the header
  // has to be the first thing in the file and goes out through w_.
  w_.Attach(out_);
  VURO_StOpenWrite(out_);
  rec_ = kRecording;
  WriteHeader();
  auto* registry = env_ ? static_cast<VURO_Object*>(env_->Get(ODL_ENTRY_IDREGISTRY)) : nullptr;
  // Without a registry both blocks stay empty, so new definitions get identifier 0.
  if (!registry) return -2;
  // A failed reservation leaves its block empty: no identifier is handed out from it.
  for (auto [block, kind] : {std::pair{&lineBlock_, int32_t(ODL_OBJ_LINEART)}, {&imageBlock_, ODL_OBJ_IMAGE}}) {
    const int32_t group = VURO_IdNewGroup(registry, kind);
    if (group < 0) {
      // Definitions then carry identifier 0: drawn, but never referred to.
      *block = IdBlock();
      Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "No identifier block for %s objects",
              kind == ODL_OBJ_LINEART ? "lineart" : "image");
      continue;
    }
    block->group = group;
    // The group number is itself the first identifier. With group 131072 the block hands out
    // 131072, 131073 and so on, and stops before 131072 + ODLF_CHUNK_MAX.
    block->next = static_cast<uint32_t>(group);
    block->limit = static_cast<uint32_t>(group) + ODLF_CHUNK_MAX;
  }
  return 0;
}

// Ends the file and takes down what InstallStream built, in reverse: end record, close, pipe,
// file, identifier blocks. Without an open output it does nothing and reports success. ODLF_END is
// written only if recording was still on, so a stopped stream gets none.
int32_t ODL_TStore::DeinstallStream() {
  if (!out_) return 0;
  if (rec_ == kRecording) w_.Byte(ODLF_END);
  if (rec_ != kClosed) {
    // Set before the close, so that calls reaching the store while the stream closes cannot add
    // records after ODLF_END.
    rec_ = kStopped;
    VURO_StClose(out_);
    rec_ = kClosed;
  }
  VURO_PiDisconnect(out_);
  VURO_Destruct(out_);
  out_ = nullptr;
  w_.Attach(nullptr);
  ReleaseOutput();
  ReleaseBlocks();
  pendingEnd_ = 0;
  return 0;
}

// Values.

bool ODL_TStore::PutObject(VURO_Object* object) {
  // The object goes to memory first: a save that fails half-way leaves nothing in the file.
  VURO_Object* mem = VURO_New(VURO_StreamMemClass());
  // The class name comes first because a reader needs it to know what kind of object to load. The
  // steps stop at the first failure, and the final state check catches write errors the single
  // calls did not report.
  bool ok = mem && VURO_StOpenWrite(mem) == 0 && VURO_WriteClassName(object, mem) == 0 &&
            VURO_SaveToStream(object, mem, 0) == 0 && VURO_StState(mem) == 0;
  if (ok) {
    // The size has to be read while the stream is still open for writing, as its position is then
    // the number of bytes saved.
    const int32_t size = VURO_StTell(mem);
    VURO_StClose(mem);
    ok = VURO_StOpenRead(mem) == 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(size > 0 ? size : 0));
    if (ok && size > 0) ok = VURO_StRead(mem, bytes.data(), size) == size;
    if (ok) w_.Bytes(bytes.data(), size);
  }
  // Reached on success and failure alike. On failure the output is untouched, which the callers
  // count on when they write a substitute.
  if (mem) VURO_Destruct(mem);
  return ok;
}

// Writes one tag byte and then the value in the form that tag implies. A null number becomes 0.
// Tag 0 means no value and has nothing after it, so the record stays readable for types that
// cannot be stored.
void ODL_TStore::PutTyped(const void* value, int32_t type) {
  switch (type) {
    case ODL_TYPE_INT:
      w_.Byte(1);
      w_.Int32(value ? static_cast<uint32_t>(*static_cast<const int32_t*>(value)) : 0);
      return;
    case ODL_TYPE_REAL:
      w_.Byte(2);
      w_.Real(value ? *static_cast<const double*>(value) : 0);
      return;
    case ODL_TYPE_TEXT:
    case ODL_TYPE_TEXT2:
      w_.Byte(static_cast<uint32_t>(type));
      // A text that is too long is still written, cut to the limit, so the record is complete and
      // only a message tells of the loss.
      if (!w_.String(static_cast<const char*>(value)))
        Message(__LINE__, ODL_LEVEL_ERROR, "TXTLEN", "Text value cut to 65535 bytes");
      return;
    case ODL_TYPE_OBJECT:
    case ODL_TYPE_OBJECT_GIVEN: {
      auto* object = const_cast<VURO_Object*>(static_cast<const VURO_Object*>(value));
      char name[kVURO_TypeBuffer] = {};
      if (object) VURO_IsOfType(object, name);
      // PutObject writes nothing when the object cannot be saved: the value becomes none.
      const int32_t at = Position(out_);
      // The tag goes out before it is known whether the object can be saved. If it cannot, the
      // position returns to the tag and 0 replaces it: with the tag at offset 500, the failed save
      // leaves the position at 501, the seek goes to 500, and the next record starts at 501 again.
      w_.Byte(static_cast<uint32_t>(type));
      if (!object || !PutObject(object)) {
        Message(__LINE__, ODL_LEVEL_ERROR, "NODOVUDIOBJECTVAL",
                "Invalid DOVUDI object: cannot store DOVUDI objects of class %s", name);
        if (VURO_StSeek(out_, at, 0) == 0) w_.Byte(0);
      }
      return;
    }
    case ODL_TYPE_BOOLEAN:
      w_.Byte(9);
      // The value is read as a 32-bit integer, and any nonzero number is stored as 1.
      w_.Byte(value && *static_cast<const int32_t*>(value) ? 1 : 0);
      return;
    case ODL_TYPE_MEMORY:
    case ODL_TYPE_MEMORY_GIVEN:
      Message(__LINE__, ODL_LEVEL_ERROR, "NOPTRVAL", "Invalid type: cannot store pointer values");
      w_.Byte(0);
      return;
    default:
      w_.Byte(0);
  }
}

// Job brackets.

void ODL_TStore::JobInfo(const char* key, void* value, int32_t type) {
  // Pointer values go to the base without a record. JobStructure has no such test: there PutTyped
  // writes tag 0 and reports NOPTRVAL.
  if (type == ODL_TYPE_MEMORY || type == ODL_TYPE_MEMORY_GIVEN) {
    SUSPENDED(ODL_TBase::JobInfo(key, value, type));
    return;
  }
  RECORD((w_.Byte(ODLF_JOBINFO), w_.String(key), PutTyped(value, type)), ODL_TBase::JobInfo(key, value, type));
}

void ODL_TStore::JobStructure(const char* name, void* value, int32_t type) {
  const bool begin = name && std::strcmp(name, ODL_BEGINJOB) == 0;
  // The output is opened before the record below is written, so the BeginJob call is itself the
  // first record after the header. A BeginJob that arrives while the store is not closed opens
  // nothing.
  if (begin && rec_ == kClosed && InstallStream() != 0)
    Message(__LINE__, ODL_LEVEL_LIMIT, "NOINSTALL", "BeginJob: unable to install stream");
  // NOJOBSTRUCTURE leaves out only these records. The stream is still opened at the start of the
  // job and closed at its end.
  if (rec_ == kRecording && !so_.noJobStructure) {
    w_.Byte(ODLF_JOBSTRUCTURE);
    w_.String(name);
    PutTyped(value, type);
  }
  SUSPENDED(ODL_TBase::JobStructure(name, value, type));
  // Each page starts with the identity matrix, set after the base has handled the call.
  if (name && std::strcmp(name, ODL_BEGINPAGE) == 0) {
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    BaseSetMatrix(identity);
  }
  // Comes last, so the EndJob record is already in the file and the base has finished with the job
  // before the output goes away. The state tested here is the one SUSPENDED restored.
  if (rec_ == kRecording && name && std::strcmp(name, ODL_ENDJOB) == 0 && DeinstallStream() != 0)
    Message(__LINE__, ODL_LEVEL_LIMIT, "NODEINSTALL", "EndJob: unable to deinstall stream");
}

// Matrices and the graphics state.

void ODL_TStore::Xfrm(const double m[6]) { RECORD((w_.Byte(ODLF_XFRM), w_.Matrix(m)), ODL_TBase::Xfrm(m)); }
// As in the other short setters, the record is one tag byte followed by the arguments in parameter
// order, and a reader must take them in that same order. The parentheses keep the comma-separated
// writes one macro argument.
void ODL_TStore::Translate(double tx, double ty) {
  RECORD((w_.Byte(ODLF_TRANSLATE), w_.Real(tx), w_.Real(ty)), ODL_TBase::Translate(tx, ty));
}
void ODL_TStore::Rotate(double angle) { RECORD((w_.Byte(ODLF_ROTATE), w_.Real(angle)), ODL_TBase::Rotate(angle)); }
void ODL_TStore::Scale(double sx, double sy) {
  RECORD((w_.Byte(ODLF_SCALE), w_.Real(sx), w_.Real(sy)), ODL_TBase::Scale(sx, sy));
}
void ODL_TStore::SetMatrix(const double m[6]) {
  RECORD((w_.Byte(ODLF_SETMATRIX), w_.Matrix(m)), ODL_TBase::SetMatrix(m));
}
void ODL_TStore::GstateSave() { RECORD(w_.Byte(ODLF_GSAVE), ODL_TBase::GstateSave()); }
void ODL_TStore::GstateRestore() { RECORD(w_.Byte(ODLF_GRESTORE), ODL_TBase::GstateRestore()); }

// Colorants, halftones and colours.

void ODL_TStore::DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* attributes) {
  RECORD(
      {
        w_.Byte(ODLF_DEFCOLORANT);
        w_.Int32(static_cast<uint32_t>(index));
        w_.String(kind);
        w_.String(name);
        w_.Byte(attributes ? 1 : 0);
        if (attributes) {
          // The fields are copied one by one into a zeroed buffer: opacity at offset 0, kind at 8.
          // That fixes the layout and keeps padding bytes of the struct out of the file.
          uint8_t raw[ODLF_COLORANT_ATTRIBUTES_SIZE] = {};
          std::memcpy(raw, &attributes->opacity, 8);
          std::memcpy(raw + 8, &attributes->kind, 4);
          w_.Bytes(raw, sizeof raw);
        }
      },
      ODL_TBase::DefColorant(index, kind, name, attributes));
}

// The count is found by walking names to its null entry, so {"A", "B", nullptr} gives 2 and then
// two pairs of name and value. When values is given it must have an entry for each name; without
// it zeros are written.
void ODL_TStore::DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                                       const double* values) {
  RECORD(
      {
        uint32_t n = 0;
        while (names && names[n]) ++n;
        w_.Byte(ODLF_DEFCOLORANTSIMULATION);
        w_.Int32(static_cast<uint32_t>(index));
        w_.String(simulation);
        w_.Int32(n);
        for (uint32_t i = 0; i < n; ++i) {
          w_.String(names[i]);
          w_.Real(values ? values[i] : 0);
        }
      },
      ODL_TBase::DefColorantSimulation(index, simulation, names, values));
}

void ODL_TStore::DefHalftone(int32_t index, uint32_t halftone) {
  RECORD((w_.Byte(ODLF_DEFHALFTONE), w_.Int32(static_cast<uint32_t>(index)), w_.Int32(halftone)),
         ODL_TBase::DefHalftone(index, halftone));
}

// Fills the end offset of a definition once its end is known, then returns to the end of the
// stream. With the tag at 100, the placeholder at 101 and the record ending at 140, it writes 140
// at 101 and seeks back to 140. The header occupies offset 0, so a placeholder of 0 can mean that
// there is none.
void ODL_TStore::PatchEnd(int32_t placeholder) {
  const int32_t here = Position(out_);
  if (placeholder <= 0 || here < 0) return;
  if (VURO_StSeek(out_, placeholder, 0) != 0) return;
  w_.Int32(static_cast<uint32_t>(here));
  // Without this seek the next record would overwrite what follows the placeholder.
  VURO_StSeek(out_, here, 0);
}

// RECORD does not fit here, because the record contains the identifier the base returns, so the
// base must run first. The state is tested before and after: a call that began suspended is not
// written, and neither is one during which the stream was stopped.
uint32_t ODL_TStore::GblDefScreen(const char* name, double frequency, double angle, const char* spot) {
  uint32_t id = 0;
  const bool recording = rec_ == kRecording;
  SUSPENDED(id = ODL_TBase::GblDefScreen(name, frequency, angle, spot));
  if (recording && rec_ == kRecording) {
    w_.Byte(ODLF_GBLDEFSCREEN);
    const int32_t at = Position(out_);
    w_.Int32(0);
    w_.Int32(id);
    w_.String(name);
    w_.Real(frequency);
    w_.Real(angle);
    PatchEnd(at);
  }
  return id;
}

uint32_t ODL_TStore::GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                                         const uint16_t* samples) {
  uint32_t id = 0;
  const bool recording = rec_ == kRecording;
  SUSPENDED(id = ODL_TBase::GblDefSampledScreen(frequency, angle, kind, width, height, samples));
  // A screen the base refused as too large (SYSLIMIT) is not written either.
  if (recording && rec_ == kRecording && uint64_t(width) * height <= kScreenSamplesMax) {
    w_.Byte(ODLF_GBLDEFSAMPLEDSCREEN);
    // The position of the placeholder is taken right after the tag and before the zero is written,
    // as PatchEnd needs its first byte.
    const int32_t at = Position(out_);
    w_.Int32(0);
    w_.Int32(id);
    w_.Real(frequency);
    w_.Real(angle);
    w_.Int32(static_cast<uint32_t>(kind));
    w_.Int32(width);
    w_.Int32(height);
    // Two bytes per sample, computed in 64 bits so that the product of two 32-bit sizes does not
    // wrap. A 4 by 4 screen takes 32 bytes; the limit above allows at most 134217728.
    const uint64_t bytes = uint64_t(width) * height * 2;
    if (samples) {
      w_.Bytes(samples, static_cast<int64_t>(bytes));
    } else {
      // Without samples the record still holds as many bytes as width and height announce, all
      // zero, because a reader works out the length from these two.
      for (uint64_t i = 0; i < bytes; ++i) w_.Byte(0);
    }
    PatchEnd(at);
  }
  return id;
}

uint32_t ODL_TStore::GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                                      const uint16_t* thresholds) {
  uint32_t id = 0;
  const bool recording = rec_ == kRecording;
  SUSPENDED(id = ODL_TBase::GblDefThresholds(width, height, width2, height2, thresholds));
  // The limit applies to both areas together. Their samples lie one after the other in thresholds:
  // 8 by 8 plus 4 by 2 is 72 samples, written as 144 bytes.
  if (recording && rec_ == kRecording && uint64_t(width) * height + uint64_t(width2) * height2 <= kScreenSamplesMax) {
    w_.Byte(ODLF_GBLDEFTHRESHOLDS);
    const int32_t at = Position(out_);
    w_.Int32(0);
    w_.Int32(id);
    w_.Int32(width);
    w_.Int32(height);
    w_.Int32(width2);
    w_.Int32(height2);
    const uint64_t bytes = (uint64_t(width) * height + uint64_t(width2) * height2) * 2;
    if (thresholds) {
      w_.Bytes(thresholds, static_cast<int64_t>(bytes));
    } else {
      for (uint64_t i = 0; i < bytes; ++i) w_.Byte(0);
    }
    PatchEnd(at);
  }
  return id;
}

void ODL_TStore::FlushHalftone(uint32_t halftone) {
  RECORD((w_.Byte(ODLF_FLUSHHALFTONE), w_.Int32(halftone)), ODL_TBase::FlushHalftone(halftone));
}
void ODL_TStore::SetScreenRegister(double x, double y, double angle) {
  RECORD((w_.Byte(ODLF_SETSCREENREGISTER), w_.Real(x), w_.Real(y), w_.Real(angle)),
         ODL_TBase::SetScreenRegister(x, y, angle));
}

namespace {
// Writes a count and then pairs of colorant and value. A 0 ends the colorant list, so 0 cannot
// name a colorant in it. {5, 7, 0} with {0.2, 0.8} becomes 2, 5, 0.2, 7, 0.8; a null list becomes
// just the count 0.
void PutColorList(ODLF_Writer& w, const int32_t* colorants, const double* values) {
  uint32_t n = 0;
  while (colorants && colorants[n]) ++n;
  w.Int32(n);
  for (uint32_t i = 0; i < n; ++i) {
    w.Int32(static_cast<uint32_t>(colorants[i]));
    w.Real(values ? values[i] : 0);
  }
}
}  // namespace

void ODL_TStore::DefColor(int32_t index, const int32_t* colorants, const double* values) {
  RECORD((w_.Byte(ODLF_DEFCOLOR), w_.Int32(static_cast<uint32_t>(index)), PutColorList(w_, colorants, values)),
         ODL_TBase::DefColor(index, colorants, values));
}
void ODL_TStore::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  RECORD((w_.Byte(ODLF_SETCOLOR), w_.Int32(static_cast<uint32_t>(number)), PutColorList(w_, colorants, values)),
         ODL_TBase::SetColor(number, colorants, values));
}
void ODL_TStore::SetIdxColor(int32_t number, int32_t index) {
  RECORD((w_.Byte(ODLF_SETIDXCOLOR), w_.Int32(static_cast<uint32_t>(number)), w_.Int32(static_cast<uint32_t>(index))),
         ODL_TBase::SetIdxColor(number, index));
}
void ODL_TStore::SetInten(int32_t number, double intensity) {
  RECORD((w_.Byte(ODLF_SETINTEN), w_.Int32(static_cast<uint32_t>(number)), w_.Real(intensity)),
         ODL_TBase::SetInten(number, intensity));
}
void ODL_TStore::SetProcColor(uint32_t proc) {
  RECORD((w_.Byte(ODLF_SETPROCCOLOR), w_.Int32(proc)), ODL_TBase::SetProcColor(proc));
}

void ODL_TStore::SetShadingColor(ZRMShading* shading, const double m[6]) {
  (void)m;
  Message(__LINE__, ODL_LEVEL_ERROR, "SETSHADINGCOLOR", "ODL_TStore::setshadingcolor() not implemented.");
  ZRM_ShadingRelease(shading);
}
int32_t ODL_TStore::ObjectShading(ZRMShading* shading) {
  Message(__LINE__, ODL_LEVEL_ERROR, "OBJECTSHADING", "ODL_TStore::objectshading() not implemented.");
  ZRM_ShadingRelease(shading);
  return 0;
}

// The record has one byte for the mode, so a value outside 0 to 255 does not fit; the base
// receives the full number.
void ODL_TStore::BlendMode(int32_t mode) {
  RECORD((w_.Byte(ODLF_BLENDMODE), w_.Byte(static_cast<uint32_t>(mode))), ODL_TBase::BlendMode(mode));
}
// The file holds 0 or 1, while the base is given the flag as it came.
void ODL_TStore::AIS(int32_t flag) { RECORD((w_.Byte(ODLF_AIS), w_.Byte(flag ? 1 : 0)), ODL_TBase::AIS(flag)); }
void ODL_TStore::SetSoftMask(const SoftMask* mask) {
  RECORD(
      {
        w_.Byte(ODLF_SETSOFTMASK);
        w_.Byte(mask ? 1 : 0);
        if (mask) {
          // Fixed layout, with the unused rest zero: type at 0, group at 4, the 32 background
          // bytes at 8, inverted at 40.
          uint8_t raw[ODLF_SOFTMASK_SIZE] = {};
          std::memcpy(raw, &mask->type, 4);
          std::memcpy(raw + 4, &mask->group, 4);
          std::memcpy(raw + 8, mask->background, 32);
          std::memcpy(raw + 40, &mask->inverted, 4);
          w_.Bytes(raw, sizeof raw);
        }
      },
      ODL_TBase::SetSoftMask(mask));
}
void ODL_TStore::ConstantAlpha(double alpha) {
  RECORD((w_.Byte(ODLF_CONSTANTALPHA), w_.Real(alpha)), ODL_TBase::ConstantAlpha(alpha));
}
void ODL_TStore::OverPrint(int32_t flag) {
  RECORD((w_.Byte(ODLF_OVERPRINT), w_.Byte(flag ? 1 : 0)), ODL_TBase::OverPrint(flag));
}

// Procs: the body is recorded inline, between the definition and its end.

uint32_t ODL_TStore::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  const bool recording = rec_ == kRecording;
  if (recording) {
    w_.Byte(ODLF_GBLDEFPROC);
    w_.String(kind);
    w_.Byte(params ? 1 : 0);
    // The byte before has already promised an object, so something loadable must follow even when
    // the parameters cannot be saved.
    if (params && !PutObject(params)) {
      char name[kVURO_TypeBuffer] = {};
      VURO_IsOfType(params, name);
      Message(__LINE__, ODL_LEVEL_ERROR, "NODOVUDIOBJECTVAL",
              "Invalid DOVUDI object: cannot store DOVUDI objects of class %s", name);
      // An empty dictionary keeps the record readable.
      VURO_Object* empty = VURO_New(VURO_DictClass());
      if (empty) PutObject(empty);
      VURO_Destruct(empty);
    }
  }
  // The store itself serves as the consumer for the body, so the drawing calls of the body land in
  // this same file. The reference is added before the old *body is released; otherwise, if *body
  // is already this store, its last reference could go. Without a body pointer the extra reference
  // is given back.
  RefCopy(nullptr);
  if (body) {
    ODL_ConsumerRelease(*body);
    *body = this;
  } else {
    ODL_ConsumerRelease(this);
  }
  // Numbers count up from 1 after a Reset, also while not recording, so each definition returns
  // its own number.
  ++procCounter_;
  // The number closes the definition's opening record, after the parameters. ExecProc and
  // FlushProc refer to the proc by it.
  if (recording) w_.Int32(procCounter_);
  // The body starts from a fresh graphics state, and EndGblDefProc brings the old one back. The
  // save is suspended so that no ODLF_GSAVE record appears inside the proc.
  SUSPENDED(ODL_TBase::GstateSave());
  ResetGstate();
  return procCounter_;
}

void ODL_TStore::EndGblDefProc(uint32_t proc) {
  if (rec_ == kRecording) {
    w_.Byte(ODLF_ENDGBLDEFPROC);
    w_.Int32(proc);
  }
  // Runs whether or not a record was written, matching the save in GblDefProc, which is just as
  // unconditional. Each GblDefProc therefore needs exactly one EndGblDefProc.
  SUSPENDED(ODL_TBase::GstateRestore());
}

void ODL_TStore::FlushProc(uint32_t proc) {
  if (rec_ == kRecording) {
    w_.Byte(ODLF_FLUSHPROC);
    w_.Int32(proc);
  }
}
// Only writes the call; the proc is not run here and the base is not told. Parameters that cannot
// be saved are replaced by an empty dictionary, as in GblDefProc.
void ODL_TStore::ExecProc(uint32_t proc, VURO_Object* params) {
  if (rec_ != kRecording) return;
  w_.Byte(ODLF_EXECPROC);
  w_.Int32(proc);
  w_.Byte(params ? 1 : 0);
  if (params && !PutObject(params)) {
    VURO_Object* empty = VURO_New(VURO_DictClass());
    if (empty) PutObject(empty);
    VURO_Destruct(empty);
  }
}

// Objects.

int32_t ODL_TStore::ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) {
  int32_t result = 0;
  if (rec_ == kRecording) {
    w_.Byte(ODLF_OBJECTLINEART);
    // A nonzero identifier refers to an earlier definition: no path follows and there is no end to
    // fill in, which the result -1 tells the caller. Identifier 0 starts a new definition.
    if (id != 0) {
      w_.Int32(id);
      pendingEnd_ = 0;
      result = -1;
    } else {
      uint32_t taken = 0;
      // When the block is empty or used up, taken stays 0 and the object is drawn without an
      // identifier.
      if (lineBlock_.next < lineBlock_.limit) taken = lineBlock_.next++;
      // The sign tells the two cases apart in the file: a new definition with identifier 70000 is
      // stored as -70000, a later reference to it as 70000.
      w_.Int32(static_cast<uint32_t>(-static_cast<int32_t>(taken)));
      // The path arrives in later calls, so the end is still unknown. CloseDefinition fills this
      // place when Render or a clip ends the object.
      pendingEnd_ = Position(out_);
      w_.Int32(0);
      result = static_cast<int32_t>(taken);
    }
    w_.Real(x);
    w_.Real(y);
    // Works on a copy, so that duoHints_ can override the reuse hint without changing the caller's
    // struct. With duoHints_ set, hints are written even if the caller gave none, with zeros in
    // the other fields.
    LineartHints h{};
    if (hints) h = *hints;
    if (duoHints_) h.reuse = ODL_REUSE_SEVERAL;
    const bool written = hints || duoHints_;
    w_.Byte(written ? 1 : 0);
    if (written) {
      uint8_t raw[ODLF_LINEART_HINTS_SIZE] = {};
      std::memcpy(raw, h.box, 32);
      std::memcpy(raw + 32, &h.length, 4);
      std::memcpy(raw + 36, &h.consume, 4);
      std::memcpy(raw + 40, &h.reuse, 4);
      std::memcpy(raw + 44, &h.boxPresent, 4);
      std::memcpy(raw + 48, &h.vector, 4);
      w_.Bytes(raw, sizeof raw);
    }
    SUSPENDED(ODL_TBase::ObjectLineart(id, x, y, hints));
  } else {
    ODL_TBase::ObjectLineart(id, x, y, hints);
  }
  // The bit marks that a reference was placed; Render clears it. Only the recording branch can
  // give -1.
  if (result == -1) pageFlags_ |= 2;
  return result;
}

// Does nothing when no definition is open, so it can be called ahead of each operation that ends a
// path. ODLF_DEFEND is written before the patch, so the stored offset points past it: with that
// byte at 299, the offset is 300. Callers check first that recording is on.
void ODL_TStore::CloseDefinition() {
  if (pendingEnd_ == 0) return;
  w_.Byte(ODLF_DEFEND);
  PatchEnd(pendingEnd_);
  pendingEnd_ = 0;
}

void ODL_TStore::Render(int32_t mode) {
  if (rec_ == kRecording) {
    CloseDefinition();
    w_.Byte(ODLF_RENDER);
    w_.Int32(static_cast<uint32_t>(mode));
  }
  // The reference bit and the path flag are cleared even when nothing is recorded, as the path is
  // used up either way.
  pageFlags_ &= static_cast<uint8_t>(~2u);
  current_->pathFlag = false;
}
void ODL_TStore::EOClip() {
  // The definition must end before the clip record, which does not belong to the object's content.
  if (rec_ == kRecording) CloseDefinition();
  RECORD(w_.Byte(ODLF_EOCLIP), ODL_TBase::EOClip());
}
void ODL_TStore::NZWClip() {
  if (rec_ == kRecording) CloseDefinition();
  RECORD(w_.Byte(ODLF_NZWCLIP), ODL_TBase::NZWClip());
}

int32_t ODL_TStore::RequestCheck(const char* name, int32_t type, uint32_t planes, uint32_t request,
                                 const OfferedDataMode* offered, RequestedDataMode* requested,
                                 const ImageHints* hints) {
  // The producer repeats its offer with a rising request number until it is accepted or refused.
  // Number 0 starts a new image and clears the four questions; each is then asked at most once, so
  // a producer that does not comply is not asked the same thing again.
  if (request == 0) asked_[0] = asked_[1] = asked_[2] = asked_[3] = false;
  if (request >= 200) {
    const char* shown = name ? name : (hints && hints->masterFile ? hints->masterFile : "Unknown");
    Message(__LINE__, ODL_LEVEL_ERROR, "2MNRQSTS", "Too many image requests (image <%s>)", shown);
    return ODL_RefuseImage;
  }
  if (!offered) return ODL_RefuseImage;
  // An indexed image is asked once for another type. If it is still indexed in the next round, it
  // passes on to the checks below.
  if (type == ODL_INDEXED && !asked_[2]) {
    asked_[2] = true;
    return ODL_RequestImageTypeChange;
  }
  if (offered->organisation != ODL_PIXEL_INTERLEAVED && requested && !asked_[0]) {
    asked_[0] = true;
    requested->organisation = ODL_PIXEL_INTERLEAVED;
    return ODL_RequestDataOrganisationChange;
  }
  if (offered->dataType != ODL_BASIC && requested && !asked_[3]) {
    asked_[3] = true;
    requested->dataType = ODL_BASIC;
    return ODL_RequestDataTypeChange;
  }
  // The upper bound also limits the size of the list allocated below. Indexed images and masks
  // skip the plane check.
  if (type != ODL_INDEXED && type != ODL_IMAGE_MASK && planes > 0 && planes <= 65536) {
    // An alpha plane is the last one and has no colorant, so it is left out of the lookup.
    const uint32_t colourPlanes = offered->alpha != ODL_ALPHA_NONE ? planes - 1 : planes;
    std::vector<uint32_t> list(planes);
    bool identity = true;
    bool unnamed = false;
    for (uint32_t i = 0; i < colourPlanes; ++i) {
      // Entries are plane numbers from 1, and 0 means the plane is not wanted. For four planes
      // without alpha, the second of which is the single colorant "None" of family "$technical",
      // the list becomes {1, 0, 3, 4} and the producer is asked to leave that plane out.
      list[i] = i + 1;
      const int32_t number = offered->colorIndex ? static_cast<int32_t>(offered->colorIndex[i]) : 0;
      int32_t colorants[ODL_COLOR_ENTRIES + 1];
      double values[ODL_COLOR_ENTRIES];
      // Only a colour made of exactly one colorant is examined; a plane with an unset colour
      // number or a mixed colour keeps its entry.
      if (number >= 1 && number <= ODL_COLOR_SLOTS && GetColorComponents(number, colorants, values) &&
          colorants[0] != 0 && colorants[1] == 0) {
        const char* n = GetColorantName(colorants[0]);
        const char* k = GetColorantFamily(colorants[0]);
        if (!n || !*n || !k || !*k)
          unnamed = true;
        else if (std::strcmp(n, "None") == 0 && std::strcmp(k, "$technical") == 0)
          list[i] = 0;
      }
      if (list[i] != i + 1) identity = false;
    }
    // The alpha plane is always kept.
    if (colourPlanes < planes) list[planes - 1] = planes;
    if (unnamed) Message(__LINE__, ODL_LEVEL_ERROR, "IMGNTCOL", "Image has one or more planes without colorant");
    if (!identity && requested && requested->planesOfInterest && !asked_[1]) {
      asked_[1] = true;
      // The entries go into the producer's own list (one per plane), which it reads back when
      // it sends the planes asked for.
      std::copy(list.begin(), list.end(), const_cast<uint32_t*>(requested->planesOfInterest));
      return ODL_RequestPlanesOfInterest;
    }
  }
  return ODL_AcceptImageAsIs;
}

int32_t ODL_TStore::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                                RequestedDataMode* requested, const ImageHints* hints) {
  (void)instance;
  const int32_t check = RequestCheck(name, type, planes, request, offered, requested, hints);
  // Requests and refusals go back before the first byte is written, so a negotiation over several
  // rounds leaves nothing in the file.
  if (check < 0) return check;
  if (rec_ != kRecording) return check;
  // Stored as a flag in the record, because the name and the hints are present only when it is 1.
  const bool full = so_.allImageParams != 0;
  w_.Byte(ODLF_OBJECTIMAGE);
  w_.Byte(full ? 1 : 0);
  int32_t result = 0;
  if (id != 0) {
    w_.Int32(id);
    // The image is already defined, so the producer is told to send no samples.
    result = ODL_RefuseImage;
  } else {
    uint32_t taken = 0;
    if (imageBlock_.next < imageBlock_.limit) taken = imageBlock_.next++;
    // Negated for a definition, as in ObjectLineart. Here EndObjectImage fills in the end offset.
    w_.Int32(static_cast<uint32_t>(-static_cast<int32_t>(taken)));
    pendingEnd_ = Position(out_);
    w_.Int32(0);
    result = static_cast<int32_t>(taken);
  }
  if (full) w_.String(name);
  w_.Int32(static_cast<uint32_t>(type));
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  w_.Matrix(m ? m : identity);
  w_.Int32(planes);
  // The offered mode without its pointer member; the colour numbers follow separately.
  uint8_t raw[ODLF_OFFERED_MODE_SIZE] = {};
  std::memcpy(raw, &offered->rows, 4);
  std::memcpy(raw + 4, &offered->columns, 4);
  std::memcpy(raw + 8, &offered->bitsPerSample, 4);
  std::memcpy(raw + 12, &offered->alpha, 4);
  std::memcpy(raw + 16, &offered->organisation, 4);
  std::memcpy(raw + 20, &offered->dataType, 4);
  w_.Bytes(raw, sizeof raw);
  // The number of colour entries is not stored, so a reader derives it the same way from planes
  // and alpha: five planes with alpha give four entries.
  const uint32_t k = offered->alpha != ODL_ALPHA_NONE && planes > 0 ? planes - 1 : planes;
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t c = offered->colorIndex ? offered->colorIndex[i] : 0;
    w_.Bytes(&c, 4);
  }
  if (full) {
    const bool written = hints || duoHints_;
    w_.Byte(written ? 1 : 0);
    if (written) {
      // Stands in when only duoHints_ asks for hints. In that mode the file names are left out and
      // the reuse hint is fixed.
      const ImageHints none{0, 0, 0, nullptr, nullptr};
      const ImageHints& given = hints ? *hints : none;
      w_.Real(given.originalWidth);
      w_.Real(given.originalHeight);
      w_.Int32(static_cast<uint32_t>(duoHints_ ? ODL_REUSE_SEVERAL : given.reuse));
      w_.String(duoHints_ ? nullptr : given.masterFile);
      const bool planeNames = !duoHints_ && given.planeFiles;
      w_.Byte(planeNames ? 1 : 0);
      if (planeNames)
        for (uint32_t i = 0; i < planes; ++i) w_.String(given.planeFiles[i]);
    }
  }
  if (result >= 0) {
    // Sets how many bytes Binary may take and EndObjectImage must complete. A reference expects
    // none.
    imageSize_ = ODL_ImageDataSize(*offered, planes);
    imageWritten_ = 0;
  } else {
    imageSize_ = imageWritten_ = 0;
  }
  return result;
}

void ODL_TStore::Binary(int64_t length, const void* data) {
  if (rec_ != kRecording) {
    if (length > 0) imageWritten_ += length;
    return;
  }
  int64_t n = length < 0 ? 0 : length;
  // Data beyond the announced size is dropped: with 1000 bytes expected and 900 written, a call
  // with 300 stores 100.
  if (n > imageSize_ - imageWritten_) n = imageSize_ - imageWritten_ > 0 ? imageSize_ - imageWritten_ : 0;
  // A length of exactly 0 still writes one empty chunk, which the break below ends. A negative
  // length writes nothing.
  while (n > 0 || length == 0) {
    // Each chunk starts with a 32-bit length, so larger data is split into pieces of
    // ODLF_CHUNK_MAX.
    const int64_t part = n > INT32_MAX ? ODLF_CHUNK_MAX : n;
    w_.Int32(static_cast<uint32_t>(part));
    w_.Bytes(data, part);
    imageWritten_ += part;
    data = static_cast<const uint8_t*>(data) + part;
    n -= part;
    if (length == 0) break;
  }
}

void ODL_TStore::EndObjectImage() {
  if (rec_ != kRecording) return;
  // Missing samples are made up with zeros, so a reader always finds the full image size. With
  // 1000 bytes expected and 900 received, one chunk of 100 zeros follows. The buffer is made for
  // the first piece, and later pieces are never larger.
  if (imageWritten_ < imageSize_) {
    std::vector<uint8_t> zeros(
        static_cast<size_t>(imageSize_ - imageWritten_ < ODLF_CHUNK_MAX ? imageSize_ - imageWritten_ : ODLF_CHUNK_MAX));
    while (imageWritten_ < imageSize_) {
      const int64_t part = imageSize_ - imageWritten_ < ODLF_CHUNK_MAX ? imageSize_ - imageWritten_ : ODLF_CHUNK_MAX;
      w_.Int32(static_cast<uint32_t>(part));
      w_.Bytes(zeros.data(), part);
      imageWritten_ += part;
    }
  }
  if (pendingEnd_ != 0) {
    // No ODLF_DEFEND is written for an image; the offset points just past the last chunk.
    PatchEnd(pendingEnd_);
    pendingEnd_ = 0;
  }
}

int32_t ODL_TStore::ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                                   const ColorantRemap* remap, ExternalHints* hints) {
  if (rec_ == kRecording) {
    w_.Byte(ODLF_OBJECTEXTERNAL);
    w_.String(name);
    w_.Byte(box ? 1 : 0);
    if (box) w_.Bytes(box, ODLF_BOX_SIZE);
    w_.Int32(static_cast<uint32_t>(logicalPage));
    w_.Int32(static_cast<uint32_t>(physicalPage));
    w_.Byte(remap ? 1 : 0);
    if (remap) {
      uint32_t n = 0;
      while (remap->from && remap->from[n]) ++n;
      // The remap is a list ended by 0 in from, so {3, 4, 0} stores the count 2 and two pairs. A
      // missing to list maps each entry to 0.
      w_.Int32(n);
      for (uint32_t i = 0; i < n; ++i) {
        w_.Int32(static_cast<uint32_t>(remap->from[i]));
        w_.Int32(static_cast<uint32_t>(remap->to ? remap->to[i] : 0));
      }
    }
    // Without hints the record carries zero hints.
    ExternalHints h = hints ? *hints : ExternalHints{0, 0};
    // Changes only the copy that is written; the base receives the caller's hints.
    if (duoHints_) h.reuse = ODL_REUSE_SEVERAL;
    w_.Bytes(&h, ODLF_EXTERNAL_HINTS_SIZE);
  }
  int32_t result = 0;
  SUSPENDED(result = ODL_TBase::ObjectExternal(name, box, logicalPage, physicalPage, remap, hints));
  return result;
}

void ODL_TStore::EndObjectExternal() {
  if (rec_ == kRecording) w_.Byte(ODLF_ENDOBJECTEXTERNAL);
}
void ODL_TStore::FlushObject(int32_t kind, uint32_t id) {
  if (rec_ == kRecording) {
    w_.Byte(ODLF_FLUSHOBJECT);
    w_.Int32(static_cast<uint32_t>(kind));
    w_.Int32(id);
  }
}

// Paths.

void ODL_TStore::Moveto(double x, double y) {
  RECORD((w_.Byte(ODLF_MOVETO), w_.Real(x), w_.Real(y)), ODL_TBase::Moveto(x, y));
}
void ODL_TStore::RMoveto(double dx, double dy) {
  RECORD((w_.Byte(ODLF_RMOVETO), w_.Real(dx), w_.Real(dy)), ODL_TBase::RMoveto(dx, dy));
}
void ODL_TStore::Lineto(double x, double y) {
  RECORD((w_.Byte(ODLF_LINETO), w_.Real(x), w_.Real(y)), ODL_TBase::Lineto(x, y));
}
void ODL_TStore::RLineto(double dx, double dy) {
  RECORD((w_.Byte(ODLF_RLINETO), w_.Real(dx), w_.Real(dy)), ODL_TBase::RLineto(dx, dy));
}
void ODL_TStore::Curveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  // The three points go out as one block of six doubles, 48 bytes, in the order of the parameters.
  const double p[6] = {x1, y1, x2, y2, x3, y3};
  RECORD((w_.Byte(ODLF_CURVETO), w_.Bytes(p, 48)), ODL_TBase::Curveto(x1, y1, x2, y2, x3, y3));
}
void ODL_TStore::RCurveto(double x1, double y1, double x2, double y2, double x3, double y3) {
  const double p[6] = {x1, y1, x2, y2, x3, y3};
  RECORD((w_.Byte(ODLF_RCURVETO), w_.Bytes(p, 48)), ODL_TBase::RCurveto(x1, y1, x2, y2, x3, y3));
}
void ODL_TStore::ClosePath() { RECORD(w_.Byte(ODLF_CLOSEPATH), ODL_TBase::ClosePath()); }
void ODL_TStore::SetStrokeWidth(double width) {
  RECORD((w_.Byte(ODLF_SETSTROKEWIDTH), w_.Real(width)), ODL_TBase::SetStrokeWidth(width));
}
void ODL_TStore::SetStrokeParams(int32_t cap, int32_t join, double miter) {
  RECORD((w_.Byte(ODLF_SETSTROKEPARAMS), w_.Int32(static_cast<uint32_t>(cap)), w_.Int32(static_cast<uint32_t>(join)),
          w_.Real(miter)),
         ODL_TBase::SetStrokeParams(cap, join, miter));
}
// Without lengths the record has count 0 and just the phase, while the base gets the arguments as
// they came.
void ODL_TStore::SetDash(uint32_t count, const double* lengths, double phase) {
  RECORD(
      {
        const uint32_t n = lengths ? count : 0;
        w_.Byte(ODLF_SETDASH);
        w_.Int32(n);
        w_.Bytes(lengths, int64_t(n) * 8);
        w_.Real(phase);
      },
      ODL_TBase::SetDash(count, lengths, phase));
}
void ODL_TStore::SetSAC(double value, int32_t mode) {
  RECORD((w_.Byte(ODLF_SETSAC), w_.Real(value), w_.Int32(static_cast<uint32_t>(mode))), ODL_TBase::SetSAC(value, mode));
}
void ODL_TStore::SetFlatness(double flatness) {
  RECORD((w_.Byte(ODLF_SETFLATNESS), w_.Real(flatness)), ODL_TBase::SetFlatness(flatness));
}
// The result is 0 in each case; what the base returns is not used.
uint32_t ODL_TStore::StrokePath() {
  RECORD(w_.Byte(ODLF_STROKEPATH), ODL_TBase::StrokePath());
  return 0;
}
int32_t ODL_TStore::SetTag(int32_t type, const char* text) {
  int32_t result = 0;
  // The assignment is part of the base argument of RECORD, so the result is set in both of its
  // branches.
  RECORD((w_.Byte(ODLF_SETTAG), w_.Int32(static_cast<uint32_t>(type)), w_.String(text)),
         result = ODL_TBase::SetTag(type, text));
  return result;
}
int32_t ODL_TStore::PopClip() {
  int32_t result = 0;
  RECORD(w_.Byte(ODLF_POPCLIP), result = ODL_TBase::PopClip());
  return result;
}

// Text is not recorded: the base draws it with recording suspended.

void ODL_TStore::SetFont(const GFFont* font) { SUSPENDED(ODL_TBase::SetFont(font)); }
void ODL_TStore::SetFontEncoding(GFEncoding* encoding) { SUSPENDED(ODL_TBase::SetFontEncoding(encoding)); }
void ODL_TStore::AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                            ODL_CharCode code, const double m[6]) {
  SUSPENDED(ODL_TBase::AWidthShow(text, length, ax, ay, cx, cy, code, m));
}
int32_t ODL_TStore::AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                                   ODL_CharCode code, const double m[6]) {
  int32_t result = 0;
  // The path the base builds from the text leaves no records, but its result is passed on to the
  // caller.
  SUSPENDED(result = ODL_TBase::AWidthCharPath(text, length, ax, ay, cx, cy, code, m));
  return result;
}
