// ODL_TPipe: the base of every filter in a graphics-stream chain. It forwards each operation to
// the next component; a derived pipe overrides only what it changes and calls the ODL_TPipe
// version for the rest. With OWNGSTATE the pipe keeps a state record of its own (and translates
// halftone ids between its own and the next component's); without it, it reads and changes the
// next component's state. Stored proc definitions pass through the pipe into their store.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "odl/odl_baseclass.h"

class ODL_TPipe : public ODL_TBase {
 public:
  explicit ODL_TPipe(ODL_TEnvironment* env);  // env handed over, may be null
  ~ODL_TPipe() override;

  void Reset() override;
  const char* ClassName() const override;
  // A pipe without a graphics state of its own answers for the component it feeds.
  bool HasCurrentPath() override;
  const char* Version() const override;
  int32_t Listen(void* sender, uint32_t event, void* data) override;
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
  double* GetHWResolution(double out[6]) override;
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
  void SetGroupColor(int32_t number, const double* values, int32_t count) override;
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

  // The two operations of a pipe after the 82.
  virtual void Link(ODL_TBase* next);  // next handed over, may be null
  virtual ODL_TBase* Next();           // one more reference, or null

  bool OwnGstate() const { return ownGstate_ != 0; }
  const char* ModuleName() const override { return "odl_pipeclass"; }

 protected:
  // The next component without a new reference (null when unlinked).
  ODL_TBase* next_ = nullptr;

 private:
  struct IDMap {
    std::map<uint32_t, std::pair<uint32_t, int32_t>> ids;  // own id -> next id, use count
    IDMap* enclosing = nullptr;
  };
  struct ProcFrame {
    ODL_TBase* next;  // counted
    uint32_t id;
    ODL_TClipStack clips;
    std::unique_ptr<IDMap> map;
  };
  bool Linked(int line);
  uint32_t FileHalftone(uint32_t own, uint32_t (*forward)(ODL_TPipe*, ODL_TBase*, const void*), const void* args);
  void ExtendFromNext();
  void ClearProcStack();

  int32_t ownGstate_ = 0;
  IDMap baseMap_;
  IDMap* currentMap_ = &baseMap_;
  std::deque<ProcFrame> procs_;
  bool listeningPageDevice_ = false;
};
