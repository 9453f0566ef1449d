// Shared checks of the record-store fuzz programs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "qxlocale/qx_rdb.h"

namespace qxfuzz {

using RdbNodes = std::vector<std::tuple<std::string, int, std::string>>;

// Every node with a value: escaped path, type index and bytes, depth first.
inline RdbNodes RdbContents(QX_Rdb* store) {
  RdbNodes out;
  QX_RdbEnumerate(store, &out, [](const char* path, const char*, int type, size_t length, const void* bytes,
                                  void* user) {
    static_cast<RdbNodes*>(user)->emplace_back(path, type,
                                              std::string(static_cast<const char*>(bytes), length));
    return 1;
  });
  return out;
}

// Runs the calls that walk a whole store: copies, merges, queries, string listings.
inline void RdbExercise(QX_Rdb* store) {
  QX_Rdb* copy = QX_RdbCopy(store);
  if (!copy) std::abort();
  if (RdbContents(copy) != RdbContents(store)) std::abort();
  QX_RdbMerge(copy, store);
  QX_RdbMergeKeep(copy, store);
  QX_RdbFree(copy);
  for (const char* pattern : {"*", "..", "a.*", "*.*.b"}) QX_RdbFree(QX_RdbQuery(store, pattern));
  QX_RdbFree(QX_RdbReverse(store));
  QX_RdbEnumerateStrings(store, [](const char* path, const char*, const char*, void* user) {
    char* s = QX_RdbGetString(static_cast<QX_Rdb*>(user), path);
    std::free(s);
    return 1;
  }, store);
}

}  // namespace qxfuzz
