// The job of one run of the PDF producer: Job_t (the file, the page selection, the document,
// the job ticket, the document colour profile, document settings and live text), its page walk
// PageContext_t (pages, separations, boxes and placement, labels, notes and form fields), the
// job's ink list JobInkList_t, and the seam where the content walker takes a page's content.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "odl/odlp_pdfclass.h"
#include "pdflib/pdflib_calls.h"

class XMPJobMeta;
class ODL_TPipe;
class ODL_TPipeLayeredSep;
class ODL_TPipeColorantRemap;
class ODL_TPipeImageCheck;
class Job_t;
class PageContext_t;

// ------------------------------------------------------------------------------ ink list

struct JobInk_t {
  std::string Name;
  std::string Book;
  std::string Kind;
  double R = 0, G = 0, B = 0;
  std::string DisplayName;
  std::string ResolvedName;
  std::string ResolvedBook;
  double Opacity = 0;
  bool FromType = false;
  bool Reported = false;
};

struct JobInkKind_t {
  double opacity = 0;
  int32_t kind = 0;  // 0 normal or opaque, 1 varnish, 2 other
};

class JobInkList_t {
 public:
  std::vector<JobInk_t> Entries;
  bool NotLoaded = true;

  void LoadFromTicket(XMPJobMeta& ticket);
  // Book and ink name of a PDF colorant; the flag is the job's UseJobTicket.
  void Lookup(ODLP_TPDF* producer, ASAtom colorant, std::string* book, std::string* name, bool useTicket);
  void Lookup(ODLP_TPDF* producer, const std::string& colorant, std::string* book, std::string* name, bool useTicket);
  int32_t GetInkKind(const std::string& name, const std::string& book, JobInkKind_t* out) const;
  int32_t GetInkRGB(const std::string& name, const std::string& book, double rgb[3]) const;
};

// ------------------------------------------------------------------------- content walk

// The walker of one PDF content. The page walk hands each page's content to Walk; the walk of
// the elements is the content walker's business.
// What a walked content is: a page's content (the page loop), a marked-content container's, a
// form XObject's without transparency group (and a wrapper form's), a tiling pattern's cell, a
// Type 3 glyph's procedure (walked uncoloured), and a transparency group (a form with one, a
// soft mask's group, the group a filled and stroked path paints in).
enum class ContentKind : int32_t { Page = 1, Container = 2, Form = 3, PatternCell = 4, Type3Glyph = 5, Group = 6 };

class ContentWalker_t {
 public:
  ContentWalker_t(Job_t* job, ODL_TBase* consumer, ContentKind kind);
  virtual ~ContentWalker_t();
  ContentWalker_t(const ContentWalker_t&) = delete;
  ContentWalker_t& operator=(const ContentWalker_t&) = delete;

  void SetConsumer(ODL_TBase* consumer) { consumer_ = consumer; }
  ODL_TBase* Consumer() const { return consumer_; }
  Job_t* Job() const { return job_; }
  ContentKind Kind() const { return kind_; }
  // The walkers alive in the process (each counts from its construction to its destruction).
  static int32_t LiveWalkers();
  // Walks the elements of a content into the consumer.
  virtual void Walk(PDEContent content);
  // Walks the content of one form (a printable form field's appearance).
  virtual void WalkSingleForm(PDEForm form);
  // The walker's graphics state around work that must not change it.
  virtual void SaveState();
  virtual void RestoreState();

 protected:
  Job_t* job_;
  ODL_TBase* consumer_;
  ContentKind kind_;
};

// The function that makes a page's walker: the content walker installs its own; without one the
// page walk uses the producer's own walker.
using ContentWalkerFactory = std::unique_ptr<ContentWalker_t> (*)(Job_t* job, ODL_TBase* consumer, ContentKind kind);
void ODLPPDF_SetContentWalkerFactory(ContentWalkerFactory factory);
std::unique_ptr<ContentWalker_t> ODLPPDF_NewContentWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind);
// The producer's own walker (paths, clips, forms and containers), made when no factory is set.
std::unique_ptr<ContentWalker_t> ODLPPDF_NewPdfContentWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind);
// The most reals of one path the producer's walker copies (at most 2^26, the default; 0 or less
// restores it); a larger path cancels the job as when its buffer cannot be allocated. Returns
// the limit before.
int32_t ODLPPDF_SetPathRealsLimit(int32_t reals);

// ------------------------------------------------------------------------------ pages

struct SepInfo_t {
  VURO_Object* dict = nullptr;  // the PLATECOLOR dictionary, owned
  ASAtom colorant = ASAtomNull;
};

class PageContext_t {
 public:
  explicit PageContext_t(Job_t* job);
  ~PageContext_t();
  PageContext_t(const PageContext_t&) = delete;
  PageContext_t& operator=(const PageContext_t&) = delete;

  void RunPages(PDDoc document);
  ODL_TBase* Consumer();
  void ProcessPage(int32_t index, int32_t logical);
  void SetUpPage(ODLP_TPDF* producer, ODL_TBase* consumer, PDPage page);
  void SetUpEmbeddedPage(ODLP_TPDF* producer, ODL_TBase* consumer, PDPage page);
  bool UpdateSeparationInfo(ODLP_TPDF* producer, PDDoc document, int32_t index);
  void EmitNotes(PDPage page, ODL_TBase* consumer, const std::string& pageText);
  void DrawFormFields(PDPage page);

  Job_t* Job;
  PDDoc Document = nullptr;
  PDPage Page = nullptr;
  SepInfo_t SepInfo;
  int32_t PageNumber = -1;
  int32_t ExtractedImages = 0;  // JPEG files written for the page (EXTRACTJPEG)
  double PageMatrix[6] = {1, 0, 0, 1, 0, 0};
  std::unique_ptr<ContentWalker_t> Walker;

 private:
  ODL_TBase* last_ = nullptr;  // the consumer of the last page
};

// The page label of a page (index 0-based), with the colorant prefix removed when given.
std::string ODLPPDF_PageLabel(Job_t* job, PDDoc document, int32_t index, ASAtom colorant);
// The rotation matrices of form fields: 90, 180, 270, identity otherwise.
void ODLPPDF_RotationMatrix(int32_t degrees, double m[6]);

// --------------------------------------------------------------------------- the job

// The external-file table: (file name, page) to a count; names compare ignoring letter case.
struct ExternalFileKeyLess {
  bool operator()(const std::pair<std::string, int32_t>& a, const std::pair<std::string, int32_t>& b) const;
};
using ExternalFileTable = std::map<std::pair<std::string, int32_t>, int32_t, ExternalFileKeyLess>;

// The key of a form made into a procedure: its object number, generation and, when the job
// regenerates, the scale and rotation of the matrix it was defined under (a, b, c, d; zeros
// otherwise). Numbers closer than 2^-126 count as equal.
struct FormProcKey_t {
  uint32_t object = 0;
  uint32_t generation = 0;
  double m[4] = {0, 0, 0, 0};
};
struct FormProcKeyLess {
  bool operator()(const FormProcKey_t& a, const FormProcKey_t& b) const;
};

// The numbers of a form's BBox (4) and Matrix (6) as its procedure's options take them: each
// present when the form's dictionary holds an array of that length (an item that is no number
// reads 0).
struct FormFrame_t {
  bool hasBox = false, hasMatrix = false;
  double box[4] = {0, 0, 0, 0};
  double matrix[6] = {0, 0, 0, 0, 0, 0};
};

// The cache of form XObjects made into procedures: each entry a procedure id. Beside it the
// frames of the indirect forms read so far, by object number and generation (a form drawn again
// is not read again).
struct ProcCache_t {
  std::map<FormProcKey_t, uint32_t, FormProcKeyLess> procs;
  std::map<std::pair<uint32_t, uint32_t>, FormFrame_t> frames;
};
void ProcCache_Clear(ProcCache_t* cache, ODL_TBase* consumer);
void ProcCache_Delete(std::unique_ptr<ProcCache_t>& cache, ODL_TBase* consumer);

class Job_t {
 public:
  explicit Job_t(ODLP_TPDF* producer);
  ~Job_t();
  Job_t(const Job_t&) = delete;
  Job_t& operator=(const Job_t&) = delete;

  void Run(ODL_TBase* consumer, const char* fileName);
  int32_t NextSelectedPage();
  void ParsePageSelection(const char* text);

  // Helpers made on first use and kept until the job ends; each call gives a new reference.
  ODL_TPipeLayeredSep* LayeredSepPipe();
  ODL_TPipeImageCheck* ImageCheckPipe();
  ODL_TPipeColorantRemap* ColorantRemapPipe();
  ODLP_TBase* AcquireProducer();
  ODLP_TPDF* NestedPDFProducer();
  // The layered-separation pipe when one was made (no new reference).
  ODL_TPipeLayeredSep* LayeredSepPipeIfMade() const { return layeredSepPipe_; }

  ODLP_TPDF* Producer;
  ODL_TBase* Next = nullptr;
  std::string FileName;
  std::string Creator;
  std::vector<std::pair<int32_t, int32_t>> PageRanges;
  bool AllPages = false;
  bool ScreenRegistration = false;
  std::unique_ptr<ProcCache_t> ProcCache;
  std::unique_ptr<ExternalFileTable> ExternalFiles;
  bool ReaderSpread = false;
  bool UseJobTicket = false;
  // A tint transform that left more values than its alternate space takes was reported.
  bool SpareTintValuesReported = false;
  // Elements the content walkers took inside forms, patterns, masks and glyphs of the page walked
  // now, counted at each use (bounded by kODL_MaxWalkedElements).
  size_t ElementsWalked = 0;
  int32_t NormalizedMajor = 0;
  bool NormalizedBefore201 = false;
  PageContext_t* PageWalk = nullptr;
  JobInkList_t Inks;
  // Referenced PDF files and the ink lists of their tickets (external references).
  std::map<std::string, JobInkList_t> ReferencedFiles;

 private:
  void VersionCheck(int32_t version, const char* unresolved);
  void LiveText(PDDoc document, CosObj catalog);

  ODLP_TBase* acquireProducer_ = nullptr;
  ODLP_TPDF* nestedPDFProducer_ = nullptr;
  ODL_TPipeColorantRemap* colorantRemapPipe_ = nullptr;
  ODL_TPipeLayeredSep* layeredSepPipe_ = nullptr;
  ODL_TPipeImageCheck* imageCheckPipe_ = nullptr;
  size_t range_ = 0;
  int64_t index_ = 0;
};

// Whether the ticket is the original of a normalised file: a version and no DerivedFrom id.
bool ODLPPDF_IsTicketOriginal(XMPJobMeta& ticket);
