// The barcode module of the exporter: barcode art of the host's barcode plug-in (group or plug-in
// art whose dictionary holds "VUD_KESTRIN_" parameters) gets a "VornPNQuor" "bar code"
// annotation with its normalised parameters, and one item in the job's XMP barcode list.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "aiodl/aiodl_annotations.h"
#include "aiodl/aiodl_barcode.h"
#include "jobmeta/xmp_jobmeta.h"
#include "zrw_aihandlers.h"
#include "zrw_suites.h"

namespace {

constexpr int32_t kModulePriority = -2000;
constexpr int32_t kBarcodeFlag = 1;  // object flags
constexpr uint32_t kBarcodeArtMask = (1u << kGroupArt) | (1u << kPluginArt);
constexpr const char* kPrefix = "VUD_KESTRIN_";
// Must equal the length of kPrefix: it bounds the comparison and is also the offset at which the
// parameter name starts, so "VUD_KESTRIN_Type" yields "Type".
constexpr size_t kPrefixLength = 12;
constexpr const char* kStartedNotifier = "QD ODLPAI Started Notifier";
constexpr uint32_t kXMPArray = 512;
constexpr uint32_t kXMPStruct = 256;
// Far beyond any packet's barcodes: the search for the first free item ends there.
constexpr int32_t kMaxItems = 1 << 20;

class KestrinZRODLPAIStartNotifier : public ZRW_AINotifier {
 public:
  explicit KestrinZRODLPAIStartNotifier(ZRW_AIPlugin* plugin)
      : ZRW_AINotifier(plugin, "KestrinZRODLPAIStartNotifier", kStartedNotifier) {}
  ASErr Notify(AINotifierMessage*) override {
    KestrinExportStarted();
    return 0;
  }
};

// Barcode state of the process. KestrinArtHandler adds one record per barcode object,
// KestrinXMPHandler writes them to the packet, and the start of an export empties them. A non-null
// suite means that the handlers were registered.
struct KestrinModule {
  const ODLPAINotifierSuite* suite = nullptr;
  AIDictKey typeKey = nullptr;
  int32_t artHandler = 0;
  int32_t xmpHandler = 0;
  // Held for the life of the process once made: the plug-in's notifier registry dispatches to it.
  KestrinZRODLPAIStartNotifier* notifier = nullptr;
  std::vector<BarcodeParams> records;
};
KestrinModule& Kestrin() {
  static KestrinModule module;
  return module;
}

// Parameters outside this set are also put in the extras, from which some symbologies take values
// by name, such as SMax or TotalWidth. Adding such a name here would keep it out of the extras,
// and FromExtras would no longer find it.
const std::set<std::string>& KnownNames() {
  static const std::set<std::string> names = {"Type",
                                              "Code",
                                              "SymbolType",
                                              "Code2",
                                              "Resolution",
                                              "BarWidthReduction",
                                              "DeviceCompensation",
                                              "Magnification",
                                              "Narrow",
                                              "Ratio",
                                              "Height",
                                              "YSize",
                                              "Orientation",
                                              "Angle",
                                              "Box",
                                              "WhiteBox",
                                              "MarginTop",
                                              "MarginBottom",
                                              "MarginLeft",
                                              "MarginRight",
                                              "WhiteBoxTop",
                                              "WhiteBoxBottom",
                                              "WhiteBoxLeft",
                                              "WhiteBoxRight",
                                              "Font",
                                              "Version",
                                              "Generator",
                                              "GenerateText",
                                              "Gap",
                                              "JobSetupLink"};
  return names;
}

// Runs a symbology operation; a failure in it (exhausted memory) leaves the maps as they are.
template <class F>
void Swallowed(F&& f) {
  // An exception that got out of here would skip the code after the call, such as the release of
  // the art dictionary in KestrinConvertArt.
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

// The first character is a type tag and the rest is the value: "B1" gives real 1, "D2.5" real 2.5,
// "I12" integer 12 and "SEAN-13" the text "EAN-13". Null, empty or otherwise tagged text returns
// false and leaves the value as it was.
bool KestrinDecodeValue(const char* text, BarcodeValue& value) {
  if (!text || !*text) return false;
  const std::string rest(text + 1);
  switch (text[0]) {
    case 'B':
      // A boolean is kept as a real: 1 when the character after the tag is '1', else 0, also when
      // nothing follows.
      value = BarcodeValue::Real(rest.size() > 0 && rest[0] == '1' ? 1 : 0);
      return true;
    case 'D':
      value = BarcodeValue::Real(BarcodeParseReal(rest));
      return true;
    case 'I':
      value = BarcodeValue::Integer(BarcodeParseInteger(rest));
      return true;
    case 'S':
      value = BarcodeValue::Text(rest);
      return true;
    default:
      return false;
  }
}

// Collects the prefixed string entries of the dictionary. An entry that fails a test is skipped,
// not treated as an error, and the loop runs to its end so that the iterator is released below.
void KestrinReadParameters(AIDictionaryRef dictionary, BarcodeParams& options, BarcodeParams& extras) {
  if (!dictionary || !sAIDictionarySuite || !sAIDictionaryIteratorSuite) return;
  AIDictionaryIterator it = nullptr;
  if (sAIDictionarySuite->Begin(dictionary, &it) != kNoErr || !it) return;
  for (; !sAIDictionaryIteratorSuite->AtEnd(it); sAIDictionaryIteratorSuite->Next(it)) {
    AIDictKey key = sAIDictionaryIteratorSuite->GetKey(it);
    const char* name = key ? sAIDictionarySuite->GetKeyString(key) : nullptr;
    if (!name || std::strncmp(name, kPrefix, kPrefixLength) != 0) continue;
    ASInt32 type = 0;
    if (sAIDictionarySuite->GetEntryType(dictionary, key, &type) != kNoErr || type != StringType) continue;
    const char* text = nullptr;
    if (sAIDictionarySuite->GetStringEntry(dictionary, key, &text) != kNoErr) continue;
    BarcodeValue value;
    if (!KestrinDecodeValue(text, value)) continue;
    const std::string parameter(name + kPrefixLength);
    // Every decoded parameter goes into the options; an unknown one goes into both maps.
    options[parameter] = value;
    if (!KnownNames().count(parameter)) extras[parameter] = value;
  }
  sAIDictionaryIteratorSuite->Release(it);
}

// Works in a fixed order: read the parameters, let the symbology normalise them, write them to the
// annotation, then choose the record's fields from the normalised values. With no known symbology
// the values are annotated as read and the record stays empty.
void KestrinConvertArt(AIArtHandle art, ODLPAI_DictHolder* groupDict, ODLPAI_DICT_Suite* d, BarcodeParams& record) {
  AIDictionaryRef dictionary = nullptr;
  // After a failure the pointer is set back to null, so that nothing is read from it or released
  // below.
  if (!art || !sAIArtSuite || sAIArtSuite->GetDictionary(art, &dictionary) != kNoErr) dictionary = nullptr;
  ODLPAI_DictHolder* options = nullptr;
  if (d && groupDict) {
    ODLPAI_DictHolder* top = d->GetDict(groupDict, "VornPNQuor");
    d->SetString(top, "class", "cmba");
    ODLPAI_DictHolder* param = d->GetDict(top, "param");
    d->SetInteger(param, "atomic", 2);
    d->SetInteger(param, "editable", 10);
    ODLPAI_DictHolder* annot = d->GetDict(top, "annot");
    ODLPAI_DictHolder* barcode = d->GetDict(annot, "bar code");
    d->SetString(barcode, "name", "Barcode");
    options = d->GetDict(barcode, "options");
    d->SetInteger(options, "istdict", 1);
  }
  BarcodeParams values, extras;
  KestrinReadParameters(dictionary, values, extras);
  const std::string type = values["Type"].TextValue();
  const BarCodeObj* symbology = FindSymbology(type);
  if (symbology) Swallowed([&] { symbology->PrepareOptions(values, extras); });
  if (d && options) {
    for (const auto& [name, value] : values) {
      switch (value.kind()) {
        case BarcodeValue::kReal:
          d->SetReal(options, name.c_str(), value.RealValue());
          break;
        case BarcodeValue::kText:
          d->SetString(options, name.c_str(), value.TextValue().c_str());
          break;
        case BarcodeValue::kInteger:
          d->SetInteger(options, name.c_str(), value.IntegerValue());
          break;
        default:
          // Values without a kind are the empty ones that lookups such as At add for absent
          // options; they are left out of the annotation.
          break;
      }
    }
  }
  if (dictionary && sAIDictionarySuite) sAIDictionarySuite->Release(dictionary);
  // FillRecord relies on the class that PrepareOptions stored, so it cannot run before it.
  if (symbology) Swallowed([&] { symbology->FillRecord(values, record); });
}

void KestrinArtHandler(void*, ODLPAI_HandlerMessage* message) {
  if (!message || (message->objectFlags & kBarcodeFlag)) return;
  std::vector<BarcodeParams>& records = Kestrin().records;
  // The record is made before the conversion fills it, so an object without readable parameters
  // still counts as one item in the list.
  records.emplace_back();
  KestrinConvertArt(message->art, message->groupDict, message->dictSuite, records.back());
  message->objectFlags |= kBarcodeFlag;
}

std::string KestrinListNamespace() { return std::string(XMPJobMeta_NamespaceBase) + kXMPBarcodeListPath; }
std::string KestrinItemNamespace() { return std::string(XMPJobMeta_NamespaceBase) + kXMPBarcodeItemPath; }

void KestrinXMPHandler(void*, ODLPAI_HandlerMessage* message) {
  const std::vector<BarcodeParams>& records = Kestrin().records;
  if (records.empty() || !message || !message->xmp) return;
  ODLPAI_XMP_Suite* xmp = message->xmp;
  const std::string list = KestrinListNamespace(), item = KestrinItemNamespace();
  // Field paths below use the prefix written back by RegisterNamespace, not the one suggested to
  // it. The buffers start zeroed, so they hold a terminated string even if nothing is written.
  char listPrefix[256] = {0}, itemPrefix[256] = {0};
  xmp->RegisterNamespace(list.c_str(), "zrBarcL", listPrefix);
  xmp->RegisterNamespace(item.c_str(), "zrBarc", itemPrefix);
  int32_t size = 0;
  // An array already in the packet is kept and extended.
  if (!xmp->GetProperty(list.c_str(), kKestrinListArray, nullptr, &size, nullptr))
    xmp->SetProperty(list.c_str(), kKestrinListArray, nullptr, kXMPArray);
  auto itemPath = [&](int32_t index) {
    ai::UnicodeString path;
    xmp->ComposeArrayItemPath(list.c_str(), kKestrinListArray, index, path);
    return path.as_UTF8();
  };
  int32_t index = 1;
  // Items count from 1. With two items in the packet, 1 and 2 are found and 3 is not, so the
  // search stops there and the first record becomes item 3.
  for (; index < kMaxItems; ++index) {
    const std::string path = itemPath(index);
    size = 0;
    if (path.empty() || !xmp->GetProperty(list.c_str(), path.c_str(), nullptr, &size, nullptr)) break;
  }
  for (const BarcodeParams& record : records) {
    const std::string path = itemPath(index);
    xmp->SetProperty(list.c_str(), path.c_str(), nullptr, kXMPStruct);
    for (const auto& [name, value] : record) {
      // Texts are stored as they are; every other kind goes through Number(), so an option copied
      // without a value is written as 0.
      const std::string field = path + "/" + itemPrefix + name;
      if (value.kind() == BarcodeValue::kText)
        xmp->SetProperty(list.c_str(), field.c_str(), value.TextValue().c_str(), 0);
      else
        xmp->SetProperty_Float(list.c_str(), field.c_str(), value.Number(), 0);
    }
    ++index;
  }
}

// Without this, the barcodes of an earlier export would be listed again in the next packet.
void KestrinExportStarted() { Kestrin().records.clear(); }
const std::vector<BarcodeParams>& KestrinRecords() { return Kestrin().records; }

void KestrinStart(ZRW_AIPlugin* plugin) {
  KestrinModule& m = Kestrin();
  if (!m.suite) {
    m.suite = ODLPAI_AcquireNotifierSuite();
    if (!m.typeKey && sAIDictionarySuite) m.typeKey = sAIDictionarySuite->Key("VUD_KESTRIN_Type");
    if (m.suite) {
      m.artHandler = m.suite->AddArtHandler(KestrinArtHandler, nullptr, kModulePriority, m.typeKey, kBarcodeArtMask);
      m.xmpHandler = m.suite->AddXMPBlockHandler(KestrinXMPHandler, nullptr, kModulePriority);
    }
  }
  // Outside the suite test, because the notifier outlives KestrinStop and must be made only once.
  if (!m.notifier) m.notifier = new KestrinZRODLPAIStartNotifier(plugin);
}

void KestrinStop() {
  KestrinModule& m = Kestrin();
  if (!m.suite) return;
  // Both removals need the suite, so it is given back after them.
  m.suite->RemoveHandler(m.artHandler);
  m.suite->RemoveHandler(m.xmpHandler);
  ODLPAI_ReleaseNotifierSuite();
  m.suite = nullptr;
  m.artHandler = m.xmpHandler = 0;
}
