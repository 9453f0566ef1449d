// ODL_TStore: a consumer that records every operation it receives as an ODLF stream (a file or a
// stream object of the framework) and keeps the base's state, so that its queries answer as in
// any consumer. The job opens the output ("BEGINJOB") and closes it ("ENDJOB"); the records are
// those of odlf_format.h, read back by ODLP_TFetch.
#pragma once

#include <string>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl/odlf_format.h"

class ODL_TStore : public ODL_TBase {
 public:
  explicit ODL_TStore(ODL_TEnvironment* env);  // env handed over
  ~ODL_TStore() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  void Option(const char* name, const void* value, int32_t type) override;
  VURO_Object* GetPageDevice() override;
  void JobInfo(const char* key, void* value, int32_t type) override;
  void JobStructure(const char* name, void* value, int32_t type) override;
  void Xfrm(const double m[6]) override;
  void Translate(double tx, double ty) override;
  void Rotate(double angle) override;
  void Scale(double sx, double sy) override;
  void SetMatrix(const double m[6]) override;
  void GstateSave() override;
  void GstateRestore() override;
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* attributes) override;
  void DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                             const double* values) override;
  void DefHalftone(int32_t index, uint32_t halftone) override;
  uint32_t GblDefScreen(const char* name, double frequency, double angle, const char* spot) override;
  uint32_t GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                               const uint16_t* samples) override;
  uint32_t GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                            const uint16_t* thresholds) override;
  void FlushHalftone(uint32_t halftone) override;
  void SetScreenRegister(double x, double y, double angle) override;
  void DefColor(int32_t index, const int32_t* colorants, const double* values) override;
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override;
  void SetIdxColor(int32_t number, int32_t index) override;
  void SetInten(int32_t number, double intensity) override;
  void SetProcColor(uint32_t proc) override;
  void SetShadingColor(ZRMShading* shading, const double m[6]) override;
  int32_t ObjectShading(ZRMShading* shading) override;
  void BlendMode(int32_t mode) override;
  void AIS(int32_t flag) override;
  void SetSoftMask(const SoftMask* mask) override;
  void ConstantAlpha(double alpha) override;
  void OverPrint(int32_t flag) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  void EndGblDefProc(uint32_t proc) override;
  void FlushProc(uint32_t proc) override;
  void ExecProc(uint32_t proc, VURO_Object* params) override;
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void EndObjectImage() override;
  int32_t ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                         const ColorantRemap* remap, ExternalHints* hints) override;
  void EndObjectExternal() override;
  void Binary(int64_t length, const void* data) override;
  void FlushObject(int32_t kind, uint32_t id) override;
  void Moveto(double x, double y) override;
  void RMoveto(double dx, double dy) override;
  void Lineto(double x, double y) override;
  void RLineto(double dx, double dy) override;
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void RCurveto(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void ClosePath() override;
  void SetStrokeWidth(double width) override;
  void SetStrokeParams(int32_t cap, int32_t join, double miter) override;
  void SetDash(uint32_t count, const double* lengths, double phase) override;
  void SetSAC(double value, int32_t mode) override;
  void SetFlatness(double flatness) override;
  uint32_t StrokePath() override;
  void Render(int32_t mode) override;
  int32_t SetTag(int32_t type, const char* text) override;
  void EOClip() override;
  void NZWClip() override;
  int32_t PopClip() override;
  void SetFont(const GFFont* font) override;
  void SetFontEncoding(GFEncoding* encoding) override;
  void AWidthShow(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy, ODL_CharCode code,
                  const double m[6]) override;
  int32_t AWidthCharPath(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                         ODL_CharCode code, const double m[6]) override;

  // The store's own operations.
  virtual int32_t ListenPageDevice(void* sender, uint32_t event, void* data);
  virtual int32_t InstallStream();
  virtual int32_t DeinstallStream();
  virtual int32_t OpenOutput();
  virtual void ReleaseOutput();
  virtual void WriteHeader();

  const char* ModuleName() const override { return "odlstore_baseclass"; }
  // 3 closed, 1 recording, 0 suspended while a base operation runs, 2 stopped.
  int32_t RecordingState() const { return rec_; }

  // The option record (its table is the store's own).
  struct StoreOptions {
    VURO_Object* stream;
    char file[256];
    VURO_Object* pageDevice;
    int32_t noJobStructure;
    int32_t allImageParams;
  };

 protected:
  enum : int32_t { kSuspended = 0, kRecording = 1, kStopped = 2, kClosed = 3 };
  // A block of object identifiers reserved from the environment's IDRegistry.
  struct IdBlock {
    int32_t group = -1;
    uint32_t next = 0, limit = 0;
  };
  void ReleaseBlocks();
  // Writes the marker and patches a pending lineart definition's end offset.
  void CloseDefinition();
  void PatchEnd(int32_t placeholder);
  // A typed value (code, value); memory blocks and objects that fail to write become code 0.
  void PutTyped(const void* value, int32_t type);
  // An object value: written to memory first and copied only when complete; false otherwise.
  bool PutObject(VURO_Object* object);
  int32_t RequestCheck(const char* name, int32_t type, uint32_t planes, uint32_t request,
                       const OfferedDataMode* offered, RequestedDataMode* requested, const ImageHints* hints);
  // Duo stores write every object's hints with reuse "Several", zero hints for missing ones and
  // no file names of images.
  bool duoHints_ = false;
  static int32_t PageDeviceThunk(void* user, VURO_Object* sender, int32_t event, void* data);

  ODLF_Writer w_;
  int32_t rec_ = kClosed;
  VURO_Object* out_ = nullptr;   // the StreamControlPipe while installed
  VURO_Object* file_ = nullptr;  // the stream it wraps
  bool ownsFile_ = false;
  int32_t pendingEnd_ = 0;
  int64_t imageSize_ = 0, imageWritten_ = 0;
  bool asked_[4] = {false, false, false, false};  // organisation, planes, type, data type
  IdBlock lineBlock_, imageBlock_;
  uint32_t procCounter_ = 0;
  StoreOptions so_ = {};
};
