// File and folder information, and volume information.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tvolumeinfo.h>

#include <platform/os/os.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kFileInfoFile[] = "QXTypes/Private/Source/qx_tfileinfo";

std::atomic<bool> g_utcTimestamps{false};

QX_TFileInfo::Stamp StampOf(std::int64_t nanoseconds) {
  QX_TFileInfo::Stamp s;
  if (nanoseconds <= 0) return s;
  std::int64_t seconds = nanoseconds / 1000000000;
  s.seconds = seconds > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<QX_TUInt32>(seconds);
  s.microseconds = static_cast<QX_TUInt32>((nanoseconds % 1000000000) / 1000);
  return s;
}

}  // namespace

QX_IMPLEMENT_CLASS(QX_TFileInfo, QX_TObject, &QX_TFileInfo::InitialiseClass, QX_IPackable, QX_IHumanReadable)
QX_IMPLEMENT_CLASS(QX_TVolumeInfo, QX_TObject, nullptr, QX_IPackable, QX_IHumanReadable)

// ---------------------------------------------------------------- QX_TFileInfo

bool QX_TFileInfo::InitialiseClass() {
  QX_RegisterPackingCode(QX_kPackCodeFileInfo, ClassDescriptor());
  // The switch is on whenever the variable is present, whatever its value.
  g_utcTimestamps.store(std::getenv("QX_USE_UTC_TIMESTAMPS") != nullptr);
  return true;
}

bool QX_TFileInfo::UsesUTCTimestamps() { return g_utcTimestamps.load(); }

QX_TFileInfo::QX_TFileInfo(const QX_TString& localName, QX_TUInt32 flags) : m_name(localName), m_flags(flags) {
  Refresh();
}

namespace {
QX_TString LocalNameForInfo(const QX_TURL& url) {
  try {
    return url.GetLocalName();
  } catch (const QX_ENotALocalURL&) {
    QX_RAISE_AT(QX_ECouldNotGetFileInfo(url.GetText()), kFileInfoFile);
  }
}
}  // namespace

QX_TFileInfo::QX_TFileInfo(const QX_TURL& url, QX_TUInt32 flags) : m_name(LocalNameForInfo(url)), m_flags(flags) {
  Refresh();
}

bool QX_TFileInfo::Exists(const QX_TURL& url) {
  try {
    return Exists(url.GetLocalName());
  } catch (const QX_ENotALocalURL&) {
    return false;
  }
}

bool QX_TFileInfo::CreateDirectory(const QX_TURL& url) {
  try {
    return CreateDirectory(url.GetLocalName());
  } catch (const QX_ENotALocalURL&) {
    return false;
  }
}

void QX_TFileInfo::Refresh() {
  qxos::FileStat st;
  if (!qxos::StatPath(m_name.ToUTF8(), st)) {
    int e = errno;
    errno = 0;
    QX_RAISE_AT(QX_ECouldNotGetFileInfo(m_name + ": " + qxos::ErrorText(e).c_str()), kFileInfoFile);
  }
  m_size = static_cast<QX_TDouble>(st.size);
  m_created = StampOf(st.creationTime);
  m_modified = StampOf(st.modificationTime);
  m_accessed = StampOf(st.accessTime);
  m_attributes = (st.isDirectory ? QX_TUInt32(kDirectory) : 0u) | (st.readOnly ? QX_TUInt32(kReadOnly) : 0u) |
                 (st.isSymlink ? QX_TUInt32(kSymbolicLink) : 0u);
}

bool QX_TFileInfo::Delete(bool recursive) {
  std::string path = m_name.ToUTF8();
  if (!qxos::IsDirectory(path)) return qxos::RemoveFile(path);
  return recursive ? qxos::RemoveTree(path) : qxos::RemoveDirectory(path);
}

bool QX_TFileInfo::Exists(const QX_TString& localName) {
  qxos::FileStat st;
  if (qxos::StatPath(localName.ToUTF8(), st)) return true;
  int e = errno;
  errno = 0;
  if (e == ENOENT || e == ENOTDIR) return false;
  QX_RAISE_AT(QX_ECouldNotCheckFileExistence(localName + ": " + qxos::ErrorText(e).c_str()), kFileInfoFile);
}

bool QX_TFileInfo::CreateDirectory(const QX_TString& localName) {
  bool ok = qxos::MakeDirectory(localName.ToUTF8());
  errno = 0;
  return ok;
}

QX_IPacking& QX_TFileInfo::Pack(QX_IPacking& s) const {
  s.PackObject(m_name).PackUInt32(m_flags).PackDouble(m_size);
  for (const Stamp* t : {&m_created, &m_modified, &m_accessed}) s.PackUInt32(t->seconds).PackUInt32(t->microseconds);
  return s.PackUInt32(m_attributes);
}

QX_IUnpacking& QX_TFileInfo::Unpack(QX_IUnpacking& s) {
  s.UnpackObject(m_name).UnpackUInt32(m_flags).UnpackDouble(m_size);
  for (Stamp* t : {&m_created, &m_modified, &m_accessed}) s.UnpackUInt32(t->seconds).UnpackUInt32(t->microseconds);
  return s.UnpackUInt32(m_attributes);
}

bool QX_TFileInfo::IsEqual(const QX_IPackable& other) const {
  const QX_TFileInfo* o = QX_DynamicCast<QX_TFileInfo>(&other);
  return o && o->m_name == m_name && o->m_flags == m_flags && o->m_size == m_size && o->m_created == m_created &&
         o->m_modified == m_modified && o->m_accessed == m_accessed && o->m_attributes == m_attributes;
}

bool QX_TFileInfo::WriteBody(QX_THumanReadableStream& s) const {
  s.WriteHumanReadable(m_name).WriteText(", ").WriteUInt32(m_flags).WriteText(", ").WriteDouble(m_size);
  for (const Stamp* t : {&m_created, &m_modified, &m_accessed})
    s.WriteText(", ").WriteUInt32(t->seconds).WriteText(", ").WriteUInt32(t->microseconds);
  s.WriteText(", ").WriteUInt32(m_attributes);
  return true;
}

bool QX_TFileInfo::ReadBody(QX_THumanReadableStream& s) {
  auto comma = [&s] {
    s.ReadWhileIn(QX_TString::WhiteSpace);
    if (s.ReadChar() != ',') s.RaiseSyntaxError();
  };
  // Read into a fresh record so that a syntax error leaves this one unchanged.
  QX_TFileInfo read;
  s.ReadHumanReadable(read.m_name);
  comma();
  s.ReadUInt32(read.m_flags);
  comma();
  s.ReadDouble(read.m_size);
  for (Stamp* t : {&read.m_created, &read.m_modified, &read.m_accessed}) {
    comma();
    s.ReadUInt32(t->seconds);
    comma();
    s.ReadUInt32(t->microseconds);
  }
  comma();
  s.ReadUInt32(read.m_attributes);
  *this = read;
  return false;
}

bool QX_PathExists(const QX_TString& path) { return qxos::PathExists(path.ToUTF8()); }

// ---------------------------------------------------------------- QX_TVolumeInfo

QX_TString QX_TVolumeInfo::RootOf(const QX_TString& localName) {
  const char16_t* u = localName.GetUnits();
  QX_TUInt32 n = localName.GetLength();
  if (n >= 2 && u[1] == u':') {
    char16_t root[] = {u[0], u':', u'\\', 0};
    return QX_TString(root);
  }
  if (n > 0 && u[n - 1] == u'\\') return localName;
  return localName + u'\\';
}

QX_TVolumeInfo::QX_TVolumeInfo(const QX_TString& localName) { Read(localName); }

QX_TVolumeInfo::QX_TVolumeInfo(const QX_TURL& url) {
  QX_TString local;
  try {
    url.GetLocalName(local);
  } catch (const QX_ENotALocalURL&) {
    return;  // an unknown volume
  }
  Read(local);
}

void QX_TVolumeInfo::Read(const QX_TString& localName) {
  m_root = RootOf(localName);
  // The POSIX path behind the root: a drive root stands for the root folder; otherwise the
  // root without the appended separator.
  std::string path = m_root.ToUTF8();
  if (path.size() == 3 && path[1] == ':')
    path = "/";
  else if (!path.empty() && path.back() == '\\')
    path.pop_back();
  for (char& c : path)
    if (c == '\\') c = '/';
  qxos::VolumeInfo v;
  if (!qxos::GetVolumeInfo(path, v)) {
    errno = 0;
    m_kind = kUnknown;
    m_state = kEjected;
    m_label = m_serial = m_fileSystem = QX_TString();
    m_free = m_total = 0;
    return;
  }
  m_kind = static_cast<QX_TUInt32>(v.kind);
  m_state = kLoaded;
  m_label = QX_TString(v.label.c_str());
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08x", v.serial);
  m_serial = QX_TString(serial);
  m_fileSystem = QX_TString(v.fileSystem.c_str());
  m_free = static_cast<QX_TDouble>(v.freeBytes);
  m_total = static_cast<QX_TDouble>(v.totalBytes);
}

QX_IPacking& QX_TVolumeInfo::Pack(QX_IPacking& s) const {
  s.PackUInt32(m_kind).PackUInt32(m_state).PackObject(m_root).PackObject(m_label).PackObject(m_serial);
  return s.PackObject(m_fileSystem).PackDouble(m_free).PackDouble(m_total);
}

QX_IUnpacking& QX_TVolumeInfo::Unpack(QX_IUnpacking& s) {
  s.UnpackUInt32(m_kind).UnpackUInt32(m_state).UnpackObject(m_root).UnpackObject(m_label).UnpackObject(m_serial);
  return s.UnpackObject(m_fileSystem).UnpackDouble(m_free).UnpackDouble(m_total);
}

bool QX_TVolumeInfo::IsEqual(const QX_IPackable& other) const {
  const QX_TVolumeInfo* o = QX_DynamicCast<QX_TVolumeInfo>(&other);
  return o && o->m_kind == m_kind && o->m_state == m_state && o->m_root == m_root && o->m_label == m_label &&
         o->m_serial == m_serial && o->m_fileSystem == m_fileSystem && o->m_free == m_free && o->m_total == m_total;
}

// Body: kind, state, root, label, serial number, file system, free and total bytes, separated by ", ".
bool QX_TVolumeInfo::WriteBody(QX_THumanReadableStream& s) const {
  s.WriteUInt32(m_kind).WriteText(", ").WriteUInt32(m_state).WriteText(", ");
  s.WriteHumanReadable(m_root).WriteText(", ").WriteHumanReadable(m_label).WriteText(", ");
  s.WriteHumanReadable(m_serial).WriteText(", ").WriteHumanReadable(m_fileSystem).WriteText(", ");
  s.WriteDouble(m_free).WriteText(", ").WriteDouble(m_total);
  return true;
}

bool QX_TVolumeInfo::ReadBody(QX_THumanReadableStream& s) {
  auto comma = [&s] {
    s.SkipCharacters(QX_TString::WhiteSpace);
    if (s.ReadChar() != ',') s.RaiseSyntaxError();
  };
  s.ReadUInt32(m_kind);
  comma();
  s.ReadUInt32(m_state);
  comma();
  for (QX_TString* t : {&m_root, &m_label, &m_serial, &m_fileSystem}) {
    s.ReadHumanReadable(*t);
    comma();
  }
  s.ReadDouble(m_free);
  comma();
  s.ReadDouble(m_total);
  return false;
}
