// Channel discovery of images: the inks an image prints in, read from its linked file (DCS plate
// comments, the ink table of a native CT file) or listed by the ink manager's "QD Ink Suite".
//
// Linked files are outside data: the readers below bound every line, count and offset by the
// bytes read from the file, and a damaged file yields no names (or the names found before the
// damage), never a read past what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qxhost/ai_types.h"

// One "%%PlateFile:" comment at text[*position]: it must begin there, hold "(" after the key, ")"
// after that and the line end after that, with at least one character between the
// parentheses. The name between them goes to name and *position moves past the line end.
bool ParsePlateFileComment(const char* text, size_t length, size_t* position, std::string* name, char lineEnd);
// The plate names of a DCS master's text (its first 2048 bytes, or 2048 bytes from the
// PostScript section of a binary EPS): false when no "%%PlateFile:" comment begins a line.
// Process plate names become the document's process ink names.
bool ReadPlateFileNames(const uint8_t* head, size_t length, std::vector<std::string>* names);
bool ReadPlateFileNamesOfFile(const char* path, std::vector<std::string>* names);

// The channel names of a native CT file.
class CTChannelNameReader {
 public:
  // 'FMT?' and no names when path does not end in ".ct" (any case); else 0 (names possibly
  // none). The suffix list comes from the placed art's dictionary (null art: none).
  ASErr Read(AIArtHandle art, const char* path);
  // The same with the suffix list given (the names of IX_VELMORA_%i, 99 characters each).
  ASErr ReadFile(const char* path, std::vector<std::string> suffixes);
  // The names read from the header, ink table and text directory already in memory.
  void ReadBytes(const uint8_t* data, size_t size);

  std::vector<std::string> names;

 private:
  std::string BookName(int32_t number, const std::string& entryName) const;
  std::string path_;
  std::vector<std::string> suffixes_;
};

// Whether an art carries an alpha plane, by its host art type.
bool ArtHasAlphaChannel(AIArtHandle art);
