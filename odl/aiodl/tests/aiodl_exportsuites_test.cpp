// The notifier suite inside the in-process host: publishing, registration through the host's
// suite block, the call order of art, document and XMP block handlers, dictionary keys and art
// types, forwarding to the outside exporter's suite, handlers that remove or add handlers while
// being called, and the dictionary interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aiodl/aiodl_exportsuites.h"
#include "qxhost/host.h"
#include "vuro/array_baseclass.h"
#include "odlpai_test_support.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

std::vector<std::string> gCalls;
const ODLPAINotifierSuite* gSuite = nullptr;
int32_t gVictim = 0;

struct Tag {
  std::string name;
};

void Art(void* user, ODLPAI_HandlerMessage* m) {
  gCalls.push_back("art " + static_cast<Tag*>(user)->name + (m->size == 112 ? "" : " bad"));
}
void Xmp(void* user, ODLPAI_HandlerMessage*) { gCalls.push_back("xmp " + static_cast<Tag*>(user)->name); }
void Doc(void* user, ODLPAI_HandlerMessage* m, int32_t number) {
  gCalls.push_back("doc " + static_cast<Tag*>(user)->name + " " + std::to_string(number));
  // Annotates the document through the dictionary interface.
  if (m->documentDict) m->dictSuite->SetString(m->documentDict, "By", static_cast<Tag*>(user)->name.c_str());
}
// Removes the registration numbered gVictim (itself or another) and registers a new handler.
void Remover(void* user, ODLPAI_HandlerMessage*) {
  gCalls.push_back("xmp " + static_cast<Tag*>(user)->name);
  gSuite->RemoveHandler(gVictim);
  static Tag late{"late"};
  gSuite->AddXMPBlockHandler(Xmp, &late, 1000);
}

// The outside exporter's suite, a test double: notes what is forwarded to it.
std::vector<std::string> gOutside;
int32_t OutArt(ODLPAI_ArtHandler, void*, int32_t p, AIDictKey, uint32_t) {
  gOutside.push_back("art " + std::to_string(p));
  return 100 + static_cast<int32_t>(gOutside.size());
}
int32_t OutXmp(ODLPAI_XMPBlockHandler, void*, int32_t p) {
  gOutside.push_back("xmp " + std::to_string(p));
  return 100 + static_cast<int32_t>(gOutside.size());
}
void OutRemove(int32_t n) { gOutside.push_back("remove " + std::to_string(n)); }
int32_t OutDoc(ODLPAI_DocumentHandler, void*, int32_t p) {
  gOutside.push_back("doc " + std::to_string(p));
  return 100 + static_cast<int32_t>(gOutside.size());
}

class NotifierSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    doc =
        &StartHostDocument(qxhost::HostSettings{},
                           {kSPBasicSuite, kSPBlocksSuite, kSPSuitesSuite, kAIArtSuite, kAIDictionarySuite}, 200, 200);
    gCalls.clear();
    gOutside.clear();
  }
  void TearDown() override {
    ODLPAI_DeleteNotifierRegistry();
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // Publishes the registry and acquires the suite from the host, as another plug-in does.
  void Publish() {
    registry = ODLPAI_NewNotifierRegistry(nullptr);
    const void* suite = nullptr;
    ASSERT_EQ(sSPBasicSuite->AcquireSuite(kODLPAINotifierSuite, kODLPAINotifierSuiteVersion, &suite), kNoErr);
    gSuite = static_cast<const ODLPAINotifierSuite*>(suite);
    ASSERT_NE(gSuite, nullptr);
  }
  AIArtHandle NewArt(ASInt16 type) {
    AIArtHandle art = nullptr;
    EXPECT_EQ(sAIArtSuite->NewArt(type, kPlaceAboveAll, nullptr, &art), kNoErr);
    return art;
  }
  qxhost::Document* doc = nullptr;
  ODLPAI_NotifierRegistry* registry = nullptr;
};

}  // namespace

TEST_F(NotifierSuite, ArtHandlersByPriorityTypeAndKey) {
  Publish();
  Tag a{"a"}, b{"b"}, hi{"hi"}, keyed{"keyed"}, group{"group"};
  const AIDictKey key = sAIDictionarySuite->Key("QX Barcode");
  const uint32_t path = 1u << kPathArt;
  EXPECT_EQ(gSuite->AddArtHandler(Art, &a, -2000, nullptr, path), 1);
  EXPECT_EQ(gSuite->AddArtHandler(Art, &b, -2000, nullptr, path), 2);
  EXPECT_EQ(gSuite->AddArtHandler(Art, &hi, -1010, nullptr, path), 3);
  EXPECT_EQ(gSuite->AddArtHandler(Art, &keyed, 0, key, path), 4);
  EXPECT_EQ(gSuite->AddArtHandler(Art, &group, 5, nullptr, 1u << kGroupArt), 5);

  ODLPAI_HandlerMessage message = ODLPAI_NewHandlerMessage();
  message.art = NewArt(kPathArt);
  registry->CallArtHandlers(&message);
  // Higher priority first; equal priorities latest first; the keyed handler skipped.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"art hi", "art b", "art a"}));

  // With the key in the art's dictionary the keyed handler is called too.
  AIDictionaryRef d = nullptr;
  ASSERT_EQ(sAIArtSuite->GetDictionary(message.art, &d), kNoErr);
  ASSERT_EQ(sAIDictionarySuite->SetIntegerEntry(d, key, 1), kNoErr);
  sAIDictionarySuite->Release(d);
  gCalls.clear();
  registry->CallArtHandlers(&message);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"art keyed", "art hi", "art b", "art a"}));

  // No art, or art of a type no handler asked for: nothing is called.
  gCalls.clear();
  message.art = nullptr;
  registry->CallArtHandlers(&message);
  message.art = NewArt(kCompoundPathArt);
  registry->CallArtHandlers(&message);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(registry->ArtTypeUnion(), path | (1u << kGroupArt));
}

TEST_F(NotifierSuite, DocumentAndXmpHandlersAndRemoval) {
  Publish();
  Tag one{"one"}, two{"two"}, three{"three"};
  const int32_t d1 = gSuite->AddExportHandler(Doc, &one, 0);
  gSuite->AddExportHandler(Doc, &two, 10);
  gSuite->AddXMPBlockHandler(Xmp, &one, -5);
  const int32_t x2 = gSuite->AddXMPBlockHandler(Xmp, &two, -5);
  gSuite->AddXMPBlockHandler(Xmp, &three, -6);

  ODLPAI_DictHolder documentDict;
  ODLPAI_HandlerMessage message = ODLPAI_NewHandlerMessage();
  message.dictSuite = ODLPAI_GetDictSuite();
  message.documentDict = &documentDict;
  registry->CallDocumentHandlers(&message, 0);
  registry->CallXMPBlockHandlers(&message);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"doc two 0", "doc one 0", "xmp two", "xmp one", "xmp three"}));
  ai::UnicodeString by;
  ASSERT_TRUE(message.dictSuite->GetString(&documentDict, "By", by));
  EXPECT_EQ(by.as_UTF8(), "one");

  // Removal, also of a number never given, which changes nothing.
  gSuite->RemoveHandler(d1);
  gSuite->RemoveHandler(x2);
  gSuite->RemoveHandler(77);
  gCalls.clear();
  registry->CallDocumentHandlers(&message, 3);
  registry->CallXMPBlockHandlers(&message);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"doc two 3", "xmp one", "xmp three"}));
}

TEST_F(NotifierSuite, HandlersChangingRegistrationsWhileCalled) {
  Publish();
  Tag first{"first"}, self{"self"}, other{"other"}, last{"last"};
  // Cases: the handler removes another one still to be called, and removes itself.
  struct Case {
    bool removeSelf;
    std::vector<std::string> firstRun, secondRun;
  };
  const std::vector<Case> cases = {
      {false, {"xmp first", "xmp self", "xmp last"}, {"xmp late", "xmp first", "xmp self", "xmp last"}},
      {true, {"xmp first", "xmp self", "xmp other", "xmp last"}, {"xmp late", "xmp first", "xmp other", "xmp last"}},
  };
  for (const Case& c : cases) {
    ODLPAI_DeleteNotifierRegistry();
    Publish();
    gSuite->AddXMPBlockHandler(Xmp, &last, 1);
    const int32_t otherNumber = gSuite->AddXMPBlockHandler(Xmp, &other, 2);
    const int32_t selfNumber = gSuite->AddXMPBlockHandler(Remover, &self, 3);
    gSuite->AddXMPBlockHandler(Xmp, &first, 4);
    gVictim = c.removeSelf ? selfNumber : otherNumber;
    ODLPAI_HandlerMessage message = ODLPAI_NewHandlerMessage();
    gCalls.clear();
    registry->CallXMPBlockHandlers(&message);
    // The one removed meanwhile is not called; the one added meanwhile waits for the next call.
    EXPECT_EQ(gCalls, c.firstRun) << c.removeSelf;
    gCalls.clear();
    gVictim = 0;
    registry->CallXMPBlockHandlers(&message);
    // The remover runs again and adds one more "late" handler at the same priority, for later.
    EXPECT_EQ(gCalls, c.secondRun) << c.removeSelf;
  }
}

TEST_F(NotifierSuite, ForwardsToTheOutsideSuite) {
  // The other exporter's suite, published by a test double before the registry needs it.
  static const ODLPAINotifierSuite outside{OutArt, OutXmp, OutRemove, OutDoc};
  ASSERT_EQ(
      sSPSuitesSuite->AddSuite(nullptr, nullptr, kNDLNotifierSuite, kNDLNotifierSuiteVersion, 1, &outside, nullptr),
      kNoErr);
  Publish();
  Tag t{"t"};
  const int32_t a = gSuite->AddArtHandler(Art, &t, 7, nullptr, 1u << kPathArt);
  gSuite->AddXMPBlockHandler(Xmp, &t, 8);
  gSuite->AddExportHandler(Doc, &t, 9);
  gSuite->RemoveHandler(a);
  gSuite->RemoveHandler(55);
  EXPECT_EQ(gOutside, (std::vector<std::string>{"art 7", "xmp 8", "doc 9", "remove 101", "remove 0"}));
}

TEST_F(NotifierSuite, DictionaryInterface) {
  ODLPAI_DICT_Suite* s = ODLPAI_GetDictSuite();
  ASSERT_EQ(s, ODLPAI_GetDictSuite());
  ODLPAI_DictHolder root;
  int32_t i = 0;
  // A getter on a holder without a container makes an empty one and answers false.
  EXPECT_FALSE(s->GetInteger(&root, "n", &i));
  ASSERT_NE(root.Container(), nullptr);
  EXPECT_TRUE(s->SetInteger(&root, "n", 5));
  EXPECT_TRUE(s->SetInteger(&root, "n", 6));  // replaced
  EXPECT_TRUE(s->SetReal(&root, "r", 2.5));
  EXPECT_TRUE(s->SetBool(&root, "b", 7));
  EXPECT_TRUE(s->SetString(&root, "s", "Test Red 123"));
  int marker = 0;
  EXPECT_TRUE(s->SetPointer(&root, "p", &marker));

  EXPECT_TRUE(s->GetInteger(&root, "n", &i));
  EXPECT_EQ(i, 6);
  double r = 0;
  EXPECT_TRUE(s->GetReal(&root, "r", &r));
  EXPECT_EQ(r, 2.5);
  uint8_t b = 0;
  EXPECT_TRUE(s->GetBool(&root, "b", &b));
  EXPECT_EQ(b, 1);
  ai::UnicodeString text;
  EXPECT_TRUE(s->GetString(&root, "s", text));
  EXPECT_EQ(text.as_UTF8(), "Test Red 123");
  void* p = nullptr;
  EXPECT_TRUE(s->GetPointer(&root, "p", &p));
  EXPECT_EQ(p, &marker);
  // Wrong kinds and missing entries leave the output untouched.
  i = 42;
  EXPECT_FALSE(s->GetInteger(&root, "r", &i));
  EXPECT_FALSE(s->GetInteger(&root, "missing", &i));
  EXPECT_EQ(i, 42);
  EXPECT_FALSE(s->GetIntegerAt(&root, 0, &i));  // a dictionary is no array

  // Child containers: the same holder for the same key, stored in the parent.
  ODLPAI_DictHolder* child = s->GetDict(&root, "Barcode");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(s->GetDict(&root, "Barcode"), child);
  ODLPAI_DictHolder* list = s->GetArray(child, "Codes");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(s->SetStringAt(list, 0, "EAN13"));
  EXPECT_TRUE(s->SetIntegerAt(list, 1, 13));
  EXPECT_FALSE(s->GetIntegerAt(list, 5, &i));  // past the end
  EXPECT_EQ(s->GetDictAt(list, 2), s->GetDictAt(list, 2));
  void* value = nullptr;
  int32_t kind = 0;
  ASSERT_EQ(VURO_DiGetStringKey(root.Container(), &value, &kind, "Barcode"), 0);
  EXPECT_EQ(value, child->Container());
  ASSERT_EQ(VURO_ArGetAt(list->Container(), &value, &kind, 0), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(value)), "EAN13");

  // The top container can be handed over to the object it annotates.
  VURO_Object* taken = root.TakeContainer();
  ASSERT_NE(taken, nullptr);
  VURO_Destruct(taken);
}
