// QX_TDynamicObject: a loadable module and its exported entries.
//
// Modules are loaded by full path, never through the loader's search path, so that no module
// of the same name planted elsewhere can be picked up: a name that holds "/" or "\" is used
// as the path (with "\" read as "/"); a bare name is looked for in the folder of the module
// that holds this library (the calling program or plug-in). The platform's module extension
// (".so") is added when the name has none. The process's PATH is not changed.
//
// When a module name is given, the module's initialiser "__QX_INITIALIZATION_FUNCTION_" +
// name + "__" (C linkage, no arguments, bool result) is called after loading; a missing
// initialiser or a false result unloads the module and raises QX_ECouldNotLoadDynamicObject
// "Initialization Failed".
#pragma once

#include <QXTypes/qx_tobject.h>
#include <QXTypes/qx_tstring.h>

class QX_TDynamicObject : public QX_TObject {
  QX_DECLARE_CLASS(QX_TDynamicObject)

 public:
  QX_TDynamicObject() = default;
  QX_TDynamicObject(const QX_TString& fileName, const QX_TString& moduleName);
  QX_TDynamicObject(const QX_TDynamicObject&) = delete;
  QX_TDynamicObject& operator=(const QX_TDynamicObject&) = delete;
  // Unloads the module.
  ~QX_TDynamicObject() override;

  virtual void Load(const QX_TString& fileName, const QX_TString& moduleName);
  // Raises QX_ECouldNotUnloadDynamicObject when the loader refuses.
  virtual void Unload();
  bool IsLoaded() const { return m_handle != nullptr; }
  const QX_TString& GetPath() const { return m_path; }
  // The address of an exported entry: QX_EDynamicObjectIsNotLoaded when no module is loaded,
  // QX_EDynamicObjectSymbolNotFound when the module has no such entry.
  virtual void* GetSymbol(const QX_TString& name) const;

  // The full path a file name is loaded from (see above).
  static QX_TString ResolvePath(const QX_TString& fileName);

 private:
  void* m_handle = nullptr;
  QX_TString m_path;
};
