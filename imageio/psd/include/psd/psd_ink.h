// Ink descriptions of Photoshop data for image tickets: the duotone inks and the spot channels
// written into a ticket's dictionary as parallel arrays by ink number ("Ink.Names",
// "Ink.Types", "Ink.R", "Ink.G", "Ink.B", "PSD.CMYKPrev.*", "PSD.HSVPrev.*", "PSD.LabPrev.*"),
// and the display colour of one ink definition. RGB, HSB and CMYK definitions are converted
// here; named inks are resolved only as the standard process and display inks, and Lab
// definitions give no colour: the colour-management library is not part of this build.
#pragma once

#include <cstdint>
#include <string>

#include "psd/psd_file.h"

class QX_TDict;

// 0: display colour only; 1: also the CMYK amounts in p[0..3]; 2: also H, S, B in p[0..2].
int PSD_InkPreviewColor(std::uint16_t space, const std::string& name, const std::uint16_t components[4],
                        std::string& outName, std::string& outType, double& r, double& g, double& b, double p[4]);
void PSD_HSBToRGB(double h, double s, double v, double& r, double& g, double& b);
// True when the ink was found (its out type is then not empty); rgb and lab may be null.
bool PSD_NamedInkColor(const std::string& name, std::string& outName, std::string& outType, bool useColourManagement,
                       double* rgb, bool recogniseStandardInks, double* lab = nullptr);
// The ink name and type of a raw ink name: the process inks (also in Dutch, German and French)
// give "cyan", "magenta", "yellow", "black" of type "process" and red, green and blue (also in
// German) "red", "green", "blue" of type "display" when recogniseProcessNames is set; another
// name the colour database knows (when asked to, and when it runs or can be started) gives the
// colour's name in its book, the book's name as type and, when lab is not null, its CIELAB
// value; any other name keeps its text with an empty type. True when the name was recognised.
bool IOB_NormalizeInkName(const std::string& raw, std::string& name, std::string& type, bool useColourDatabase,
                          double* lab, bool recogniseProcessNames);
// False: no colour-management library to convert the Lab value.
bool PSD_LabInkColor(const std::string& name, double L, double a, double b, double* rgb);
void PSD_DuotoneInksToTicket(QX_TDict& ticket, const PSD_TFile* file, const PSD_TResource* resources);
void PSD_SpotInksToTicket(QX_TDict& ticket, PSD_TResource& resources, std::uint8_t firstInk);
