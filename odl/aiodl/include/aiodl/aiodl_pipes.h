// The exporter's optional pipes between the exporter and the consumer of a run: pattern
// expansion ("EXPANDPATTERNS"), 1-bit images as filled image paths ("CONTOURIZEBITMAPS") and
// rasters as bitmaps of their opaque pixels ("PREPARERASTERSFORWUP").
#pragma once

#include <cstdint>
#include <deque>

#include "odl/odl_pipeclass.h"

// Keeps pattern definitions to itself (in the environment's duo registry) and replaces every
// pattern-painted object by the pattern's cells drawn inside the object's outline.
class ODL_TPipeExpandPattern : public ODL_TPipe {
 public:
  explicit ODL_TPipeExpandPattern(ODL_TEnvironment* env);  // env handed over
  ~ODL_TPipeExpandPattern() override;

  void Reset() override {}
  const char* ClassName() const override { return "ODL_TPipeExpandPattern"; }
  const char* Version() const override { return "1.0"; }
  void SetProcColor(uint32_t proc) override;
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override;
  void SetIdxColor(int32_t number, int32_t index) override;
  void SetInten(int32_t number, double intensity) override;
  void SetShadingColor(ZRMShading* shading, const double m[6]) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  void EndGblDefProc(uint32_t proc) override;
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override;
  void Render(int32_t mode) override;

 private:
  bool HasPattern();
  // A pattern definition sent through the pipe: the component the pipe went back to at its end.
  struct Definition {
    ODL_TBase* next;  // counted
    uint32_t id;
  };
  std::deque<Definition> definitions_;
};

// Sends every 1-bit image as an image path (the consumer traces its set pixels) filled even-odd.
class ODL_TPipeContourizeBitmap : public ODL_TPipe {
 public:
  explicit ODL_TPipeContourizeBitmap(ODL_TEnvironment* env) : ODL_TPipe(env) {}
  void Reset() override {}
  const char* ClassName() const override { return "ODL_TPipeContourizeBitmap"; }
  const char* Version() const override { return "1.0"; }
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void EndObjectImage() override;
  void Binary(int64_t length, const void* data) override;

 private:
  bool asPath_ = false;
};

// Turns every raster image into a 1-bit bitmap of its opaque pixels (inside selection groups: of
// its pixels that are not fully transparent); image masks pass unchanged.
class ODL_TPipeRaster2Bitmap : public ODL_TPipe {
 public:
  explicit ODL_TPipeRaster2Bitmap(ODL_TEnvironment* env) : ODL_TPipe(env) {}
  const char* ClassName() const override { return "ODL_TPipeRaster2Bitmap"; }
  const char* Version() const override { return "1.0"; }
  void JobStructure(const char* name, void* value, int32_t type) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void Binary(int64_t length, const void* data) override;
  int32_t SelectionDepth() const { return selectionDepth_; }

 private:
  bool passThrough_ = false;
  int32_t planeCount_ = 0;
  OfferedDataMode offered_{};
  int32_t selectionDepth_ = 0;
};

// The factories: a new pipe with one reference, on the environment (lent).
ODL_TBase* ODL_TPipeExpandPattern_Create(ODL_TEnvironment* env);
ODL_TBase* ODL_TPipeContourizeBitmap_Create(ODL_TEnvironment* env);
ODL_TBase* ODL_TPipeRaster2Bitmap_Create(ODL_TEnvironment* env);
