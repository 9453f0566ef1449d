// Import of a CxF3 document as a new ink book. Every ink is computed from reflectance
// spectra: the spot-ink characterisation block ("sic:SpotInkCharacterisation") and the
// colour-standards block ("qd:VelmoraLive") gather objects into inks with several tints, and
// every object no block took becomes an ink of its own. The book is created under a
// temporary name "_tmp%d_" that the caller renames and stores.
#pragma once

#include "tcms_base.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cc {
class CxF;
}

// Greatest number of tints one ink is made from; larger series are cut to it.
inline constexpr int32_t kZRCXFMaxTints = 25;
// Spectral samples of an ink (380 to 730 nm in steps of 10 nm).
inline constexpr int32_t kZRCXFSpectrumValues = 36;

// Reads the document text and imports it. 0 with the book's name in bookName (at least 9
// bytes); the reader's non-zero code when the text is no readable CxF3 document (nothing is
// created); -1 when the import fails. kind 2 stores the book's layout in an "sc_" position
// file, any other kind in a "cb_" one. The text is read where it lies (a copy is made only for
// a document the single-pass reader leaves to the element classes). Never throws.
int32_t ZRCXF_Import_From_String(TCMSLibraryHandle library, std::string_view text, int32_t kind, char* bookName);
// The same on a document already read; 0 or -1.
int32_t ZRCXF_Import_Document(TCMSLibraryHandle library, const cc::CxF& document, int32_t kind, char* bookName);

// The number of a colour's reference "R<n>" (blanks may stand before the number, anything
// after it): the value a C library's "R%d" scan gives (a long narrowed to int) of the text up
// to its first NUL; -1 when there is none, or when the text needs more than 255 bytes or holds
// a lone surrogate. ZRCXF_ReadRef reads "R" and up to nine digits directly and leaves every
// other text to ZRCXF_ReadRefScanned, the scan itself.
int ZRCXF_ReadRef(std::string_view text);
int ZRCXF_ReadRefScanned(std::string_view text);
// (tint, spectrum) pairs by rising tint, equal tints in the order they came (as a stable sort).
void ZRCXF_SortByTint(std::vector<std::pair<double, const double*>>& pairs);
