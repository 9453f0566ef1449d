// Press settings files (".press"): the record of a printing condition and its text file of 27
// lines "Key: value". One reader and writer for the kernel's press settings and the
// separation viewer's stores.
//
// Reading accepts LF and CR LF line ends, blanks after the colon, trailing blanks and blank
// lines; keys match letter for letter. Lines 1 to 10 (the first generation of the format) must
// all be there, later lines are taken up to the first that does not match. Every line read is
// bounded (kPRESS_LineMax bytes), numbers that do not fit their field are refused.
// Writing produces all 27 lines with CR LF ends, through a temporary file beside the target
// renamed over it, so a failed save leaves the previous file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr int kPRESS_NameField = 256;  // a name has at most 255 bytes
inline constexpr int kPRESS_PathMax = 512;    // folders and paths have at most 511 bytes
inline constexpr int kPRESS_LineMax = 1024;   // the longest line a reader takes
inline constexpr int kPRESS_LineCount = 27;
inline constexpr int kPRESS_FirstGenerationLines = 10;

// Record versions: 1 when only the first generation was read, 3 when every line was.
inline constexpr int32_t kPRESS_VersionFirst = 1;
inline constexpr int32_t kPRESS_VersionCurrent = 3;

struct PRESS_SETTINGS {
  char name[kPRESS_NameField];
  int32_t version;
  int32_t is_flexo;
  int32_t first_dot;  // 0..255
  int32_t has_darkening;
  double first_dot_darkening;  // percent
  double darkening_range;      // percent
  int32_t has_tac;
  double tac_limit;  // percent
  int32_t has_deviation;
  double deviation_distance;
  uint8_t check_angle_difference_30;
  uint8_t check_different_rulings;
  uint8_t check_same_angles;
  uint8_t check_different_dot_shape;
  uint8_t exclude_min_luminance;
  uint8_t exclude_max_luminance;
  int32_t min_luminance_value;  // L*
  int32_t max_luminance_value;  // L*
  uint8_t exclude_min_density;
  uint8_t exclude_max_density;
  double min_density_value;  // percent
  double max_density_value;  // percent
  double dot_gain[5];        // minimum, 25 %, 50 %, 75 %, maximum
};

// Fills the defaults and copies the name. 0 (record untouched) for a null name or one of
// kPRESS_NameField bytes or more.
int PRESSFILE_init(PRESS_SETTINGS* record, const char* name);
// Field-by-field equality, the name included.
bool PRESSFILE_equal(const PRESS_SETTINGS& a, const PRESS_SETTINGS& b);

// A new record named name read from text (size bytes), or null when the first ten lines do
// not all match, the version is 0 or less, a line is longer than kPRESS_LineMax or the name
// is refused by PRESSFILE_init. Free with PRESSFILE_free.
PRESS_SETTINGS* PRESSFILE_parse(const char* text, size_t size, const char* name);
// The same from an open file, reading at most 27 lines of kPRESS_LineMax bytes (and the blank
// lines between them); what follows line 27 is not read.
PRESS_SETTINGS* PRESSFILE_read(std::FILE* file, const char* name);
// The record of the file at path, or null (missing, unreadable or not a press file).
PRESS_SETTINGS* PRESSFILE_load(const char* path, const char* name);
void PRESSFILE_free(PRESS_SETTINGS** record);

// The 27 lines of a record, CR LF ends; the version line carries the record's version.
std::string PRESSFILE_format(const PRESS_SETTINGS& record);
// Writes the file at path; without overwrite an existing file is kept and the answer is 0.
// 1 when the whole file was written and put in place, else 0 (the previous file unchanged).
int PRESSFILE_write(const char* path, const PRESS_SETTINGS& record, int overwrite);

// Whether name can name a settings file in its folder: not empty, shorter than
// kPRESS_NameField bytes, no '/' or '\'. The file name is the entry's with ".press", so a name
// of dots ("..") names a file in the folder like any other.
bool PRESSFILE_valid_name(const char* name);
// The file of name in folder (folder + name + ".press") into out (kPRESS_PathMax bytes);
// 0 (out empty) when the name is refused, the folder is empty or the path would not fit.
int PRESSFILE_path(char* out, const char* folder, const char* name);
// Whether a file name is an entry of a settings folder: not empty, not beginning with '.', at
// least seven bytes, ending in ".press" (case-sensitive).
bool PRESSFILE_is_press_file(const char* file_name);
// The entry names (file names without ".press") of a folder, sorted without regard to case on
// the whole file name; empty when the folder cannot be listed.
std::vector<std::string> PRESSFILE_list(const char* folder);
