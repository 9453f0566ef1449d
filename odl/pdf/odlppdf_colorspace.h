// The colour state of a content walker and the converters of its colour spaces: each PDF
// colour space becomes one ColorSpace_t that defines its colorants on the consumer and turns
// tints, function values and Indexed table entries into SetColor and DefColor on them, in percent
// of ink. Device spaces map onto the process colorants; DeviceRGB, CalGray, CalRGB, Lab and
// ICC-based spaces go through the producer's colour convertor; Separation and DeviceN name their
// inks through the job's ink list, with process simulations through their tint transforms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "odlppdf_halftone.h"
#include "odlppdf_job.h"
#include "pdflib/pdflib_calls.h"

class ColorSpace_t;
class TWMColorConvertor;

// The walker's pattern and shading handlers, as the Pattern spaces reach them.
class PatternPainter_t {
 public:
  virtual ~PatternPainter_t() = default;
  // Makes the pattern current (null: none): 0 uncoloured content or no pattern, 1 an
  // uncoloured pattern, 2 a coloured one.
  virtual int32_t SelectPattern(PDEPattern pattern, const double matrix[6]) = 0;
  // Paints with a shading pattern, its colours set up in shadingSpace.
  virtual void DrawShadingPattern(PDEPattern pattern, ColorSpace_t* shadingSpace, const double matrix[6]) = 0;
};

// What the walker knows that colours depend on; it fills this before each paint.
struct ColorPaintContext_t {
  bool Overprint = false;
  int32_t OverprintMode = 0;
  bool Isolated = false;
  ASAtom Intent = ASAtomNull;  // the rendering intent in force (null: RelativeColorimetric)
  CosObj Transfer;             // the TR2 (else TR) of the nearest ExtGState that has one
};

class ColorState_t {
 public:
  explicit ColorState_t(Job_t* job, ODL_TBase* consumer);
  ~ColorState_t();
  ColorState_t(const ColorState_t&) = delete;
  ColorState_t& operator=(const ColorState_t&) = delete;

  // Sets colour number 1 for painting with the space (null: DeviceGray) and the value (null:
  // the space's initial colour).
  void Paint(PDEColorSpace space, const double patternMatrix[6], const PDEColorValue* value);
  // Makes the converter of the space current (mode 0 painting, 1 image planes and shadings).
  void Select(PDEColorSpace space, const double* patternMatrix, const PDEColorValue* value, int32_t mode);
  // Forgets the converter, so that the next paint defines its colorants again.
  void Reset();
  ColorSpace_t* Converter() const { return converter_.get(); }
  // Makes the converter of the space current for the planes of an image and sets the planes'
  // colours up (the walker has substituted the default space and followed the halftone).
  void Planes(PDEColorSpace space);
  // Queries of the current converter; false, 0 or nothing when there is none.
  bool Family(std::string* name) const;
  int32_t PlaneCount() const;
  bool NeedsConversion() const;
  bool IsAdditive() const;
  // One transfer function per plane (null for none); nothing with SCREEN 0.
  void TransferFunctions(std::vector<CosObj>* functions);
  void SetConsumer(ODL_TBase* consumer) { consumer_ = consumer; }
  // Sets the convertor's rendering intent from the context.
  void ApplyRenderingIntent();
  // Follows the HT in force (null: none): a different one replaces the halftone object, which
  // gives back the screens it defined, and the colorants get their screens again.
  void UpdateHalftone(CosObj halftone);
  Halftone_t* Halftone();
  // Gives back the screens the current halftone received (none made when there is no halftone).
  void FlushScreens();
  // The transfer function of a colorant (null when none, and always with SCREEN 0): the
  // halftone's, else the TR2 or TR in force (an array serves the process colorants only).
  // Kept by colorant while the halftone object, the graphics state's transfer and the SCREEN
  // option are the ones it was found under.
  CosObj FindTransferFunction(const std::string& colorant);
  // The same for a process colorant by its number (0 to 3: Cyan, Magenta, Yellow, Black), kept
  // in a place of its own: every CMYK and gray colour asks for it, without its name.
  CosObj FindProcessTransferFunction(int process);
  // A number that changes whenever the transfer functions in force may have changed (another
  // halftone, graphics-state transfer or SCREEN option; always 0 with SCREEN 0): a colour sent
  // under other transfers is sent again.
  uint32_t TransfersInForce();
  // A percentage of ink through the colorant's transfer function (unchanged without one).
  double ApplyTransfer(const std::string& colorant, double percent);
  // The same for a process colorant by its number (0 to 3).
  double ApplyProcessTransfer(int process, double percent);
  // The four process values in place.
  void ApplyProcessTransfers(double cmyk[4]);

  ODL_TBase* Consumer() const { return consumer_; }
  Job_t* Job() const { return job_; }
  ODLP_TPDF* Producer() const { return job_->Producer; }
  TWMColorConvertor* Convertor() const;
  // Ticket inks apply: the job uses its ticket and no soft mask is being walked.
  bool TicketInks() const;

  ColorPaintContext_t Context;
  // The handlers of the walker painting now (none: Pattern spaces paint their underlying colour).
  PatternPainter_t* Painter = nullptr;

 private:
  Job_t* job_;
  ODL_TBase* consumer_;
  PDEColorSpace space_ = nullptr;  // a library reference is held
  CosObj pattern_;
  double patternMatrix_[6] = {1, 0, 0, 1, 0, 0};
  int32_t mode_ = 0;
  std::unique_ptr<ColorSpace_t> converter_;
  // Converters of the spaces selected before, kept for when one of them is selected again:
  // building one (a colour model parsed and registered with the convertor, for a converted space)
  // costs more than the colorant and screen definitions its selection sends, which a kept one sends
  // again. Each is kept under the space object it was last made or taken for (a reference held) and
  // the mode; a device space's also serves any other object of its family, a calibrated, Lab or
  // ICC-based space's only its own object (which does not change while it is referenced). Other
  // kinds depend on more (inks, patterns, matrices) and are made at each selection.
  struct KeptConverter {
    int32_t kind = 0;               // 0 an empty place; 1 to 3 DeviceGray, DeviceCMYK, DeviceRGB; 4 the object only
    PDEColorSpace space = nullptr;  // a library reference is held
    int32_t mode = 0;
    uint32_t used = 0;                        // the selection that last took it: the oldest gives its place
    std::unique_ptr<ColorSpace_t> converter;  // null while it is converter_, or when none was made

    KeptConverter() = default;
    KeptConverter(const KeptConverter&) = delete;
    KeptConverter& operator=(const KeptConverter&) = delete;
    ~KeptConverter();
    // Keeps the converter (if any) under another space object.
    void Hold(int32_t kind, PDEColorSpace space, int32_t mode);
    void Clear();
  };
  std::array<KeptConverter, 8> kept_;
  KeptConverter* current_ = nullptr;  // the place converter_ was taken from
  uint32_t selections_ = 0;
  // Gives converter_ back to its place (drops it when its kind is not kept).
  void PutConverterAside();
  // The kept converter for the space and mode, restarted, from the place that becomes current_;
  // null when there is none or it cannot serve again (current_ null: the kind is not kept).
  std::unique_ptr<ColorSpace_t> TakeKeptConverter(PDEColorSpace space, int32_t mode);
  CosObj halftoneSource_;
  std::unique_ptr<Halftone_t> halftone_;

  // The transfer function of a colorant as the halftone and the graphics state give it.
  CosObj LookUpTransferFunction(Halftone_t* halftone, const std::string& colorant);
  // Empties the found transfers when the graphics state's transfer or the option changed.
  void FollowTransfers(int32_t screen);
  void ForgetTransfers();
  struct FoundTransfer {
    std::string colorant;
    CosObj function;
  };
  static constexpr size_t kMaxFoundTransfers = 32;
  std::vector<FoundTransfer> found_;
  // The process colorants' functions found under the same key, by number (bit i: known).
  std::array<CosObj, 4> processFound_;
  uint32_t processKnown_ = 0;
  int32_t foundScreen_ = 0;
  CosObj foundTransfer_;
  uint32_t transfersSerial_ = 1;
};

class ColorSpace_t {
 public:
  explicit ColorSpace_t(ColorState_t* owner) : Owner(owner) {}
  virtual ~ColorSpace_t() = default;
  ColorSpace_t(const ColorSpace_t&) = delete;
  ColorSpace_t& operator=(const ColorSpace_t&) = delete;

  virtual void Reactivate(const PDEColorValue* value) = 0;
  // Brings a converter kept from an earlier selection back to the state it was made in (nothing
  // sent, no screen defined, the convertor set as its constructor sets it); false when it cannot
  // serve again and a new one is to be made.
  virtual bool Restart() { return false; }
  virtual bool IsSameSpace(PDEColorSpace space, const PDEColorValue* value) = 0;
  virtual void DefineColorants() = 0;
  virtual void DefineHalftones(const PDEColorValue* value) = 0;
  virtual void SetFunctionColor(int32_t number, const double* values) = 0;
  virtual void SetTintColor(int32_t number, const PDEColorValue* value) = 0;
  virtual void DefineIndexedColor(int32_t entry, const uint8_t* components) = 0;
  virtual void SetupImagePlanes();
  virtual void SetupShadingColors();
  // Component values 0..1 to the convertor's destination values 0..1 (ink).
  virtual void ConvertToDestination(const double* in, double* out);
  virtual int32_t GetNumPlanes() = 0;
  virtual bool IsInverted() = 0;
  virtual bool IsConverted() = 0;
  virtual int32_t GetNumComponents() = 0;
  virtual const char* GetFamily() = 0;
  // One transfer function per plane (null for none), filled only with SCREEN non-zero: the
  // process colorants' (Black alone for one plane).
  virtual void GetTransferFunctions(std::vector<CosObj>* functions);

  ColorState_t* Owner;
  int32_t UseState = 0;  // 0 nothing, 1 colour 1 from a tint, 2 image planes, 3 shading colours

 protected:
  ODL_TBase* Consumer() const { return Owner->Consumer(); }
  // A message of the cancelling kind: reported, then the job is cancelled.
  [[noreturn]] void Refuse(int32_t line, int32_t severity, const char* id, const char* text);
};

// A CalGray, CalRGB, Lab, ICC-based or DeviceRGB space of the file from which no colour model can
// be built (a WhitePoint of two numbers, say): damaged input. The content walker leaves out the
// element that paints with it and goes on; it is a logic error for the callers that only ask
// whether a space can be converted.
class ColorSpace_InvalidSpace : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The current colour space of a colour state; the caller keeps its reference of the space.
std::unique_ptr<ColorSpace_t> ColorSpace_Create(ColorState_t* state, PDEColorSpace space, const double* patternMatrix,
                                                const PDEColorValue* value, bool forImageOrShading);
// A base, alternate or underlying space; takes over the caller's reference of the space and
// releases it, also when it fails.
std::unique_ptr<ColorSpace_t> ColorSpace_CreateBase(ColorState_t* state, PDEColorSpace space);
// "c"/"C" to "Cyan" and so on; other names as they are.
std::string ExpandProcessColorantName(const std::string& name);
// The destination's colorants on the consumer, 1, 2, ... in the profile's order.
void DefineDestinationColorants(ODL_TBase* consumer, TWMColorConvertor* convertor);
// The colorant names of the convertor's destination (process names when the profile gives none).
// The list is kept per thread: it stays valid until the next call on the same thread.
const std::vector<std::pair<std::string, std::string>>& DestinationColorants(TWMColorConvertor* convertor);
// DefColorantSimulation of a colorant in the process inks of a CMYK (4) or gray (1) destination.
void DefineProcessSimulation(ODL_TBase* consumer, bool cmyk, int32_t colorant, const double* values);
// The halftones of the destination's colorants under the profile's names.
void DefineDestinationHalftones(TWMColorConvertor* convertor, Halftone_t* halftone);
// (1 - f(1 - percent / 100)) x 100: the function works on the additive value; a function that
// cannot be built cancels the job (TINTTRF).
double ApplyTransferFunction(ColorState_t* state, CosObj function, double percent);
// The rendering intent numbers of the colour convertor.
int32_t RenderingIntentNumber(ASAtom intent);
