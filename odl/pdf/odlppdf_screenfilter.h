// Screen records and screen filters: a sampled screen met while importing is written once to the
// custom screens folder (QX_CUSTOM_DAT_SCRNS) as a record named by the MD5 of its samples, and a
// screen filter (an XML file of rules in that folder) swaps a screen to another record, declares
// it an error, or leaves it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class ODLP_TPDF;

struct ScreenRecord {
  std::string header;               // 8 bytes
  std::string identifier;           // 36 bytes: a sampled screen's MD5, 32 upper-case hex digits
  int32_t kind = 0;                 // 1 named, 2 sampled, 3 of the screen editor, 4 another with samples
  std::string name;                 // 128 bytes
  std::string dotShape;             // 64 bytes: the screen a named replacement passes
  std::string created;              // 128 bytes, "%d/%m/%y,  %H:%M:%S"
  std::string text1, text2, text3;  // 128, 128 and 512 bytes, carried
  uint32_t width = 0, height = 0, extra1 = 0, extra2 = 0;
  std::vector<uint16_t> samples;  // width x height, row by row
};

std::unique_ptr<ScreenRecord> ScreenRecord_New();
std::unique_ptr<ScreenRecord> ScreenRecord_NewSampled(uint32_t width, uint32_t height, const uint16_t* samples);
void ScreenRecord_ComputeId(ScreenRecord* record);
// Writes the record to the custom screens folder unless a record of its name is there already;
// 0 when the folder is not set.
int32_t ScreenRecord_Register(ScreenRecord* record);
int32_t ScreenRecord_Write(const std::string& path, const ScreenRecord& record);
// Reads a record of an open file; null when the file is shorter than its fields.
std::unique_ptr<ScreenRecord> ScreenRecord_Read(std::FILE* file);
// The record "QX_CUSTOM_DAT_SCRNS:<name>.scrn"; null when not found or unreadable.
std::unique_ptr<ScreenRecord> ScreenRecord_Load(const std::string& name);
std::unique_ptr<ScreenRecord> ScreenRecord_Find(const std::string& identifier);

struct ScreenFilterItem {
  int32_t deleted = 0;
  int32_t fromSampled = 0, toSampled = 0;
  std::string from, to;  // at most 63 characters each
};

struct ScreenFilter {
  int32_t type = 0;
  std::string defaultRule;  // at most 255 characters
  std::vector<ScreenFilterItem> items;
  int32_t last = -1;
  int32_t cursor = 0;
};

// Reads a filter file; null (after its message) when it cannot be parsed. Items that are
// incomplete or whose texts are longer than their fields are refused with a message.
std::unique_ptr<ScreenFilter> ScreenFilter_Read(ODLP_TPDF* producer, const std::string& path);
int32_t ScreenFilter_Next(ScreenFilter* filter);
const std::string& ScreenFilter_From(const ScreenFilter* filter);
const std::string& ScreenFilter_To(const ScreenFilter* filter);
// The replacement of the screen of that identifier by the filter of that name; null for none.
std::unique_ptr<ScreenRecord> ScreenFilter_Apply(ODLP_TPDF* producer, const char* filterName, const char* identifier);
