// The one preference store every plug-in of the system shares: a case-insensitive tree of named
// text values, kept in memory while the preferences plug-in runs and stored in the text file
// "VelmoraLIVE Plugins Prefs" (the INFO format, four blanks a level) in the host's preferences
// folder. A value is addressed by a section and a key; the path "section/key" is split at every
// '/', each piece one level of the tree. Operations answer 0 (done), 1 (missing, not
// convertible or failed) or 3 (removal from a missing section) and never throw.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>

#include "qxhost/ai_suites.h"

class PreferencesStore {
 public:
  // The file is not located: an in-memory store (tests; a host without a preferences folder).
  PreferencesStore() = default;
  // Locates the file in the host's preferences folder through "AI Folders Suite" and loads it.
  static PreferencesStore* CreateForHost(AIFoldersSuite* folders);
  explicit PreferencesStore(std::string filePath);

  const std::string& FilePath() const { return filePath_; }
  // Reads the file; the tree is replaced only when the whole file was read. 0 or 1.
  int Load();
  // Writes the tree over the file (atomically). A file that could not be read at start-up is
  // kept beside it as "<name>.bad" first, so a damaged file's settings are not lost unseen.
  int Save();

  int GetInteger(const char* section, const char* key, ASInt32* value) const;
  int GetUnsigned(const char* section, const char* key, ASUInt32* value) const;
  int GetReal(const char* section, const char* key, double* value) const;
  int GetInteger64(const char* section, const char* key, int64_t* value) const;
  int GetPoint(const char* section, const char* key, AIPoint* value) const;
  int GetRect(const char* section, const char* key, AIRect* value) const;
  // At most capacity bytes with the terminating zero; a longer text answers 1, buffer unchanged.
  int GetText(const char* section, const char* key, char* buffer, std::size_t capacity) const;
  int GetLengthPrefixedText(const char* section, const char* key, unsigned char* buffer) const;
  int GetUnicode(const char* section, const char* key, ai::UnicodeString& text) const;
  int GetFilePath(const char* section, const char* key, ai::FilePath& path) const;
  int GetBlock(const char* section, const char* key, void* buffer, ASInt32 size) const;

  int PutInteger(const char* section, const char* key, ASInt32 value);
  int PutUnsigned(const char* section, const char* key, const ASUInt32* value);
  int PutReal(const char* section, const char* key, double value);
  int PutInteger64(const char* section, const char* key, int64_t value);
  int PutPoint(const char* section, const char* key, const AIPoint* value);
  int PutRect(const char* section, const char* key, const AIRect* value);
  int PutText(const char* section, const char* key, const char* text);
  int PutLengthPrefixedText(const char* section, const char* key, const unsigned char* text);
  int PutUnicode(const char* section, const char* key, const ai::UnicodeString& text);
  int PutFilePath(const char* section, const char* key, const ai::FilePath& path);
  int PutBlock(const char* section, const char* key, const void* buffer, ASInt32 size);
  int Remove(const char* section, const char* key);

  // The file's text as Save would write it.
  std::string ToText() const;

 private:
  bool Find(const char* section, const char* key, std::string& text) const;
  template <class T>
  int GetNumber(const char* section, const char* key, T* value) const;
  int Put(const char* section, const char* key, const std::string& text);

  boost::property_tree::iptree tree_;
  std::string filePath_;
  bool unreadable_ = false;  // the file existed but could not be read
};
