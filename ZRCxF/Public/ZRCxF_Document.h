// What the ink-book import takes of a CxF3 document: the objects with their names and
// resampled reflectance spectra, and the spot-ink characterisation and colour-standards
// blocks of the custom resources in document order. Two readers give it:
//  - ZRCXF_DocumentFromBinding, from a document read by the CxF3 element classes;
//  - ZRCXF_ReadDocumentFast, a single pass over the text for the documents as the cloud
//    service and the sample writers produce them. It takes only what it can check in full
//    (well-formed, within every limit of the element reader, of the element layout and value
//    types the element classes require) and gives up on anything else, so that the element
//    reader decides every document it does not vouch for. On every document it accepts, the
//    element reader accepts it as well and gives an equal ZRCXF_Document.
// Its texts (ids, references and names) are UTF-8, as the document holds them, so that the
// single-pass reader takes them as they stand and the import compares them as bytes; the
// element classes' UTF-16 texts are converted once by ZRCXF_Utf8.
#pragma once

#include "ZRCxF_Import.h"

#include <string>
#include <string_view>
#include <vector>

namespace cc {
class CxF;
}

// One object of the document's object collection.
struct ZRCXF_ObjectEntry {
  std::string Id;
  std::string Name;
  bool HasSpectrum = false;
  double Spectrum[kZRCXFSpectrumValues] = {};
  bool Consumed = false;  // taken by a block (set by the import)
};

struct ZRCXF_Measurement {
  std::string ObjectRef;
  double TintLevel = 0;
};

struct ZRCXF_SpotInkSet {
  std::string SpotInkName;
  std::vector<std::vector<ZRCXF_Measurement>> MeasurementSets;
};

struct ZRCXF_StandardColour {
  std::string Ref;
  bool HasStdref = false;
  std::string Stdref;
  double Tint = 0;
};

// A block of the custom resources the import reads ("sic:SpotInkCharacterisation" or
// "qd:VelmoraLive"); other elements there are no block.
struct ZRCXF_Block {
  enum Kind { SpotInks, Standards };
  Kind BlockKind = SpotInks;
  std::vector<ZRCXF_SpotInkSet> Sets;  // SpotInks
  bool HasLibrary = false;             // Standards: the block held a library
  std::vector<ZRCXF_StandardColour> Colours;
};

struct ZRCXF_Document {
  std::vector<ZRCXF_ObjectEntry> Objects;
  std::vector<ZRCXF_Block> Blocks;
};

// The 36 values at 380..730 nm of a reflectance spectrum sampled every 10 nm from its start
// wavelength (380 when it gives none at 360 or above); all -1 for no values or more than
// 1024. False (out untouched) when the spectrum cannot be resampled.
bool ZRCXF_Resample(bool hasStart, double start, const std::vector<double>& values, double* out);

// The UTF-8 form of a UTF-16 text, one to one: a surrogate that is not part of a pair is
// given the three-byte form of its code unit, so that two texts are equal exactly when their
// UTF-8 forms are. May throw std::bad_alloc.
std::string ZRCXF_Utf8(std::u16string_view text);

// The document as the element classes read it. May throw std::bad_alloc.
ZRCXF_Document ZRCXF_DocumentFromBinding(const cc::CxF& document);

// The single-pass reader: true with out filled when it vouches for the text (see above);
// false when the element reader is to decide. Never throws.
bool ZRCXF_ReadDocumentFast(std::string_view text, ZRCXF_Document& out);

// Equal field by field, spectra and tints bit for bit; the first difference in *difference.
bool ZRCXF_DocumentsEqual(const ZRCXF_Document& a, const ZRCXF_Document& b, std::string* difference);

// Imports a document read by either reader; 0 or -1 as ZRCXF_Import_Document. The object
// table's Consumed flags are used (and changed) by the import.
int32_t ZRCXF_Import_Read(TCMSLibraryHandle library, ZRCXF_Document& document, int32_t kind, char* bookName);
