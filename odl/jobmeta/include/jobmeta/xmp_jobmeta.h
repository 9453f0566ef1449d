// The job-metadata object: one XMP packet in the system's own schemas, parsed with the XMP
// toolkit, and readers that copy its records into plain structures. Readers answer false when
// the object holds no metadata or a required property is missing; the toolkit's message is
// kept as the object's error text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The namespace base of the system's own schemas; every schema's URI is this base followed by
// its path (for example "grinfo/1.0/").
extern const char* const XMPJobMeta_NamespaceBase;

// The URI of one of the system's schemas by its prefix ("zrGr", "zrInk", ...), empty when the
// prefix is not one of them.
std::string XMPJobMeta_NamespaceURI(const std::string& prefix);

// The second spelling of the tarnode list, in which the host document exporter lists the
// barcodes of its job: the array "barcodes" in the namespace base followed by
// "barcodelist/1.0/", its items' fields in the base followed by "barcode/1.0/". The tarnode
// reader reads both spellings as one list.
inline constexpr const char* kXMPBarcodeListPath = "barcodelist/1.0/";
inline constexpr const char* kXMPBarcodeItemPath = "barcode/1.0/";
inline constexpr const char* kXMPBarcodeListArray = "barcodes";

// An error of the XMP toolkit: its code (exempi's error codes) and one text per code. It is
// deliberately not derived from std::exception: an operation that catches only standard
// exceptions lets it through, and each operation says whether it catches it.
class XMP_Error {
 public:
  explicit XMP_Error(std::int32_t id);
  XMP_Error(std::int32_t id, std::string message) : id_(id), message_(std::move(message)) {}
  std::int32_t GetID() const { return id_; }
  const char* GetErrMsg() const { return message_.c_str(); }
  const char* what() const { return message_.c_str(); }

 private:
  std::int32_t id_;
  std::string message_;
};

// The name the image modules catch.
using XMPJobMeta_Error = XMP_Error;

// The number text of the packets: 'digits' significant digits, rounded, never an exponent; a
// point always follows an integer ("2."), a leading zero is dropped (".5"), a value too small to
// show a digit is "0." and one with more than 'digits' digits before the point is 'digits'
// nines. 'out' holds at least 2 * digits + 3 characters.
void XMPFormatReal(double value, std::int32_t digits, char* out);
std::string XMPFormatReal(double value, std::int32_t digits = 10);

// One namespace of the job ticket: the system's schemas (below the namespace base) and the
// standard ones, in the order they are registered.
struct XMPJobMeta_Namespace {
  const char* prefix;
  std::string uri;
};
const std::vector<XMPJobMeta_Namespace>& XMPJobMeta_Namespaces();

// Identity, derivation, job and document records. Texts are UTF-8 as the toolkit gives them.
struct XMPJobRef {
  std::string name, id, url, description, orderId, subOrderId;
};

struct XMPProduct {
  std::string id, prodName, prodId, prodDescription, partId, prodPartName, prodPartId;
};

struct XMPBasic {
  std::string baseURL, createDate, modifyDate, metadataDate, creatorTool, description;
};

struct XMPComments {
  std::string comments, modifyDate, modifier, version;
};

// A file the job refers to: an external file, a CAD file or the document this one derives from
// (these use only the instance id and the rendition class). Equal when the instance id and the
// page agree.
struct XMPExtRef {
  std::string instanceID, renditionClass;
  std::int32_t pageNr = -1;
  std::string type;
  std::int32_t count = -1;
  bool operator==(const XMPExtRef& o) const { return instanceID == o.instanceID && pageNr == o.pageNr; }
};

// Graphics-information records.
struct XMPSizes {
  std::string units = "mm";
  double vsize = 0, hsize = 0, margtop = 0, margbot = 0, margleft = 0, margright = 0;
  double vshrink = 1.0, hshrink = 1.0;
  bool readerSpread = false;
};

struct XMPPageSizeRange {
  std::int32_t start = 0, end = 0;
  double vsize = 0, hsize = 0, margtop = 0, margbot = 0, margleft = 0, margright = 0;
  std::string units = "mm";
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

// Ink records. Inks are equal when their names, kinds, books, attributes and printing methods
// agree: the colour values do not count, so one ink listed twice with other values is found.
struct XMPInkBase {
  std::string name, type, book, zrName;
  double red = 0, green = 0, blue = 0;
  std::string attribute;  // "omask" for inks the packet marks so
  std::string printingMethod = "unknown";
  bool operator==(const XMPInkBase& o) const {
    return name == o.name && type == o.type && book == o.book && zrName == o.zrName && attribute == o.attribute &&
           printingMethod == o.printingMethod;
  }
};

// One ink of the document, with its screen and coverage (the coverage does not count for
// equality).
struct XMPInk : XMPInkBase {
  double frequency = 0, angle = 0;
  std::string dotShape;
  bool hasCoverage = false;
  double coveragePct = 0, coverageMm2 = 0;
  bool operator==(const XMPInk& o) const {
    return static_cast<const XMPInkBase&>(*this) == o && frequency == o.frequency && angle == o.angle &&
           dotShape == o.dotShape;
  }
};

// One ink of screened output.
struct XMPGrainfxInk : XMPInkBase {
  double opacity = 0;
  std::string inknrsoriginal;
};

struct XMPInkProperty {
  std::string name, book, type, printingMethod = "unknown";
  bool operator==(const XMPInkProperty&) const = default;
};

// File, font and CAD records.
struct XMPFont {
  std::string name, type;
  bool protection = false;
  std::string location, fontFile;
  bool operator==(const XMPFont& o) const {
    return name == o.name && type == o.type && location == o.location && protection == o.protection &&
           fontFile == o.fontFile;
  }
  // Name, kind, location, protection (unprotected first), font file.
  bool operator<(const XMPFont& o) const;
};

struct XMPCADRegistration {
  std::string instanceID, renditionClass, stationName;
  std::int32_t orientation = 0;
  double orgX = 0, orgY = 0;
  bool operator==(const XMPCADRegistration&) const = default;
};

// An input document of screened output.
struct XMPUsedFile {
  std::string instanceID, renditionClass;
  std::int32_t pageNr = 1;
  bool operator==(const XMPUsedFile&) const = default;
  bool operator<(const XMPUsedFile& o) const;
};

struct XMPGrainfxRef {
  std::string instanceID, renditionClass;
};

// A machine-readable mark of the artwork (a barcode). The bar-width reduction and device
// compensation count for equality only when present; the magnification when specified, else
// the narrow width and the ratio.
struct XMPTarnode {
  std::string type, symbolType, code, code2;
  double resolution = 0, barWidthReduction = 0;
  bool hasBarWidthReduction = false, hasDeviceCompensation = false;
  double deviceCompensation = 0;
  bool magnificationSpecified = true;
  double magnification = 1.0, narrow = 1.0, ratio = 1.0;
  bool operator==(const XMPTarnode& o) const;
};

// One screen of screened output: its dot-gain curve names and, when screened, its screening.
// The dot name counts (for equality and order) only when both screens name a dot other than
// their dot shape.
struct XMPScreen {
  std::string singlepressDGC, autoplateDGCreq, autoplateDGCLW, autoplateDGCCT, autopressDGCreq, autopressDGCLW,
      autopressDGCCT, totalDGCCT, totalDGCLW, gamma, usedrefs;
  bool screened = false;
  double frequencyreq = 0, frequency = 0, anglereq = 0, angle = 0;
  std::string dotshapereq, dotshape, dotname;
  bool operator==(const XMPScreen& o) const;
  bool operator<(const XMPScreen& o) const;  // screened first, then the screening, then the curves
};

// A dot-gain curve.
struct XMPDGC {
  std::string name;
  std::vector<double> values;
  bool operator==(const XMPDGC& o) const { return name == o.name && values == o.values; }
  bool operator<(const XMPDGC& o) const;  // name, then fewer values, then the first differing value
};

struct XMPGrainfxStructure {
  std::int32_t version = 100;
  std::string structure, type;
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

// One entry of the screened-output metadata list.
struct XMPGrainfxMetaData {
  XMPGrainfxDimensions dimdata;
  XMPGrainfxInk ink;
  std::vector<XMPScreen> screens;
  std::vector<XMPUsedFile> uRefs;
};

// Smart-name, imposition and variable-data records.
struct XMPSmartName {
  std::string name, value;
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

struct XMPPlate {
  std::string inkName, inkBook, plateId, ftPlateId;
  std::vector<std::string> versions;
};

struct XMPSurface {
  double sheetOrgX = 0, sheetOrgY = 0, sheetSizeX = 0, sheetSizeY = 0, plateOrgX = 0, plateOrgY = 0, plateSizeX = 0,
         plateSizeY = 0;
  std::string signature, sheet, side;
  std::vector<XMPPlate> plates;
};

struct XMPDataSource {
  std::string instanceID, revisionNumber, name;
};

struct XMPCopyElement {
  std::int32_t dynDatNr = -1;
  std::string id, copyElementType, locale, panels, linkedState, body;
};

struct XMPDynTarnode {
  std::int32_t dynDatNr = -1;
  std::string id, panels, type, symbolType, code, code2;
};

struct XMPNutFacts {
  std::int32_t dynDatNr = -1;
  std::string id, locale, panels, regulatoryStandard, regulatoryBody, labelFormat, body;
};

struct XMPDynamicContent {
  std::string poa;
  std::vector<XMPDataSource> dataSources;
  std::vector<XMPCopyElement> copyElements;
  std::vector<XMPDynTarnode> dynTarnodes;
  std::vector<XMPNutFacts> nutFacts;
};

struct XMPVDPInfo {
  std::int32_t version = 0;
};

// The PDF/X identification of a document and its identity in the media-management schema.
struct XMPPDFXInfo {
  std::string producer, title, gtsPDFXVersion;
  bool trapped = false, hasTrapped = false;
};

struct XMPDocumentIdentity {
  std::string documentID, versionID, derivedFrom, renditionClass;
};

// Compresses runs of numbered image files (type "image", page 0, named prefix "_" 3 to 9 digits
// and one extension) into pattern references "files:" prefix "*" extension "#" first "-" last,
// after the references left as they are; a run of one stays a single file. Names whose prefix
// passes 511 or whose extension passes 15 characters are left as they are.
std::vector<XMPExtRef> XMPCompressExtRefs(const std::vector<XMPExtRef>& in);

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

  // Every toolkit object of the process lives in one table of counted slots guarded by one
  // lock; the lock also guards the toolkit's start and the namespace registration, which the
  // first object of the process runs. Property reads and writes take no lock: an object and its
  // copies are used by one thread at a time.
  XMPJobMeta();  // an empty toolkit object, or "Create XAP failed" as the error text
  ~XMPJobMeta();
  // A copy shares the toolkit object: what one writes the other sees.
  XMPJobMeta(const XMPJobMeta& other);
  XMPJobMeta& operator=(const XMPJobMeta& other);

  // Drops what the object held and parses the packet into a new toolkit object. False only
  // when no toolkit object could be made; a packet the toolkit cannot parse answers true with
  // the toolkit's message as the error text and leaves an empty object (its readers answer
  // false).
  bool ParseFromBuffer(const std::string& packet);
  // The whole packet with its wrapper and 'padding' bytes of padding (the flag is not used), or
  // without the wrapper; the text stays valid until the next serialisation. An object without
  // a toolkit object gives an empty text.
  const std::string& SerializeToString(bool flag = false, std::uint32_t padding = 0);
  const std::string& SerializeNoWrapper();
  const std::string& SerializeWithoutWrapper() { return SerializeNoWrapper(); }  // alias of SerializeNoWrapper
  // Sets a simple property to the value with 10 significant digits. False with "Illegal XAP"
  // without a toolkit object; a toolkit error reaches the caller as XMP_Error.
  bool SetRealProperty(const std::string& ns, const std::string& path, double value);
  // One line per node of the metadata ("<namespace> <path> = "<value>", 0x<options>"), to the
  // standard output or to 'line'. A toolkit error reaches the caller as XMP_Error.
  void Dump();
  void Dump(void (*line)(const char* text));

  const std::string& GetErrorText() const { return error_; }
  const std::string& ErrorText() const { return error_; }  // alias of GetErrorText
  // Whether the object holds metadata: a toolkit object that is not the empty one a failed
  // parse left.
  bool HasMetadata() const { return meta_ != nullptr && !parseFailed_; }
  // The object's slot of the process-wide table (-1 without a toolkit object), and how many
  // objects share a slot (0 for a free one): for diagnostics and tests.
  std::int32_t Slot() const { return slot_; }
  static std::int32_t SlotHolders(std::int32_t slot);

  // The document's basic properties; true when any is present.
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
  // Not reset first: fields not reached keep the caller's values, so callers pass a fresh
  // record (units "mm", shrinks 1.0).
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
  // The first generation of the external-file list: instance ids and rendition classes only.
  bool ReadExtFilesV1(std::vector<XMPExtRef>& out);
  bool WriteExtFilesV1(const std::vector<XMPExtRef>& files);
  // Sets, or deletes when empty (unset for the trapping), pdf:Producer, pdfxid:GTS_PDFXVersion,
  // the x-default title of dc:title (other languages kept) and pdf:Trapped.
  bool WritePDFX(const XMPPDFXInfo& info);
  // Sets, or deletes when empty, the four simple identity properties of xmpMM.
  bool WriteDocumentID(const XMPDocumentIdentity& identity);
  bool ReadExtFiles(std::vector<XMPExtRef>& out, bool raw = false);
  bool ReadCADFiles(std::vector<XMPExtRef>& out);
  bool ReadUsedFiles(std::vector<XMPUsedFile>& out);
  // With raw false, embedded fonts whose font file another location's font names are dropped.
  bool ReadFonts(std::vector<XMPFont>& out, bool raw = true);
  bool ReadRepeats(std::vector<XMPRepeat>& out);
  // The screens of every container as one list, else those of the top-level list.
  bool ReadScreenList(std::vector<XMPScreen>& out);
  // The tarnode list, then the items of the exporter's barcode list that the tarnode list does
  // not hold already (a merge copies them into the tarnode list and leaves the barcode list).
  bool ReadTarnodes(std::vector<XMPTarnode>& out);

  // Writers: each replaces its properties (a list is deleted and written again in the caller's
  // order) and answers false with the toolkit's message as the error text on a toolkit error.
  // Reals are written with 10 significant digits, except the page sizes (the toolkit's "%f").
  bool WriteColorProfile(const XMPColorProfile& profile);  // "Illegal value for profile location"
  // The book and book name only with 'withBookNames'; an omask ink as "normal" with its mark.
  bool WriteInks(const std::vector<XMPInk>& inks, bool withBookNames);
  bool WriteInkProperties(const std::vector<XMPInkProperty>& properties);
  // Both generations of the list; with raw false, runs of numbered images as patterns.
  bool WriteExtFiles(const std::vector<XMPExtRef>& files, bool raw = false);
  bool WriteFonts(const std::vector<XMPFont>& fonts);  // sorted by the fonts' order
  bool WriteCADFiles(const std::vector<XMPExtRef>& files);
  // True when all six properties are present; the first absent one and those after keep the
  // caller's values.
  bool ReadCADRegistration(XMPCADRegistration& reg);
  bool WriteCADRegistration(const XMPCADRegistration& reg);
  bool WriteTarnodes(const std::vector<XMPTarnode>& tarnodes);
  bool ReadSmartID();  // whether the smart id is present
  bool WriteSmartID(const std::string& id);
  // The sides value; absent leaves the text as it was.
  bool ReadSides(std::string& sides);
  bool ReadSides();
  bool WriteSides(const std::string& sides);
  bool WriteLayers(const std::vector<XMPLayer>& layers);
  bool WritePageList(const std::vector<XMPPageRange>& ranges);
  // True when the first range has a start; the unit is not read back (it stays "mm").
  bool ReadPageSizeList(std::vector<XMPPageSizeRange>& out);
  bool WritePageSizeList(const std::vector<XMPPageSizeRange>& ranges);

  // Identity and derivation: a version of 0 deletes the property; type and RIP version are
  // written as they are; the derivation's two fields always.
  bool WriteVersion(std::int32_t version);
  bool WriteType(const std::string& type);
  bool WriteDrumvexVersion(const std::string& version);
  bool WriteDerivedFrom(const XMPExtRef& ref);
  // Block readers: true when any property of the block is present; absent fields are emptied.
  bool ReadProduct(XMPProduct& out);
  bool ReadComments(XMPComments& out);
  // Block writers, field by field: an empty text leaves the property, one blank deletes it,
  // "now" in a date field stores the call's local time, any other text is stored. The job
  // reference is written into the first item of its list (the reader reads the last one); the
  // description into the x-default item, keeping the other languages.
  bool WriteJobRef(const XMPJobRef& job);
  bool WriteProduct(const XMPProduct& product);
  bool WriteBasic(const XMPBasic& basic);
  bool WriteComments(const XMPComments& comments);
  // Graphics information; false and 0 are written, never deleted.
  bool WriteNrPages(std::int32_t count);
  bool WriteStartLogPage(std::int32_t number);
  bool WriteTrapped(bool trapped);
  bool WriteScreenReg(bool screenReg);
  bool WriteSizes(const XMPSizes& sizes);
  // The digital-job version (0 when absent; 0 is written) and the smart names.
  bool ReadDigJobVersion(std::int32_t& version);
  bool WriteDigJobVersion(std::int32_t version);
  bool ReadSmartNames(std::vector<XMPSmartName>& out);
  bool WriteSmartNames(const std::vector<XMPSmartName>& names);
  // Step-and-repeat entries (the station only for "die", the grid only for "grid") and the
  // imposition surfaces with their plates.
  bool WriteRepeats(const std::vector<XMPRepeat>& repeats);
  bool ReadSurfaces(std::vector<XMPSurface>& out);
  bool WriteSurfaces(const std::vector<XMPSurface>& surfaces);
  // The dynamic-content block: true when its POA is present (the lists are read only then); an
  // empty list is stored as no array. The variable-data version: 0 deletes it.
  bool ReadDataSources(XMPDynamicContent& out);
  bool WriteDataSources(const XMPDynamicContent& content);
  bool ReadVDPVersion(XMPVDPInfo& info);
  bool WriteVDPVersion(std::int32_t version);

  // Screened output. Except for the version, structure and original-ink-count writers, a
  // toolkit error reaches the caller as XMP_Error; a failure of the operation's own handling
  // becomes the error text.
  bool WriteGrainfxVersion(std::int32_t version);
  // False with the version 0 (the texts kept) when the version is absent.
  bool ReadGrainfxStructure(XMPGrainfxStructure& out);
  bool WriteGrainfxStructure(const XMPGrainfxStructure& structure);
  // The basic group; the separation group unless merged film; the margins when present.
  bool WriteGrainfxDimensions(const XMPGrainfxDimensions& dimensions);
  bool WriteGrainfxInks(const std::vector<XMPGrainfxInk>& inks, bool withBookNames);
  // The screens of each container, of one container (from 1), written as one container or as
  // one per list.
  bool ReadScreens(std::vector<std::vector<XMPScreen>>& out);
  bool ReadScreensAt(std::int32_t container, std::vector<XMPScreen>& out);
  bool WriteScreens(const std::vector<XMPScreen>& screens);
  bool WriteScreenList(const std::vector<std::vector<XMPScreen>>& containers);
  // Dot-gain curves; the values text is "%f " per number, read two numbers at a time.
  bool ReadDGCs(std::vector<XMPDGC>& out);
  bool WriteDGCs(const std::vector<XMPDGC>& curves);
  bool WriteUsedFiles(const std::vector<XMPUsedFile>& files);
  bool WriteNrInksOriginal(std::int32_t count);
  // References: read with the used-file field names, written with their own.
  bool ReadGrainfxRefs(std::vector<XMPGrainfxRef>& out);
  bool WriteGrainfxRefs(const std::vector<XMPGrainfxRef>& refs);
  // Screens and used files that would write no field are left out, the others numbered on.
  bool WriteGrainfxMetadataList(const std::vector<XMPGrainfxMetaData>& entries);

  // Merges: the current list is read, the incoming entries it lacks are appended in their
  // order, and the list is written back when it changed (inks then without coverage). A list
  // already present answers true; one that cannot be read answers false and is left as it is.
  // External and CAD files already listed (same instance id and page) add their counts.
  bool MergeInks(const std::vector<XMPInk>& inks, bool withBookNames);
  bool MergeExtFiles(const std::vector<XMPExtRef>& files);
  bool MergeFonts(const std::vector<XMPFont>& fonts);
  bool MergeCADFiles(const std::vector<XMPExtRef>& files);
  bool MergeTarnodes(const std::vector<XMPTarnode>& tarnodes);
  bool MergeLayers(const std::vector<XMPLayer>& layers);  // by name
  // All six lists of another packet; false, merging nothing, when the packet cannot be read.
  bool MergeFromPacket(const std::string& packet, bool withBookNames);
  // Copies the source's properties of schemas the system does not write itself (not the
  // system's, XMP basic, media-management or job-ticket ones, nor dc:description, dc:format,
  // pdf:Producer, pdf:Version and pdf:Trapped) where this object has none; true when any was
  // found. A toolkit error reaches the caller as XMP_Error.
  bool CopyForeignProperties(XMPJobMeta& source);
  // Combines the screened-output tickets of several films: the first packet that holds a whole
  // ticket is the base; the inks, screens and curves of the later ones are appended; mode 0
  // numbers their inks into the first page range ("Composite"), mode 1 appends their first
  // page range after the base's ("Separated"). Always true.
  bool MergeGrainfxPackets(const std::vector<std::string>& packets, std::int32_t mode, bool inkFlag);
  bool ReadGrainfxInks(std::vector<XMPGrainfxInk>& out);
  bool ReadGrainfxDimensions(XMPGrainfxDimensions& out);

 private:
  bool Text(const char* prefix, const std::string& path, std::string& out);
  bool Real(const char* prefix, const std::string& path, double& out);
  bool Int(const char* prefix, const std::string& path, std::int32_t& out);
  bool Bool(const char* prefix, const std::string& path, bool& out);
  // Writing: a toolkit error leaves these as XMP_Error.
  void SetText(const char* ns, const std::string& path, const std::string& value, std::uint32_t bits = 0);
  void SetBool(const char* ns, const std::string& path, bool value);
  void SetInt(const char* ns, const std::string& path, std::int32_t value);
  void SetReal(const char* ns, const std::string& path, double value);   // 10 significant digits
  void SetFloat(const char* ns, const std::string& path, double value);  // the toolkit's conversion
  void Delete(const char* ns, const std::string& path);
  // The x-default item of an alternative-language array; the other languages are kept.
  void SetDefaultText(const char* ns, const std::string& path, const std::string& value);
  void DeleteDefaultText(const char* ns, const std::string& path);
  std::uint32_t DefaultItem(const char* ns, const std::string& path);
  void BlockText(const char* ns, const std::string& path, const std::string& text, const std::string* now = nullptr);
  template <class F>
  bool Own(F&& step);  // a standard exception becomes the error text and the answer false
  void PutDimensions(const char* ns, const std::string& base, const XMPGrainfxDimensions& d);
  void PutScreen(const char* ns, const std::string& item, const XMPScreen& s, bool skipEmpty);
  struct BlockField {
    const char* ns;
    const char* path;
    std::string* field;
  };
  bool ReadBlock(const BlockField* fields, std::size_t count);
  // Deletes the property and makes it again as an empty array of the kind 'bits' names.
  void NewArray(const char* ns, const std::string& path, std::uint32_t bits);
  bool Has(const char* ns, const std::string& path);
  void CreateMeta();
  void ReleaseMeta();  // the caller holds the lock
  bool Ready();        // clears the error text; "Illegal XAP" and false without metadata
  template <class F>
  bool Caught(F&& read);  // a toolkit error becomes the error text and the answer false
  bool ReadScreen(const char* schema, const std::string& item, XMPScreen& out);
  bool ReadRefList(const char* schema, std::vector<XMPExtRef>& out);
  // The items of one spelling of the tarnode list: 'schema' the list's prefix or URI, 'field'
  // the prefix in force of its items' fields with its colon. Items equal to one of the first
  // 'known' records of 'out' are not appended again.
  void ReadTarnodeList(const char* schema, const char* array, const std::string& field, std::vector<XMPTarnode>& out,
                       std::size_t known);

  std::int32_t slot_ = -1;  // slot of the process-wide table, -1 without a toolkit object
  void* meta_ = nullptr;    // the toolkit's metadata object held in that slot
  std::string error_;       // the message of the last failure, empty after a success
  std::string packet_;      // the last serialisation
  bool parseFailed_ = false;
};

// The expansion with the object's item limit.
inline std::vector<XMPExtRef> XMPExpandExtRefs(const std::vector<XMPExtRef>& in) {
  return XMPExpandExtRefs(in, XMPJobMeta::kMaxItems);
}
