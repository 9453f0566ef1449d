// QX_TVolumeInfo: the volume that holds a file: its kind, state, label, serial number, file
// system and sizes.
//
// The root is worked out from the name as text: "x:\" for a name whose second unit is ":"
// (drive letter x), otherwise the name with "\" appended unless it ends in one. The volume
// is then asked of the system for the POSIX path behind that root (a drive root stands for "/").
#pragma once

#include <QXTypes/qx_tobject.h>
#include <QXTypes/qx_tstring.h>

class QX_TURL;

class QX_TVolumeInfo : public QX_TObject, public virtual QX_IPackable, public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TVolumeInfo)

 public:
  enum Kind : QX_TUInt32 { kUnknown = 0, kFixed = 1, kRemovable = 2, kRemote = 3 };
  enum State : QX_TUInt32 { kLoaded = 0, kEjected = 1 };

  // An unknown volume: kind 0, state ejected, empty texts, sizes 0.
  QX_TVolumeInfo() = default;
  QX_TVolumeInfo(const QX_TVolumeInfo&) = default;
  QX_TVolumeInfo& operator=(const QX_TVolumeInfo&) = default;
  explicit QX_TVolumeInfo(const QX_TString& localName);
  // Through the URL's local name; a URL that names no local file gives an unknown volume.
  explicit QX_TVolumeInfo(const QX_TURL& url);

  // The root text of a local name, as described above.
  static QX_TString RootOf(const QX_TString& localName);

  QX_TUInt32 GetKind() const { return m_kind; }
  QX_TUInt32 GetState() const { return m_state; }
  const QX_TString& GetRoot() const { return m_root; }
  const QX_TString& GetLabel() const { return m_label; }
  const QX_TString& GetSerialNumber() const { return m_serial; }  // "%08x"
  const QX_TString& GetFileSystemName() const { return m_fileSystem; }
  QX_TDouble GetFreeBytes() const { return m_free; }
  QX_TDouble GetTotalBytes() const { return m_total; }

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TVolumeInfo(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;

 protected:
  void Read(const QX_TString& localName);

 private:
  QX_TUInt32 m_kind = kUnknown;
  QX_TUInt32 m_state = kEjected;
  QX_TString m_root, m_label, m_serial, m_fileSystem;
  QX_TDouble m_free = 0, m_total = 0;
};
