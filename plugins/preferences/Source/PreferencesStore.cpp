#include "PreferencesStore.h"

#include <algorithm>
#include <boost/property_tree/info_parser.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <system_error>

#include "platform/os/os.h"

namespace pt = boost::property_tree;

namespace {

constexpr const char* kFileName = "VelmoraLIVE Plugins Prefs";
// A preferences file is a few kilobytes; a larger one is not read (the store starts empty).
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;
// A block is stored as hexadecimal text in the file; its size is bounded with it.
constexpr ASInt32 kMaxBlockBytes = 1 << 20;
constexpr const char* kHexDigits = "0123456789ABCDEF";

pt::iptree::path_type PathOf(const char* section, const char* key) {
  std::string p = section ? section : "";
  if (key) {
    p += '/';
    p += key;
  }
  return pt::iptree::path_type(p, '/');
}

// Reads one value from the text: leading and trailing blanks allowed, nothing else left over.
template <class T>
bool ReadWhole(const std::string& text, T& out) {
  std::istringstream in(text);
  T v{};
  if (!(in >> v)) return false;
  in >> std::ws;
  if (!in.eof()) return false;
  out = v;
  return true;
}

// Numbers separated by one character each (the first non-blank after a number, whatever it is).
template <std::size_t N>
bool ReadSeparated(const std::string& text, ASInt32 (&out)[N]) {
  std::istringstream in(text);
  ASInt32 v[N];
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) {
      in >> std::ws;
      char separator = 0;
      if (!in.get(separator)) return false;
    }
    if (!(in >> v[i])) return false;
  }
  in >> std::ws;
  if (!in.eof()) return false;
  std::memcpy(out, v, sizeof v);
  return true;
}

}  // namespace

PreferencesStore::PreferencesStore(std::string filePath) : filePath_(std::move(filePath)) {}

PreferencesStore* PreferencesStore::CreateForHost(AIFoldersSuite* folders) {
  std::string path;
  ai::FilePath folder;
  std::error_code ec;
  if (folders && folders->FindFolder(kAIPreferencesFolderType, false, folder) == kNoErr && !folder.IsEmpty() &&
      std::filesystem::is_directory(folder.utf8(), ec)) {
    folder.AddComponent(ai::UnicodeString(std::string(kFileName)));
    path = folder.utf8();
  }
  auto* store = new PreferencesStore(path);
  store->Load();
  return store;
}

int PreferencesStore::Load() {
  if (filePath_.empty()) return 1;
  std::error_code ec;
  if (!std::filesystem::exists(filePath_, ec)) return 1;
  try {
    const std::uintmax_t size = std::filesystem::file_size(filePath_, ec);
    if (ec || size > kMaxFileBytes) throw std::runtime_error("too large");
    std::ifstream in(filePath_, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open");
    pt::iptree fresh;
    pt::read_info(in, fresh);
    tree_.swap(fresh);
    unreadable_ = false;
    return 0;
  } catch (...) {
    unreadable_ = true;
    return 1;
  }
}

std::string PreferencesStore::ToText() const {
  std::ostringstream out;
  pt::write_info(out, tree_, pt::info_writer_make_settings(' ', 4));
  return out.str();
}

int PreferencesStore::Save() {
  if (filePath_.empty()) return 1;
  try {
    const std::string text = ToText();
    if (unreadable_) {
      std::error_code ec;
      std::filesystem::rename(filePath_, filePath_ + ".bad", ec);
      unreadable_ = false;
    }
    return qxos::WriteFileAtomically(filePath_, text.data(), text.size()) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

bool PreferencesStore::Find(const char* section, const char* key, std::string& text) const {
  try {
    auto node = tree_.get_child_optional(PathOf(section, key));
    if (!node) return false;
    text = node->data();
    return true;
  } catch (...) {
    return false;
  }
}

int PreferencesStore::Put(const char* section, const char* key, const std::string& text) {
  try {
    tree_.put(PathOf(section, key), text);
    return 0;
  } catch (...) {
    return 1;
  }
}

template <class T>
int PreferencesStore::GetNumber(const char* section, const char* key, T* value) const {
  if (!value) return 0;
  std::string t;
  return Find(section, key, t) && ReadWhole(t, *value) ? 0 : 1;
}

int PreferencesStore::GetInteger(const char* section, const char* key, ASInt32* value) const {
  return GetNumber(section, key, value);
}

int PreferencesStore::GetUnsigned(const char* section, const char* key, ASUInt32* value) const {
  if (!value) return 0;
  std::string t;
  // A stream reads "-1" as the largest unsigned value; a sign is not a stored unsigned number.
  if (!Find(section, key, t) || t.find('-') != std::string::npos) return 1;
  return ReadWhole(t, *value) ? 0 : 1;
}

int PreferencesStore::GetReal(const char* section, const char* key, double* value) const {
  return GetNumber(section, key, value);
}

int PreferencesStore::GetInteger64(const char* section, const char* key, int64_t* value) const {
  return GetNumber(section, key, value);
}

int PreferencesStore::GetPoint(const char* section, const char* key, AIPoint* value) const {
  if (!value) return 0;
  std::string t;
  ASInt32 v[2];
  if (!Find(section, key, t) || !ReadSeparated(t, v)) return 1;
  value->h = v[0];
  value->v = v[1];
  return 0;
}

int PreferencesStore::GetRect(const char* section, const char* key, AIRect* value) const {
  if (!value) return 0;
  std::string t;
  ASInt32 v[4];  // top, left, bottom, right
  if (!Find(section, key, t) || !ReadSeparated(t, v)) return 1;
  value->top = v[0];
  value->left = v[1];
  value->bottom = v[2];
  value->right = v[3];
  return 0;
}

int PreferencesStore::GetText(const char* section, const char* key, char* buffer, std::size_t capacity) const {
  if (!buffer) return 0;
  std::string t;
  if (!Find(section, key, t) || t.size() >= capacity) return 1;
  std::memcpy(buffer, t.c_str(), t.size() + 1);
  return 0;
}

int PreferencesStore::GetLengthPrefixedText(const char* section, const char* key, unsigned char* buffer) const {
  if (!buffer) return 1;
  std::string t;
  // The length byte counts at most 255 bytes; a longer text cannot be given in this form.
  if (!Find(section, key, t) || t.size() > 255) return 1;
  buffer[0] = static_cast<unsigned char>(t.size());
  std::memcpy(buffer + 1, t.c_str(), t.size() + 1);
  return 0;
}

int PreferencesStore::GetUnicode(const char* section, const char* key, ai::UnicodeString& text) const {
  std::string t;
  if (!Find(section, key, t)) return 1;
  try {
    text = ai::UnicodeString(t);
    return 0;
  } catch (...) {
    return 1;
  }
}

int PreferencesStore::GetFilePath(const char* section, const char* key, ai::FilePath& path) const {
  std::string t;
  if (!Find(section, key, t)) return 1;
  path = ai::FilePath(t);
  return 0;
}

int PreferencesStore::GetBlock(const char* section, const char* key, void* buffer, ASInt32 size) const {
  std::string t;
  if (!buffer || size < 0 || size > kMaxBlockBytes || !Find(section, key, t) || t.size() % 2 != 0) return 1;
  std::string bytes(std::size_t(size), '\0');
  const std::size_t n = std::min(bytes.size(), t.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const char* hi = std::strchr(kHexDigits, t[2 * i]);
    const char* lo = std::strchr(kHexDigits, t[2 * i + 1]);
    if (!hi || !lo || !*hi || !*lo) return 1;
    bytes[i] = static_cast<char>(((hi - kHexDigits) << 4) | (lo - kHexDigits));
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  return 0;
}

int PreferencesStore::PutInteger(const char* section, const char* key, ASInt32 value) {
  return Put(section, key, std::to_string(value));
}

int PreferencesStore::PutUnsigned(const char* section, const char* key, const ASUInt32* value) {
  return value ? Put(section, key, std::to_string(*value)) : 1;
}

int PreferencesStore::PutReal(const char* section, const char* key, double value) {
  std::ostringstream out;
  out << std::setprecision(16) << value;
  return Put(section, key, out.str());
}

int PreferencesStore::PutInteger64(const char* section, const char* key, int64_t value) {
  return Put(section, key, std::to_string(value));
}

int PreferencesStore::PutPoint(const char* section, const char* key, const AIPoint* value) {
  if (!value) return 1;
  return Put(section, key, std::to_string(value->h) + ", " + std::to_string(value->v));
}

int PreferencesStore::PutRect(const char* section, const char* key, const AIRect* value) {
  if (!value) return 1;
  return Put(section, key,
             std::to_string(value->top) + ", " + std::to_string(value->left) + ", " + std::to_string(value->bottom) +
                 ", " + std::to_string(value->right));
}

int PreferencesStore::PutText(const char* section, const char* key, const char* text) {
  return text ? Put(section, key, text) : 1;
}

int PreferencesStore::PutLengthPrefixedText(const char* section, const char* key, const unsigned char* text) {
  if (!text) return 1;
  return Put(section, key, std::string(reinterpret_cast<const char*>(text + 1), text[0]));
}

int PreferencesStore::PutUnicode(const char* section, const char* key, const ai::UnicodeString& text) {
  try {
    return Put(section, key, text.as_UTF8());
  } catch (...) {
    return 1;
  }
}

int PreferencesStore::PutFilePath(const char* section, const char* key, const ai::FilePath& path) {
  return Put(section, key, path.utf8());
}

int PreferencesStore::PutBlock(const char* section, const char* key, const void* buffer, ASInt32 size) {
  if (size < 0 || size > kMaxBlockBytes || (!buffer && size > 0)) return 1;
  std::string t;
  t.reserve(std::size_t(size) * 2);
  const auto* b = static_cast<const unsigned char*>(buffer);
  for (ASInt32 i = 0; i < size; ++i) {
    t += kHexDigits[b[i] >> 4];
    t += kHexDigits[b[i] & 15];
  }
  return Put(section, key, t);
}

int PreferencesStore::Remove(const char* section, const char* key) {
  try {
    auto node = tree_.get_child_optional(PathOf(section, nullptr));
    if (!node) return 3;
    if (key) node->erase(std::string(key));  // every direct child of that name, any case
    return 0;
  } catch (...) {
    return 1;
  }
}
