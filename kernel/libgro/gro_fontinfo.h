// Font information of native drawings for their ticket: per font of the file's font table its
// name, the file that holds it, its kind and where it was found, each specification resolved
// through the font database. A specification has six ";"-separated fields: one character, any
// text, a location letter with a folder, the kind, the file name and the font name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The four arrays of the ticket ("Font.Names", "Font.Files", "Font.Types", "Font.Locations").
struct GRO_FontInfo {
  std::vector<std::string> names, files, types, locations;
};

// Location codes 0 central, 1 local, 2 parent, 6 unknown; kind codes 0 own format, 1 Type 1,
// 2 CID. 0, or -9 for a malformed specification.
int ParseFontSpec(const char* spec, std::string* fontName, std::string* file, int* location, int* kind);

// Reads the font table (the bytes of directory entry 7 of the file) and resolves its fonts;
// groFolder is the folder of the GRO file. A table that does not hold together adds nothing.
// False when the table is damaged.
bool GRO_font_info(const uint8_t* table, size_t length, const std::string& groFolder, GRO_FontInfo* out);

// The path of the file of a font specification, seen from a folder (empty when either is
// null).
std::string LPCT_font_file(const char* spec, const char* folder);

// The central fonts folder: QX_DATA_FONTS (empty when not set).
std::string GRO_central_fonts_folder();
