// The extended-attribute metadata store: one "user." attribute of the file per key.
#include <iobase/iob_metadata.h>
#include <iobase/iob_utils.h>

#include "iob_private.h"

#include <reuse/lwq_messages.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/xattr.h>
#include <unistd.h>

QX_IMPLEMENT_CLASS(IOB_TEA, QX_TObject, nullptr, IOB_IMetadata)

namespace {

constexpr QX_TUInt32 kMask = IOB_kTraceMask;
const char kPrefix[] = "user.";

}  // namespace

IOB_TEA::IOB_TEA() { IOB_RAISE_STEP(IOB_EMetadataInternal()); }

IOB_TEA::IOB_TEA(const QX_TURL& file) : m_file(file) {
  try {
    m_path = file.GetLocalName().ToUTF8();
  } catch (const QX_EException&) {
    m_path.clear();
  }
  const int fd = m_path.empty() ? -1 : open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LWQ_Trace(kMask, IOB_kTraceLife, "IOB_TEA::IOB_TEA() Cannot open file (%s): %s", m_path.c_str(),
              std::strerror(errno));
    return;
  }
  close(fd);
  m_usable = true;
}

void IOB_TEA::RaiseNoAccess() const {
  IOB_RAISE_STEP(IOB_EMetadataFileDoesNotExist(QX_TString("Cannot access metadata for %s"), QX_TAny(m_file.GetText())));
}

void IOB_TEA::Reload() {
  if (!m_usable) RaiseNoAccess();
  m_attributes.clear();
  m_listed = true;
  const ssize_t size = listxattr(m_path.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<std::size_t>(size), '\0');
  const ssize_t got = listxattr(m_path.c_str(), names.data(), names.size());
  if (got <= 0) return;
  names.resize(static_cast<std::size_t>(got));
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) continue;
    const ssize_t length = getxattr(m_path.c_str(), name.c_str(), nullptr, 0);
    if (length < 0 || length > static_cast<ssize_t>(kMaxValue)) continue;
    Attribute a{name.substr(sizeof kPrefix - 1), std::string(static_cast<std::size_t>(length), '\0')};
    const ssize_t read = getxattr(m_path.c_str(), name.c_str(), a.value.data(), a.value.size());
    if (read < 0) continue;
    a.value.resize(static_cast<std::size_t>(read));
    m_attributes.push_back(std::move(a));
  }
}

bool IOB_TEA::HasMetadata() {
  if (!m_usable) return false;
  const ssize_t size = listxattr(m_path.c_str(), nullptr, 0);
  if (size <= 0) return false;
  std::string names(static_cast<std::size_t>(size), '\0');
  const ssize_t got = listxattr(m_path.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < got;) {
    if (std::strncmp(names.c_str() + at, kPrefix, sizeof kPrefix - 1) == 0) return true;
    at += static_cast<ssize_t>(std::strlen(names.c_str() + at)) + 1;
  }
  return false;
}

QX_TList IOB_TEA::ListKeys() {
  if (!m_usable) RaiseNoAccess();
  QX_TList keys;
  if (!HasMetadata()) return keys;
  // The list read last is reused: a name removed since is listed until the next read.
  if (!m_listed) Reload();
  for (const Attribute& a : m_attributes) keys.Append(QX_TAny(QX_TString(a.name.c_str())));
  return keys;
}

IOB_IBuffer* IOB_TEA::GetValue(const QX_TString& key) {
  Reload();
  const std::string name = key.ToUTF8();
  for (const Attribute& a : m_attributes)
    if (strcasecmp(a.name.c_str(), name.c_str()) == 0)
      return IOB_TMemoryBuffer::Create(static_cast<QX_TUInt32>(a.value.size()), const_cast<char*>(a.value.data()),
                                       true);
  RaiseNoAccess();
}

bool IOB_TEA::OpenForWrite() {
  if (!m_readOnly) return m_usable;
  if (!m_usable) return false;
  LWQ_Trace(kMask, IOB_kTraceLife, "Trying RW access for %s\n", m_file.GetText().ToUTF8());
  // A file marked read-only takes no attributes, from the superuser neither.
  const bool permitted = IOB_PermitsWrite(m_path);
  const int fd = permitted ? open(m_path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    LWQ_Trace(kMask, IOB_kTraceLife, "IOB_TEA::IOB_TEA() Cannot open file for write (%s): %s", m_path.c_str(),
              std::strerror(permitted ? errno : EACCES));
    m_usable = false;
    return false;
  }
  close(fd);
  m_readOnly = false;
  return true;
}

bool IOB_TEA::Write(const std::string& name, const void* bytes, QX_TUInt32 size) {
  if (!m_usable || name.empty()) {
    LWQ_Trace(kMask, IOB_kTraceLife, "Cannot write metadata: %s%s", "", "no usable file or name");
    return false;
  }
  if (size > kMaxValue) return false;
  const std::string attribute = kPrefix + name;
  const int status = size == 0 ? removexattr(m_path.c_str(), attribute.c_str())
                               : setxattr(m_path.c_str(), attribute.c_str(), bytes, size, 0);
  LWQ_Trace(kMask, IOB_kTraceLife, "IOB_WriteEARaw: NtSetEaFile(\"%s\",%u) returned $%x\n", name.c_str(), size,
            static_cast<unsigned>(status == 0 ? 0 : errno));
  if (status == 0) return true;
  if (errno == ENOTSUP) {
    // The file system keeps no user attributes: the store can neither write nor read now.
    LWQ_Trace(kMask, IOB_kTraceLife, "Trying to write to RO file %s\n", m_file.GetText().ToUTF8());
    m_usable = false;
  }
  LWQ_Trace(kMask, IOB_kTraceLife, "Cannot write metadata: %s%s", "", std::strerror(errno));
  return false;
}

bool IOB_TEA::SetValue(const QX_TString& key, QX_TUInt32 size, const void* bytes) {
  m_attributes.clear();
  m_listed = false;
  if (!OpenForWrite()) return false;
  return Write(key.ToUTF8(), bytes, size);
}

bool IOB_TEA::SetBuffer(const QX_TString& key, const IOB_IBuffer& value) {
  std::unique_ptr<IOB_IBuffer> holder;
  return SetValue(key, value.Size(), IOB_WholeBytes(value, holder));
}

bool IOB_TEA::RemoveKey(const QX_TString& key) {
  if (!OpenForWrite()) return false;
  return Write(key.ToUTF8(), nullptr, 0);
}
