// The colour library's preference store over "QD Preferences Suite": every value is two entries
// K/Type and K/Data of the group's section in the shared preference store, below
// "VelmoraLIVE/Color Book" (see AIPreferences.cpp for the layout).
#pragma once

#include <string>

#include "Preferences.h"

// Carries nothing but the section name given at construction; values are read and written through
// the group from GetRootGroup. Copying the string means the caller's own may go away afterwards.
class AIPreferences : public Kelbar::Preferences {
 public:
  explicit AIPreferences(const std::string& section) : section_(section) {}
  // The answer is a constant, so a false here or from Flush tells a caller nothing about whether
  // earlier writes arrived.
  bool Synchronize() override { return false; }
  bool Flush() override { return false; }
  Kelbar::PreferencesGroup* GetRootGroup() override;

 private:
  std::string section_;
};

// Reads and writes typed values below one path. The path is set once by the constructor and no
// member shown here changes it, so another section needs another group object, reached by GetGroup
// or CreateGroup.
class AIPreferenceGroup : public Kelbar::PreferencesGroup {
 public:
  explicit AIPreferenceGroup(const std::string& path) : path_(path) {}
  int GetType(const std::string& key) override;
  Kelbar::PreferencesGroup* GetGroup(const std::string& key) override;
  Kelbar::PreferencesGroup* CreateGroup(const std::string& key) override;
  void RemoveKey(const std::string&) override {}
  bool SetString(const std::string& key, const std::string& value) override;
  std::string GetString(const std::string& key) override;
  bool SetWString(const std::string& key, const Kelbar::ustring& value) override;
  Kelbar::ustring GetWString(const std::string& key) override;
  bool SetProtectedString(const std::string& key, const Kelbar::ustring& value) override;
  Kelbar::ustring GetProtectedString(const std::string& key) override;
  bool SetInteger(const std::string& key, std::int32_t value) override;
  std::int32_t GetInteger(const std::string& key) override;
  bool SetReal(const std::string& key, double value) override;
  double GetReal(const std::string& key) override;
  bool SetBoolean(const std::string& key, bool value) override;
  bool GetBoolean(const std::string& key) override;
  bool SetData(const std::string&, const std::vector<unsigned char>&) override { return false; }
  std::vector<unsigned char> GetData(const std::string& key) override;
  // Hands out a reference into the group, so it must not be kept beyond the group's life.
  const std::string& Path() const { return path_; }

 private:
  bool EnsureType(const std::string& key, int type);
  bool PutText(const std::string& key, int type, const std::string& text);
  bool GetText(const std::string& key, int type, std::string& text);
  std::string path_;
};
