// ODLP_TFetch: the producer that replays an ODLF stream (a file or a framework stream) into the
// component that follows it. It translates the recording's identifiers (objects, halftones,
// procs) into the receiving component's, keeps the translations per receiving component so that
// what a component still holds is not sent again, sends each proc body to the component its
// definition names, and releases at the end of a run what the recording left defined.
//
// ODLF files are outside data: every size, count and offset read is checked against the bytes
// left before anything is read or allocated, end offsets only move forward inside the stream,
// and whatever would leave the reader out of step stops the replay ("Corrupt ODLF data").
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "odl/odlf_format.h"
#include "odl/odlp_baseclass.h"

// Definition positions by recording identifier: the identifiers of one store's block are dense,
// so they are kept in a vector from the first one met, others in a hash map.
class ODLF_PositionMap {
 public:
  void Set(uint32_t id, int64_t position) {
    if (dense_.empty() && other_.empty()) base_ = id;
    const uint64_t at = uint64_t(id) - base_;
    if (id >= base_ && at < kDenseMax) {
      if (at >= dense_.size()) dense_.resize(static_cast<size_t>(at) + 1024, -1);
      dense_[static_cast<size_t>(at)] = position;
    } else {
      other_[id] = position;
    }
  }
  // -1 when the identifier has no position.
  int64_t Get(uint32_t id) const {
    const uint64_t at = uint64_t(id) - base_;
    if (id >= base_ && at < dense_.size()) return dense_[static_cast<size_t>(at)];
    auto it = other_.find(id);
    return it == other_.end() ? -1 : it->second;
  }
  void Clear() {
    dense_.clear();
    other_.clear();
    base_ = 0;
  }

 private:
  static constexpr uint64_t kDenseMax = 1 << 20;  // one block of the store
  uint32_t base_ = 0;
  std::vector<int64_t> dense_;
  std::unordered_map<uint32_t, int64_t> other_;
};

class ODLP_TFetch : public ODLP_TBase {
 public:
  explicit ODLP_TFetch(ODL_TEnvironment* env);  // env handed over
  ~ODLP_TFetch() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  int32_t Option(const char* name, const void* value, int32_t type) override;
  void Run(ODL_TBase* component) override;
  bool BeginRun(ODL_TBase* consumer) override;
  void EndRun(ODL_TBase* consumer) override;

  // False when the 8 header bytes are acceptable.
  virtual bool CheckHeader();
  // Reads and replays records up to the end token or token 0.
  virtual void Replay(uint32_t endToken);
  // True when the token is an error (the fetch knows no further tokens).
  virtual bool HandleUnknownToken(uint32_t token);

  // True once a replay of the current run stopped on an error.
  bool Stopped() const { return stopped_; }

  // Nesting bounds: proc bodies open at once, definitions replayed from their positions.
  static constexpr int kStackMax = 64;
  static constexpr int kReplayDepthMax = 64;
  // Offers of one image instance, and instances of one image.
  static constexpr uint32_t kRequestMax = 200;
  static constexpr uint32_t kInstanceMax = 200;

 protected:
  struct Record {
    ODL_TBase* component = nullptr;
    std::map<uint32_t, uint32_t> lines, images, halftones, procs;
  };
  struct Entry {
    ODL_TBase* component;
    uint32_t value;
    VURO_Object* params;  // the definition's parameters, destroyed when the body ends
  };
  void Push(ODL_TBase* component, uint32_t value, VURO_Object* params);
  void Pop();
  void ForgetInput();
  // Reports and stops the replay.
  void Corrupt(int32_t line);
  void EndOfStream(int32_t line);
  void Stop(int32_t line, int32_t level, const char* code, const char* format, ...);
  // Guards of reads: false (after stopping) when fewer than n bytes are left.
  bool Need(int64_t n);
  bool NeedCount(uint64_t bytes);
  // A string record of which at most keep bytes are kept (the rest is consumed).
  bool ReadString(std::string& out, size_t keep);
  // Reads an object value (class record and object); null and stopped on failure.
  // An object read whole but of another class than `Dict` is reported; the replay then stops unless
  // goOnIfNotDict is set (the reader is still in step, so the record is skipped).
  VURO_Object* ReadObject(bool requireDict, const char* notDictCode, const char* notDictMessage,
                          bool goOnIfNotDict = false);
  // Reads a typed value; false after stopping.
  struct Typed {
    int32_t type = 0;
    int32_t i = 0;
    double r = 0;
    std::string text;
    VURO_Object* object = nullptr;
    void* Value() {
      switch (type) {
        case ODL_TYPE_INT:
        case ODL_TYPE_BOOLEAN:
          return &i;
        case ODL_TYPE_REAL:
          return &r;
        case ODL_TYPE_TEXT2:
          return text.data();
        case ODL_TYPE_OBJECT:
          return object;
        default:
          return nullptr;
      }
    }
  };
  bool ReadTyped(Typed& value);
  bool SeekEnd(int64_t end);
  bool TranslateProc(uint32_t& id, const char* what);
  void ReplayLineart();
  void ReplayImage();
  // Sends the chunks of an image's data from the current position; false after stopping.
  bool SendImageData(int64_t size);
  bool IsTop() const { return stack_.size() == 1; }

  struct FetchOptions {
    char file[256];
    VURO_Object* stream;
    int32_t idReuse;
  } fo_ = {};
  ODLF_Reader in_;
  VURO_Object* input_ = nullptr;
  bool ownsInput_ = false;
  ODLF_PositionMap linePositions_, imagePositions_;
  std::vector<Entry> stack_;
  std::map<ODL_TBase*, Record> records_;
  ODL_TBase* current_ = nullptr;
  Record* record_ = nullptr;
  double startMatrix_[6] = {1, 0, 0, 1, 0, 0};
  bool dropRender_ = false;
  bool stopped_ = false;
  bool running_ = false;
  int replayDepth_ = 0;
  std::vector<uint32_t> replaying_;  // lineart definitions being replayed from their positions
  // Scratch buffers of this fetch (a nested replay of another fetch has its own).
  std::vector<uint8_t> data_;
  std::vector<int32_t> ints_;
  std::vector<double> reals_;
  std::vector<std::string> names_;
  std::vector<const char*> namePointers_;
};
