// The preview state behind "QD Quor Suite" (one per process, shared by every client of the
// suite) and the code that turns it into pictures and numbers: renders of a view of the job in
// the nine preview modes, tile by tile, the registration-error offsets, the density and
// dot-gain tables and the coverage measurements.
//
// Geometry is the kernel's: millimetres with y downwards from the page's top edge. A view
// rectangle (x0, x1, y0, y1) maps linearly onto a device rectangle: x0 to the left column, x1
// to the right one, y0 to the top row, y1 to the bottom one.
#pragma once

#include <cstdint>
#include <vector>

#include "QuorKernelSuites.h"
#include "reuse/press_file.h"
#include "tools/iqefilter.h"

struct QuorPreviewState {
  bool kernelOpen = false;
  bool pdfStarted = false;
  bool jobLoaded = false;
  // Whether the kernel's document holds a job (set by a successful load, cleared by a reset).
  bool jobHeld = false;
  int32_t mode = 0;
  int32_t imageQuality = 4;  // the kernel's continuous-tone quality level of the renders
  // The kernel's press settings record "__vistrel_press_settings", made at kernel open: the
  // previews read its first dot, coverage limit, tonal jump, jump range and offset radius.
  // Without it they use the built-in values (QuorPreview_Press*).
  PRESS_SETTINGS press = {};
  bool hasPress = false;
  int32_t plateColour = 0;
  int32_t highlightTransparency = 0, highlightOverprint = 0, highlightScreening = 0, highlightTraps = 0;
  double dimming = 1;
  int32_t selectionCount = 0;
  void* selection[64] = {};
  int32_t antialiasing = 0;
  double highlight[3] = {1, 0, 0};
  int32_t gridSize = 25;
  double density[256] = {};
  uint8_t dotGain[256] = {};
  double directions[32][2] = {};
  double offsets[32][2] = {};
  uint8_t inkFilter = 0;
  double storedValue = 1;
  double lastMatrix[6] = {};
  // Options of the screening check (moire detection).
  struct Screening {
    uint8_t checks[4] = {};  // angle difference 30, same angles, different rulings, different dot shapes
    uint8_t excludeMinDensity = 0, excludeMaxDensity = 0, excludeMaxLuminance = 0;
    double minDensity = 0, maxDensity = 0, maxLuminance = 0;
    double dimming = 1;
  } screening;
};

QuorPreviewState& QuorPreview_State();

// The press values of the previews: the record's, or without a record 270 % for the coverage
// limit, 5 % for each flexo value and an offset radius of 1.
inline double QuorPreview_PressTacMax(const QuorPreviewState& p) { return p.hasPress ? p.press.tac_limit : 270; }
inline double QuorPreview_PressFirstDot(const QuorPreviewState& p) { return p.hasPress ? p.press.first_dot / 2.55 : 5; }
inline double QuorPreview_PressTonalJump(const QuorPreviewState& p) {
  return p.hasPress ? p.press.first_dot_darkening : 5;
}
inline double QuorPreview_PressJumpRange(const QuorPreviewState& p) { return p.hasPress ? p.press.darkening_range : 5; }
inline double QuorPreview_PressOffsetRadius(const QuorPreviewState& p) {
  return p.hasPress ? p.press.deviation_distance : 1;
}

// Offsets of the registration-error view: fixed start directions (seeded generator, then
// directions 0 to 3 at the origin, 45, 150 and 300 degrees), 32 random ones, and the offsets
// from the directions and half the offset radius.
void QuorSuite_ResetSampleDirections();
void QuorSuite_NewSampleDirections();
void QuorSuite_ScaleSampleOffsets();
// The density table: percent per 8-bit value, exact or rounded to whole percent (never 0 for
// a trace of ink nor 100 for less than full ink).
void QuorSuite_BuildDensityTable(bool rounded);
// The dot-gain table of the preview from a press curve through (0.25, b), (0.5, c), (0.75, d)
// starting from a curve of a and e (all five near 0: the neutral curve). 1 built, 0 failed
// (logged; the previous table stays).
int32_t QuorSuite_CreateDotGainCurve(double a, double b, double c, double d, double e);

// The tile of a render: width w and height h of the tiles that cover a W x H device area
// with at most budget pixels each: one column when it needs at most four bands, otherwise the
// fewest tiles. A budget below one row takes narrower tiles; false for an empty area.
bool QuorSuite_TileSize(int32_t W, int32_t H, int64_t budget, int32_t* w, int32_t* h);

// Renders the view rectangle of the job into the caller's 32-bit pixels (rows top..bottom-1,
// columns left..right-1) in the current preview mode. 1 drawn; 0 before the kernel is open,
// without a job or separations, or for a device rectangle without rows or columns.
int32_t QuorSuite_RenderArea(int32_t top, int32_t bottom, int32_t left, int32_t right, const QuorDocRect* view,
                             uint32_t* pixels);
// The rows firstRow..endRow-1 of that picture alone, into pixels that hold only those rows (the
// picture of the whole rectangle drawn in bands); 0 also for rows outside top..bottom-1.
int32_t QuorSuite_RenderAreaRows(int32_t top, int32_t bottom, int32_t left, int32_t right, const QuorDocRect* view,
                                 int32_t firstRow, int32_t endRow, uint32_t* pixels);

// Per-separation ink amounts in percent over the rectangle on a grid of n x n samples (n <= 1:
// one sample read through the density table), optionally the display colour of the amounts
// (0..255 each) and the kernel colour of the mixture. The number of values.
int32_t QuorSuite_MeasureGrid(const QuorDocRect* area, int32_t grid, int32_t count, double* values, int32_t* red,
                              int32_t* green, int32_t* blue, double* first, double* second, double* third);
// Per-separation coverage in percent of the rectangle rendered at scale pixels per millimetre.
int32_t QuorSuite_MeasureRect(const QuorDocRect* area, double scale, int32_t count, double* values);

// Whether a separation record is shown to the suite's clients: one of its inks has a display
// colour and, with the ink filter flag 0, none of them is technical.
bool QuorSuite_SeparationListed(void* separation);
// The separations of the current separation mode, in list order.
struct SEP_RECORD;
std::vector<SEP_RECORD*> QuorSuite_Separations();
// Drops the planes kept from the last plates drawn: called by everything that changes what a
// render of the job gives other than through the document's change notices (a job opened or
// reset, the separation mode, the colour settings, the trap layers shown).
void QuorPreview_ForgetPlanes();
// Whether plates keep their planes for the next plate and the colour preview of the same area
// (on by default; off draws each plate by a render of its own, as a check of the kept planes).
void QuorPreview_KeepPlanes(bool keep);
// How many renders of every separation at once the plates have made (each kept for the plates
// and the colour preview of its area).
int64_t QuorPreview_PlaneRenders();
// A layer of the job that holds traps: its name begins with "trap" (any case) or it is of a
// trap layer kind.
struct OBJ;
bool QuorSuite_IsTrapLayer(OBJ* layer);
bool QuorSuite_SeparationTechnical(void* separation);

// Multi-ink amounts (one plane per separation of the list, in list order) into display colours
// through the kernel's multi-ink conversion of those separations: the filter of the measured
// colour. The list is the caller's and must outlive the filter.
struct PTRA;
class VISTREL_TMink2RGBFilter : public IQE_Filter {
 public:
  explicit VISTREL_TMink2RGBFilter(PTRA* separations);
  void Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step, ptrdiff_t row_stride) override;

 private:
  PTRA* separations_;
};
