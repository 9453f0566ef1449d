// Small helpers on UTF-16 strings: trimming, case copies, replacing, wildcard comparison and
// 32-bit integers as decimal text.
#pragma once

#include <cstdint>
#include <string>

#include "KelbarCore.h"

namespace Kelbar {

ustring Trim(const ustring& s);
ustring UpperCopy(const ustring& s);
ustring LowerCopy(const ustring& s);
void ReplaceAll(ustring& s, const ustring& what, const ustring& with);
void ReplaceAll(std::string& s, const std::string& what, const std::string& with);
bool WildcardMatch(const ustring& text, const ustring& pattern, bool ignoreCase);
bool IsUnescapedCharAt(const ustring& s, std::size_t index, uni16 c);
int IntToText(std::int32_t v, uni16* out);  // out holds at least 12 units
ustring IntToString(std::int32_t v);
int UIntToText(std::uint32_t v, uni16* out);  // out holds at least 11 units
ustring UIntToString(std::uint32_t v);
bool TextToInt(const ustring& text, std::int32_t& out);
std::int32_t TextToIntValue(const ustring& text);
bool TextToUInt(const ustring& text, std::uint32_t& out);
std::uint32_t TextToUIntValue(const ustring& text);
// The number parser under both: base 0 or 2 to 36; the characters taken (0 without a digit),
// the sign and whether the magnitude passed 4294967295.
std::size_t ParseNumber(const ustring& text, int base, std::uint32_t& magnitude, bool& negative, bool& overflow);

}  // namespace Kelbar
