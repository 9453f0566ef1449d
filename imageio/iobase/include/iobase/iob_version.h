// Module version records: every source of the image modules that includes a module's version
// header carries a static list of records (the modules it was compiled against, the modules it
// needs, and its own module) and offers the list to the optional version registry "IOB_VER"
// while the plug-in is loaded. The records are a binary interface read by that registry.
#pragma once

#include <cstdint>

extern "C" {

struct IOB_VersionRecord {
  const char* module;
  int32_t major;
  int32_t minor;  // -1 in a requirement record
  const char* file;
  const char* stamp;  // __DATE__ "/" __TIME__ of the declaring source
  IOB_VersionRecord* next;
};

struct IOB_VersionList {
  IOB_VersionRecord* first;
  void* reserved;
  const char* module;
};
}

static_assert(sizeof(IOB_VersionRecord) == 40 && sizeof(IOB_VersionList) == 24, "layout read by the registry");

// The registration of one source's list. The registry module is looked up only beside the
// module that holds this code (by full path, never through the search path); when it is not
// there nothing is registered and nothing is reported. The records are linked all the same.
class IOB_VersionRegistration {
 public:
  explicit IOB_VersionRegistration(IOB_VersionList* list);
  ~IOB_VersionRegistration();
  IOB_VersionRegistration(const IOB_VersionRegistration&) = delete;
  IOB_VersionRegistration& operator=(const IOB_VersionRegistration&) = delete;

  void* Handle() const { return m_handle; }
  void* RegisterEntry() const { return m_register; }

  // The folder of the module that holds this code (with a trailing "/"), empty when unknown.
  static const char* OwnFolder();
  // Where the registry module is looked for; tests point it elsewhere (null: the own folder).
  static void SetRegistryFolderForTesting(const char* folder);

 private:
  void* m_handle = nullptr;
  void* m_register = nullptr;
  void* m_print = nullptr;
  void* m_sorted = nullptr;
};

// Links a record into its list (the last linked comes first).
inline IOB_VersionRecord* IOB_LinkVersionRecord(IOB_VersionList& list, IOB_VersionRecord& record) {
  record.next = list.first;
  list.first = &record;
  return &record;
}

#define IOB_VERSION_STAMP __DATE__ "/" __TIME__
#define IOB_VERSION_CONCAT2(a, b) a##b
#define IOB_VERSION_CONCAT(a, b) IOB_VERSION_CONCAT2(a, b)

// In a registering source, before any record: its list (belonging to `moduleName`) and its
// registration with the registry.
#define IOB_VERSION_LIST(moduleName)                                 \
  namespace {                                                        \
  IOB_VersionList iob_versionList = {nullptr, nullptr, moduleName};  \
  IOB_VersionRegistration iob_versionRegistration(&iob_versionList); \
  }

// A record of the source's list: a module's version (from its version header), a requirement
// (minor -1) or the source's own record.
// Each record is named by a counter, not by its line: the version headers all declare theirs on
// the same line.
#define IOB_VERSION_RECORD(moduleName, majorVersion, minorVersion) \
  IOB_VERSION_RECORD_NAMED(moduleName, majorVersion, minorVersion, __COUNTER__)
#define IOB_VERSION_RECORD_NAMED(moduleName, majorVersion, minorVersion, id)                                          \
  namespace {                                                                                                         \
  IOB_VersionRecord IOB_VERSION_CONCAT(iob_versionRecord, id) = {moduleName, majorVersion,      minorVersion,         \
                                                                 __FILE__,   IOB_VERSION_STAMP, nullptr};             \
  IOB_VersionRecord* const IOB_VERSION_CONCAT(iob_versionLink,                                                        \
                                              id) = IOB_LinkVersionRecord(iob_versionList,                            \
                                                                          IOB_VERSION_CONCAT(iob_versionRecord, id)); \
  }
#define IOB_VERSION_REQUIRES(moduleName, majorVersion) IOB_VERSION_RECORD(moduleName, majorVersion, -1)
