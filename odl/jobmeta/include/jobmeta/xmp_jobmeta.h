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

// The page size and margins of the job's pages.
struct XMPSizes {
  std::string units = "mm";
  double vsize = 0, hsize = 0, margtop = 0, margbot = 0, margleft = 0, margright = 0;
  double vshrink = 1.0, hshrink = 1.0;
  bool readerSpread = false;
};

// Pages first..last and the inks they use.
struct XMPPageRange {
  std::int32_t start = 0, end = 0;
  std::vector<std::uint32_t> inks;
};

struct XMPLayer {
  std::string name;
  bool printable = false, locked = false;
};

struct XMPColorProfile {
  std::string location = "Untagged", name, description;
};

// A file the document refers to (external files, CAD files, the file it derives from).
struct XMPExtRef {
  std::string instanceID, renditionClass, type;
  std::int32_t pageNr = -1, count = -1;
};

struct XMPFont {
  std::string name, type, location, fontFile;
  bool protection = false;
};

// One step-and-repeat layout.
struct XMPRepeat {
  std::string type, name, stationName, front, back;
  std::int32_t vnr = 0, hnr = 0, frontPage = 0, backPage = 0, count = 0;
};

// One ink of the document's ink list with its screen and coverage.
struct XMPInk {
  std::string name, type, book, zrName;
  double red = 0, green = 0, blue = 0;
  std::string attribute;
  std::string printingMethod = "unknown";
  double frequency = 0, angle = 0;
  std::string dotShape;
  bool hasCoverage = false;
  double coveragePct = 0, coverageMm2 = 0;
};

struct XMPInkProperty {
  std::string name, book, type;
  std::string printingMethod = "unknown";
};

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
  bool ReadGrainfxInks(std::vector<XMPGrainfxInk>& out);
  bool ReadGrainfxDimensions(XMPGrainfxDimensions& out);
  // Page size, margins, shrinks and reader spread: true only when all ten are present; the
  // fields read before the first missing one keep their new values.
  bool ReadSizes(XMPSizes& out);
  bool ReadNrPages(std::int32_t& out);
  bool ReadTrapped(bool& out);
  bool ReadScreenReg(bool& out);
  // True when the first range has a start, whatever the number of ranges read.
  bool ReadPageList(std::vector<XMPPageRange>& out);
  bool ReadLayers(std::vector<XMPLayer>& out);
  // True exactly when the description is present.
  bool ReadColorProfile(XMPColorProfile& out);
  bool ReadCADFiles(std::vector<XMPExtRef>& out);
  // The current external-file list, or the first-generation list when there is none. Numbered
  // reference patterns are returned as stored.
  bool ReadExtFiles(std::vector<XMPExtRef>& out);
  // With raw false, embedded fonts that duplicate a font of another location are left out.
  bool ReadFonts(std::vector<XMPFont>& out, bool raw = true);
  bool ReadRepeats(std::vector<XMPRepeat>& out);
  // True when the ink list exists, whatever the number of inks read; an ink marked omask has
  // the attribute "omask" and is left out with skipOmask.
  bool ReadInks(std::vector<XMPInk>& out, bool skipOmask = false);
  // True when the ink-property list exists.
  bool ReadInkProperties(std::vector<XMPInkProperty>& out);
  // The PDF-native version.
  bool GetVersion(std::int32_t& version);

 private:
  bool Text(const char* prefix, const std::string& path, std::string& out);
  bool Real(const char* prefix, const std::string& path, double& out);
  bool Int(const char* prefix, const std::string& path, std::int32_t& out);
  bool Bool(const char* prefix, const std::string& path, bool& out);
  bool Start();
  bool Ready();
  bool RefList(const char* prefix, std::vector<XMPExtRef>& out);

  void* meta_ = nullptr;  // the toolkit's metadata object
  std::string error_;
};
