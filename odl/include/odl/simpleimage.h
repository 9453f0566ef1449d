// The simple-image pipe and its parts.
//
// ODL_TPipeSimpleImage stands between a producer of images and a component that wants them in a
// simpler form. When the next component answers ObjectImage with a request code that the
// producer cannot or need not fulfil, the pipe takes the request on: it keeps a chain of request
// objects (SimpleImageRequest_*), offers the next component the rewritten description, and
// rewrites the pixel data on the fly through a network of line processes (SimpleImageProcess_*)
// fed by a receiver and drained by a sender (SimpleImageReceive_*, SimpleImageSend_*).
//
// Unlike the other stream components, the simple-image classes raise standard-library errors
// (std::out_of_range with the texts below, std::bad_alloc); they leave through the stream
// operation that was running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "odl/odl_pipeclass.h"

// An intrusive counted reference (the classes carry a plain refCount and delete themselves at 0).
template <typename T>
class SimpleImageRef {
 public:
  SimpleImageRef() = default;
  SimpleImageRef(T* p) : p_(p) {  // NOLINT: adopts a fresh object or shares one
    if (p_) ++p_->refCount;
  }
  SimpleImageRef(const SimpleImageRef& o) : SimpleImageRef(o.p_) {}
  template <typename U>
  SimpleImageRef(const SimpleImageRef<U>& o) : SimpleImageRef(o.get()) {}  // NOLINT
  SimpleImageRef(SimpleImageRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  SimpleImageRef& operator=(SimpleImageRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~SimpleImageRef() {
    if (p_ && --p_->refCount == 0) delete p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// ---------------------------------------------------------------- processes

// One received plane's line, filled by the receiver.
struct SimpleImageLineBuffer {
  uint64_t fill = 0;  // bytes already received for the current line
  std::vector<uint8_t> bytes;
  uint64_t size = 0;  // ceil(columns * bits / 8)
};

// Yields one line of one plane at a time; lines are pulled, never pushed. A line of b bits and n
// pixels is ceil(b*n/8) bytes: 1, 2 and 4 bits packed most significant first, 12-bit samples in
// pairs of three bytes (b0*16 + (b1 >> 4), (b1 & 15)*256 + b2).
class SimpleImageProcess_TBase {
 public:
  SimpleImageProcess_TBase(uint8_t bits, uint64_t pixels) : bits_(bits), pixels_(pixels) {}
  virtual ~SimpleImageProcess_TBase() = default;
  SimpleImageProcess_TBase(const SimpleImageProcess_TBase&) = delete;
  SimpleImageProcess_TBase& operator=(const SimpleImageProcess_TBase&) = delete;
  // The current line; the bytes belong to the process and stay valid until its next call.
  virtual const uint8_t* ProcessLine() = 0;
  virtual uint8_t GetBPS() const { return bits_; }
  virtual uint64_t GetPixelCount() const { return pixels_; }
  // True when other is a process of the same kind computing the same line.
  virtual bool IsSameAs(const SimpleImageProcess_TBase* other) const = 0;
  uint64_t LineBytes() const { return (uint64_t(bits_) * pixels_ + 7) / 8; }

  int32_t refCount = 0;

 protected:
  uint8_t bits_;
  uint64_t pixels_;
};
using SimpleImageProcess = SimpleImageRef<SimpleImageProcess_TBase>;
using SimpleImageProcessList = std::vector<SimpleImageProcess>;

class SimpleImageProcess_TRaw : public SimpleImageProcess_TBase {
 public:
  // buffer may be null while a proposal is only described; such a process is never pulled.
  SimpleImageProcess_TRaw(uint8_t bits, uint64_t pixels, SimpleImageLineBuffer* buffer, uint64_t plane)
      : SimpleImageProcess_TBase(bits, pixels), buffer_(buffer), plane_(plane) {}
  const uint8_t* ProcessLine() override;
  bool IsSameAs(const SimpleImageProcess_TBase* other) const override;
  uint64_t Plane() const { return plane_; }

 private:
  SimpleImageLineBuffer* buffer_;
  uint64_t plane_;
};

class SimpleImageProcess_TConst : public SimpleImageProcess_TBase {
 public:
  SimpleImageProcess_TConst(uint8_t bits, uint64_t pixels, double value);
  const uint8_t* ProcessLine() override { return line_.data(); }
  bool IsSameAs(const SimpleImageProcess_TBase* other) const override;
  double Value() const { return value_; }

 private:
  double value_;
  std::vector<uint8_t> line_;
};

class SimpleImageProcess_TInvert : public SimpleImageProcess_TBase {
 public:
  explicit SimpleImageProcess_TInvert(SimpleImageProcess source);
  const uint8_t* ProcessLine() override;
  bool IsSameAs(const SimpleImageProcess_TBase* other) const override;

 private:
  SimpleImageProcess source_;
  std::vector<uint8_t> line_;
};

// Colour multiplied by (or divided by) alpha through a 256 x 256 table.
class SimpleImageProcess_TPreMultiply : public SimpleImageProcess_TBase {
 public:
  SimpleImageProcess_TPreMultiply(SimpleImageProcess colour, SimpleImageProcess alpha);
  const uint8_t* ProcessLine() override;
  bool IsSameAs(const SimpleImageProcess_TBase* other) const override;

 protected:
  SimpleImageProcess_TPreMultiply(SimpleImageProcess colour, SimpleImageProcess alpha, bool divide);
  SimpleImageProcess colour_, alpha_;
  std::vector<uint8_t> table_;  // [a * 256 + c]
  std::vector<uint8_t> line_;
};

class SimpleImageProcess_TDePreMultiply : public SimpleImageProcess_TPreMultiply {
 public:
  SimpleImageProcess_TDePreMultiply(SimpleImageProcess colour, SimpleImageProcess alpha);
  bool IsSameAs(const SimpleImageProcess_TBase* other) const override;
};

// The per-sample maximum (8 bits) or OR (1 bit) of its sources.
class SimpleImageProcess_TMax : public SimpleImageProcess_TBase {
 public:
  explicit SimpleImageProcess_TMax(SimpleImageProcess first);
  void AddSource(SimpleImageProcess source);
  const uint8_t* ProcessLine() override;
  bool IsSameAs(const SimpleImageProcess_TBase* other) const override;
  virtual bool IsMin() const { return false; }
  size_t SourceCount() const { return sources_.size(); }

 protected:
  std::vector<SimpleImageProcess> sources_;
  std::vector<uint8_t> line_;
};

// The per-sample minimum (8 bits) or AND (1 bit) of its sources.
class SimpleImageProcess_TMin : public SimpleImageProcess_TMax {
 public:
  explicit SimpleImageProcess_TMin(SimpleImageProcess first) : SimpleImageProcess_TMax(std::move(first)) {}
  bool IsMin() const override { return true; }
};

// The source's samples (1, 2, 4, 8 or 12 bits) through a table to 8 bits.
class SimpleImageProcess_TScale : public SimpleImageProcess_TBase {
 public:
  SimpleImageProcess_TScale(double factor, bool inverted, SimpleImageProcess source);
  SimpleImageProcess_TScale(const double* values, uint64_t count, SimpleImageProcess source);
  const uint8_t* ProcessLine() override;
  bool IsSameAs(const SimpleImageProcess_TBase* other) const override;
  const std::vector<uint8_t>& Table() const { return table_; }

 private:
  void SizeTable();
  SimpleImageProcess source_;
  std::vector<uint8_t> table_;
  std::vector<uint8_t> line_;
};

// Merges Q (intensity a) into P (intensity x) by maximum or minimum, as the data type asks; the
// merged process and its intensity.
std::pair<SimpleImageProcess, double> SimpleImageProcess_MergeProcessWithMinMax(SimpleImageProcess p, double x,
                                                                                SimpleImageProcess q, double a,
                                                                                int32_t dataType);

// ---------------------------------------------------------------- pixel transport

class ODL_TPipeSimpleImage;

// A copy of an offered data mode that owns its colour index.
struct SimpleImageMode {
  uint32_t rows = 0, columns = 0, bits = 0;
  int32_t alpha = 0, organisation = 0, dataType = 0;
  std::vector<uint32_t> colorIndex;

  SimpleImageMode() = default;
  explicit SimpleImageMode(const OfferedDataMode& o, uint32_t colourPlanes);
  // The record, pointing into this copy's index (null when empty).
  OfferedDataMode Offered() const;
  bool SameLayout(const SimpleImageMode& o) const {
    return rows == o.rows && columns == o.columns && bits == o.bits && alpha == o.alpha &&
           organisation == o.organisation && dataType == o.dataType;
  }
};

class SimpleImageSend_TBase {
 public:
  SimpleImageSend_TBase(ODL_TPipeSimpleImage* pipe, SimpleImageProcessList processes, const SimpleImageMode& mode);
  virtual ~SimpleImageSend_TBase() = default;
  virtual void SendLine() = 0;
  virtual void SendBytes(const uint8_t* bytes, uint64_t length);
  virtual void Finish();
  int64_t Expected() const { return expected_; }

 protected:
  ODL_TPipeSimpleImage* pipe_;
  SimpleImageProcessList processes_;
  uint32_t n_;
  SimpleImageMode mode_;
  uint64_t rowBytes_;
  int64_t expected_;
  uint8_t reported_ = 0;
};

class SimpleImageSend_TLineInterleaved : public SimpleImageSend_TBase {
 public:
  using SimpleImageSend_TBase::SimpleImageSend_TBase;
  void SendLine() override;
};

class SimpleImageSend_TPixelInterleaved1BPP : public SimpleImageSend_TBase {
 public:
  SimpleImageSend_TPixelInterleaved1BPP(ODL_TPipeSimpleImage* pipe, SimpleImageProcessList processes,
                                        const SimpleImageMode& mode);
  void SendLine() override;

 private:
  std::vector<uint8_t> tables_;  // per plane, 256 entries of n bytes
  std::vector<uint8_t> out_;
};

class SimpleImageSend_TPixelInterleaved8BPP : public SimpleImageSend_TBase {
 public:
  SimpleImageSend_TPixelInterleaved8BPP(ODL_TPipeSimpleImage* pipe, SimpleImageProcessList processes,
                                        const SimpleImageMode& mode);
  void SendLine() override;

 private:
  std::vector<uint8_t> out_;
};

class SimpleImageReceive_TBase {
 public:
  SimpleImageReceive_TBase(SimpleImageSend_TBase* sender, std::vector<SimpleImageLineBuffer>* buffers,
                           const SimpleImageMode& mode)
      : sender_(sender), buffers_(buffers), n_(static_cast<uint32_t>(buffers->size())), mode_(mode) {}
  virtual ~SimpleImageReceive_TBase() = default;
  virtual void Receive(const uint8_t* bytes, uint64_t length) = 0;
  virtual void Finish() { sender_->Finish(); }

 protected:
  SimpleImageSend_TBase* sender_;
  std::vector<SimpleImageLineBuffer>* buffers_;
  uint32_t n_;
  SimpleImageMode mode_;
};

class SimpleImageReceive_TLineInterleaved : public SimpleImageReceive_TBase {
 public:
  using SimpleImageReceive_TBase::SimpleImageReceive_TBase;
  void Receive(const uint8_t* bytes, uint64_t length) override;

 private:
  uint32_t plane_ = 0;
};

class SimpleImageReceive_TPixelInterleaved1BPP : public SimpleImageReceive_TBase {
 public:
  using SimpleImageReceive_TBase::SimpleImageReceive_TBase;
  void Receive(const uint8_t* bytes, uint64_t length) override;
};

class SimpleImageReceive_TPixelInterleaved8BPP : public SimpleImageReceive_TBase {
 public:
  using SimpleImageReceive_TBase::SimpleImageReceive_TBase;
  void Receive(const uint8_t* bytes, uint64_t length) override;
};

// The sender for the rewritten mode and its processes, and the receiver for the received mode;
// null where the organisation or depth has none.
std::unique_ptr<SimpleImageSend_TBase> SimpleImageCreateSender(ODL_TPipeSimpleImage* pipe,
                                                               const SimpleImageProcessList& processes,
                                                               const SimpleImageMode& mode);
std::unique_ptr<SimpleImageReceive_TBase> SimpleImageCreateReceiver(const SimpleImageMode& mode,
                                                                    SimpleImageSend_TBase* sender,
                                                                    std::vector<SimpleImageLineBuffer>* buffers);

// ---------------------------------------------------------------- colours

// One colorant of one colour.
struct SimpleImageColorant {
  int32_t colorant = 0;  // its number in the graphics state it was read from: its identity
  std::string name, type;
  double intensity = 0;
  ColorantAttributes attributes = {0, 0};
  uint32_t halftone = 0;
  int32_t hasSimulation = 0;
  double simulation[4] = {0, 0, 0, 0};  // C, M, Y, K or R, G, B, -1
};
using SimpleImagePlaneColor = std::vector<SimpleImageColorant>;
using SimpleImageColors = std::vector<SimpleImagePlaneColor>;

bool SameColorant(const SimpleImageColorant& a, const SimpleImageColorant& b, bool withIntensity);
bool SamePlaneColor(const SimpleImagePlaneColor& a, const SimpleImagePlaneColor& b);
bool SameColors(const SimpleImageColors& a, const SimpleImageColors& b);
// Both entries were read from the same colorant definition.
inline bool SameDefinition(const SimpleImageColorant& a, const SimpleImageColorant& b) {
  return a.colorant == b.colorant && a.name == b.name && a.type == b.type;
}
inline bool IsTechnicalNone(const SimpleImageColorant& e) { return e.name == "None" && e.type == "$technical"; }

// The reads of the graphics state the pipe sees (reports go through pipe's Controller).
void GetColorantSimulation(ODL_TBase& pipe, SimpleImageColorant& entry, int32_t colorant);
bool GetPlaneColors(ODL_TBase& pipe, const uint32_t* colorIndex, uint32_t planes, const char* imageName,
                    SimpleImageColors* out);
bool GetIndexedColors(ODL_TBase& pipe, uint64_t paletteSize, const char* imageName, bool inverted,
                      SimpleImageColors* out);
// Declares the colours of a rewritten image on next, numbering colorants from maxColorant + 1
// and colours from maxColor + 1; the colour numbers of the planes (not indexed) are returned.
std::vector<uint32_t> DefineImageColors(ODL_TBase* next, const SimpleImageColors& colors, bool indexed,
                                        int32_t maxColorant, uint32_t maxColor);

// ---------------------------------------------------------------- requests

struct SimpleImageDescription {
  SimpleImageColors colors;
  int32_t type = 0;     // ODL_ImageType
  uint32_t planes = 0;  // alpha plane included
  SimpleImageMode mode;
  uint32_t ColourPlanes() const { return planes - (mode.alpha != ODL_ALPHA_NONE && planes > 0 ? 1 : 0); }
};

// The most planes an image through the pipe may have: one per current colour, and alpha.
inline constexpr uint32_t kSimpleImagePlanesMax = ODL_COLOR_SLOTS + 1;

// A requested data mode that owns its planes-of-interest array (at least
// kSimpleImagePlanesMax entries).
struct SimpleImageRequested {
  RequestedDataMode mode{};
  std::vector<uint32_t> poi;
  bool hasPoi = false;
  SimpleImageRequested() = default;
  SimpleImageRequested(const RequestedDataMode& r, uint32_t planes);
  // The record, pointing into this copy's array.
  RequestedDataMode* Record() {
    mode.planesOfInterest = hasPoi ? poi.data() : nullptr;
    return &mode;
  }
};

class SimpleImageRequest_TBase {
 public:
  explicit SimpleImageRequest_TBase(const SimpleImageDescription& input);
  virtual ~SimpleImageRequest_TBase() = default;
  SimpleImageRequest_TBase(const SimpleImageRequest_TBase&) = delete;
  SimpleImageRequest_TBase& operator=(const SimpleImageRequest_TBase&) = delete;
  // 0 taken on, 1 not this request's business, 2 insert a new request after this one, 3 cannot.
  virtual int32_t HandleRequest(int32_t code, const RequestedDataMode& requested) = 0;
  // A new input after the producer fulfilled code itself.
  virtual void Rebase(int32_t code, const SimpleImageDescription& input);
  virtual std::string ExtendName(const std::string& name) const = 0;
  virtual bool ChangesData() const = 0;
  virtual SimpleImageProcessList CreateProcesses(const SimpleImageProcessList& inputs) = 0;
  virtual void ComputeOutput();

  const SimpleImageDescription& Input() const { return input_; }
  const SimpleImageDescription& Output() const { return output_; }
  SimpleImageRequested DefaultRequestedMode() const;

  int32_t refCount = 0;

 protected:
  // What Rebase does with a code: 0 accept, 1 "Impossible", 2 "from producer", 3 other.
  virtual int32_t RebaseKind(int32_t code) const = 0;
  virtual void Reapply() {}
  void TakeInput(const SimpleImageDescription& input);
  static void NumberIndex(SimpleImageDescription& d);
  static int32_t OrganisationAnswer(const RequestedDataMode& r, bool changes);

  SimpleImageDescription input_, output_;
  SimpleImageRequested requested_;
};
using SimpleImageRequest = SimpleImageRef<SimpleImageRequest_TBase>;
using SimpleImageChain = std::vector<SimpleImageRequest>;

class SimpleImageRequest_TAlpha : public SimpleImageRequest_TBase {
 public:
  SimpleImageRequest_TAlpha(const SimpleImageDescription& input, int32_t alpha);
  int32_t HandleRequest(int32_t code, const RequestedDataMode& requested) override;
  std::string ExtendName(const std::string& name) const override;
  bool ChangesData() const override { return change_ != 0; }
  SimpleImageProcessList CreateProcesses(const SimpleImageProcessList& inputs) override;
  void SetAlpha(int32_t alpha);

 protected:
  int32_t RebaseKind(int32_t code) const override;
  void Reapply() override {
    if (change_) SetAlpha(alpha_);
  }

 private:
  uint8_t change_ = 0;
  int32_t alpha_;
};

class SimpleImageRequest_TDataOrganisation : public SimpleImageRequest_TBase {
 public:
  SimpleImageRequest_TDataOrganisation(const SimpleImageDescription& input, int32_t organisation);
  int32_t HandleRequest(int32_t code, const RequestedDataMode& requested) override;
  std::string ExtendName(const std::string& name) const override { return name; }
  bool ChangesData() const override { return output_.mode.organisation != input_.mode.organisation; }
  SimpleImageProcessList CreateProcesses(const SimpleImageProcessList& inputs) override { return inputs; }

 protected:
  int32_t RebaseKind(int32_t code) const override;

 private:
  void Apply(int32_t organisation);
};

class SimpleImageRequest_TDataType : public SimpleImageRequest_TBase {
 public:
  SimpleImageRequest_TDataType(const SimpleImageDescription& input, int32_t dataType);
  int32_t HandleRequest(int32_t code, const RequestedDataMode& requested) override;
  std::string ExtendName(const std::string& name) const override { return name; }
  bool ChangesData() const override { return output_.mode.dataType != input_.mode.dataType; }
  SimpleImageProcessList CreateProcesses(const SimpleImageProcessList& inputs) override;

 protected:
  int32_t RebaseKind(int32_t code) const override;
  void Reapply() override { Apply(); }

 private:
  void Apply();
  int32_t type_;
};

class SimpleImageRequest_TIndex : public SimpleImageRequest_TBase {
 public:
  explicit SimpleImageRequest_TIndex(const SimpleImageDescription& input);
  int32_t HandleRequest(int32_t code, const RequestedDataMode& requested) override;
  std::string ExtendName(const std::string& name) const override;
  bool ChangesData() const override { return true; }
  SimpleImageProcessList CreateProcesses(const SimpleImageProcessList& inputs) override;
  void ComputeOutput() override;

 protected:
  int32_t RebaseKind(int32_t code) const override;
};

class SimpleImageRequest_TPOI : public SimpleImageRequest_TBase {
 public:
  SimpleImageRequest_TPOI(const SimpleImageDescription& input, const uint32_t* poi);
  int32_t HandleRequest(int32_t code, const RequestedDataMode& requested) override;
  std::string ExtendName(const std::string& name) const override;
  bool ChangesData() const override;
  SimpleImageProcessList CreateProcesses(const SimpleImageProcessList& inputs) override;
  void ComputeOutput() override;
  void Rebase(int32_t code, const SimpleImageDescription& input) override;
  void SetPlanesOfInterest(const uint32_t* poi);
  const std::vector<uint32_t>& Map() const { return map_; }

 protected:
  int32_t RebaseKind(int32_t code) const override;

 private:
  void Recount();
  std::vector<uint32_t> map_;
};

// The colour simplification: merged planes (-10), colorants at 100 % (-9), one colorant per plane
// (-8), in any combination.
class SimpleImageRequest_TColors : public SimpleImageRequest_TBase {
 public:
  SimpleImageRequest_TColors(const SimpleImageDescription& input, int32_t code, const SimpleImageChain& chain);
  int32_t HandleRequest(int32_t code, const RequestedDataMode& requested) override;
  void Rebase(int32_t code, const SimpleImageDescription& input) override;
  std::string ExtendName(const std::string& name) const override;
  bool ChangesData() const override { return needMerge_ || needPercent_ || needSplit_; }
  SimpleImageProcessList CreateProcesses(const SimpleImageProcessList& inputs) override {
    return CreateConsumerProposal(&inputs);
  }
  void AddCode(int32_t code);
  void AnalyseColors();
  SimpleImageProcessList CreateConsumerProposal(const SimpleImageProcessList* inputs);
  bool Requested(int32_t code) const;

 protected:
  int32_t RebaseKind(int32_t code) const override;

 private:
  uint8_t wantMerge_ = 0, wantPercent_ = 0, wantSplit_ = 0;
  uint8_t needMerge_ = 0, needPercent_ = 0, needSplit_ = 0;
  std::vector<std::string> pairs_;
};

// A new request for code, or null when the pipe cannot do the job itself. Its input is the image
// of the given colours, type, number of planes (alpha included) and offered mode, without the
// offered colour index (a request never keeps it); its output is computed at once. requested is
// the mode the next component asked for (null when it gave none: the requests that need one are
// then not created). The chain lets a colour request inherit the earlier colour requests.
SimpleImageRequest CreateRequest(const SimpleImageColors& colors, int32_t type, uint32_t planes,
                                 const OfferedDataMode& offered, int32_t code, const RequestedDataMode* requested,
                                 const SimpleImageChain& chain);
// The same from a description, which carries the colours, the image type, the number of planes
// and the offered mode.
inline SimpleImageRequest SimpleImageCreateRequest(const SimpleImageDescription& input, int32_t code,
                                                   const RequestedDataMode* requested, const SimpleImageChain& chain) {
  return CreateRequest(input.colors, input.type, input.planes, input.mode.Offered(), code, requested, chain);
}
inline SimpleImageRequest CreateRequest(const SimpleImageDescription& input, int32_t code,
                                        const RequestedDataMode* requested, const SimpleImageChain& chain) {
  return SimpleImageCreateRequest(input, code, requested, chain);
}

// ---------------------------------------------------------------- the pipe

struct SimpleImageContext {
  std::unique_ptr<SimpleImageSend_TBase> sender;  // declared first: the receiver drives it
  std::unique_ptr<SimpleImageReceive_TBase> receiver;
  SimpleImageChain chain;
  uint32_t handled = 0;
  bool remembered = false;
  SimpleImageDescription image;  // the remembered image (no colour index)
  int32_t pending = 0;
  std::unique_ptr<SimpleImageRequested> pendingMode;
  uint64_t lineSize = 0;
  std::vector<SimpleImageLineBuffer> buffers;
};

class ODL_TPipeSimpleImage : public ODL_TPipe {
 public:
  explicit ODL_TPipeSimpleImage(ODL_TEnvironment* env);  // env handed over
  ~ODL_TPipeSimpleImage() override;

  void Reset() override;
  const char* ClassName() const override { return "ODL_TPipeSimpleImage"; }
  const char* Version() const override { return "2.1"; }
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* attributes) override;
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void EndObjectImage() override;
  void Binary(int64_t length, const void* data) override;
  const char* ModuleName() const override { return "simpleimage_main"; }

  // The next component the rewritten data go to (no new reference).
  ODL_TBase* NextComponent() const { return next_; }
  // Reports through the Controller with this pipe as sender.
  void Report(const char* module, int32_t line, int32_t level, const char* format, ...);
  int32_t MaxColorant() const { return maxColorant_; }
  uint32_t MaxColor() const { return maxColor_; }

  static constexpr uint32_t kMaxRequests = 200;

 private:
  bool SetupDataStructure(uint32_t planes, const SimpleImageMode& received, const SimpleImageDescription& final);
  void DropData();
  void ClearChain();

  std::unique_ptr<SimpleImageContext> context_;
  int32_t maxColorant_ = 0;
  uint32_t maxColor_ = 0;
};

// The factory of the pipe: a new pipe with one reference on env (handed over).
ODL_TPipeSimpleImage* ODL_SimpleImageCreate(ODL_TEnvironment* env);
