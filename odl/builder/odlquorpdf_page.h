// Pages of the document builder: numbering, the page device and page boxes turned into the page
// size, margins and boxes, the default device matrix (points to millimetres, the vertical axis down
// from the top edge), page labels, the split of the output into page files, and the file manager
// that keeps the files a job wrote so that a failed job leaves none behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One point in millimetres, and its inverse.
constexpr double kODLQUORPDF_MmPerPoint = 0.35277777777777775;
constexpr double kODLQUORPDF_PointsPerMm = 2.834645669291339;

// A page box in points (llx, lly, urx, ury) and whether it was given.
struct ODLQUORPDF_Box {
  double v[4] = {0, 0, 0, 0};
  bool present = false;
};

// The size and margins a page gets, in millimetres, and the shift of its objects in points.
struct ODLQUORPDF_PageGeometry {
  double height = 0, width = 0;
  double top = 0, bottom = 0, left = 0, right = 0;
  double dx = 0, dy = 0;
};

struct ODLQUORPDF_PageState {
  int32_t sizeFixed = 0;
  double heightMm = 0, widthMm = 0;
  double marginTop = 0, marginBottom = 0, marginLeft = 0, marginRight = 0;
  int32_t sizeFromDevice = 0;
  double deviceHeightPt = 0, deviceWidthPt = 0;
  double refBox[4] = {0, 0, 0, 0};
  int32_t refRank = 0;  // 4 TrimBox, 3 BleedBox, 2 CropBox, 1 MediaBox, 0 none
  ODLQUORPDF_Box mediaBox, cropBox, bleedBox, artBox;
  double hwResY = 0, hwResX = 0;
  double scale = 0;
  int32_t pageNumber = 0;
  int32_t pagesSinceFlush = 0;
  int32_t pagesInJob = 0;
  std::string pageName;
  int32_t firstRecorded = 0;
  int32_t wideSpread = 0;
  double firstRefBox[4] = {0, 0, 0, 0}, firstMediaBox[4] = {0, 0, 0, 0};
  bool flushedOnce = false;
  bool pageInfoSet = false;
  int32_t startPage = 0;
  int32_t spreadFlag = 0;
  int32_t labelNumber = 0;
  int32_t numericLabels = 1;
  // The page's transparency group blends in RGB ("PAGEGROUPCS").
  bool groupBlendsInRgb = false;
  // What the current kernel page got: its geometry, whether it has one, its document number.
  ODLQUORPDF_PageGeometry applied;
  bool hasApplied = false;
  int32_t documentPageNumber = 0;
  // The document pages of the current output file (first and last page numbers; -1 before its
  // first page).
  int32_t fileFirstPage = -1, fileLastPage = 0;
  // A page of the current output file has given the document its default geometry.
  bool fileGeometryGiven = false;
  bool differentSizes = false;
};

// The files a job wrote: all of them and those of the current page.
struct ODLQUORPDF_FileMgr {
  std::vector<std::string> jobFiles;
  std::vector<std::string> pageFiles;
  int32_t valid = 0;
  int32_t outputCount = 0;
};

// A page label as part of a file name: the double quote and * / : < > ? \ become "_".
std::string ODLQUORPDF_SafeNamePart(const std::string& text);

// The name of a page file: the base name with "_" and the label number ("%03d"), the page name
// (the double quote and * / : < > ? \ as "_"), or the first ("_%03d") or first and last
// ("_%03d_%03d") page numbers of the file.
std::string ODLQUORPDF_PageFileName(const std::string& base, int32_t splitPages, const std::string& pageName,
                                    int32_t labelNumber, int32_t firstPage, int32_t lastPage);
