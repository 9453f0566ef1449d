// The name atoms of the import.
#include "pdflib/pdflib_calls.h"

#include <atomic>
#include <cstring>

ASAtom gPDFAtoms[kPDFAtomCount];

namespace {
std::atomic<bool> gAtomsComplete{false};
}

bool PDFAtoms_Complete() { return gAtomsComplete; }

void PDFAtoms_Init() {
  if (gAtomsComplete) return;
  for (int i = 0; i < kPDFAtomCount; ++i) {
    const char* name = kPDFAtomNames[i];
    // Two of the atoms are made through the library directly, outside a wrapper.
    const bool direct = std::strcmp(name, "BleedBox") == 0 || std::strcmp(name, "ArtBox") == 0;
    gPDFAtoms[i] = direct ? ::ASAtomFromString(name) : wpdf::ASAtomFromString(name);
  }
  gAtomsComplete = true;
}
