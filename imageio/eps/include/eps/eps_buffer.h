// Reading the PostScript text of an EPS file: the line buffer over a window of the file and the
// token readers every comment handler uses.
//
// A line ends at CR or LF; runs of CR and LF separate lines. A line that runs into the end of the
// window is marked incomplete and is completed from the next window. The line store holds at
// most EPS_kMaxLine characters: a longer line reads as an empty, complete line (which ends a scan).
#pragma once

#include <eps/eps_exceptions.h>

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t EPS_kLineStore = 25600;
inline constexpr std::uint32_t EPS_kMaxLine = EPS_kLineStore - 1;
// Texts read from header comments are cut to this many characters.
inline constexpr std::size_t EPS_kMaxText = 255;

class EPS_TBuffer {
 public:
  // Raises EPS_EParamsImageBufferIsNotDefined for no bytes or size 0.
  EPS_TBuffer(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t fileOffset);
  virtual ~EPS_TBuffer() = default;
  EPS_TBuffer(const EPS_TBuffer&) = delete;
  EPS_TBuffer& operator=(const EPS_TBuffer&) = delete;

  // A new window; the incomplete flag and the line store are kept.
  void Init(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t fileOffset);
  // The next line (valid until the next call).
  const std::string& ReadLine();
  // The next byte, 0 when nothing is left.
  unsigned GetChar();
  std::uint32_t Position() const { return size - available; }
  // Raises EPS_EParamsOffsetIsOverTheBuffer at or past the window's size.
  void Seek(std::uint32_t position);
  // Seeks back to a position where a complete line ended: lines read ahead since then are
  // forgotten, an incomplete one too.
  void Rewind(std::uint32_t position);
  std::uint32_t AbsolutePosition() const { return fileOffset + Position(); }
  bool IsIncomplete() const { return incomplete; }
  // The file offset just after the last line read and exactly one line end (CR, LF or CR LF):
  // binary data that begins with CR or LF bytes starts there, not after all of them.
  std::uint32_t AfterOneLineEnd() const { return afterOneLineEnd; }
  std::uint32_t FileOffset() const { return fileOffset; }
  std::uint32_t Size() const { return size; }
  // The window's bytes (not owned), Size() of them.
  const std::uint8_t* Data() const { return window; }

 private:
  const std::uint8_t* window = nullptr;  // not owned
  std::uint32_t size = 0;
  std::uint32_t fileOffset = 0;
  std::uint32_t available = 0;
  bool incomplete = false;
  std::uint32_t afterOneLineEnd = 0;
  std::string line;
};

// Token n of a text (token 0 the keyword); tokens start after blanks and tabs.
std::int32_t EPS_ParseIntToken(const std::string& text, int n);
double EPS_ParseNumberToken(const std::string& text, int n);
bool EPS_ParseBoolToken(const std::string& text, int n);
// Token n, a parenthesised token running to its matching ")" (outer parentheses dropped);
// answers the characters of the text consumed from the token's start.
std::size_t EPS_CopyToken(const std::string& text, int n, std::string& out, std::size_t size = EPS_kMaxText + 1);
// Everything from token n on (empty when there are fewer tokens).
void EPS_CopyRest(const std::string& text, int n, std::string& out, std::size_t size = EPS_kMaxText + 1);
// Token n up to the next blank; empty and 0 when it has size characters or more.
std::size_t EPS_CopyWord(const std::string& text, int n, std::string& out, std::size_t size = EPS_kMaxText + 1);
// PostScript string escapes replaced, in narrow and in wide (UTF-16) text.
std::string EPS_UnescapeStringA(const std::string& text);
std::u16string EPS_UnescapeString(const std::u16string& text);
// Reads one ink name from `text` at `pos`: skips blanks, reads a token, unescapes it and
// normalises process and display colour names. Answers the position after the token.
std::size_t EPS_ReadInkName(const std::string& text, std::size_t pos, std::string& name, std::string& type);
// The start of token n, or npos.
std::size_t EPS_TokenStart(const std::string& text, int n);
