// Languages, packages and localisation. A package is a folder carrying resources; the process
// keeps a stack of them and searches it from the top down. The localisation service reads the
// ".strings" tables of a language from the ".lproj" folders of the first resources folder and
// answers texts by key, and localised copies of files by name.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FileEnumeration.h"

namespace Kelbar {

// A process-local recursive lock (front, implementation and platform object).
class MutexImp {
 public:
  virtual ~MutexImp() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};
class MutexImpWin : public MutexImp {
 public:
  void Lock() override { m_.lock(); }
  void Unlock() override { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};
class Mutex {
 public:
  Mutex() : imp_(new MutexImpWin) {}
  void Lock() { imp_->Lock(); }
  void Unlock() { imp_->Unlock(); }
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::unique_ptr<MutexImp> imp_;
};

// ---- languages
std::string LanguageNameForCode(const std::string& code);
std::string LanguageCodeForName(const std::string& name);
// A POSIX locale name ("de_DE.UTF-8", "zh_TW") as a language code; "C" and "POSIX" are "en".
std::string LanguageCodeForLocaleName(const std::string& locale);
// A Windows locale identifier (language in the low 10 bits, sub-language in bits 10 to 15) as a
// language code; "en" for languages without a code of their own.
std::string LanguageCodeForLocale(std::uint32_t locale);
std::string GetThreadLanguage();  // LC_ALL, else LC_MESSAGES, else LANG
std::string GetUserLanguage();    // LANGUAGE's first entry, else as the thread language
std::string GetSystemLanguage();  // the machine's locale file, else "en"
void SetSystemLocaleFileForTesting(const std::string& path);
const std::vector<std::string>& GetPreferredLanguages();
void SetForcedLanguage(const std::string& code);
// The languages the resources folder holds a localisation folder for (by English name), found
// once for the process; "en" when it holds none.
const std::vector<std::string>& GetAvailableLanguages();
int RegisterLanguageList(const std::vector<std::string>& codes);
std::vector<std::string> GetRegisteredLanguageList(int number);
const std::vector<std::pair<const char*, const char*>>& LanguageTable();

// ---- packages
class PackageImpl {
 public:
  virtual ~PackageImpl() = default;
  virtual void FolderChanged(const FileSpec&) {}
};
class PackageImplWin : public PackageImpl {};

namespace Packages {

class Package {
 public:
  Package() : impl_(new PackageImplWin) {}
  virtual ~Package() = default;
  virtual FileSpec GetResourcesFolder(bool create);
  void SetFolder(const FileSpec& folder);
  FileSpec GetFolder() const { return folder_; }
  void SetPassThrough(bool on) { passThrough_ = on; }
  bool GetPassThrough() const { return passThrough_; }
  PackageImpl* GetImplementation() const { return impl_.get(); }

 protected:
  std::unique_ptr<PackageImpl> impl_;
  FileSpec folder_;
  FileSpec resources_;
  bool passThrough_ = false;
};

// A package whose resources are its folder itself.
class FolderPackage : public Package {
 public:
  FileSpec GetResourcesFolder(bool) override { return folder_; }
};

class PackageStack {
 public:
  static PackageStack& Get();
  void Push(Package* package);
  void PushOwned(std::unique_ptr<Package> package) { Push(package.release()); }
  void PopAndDelete();
  Package* Pop();
  bool CanPop();
  FileSpec FindResourcesFolder(bool create, Package** owner = nullptr);
  // mode 0 the top package only, 1 down to the first package that does not pass through, 2 all.
  void FindResources(FileSpecSet& out, const ustring& name, int mode);
  void FindResources(FileSpecSet& out, const std::string& systemName, int mode) {
    FindResources(out, AnsiToUtf16(systemName), mode);
  }
  // Pushes the running program's own package as the one bottom package that is never popped,
  // when the program is laid out as a package and the stack is empty (done at first use).
  bool AddApplicationPackage(bool reset = true);
  void ReleaseBaseForTesting();
  std::size_t Size();
  // Changes with every push and pop: what was found in the stack stays valid until it changes.
  std::uint64_t Generation();

 private:
  PackageStack() = default;
  // Changed under the stack's lock, read without it: every look-up of a text asks for it.
  std::atomic<std::uint64_t> generation_{0};
  Mutex mutex_;
  std::vector<std::unique_ptr<Package>> packages_;
  std::size_t base_ = 0;
};

// The names the rest of the library gives the stack's operations: the registry is the stack,
// the newest package its top.
inline PackageStack& GetRegistry() { return PackageStack::Get(); }
inline void AddPackage(Package* package) { PackageStack::Get().Push(package); }
inline void RemoveNewestPackage() { PackageStack::Get().PopAndDelete(); }
inline Package* TakeNewestPackage() { return PackageStack::Get().Pop(); }
inline FileSpec GetResourcesFolder(bool create) { return PackageStack::Get().FindResourcesFolder(create); }
inline void FindInResources(FileSpecSet& out, const ustring& name, int mode) {
  PackageStack::Get().FindResources(out, name, mode);
}
// Whether the running program lies in a package ("<root>/contents/windows/<program>").
bool IsPackageLayout();

}  // namespace Packages

// ---- localisation
namespace Localization {

// Texts by (table name, key); hashed, since every text the dialogs show is one look-up. A
// look-up goes by a view of the two names, so it copies neither.
struct TableKeyView {
  std::string_view table, key;
};
struct TableKeyHash {
  using is_transparent = void;
  static std::size_t Of(std::string_view table, std::string_view key) noexcept {
    return std::hash<std::string_view>()(table) * 31u ^ std::hash<std::string_view>()(key);
  }
  // Not declared noexcept on purpose: the table then keeps each entry's hash beside it, so a
  // look-up never hashes the entries it passes in its bucket again.
  std::size_t operator()(const std::pair<std::string, std::string>& k) const { return Of(k.first, k.second); }
  std::size_t operator()(const TableKeyView& k) const { return Of(k.table, k.key); }
};
struct TableKeyEqual {
  using is_transparent = void;
  using Key = std::pair<std::string, std::string>;
  bool operator()(const Key& a, const Key& b) const noexcept { return a == b; }
  bool operator()(const Key& a, const TableKeyView& b) const noexcept {
    return a.second == b.key && a.first == b.table;
  }
  bool operator()(const TableKeyView& a, const Key& b) const noexcept { return (*this)(b, a); }
};
using StringTable = std::unordered_map<std::pair<std::string, std::string>, ustring, TableKeyHash, TableKeyEqual>;
using FileTable = std::map<std::string, FileSpec>;

// Reads one ".strings" file into table under its table name; false when it cannot be read.
bool ReadStringsFile(FileSpec& file, StringTable& table);
// The entries of ".strings" text (UTF-8 or UTF-16 with its mark) under tableName.
void ParseStrings(const ustring& text, const std::string& tableName, StringTable& table);

class LocalizationImp {
 public:
  virtual ~LocalizationImp() = default;
  virtual ustring LookupString(const std::string& key, const std::string& table, const std::string& language,
                               bool* found) = 0;
  virtual FileSpec LookupFile(const std::string& name, const std::string& language) = 0;
  virtual void Invalidate() = 0;
  // The names the package stack's entry points use for the same three operations.
  ustring GetString(const std::string& key, const std::string& table, const std::string& language, bool* found) {
    return LookupString(key, table, language, found);
  }
  FileSpec GetLocalizedFile(const std::string& name, const std::string& language) { return LookupFile(name, language); }
  void ResetCaches() { Invalidate(); }
};

class LocalizationImpWin : public LocalizationImp {
 public:
  ustring LookupString(const std::string& key, const std::string& table, const std::string& language,
                       bool* found) override;
  FileSpec LookupFile(const std::string& name, const std::string& language) override;
  void Invalidate() override;

 private:
  const FileSpec& Resources();
  // The table of a language (a code or an English name), built on first use.
  const StringTable& TableOf(const std::string& language, const FileSpec& resources);
  std::map<std::string, StringTable> strings_;
  // The language asked for last, its code and its table: most look-ups ask for one language.
  std::string lastLanguage_, lastCode_;
  const StringTable* lastTable_ = nullptr;
  // The first resources folder of the package stack, found once per state of the stack.
  FileSpec resources_;
  std::uint64_t resourcesGeneration_ = ~std::uint64_t(0);
  std::map<std::string, FileTable> files_;
};

void BuildStringTable(StringTable& table, const FileSpec& folder, const std::string& language);
void BuildFileTable(FileTable& table, const FileSpec& folder, const std::string& language);

LocalizationImp& GetService();
Mutex& GetStringLock();
Mutex& GetFileLock();
ustring GetString(const std::string& key, const std::string& table, const std::string& language);
ustring GetStringInLanguages(const std::string& key, const std::string& table,
                             const std::vector<std::string>& languages);
FileSpec GetLocalizedFile(const std::string& name, const std::string& language);
void Reset();
// Aliases the rest of the library uses.
inline ustring GetLocalizedString(const std::string& k, const std::string& t, const std::string& l) {
  return GetString(k, t, l);
}
inline void InvalidateLocalization() { Reset(); }
inline ustring GetLocalizedStringForLanguages(const std::string& k, const std::string& t,
                                              const std::vector<std::string>& languages) {
  return GetStringInLanguages(k, t, languages);
}
std::string GetLanguageName(const std::string& code);
// The language's name as the user's own language calls it (table "Kelbarsoft").
std::string GetLanguageNameInCurrentLocale(const std::string& code);
std::vector<std::string> GetSortedLanguages(bool inCurrentLocale);

}  // namespace Localization
}  // namespace Kelbar
