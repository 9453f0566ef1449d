// The value types of the image I/O base (tag, reference, ink, knot) and the typed-text reading
// helpers they share with the ticket and the proxy.
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include "iob_private.h"

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_thumanreadablestream.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

QX_IMPLEMENT_CLASS(IOB_TTag, QX_TObject, nullptr, QX_IPackable, QX_IHumanReadable, QX_IPrintable)
QX_IMPLEMENT_CLASS(IOB_TReference, QX_TObject, nullptr, QX_IPackable, QX_IHumanReadable, QX_IPrintable)
QX_IMPLEMENT_CLASS(IOB_TInk, QX_TObject, nullptr, QX_IPackable, QX_IHumanReadable, QX_IPrintable)
QX_IMPLEMENT_CLASS(IOB_TKnot, QX_TObject, nullptr, QX_IPackable, QX_IHumanReadable, QX_IPrintable)

void IOB_RegisterValueTypes() {
  IOB_TTag::ClassDescriptor();
  IOB_TReference::ClassDescriptor();
  IOB_TKnot::ClassDescriptor();
  IOB_TInk::ClassDescriptor();
}

// ---- Typed-text helpers ---------------------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char NextNonBlank(QX_THumanReadableStream& s) {
  for (;;) {
    const char c = s.ReadChar();
    if (!IsBlank(c)) return c;
  }
}

}  // namespace

QX_TString IOB_ReadWord(QX_THumanReadableStream& s) {
  s.PutBack(NextNonBlank(s));
  const QX_TString word = s.ReadUntilIn(QX_TString(" \t\n\r{},"));
  if (word.IsEmpty()) s.RaiseSyntaxError();
  return word;
}

void IOB_ReadInto(QX_THumanReadableStream& s, QX_IHumanReadable& object) {
  s.PutBack(NextNonBlank(s));
  s.ReadHumanReadable(object);
}

void IOB_ExpectChar(QX_THumanReadableStream& s, char expected, bool skipBlanks) {
  const char c = skipBlanks ? NextNonBlank(s) : s.ReadChar();
  if (c != expected) s.RaiseSyntaxError();
}

void* IOB_ReadObjectOf(QX_THumanReadableStream& s, const char* className) {
  s.PutBack(NextNonBlank(s));
  std::unique_ptr<QX_IInterface> object(s.ReadAny());
  if (!object) s.RaiseSyntaxError();
  void* view = object->CastTo(className, __FILE__, __LINE__);  // QX_EIllegalCast for another class
  object.release();
  return view;
}

namespace {

template <class C>
const C* SameClass(const QX_IPackable& other) {
  return static_cast<const C*>(other.DynamicCast(C::StaticClassName()));
}

// The printed block "Name\n<indent>{\n ...lines... <indent>}" with the lines one step deeper.
template <class F>
std::ostream& PrintBlock(std::ostream& out, const char* name, F lines) {
  out << name << "\n" << QX_IPrintable::GetIndentationString() << "{\n";
  QX_IPrintable::IncreaseIndentation();
  try {
    lines(QX_IPrintable::GetIndentationString());
  } catch (...) {
    QX_IPrintable::DecreaseIndentation();
    throw;
  }
  QX_IPrintable::DecreaseIndentation();
  return out << QX_IPrintable::GetIndentationString() << "}";
}

}  // namespace

// ---- IOB_TTag -------------------------------------------------------------------------------

QX_IPacking& IOB_TTag::Pack(QX_IPacking& s) const {
  return s.PackUInt32(m_positionLow).PackUInt32(m_positionHigh).PackUInt32(m_lengthLow).PackUInt32(m_lengthHigh);
}

QX_IUnpacking& IOB_TTag::Unpack(QX_IUnpacking& s) {
  return s.UnpackUInt32(m_positionLow).UnpackUInt32(m_positionHigh).UnpackUInt32(m_lengthLow).UnpackUInt32(m_lengthHigh);
}

bool IOB_TTag::IsEqual(const QX_IPackable& other) const {
  const IOB_TTag* o = SameClass<IOB_TTag>(other);
  return o && m_positionLow == o->m_positionLow && m_positionHigh == o->m_positionHigh &&
         m_lengthLow == o->m_lengthLow && m_lengthHigh == o->m_lengthHigh;
}

bool IOB_TTag::WriteBody(QX_THumanReadableStream& s) const {
  s.WriteUInt32(m_positionLow).WriteText(" : ").WriteUInt32(m_positionHigh).WriteText(", ");
  s.WriteUInt32(m_lengthLow).WriteText(" : ").WriteUInt32(m_lengthHigh);
  return true;
}

bool IOB_TTag::ReadBody(QX_THumanReadableStream& s) {
  QX_TUInt32 v[4];
  s.ReadUInt32(v[0]);
  IOB_ExpectChar(s, ':');
  s.ReadUInt32(v[1]);
  IOB_ExpectChar(s, ',', false);  // directly after the number: a blank before it is an error
  s.ReadUInt32(v[2]);
  IOB_ExpectChar(s, ':');
  s.ReadUInt32(v[3]);
  *this = IOB_TTag(v[0], v[1], v[2], v[3]);
  return false;
}

std::ostream& IOB_TTag::Print(std::ostream& out) const {
  return PrintBlock(out, "IOB_TTag", [&](const char* ind) {
    out << ind << "Position " << m_positionLow << " : " << m_positionHigh << "\n";
    out << ind << "Size " << m_lengthLow << " : " << m_lengthHigh << "\n";
  });
}

// ---- IOB_TReference -------------------------------------------------------------------------

IOB_TReference::IOB_TReference(const QX_TURL& file, QX_TInt32 units, QX_TDouble vOffset, QX_TDouble hOffset)
    : m_file(file), m_units(units), m_vOffset(vOffset), m_hOffset(hOffset) {}

IOB_TReference::IOB_TReference(const QX_TURL& file, QX_TInt32 units, QX_TDouble vOffset, QX_TDouble hOffset,
                               const QX_TString& originalRef, const QX_TString& mimeType)
    : IOB_TReference(file, units, vOffset, hOffset) {
  QX_TDict parameters;
  m_file.GetParameterDict(parameters);
  parameters.Set("iOriginalRef", QX_TAny(originalRef));
  parameters.Set("iMIMEType", QX_TAny(mimeType));
  m_file.SetParameterDict(parameters);
}

IOB_TReference::IOB_TReference(const QX_TURL& file, QX_TInt32 units, QX_TDouble vOffset, QX_TDouble hOffset,
                               const char* originalRef)
    : IOB_TReference(file, units, vOffset, hOffset) {
  m_file.SetParameter(QX_TString("iOriginalRef"), QX_TString(originalRef ? originalRef : ""));
}

QX_TString IOB_TReference::Encode(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return QX_TString(out.c_str(), static_cast<int>(out.size()));
}

IOB_TReference::IOB_TReference(const QX_TURL& file, QX_TInt32 units, QX_TDouble vOffset, QX_TDouble hOffset,
                               const char* originalRef, const char* mimeType, const char* extType, QX_TInt32 page,
                               QX_TInt32 count)
    : IOB_TReference(file, units, vOffset, hOffset) {
  // Built as a string of its own length, so long texts are kept whole.
  QX_TString query = QX_TString("iOriginalRef=") + Encode(originalRef) + "&iMIMEType=" + Encode(mimeType) +
                     "&iExtType=" + Encode(extType) + "&iPageNr=";
  if (page != -1) query += QX_TString::Format("%d", page);
  query += "&iCount=";
  if (page != -1) query += QX_TString::Format("%d", count);
  m_file.SetParameters(query);
}

namespace {

QX_TInt32 DecimalParameter(const QX_TURL& url, const char* name) {
  QX_TString value;
  if (!url.FindParameter(QX_TString(name), value)) return -1;
  return static_cast<QX_TInt32>(std::strtol(value.ToUTF8(), nullptr, 10));
}

QX_TString TextParameter(const QX_TURL& url, const char* name) {
  QX_TString value;
  url.FindParameter(QX_TString(name), value);
  return value;
}

}  // namespace

QX_TString IOB_TReference::OriginalRef() const {
  QX_TString value;
  return m_file.FindParameter(QX_TString("iOriginalRef"), value) ? value : m_file.GetText();
}
QX_TString IOB_TReference::MIMEType() const { return TextParameter(m_file, "iMIMEType"); }
QX_TString IOB_TReference::ExtType() const { return TextParameter(m_file, "iExtType"); }
QX_TInt32 IOB_TReference::PageNr() const { return DecimalParameter(m_file, "iPageNr"); }
QX_TInt32 IOB_TReference::Count() const { return DecimalParameter(m_file, "iCount"); }

QX_IPacking& IOB_TReference::Pack(QX_IPacking& s) const {
  return s.PackObject(m_file).PackInt32(m_units).PackDouble(m_vOffset).PackDouble(m_hOffset);
}

QX_IUnpacking& IOB_TReference::Unpack(QX_IUnpacking& s) {
  return s.UnpackObject(m_file).UnpackInt32(m_units).UnpackDouble(m_vOffset).UnpackDouble(m_hOffset);
}

bool IOB_TReference::IsEqual(const QX_IPackable& other) const {
  const IOB_TReference* o = SameClass<IOB_TReference>(other);
  return o && m_file == o->m_file && m_units == o->m_units && m_vOffset == o->m_vOffset &&
         m_hOffset == o->m_hOffset && OriginalRef() == o->OriginalRef() && MIMEType() == o->MIMEType() &&
         ExtType() == o->ExtType() && Count() == o->Count() && PageNr() == o->PageNr();
}

bool IOB_TReference::WriteBody(QX_THumanReadableStream& s) const {
  s.WriteHumanReadable(m_file);
  s.NewLine();
  s.WriteText(IOB_UnitsName(m_units)).WriteText(" ").WriteDouble(m_vOffset).WriteText(", ").WriteDouble(m_hOffset);
  return true;
}

bool IOB_TReference::ReadBody(QX_THumanReadableStream& s) {
  QX_TURL file;
  IOB_ReadInto(s, file);
  const QX_TString word = IOB_ReadWord(s);
  static const char* const kUnitWords[] = {"PIXEL", "MM", "CM", "INCH", "MIL"};
  QX_TInt32 units = -1;
  for (QX_TInt32 i = 0; i < 5; ++i)
    if (word.Compare(QX_TString(kUnitWords[i]), true) == 0) units = i;
  if (units < 0) s.RaiseSyntaxError();
  QX_TDouble v = 0, h = 0;
  s.ReadDouble(v);
  IOB_ExpectChar(s, ',');
  s.ReadDouble(h);
  *this = IOB_TReference(file, units, v, h);
  return false;
}

std::ostream& IOB_TReference::Print(std::ostream& out) const {
  return PrintBlock(out, "IOB_TReference", [&](const char* ind) {
    out << ind << "File ";
    m_file.Print(out);
    out << "\n" << ind << "Units " << IOB_UnitsName(m_units) << "\n";
    out << ind << "VOffset " << m_vOffset << "\n" << ind << "HOffset " << m_hOffset << "\n";
  });
}

// ---- IOB_TInk -------------------------------------------------------------------------------

IOB_TInk::IOB_TInk(const QX_TString& name, const QX_TString& type, QX_TInt32 previewKind, QX_TDouble a, QX_TDouble b,
                   QX_TDouble c, QX_TDouble d)
    : m_name(name), m_type(type), m_previewKind(previewKind), m_preview{a, b, c, d} {}

int IOB_TInk::PreviewCount(QX_TInt32 kind) {
  switch (kind) {
    case 10:
    case 12:
    case 14:
      return 3;
    case 11:
      return 4;
    default:
      return 0;
  }
}

QX_IPacking& IOB_TInk::Pack(QX_IPacking& s) const {
  s.PackObject(m_name).PackObject(m_type).PackInt32(m_previewKind);
  for (QX_TDouble v : m_preview) s.PackDouble(v);
  return s;
}

QX_IUnpacking& IOB_TInk::Unpack(QX_IUnpacking& s) {
  s.UnpackObject(m_name).UnpackObject(m_type).UnpackInt32(m_previewKind);
  for (QX_TDouble& v : m_preview) s.UnpackDouble(v);
  return s;
}

bool IOB_TInk::IsEqual(const QX_IPackable& other) const {
  const IOB_TInk* o = SameClass<IOB_TInk>(other);
  if (!o || m_name != o->m_name || m_type != o->m_type) return false;
  if (m_previewKind == 0 || o->m_previewKind == 0) return true;  // one without preview (or both)
  if (m_previewKind != o->m_previewKind) return false;
  for (int i = 0; i < PreviewCount(m_previewKind); ++i)
    if (!(m_preview[i] == o->m_preview[i])) return false;
  return true;
}

bool IOB_TInk::WriteBody(QX_THumanReadableStream& s) const {
  s.WriteHumanReadable(m_name);
  s.NewLine();
  s.WriteHumanReadable(m_type);
  s.NewLine();
  s.WriteHumanReadable(IOB_ChannelEncodingName(m_previewKind));
  s.NewLine();
  for (int i = 0; i < PreviewCount(m_previewKind); ++i) {
    if (i) s.WriteText(" ");
    s.WriteDouble(m_preview[i]);
  }
  return true;
}

bool IOB_TInk::ReadBody(QX_THumanReadableStream& s) {
  IOB_TInk read;
  IOB_ReadInto(s, read.m_name);
  IOB_ReadInto(s, read.m_type);
  QX_TString kind;
  IOB_ReadInto(s, kind);
  read.m_previewKind = IOB_ColorSpaceFromName(kind);
  for (int i = 0; i < PreviewCount(read.m_previewKind); ++i) s.ReadDouble(read.m_preview[i]);
  *this = read;
  return false;
}

std::ostream& IOB_TInk::Print(std::ostream& out) const {
  return PrintBlock(out, "IOB_TInk", [&](const char* ind) {
    out << ind << "Name: ";
    m_name.Print(out);
    out << "\n" << ind << "Type: ";
    m_type.Print(out);
    out << "\n" << ind << "Preview: " << IOB_ChannelEncodingName(m_previewKind);
    const int n = PreviewCount(m_previewKind);
    if (n) {
      out << "(";
      for (int i = 0; i < n; ++i) out << (i ? " " : "") << m_preview[i];
      out << ")";
    }
    out << "\n";
  });
}

// ---- IOB_TKnot ------------------------------------------------------------------------------

IOB_TKnot::IOB_TKnot(QX_TInt32 type, QX_TDouble v1, QX_TDouble h1, QX_TDouble v2, QX_TDouble h2, QX_TDouble v3,
                     QX_TDouble h3)
    : m_type(type), m_c{v1, h1, v2, h2, v3, h3} {}

int IOB_TKnot::CoordinateCount(QX_TInt32 type) {
  switch (type) {
    case 1:
    case 3:
    case 4:
      return 2;
    case 5:
    case 6:
      return 6;
    default:
      return 0;
  }
}

QX_IPacking& IOB_TKnot::Pack(QX_IPacking& s) const {
  s.PackInt32(m_type);
  for (QX_TDouble v : m_c) s.PackDouble(v);
  return s;
}

QX_IUnpacking& IOB_TKnot::Unpack(QX_IUnpacking& s) {
  s.UnpackInt32(m_type);
  for (QX_TDouble& v : m_c) s.UnpackDouble(v);
  return s;
}

bool IOB_TKnot::IsEqual(const QX_IPackable& other) const {
  const IOB_TKnot* o = SameClass<IOB_TKnot>(other);
  if (!o || m_type != o->m_type) return false;
  for (int i = 0; i < 6; ++i)
    if (!(m_c[i] == o->m_c[i])) return false;
  return true;
}

bool IOB_TKnot::WriteBody(QX_THumanReadableStream& s) const {
  s.WriteText(IOB_KnotTypeName(m_type));
  const int n = CoordinateCount(m_type);
  for (int i = 0; i < n; ++i) {
    s.WriteText(i == 0 ? " " : ", ");
    s.WriteDouble(m_c[i]);
  }
  return true;
}

bool IOB_TKnot::ReadBody(QX_THumanReadableStream& s) {
  const QX_TInt32 type = IOB_KnotTypeFromName(IOB_ReadWord(s));
  QX_TDouble c[6];
  for (int i = 0; i < 6; ++i) c[i] = m_c[i];
  const int n = CoordinateCount(type);
  for (int i = 0; i < n; ++i) {
    if (i) IOB_ExpectChar(s, ',');
    s.ReadDouble(c[i]);
  }
  m_type = type;
  for (int i = 0; i < 6; ++i) m_c[i] = c[i];
  return false;
}

std::ostream& IOB_TKnot::Print(std::ostream& out) const {
  static const char* const kLabels[] = {" v1: ", " h1: ", " v2: ", " h2: ", " v3: ", " h3: "};
  out << "IOB_TKnot { " << IOB_KnotTypeName(m_type);
  for (int i = 0; i < CoordinateCount(m_type); ++i) out << kLabels[i] << m_c[i];
  return out << " }";
}
