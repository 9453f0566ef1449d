// ODL_TPipeColorConversion: a pipe that converts every colour of a stream into one output colour
// space (CMYK, RGB or Gray) through a colour processor of the colour database it owns. Colorant
// definitions, colours and images arrive in the producer's inks and leave in the output's
// process colorants; everything without colour is forwarded. With "CCPOUTPUTCOLORSPACE" at -1
// (the default), or when the colour processor could not be made, the pipe is transparent.
//
// Producers that know the document's inks write them into the page-device keys
// "SeparationZRInkNames", "SeparationZRGroupNames" and "SeparationColorSimulations"; every colour
// of the page is then converted as a mix of exactly those inks.
//
// Images: few sample values (one plane of n bits, or up to 12 planes of 1 bit) take the palette
// path (one converted colour per sample value, the image sent on as Indexed); others the pixel
// path (each row converted through the processor's planes conversion, 8-bit samples only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odl/odl_pipeclass.h"
#include "odl/zrm_functionvisitor.h"

class ODL_TPipeColorConversion : public ODL_TPipe {
 public:
  explicit ODL_TPipeColorConversion(ODL_TEnvironment* env);  // env handed over, may be null
  ~ODL_TPipeColorConversion() override;

  void Reset() override;
  const char* ClassName() const override;
  const char* Version() const override;
  int32_t Listen(void* sender, uint32_t event, void* data) override;
  void Option(const char* name, const void* value, int32_t type) override;
  VURO_Object* GetPageDevice() override;
  void JobInfo(const char* key, void* value, int32_t type) override;
  void JobStructure(const char* name, void* value, int32_t type) override;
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
  void DefColor(int32_t index, const int32_t* colorants, const double* values) override;
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override;
  void SetShadingColor(ZRMShading* shading, const double m[6]) override;
  int32_t ObjectShading(ZRMShading* shading) override;
  void BlendMode(int32_t mode) override;
  void AIS(int32_t flag) override;
  void SetSoftMask(const SoftMask* mask) override;
  void ConstantAlpha(double alpha) override;
  void OverPrint(int32_t flag) override;
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void EndObjectImage() override;
  void Binary(int64_t length, const void* data) override;
  int32_t ObjectExternal(const char* name, const double* box, int32_t logicalPage, int32_t physicalPage,
                         const ColorantRemap* remap, ExternalHints* hints) override;
  void Render(int32_t mode) override;
  const char* ModuleName() const override { return "odl_colorconversionpipeclass"; }

  // True while colours are converted (an output colour space is set and the processor exists).
  bool Converting() const;
  // The colour processor (tests), or null.
  VURO_Object* Processor() const { return processor_; }
  int32_t PageInkSet() const { return pageInkSet_; }
  // One colour of a shading (n values 0..1 for the 0-ended colorants of the pipe's state) in the
  // output's components (0..1); the output's paper for an empty list.
  void TransformShadingColour(const int32_t* colorants, const double* in, int32_t n, double* out);

  struct Options {
    int32_t outputSpace;
    char product[64];
    char procLink[64];
    char source[64];
    char destination[64];
    int32_t intent;
    int32_t blackOnBlack;
    int32_t setupSeparationKeys;
    int32_t backgroundSimulation;
    int32_t updateTransparency;
  };

 private:
  // Output of one conversion: the output colorants (1..m, 0-ended) and their values.
  struct Converted {
    int32_t colorants[5] = {0, 0, 0, 0, 0};
    double values[5] = {0, 0, 0, 0, 0};
  };
  int32_t OutputComponents() const;
  int32_t OutputInkSet() const;
  const char* OutputName() const;
  // The ink set of a colour (0-ended own-state colorants, percentages) and the values to convert.
  int32_t InkSetOf(const int32_t* colorants, const double* values, std::vector<double>* convert);
  Converted Convert(const int32_t* colorants, const double* values);
  void DefineOutputColorants();
  void SendOutputColours();
  void ProcessOptions();
  void ReadSeparationKeys();
  void SetSourceProc(int32_t inkSet, const char* name);
  void ReleasePageInkSet();
  void PaintBackground();
  std::string Describe(int32_t colorant) const;
  std::string SettingsText() const;
  std::string Digest(const std::string& text) const;
  std::string ImageDigest(uint32_t planes, const OfferedDataMode* offered);
  bool Flatten(int32_t number, std::vector<int32_t>& colorants, std::vector<double>& values) const;
  // The shading converted to the output's components (a new reference handed on), or the shading
  // itself when it cannot be converted; the reference handed in is dropped or handed on.
  ZRMShading* ConvertShading(ZRMShading* shading);
  int32_t PalettePath(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints, const char* label);
  int32_t PixelPath(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                    uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                    const ImageHints* hints, const char* label);
  int32_t OfferDownstream(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                          uint32_t request, uint32_t instance, const OfferedDataMode& offer,
                          const RequestedDataMode* producerRequest, RequestedDataMode* downstream,
                          const ImageHints* hints, bool pixel);
  void RestoreImageColours();
  bool ClaimRowBuffers(uint32_t planes, const char* label);
  void ConvertRow(const uint8_t* const* sources);

  Options options_{};
  VURO_Object* processor_ = nullptr;  // owned ColorProcessorCDB, null when it could not be made
  int32_t pageInkSet_ = 0;
  std::vector<std::string> pageBooks_, pageNames_;
  uint32_t halftoneCounter_ = 0;
  bool outputDefined_ = false, backgroundPainted_ = false, imageColoursPending_ = false;

  // The image in progress.
  bool convertData_ = false, alpha_ = false, anotherInstance_ = false, conversionFailed_ = false;
  int32_t imageInkSet_ = 0, inputPlanes_ = 0;
  int64_t rowLength_ = 0, filled_ = 0;
  int32_t currentPlane_ = 0;
  std::vector<std::vector<uint8_t>> planeBuffers_;
  std::vector<uint8_t> zeroPlane_, outputRow_;
  bool requestsMade_[6] = {false, false, false, false, false, false};
  int32_t previewRequests_ = 0, requestOffset_ = 0;
  int32_t inputOrganisation_ = 1, outputOrganisation_ = 1;
  bool outputOrganisationForced_ = false;
  std::vector<int32_t> planeMap_;
  std::vector<uint32_t> colorIndex_, planesOfInterest_;
};

// The transformer the pipe hands to the shading model to convert a shading's colour data: n
// components (the colorants of the pipe's colours 1..n) to the output's m, all ranges 0..1.
class ZRMColorConversionTransformer : public ZRMTransformer {
 public:
  ZRMColorConversionTransformer(int inputs, int outputs, ODL_TPipeColorConversion* pipe,
                                const std::vector<int32_t>& colorants);
  const double* GetInputRanges() const override { return inputRanges_.data(); }
  const double* GetOutputRanges() const override { return outputRanges_.data(); }
  void Transform(const double* in, double* out) const override;

 private:
  ODL_TPipeColorConversion* pipe_;
  std::vector<double> inputRanges_, outputRanges_;
  std::vector<int32_t> colorants_;  // 0-ended
};

// A new colour-conversion pipe joined to env (handed over), with one reference.
ODL_TPipeColorConversion* ODL_TPipeColorConversion_Create(ODL_TEnvironment* env);
