// Barcode dictionaries of the host's barcode plug-in: "VUD_KESTRIN_" entries of every host type
// with values of any kind letter on a barcode group, converted by the barcode module into its
// annotation and record, then written into an XMP packet. The symbology is mostly a known one,
// so that its rules run on the values as they come.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "aiodl/aiodl_barcode.h"
#include "aiodl/aiodl_exportsuites.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "vuro/vuro.h"
#include "zrw_aiplugin.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

// Builds a document with one group whose dictionary is filled from the input, then passes that
// group through the barcode art handler and the XMP handler. Both handlers share one message: the
// first reads the group and its dictionary, the second writes to the XMP object attached in
// between. The records of the export are global state, so KestrinExportStarted brackets each
// input. Broken expectations abort, which the fuzzer reports as a crash. The host and its suites
// are set up once per process, and the basic suite must be in place before the others are required
// and acquired.
void StartHost() {
  static bool started = false;
  if (started) return;
  started = true;
  ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
  manager.SetBasicSuite(qxhost::Host::instance().basicSuite());
  for (const char* name : {kSPBasicSuite, kSPSuitesSuite, kSPBlocksSuite, kAIArtSuite, kAILayerSuite,
                           kAIDictionarySuite, kAIDictionaryIteratorSuite, kAIDocumentSuite})
    manager.Require(name);
  manager.AcquireAll();
}

// Keys the loop below can pick by index. The range is computed from the array size, so names can
// be added freely, though that shifts what existing inputs select.
const char* const kNames[] = {"Type",
                              "Code",
                              "SymbolType",
                              "Resolution",
                              "BarWidthReduction",
                              "DeviceCompensation",
                              "Magnification",
                              "Narrow",
                              "Ratio",
                              "YSize",
                              "WhiteBox",
                              "WhiteBoxTop",
                              "WhiteBoxBottom",
                              "JobSetupLink",
                              "LightMarginIndicator",
                              "SMax",
                              "SMin",
                              "TotalWidth",
                              "TotalHeight",
                              "DecimalInput",
                              "CodeCanBeDecimal",
                              "CompositeComponent",
                              "Unknown"};
// Symbologies for the Type entry, stored behind the kind letter S, so "QR" becomes "SQR".
const char* const kTypes[] = {"DATAMATRIX", "GS1 Data Matrix", "EAN-13", "EAN 8",       "ITF-14", "ITF-16",
                              "MS_7",       "CODE 128",        "QR",     "MicroPDF417", "RCC9",   "LAETUS_PHARMA",
                              "CLF-8",      "GS1 128",         "ASIR3",  "wst",         "no such"};

}  // namespace

// The plug-in framework's entry wants these of every plug-in file; this program is none.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData*) { return nullptr; }
const char* ZRW_GetPluginDisplayName() { return "barcode_dict fuzzer"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  StartHost();
  qxhost::Host& host = qxhost::Host::instance();
  FuzzedDataProvider in(data, size);
  qxhost::Document& doc = host.newDocument(612, 792, kDocCMYKColor);
  host.openDocument(doc);
  qxhost::Art& group = doc.addGroup(*doc.addLayer("Barcodes").group);
  group.dict = qxhost::newDict();
  // Seven of eight values give the group a Type up front. An empty input yields 0 here, and so a
  // group with an empty dictionary.
  if (in.ConsumeIntegralInRange(0, 7) != 0) {
    qxhost::Entry* type = qxhost::newEntry(StringType);
    type->s = std::string("S") + kTypes[in.ConsumeIntegralInRange<size_t>(0, sizeof kTypes / sizeof *kTypes - 1)];
    qxhost::dictSet(*group.dict, "VUD_KESTRIN_Type", type);
  }
  const int entries = in.ConsumeIntegralInRange(0, 40);
  // Stops early once the bytes are used up, as further entries would all be made of default
  // values.
  for (int i = 0; i < entries && in.remaining_bytes() > 0; ++i) {
    // Prefix and name are drawn separately, so known names also occur without the prefix and
    // random names with it. The loop can produce VUD_KESTRIN_Type again, on top of the entry set
    // above.
    std::string key = in.ConsumeBool() ? std::string("VUD_KESTRIN_") : std::string();
    key += in.ConsumeBool()
               ? std::string(kNames[in.ConsumeIntegralInRange<size_t>(0, sizeof kNames / sizeof *kNames - 1)])
               : in.ConsumeRandomLengthString(24);
    // StringType fills three of the eight places, so it is drawn more often than the other kinds.
    // The index range 0 to 7 below must follow the length of this table.
    static const AIEntryType kKinds[] = {StringType, StringType,  StringType,        IntegerType,
                                         RealType,   BooleanType, UnicodeStringType, BinaryType};
    qxhost::Entry* e = qxhost::newEntry(kKinds[in.ConsumeIntegralInRange<size_t>(0, 7)]);
    // All three values are filled whatever the kind, so the bytes consumed don't depend on the
    // entry type.
    e->i = in.ConsumeIntegral<int32_t>();
    e->r = in.ConsumeFloatingPoint<double>();
    e->s = in.ConsumeRandomLengthString(48);
    qxhost::dictSet(*group.dict, key, e);
  }

  ODLPAI_DictHolder holder;
  ODLPAI_HandlerMessage message = ODLPAI_NewHandlerMessage();
  message.art = reinterpret_cast<AIArtHandle>(&group);
  message.groupDict = &holder;
  message.dictSuite = ODLPAI_GetDictSuite();
  // Must come before the handler: the check for exactly one record counts this group alone, and
  // records left from an earlier input would break it.
  KestrinExportStarted();
  KestrinArtHandler(nullptr, &message);
  // The size is tested first because front() below needs a record to exist.
  if (KestrinRecords().size() != 1 || message.objectFlags != 1) std::abort();
  // The annotation is taken out of the holder and destroyed here, otherwise each input would leave
  // one behind.
  if (VURO_Object* annotation = holder.TakeContainer()) VURO_Destruct(annotation);
  // The symbology's fields are the only ones of the record, all fit for XMP names.
  for (const auto& [name, value] : KestrinRecords().front())
    if (name.empty() || name.find_first_of(" /:<>&\"") != std::string::npos) std::abort();
  ODLPAI_XMP_SuiteImp xmp("");
  message.xmp = &xmp;
  KestrinXMPHandler(nullptr, &message);
  if (xmp.Serialize().empty()) std::abort();
  KestrinExportStarted();

  // The host outlives the input, so each document has to be discarded or they would pile up over
  // the run.
  host.discardDocument(doc);
  return 0;
}
