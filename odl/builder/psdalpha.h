// Photoshop masters with spot channels and an alpha channel: the kernel's image objects cannot
// show such a file as one image, so it is split into two native rasters, the process channels
// with the alpha channel and the spot channels, each as a CT definition of the current
// document: either two CT files in a folder or two internal images.
#pragma once

#include <cstdint>
#include <string>

struct OBJ;

// What the caller asks of a split and what it gets back.
struct ODLQUORPDF_PsdSplitRequest {
  int32_t internal = 0;      // non-zero: internal images, no files
  std::string folder;        // the folder of the files (file mode)
  OBJ* composite = nullptr;  // result: the process channels and the alpha channel
  OBJ* spots = nullptr;      // result: the spot channels
};

// Whether the file is a Photoshop file whose image carries an alpha plane and spot channels
// (detected anew; any failure answers false).
bool ODLQUORPDF_PsdNeedsSplit(const char* fileName);
// Splits the file as the request asks: 1 when both rasters were made, 0 when the file needs no
// split, cannot be split (process channels other than one black or four CMYK planes, samples
// other than 8 bits, a size in a unit other than millimetres or inches) or a pass failed.
int32_t ODLQUORPDF_PsdSplit(const char* fileName, ODLQUORPDF_PsdSplitRequest* request);

// The file of a pass (1 the composite, 2 the spots): "<name>_psd<pass>.ct" in the folder, with
// the name part of the source file.
std::string ODLQUORPDF_PsdFileName(const std::string& folder, const std::string& source, int32_t pass);
