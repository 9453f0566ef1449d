// The exporter's host suites, at the versions of the framework's suite table.
#include "aiodl/aiodl_suites.h"

#include "zrw_aisuitemanager.h"

// Asks the suite manager for every host suite the exporter cannot work without and reports the
// first refusal. The required names sit in one table that registration walks from top to bottom,
// handing each one to the manager's shared instance. A second table pairs further suite names with
// a number; registration does not read it, so a host that lacks one of those does not make
// registration fail.
const char* const kODLPAI_HostSuites[] = {
    // The exporter's module.
    "AI Art Suite", "AI Group Suite", "AI Layer Suite", "AI Path Suite", "AI Path Style Suite", "AI Blend Style Suite",
    "AI Runtime Suite", "AI User Suite", "SP Basic Suite", "AI Document List Suite", "AI Custom Color Suite",
    "AI Gradient Suite", "AI Color Conversion Suite", "AI Swatch List Suite", "AI Dictionary Suite",
    "AI Dictionary Iterator Suite", "AI Art Style Suite", "AI Art Style Parser Suite", "AI Pattern Suite",
    "AI Placed Suite", "AI Raster Suite", "AI Symbol Suite", "AI Hard Soft Suite", "AI Plugin Group Suite",
    "AI Mask Suite", "AI Mesh Suite", "AI Mesh Patch Suite", "AI Mesh Segment Suite", "AI Mesh Vertex Suite",
    "AI FO Conversion Suite", "AI Text Frame Suite", "AI Font Suite", "ATE Font Suite", "ATE CharFeatures Suite",
    "ATE TextFrame Suite", "ATE TextFramesIterator Suite", "ATE TextLine Suite", "ATE TextLinesIterator Suite",
    "ATE TextRange Suite", "ATE TextRanges Suite", "ATE TextRangesIterator Suite", "ATE TextRunsIterator Suite",
    "ATE GlyphRun Suite", "ATE GlyphRunsIterator Suite", "ATE TextResources Suite",
    "ATE ApplicationTextResources Suite", "ATE DocumentTextResources Suite", "ATE ArrayFontRef Suite",
    "ATE ArrayGlyphID Suite", "ATE CharInspector Suite", "ATE Find Suite", "ATE ArrayRealPoint Suite",
    "AI Real Math Suite", "AIATE Paint Suite", "ATE Story Suite", "ATE ApplicationPaint Suite",
    "AI Foreign Object Suite", "AI Expand Suite", "AI Tag Suite", "AI Transform Art Suite", "AI Art Set Suite",
    "AI Rasterize Suite", "AI Real Bezier Suite", "AI Mask Flattener Suite", "AI Legacy Text Conversion Suite",
    "AI Undo Suite", "AI Color Space Suite", "ATE ParaInspector Suite", "ATE ArrayParagraphDirection Suite",
    "AS User Interaction Suite",
    // The art-level export and the main export add these.
    "AI Data Filter Suite", "AI Document Suite", "AI Notifier Suite", "AI Context Suite", "AI Artboard Suite"};
// Derived from the array, so adding or removing a name needs no second edit. It has to follow the
// initialiser, which is what fixes the array's length.
const size_t kODLPAI_HostSuiteCount = sizeof(kODLPAI_HostSuites) / sizeof(kODLPAI_HostSuites[0]);

// The length here is a separate constant, not derived from the list: a further entry needs the
// constant raised too, or the initialiser does not compile.
const ODLPAI_OptionalHostSuite kODLPAI_OptionalHostSuites[kODLPAI_OptionalHostSuiteCount] = {
    {"AI PDF Filter Suite", 2}, {"AI Dynamic Symbol Suite", 1}, {"AI Mesh AGM Suite", 2}};

// A refusal does not end the loop, so the later suites are still requested. Results of 0, 5 and 7
// return 5; 0 means every request succeeded.
int ODLPAI_RegisterHostSuites() {
  int first = 0;
  ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
  for (const char* name : kODLPAI_HostSuites) {
    const int result = manager.Require(name);
    if (result != 0 && first == 0) first = result;
  }
  return first;
}
