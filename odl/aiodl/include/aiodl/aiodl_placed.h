// The placed-art handler: one placed (linked) file of the host document into the stream. It
// decides whether the file is produced as an image through the image-file producer, or has to
// be embedded by the host, reports each decision, and owns the stream components those paths
// share (made on first use, released by Reset).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl/odlp_baseclass.h"
#include "qxhost/ai_types.h"

class ODLP_TAI;
class IOB_TImageTicket;
class ODLPAI_TemporaryCopy;

// The inks an image ticket names: (name, type) pairs, type the colour book ("process" for a
// process ink), with an RGB triple each (-1, -1, -1 when the ticket gives none).
struct ODLPAI_ImageInk {
  std::string name, type;
  double rgb[3] = {-1, -1, -1};
};
void ImageInks(const IOB_TImageTicket& ticket, std::vector<ODLPAI_ImageInk>& inks);
class PDFExportMessagingInteface;
// Gives the document a colour for every ink of an image that it lacks: from the ink books, or
// as a spot colour of the ink's RGB simulation; an ink with neither is reported as a warning.
void SimulateImageInks(const IOB_TImageTicket& ticket, const char* path, PDFExportMessagingInteface* messages);
void SimulateImageInks(const std::vector<ODLPAI_ImageInk>& inks, const char* path,
                       PDFExportMessagingInteface* messages);

// The user's OPI settings, another plug-in's suite ("ODLPAI OPISetting Suite" 1): its first
// operation matches a link's file and answers 1 (the replacement in the second path), 2 (a rule
// matched but its file cannot be found) or anything else (no rule applies).
namespace ai {
class FilePath;
}
struct ODLPAI_OPISettingSuite {
  ASInt32 (*MatchLink)(const ai::FilePath& link, ai::FilePath& replacement);
};
inline constexpr const char* kODLPAI_OPISettingSuite = "ODLPAI OPISetting Suite";
inline constexpr int32_t kODLPAI_OPISettingSuiteVersion = 1;

class AIODLPlacedHandler {
 public:
  explicit AIODLPlacedHandler(ODLP_TAI* exporter);
  ~AIODLPlacedHandler();
  AIODLPlacedHandler(const AIODLPlacedHandler&) = delete;
  AIODLPlacedHandler& operator=(const AIODLPlacedHandler&) = delete;

  // Exports one placed art: 0, a host or stream error, 'MiPF' (the file cannot be located),
  // 'LRGB' (RGB with alpha) or 'unkn' (the file could not be embedded).
  int32_t PlaceArt(AIArtHandle art);
  // The file to use for a placed art into path (size bytes, cut to fit): the replacement the OPI
  // settings give, with its information (true), else the link's own file (a rule without a
  // target reported as an error).
  bool ApplyOPIRules(AIArtHandle art, char* path, size_t size, const ODLPAI_OPISettingSuite* suite);
  // Releases the components and forgets the placed-PDF depth.
  void Reset();

  // The shared components, each made on first request with the exporter's environment; one
  // more reference for the caller.
  ODLP_TBase* GetAcquire();
  // The PDF producer, made on first use (null when the PDF library cannot start).
  ODLP_TBase* GetPDF();
  ODL_TBase* GetSimulation();
  ODL_TBase* GetColorConversion();
  ODL_TBase* GetSimpleImage();
  ODL_TBase* GetSubSample();
  // The link-remapping pipe handed the art; null while no maker is installed.
  ODL_TBase* GetRemapPipe(AIArtHandle art);
  // Whether the remapping pipe refused the last image (16 bits per sample).
  bool RemapRefused16Bit();

  // The matrix that maps a placed file's image space onto the page: kind 0 for images the host
  // does not treat as EPS, 1 for those it does, 2 for the placed content's clip.
  static void PlacedMatrix(AIArtHandle art, bool ignoreContent, int32_t kind, bool adjustAlways, double m[6]);
  // Whether the art carries an alpha channel (groups, placed content, rasters, foreign content).
  static bool ArtHasAlpha(AIArtHandle art);
  // The clipping art of the host's content of a placed art as clips; true when any was sent.
  bool ExportPlacedClip(AIArtHandle art);
  // The image of a linked file through the image-file producer and the chain of pipes.
  int32_t ProduceLinkedImage(AIArtHandle art, const char* path, bool clip, bool eps, int32_t colorSpace, bool rgb,
                             size_t inkCount);
  // The inks of a placed image declared with a token image of one pixel placed like the image
  // (spot inks of an image with alpha as masked squares); 0, or 'ncol' when nothing was declared.
  int32_t DeclareImageInks(AIArtHandle art, const char* path, bool eps, int32_t colorSpace, bool overprint,
                           const std::vector<ODLPAI_ImageInk>& inks, bool ignoreContent);
  // The token image: one pixel of n channels (and alpha) whose bytes are all 1, through the
  // image negotiation (at most 200 requests an instance, 100 instances).
  static void EmitInkImage(ODL_TBase* out, const char* path, const double matrix[6], uint32_t n, bool alpha);
  // The inks of a linked TIFF or PSD that the document's ink list knows, declared without
  // reading the file's pixels; true when it handled the file (*result is then PlaceArt's).
  bool InkListShortcut(AIArtHandle art, const char* link, const char* resolved, bool clip, int32_t* result);
  // The host embeds the linked file in place of the link; the short and long texts (each with
  // the link's path) are the warning of a successful embedding. When the host embeds nothing
  // that draws (or cannot embed the file) the file is missing from the job: a warning of code
  // kODLPAI_MissingImageCode names it and why it could not be drawn (cause; by default the short
  // text).
  int32_t EmbedLinkedFile(AIArtHandle art, const char* path, const char* shortText, const char* longText, bool eps,
                          bool clip, const char* cause = nullptr);
  // The warning that a placed file is left out of the job, with the reason.
  void ReportMissing(const char* path, const char* cause);

  // Whether the art or its content holds clipping art: their bounds join *bounds (replaced while
  // its left equals its right) and the arts the list; the content of a clipping art is not visited.
  static bool CollectClipArts(AIArtHandle art, AIRealRect* bounds, std::vector<AIArtHandle>* list);
  // Marks the art and everything inside it selected and fully selected, or neither.
  static void PropagateSelection(AIArtHandle art, bool selected);

  // A placed PDF page as an external object that the PDF producer fills through the simulation
  // pipe under the art's placement; exceptions of the producer pass on.
  int32_t PlacePDF(AIArtHandle art, const char* path);
  // The PDF producer's page of the file into the current consumer, placed by matrix when given.
  int32_t RunPDFProducer(const char* path, int32_t page, const double* matrix);
  void EnterPlacedPDF() { ++placedPdfDepth; }
  void LeavePlacedPDF() { --placedPdfDepth; }

  int32_t placedPdfDepth = 0;
  bool InPlacedPDF() const { return placedPdfDepth > 0; }

 private:
  ODL_TBase* Component(ODL_TBase*& field, ODL_TBase* (*make)(ODL_TEnvironment*));
  // A warning (or an error) for the art, its title and text each with the link's path.
  void Tell(bool error, AIArtHandle art, const char* title, const char* text, const char* path);
  void Warn(AIArtHandle art, const char* title, const char* text, const char* path) {
    Tell(false, art, title, text, path);
  }
  void Error(AIArtHandle art, const char* title, const char* text, const char* path) {
    Tell(true, art, title, text, path);
  }

  // A placed art with transparency as a plain copy inside a group that carries the art's
  // transparency; *done false when the copy could not be made.
  int32_t ExportTransparencyWrapper(AIArtHandle art, bool* done);

  // A linked file the host embedded, kept while other placed arts of the same link may reuse it.
  struct EmbeddedLinkRecord {
    ODLPAI_TemporaryCopy* hold = nullptr;
    AIArtHandle art = nullptr;
    double placement[6] = {1, 0, 0, 1, 0, 0};
  };
  std::map<std::string, EmbeddedLinkRecord> embedded_;
  int32_t ReuseEmbedded(AIArtHandle art, const EmbeddedLinkRecord& record, bool eps);

  ODLP_TAI* exporter_;
  AIArtHandle wrapped_ = nullptr;  // the copy exported inside its transparency group
  ODLP_TBase* acquire_ = nullptr;
  ODLP_TBase* pdf_ = nullptr;
  ODL_TBase* simulation_ = nullptr;
  ODL_TBase* colorConversion_ = nullptr;
  ODL_TBase* simpleImage_ = nullptr;
  ODL_TBase* subSample_ = nullptr;
  ODL_TBase* remap_ = nullptr;
};

// The link-remapping pipe's maker and its 16-bit query, installed by the pipe's own unit.
typedef ODL_TBase* (*ODLPAI_RemapPipeMaker)(ODL_TEnvironment* env, ODLP_TAI* exporter);
typedef void (*ODLPAI_RemapPipeSetArt)(ODL_TBase* pipe, AIArtHandle art);
typedef bool (*ODLPAI_RemapPipeRefused16Bit)(ODL_TBase* pipe);
void ODLPAI_SetRemapPipe(ODLPAI_RemapPipeMaker make, ODLPAI_RemapPipeSetArt setArt,
                         ODLPAI_RemapPipeRefused16Bit refused);

// The simulation pipe between a placed file's producer and the exporter's consumer: the placed
// content's colorants become the document's (see aiodl_simulation.cpp).
class ODL_TPipeSimulation;
// A colorant of a placed file and the document colorant it maps to.
struct ODLPAI_ColorantDescriptor {
  std::string sourceBook, sourceName, targetBook, targetName;
};
ODL_TBase* CreateSimulationPipe(ODL_TEnvironment* env, ODLP_TAI* exporter);
void SetPlacedArt(ODL_TBase* pipe, AIArtHandle art);
void SetColorantTable(ODL_TBase* pipe, const std::vector<ODLPAI_ColorantDescriptor>& descriptors,
                      const std::vector<double>& factors);
// After a run: a soft mask whose content uses colour, a blend mode of the hue family (12, 14, 15).
bool ColouredSoftMaskSeen(ODL_TBase* pipe);
bool HueBlendSeen(ODL_TBase* pipe);
