// The suite manager: marks the host suites a plug-in needs and keeps them acquired while a host
// call (or the plug-in's life, see the plug-in base) is entered.
//
// Entering (AcquireAll) at depth 0 acquires every required suite into its variable of
// zrw_suites.h in table order, stopping at the first failure; nested entries only count.
// Leaving (ReleaseAll) at depth 1 releases them and nulls every variable. Only the host's
// user-interface thread calls; nothing here is locked.
#pragma once

#include "qxhost/ai_types.h"
#include "zrw_suites.h"

class ZRW_AISuiteManager {
 public:
  // The process-wide manager of this plug-in file.
  static ZRW_AISuiteManager& Instance();
  // A manager of its own (the framework uses only the singleton): depth 0, no basic suite, every
  // table variable null and every required flag cleared.
  ZRW_AISuiteManager();
  virtual ~ZRW_AISuiteManager() = default;

  void Reset();  // depth 0, no basic suite; the table stays as it is
  // Keeps the basic suite and stores it in the table's "SP Basic Suite" variable too.
  void SetBasicSuite(SPBasicSuite* basic);
  SPBasicSuite* GetBasicSuite() const { return basic_; }
  ASInt32 GetDepth() const { return depth_; }

  // Marks the entry of name (and version; -1 for any) required and acquires it at once when
  // entered. 1 when the table has no such entry, else the host's result of an acquisition, else 0.
  ASErr Require(const char* name, ASInt32 version = -1);
  // Clears the mark, releasing the suite when entered. 1 when the table has no such entry.
  ASErr Unrequire(const char* name, ASInt32 version = -1);
  // Enter / leave, counted.
  ASErr AcquireAll();
  ASErr ReleaseAll();
  // Leaves the manager whatever its depth, as the plug-in object goes: every suite held is
  // released, every table variable nulled and every required mark cleared, so that the plug-in
  // file, started again in the same process, begins as it did the first time.
  void Leave();

  // Table inspection (tests, diagnostics).
  static int FindEntry(const char* name, ASInt32 version);  // index or -1
  static const char* EntryName(int index);
  static ASInt32 EntryVersion(int index);
  static const void* EntrySuite(int index);
  static bool EntryRequired(int index);

 private:
  ASErr AcquireEntry(int index);
  ASErr ReleaseEntry(int index);
  ASInt32 depth_ = 0;
  SPBasicSuite* basic_ = nullptr;
};
