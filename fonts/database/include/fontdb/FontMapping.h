// Font numbers: the process-wide table that hands out a base number (from 600000 in steps of
// 4) for a font entry together with its encoding choice, and finds the mapping of a number
// (the two low bits ignored). Numbers are never reused within a process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class FontEntry;

struct FontMapping {
  int32_t baseNumber = 0;
  FontEntry* entry = nullptr;  // one reference
  int32_t withMetrics = 0;     // kept only for Type 1 entries with a metrics file
  std::string charsetName;     // "QX%d"
  std::string cmapName;        // empty without CMap
  bool kept = false;           // survives fontdb_resetFontNumbers
  ~FontMapping();
};

class FontMappingTable {
 public:
  // The mapping of (entry, metrics flag, character set; empty: the entry's own), made when new.
  static FontMapping* Get(FontEntry* entry, int32_t withMetrics, const std::string& charset);
  static FontMapping* GetByCMap(FontEntry* entry, const std::string& cmapName);
  // The mapping of a font number, or null.
  static FontMapping* Find(int32_t fontnr);
  static void Keep(int32_t fontnr);
  // Drops every mapping not kept; the counter goes on.
  static void Reset();
  static constexpr int32_t kFirstBase = 600000;
};
