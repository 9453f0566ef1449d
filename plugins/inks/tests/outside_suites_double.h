// Test doubles of the outside plug-ins' suites ("Vorn Message Center Suite" and the "KTW"
// suites of a workflow-server client), which are not part of this system: in-memory lists,
// dictionaries and a message log, added to the host like an outside plug-in would.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "OutsideSuites.h"
#include "qxhost/host.h"

namespace doubles {

// PostMessage below fills one of these for each call, so a test can check what was posted and at
// which level.
struct Message {
  ASInt32 level;
  std::string title, text;
  ASInt32 client = 0;  // the first argument of the post: the registered client's id
};
// A number counts only with isNumber set: {number 15, isNumber true} is read by GetDouble and
// refused by GetText. An array entry leaves isNumber false, so GetText answers it with its empty
// text.
struct Value {
  std::string text;
  double number = 0;
  bool isNumber = false;
  KTWArrayRef array = nullptr;
};
struct Dict {
  std::map<std::string, Value> values;
};
// The dictionaries are not owned: whoever fills items keeps them alive while a reference to the
// array is in use.
struct Array {
  std::vector<Dict*> items;
};

// The static outlives each test, so messages from an earlier test stay until a fixture clears
// them.
inline std::vector<Message>& Messages() {
  static std::vector<Message> m;
  return m;
}
// The art objects handed over to the message centre (slot 5), in order.
inline std::vector<AIArtHandle>& HandedOver() {
  static std::vector<AIArtHandle> a;
  return a;
}
inline std::vector<std::string>& SharedList() {
  static std::vector<std::string> l;
  return l;
}
inline ASErr& SharedListResult() {  // what opening the shared list answers
  static ASErr e = kNoErr;
  return e;
}
inline ASInt32& RegisteredClient() {  // what registering with the message centre answers
  static ASInt32 c = 7;
  return c;
}
// The references are plain casts of these structs' addresses; the suite functions below cast them
// back, so a reference must come from the matching overload.
inline KTWDictRef Ref(Dict* d) { return reinterpret_cast<KTWDictRef>(d); }
inline KTWArrayRef Ref(Array* a) { return reinterpret_cast<KTWArrayRef>(a); }

// The suites are static because the host is given their addresses, which must stay valid after
// this returns. The lambdas capture nothing, as plain function pointers require, and so reach only
// static state.
inline void Install() {
  static VornMessageCenterSuite centre{};
  // The client is read at the call, so a test can change the answer after installing.
  centre.Register = [](const char*, const char*, const char*) -> ASInt32 { return RegisteredClient(); };
  centre.OpenGroup = [](ASInt32, const char*, const char*) -> ASInt32 { return 1; };  // not the client's 7
  centre.CloseGroup = [](ASInt32) -> ASErr { return kNoErr; };
  centre.PostMessage = [](ASInt32 client, ASInt32 level, const char* title, const char* text) -> ASInt32 {
    Messages().push_back({level, title, text, client});
    // The answer is the length of the log: the first post after a clear gives 1.
    return static_cast<ASInt32>(Messages().size());
  };
  centre.AttachArt = [](ASInt32, AIArtHandle) -> ASErr { return kNoErr; };
  centre.HandOverArt = [](AIArtHandle art) -> ASErr {
    HandedOver().push_back(art);
    return kNoErr;
  };
  static KTWListSuite list{};
  // Entries being written wait here, so readers see the old shared list until Commit.
  static std::vector<std::string> pending;
  list.OpenForReading = [](KTWListRef* l) -> ASErr {
    *l = reinterpret_cast<KTWListRef>(&SharedList());
    // The reference is set even when the answer is an error.
    return SharedListResult();
  };
  list.OpenForWriting = [](KTWListRef* l) -> ASErr {
    // Writing starts from an empty list, so entries not set again are gone after Commit.
    pending.clear();
    *l = reinterpret_cast<KTWListRef>(&pending);
    return SharedListResult();
  };
  list.Release = [](KTWListRef) -> ASErr { return kNoErr; };
  list.Count = [](KTWListRef l, ASInt32* n) -> ASErr {
    *n = static_cast<ASInt32>(reinterpret_cast<std::vector<std::string>*>(l)->size());
    return kNoErr;
  };
  list.GetEntry = [](KTWListRef l, ASInt32 i, char* text) -> ASErr {
    auto& v = *reinterpret_cast<std::vector<std::string>*>(l);
    // The caller's buffer must hold 256 bytes; longer entries are cut to 255 characters. An index
    // past the end throws from at().
    std::snprintf(text, 256, "%s", v.at(static_cast<size_t>(i)).c_str());
    return kNoErr;
  };
  list.SetEntry = [](KTWListRef l, ASInt32 i, const char* text) -> ASErr {
    auto& v = *reinterpret_cast<std::vector<std::string>*>(l);
    // The list grows to reach the index: setting entry 2 of an empty list makes three entries, the
    // first two empty.
    if (v.size() <= static_cast<size_t>(i)) v.resize(static_cast<size_t>(i) + 1);
    v[static_cast<size_t>(i)] = text;
    return kNoErr;
  };
  list.Commit = [](KTWListRef) -> ASErr {
    SharedList() = pending;
    return kNoErr;
  };
  // No function is set here, so the suite can be found by name but offers nothing to call.
  static KTWServerSuite server{};
  static KTWDictSuite dict{};
  dict.GetText = [](KTWDictRef d, const char* key, char* text, ASInt32 size) -> ASErr {
    auto& m = reinterpret_cast<Dict*>(d)->values;
    auto it = m.find(key);
    // A missing key and a number give the same error.
    if (it == m.end() || it->second.isNumber) return QXFourCC("NOKY");
    std::snprintf(text, static_cast<size_t>(size), "%s", it->second.text.c_str());
    return kNoErr;
  };
  dict.GetDouble = [](KTWDictRef d, const char* key, double* v) -> ASErr {
    auto& m = reinterpret_cast<Dict*>(d)->values;
    auto it = m.find(key);
    if (it == m.end() || !it->second.isNumber) return QXFourCC("NOKY");
    *v = it->second.number;
    return kNoErr;
  };
  dict.GetArray = [](KTWDictRef d, const char* key, KTWArrayRef* a) -> ASErr {
    auto& m = reinterpret_cast<Dict*>(d)->values;
    auto it = m.find(key);
    // An entry whose array is null counts as missing.
    if (it == m.end() || !it->second.array) return QXFourCC("NOKY");
    *a = it->second.array;
    return kNoErr;
  };
  static KTWArraySuite array{};
  array.Count = [](KTWArrayRef a, ASInt32* n) -> ASErr {
    *n = static_cast<ASInt32>(reinterpret_cast<Array*>(a)->items.size());
    return kNoErr;
  };
  array.GetDict = [](KTWArrayRef a, ASInt32 i, KTWDictRef* d) -> ASErr {
    *d = Ref(reinterpret_cast<Array*>(a)->items.at(static_cast<size_t>(i)));
    return kNoErr;
  };
  const void* suites = nullptr;
  qxhost::Host::instance().basicSuite()->AcquireSuite(kSPSuitesSuite, 2, &suites);
  auto* s = static_cast<const SPSuitesSuite*>(suites);
  s->AddSuite(nullptr, nullptr, kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, 1, &centre, nullptr);
  s->AddSuite(nullptr, nullptr, kKTWListSuite, kKTWListSuiteVersion, 1, &list, nullptr);
  s->AddSuite(nullptr, nullptr, kKTWServerSuite, kKTWServerSuiteVersion, 1, &server, nullptr);
  s->AddSuite(nullptr, nullptr, kKTWDictSuite, kKTWDictSuiteVersion, 1, &dict, nullptr);
  s->AddSuite(nullptr, nullptr, kKTWArraySuite, kKTWArraySuiteVersion, 1, &array, nullptr);
}

}  // namespace doubles
