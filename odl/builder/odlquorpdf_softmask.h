// Soft masks of the graphics state as the kernel's alpha vignettes: the private "avig" class of
// the maker's files, an image mask of a native file as an image-based alpha vignette, and every
// other mask as a mask-object alpha vignette over the soft-mask form's content.
#pragma once

#include <cstdint>

struct OBJ;
struct PAINT;
struct PAINTREF;
class ODL_TQUORPDF;

// The soft mask of the graphics state (none: nothing) given to a paint reference of the object.
void ODLQUORPDF_AddSoftMask(ODL_TQUORPDF* builder, PAINTREF* ref, OBJ* object);
// The background value of a luminosity mask of a colour background (c, m, y, k in 0..1).
double ODLQUORPDF_LuminosityBackground(const double background[4]);
// Every byte of an internal CT definition's image becomes 255 - byte; false for others.
bool ODLQUORPDF_InvertImage(OBJ* definition);
// Every stop of a vignette paint is a solid paint whose inks above 0 are the process black or
// inks with the kernel's flag 0x200.
bool ODLQUORPDF_GreyStops(PAINT* vignette);
// The opacity a grey stop gives: 1 - its black (the black itself when inverted), 0 without
// black; false for a stop that is not solid or holds another ink above 0.
bool ODLQUORPDF_StopAlpha(PAINT* stop, bool inverted, double* opacity);
