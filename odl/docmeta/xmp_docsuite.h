// The document's job ticket: the builder that turns a kernel document into an XMPJobMeta, the
// references and MIME types it records, the ink coverage it measures, and the C-callable table
// of 14 entries (`_XMP_AcquireSuite`) through which the native-document layer creates, stores,
// parses and reads tickets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jobmeta/xmp_jobmeta.h"

struct OBJ;
struct INK;
struct VIG;

// The builder's options; a null record means every field 0.
struct XMPDocOptions {
  std::int32_t pageRangeMode;
  std::int32_t pageRangeCount;
  std::int32_t firstPage[100];
  std::int32_t lastPage[100];
  std::int32_t unused0;
  std::int32_t usePageRanges;
  std::int32_t usedInksOnly;
  std::int32_t coverageArea;
  std::int32_t unused1;
  std::int32_t mapReferencePaths;
  std::int32_t ownFileAsDerivedFrom;
  std::int32_t skipTechnicalInks;
  std::int32_t createDateNow;
  std::int32_t roundScreens;
  std::int32_t shortDesignerNames;
  std::int32_t includeSecondTree;
  std::int32_t drumvexVersion;
  std::int32_t exportMode;
  std::int32_t unused2;
  std::int32_t skipOmaskInks;
  std::int32_t mergeSourceMetadata;
  std::int32_t referenceFilter;
};

// Folders and paths are held to the native layer's buffer size; longer ones are refused.
constexpr std::size_t kXMPDoc_PathMax = 1536;

// The working state of one build, refresh or reference context.
struct XMPDocBuilder {
  XMPJobMeta* meta = nullptr;
  XMPCADRegistration cadRegistration;
  std::vector<XMPExtRef> cadFiles;
  std::vector<XMPExtRef> extFiles;
  std::vector<XMPTarnode> tarnodes;
  std::vector<XMPRepeat> repeats;
  std::vector<XMPSurface> surfaces;
  std::vector<XMPFont> fonts;
  std::vector<std::int32_t> fontNumbers;                    // grows by 1024 entries
  std::unordered_map<const INK*, std::int32_t> inkNumbers;  // 1-based position in the ink list
  std::unordered_set<const void*> imagesSeen;
  std::unordered_set<const void*> walking;  // definitions whose contents are being walked
  // Definitions whose contents a reference led the walk into: the walk of the second tree
  // leaves them out, since each placement counted them already.
  std::unordered_set<const void*> walkedDefinitions;
  std::string jobFolder, referenceFolder;
  XMPDocOptions options{};
  // A reference context: how many external files the ticket listed when the context began.
  std::size_t listedAtBegin = 0;
};

// Builds the ticket of a kernel document (never null; the caller owns it).
XMPJobMeta* XMPSuite_CreateForDocument(OBJ* document, const XMPDocOptions* options);
// Refreshes meta from a document; 1.
std::int32_t XMPSuite_UpdateForDocument(OBJ* document, XMPJobMeta* meta, const XMPDocOptions* options);
// The local time as "YYYY-MM-DDThh:mm:ss+hh:mm" (out: at least 32 bytes).
void XMPDocBuilder_DateNow(char* out);
// Rounds half away from zero.
double XMPDocBuilder_RoundScreen(double value);
// The folders a build starts from; false (with a message) when a folder is too long.
bool XMPDocBuilder_SetFolders(XMPDocBuilder& b);

// The steps of a build, in the order the build runs them.
void XMPDocBuilder_InkList(XMPDocBuilder& b, OBJ* document, const std::vector<INK*>& inks);
void XMPDocBuilder_PageList(XMPDocBuilder& b, OBJ* document);
// The pages of one run, counted from firstIndex, appended to ranges.
void XMPDocBuilder_PageRun(XMPDocBuilder& b, const std::vector<OBJ*>& run, std::int32_t firstIndex,
                           std::vector<XMPPageRange>& ranges);
// Page index with its inks: extends the run's last range (from runStart on) when the inks are
// the same, else starts a range.
void XMPDocBuilder_AddPageRange(std::vector<XMPPageRange>& ranges, std::size_t runStart, std::int32_t index,
                                std::vector<std::int32_t> inks);
// The ink-list positions of the inks a page uses, in ink-table order.
std::vector<std::int32_t> XMPDocBuilder_PageInks(XMPDocBuilder& b, OBJ* page);
bool XMPDocBuilder_SameInks(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b);
void XMPDocBuilder_DrumvexVersion(XMPDocBuilder& b, OBJ* document);
// Whether the screened-output processor has to pre-rip something of the document.
bool XMPDocBuilder_PreripCheck(OBJ* document);
// Marks the inks of a library vignette's contents (the ink table's marks); whether one of them is
// not a process ink. False for a vignette without library contents.
bool XMPDocBuilder_MarkVignetteInks(const VIG* vignette);
void XMPDocBuilder_Sizes(XMPDocBuilder& b, OBJ* document);
void XMPDocBuilder_Basic(XMPDocBuilder& b, OBJ* document);
void XMPDocBuilder_Comments(XMPDocBuilder& b, OBJ* document);
void XMPDocBuilder_JobRef(XMPDocBuilder& b);
void XMPDocBuilder_Layers(XMPDocBuilder& b, OBJ* document);
void XMPDocBuilder_WalkDocument(XMPDocBuilder& b, OBJ* document);
void XMPDocBuilder_InkProperties(XMPDocBuilder& b);

// Adds or counts one reference (type null: "graphic"; separate 1: an entry of its own).
void XMPDocBuilder_AddReference(XMPDocBuilder& b, const char* path, const char* type, std::int32_t pageNr,
                                std::int32_t separate);
// An image definition's file, once per builder.
void XMPDocBuilder_AddImageOnce(OBJ* definition, XMPDocBuilder& b);
// The origins of a font.
enum { kXMPFontFromText = 0, kXMPFontFromOther = 1 };
void XMPDocBuilder_AddFont(XMPDocBuilder& b, std::int32_t font, int origin);
// The per-object step of the reference walk (a visit function of OBJ_for_all).
int XMPDocBuilder_WalkObject(OBJ* object, void* builder);
// The fonts of the text objects below an object (an expansion), with origin other.
int XMPDocBuilder_WalkDynamicText(OBJ* object, void* builder);
// MIME types: from the file's type and extension (with the image kinds when withImages).
const char* XMPDocBuilder_MimeType(const char* path, int withImages);
const char* XMPDocBuilder_NativeMimeType(const char* path);
// The metadata of a file built from its contents (external files, images and fonts of its
// objects), null when it has none.
XMPJobMeta* XMPDocBuilder_ReadRealData(const char* path);

// Ink coverage. A rectangle in document units.
struct InkCovRect {
  float x0, x1, y0, y1;
};
// The strip table (one array per separation, each ended by -1, the table ended by null; entries
// in millionths), or null. Frees with InkCov_FreeStrips.
std::int32_t** InkCov_Render(OBJ* document, InkCovRect* rect, double stripWidth, std::int32_t strips,
                             std::int32_t direction, double resolution, std::int32_t separationMode);
void InkCov_FreeStrips(std::int32_t** table);
// The resolution InkCov_Render uses for a rectangle (halved until 255 x pixels fits 32 bits).
double InkCov_Resolution(const InkCovRect& rect, double resolution);
// The inked area of each separation (ended by -1), or null; the caller frees it with free.
std::int32_t* InkCov_AreaList(OBJ* document, InkCovRect* rect, double resolution, std::int32_t separationMode);
std::int32_t* InkCov_DocumentAreas(OBJ* document, InkCovRect* rect, double resolution);
// The position of an ink's separation in the lists of a separation mode, -1 when it has none.
int InkCov_SeparationIndex(INK* ink, std::int32_t separationMode);

// The answers of slots 8 to 10 and the context of slot 6.
struct XMPProfileAnswer {
  char createDate[128];
  char profileName[256];
  std::int32_t reserved;
};
struct XMPModificationAnswer {
  char version[64];
  char modifier[64];
  char comments[1024];
};
struct XMPCreatorAnswer {
  char name[256];
  std::int32_t major, minor, build;
};
struct XMPWalkContext {
  std::int32_t mode;
  char folder[kXMPDoc_PathMax];
};

// The table of `_XMP_AcquireSuite`, in slot order.
struct XMP_SUITE {
  std::int32_t (*Startup)(void*);
  XMPJobMeta* (*CreateForDocument)(OBJ* document, const XMPDocOptions* options);
  void (*Dispose)(XMPJobMeta* meta);
  std::int32_t (*Serialize)(XMPJobMeta* meta, std::int32_t* size, char** text);
  XMPJobMeta* (*Parse)(std::int32_t size, const char* text);
  char* (*ReadFile)(const char* path);
  std::int32_t (*FindReference)(XMPJobMeta* meta, XMPWalkContext* walk);
  std::int32_t (*UpdateForDocument)(OBJ* document, XMPJobMeta* meta, const XMPDocOptions* options);
  std::int32_t (*GetColorProfile)(XMPJobMeta* meta, XMPProfileAnswer* answer);
  std::int32_t (*GetModificationInfo)(XMPJobMeta* meta, XMPModificationAnswer* answer);
  std::int32_t (*GetCreatorVersion)(XMPJobMeta* meta, XMPCreatorAnswer* answer);
  XMPDocBuilder* (*BeginReferences)(XMPJobMeta* meta);
  void (*AddImageReference)(XMPDocBuilder* context, const char* path);
  void (*EndReferences)(XMPDocBuilder* context);
};

extern "C" XMP_SUITE* _XMP_AcquireSuite();
// The slots under their own names (slots 1 and 7: XMPSuite_CreateForDocument and
// XMPSuite_UpdateForDocument above).
std::int32_t XMPSuite_Startup(void* unused);
void XMPSuite_Dispose(XMPJobMeta* meta);
std::int32_t XMPSuite_Serialize(XMPJobMeta* meta, std::int32_t* size, char** text);
XMPJobMeta* XMPSuite_Parse(std::int32_t size, const char* text);
char* XMPSuite_ReadFile(const char* path);
std::int32_t XMPSuite_FindReference(XMPJobMeta* meta, XMPWalkContext* walk);
std::int32_t XMPSuite_GetColorProfile(XMPJobMeta* meta, XMPProfileAnswer* answer);
std::int32_t XMPSuite_GetModificationInfo(XMPJobMeta* meta, XMPModificationAnswer* answer);
std::int32_t XMPSuite_GetCreatorVersion(XMPJobMeta* meta, XMPCreatorAnswer* answer);
XMPDocBuilder* XMPSuite_BeginReferences(XMPJobMeta* meta);
void XMPSuite_AddImageReference(XMPDocBuilder* context, const char* path);
void XMPSuite_EndReferences(XMPDocBuilder* context);
// One step of the reference walk: the metadata of a native document or a PDF of type 17 (only
// regular files), from its packet or (mode 1 when it has none, mode 2 always) from its contents;
// null when the file is skipped. The caller disposes of it.
XMPJobMeta* XMPSuite_FollowReference(const std::string& path, std::int32_t mode);
// The same slots in the kernel's form (DOCXMP_SUITE, compositing/docservices.h), the acquirer
// the kernel plug-in installs with DOCXMP_set_acquire_suite.
struct DOCXMP_SUITE;
const DOCXMP_SUITE* XMPSuite_KernelTable();

// Parses a creator text (name up to the first digit, major and minor of a run of at most two
// digits, the number after "build ").
void XMPSuite_ParseCreator(const char* text, XMPCreatorAnswer* answer);
