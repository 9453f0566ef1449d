// The document builder's halftones: the table of 256 screens the stream defines globally (by
// dot shape, frequency, angle and curve name, with reference counts), the placeholder entry of the
// sampled and threshold screens it does not support, and the five default screens (option
// DEFAULTSCREEN) for process and spot inks.
#pragma once

#include <cstdint>

#include "vuro/vuro.h"

constexpr int kODLQUORPDF_Halftones = 256;

struct ODLQUORPDF_Halftone {
  int32_t refCount = 0;  // 0: free
  uint8_t valid = 0;     // 0: the placeholder of sampled and threshold screens
  double frequency = 0;  // cut to 5 decimals
  double angle = 0;      // cut to 5 decimals
  int32_t dotShape = 0;  // 0 without a name
  int32_t curve = 0;     // 0 without a curve name
};

// The default screens, in this order: Cyan, Magenta, Yellow, Black (also Gray), Default.
enum : int {
  kODLQUORPDF_ScreenCyan,
  kODLQUORPDF_ScreenMagenta,
  kODLQUORPDF_ScreenYellow,
  kODLQUORPDF_ScreenBlack,
  kODLQUORPDF_ScreenDefault,
  kODLQUORPDF_DefaultScreens
};
struct ODLQUORPDF_DefaultScreen {
  bool set = false;
  double angle = 0, frequency = 0;
};

struct ODLQUORPDF_HalftoneTable {
  ODLQUORPDF_Halftone entries[kODLQUORPDF_Halftones + 1];               // 1 to 256; 0 unused
  int32_t placeholder = 0;                                              // 0: none yet
  ODLQUORPDF_DefaultScreen defaultScreens[kODLQUORPDF_DefaultScreens];  // C, M, Y, K (Gray), Default
};

// The index of a dot-shape name: "HD" and a number n of 100 to 400000000 give n + 100000000,
// "SCR" and such a number n + 500000000 (prefixes in any case); another name its slot in the
// table of 400 dot-shape names, case ignored, or -1 when it is not there; no name 0.
int32_t ODLQUORPDF_DotShapeIndex(const char* name);
// The kernel's dot-shape id of a dot-shape code text, as the job ticket's screening names it
// (flags 0; no other value is defined): the same index.
inline int32_t XMP_DotShapeId(int32_t /*flags*/, const char* code) { return ODLQUORPDF_DotShapeIndex(code); }
// A value of the stream cut toward zero to 5 decimals.
double ODLQUORPDF_CutTo5Decimals(double v);
// Reads the default screens of a DEFAULTSCREEN dictionary: keys Cyan, Magenta, Yellow, Black or
// Gray, Default (case ignored) with an array of two numbers, the angle and the frequency.
void ODLQUORPDF_SetDefaultScreens(ODLQUORPDF_HalftoneTable& table, VURO_Object* dict);

class ODL_TQUORPDF;
// The process inks a colour conversion needs in the document: "K" alone (black only) or "C",
// "M", "Y" and "K" in this order. An ink equal to one the document has already is dropped; a
// new one gets its default screen (DEFAULTSCREEN, or the ticket's press screen with
// INKSFROMXMP) before it is registered with the document.
void ODLQUORPDF_AddProcessInks(ODL_TQUORPDF* builder, bool blackOnly);
