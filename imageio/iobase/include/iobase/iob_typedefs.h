// Value types of the image I/O base: IOB_TTag (a block of bytes in a file), IOB_TReference
// (a file an image refers to, with units and offsets), IOB_TInk (an ink with an optional
// preview colour) and IOB_TKnot (a point of a mask path). Each packs, reads and writes the
// typed text form and prints itself.
#pragma once

#include <QXTypes/qx_tobject.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_turl.h>

#define IOB_VALUE_INTERFACES \
 public                      \
  QX_TObject, public virtual QX_IPackable, public virtual QX_IHumanReadable, public virtual QX_IPrintable

// The value classes' copy (`Clone`) raises std::bad_alloc without memory rather than answering
// null: a variant stores a null copy as an empty value, which would lose the tag, knot, ink or
// reference without a word.
#define IOB_VALUE_OPERATIONS(C)                                   \
  QX_IPacking& Pack(QX_IPacking& stream) const override;          \
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;          \
  QX_IPackable* Clone() const override { return new C(*this); }   \
  bool IsEqual(const QX_IPackable& other) const override;         \
  bool WriteBody(QX_THumanReadableStream& stream) const override; \
  bool ReadBody(QX_THumanReadableStream& stream) override;        \
  std::ostream& Print(std::ostream& out) const override;

class IOB_TTag : IOB_VALUE_INTERFACES {
  QX_DECLARE_CLASS(IOB_TTag)

 public:
  IOB_TTag() = default;
  IOB_TTag(const IOB_TTag&) = default;
  IOB_TTag& operator=(const IOB_TTag&) = default;
  IOB_TTag(QX_TUInt32 positionLow, QX_TUInt32 positionHigh, QX_TUInt32 lengthLow, QX_TUInt32 lengthHigh)
      : m_positionLow(positionLow), m_positionHigh(positionHigh), m_lengthLow(lengthLow), m_lengthHigh(lengthHigh) {}

  IOB_TTag(QX_TUInt64 position, QX_TUInt64 length)
      : IOB_TTag(static_cast<QX_TUInt32>(position), static_cast<QX_TUInt32>(position >> 32),
                 static_cast<QX_TUInt32>(length), static_cast<QX_TUInt32>(length >> 32)) {}

  QX_TUInt32 PositionLow() const { return m_positionLow; }
  QX_TUInt32 PositionHigh() const { return m_positionHigh; }
  QX_TUInt32 LengthLow() const { return m_lengthLow; }
  QX_TUInt32 LengthHigh() const { return m_lengthHigh; }
  QX_TUInt64 Position() const { return static_cast<QX_TUInt64>(m_positionHigh) << 32 | m_positionLow; }
  QX_TUInt64 Length() const { return static_cast<QX_TUInt64>(m_lengthHigh) << 32 | m_lengthLow; }

  IOB_VALUE_OPERATIONS(IOB_TTag)
  bool IsMultiLine() const override { return false; }

 private:
  QX_TUInt32 m_positionLow = 0, m_positionHigh = 0, m_lengthLow = 0, m_lengthHigh = 0;
};

class IOB_TReference : IOB_VALUE_INTERFACES {
  QX_DECLARE_CLASS(IOB_TReference)

 public:
  IOB_TReference() = default;
  IOB_TReference(const IOB_TReference&) = default;
  IOB_TReference& operator=(const IOB_TReference&) = default;
  IOB_TReference(const QX_TURL& file, QX_TInt32 units, QX_TDouble vOffset, QX_TDouble hOffset);
  IOB_TReference(const QX_TURL& file, QX_TInt32 units, QX_TDouble vOffset, QX_TDouble hOffset,
                 const QX_TString& originalRef, const QX_TString& mimeType);
  IOB_TReference(const QX_TURL& file, QX_TInt32 units, QX_TDouble vOffset, QX_TDouble hOffset, const char* originalRef);
  // Replaces the query by iOriginalRef, iMIMEType, iExtType, iPageNr and iCount (page and
  // count empty when the page is -1); the texts are percent-encoded.
  IOB_TReference(const QX_TURL& file, QX_TInt32 units, QX_TDouble vOffset, QX_TDouble hOffset, const char* originalRef,
                 const char* mimeType, const char* extType, QX_TInt32 page, QX_TInt32 count);

  const QX_TURL& File() const { return m_file; }
  QX_TInt32 Units() const { return m_units; }
  QX_TDouble VOffset() const { return m_vOffset; }
  QX_TDouble HOffset() const { return m_hOffset; }
  QX_TString OriginalRef() const;
  QX_TString MIMEType() const;
  QX_TString ExtType() const;
  QX_TInt32 PageNr() const;
  QX_TInt32 Count() const;

  // The percent encoding of the query texts (letters, digits and "*-._" stay).
  static QX_TString Encode(const char* text);

  IOB_VALUE_OPERATIONS(IOB_TReference)

 private:
  QX_TURL m_file;
  QX_TInt32 m_units = 3;
  QX_TDouble m_vOffset = 0.0;
  QX_TDouble m_hOffset = 0.0;
};

// The class factory makes a reference to no file in centimetres at offset 0, 0.
template <>
inline QX_TObject* QX_NewInstanceOf<IOB_TReference>() {
  return new (std::nothrow) IOB_TReference(QX_TURL(), 2, 0.0, 0.0);
}

class IOB_TInk : IOB_VALUE_INTERFACES {
  QX_DECLARE_CLASS(IOB_TInk)

 public:
  IOB_TInk() = default;
  IOB_TInk(const IOB_TInk&) = default;
  IOB_TInk& operator=(const IOB_TInk&) = default;
  IOB_TInk(const QX_TString& name, const QX_TString& type, QX_TInt32 previewKind = 0, QX_TDouble a = 0,
           QX_TDouble b = 0, QX_TDouble c = 0, QX_TDouble d = 0);

  const QX_TString& Name() const { return m_name; }
  const QX_TString& Type() const { return m_type; }
  QX_TInt32 PreviewKind() const { return m_previewKind; }
  QX_TDouble Preview(int i) const { return i >= 0 && i < 4 ? m_preview[i] : 0.0; }
  // The number of preview values the kind carries: 3 (Rgb, Labcolor, Hsv), 4 (Cmyk) or 0.
  static int PreviewCount(QX_TInt32 kind);

  IOB_VALUE_OPERATIONS(IOB_TInk)

 private:
  QX_TString m_name;
  QX_TString m_type;
  QX_TInt32 m_previewKind = 0;
  QX_TDouble m_preview[4] = {0, 0, 0, 0};
};

class IOB_TKnot : IOB_VALUE_INTERFACES {
  QX_DECLARE_CLASS(IOB_TKnot)

 public:
  IOB_TKnot() = default;
  IOB_TKnot(const IOB_TKnot&) = default;
  IOB_TKnot& operator=(const IOB_TKnot&) = default;
  // A step of the given kind with its six coordinates at 0.
  explicit IOB_TKnot(QX_TInt32 type) : m_type(type) {}
  IOB_TKnot(QX_TInt32 type, QX_TDouble v1, QX_TDouble h1, QX_TDouble v2 = 0, QX_TDouble h2 = 0, QX_TDouble v3 = 0,
            QX_TDouble h3 = 0);

  QX_TInt32 Type() const { return m_type; }
  QX_TDouble Coordinate(int i) const { return i >= 0 && i < 6 ? m_c[i] : 0.0; }
  // The coordinates a type uses: 2 (move and line), 6 (curves) or 0.
  static int CoordinateCount(QX_TInt32 type);

  IOB_VALUE_OPERATIONS(IOB_TKnot)
  bool IsMultiLine() const override { return false; }

 private:
  QX_TInt32 m_type = 0;
  QX_TDouble m_c[6] = {0, 0, 0, 0, 0, 0};  // V1 H1 V2 H2 V3 H3
};

// Registers the four value classes.
void IOB_RegisterValueTypes();
