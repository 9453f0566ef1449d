// Metadata of image files: small named byte values kept beside a file, by default in a hidden
// side file ".metadata/.<name>.info" next to it (IOB_TFileMetadata), or, when
// IOB_EMULATE_METADATA is N, NO or OFF, in the file's own "user." extended attributes
// (IOB_TEA). IOB_TMetadata is the facade a caller makes for one file; it normalises keys
// (upper case, at most 256 characters, anything but A-Z becomes "_"), stores whole objects as
// packed bytes and keeps per-key timestamps that tell whether a value still matches the file.
//
// Objects read back from metadata (which travels with job folders) are restricted to the
// classes such records hold: a record naming any other class is refused as unreadable.
#pragma once

#include <iobase/iob_buffer.h>
#include <iobase/iob_exceptions.h>

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_turl.h>

#include <string>
#include <vector>

class IOB_IMetadata : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(IOB_IMetadata)
 public:
  virtual const QX_TURL& GetURL() const = 0;
  virtual void Reload() = 0;
  virtual bool SetValue(const QX_TString& key, QX_TUInt32 size, const void* bytes) = 0;
  // A copy of the value, owned by the caller, or null.
  virtual IOB_IBuffer* GetValue(const QX_TString& key) = 0;
  virtual QX_TList ListKeys() = 0;
  virtual bool HasMetadata() = 0;
  virtual bool RemoveKey(const QX_TString& key) = 0;
  // Two operations without a use; both stores answer false.
  virtual bool Reserved8() = 0;
  virtual bool Reserved9() = 0;
};

// The side-file store.
class IOB_TFileMetadata : public QX_TObject, public virtual IOB_IMetadata {
  QX_DECLARE_CLASS(IOB_TFileMetadata)

 public:
  IOB_TFileMetadata();  // raises IOB_EMetadataInternal (the registry's creator)
  explicit IOB_TFileMetadata(const QX_TURL& file);

  virtual bool ReadMetadata();
  virtual bool WriteMetadata();
  virtual void PostSetArchiveData(const QX_TURL& from, const QX_TURL& to);
  virtual bool SetBuffer(const QX_TString& key, const IOB_IBuffer& value);

  const QX_TURL& GetURL() const override { return m_file; }
  void Reload() override;
  bool SetValue(const QX_TString& key, QX_TUInt32 size, const void* bytes) override;
  IOB_IBuffer* GetValue(const QX_TString& key) override;
  QX_TList ListKeys() override;
  bool HasMetadata() override { return !m_values.IsEmpty(); }
  bool RemoveKey(const QX_TString& key) override;
  bool Reserved8() override { return false; }
  bool Reserved9() override { return false; }

  const QX_TString& SideFilePath() const { return m_sidePath; }
  static bool InitialiseClass();
  // The largest side file read; a bigger one counts as damaged.
  static constexpr QX_TUInt32 kMaxSideFile = 64u << 20;

 private:
  QX_TURL m_file;
  QX_TURL m_sideFile;
  QX_TString m_sidePath;
  QX_TDict m_values;
  bool m_loaded = false;
  bool m_written = false;
};

// The extended-attribute store ("user." attributes of the file itself).
class IOB_TEA : public QX_TObject, public virtual IOB_IMetadata {
  QX_DECLARE_CLASS(IOB_TEA)

 public:
  IOB_TEA();  // raises IOB_EMetadataInternal
  explicit IOB_TEA(const QX_TURL& file);

  virtual bool SetBuffer(const QX_TString& key, const IOB_IBuffer& value);

  const QX_TURL& GetURL() const override { return m_file; }
  void Reload() override;
  bool SetValue(const QX_TString& key, QX_TUInt32 size, const void* bytes) override;
  IOB_IBuffer* GetValue(const QX_TString& key) override;
  QX_TList ListKeys() override;
  bool HasMetadata() override;
  bool RemoveKey(const QX_TString& key) override;
  bool Reserved8() override { return false; }
  bool Reserved9() override { return false; }

  static constexpr QX_TUInt32 kMaxValue = 0xFE00;

 private:
  struct Attribute {
    std::string name;  // without the "user." prefix
    std::string value;
  };
  [[noreturn]] void RaiseNoAccess() const;
  bool OpenForWrite();
  bool Write(const std::string& name, const void* bytes, QX_TUInt32 size);

  QX_TURL m_file;
  std::string m_path;
  bool m_usable = false;
  bool m_readOnly = true;
  bool m_listed = false;
  std::vector<Attribute> m_attributes;
};

class IOB_TMetadata : public QX_TObject, public virtual IOB_IMetadata {
  QX_DECLARE_CLASS(IOB_TMetadata)

 public:
  IOB_TMetadata() = default;
  // Raises IOB_EMetadataFileDoesNotExist ("Cannot access metadata for %s") without a store.
  explicit IOB_TMetadata(const QX_TURL& file);
  IOB_TMetadata(const IOB_TMetadata&) = delete;
  IOB_TMetadata& operator=(const IOB_TMetadata&) = delete;
  ~IOB_TMetadata() override;

  virtual bool SetBuffer(const QX_TString& key, const IOB_IBuffer& value);
  virtual QX_TDict GetAll();
  virtual bool RemoveAll();
  virtual void Nothing() {}

  const QX_TURL& GetURL() const override;
  void Reload() override;
  bool SetValue(const QX_TString& key, QX_TUInt32 size, const void* bytes) override;
  IOB_IBuffer* GetValue(const QX_TString& key) override;
  QX_TList ListKeys() override;
  bool HasMetadata() override;
  bool RemoveKey(const QX_TString& key) override;
  bool Reserved8() override;
  bool Reserved9() override;

  // A whole object as packed bytes; GetObject answers a new object (owned by the caller) or null.
  QX_TObject* GetObject(const QX_TString& key);
  bool SetObject(const QX_TString& key, const QX_IPackable& object);
  // The same under the short names the display-image and detection code use.
  QX_TObject* Get(const QX_TString& key) { return GetObject(key); }
  bool Set(const QX_TString& key, const QX_IPackable& object) { return SetObject(key, object); }
  bool Remove(const QX_TString& key) { return RemoveKey(key); }

  // Timestamps: whether a key's value was stored while the file had its present content.
  QX_TDict* ListTimestamps();
  bool SaveTimestamps(const QX_TDict& timestamps);
  bool UpdateTimestamp(const QX_TString& key);
  bool SetTimestamp(const QX_TString& key) { return UpdateTimestamp(key); }
  // 0 no mark, 1 stale, 2 current.
  QX_TInt32 CheckTimestamp(const QX_TString& key);

  static bool InitialiseClass();

 private:
  IOB_IMetadata& Store() const;
  IOB_IMetadata* m_store = nullptr;
};

QX_TString IOB_NormaliseMetadataKey(const QX_TString& key);
bool IOB_UseMetadataEmulation();
// Whether the permission bits let this process write `path` (a file or a folder). The bits are
// honoured even for the superuser: a folder or file marked read-only is never written into.
bool IOB_PermitsWrite(const std::string& path);
// A new store for the file, reloaded; null when it cannot be read.
IOB_IMetadata* IOB_CreateMetadataStore(const QX_TURL& file);
// For tests: forget the store choice so IOB_EMULATE_METADATA is read again.
void IOB_ResetMetadataChoiceForTesting();

// Unpacks one object from packed bytes, accepting only the classes of metadata records (the
// containers, strings, URLs, times, data blocks, tickets and what a ticket holds); any other
// class raises QX_EWrongPackedType. Owned by the caller.
QX_IPackable* IOB_UnpackMetadataObject(const void* bytes, QX_TUInt32 size);

void IOB_RegisterMetadataClasses();
