// The PDF library as the document-information readers use it: the library's operations come
// through the call layer (pdflib_calls.h, each throws WPDFLibException with the library's code),
// and every step of a reader runs inside a frame that turns an error into its code and the
// library's text for it. Also the readers that take library objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdfinfo.h"
#include "pdflib/pdflib_calls.h"
#include "pdflib/pdinks.h"

namespace pdfinfo {

// Operations the call layer has no wrapper for, wrapped the same way.
inline ASText PageLabelPrefix(PDPageLabel label) {
  return wpdf::Call([&] { return ::PDPageLabelGetPrefix(label); });
}
inline bool EnumPageInks(PDPage page, PDPageInkCallback proc, void* context, bool includeSpots) {
  return wpdf::Call([&] { return ::PDPageEnumInks(page, proc, context, includeSpots); });
}
inline CosObj DocTrailer(CosDoc doc) {
  return wpdf::Call([&] { return ::CosDocGetTrailer(doc); });
}

// Runs fn inside a frame: 0 when it returned, else the library's error code (anything else it
// threw becomes a malformed-object error, an allocation failure the memory error).
template <class Fn>
ASInt32 Frame(Fn&& fn) {
  try {
    fn();
    return 0;
  } catch (const WPDFLibException& e) {
    return e.Code();
  } catch (const pdfl::Error& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return pdfl::ErrorCode(pdfl::kSysGeneral, pdfl::kErrNoMemory);
  } catch (...) {
    return pdfl::ErrorCode(pdfl::kSysCos, pdfl::kErrBadObject);
  }
}

// The library's text for a code, at most 1023 characters.
std::string ErrorText(ASInt32 code);
// Raises a malformed-object error the way the library does.
[[noreturn]] void RaiseBadObject();

// Copies a text into a field of size bytes, cut and terminated.
void CopyField(char* field, std::size_t size, const char* text);
template <std::size_t N>
void CopyField(char (&field)[N], const char* text) {
  CopyField(field, N, text);
}
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  CopyField(field, N, text.c_str());
}

// Object helpers over the call layer (each may raise).
bool IsType(CosObj obj, CosType type);
bool IsName(CosObj obj, const char* name);
bool IsNumber(CosObj obj);
// The text of a name or a string ("" for anything else).
std::string NameOrString(CosObj obj);
// The decoded data of a stream: exactly `want` bytes (raises when the data is shorter), or all of
// it when want is negative; never more than the library's decode limit.
std::vector<std::uint8_t> ReadStream(CosObj stream, std::int64_t want);

// Opens a PDF (file type 19 only) with repair allowed and no password callback; null on
// failure, with *needsPassword 1 when the library asked for a password.
PDDoc OpenDocument(const char* path, int* needsPassword);
void CloseDocument(PDDoc doc);

// 1 on success, 0 when a library error stopped it (the current page released).
int HeaderFromPDFLIB(PDDoc doc, PDFINFO_DocInfo* info, bool withGeometryTable, bool withPageNumbers, bool withInks,
                     bool withPageInks);
// The same information without the walk over the pages: the page count, the first page's
// geometry and user unit, the page numbers, and the inks of the output intent alone (none
// without one); no page-geometry or page-ink table. Its cost does not grow with the pages.
int HeaderOfDocument(PDDoc doc, PDFINFO_DocInfo* info);
bool ReadOutputIntents(PDDoc doc, PDFINFO_DocInfo* info);
void ClassifyProducer(PDDoc doc, PDFINFO_DocInfo* info, bool fromJobMetadata);
// The page numbers from the page labels in the simple way (each range from its start number).
void NumberPagesSimply(PDDoc doc, PDFINFO_DocInfo* info);

// Enumeration context of the page colorants.
struct CollectContext {
  std::int32_t page = 0;
  bool used[64] = {};
  PDFINFO_DocInfo* info = nullptr;
};
bool CollectColorant(const PDPageInkRec* colorant, void* context);

void ReadDocumentSettings(PDFINFO_DocInfo* info, CosObj settings);
bool CopySettingValue(CosObj key, CosObj value, void* list);
void ReadInkDatabase(PDFINFO_DocInfo* info, CosObj idb);
int ReadPreviewImage(CosObj image, PDFINFO_Preview* preview);
int ReadThumbnailImage(CosObj image, PDFINFO_Thumbnail* thumbnail);
void CountPageAnnotations(PDDoc doc, std::int32_t pageIndex, std::int32_t* count);

// Milliseconds of processor time since start (the timings).
std::int32_t ElapsedMs(std::int64_t startClock);
std::int64_t ClockNow();

}  // namespace pdfinfo

// The names the placed-PDF support gives these readers.
inline PDDoc PDFINFO_OpenDocument(const char* path, int* needsPassword) {
  return pdfinfo::OpenDocument(path, needsPassword);
}
inline int PDFINFO_HeaderFromPDFLIB(PDDoc doc, PDFINFO_DocInfo* info, bool g, bool n, bool i, bool pi) {
  return pdfinfo::HeaderFromPDFLIB(doc, info, g, n, i, pi);
}
inline bool PDFINFO_ReadOutputIntents(PDDoc doc, PDFINFO_DocInfo* info) {
  return pdfinfo::ReadOutputIntents(doc, info);
}
inline void PDFINFO_ClassifyProducer(PDDoc doc, PDFINFO_DocInfo* info, bool fromJobMetadata) {
  pdfinfo::ClassifyProducer(doc, info, fromJobMetadata);
}
inline bool PDFINFO_CollectColorant(const PDPageInkRec* colorant, void* context) {
  return pdfinfo::CollectColorant(colorant, context);
}
inline void PDFINFO_ReadDocumentSettings(PDFINFO_DocInfo* info, CosObj settings) {
  pdfinfo::ReadDocumentSettings(info, settings);
}
inline bool PDFINFO_CopySettingValue(CosObj key, CosObj value, void* list) {
  return pdfinfo::CopySettingValue(key, value, list);
}
inline void PDFINFO_ReadInkDatabase(PDFINFO_DocInfo* info, CosObj idb) { pdfinfo::ReadInkDatabase(info, idb); }
inline int PDFINFO_ReadPreviewImage(CosObj image, PDFINFO_Preview* preview) {
  return pdfinfo::ReadPreviewImage(image, preview);
}
inline int PDFINFO_ReadThumbnailImage(CosObj image, PDFINFO_Thumbnail* thumbnail) {
  return pdfinfo::ReadThumbnailImage(image, thumbnail);
}
inline void PDFINFO_CountPageAnnotations(PDDoc doc, std::int32_t pageIndex, std::int32_t* count) {
  pdfinfo::CountPageAnnotations(doc, pageIndex, count);
}
