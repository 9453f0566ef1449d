// The typed text stream.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_unicodetables.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

const char kSourceFile[] = "QXTypes/Private/Source/qx_thumanreadablestream";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c) || c == ':'; }

bool InSet(const QX_TString& set, char c, bool noCase) {
  char16_t unit = static_cast<unsigned char>(c);
  const char16_t* units = set.GetUnits();
  QX_TUInt32 n = set.GetLength();
  if (!noCase) return std::find(units, units + n, unit) != units + n;
  const char16_t lowered = QX_ToLower(unit);
  for (QX_TUInt32 i = 0; i < n; ++i)
    if (QX_ToLower(units[i]) == lowered) return true;
  return false;
}

class Depth {
 public:
  Depth(int& d, QX_THumanReadableStream& s) : m_d(d) {
    if (++m_d > QX_THumanReadableStream::kMaxDepth) {
      --m_d;
      s.RaiseSyntaxError();
    }
  }
  ~Depth() { --m_d; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;

 private:
  int& m_d;
};

// Fixed notation with six decimals, as "%f" writes it but independent of the C locale. When
// that form does not give the value back (more than six decimals matter), the shortest form
// that does is written instead, so that no value is changed by writing and reading it.
template <class T>
std::string RealText(T v) {
  char buffer[512];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
  if (r.ec == std::errc()) {
    T back{};
    auto p = std::from_chars(buffer, r.ptr, back);
    if (p.ec == std::errc() && (back == v || (v != v && back != back))) return std::string(buffer, r.ptr);
  }
  r = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string s(buffer, r.ptr);
  if (s.find_first_of(".eE") == std::string::npos && s.find_first_not_of("-0123456789") == std::string::npos)
    s += ".0";
  return s;
}

}  // namespace

QX_IMPLEMENT_CLASS(QX_THumanReadableStream, QX_TObject, nullptr, QX_IStream)

// ---------------------------------------------------------------- raw reading and writing

void QX_THumanReadableStream::RaiseSyntaxError() {
  char message[40];
  std::snprintf(message, sizeof message, " at line %d", static_cast<int>(m_line));
  QX_RAISE_AT(QX_EHRSyntaxError(QX_TString(message)), kSourceFile);
}

QX_THumanReadableStream::~QX_THumanReadableStream() {
  try {
    Synchronise();
  } catch (...) {
    // A destructor must not throw; the stream's position is then left where reading stopped.
  }
}

void QX_THumanReadableStream::SetTarget(QX_IStream* target) {
  Synchronise();
  QX_TFilterStream::SetTarget(target);
}

void QX_THumanReadableStream::Synchronise() {
  std::size_t unused = m_ahead.size() - m_aheadPos + m_putBack.size();
  if (m_target && unused > 0 && m_target->IsSeekable()) {
    m_target->Skip(-static_cast<QX_TInt64>(unused));
    m_putBack.clear();
  }
  m_ahead.clear();
  m_aheadPos = 0;
}

bool QX_THumanReadableStream::TryReadChar(char& c) {
  if (!m_putBack.empty()) {
    c = m_putBack.back();
    m_putBack.pop_back();
  } else if (m_aheadPos < m_ahead.size()) {
    c = m_ahead[m_aheadPos++];
  } else if (Target().IsSeekable()) {
    // Read ahead in blocks; Synchronise gives back what was not used.
    m_ahead.resize(4096);
    QX_TUInt32 n = m_target->Read(m_ahead.data(), 0, static_cast<QX_TUInt32>(m_ahead.size()));
    m_ahead.resize(n);
    m_aheadPos = 0;
    if (n == 0) return false;
    c = m_ahead[m_aheadPos++];
  } else if (m_target->Read(&c, 0, 1) != 1) {
    return false;
  }
  if (c == '\n') ++m_line;
  return true;
}

char QX_THumanReadableStream::ReadChar() {
  char c;
  if (!TryReadChar(c)) QX_RAISE_AT(QX_EStreamEndReached(), kSourceFile);
  return c;
}

void QX_THumanReadableStream::PutBack(char c) {
  if (c == '\n' && m_line > 1) --m_line;
  m_putBack.push_back(c);
}

QX_TUInt32 QX_THumanReadableStream::Available() {
  return static_cast<QX_TUInt32>(m_putBack.size() + (m_ahead.size() - m_aheadPos)) +
         (m_target ? m_target->Available() : 0);
}

QX_TUInt32 QX_THumanReadableStream::ReadSome(void* buffer, QX_TUInt32 maximum) {
  char* out = static_cast<char*>(buffer);
  QX_TUInt32 n = 0;
  while (n < maximum && (!m_putBack.empty() || m_aheadPos < m_ahead.size())) TryReadChar(out[n++]);
  if (n < maximum) {
    QX_TUInt32 got = Target().Read(out + n, 0, maximum - n);
    m_line += static_cast<QX_TUInt32>(std::count(out + n, out + n + got, '\n'));
    n += got;
  }
  return n;
}

void QX_THumanReadableStream::WriteAll(const void* data, QX_TUInt32 length) {
  if (m_aheadPos < m_ahead.size() || !m_putBack.empty()) Synchronise();
  const char* p = static_cast<const char*>(data);
  m_line += static_cast<QX_TUInt32>(std::count(p, p + length, '\n'));
  Target().Write(data, length);
}

// ---------------------------------------------------------------- writing values

QX_THumanReadableStream& QX_THumanReadableStream::WriteText(const char* text) {
  if (text) Write(text, static_cast<QX_TUInt32>(std::strlen(text)));
  return *this;
}

QX_THumanReadableStream& QX_THumanReadableStream::WriteText(const QX_TString& text) {
  return WriteText(text.ToUTF8());
}

#define QX_HR_WRITE(Name, Type, Format, Cast)               \
  QX_THumanReadableStream& QX_THumanReadableStream::Name(Type v) { \
    char buffer[40];                                        \
    std::snprintf(buffer, sizeof buffer, Format, Cast(v));  \
    return WriteText(buffer);                               \
  }
QX_HR_WRITE(WriteInt8, QX_TInt8, "%dB", static_cast<int>)
QX_HR_WRITE(WriteInt16, QX_TInt16, "%dS", static_cast<int>)
QX_HR_WRITE(WriteInt32, QX_TInt32, "%d", static_cast<int>)
QX_HR_WRITE(WriteInt64, QX_TInt64, "%lldX", static_cast<long long>)
QX_HR_WRITE(WriteUInt8, QX_TUInt8, "%uUB", static_cast<unsigned>)
QX_HR_WRITE(WriteUInt16, QX_TUInt16, "%uUS", static_cast<unsigned>)
QX_HR_WRITE(WriteUInt32, QX_TUInt32, "%uU", static_cast<unsigned>)
QX_HR_WRITE(WriteUInt64, QX_TUInt64, "%lluUX", static_cast<unsigned long long>)
#undef QX_HR_WRITE

QX_THumanReadableStream& QX_THumanReadableStream::WriteBool(QX_TBool v) { return WriteText(v ? "TRUE" : "FALSE"); }

QX_THumanReadableStream& QX_THumanReadableStream::WriteChar(QX_TChar v) {
  char buffer[8];
  unsigned char u = static_cast<unsigned char>(v);
  switch (v) {
    case '\'': std::strcpy(buffer, "'\\''"); break;
    case '\\': std::strcpy(buffer, "'\\\\'"); break;
    case '\n': std::strcpy(buffer, "'\\n'"); break;
    case '\t': std::strcpy(buffer, "'\\t'"); break;
    case '\r': std::strcpy(buffer, "'\\r'"); break;
    default:
      if (u < 0x20 || u >= 0x7F)
        std::snprintf(buffer, sizeof buffer, "'\\%03o'", u);
      else
        std::snprintf(buffer, sizeof buffer, "'%c'", v);
  }
  return WriteText(buffer);
}

QX_THumanReadableStream& QX_THumanReadableStream::WriteFloat(QX_TFloat v) {
  return WriteText((RealText(v) + "S").c_str());
}

QX_THumanReadableStream& QX_THumanReadableStream::WriteDouble(QX_TDouble v) { return WriteText(RealText(v).c_str()); }

QX_THumanReadableStream& QX_THumanReadableStream::WriteHumanReadable(const QX_IHumanReadable& object) {
  object.WriteHumanReadable(*this);
  return *this;
}

QX_THumanReadableStream& QX_THumanReadableStream::WritePackable(const QX_IPackable& object) {
  QX_TPackage package;
  package.PackObject(object);
  static const char kHex[] = "0123456789abcdef";
  WriteText("QX_IPackable {");
  const QX_TUInt8* data = package.GetData();
  QX_TUInt32 size = package.GetSize();
  IncreaseIndentation();
  for (QX_TUInt32 i = 0; i < size; i += 64) {
    NewLine();
    char line[129];
    QX_TUInt32 n = std::min<QX_TUInt32>(64, size - i);
    for (QX_TUInt32 k = 0; k < n; ++k) {
      line[2 * k] = kHex[data[i + k] >> 4];
      line[2 * k + 1] = kHex[data[i + k] & 15];
    }
    Write(line, 2 * n);
  }
  DecreaseIndentation();
  NewLine();
  return WriteText("}");
}

QX_THumanReadableStream& QX_THumanReadableStream::IncreaseIndentation() {
  m_indent += 2;
  return *this;
}

QX_THumanReadableStream& QX_THumanReadableStream::DecreaseIndentation() {
  m_indent = m_indent >= 2 ? m_indent - 2 : 0;
  return *this;
}

QX_THumanReadableStream& QX_THumanReadableStream::WriteIndentation() {
  static const char kBlanks[] = "                                        ";  // 40
  int left = m_indent;
  while (left > 0) {
    int n = std::min(left, 40);
    Write(kBlanks, static_cast<QX_TUInt32>(n));
    left -= n;
  }
  return *this;
}

QX_THumanReadableStream& QX_THumanReadableStream::NewLine(QX_THumanReadableStream& s) {
  s.WriteByte('\n');
  return s.WriteIndentation();
}

// ---------------------------------------------------------------- reading

void QX_THumanReadableStream::SkipWhiteSpace() {
  char c;
  while (TryReadChar(c)) {
    if (!IsBlank(c)) {
      PutBack(c);
      return;
    }
  }
}

QX_TString QX_THumanReadableStream::ReadWhileIn(const QX_TString& set, QX_TInt32 maxCount) {
  std::string bytes;
  char c;
  while ((maxCount < 0 || static_cast<QX_TInt64>(bytes.size()) < maxCount) && TryReadChar(c)) {
    if (!InSet(set, c, false)) {
      PutBack(c);
      break;
    }
    if (bytes.size() >= kMaxTokenLength) RaiseSyntaxError();
    bytes.push_back(c);
  }
  return QX_TString(bytes.c_str(), static_cast<int>(bytes.size()));
}

QX_TString QX_THumanReadableStream::ReadWhileInNoCase(const QX_TString& set, QX_TInt32 maxCount) {
  std::string bytes;
  char c;
  while ((maxCount < 0 || static_cast<QX_TInt64>(bytes.size()) < maxCount) && TryReadChar(c)) {
    if (!InSet(set, c, true)) {
      PutBack(c);
      break;
    }
    if (bytes.size() >= kMaxTokenLength) RaiseSyntaxError();
    bytes.push_back(c);
  }
  return QX_TString(bytes.c_str(), static_cast<int>(bytes.size()));
}

QX_TString QX_THumanReadableStream::ReadUntilIn(const QX_TString& set) {
  std::string bytes;
  char c;
  while (TryReadChar(c)) {
    if (InSet(set, c, false)) {
      PutBack(c);
      break;
    }
    if (bytes.size() >= kMaxTokenLength) RaiseSyntaxError();
    bytes.push_back(c);
  }
  return QX_TString(bytes.c_str(), static_cast<int>(bytes.size()));
}

QX_THumanReadableStream& QX_THumanReadableStream::SkipCharacters(const QX_TString& set) {
  char c;
  while (TryReadChar(c)) {
    if (!InSet(set, c, false)) {
      PutBack(c);
      break;
    }
  }
  return *this;
}

QX_TString QX_THumanReadableStream::ReadToken() {
  SkipWhiteSpace();
  std::string bytes;
  char c;
  while (TryReadChar(c)) {
    if (!IsWordChar(c) && c != '.') {
      if (bytes.empty()) bytes.push_back(c);
      else PutBack(c);
      break;
    }
    if (bytes.size() >= kMaxTokenLength) RaiseSyntaxError();
    bytes.push_back(c);
  }
  return QX_TString(bytes.c_str(), static_cast<int>(bytes.size()));
}

void QX_THumanReadableStream::ReadNumberToken(std::string& number, std::string& suffix) {
  SkipWhiteSpace();
  number.clear();
  suffix.clear();
  char c;
  char previous = 0;
  while (TryReadChar(c)) {
    bool sign = (c == '-' || c == '+') && (number.empty() || previous == 'e' || previous == 'E');
    if (!(IsDigit(c) || c == '.' || c == 'e' || c == 'E' || sign)) {
      PutBack(c);
      break;
    }
    if (number.size() >= 400) RaiseSyntaxError();
    number.push_back(c);
    previous = c;
  }
  // The writers give an infinite or undefined real as "inf" or "nan" (with its sign); read
  // those words back as reals so that such a value does not make the whole text unreadable.
  if (number.empty() || number == "-" || number == "+") {
    std::string word;
    while (word.size() < 3 && TryReadChar(c)) {
      word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      if (std::string("inf").compare(0, word.size(), word) != 0 && std::string("nan").compare(0, word.size(), word) != 0) {
        break;
      }
    }
    if (word == "inf" || word == "nan") {
      number += word;
    } else {
      for (auto it = word.rbegin(); it != word.rend(); ++it) PutBack(*it);
    }
  }
  while (suffix.size() < 2 && TryReadChar(c)) {
    if (c != 'U' && c != 'B' && c != 'S' && c != 'X') {
      PutBack(c);
      break;
    }
    suffix.push_back(c);
  }
  static const char* const kSuffixes[] = {"", "B", "S", "X", "U", "UB", "US", "UX"};
  if (number.empty() || std::find(std::begin(kSuffixes), std::end(kSuffixes), suffix) == std::end(kSuffixes))
    RaiseSyntaxError();
  // A suffix must not run into a word ("12Bx").
  if (TryReadChar(c)) {
    PutBack(c);
    if (IsWordChar(c)) RaiseSyntaxError();
  }
}

QX_TInt64 QX_THumanReadableStream::ParseSigned(const std::string& number, QX_TInt64 low, QX_TInt64 high) {
  const char* first = number.data();
  if (*first == '+') ++first;
  QX_TInt64 v = 0;
  auto r = std::from_chars(first, number.data() + number.size(), v);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size() || v < low || v > high) RaiseSyntaxError();
  return v;
}

QX_TUInt64 QX_THumanReadableStream::ParseUnsigned(const std::string& number, QX_TUInt64 high) {
  const char* first = number.data();
  if (*first == '+') ++first;
  QX_TUInt64 v = 0;
  auto r = std::from_chars(first, number.data() + number.size(), v);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size() || v > high) RaiseSyntaxError();
  return v;
}

double QX_THumanReadableStream::ParseReal(const std::string& number) {
  const char* first = number.data();
  if (*first == '+') ++first;
  double v = 0;
  auto r = std::from_chars(first, number.data() + number.size(), v);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size()) RaiseSyntaxError();
  return v;
}

namespace {
bool IsReal(const std::string& n) { return n.find_first_of(".eEin") != std::string::npos; }
}  // namespace

#define QX_HR_READ_SIGNED(Name, Type)                                                        \
  QX_THumanReadableStream& QX_THumanReadableStream::Name(Type& v) {                          \
    std::string n, s;                                                                        \
    ReadNumberToken(n, s);                                                                   \
    if (IsReal(n) || (!s.empty() && s[0] == 'U')) RaiseSyntaxError();                        \
    v = static_cast<Type>(ParseSigned(n, std::numeric_limits<Type>::min(), std::numeric_limits<Type>::max())); \
    return *this;                                                                            \
  }
#define QX_HR_READ_UNSIGNED(Name, Type)                                             \
  QX_THumanReadableStream& QX_THumanReadableStream::Name(Type& v) {                 \
    std::string n, s;                                                               \
    ReadNumberToken(n, s);                                                          \
    if (IsReal(n) || n[0] == '-') RaiseSyntaxError();                               \
    v = static_cast<Type>(ParseUnsigned(n, std::numeric_limits<Type>::max()));      \
    return *this;                                                                   \
  }
QX_HR_READ_SIGNED(ReadInt8, QX_TInt8)
QX_HR_READ_SIGNED(ReadInt16, QX_TInt16)
QX_HR_READ_SIGNED(ReadInt32, QX_TInt32)
QX_HR_READ_SIGNED(ReadInt64, QX_TInt64)
QX_HR_READ_UNSIGNED(ReadUInt8, QX_TUInt8)
QX_HR_READ_UNSIGNED(ReadUInt16, QX_TUInt16)
QX_HR_READ_UNSIGNED(ReadUInt32, QX_TUInt32)
QX_HR_READ_UNSIGNED(ReadUInt64, QX_TUInt64)
#undef QX_HR_READ_SIGNED
#undef QX_HR_READ_UNSIGNED

QX_THumanReadableStream& QX_THumanReadableStream::ReadDouble(QX_TDouble& v) {
  std::string n, s;
  ReadNumberToken(n, s);
  if (!s.empty() && s != "S") RaiseSyntaxError();
  v = ParseReal(n);
  return *this;
}

QX_THumanReadableStream& QX_THumanReadableStream::ReadFloat(QX_TFloat& v) {
  std::string n, s;
  ReadNumberToken(n, s);
  if (!s.empty() && s != "S") RaiseSyntaxError();
  const char* first = n.data() + (n[0] == '+' ? 1 : 0);
  auto r = std::from_chars(first, n.data() + n.size(), v);
  if (r.ec != std::errc() || r.ptr != n.data() + n.size()) RaiseSyntaxError();
  return *this;
}

QX_THumanReadableStream& QX_THumanReadableStream::ReadBool(QX_TBool& v) {
  SkipWhiteSpace();
  QX_TString word = ReadWhileIn(QX_TString("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), 8);
  std::string w = word.ToLower().ToUTF8();
  if (w == "true") v = true;
  else if (w == "false") v = false;
  else RaiseSyntaxError();
  return *this;
}

QX_THumanReadableStream& QX_THumanReadableStream::ReadHumanReadable(QX_IHumanReadable& object) {
  Depth depth(m_depth, *this);
  object.ReadHumanReadable(*this);
  return *this;
}

QX_IInterface* QX_THumanReadableStream::ReadPackedForm() {
  std::string bytes;
  int high = -1;
  for (;;) {
    char c = ReadChar();
    if (IsBlank(c)) continue;
    if (c == '}') break;
    unsigned char v;
    if (!QX_TString::HexDigitValue(c, &v)) RaiseSyntaxError();
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0 || bytes.size() > 0xFFFFFFFFu) RaiseSyntaxError();
  QX_TPackage package(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
  QX_IPackable* object = package.GetObject(true);
  return object;
}

QX_IInterface* QX_THumanReadableStream::ReadNamedObject(const std::string& name) {
  SkipWhiteSpace();
  char c = ReadChar();
  if (c != '{') RaiseSyntaxError();
  if (name == "QX_IPackable") return ReadPackedForm();
  QX_TClassInfo* d = QX_TClassInfo::Find(name.c_str());
  if (!d || d->GetKind() != QX_TClassInfo::kClass || !d->GetFactory()) RaiseSyntaxError();
  std::unique_ptr<QX_TObject> object(d->CreateInstance());
  if (!object) RaiseSyntaxError();
  auto* readable = static_cast<QX_IHumanReadable*>(object->DynamicCast(QX_IHumanReadable::StaticClassName()));
  if (!readable) RaiseSyntaxError();
  // The object reads its own class name and braces.
  PutBack('{');
  for (auto it = name.rbegin(); it != name.rend(); ++it) PutBack(*it);
  readable->ReadHumanReadable(*this);
  return object.release();
}

QX_IInterface* QX_THumanReadableStream::ReadAny() {
  Depth depth(m_depth, *this);
  SkipWhiteSpace();
  char c = ReadChar();
  if (c == '"') {
    PutBack(c);
    std::unique_ptr<QX_TString> text(new QX_TString);
    text->ReadHumanReadable(*this);
    return text.release();
  }
  if (c == '\'') {
    char v = ReadChar();
    if (v == '\\') {
      char e = ReadChar();
      switch (e) {
        case 'n': v = '\n'; break;
        case 't': v = '\t'; break;
        case 'r': v = '\r'; break;
        case 'b': v = '\b'; break;
        default:
          if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int i = 0; i < 2; ++i) {
              char d = ReadChar();
              if (d < '0' || d > '7') {
                PutBack(d);
                break;
              }
              value = value * 8 + (d - '0');
            }
            if (value > 255) RaiseSyntaxError();
            v = static_cast<char>(value);
          } else {
            v = e;
          }
      }
    }
    if (ReadChar() != '\'') RaiseSyntaxError();
    return new QX_TAny(static_cast<QX_TChar>(v));
  }
  if (IsDigit(c) || c == '-' || c == '+' || c == '.') {
    PutBack(c);
    std::string n, s;
    ReadNumberToken(n, s);
    bool real = IsReal(n);
    if (real) {
      if (s == "") return new QX_TAny(ParseReal(n));
      if (s == "S") {
        QX_TFloat f = 0;
        const char* first = n.data() + (n[0] == '+' ? 1 : 0);
        auto r = std::from_chars(first, n.data() + n.size(), f);
        if (r.ec != std::errc() || r.ptr != n.data() + n.size()) RaiseSyntaxError();
        return new QX_TAny(f);
      }
      RaiseSyntaxError();
    }
    if (s == "") return new QX_TAny(static_cast<QX_TInt32>(ParseSigned(n, INT32_MIN, INT32_MAX)));
    if (s == "B") return new QX_TAny(static_cast<QX_TInt8>(ParseSigned(n, INT8_MIN, INT8_MAX)));
    if (s == "S") return new QX_TAny(static_cast<QX_TInt16>(ParseSigned(n, INT16_MIN, INT16_MAX)));
    if (s == "X") return new QX_TAny(static_cast<QX_TInt64>(ParseSigned(n, INT64_MIN, INT64_MAX)));
    if (n[0] == '-') RaiseSyntaxError();
    if (s == "U") return new QX_TAny(static_cast<QX_TUInt32>(ParseUnsigned(n, UINT32_MAX)));
    if (s == "UB") return new QX_TAny(static_cast<QX_TUInt8>(ParseUnsigned(n, UINT8_MAX)));
    if (s == "US") return new QX_TAny(static_cast<QX_TUInt16>(ParseUnsigned(n, UINT16_MAX)));
    return new QX_TAny(static_cast<QX_TUInt64>(ParseUnsigned(n, UINT64_MAX)));
  }
  if (IsWordStart(c)) {
    std::string word(1, c);
    char d;
    while (TryReadChar(d)) {
      if (!IsWordChar(d)) {
        PutBack(d);
        break;
      }
      if (word.size() >= 4096) RaiseSyntaxError();
      word.push_back(d);
    }
    std::string lower = word;
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (lower == "true") return new QX_TAny(true);
    if (lower == "false") return new QX_TAny(false);
    if (lower == "illegal") return new QX_TAny(QX_TAny::GetIllegal());
    if (lower == "null") return new QX_TAny(QX_TAny::GetNull());
    if (lower == "inf" || lower == "nan" || lower == "infs" || lower == "nans") {
      std::string n, s;
      for (auto it = word.rbegin(); it != word.rend(); ++it) PutBack(*it);
      ReadNumberToken(n, s);
      if (s == "S") return new QX_TAny(static_cast<QX_TFloat>(ParseReal(n)));
      return new QX_TAny(ParseReal(n));
    }
    return ReadNamedObject(word);
  }
  PutBack(c);
  RaiseSyntaxError();
}
