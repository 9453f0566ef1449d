// The document ink services of the colour library: the ink list read through "QD Ink Suite"
// and the actions that change the document (a book colour added as a swatch in the group named
// after its book, an ink replaced in the artwork).
#pragma once

#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"

void CreateDocumentInkList();
void DeleteDocumentInkList();
void CreateDocumentInkActions();
void DeleteDocumentInkActions();
bool DocumentInkServicesReady();

// The names of the used inks of the document ink list, in list order.
std::vector<std::string> GetUsedInkNames();
// Ink type as the dialogs see it (0 normal, 1 opaque, 2 technical, 3 varnish) from the ink
// manager's numbering (0 normal, 1 opaque, 2 varnish, 3 technical).
int DialogInkType(int inkManagerType);

// Adds the book colour as a swatch of the document (or brings the existing swatch up to date)
// and files it in the swatch group named after the book; false when nothing was added. ask:
// the user is asked before an existing swatch is updated.
bool AddInkBookColorToDocument(const VornInkHandle& ink, bool ask);
// Replaces the source ink by the target in the art of the processed layers; false on failure.
bool ReplaceInkInDocument(const std::string& source, const std::string& target, bool allArt);
// The CMYK values (1 is 100 %) of a document ink through "QD Ink Suite" and the host's colour
// conversion, and whether the ink lies inside the CMYK gamut; false (all 0, in gamut) for an ink
// the list does not hold.
bool GetInkCMYK(const std::string& name, double cmyk[4], bool* inGamut);
// Converts an ink of the document to its CMYK equivalent in the artwork; false when the list
// does not hold it.
bool ConvertInkToProcessInDocument(const std::string& name);
// The Lab values of a document ink (its own for a Lab colour at full strength, else through its
// CMYK values); false for an ink the list does not hold.
bool GetInkLab(const std::string& name, double lab[3]);
// The document's colour entries by name: the four process inks, then the spot swatches.
std::vector<std::string> GetColorEntryNames();
// The RGB (0 to 1) a colour of the document is shown with: a document ink, a process ink or a
// swatch, by name; false (white) for a name the document does not know.
bool GetColourRGB(const std::string& name, double rgb[3]);
