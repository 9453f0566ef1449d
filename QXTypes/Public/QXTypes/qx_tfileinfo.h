// QX_TFileInfo: the information of a file or folder (size, times, attributes), read once from
// its local name; and the static file-system queries of the system layer.
//
// Times are seconds and microseconds since 1970-01-01 UTC. Packed under class code 66; typed
// text on one line:
//   QX_TFileInfo { "name", flags, size, created s, created us, modified s, modified us,
//                  accessed s, accessed us, attributes }
#pragma once

#include <QXTypes/qx_tobject.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_ttime.h>
#include <QXTypes/qx_turl.h>

class QX_TFileInfo : public QX_TObject, public virtual QX_IPackable, public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TFileInfo)

 public:
  enum Attribute : QX_TUInt32 { kDirectory = 1, kReadOnly = 2, kSymbolicLink = 4 };
  struct Stamp {
    QX_TUInt32 seconds = 0;
    QX_TUInt32 microseconds = 0;
    bool operator==(const Stamp& o) const { return seconds == o.seconds && microseconds == o.microseconds; }
  };

  QX_TFileInfo() = default;
  QX_TFileInfo(const QX_TFileInfo&) = default;
  QX_TFileInfo& operator=(const QX_TFileInfo&) = default;
  // Reads the information of the local name; a path that cannot be examined raises
  // QX_ECouldNotGetFileInfo with the system's text. `flags` is kept with the information.
  explicit QX_TFileInfo(const QX_TString& localName, QX_TUInt32 flags = 0);
  // The same through the URL's local name; a URL that names no local file raises
  // QX_ECouldNotGetFileInfo too.
  QX_TFileInfo(const QX_TURL& url, QX_TUInt32 flags);

  // Reads the information again (QX_ECouldNotGetFileInfo on failure).
  virtual void Refresh();
  const QX_TString& GetName() const { return m_name; }
  QX_TUInt32 GetFlags() const { return m_flags; }
  virtual QX_TDouble GetSize() const { return m_size; }
  virtual void SetSize(QX_TDouble size) { m_size = size; }
  virtual Stamp GetCreationStamp() const { return m_created; }
  virtual Stamp GetModificationStamp() const { return m_modified; }
  virtual Stamp GetAccessStamp() const { return m_accessed; }
  virtual QX_TTime GetCreationTime() const { return QX_TTime(m_created.seconds, m_created.microseconds); }
  virtual QX_TTime GetModificationTime() const { return QX_TTime(m_modified.seconds, m_modified.microseconds); }
  virtual QX_TTime GetAccessTime() const { return QX_TTime(m_accessed.seconds, m_accessed.microseconds); }
  virtual bool IsDirectory() const { return (m_attributes & kDirectory) != 0; }
  virtual bool IsReadOnly() const { return (m_attributes & kReadOnly) != 0; }
  QX_TUInt32 GetAttributes() const { return m_attributes; }
  // Removes the file, or the folder (with its contents first when recursive); true on success.
  virtual bool Delete(bool recursive);

  // True when the path names an existing file or folder. Failures other than "not found"
  // raise QX_ECouldNotCheckFileExistence.
  static bool Exists(const QX_TString& localName);
  static bool Exists(const QX_TURL& url);
  // Creates one folder level (no parents); true on success, false when it exists already or
  // cannot be made.
  static bool CreateDirectory(const QX_TString& localName);
  static bool CreateDirectory(const QX_TURL& url);
  // Whether the switch QX_USE_UTC_TIMESTAMPS was set when the class was initialised.
  static bool UsesUTCTimestamps();
  // Registers packing code 66 and reads QX_USE_UTC_TIMESTAMPS; always true.
  static bool InitialiseClass();

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TFileInfo(*this); }
  bool IsEqual(const QX_IPackable& other) const override;

  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return false; }

 private:
  QX_TString m_name;
  QX_TUInt32 m_flags = 0;
  QX_TDouble m_size = 0;
  Stamp m_created, m_modified, m_accessed;
  QX_TUInt32 m_attributes = 0;
};

// True when the path names an existing file or folder; never raises.
bool QX_PathExists(const QX_TString& path);
