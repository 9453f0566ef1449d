// The job-metadata object: one XMP packet in the system's own schemas, parsed with the XMP
// toolkit, and readers that copy its records into plain structures. Readers answer false when
// the object holds no metadata or a required property is missing; the toolkit's message is
// kept as the object's error text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The namespace base of the system's own schemas; every schema's URI is this base followed by
// its path (for example "grinfo/1.0/").
extern const char* const XMPJobMeta_NamespaceBase;

// The URI of one of the system's schemas by its prefix ("zrGr", "zrInk", ...), empty when the
// prefix is not one of them.
std::string XMPJobMeta_NamespaceURI(const std::string& prefix);

// An error of the XMP toolkit while reading a value (a text that is not of the asked kind, a
// path step into a property of another kind): it reaches the reader's caller.
class XMPJobMeta_Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct XMPBasic {
  std::string baseURL, createDate, modifyDate, metadataDate, creatorTool, description;
};

struct XMPJobRef {
  std::string name, id, url, description, orderId, subOrderId;
};

// One ink of screened output.
struct XMPGrainfxInk {
  std::string name, type, book, zrName;
  double red = 0, green = 0, blue = 0;
  std::string attribute;
  std::string printingMethod = "unknown";
  double opacity = 0;
  std::string inknrsoriginal;
};

struct XMPGrainfxDimensions {
  std::string units = "mm";
  double vsize = 0, hsize = 0, vresolution = 0, hresolution = 0;
  bool mergedfilm = true;
  double vdist = 1.0, hdist = 1.0, vscale = 1.0, hscale = 1.0;
  bool reverse = false;
  std::int32_t scanlinedirection = 0;
  std::int32_t nrinksoriginal = 0;
  bool hasMargins = false;
  double margtop = 0, margbot = 0, margleft = 0, margright = 0;
};

// A file the job refers to: an external file, a CAD file or the document this one derives from
// (these use only the instance id and the rendition class).
struct XMPExtRef {
  std::string instanceID, renditionClass;
  std::int32_t pageNr = -1;
  std::string type;
  std::int32_t count = -1;
};

// An input document of screened output.
struct XMPUsedFile {
  std::string instanceID, renditionClass;
  std::int32_t pageNr = 1;
};

struct XMPFont {
  std::string name, type;
  bool protection = false;
  std::string location, fontFile;
};

// One step-and-repeat entry: a die (station name) or a grid (vnr by hnr) of a referenced job.
struct XMPRepeat {
  std::string type, name, stationName;
  std::int32_t vnr = 0, hnr = 0;
  std::string front;
  std::int32_t frontPage = 0;
  std::string back;
  std::int32_t backPage = 0, count = 0;
};

// One ink of the document, with its screen and coverage.
struct XMPInk {
  std::string name, type, book, zrName;
  double red = 0, green = 0, blue = 0;
  std::string attribute;  // "omask" for inks the packet marks so
  std::string printingMethod = "unknown";
  double frequency = 0, angle = 0;
  std::string dotShape;
  bool hasCoverage = false;
  double coveragePct = 0, coverageMm2 = 0;
};

struct XMPInkProperty {
  std::string name, book, type, printingMethod = "unknown";
};

struct XMPSizes {
  std::string units = "mm";
  double vsize = 0, hsize = 0, margtop = 0, margbot = 0, margleft = 0, margright = 0;
  double vshrink = 1.0, hshrink = 1.0;
  bool readerSpread = false;
};

struct XMPPageRange {
  std::int32_t start = -1, end = -1;
  std::vector<std::int32_t> inks;  // 1-based positions in the ink list
};

struct XMPLayer {
  std::string name;
  bool printable = true, locked = false;
};

struct XMPColorProfile {
  std::string location = "Untagged", name, description;
};

// One screen of screened output: its dot-gain curve names and, when screened, its screening.
struct XMPScreen {
  std::string singlepressDGC, autoplateDGCreq, autoplateDGCLW, autoplateDGCCT, autopressDGCreq, autopressDGCLW,
      autopressDGCCT, totalDGCCT, totalDGCLW, gamma, usedrefs;
  bool screened = false;
  double frequencyreq = 0, frequency = 0, anglereq = 0, angle = 0;
  std::string dotshapereq, dotshape, dotname;
};

// A machine-readable mark of the artwork (a barcode).
struct XMPTarnode {
  std::string type, symbolType, code, code2;
  double resolution = 0, barWidthReduction = 0;
  bool hasBarWidthReduction = false, hasDeviceCompensation = false;
  double deviceCompensation = 0;
  bool magnificationSpecified = true;
  double magnification = 1.0, narrow = 1.0, ratio = 1.0;
};

// Expands the reference patterns of a list of external files ("files:" prefix "*" extension "#"
// first "-" last, numbers zero-padded to the width of the first) into one reference per file;
// other references are copied. Raises std::logic_error "bad extref" for a malformed pattern and
// for a list that would grow beyond 'most' references.
std::vector<XMPExtRef> XMPExpandExtRefs(const std::vector<XMPExtRef>& in, std::size_t most);

class XMPJobMeta {
 public:
  // Packets above this size are refused unread (a TIFF or PDF packet is a few kilobytes).
  static constexpr std::size_t kMaxPacket = 16u << 20;
  // Element nesting accepted (a packet of the system's schemas nests about ten deep).
  static constexpr std::size_t kMaxDepth = 256;
  // Items of one list read at most; a packet cannot make a reader walk further.
  static constexpr std::uint32_t kMaxItems = 4096;

  XMPJobMeta();
  ~XMPJobMeta();
  XMPJobMeta(const XMPJobMeta&) = delete;
  XMPJobMeta& operator=(const XMPJobMeta&) = delete;

  // False only when the object could not be prepared; a packet the toolkit cannot parse leaves
  // its message as the error text and answers true (the readers then answer false).
  bool ParseFromBuffer(const std::string& packet);
  const std::string& ErrorText() const { return error_; }
  bool HasMetadata() const { return meta_ != nullptr; }

  bool ReadBasic(XMPBasic& out);
  // The last entry of the job reference list, and the job's description and order ids; true
  // when any of them is present.
  bool ReadJobRef(XMPJobRef& out);
  bool ReadGrainfxVersion(std::int32_t& version);
  // The readers below answer false with the toolkit's message as the error text when a value
  // does not convert, except ReadScreenList and ReadUsedFiles, whose toolkit errors reach the
  // caller as XMPJobMeta_Error.

  // The maker's PDF-native version (0 when absent), type and RIP version ("undetermined" when
  // absent), and the variable-data version.
  bool GetVersion(std::int32_t& version);
  bool ReadType(std::string& type);
  bool ReadDrumvexVersion(std::string& version);
  bool ReadVDPVersion(std::int32_t& version);
  // True only when dc:format is exactly the Illustrator MIME type.
  bool ReadFormat();
  // The document this one derives from (instance id and rendition class; both required).
  bool ReadDerivedFrom(XMPExtRef& ref);
  bool ReadNrPages(std::int32_t& count);
  bool ReadStartLogPage(std::int32_t& number);
  bool ReadTrapped(bool& trapped);
  bool ReadScreenReg(bool& screenReg);
  bool ReadSmartID(std::string& id);
  bool ReadNrInksOriginal(std::int32_t& count);
  // Not reset first: fields not reached keep the caller's values.
  bool ReadSizes(XMPSizes& sizes);
  bool ReadPageList(std::vector<XMPPageRange>& out);
  bool ReadLayers(std::vector<XMPLayer>& out);
  // True when the description is present; the location is "Untagged" when absent.
  bool ReadColorProfile(XMPColorProfile& out);
  bool ReadInks(std::vector<XMPInk>& out, bool skipOmask = false);
  bool ReadInkProperties(std::vector<XMPInkProperty>& out);
  // The version-2 list, else the version-1 list (without pages, types and counts). With raw
  // false, reference patterns are expanded into their files; a malformed pattern, or one of more
  // files than kMaxItems in all, answers false with "bad extref".
  bool ReadExtFiles(std::vector<XMPExtRef>& out, bool raw = false);
  bool ReadCADFiles(std::vector<XMPExtRef>& out);
  bool ReadUsedFiles(std::vector<XMPUsedFile>& out);
  // With raw false, embedded fonts whose font file another location's font names are dropped.
  bool ReadFonts(std::vector<XMPFont>& out, bool raw = true);
  bool ReadRepeats(std::vector<XMPRepeat>& out);
  // The screens of every container as one list, else those of the top-level list.
  bool ReadScreenList(std::vector<XMPScreen>& out);
  bool ReadTarnodes(std::vector<XMPTarnode>& out);
  bool ReadGrainfxInks(std::vector<XMPGrainfxInk>& out);
  bool ReadGrainfxDimensions(XMPGrainfxDimensions& out);

 private:
  bool Text(const char* prefix, const std::string& path, std::string& out);
  bool Real(const char* prefix, const std::string& path, double& out);
  bool Int(const char* prefix, const std::string& path, std::int32_t& out);
  bool Bool(const char* prefix, const std::string& path, bool& out);
  bool Start();
  bool Ready();  // clears the error text; "Illegal XAP" and false without metadata
  template <class F>
  bool Caught(F&& read);  // a toolkit error becomes the error text and the answer false
  bool ReadScreen(const char* schema, const std::string& item, XMPScreen& out);
  bool ReadRefList(const char* schema, std::vector<XMPExtRef>& out);

  void* meta_ = nullptr;  // the toolkit's metadata object
  std::string error_;
};
