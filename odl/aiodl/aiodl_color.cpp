// The exporter's colour converter: process, spot, registration and technical colorants, each
// declared once per scope with its screen and simulation; grey, four-colour and custom colours
// as colorant lists; blend modes, opacity and overprint.
#include "aiodl/aiodl_color.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_pattern.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_baseclass.h"
#include "odl/odl_keys.h"
#include "odl/zrm_vignette.h"
#include "zrw_ailanguage.h"
#include "zrw_aipath.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kSource = "aiodl_color";
constexpr const char* kVespalText =
    "Used Vespal inks made of color components that were later removed from swatch list";
constexpr int32_t kLevelCancel = 4;
// Colorant keys index this table directly, so key 1 is Cyan and key 4 is Black. The empty slot 0
// matches the key that stands for no colorant.
constexpr const char* kProcessNames[] = {"", "Cyan", "Magenta", "Yellow", "Black"};

// Rounds to three decimals, so a ruling of 120.00004 goes out as 120 and an angle of 45.00049 as
// 45.
double Round3(double v) { return std::round(v * 1000) / 1000; }

// UTF-8 name of a custom colour, or an empty string when the suite is absent or refuses the
// handle. Callers can't tell a failure from an unnamed colour.
std::string CustomColorName(AICustomColorHandle color) {
  ai::UnicodeString name;
  if (!sAICustomColorSuite || sAICustomColorSuite->GetCustomColorName(color, name) != kNoErr) return {};
  return name.as_UTF8();
}

// A message of the art being exported to the exporter's message interface, when one is in force.
void ToMessages(ODLP_TAI* exporter, bool error, const char* title, const char* text) {
  auto* messages = static_cast<PDFExportMessagingInteface*>(exporter->MessageInterface());
  if (!messages) return;
  // The environment may be missing; the message then goes out with no art attached instead of
  // being dropped.
  ODL_TEnvironment* env = exporter->Environment();
  AIArtHandle art = env ? ControlAi::CurrentArt(static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER))) : nullptr;
  if (error)
    messages->ReportLevel7(art, title, text);
  else
    messages->ReportWarning(art, title, text);
}

}  // namespace

// Translates a host blend mode through a table, because the two orders differ in the middle: host
// mode 4 becomes code 9 and host mode 8 becomes code 4. Modes 10 and 11 raise just the first flag,
// modes 12 to 15 raise both.
ODLPAI_BlendCode ODLPAI_MapBlendMode(int32_t hostMode) {
  // Host modes 0 to 15 in the host's order; the codes follow the PDF blend modes.
  static const int32_t kCodes[16] = {0, 1, 2, 3, 9, 8, 6, 7, 4, 5, 10, 11, 12, 13, 14, 15};
  // A mode outside the table falls back to code 0 with neither flag raised, so the array is never
  // read out of bounds.
  if (hostMode < 0 || hostMode > 15) return {0, false, false};
  return {kCodes[hostMode], hostMode >= 10, hostMode >= 12};
}

// The current output is asked for anew at each call, because the exporter may switch it, for
// instance to a form's body. Null when there is no exporter or no output in force.
ODL_TBase* ODLPAI_ColorConverter::Out() const { return exporter_ ? exporter_->Current() : nullptr; }

// Creates a first scope on demand, so callers may take the reference without testing for an empty
// stack. The reference must not be kept across a push or pop of scopes, which can move or remove
// the element.
ODLPAI_ColorConverter::Scope& ODLPAI_ColorConverter::Top() {
  if (scopes_.empty()) scopes_.emplace_back();
  return scopes_.back();
}

// Colorants are numbered from 1 again in the new scope. Lookups read the innermost scope alone, so
// a colorant declared outside is declared again here on first use.
void ODLPAI_ColorConverter::PushColorantScope() { scopes_.emplace_back(); }

// Flushes the halftones of the innermost scope and leaves its entries in place, so the scope can
// still be used afterwards. A screen of 0 means the entry has none.
void ODLPAI_ColorConverter::FlushColorantScope() {
  ODL_TBase* out = Out();
  if (scopes_.empty() || !out) return;
  for (const Entry& e : scopes_.back().entries)
    if (e.screen) out->FlushHalftone(e.screen);
}

// The flush comes first because the entries hold the screen numbers it needs. Popping an empty
// stack does nothing.
void ODLPAI_ColorConverter::PopColorantScope() {
  FlushColorantScope();
  if (!scopes_.empty()) scopes_.pop_back();
}

// Searches from the newest entry back, so a variant found by a later scan hides an earlier one for
// the same key until PopVariantScreens takes it off. 0 means that the colorant has no variant
// screen.
uint32_t ODLPAI_ColorConverter::VariantOf(uint64_t key) const {
  for (auto it = variants_.rbegin(); it != variants_.rend(); ++it)
    if (it->first == key) return it->second;
  return 0;
}

// Tells whether number n still stands for this family and name, which decides if a Define method
// can reuse it. Numbers start at 1, so n is checked against the entry count before entry n - 1 is
// read; the 0 that LastEntry gives for "not found" fails at once.
bool ODLPAI_ColorConverter::Declares(int32_t n, const std::string& family, const std::string& name) {
  if (n <= 0 || scopes_.empty() || static_cast<size_t>(n) > scopes_.back().entries.size()) return false;
  // A component that records its colorants answers for them: another producer writing into the
  // same output may have declared the number as another colorant since.
  if (const ODL_TBase* lookup = colorantLookup_ ? colorantLookup_ : Out(); lookup && lookup->ColorantDefinition(n)) {
    const char* f = lookup->GetColorantFamily(n);
    const char* m = lookup->GetColorantName(n);
    return f && m && family == f && name == m;
  }
  const Entry& own = scopes_.back().entries[static_cast<size_t>(n) - 1];
  return own.family == family && own.name == name;
}

void ODLPAI_ColorConverter::EndPendingPattern() {
  Scope& top = Top();
  if (!top.patternPending) return;
  // The flag is cleared whether or not the output still matches, so a pattern is ended at most
  // once.
  top.patternPending = false;
  // A pattern set on an output that is no longer current (a form's body) ended with it.
  if (ODL_TBase* out = Out(); out && out == top.patternOutput) out->SetProcColor(0);
  top.patternOutput = nullptr;
}

// Number of the latest entry with this key and variant in the innermost scope, or 0. A key can
// occur more than once: if entries 2 and 5 both match, the answer is 5, the latest declaration.
int32_t ODLPAI_ColorConverter::LastEntry(uint64_t key, uint32_t variant) const {
  if (scopes_.empty()) return 0;
  const std::vector<Entry>& entries = scopes_.back().entries;
  for (size_t i = entries.size(); i > 0; --i)
    if (entries[i - 1].key == key && entries[i - 1].variant == variant) return static_cast<int32_t>(i);
  return 0;
}

ODLPAI_ColorConverter::~ODLPAI_ColorConverter() {
  // Passing null drops the reference held on the lookup component.
  SetColorantLookup(nullptr);
  if (inks_ && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
  inks_ = nullptr;
}

// Acquires the ink suite on first need and keeps it until the destructor releases it. A failed
// attempt isn't remembered, so the next call tries again; callers must be ready for null each
// time.
const ZR_InkSuite* ODLPAI_ColorConverter::Inks() const {
  if (!inks_ && sSPBasicSuite) {
    const void* p = nullptr;
    if (sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &p) == kNoErr) {
      if (p)
        inks_ = static_cast<const ZR_InkSuite*>(p);
      else
        sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
    }
  }
  return inks_;
}

// Null covers a missing suite, a null name and an unknown ink alike, and callers take it as "no
// ink in the document".
ZR_InkRef ODLPAI_ColorConverter::FindInk(const char* name) const {
  const ZR_InkSuite* inks = Inks();
  ZR_InkRef ink = nullptr;
  if (!inks || !inks->FindInkByName || !name || inks->FindInkByName(name, &ink) != kNoErr) return nullptr;
  return ink;
}

// A fraction, where 1.0 is the answer when the suite can't tell. Callers multiply it by 100 for
// the colorant attributes.
double ODLPAI_ColorConverter::InkOpacity(ZR_InkRef ink) const {
  const ZR_InkSuite* inks = Inks();
  return inks && inks->GetInkOpacity ? inks->GetInkOpacity(ink) : 1.0;
}

// Without an ink the layer being exported decides: inside a technical layer an unknown colorant
// counts as technical. With an ink, its own type decides and the layer is not consulted.
int32_t ODLPAI_ColorConverter::InkType(ZR_InkRef ink) const {
  if (!ink) return technicalLayer ? ODL_COLORANT_TECHNICAL : ODL_COLORANT_NORMAL;
  const ZR_InkSuite* inks = Inks();
  if (!inks || !inks->GetInkType) return ODL_COLORANT_NORMAL;
  switch (inks->GetInkType(ink)) {
    case kZRInkVarnish:
      return ODL_COLORANT_VARNISH;
    case kZRInkTechnical:
      return ODL_COLORANT_TECHNICAL;
    default:
      return ODL_COLORANT_NORMAL;
  }
}

// Puts the exceptional screens used by the art on the variants_ stack, where VariantOf finds them,
// and returns how many it added. The caller hands that number to PopVariantScreens when done with
// the art, otherwise the variants would apply to later art too.
int32_t ODLPAI_ColorConverter::ScanVariantScreens(AIArtHandle art) {
  const ZR_InkSuite* inks = Inks();
  // An ink manager that lacks any of the calls of the scan has no variant screens to give.
  if (!inks || !art || !inks->ArtHasExceptionalInks || !inks->NewInkUsageList || !inks->GetInksOfArt ||
      !inks->DisposeInkUsageList || !inks->GetInkUsageEntry || !inks->ArtHasExceptionalInks(art))
    return 0;
  // The list belongs to this method; from here on there is a single way out, past the dispose
  // call, also when reading the art's inks fails.
  InkUsageListRef usage = inks->NewInkUsageList();
  if (!usage) {
    exporter_->Report(kSource, __LINE__, kLevelCancel, "NVMF", "Could not initialize memory to scan Ondira inks");
    return 0;
  }
  int32_t added = 0;
  if (inks->GetInksOfArt(art, usage) == kNoErr) {
    // The entries through the suite's own accessor, which answers none past the end.
    for (int64_t i = 0; const InkUsageEntry* e = inks->GetInkUsageEntry(usage, i); ++i) {
      if (e->kind != kZRUsageExceptionalScreening) continue;
      char name[kZRInkNameBytes];
      std::memcpy(name, e->inkName, sizeof(name));
      // The copied name may fill its field to the last byte, so the terminator is forced before it
      // is used as a string.
      name[sizeof(name) - 1] = 0;
      uint64_t key = 0;
      // Process inks carry the prefix, so "Process Magenta" gives the key of Magenta. Other names
      // are looked up as custom colours, whose handle serves as the key, the same key
      // DefineCustomColorant uses.
      for (uint64_t k = kODLPAI_Cyan; k <= kODLPAI_Black; ++k)
        if (std::string(name) == std::string("Process ") + kProcessNames[k]) key = k;
      AICustomColorHandle custom = nullptr;
      if (!key && sAICustomColorSuite &&
          sAICustomColorSuite->GetCustomColorByName(ai::UnicodeString(name), &custom) == kNoErr && custom)
        key = reinterpret_cast<uintptr_t>(custom);
      // An ink the document has no colour of is listed under no colour (key 0), which no
      // colorant asks for; the guard takes it off with the others.
      variants_.emplace_back(key, static_cast<uint32_t>(e->variantHandle));
      ++added;
    }
  }
  inks->DisposeInkUsageList(usage);
  return added;
}

// Takes the newest entries off again. Nested scans must be undone in reverse order, since the
// entries carry no mark of the scan they came from. A count larger than the stack stops at empty.
void ODLPAI_ColorConverter::PopVariantScreens(int32_t count) {
  while (count-- > 0 && !variants_.empty()) variants_.pop_back();
}

// Appends an entry to the innermost scope and returns its number, which is the new size of the
// list. Family and name stay empty for the caller to fill in. The caller must have checked that
// there is a current output, because it is used here without a test.
int32_t ODLPAI_ColorConverter::NewScreenEntry(uint64_t key, uint32_t variant, ZR_InkRef ink) {
  // The variant's screen, else the document ink's, else the default screen.
  std::string dotShape;
  double ruling = 120, angle = 45;
  const ZR_InkSuite* inks = Inks();
  if (inks && variant != 0) {
    char name[kZRInkNameBytes] = {0};
    // The variant handle leads to the name of the ink that owns it, and the name to the ink. The
    // screen values can be read only with both the owner and the handle.
    ZR_InkRef owner =
        inks->GetInkNameOfExceptionalHandle(static_cast<ASInt32>(variant), name) ? FindInk(name) : nullptr;
    if (owner) {
      char shape[kZRInkNameBytes] = {0};
      inks->GetExceptionalInkDotShapeName(owner, static_cast<ASInt32>(variant), shape);
      shape[sizeof(shape) - 1] = 0;
      dotShape = shape;
      ruling = inks->GetExceptionalInkLPI(owner, static_cast<ASInt32>(variant));
      angle = inks->GetExceptionalInkAngle(owner, static_cast<ASInt32>(variant));
    }
  } else if (inks && ink) {
    const char* shape = inks->GetInkDotShape(ink);
    dotShape = shape ? shape : "";
    ruling = inks->GetInkLPI(ink);
    angle = inks->GetInkAngle(ink);
  }
  // Rounding keeps float noise out of the request, so two readings that differ beyond the third
  // decimal ask for the same screen.
  const uint32_t screen = Out()->GblDefScreen(dotShape.c_str(), Round3(ruling), Round3(angle), nullptr);
  Scope& top = Top();
  // Earlier entries of the same colorant and variant move to the new screen, so the flush of this
  // scope no longer names the one they had before.
  for (Entry& e : top.entries)
    if (e.key == key && e.variant == variant) e.screen = screen;
  top.entries.push_back(Entry{key, screen, variant, {}, {}});
  return static_cast<int32_t>(top.entries.size());
}

// Returns the colorant number for a process key in the innermost scope, declaring it when needed.
// A number that still stands for the colorant is returned as is; one that has been taken over by
// another definition is declared again under the same number; a new entry is made only when there
// is none. 0 means no output or a key outside Cyan to Black.
int32_t ODLPAI_ColorConverter::DefineProcessColorant(uint64_t key) {
  ODL_TBase* out = Out();
  if (!out || key < kODLPAI_Cyan || key > kODLPAI_Black) return 0;
  const uint32_t variant = VariantOf(key);
  // Counts uses inside a duo soft mask, not declarations, so it has to come before the early
  // return for a known colorant. Black is left out of the count.
  if (duoSoftMaskDepth > 0 && key != kODLPAI_Black) ++duoColorantCount;
  const char* name = kProcessNames[key];
  int32_t n = LastEntry(key, variant);
  if (Declares(n, "process", name)) return n;
  // The document's process ink of this colorant.
  ZR_InkRef ink = FindInk((std::string("Process ") + name).c_str());
  if (n == 0) n = NewScreenEntry(key, variant, ink);
  Entry& e = Top().entries[n - 1];
  e.family = "process";
  e.name = name;
  // The ink's opacity becomes a percentage, so 0.85 gives 85. A colorant with no ink in the
  // document is taken as fully opaque.
  const ColorantAttributes attributes{ink ? InkOpacity(ink) * 100 : 100, InkType(ink)};
  out->DefColorant(n, "process", name, &attributes);
  if (e.screen) out->DefHalftone(n, e.screen);
  // The job ticket lists the ink (inside a soft mask of duo colorants, as a mask ink).
  if (!skipMetadata && exporter_->JobTicket().Active())
    exporter_->JobTicket().AddInk(name, "process", name, ODLPAI_InkColor{}, ink, duoSoftMaskDepth > 0);
  return n;
}

// Custom colour counterpart of DefineProcessColorant, keyed by the colour's handle and identified
// by its book name. Unlike a process colorant, one whose number was taken over gets a fresh entry
// and a new number. Returns 0 without an output or a colour.
int32_t ODLPAI_ColorConverter::DefineCustomColorant(AICustomColorHandle color) {
  ODL_TBase* out = Out();
  if (!out || !color) return 0;
  const uint64_t key = reinterpret_cast<uintptr_t>(color);
  const uint32_t variant = VariantOf(key);
  if (duoSoftMaskDepth > 0) ++duoColorantCount;
  int32_t n = LastEntry(key, variant);
  const std::string colourName = CustomColorName(color);
  // The colour's book and its name in the book; a colour of no book is the technical "None".
  std::string book = "$technical", inBook = "None";
  const void* suite = nullptr;
  if (sSPBasicSuite && sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &suite) == kNoErr &&
      suite) {
    char b[256] = {0}, m[256] = {0};
    // This call answers 0 for success; both names are copied before the suite is released.
    if (static_cast<const VornInkBookSuite*>(suite)->FindBookOfColorPreferNamed(colourName.c_str(), b, m) == 0) {
      book = b;
      inBook = m;
    }
    sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
  }
  if (Declares(n, book, inBook)) return n;
  ZR_InkRef ink = FindInk(colourName.c_str());
  const int32_t type = InkType(ink);
  // Without an ink, a colorant of a technical layer is declared with 0 and another one with 100.
  const double tint = ink ? InkOpacity(ink) * 100 : (type == ODL_COLORANT_TECHNICAL ? 0.0 : 100.0);
  const ColorantAttributes attributes{tint, type};
  n = NewScreenEntry(key, variant, ink);
  Entry& e = Top().entries[n - 1];
  e.family = book;
  e.name = inBook;
  out->DefColorant(n, book.c_str(), inBook.c_str(), &attributes);
  if (e.screen) out->DefHalftone(n, e.screen);
  // The simulation of its look.
  AICustomColor data{};
  // When the colour's data can't be read, the colorant stays declared but gets neither a
  // simulation nor a job ticket entry.
  if (sAICustomColorSuite && sAICustomColorSuite->GetCustomColor(color, &data) == kNoErr) {
    if (data.kind == kCustomThreeColor) {
      static const char* const kRGB[] = {"Red", "Green", "Blue", nullptr};
      const double values[3] = {data.c.rgb.red * 100.0, data.c.rgb.green * 100.0, data.c.rgb.blue * 100.0};
      out->DefColorantSimulation(n, "$display", kRGB, values);
    } else {
      static const char* const kCMYK[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
      double cmyk[4] = {0, 0, 0, 0};
      // A dummy consumer is spared the colour conversion: colours not defined in CMYK then keep
      // the zeros set above.
      if (data.kind == kCustomFourColor || !exporter_->Options().dummyConsumer) CustomColorToCMYK(color, cmyk);
      for (double& v : cmyk) v *= 100;
      out->DefColorantSimulation(n, "process", kCMYK, cmyk);
    }
    // The job ticket lists the ink with its colour (Lab as CMYK).
    if (!skipMetadata && exporter_->JobTicket().Active()) {
      ODLPAI_InkColor colour;
      if (data.kind == kCustomThreeColor) {
        colour.kind = 1;
        colour.v[0] = data.c.rgb.red, colour.v[1] = data.c.rgb.green, colour.v[2] = data.c.rgb.blue;
      } else {
        // Converted again because the values above were scaled to percent, while the ticket takes
        // fractions: cyan 0.4 is 40 in the simulation and 0.4 here.
        double cmyk[4] = {0, 0, 0, 0};
        CustomColorToCMYK(color, cmyk);
        for (int i = 0; i < 4; ++i) colour.v[i] = cmyk[i];
      }
      exporter_->JobTicket().AddInk(colourName.c_str(), book.c_str(), inBook.c_str(), colour, ink,
                                    duoSoftMaskDepth > 0);
    }
  }
  return n;
}

// Shared path of the colorants whose family and name are fixed. It looks no further than the key
// in the innermost scope: a known entry is reused without asking Declares, so these are declared
// once per scope. Variants don't apply, hence the 0.
int32_t ODLPAI_ColorConverter::DefineFixedColorant(uint64_t key, const char* family, const char* name, bool halftone) {
  ODL_TBase* out = Out();
  if (!out) return 0;
  if (int32_t n = LastEntry(key, 0)) return n;
  const int32_t n = NewScreenEntry(key, 0, nullptr);
  Entry& e = Top().entries[n - 1];
  e.family = family;
  e.name = name;
  const ColorantAttributes attributes{0, 0};
  out->DefColorant(n, family, name, &attributes);
  // NewScreenEntry has made a screen in either case; the flag decides only whether the colorant is
  // tied to it. The scope's flush covers the screen regardless.
  if (halftone) out->DefHalftone(n, e.screen);
  return n;
}

int32_t ODLPAI_ColorConverter::DefineRegistrationColorant(AICustomColorHandle color) {
  if (!Out()) return 0;
  // As with the other colorants, this counts each use in a duo soft mask, including uses of an
  // already declared colorant.
  if (duoSoftMaskDepth > 0) ++duoColorantCount;
  return DefineFixedColorant(reinterpret_cast<uintptr_t>(color), "$special", "Registration", true);
}

int32_t ODLPAI_ColorConverter::DefineTechnicalNoneColorant() {
  return DefineFixedColorant(kODLPAI_None, "$technical", "None", false);
}

// The new component is referenced before the old one is released, so setting the same component
// twice can't drop its last reference in between. The converter holds one reference until the next
// call or its destruction.
void ODLPAI_ColorConverter::SetColorantLookup(ODL_TBase* component) {
  if (component) ODL_ConsumerAddRef(component);
  if (colorantLookup_) ODL_ConsumerRelease(colorantLookup_);
  colorantLookup_ = component;
}

// Gives fractions from 0 to 1 for a process colour as stored, and for Lab and RGB through the
// host's conversion. Callers preset the array, usually to zeros, as there is no return value to
// signal failure.
void ODLPAI_ColorConverter::CustomColorToCMYK(AICustomColorHandle color, double cmyk[4]) {
  // A colour that cannot be read or converted leaves the caller's values as they were.
  AICustomColor data{};
  if (!sAICustomColorSuite || sAICustomColorSuite->GetCustomColor(color, &data) != kNoErr) return;
  if (data.kind == kCustomFourColor) {
    cmyk[0] = data.c.f.cyan, cmyk[1] = data.c.f.magenta, cmyk[2] = data.c.f.yellow, cmyk[3] = data.c.f.black;
    return;
  }
  if (!sAIColorConversionSuite) return;
  AIFloat in[3], result[4] = {0, 0, 0, 0};
  ASInt32 space = kAIRGBColorSpace;
  if (data.kind == kCustomLabColor) {
    in[0] = data.c.lab.l, in[1] = data.c.lab.a, in[2] = data.c.lab.b;
    space = kAILabColorSpace;
  } else {
    in[0] = data.c.rgb.red, in[1] = data.c.rgb.green, in[2] = data.c.rgb.blue;
  }
  AIBoolean inGamut = true;
  if (sAIColorConversionSuite->ConvertSampleColor(space, in, kAICMYKColorSpace, result, &inGamut) != kNoErr) return;
  // An out-of-gamut colour is only logged; the converted values are still used.
  if (!inGamut)
    ODLPAI_DiagLog(1, "%s", space == kAILabColorSpace ? "Lab color out of CMYK gamut" : "RGB color out of CMYK gamut");
  for (int i = 0; i < 4; ++i) cmyk[i] = result[i];
}

void ODLPAI_ColorConverter::Component(ColorList& list, uint64_t key, double c, double scale, bool overprint) {
  // c is a fraction and scale a percentage, so 0.5 at 100 gives 50. The limits below are in
  // percent.
  double v = c * scale;
  // A component below 0.01 % is left out of the list and its colorant isn't declared by this call.
  if (v < 0.01) return;
  // Trap layers drop faint components sooner: 0.15 % stays without overprint but goes with it.
  if (trapLayerDepth > 0 && (v < 0.09 || (overprint && v < 0.19))) return;
  // With overprint, a trace amount names the colorant at tint 0 rather than omitting it. So 0.2 %
  // is listed as 0, and Grey and FourColour use exactly that value to get a colorant listed at 0.
  if (overprint && v < 0.21) v = 0;
  list.Add(DefineProcessColorant(key), v);
}

void ODLPAI_ColorConverter::Grey(ColorList& list, double g, double scale, bool overprint) {
  // In a duo soft mask an empty overprinting grey would vanish from the list. Replaced by 0.2 at
  // scale 1 it passes both lower limits in Component, the trap one of 0.19 included, and is then
  // cut to 0: black is named at 0 %.
  if (duoSoftMaskDepth > 0 && overprint && g * scale < 0.01) g = 0.2, scale = 1;
  Component(list, kODLPAI_Black, g, scale, overprint);
}

// Hands each component to Component separately, so {0.5, 0, 0, 0} at scale 100 lists Cyan at 50
// and nothing else. The values are copied because the caller's array must stay unchanged.
void ODLPAI_ColorConverter::FourColour(ColorList& list, const double cmyk[4], double scale, bool overprint) {
  double v[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
  // The same substitution as in Grey, made only when all four components are negligible; all four
  // colorants are then listed at 0. A single visible component leaves the others to be dropped.
  if (duoSoftMaskDepth > 0 && overprint && v[0] * scale < 0.01 && v[1] * scale < 0.01 && v[2] * scale < 0.01 &&
      v[3] * scale < 0.01) {
    v[0] = v[1] = v[2] = v[3] = 0.2;
    scale = 1;
  }
  // Relies on the four process keys being consecutive, from Cyan to Black.
  for (int i = 0; i < 4; ++i) Component(list, kODLPAI_Cyan + i, v[i], scale, overprint);
}

// Compares colour handles, not names, over the inks in use. The iteration state lives in the
// suite, so it is reset first, and another walk of the used inks must not start inside the loop.
// The two methods below work the same way.
bool ODLPAI_ColorConverter::IsSpotUsedByInk(AICustomColorHandle color) {
  const ZR_InkSuite* inks = Inks();
  if (!inks || !color) return false;
  inks->ResetInkIterator(nullptr);
  ZR_InkRef ink = nullptr;
  while (inks->NextUsedInk(nullptr, &ink)) {
    AIColor c{};
    if (ink && inks->GetInkColor(ink, &c) == kNoErr && c.kind == kCustomColor && c.c.c.color == color) return true;
  }
  return false;
}

// Handle of the first used ink that is defined by a custom colour, in the suite's order; null when
// there is none or no ink suite.
AICustomColorHandle ODLPAI_ColorConverter::FirstUsedSpotColor() {
  const ZR_InkSuite* inks = Inks();
  if (!inks) return nullptr;
  inks->ResetInkIterator(nullptr);
  ZR_InkRef ink = nullptr;
  while (inks->NextUsedInk(nullptr, &ink)) {
    AIColor c{};
    if (ink && inks->GetInkColor(ink, &c) == kNoErr && c.kind == kCustomColor) return c.c.c.color;
  }
  return nullptr;
}

// k counts from 1 for cyan to 4 for black. A four-colour ink counts when its component is above
// 0.1, that is over 10 %; a grey ink counts for black whatever its value.
bool ODLPAI_ColorConverter::UsesProcessComponent(int32_t k) {
  const ZR_InkSuite* inks = Inks();
  if (!inks || k < 1 || k > 4) return false;
  inks->ResetInkIterator(nullptr);
  ZR_InkRef ink = nullptr;
  while (inks->NextUsedInk(nullptr, &ink)) {
    AIColor c{};
    if (!ink || inks->GetInkColor(ink, &c) != kNoErr) continue;
    const double v[4] = {c.c.f.cyan, c.c.f.magenta, c.c.f.yellow, c.c.f.black};
    if ((c.kind == kFourColor && v[k - 1] > 0.1) || (c.kind == kGrayColor && k == 4)) return true;
  }
  return false;
}

// Sets colour 1 and the blend state from the art's fill and returns true, or returns false with
// the output untouched so the caller can paint its own colour. The overprint argument works both
// ways: a true passed in forces overprint, and an overprinting fill sets it for the caller.
bool ODLPAI_ColorConverter::SetFillFromArt(AIArtHandle art, bool* overprint, bool spotOnly) {
  AIPathStyle style{};
  if (ZRW_AIPath(art).GetPathStyle(&style, nullptr, false) != kNoErr || !style.fillPaint) return false;
  AIColor color = style.fill.color;
  // Refuses grey, four-colour and custom colours without the spot flag. Other kinds, such as
  // gradients and patterns, still pass.
  if (spotOnly) {
    if (color.kind == kGrayColor || color.kind == kFourColor) return false;
    AICustomColor data{};
    if (color.kind == kCustomColor &&
        (!sAICustomColorSuite || sAICustomColorSuite->GetCustomColor(color.c.c.color, &data) != kNoErr ||
         !(data.flags & kCustomSpotColor)))
      return false;
  }
  // Full black without overprint is left to the caller's own black.
  if (color.kind == kGrayColor && color.c.g.gray == 1 && !style.fill.overprint) return false;
  if (style.fill.overprint && overprint) *overprint = true;
  const bool op = overprint ? *overprint : style.fill.overprint != 0;
  SetBlendState(art, op);
  // White in four colours knocks out every ink: the registration colour at 0 %.
  AICustomColorHandle registration = nullptr;
  if (color.kind == kFourColor && color.c.f.cyan <= 0.00001 && color.c.f.magenta <= 0.00001 &&
      color.c.f.yellow <= 0.00001 && color.c.f.black <= 0.00001 && sAICustomColorSuite &&
      sAICustomColorSuite->GetCurrentRegistrationColor(&registration) == kNoErr && registration) {
    color.kind = kCustomColor;
    // A tint of 1 means no ink: CustomColour turns it into (1 - 1) * 100 = 0 and lists the
    // registration colorant at 0, where plain four-colour white would give an empty list.
    color.c.c = {registration, 1};
  }
  SetHostColor(1, color, op);
  return true;
}

// Adds the colorants of one custom colour to the list, by case: registration, mixed ink, plain
// spot, four-colour definition. The order matters, as a mixed ink also has the spot flag and would
// otherwise be taken for a plain spot. A colour that can't be read adds nothing.
void ODLPAI_ColorConverter::CustomColour(ColorList& list, const AICustomColorStyle& c, bool overprint) {
  AICustomColor data{};
  if (!sAICustomColorSuite || sAICustomColorSuite->GetCustomColor(c.color, &data) != kNoErr) return;
  // The host's tint runs the other way, with 0 for full strength: a tint of 0.25 gives 75 %.
  const double e = (1 - c.tint) * 100;
  const bool normPdf = exporter_->Options().copyLinkedDest[0] != '\0';
  const std::string name = CustomColorName(c.color);
  bool technicalNotOverprint = false;
  const ZR_InkSuite* inks = Inks();
  if ((data.flags & kCustomRegistrationColor) != 0) {
    // Added even at 0 %, which the white knockout in SetFillFromArt depends on.
    list.Add(DefineRegistrationColorant(c.color), e);
  } else if ((data.flags & kCustomSpotColor) != 0 && name.rfind("@QX:", 0) == 0 && inks) {
    // A mixed ink of the ink manager: the colorants of its component inks.
    AIColor host{};
    host.kind = kCustomColor;
    host.c.c = c;
    // The iterator must be disposed of after the loop. The loop skips unusable inks with continue
    // and never returns, so that call is always reached.
    ZR_InkIteratorRef it = nullptr;
    if (inks->NewColorInkIterator(&host, &it) != kNoErr || !it) return;
    ZR_InkRef ink = nullptr;
    ASUInt8 registration = 0;
    while (inks->NextIteratedInk(it, &ink, &registration)) {
      AIColor part{};
      if (!ink || inks->GetInkColor(ink, &part) != kNoErr) continue;
      // The share of this component in percent: an ink tint of 0.4 in a colour at 75 % gives 30,
      // and a grey component of 0.5 then ends up as 15 % black.
      const double g = inks->GetInkTint(ink) * e;
      if (part.kind == kGrayColor) {
        Grey(list, part.c.g.gray, g, overprint);
      } else if (part.kind == kFourColor) {
        const double cmyk[4] = {part.c.f.cyan, part.c.f.magenta, part.c.f.yellow, part.c.f.black};
        FourColour(list, cmyk, g, overprint);
      } else if (part.kind == kCustomColor) {
        if (normPdf && !overprint && inks->GetInkType(ink) == kZRInkTechnical) technicalNotOverprint = true;
        char partName[kZRInkNameBytes] = {0};
        inks->GetInkName(ink, partName);
        partName[sizeof(partName) - 1] = 0;
        AICustomColorHandle component = nullptr;
        // A component marked missing is reported and still used when the document has it.
        if (std::strncmp(partName, "@QX:M:", 6) == 0)
          ToMessages(exporter_, true, QX_TranslateText("Missing component of Vespal ink"),
                     QX_TranslateText(kVespalText));
        if (sAICustomColorSuite->GetCustomColorByName(ai::UnicodeString(partName), &component) == kNoErr && component) {
          // The component's own tint is inverted like the colour's: a share of 30 with a tint of
          // 0.5 adds 15.
          list.Add(DefineCustomColorant(component), g * (1 - part.c.c.tint));
        } else {
          // Also after the marked-missing report: this one names the component the document lost.
          // The catalogue holds the format: it is localised first, then the name goes in.
          char title[256];
          QX_FormatMessage(title, sizeof(title), QX_TranslateText("Missing component %s of Vespal ink"), partName);
          ToMessages(exporter_, true, title, QX_TranslateText(kVespalText));
        }
      }
    }
    inks->DisposeInkIterator(it);
  } else if ((data.flags & kCustomSpotColor) != 0) {
    // A spot at practically 0 % is left out, and so not declared, unless an ink in use is defined
    // by this very colour.
    if (e <= 0.001 && !IsSpotUsedByInk(c.color)) return;
    if (normPdf && !overprint) {
      ZR_InkRef ink = FindInk(name.c_str());
      technicalNotOverprint = ink && inks->GetInkType(ink) == kZRInkTechnical;
    }
    list.Add(DefineCustomColorant(c.color), e);
  } else if (data.kind == kCustomFourColor) {
    const double cmyk[4] = {data.c.f.cyan, data.c.f.magenta, data.c.f.yellow, data.c.f.black};
    // The strength of the swatch scales its definition: cyan 0.8 at a tint of 0.5 is 40 %.
    FourColour(list, cmyk, e, overprint);
  } else {
    const bool rgb = data.kind == kCustomThreeColor;
    exporter_->Report(kSource, __LINE__, kLevelCancel, "CustColor",
                      rgb ? "RGB custom colors are unexpected in CMYK documents"
                          : "Lab custom colors are unexpected in CMYK documents");
  }
  // Raised once per call, after the colour is listed, however many technical components a mixed
  // ink has. It names the colour itself, not the component.
  if (technicalNotOverprint && normPdf) {
    char title[256], text[512];
    QX_FormatMessage(title, sizeof(title), QX_TranslateText("Technical ink %s not in overprint."), name.c_str());
    QX_FormatMessage(text, sizeof(text),
                     QX_TranslateText("The art contains technical ink %s not in the overprint mode."), name.c_str());
    ToMessages(exporter_, false, title, text);
  }
}

// Sets the output's colour at an index from a host colour. Returns 0 for plain colours and
// gradients; above 0 means a pattern state is open, to be ended by the next colour. Grey, CMYK and
// custom colours are collected in a list first and set in one call.
int32_t ODLPAI_ColorConverter::SetHostColor(int32_t index, const AIColor& color, bool overprint) {
  ODL_TBase* out = Out();
  if (!out) return 0;
  // Must come before anything new is set, or the pattern of the previous colour would still be in
  // force.
  EndPendingPattern();
  ColorList list;
  switch (color.kind) {
    case kGrayColor:
      Grey(list, color.c.g.gray, 100, overprint);
      break;
    case kFourColor: {
      const double cmyk[4] = {color.c.f.cyan, color.c.f.magenta, color.c.f.yellow, color.c.f.black};
      FourColour(list, cmyk, 100, overprint);
      break;
    }
    case kCustomColor:
      CustomColour(list, color.c.c, overprint);
      break;
    case kGradient:
      // A gradient sets its own series of colours from index 1 on through this same method, so the
      // index passed in isn't used.
      ExportGradient(color.c.b, overprint);
      return 0;
    case kPattern: {
      // A pattern left in force is ended before the next colour of this scope.
      uint32_t pattern = 0;
      const int32_t result = DefinePatternFill(index, exporter_, color.c.p, &pattern);
      // Above 0 when a pattern state was opened (the state the next plain colour ends); else the
      // pattern fill's own answer (0, or a host error).
      if (pattern != 0) {
        Top().patternPending = true;
        // The output is remembered because it may change before the next colour; EndPendingPattern
        // ends the pattern only if the same output is current.
        Top().patternOutput = out;
        return result > 0 ? result : 1;
      }
      return result;
    }
    case kThreeColor:
      exporter_->Report(kSource, __LINE__, kLevelCancel, "COLOR", "RGB colors are unexpected in CMYK documents");
      break;
    default:
      break;
  }
  // Both arrays end with a 0, which can't be mistaken for a colorant since numbers start at 1. A
  // colour of no paint or an unsupported kind therefore sets just the terminator, an empty colour.
  list.numbers.push_back(0);
  list.tints.push_back(0);
  out->SetColor(index, list.numbers.data(), list.tints.data());
  return 0;
}

// The count goes up even when there is no message interface to show the warning.
void ODLPAI_ColorConverter::ReportNonSeparableBlend(AIArtHandle art) {
  ++nonSeparableWarnings;
  if (auto* messages = static_cast<PDFExportMessagingInteface*>(exporter_->MessageInterface()))
    messages->ReportWarning(art, "Non separable blending mode to be preprocessed in Drumvex",
                            "Object is using non separable blending mode. This kind of mask will result in an extra "
                            "pre-processing step when sent to the Drumvex.");
}

void ODLPAI_ColorConverter::SetBlendState(AIArtHandle art, bool overprint) {
  ODL_TBase* out = Out();
  if (!out) return;
  // Without the suite or the art, overprint is set alone; blend mode and opacity keep what the
  // output had.
  if (!sAIBlendStyleSuite || !art) {
    out->OverPrint(overprint ? 1 : 0);
    return;
  }
  SetBlendState(art, overprint, sAIBlendStyleSuite->GetBlendingMode(art), sAIBlendStyleSuite->GetOpacity(art));
}

// Takes the blend mode and opacity from the caller instead of the art, which serves for the
// warning only. The two counters rise at each call, not once per art.
void ODLPAI_ColorConverter::SetBlendState(AIArtHandle art, bool overprint, int32_t hostMode, double opacity) {
  ODL_TBase* out = Out();
  if (!out) return;
  out->OverPrint(overprint ? 1 : 0);
  const ODLPAI_BlendCode blend = ODLPAI_MapBlendMode(hostMode);
  if (blend.special) ++specialBlendCount;
  if (blend.nonSeparable) ReportNonSeparableBlend(art);
  out->BlendMode(blend.code);
  out->ConstantAlpha(opacity);
}

// Gradients.

namespace {

constexpr double kTiny = 0.00001;

// Tells whether a stop puts down no ink. Four-colour components are summed, so their total must be
// negligible. For custom colours white means a tint of 1, and the first such colour is kept for
// the caller; later ones don't replace it.
bool IsWhite(const AIColor& c, AICustomColorHandle* firstCustom) {
  switch (c.kind) {
    case kGrayColor:
      return c.c.g.gray <= 0.0001;
    case kFourColor:
      return c.c.f.cyan + c.c.f.magenta + c.c.f.yellow + c.c.f.black <= 0.0001;
    case kCustomColor:
      if (std::fabs(c.c.c.tint - 1) > 0.0001) return false;
      if (firstCustom && !*firstCustom) *firstCustom = c.c.c.color;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Turns a gradient into a run of numbered colours and the segments between them, then into
// geometry for EmitVignetteShading. There is one colour more than segments: a linear gradient of
// three stops has segments 0 and 1 and colours 1 to 3. An unreadable gradient is drawn as linear
// with two stops.
void ODLPAI_ColorConverter::ExportGradient(const AIGradientStyle& style, bool overprint) {
  ODL_TBase* out = exporter_ ? exporter_->Current() : nullptr;
  if (!out) return;
  ASInt16 type = kLinearGradient, n = 2;
  if (!sAIGradientSuite || !style.gradient || sAIGradientSuite->GetGradientType(style.gradient, &type) != kNoErr)
    type = kLinearGradient;
  if (!sAIGradientSuite || !style.gradient || sAIGradientSuite->GetGradientStopCount(style.gradient, &n) != kNoErr)
    n = 2;
  if (n < 2) n = 2;
  const bool radial = type == kRadialGradient;
  std::vector<AIGradientStop> stops(static_cast<size_t>(n));
  for (ASInt16 i = 0; i < n; ++i)
    if (!sAIGradientSuite || !style.gradient ||
        sAIGradientSuite->GetNthGradientStop(style.gradient, i, &stops[static_cast<size_t>(i)]) != kNoErr)
      stops[static_cast<size_t>(i)] = AIGradientStop{50, i == 0 ? 0.0f : 100.0f, AIColor{}, 1};
  // With overprint a custom colour at no strength paints nothing.
  auto stopColour = [&](const AIGradientStop& stop) {
    AIColor c = stop.color;
    if (overprint && c.kind == kCustomColor && std::fabs(c.c.c.tint - 1) <= 0.0001) c = AIColor{kNoneColor, {}};
    return c;
  };
  // n stops make n - 1 ramps, and a radial gradient may add a constant segment at either end, so n
  // + 1 segments are enough for the longest case.
  std::vector<ZRMGROVignetteSegment> segments(static_cast<size_t>(n) + 1, ZRMGROVignetteSegment{0, 0, {0, 0, 0, 0}});
  double s = stops[0].rampPoint / 100.0;
  // f shifts the colour and segment numbers by one when a constant segment is put in front. For a
  // linear gradient that starts late, s keeps the start instead, and the geometry is moved further
  // down.
  int32_t f = 0;
  if (radial && std::fabs(s) > kTiny) {
    // A constant first segment from the centre to the first stop.
    SetHostColor(1, stopColour(stops[0]), overprint);
    segments[0].kind = ZRM_VIGSEG_LINEAR;
    f = 1;
    s = 0;
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    SetHostColor(f + 1 + i, stopColour(stops[static_cast<size_t>(i)]), overprint);
    segments[static_cast<size_t>(f + i)].kind = ZRM_VIGSEG_ILLUSTRATOR;
    segments[static_cast<size_t>(f + i)].params[0] = stops[static_cast<size_t>(i)].midPoint / 100.0;
    // The position of a stop closes the segment before it; the last segment's end is set after the
    // loop.
    if (f + i > 0) segments[static_cast<size_t>(f + i - 1)].end = stops[static_cast<size_t>(i)].rampPoint / 100.0;
  }
  int32_t g = f + n - 1;
  AIGradientStop& last = stops[static_cast<size_t>(n - 1)];
  // Two final stops at one position would leave a segment of no length. The last stop is moved on
  // by 0.0001 % to keep the segment ends increasing.
  if (g > 1 && std::fabs(segments[static_cast<size_t>(g - 2)].end - last.rampPoint / 100.0) <= kTiny)
    last.rampPoint += 0.0001f;
  SetHostColor(g + 1, stopColour(last), overprint);
  double t = last.rampPoint / 100.0;
  if (std::fabs(t - 1) <= kTiny) {
    t = 1;
  } else if (radial && std::fabs(style.hiliteLength) > kTiny) {
    // The last colour goes on to the rim.
    segments[static_cast<size_t>(g)].kind = ZRM_VIGSEG_LINEAR;
    // Both ends of this extra segment have the last stop's colour, set once more at the next
    // index, and the ramp before it now ends at the stop's own position.
    segments[static_cast<size_t>(g)].params[0] = last.midPoint / 100.0;
    segments[static_cast<size_t>(g - 1)].end = t;
    SetHostColor(g + 2, stopColour(last), overprint);
    ++g;
    t = 1;
  }
  // By now the colorants of the stops have been declared through SetHostColor, so a dummy consumer
  // gets those without a shading.
  if (exporter_->Options().dummyConsumer) return;
  segments[static_cast<size_t>(g - 1)].end = 1;
  // t becomes the length of the ramp as a share of the whole, and the inner ends are restated
  // relative to it. Linear stops at 20, 50 and 80 give s = 0.2 and t = 0.6, and the middle end
  // becomes (0.5 - 0.2) / 0.6 = 0.5. The last end stays 1.
  t -= s;
  if (std::fabs(t - 1) > kTiny && std::fabs(t) > kTiny)
    for (int32_t k = 0; k + 1 < g; ++k)
      segments[static_cast<size_t>(k)].end = (segments[static_cast<size_t>(k)].end - s) / t;
  if (overprint) {
    AICustomColorHandle custom = nullptr;
    bool white = true;
    for (const AIGradientStop& stop : stops) white = IsWhite(stop.color, &custom) && white;
    // Custom stops at no strength were turned into no paint above, which can leave the gradient
    // without a colorant. Colour 1 is then set again to name one.
    if (white) {
      AIColor knockout{};
      if (custom) {
        knockout.kind = kCustomColor;
        knockout.c.c.color = custom;
        knockout.c.c.tint = 1;
      } else {
        knockout.kind = kFourColor;
        // 0.001 gives 0.1 %, enough to pass the lowest limit in Component, where overprint then
        // cuts it to 0: black is listed at tint 0.
        knockout.c.f = {0, 0, 0, 0.001f};
      }
      SetHostColor(1, knockout, true);
    }
  }
  const AIRealMatrix& m = style.matrix;
  // A zero length is replaced by a tiny one so that the axes don't collapse to a point.
  const double w = std::fabs(style.gradientLength) < kTiny ? kTiny : style.gradientLength;
  double a = w * t;
  double p0[2], p1[2], p2[2], focus[2];
  int32_t vignette = 0;
  const double ox = style.gradientOrigin.h, oy = style.gradientOrigin.v;
  if (radial) {
    // The origin is mapped as a point, with the translation. The axes are added to the mapped
    // centre as vectors, without it, so a skewing or uneven matrix makes an ellipse.
    p0[0] = m.a * ox + m.c * oy + m.tx;
    p0[1] = m.b * ox + m.d * oy + m.ty;
    p1[0] = p0[0] + m.a * a, p1[1] = p0[1] + m.b * a;
    p2[0] = p0[0] + m.c * a, p2[1] = p0[1] + m.d * a;
    const double eta = style.hiliteAngle * M_PI / 180;
    // The highlight is an offset from the centre in shares of the radius: a length of 0.5 at angle
    // 0 and radius 100 puts the focus 50 units along the first axis, before the matrix.
    const double u = style.hiliteLength * a * std::cos(eta), v = style.hiliteLength * a * std::sin(eta);
    focus[0] = p0[0] + m.a * u + m.c * v;
    focus[1] = p0[1] + m.b * u + m.d * v;
    vignette = ZRM_VIG_PROFILE | ZRM_VIG_ECCENTRIC | ZRM_VIG_ELLIPTICAL;
  } else {
    if (a < 0.01) a = 0.01;
    const double theta = style.gradientAngle * M_PI / 180;
    const double cs = std::cos(theta), sn = std::sin(theta);
    // The start moves along the axis to the first stop. With a length of 200 and stops from 20 to
    // 80 %, it lies 40 units on and the ramp is 120 long, so it ends at 160.
    const double sx = ox + w * s * cs, sy = oy + w * s * sn;
    p0[0] = m.a * sx + m.c * sy + m.tx;
    p0[1] = m.b * sx + m.d * sy + m.ty;
    // p1 lies at a right angle to the gradient's direction and p2 along it, both at the ramp's
    // length from p0 before the matrix is applied. The focus of a linear gradient is its end
    // point.
    p1[0] = p0[0] + m.a * (a * sn) + m.c * (-a * cs);
    p1[1] = p0[1] + m.b * (a * sn) + m.d * (-a * cs);
    p2[0] = p0[0] + m.a * (a * cs) + m.c * (a * sn);
    p2[1] = p0[1] + m.b * (a * cs) + m.d * (a * sn);
    focus[0] = p2[0], focus[1] = p2[1];
    vignette = ZRM_VIG_PROFILE | ZRM_VIG_LINEAR;
  }
  EmitVignetteShading(vignette, p0, p1, p2, focus, g, segments.data());
}

// Expects colours 1 to g + 1 to be set on the current output already and g segments in the array.
// It gives up silently when the colours can't be obtained or the shading can't be built.
void ODLPAI_ColorConverter::EmitVignetteShading(int32_t type, const double p0[2], const double p1[2],
                                                const double p2[2], const double focus[2], int32_t g,
                                                const ZRMGROVignetteSegment* segments) {
  ODL_TBase* out = exporter_ ? exporter_->Current() : nullptr;
  if (!out || g < 1 || !segments) return;
  ZRMColorInfo colours;
  if (!out->FillColorInfo(g + 1, colours) || colours.GetColorNumbers().empty()) return;
  ZRMShading* shading = nullptr;
  ZRMColorInfo outputs;
  double m[6] = {1, 0, 0, 1, 0, 0};
  // A standard exception from either the parameters or the shading is treated like a null result,
  // so it doesn't break off the export.
  try {
    const ZRMGROVignetteParams params(type, p0[0], p0[1], p1[0], p1[1], p2[0], p2[1], focus[0], focus[1],
                                      ZRM_VIGPROFILE_SEGMENTS, g + 1, g, segments, colours);
    shading = ZRMShadingFromGROVignetteParams(params, nullptr, outputs, m);
  } catch (const std::exception&) {
    shading = nullptr;
  }
  if (!shading) return;
  // The conversion returns its own set of colours, which replaces those on the output before the
  // shading is put in force.
  for (int32_t j : outputs.GetColorNumbers()) {
    const ZRMColorInfo::Color& c = outputs.GetColor(j);
    out->SetColor(j, c.colorants.data(), c.intensities.data());
  }
  // A matrix that has all but vanished gets a small diagonal, so the shading isn't set with a
  // degenerate scale.
  if (std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]) < 0.0001) m[0] = m[3] = 0.0001;
  out->SetShadingColor(shading, m);
}

// Art styles.

void ODLPAI_ColorConverter::SetColorFromArtStyle(AIArtStyleHandle style, bool fill) {
  ODL_TBase* out = Out();
  if (!out || !style || !sAIArtStyleParserSuite) return;
  AIArtStyleParser parser = nullptr;
  if (sAIArtStyleParserSuite->NewParser(&parser) != kNoErr || !parser) return;
  // Disposes of the parser on each way out from here, including the early return when parsing
  // fails.
  struct Disposer {
    AIArtStyleParser p;
    ~Disposer() { sAIArtStyleParserSuite->DisposeParser(p); }
  } disposer{parser};
  if (sAIArtStyleParserSuite->ParseStyle(parser, style) != kNoErr) return;
  // The paint fields of the kind asked for, with their colours.
  struct Paint {
    AIColor color;
    bool overprint;
  };
  std::vector<Paint> paints;
  const ASInt32 count = sAIArtStyleParserSuite->CountPaintFields(parser);
  for (ASInt32 i = 0; i < count; ++i) {
    void* field = nullptr;
    // An unreadable field is skipped, so it also has no say in the overprint below.
    if (sAIArtStyleParserSuite->GetNthPaintField(parser, i, &field) != kNoErr || !field) continue;
    if (fill && sAIArtStyleParserSuite->IsFill(field)) {
      AIFillStyle f{};
      if (sAIArtStyleParserSuite->GetFill(field, &f, nullptr) == kNoErr) paints.push_back({f.color, f.overprint != 0});
    } else if (!fill && sAIArtStyleParserSuite->IsStroke(field)) {
      AIStrokeStyle st{};
      if (sAIArtStyleParserSuite->GetStroke(field, &st, nullptr) == kNoErr)
        paints.push_back({st.color, st.overprint != 0});
    }
  }
  // The last readable field decides the overprint.
  const bool overprint = !paints.empty() && paints.back().overprint;
  out->OverPrint(overprint ? 1 : 0);
  EndPendingPattern();
  // One list gathers the colorants of all paints, so their order is the order of the fields and
  // the earlier field wins below.
  ColorList list;
  for (const Paint& p : paints) {
    switch (p.color.kind) {
      case kGrayColor:
        Grey(list, p.color.c.g.gray, 100, overprint);
        break;
      case kFourColor: {
        const double cmyk[4] = {p.color.c.f.cyan, p.color.c.f.magenta, p.color.c.f.yellow, p.color.c.f.black};
        FourColour(list, cmyk, 100, overprint);
        break;
      }
      case kCustomColor:
        CustomColour(list, p.color.c.c, overprint);
        break;
      case kNoneColor:
        break;
      // Gradients, patterns and RGB can't be merged into a list of colorants; they are reported
      // and the other paints still count.
      default:
        exporter_->Report(kSource, __LINE__, kLevelCancel, "COLOR", "Unexpected deviceN component");
        break;
    }
  }
  // A colorant named twice keeps its first tint.
  ColorList unique;
  // With a first fill of 50 % cyan and a second of 80 % cyan and 20 % black, the result is cyan 50
  // and black 20.
  for (size_t i = 0; i < list.numbers.size(); ++i)
    if (std::find(unique.numbers.begin(), unique.numbers.end(), list.numbers[i]) == unique.numbers.end())
      unique.Add(list.numbers[i], list.tints[i]);
  // The terminator is added after the duplicates are removed and goes to both arrays, which must
  // stay equally long.
  unique.numbers.push_back(0);
  unique.tints.push_back(0);
  out->SetColor(1, unique.numbers.data(), unique.tints.data());
}
