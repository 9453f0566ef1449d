// Typed access to the document's swatches and custom colours, with the names converted between
// host Unicode strings and byte strings. The platform forms use the system code page, which on
// this platform is UTF-8: they behave as the UTF-8 forms. A host name written into a buffer of
// capacity N keeps at most N - 2 bytes of whole characters followed by two zero bytes.
#pragma once

#include <string>

#include "qxhost/ai_suites.h"

struct ZRW_AISwatchList {
  AISwatchListRef ref = nullptr;
};
struct ZRW_AISwatch {
  AISwatchRef ref = nullptr;
};

// The framework's custom-colour record. kind, values and flags carry the host's custom-colour
// structure (converted field by field, see ZRW_ToHostCustomColor).
struct ZRW_CustomColorRecord {
  ASInt32 kind = 0;
  double values[4] = {0, 0, 0, 0};
  ASUInt16 flags = 0;
  char name[256] = {};
  AICustomColorHandle handle = nullptr;
};
// The ink manager's name of the same record.
using CustomColorRecord = ZRW_CustomColorRecord;
AICustomColor ZRW_ToHostCustomColor(const ZRW_CustomColorRecord& r);

// Host name into a byte buffer (see above); false when capacity < 2.
bool ZRW_HostNameToText(const ai::UnicodeString& name, char* text, int capacity);

ZRW_AISwatchList* ZRW_GetSwatchList(ZRW_AISwatchList* out, AIDocumentHandle document);
ASInt32 ZRW_CountSwatches(const ZRW_AISwatchList* list);
AISwatchRef ZRW_GetFirstSwatch(const ZRW_AISwatchList* list);
AISwatchRef ZRW_GetNextSwatch(const ZRW_AISwatchList* list, AISwatchRef previous);
AISwatchRef ZRW_GetNthSwatch(const ZRW_AISwatchList* list, ASInt32 index);
AISwatchRef ZRW_FindSwatchByName(const ZRW_AISwatchList* list, const char* utf8Name);
AISwatchRef ZRW_FindSwatchByPlatformName(const ZRW_AISwatchList* list, const char* name);
AISwatchRef ZRW_FindSwatchByNameAndType(const ZRW_AISwatchList* list, const char* utf8Name, ASInt16 type);
AISwatchRef ZRW_FindSwatchByPlatformNameAndType(const ZRW_AISwatchList* list, const char* name, ASInt16 type);
AISwatchRef ZRW_FindSwatchByColor(const ZRW_AISwatchList* list, const AIColor* color);
AISwatchRef ZRW_InsertNthSwatch(const ZRW_AISwatchList* list, ASInt32 index);
ASErr ZRW_RemoveNthSwatch(const ZRW_AISwatchList* list, ASInt32 index);
ASErr ZRW_RemoveSwatch(const ZRW_AISwatchList* list, AISwatchRef swatch, bool deleteCustomColor);
ASErr ZRW_GetSwatchColor(const ZRW_AISwatch* swatch, AIColor* color);
ASErr ZRW_SetSwatchColor(const ZRW_AISwatch* swatch, const AIColor* color);
ASErr ZRW_GetSwatchName(const ZRW_AISwatch* swatch, char* utf8, int capacity);
ASErr ZRW_GetSwatchPlatformName(const ZRW_AISwatch* swatch, char* text, int capacity);
ASErr ZRW_SetSwatchName(const ZRW_AISwatch* swatch, const char* utf8Name);
ASErr ZRW_SetSwatchPlatformName(const ZRW_AISwatch* swatch, const char* name);

class ZRW_AICustomColorHandle {
 public:
  ZRW_AICustomColorHandle() = default;
  ZRW_AICustomColorHandle(const AICustomColor& color, const ai::UnicodeString& name);
  ZRW_AICustomColorHandle(const AICustomColor& color, const char* utf8Name);
  explicit ZRW_AICustomColorHandle(ZRW_CustomColorRecord& record);  // writes the handle into it
  explicit ZRW_AICustomColorHandle(const ai::UnicodeString& name);  // by name
  explicit ZRW_AICustomColorHandle(const char* utf8Name);
  explicit ZRW_AICustomColorHandle(ASInt32 index);
  explicit ZRW_AICustomColorHandle(AICustomColorHandle h) : h_(h) {}
  virtual ~ZRW_AICustomColorHandle() = default;  // the colour stays in the document

  AICustomColorHandle Get() const { return h_; }
  ASErr GetLastError() const { return err_; }
  ASErr GetName(char* utf8, int capacity) const;
  ASErr GetPlatformName(char* text, int capacity) const { return GetName(text, capacity); }
  ASErr SetName(const char* utf8Name);
  ASErr Delete();
  ASErr GetColor(AICustomColor* color) const;
  ASErr SetColor(const AICustomColor& color);
  ASErr ReadRecord(ZRW_CustomColorRecord& record) const;
  ASErr GetRegistrationColor();
  ASErr NewRegistrationColor(double cyan, double magenta, double yellow, double black, ASInt16 kind);
  bool IsRegistrationColor() const;
  // Creates the record's colour in the document, as the record constructor does, holding it
  // and writing it into the record (null in both on failure); the host's result.
  ASErr CreateCustomColor(ZRW_CustomColorRecord& record);
  // The document's custom colour of that name, or null.
  static AICustomColorHandle FindByName(const char* utf8Name);

 private:
  AICustomColorHandle h_ = nullptr;
  ASErr err_ = kNoErr;
};

ASErr ZRW_NewCustomColorName(char* utf8, int capacity);
ZRW_CustomColorRecord* ZRW_ReadCustomColor(ZRW_CustomColorRecord* record, AICustomColorHandle handle);
AICustomColorHandle ZRW_FindCustomColorByName(const char* name);
void ZRW_ClearCustomColorRecord(ZRW_CustomColorRecord* record);
bool ZRW_CopyCustomColorRecord(ZRW_CustomColorRecord* to, const ZRW_CustomColorRecord* from);

// The single-byte "local" code page of stored documents that want one (Latin-1 on this
// platform): UTF-8 text converted to it (characters it lacks become '?', at most capacity - 1
// bytes) and back.
std::string ZRW_Utf8ToLocalCodePage(const char* utf8, size_t capacity = 256);
std::string ZRW_LocalCodePageToUtf8(const char* local);
// The first custom colour of the document whose name, in the local code page and cut to
// cutBytes bytes, equals name; null when none.
AICustomColorHandle ZRW_FindCustomColorByLocalName(const char* name, size_t cutBytes = 63);
