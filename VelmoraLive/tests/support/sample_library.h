// Small colour-standards libraries as the service delivers them: CxF3 documents with spot
// inks carrying reflectance spectra and tints, a spot-ink characterisation block and a
// colour-standards block, written by the system's own CxF3 writer. The spectra are the CIE
// test colour samples (colord's CIE-TCS.sp, 380-730 nm in 10 nm steps) when that file is
// present, else made-up smooth curves; tints are mixed with the paper in density.
#pragma once

#include <string>

namespace qxtest {

// A library of inks spot inks with tints 0, 25, 50, 75 and 100 %. Empty on failure.
std::string MakeSampleLibrary(const std::string& name, int inks, int revision, unsigned seed);
// The same text without the writer's round trip (for large benchmark libraries).
std::string MakeSampleLibraryText(const std::string& name, int inks, int revision, unsigned seed);

}  // namespace qxtest
