// The terms of the magic language: byte comparisons, searches, negation, the minimal-length
// guard that heads every entry, and assignments into the image ticket. A term owns the rest of
// its chain. Every term has a printed form, a packed form and a typed-text form: its own values,
// each on a line of its own, then the link ("NULL" at the end of the chain, otherwise "* " and
// the next term).
#pragma once

#include <ioglue/iog_exceptions.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_image_ticket.h>

#include <atomic>
#include <memory>
#include <ostream>

class FTD_TMatch : public QX_TObject,
                   public virtual QX_IPackable,
                   public virtual QX_IPrintable,
                   public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(FTD_TMatch)

 public:
  FTD_TMatch() = default;
  FTD_TMatch(const FTD_TMatch& other);
  ~FTD_TMatch() override;

  // True when the head satisfies this term and the rest of the chain.
  virtual bool Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
                     QX_TInt32 level, QX_TInt32 position);
  virtual QX_TUInt32 MinimalLength();
  // Links `term` (taken over) behind this one and returns it; FTD_EMagicInternal when this term
  // already has a successor.
  FTD_TMatch* SetNext(FTD_TMatch* term);
  FTD_TMatch* Next() const { return m_next.get(); }

  bool IsEqualTerm(const FTD_TMatch& other) const;
  bool IsNotEqualTerm(const FTD_TMatch& other) const { return !IsEqualTerm(other); }
  // The same comparison under its typed name (a term against a term).
  bool IsEqual(const FTD_TMatch& other) const { return IsEqualTerm(other); }
  bool IsNotEqual(const FTD_TMatch& other) const { return !IsEqualTerm(other); }

  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new FTD_TMatch(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  std::ostream& Print(std::ostream& out) const override;
  // The printed form at an indentation of `depth` steps.
  void PrintAt(std::ostream& out, int depth) const;
  // The typed-text form; a link word other than "NULL" or "*", or a successor that is no term,
  // is a syntax error of the stream.
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return true; }

 protected:
  bool ChainDecides(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
                    QX_TInt32 level, QX_TInt32 position);
  QX_TUInt32 NextMinimalLength() { return m_next ? m_next->MinimalLength() : 0; }
  virtual bool SameFields(const FTD_TMatch&) const { return true; }
  virtual void PrintLine(std::ostream&, int) const {}
  virtual void PackFields(QX_IPacking&) const {}
  virtual void UnpackFields(QX_IUnpacking&) {}
  // The term's own values in typed text, each followed by the separator.
  virtual void WriteFields(QX_THumanReadableStream&) const {}
  virtual void ReadFields(QX_THumanReadableStream&) {}

 private:
  std::unique_ptr<FTD_TMatch> m_next;
};

// The three byte comparisons: the head byte at `offset`, masked, against `value`.
class FTD_TCompare : public FTD_TMatch {
 public:
  FTD_TCompare(QX_TUInt32 offset, QX_TUInt8 mask, QX_TUInt8 value) : m_offset(offset), m_mask(mask), m_value(value) {}
  bool Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
             QX_TInt32 level, QX_TInt32 position) override;
  QX_TUInt32 MinimalLength() override;
  QX_TUInt32 Offset() const { return m_offset; }

 protected:
  virtual bool Holds(QX_TUInt8 masked) const = 0;
  virtual const char* Operator() const = 0;
  bool SameFields(const FTD_TMatch& other) const override;
  void PrintLine(std::ostream& out, int depth) const override;
  void PackFields(QX_IPacking& stream) const override;
  void UnpackFields(QX_IUnpacking& stream) override;
  void WriteFields(QX_THumanReadableStream& stream) const override;
  void ReadFields(QX_THumanReadableStream& stream) override;
  QX_TUInt32 m_offset;
  QX_TUInt8 m_mask;
  QX_TUInt8 m_value;
};

#define FTD_DECLARE_COMPARE(C, OP, TEST)                                                  \
  class C : public FTD_TCompare {                                                         \
    QX_DECLARE_CLASS(C)                                                                   \
   public:                                                                                \
    C(QX_TUInt32 offset = 0, QX_TUInt8 mask = 0, QX_TUInt8 value = 0) : FTD_TCompare(offset, mask, value) {} \
    QX_IPackable* Clone() const override { return new C(*this); }                         \
                                                                                          \
   protected:                                                                             \
    bool Holds(QX_TUInt8 m) const override { return TEST; }                               \
    const char* Operator() const override { return OP; }                                  \
  };
FTD_DECLARE_COMPARE(FTD_TEqual, " == ", m == m_value)
FTD_DECLARE_COMPARE(FTD_TLess, " < ", m < m_value)
FTD_DECLARE_COMPARE(FTD_TMore, " > ", m > m_value)
#undef FTD_DECLARE_COMPARE

class FTD_TNot : public FTD_TMatch {
  QX_DECLARE_CLASS(FTD_TNot)

 public:
  FTD_TNot() = default;
  explicit FTD_TNot(const FTD_TMatch& operand);
  FTD_TNot(const FTD_TNot& other);
  QX_IPackable* Clone() const override { return new FTD_TNot(*this); }
  bool Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
             QX_TInt32 level, QX_TInt32 position) override;
  // Null for a negation without operand, which never matches.
  const FTD_TMatch* Operand() const { return m_operand.get(); }

 protected:
  void PrintLine(std::ostream& out, int depth) const override;
  void PackFields(QX_IPacking& stream) const override;
  void UnpackFields(QX_IUnpacking& stream) override;
  void WriteFields(QX_THumanReadableStream& stream) const override;
  void ReadFields(QX_THumanReadableStream& stream) override;

 private:
  std::unique_ptr<FTD_TMatch> m_operand;
};

class FTD_TSearch : public FTD_TMatch {
  QX_DECLARE_CLASS(FTD_TSearch)

 public:
  static constexpr QX_TUInt32 kMaxText = 127;
  static constexpr QX_TUInt32 kWindow = 4096;
  FTD_TSearch() = default;
  // A search of `text` (cut to 127 characters) from `offset`, or from the position stored at
  // `pos` in `bytes` bytes when `bytes` is not 0.
  FTD_TSearch(const char* text, QX_TUInt32 offset, QX_TUInt32 pos, QX_TUInt32 bytes, bool littleEndian);
  QX_IPackable* Clone() const override { return new FTD_TSearch(*this); }
  bool Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
             QX_TInt32 level, QX_TInt32 position) override;

 protected:
  bool SameFields(const FTD_TMatch& other) const override;
  void PrintLine(std::ostream& out, int depth) const override;
  void PackFields(QX_IPacking& stream) const override;
  void UnpackFields(QX_IUnpacking& stream) override;
  // The text is written and read as a string of one character per byte (U+0000 to U+00FF), so
  // that a text of any bytes comes back unchanged; a read text is cut to 127 characters.
  void WriteFields(QX_THumanReadableStream& stream) const override;
  void ReadFields(QX_THumanReadableStream& stream) override;

 private:
  char m_searchString[kMaxText + 1] = {};
  QX_TUInt32 m_offset = 0;
  QX_TInt32 m_length = 0;
  QX_TUInt32 m_pos = 0;
  QX_TUInt32 m_bytes = 0;
  bool m_littleEndian = false;
};

class FTD_TSet : public FTD_TMatch {
  QX_DECLARE_CLASS(FTD_TSet)

 public:
  FTD_TSet() = default;
  FTD_TSet(const QX_TString& key, const QX_TString& value) : m_key(key), m_value(value) {}
  QX_IPackable* Clone() const override { return new FTD_TSet(*this); }
  bool Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
             QX_TInt32 level, QX_TInt32 position) override;

 protected:
  bool SameFields(const FTD_TMatch& other) const override;
  void PrintLine(std::ostream& out, int depth) const override;
  void PackFields(QX_IPacking& stream) const override;
  void UnpackFields(QX_IUnpacking& stream) override;
  void WriteFields(QX_THumanReadableStream& stream) const override;
  void ReadFields(QX_THumanReadableStream& stream) override;

 private:
  // False when the ticket refuses the assignment (a FileFormat already set).
  bool Assign(const QX_TString& parameter, IOB_TImageTicket& ticket, bool& pluginNamed) const;
  QX_TString m_key;
  QX_TString m_value;
};

class FTD_TTrue : public FTD_TMatch {
  QX_DECLARE_CLASS(FTD_TTrue)

 public:
  FTD_TTrue() = default;
  FTD_TTrue(const FTD_TTrue& other);
  QX_IPackable* Clone() const override { return new FTD_TTrue(*this); }
  bool Match(const QX_TString& parameter, IOB_IBuffer& head, IOB_TImageTicket& ticket, bool& pluginNamed,
             QX_TInt32 level, QX_TInt32 position) override;
  QX_TUInt32 MinimalLength() override;

 protected:
  bool SameFields(const FTD_TMatch& other) const override;
  void PrintLine(std::ostream& out, int depth) const override;

 private:
  // Computed on first use, always to the same value; entries are shared by detections.
  std::atomic<QX_TUInt32> m_minimalLength{0};
};

// One term of the magic language ("[0]=255", "[3]&0x0F!=2", "?0=%PDF", "?*4L4=text",
// "FileFormat=TIFF"); FTD_EMagicInvalidMagicEntry ("Invalid magic entry %s") when invalid.
FTD_TMatch* FTD_ParseMagicTerm(const char* text);
