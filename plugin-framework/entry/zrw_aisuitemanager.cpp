/*
 * Keeps the table of host suites and the global pointers through which the rest of the framework
 * calls them. Require marks a suite, the outermost AcquireAll fetches the marked ones, and the
 * matching ReleaseAll gives them back and nulls the pointers. A depth counter lets these calls
 * nest, so inner pairs cost nothing. The table and pointers are shared by the whole module, and
 * SetBasicSuite must come before any acquisition.
 */
#include "zrw_aisuitemanager.h"

#include <cstring>

#include "zrw_aiplugin.h"

#define ZRW_DEFINE_SUITE_VARIABLE(type, name, version) type* s##type = nullptr;
ZRW_SUITE_TABLE(ZRW_DEFINE_SUITE_VARIABLE)
#undef ZRW_DEFINE_SUITE_VARIABLE

namespace {

struct SuiteEntry {
  const char* name;
  ASInt32 version;
  void (*set)(const void* block);  // stores into the suite's variable
  const void* (*get)();
  // 1 once the suite is marked, otherwise 0; it is a flag, not a count, so one Unrequire undoes
  // any number of Require calls.
  ASInt32 required;
};

// The lambdas capture nothing and so convert to plain function pointers, which lets a row reach
// its own typed variable by index.
#define ZRW_SUITE_ENTRY(type, name, version)                                                 \
  {name, version, [](const void* p) { s##type = static_cast<type*>(const_cast<void*>(p)); }, \
   []() -> const void* { return s##type; }, 0},
SuiteEntry gTable[] = {ZRW_SUITE_TABLE(ZRW_SUITE_ENTRY)};
#undef ZRW_SUITE_ENTRY
static_assert(sizeof(gTable) / sizeof(gTable[0]) == kZRW_SuiteTableSize);

// Forgets pointers and marks without releasing anything; held suites must be given back first, as
// Leave does.
void ClearTable() {
  for (SuiteEntry& e : gTable) {
    e.set(nullptr);
    e.required = 0;
  }
}

}  // namespace

ZRW_AISuiteManager& ZRW_AISuiteManager::Instance() {
  // Created on first use, destroyed at process exit.
  static ZRW_AISuiteManager* manager = [] {
    ClearTable();
    static ZRW_AISuiteManager m;
    return &m;
  }();
  return *manager;
}

ZRW_AISuiteManager::ZRW_AISuiteManager() { ClearTable(); }

void ZRW_AISuiteManager::Reset() {
  depth_ = 0;
  basic_ = nullptr;
}

void ZRW_AISuiteManager::SetBasicSuite(SPBasicSuite* basic) {
  basic_ = basic;
  sSPBasicSuite = basic;
}

namespace {
// The kernel form of the host layer has the older table of 206 entries: the same names and
// versions in the same order without these eight.
bool AbsentFromKernelTable(const char* name) {
  static const char* const kAbsent[] = {"AI Application Suite",        "AI Beautiful Strokes Suite",
                                        "AI Image Optimization Suite", "AI Modal Parent Suite",
                                        "AI PathConstruction Suite",   "AI Symbol Palette Suite",
                                        "AI UID Pool Suite",           "AI User Interface Theme Suite"};
  for (const char* a : kAbsent)
    if (std::strcmp(a, name) == 0) return true;
  return false;
}
}  // namespace

// Version -1 takes the first row with that name.
int ZRW_AISuiteManager::FindEntry(const char* name, ASInt32 version) {
  if (!name) return -1;
  const bool kernel = ZRW_GetFrameworkBuild() == ZRW_FrameworkBuild::kKernel;
  for (int i = 0; i < kZRW_SuiteTableSize; ++i) {
    if (std::strcmp(gTable[i].name, name) == 0 && (version == -1 || gTable[i].version == version))
      return kernel && AbsentFromKernelTable(name) ? -1 : i;
  }
  return -1;
}
const char* ZRW_AISuiteManager::EntryName(int i) { return gTable[i].name; }
ASInt32 ZRW_AISuiteManager::EntryVersion(int i) { return gTable[i].version; }
const void* ZRW_AISuiteManager::EntrySuite(int i) { return gTable[i].get(); }
bool ZRW_AISuiteManager::EntryRequired(int i) { return gTable[i].required != 0; }

ASErr ZRW_AISuiteManager::AcquireEntry(int i) {
  if (!basic_) return kSPBadParameterError;
  const void* block = nullptr;
  ASErr e = basic_->AcquireSuite(gTable[i].name, gTable[i].version, &block);
  // A failed acquisition leaves the variable null, which callers test and which keeps the release
  // loops from giving back a suite never obtained.
  gTable[i].set(e == kNoErr ? block : nullptr);
  return e;
}

ASErr ZRW_AISuiteManager::ReleaseEntry(int i) {
  if (!basic_) return kSPBadParameterError;
  return basic_->ReleaseSuite(gTable[i].name, gTable[i].version);
}

ASErr ZRW_AISuiteManager::Require(const char* name, ASInt32 version) {
  int i = FindEntry(name, version);
  if (i < 0) return 1;
  ASErr e = kNoErr;
  // Below depth 1 the mark is enough, since AcquireAll will fetch the suite. An already marked
  // suite is not acquired again, so one release stays enough.
  if (!gTable[i].required && depth_ >= 1) e = AcquireEntry(i);
  gTable[i].required = 1;
  return e;
}

ASErr ZRW_AISuiteManager::Unrequire(const char* name, ASInt32 version) {
  int i = FindEntry(name, version);
  if (i < 0) return 1;
  ASErr e = kNoErr;
  if (gTable[i].required && depth_ > 0 && gTable[i].get()) e = ReleaseEntry(i);
  gTable[i].required = 0;
  gTable[i].set(nullptr);
  return e;
}

ASErr ZRW_AISuiteManager::AcquireAll() {
  ASErr e = kNoErr;
  if (depth_ == 0) {
    for (int i = 0; i < kZRW_SuiteTableSize && e == kNoErr; ++i) {
      if (gTable[i].required) e = AcquireEntry(i);
    }
  }
  // Raised even after an error, so the caller still owes a ReleaseAll. The loop stops at the first
  // failure, leaving later suites unacquired.
  ++depth_;
  return e;
}

// Ends all levels at once, whatever the depth, where ReleaseAll ends only one.
void ZRW_AISuiteManager::Leave() {
  for (int i = 0; i < kZRW_SuiteTableSize; ++i)
    if (depth_ > 0 && gTable[i].required && gTable[i].get()) ReleaseEntry(i);
  ClearTable();
  depth_ = 0;
  basic_ = nullptr;
}

ASErr ZRW_AISuiteManager::ReleaseAll() {
  ASErr e = kNoErr;
  // From depth 2 only the counter drops; from 1 the suites go back to the host; at 0 nothing
  // happens. The marks and basic_ survive, so a later AcquireAll can fetch the same suites again.
  if (depth_ == 1) {
    for (int i = 0; i < kZRW_SuiteTableSize; ++i) {
      if (gTable[i].required && gTable[i].get()) e = ReleaseEntry(i);
    }
    for (SuiteEntry& entry : gTable) entry.set(nullptr);
    sSPBasicSuite = nullptr;
  }
  if (depth_ > 0) --depth_;
  return e;
}
