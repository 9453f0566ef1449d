// The typed text form of the object model's interface and of the string, variant and list.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>

#include <memory>
#include <vector>

#include <QXTypes/qx_thumanreadablestream.h>

namespace {

// Errors raised while a variant is written name the variant's own source as their place, not the
// file of the text form.
const char kAnySource[] = "QXTypes/Private/Source/qx_tany";

void WriteRaw(QX_THumanReadableStream& s, const char* text) { s.WriteText(text); }

// Skips white space and reads one character.
char NextNonBlank(QX_THumanReadableStream& s) {
  s.ReadWhileIn(QX_TString::WhiteSpace);
  return s.ReadChar();
}

}  // namespace

// ---- QX_IHumanReadable defaults: class name and a braced body --------------------------------

void QX_IHumanReadable::WriteHumanReadable(QX_THumanReadableStream& s) const {
  // The form is the class name and a body in braces. A one-line object gives "Name { body }",
  // while a multi-line one puts the body on lines of its own, one level deeper.
  s.WriteText(GetClassName());
  if (IsMultiLine()) {
    WriteRaw(s, " {\n");
    s.IncreaseIndentation();
    s.WriteIndentation();
    WriteBody(s);
    WriteRaw(s, "\n");
    s.DecreaseIndentation();
    s.WriteIndentation();
    WriteRaw(s, "}");
  } else {
    WriteRaw(s, " { ");
    // The level is raised here as well, so that a multi-line value nested in a one-line body is
    // still indented below its parent.
    s.IncreaseIndentation();
    WriteBody(s);
    s.DecreaseIndentation();
    WriteRaw(s, " }");
  }
}

void QX_IHumanReadable::ReadHumanReadable(QX_THumanReadableStream& s) {
  // The name ends at white space or at the brace, so a blank between the two is optional.
  const QX_TString word = s.ReadUntilIn(QX_TString(" \t\n\r{"));
  if (word != GetClassName()) s.RaiseSyntaxError();
  if (NextNonBlank(s) != '{') s.RaiseSyntaxError();
  // ReadBody returns true if it has already consumed the closing brace, as the list does.
  // Otherwise the brace is still due and is read here.
  if (!ReadBody(s))
    if (NextNonBlank(s) != '}') s.RaiseSyntaxError();
}

// ---- QX_TString: a quoted literal ------------------------------------------------------------

bool QX_TString::WriteBody(QX_THumanReadableStream& s) const {
  // A string has no class name or braces around it, so its body and its whole text form are the
  // same quoted literal.
  WriteHumanReadable(s);
  return true;
}

bool QX_TString::ReadBody(QX_THumanReadableStream& s) {
  ReadHumanReadable(s);
  return true;
}

// The escapes work on the UTF-8 bytes, so the output is printable ASCII whatever the text holds.
// The letter é, bytes C3 A9, becomes \303\251.
void QX_TString::WriteHumanReadable(QX_THumanReadableStream& s) const {
  std::string out;
  out.reserve(static_cast<size_t>(m_length) + 2);
  out += '"';
  for (const unsigned char* p = ToUTF8Bytes(); *p; ++p) {
    const unsigned char b = *p;
    switch (b) {
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (b >= 0x20 && b <= 0x7E) {
          out += static_cast<char>(b);
        } else {
          char esc[8];
          // The three digits are always written out because the reader takes up to three. A byte 7
          // followed by the character 1 gives \0071, which cannot be misread, whereas \71 would be
          // a single byte.
          std::snprintf(esc, sizeof esc, "\\%03o", b);
          out += esc;
        }
    }
  }
  out += '"';
  s.WriteText(out.c_str());
}

void QX_TString::ReadHumanReadable(QX_THumanReadableStream& s) {
  if (NextNonBlank(s) != '"') s.RaiseSyntaxError();
  std::vector<char> bytes;
  bytes.reserve(256);
  auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  for (;;) {
    char c = s.ReadChar();
    if (c == '"') break;
    if (c != '\\') {
      bytes.push_back(c);
      continue;
    }
    c = s.ReadChar();
    if (isOctal(c)) {
      int value = c - '0';
      // Up to two more digits follow the first. For \303 the value goes 3, 24, 195, which is C3. A
      // character that is not octal belongs to the text after the escape and is put back.
      for (int i = 0; i < 2; ++i) {
        const char d = s.ReadChar();
        if (!isOctal(d)) {
          s.PutBack(d);
          break;
        }
        value = value * 8 + (d - '0');
      }
      // Three octal digits can reach 511, and the mask keeps the low eight bits.
      bytes.push_back(static_cast<char>(value & 0xFF));
    } else if (c == 'b') {
      bytes.push_back(0x08);
    } else if (c == 't') {
      bytes.push_back(0x09);
    } else if (c == 'n') {
      bytes.push_back(0x0A);
    } else if (c == 'r') {
      bytes.push_back(0x0D);
    } else if (c == 'u') {
      // Four hexadecimal digits; a cut escape gives no unit and its stopper is read again.
      unsigned unit = 0;
      int digits = 0;
      for (; digits < 4; ++digits) {
        const char d = s.ReadChar();
        unsigned char v;
        if (!HexDigitValue(d, &v)) {
          s.PutBack(d);
          break;
        }
        unit = unit * 16 + v;
      }
      if (digits == 4) {
        char utf8[4];
        char* end = EncodeUTF8(utf8, static_cast<char16_t>(unit));
        bytes.insert(bytes.end(), utf8, end);
      }
    } else {
      // Another character after a backslash stands for itself, which covers the escaped quote and
      // backslash.
      bytes.push_back(c);
    }
  }
  bytes.push_back(0);  // a zero byte from an escape ends the text there
  *this = QX_TString(bytes.data());
}

// ---- QX_TAny: its bare value -----------------------------------------------------------------

bool QX_TAny::WriteBody(QX_THumanReadableStream& s) const {
  const ValueCell& c = *m_cell;
  switch (c.kind) {
    case kIllegal:
      s.WriteText("ILLEGAL");
      break;
    case kNull:
      s.WriteText("NULL");
      break;
    case kInt8:
      s.WriteInt8(c.v.i8);
      break;
    case kInt16:
      s.WriteInt16(c.v.i16);
      break;
    case kInt32:
      s.WriteInt32(c.v.i32);
      break;
    case kInt64:
      s.WriteInt64(c.v.i64);
      break;
    case kUInt8:
      s.WriteUInt8(c.v.u8);
      break;
    case kUInt16:
      s.WriteUInt16(c.v.u16);
      break;
    case kUInt32:
      s.WriteUInt32(c.v.u32);
      break;
    case kUInt64:
      s.WriteUInt64(c.v.u64);
      break;
    case kBool:
      s.WriteBool(c.v.u8 != 0);
      break;
    case kChar:
      s.WriteChar(c.v.c);
      break;
    case kFloat:
      s.WriteFloat(c.v.f);
      break;
    case kDouble:
      s.WriteDouble(c.v.d);
      break;
    case kPointer:
    case kCPointer:
    case kObjectPointer:
    case kConstObjectPointer:
      // An address would mean nothing to whoever reads the text later, so a variant holding a
      // pointer refuses to be written.
      QX_RAISE_AT(QX_EAnyContainsUnpackableType(), kAnySource);
    case kOwnedObject:
      if (!c.v.owned) QX_RAISE_AT(QX_EAnyContainsUnpackableType(), kAnySource);
      // An object with a text form of its own uses it, and another one is written through its
      // packing.
      if (const auto* h = static_cast<const QX_IHumanReadable*>(c.v.owned->DynamicCast("QX_IHumanReadable")))
        s.WriteHumanReadable(*h);
      else
        s.WritePackable(*c.v.owned);
      break;
    default:
      break;
  }
  return true;
}

bool QX_TAny::ReadBody(QX_THumanReadableStream& s) {
  // The object returned by ReadAny is owned here and is freed after its value has been assigned.
  std::unique_ptr<QX_IInterface> read(s.ReadAny());
  if (!read) return true;
  // The test for a variant comes first, so that its value is taken over instead of the variant
  // being stored as an object inside this one.
  if (const auto* v = static_cast<const QX_TAny*>(read->DynamicCast("QX_TAny")))
    Assign(*v);
  else if (const auto* p = static_cast<const QX_IPackable*>(read->DynamicCast("QX_IPackable")))
    Assign(*p);
  return true;
}

// The class name and braces of the default form are left out, so a number in a list appears as the
// bare number.
void QX_TAny::WriteHumanReadable(QX_THumanReadableStream& s) const { WriteBody(s); }
void QX_TAny::ReadHumanReadable(QX_THumanReadableStream& s) { ReadBody(s); }

// ---- QX_TList --------------------------------------------------------------------------------

bool QX_TList::WriteBody(QX_THumanReadableStream& s) const {
  bool first = true;
  for (const QX_TListNode* n = m_head; n; n = n->next) {
    if (!first) {
      // The line break goes before each element but the first, because the caller has already
      // indented the first line and ends the last one itself.
      s.WriteText("\n");
      s.WriteIndentation();
    }
    first = false;
    n->value.WriteHumanReadable(s);
  }
  return false;
}

bool QX_TList::ReadBody(QX_THumanReadableStream& s) {
  // The elements read replace the former content instead of being added to it.
  Clear();
  QX_TAny element;
  for (;;) {
    const char c = NextNonBlank(s);
    if (c == '}') break;
    // One character is enough to tell the closing brace from another element. If it is not the
    // brace, it is the start of the element and must be read again.
    s.PutBack(c);
    element.ReadHumanReadable(s);
    Append(element);
  }
  // True tells the caller that the closing brace has been consumed by the loop.
  return true;
}
