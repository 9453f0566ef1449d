// QX_TUserInfo: a user of this machine (login name, full name, home folder, domain). Packed
// under class code 68; hashable, printable and written in typed text as
//   QX_TUserInfo { "name", "full name", "home folder", "domain", id }
#pragma once

#include <QXTypes/qx_tobject.h>
#include <QXTypes/qx_tstring.h>

class QX_TUserInfo : public QX_TObject,
                     public virtual QX_IHashable,
                     public virtual QX_IHumanReadable,
                     public virtual QX_IPrintable {
  QX_DECLARE_CLASS(QX_TUserInfo)

 public:
  // An empty record (no user).
  QX_TUserInfo() = default;
  QX_TUserInfo(const QX_TUserInfo&) = default;
  QX_TUserInfo& operator=(const QX_TUserInfo&) = default;
  // The named user; a user the system does not know raises QX_ENoSuchUser. A name of the form
  // "domain\user" names a user of this machine only when the domain is this machine's short
  // host name; another domain raises QX_ENoSuchDomain.
  explicit QX_TUserInfo(const QX_TString& name);

  // The user this process runs as.
  static QX_TUserInfo GetCurrent();

  const QX_TString& GetName() const { return m_name; }
  const QX_TString& GetFullName() const { return m_fullName; }
  const QX_TString& GetHomeFolder() const { return m_home; }
  const QX_TString& GetDomain() const { return m_domain; }
  QX_TUInt32 GetId() const { return m_id; }
  bool IsEmpty() const { return m_name.IsEmpty(); }

  // Registers packing code 68; always true.
  static bool InitialiseClass();

  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TUserInfo(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // Equal records hash equally: the hash covers every field IsEqual compares.
  QX_TUInt32 Hash(int shift) const override;
  // One line: the domain-qualified name, then the full name, home folder and id.
  std::ostream& Print(std::ostream& out) const override;
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return false; }

 private:
  QX_TString m_name, m_fullName, m_home, m_domain;
  QX_TUInt32 m_id = 0;
};
