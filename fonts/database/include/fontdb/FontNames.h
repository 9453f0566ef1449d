// Font name parsing: a font's name split into family, weight and slant (weight and slant are
// one of a fixed set of words, or empty). Texts are single-byte; letters are the ASCII
// letters. A name longer than kFontNameMax characters is cut to that length first, and no
// result is longer, so every result fits a buffer of kFontNameMax + 1 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kFontNameMax = 255;

// number: the QX number of the entry's file (negative for the second kind of QX file), 0 for
// other fonts.
void parseFontName(const std::string& name, int32_t number, std::string& family, std::string& weight,
                   std::string& slant);
// The same into caller buffers of kFontNameMax + 1 bytes each.
void parseFontName(const char* name, int32_t number, char* family, char* weight, char* slant);

void splitFontName(const std::string& name, std::string& family, std::string& weight, std::string& slant, int32_t flag);
bool detectWeightAndSlant(const std::string& text, std::string& weight, std::string& slant, int32_t flag);
void removeStyleWords(std::string& text, bool abbreviations);
void removeTrailingAbbreviation(const std::string& word, std::string& text);
void removeTrailingNumber(std::string& text);
void replaceAllNoCase(const std::string& pattern, const std::string& replacement, std::string& text);
void replaceAll(const std::string& pattern, const std::string& replacement, std::string& text);
void trimSpaces(std::string& text);
void collapseSpaces(std::string& text);
bool isUniformCase(const std::string& text);
void normalizeNameCase(std::string& text);
