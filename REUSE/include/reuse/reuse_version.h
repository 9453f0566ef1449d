// The base library's version record and the kernel's version banner.
#pragma once

struct LWQ_VERSION {
  int major, minor, patch;
};

// Sets the record from a text "major[.minor[.patch]]" (missing parts 0); false, the record
// unchanged, for a text that does not start with a number or holds anything after it.
bool LWQ_set_version(const char* text);
// The record ("5.7", that is 5.7.0, until a caller sets another).
LWQ_VERSION LWQ_get_version();
// The kernel's version banner, "Vorn QUOR <major>.<minor>.<patch> NT Oct 23 2015" of the
// record as it is at the first call; built once, the same text for every later call.
const char* quor_version_string();
// The build number text "309".
const char* quor_build_string();
