// GRO records read back through the record dispatch for tests: each record's command, its
// arguments and the string record before it (the name a placement or structure record takes),
// in file order. In an unnamed namespace like the kernel tests' other shared helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "libgro/gro_records.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"

namespace {

inline std::vector<int> gCommands;
inline std::vector<std::vector<std::int32_t>> gArgs;
inline std::vector<std::string> gNames;  // the string record before each record (empty when none)
inline std::string gString;

inline void Record(int command, std::int32_t count) {
  std::vector<std::int32_t> args(std::size_t(count > 0 ? count : 0));
  if (count > 0) gro_read_ints(count, args.data());
  gCommands.push_back(command);
  gArgs.push_back(args);
  gNames.push_back(gString);
  gString.clear();
}
inline void OnString(int, std::int32_t count) {
  gString.assign(std::size_t(count > 0 ? count : 0), '\0');
  if (count > 0) gro_read_bytes(count, gString.data());
}

// The transform record of a section.
constexpr int kXfrm = 71;

// The records drop trailing zero arguments: those read as 0.
inline std::int32_t ArgOf(std::size_t record, std::size_t k) {
  const auto& a = gArgs.at(record);
  return k < a.size() ? a[k] : 0;
}

// The painting records of the main stream of a file (clips, paths, paint modes, placements,
// structure, sections, colours) and the further commands asked for.
inline void ReadRecords(const std::string& path, std::initializer_list<int> more = {}) {
  gCommands.clear();
  gArgs.clear();
  gNames.clear();
  gString.clear();
  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  GRO_Handler* table = gro_new_dispatch(gro_default_handler);
  for (int c : std::initializer_list<int>{kGRO_c_pathmode, kGRO_c_img, kGRO_c_clip, kGRO_c_pmode, kGRO_c_fill,
                                          kGRO_c_ct, kGRO_c_structure, kGRO_c_sect, kGRO_c_color})
    gro_set_handler(table, c, Record);
  for (int c : more) gro_set_handler(table, c, Record);
  gro_set_handler(table, kGRO_c_string, OnString);
  gro_run_dispatch(table);
  gro_free_dispatch(table);
  gro_close();
}

}  // namespace
