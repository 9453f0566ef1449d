// The trace pipe: writes a text line (or a small block) for every operation that passes
// through it and forwards every operation unchanged. Lines nest: each forwarding call raises
// the depth prefix (">" per level), and a proc body raises it by one more.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "odl/odl_pipeclass.h"

class ZRMFunction;
class ZRMStringDataSource;

template <class Base>
class odl_record_t : public Base {
 public:
  explicit odl_record_t(ODL_TEnvironment* env);
  ~odl_record_t() override;

  void Reset() override;
  const char* ClassName() const override { return "ODL_TPipeRecord"; }
  const char* Version() const override { return "3.3"; }
  int32_t Listen(void* sender, uint32_t event, void* data) override;
  // Joins like any component; after a successful join the id blocks of the options set are
  // claimed from the environment's IDRegistry (blocks of a registry left behind are given back).
  bool SetEnvironment(ODL_TEnvironment* env) override;
  void Option(const char* name, const void* value, int32_t type) override;
  VURO_Object* GetPageDevice() override;
  void JobInfo(const char* key, void* value, int32_t type) override;
  void JobStructure(const char* name, void* value, int32_t type) override;
  void Xfrm(const double m[6]) override;
  void Translate(double tx, double ty) override;
  void Rotate(double angle) override;
  void Scale(double sx, double sy) override;
  void Transform(double x, double y, double* ox, double* oy) override;
  void DTransform(double dx, double dy, double* ox, double* oy) override;
  void ITransform(double x, double y, double* ox, double* oy) override;
  void IDTransform(double dx, double dy, double* ox, double* oy) override;
  void SetMatrix(const double m[6]) override;
  void GstateSave() override;
  void GstateRestore() override;
  const double* GetMatrix() override;
  const double* GetIMatrix() override;
  const double* GetPathBBox() override;
  uint32_t GetCTMID() override;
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
  int32_t ObjectImagePath(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                          uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                          RequestedDataMode* requested, const ImageHints* hints) override;
  void EndObjectImagePath() override;
  int32_t ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                         const ColorantRemap* remap, ExternalHints* hints) override;
  void EndObjectExternal() override;
  void Binary(int64_t length, const void* data) override;
  int32_t BinaryImagePath(int64_t length, const void* data) override;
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

  // The trace's own operations.
  virtual void Print(const char* format, ...);
  virtual void PrintLine(const char* format, ...);
  virtual void EnterLevel() { ++depth_; }
  virtual void LeaveLevel() { --depth_; }
  virtual void PrintDepthPrefix();
  virtual void SetIndent(int32_t n) { indent_ = n; }
  virtual int32_t GetIndent() { return indent_; }
  virtual void PrintIndent();

  const char* ModuleName() const override { return "odl_recordclass"; }
  std::FILE* Output() const { return out_; }

 private:
  void VPrint(bool end, const char* format, va_list args);
  void CTMLine();
  void DevicePoint(double x, double y, bool relative);
  void ResultHex(uint32_t v);
  void Mix(const int32_t* colorants, const double* values);
  void CheckKind(int32_t kind);
  void OfferedBlock(const OfferedDataMode* o);
  void RequestedBlock(const RequestedDataMode* r);
  void ImageDescription(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                        uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                        const RequestedDataMode* requested, const ImageHints* hints);
  void BinaryHandling(int64_t length, const void* data);
  void SizeCheck();
  void Samples(const uint16_t* values, uint64_t n);
  void DeviceBox(const double box[4]);
  void CloseOutput();
  void OpenFile(const char* name);
  // A value with a type code, written by the object framework's printers, then a line end.
  void PrintValue(const void* value, int32_t type);
  void DictBlock(const char* title, VURO_Object* dict);
  // Shading and function blocks (values of the shading model), each item a line of its own.
  void RealArray(const double* values, int n);
  void DataDump(const ZRMStringDataSource* data);
  void ShadingDescription(const ZRMShading* shading);
  void FunctionList(const std::vector<const ZRMFunction*>& functions, bool valid = true);
  void FunctionDescription(const ZRMFunction* function);
  // The parameter dictionary of a page device (or the Dict itself), or null.
  static VURO_Object* PageDeviceDict(void* device);
  // The text's character codes as the current font's encoding cuts them, byte by byte.
  void TextDescription(const uint8_t* text, int32_t length, double ax, double ay, double cx, double cy,
                       ODL_CharCode code, const double m[6]);
  // Object ids claimed from the environment's "IDRegistry" for "PATHID" and "IMAGEID".
  struct IdList {
    int32_t kind;
    const char* name;
    int32_t group = -1;
    std::set<uint32_t> held;
  };
  VURO_Object* IdRegistry() const;
  // Notes whether the environment holds an ID registry (on joining it and on 'Eset').
  void LookUpIdRegistry();
  bool registryKnown_ = false;
  void OpenBlock(IdList& list);
  // Gives the block and its ids back to the registry without a report.
  void DropBlock(IdList& list);
  // Claims the blocks of the id options that are set and have none.
  void OpenBlocks();
  int32_t ClaimId(IdList& list, uint32_t id);
  void ReleaseId(IdList& list, uint32_t id);
  void IdReport(IdList& list);
  IdList pathIds_{ODL_OBJ_LINEART, "Lineart", -1, {}};
  IdList imageIds_{ODL_OBJ_IMAGE, "Image", -1, {}};

  std::FILE* out_ = stdout;
  std::FILE* handle_ = nullptr;  // the "FILEHANDLE" stream
  // The value of "FILEHANDLE" given under another spelling: stored, the output stays.
  std::FILE* handleValue_ = nullptr;
  std::string fileName_;
  int32_t depth_ = 0;
  int32_t indent_ = 0;
  bool lineOpen_ = false;
  int32_t kind_ = 0;
  int32_t recordDebug_ = 15;
  int32_t binary_ = 0;
  int32_t samples_ = 0;
  int32_t segments_ = 32;
  int32_t pathID_ = 0, imageID_ = 0;
  uint64_t binaryTotal_ = 0;
  OfferedDataMode mode_ = {};
  uint32_t planes_ = 0;
  std::string line_;  // the piece of a line being written
  // The current font per graphics-state level (the trace decodes text with it): the bottom
  // entry is the state before the first save.
  std::vector<std::shared_ptr<GFFont>> fonts_{nullptr};
  // The encoding of each level's font when it came with SetFontEncoding (counted), else null.
  std::vector<std::shared_ptr<GFEncoding>> encodings_{nullptr};
};

using ODL_TPipeRecord = odl_record_t<ODL_TPipe>;
// The trace's line formatter on its own: the text printf would write for the format.
std::string ODL_TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A new trace pipe with one reference; env is lent.
ODL_TPipeRecord* ODL_RecordCreate(ODL_TEnvironment* env);
