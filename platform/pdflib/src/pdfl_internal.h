// Records behind the library's handles, shared by its source files.
#pragma once

#include <functional>
#include <map>
#include <new>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include "pdflib/pdfl.h"

namespace pdfl {
// Decoded bytes a stream gives as they are read, for data too large to hold whole.
class StmSource {
 public:
  virtual ~StmSource() = default;
  // Appends the next decoded bytes to out; false once the data has ended (nothing appended).
  virtual bool Pull(std::string* out) = 0;
};

// A document file's bytes read at an offset, apart from qpdf's reading position: large stream
// data is read in pieces from here instead of whole through qpdf.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  // Copies up to n bytes from offset at; fewer where the file ends.
  virtual std::size_t ReadAt(qpdf_offset_t at, char* to, std::size_t n) = 0;
};
}  // namespace pdfl

struct ASStmRec {
  std::string data;  // the bytes decoded and not yet read from pos on
  std::size_t pos = 0;
  std::unique_ptr<pdfl::StmSource> more;  // the rest of the data, or null when data holds all
};

struct ASTextRec {
  std::string utf8;
};

struct ASPathNameRec {
  std::string utf8;
};

struct ASFileSysRec {
  const char* name;
};

struct PDEObjectRec;

struct PDPageRec {
  PDDocRec* doc = nullptr;
  ASInt32 number = 0;
  QPDFObjectHandle obj;
  int refs = 1;
  PDEObjectRec* content = nullptr;  // the acquired page content
};

// The contents callers made of a document's streams (pattern cells, Type 3 glyphs, soft-mask
// groups, forms) that are still alive: a content made while the same stream's content lives
// is nested inside it, so these counts bound self-referring and mutual nesting.
struct NestedContents {
  std::map<std::pair<int, int>, int> live;  // by stream object
  std::size_t total = 0;
};

namespace pdfl {
// A file as qpdf parsed it at an opening, with what that opening found: the documents opened on
// it share it, and it is kept at their close for the next opening of the same unchanged file
// (see PDDocDropKept).
struct ParsedFile {
  std::unique_ptr<QPDF> qpdf;
  std::shared_ptr<FileBytes> file;  // the file qpdf reads (null for a document in memory)
  bool repair = false;              // the repair setting it was parsed with
  std::vector<QPDFExc> loadNotes;   // what qpdf and the library noted at the opening
  std::size_t loadWarnings = 0;     // their number
  std::size_t warningsTaken = 0;    // notes taken from qpdf since (PDDocTakeRepairNotes)
  // Kept only when the file was opened from a path without a password and had settled before
  // it was read (see Settled); it is handed over once.
  bool keepable = false;
  bool handedOver = false;
  // Objects were added to the parse after its opening (a stream made for an inline image or a
  // JPEG decoding): a parse changed so is not handed to another opening.
  bool madeObjects = false;
  // Who the file was: the device, inode, size and modification and change times its opening
  // read, and the bytes at its start and end.
  struct Identity {
    unsigned long long device = 0, inode = 0;
    long long size = -1;
    long long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    std::string head, tail;
  } identity;
  // The state its opening left a document in: its pages (every one unless walked lazily), or the
  // page count of a tree walked as its pages are asked for and its root.
  bool lazyPages = false;
  ASInt32 pageCount = 0;
  QPDFObjectHandle pageRoot;
  std::vector<QPDFObjectHandle> pages;
  // Decoded lengths of the streams read so far (the parse's objects decode the same for every
  // document opened on it).
  std::map<std::pair<int, int>, ASInt32> decodedLengths;
};
}  // namespace pdfl

struct PDDocRec {
  std::shared_ptr<pdfl::ParsedFile> parsed;  // null until opened
  std::shared_ptr<QPDF> qpdf;                // the parse's qpdf (sharing its owner)
  std::string path;                          // the file, or empty for a document in memory
  std::string memory;                        // the bytes of a document opened from memory
  std::shared_ptr<pdfl::FileBytes> file;     // the file qpdf reads, for a document opened from one
  long long headerAt = -1;                   // where its "%PDF-" header lies (-1: not looked for yet)
  bool repair = false;
  bool opened = false;  // false while waiting for its password
  bool repaired = false;
  std::set<std::string> told;  // repair notes already given
  ASInt32 flags = 0;
  std::vector<QPDFObjectHandle> pages;  // the pages found (every one unless walked lazily)
  // A long sound document's page tree is walked as its pages are asked for: the count its root
  // gives, the walk's place (the nodes entered, each with its next kid) and the nodes entered,
  // so that a tree that loops is walked once.
  bool lazyPages = false;
  ASInt32 pageCount = 0;
  std::vector<std::pair<QPDFObjectHandle, int>> pageWalk;
  std::set<QPDFObjGen> pageNodes;
  std::map<ASInt32, PDPageRec*> acquired;
  std::vector<std::function<void()>> onClose;  // run before the document goes
  std::shared_ptr<NestedContents> nested = std::make_shared<NestedContents>();
};

// The qpdf handle inside a Cos object.
inline QPDFObjectHandle& H(CosObj& o) { return *std::launder(reinterpret_cast<QPDFObjectHandle*>(o.ref)); }
inline const QPDFObjectHandle& H(const CosObj& o) {
  return *std::launder(reinterpret_cast<const QPDFObjectHandle*>(o.ref));
}

namespace pdfl {

inline CosObj Wrap(const QPDFObjectHandle& h, PDDocRec* doc) {
  CosObj o;
  H(o) = h;
  o.doc = doc;
  return o;
}
// Raises kErrBadObject unless obj has type t (streams pass as dictionaries when dictOk).
void RequireType(CosObj obj, CosType t);
// The decoded (mode 2), unfiltered (1) or raw (0) bytes of a stream, within DecodeLimit().
std::string StreamBytes(CosObj stream, ASInt32 mode);
// Samples of JPEG 2000 data (JP2 file or codestream), interleaved, within DecodeLimit().
std::string DecodeJPX(const std::string& data);
// What the main header of JPEG 2000 data says (no samples decoded).
struct JPXInfo {
  ASInt32 width = 0, height = 0, components = 0;
  std::vector<ASInt32> precision;  // of each component
  bool isSigned = false;
  std::string space;  // DeviceGray, DeviceRGB, DeviceCMYK when the data declares one
};
JPXInfo ReadJPXHeader(const std::string& data);
// Records what the library repaired or skipped in a document among qpdf's own warnings, so
// that PDDocTakeRepairNotes gives them in the order they happened. object names the object
// ("object 12 0", "content"), offset its place in the file or -1.
void Note(QPDF* q, const std::string& object, long long offset, const std::string& text);
// Notes that a stream was added to the document's parse (see ParsedFile::madeObjects).
inline void MadeObjects(PDDocRec* doc) {
  if (doc && doc->parsed) doc->parsed->madeObjects = true;
}
// The decoded lengths kept of the document's streams.
inline std::map<std::pair<int, int>, ASInt32>& DecodedLengths(PDDocRec* doc) { return doc->parsed->decodedLengths; }
// Registers the filters the library adds to qpdf's (CCITT fax); once per process.
void RegisterFilters();
// Raises the library error matching a qpdf or standard exception in flight.
[[noreturn]] void RaiseCurrent();

}  // namespace pdfl

// Every entry point runs its body through this, so qpdf's lazy errors (an object read late)
// reach the caller as library errors.
#define PDFL_TRY try {
#define PDFL_CATCH        \
  }                       \
  catch (...) {           \
    pdfl::RaiseCurrent(); \
  }
