// ICC profiles found by their descriptions: the profiles of a folder ("*.ic*") whose text
// description ("desc" type: the whole text, any letter case) or one of whose multi-localised
// texts ("mluc" type: the text begins with the description, any letter case) carries the
// description; the answers kept for the process. Every element of those types counts, whatever
// its tag. Without a folder the user's and the system's ICC folders are searched:
// $XDG_DATA_HOME/icc, ~/.local/share/icc, /usr/local/share/color/icc, /usr/share/color/icc
// (with their sub-folders one level down). The monitor's profile is the host's setting
// "TASK SETUP" "monitorprofile" (a headless host has none).
//
// Paths are at most kICC_PathSize - 1 characters (a longer one is refused); a text taken from a
// profile is compared as its first kICC_TextMax characters. Every count, offset and length
// read from a profile is bounded by its element and the file: a damaged profile is skipped.
#pragma once

#include <cstddef>

constexpr int kICC_PathSize = 260;
constexpr int kICC_TextMax = 259;

// 1 and the full path (kICC_PathSize bytes) when a profile of the folder carries the
// description; 0 otherwise.
int ICC_find_by_description(const char* description, char* out_path, const char* folder);
// 1 and the path of the monitor's profile when the host names one that fits size; else 0.
int ICC_monitor_profile_path(char* out, int size);
// The whole file in a new buffer (free()); null when it cannot be read or is empty.
unsigned char* ICC_read_profile(const char* path, long* size);
unsigned char* ICC_load_monitor_profile(long* size);
unsigned char* ICC_load_by_description(const char* description, long* size);

// 1 when the profile bytes carry the description (the rules above); 0 for another profile
// and for damaged data.
int ICC_profile_matches(const unsigned char* data, size_t size, const char* description);
// The profile's description: its "desc" tag as text description, or as multi-localised text
// (the English (United States) record, else the first), in UTF-8 into out (size bytes). 1, or
// 0 with out empty when there is none, it is damaged or it does not fit.
int ICC_profile_description(const unsigned char* data, size_t size, char* out, size_t out_size);

// The cache and the profiles opened by searches (tests, diagnostics).
int ICC_cache_count();
long ICC_profiles_opened();
void ICC_reset_for_tests();
