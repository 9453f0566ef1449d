// The exporter's suites: "QD ODLPAI Notifier Suite", through which other plug-ins take part in
// every export with document, art and XMP block handlers, the handler message the exporter hands
// them, and the dictionary interface they annotate the exported objects with.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qxhost/ai_support.h"
#include "qxhost/ai_types.h"
#include "vuro/vuro.h"

class ODLPAI_DICT_Suite;
class ODLPAI_XMP_Suite;
class ODLPAI_XMPUtils_Suite;
class ODLPAI_DictHolder;

// The message every handler gets; other plug-ins read it, so its layout is fixed.
struct ODLPAI_HandlerMessage {
  int32_t size;                      // 0: 112
  int32_t reserved4;                 // 4
  const char* copyLinkedDest;        // 8: the NormPDF destination folder, NormPDF mode only
  int32_t jobFlags;                  // 16: 4 a blend was annotated in this job
  int32_t objectFlags;               // 20: 1 barcode, 4 blend, 8 foreign art, 16 read by the walk
  ODLPAI_XMPUtils_Suite* xmpUtils;   // 24: during the job
  ODLPAI_XMP_Suite* xmp;             // 32: during the XMP phase
  AIArtHandle art;                   // 40: none for document handlers
  ODLPAI_DictHolder* objectDict;     // 48
  ODLPAI_DictHolder* groupDict;      // 56: art exported as a group only
  ODLPAI_DICT_Suite* dictSuite;      // 64
  AIArtHandle originalArt;           // 72: the art the exported object stands for
  ODLPAI_DictHolder* extraDict;      // 80
  int32_t walkFlag;                  // 88
  int32_t reserved92;                // 92
  ODLPAI_DictHolder* pieceInfoDict;  // 96: during the XMP phase
  ODLPAI_DictHolder* documentDict;   // 104: during the document handlers
};
static_assert(sizeof(ODLPAI_HandlerMessage) == 112, "the handler message is 112 bytes");

// A new message: its size set, every other field zero.
ODLPAI_HandlerMessage ODLPAI_NewHandlerMessage();

typedef void (*ODLPAI_ArtHandler)(void* userData, ODLPAI_HandlerMessage* message);
typedef void (*ODLPAI_XMPBlockHandler)(void* userData, ODLPAI_HandlerMessage* message);
typedef void (*ODLPAI_DocumentHandler)(void* userData, ODLPAI_HandlerMessage* message, int32_t number);

// "QD ODLPAI Notifier Suite" version 2 (internal version 1); "QD NDL Notifier Suite" 2 of the
// other exporter has the same procedures in the same order.
constexpr const char* kODLPAINotifierSuite = "QD ODLPAI Notifier Suite";
constexpr int32_t kODLPAINotifierSuiteVersion = 2;
constexpr const char* kNDLNotifierSuite = "QD NDL Notifier Suite";
constexpr int32_t kNDLNotifierSuiteVersion = 2;
struct ODLPAINotifierSuite {
  int32_t (*AddArtHandler)(ODLPAI_ArtHandler handler, void* userData, int32_t priority, AIDictKey key,
                           uint32_t artTypeMask);
  int32_t (*AddXMPBlockHandler)(ODLPAI_XMPBlockHandler handler, void* userData, int32_t priority);
  void (*RemoveHandler)(int32_t number);
  int32_t (*AddExportHandler)(ODLPAI_DocumentHandler handler, void* userData, int32_t priority);
};
static_assert(sizeof(ODLPAINotifierSuite) == 32, "the suite block is four procedures");

// The process-wide registry of handlers. Handlers are called from the highest priority down,
// the latest registration first among equal priorities. A calling loop walks a copy of the
// order, so a handler may register or remove handlers while it is being called: one removed
// meanwhile is not called, one added meanwhile waits for the next call.
class ODLPAI_NotifierRegistry {
 public:
  explicit ODLPAI_NotifierRegistry(SPPluginRef owner) : owner_(owner) {}

  int32_t AddArtHandler(ODLPAI_ArtHandler handler, void* userData, int32_t priority, AIDictKey key, uint32_t mask);
  int32_t AddXMPBlockHandler(ODLPAI_XMPBlockHandler handler, void* userData, int32_t priority);
  int32_t AddExportHandler(ODLPAI_DocumentHandler handler, void* userData, int32_t priority);
  void RemoveHandler(int32_t number);

  void CallArtHandlers(ODLPAI_HandlerMessage* message);
  void CallXMPBlockHandlers(ODLPAI_HandlerMessage* message);
  void CallDocumentHandlers(ODLPAI_HandlerMessage* message, int32_t number);

  // Allocates the suite block and adds it to the host's suites; 0 or the host's error.
  int32_t Publish();
  bool Published() const { return suiteRef_ != nullptr || block_ != nullptr; }
  uint32_t ArtTypeUnion() const { return artTypes_; }

 private:
  struct Record {
    void* proc = nullptr;
    void* userData = nullptr;
    int32_t priority = 0;
    AIDictKey key = nullptr;
    uint32_t mask = 0;
  };
  using Order = std::multimap<int32_t, int32_t>;  // priority -> registration number
  int32_t Add(std::map<int32_t, Record>& records, Order& order, const Record& record, int slot);
  const ODLPAINotifierSuite* Outside();
  // The registrations of one kind, highest priority first and the latest first among equals.
  static std::vector<int32_t> CallOrder(const Order& order);

  SPPluginRef owner_;
  ODLPAINotifierSuite* block_ = nullptr;
  SPSuiteRef suiteRef_ = nullptr;
  const ODLPAINotifierSuite* outside_ = nullptr;
  int32_t last_ = 0;
  std::map<int32_t, Record> art_, xmp_, document_;
  Order artOrder_, xmpOrder_, documentOrder_;
  uint32_t artTypes_ = 0;
  std::map<int32_t, int32_t> outsideNumbers_;
};

// The registry's factory, called once when the kernel plug-in publishes its suites: makes the
// registry, publishes the suite and makes the registry the process-wide one (also when the host
// gives no block: the registry then stays empty).
ODLPAI_NotifierRegistry* ODLPAI_NewNotifierRegistry(SPPluginRef owner);
// The process-wide registry, none before the suites are published.
ODLPAI_NotifierRegistry* ODLPAI_GetNotifierRegistry();
// Ends the process-wide registry (the host's suite block stays, as blocks do).
void ODLPAI_DeleteNotifierRegistry();

// A graphics-stream container ("Dict" or "Array", made on first use) with the holders of its
// child containers. The holder that made the top container owns it until TakeContainer.
class ODLPAI_DictHolder {
 public:
  ODLPAI_DictHolder() = default;
  ODLPAI_DictHolder(const ODLPAI_DictHolder&) = delete;
  ODLPAI_DictHolder& operator=(const ODLPAI_DictHolder&) = delete;
  ~ODLPAI_DictHolder();

  VURO_Object* Container() const { return container_; }
  // Hands the top container over (to the object or document it annotates); none when none made.
  VURO_Object* TakeContainer();
  // The container, made of the kind asked (array or dictionary) when missing; none when the
  // holder has one of the other kind.
  VURO_Object* Ensure(bool array);
  // The child holder of the container at the index or under the key, made when missing.
  ODLPAI_DictHolder* Child(bool inArray, int32_t index, const char* key, bool childArray);

 private:
  VURO_Object* container_ = nullptr;
  bool owned_ = true;
  std::vector<std::unique_ptr<ODLPAI_DictHolder>> children_;
};

// The dictionary interface handlers annotate objects with; setters and getters answer true on
// success, getters leave the output untouched on a missing entry or another kind.
class ODLPAI_DICT_Suite {
 public:
  virtual ~ODLPAI_DICT_Suite() = default;
  virtual ODLPAI_DictHolder* GetDictAt(ODLPAI_DictHolder* h, int32_t index) = 0;
  virtual ODLPAI_DictHolder* GetDict(ODLPAI_DictHolder* h, const char* key) = 0;
  virtual bool SetStringAt(ODLPAI_DictHolder* h, int32_t index, const char* value) = 0;
  virtual bool SetString(ODLPAI_DictHolder* h, const char* key, const char* value) = 0;
  virtual bool SetBoolAt(ODLPAI_DictHolder* h, int32_t index, uint8_t value) = 0;
  virtual bool SetBool(ODLPAI_DictHolder* h, const char* key, uint8_t value) = 0;
  virtual bool SetRealAt(ODLPAI_DictHolder* h, int32_t index, double value) = 0;
  virtual bool SetReal(ODLPAI_DictHolder* h, const char* key, double value) = 0;
  virtual bool SetIntegerAt(ODLPAI_DictHolder* h, int32_t index, int32_t value) = 0;
  virtual bool SetInteger(ODLPAI_DictHolder* h, const char* key, int32_t value) = 0;
  virtual bool SetPointerAt(ODLPAI_DictHolder* h, int32_t index, void* value) = 0;
  virtual bool SetPointer(ODLPAI_DictHolder* h, const char* key, void* value) = 0;
  virtual ODLPAI_DictHolder* GetArrayAt(ODLPAI_DictHolder* h, int32_t index) = 0;
  virtual ODLPAI_DictHolder* GetArray(ODLPAI_DictHolder* h, const char* key) = 0;
  virtual bool GetStringAt(ODLPAI_DictHolder* h, int32_t index, ai::UnicodeString& value) = 0;
  virtual bool GetString(ODLPAI_DictHolder* h, const char* key, ai::UnicodeString& value) = 0;
  virtual bool GetBoolAt(ODLPAI_DictHolder* h, int32_t index, uint8_t* value) = 0;
  virtual bool GetBool(ODLPAI_DictHolder* h, const char* key, uint8_t* value) = 0;
  virtual bool GetRealAt(ODLPAI_DictHolder* h, int32_t index, double* value) = 0;
  virtual bool GetReal(ODLPAI_DictHolder* h, const char* key, double* value) = 0;
  virtual bool GetIntegerAt(ODLPAI_DictHolder* h, int32_t index, int32_t* value) = 0;
  virtual bool GetInteger(ODLPAI_DictHolder* h, const char* key, int32_t* value) = 0;
  virtual bool GetPointerAt(ODLPAI_DictHolder* h, int32_t index, void** value) = 0;
  virtual bool GetPointer(ODLPAI_DictHolder* h, const char* key, void** value) = 0;
};

// The single dictionary interface of the process, made on first use.
ODLPAI_DICT_Suite* ODLPAI_GetDictSuite();

// The XMP interface on the job's XMP packet, handed to the XMP block handlers. Every operation
// answers false when the XMP toolkit reports an error, whose message is then the last error text.
class ODLPAI_XMP_Suite {
 public:
  virtual ~ODLPAI_XMP_Suite() = default;
  virtual bool IsAvailable() = 0;
  // The prefix in force for the namespace, with its colon, is copied into prefix, which must
  // hold it.
  virtual bool RegisterNamespace(const char* namespaceURI, const char* suggestedPrefix, char* prefix) = 0;
  virtual bool DeleteProperty(const char* schemaNS, const char* propName) = 0;
  virtual bool SetProperty(const char* schemaNS, const char* propName, const char* value, uint32_t options) = 0;
  // True when the property exists. With *size above 0 at most *size - 1 bytes are copied (never
  // cutting a UTF-8 sequence) and terminated, and *size becomes the copied length plus one; with
  // *size of 0 or less nothing is copied and *size becomes the text's length plus one.
  virtual bool GetProperty(const char* schemaNS, const char* propName, char* value, int32_t* size,
                           uint32_t* options) = 0;
  virtual bool SetProperty_Float(const char* schemaNS, const char* propName, double value, uint32_t options) = 0;
  virtual bool SetProperty_Int(const char* schemaNS, const char* propName, int32_t value, uint32_t options) = 0;
  virtual bool SetProperty_Bool(const char* schemaNS, const char* propName, bool value, uint32_t options) = 0;
  // The path of an array item: index from 1, or -1 for the last item.
  virtual bool ComposeArrayItemPath(const char* schemaNS, const char* arrayName, int32_t index,
                                    ai::UnicodeString& path) = 0;
};

// The XMP interface over the XMP toolkit: the packet parsed at construction, serialised back
// without packet wrapper and without padding for the exporter.
class ODLPAI_XMP_SuiteImp : public ODLPAI_XMP_Suite {
 public:
  explicit ODLPAI_XMP_SuiteImp(const std::string& packet);
  ~ODLPAI_XMP_SuiteImp() override;
  ODLPAI_XMP_SuiteImp(const ODLPAI_XMP_SuiteImp&) = delete;
  ODLPAI_XMP_SuiteImp& operator=(const ODLPAI_XMP_SuiteImp&) = delete;

  bool IsAvailable() override { return true; }
  bool RegisterNamespace(const char* namespaceURI, const char* suggestedPrefix, char* prefix) override;
  bool DeleteProperty(const char* schemaNS, const char* propName) override;
  bool SetProperty(const char* schemaNS, const char* propName, const char* value, uint32_t options) override;
  bool GetProperty(const char* schemaNS, const char* propName, char* value, int32_t* size, uint32_t* options) override;
  bool SetProperty_Float(const char* schemaNS, const char* propName, double value, uint32_t options) override;
  bool SetProperty_Int(const char* schemaNS, const char* propName, int32_t value, uint32_t options) override;
  bool SetProperty_Bool(const char* schemaNS, const char* propName, bool value, uint32_t options) override;
  bool ComposeArrayItemPath(const char* schemaNS, const char* arrayName, int32_t index,
                            ai::UnicodeString& path) override;

  // The packet without wrapper and padding (empty on a toolkit error); owned by the interface
  // until its next serialisation.
  const std::string& Serialize();
  const std::string& LastError() const { return error_; }

 private:
  bool Failed();
  void* meta_ = nullptr;  // the toolkit's metadata object
  std::string error_, serialized_;
};

// The utility interface of a job: the export's path mapping of linked files and its page
// rectangle.
class ODLPAI_XMPUtils_Suite {
 public:
  virtual ~ODLPAI_XMPUtils_Suite() = default;
  // The path under which the export refers to the linked file, copied into buffer (at most size
  // bytes, terminated).
  virtual bool MapLinkPath(const char* path, char* buffer, int32_t size) = 0;
  // The export's page rectangle (left, top, right, bottom).
  virtual void GetPageRect(AIRealRect* rect) = 0;
  // The same for the copy of the linked file in the destination folder.
  virtual bool MapCopiedLinkPath(const char* path, char* buffer, int32_t size) = 0;
};

class ODLP_TAI;
// A link-remapping pipe maps a linked file's path to the path the export refers to (copy false)
// or to its copy in the destination folder (copy true).
using ODLPAI_LinkMapper = bool (*)(void* pipe, const char* path, bool copy, char* buffer, int32_t size);

class ODLPAI_XMPUtils_SuiteImp : public ODLPAI_XMPUtils_Suite {
 public:
  // Without a pipe the paths are their own mapping.
  ODLPAI_XMPUtils_SuiteImp(ODLP_TAI* exporter, void* pipe, ODLPAI_LinkMapper mapper)
      : exporter_(exporter), pipe_(pipe), mapper_(mapper) {}
  bool MapLinkPath(const char* path, char* buffer, int32_t size) override;
  void GetPageRect(AIRealRect* rect) override;
  bool MapCopiedLinkPath(const char* path, char* buffer, int32_t size) override;

 private:
  bool Map(const char* path, bool copy, char* buffer, int32_t size);
  ODLP_TAI* exporter_;
  void* pipe_;
  ODLPAI_LinkMapper mapper_;
};
