// Contour text files.
#include "ADT/ContourFiles.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

namespace ADT {

namespace {
// Opens the file a writer writes to and writes the type-name line. Appending writes to path
// itself; creating writes to a temporary beside path, held by replacement.
std::FILE* OpenForWriting(const std::string& path, bool append, const char* header,
                          qxos::AtomicFile& replacement) {
  std::FILE* f = nullptr;
  if (append)
    f = std::fopen(path.c_str(), "a");
  else if (replacement.open(path))
    f = replacement.stream();
  if (f) std::fprintf(f, "%s\n", header);
  return f;
}

// Closes the writer's file; a created file replaces its target only when every write
// succeeded, else the temporary is removed and the target stays as it was. Contour files are
// not synced to disk.
void CloseWritten(std::FILE* f, qxos::AtomicFile& replacement) {
  if (!f) return;
  if (replacement.isOpen())
    replacement.commit(false);
  else
    std::fclose(f);
}
}  // namespace

TIntContourOutputFile::TIntContourOutputFile(const std::string& path, bool append)
    : TIntContourEngine(1.0),
      fFile(OpenForWriting(path, append, "ADT_TIntContourFile", fReplacement)) {}
TIntContourOutputFile::~TIntContourOutputFile() { CloseWritten(fFile, fReplacement); }
void TIntContourOutputFile::Start(bool open) {
  TIntContourEngine::Start(open);
  if (fFile) std::fputs(open ? "A\n" : "B\n", fFile);
}
void TIntContourOutputFile::EndOpen() {
  if (fFile) std::fputs("E\n", fFile);
}
void TIntContourOutputFile::EndClose() {
  if (fFile) std::fputs("X\n", fFile);
}
void TIntContourOutputFile::MoveTo(std::int32_t x, std::int32_t y) {
  if (fFile) std::fprintf(fFile, "M %d %d\n", x, y);
}
void TIntContourOutputFile::LineTo(std::int32_t x, std::int32_t y) {
  if (fFile) std::fprintf(fFile, "L %d %d\n", x, y);
}
void TIntContourOutputFile::TangentTo(std::int32_t x, std::int32_t y) {
  if (fFile) std::fprintf(fFile, "T %d %d\n", x, y);
}
void TIntContourOutputFile::CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                    std::int32_t y2, std::int32_t x3, std::int32_t y3) {
  if (fFile) std::fprintf(fFile, "C %d %d %d %d %d %d\n", x1, y1, x2, y2, x3, y3);
}

TDoubleContourOutputFile::TDoubleContourOutputFile(const std::string& path, bool append)
    : TDoubleContourEngine(1.0),
      fFile(OpenForWriting(path, append, "ADT_TDoubleContourFile", fReplacement)) {}
TDoubleContourOutputFile::~TDoubleContourOutputFile() { CloseWritten(fFile, fReplacement); }
void TDoubleContourOutputFile::Start(bool open) {
  TDoubleContourEngine::Start(open);
  if (fFile) std::fputs(open ? "A\n" : "B\n", fFile);
}
void TDoubleContourOutputFile::EndOpen() {
  if (fFile) std::fputs("E\n", fFile);
}
void TDoubleContourOutputFile::EndClose() {
  if (fFile) std::fputs("X\n", fFile);
}
void TDoubleContourOutputFile::MoveTo(double x, double y) {
  if (fFile) std::fprintf(fFile, "M %f %f\n", x, y);
}
void TDoubleContourOutputFile::LineTo(double x, double y) {
  if (fFile) std::fprintf(fFile, "L %f %f\n", x, y);
}
void TDoubleContourOutputFile::TangentTo(double x, double y) {
  if (fFile) std::fprintf(fFile, "T %f %f\n", x, y);
}
void TDoubleContourOutputFile::CurveTo(double x1, double y1, double x2, double y2, double x3,
                                       double y3) {
  if (fFile) std::fprintf(fFile, "C %f %f %f %f %f %f\n", x1, y1, x2, y2, x3, y3);
}

}  // namespace ADT

// ------------------------------------------------------------------ reader

namespace {
// Reads a decimal integer as "%d" does (blanks skipped, an optional sign, then digits; the
// character after the digits stays unread) and refuses one outside the 32-bit coordinate range
// instead of letting it wrap.
bool ReadInt32(std::FILE* file, std::int32_t& value) {
  int c;
  do {
    c = std::fgetc(file);
  } while (c != EOF && std::isspace(c));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::fgetc(file);
  }
  if (c == EOF || !std::isdigit(c)) {
    if (c != EOF) std::ungetc(c, file);
    return false;
  }
  // The magnitude, held only up to one past the largest allowed (2^31 for negative numbers):
  // more digits only keep it beyond the range.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  bool tooLarge = false;
  while (c != EOF && std::isdigit(c)) {
    if (!tooLarge) {
      magnitude = magnitude * 10 + (c - '0');
      tooLarge = magnitude > limit;
    }
    c = std::fgetc(file);
  }
  if (c != EOF) std::ungetc(c, file);
  if (tooLarge) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}
}  // namespace

TContourFileReader::TContourFileReader(const std::string& path) {
  fFile = std::fopen(path.c_str(), "r");
  if (!fFile) {
    std::cerr << "Unable to open contour file" << std::endl;
    return;
  }
  bool known = false;
  if (NextWord()) {
    for (char* p = fWord; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (std::strcmp(fWord, "adt_tintcontourfile") == 0) {
      fInteger = true;
      known = true;
    } else if (std::strcmp(fWord, "adt_tdoublecontourfile") == 0) {
      fInteger = false;
      known = true;
    }
  }
  if (!known) {
    std::cerr << "Unable to determine type of contour file" << std::endl;
    std::fclose(fFile);
    fFile = nullptr;
  }
}

TContourFileReader::~TContourFileReader() {
  if (fFile) std::fclose(fFile);
}

// Reads the next whitespace-delimited word; longer words are cut to the buffer (the rest of
// the word is consumed and ignored).
bool TContourFileReader::NextWord() {
  int c;
  do {
    c = std::fgetc(fFile);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return false;
  std::size_t n = 0;
  while (c != EOF && !std::isspace(c)) {
    if (n + 1 < sizeof(fWord)) fWord[n++] = static_cast<char>(c);
    c = std::fgetc(fFile);
  }
  fWord[n] = '\0';
  return true;
}

bool TContourFileReader::ReadNumbers(int count, double* reals, std::int32_t* ints) {
  for (int i = 0; i < count; ++i) {
    if (fInteger) {
      if (!ReadInt32(fFile, ints[i])) return false;
    } else {
      float v;
      if (std::fscanf(fFile, "%f", &v) != 1) return false;
      reals[i] = v;
    }
  }
  return true;
}

bool TContourFileReader::Read(ADT::TVectorContourEngine& engine, ADT::TContourEngine* full) {
  if (!fFile) return true;
  double r[6];
  std::int32_t k[6];
  while (NextWord()) {
    switch (std::tolower(static_cast<unsigned char>(fWord[0]))) {
      case 'a': engine.Start(true); break;
      case 'b': engine.Start(false); break;
      case 'm':
      case 'l':
      case 't': {
        char cmd = static_cast<char>(std::tolower(static_cast<unsigned char>(fWord[0])));
        if (!ReadNumbers(2, r, k)) return false;
        if (fInteger) {
          if (cmd == 'm') engine.MoveTo(k[0], k[1]);
          else if (cmd == 'l') engine.LineTo(k[0], k[1]);
          else engine.TangentTo(k[0], k[1]);
        } else {
          if (cmd == 'm') engine.MoveTo(r[0], r[1]);
          else if (cmd == 'l') engine.LineTo(r[0], r[1]);
          else engine.TangentTo(r[0], r[1]);
        }
        break;
      }
      case 'c':
        if (!ReadNumbers(6, r, k)) return false;
        if (full) {
          if (fInteger)
            full->CurveTo(k[0], k[1], k[2], k[3], k[4], k[5]);
          else
            full->CurveTo(r[0], r[1], r[2], r[3], r[4], r[5]);
        }
        break;
      case 'e': engine.EndOpen(); break;
      case 'x': engine.EndClose(); break;
      default:
        std::cerr << "parse error" << std::endl;
        return false;
    }
  }
  return true;
}

bool TContourFileReader::ReadContours(ADT::TContourEngine& engine) { return Read(engine, &engine); }
bool TContourFileReader::ReadVectorContours(ADT::TVectorContourEngine& engine) {
  return Read(engine, nullptr);
}
