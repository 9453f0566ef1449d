// The lowest layer of the colour library's platform library Kelbar: conversions between the
// encodings the library meets (UTF-16, UTF-8, the system code page, Latin-1, the Macintosh code
// page, percent-encoded URL text), helpers on zero-terminated 16-bit text, the 31-byte key
// shortening and the reversible scrambler of the preference stores.
//
// On this platform the "system code page" is Windows-1252, the ANSI code page under which the
// texts this library reads and writes were stored; file names reach the file layer as UTF-8.
// Every function that writes into a caller buffer takes its capacity and never writes past it.
// Nothing here has state; everything is reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kelbar {

using uni16 = char16_t;
using ustring = std::u16string;

namespace Core {

using uni16char_traits = std::char_traits<char16_t>;

// UTF-8 and UTF-16. UTF8ToUni16 decodes 1- to 3-byte sequences (overlong forms as they come);
// any other lead byte, a bad continuation, a cut sequence or a full buffer answers -1 with the
// buffer emptied. Uni16ToUTF8 encodes each unit alone (surrogates too, paired or lone, each as
// three bytes); -1 when the next sequence and the terminator do not fit (the part converted so
// far stays, terminated).
int UTF8ToUni16(const char* text, uni16* out, int capacityUnits);
int Uni16ToUTF8(const uni16* text, char* out, int capacityBytes);
// Unpaired surrogates become U+FFFD; the length never changes. Answers the length.
int NormalizeUni16(uni16* text);

// Code pages. The *ToUni16 forms answer the units written (no terminator counted), 0 when the
// capacity is too small (buffer untouched) or a byte has no character (buffer emptied); the
// Uni16To* forms answer the bytes written, 0 with the buffer untouched when the capacity is
// below the text's length, 0 with the buffer emptied when the conversion fails (a character
// without a byte, or a capacity of exactly the length, which leaves no room for the terminator).
int SystemToUni16(const char* text, uni16* out, int capacityUnits);
int Uni16ToSystem(const uni16* text, char* out, int capacityBytes);
int Latin1ToUni16(const char* text, uni16* out, int capacityUnits);
int Uni16ToLatin1(const uni16* text, char* out, int capacityBytes);
// The Macintosh code page: MacToUni16 answers 0, or -1 when the text's length is not below the
// capacity or a byte does not convert (buffer emptied); Uni16ToMac answers the bytes written,
// -1 when the capacity is below the text's length, 0 (buffer emptied) when the conversion fails.
int MacToUni16(const std::string& text, uni16* out, int capacityUnits);
int Uni16ToMac(const uni16* text, char* out, int capacityBytes);
// One byte or character of each code page; false when it has none.
bool CodePageByteToUnit(int codePage, unsigned char byte, uni16& unit);
bool CodePageUnitToByte(int codePage, uni16 unit, unsigned char& byte);
constexpr int kCodePageSystem = 1252;
constexpr int kCodePageLatin1 = 28591;
constexpr int kCodePageMac = 10000;
// The Macintosh code page the system selects, as Windows names it: on this platform always
// kCodePageMac. Both the conversions above and the Macintosh text forms take it.
constexpr int CP_MACCP = 2;

// Percent-encoded URL text.
int URLEncode(const char* bytes, char* out, int capacity);
// "%%" gives "%", "%" and two hexadecimal digits one byte. A "%" not followed by two
// hexadecimal digits (at the end of the text or before other characters) is refused with -1:
// such text is no URL this library wrote, and reading past its end is never done.
int URLDecode(const char* text, char* out, int capacity);
int Uni16ToURL(const uni16* text, char* out, int capacity);
int URLToUni16(const char* text, uni16* out, int capacityUnits);
int UTF8ToURL(const char* text, char* out, int capacity);
int URLToUTF8(const char* text, char* out, int capacity);

// Whole strings.
ustring UTF8ToUni16String(const std::string& s);  // empty when the text does not decode
std::string Uni16ToUTF8String(const ustring& s);
ustring SystemToUni16String(const std::string& s);
std::string Uni16ToSystemString(const ustring& s);
std::string SystemToUTF8String(const std::string& s);
std::string UTF8ToSystemString(const std::string& s);
ustring NormalizeUni16String(const ustring& s);

// Zero-terminated 16-bit text.
int UpperCaseUni16(uni16* text);
int LowerCaseUni16(uni16* text);
// 1 when a sorts before b, 0 equal, 2 after; flag 1 ignores case; flags 2 or 4 without 1: -1.
int CompareUni16(const uni16* a, const uni16* b, int flags);
int FindUni16(const uni16* text, const uni16* pattern, int flags);  // flag 8 last, flag 1 case
int FindLastUni16(const uni16* text, const uni16* pattern, int flags);
int LengthUni16(const uni16* text);
int CopyUni16(uni16* out, const uni16* text);
int CopyNUni16(uni16* out, const uni16* text, int n);        // at most n - 1 units + terminator
int MoveNUni16(uni16* out, const uni16* text, int n);        // overlap-safe, at most n - 1 + terminator
int MoveNNoTermUni16(uni16* out, const uni16* text, int n);  // overlap-safe, at most n units, no terminator
int CopyNoTermUni16(uni16* out, const uni16* text, int n);   // at most n units, no terminator
int AppendUni16(uni16* out, const uni16* text);
int StrCmpUni16(const uni16* a, const uni16* b);
int StrNCmpUni16(const uni16* a, const uni16* b, int n);
const uni16* FindCharUni16(const uni16* text, uni16 c);
const uni16* FindCharNUni16(const uni16* text, uni16 c, int n);
// Replaces every occurrence in a buffer of capacity units; occurrences whose replacement would
// not fit stay as they are. Answers the number of replacements.
int ReplaceAllUni16(uni16* text, int capacityUnits, const uni16* pattern, const uni16* replacement);
int TrimUni16(uni16* text);

// Keys of at most 31 bytes, and the scrambled text of the stores' protected values. The
// scrambler's seed, addend and multiplier are constants of the stored format (every store that
// shares the text uses them); the scrambled form hides text from a casual reader only and holds
// no secret.
std::string ShortenKey(const std::string& key);
std::string ScrambleToHex(const std::string& text);
std::string UnscrambleFromHex(const std::string& hex);

// System helpers.
int GetOSVersionCode();
void SleepMilliseconds(int ms);
int Beep(int ms);
bool CanPlaceModalWindows();

}  // namespace Core

// The names other parts of the library use for the same functions.
ustring Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const ustring& s);
ustring AnsiToUtf16(const std::string& s);
std::string Utf16ToAnsi(const ustring& s);
int AnsiToUtf16(const char* text, uni16* out, int capacityUnits);
int Utf16ToAnsi(const uni16* text, char* out, int capacityBytes);
std::string ObscureText(const std::string& text);
std::string RevealText(const std::string& hex);
int PercentEncodeUtf8(const ustring& text, char* out, int capacity);
int CompareText(const ustring& a, const ustring& b, int flags);
int CompareUnits(const ustring& a, const ustring& b, std::size_t n);
ustring StripExtension(const ustring& name);
ustring U(const char* ascii);  // ASCII text as UTF-16 (for literals)

}  // namespace Kelbar

namespace Kelbar {
// File names as the file system holds them: UTF-8 with surrogate pairs as 4-byte sequences.
// False (and an empty result) for a lone surrogate, a zero unit or bytes that are not UTF-8, so
// that a name that cannot be spelled exactly never reaches the file system.
bool ToNativePath(const ustring& path, std::string& out);
bool FromNativePath(const std::string& path, ustring& out);
}  // namespace Kelbar
