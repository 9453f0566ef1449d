// CIELAB (D50) into an output process: the one conversion every colour given as Lab takes on
// its way to a press or a one-ink process, whether it comes from a page (the graphics stream's
// Lab, CalRGB and CIE-based spaces) or from a colour of a cloud library. A Lab process link of
// kind "drvxu" from the Lab process to the output process, at the rendering intent mapped for
// the output's kind of process, with black point compensation on the relative intents; its
// input is Lab encoded as bytes.
#pragma once

#include "tcms_base.h"

#include <cstdint>

class TProc;
class TProcLink;
class TIlluminant;

// The link name of the Lab link (and of the convertor's XYZ link).
constexpr const char *kTCMS_LabLinkName = "drvxu";

// The intent the Lab link is made with for a rendering intent of the caller (0 relative
// colorimetric, 1 and 5 absolute, 2 perceptual, 3 relative, 4 saturation; any other value as
// relative colorimetric): an ICC output process takes the ICC intents 2 to 5, another process
// 0 or 1.
int32_t TCMS_LabLinkIntent(int32_t intent, bool icc_output);
// Black point compensation of the Lab link: on for rendering intents 0 and 3.
int32_t TCMS_LabLinkCompensation(int32_t intent);
// One colour as the link's input bytes: L* 0..110 onto 0..255, a* and b* -127..128 onto 0..255,
// each value held at its range first (a NaN counts as the range's low end).
void TCMS_LabLinkEncode(const double lab[3], uint8_t bytes[3]);
// The Lab link from the Lab process to the output process through the library h (the
// illuminant null: the library's "CIE Illuminant D50"). Output bytes are 255 for no ink on a
// one-ink process and 255 for full ink on the others. One reference (TCMS_ProcLinkRelease), or
// null.
TProcLink *TCMS_LabLinkNew(TCMSLibraryHandle h, TProc *lab, TProc *output, int32_t intent,
                           const TIlluminant *illuminant = nullptr);
// Encoded Lab samples (three bytes each) into output samples (outputs bytes each) through the
// link; a link whose output is not an ICC process converts through its prepared table in one
// call, any other in runs of at most 100 samples colour by colour. 0, or the first failing
// run's result.
int32_t TCMS_LabLinkConvert(TProcLink *link, bool prepared, const uint8_t *lab, uint8_t *out, int32_t outputs,
                            int32_t count);
// One colour into the output process's device values through the Lab link: device[i] is the
// fraction of ink i left uncovered (1 no ink), as the process's own conversions give it. 0 or -1.
int32_t TCMS_LabLinkConvertColour(TProcLink *link, bool prepared, const double lab[3], double *device, int32_t outputs);
