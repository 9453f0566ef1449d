// Linked-file classification: what the first bytes of a placed art's linked file say about it
// (a TIFF's depth and colour model, whether a PSD carries merged image data, whether an EPS is a
// plate file), read directly from the file without the image input.
//
// Linked files are outside data: every read is bounded by the file's size, the PSD resource
// blocks are checked against their section's end and the TIFF directory against the file, and a
// short or damaged file falls to one of the classes below, never to a read past the file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "qxhost/ai_types.h"

// The classes ClassifyLinkedFile answers.
enum ODLPAI_LinkedFileClass : int32_t {
  kLinkedTiff = 0,         // TIFF whose first BitsPerSample is neither 1 nor 16 (or missing)
  kLinkedTiff16 = 1,       // TIFF of 16 bits per sample
  kLinkedTiff1 = 2,        // TIFF of 1 bit per sample
  kLinkedPdf = 3,          // starts with "%PDF-"
  kLinkedPostScript = 4,   // starts with "%!PS", or an EPS without plate-file comment
  kLinkedPsdMerged = 5,    // PSD with merged image data, neither 16 nor 1 bit deep
  kLinkedPsd16 = 6,        // PSD of depth 16
  kLinkedPsd1 = 7,         // PSD of depth 1
  kLinkedPsdUnmerged = 8,  // PSD without merged image data, neither 16 nor 1 bit deep
  kLinkedPlateFile = 9,    // EPS holding "%%PlateFile:" (a DCS master)
  kLinkedNativeCT = 10,    // native CT file: "I1" and a link path ending with ".ct"
  kLinkedUnknown = 11,     // unknown, or the file cannot be located, resolved or opened
};

// Colour codes of the classification.
enum ODLPAI_LinkedColorCode : int32_t {
  kLinkedColorOther = 0,
  kLinkedColorGray = 1,       // TIFF BlackIsZero, PSD grey scale
  kLinkedColorGrayWhite = 2,  // TIFF WhiteIsZero
  kLinkedColorPalette = 3,    // TIFF palette
  kLinkedColorCMYK = 4,       // TIFF separated, PSD CMYK
  kLinkedColorYCbCr = 5,      // TIFF YCbCr
  kLinkedColorDuotone = 6,    // PSD duotone
};

// The link path of a placed art is at most this many bytes.
inline constexpr int kLinkedPathMax = 1524;

// Classifies the linked file of a placed art. channels, colorCode and associatedAlpha (each may
// be null) start at 0 and are set only as the class says: the TIFF samples per pixel, colour
// model and associated-alpha extra sample; the PSD channel count and colour mode for classes 5
// and 8. Art without a linked file, a path that cannot be resolved and a file that does not open
// give 11. The file is closed on every way out.
int32_t ClassifyLinkedFile(AIArtHandle placed, int32_t* channels, int32_t* colorCode, bool* associatedAlpha);
// The raster art's name of the same classification.
inline int32_t ClassifyPlacedFile(AIArtHandle placed, int32_t* channels, int32_t* colorCode, bool* associatedAlpha) {
  return ClassifyLinkedFile(placed, channels, colorCode, associatedAlpha);
}

// The classification of an open file (read from its start; the position is not kept): placedType
// is the host's placed type (0 EPS), linkPath the link's text (the native CT class needs it).
int32_t ODLPAI_ClassifyOpenFile(std::FILE* file, const char* linkPath, int32_t placedType, int32_t* channels,
                                int32_t* colorCode, bool* associatedAlpha);

// Whether the image-resources section at the file's position holds a version-information block
// (0x0421) whose merged-data flag is set. False when the section or a block does not fit in the
// file, or the walk finds no such block.
bool PSDHasMergedData(std::FILE* file);

// The first image file directory of a TIFF, read through an open file in the header's byte order.
class TIFFInfoReader {
 public:
  TIFFInfoReader(std::FILE* file, bool bigEndian);
  // Reads the header's directory. A directory or a value that lies outside the file is not read
  // (its fields stay at their defaults); false when the header or the directory cannot be read.
  bool Read();

  bool hasBitsPerSample = false;
  uint32_t bitsPerSample = 0;  // the first value
  int32_t colorCode = kLinkedColorOther;
  int32_t samplesPerPixel = 0;  // set when the tag has count 1
  bool associatedAlpha = false;

 private:
  bool ReadValues(uint16_t type, uint32_t count, const uint8_t* field, uint32_t wanted, uint32_t* values);
  std::FILE* file_;
  bool bigEndian_;
  long long size_ = 0;
};
