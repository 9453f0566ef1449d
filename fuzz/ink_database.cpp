// The ink manager's document ink database: lines "key<TAB>value" become the string entries of
// a document's non-recorded dictionary, stored the way the ink manager stores them (keys and
// values scrambled, name values plain); the ink list is loaded from them, saved back and
// loaded again. A load never reads more records than the dictionary holds, and a saved list
// loads back with the same inks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZRInkRecordList.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"
#include "zrw_arttags.h"

namespace {

void Enter() {
  static bool entered = [] {
    qxhost::Host& host = qxhost::Host::instance();
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.SetBasicSuite(host.basicSuite());
    for (const char* name : {kAIDocumentSuite, kAIArtSuite, kAIDictionarySuite, kAIEntrySuite, kAIArraySuite,
                             kAIDictionaryIteratorSuite, kAITagSuite, kAILayerSuite, kAICustomColorSuite,
                             kAISwatchListSuite, kAIPathStyleSuite, kAIUserSuite})
      m.Require(name);
    m.AcquireAll();
    return true;
  }();
  (void)entered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Enter();
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::Document& doc = host.newDocument(612, 792, kDocCMYKColor);
  host.openDocument(doc);
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    std::string key = line.substr(0, tab), value = line.substr(tab + 1);
    ZRW_SetDictString(reinterpret_cast<AIDictionaryRef>(&doc.nonRecordedDictionary()), key.c_str(), value.c_str());
  }
  const size_t entries = doc.nonRecordedDictionary().entries.size();
  ZRInkRecordList list;
  list.Load(nullptr);
  if (static_cast<size_t>(list.Count()) > entries) std::abort();
  list.Save();
  ZRInkRecordList again;
  again.Load(nullptr);
  if (again.Count() != list.Count()) std::abort();
  for (int i = 0; i < list.Count(); ++i)
    if (std::strcmp(list.InkAt(i)->GetName(), again.InkAt(i)->GetName()) != 0) std::abort();
  host.closeDocument(doc);
  return 0;
}
