// The two ICC device processes of the colour tests, added to a copy of the test colour
// database: the print process "crom_offs" over Ghostscript's default CMYK press profile and the
// screen process "calibrator" over colord's sRGB profile (plus an RGB process "rgbprint" of the
// same sRGB profile registered as a print process).
//
// In an unnamed namespace like the kernel tests' other shared helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char kSrgb[] = "/usr/share/color/icc/colord/sRGB.icc";
const char kCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

const char kProcesses[] = R"(
[calibrator]
type=mon
subtype=iccdevproc
profile=colord_sRGB.icc
nrinks=3
inkn1=red
inkn2=green
inkn3=blue
grpn1=rgb
grpn2=rgb
grpn3=rgb
kink=-1
illum=CIE Illuminant D50
wenc=255
benc=0
cdb_supp=1

[rgbprint]
type=print
subtype=iccdevproc
profile=colord_sRGB.icc
nrinks=3
inkn1=red
inkn2=green
inkn3=blue
grpn1=rgb
grpn2=rgb
grpn3=rgb
kink=-1
illum=CIE Illuminant D50
wenc=255
benc=0
cdb_supp=1

[crom_offs]
type=print
subtype=iccdevproc
profile=default_cmyk.icc
nrinks=4
inkn1=cyan
inkn2=magenta
inkn3=yellow
inkn4=black
grpn1=process
grpn2=process
grpn3=process
grpn4=process
kink=3
illum=CIE Illuminant D50
wenc=0
benc=100
cdb_supp=1
)";

// Whether the two profiles are installed.
inline bool Peers() { return std::filesystem::exists(kSrgb) && std::filesystem::exists(kCmyk); }

// Copies the two profiles into the colour root and appends the processes to its process file.
inline void InstallColourProcesses(const std::string& root) {
  namespace fs = std::filesystem;
  fs::copy_file(kSrgb, root + "/w/icc/colord_sRGB.icc", fs::copy_options::overwrite_existing);
  fs::copy_file(kCmyk, root + "/w/icc/default_cmyk.icc", fs::copy_options::overwrite_existing);
  std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app) << kProcesses;
}

}  // namespace
