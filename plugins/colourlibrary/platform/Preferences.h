// Preference stores and their registry. A store (Preferences) has a root group of typed keys
// (PreferencesGroup, reference-counted); stores are registered by name in one process-wide
// registry, which owns them. The store the dialogs use is "UserPreferences".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KelbarCore.h"

namespace Kelbar {

class FileSpec;
class FileSpecURL;

class RefObject {
 public:
  virtual ~RefObject() = default;
  void AddRef() { ++count_; }
  bool Release() { return --count_ == 0; }  // the holder deletes the object at 0
  std::int32_t Count() const { return count_; }

 private:
  std::int32_t count_ = 0;
};

class PreferencesGroup : public RefObject {
 public:
  virtual int GetType(const std::string& key) = 0;
  virtual PreferencesGroup* GetGroup(const std::string& key) = 0;
  virtual PreferencesGroup* CreateGroup(const std::string& key) = 0;
  virtual void RemoveKey(const std::string& key) = 0;
  virtual bool SetString(const std::string& key, const std::string& value) = 0;
  virtual std::string GetString(const std::string& key) = 0;
  virtual bool SetWString(const std::string& key, const ustring& value) = 0;
  virtual ustring GetWString(const std::string& key) = 0;
  virtual bool SetProtectedString(const std::string& key, const ustring& value) = 0;
  virtual ustring GetProtectedString(const std::string& key) = 0;
  virtual bool SetInteger(const std::string& key, std::int32_t value) = 0;
  virtual std::int32_t GetInteger(const std::string& key) = 0;
  virtual bool SetReal(const std::string& key, double value) = 0;
  virtual double GetReal(const std::string& key) = 0;
  virtual bool SetBoolean(const std::string& key, bool value) = 0;
  virtual bool GetBoolean(const std::string& key) = 0;
  virtual bool SetData(const std::string& key, const std::vector<unsigned char>& value) = 0;
  virtual std::vector<unsigned char> GetData(const std::string& key) = 0;

  // The registry store's names of the same operations.
  int GetKind(const std::string& key) { return GetType(key); }
  PreferencesGroup* OpenGroup(const std::string& key) { return GetGroup(key); }
  void Remove(const std::string& key) { RemoveKey(key); }
  bool SetUnicodeString(const std::string& key, const ustring& value) { return SetWString(key, value); }
  ustring GetUnicodeString(const std::string& key) { return GetWString(key); }
  bool SetObscuredString(const std::string& key, const ustring& value) { return SetProtectedString(key, value); }
  ustring GetObscuredString(const std::string& key) { return GetProtectedString(key); }

  bool HasKey(const std::string& key) { return GetType(key) != 0; }
  bool IsGroupKey(const std::string& key) { return GetType(key) == 1; }
  // Integer keys: the key's decimal text ("%d"), for every operation that takes a key but
  // RemoveKey.
  static std::string Key(std::int32_t k) { return std::to_string(k); }
  int GetType(std::int32_t key) { return GetType(Key(key)); }
  PreferencesGroup* GetGroup(std::int32_t key) { return GetGroup(Key(key)); }
  PreferencesGroup* CreateGroup(std::int32_t key) { return CreateGroup(Key(key)); }
  bool HasKey(std::int32_t key) { return HasKey(Key(key)); }
  bool IsGroupKey(std::int32_t key) { return IsGroupKey(Key(key)); }
  std::int32_t GetInteger(std::int32_t key) { return GetInteger(Key(key)); }
  bool SetInteger(std::int32_t key, std::int32_t v) { return SetInteger(Key(key), v); }
  std::string GetString(std::int32_t key) { return GetString(Key(key)); }
  bool SetString(std::int32_t key, const std::string& v) { return SetString(Key(key), v); }
  ustring GetWString(std::int32_t key) { return GetWString(Key(key)); }
  bool SetWString(std::int32_t key, const ustring& v) { return SetWString(Key(key), v); }
  ustring GetProtectedString(std::int32_t key) { return GetProtectedString(Key(key)); }
  bool SetProtectedString(std::int32_t key, const ustring& v) { return SetProtectedString(Key(key), v); }
  double GetReal(std::int32_t key) { return GetReal(Key(key)); }
  bool SetReal(std::int32_t key, double v) { return SetReal(Key(key), v); }
  bool GetBoolean(std::int32_t key) { return GetBoolean(Key(key)); }
  bool SetBoolean(std::int32_t key, bool v) { return SetBoolean(Key(key), v); }
  std::vector<unsigned char> GetData(std::int32_t key) { return GetData(Key(key)); }
  bool SetData(std::int32_t key, const std::vector<unsigned char>& v) { return SetData(Key(key), v); }
  // File locations as URL text ("file:///...", percent-encoded).
  bool SetFileSpec(const std::string& key, const FileSpec& spec);
  FileSpec GetFileSpec(const std::string& key);
  bool SetURL(const std::string& key, const FileSpecURL& url);
  FileSpecURL GetURL(const std::string& key);
  bool SetFileSpec(std::int32_t key, const FileSpec& spec) { return SetFileSpec(Key(key), spec); }
  FileSpec GetFileSpec(std::int32_t key);
  bool SetURL(std::int32_t key, const FileSpecURL& url) { return SetURL(Key(key), url); }
  FileSpecURL GetURL(std::int32_t key);
};

// A counted reference to a group: copies add a reference, the last one deletes the group.
class GroupRef {
 public:
  GroupRef() = default;
  // Takes over a reference already added (as every group-answering operation adds one).
  static GroupRef Adopt(PreferencesGroup* g) {
    GroupRef r;
    r.g_ = g;
    return r;
  }
  GroupRef(const GroupRef& o) : g_(o.g_) {
    if (g_) g_->AddRef();
  }
  GroupRef& operator=(const GroupRef& o) {
    GroupRef copy(o);
    std::swap(g_, copy.g_);
    return *this;
  }
  ~GroupRef() { Reset(); }
  void Reset() {
    if (g_ && g_->Release()) delete g_;
    g_ = nullptr;
  }
  PreferencesGroup* operator->() const { return g_; }
  PreferencesGroup* get() const { return g_; }
  explicit operator bool() const { return g_ != nullptr; }

 private:
  PreferencesGroup* g_ = nullptr;
};

class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual bool Synchronize() = 0;
  virtual bool Flush() = 0;
  virtual PreferencesGroup* GetRootGroup() = 0;  // one reference for the caller

  static void Register(const std::string& name, Preferences* store);
  static void RegisterOwned(const std::string& name, std::unique_ptr<Preferences> store);
  static void Unregister(const std::string& name);
  static Preferences* Find(const std::string& name);
  static GroupRef GetRootGroupOf(const std::string& name);
  static bool SynchronizeStore(const std::string& name);
  static bool FlushStore(const std::string& name);
  static void FlushAll();
  static void ReleaseAll();
  static GroupRef GetUserRootGroup() { return GetRootGroupOf("UserPreferences"); }
  static void UseRegistryStore();
  // The same operations for the store "UserPreferences".
  static void RegisterUser(Preferences* store) { Register("UserPreferences", store); }
  static void RegisterUserOwned(std::unique_ptr<Preferences> store) {
    RegisterOwned("UserPreferences", std::move(store));
  }
  static void UnregisterUser() { Unregister("UserPreferences"); }
  static Preferences* FindUser() { return Find("UserPreferences"); }
  static bool SynchronizeUser() { return SynchronizeStore("UserPreferences"); }
  static bool FlushUser() { return FlushStore("UserPreferences"); }
};

// The store over this platform's registry (platform/os: a typed key/value file in the user's
// configuration folder), below "software\VornBrennick\<application key>" of the user's hive.
class PreferencesWinRegistry : public Preferences {
 public:
  // An empty sub-key: the application's narrow name, set or taken from the executable.
  explicit PreferencesWinRegistry(const std::string& subKey = std::string()) : subKey_(subKey) {}
  ~PreferencesWinRegistry() override;
  bool Synchronize() override { return true; }
  bool Flush() override { return true; }
  // The application key's group, made once and kept by the store; the caller gets one reference.
  PreferencesGroup* GetRootGroup() override;
  // The two settings count only until the root group is first made.
  void SetMachine(bool on) {
    if (!root_) machine_ = on;
  }
  // Non-zero: the machine-wide hive instead of the user's.
  bool SetMachineWide(std::int32_t on) {
    SetMachine(on != 0);
    return true;
  }
  // The application key below "software".
  bool SetApplicationKey(const std::string& name) {
    if (!root_) subKey_ = name;
    return true;
  }

 private:
  std::string subKey_;
  bool machine_ = false;
  PreferencesGroup* root_ = nullptr;  // holds one reference of its own
};

class WinRegistryPreferenceGroup : public PreferencesGroup {
 public:
  explicit WinRegistryPreferenceGroup(const std::string& key, bool readOnly = false) : key_(key), readOnly_(readOnly) {}
  int GetType(const std::string& key) override;
  PreferencesGroup* GetGroup(const std::string& key) override;
  PreferencesGroup* CreateGroup(const std::string& key) override;
  void RemoveKey(const std::string& key) override;
  bool SetString(const std::string& key, const std::string& value) override;
  std::string GetString(const std::string& key) override;
  bool SetWString(const std::string& key, const ustring& value) override;
  ustring GetWString(const std::string& key) override;
  bool SetProtectedString(const std::string& key, const ustring& value) override;
  ustring GetProtectedString(const std::string& key) override;
  bool SetInteger(const std::string& key, std::int32_t value) override;
  std::int32_t GetInteger(const std::string& key) override;
  bool SetReal(const std::string& key, double value) override;
  double GetReal(const std::string& key) override;
  bool SetBoolean(const std::string& key, bool value) override;
  bool GetBoolean(const std::string& key) override;
  bool SetData(const std::string& key, const std::vector<unsigned char>& value) override;
  std::vector<unsigned char> GetData(const std::string& key) override;

 private:
  bool Put(const std::string& key, int kind, const std::string& data);
  bool Get(const std::string& key, int kind, int type, bool orElseNone, std::string& data);
  std::string key_;
  bool readOnly_ = false;
};

// The registry helpers of the store (keys are paths of platform/os's registry separated by "\";
// types are its value types). ReadValue finds a value by its exact name (case matters, unlike
// the registry's own look-up) and registry type; WriteValue writes a typed value; DeleteKeyTree
// removes a key with everything below it.
bool ReadValue(const std::string& key, const std::string& name, int type, std::string& data);
bool WriteValue(const std::string& key, const std::string& name, int type, const std::string& data);
bool DeleteKeyTree(const std::string& key);

void InstallRegistryPreferences();

}  // namespace Kelbar
