// Dot-gain settings: named five-point curves kept as ".press" files in the folder
// "VelmoraLIVE/dot_gain_curves" below the machine's common documents folder, the limits an
// edited curve must respect, and the hand-over of the chosen curve to the kernel.
#pragma once

#include <string>

#include "PressSettings.h"

PressSettingsStore& TheDotGainSettingsStore();
// Points the dot-gain settings store at its folder (made when missing); false when the common
// documents folder is unknown (the store's folder is then unchanged).
bool DotGainSettingsFolder();

// The checks of an edited curve (minimum dot, 25 %, 50 %, 75 %, maximum dot, in percent): the
// message lines of the failed checks, "<text> (<limit> %)." each, in their fixed order, joined
// by line breaks; empty when every check passes. A value equal to its limit passes.
std::string DotGainCheck(const double points[5]);

// Sends the curve of the named entry to the kernel as fractions of 1 (five zeros, no curve, for
// none or "Automatic") and answers the tooltip of the choice: "Automatic", the five points, or
// "" when the entry does not load (the kernel's curve is then left as it was).
std::string DotGainApplyCurve(const char* entryName);
