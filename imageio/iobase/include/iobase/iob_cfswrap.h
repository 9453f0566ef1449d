// The process-wide configuration store: one tree of settings addressed by "/"-separated paths
// (runs of "/" count as one, a leading or trailing "/" is ignored, "/" alone is the whole
// tree). It comes, once per process, from the store file named by IOB_USE_CFS (binary packed
// or typed text: a QX_TTree, or a QX_TDict taken as the dynamic-loading table), else from the
// optional configuration-server module "IOB_CFS" (loaded only from the plug-in's own folder),
// else it is empty.
//
// A read of a missing path answers the null value and leaves the entry in the store (with the
// null value, its missing branches made empty), as every lookup of the store creates what it
// walks through; only KeysAt looks without creating. Every operation of the local store is
// serialised by its own reader/writer lock, since reads may write the tree.
#pragma once

#include <iobase/iob_exceptions.h>

#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_trwlock.h>
#include <QXTypes/qx_ttree.h>
#include <QXTypes/qx_turl.h>

class IOB_ICfs : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(IOB_ICfs)
 public:
  virtual QX_TAny Get(const QX_TString& path) = 0;
  virtual QX_TAny Expand(const QX_TString& path) = 0;
  virtual QX_TAny operator[](const QX_TString& path) = 0;
  // The names of the entries of a branch (a list of QX_TString values); owned by the caller.
  virtual QX_TList* KeysAt(const QX_TString& path) = 0;
  virtual IOB_ICfs& SetAt(const QX_TString& path, const QX_TAny& value) = 0;
  virtual IOB_ICfs& BranchAt(const QX_TString& path) = 0;
  virtual IOB_ICfs& Delete(const QX_TString& path) = 0;
  virtual QX_TURL ResourceRootDirectory(const QX_TString& resource, const QX_TString& productKey) = 0;
  // The same URL under the names the image modules use: as the answer, and into `url`.
  QX_TURL ResourceURL(const QX_TString& resource, const QX_TString& productKey) {
    return ResourceRootDirectory(resource, productKey);
  }
  QX_TURL& GetResourceURL(QX_TURL& url, const QX_TString& resource, const QX_TString& productKey) {
    url = ResourceRootDirectory(resource, productKey);
    return url;
  }
};

class IOB_TCfsWrap : public QX_TObject, public virtual IOB_ICfs {
  QX_DECLARE_CLASS(IOB_TCfsWrap)

 public:
  IOB_TCfsWrap();
  explicit IOB_TCfsWrap(const QX_TTree& content);
  IOB_TCfsWrap(const IOB_TCfsWrap&) = delete;
  IOB_TCfsWrap& operator=(const IOB_TCfsWrap&) = delete;
  ~IOB_TCfsWrap() override;

  QX_TAny Get(const QX_TString& path) override;
  QX_TAny Expand(const QX_TString& path) override;
  QX_TAny operator[](const QX_TString& path) override;
  QX_TList* KeysAt(const QX_TString& path) override;
  IOB_ICfs& SetAt(const QX_TString& path, const QX_TAny& value) override;
  IOB_ICfs& BranchAt(const QX_TString& path) override;
  IOB_ICfs& Delete(const QX_TString& path) override;
  QX_TURL ResourceRootDirectory(const QX_TString& resource, const QX_TString& productKey) override;

  static bool InitialiseClass();

 private:
  QX_TAny Read(const QX_TString& path);
  const QX_TAny* Find(const QX_TString& path) const;
  QX_TTree m_content;
  QX_TRWLock m_lock;
};

// The store (made on the first call); never null, owned by the process.
IOB_ICfs* IOB_CfsWrap();
// The environment values, read once (null when unset).
const char* Get_IOB_USE_CFS();
const char* Get_QX_SERVER();
// Whether the store comes from a configuration server.
bool use_cfs_server();
inline bool IOB_UsesConfigurationServer() { return use_cfs_server(); }

// For tests: forget the store and the environment values, so the next IOB_CfsWrap makes it again.
void IOB_ResetCfsForTesting();
