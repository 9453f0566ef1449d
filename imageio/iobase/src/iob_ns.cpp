// The name search of referenced files and its module initialiser.
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_module.h>
#include <iobase/iob_ns.h>
#include <iobase/iob_utils.h>
#include <iobase/iob_version.h>

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_trwlock.h>

#include <memory>
#include <vector>

IOB_VERSION_LIST("IOB_NS")
#include <iobase/iobase_version.h>
#include <iobase/iob_ns_version.h>
IOB_VERSION_REQUIRES("IOBASE", 2)

QX_IMPLEMENT_CLASS(IOB_TNameSearch, QX_TObject, &IOB_TNameSearch::ClassInitialize)

namespace {

constexpr QX_TUInt32 kMask = IOB_kTraceMask;
const char kBaseFolder[] = "%BASE%";

QX_TRWLock& SearchLock() {
  static QX_TRWLock* const lock = new QX_TRWLock();  // lives for the process
  return *lock;
}

struct GlobalConfiguration {
  QX_TList folders;
  QX_TList list;
  QX_TDict dict;
};

GlobalConfiguration& Global() {
  static GlobalConfiguration* const global = new GlobalConfiguration();
  return *global;
}

bool g_nsReady = false;

}  // namespace

void IOB_NS_SetGlobalConfiguration(const QX_TList& folders, const QX_TList& list, const QX_TDict& dict) {
  QX_TWriteLock hold(SearchLock());
  Global().folders = folders;
  Global().list = list;
  Global().dict = dict;
}

const QX_TString& IOB_TNameSearch::DefaultConfiguration() {
  static const QX_TString* const name = new QX_TString("Default");
  return *name;
}

bool IOB_TNameSearch::UsesDefaultConfiguration() { return DefaultConfiguration() == "Default"; }

bool IOB_TNameSearch::ClassInitialize() {
  LWQ_Trace(kMask, IOB_kTraceLife, "QX_Initialize of IOB_TNameSearch\n");
  SearchLock();
  DefaultConfiguration();
  return true;
}

IOB_TNameSearch::IOB_TNameSearch(const QX_TString& cfg) {
  LWQ_Trace(kMask, IOB_kTraceLife, "IOB_TNameSearch::IOB_TNameSearch(this=%p,cfg=%s)\n", static_cast<const void*>(this),
            cfg.ToUTF8());
  m_translation = GNT_New();
  if (!cfg.IsEmpty()) {
    const QX_TString path = QX_TString("/Resources/Modules/IOB/NameSearch/") + cfg;
    try {
      const QX_TAny entry = IOB_CfsWrap()->Get(path);
      const auto& array = *static_cast<const QX_TArray*>(entry.CastToConst("QX_TArray", __FILE__, __LINE__));
      const auto& list = *static_cast<const QX_TList*>(array[2].CastToConst("QX_TList", __FILE__, __LINE__));
      const auto& dict = *static_cast<const QX_TDict*>(array[1].CastToConst("QX_TDict", __FILE__, __LINE__));
      const auto& folders = *static_cast<const QX_TList*>(array[0].CastToConst("QX_TList", __FILE__, __LINE__));
      m_configList = list;
      m_configDict = dict;
      m_folders = folders;
    } catch (...) {
      m_configList = QX_TList();
      m_configDict = QX_TDict();
      m_folders = QX_TList();
      m_folders.Append(QX_TAny(QX_TString(kBaseFolder)));
      LWQ_Log(
          (QX_TString("IOB_NS - Error occured reading data from CFS [") + path + "]. Empty configuration will be used")
              .ToUTF8());
    }
  } else {
    LWQ_Trace(kMask, IOB_kTraceLife, "IOB_TNameSearch::IOB_TNameSearch(this=%p) - Using global configuration\n",
              static_cast<const void*>(this));
    QX_TWriteLock hold(SearchLock());
    m_configList = Global().list;
    m_folders = Global().folders;
    m_configDict = Global().dict;
    if (!m_folders.Contains(QX_TAny(QX_TString(kBaseFolder)))) m_folders.Append(QX_TAny(QX_TString(kBaseFolder)));
  }
}

IOB_TNameSearch::~IOB_TNameSearch() {
  LWQ_Trace(kMask, IOB_kTraceLife, "IOB_TNameSearch::~IOB_TNameSearch(this=%p,fails=%u)\n",
            static_cast<const void*>(this), m_missing.GetCount());
  GNT_Free(m_translation);
}

QX_TString IOB_TNameSearch::AppendSeparator(const QX_TString& folder, int style) {
  char16_t separator;
  switch (style) {
    case 1:
    case 2:
      separator = u'\\';
      break;
    case 3:
      separator = u']';
      break;
    case 4:
      separator = u'/';
      break;
    default:
      return folder;
  }
  if (folder.GetLength() && folder.GetUnit(-1) == separator) return folder;
  return folder + separator;
}

QX_TString IOB_TNameSearch::ConfinedName(const QX_TString& name) {
  const std::string text = name.ToUTF8();
  bool escapes = !text.empty() && (text[0] == '/' || text[0] == '\\');
  if (text.size() >= 2 && text[1] == ':') escapes = true;  // a drive letter
  // A ".." component, with either separator.
  std::size_t start = 0;
  while (!escapes && start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, "..") == 0) escapes = true;
    start = end + 1;
  }
  if (!escapes) return name;
  const std::size_t last = text.find_last_of("/\\:");
  std::string leaf = last == std::string::npos ? text : text.substr(last + 1);
  if (leaf == ".." || leaf == ".") leaf.clear();
  return QX_TString(leaf.c_str());
}

bool IOB_TNameSearch::FileExist(const QX_TString& path, QX_TString& out) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TNameSearch::FileExist(this=%p,name=%s)\n", static_cast<const void*>(this),
            path.ToUTF8());
  out = QX_TString();
  if (m_missing.HasKey(path)) return false;
  try {
    if (QX_PathExists(path)) {
      out = QX_TURL::FromLocalName(path).GetLocalName();
      return true;
    }
  } catch (...) {
    // A path that cannot be tested counts as missing.
  }
  m_missing.Set(path, QX_TAny(true));
  out = QX_TString();
  return false;
}

bool IOB_TNameSearch::ApplyGNTRule(const QX_TString& name, QX_TString& out, QX_TInt32 rule) {
  LWQ_Trace(kMask, IOB_kTraceOperation, "IOB_TNameSearch::ApplyGNTRule(this=%p,fspec=%s,rule=%d)\n",
            static_cast<const void*>(this), name.ToUTF8(), rule);
  out = name;
  if (rule == -1) return true;
  if (!m_translation || (m_firstMissingRule != -1 && rule >= m_firstMissingRule)) return false;
  if (GNT_SelectByNumber(m_translation, rule) != 0) {
    m_firstMissingRule = rule;
    return false;
  }
  char buffer[1024];
  if (GNT_Translate(m_translation, name.ToUTF8(), buffer, 1023) != 0) return false;
  try {
    out = QX_TString(buffer);
  } catch (const QX_EException&) {
    out = name;  // the rule gave no valid text
    return false;
  }
  return true;
}

bool IOB_TNameSearch::SearchFile(const QX_TString& name, QX_TString& out, const QX_TString& base) {
  LWQ_Trace(kMask, IOB_kTraceLife, "IOB_TNameSearch::SearchFile(this=%p,name=%s)\n", static_cast<const void*>(this),
            name.ToUTF8());
  if (m_folders.IsEmpty()) {
    out = name;
    return false;
  }
  for (QX_TInt32 rule = -1;; ++rule) {
    QX_TString translated;
    if (!ApplyGNTRule(name, translated, rule)) break;
    const QX_TString leaf = ConfinedName(translated);
    if (leaf.IsEmpty()) continue;
    for (QX_TUInt32 i = 0; i < m_folders.GetCount(); ++i) {
      QX_TString folder =
          *static_cast<const QX_TString*>(m_folders.GetAt(i).CastToConst("QX_TString", __FILE__, __LINE__));
      if (folder == kBaseFolder) {
        if (base.IsEmpty()) continue;
        folder = base;
      }
      if (FileExist(AppendSeparator(folder, 4) + leaf, out)) return true;
    }
  }
  out = name;
  return false;
}

bool IOB_TNameSearch::FindExternalRef(const QX_TString& name, QX_TString& out, const QX_TURL& file,
                                      const QX_TString& alt) {
  const QX_TString fileText = file.GetText();
  LWQ_Trace(kMask, IOB_kTraceLife, "IOB_TNameSearch::FindExternalRef(this=%p,name=%s,base_file=%s,alt_ext=%s)\n",
            static_cast<const void*>(this), name.ToUTF8(), fileText.ToUTF8(), alt.ToUTF8());
  QX_TString baseFolder, baseExtension, baseStem;
  try {
    QX_TURL folder(file);
    folder.SetFileName(QX_TString());
    baseFolder = IOB_MakeFileURL(folder).GetLocalName();
    if (!baseFolder.IsEmpty() && baseFolder.GetUnit(-1) != u'/') baseFolder += u'/';
  } catch (...) {
  }
  try {
    baseExtension = file.GetExtension();
  } catch (...) {
  }
  try {
    baseStem = file.GetBaseName();
  } catch (...) {
  }
  if (!name.IsEmpty() && SearchFile(name, out, baseFolder)) return true;
  if (baseStem.IsEmpty()) {
    out = QX_TString();
    return false;
  }
  const int dot = name.FindUnit(u'.', -1, true);
  const QX_TString nameExtension = dot < 0 ? QX_TString() : name.Mid(dot);
  if (nameExtension == baseExtension) return false;
  if (SearchFile(baseStem + nameExtension, out, baseFolder)) return true;
  if (alt != nameExtension && alt != baseExtension && SearchFile(baseStem + alt, out, baseFolder)) return true;
  out = QX_TString();
  return false;
}

bool IOB_TNameSearch::FindExternalRefURL(const QX_TString& name, QX_TURL& out, const QX_TURL& file,
                                         const QX_TString& alt) {
  QX_TString path;
  try {
    if (FindExternalRef(name, path, file, alt)) {
      out.SetLocalName(path);
      return true;
    }
  } catch (...) {
  }
  out = QX_TURL();
  return false;
}

bool IOB_NS_RegisterClasses() {
  // The image I/O base's types up to IOB_ICfs, then the search itself (each initialised once);
  // the first failure ends the registration.
  int count = 0;
  const char* const* order = IOB_RegistrationOrder(&count);
  for (int i = 0; i < count; ++i) {
    QX_TClassInfo* d = QX_TClassInfo::Find(order[i]);
    if (!d || !d->Initialise()) return false;
    if (std::string(order[i]) == "IOB_ICfs") break;
  }
  return IOB_TNameSearch::ClassDescriptor()->Initialise();
}

extern "C" __attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_IOB_NS__() {
  if (g_nsReady) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__()) return false;
  if (!IOB_NS_RegisterClasses()) return false;
  g_nsReady = true;
  return true;
}
