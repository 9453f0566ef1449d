// The side-file metadata store: one packed dictionary of names and byte blocks per image file,
// in ".metadata/.<name>.info" beside it (hidden by the leading dots), written in full after
// every change through a temporary file that is renamed over the old one.
#include <iobase/iob_metadata.h>
#include <iobase/iob_utils.h>

#include "iob_private.h"

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatablock.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_trwlock.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

QX_IMPLEMENT_CLASS(IOB_TFileMetadata, QX_TObject, &IOB_TFileMetadata::InitialiseClass, IOB_IMetadata)

namespace {

constexpr QX_TUInt32 kMask = IOB_kTraceMask;

QX_TRWLock& SideFileLock() {
  static QX_TRWLock* const lock = new QX_TRWLock();  // lives for the process
  return *lock;
}

void Log(const QX_TString& line) { LWQ_Log(IOB_StripTrailingNewline(line).ToUTF8()); }

}  // namespace

bool IOB_TFileMetadata::InitialiseClass() {
  LWQ_Trace(kMask, IOB_kTraceLife, "QX_Initialize of IOB_TFileMetadata\n");
  SideFileLock();
  return true;
}

IOB_TFileMetadata::IOB_TFileMetadata() { IOB_RAISE_STEP(IOB_EMetadataInternal()); }

IOB_TFileMetadata::IOB_TFileMetadata(const QX_TURL& file) : m_file(file), m_sideFile(file) {
  // (Short 8.3 names do not exist here: the name is used as it stands.)
  const QX_TString name = file.GetFileName();
  const QX_TString folder = file.GetDirectory();
  m_sideFile.SetFileName(QX_TString(".") + name + ".info");
  m_sideFile.SetDirectory(folder + "/.metadata");
  m_sidePath = m_sideFile.GetLocalName();
}

void IOB_TFileMetadata::Reload() {
  m_loaded = false;
  ReadMetadata();
}

bool IOB_TFileMetadata::ReadMetadata() {
  if (m_loaded) return true;
  const std::string path = m_sidePath.ToUTF8();
  std::string bytes;
  bool read = false;
  {
    QX_TWriteLock hold(SideFileLock());
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT && errno != ENOTDIR)
        Log(QX_TString::Format("IOB_TFileMetadata::ReadMetadata file open failed (%s)\nError code = %u\n", path.c_str(),
                               static_cast<unsigned>(errno)));
    } else {
      struct stat st {};
      if (fstat(fd, &st) == 0 && st.st_size > 0) {
        if (static_cast<QX_TUInt64>(st.st_size) > kMaxSideFile) {
          Log(QX_TString::Format("IOB_TFileMetadata::ReadMetadata failed during unpacking (%s)\n", path.c_str()));
        } else {
          bytes.resize(static_cast<std::size_t>(st.st_size));
          std::size_t done = 0;
          while (done < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
          }
          read = done == bytes.size();
        }
      }
      close(fd);
    }
  }
  if (read) {
    try {
      std::unique_ptr<QX_IPackable> object(
          IOB_UnpackMetadataObject(bytes.data(), static_cast<QX_TUInt32>(bytes.size())));
      const auto* dict = static_cast<const QX_TDict*>(object->CastTo("QX_TDict", __FILE__, __LINE__));
      // Every value must be a byte block: anything else makes the side file unusable.
      std::unique_ptr<QX_IIterationInfo> it(dict->CreateIterationInfo());
      for (; !it->IsAfterLast(); it->Next()) {
        it->GetCurrent()->CastTo("QX_TDataBlock", __FILE__, __LINE__);
        it->GetKey()->CastTo("QX_TString", __FILE__, __LINE__);
      }
      m_values = *dict;
      m_loaded = true;
    } catch (...) {
      Log(QX_TString::Format("IOB_TFileMetadata::ReadMetadata failed during unpacking (%s)\n", path.c_str()));
    }
  }
  if (!m_loaded) m_values = QX_TDict();
  return m_loaded;
}

namespace {

// Why a new file cannot be made in `folder`: the error of reaching it, ENOTDIR when it is no
// folder, else the error of writing into it (EIO when none is found).
int FolderError(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return EIO;
}

}  // namespace

bool IOB_TFileMetadata::WriteMetadata() {
  const std::string path = m_sidePath.ToUTF8();
  try {
    if (m_values.IsEmpty()) {
      QX_TWriteLock hold(SideFileLock());
      if (unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        Log(QX_TString::Format("IOB_TFileMetadata::WriteMetadata (file delete) failed (%s)\nError code = %u\n",
                               path.c_str(), static_cast<unsigned>(errno)));
      return m_written;
    }
    QX_TMemoryStream memory;
    {
      QX_TDataStream data(&memory);
      data.PackObject(m_values);
      data.Flush();
    }
    QX_TWriteLock hold(SideFileLock());
    const std::string folder = m_sideFile.GetParent().GetLocalName().ToUTF8();
    // A folder marked read-only is not written into, by the superuser neither: the side folder
    // when it exists, else the image's own folder, where it would be made.
    struct stat st;
    const bool sideExists = ::stat(folder.c_str(), &st) == 0;
    const std::string imageFolder = m_file.GetParent().GetLocalName().ToUTF8();
    if ((sideExists && S_ISDIR(st.st_mode) && !IOB_PermitsWrite(folder)) ||
        (!sideExists && ::stat(imageFolder.c_str(), &st) == 0 && !IOB_PermitsWrite(imageFolder))) {
      Log(QX_TString::Format("IOB_TFileMetadata::WriteMetadata (file write) failed (%s)\nError code = %u\n",
                             path.c_str(), static_cast<unsigned>(EACCES)));
      m_written = false;
      return m_written;
    }
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
      Log(QX_TString::Format(
          "IOB_TFileMetadata::WriteMetadata (metadata folder creation) failed (%s)\nError code = %u\n", folder.c_str(),
          static_cast<unsigned>(errno)));
    // A temporary beside the side file, renamed over it once complete: a failed write keeps
    // the old side file.
    try {
      QX_TFile out(m_sidePath, QX_TFile::kReplace);
      out.Write(memory.GetData(), memory.GetSize());
      m_written = out.Close();
    } catch (const QX_ECouldNotOpenFile& e) {
      // The file layer clears errno when it raises: the code is that of the folder that could
      // not take the side file.
      Log(QX_TString::Format("IOB_TFileMetadata::WriteMetadata (file write) failed (%s)\nError code = %u\n",
                             path.c_str(), static_cast<unsigned>(FolderError(folder))));
      m_written = false;
    }
  } catch (const QX_EException& e) {
    m_written = false;
    Log(QX_TString::Format("IOB_TFileMetadata::WriteMetadata failed (%s)\n%s\n", path.c_str(),
                           IOB_ExceptionToText(e, true, 0).ToUTF8()));
  } catch (...) {
    m_written = false;
    Log(QX_TString::Format("IOB_TFileMetadata::WriteMetadata failed (%s)\n", path.c_str()));
  }
  return m_written;
}

void IOB_TFileMetadata::PostSetArchiveData(const QX_TURL& from, const QX_TURL& to) {
  const std::string f = from.GetText().ToUTF8(), t = to.GetText().ToUTF8();
  LWQ_Trace(kMask, IOB_kTraceLife, "IOB_TFileMetadata::PostSetArchiveData(from=%s, to=%s)\n", f.c_str(), t.c_str());
  Log(QX_TString::Format("IOB_TFileMetadata::PostSetArchiveData - from=%s\n", f.c_str()));
  Log(QX_TString::Format("IOB_TFileMetadata::PostSetArchiveData - to=%s\n", t.c_str()));
  Log(QX_TString::Format("IOB_TFileMetadata::PostSetArchiveData - metafile=%s\n", m_sideFile.GetText().ToUTF8()));
}

bool IOB_TFileMetadata::SetValue(const QX_TString& key, QX_TUInt32 size, const void* bytes) {
  m_values.Set(key, QX_TAny(static_cast<const QX_IPackable&>(QX_TDataBlock(bytes, size))));
  return WriteMetadata();
}

bool IOB_TFileMetadata::SetBuffer(const QX_TString& key, const IOB_IBuffer& value) {
  std::unique_ptr<IOB_IBuffer> holder;
  return SetValue(key, value.Size(), IOB_WholeBytes(value, holder));
}

IOB_IBuffer* IOB_TFileMetadata::GetValue(const QX_TString& key) {
  if (!ReadMetadata()) return nullptr;
  QX_TAny* value = m_values.Find(key);
  if (!value) return nullptr;
  auto* block = static_cast<QX_TDataBlock*>(value->CastTo("QX_TDataBlock", __FILE__, __LINE__));
  return IOB_TMemoryBuffer::Create(block->Length(), block->Length() ? block->Data() : nullptr, true);
}

QX_TList IOB_TFileMetadata::ListKeys() {
  QX_TList keys;
  std::unique_ptr<QX_IIterationInfo> it(m_values.CreateIterationInfo());
  for (; !it->IsAfterLast(); it->Next())
    keys.Append(QX_TAny(*static_cast<const QX_TString*>(it->GetKey()->CastToConst("QX_TString", __FILE__, __LINE__))));
  return keys;
}

bool IOB_TFileMetadata::RemoveKey(const QX_TString& key) {
  if (!m_values.HasKey(key)) return false;
  m_values.Remove(key);
  return WriteMetadata();
}
