// The names of the external image files the builder writes (CT files, LP files for 1-bit single
// planes), the throttle of their announcements, the OPI text that ties a written file to the
// original it was made from, and the list of originals already written in a document context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a generated name is made of.
struct ODLQUORPDF_NameParts {
  std::string base;          // the image base name
  std::string docExtension;  // the document's extension without its dot ("" when none)
  std::string pageLabel;     // the page label ("" when none)
  int32_t pageNumber = 0;    // 0 when there is none
  int32_t counter = 0;       // the image counter, after its increment
  int32_t style = 0;         // IMGNAME_STYLE: 0, 1 or 2 (others as 0)
  bool lp = false;           // "lp" or "ct"
  int32_t maxLength = 0;     // the longest name allowed (0: no limit)
};

// The file name (without folder) of a generated image: style 0 "base_D_L_NNN.ext" (L "%03d" when
// all digits), "base_D_NNN.ext" without a page number, "base_D_PPP_NNN.ext" with one; style 1
// "base_N.ext"; style 2 "baseN.ext". The base is shortened so that the whole name fits. Styles 3
// to 10, which the option accepts, take style 0's name.
std::string ODLQUORPDF_GeneratedName(const ODLQUORPDF_NameParts& parts);

// The name derived from an original file (its name part N and type T): "N_T.ext" for index 0,
// "N_T_i.ext" later ("N_.ext", "N_i.ext" without a type), shortened to maxLength.
std::string ODLQUORPDF_OpiCopyName(const std::string& original, int32_t index, bool lp, int32_t maxLength);

// The announcement throttle of generated files: below 10 every file is announced; from 10 to 99
// a file when the counter reached the last announced count plus 10, from 100 to 999 plus 100;
// the 1000th and later files are never announced, and the first of them reports once that more
// than 1000 images are written.
class ODLQUORPDF_WriteAnnouncer {
 public:
  enum Result { kQuiet = 0, kAnnounce = 1, kReportThousand = 2 };
  Result Next(int32_t counter);
  void Reset() { last_ = 0, reported_ = false; }

 private:
  int32_t last_ = 0;
  bool reported_ = false;
};

// The path layer's portable form of a local path (the path itself when it has none).
std::string ODLQUORPDF_PortableName(const std::string& path);
// "OPINAME:%s\nOPITIME:%d\n" for an original (its portable name and its modification time in
// seconds; 0 when it has none); empty for no original.
std::string ODLQUORPDF_OpiText(const std::string& original);
// The name and time of an OPI text; false when the text is not one.
bool ODLQUORPDF_ParseOpiText(const std::string& text, std::string* name, int32_t* time);
// The raster header's EXTPATH field holds 63 bytes of text, too few for most paths: the whole
// OPI text goes into the file's tag table under this tag (text without its terminating zero),
// and the header field keeps what fits for readers that know only the field.
constexpr uint16_t kODLQUORPDF_OpiTag = 124;
constexpr size_t kODLQUORPDF_OpiTextMax = 8192;
// Adds the OPI text as a tag of the current output file; 1, or 0 when it is empty, too long or
// refused.
int ODLQUORPDF_WriteOpiTag(const std::string& text);
// The OPI text of a raster file: its tag when present, else the header's field; empty when the
// file cannot be opened.
std::string ODLQUORPDF_ReadOpiText(const std::string& file);
// Whether a file was written for the original: its OPI text names the original (its portable
// form, or the path as given in files of earlier versions); with checkTimes both files have
// modification times, the original's older than the file's, and the text's time is the
// original's.
bool ODLQUORPDF_IsOpiCopy(const std::string& file, const std::string& original, bool checkTimes);

// The originals written in one document context, newest first.
class ODLQUORPDF_OpiList {
 public:
  struct Entry {
    std::string original, written;
    int32_t uses = 0;
    bool deleteFile = false;
  };
  void Register(const std::string& original, const std::string& written, bool deleteFile);
  // The written file of an original (compared without case), its use count raised; null when
  // none.
  const char* Find(const std::string& original);
  // Deletes the written files of the entries with the delete flag and empties the list.
  void Clear();
  const std::vector<Entry>& Entries() const { return entries_; }
  ~ODLQUORPDF_OpiList() { Clear(); }

 private:
  std::vector<Entry> entries_;
};

// The file in the folder that an earlier run wrote for the original and that may be used again
// (the derived name with "ct", then with "lp", accepted by ODLQUORPDF_IsOpiCopy with times);
// empty when none.
std::string ODLQUORPDF_FindReusable(const std::string& folder, const std::string& original, int32_t maxLength);
