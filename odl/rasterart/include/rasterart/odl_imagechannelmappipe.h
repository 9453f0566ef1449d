// ODL_TImageChannelMapPipe: the pipe of a channel-mapped image stream. It receives the colorant
// definitions, colours and images of one raster image and passes them on with every source
// colorant replaced by the target ink(s) of the mapping: another spot (with the CMYK simulation
// of the document's swatch), a CMYK build, or a process colorant; tints are multiplied by the
// channel's tint; the alpha plane is dropped, kept or turned into an ink. Everything else passes.
//
// The mapping is a list of name quadruples (source book, source name, target book, target name)
// with one tint each. The book "process" with "Cyan", "Magenta", "Yellow", "Black" names the
// process inks; "$technical" "Mask" the alpha plane, "$technical" "None" its removal.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "odl/odl_pipeclass.h"
#include "qxhost/ai_types.h"

// Two ink names match when equal, or when both have at least 31 characters (the host cuts
// swatch names there) and their first 31 agree.
bool InkNamesMatch(const char* a, const char* b);

// The colour a target (book, name) stands for in the current document.
struct ODL_TTargetColor {
  enum Kind { kNotFound, kBuild, kSpot };
  Kind kind = kNotFound;
  double cmyk[4] = {0, 0, 0, 0};       // a build: fractions 0..1
  AICustomColorHandle spot = nullptr;  // a spot or registration colour
};
// The swatch of the target's host name, else the document's swatches by book and name, else a
// "CMYK %d,%d,%d,%d" text (values in percent).
ODL_TTargetColor FindTargetColor(const std::string& book, const std::string& name);
// A swatch's colour: four-colour values, a spot or registration colour, a process custom colour
// in CMYK (or Lab converted); RGB and other kinds are not found.
ODL_TTargetColor GetSwatchProcessColor(const AIColor& colour);

class ODL_TImageChannelMapPipe : public ODL_TPipe {
 public:
  // env handed over, may be null; names holds four texts per mapped channel, tints one value
  // per quadruple (missing ones count as 1.0).
  ODL_TImageChannelMapPipe(ODL_TEnvironment* env, std::vector<std::string> names, std::vector<double> tints);
  ~ODL_TImageChannelMapPipe() override;

  void Reset() override;
  const char* ClassName() const override;
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* attributes) override;
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override;
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override;
  void Binary(int64_t length, const void* data) override;
  const char* ModuleName() const override { return "odl_imagechannelmappipe"; }

  struct Output {
    int32_t colorant;
    double tint;
  };
  // The outputs of a source colorant (tests); null when it has none.
  const std::vector<Output>* Outputs(int32_t colorant) const;
  int32_t NextColorant() const { return next_colorant_; }

  void DefineMappedColorant(int32_t number, const std::string& book, const std::string& name, double tint,
                            const ColorantAttributes* attributes);
  // The colorant number of process ink 0-3 (cyan, magenta, yellow, black), defined downstream
  // on first use; proposal 0 takes the next free number.
  int32_t DefineProcessColorant(int ink, int32_t proposal);
  void DefineColorant(int32_t number, const char* book, const char* name, const ColorantAttributes* attributes);
  // The alpha plan of an image: 0 nothing, 1 drop the plane, 2 the plane made an ink (its
  // colorant in *ink).
  int PlanAlphaChannel(int32_t* ink);

 private:
  void Raise(int32_t number) {
    if (next_colorant_ <= number) next_colorant_ = number + 1;
  }
  struct Quad {
    std::string sourceBook, sourceName, targetBook, targetName;
    double tint;
  };
  std::vector<Quad> quads_;
  int32_t next_colorant_ = 1;
  int32_t process_[4] = {0, 0, 0, 0};
  std::map<int32_t, std::vector<Output>> remap_;
  bool alphaDropped_ = false;
  int32_t alphaRowBytes_ = 0;
  std::vector<uint32_t> colorIndex_;  // the colour list of an image whose alpha became an ink
};

// A new pipe with one reference (null when it cannot be made).
ODL_TImageChannelMapPipe* NewImageChannelMapPipe(ODL_TEnvironment* env, std::vector<std::string> names,
                                                 std::vector<double> tints);
