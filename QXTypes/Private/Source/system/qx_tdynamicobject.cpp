// Loadable modules.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tdynamicobject.h>

#include <platform/os/os.h>

#include <cerrno>

namespace {
const char kSourceFile[] = "QXTypes/Private/Source/qx_tdynamicobject";
typedef bool (*InitialisationFunction)();
}  // namespace

QX_IMPLEMENT_CLASS(QX_TDynamicObject, QX_TObject, nullptr)

QX_TDynamicObject::QX_TDynamicObject(const QX_TString& fileName, const QX_TString& moduleName) {
  Load(fileName, moduleName);
}

QX_TDynamicObject::~QX_TDynamicObject() {
  if (m_handle) qxos::UnloadModule(m_handle);
}

QX_TString QX_TDynamicObject::ResolvePath(const QX_TString& fileName) {
  std::string name = fileName.ToUTF8();
  bool hasFolder = name.find_first_of("/\\") != std::string::npos;
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string path;
  if (hasFolder) {
    path = name[0] == '/' ? name : qxos::AbsolutePath(name);
  } else {
    std::string self = qxos::ModulePathOf(reinterpret_cast<const void*>(&QX_TDynamicObject::ResolvePath));
    std::string folder = qxos::FolderOf(self.empty() ? qxos::CurrentDirectory() + "/x" : self);
    path = folder + "/" + name;
  }
  std::size_t slash = path.rfind('/');
  if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += qxos::ModuleExtension();
  return QX_TString(path.c_str());
}

void QX_TDynamicObject::Load(const QX_TString& fileName, const QX_TString& moduleName) {
  if (m_handle) Unload();
  QX_TString path = ResolvePath(fileName);
  std::string error;
  void* handle = qxos::LoadModule(path.ToUTF8(), error);
  if (!handle) QX_RAISE_AT(QX_ECouldNotLoadDynamicObject(QX_TString(error.c_str())), kSourceFile);
  if (!moduleName.IsEmpty()) {
    std::string entry = std::string("__QX_INITIALIZATION_FUNCTION_") + moduleName.ToUTF8() + "__";
    auto init = reinterpret_cast<InitialisationFunction>(qxos::ModuleSymbol(handle, entry));
    bool ok = false;
    if (init) {
      try {
        ok = init();
      } catch (...) {
        ok = false;
      }
    }
    if (!ok) {
      qxos::UnloadModule(handle);
      QX_RAISE_AT(QX_ECouldNotLoadDynamicObject(QX_TString("Initialization Failed")), kSourceFile);
    }
  }
  m_handle = handle;
  m_path = path;
}

void QX_TDynamicObject::Unload() {
  if (!m_handle) return;
  void* handle = m_handle;
  m_handle = nullptr;
  if (!qxos::UnloadModule(handle)) QX_RAISE_AT(QX_ECouldNotUnloadDynamicObject(m_path), kSourceFile);
}

void* QX_TDynamicObject::GetSymbol(const QX_TString& name) const {
  if (!m_handle) QX_RAISE_AT(QX_EDynamicObjectIsNotLoaded(), kSourceFile);
  void* p = qxos::ModuleSymbol(m_handle, name.ToUTF8());
  if (!p) QX_RAISE_AT(QX_EDynamicObjectSymbolNotFound(name), kSourceFile);
  return p;
}
