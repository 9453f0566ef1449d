// The colour spaces of the PDF import as converters onto the graphics stream's colorants.
#include "odlppdf_colorspace.h"

#include <tcms_base.h>
#include <tidb_base.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

#include "odl/odl_limits.h"
#include "odl/twm_colorconvertor.h"
#include "odlppdf_zrm.h"

namespace {

// Turns PDF colours into colorant lists on the output stream, with a converter object for the
// colour space in use. ColorState_t::Select keeps the current converter, takes a kept one back or
// has Make build one, and a newly chosen one defines its colorants and screens before a colour is
// sent. Converters note their last use in UseState, where 1 is a colour, 2 image planes and 3
// shading colours, to leave out repeated output. Separation and DeviceN colours are simulated
// through their alternate space; RGB, calibrated, Lab and ICC-based ones go through the colour
// convertor. Transfer functions are found by the state and applied to percentages.
constexpr const char* kModule = "odlppdf_colorspace";
// The index is the process number used below: plus one it is the colorant number of the device
// spaces, and as it stands the position in a transfer function array of the graphics state.
const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
constexpr double kSame = 0.01;  // percent: colours closer than this are the one remembered

// Colour values are 16.16 fixed point: 65536 is 1.0 and 32768 is 0.5.
double Tint(ASFixed f) { return static_cast<double>(f) / 65536.0; }
// Fractions outside 0 to 1 are cut to the range, so 1.2 gives 100 and -0.1 gives 0. fmax prefers a
// number to a NaN, so a NaN gives 0 as well.
double Percent(double v) { return std::fmin(100.0, std::fmax(0.0, v * 100.0)); }

// A null space counts as DeviceGray, and Make builds a gray converter for it. A family without a
// name gives an empty string, which matches no family, so Make refuses it.
const char* FamilyOf(PDEColorSpace space) {
  if (!space) return "DeviceGray";
  const char* name = wpdf::ASAtomGetString(wpdf::PDEColorSpaceGetName(space));
  return name ? name : "";
}

// The releasing of one library reference of a colour space, also on the way out of a throw.
struct SpaceRef {
  // The reference is taken over, not added: the caller hands in a space it owns and must not
  // release it itself. Null is allowed.
  PDEColorSpace space;
  explicit SpaceRef(PDEColorSpace s) : space(s) {}
  // An exception leaving a destructor while another one unwinds would end the program, so a failed
  // release is swallowed.
  ~SpaceRef() {
    if (space) {
      try {
        wpdf::PDERelease(space);
      } catch (const WPDFLibException&) {
      }
    }
  }
  SpaceRef(const SpaceRef&) = delete;
  SpaceRef& operator=(const SpaceRef&) = delete;
};

// One library reference of a colour space held by a converter: taken when the member is made,
// so that a constructor that fails after it still gives the reference back.
struct HeldSpace {
  PDEColorSpace space;
  // Adds a reference of its own, unlike SpaceRef. That lets ColorSpace_CreateBase release its
  // space while the converter built from it lives on.
  explicit HeldSpace(PDEColorSpace s) : space(s) { wpdf::PDEAcquire(s); }
  ~HeldSpace() {
    try {
      wpdf::PDERelease(space);
    } catch (const WPDFLibException&) {
    }
  }
  HeldSpace(const HeldSpace&) = delete;
  HeldSpace& operator=(const HeldSpace&) = delete;
  operator PDEColorSpace() const { return space; }
};

// The colorant name a page that is one plate of a separated file screens as, when MAKECOMPOSITE
// composites the plates; empty otherwise.
std::string PlateColorant(ColorState_t* state, const char* fallback) {
  const PageContext_t* page = state->Job()->PageWalk;
  // Both have to hold: the page is described as one plate, and MAKECOMPOSITE is on. An empty
  // result tells the caller to screen under the ordinary names.
  if (!page || !page->SepInfo.dict || !state->Producer()->Options().makeComposite) return "";
  const char* name = page->SepInfo.colorant != ASAtomNull ? wpdf::ASAtomGetString(page->SepInfo.colorant) : nullptr;
  return name && *name ? name : fallback;
}

// ------------------------------------------------------------------------- DeviceGray

class ColorSpace_TDeviceGray : public ColorSpace_t {
 public:
  using ColorSpace_t::ColorSpace_t;
  void Reactivate(const PDEColorValue*) override {}
  bool IsSameSpace(PDEColorSpace space, const PDEColorValue*) override {
    return !space || !std::strcmp(FamilyOf(space), "DeviceGray");
  }
  // All four inks are defined although gray prints on Black: with overprint on, Fill lists every
  // process plate, and shadings use four colours.
  void DefineColorants() override {
    for (int32_t i = 0; i < 4; ++i) Consumer()->DefColorant(i + 1, "process", kProcess[i], nullptr);
  }
  // A plate of a separated file prints its gray data on colorant 4 but is screened under the
  // plate's own name, so a Cyan plate is screened as Cyan. Otherwise the four inks are passed on,
  // with the last argument true for Black alone.
  void DefineHalftones(const PDEColorValue*) override {
    if (HalftonesDefined) return;
    HalftonesDefined = true;
    Halftone_t* h = Owner->Halftone();
    const std::string plate = PlateColorant(Owner, "Black");
    if (!plate.empty()) {
      h->DefineColorant(4, plate, true);
      return;
    }
    for (int32_t i = 0; i < 4; ++i) h->DefineColorant(i + 1, kProcess[i], i == 3);
  }
  // Gray counts light and ink counts darkness: gray 0.25 becomes 75 percent black.
  void SetFunctionColor(int32_t number, const double* values) override { Black(number, 100.0 - 100.0 * values[0]); }
  void SetTintColor(int32_t number, const PDEColorValue* value) override {
    Black(number, value && value->count > 0 ? 100.0 - 100.0 * Tint(value->color[0]) : 100.0);
  }
  // The byte is gray too: 255 gives no ink and 51 gives 80 percent.
  void DefineIndexedColor(int32_t entry, const uint8_t* c) override {
    int32_t list[5];
    double values[4];
    Fill(100.0 - 100.0 * c[0] / 255.0, list, values);
    Consumer()->DefColor(entry, list, values);
  }
  void SetupImagePlanes() override {
    const bool op = Owner->Context.Overprint;
    // The overprint flag decides which plates Fill lists, so a plane set under the other flag
    // cannot be reused.
    if (UseState == 2 && LastOverprint == op) return;
    // The plane is the full black ink: its samples carry the tints, and the image path applies
    // the transfer function to them, so the plane's own colour takes none.
    int32_t list[5];
    double values[4];
    Fill(100, list, values, false);
    Consumer()->SetColor(1, list, values);
    UseState = 2;
    LastOverprint = op;
  }
  // Colour i is the full ink i, for all four inks, although an image in this space has a single
  // plane.
  void SetupShadingColors() override {
    if (UseState == 3) return;
    for (int32_t i = 1; i <= 4; ++i) {
      const int32_t list[2] = {i, 0};
      const double hundred = 100;
      Consumer()->SetColor(i, list, &hundred);
    }
    UseState = 3;
  }
  // Gives ink fractions: gray 0.25 becomes 0.75 on a one-ink destination and 0, 0, 0, 0.75 on four
  // inks. Without a convertor four inks are assumed; other counts are refused.
  void ConvertToDestination(const double* in, double* out) override {
    const int32_t n = Owner->Convertor() ? Owner->Convertor()->GetNumDestinationColorComponents() : 4;
    if (n == 1) {
      out[0] = 1 - in[0];
    } else if (n == 4) {
      out[0] = out[1] = out[2] = 0;
      out[3] = 1 - in[0];
    } else {
      Refuse(__LINE__, 4, "WRNDSTCOL", "Unexpected destination colorspace.");
    }
  }
  int32_t GetNumPlanes() override { return 1; }
  bool IsInverted() override { return true; }
  bool IsConverted() override { return false; }
  int32_t GetNumComponents() override { return 1; }
  const char* GetFamily() override { return "DeviceGray"; }
  // With SCREEN 0 the caller's list is left as it was, not emptied. In shading use three empty
  // entries stand for Cyan, Magenta and Yellow, so that Black's function falls on the fourth
  // plate.
  void GetTransferFunctions(std::vector<CosObj>* functions) override {
    if (Owner->Producer()->Options().screen == 0) return;
    functions->clear();
    if (UseState == 3) functions->resize(3);
    functions->push_back(Owner->FindProcessTransferFunction(3));
  }

 private:
  // Without a transfer function, k = 60 gives the list 4, 0 and the value 60; with overprint on it
  // gives 1, 2, 3, 4, 0 and 0, 0, 0, 60. Callers must offer room for five numbers, the closing
  // zero included, and four values.
  void Fill(double k, int32_t* list, double* values, bool transfer = true) const {
    k = std::fmin(100.0, std::fmax(0.0, k));
    if (transfer) k = Owner->ApplyProcessTransfer(3, k);
    if (Owner->Context.Overprint) {
      // The other process plates are knocked out.
      for (int32_t i = 0; i < 4; ++i) {
        list[i] = i + 1;
        values[i] = i == 3 ? k : 0;
      }
      list[4] = 0;
    } else {
      list[0] = 4;
      list[1] = 0;
      values[0] = k;
    }
  }
  // Only colour 1 is remembered; it is sent again when the ink, the overprint flag or the transfer
  // functions in force have changed. LastBlack is the value before transfer, so the transfer
  // serial has to be compared as well. Other numbers go out each time.
  void Black(int32_t number, double k) {
    const bool op = Owner->Context.Overprint;
    if (number == 1) {
      const uint32_t transfers = Owner->TransfersInForce();
      if (UseState == 1 && LastOverprint == op && std::fabs(LastBlack - k) < kSame && LastTransfers == transfers)
        return;
      UseState = 1;
      LastOverprint = op;
      LastBlack = k;
      LastTransfers = transfers;
    }
    int32_t list[5];
    double values[4];
    Fill(k, list, values);
    Consumer()->SetColor(number, list, values);
  }

  bool HalftonesDefined = false;
  bool LastOverprint = false;
  double LastBlack = -1;
  uint32_t LastTransfers = 0;

 public:
  // Puts the memory back to that of a new object. Select defines the screens again for a converter
  // taken back, and a HalftonesDefined left true would make DefineHalftones skip them.
  bool Restart() override {
    UseState = 0;
    HalftonesDefined = false;
    LastOverprint = false;
    LastBlack = -1;
    LastTransfers = 0;
    return true;
  }
};

// ------------------------------------------------------------------------- DeviceCMYK

// The four values of a CMYK colour value in percent (a missing value: black).
void CMYKOf(const PDEColorValue* value, double out[4]) {
  if (!value || value->count <= 0) {
    out[0] = out[1] = out[2] = 0;
    out[3] = 100;
    return;
  }
  // A value with fewer than four components is filled up with zero ink: 0.2 and 0.5 alone read as
  // 20, 50, 0, 0.
  for (int i = 0; i < 4; ++i) out[i] = i < value->count ? Percent(Tint(value->color[i])) : 0;
}

// Callers compare with the colour last sent, not the last one asked for, so a slow drift goes out
// once it adds up to kSame in one ink.
bool Near(const double a[4], const double b[4]) {
  for (int i = 0; i < 4; ++i)
    if (std::fabs(a[i] - b[i]) >= kSame) return false;
  return true;
}

// What the DeviceCMYK classes share: four process planes, copied to a CMYK destination.
class ColorSpace_TCMYKBase : public ColorSpace_t {
 public:
  using ColorSpace_t::ColorSpace_t;
  bool IsSameSpace(PDEColorSpace space, const PDEColorValue*) override {
    return space && !std::strcmp(FamilyOf(space), "DeviceCMYK");
  }
  // The values are already inks, so they are copied as they are. A convertor with another number
  // of components is refused, since four values would not fit its destination.
  void ConvertToDestination(const double* in, double* out) override {
    if (Owner->Convertor() && Owner->Convertor()->GetNumDestinationColorComponents() != 4)
      Refuse(__LINE__, 4, "WRNDSTCOL", "Unexpected destination colorspace.");
    std::memcpy(out, in, 4 * sizeof(double));
  }
  int32_t GetNumPlanes() override { return 4; }
  bool IsInverted() override { return false; }
  bool IsConverted() override { return false; }
  int32_t GetNumComponents() override { return 4; }
  const char* GetFamily() override { return "DeviceCMYK"; }
};

// The space for painting. It differs from the alternative below by heeding overprint, by leaving
// out inks that print nothing, and by screening an ink only when it is first used.
class ColorSpace_TDeviceCMYK : public ColorSpace_TCMYKBase {
 public:
  using ColorSpace_TCMYKBase::ColorSpace_TCMYKBase;
  // Screens depend on the colour here: a further colour in the same space may bring the first
  // Magenta, so a reused converter looks again. Inside a soft mask no screens are defined, as in
  // Select.
  void Reactivate(const PDEColorValue* value) override {
    if (Owner->Producer()->SoftMaskDepth() == 0) DefineHalftones(value);
  }
  // Colorants 5 and 6 are not process inks; Send uses them for a colour that has nothing to print.
  void DefineColorants() override {
    for (int32_t i = 0; i < 4; ++i) Consumer()->DefColorant(i + 1, "process", kProcess[i], nullptr);
    Consumer()->DefColorant(5, "$special", "Registration", nullptr);
    Consumer()->DefColorant(6, "$technical", "None", nullptr);
  }
  // Each process colorant gets its screen when a colour first gives it a tint (Black also for
  // a colour without a value).
  void DefineHalftones(const PDEColorValue* value) override {
    for (int i = 0; i < 4; ++i) {
      if (HalftoneDefined[i]) continue;
      // The fraction 0.0001 is the same limit as kSame, 0.01 percent. For 0, 0.5, 0, 0 only
      // Magenta is screened now; a later colour with black in it adds Black then.
      const bool used = value && value->count > 0 ? i < value->count && Tint(value->color[i]) >= 0.0001 : i == 3;
      if (!used) continue;
      HalftoneDefined[i] = true;
      Owner->Halftone()->DefineColorant(i + 1, kProcess[i], true);
    }
  }
  // Function colours pass false, so one without any ink goes out with an empty list instead of
  // Registration or None.
  void SetFunctionColor(int32_t number, const double* v) override {
    double cmyk[4];
    for (int i = 0; i < 4; ++i) cmyk[i] = Percent(v[i]);
    Send(number, cmyk, false);
  }
  void SetTintColor(int32_t number, const PDEColorValue* value) override {
    double cmyk[4];
    CMYKOf(value, cmyk);
    Send(number, cmyk, true);
  }
  // An Indexed space gets its base from ColorSpace_CreateBase, which picks the alternative class,
  // so table entries are not expected here.
  void DefineIndexedColor(int32_t, const uint8_t*) override {
    Refuse(__LINE__, 4, "INDEXEDCMYK", "Unexpected behavior of an Indexed DeviceCMYK colorspace.");
  }

 private:
  void Send(int32_t number, const double cmyk[4], bool fromTint) {
    const ColorPaintContext_t& c = Owner->Context;
    const bool mode = c.OverprintMode != 0;
    if (number == 1) {
      const uint32_t transfers = Owner->TransfersInForce();
      if (UseState == 1 && LastOverprint == c.Overprint && LastOverprintMode == mode && Near(cmyk, LastCMYK) &&
          LastTransfers == transfers)
        return;
      UseState = 1;
      LastOverprint = c.Overprint;
      LastOverprintMode = mode;
      std::memcpy(LastCMYK, cmyk, sizeof LastCMYK);
      LastTransfers = transfers;
    }
    int32_t list[5];
    double values[4];
    int n = 0;
    // With overprint on and mode 0, zero inks are kept and knock out what lies below; in the other
    // cases they are left out. Black 60 alone gives 1, 2, 3, 4, 0 with 0, 0, 0, 60 in the first
    // case and 4, 0 with 60 otherwise.
    const bool drop = !c.Overprint || mode;
    for (int i = 0; i < 4; ++i) {
      // Tested on the ink before transfer, so a transfer function that turns 0 into some ink does
      // not bring a plate in.
      if (drop && cmyk[i] <= kSame) continue;
      list[n] = i + 1;
      values[n++] = Owner->ApplyProcessTransfer(i, cmyk[i]);
    }
    if (n == 0 && fromTint) {
      // Nothing to print: a knockout in every plate (Registration at 0) or, overprinting
      // outside an isolated group, nothing at all (None).
      list[n] = !c.Overprint || c.Isolated ? 5 : 6;
      values[n++] = 0;
    }
    list[n] = 0;
    Consumer()->SetColor(number, list, values);
  }

  bool HalftoneDefined[4] = {false, false, false, false};
  bool LastOverprint = false, LastOverprintMode = false;
  double LastCMYK[4] = {-1, -1, -1, -1};
  uint32_t LastTransfers = 0;

 public:
  // Clearing HalftoneDefined lets the inks be screened again as colours come, which is needed when
  // the converter was put aside because the halftone was replaced.
  bool Restart() override {
    UseState = 0;
    std::fill(std::begin(HalftoneDefined), std::end(HalftoneDefined), false);
    LastOverprint = LastOverprintMode = false;
    std::fill(std::begin(LastCMYK), std::end(LastCMYK), -1.0);
    LastTransfers = 0;
    return true;
  }
};

// The space as the base or alternate of another one. Each colour lists all four inks, zeros
// included, and neither the overprint flag nor its mode is looked at.
class ColorSpace_TDeviceCMYKAlternative : public ColorSpace_TCMYKBase {
 public:
  using ColorSpace_TCMYKBase::ColorSpace_TCMYKBase;
  void Reactivate(const PDEColorValue*) override {}
  void DefineColorants() override {
    for (int32_t i = 0; i < 4; ++i) Consumer()->DefColorant(i + 1, "process", kProcess[i], nullptr);
  }
  void DefineHalftones(const PDEColorValue*) override {
    // Screens go to the halftone once until Restart, or at each call in the derived class that
    // sets everyCall_.
    if (HalftonesDefined && !everyCall_) return;
    HalftonesDefined = true;
    for (int32_t i = 0; i < 4; ++i) Owner->Halftone()->DefineColorant(i + 1, kProcess[i], true);
  }
  void SetFunctionColor(int32_t number, const double* v) override {
    double cmyk[4];
    for (int i = 0; i < 4; ++i) cmyk[i] = Percent(v[i]);
    Send(number, cmyk);
  }
  void SetTintColor(int32_t number, const PDEColorValue* value) override {
    double cmyk[4];
    CMYKOf(value, cmyk);
    Send(number, cmyk);
  }
  // A byte is a share of full ink: 51 is 20 percent. The transfer functions are worked into the
  // entry here, so the table holds values after transfer.
  void DefineIndexedColor(int32_t entry, const uint8_t* c) override {
    static const int32_t list[5] = {1, 2, 3, 4, 0};
    double values[4];
    for (int i = 0; i < 4; ++i) values[i] = c[i] * 100.0 / 255.0;
    Owner->ApplyProcessTransfers(values);
    Consumer()->DefColor(entry, list, values);
  }

 private:
  void Send(int32_t number, const double cmyk[4]) {
    if (number == 1) {
      const uint32_t transfers = Owner->TransfersInForce();
      if (UseState == 1 && Near(cmyk, LastCMYK) && LastTransfers == transfers) return;
      UseState = 1;
      std::memcpy(LastCMYK, cmyk, sizeof LastCMYK);
      LastTransfers = transfers;
    }
    static const int32_t list[5] = {1, 2, 3, 4, 0};
    double values[4];
    // The transfers change the array in place, so they work on a copy and LastCMYK keeps the inks
    // as they were asked for.
    std::memcpy(values, cmyk, sizeof values);
    Owner->ApplyProcessTransfers(values);
    Consumer()->SetColor(number, list, values);
  }
  double LastCMYK[4] = {-1, -1, -1, -1};
  uint32_t LastTransfers = 0;
  bool HalftonesDefined = false;

 public:
  bool Restart() override {
    UseState = 0;
    std::fill(std::begin(LastCMYK), std::end(LastCMYK), -1.0);
    LastTransfers = 0;
    HalftonesDefined = false;
    return true;
  }

 protected:
  bool everyCall_ = false;  // images and shadings: the screens at every call
};

// Images and shadings bring their tints as samples, so this class serves only to define colorants,
// screens and planes; Make builds it when forImage is set. The methods that take a colour of their
// own refuse.
class ColorSpace_TDeviceCMYKForImageAndShading : public ColorSpace_TDeviceCMYKAlternative {
 public:
  explicit ColorSpace_TDeviceCMYKForImageAndShading(ColorState_t* owner) : ColorSpace_TDeviceCMYKAlternative(owner) {
    everyCall_ = true;
  }
  void SetFunctionColor(int32_t, const double*) override {
    Refuse(__LINE__, 4, "SPECIALCMYKFUNC", "Don't have function values for DeviceCMYK for image/shading.");
  }
  void SetTintColor(int32_t, const PDEColorValue*) override {
    Refuse(__LINE__, 4, "SPECIALCMYKCOLOR", "Don't have tint values for DeviceCMYK for image/shading.");
  }
  void DefineIndexedColor(int32_t, const uint8_t*) override {
    Refuse(__LINE__, 4, "SPECIALCMYKDEF", "Trying to setup a DeviceCMYK for image/shading color.");
  }
  void ConvertToDestination(const double*, double*) override {
    Refuse(__LINE__, 4, "SPECIALCMYKSIM", "Trying to colorconvert a DeviceCMYK for image/shading color.");
  }
};

// -------------------------------------------------------------- converted spaces

// DeviceRGB, CalGray, CalRGB, Lab and ICC-based spaces: colours through the colour convertor,
// sent on the destination's colorants.
class ColorSpace_TConverted : public ColorSpace_t {
 public:
  // Needs a convertor and a space that can be read, and throws otherwise. The pointer family is
  // kept without a copy and must outlive the object; Make passes literals.
  ColorSpace_TConverted(ColorState_t* owner, PDEColorSpace space, const char* family, const char* error)
      : ColorSpace_t(owner), family_(family) {
    TWMColorConvertor* convertor = owner->Convertor();
    if (!convertor) throw std::logic_error(error);
    RegisteredWith = convertor;
    DestinationComponents = convertor->GetNumDestinationColorComponents();
    ZRMColorSpace* model = ZRMColorSpace_FromCos(wpdf::PDEColorSpaceGetCosObj(space));
    if (!model) throw ColorSpace_InvalidSpace(error);
    Components = model->GetNumberOfComponents();
    SetupGroupColor(*model);
    SourceId = convertor->RegisterSourceColorSpace(model);  // the convertor owns it now
    convertor->SetSourceColorSpace(SourceId);
    owner->ApplyRenderingIntent();
  }
  // The convertor has one current source space, which another converter may have changed since, so
  // it is bound again together with the rendering intent.
  void Reactivate(const PDEColorValue*) override {
    Owner->Convertor()->SetSourceColorSpace(SourceId);
    Owner->ApplyRenderingIntent();
  }
  // The source space stays registered with the convertor; the destination it was made for must
  // still be the convertor's.
  bool Restart() override {
    TWMColorConvertor* convertor = Owner->Convertor();
    // False makes TakeKeptConverter drop this object and Select build a new one: SourceId belongs
    // to the convertor that gave it out, and the number of planes was fixed for the old
    // destination.
    if (!convertor || convertor != RegisteredWith ||
        convertor->GetNumDestinationColorComponents() != DestinationComponents)
      return false;
    UseState = 0;
    Reactivate(nullptr);
    return true;
  }
  // DeviceRGB has no parameters, so the family name settles it. Two ICC-based, calibrated or Lab
  // spaces may share a family and differ in colour, so for them Select has to see the same object.
  bool IsSameSpace(PDEColorSpace space, const PDEColorValue*) override {
    return std::string(family_) == "DeviceRGB" && space && !std::strcmp(FamilyOf(space), "DeviceRGB");
  }
  void DefineColorants() override { DefineDestinationColorants(Consumer(), Owner->Convertor()); }
  void DefineHalftones(const PDEColorValue*) override {
    DefineDestinationHalftones(Owner->Convertor(), Owner->Halftone());
  }
  void SetFunctionColor(int32_t number, const double* values) override {
    Send(number, values, false);
    UseState = 1;
  }
  void SetTintColor(int32_t number, const PDEColorValue* value) override {
    double in[4] = {0, 0, 0, 0};
    if (value && value->count > 0) {
      for (int32_t i = 0; i < Components && i < value->count; ++i) in[i] = Tint(value->color[i]);
      Send(number, in, false);
    } else {
      // No colour value reaches the space: full black, as the device spaces paint.
      Send(number, nullptr, false);
    }
    UseState = 1;
  }
  void DefineIndexedColor(int32_t entry, const uint8_t* c) override {
    double in[4] = {0, 0, 0, 0};
    // The range comes from the convertor's current source space, so this space has to be the
    // selected one. For Lab a byte spreads over it: with -128 to 127, byte 128 gives -128 + 255 *
    // 128 / 255 = 0.
    const double* range = Owner->Convertor()->GetSourceColorSpace().GetRange();
    for (int32_t i = 0; i < Components; ++i)
      in[i] = std::string(family_) == "Lab" ? range[2 * i] + (range[2 * i + 1] - range[2 * i]) * c[i] / 255.0
                                            : c[i] / 255.0;
    Send(entry, in, true);
  }
  void ConvertToDestination(const double* in, double* out) override {
    // Another converter may have moved the convertor to its own space, so the source is set for
    // each conversion, and before the component counts are compared.
    TWMColorConvertor* convertor = Owner->Convertor();
    convertor->SetSourceColorSpace(SourceId);
    if (convertor->GetNumSourceColorComponents() != GetNumComponents())
      Refuse(__LINE__, 4, "WRNDSTCOL", "Unexpected destination colorspace.");
    convertor->Convert(in, out, 1);
  }
  int32_t GetNumPlanes() override { return DestinationComponents; }
  bool IsInverted() override { return GetNumPlanes() == 1; }
  bool IsConverted() override { return true; }
  int32_t GetNumComponents() override { return Components; }
  const char* GetFamily() override { return family_; }

 protected:
  void Send(int32_t number, const double* in, bool define) {
    double out[4] = {0, 0, 0, 0};
    if (in) {
      ConvertToDestination(in, out);
    } else {
      // Black is the last component: index 0 for one ink, 3 for four.
      out[DestinationComponents - 1 < 3 ? DestinationComponents - 1 : 3] = 1.0;  // black
    }
    int32_t list[5];
    double values[4];
    const int32_t n = DestinationComponents < 4 ? DestinationComponents : 4;
    for (int32_t i = 0; i < n; ++i) {
      list[i] = i + 1;
      // A one-ink destination takes Black's function, number 3; otherwise component i takes
      // function i.
      values[i] = Owner->ApplyProcessTransfer(n == 1 ? 3 : i, Percent(out[i]));
    }
    list[n] = 0;
    if (define) {
      Consumer()->DefColor(number, list, values);
    } else {
      Consumer()->SetColor(number, list, values);
      // An RGB colour keeps its sRGB values beside its separation, for a page that blends in
      // its RGB group space.
      double rgb[3];
      // Table entries get no group colour, and neither does the black set for a missing value,
      // which has no source values to convert.
      if (in && GroupColorOf(in, rgb)) Consumer()->SetGroupColor(number, rgb, 3);
    }
  }

  // Which colours of this space have an sRGB form of their own: DeviceRGB and ICC-based sRGB
  // values as they are, CalRGB through its calibration to XYZ.
  void SetupGroupColor(const ZRMColorSpace& model) {
    if (std::strcmp(family_, "DeviceRGB") == 0) {
      groupColor_ = GroupColor::Values;
    } else if (Components == 3 && std::strcmp(family_, "ICCBased") == 0) {
      if (IsSrgbProfile(static_cast<const ZRMICCBased&>(model).GetProfileData())) groupColor_ = GroupColor::Values;
    } else if (std::strcmp(family_, "CalRGB") == 0) {
      // groupColor_ is set as the last step, so a failure before it leaves None in place and the
      // catch only has to drop the calibration.
      try {
        calibration_ = std::make_unique<CIEConvertor>();
        calibration_->SetColorSpace(model);
        const double* w = static_cast<const ZRMCalRGB&>(model).GetWhitePoint();
        // Bradford adaptation from the space's white to D65, then XYZ to linear sRGB.
        static constexpr double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                                                0.0367, 0.0389, -0.0685, 1.0296};
        static constexpr double kD65[3] = {0.95047, 1.0, 1.08883};
        static constexpr double kXYZToSrgb[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                                 0.0415560, 0.0556434,  -0.2040259, 1.0572252};
        const Matrix3 m(kBradford);
        double d[3];
        for (int i = 0; i < 3; ++i) {
          const double to = m.At(i, 0) * kD65[0] + m.At(i, 1) * kD65[1] + m.At(i, 2) * kD65[2];
          const double from = m.At(i, 0) * w[0] + m.At(i, 1) * w[1] + m.At(i, 2) * w[2];
          // Written as a negation so that a NaN fails too; from is divided by on the next step.
          if (!(std::fabs(from) > 1e-12)) throw std::logic_error("white point");
          d[i] = to / from;
        }
        // The factors scale the cone responses of the space's white to those of D65, between the
        // Bradford matrix and its inverse. A space whose white is already D65 has the factors 1,
        // 1, 1 and is not shifted.
        toSrgb_ = Matrix3(kXYZToSrgb).Multiply(m.Inverse().Multiply(Matrix3::Diagonal(d[0], d[1], d[2])).Multiply(m));
        groupColor_ = GroupColor::Calibrated;
      } catch (const std::exception&) {
        calibration_.reset();  // a space the calibration refuses blends on its separation
      }
    }
  }

  // The sRGB values of a colour of this space; false when it has none.
  bool GroupColorOf(const double* in, double* rgb) const {
    if (groupColor_ == GroupColor::Values) {
      for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(in[i], 0.0, 1.0);
      return true;
    }
    if (groupColor_ != GroupColor::Calibrated) return false;
    double xyz[3], linear[3];
    calibration_->ConvertToXYZ(in, xyz, 1);
    toSrgb_.ApplyClamped(xyz, linear, 1);
    // The sRGB curve: linear 0.002 lies on the straight part and gives 0.026, while linear 0.5
    // gives about 0.735.
    for (int i = 0; i < 3; ++i)
      rgb[i] = linear[i] <= 0.0031308 ? 12.92 * linear[i] : 1.055 * std::pow(linear[i], 1 / 2.4) - 0.055;
    return true;
  }

  // Whether an ICC profile is an RGB profile with the sRGB colorants (adapted to D50).
  static bool IsSrgbProfile(const std::string& p) {
    // ICC numbers are big-endian: the bytes 0, 0, 1, 0 read as 256. The length is not checked in
    // here, so the size tests below have to come before each use.
    auto u32 = [&](size_t at) {
      return (uint32_t(uint8_t(p[at])) << 24) | (uint32_t(uint8_t(p[at + 1])) << 16) |
             (uint32_t(uint8_t(p[at + 2])) << 8) | uint32_t(uint8_t(p[at + 3]));
    };
    // The 128-byte header and the 4-byte tag count must be there before they are read. Offset 16
    // holds the profile's data colour space.
    if (p.size() < 132 || p.compare(16, 4, "RGB ") != 0) return false;
    const uint32_t count = u32(128);
    // Ensures that the whole tag table can be read, with 12 bytes per tag: 9 tags need 132 + 108 =
    // 240 bytes.
    if (count > 1000 || p.size() < 132 + size_t(count) * 12) return false;
    static constexpr double kColorants[3][3] = {
        {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
    static const char* const kTags[3] = {"rXYZ", "gXYZ", "bXYZ"};
    int found = 0;
    for (uint32_t t = 0; t < count; ++t) {
      const size_t entry = 132 + size_t(t) * 12;
      for (int c = 0; c < 3; ++c) {
        if (p.compare(entry, 4, kTags[c]) != 0) continue;
        const size_t at = u32(entry + 4);
        // The type, a reserved word and three numbers take 20 bytes. Testing at against the size
        // first keeps the unsigned subtraction from wrapping.
        if (u32(entry + 8) < 20 || at > p.size() || p.size() - at < 20 || p.compare(at, 4, "XYZ ") != 0) return false;
        for (int k = 0; k < 3; ++k) {
          // Signed 16.16 numbers: 28578 / 65536 is 0.4361, the X of the red colorant. Values up to
          // 0.003 away still pass.
          const double v = int32_t(u32(at + 8 + size_t(k) * 4)) / 65536.0;
          if (std::fabs(v - kColorants[c][k]) > 0.003) return false;
        }
        ++found;
      }
    }
    return found == 3;
  }

  // None sends no group colour, Values passes the components on as sRGB, and Calibrated goes
  // through calibration_ and toSrgb_, which are both ready in that case alone.
  enum class GroupColor { None, Values, Calibrated };
  GroupColor groupColor_ = GroupColor::None;
  std::unique_ptr<CIEConvertor> calibration_;
  Matrix3 toSrgb_;

  const char* family_;
  TWMColorConvertor* RegisteredWith = nullptr;  // the convertor that holds the source space
  int32_t DestinationComponents = 4;
  int32_t Components = 3;
  int32_t SourceId = 0;
};

// ------------------------------------------------------------------------- Indexed

class ColorSpace_TIndex : public ColorSpace_t {
 public:
  ColorSpace_TIndex(ColorState_t* owner, PDEColorSpace space) : ColorSpace_t(owner), PDFSpace(space) {
    CosObj array = wpdf::PDEColorSpaceGetCosObj(space);
    // Element 1 of the array is the base space. The created reference passes to
    // ColorSpace_CreateBase, which releases it and refuses a base that is itself Indexed or a
    // Pattern.
    Base = ColorSpace_CreateBase(owner, wpdf::PDEColorSpaceCreateFromCosObj(wpdf::CosArrayGet(array, 1)));
  }
  void Reactivate(const PDEColorValue*) override {}
  bool IsSameSpace(PDEColorSpace, const PDEColorValue*) override { return false; }
  // Fills all 256 table entries of the stream, numbered from 1, so index 0 is entry 1. With an RGB
  // base and hival 3 the table is 4 * 3 = 12 bytes, and entries 5 to 256 are made from zero bytes.
  // The base defines its colorants first, since the entries are expressed in them.
  void DefineColorants() override {
    Base->DefineColorants();
    const int32_t hival = std::min<int32_t>(std::max<int32_t>(wpdf::PDEColorSpaceGetHiVal(PDFSpace), 0), 255);
    const int32_t n = Base->GetNumComponents();
    std::vector<uint8_t> table(static_cast<size_t>((hival + 1) * n), 0);
    // Called without a buffer, it gives the size; a size of 0 or less leaves the table at zero.
    const ASInt32 size = wpdf::PDEColorSpaceGetCTable(PDFSpace, nullptr, 0);
    if (size > 0) {
      std::vector<uint8_t> read(static_cast<size_t>(size));
      wpdf::PDEColorSpaceGetCTable(PDFSpace, read.data(), size);
      std::memcpy(table.data(), read.data(), std::min(table.size(), read.size()));  // a short table reads as 0
    }
    const std::vector<uint8_t> zero(static_cast<size_t>(n), 0);
    for (int32_t i = 1; i <= 256; ++i)
      Base->DefineIndexedColor(i, i <= hival + 1 ? table.data() + static_cast<size_t>((i - 1) * n) : zero.data());
  }
  void DefineHalftones(const PDEColorValue* value) override { Base->DefineHalftones(value); }
  // The fraction is cut off, not rounded, and one is added for the numbering of the entries: 2.7
  // selects entry 3.
  void SetFunctionColor(int32_t number, const double* values) override {
    Consumer()->SetIdxColor(number, static_cast<int32_t>(std::trunc(values[0])) + 1);
  }
  void SetTintColor(int32_t number, const PDEColorValue* value) override {
    // The index is the whole part of the fixed value: 196608 is index 3, hence entry 4. A missing
    // value takes index 0, and indexes outside 0 to 255 go to the nearer end.
    const int32_t index = value && value->count > 0 ? value->color[0] >> 16 : 0;
    Consumer()->SetIdxColor(number, std::min(std::max(index, 0), 255) + 1);
  }
  void DefineIndexedColor(int32_t, const uint8_t*) override {
    Refuse(__LINE__, 4, "IDXDEF", "Trying to setup an indexed color.");
  }
  void SetupShadingColors() override {
    Refuse(__LINE__, 4, "IDXSHAD", "Trying to render a shading with an indexed color.");
  }
  void ConvertToDestination(const double*, double*) override {
    Refuse(__LINE__, 4, "PATSIM", "An indexed colorspace is being colorconverted...");
  }
  int32_t GetNumPlanes() override { return 1; }
  // The samples are indexes, but the colours they stand for are the base's, so this, IsConverted
  // and GetFamily answer for the base.
  bool IsInverted() override { return Base && Base->IsInverted(); }
  bool IsConverted() override { return Base && Base->IsConverted(); }
  int32_t GetNumComponents() override { return 1; }
  const char* GetFamily() override { return Base ? Base->GetFamily() : "Indexed"; }
  void GetTransferFunctions(std::vector<CosObj>* functions) override {
    if (Base) Base->GetTransferFunctions(functions);
  }

  HeldSpace PDFSpace;
  std::unique_ptr<ColorSpace_t> Base;
};

// ------------------------------------------------------------------------- Pattern

// Pattern spaces: the colour value's pattern is handed to the walker's pattern handler; an
// uncoloured pattern then paints in the colour of the underlying space. Without a handler the
// underlying colour is set and the pattern is not drawn.
class ColorSpace_TPattern : public ColorSpace_t {
 public:
  ColorSpace_TPattern(ColorState_t* owner, PDEColorSpace space, const double* matrix)
      : ColorSpace_t(owner), PDFSpace(space) {
    if (matrix) std::memcpy(PatternMatrix, matrix, sizeof PatternMatrix);
    CosObj array = wpdf::PDEColorSpaceGetCosObj(space);
    // An array of two elements names a space for uncoloured patterns; anything else has none.
    HasUnderlying = wpdf::CosObjGetType(array) == CosArray && wpdf::CosArrayLength(array) == 2;
    if (HasUnderlying) MakeUnderlying();
  }
  ~ColorSpace_TPattern() override {
    // A pattern set through this object is no longer current.
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    if (Owner->Painter) {
      try {
        Owner->Painter->SelectPattern(nullptr, kIdentity);
      } catch (...) {
      }
    }
  }
  void Reactivate(const PDEColorValue*) override {}
  bool IsSameSpace(PDEColorSpace, const PDEColorValue*) override { return false; }
  void DefineColorants() override {
    if (Underlying) Underlying->DefineColorants();
  }
  void DefineHalftones(const PDEColorValue* value) override {
    if (Underlying) Underlying->DefineHalftones(value);
  }
  void SetFunctionColor(int32_t, const double*) override {
    Refuse(__LINE__, 4, "PATFUNC", "Trying to render function values of a pattern colorspace.");
  }
  // The handler's answer decides: 1 asks for the colour from here, so the underlying space is set
  // up and given the tint, and any other answer ends the call.
  void SetTintColor(int32_t number, const PDEColorValue* value) override {
    if (!Owner->Painter) {
      if (Underlying && value && value->count > 0) Underlying->SetTintColor(number, value);
      return;
    }
    PDEPattern pattern = nullptr;
    if (value) pattern = wpdf::PDEColorValueGetPattern(wpdf::CosObjGetDoc(value->pattern), *value);
    if (Owner->Painter->SelectPattern(pattern, PatternMatrix) != 1) return;
    // A new converter remembers neither colour nor screens, so what it needs is sent again after
    // the handler has run.
    if (HasUnderlying) MakeUnderlying();
    DefineColorants();
    DefineHalftones(value);
    if (Underlying && value && value->count > 0) Underlying->SetTintColor(number, value);
  }
  void DefineIndexedColor(int32_t, const uint8_t*) override {
    Refuse(__LINE__, 4, "PATDEF", "Trying to setup a proccolor.");
  }
  void SetupImagePlanes() override {
    Refuse(__LINE__, 4, "PATPLANES", "Trying to render planes of a pattern colorspace.");
  }
  void SetupShadingColors() override {
    Refuse(__LINE__, 4, "PATSHAD", "Trying to render shading of a pattern colorspace.");
  }
  void ConvertToDestination(const double*, double*) override {
    Refuse(__LINE__, 4, "PATSIM", "An pattern colorspace can never be colorconverted.");
  }
  int32_t GetNumPlanes() override { return 0; }
  bool IsInverted() override { return Underlying && Underlying->IsInverted(); }
  bool IsConverted() override { return Underlying && Underlying->IsConverted(); }
  int32_t GetNumComponents() override { return 0; }
  const char* GetFamily() override { return "Pattern"; }
  void GetTransferFunctions(std::vector<CosObj>*) override {
    Refuse(__LINE__, 4, "PATTR", "Cannot have image/shading with pattern colorspace.");
  }

  HeldSpace PDFSpace;
  double PatternMatrix[6] = {1, 0, 0, 1, 0, 0};
  std::unique_ptr<ColorSpace_t> Underlying;
  bool HasUnderlying = false;

 private:
  void MakeUnderlying() {
    CosObj array = wpdf::PDEColorSpaceGetCosObj(PDFSpace.space);
    // The old converter goes first; if the new one cannot be made, the member stays null, which
    // the other methods test for.
    Underlying.reset();
    Underlying = ColorSpace_CreateBase(Owner, wpdf::PDEColorSpaceCreateFromCosObj(wpdf::CosArrayGet(array, 1)));
  }
};

// A Pattern space whose colour value is a shading pattern: painting draws the shading, its
// colours laid out in the space of the shading's /ColorSpace.
class ColorSpace_TShadingPattern : public ColorSpace_t {
 public:
  ColorSpace_TShadingPattern(ColorState_t* owner, PDEPattern pattern, const double* matrix)
      : ColorSpace_t(owner), PatternObject(pattern) {
    if (matrix) std::memcpy(PatternMatrix, matrix, sizeof PatternMatrix);
    wpdf::PDEAcquire(PatternObject);
    // A constructor that throws does not get its destructor run, so the reference acquired above
    // has to be given back in the catch.
    try {
      CosObj dict = wpdf::PDEPatternGetCosObj(pattern);
      if (wpdf::CosObjGetType(dict) == CosStream) dict = wpdf::CosStreamDict(dict);
      CosObj shading = wpdf::CosObjGetType(dict) == CosDict ? wpdf::CosDictGet(dict, PDFATOM("Shading")) : CosObj();
      if (wpdf::CosObjGetType(shading) == CosStream) shading = wpdf::CosStreamDict(shading);
      CosObj space =
          wpdf::CosObjGetType(shading) == CosDict ? wpdf::CosDictGet(shading, PDFATOM("ColorSpace")) : CosObj();
      const CosType t = wpdf::CosObjGetType(space);
      // Without a space of its own the shading is refused when it is drawn.
      if (t == CosName || t == CosArray)
        ShadingSpace = ColorSpace_CreateBase(Owner, wpdf::PDEColorSpaceCreateFromCosObj(space));
    } catch (...) {
      // A damaged pattern, or a space the colour state refuses (which cancels the job): the
      // pattern's reference goes first.
      wpdf::PDERelease(PatternObject);
      throw;
    }
  }
  ~ColorSpace_TShadingPattern() override { wpdf::PDERelease(PatternObject); }
  void Reactivate(const PDEColorValue*) override {}
  bool IsSameSpace(PDEColorSpace, const PDEColorValue*) override { return false; }
  void DefineColorants() override {
    if (ShadingSpace) ShadingSpace->DefineColorants();
  }
  void DefineHalftones(const PDEColorValue* value) override {
    if (ShadingSpace) ShadingSpace->DefineHalftones(value);
  }
  void SetFunctionColor(int32_t, const double*) override {
    Refuse(__LINE__, 4, "SHADFUNC", "Trying to render function values of a shading pattern colorspace.");
  }
  // The painter draws the whole shading here; no colour is set and both arguments are ignored.
  // ShadingSpace may be null when the shading has no usable /ColorSpace.
  void SetTintColor(int32_t, const PDEColorValue*) override {
    if (!Owner->Painter) return;
    Owner->Painter->DrawShadingPattern(PatternObject, ShadingSpace.get(), PatternMatrix);
  }
  void DefineIndexedColor(int32_t, const uint8_t*) override {
    Refuse(__LINE__, 4, "SHADDEF", "Trying to setup a proccolor.");
  }
  void SetupImagePlanes() override {
    Refuse(__LINE__, 4, "SHADPLANES", "Trying to render planes of a shading pattern colorspace.");
  }
  void SetupShadingColors() override {
    Refuse(__LINE__, 4, "SHADSHAD", "Trying to render shading of a shading pattern colorspace.");
  }
  void ConvertToDestination(const double*, double*) override {
    Refuse(__LINE__, 4, "SHADSIM", "An shading pattern can never be colorconverted.");
  }
  int32_t GetNumPlanes() override { return 0; }
  // The shading's colours are laid out in its own space: these follow that space.
  bool IsInverted() override { return ShadingSpace && ShadingSpace->IsInverted(); }
  bool IsConverted() override { return ShadingSpace && ShadingSpace->IsConverted(); }
  int32_t GetNumComponents() override { return 0; }
  const char* GetFamily() override { return "Pattern"; }
  void GetTransferFunctions(std::vector<CosObj>* functions) override {
    if (ShadingSpace) ShadingSpace->GetTransferFunctions(functions);
  }

  std::unique_ptr<ColorSpace_t> ShadingSpace;
  PDEPattern PatternObject;
  double PatternMatrix[6] = {1, 0, 0, 1, 0, 0};
};

// A colour value's shading pattern (PatternType 2); null for tiling patterns and other values.
PDEPattern ShadingPatternOf(const PDEColorValue* value) {
  if (!value) return nullptr;
  PDEPattern p = wpdf::PDEColorValueGetPattern(wpdf::CosObjGetDoc(value->pattern), *value);
  if (!p) return nullptr;
  CosObj dict = wpdf::PDEPatternGetCosObj(p);
  if (wpdf::CosObjGetType(dict) == CosStream) dict = wpdf::CosStreamDict(dict);
  CosObj type = wpdf::CosObjGetType(dict) == CosDict ? wpdf::CosDictGet(dict, PDFATOM("PatternType")) : CosObj();
  return wpdf::CosObjGetType(type) == CosInteger && wpdf::CosIntegerValue(type) == 2 ? p : nullptr;
}

// ------------------------------------------------------------- Separation and DeviceN

// Defines colorant k as an ink of the job: ticket information when ticket inks apply, else the
// colour database's opacity for inks of a colour book.
void DefineInk(ColorState_t* state, int32_t k, const std::string& book, const std::string& name) {
  ColorantAttributes info{0, 0};
  if (state->TicketInks()) {
    JobInkKind_t kind;
    // The result serves as a count of matches: 0 warns and leaves the attributes at zero, 2 or
    // more warns and uses the first.
    const int32_t found = state->Job()->Inks.GetInkKind(name, book, &kind);
    if (found == 0)
      state->Producer()->Report(kModule, __LINE__, 2, "INKNOTFOUND", "Ink <%s> is not found in the XMP", name.c_str());
    else
      info = ColorantAttributes{kind.opacity, kind.kind};
    if (found >= 2)
      state->Producer()->Report(kModule, __LINE__, 2, "MORETHANONE",
                                "Ink <%s> is found in XMP InkList more than one time. First one is used.",
                                name.c_str());
    state->Consumer()->DefColorant(k, book.c_str(), name.c_str(), &info);
    return;
  }
  // Inks without a book and process inks are not looked up. An opacity of 0.8 is passed on as 80;
  // with an unknown ink or an opacity of 0 the attributes are null.
  if (!book.empty() && book != "process") {
    if (TInk* ink = TInk_New(book.c_str(), name.c_str())) {
      const double opacity = TInk_GetOpacity(ink);
      if (opacity > 0) info.opacity = opacity * 100;
      TCMS_ObjDelete(reinterpret_cast<TObj*>(ink));
    }
  }
  state->Consumer()->DefColorant(k, book.c_str(), name.c_str(), info.opacity > 0 ? &info : nullptr);
}

// The process simulation of colorant k from destination values d, and the display simulation
// of the ticket when the ink has no book.
void Simulate(ColorState_t* state, int32_t k, const double* d, bool display, const std::string& name) {
  const int32_t n = state->Convertor() ? state->Convertor()->GetNumDestinationColorComponents() : 4;
  if (n != 1 && n != 4) {
    state->Producer()->Report(kModule, __LINE__, 4, "WRNDSTCOL", "Unexpected destination colorspace.");
    state->Producer()->Abort(1);
  }
  DefineProcessSimulation(state->Consumer(), n == 4, k, d);
  double rgb[3];
  // The display colour is added only for inks the caller marks, while ticket inks apply, and when
  // the look-up answers exactly 1.
  if (display && state->TicketInks() && state->Job()->Inks.GetInkRGB(name, "", rgb) == 1) {
    static const char* const kDisplay[4] = {"Red", "Green", "Blue", nullptr};
    state->Consumer()->DefColorantSimulation(k, "$display", kDisplay, rgb);
  }
}

// Converts n tints through the space's tint transform and its alternate to the destination.
// An alternate that is itself a Separation or DeviceN space converts through its own alternate,
// up to kODL_MaxSpaceDepth spaces deep (a space that names itself as its alternate ends there).
void ConvertThroughAlternate(ColorSpace_t* self, PDEColorSpace space, const double* in, double* out) {
  thread_local int tDepth = 0;
  if (tDepth >= kODL_MaxSpaceDepth) {
    self->Owner->Producer()->Report(kModule, __LINE__, 4, "DARAROZE:COLALT",
                                    "Alternative colorspaces nested too deeply (or naming themselves)");
    self->Owner->Producer()->Abort(1);
    throw WPDFLibException(kPDFErrorReported);  // not reached: the cancel throws
  }
  struct Nested {
    // The destructor counts down on every way out, a throw included; otherwise a failed conversion
    // would shorten the depth left for later ones.
    Nested() { ++tDepth; }
    ~Nested() { --tDepth; }
  } nested;
  // The array holds the family, the name or names, the alternate space and the tint transform, so
  // elements 2 and 3 are read.
  CosObj array = wpdf::PDEColorSpaceGetCosObj(space);
  std::unique_ptr<ColorSpace_t> alternate =
      ColorSpace_CreateBase(self->Owner, wpdf::PDEColorSpaceCreateFromCosObj(wpdf::CosArrayGet(array, 2)));
  std::unique_ptr<ZRMFunction> tint(ZRMFunction_FromCos(wpdf::CosArrayGet(array, 3)));
  const int32_t components = alternate->GetNumComponents();
  // The function has to deliver at least one value per component of the alternate, and the buffer
  // below holds kMaxDimension of them.
  if (!tint || tint->GetOutputDimension() < components || components > ZRMFunction::kMaxDimension) {
    self->Owner->Producer()->Report(kModule, __LINE__, 4, "TINTTRF", "Error in tint transform function.");
    self->Owner->Producer()->Abort(1);
  }
  double values[ZRMFunction::kMaxDimension] = {};
  try {
    tint->Evaluate(in, values);
  } catch (const std::exception&) {
    self->Owner->Producer()->Report(kModule, __LINE__, 4, "TINTTRF", "Error in tint transform function.");
    self->Owner->Producer()->Abort(1);
  }
  // A calculator function that leaves more values than it declares gives its first ones, as PDF
  // readers take them; said once per job.
  if (const auto* calc = dynamic_cast<const ZRMPSCalcFunction*>(tint.get());
      calc && calc->SpareValues() > 0 && !self->Owner->Job()->SpareTintValuesReported) {
    self->Owner->Job()->SpareTintValuesReported = true;
    self->Owner->Producer()->Report(kModule, __LINE__, 2, "TINTTRFVALUES",
                                    "A tint transform function leaves more values than its alternate colour space "
                                    "takes; the first %d are used.",
                                    static_cast<int>(components));
  }
  // Device and ICC-based components are fractions; Lab components are L*, a* and b* as they are
  // (the convertor keeps them in the space's range), which a clamp to 0..1 would turn to black.
  if (std::strcmp(alternate->GetFamily(), "Lab") != 0)
    for (int32_t i = 0; i < components; ++i) values[i] = std::fmin(1.0, std::fmax(0.0, values[i]));
  // The call comes back into this function when the alternate is a Separation or DeviceN space. If
  // the tint 0.5 gives 0.5, 0, 0, 0 in a DeviceCMYK alternate, out is those four values unchanged.
  alternate->ConvertToDestination(values, out);
}

// One ink, always colorant 1, sent as a percentage of tint. Painting does not go through the
// alternate space; that gives the simulation of the full ink and the conversion on request.
class ColorSpace_TSeparation : public ColorSpace_t {
 public:
  ColorSpace_TSeparation(ColorState_t* owner, PDEColorSpace space) : ColorSpace_t(owner), PDFSpace(space) {
    Colorant = wpdf::PDEColorSpaceGetColorantName(space, 0);
  }
  void Reactivate(const PDEColorValue*) override {}
  bool IsSameSpace(PDEColorSpace, const PDEColorValue*) override { return false; }
  void DefineColorants() override {
    std::string book, name;
    Owner->Job()->Inks.Lookup(Owner->Producer(), Colorant, &book, &name, Owner->TicketInks());
    DefineInk(Owner, 1, book, name);
    // All and None do not name a single ink, so there is no colour to simulate.
    if (Colorant == PDFATOM("All") || Colorant == PDFATOM("None")) return;
    const double one = 1.0;
    double d[4] = {0, 0, 0, 0};
    ConvertToDestination(&one, d);
    Simulate(Owner, 1, d, book.empty(), name);
  }
  void DefineHalftones(const PDEColorValue*) override {
    if (HalftonesDefined) return;
    HalftonesDefined = true;
    if (Colorant == PDFATOM("All") || Colorant == PDFATOM("None")) return;
    const char* pdfName = wpdf::ASAtomGetString(Colorant);
    // On a plate page of a composited file the screen is that of the plate. Otherwise it goes by
    // the name in the PDF, not by the one the ink look-up gave.
    const std::string plate = PlateColorant(Owner, pdfName ? pdfName : "");
    Owner->Halftone()->DefineColorant(1, plate.empty() ? std::string(pdfName ? pdfName : "") : plate, true);
  }
  // The value is rounded to fixed point only for the comparison in Tinted, 0.5 becoming 32768; the
  // ink is computed from v itself.
  void SetFunctionColor(int32_t number, const double* v) override {
    Tinted(number, static_cast<int32_t>(std::lround(v[0] * 65536.0)), v[0]);
  }
  void SetTintColor(int32_t number, const PDEColorValue* value) override {
    const ASFixed t = value && value->count > 0 ? value->color[0] : fixedOne;
    Tinted(number, t, Tint(t));
  }
  void DefineIndexedColor(int32_t entry, const uint8_t* c) override {
    static const int32_t list[2] = {1, 0};
    const double v = Owner->ApplyTransfer(PdfName(), c[0] * 100.0 / 255.0);
    Consumer()->DefColor(entry, list, &v);
  }
  void ConvertToDestination(const double* in, double* out) override {
    ConvertThroughAlternate(this, PDFSpace, in, out);
  }
  int32_t GetNumPlanes() override { return 1; }
  bool IsInverted() override { return false; }
  bool IsConverted() override { return false; }
  int32_t GetNumComponents() override { return 1; }
  const char* GetFamily() override { return "Separation"; }
  void GetTransferFunctions(std::vector<CosObj>* functions) override {
    if (Owner->Producer()->Options().screen == 0) return;
    functions->assign(1, Owner->FindTransferFunction(PdfName()));
  }

 private:
  void Tinted(int32_t number, int32_t fixed, double t) {
    // Fixed values compare exactly, so no tolerance is needed. A new transfer serial sends even an
    // equal tint again.
    if (number == 1) {
      const uint32_t transfers = Owner->TransfersInForce();
      if (UseState == 1 && fixed == LastTint && LastTransfers == transfers) return;
      LastTint = fixed;
      LastTransfers = transfers;
      UseState = 1;
    }
    static const int32_t list[2] = {1, 0};
    const double v = Owner->ApplyTransfer(PdfName(), Percent(t));
    Consumer()->SetColor(number, list, &v);
  }
  std::string PdfName() const {
    const char* n = wpdf::ASAtomGetString(Colorant);
    return n ? n : "";
  }

  HeldSpace PDFSpace;
  bool HalftonesDefined = false;
  int32_t LastTint = INT32_MIN;
  uint32_t LastTransfers = 0;
  ASAtom Colorant = ASAtomNull;
};

// Several inks, numbered from 1 in the order of the space's names. Names, books and colorant
// numbers are parallel lists in that order, and the list of numbers ends with a zero.
class ColorSpace_TDeviceN : public ColorSpace_t {
 public:
  ColorSpace_TDeviceN(ColorState_t* owner, PDEColorSpace space) : ColorSpace_t(owner), PDFSpace(space) {
    Count = wpdf::PDEColorSpaceGetNumComps(space);
    if (Count < 1 || Count > ZRMFunction::kMaxDimension) throw WPDFLibException(kPDFErrorMalformed);
    for (int32_t i = 0; i < Count; ++i) {
      const ASAtom name = wpdf::PDEColorSpaceGetColorantName(space, i);
      Colorants.push_back(name);
      std::string book, ink;
      owner->Job()->Inks.Lookup(owner->Producer(), name, &book, &ink, owner->TicketInks());
      InkBooks.push_back(book);
      InkNames.push_back(ink);
      ColorantIds.push_back(i + 1);
    }
    ColorantIds.push_back(0);
  }
  void Reactivate(const PDEColorValue*) override {}
  bool IsSameSpace(PDEColorSpace, const PDEColorValue*) override { return false; }
  void DefineColorants() override {
    // One ink without a book turns on the display simulation for the whole space, so the inks are
    // gone through once before the first simulation is made.
    bool anyEmptyBook = false;
    for (int32_t i = 0; i < Count; ++i) {
      DefineInk(Owner, i + 1, InkBooks[static_cast<size_t>(i)], InkNames[static_cast<size_t>(i)]);
      anyEmptyBook = anyEmptyBook || InkBooks[static_cast<size_t>(i)].empty();
    }
    CosObj array = wpdf::PDEColorSpaceGetCosObj(PDFSpace);
    CosObj attributes = wpdf::CosArrayGet(array, 4);
    CosObj colorants =
        wpdf::CosObjGetType(attributes) == CosDict ? wpdf::CosDictGet(attributes, PDFATOM("Colorants")) : CosObj();
    for (int32_t i = 0; i < Count; ++i) {
      if (Colorants[static_cast<size_t>(i)] == PDFATOM("None")) continue;
      double d[4] = {0, 0, 0, 0};
      // The attributes may describe single inks. An ink found there is simulated through its own
      // Separation space; another goes through the common transform at full tint with the rest at
      // 0, so the second of three inks is 0, 1, 0.
      CosObj own = wpdf::CosObjGetType(colorants) == CosDict
                       ? wpdf::CosDictGet(colorants, Colorants[static_cast<size_t>(i)])
                       : CosObj();
      if (wpdf::CosObjGetType(own) == CosArray) {
        std::unique_ptr<ColorSpace_t> separation =
            ColorSpace_CreateBase(Owner, wpdf::PDEColorSpaceCreateFromCosObj(own));
        const double one = 1.0;
        separation->ConvertToDestination(&one, d);
      } else {
        std::vector<double> unit(static_cast<size_t>(Count), 0.0);
        unit[static_cast<size_t>(i)] = 1.0;
        ConvertToDestination(unit.data(), d);
      }
      Simulate(Owner, i + 1, d, anyEmptyBook, InkNames[static_cast<size_t>(i)]);
    }
  }
  void DefineHalftones(const PDEColorValue*) override {
    if (HalftonesDefined) return;
    HalftonesDefined = true;
    for (int32_t i = 0; i < Count; ++i) {
      const ASAtom a = Colorants[static_cast<size_t>(i)];
      // None gets no screen and no simulation, but its number stays taken, so the other inks keep
      // theirs.
      if (a == PDFATOM("None")) continue;
      const char* pdfName = wpdf::ASAtomGetString(a);
      const std::string plate = PlateColorant(Owner, pdfName ? pdfName : "");
      Owner->Halftone()->DefineColorant(i + 1, plate.empty() ? std::string(pdfName ? pdfName : "") : plate, true);
    }
  }
  void SetFunctionColor(int32_t number, const double* v) override {
    std::vector<double> values(static_cast<size_t>(Count));
    // Rounding to 1/65536 gives a function value the same ink as the equal colour value gets in
    // SetTintColor.
    for (int32_t i = 0; i < Count; ++i)
      values[static_cast<size_t>(i)] = Owner->ApplyTransfer(Name(i), Percent(std::lround(v[i] * 65536.0) / 65536.0));
    Consumer()->SetColor(number, ColorantIds.data(), values.data());
    if (number == 1) UseState = 1;
  }
  void SetTintColor(int32_t number, const PDEColorValue* value) override {
    // No colour value means full ink everywhere; a value that is too short gives 0 for the inks it
    // lacks.
    std::vector<double> values(static_cast<size_t>(Count), 100.0);
    if (value && value->count > 0)
      for (int32_t i = 0; i < Count; ++i)
        values[static_cast<size_t>(i)] = i < value->count ? Percent(Tint(value->color[i])) : 0.0;
    for (int32_t i = 0; i < Count; ++i)
      values[static_cast<size_t>(i)] = Owner->ApplyTransfer(Name(i), values[static_cast<size_t>(i)]);
    Consumer()->SetColor(number, ColorantIds.data(), values.data());
    if (number == 1) UseState = 1;
  }
  void DefineIndexedColor(int32_t entry, const uint8_t* c) override {
    std::vector<double> values(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i)
      values[static_cast<size_t>(i)] = Owner->ApplyTransfer(Name(i), c[i] * 100.0 / 255.0);
    Consumer()->DefColor(entry, ColorantIds.data(), values.data());
  }
  // Each colour names all inks, with the others at 0, unlike the base class, which names just one:
  // for two inks colour 1 is 100, 0 and colour 2 is 0, 100.
  void SetupShadingColors() override {
    for (int32_t i = 1; i <= Count; ++i) {
      std::vector<double> values(static_cast<size_t>(Count), 0.0);
      values[static_cast<size_t>(i - 1)] = 100;
      Consumer()->SetColor(i, ColorantIds.data(), values.data());
    }
  }
  void ConvertToDestination(const double* in, double* out) override {
    ConvertThroughAlternate(this, PDFSpace, in, out);
  }
  int32_t GetNumPlanes() override { return Count; }
  bool IsInverted() override { return false; }
  bool IsConverted() override { return false; }
  int32_t GetNumComponents() override { return Count; }
  const char* GetFamily() override { return "DeviceN"; }
  void GetTransferFunctions(std::vector<CosObj>* functions) override {
    if (Owner->Producer()->Options().screen == 0) return;
    functions->clear();
    for (int32_t i = 0; i < Count; ++i) functions->push_back(Owner->FindTransferFunction(Name(i)));
  }
  std::string Name(int32_t i) const {
    const char* n = wpdf::ASAtomGetString(Colorants[static_cast<size_t>(i)]);
    return n ? n : "";
  }

 private:
  HeldSpace PDFSpace;
  int32_t Count = 0;
  std::vector<std::string> InkNames, InkBooks;
  std::vector<ASAtom> Colorants;
  std::vector<int32_t> ColorantIds;
  bool HalftonesDefined = false;
};

// base is set for a space inside another one, where Indexed and Pattern are refused and CMYK gets
// the class that lists all inks. forImage matters for CMYK alone. value is looked at only for
// Pattern, to tell a shading pattern from the others.
std::unique_ptr<ColorSpace_t> Make(ColorState_t* state, PDEColorSpace space, const double* matrix, bool forImage,
                                   bool base, const PDEColorValue* value = nullptr) {
  const std::string f = FamilyOf(space);
  if (f == "DeviceGray") return std::make_unique<ColorSpace_TDeviceGray>(state);
  if (f == "DeviceCMYK") {
    if (base) return std::make_unique<ColorSpace_TDeviceCMYKAlternative>(state);
    if (forImage) return std::make_unique<ColorSpace_TDeviceCMYKForImageAndShading>(state);
    return std::make_unique<ColorSpace_TDeviceCMYK>(state);
  }
  if (f == "DeviceRGB")
    return std::make_unique<ColorSpace_TConverted>(
        state, space, "DeviceRGB",
        "ColorSpace_TDeviceRGB::ColorSpace_TDeviceRGB() encountered an invalid PDF colorspace.");
  if (f == "CalGray" || f == "CalRGB")
    return std::make_unique<ColorSpace_TConverted>(
        state, space, f == "CalGray" ? "CalGray" : "CalRGB",
        "ColorSpace_TCal::ColorSpace_TCal() encountered an invalid PDF colorspace.");
  if (f == "Lab")
    return std::make_unique<ColorSpace_TConverted>(
        state, space, "Lab", "ColorSpace_TLab::ColorSpace_TLab() encountered an invalid PDF colorspace.");
  if (f == "ICCBased")
    return std::make_unique<ColorSpace_TConverted>(
        state, space, "ICCBased",
        "ColorSpace_TICCBased::ColorSpace_TICCBased() encountered an invalid PDF colorspace.");
  if (f == "Separation") return std::make_unique<ColorSpace_TSeparation>(state, space);
  if (f == "DeviceN") return std::make_unique<ColorSpace_TDeviceN>(state, space);
  if (!base && f == "Indexed") return std::make_unique<ColorSpace_TIndex>(state, space);
  if (!base && f == "Pattern") {
    if (PDEPattern shading = ShadingPatternOf(value))
      return std::make_unique<ColorSpace_TShadingPattern>(state, shading, matrix);
    return std::make_unique<ColorSpace_TPattern>(state, space, matrix);
  }
  // Reached by unknown families and by Indexed or Pattern as a base. The severity is 3 for a base
  // and 4 otherwise, but the job is cancelled in both cases.
  state->Producer()->Report(kModule, __LINE__, base ? 3 : 4, base ? "DARAROZE:COLALT" : "DARAROZE:COL",
                            base ? "Unsupported alternative colorspace %s" : "Unsupported colorspace %s", f.c_str());
  state->Producer()->Abort(1);
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------------------- the base

void ColorSpace_t::Refuse(int32_t line, int32_t severity, const char* id, const char* text) {
  // Passing the text through %s keeps a percent sign in it from being read as a format. The line
  // is the caller's, so the report points to the refusing method.
  Owner->Producer()->Report(kModule, line, severity, id, "%s", text);
  Owner->Producer()->Abort(1);
  throw WPDFLibException(kPDFErrorReported);  // not reached: the cancel throws
}

// Plane i is 100 percent of colorant i alone, since the samples bring the tints. UseState keeps a
// second image in a row from sending the planes again.
void ColorSpace_t::SetupImagePlanes() {
  if (UseState == 2) return;
  for (int32_t i = 1; i <= GetNumPlanes(); ++i) {
    const int32_t list[2] = {i, 0};
    const double hundred = 100;
    Consumer()->SetColor(i, list, &hundred);
  }
  UseState = 2;
}

void ColorSpace_t::SetupShadingColors() {
  if (UseState == 3) return;
  // The colours are those of the image planes, but the use is noted as 3, so an image that follows
  // sets its planes again.
  SetupImagePlanes();
  UseState = 3;
}

void ColorSpace_t::GetTransferFunctions(std::vector<CosObj>* functions) {
  if (Owner->Producer()->Options().screen == 0) return;
  functions->clear();
  // One plane takes Black's function. Any other count gets the four process functions in order.
  if (GetNumPlanes() == 1) {
    functions->push_back(Owner->FindProcessTransferFunction(3));
    return;
  }
  for (int i = 0; i < 4; ++i) functions->push_back(Owner->FindProcessTransferFunction(i));
}

void ColorSpace_t::ConvertToDestination(const double*, double*) {
  Refuse(__LINE__, 4, "WRNDSTCOL", "Unexpected destination colorspace.");
}

// For a space the caller keeps: no reference is released here, and converters that need the space
// later hold one themselves.
std::unique_ptr<ColorSpace_t> ColorSpace_Create(ColorState_t* state, PDEColorSpace space, const double* patternMatrix,
                                                const PDEColorValue* value, bool forImageOrShading) {
  return Make(state, space, patternMatrix, forImageOrShading, false, value);
}

std::unique_ptr<ColorSpace_t> ColorSpace_CreateBase(ColorState_t* state, PDEColorSpace space) {
  // Takes over the reference, so a caller can pass a freshly created space directly. It is
  // released on return and on a throw; a converter that needs the space has acquired it by then. A
  // null space is treated as malformed.
  SpaceRef ref(space);
  if (!space) throw WPDFLibException(kPDFErrorMalformed);
  return Make(state, space, nullptr, false, true);
}

// Only the single letters are spelled out; other names, cyan included, come back unchanged.
std::string ExpandProcessColorantName(const std::string& name) {
  if (name == "c" || name == "C") return "Cyan";
  if (name == "m" || name == "M") return "Magenta";
  if (name == "y" || name == "Y") return "Yellow";
  if (name == "k" || name == "K") return "Black";
  return name;
}

namespace {

using Colorants = std::vector<std::pair<std::string, std::string>>;

// The name a destination colorant is defined and screened by. Process inks are named as the
// device spaces name them ("Cyan", not "cyan"), so that a converted colour and a device colour
// print on the same colorant and take the same entry of a type 5 halftone.
std::string DestinationColorantName(const std::pair<std::string, std::string>& colorant) {
  std::string name = ExpandProcessColorantName(colorant.second);
  // Only process inks have their case changed, so a book's ink keeps its spelling: process cyan
  // gives Cyan and process k gives Black.
  if (colorant.first == "process" && !name.empty())
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// A destination's colorants with the names they are defined and screened by, made once: each
// converted colour space defines them at each selection.
struct DestinationList {
  Colorants colorants;
  // names[i] belongs to colorants[i], so Name has to run again whenever colorants changes.
  std::vector<std::string> names;

  DestinationList() = default;
  explicit DestinationList(Colorants list) : colorants(std::move(list)) { Name(); }
  void Name() {
    names.clear();
    for (const auto& c : colorants) names.push_back(DestinationColorantName(c));
  }
};

// The reference is to a static list or to the one remembered for the thread, so it may hold only
// until a later call on the same thread reads another profile. Use it at once.
const DestinationList& Destination(TWMColorConvertor* convertor) {
  // A profile that names no colorants (or not as many as it has components) prints on the
  // process inks.
  static const DestinationList kNone;
  static const DestinationList kGray(Colorants{{"process", "Black"}});
  static const DestinationList kCMYK(Colorants{
      {"process", kProcess[0]}, {"process", kProcess[1]}, {"process", kProcess[2]}, {"process", kProcess[3]}});
  const int32_t n = convertor ? convertor->GetNumDestinationColorComponents() : 4;
  if (convertor) {
    // The profile's list is read once per profile name and thread.
    struct Last {
      std::string profile;
      bool valid = false;
      DestinationList list;
    };
    thread_local Last last;
    const std::string& profile = convertor->GetDestinationProfile();
    // A failed reading is remembered like a good one, as an empty list, and is not tried again
    // until the profile name changes. valid is off while the list is rebuilt, so an exception on
    // the way cannot leave a half-made list in use.
    if (!last.valid || last.profile != profile) {
      last.valid = false;
      try {
        last.list.colorants = TWMGetColorantsOfTCMSProfile(profile.c_str());
      } catch (const std::exception&) {
        last.list.colorants.clear();
      }
      last.list.Name();
      last.profile = profile;
      last.valid = true;
    }
    // A list that does not match the component count is passed over for the process inks. Counts
    // other than 1 and 4 then have no colorants at all.
    if (static_cast<int32_t>(last.list.colorants.size()) == n) return last.list;
  }
  return n == 1 ? kGray : n == 4 ? kCMYK : kNone;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& DestinationColorants(TWMColorConvertor* convertor) {
  return Destination(convertor).colorants;
}

// Colorant numbers are positions in the list plus one, as in DefineDestinationHalftones and in the
// lists the converted spaces send; the three have to agree.
void DefineDestinationColorants(ODL_TBase* consumer, TWMColorConvertor* convertor) {
  const DestinationList& d = Destination(convertor);
  for (size_t i = 0; i < d.colorants.size(); ++i)
    consumer->DefColorant(static_cast<int32_t>(i + 1), d.colorants[i].first.c_str(), d.names[i].c_str(), nullptr);
}

void DefineDestinationHalftones(TWMColorConvertor* convertor, Halftone_t* halftone) {
  const DestinationList& d = Destination(convertor);
  for (size_t i = 0; i < d.names.size(); ++i) halftone->DefineColorant(static_cast<int32_t>(i + 1), d.names[i], true);
}

void DefineProcessSimulation(ODL_TBase* consumer, bool cmyk, int32_t colorant, const double* values) {
  static const char* const kFour[5] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
  static const char* const kOne[2] = {"Black", nullptr};
  if (cmyk) {
    double v[4];
    for (int i = 0; i < 4; ++i) v[i] = values[i] * 100;
    consumer->DefColorantSimulation(colorant, "process", kFour, v);
  } else {
    const double v = values[0] * 100;
    consumer->DefColorantSimulation(colorant, "process", kOne, &v);
  }
}

// 3 stands for a missing intent and for every name other than the three compared,
// RelativeColorimetric among them.
int32_t RenderingIntentNumber(ASAtom intent) {
  if (intent == ASAtomNull) return 3;
  if (intent == PDFATOM("AbsoluteColorimetric")) return 5;
  if (intent == PDFATOM("Perceptual")) return 2;
  if (intent == PDFATOM("Saturation")) return 4;
  return 3;
}

// ----------------------------------------------------------------------- colour state

ColorState_t::ColorState_t(Job_t* job, ODL_TBase* consumer) : job_(job), consumer_(consumer) {}

// Converters go first, because a pattern converter reaches back into this state when it is
// destroyed. The halftone and the state's own space reference follow.
ColorState_t::~ColorState_t() {
  converter_.reset();
  for (KeptConverter& k : kept_) k.Clear();
  halftone_.reset();
  if (space_) {
    try {
      wpdf::PDERelease(space_);
    } catch (const WPDFLibException&) {
    }
  }
}

TWMColorConvertor* ColorState_t::Convertor() const { return job_->Producer->ColorConvertor(); }

bool ColorState_t::TicketInks() const { return job_->UseJobTicket && job_->Producer->SoftMaskDepth() == 0; }

void ColorState_t::ApplyRenderingIntent() {
  if (TWMColorConvertor* c = Convertor()) c->SetRenderingIntent(RenderingIntentNumber(Context.Intent));
}

// A null result means that no function applies; it is a valid answer and is kept like any other.
// Halftone has to be called before FollowTransfers and the search, since making a halftone empties
// the list.
CosObj ColorState_t::FindTransferFunction(const std::string& colorant) {
  const int32_t screen = Producer()->Options().screen;
  if (screen == 0) return CosObj();
  Halftone_t* halftone = Halftone();
  // What was found holds while the halftone object (a new one empties the list), the graphics
  // state's transfer and the SCREEN option stay; every path asks again for its colorants.
  FollowTransfers(screen);
  for (const FoundTransfer& t : found_)
    if (t.colorant == colorant) return t.function;
  // A look-up that reported something is not kept: the next one reports it again.
  const uint32_t reports = halftone->ReportCount();
  CosObj f = LookUpTransferFunction(halftone, colorant);
  if (halftone->ReportCount() == reports && found_.size() < kMaxFoundTransfers) found_.push_back({colorant, f});
  return f;
}

// The same for the four inks without comparing names. A bit in processKnown_ says that an answer
// is there, since a null function could not show it; Black has the bit 1 << 3 = 8.
CosObj ColorState_t::FindProcessTransferFunction(int process) {
  const int32_t screen = Producer()->Options().screen;
  if (screen == 0) return CosObj();
  Halftone_t* halftone = Halftone();
  FollowTransfers(screen);
  const uint32_t bit = 1u << process;
  if (processKnown_ & bit) return processFound_[static_cast<size_t>(process)];
  // As by name: a look-up that reported something is not kept.
  const uint32_t reports = halftone->ReportCount();
  CosObj f = LookUpTransferFunction(halftone, kProcess[process]);
  if (halftone->ReportCount() == reports) {
    processFound_[static_cast<size_t>(process)] = f;
    processKnown_ |= bit;
  }
  return f;
}

void ColorState_t::FollowTransfers(int32_t screen) {
  if (screen == foundScreen_ && wpdf::CosObjEqual(Context.Transfer, foundTransfer_)) return;
  ForgetTransfers();
  foundScreen_ = screen;
  foundTransfer_ = Context.Transfer;
}

void ColorState_t::ForgetTransfers() {
  found_.clear();
  processKnown_ = 0;
  // Converters compare this serial with that of their last colour, so raising it makes the next
  // equal colour go out again.
  ++transfersSerial_;
}

// Asked before a colour is compared with the last one: it makes the halftone and follows a changed
// transfer, either of which may raise the serial. With SCREEN 0 no functions apply and the answer
// is 0.
uint32_t ColorState_t::TransfersInForce() {
  const int32_t screen = Producer()->Options().screen;
  if (screen == 0) return 0;
  Halftone();
  FollowTransfers(screen);
  return transfersSerial_;
}

CosObj ColorState_t::LookUpTransferFunction(Halftone_t* halftone, const std::string& colorant) {
  // The halftone's own entry decides when it has one: a function, or a name (/Identity) that
  // applies none whatever the graphics state's /TR says.
  CosObj f = halftone->GetTransferFunction(colorant);
  CosType t = wpdf::CosObjGetType(f);
  if (t == CosDict || t == CosStream) return f;
  if (t != CosNull) return CosObj();
  f = Context.Transfer;
  t = wpdf::CosObjGetType(f);
  int process = -1;
  for (int i = 0; i < 4; ++i)
    if (colorant == kProcess[i]) process = i;
  if (t == CosArray) {
    // An array has one function per process ink, Yellow taking element 2; a spot colorant gets
    // none from it.
    if (process < 0) return CosObj();
    f = wpdf::CosArrayGet(f, process);
    t = wpdf::CosObjGetType(f);
  }
  return t == CosDict || t == CosStream ? f : CosObj();  // /Identity, /Default and others: none
}

double ColorState_t::ApplyTransfer(const std::string& colorant, double percent) {
  if (Producer()->Options().screen == 0) return percent;
  CosObj f = FindTransferFunction(colorant);
  return wpdf::CosObjGetType(f) == CosNull ? percent : ApplyTransferFunction(this, f, percent);
}

double ColorState_t::ApplyProcessTransfer(int process, double percent) {
  if (Producer()->Options().screen == 0) return percent;
  CosObj f = FindProcessTransferFunction(process);
  return wpdf::CosObjGetType(f) == CosNull ? percent : ApplyTransferFunction(this, f, percent);
}

void ColorState_t::ApplyProcessTransfers(double cmyk[4]) {
  for (int i = 0; i < 4; ++i) cmyk[i] = ApplyProcessTransfer(i, cmyk[i]);
}

// Transfer functions work on light, so the ink is turned round before and after: 30 percent goes
// in as 0.7, a function that squares gives 0.49, and 51 percent comes out. A function that cannot
// be read, takes more than one input or fails cancels the job.
double ApplyTransferFunction(ColorState_t* state, CosObj function, double percent) {
  std::unique_ptr<ZRMFunction> f(ZRMFunction_FromCos(function));
  double out = 0;
  bool ok = f && f->GetInputDimension() == 1 && f->GetOutputDimension() >= 1;
  if (ok) {
    const double in = 1 - percent / 100;
    double outputs[ZRMFunction::kMaxDimension] = {};
    try {
      f->Evaluate(&in, outputs);
      out = outputs[0];
    } catch (const std::exception&) {
      ok = false;
    }
  }
  if (!ok) {
    state->Producer()->Report(kModule, __LINE__, 4, "TINTTRF", "Error in tint transform function.");
    state->Producer()->Abort(1);
  }
  return std::fmin(100.0, std::fmax(0.0, (1 - out) * 100));
}

// Made on first need from the source last given to UpdateHalftone. Answers found with an earlier
// halftone are dropped first.
Halftone_t* ColorState_t::Halftone() {
  if (!halftone_) {
    ForgetTransfers();
    halftone_ = CreateHalftone(this, halftoneSource_);
  }
  return halftone_.get();
}

void ColorState_t::FlushScreens() {
  if (halftone_) halftone_->FlushScreens();
}

void ColorState_t::UpdateHalftone(CosObj halftone) {
  // An equal source keeps the object, its screens and the transfer functions found; while no
  // halftone exists, even an equal source goes on to create one.
  if (halftone_ && wpdf::CosObjEqual(halftone, halftoneSource_)) return;
  const bool had = halftone_ != nullptr;
  ForgetTransfers();
  halftone_.reset();
  halftoneSource_ = halftone;
  halftone_ = CreateHalftone(this, halftone);
  if (had) PutConverterAside();  // the next paint binds its colorants to the new screens
}

void ColorState_t::Reset() {
  if (halftone_) halftone_->FlushScreens();
  // The converter is put aside rather than thrown away, so the same space may need no rebuilding
  // later. Its place holds a reference of its own, so releasing space_ does not take the space
  // from it.
  PutConverterAside();
  if (space_) wpdf::PDERelease(space_);
  space_ = nullptr;
  pattern_ = CosObj();
  std::memcpy(patternMatrix_, (const double[6]){1, 0, 0, 1, 0, 0}, sizeof patternMatrix_);
}

// Leaves converter_ ready for the space, with mode 0 for painting and 1 for images and shadings.
// The current converter stays if mode and matrix agree and the space is the same object with the
// same pattern, or one the converter itself calls the same. Otherwise another is found or made,
// and it defines its colorants before its screens.
void ColorState_t::Select(PDEColorSpace space, const double* matrix, const PDEColorValue* value, int32_t mode) {
  const bool sameSpace = space == space_;
  if (!sameSpace) {
    if (space) wpdf::PDEAcquire(space);
    if (space_) wpdf::PDERelease(space_);
    space_ = space;
  }
  const CosObj pattern = value ? value->pattern : CosObj();
  const bool samePattern = wpdf::CosObjEqual(pattern, pattern_);
  pattern_ = pattern;
  bool sameMatrix = true;
  if (matrix)
    for (int i = 0; i < 6; ++i)
      sameMatrix = sameMatrix && std::fabs(matrix[i] - patternMatrix_[i]) <= 4.999999873689376e-05;
  if (converter_ && mode_ == mode && sameMatrix &&
      ((sameSpace && samePattern) || converter_->IsSameSpace(space, value))) {
    converter_->Reactivate(value);
    return;
  }
  if (matrix) std::memcpy(patternMatrix_, matrix, sizeof patternMatrix_);
  // Has to come before the look-up: the converter wanted may be the one just put aside, and
  // TakeKeptConverter moves current_ to another place.
  PutConverterAside();
  std::unique_ptr<ColorSpace_t> made = TakeKeptConverter(space, mode);
  if (!made) made = ColorSpace_Create(this, space, matrix, value, mode == 1);
  // A kept converter defines its colorants and screens again, as a new one does.
  made->DefineColorants();
  if (job_->Producer->SoftMaskDepth() == 0) made->DefineHalftones(value);
  // Assigned only after the definitions have succeeded; if one throws, converter_ is empty and the
  // next Select starts afresh.
  converter_ = std::move(made);
  mode_ = mode;
}

void ColorState_t::KeptConverter::Hold(int32_t k, PDEColorSpace s, int32_t m) {
  // Acquired before the release below, because s may be the very space held here and must not lose
  // its last reference in between.
  if (s) wpdf::PDEAcquire(s);
  if (space) {
    try {
      wpdf::PDERelease(space);
    } catch (const WPDFLibException&) {
    }
  }
  kind = k;
  space = s;
  mode = m;
}

ColorState_t::KeptConverter::~KeptConverter() { Clear(); }

void ColorState_t::KeptConverter::Clear() {
  // The converter goes before the reference it was kept under. A used of 0 puts the place first in
  // line to be taken again.
  converter.reset();
  Hold(0, nullptr, 0);
  used = 0;
}

namespace {

// Which converters are kept, and how they are found again (see KeptConverter).
int32_t KeptKindOf(PDEColorSpace space) {
  // 1 to 3 are device families, alike in any object; 4 are spaces with parameters, found again by
  // the same object only; 0, which covers Indexed, Pattern, Separation and DeviceN, is not kept.
  const char* family = FamilyOf(space);
  if (!std::strcmp(family, "DeviceGray")) return 1;
  if (!std::strcmp(family, "DeviceCMYK")) return 2;
  if (!std::strcmp(family, "DeviceRGB")) return 3;
  if (!std::strcmp(family, "CalGray") || !std::strcmp(family, "CalRGB") || !std::strcmp(family, "Lab") ||
      !std::strcmp(family, "ICCBased"))
    return 4;
  return 0;
}

}  // namespace

void ColorState_t::PutConverterAside() {
  // Without a place, as for a Separation space, the converter is destroyed instead.
  if (converter_ && current_) current_->converter = std::move(converter_);
  converter_.reset();
  current_ = nullptr;
}

// Gives the converter kept for space and mode, or null when there is none or its Restart refuses.
// Either way current_ then marks the place where the converter in use will be put aside, unless
// the kind is not kept at all.
std::unique_ptr<ColorSpace_t> ColorState_t::TakeKeptConverter(PDEColorSpace space, int32_t mode) {
  auto find = [&](auto&& match) -> KeptConverter* {
    for (KeptConverter& k : kept_)
      if (k.kind != 0 && match(k)) return &k;
    return nullptr;
  };
  // The object a converter was kept under is asked first: the walk selects the same objects again
  // (the content's device spaces are one object each), and the family need not be looked up.
  KeptConverter* place = find([&](const KeptConverter& k) { return k.space == space && k.mode == mode; });
  if (!place) {
    const int32_t kind = KeptKindOf(space);
    if (kind == 0) return nullptr;
    if (kind != 4) place = find([&](const KeptConverter& k) { return k.kind == kind && k.mode == mode; });
    if (!place) {
      // The place used longest ago is given up: with marks 5, 0 and 9 it is the second, 0 being a
      // place that is still empty.
      place = &kept_[0];
      for (KeptConverter& k : kept_)
        if (k.used < place->used) place = &k;
      place->Clear();
    }
    // When a device family was found under another object, only the object held changes and the
    // converter stays.
    place->Hold(kind, space, mode);
  }
  place->used = ++selections_;
  current_ = place;
  std::unique_ptr<ColorSpace_t> taken = std::move(place->converter);
  if (taken && !taken->Restart()) taken.reset();
  return taken;
}

void ColorState_t::Planes(PDEColorSpace space) {
  Select(space, nullptr, nullptr, 1);
  converter_->SetupImagePlanes();
}

bool ColorState_t::Family(std::string* name) const {
  if (!converter_) return false;
  const char* f = converter_->GetFamily();
  if (name) *name = f ? f : "";
  return true;
}
int32_t ColorState_t::PlaneCount() const { return converter_ ? converter_->GetNumPlanes() : 0; }
bool ColorState_t::NeedsConversion() const { return converter_ && converter_->IsConverted(); }
bool ColorState_t::IsAdditive() const { return converter_ && converter_->IsInverted(); }
void ColorState_t::TransferFunctions(std::vector<CosObj>* functions) {
  if (converter_) converter_->GetTransferFunctions(functions);
}

// Colour 1 is the one that most device spaces and Separation compare with their last, so painting
// twice in the same colour need not send it twice.
void ColorState_t::Paint(PDEColorSpace space, const double patternMatrix[6], const PDEColorValue* value) {
  Select(space, patternMatrix, value, 0);
  converter_->SetTintColor(1, value);
}
