// The kernel base library's version record and the version banner the raster writers store
// as their "descr" header key.
#pragma once

struct LWQ_TVersion {
  int major;
  int minor;
  int patch;
};

// Sets the record from a text "major[.minor[.patch]]" (missing parts 0). A text that does not
// start with a number leaves the record as it was; answers whether it was taken.
bool LWQ_SetVersion(const char* text);
LWQ_TVersion LWQ_GetVersion();

// "Vorn QUOR <major>.<minor>.<patch> NT Oct 23 2015" of the current record.
const char* quor_version_string();
