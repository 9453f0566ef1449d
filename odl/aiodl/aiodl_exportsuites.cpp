// The exporter's suites: the notifier registry behind "QD ODLPAI Notifier Suite" and the
// dictionary interface handlers annotate the exported objects with.
#include "aiodl/aiodl_exportsuites.h"

#include <exempi/xmp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "aiodl/odlp_aiclass.h"
#include "vuro/array_baseclass.h"
#include "zrw_suites.h"

// The version list of this source, offered to the optional version registry.
#include <iobase/iob_version.h>
// Keeps the handlers to be called for exported art, XMP blocks and documents, and supplies the
// interfaces for annotating what is exported. Registrations made through the published suite land
// in one process-wide registry, which also forwards them to an outside notifier suite when there
// is one; the Call methods later run them by priority. Dictionary holders wrap VURO containers as
// a tree in which a child's container belongs to its parent's. The XMP class parses a packet on
// construction, edits it through property calls and writes it out with Serialize, leaving a text
// in error_ when the toolkit fails.
IOB_VERSION_LIST("ODLPAICLASS_AI19")
#include <iobase/iobase_version.h>

namespace {

// Owned by the functions ODLPAI_NewNotifierRegistry and ODLPAI_DeleteNotifierRegistry. The suite's
// procedures receive no object, so this is how they find the registry.
ODLPAI_NotifierRegistry* gRegistry = nullptr;

// The suite's procedures forward to the process-wide registry.
int32_t SuiteAddArtHandler(ODLPAI_ArtHandler handler, void* userData, int32_t priority, AIDictKey key, uint32_t mask) {
  // Without a registry the handler is not kept and the number returned is 0.
  return gRegistry ? gRegistry->AddArtHandler(handler, userData, priority, key, mask) : 0;
}
int32_t SuiteAddXMPBlockHandler(ODLPAI_XMPBlockHandler handler, void* userData, int32_t priority) {
  return gRegistry ? gRegistry->AddXMPBlockHandler(handler, userData, priority) : 0;
}
void SuiteRemoveHandler(int32_t number) {
  if (gRegistry) gRegistry->RemoveHandler(number);
}
int32_t SuiteAddExportHandler(ODLPAI_DocumentHandler handler, void* userData, int32_t priority) {
  return gRegistry ? gRegistry->AddExportHandler(handler, userData, priority) : 0;
}

}  // namespace

ODLPAI_HandlerMessage ODLPAI_NewHandlerMessage() {
  // The empty braces zero every field, so a caller sets just those its call concerns.
  ODLPAI_HandlerMessage message{};
  message.size = sizeof(ODLPAI_HandlerMessage);
  return message;
}

// Asked for on demand and kept once found. Until then each call tries again, so a suite published
// later is still picked up.
const ODLPAINotifierSuite* ODLPAI_NotifierRegistry::Outside() {
  if (!outside_ && sSPBasicSuite) {
    const void* suite = nullptr;
    if (sSPBasicSuite->AcquireSuite(kNDLNotifierSuite, kNDLNotifierSuiteVersion, &suite) == kNoErr && suite)
      outside_ = static_cast<const ODLPAINotifierSuite*>(suite);
  }
  return outside_;
}

// The three kinds of handler share the counter last_, so a number names one registration in one
// map and RemoveHandler needs no kind. slot chooses the outside procedure: 0 for art, 1 for XMP
// blocks, any other value for documents.
int32_t ODLPAI_NotifierRegistry::Add(std::map<int32_t, Record>& records, Order& order, const Record& record, int slot) {
  const int32_t number = ++last_;
  records[number] = record;
  // upper_bound: after every registration of equal priority.
  order.emplace_hint(order.upper_bound(record.priority), record.priority, number);
  // Done at registration time: handlers added before the outside suite could be acquired are not
  // handed over afterwards.
  if (const ODLPAINotifierSuite* outside = Outside()) {
    int32_t theirs = 0;
    switch (slot) {
      case 0:
        theirs = outside->AddArtHandler(reinterpret_cast<ODLPAI_ArtHandler>(record.proc), record.userData,
                                        record.priority, record.key, record.mask);
        break;
      case 1:
        theirs = outside->AddXMPBlockHandler(reinterpret_cast<ODLPAI_XMPBlockHandler>(record.proc), record.userData,
                                             record.priority);
        break;
      default:
        theirs = outside->AddExportHandler(reinterpret_cast<ODLPAI_DocumentHandler>(record.proc), record.userData,
                                           record.priority);
    }
    outsideNumbers_[number] = theirs;
  }
  return number;
}

int32_t ODLPAI_NotifierRegistry::AddArtHandler(ODLPAI_ArtHandler handler, void* userData, int32_t priority,
                                               AIDictKey key, uint32_t mask) {
  // RemoveHandler leaves these bits set, so artTypes_ can cover more types than the present
  // handlers ask for. It is a first filter; CallArtHandlers still tests each record's own mask.
  artTypes_ |= mask;
  return Add(art_, artOrder_, Record{reinterpret_cast<void*>(handler), userData, priority, key, mask}, 0);
}

int32_t ODLPAI_NotifierRegistry::AddXMPBlockHandler(ODLPAI_XMPBlockHandler handler, void* userData, int32_t priority) {
  return Add(xmp_, xmpOrder_, Record{reinterpret_cast<void*>(handler), userData, priority, nullptr, 0}, 1);
}

int32_t ODLPAI_NotifierRegistry::AddExportHandler(ODLPAI_DocumentHandler handler, void* userData, int32_t priority) {
  return Add(document_, documentOrder_, Record{reinterpret_cast<void*>(handler), userData, priority, nullptr, 0}, 3);
}

void ODLPAI_NotifierRegistry::RemoveHandler(int32_t number) {
  // The number does not tell the kind, so all three maps are tried; erasing an absent key does
  // nothing.
  art_.erase(number);
  document_.erase(number);
  xmp_.erase(number);
  for (Order* order : {&xmpOrder_, &documentOrder_, &artOrder_}) {
    // The order is sorted by priority, so a number has to be searched for from the start. It
    // occurs once at most, and the first match is enough.
    auto it = std::find_if(order->begin(), order->end(), [number](const auto& e) { return e.second == number; });
    if (it != order->end()) order->erase(it);
  }
  const ODLPAINotifierSuite* outside = Outside();
  if (!outside) return;
  int32_t& theirs = outsideNumbers_[number];  // 0 when none was stored
  outside->RemoveHandler(theirs);
}

// Returns a snapshot, so handlers may add or remove registrations while the caller walks it; one
// added meanwhile waits for the next round. With number 1 at priority 5, number 2 at 10 and number
// 3 at 5, the order holds 1, 3, 2 and the calls go 2, 3, 1.
std::vector<int32_t> ODLPAI_NotifierRegistry::CallOrder(const Order& order) {
  // Equal priorities are kept in registration order, so walking backwards gives the highest
  // priority first and the latest registration first among equals.
  std::vector<int32_t> numbers;
  numbers.reserve(order.size());
  for (auto it = order.rbegin(); it != order.rend(); ++it) numbers.push_back(it->second);
  return numbers;
}

void ODLPAI_NotifierRegistry::CallArtHandlers(ODLPAI_HandlerMessage* message) {
  if (!message || !message->art || !sAIArtSuite) return;
  ASInt16 type = 0;
  if (sAIArtSuite->GetArtType(message->art, &type) != kNoErr) return;
  // The type is used as a bit position in 32-bit masks, hence the range 0 to 31. Type 5 is bit
  // 0x20, so a handler with mask 0x60 is called for types 5 and 6.
  if (type < 0 || type > 31 || !(artTypes_ & (1u << type))) return;
  AIDictionaryRef dictionary = nullptr;
  // Art without a dictionary is no error: handlers registered without a key still run, and those
  // with a key are passed over.
  if (sAIArtSuite->GetDictionary(message->art, &dictionary) != kNoErr) dictionary = nullptr;
  for (int32_t number : CallOrder(artOrder_)) {
    // A handler may have removed this one meanwhile.
    auto it = art_.find(number);
    if (it == art_.end()) continue;
    // A copy, because the handler may remove its own registration and with it the map entry.
    const Record record = it->second;
    if (!(record.mask & (1u << type))) continue;
    if (record.key && !(dictionary && sAIDictionarySuite && sAIDictionarySuite->IsKnown(dictionary, record.key)))
      continue;
    reinterpret_cast<ODLPAI_ArtHandler>(record.proc)(record.userData, message);
  }
  // The reference obtained from GetDictionary is given back once the last handler has run; the
  // returns above come before it is taken.
  if (dictionary && sAIDictionarySuite) sAIDictionarySuite->Release(dictionary);
}

// Neither art type nor key is tested here. The lookup by number is repeated for each handler,
// since an earlier one may have removed it.
void ODLPAI_NotifierRegistry::CallXMPBlockHandlers(ODLPAI_HandlerMessage* message) {
  for (int32_t number : CallOrder(xmpOrder_)) {
    auto it = xmp_.find(number);
    if (it == xmp_.end()) continue;
    const Record record = it->second;
    reinterpret_cast<ODLPAI_XMPBlockHandler>(record.proc)(record.userData, message);
  }
}

// number is handed through to the handlers unchanged; registration is the number under which a
// handler was added.
void ODLPAI_NotifierRegistry::CallDocumentHandlers(ODLPAI_HandlerMessage* message, int32_t number) {
  for (int32_t registration : CallOrder(documentOrder_)) {
    auto it = document_.find(registration);
    if (it == document_.end()) continue;
    const Record record = it->second;
    reinterpret_cast<ODLPAI_DocumentHandler>(record.proc)(record.userData, message, number);
  }
}

// Builds the suite's table in a block from the host and registers it. block_ is set on success
// only, and a non-zero result means that nothing was published.
int32_t ODLPAI_NotifierRegistry::Publish() {
  if (!sSPBlocksSuite || !sSPSuitesSuite) return kBadParameterErr;
  void* block = nullptr;
  if (ASErr e = sSPBlocksSuite->AllocateBlock(sizeof(ODLPAINotifierSuite), "AIODLXMPBlockSuite", &block)) return e;
  if (!block) return kBadParameterErr;
  auto* suite = static_cast<ODLPAINotifierSuite*>(block);
  // These are plain functions that look up gRegistry on every call, so the table is not tied to
  // this object and keeps working for a registry made later.
  suite->AddArtHandler = SuiteAddArtHandler;
  suite->AddXMPBlockHandler = SuiteAddXMPBlockHandler;
  suite->RemoveHandler = SuiteRemoveHandler;
  suite->AddExportHandler = SuiteAddExportHandler;
  const ASErr added = sSPSuitesSuite->AddSuite(nullptr, owner_, kODLPAINotifierSuite, kODLPAINotifierSuiteVersion, 1,
                                               suite, &suiteRef_);
  // A refused block is given back (the host keeps one publisher per version: a registry made
  // again in the same process is reached through the block published first).
  if (added != kNoErr) {
    sSPBlocksSuite->FreeBlock(block);
    suiteRef_ = nullptr;
    return added;
  }
  block_ = suite;
  return kNoErr;
}

// Drops the earlier registry with its registrations, so pointers to it must no longer be used. The
// new one is returned even when its suite could not be published, and can then be used directly.
ODLPAI_NotifierRegistry* ODLPAI_NewNotifierRegistry(SPPluginRef owner) {
  delete gRegistry;
  gRegistry = new ODLPAI_NotifierRegistry(owner);
  gRegistry->Publish();
  return gRegistry;
}

// Null before the first registry is made and after ODLPAI_DeleteNotifierRegistry. The caller must
// not delete the result.
ODLPAI_NotifierRegistry* ODLPAI_GetNotifierRegistry() { return gRegistry; }

void ODLPAI_DeleteNotifierRegistry() {
  delete gRegistry;
  gRegistry = nullptr;
}

// Dictionary holders.

ODLPAI_DictHolder::~ODLPAI_DictHolder() {
  // The child holders go first, while the containers they point to still exist. Those containers
  // belong to this one and are not destructed by the children.
  children_.clear();
  if (owned_ && container_) VURO_Destruct(container_);
}

// Ownership passes to the caller, who has to destruct the container or hand it on. The holder
// keeps pointing to it, and the result is null when no container was ever made.
VURO_Object* ODLPAI_DictHolder::TakeContainer() {
  owned_ = false;
  return container_;
}

// The first use decides what the holder is. After Ensure(false) has made a dictionary,
// Ensure(true) returns null and leaves the dictionary as it is.
VURO_Object* ODLPAI_DictHolder::Ensure(bool array) {
  if (!container_) container_ = VURO_New(array ? VURO_ArrayClass() : VURO_DictClass());
  if (!container_) return nullptr;
  const bool isDict = VURO_IsA(container_, "Dict") != 0;
  return isDict == !array ? container_ : nullptr;
}

// Finds or makes the container at an index or key. A container already there is matched by
// address, so repeated calls give the same holder. Its kind is not compared with childArray:
// GetArray on a key holding a dictionary returns the dictionary's holder, and the array calls on
// that holder then fail in Ensure.
ODLPAI_DictHolder* ODLPAI_DictHolder::Child(bool inArray, int32_t index, const char* key, bool childArray) {
  VURO_Object* c = Ensure(inArray);
  if (!c || (!inArray && !key)) return nullptr;
  void* value = nullptr;
  int32_t kind = 0;
  const int32_t got = inArray ? VURO_ArGetAt(c, &value, &kind, index) : VURO_DiGetStringKey(c, &value, &kind, key);
  if (got == 0 && (kind == kVURO_Object || kind == kVURO_ObjectCopy)) {
    for (auto& child : children_)
      if (child->container_ == value) return child.get();
  }
  // Also reached when a value of another type sits at this place; the put below then stores the
  // new container over it.
  auto child = std::make_unique<ODLPAI_DictHolder>();
  if (!child->Ensure(childArray)) return nullptr;
  // The parent takes the new container over.
  const int32_t put = inArray ? VURO_ArPutObjectCopyAt(c, child->container_, index)
                              : VURO_DiPutStringKey(c, child->container_, kVURO_ObjectCopy, key);
  if (put != 0) return nullptr;
  // Given up only after the put has succeeded. On failure the child still owns its container and
  // frees it on return.
  child->owned_ = false;
  // The holders are allocated one by one, so pointers returned earlier stay valid when children_
  // grows. They live as long as this holder.
  children_.push_back(std::move(child));
  return children_.back().get();
}

namespace {

// Has no state of its own; everything is kept in the holder passed in. A null holder, a null key
// or a holder of the other kind gives null or false, and a failed read leaves the output
// untouched.
class ODLPAI_DICT_SuiteImp : public ODLPAI_DICT_Suite {
 public:
  ODLPAI_DictHolder* GetDictAt(ODLPAI_DictHolder* h, int32_t index) override {
    return h ? h->Child(true, index, nullptr, false) : nullptr;
  }
  ODLPAI_DictHolder* GetDict(ODLPAI_DictHolder* h, const char* key) override {
    return h ? h->Child(false, 0, key, false) : nullptr;
  }
  ODLPAI_DictHolder* GetArrayAt(ODLPAI_DictHolder* h, int32_t index) override {
    return h ? h->Child(true, index, nullptr, true) : nullptr;
  }
  ODLPAI_DictHolder* GetArray(ODLPAI_DictHolder* h, const char* key) override {
    return h ? h->Child(false, 0, key, true) : nullptr;
  }
  bool SetStringAt(ODLPAI_DictHolder* h, int32_t index, const char* v) override {
    // The text is tested first, so a null text does not make a container in a fresh holder.
    return v && PutAt(h, index, v, kVURO_StringCopy);
  }
  bool SetString(ODLPAI_DictHolder* h, const char* key, const char* v) override {
    return v && Put(h, key, v, kVURO_StringCopy);
  }
  bool SetBoolAt(ODLPAI_DictHolder* h, int32_t index, uint8_t v) override {
    // Booleans are stored as an int32_t of 0 or 1, the type that Bool reads back; a v of 7 is
    // stored as 1.
    const int32_t b = v != 0;
    return PutAt(h, index, &b, kVURO_Boolean);
  }
  bool SetBool(ODLPAI_DictHolder* h, const char* key, uint8_t v) override {
    const int32_t b = v != 0;
    return Put(h, key, &b, kVURO_Boolean);
  }
  bool SetRealAt(ODLPAI_DictHolder* h, int32_t index, double v) override { return PutAt(h, index, &v, kVURO_Double); }
  bool SetReal(ODLPAI_DictHolder* h, const char* key, double v) override { return Put(h, key, &v, kVURO_Double); }
  bool SetIntegerAt(ODLPAI_DictHolder* h, int32_t index, int32_t v) override {
    return PutAt(h, index, &v, kVURO_Integer);
  }
  bool SetInteger(ODLPAI_DictHolder* h, const char* key, int32_t v) override { return Put(h, key, &v, kVURO_Integer); }
  // The pointer itself is passed, not the address of v as for numbers; Pointer accordingly returns
  // the stored value without following it.
  bool SetPointerAt(ODLPAI_DictHolder* h, int32_t index, void* v) override { return PutAt(h, index, v, kVURO_Ptr); }
  bool SetPointer(ODLPAI_DictHolder* h, const char* key, void* v) override { return Put(h, key, v, kVURO_Ptr); }

  bool GetStringAt(ODLPAI_DictHolder* h, int32_t index, ai::UnicodeString& out) override {
    return Text(GetAt(h, index), out);
  }
  bool GetString(ODLPAI_DictHolder* h, const char* key, ai::UnicodeString& out) override {
    return Text(Get(h, key), out);
  }
  bool GetBoolAt(ODLPAI_DictHolder* h, int32_t index, uint8_t* out) override { return Bool(GetAt(h, index), out); }
  bool GetBool(ODLPAI_DictHolder* h, const char* key, uint8_t* out) override { return Bool(Get(h, key), out); }
  // Kinds are not converted: a number stored with SetIntegerAt is not returned by GetRealAt.
  bool GetRealAt(ODLPAI_DictHolder* h, int32_t index, double* out) override {
    return Copy<double>(GetAt(h, index), kVURO_Double, out);
  }
  bool GetReal(ODLPAI_DictHolder* h, const char* key, double* out) override {
    return Copy<double>(Get(h, key), kVURO_Double, out);
  }
  bool GetIntegerAt(ODLPAI_DictHolder* h, int32_t index, int32_t* out) override {
    return Copy<int32_t>(GetAt(h, index), kVURO_Integer, out);
  }
  bool GetInteger(ODLPAI_DictHolder* h, const char* key, int32_t* out) override {
    return Copy<int32_t>(Get(h, key), kVURO_Integer, out);
  }
  bool GetPointerAt(ODLPAI_DictHolder* h, int32_t index, void** out) override { return Pointer(GetAt(h, index), out); }
  bool GetPointer(ODLPAI_DictHolder* h, const char* key, void** out) override { return Pointer(Get(h, key), out); }

 private:
  struct Entry {
    bool found = false;
    void* value = nullptr;
    int32_t kind = 0;
  };
  static bool PutAt(ODLPAI_DictHolder* h, int32_t index, const void* v, int32_t kind) {
    VURO_Object* c = h ? h->Ensure(true) : nullptr;
    return c && index >= 0 && VURO_ArPutAt(c, v, kind, index) == 0;
  }
  static bool Put(ODLPAI_DictHolder* h, const char* key, const void* v, int32_t kind) {
    VURO_Object* c = h ? h->Ensure(false) : nullptr;
    return c && key && VURO_DiPutStringKey(c, v, kind, key) == 0;
  }
  static Entry GetAt(ODLPAI_DictHolder* h, int32_t index) {
    Entry e;
    // Reading goes through Ensure too, so a first read makes an empty container and settles the
    // holder's kind.
    VURO_Object* c = h ? h->Ensure(true) : nullptr;
    // Reading past the end must not grow the array.
    if (c && index >= 0 && index < reinterpret_cast<VURO_Array*>(c)->size)
      e.found = VURO_ArGetAt(c, &e.value, &e.kind, index) == 0;
    return e;
  }
  static Entry Get(ODLPAI_DictHolder* h, const char* key) {
    Entry e;
    VURO_Object* c = h ? h->Ensure(false) : nullptr;
    if (c && key) e.found = VURO_DiGetStringKey(c, &e.value, &e.kind, key) == 0;
    return e;
  }
  static bool Text(const Entry& e, ai::UnicodeString& out) {
    // Both string kinds are accepted, although the setters here store kVURO_StringCopy.
    if (!e.found || (e.kind != kVURO_String && e.kind != kVURO_StringCopy) || !e.value) return false;
    out = ai::UnicodeString(static_cast<const char*>(e.value));
    return true;
  }
  static bool Bool(const Entry& e, uint8_t* out) {
    if (!e.found || e.kind != kVURO_Boolean || !out) return false;
    *out = *static_cast<const int32_t*>(e.value) != 0;
    return true;
  }
  // T has to be the type stored under kind, because the value is read through a pointer to it:
  // double for kVURO_Double, int32_t for kVURO_Integer.
  template <typename T>
  static bool Copy(const Entry& e, int32_t kind, T* out) {
    if (!e.found || e.kind != kind || !out) return false;
    *out = *static_cast<const T*>(e.value);
    return true;
  }
  static bool Pointer(const Entry& e, void** out) {
    if (!e.found || e.kind != kVURO_Ptr || !out) return false;
    *out = e.value;
    return true;
  }
};

}  // namespace

ODLPAI_DICT_Suite* ODLPAI_GetDictSuite() {
  // One instance, made on the first call, serves all callers; they must not delete it.
  static ODLPAI_DICT_SuiteImp suite;
  return &suite;
}

// The XMP interface over the XMP toolkit.

namespace {

// Makes the toolkit write the metadata without the xpacket processing instructions around it.
constexpr uint32_t kSerialOmitPacketWrapper = 0x10;

XmpPtr Meta(void* meta) { return static_cast<XmpPtr>(meta); }

// The length of the longest start of text[0, n) made of complete UTF-8 sequences.
size_t CompleteUtf8(const char* text, size_t n) {
  size_t at = 0;
  while (at < n) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The high bits of the first byte give the length of the sequence; 0 marks a byte that cannot
    // start one, such as a stray continuation byte.
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    // Also stops at a sequence that runs past n. The bytes 61 C3 A9 with n = 2 give 1: 61 stands
    // alone, while C3 needs two bytes from index 1.
    if (length == 0 || at + length > n) break;
    bool whole = true;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) whole = false;
    if (!whole) break;
    at += length;
  }
  return at;
}

}  // namespace

ODLPAI_XMP_SuiteImp::ODLPAI_XMP_SuiteImp(const std::string& packet) {
  // Runs once per process and the result is remembered, so after a failed start every later object
  // gets the same error.
  static const bool initialised = xmp_init();
  if (!initialised) {
    error_ = "The XMP toolkit could not be started";
    return;
  }
  XmpPtr meta = xmp_new_empty();
  if (!meta) {
    Failed();
    return;
  }
  meta_ = meta;
  // A packet that does not parse sets error_ but keeps meta_, so the object still takes property
  // calls. An empty packet just starts with empty metadata.
  if (!packet.empty() && !xmp_parse(meta, packet.data(), packet.size())) Failed();
}

ODLPAI_XMP_SuiteImp::~ODLPAI_XMP_SuiteImp() {
  if (meta_) xmp_free(Meta(meta_));
}

// Returns false in every case, so that a method can end in a toolkit call followed by "||
// Failed()". It reads the toolkit's last error code and therefore has to run before another
// toolkit call changes it.
bool ODLPAI_XMP_SuiteImp::Failed() {
  const int code = xmp_get_error();
  char text[64];
  std::snprintf(text, sizeof text, "XMP toolkit error %d", code);
  error_ = text;
  return false;
}

bool ODLPAI_XMP_SuiteImp::RegisterNamespace(const char* namespaceURI, const char* suggestedPrefix, char* prefix) {
  if (!meta_ || !namespaceURI || !suggestedPrefix) return Failed();
  XmpStringPtr inForce = xmp_string_new();
  const bool ok = xmp_register_namespace(namespaceURI, suggestedPrefix, inForce);
  // Copied out before the toolkit's string is freed. The prefix in force can differ from the
  // suggested one, for instance when the namespace was registered before.
  std::string text = ok ? xmp_string_cstr(inForce) : "";
  xmp_string_free(inForce);
  if (!ok) return Failed();
  // Callers get the prefix with its colon, ready to put before a property name: "dc" becomes "dc:"
  // and "dc:" stays as it is.
  if (text.empty() || text.back() != ':') text += ':';
  // The caller's buffer has to hold the prefix, the colon and the ending zero, which makes 4 bytes
  // for "dc:".
  if (prefix) std::memcpy(prefix, text.c_str(), text.size() + 1);
  return true;
}

bool ODLPAI_XMP_SuiteImp::DeleteProperty(const char* schemaNS, const char* propName) {
  if (!meta_ || !schemaNS || !propName) return Failed();
  return xmp_delete_property(Meta(meta_), schemaNS, propName) || Failed();
}

bool ODLPAI_XMP_SuiteImp::SetProperty(const char* schemaNS, const char* propName, const char* value, uint32_t options) {
  if (!meta_ || !schemaNS || !propName) return Failed();
  // No value (an array or structure being made) is the empty text: the toolkit reads the text.
  return xmp_set_property(Meta(meta_), schemaNS, propName, value ? value : "", options) || Failed();
}

// size is both input and output. With a null value or a size of 0 or less, it receives the bytes
// needed including the ending zero; otherwise it gives the room in value and receives the bytes
// written. options is filled in only when the property is found.
bool ODLPAI_XMP_SuiteImp::GetProperty(const char* schemaNS, const char* propName, char* value, int32_t* size,
                                      uint32_t* options) {
  if (!meta_ || !schemaNS || !propName || !size) return Failed();
  XmpStringPtr text = xmp_string_new();
  uint32_t bits = 0;
  const bool found = xmp_get_property(Meta(meta_), schemaNS, propName, text, &bits);
  if (!found) {
    xmp_string_free(text);
    // An absent property leaves the code at 0 and is no failure: the result is false, but error_
    // keeps its earlier text.
    if (xmp_get_error() != 0) Failed();
    return false;
  }
  const char* bytes = xmp_string_cstr(text);
  const size_t length = std::strlen(bytes);
  if (*size <= 0 || !value) {
    *size = static_cast<int32_t>(std::min<size_t>(length + 1, INT32_MAX));
  } else {
    // One byte is kept for the ending zero, and a character that does not fit whole is left out.
    // For the 3 bytes 61 C3 A9 a query gives 4; with a size of 3, two bytes could be copied, one
    // is, and size becomes 2.
    const size_t copied = CompleteUtf8(bytes, std::min(length, static_cast<size_t>(*size) - 1));
    std::memcpy(value, bytes, copied);
    value[copied] = 0;
    *size = static_cast<int32_t>(copied + 1);
  }
  if (options) *options = bits;
  xmp_string_free(text);
  return true;
}

bool ODLPAI_XMP_SuiteImp::SetProperty_Float(const char* schemaNS, const char* propName, double value,
                                            uint32_t options) {
  if (!meta_ || !schemaNS || !propName) return Failed();
  return xmp_set_property_float(Meta(meta_), schemaNS, propName, value, options) || Failed();
}

bool ODLPAI_XMP_SuiteImp::SetProperty_Int(const char* schemaNS, const char* propName, int32_t value, uint32_t options) {
  if (!meta_ || !schemaNS || !propName) return Failed();
  return xmp_set_property_int32(Meta(meta_), schemaNS, propName, value, options) || Failed();
}

bool ODLPAI_XMP_SuiteImp::SetProperty_Bool(const char* schemaNS, const char* propName, bool value, uint32_t options) {
  if (!meta_ || !schemaNS || !propName) return Failed();
  return xmp_set_property_bool(Meta(meta_), schemaNS, propName, value, options) || Failed();
}

// Works on the names alone: neither the array nor the item has to exist in the metadata. On
// failure path is left unchanged and error_ tells which argument was refused.
bool ODLPAI_XMP_SuiteImp::ComposeArrayItemPath(const char* schemaNS, const char* arrayName, int32_t index,
                                               ai::UnicodeString& path) {
  // The toolkit's rule: a registered schema, an array name, an index from 1 or the last item.
  XmpStringPtr prefix = xmp_string_new();
  const bool known = schemaNS && xmp_namespace_prefix(schemaNS, prefix);
  xmp_string_free(prefix);
  if (!known) {
    error_ = "Unregistered schema namespace URI";
    return false;
  }
  if (!arrayName || !*arrayName) {
    error_ = "Empty array name";
    return false;
  }
  // -1 stands for the last item and is tested before the range check, which would refuse it.
  if (index == -1) {
    path = ai::UnicodeString(std::string(arrayName) + "[last()]");
    return true;
  }
  if (index <= 0) {
    error_ = "Array index must be larger than zero";
    return false;
  }
  // Items count from 1: "dc:creator" with index 2 gives "dc:creator[2]".
  path = ai::UnicodeString(std::string(arrayName) + "[" + std::to_string(index) + "]");
  return true;
}

// Returns a reference to a member, which the next call overwrites. error_ is cleared first, so a
// text in it afterwards comes from this call; on failure the result is empty.
const std::string& ODLPAI_XMP_SuiteImp::Serialize() {
  error_.clear();
  serialized_.clear();
  if (!meta_) return serialized_;
  XmpStringPtr text = xmp_string_new();
  if (xmp_serialize(Meta(meta_), text, kSerialOmitPacketWrapper, 0))
    serialized_ = xmp_string_cstr(text);
  else
    Failed();
  xmp_string_free(text);
  return serialized_;
}

// The utility interface.

bool ODLPAI_XMPUtils_SuiteImp::Map(const char* path, bool copy, char* buffer, int32_t size) {
  // With no room to write, nothing is done and the call still counts as successful.
  if (!buffer || size <= 0) return true;
  if (pipe_ && mapper_ && mapper_(pipe_, path, copy, buffer, size)) {
    // Ends the text at the last byte in case the mapper filled the whole buffer.
    buffer[size - 1] = 0;
    return true;
  }
  // Without a mapper, or when it declines, the path is passed on unchanged. This overwrites
  // whatever the mapper may have left in the buffer; a null path gives an empty text.
  std::snprintf(buffer, static_cast<size_t>(size), "%s", path ? path : "");
  return true;
}

bool ODLPAI_XMPUtils_SuiteImp::MapLinkPath(const char* path, char* buffer, int32_t size) {
  return Map(path, false, buffer, size);
}

bool ODLPAI_XMPUtils_SuiteImp::MapCopiedLinkPath(const char* path, char* buffer, int32_t size) {
  return Map(path, true, buffer, size);
}

void ODLPAI_XMPUtils_SuiteImp::GetPageRect(AIRealRect* rect) {
  if (!rect) return;
  // The order is left, top, right, bottom. Without an exporter the zeros stay and the caller gets
  // an empty rectangle.
  double page[4] = {0, 0, 0, 0};
  if (exporter_) exporter_->GetExportPageRect(page);
  rect->left = static_cast<AIReal>(page[0]);
  rect->top = static_cast<AIReal>(page[1]);
  rect->right = static_cast<AIReal>(page[2]);
  rect->bottom = static_cast<AIReal>(page[3]);
}
