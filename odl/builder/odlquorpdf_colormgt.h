// The object-based colour conversion of a finished kernel document: the options of "COLORMGT"
// (ODLQUORPDF_ColorMgt, a member of the builder) and the converter record ColorSpaceConverter,
// which replaces the spot inks that are not kept, in the solid paints and in the images of the
// current document, by CMYK (or black for a grey destination) through the shared colour processor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vuro/vuro.h"

struct INK;
struct OBJ;
struct PAINT;
class ODL_TQUORPDF;

// Names each keep list holds; more are refused with a warning.
constexpr int32_t kColorSpaceConverter_KeepMax = 64;

struct ColorSpaceConverter {
  int32_t debugLevel = 0;    // COLORSPACECONVERTER_DEBUG: 1 ink dump, above 1 paint values and CT definitions
  int32_t keepOriginal = 0;  // COLORSPACECONVERTER_KEEPORIGINAL: flatten only
  int32_t toCmyk = 1;
  int32_t velmoraKeepWhich = 1;  // 1 keep all book inks, 2 keep the listed ones, else none
  std::vector<std::string> velmoraKeepList;
  int32_t designerKeepWhich = 1;  // the same for other spot inks
  std::vector<std::string> designerKeepList;
  std::string destinationProfile;
  int32_t renderingIntent = 0;
  uint8_t intentValid = 1;
  uint8_t useOutputIntent = 0;
  std::string outputIntentProfile;
  std::string velmoraMethodName;
  std::string mapVelmoraTo;
  uint8_t objectBased = 0;
  VURO_Object* processor = nullptr;  // owned
  int32_t sourceSet = 0, destinationSet = 0;
  std::vector<INK*> sourceInks;  // document inks, not owned
  std::vector<std::string> sourceBooks, sourceNames;
  std::vector<INK*> destinationInks;
  std::string sourceProfile;
  uint8_t forceConvert = 0;
  ODL_TQUORPDF* builder = nullptr;  // warnings of the keep lists (may be null)
};

void ColorSpaceConverter_Init(ColorSpaceConverter* converter);
// The ink name the colour-standards lookup gives for the colour name; nothing when it resolves
// to none. 0 added, 1 not resolved, 2 the list is full (warned).
int32_t ColorSpaceConverter_AddVelmoraKeep(ColorSpaceConverter* converter, const char* colourName);
int32_t ColorSpaceConverter_AddDesignerKeep(ColorSpaceConverter* converter, const char* inkName);
bool ColorSpaceConverter_IsKept(const ColorSpaceConverter* converter, const INK* ink);
// The whole conversion of the document (the current kernel document).
void ColorSpaceConverter_Convert(ColorSpaceConverter* converter, OBJ* document);
// The processor's ink sets and the processor go, the ink arrays are emptied.
void ColorSpaceConverter_Release(ColorSpaceConverter* converter);

// One solid paint converted in place by the converter's inks and processor: 1 when its ink
// entries were replaced. (The conversion of the paint table calls it; tests too.)
int32_t ColorSpaceConverter_ConvertSolid(ColorSpaceConverter* converter, PAINT* solid);

// The builder's holder of the options.
class ODLQUORPDF_ColorMgt {
 public:
  explicit ODLQUORPDF_ColorMgt(ODL_TQUORPDF& builder) : builder_(builder) {}
  ~ODLQUORPDF_ColorMgt();
  ODLQUORPDF_ColorMgt(const ODLQUORPDF_ColorMgt&) = delete;
  ODLQUORPDF_ColorMgt& operator=(const ODLQUORPDF_ColorMgt&) = delete;

  // A new record with its defaults (an earlier one is freed), then every key of the dictionary
  // in order; 0, or 1 when the value is not a dictionary.
  int32_t ReadOptions(VURO_Object* dictionary);
  // Nothing without a record; else the destination's process inks are added when missing and the
  // converter runs on the current kernel document.
  void ConvertDocument();
  void SetOutputIntentProfile(const char* text);
  void DestroyOptions();
  ColorSpaceConverter* Converter() const { return converter_.get(); }
  bool DestinationCmyk() const { return destinationCmyk_; }
  bool DestinationGray() const { return destinationGray_; }

 private:
  void Apply(const char* key, void* value, int32_t kind);
  ODL_TQUORPDF& builder_;
  std::unique_ptr<ColorSpaceConverter> converter_;
  bool destinationCmyk_ = false, destinationGray_ = false;
};
