// ODL_TAIRAST: the consumer at the end of a channel-mapped image stream. It writes into one
// target group of the host document: clipping paths from the stream's clip operations (a path
// for one subpath, a compound path for several, the group clipped) and new raster art from its
// image objects. Everything else is the base's, whose graphics state it reads; procedure bodies
// run directly on it, and "odlduosoftmask" bodies write soft masks.
//
// Host objects are valid only inside a host call on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "odl/odl_baseclass.h"
#include "qxhost/ai_types.h"
#include "rasterart/odlairast_image.h"

class ODL_TAIRAST : public ODL_TBase {
 public:
  // env handed over, may be null; group is the target group (not owned).
  ODL_TAIRAST(ODL_TEnvironment* env, AIArtHandle group, bool ignoreClipping);
  ~ODL_TAIRAST() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  void Option(const char* name, const void* value, int32_t type) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  void EndGblDefProc(uint32_t proc) override;
  void FlushProc(uint32_t proc) override;
  void ExecProc(uint32_t proc, VURO_Object* params) override;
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
  void Lineto(double x, double y) override;
  void Curveto(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void Render(int32_t mode) override;
  void EOClip() override;
  void NZWClip() override;
  void SetSoftMask(const SoftMask* mask) override;
  const char* ModuleName() const override { return "odl_airastclass"; }

  bool SoftMaskMode() const { return softMask_; }
  AIArtHandle TargetGroup() const { return group_; }
  // A message of the image requests (source "odlairast_image", code "NOMNM").
  void ImageMessage(int32_t level, const char* format, ...);

 private:
  struct Segment {
    double p[2], in[2], out[2];
    bool corner;
  };
  void Initialise();
  void Point(double x, double y, double out[2]);
  bool NeedCurrentPoint();
  void Clip(bool evenOdd);
  AIArtHandle TargetPath(size_t index, size_t count);

  AIArtHandle group_;
  bool ignoreClipping_;
  std::vector<std::vector<Segment>> subpaths_;
  bool softMask_ = false;
  std::unique_ptr<ImageRequestList> images_;
};

// A new consumer with one reference.
ODL_TAIRAST* ODL_TAIRAST_Create(ODL_TEnvironment* env, AIArtHandle group, bool ignoreClipping);
