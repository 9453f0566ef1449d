// Users of this machine.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tsocket.h>
#include <QXTypes/qx_tuserinfo.h>

#include <platform/os/os.h>

#include <ostream>

namespace {
const char kSourceFile[] = "QXTypes/Private/Source/qx_tuserinfo";

QX_TString Text(const std::string& s) { return QX_TString(s.c_str(), static_cast<int>(s.size())); }
}  // namespace

QX_IMPLEMENT_CLASS(QX_TUserInfo, QX_TObject, &QX_TUserInfo::InitialiseClass, QX_IHashable, QX_IHumanReadable,
                   QX_IPrintable)

bool QX_TUserInfo::InitialiseClass() {
  QX_RegisterPackingCode(QX_kPackCodeUserInfo, ClassDescriptor());
  return true;
}

QX_TUserInfo::QX_TUserInfo(const QX_TString& name) {
  std::string full = name.ToUTF8();
  std::string user = full;
  std::size_t slash = full.find('\\');
  QX_TString host = QX_HostName(true);
  if (slash != std::string::npos) {
    std::string domain = full.substr(0, slash);
    user = full.substr(slash + 1);
    // A "." stands for this machine, and the host name matches in any letter case. Other domains
    // raise QX_ENoSuchDomain before the user is looked up.
    if (domain != "." && QX_TString(domain.c_str()).ToLower() != host.ToLower())
      QX_RAISE_AT(QX_ENoSuchDomain(Text(domain)), kSourceFile);
  }
  qxos::UserInfo u;
  if (!qxos::LookupUser(user, u)) QX_RAISE_AT(QX_ENoSuchUser(Text(user)), kSourceFile);
  // The fields come from the account record that was found, not from the argument, and the domain
  // becomes the host name even if "." was given.
  m_name = Text(u.name);
  m_fullName = Text(u.fullName);
  m_home = Text(u.home);
  m_domain = host;
  m_id = u.uid;
}

QX_TUserInfo QX_TUserInfo::GetCurrent() {
  qxos::UserInfo u;
  if (!qxos::CurrentUser(u)) QX_RAISE_AT(QX_ENoSuchUser(), kSourceFile);
  // Starts from an empty record and fills it directly, so the name is neither parsed nor looked up
  // a second time.
  QX_TUserInfo info;
  info.m_name = Text(u.name);
  info.m_fullName = Text(u.fullName);
  info.m_home = Text(u.home);
  info.m_domain = QX_HostName(true);
  info.m_id = u.uid;
  return info;
}

QX_IPacking& QX_TUserInfo::Pack(QX_IPacking& s) const {
  // Unpack reads these five values in the same order, so a change here must be mirrored there.
  return s.PackObject(m_name).PackObject(m_fullName).PackObject(m_home).PackObject(m_domain).PackUInt32(m_id);
}

QX_IUnpacking& QX_TUserInfo::Unpack(QX_IUnpacking& s) {
  return s.UnpackObject(m_name).UnpackObject(m_fullName).UnpackObject(m_home).UnpackObject(m_domain).UnpackUInt32(m_id);
}

bool QX_TUserInfo::IsEqual(const QX_IPackable& other) const {
  const QX_TUserInfo* o = QX_DynamicCast<QX_TUserInfo>(&other);
  // An object of another class casts to null and compares unequal.
  return o && o->m_name == m_name && o->m_fullName == m_fullName && o->m_home == m_home && o->m_domain == m_domain &&
         o->m_id == m_id;
}

QX_TUInt32 QX_TUserInfo::Hash(int shift) const {
  // Sums the same five fields that IsEqual compares, so equal records hash alike; unsigned
  // overflow just wraps.
  return m_name.Hash(shift) + m_fullName.Hash(shift) + m_home.Hash(shift) + m_domain.Hash(shift) + m_id;
}

std::ostream& QX_TUserInfo::Print(std::ostream& out) const {
  if (!m_domain.IsEmpty()) out << m_domain.ToUTF8() << '\\';
  return out << m_name.ToUTF8() << " (" << m_fullName.ToUTF8() << ", " << m_home.ToUTF8() << ", " << m_id << ")";
}

bool QX_TUserInfo::WriteBody(QX_THumanReadableStream& s) const {
  // The fourth text gets a comma too, which separates it from the id.
  for (const QX_TString* t : {&m_name, &m_fullName, &m_home, &m_domain}) s.WriteHumanReadable(*t).WriteText(", ");
  s.WriteUInt32(m_id);
  return true;
}

bool QX_TUserInfo::ReadBody(QX_THumanReadableStream& s) {
  // Read into a fresh record so that a syntax error leaves this one unchanged.
  QX_TUserInfo read;
  for (QX_TString* t : {&read.m_name, &read.m_fullName, &read.m_home, &read.m_domain}) {
    s.ReadHumanReadable(*t);
    s.ReadWhileIn(QX_TString::WhiteSpace);
    // Blanks may precede each of the four required commas.
    if (s.ReadChar() != ',') s.RaiseSyntaxError();
  }
  s.ReadUInt32(read.m_id);
  *this = read;
  // The closing brace is still unread, so the caller has to consume it.
  return false;
}
