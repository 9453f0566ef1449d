// The parts of a font specification text ("M;QX256;C;1<digest>;file.pfb;PostScriptName").
// Every field is bounded; a longer one makes the text an illegal specifier.
#pragma once

class FontEntry;

#include <cstdint>
#include <string>

struct FontSpecParts {
    char mode = 0;
    std::string charsetName;  // at most 9 characters
    std::string cmapName;     // at most 49
    char locationLetter = 0;
    std::string locationPath;  // at most 1535
    char kind = 0;
    std::string name;  // at most 127 (a digest, or a PostScript name for kind 2)
    int32_t hasIndex = 0;
    int32_t collectionIndex = 0;
    std::string fileName;        // at most 1535
    std::string postScriptName;  // at most 1535
};

// 0, -5 (an old kind-0 font text whose file cannot be read) or -9.
int32_t internal_parsespec(const char* text, FontSpecParts* parts);
// "<PostScript name> (<location name>,<file name>)" (without the file name when it is empty)
// into out (300 bytes, cut); the location name is "Central" ... "Embedded", empty for others.
void internal_locationname(char* out, const std::string& postScriptName, int32_t location, const std::string& fileName);
// The name shown to users: the family, its name index when not 1, and the vendor unless it is
// Adobe's or none (QX fonts always name it); at most 99 characters.
std::string internal_guiname(int32_t typeCode, const std::string& vendor, const std::string& family, int32_t nameIndex);
// The 36 feature flags of an entry ('+' set, ' ' clear).
std::string internal_featureflags(FontEntry* e);
// The font text ("M;QX256;...") of a font number as a job's folder sees it; 0, -1 or -10.
int32_t getFontSpecIntern(int32_t fontnr, const char* jobDir, std::string* out);
