// Name search: finds a file that an image refers to, in the configured search folders ("%BASE%"
// stands for the referring file's folder), first under the name as written and then under each
// name-translation rule, with fallbacks formed from the referring file's own name. Every path
// found missing is remembered for the life of the search object.
//
// A referenced name comes from a file: a name that is absolute or climbs out with ".." is
// reduced to its last component, so a candidate never lies outside the search folders.
#pragma once

#include <iobase/gntclass.h>
#include <iobase/iob_exceptions.h>

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_turl.h>

class IOB_TNameSearch : public QX_TObject {
  QX_DECLARE_CLASS(IOB_TNameSearch)

 public:
  IOB_TNameSearch() : IOB_TNameSearch(DefaultConfiguration()) {}
  explicit IOB_TNameSearch(const QX_TString& configuration);
  IOB_TNameSearch(const IOB_TNameSearch&) = delete;
  IOB_TNameSearch& operator=(const IOB_TNameSearch&) = delete;
  ~IOB_TNameSearch() override;

  bool SearchFile(const QX_TString& name, QX_TString& out, const QX_TString& base);
  bool FileExist(const QX_TString& path, QX_TString& out);
  bool ApplyGNTRule(const QX_TString& name, QX_TString& out, QX_TInt32 rule);
  bool FindExternalRef(const QX_TString& name, QX_TString& out, const QX_TURL& file, const QX_TString& alt);
  bool FindExternalRefURL(const QX_TString& name, QX_TURL& out, const QX_TURL& file, const QX_TString& alt);

  const QX_TList& SearchFolders() const { return m_folders; }
  QX_TUInt32 MissingCount() const { return m_missing.GetCount(); }

  static const QX_TString& DefaultConfiguration();
  static bool UsesDefaultConfiguration();
  static bool IsDefaultConfiguration() { return UsesDefaultConfiguration(); }
  // Style 1 and 2 "\", 3 "]", 4 "/"; any other style leaves the folder unchanged.
  static QX_TString AppendSeparator(const QX_TString& folder, int style);
  // The name as a candidate below a folder: an absolute name or one with ".." gives its last
  // component.
  static QX_TString ConfinedName(const QX_TString& name);
  static bool ClassInitialize();

 private:
  QX_TDict m_missing;
  QX_TDict m_configDict;
  QX_TList m_folders;
  QX_TList m_configList;
  GNT_TTranslation* m_translation = nullptr;
  QX_TInt32 m_firstMissingRule = -1;
};

// Initialises the image I/O base's types up to IOB_ICfs, in their registration order, then the
// name search's own; false at the first that fails. Called by the module initialiser below.
bool IOB_NS_RegisterClasses();
extern "C" bool __QX_INITIALIZATION_FUNCTION_IOB_NS__();

// The process-wide global configuration (folders, list, dictionary) used by a search made with
// an empty configuration name; guarded by the name search's lock.
void IOB_NS_SetGlobalConfiguration(const QX_TList& folders, const QX_TList& list, const QX_TDict& dict);
