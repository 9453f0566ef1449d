// QX_THumanReadableStream: the typed text form, written to and read from another stream.
//
// Values are written with their type visible: 12B (8-bit), 12S (16-bit), 12 (32-bit), 12X
// (64-bit), 12UB, 12US, 12U, 12UX (unsigned), TRUE / FALSE, 'c' (a character), 1.500000S (a
// float), 1.500000 (a double), "text" (a string), and objects as their class name followed by
// a braced body; objects with only a packed form as "QX_IPackable { <hex> }".
//
// Reading keeps a stack of put-back characters and counts lines, so that a syntax error
// (QX_EHRSyntaxError, message " at line N") names the line. Reading bounds the nesting of
// objects and the length of every token.
#pragma once

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tstring.h>

#include <string>
#include <vector>

class QX_THumanReadableStream : public QX_TFilterStream {
  QX_DECLARE_CLASS(QX_THumanReadableStream)

 public:
  typedef QX_THumanReadableStream& (*Manipulator)(QX_THumanReadableStream&);
  // Longest number or word token accepted when reading.
  static constexpr QX_TUInt32 kMaxTokenLength = 1u << 20;
  // Deepest nesting of objects accepted when reading.
  static constexpr int kMaxDepth = 200;

  QX_THumanReadableStream() = default;
  // The stream is borrowed; it must outlive this one. From a seekable stream (a file, a memory
  // block) the reader reads ahead in blocks and gives back what it did not use when it is
  // destroyed or synchronised, so the stream stands right after the text that was read.
  explicit QX_THumanReadableStream(QX_IStream* target) { m_target = target; }
  ~QX_THumanReadableStream() override;
  void SetTarget(QX_IStream* target) override;
  // Moves a seekable stream back over the characters read ahead or put back and not yet used.
  void Synchronise();

  // QX_IStream: reading returns put-back characters first and counts lines.
  char ReadChar() override;
  QX_TUInt32 Available() override;

  // ---- writing
  QX_THumanReadableStream& WriteText(const char* text);
  QX_THumanReadableStream& WriteText(const QX_TString& text);
  QX_THumanReadableStream& WriteInt8(QX_TInt8 v);
  QX_THumanReadableStream& WriteInt16(QX_TInt16 v);
  QX_THumanReadableStream& WriteInt32(QX_TInt32 v);
  QX_THumanReadableStream& WriteInt64(QX_TInt64 v);
  QX_THumanReadableStream& WriteUInt8(QX_TUInt8 v);
  QX_THumanReadableStream& WriteUInt16(QX_TUInt16 v);
  QX_THumanReadableStream& WriteUInt32(QX_TUInt32 v);
  QX_THumanReadableStream& WriteUInt64(QX_TUInt64 v);
  QX_THumanReadableStream& WriteBool(QX_TBool v);
  QX_THumanReadableStream& WriteChar(QX_TChar v);
  QX_THumanReadableStream& WriteFloat(QX_TFloat v);
  QX_THumanReadableStream& WriteDouble(QX_TDouble v);
  QX_THumanReadableStream& WriteHumanReadable(const QX_IHumanReadable& object);
  QX_THumanReadableStream& WriteObject(const QX_IHumanReadable& object) { return WriteHumanReadable(object); }
  QX_THumanReadableStream& WritePackable(const QX_IPackable& object);

  QX_THumanReadableStream& IncreaseIndentation();
  QX_THumanReadableStream& DecreaseIndentation();
  QX_THumanReadableStream& WriteIndentation();
  int GetIndentation() const { return m_indent; }
  QX_THumanReadableStream& Apply(Manipulator manipulator) { return manipulator(*this); }
  // Manipulator: a line feed followed by the current indentation.
  static QX_THumanReadableStream& NewLine(QX_THumanReadableStream& stream);
  QX_THumanReadableStream& NewLine() { return NewLine(*this); }

  // ---- reading
  QX_THumanReadableStream& ReadHumanReadable(QX_IHumanReadable& object);
  QX_THumanReadableStream& ReadObject(QX_IHumanReadable& object) { return ReadHumanReadable(object); }
  // The next value as a new object owned by the caller: a QX_TAny for numbers, characters and
  // the words true, false, illegal, null (any case); a QX_TString for quoted text; the object
  // read for a class name followed by a body or a packed form.
  QX_IInterface* ReadAny();
  QX_THumanReadableStream& ReadInt8(QX_TInt8& v);
  QX_THumanReadableStream& ReadInt16(QX_TInt16& v);
  QX_THumanReadableStream& ReadInt32(QX_TInt32& v);
  QX_THumanReadableStream& ReadInt64(QX_TInt64& v);
  QX_THumanReadableStream& ReadUInt8(QX_TUInt8& v);
  QX_THumanReadableStream& ReadUInt16(QX_TUInt16& v);
  QX_THumanReadableStream& ReadUInt32(QX_TUInt32& v);
  QX_THumanReadableStream& ReadUInt64(QX_TUInt64& v);
  QX_THumanReadableStream& ReadBool(QX_TBool& v);
  QX_THumanReadableStream& ReadFloat(QX_TFloat& v);
  QX_THumanReadableStream& ReadDouble(QX_TDouble& v);
  // The run of characters that belong to the set (at most maxCount, -1 for no limit); the first
  // character outside the set is put back. The end of the input ends the run.
  QX_TString ReadWhileIn(const QX_TString& set, QX_TInt32 maxCount = -1);
  QX_TString ReadWhileInNoCase(const QX_TString& set, QX_TInt32 maxCount = -1);
  // The characters before the first one of the set (which is put back), or before the end.
  QX_TString ReadUntilIn(const QX_TString& set);
  // Skips every following character of the set.
  QX_THumanReadableStream& SkipCharacters(const QX_TString& set);
  // Skips white space, then reads a word (letters, digits, "_", ":", ".") or, when the next
  // character is none of these, that one character.
  QX_TString ReadToken();
  char GetChar() { return ReadChar(); }
  void PutBack(char c);
  QX_TUInt32 GetLine() const { return m_line; }
  [[noreturn]] void RaiseSyntaxError();

 protected:
  void WriteAll(const void* data, QX_TUInt32 length) override;
  QX_TUInt32 ReadSome(void* buffer, QX_TUInt32 maximum) override;

 private:
  bool TryReadChar(char& c);  // false at the end of the input
  void SkipWhiteSpace();
  // Reads a number token with its suffix: digits part and suffix ("", "B", "S", "X", "U", "UB", "US", "UX").
  void ReadNumberToken(std::string& number, std::string& suffix);
  QX_TInt64 ParseSigned(const std::string& number, QX_TInt64 low, QX_TInt64 high);
  QX_TUInt64 ParseUnsigned(const std::string& number, QX_TUInt64 high);
  double ParseReal(const std::string& number);
  QX_IInterface* ReadNamedObject(const std::string& name);
  QX_IInterface* ReadPackedForm();

  std::vector<char> m_putBack;
  std::vector<char> m_ahead;
  std::size_t m_aheadPos = 0;
  QX_TUInt32 m_line = 1;
  int m_indent = 0;
  int m_depth = 0;
};
