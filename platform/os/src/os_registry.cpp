// The registry: a small typed key/value store in one text file.
//
// File form, one line per entry, fields separated by a tab:
//   K <key>                          a key (present even when it holds no value)
//   V <key> <name> <type> <hex data> a value of a key
// Keys and names are escaped: "%", tab, CR and LF are written as %25, %09, %0D, %0A. Keys are
// compared without regard to ASCII case, with "\" separators, leading and trailing "\" ignored.
// Changes are read-modify-write under a named lock and saved through a temporary file.
#include "platform/os/os.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

namespace qxos {
namespace {

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(const std::string& s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return false;
    int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

std::string NormaliseKey(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string Fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct KeyData {
  std::string spelling;                                               // key as first written
  std::map<std::string, std::pair<std::string, RegistryValue>> values;  // folded name -> (name, value)
};
using Store = std::map<std::string, KeyData>;  // folded key -> data

bool Load(Store& store) {
  store.clear();
  std::string text;
  if (!ReadWholeFile(RegistryFile(), text, 64u << 20)) return LastError() == ENOENT;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    std::string key;
    if (fields.size() < 2 || !Unescape(fields[1], key)) continue;  // damaged line: skipped
    key = NormaliseKey(key);
    KeyData& k = store[Fold(key)];
    if (k.spelling.empty()) k.spelling = key;
    if (fields[0] != "V" || fields.size() != 5) continue;
    std::string name;
    if (!Unescape(fields[2], name)) continue;
    RegistryValue v;
    v.type = static_cast<RegistryType>(std::atoi(fields[3].c_str()));
    const std::string& hex = fields[4];
    if (hex.size() % 2 != 0) continue;
    bool good = true;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
      if (hi < 0 || lo < 0) {
        good = false;
        break;
      }
      v.data.push_back(static_cast<char>(hi * 16 + lo));
    }
    if (good) k.values[Fold(name)] = {name, v};
  }
  return true;
}

bool Save(const Store& store) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (const auto& [folded, k] : store) {
    text += "K\t" + Escape(k.spelling) + "\n";
    for (const auto& [fn, entry] : k.values) {
      text += "V\t" + Escape(k.spelling) + "\t" + Escape(entry.first) + "\t" +
              std::to_string(static_cast<int>(entry.second.type)) + "\t";
      for (unsigned char c : entry.second.data) {
        text.push_back(kHex[c >> 4]);
        text.push_back(kHex[c & 15]);
      }
      text += "\n";
    }
  }
  std::string file = RegistryFile();
  std::string folder = FolderOf(file);
  if (!folder.empty() && !MakeDirectories(folder)) return false;
  return WriteFileAtomically(file, text.data(), text.size());
}

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

// Serialises registry changes between threads (mutex) and processes (named lock).
struct RegistryGuard {
  std::lock_guard<std::mutex> local{RegistryMutex()};
  NamedLock lock;
  RegistryGuard() {
    if (lock.Open("registry:" + RegistryFile())) lock.Lock();
  }
};

}  // namespace

std::string RegistryFile() {
  const char* v = std::getenv("QX_REGISTRY_FILE");
  if (v && *v) return v;
  return ConfigFolder() + "/quor/registry";
}

bool RegistryGet(const std::string& key, const std::string& name, RegistryValue& out) {
  RegistryGuard guard;
  Store store;
  if (!Load(store)) return false;
  auto k = store.find(Fold(NormaliseKey(key)));
  if (k == store.end()) {
    SetLastError(ENOENT);
    return false;
  }
  auto v = k->second.values.find(Fold(name));
  if (v == k->second.values.end()) {
    SetLastError(ENOENT);
    return false;
  }
  out = v->second.second;
  return true;
}

bool RegistrySet(const std::string& key, const std::string& name, const RegistryValue& value) {
  RegistryGuard guard;
  Store store;
  if (!Load(store)) return false;
  std::string norm = NormaliseKey(key);
  // Every ancestor key exists once a descendant does.
  for (std::size_t i = 0; i <= norm.size(); ++i) {
    if (i == norm.size() || norm[i] == '\\') {
      std::string part = norm.substr(0, i);
      if (part.empty()) continue;
      KeyData& k = store[Fold(part)];
      if (k.spelling.empty()) k.spelling = part;
    }
  }
  store[Fold(norm)].values[Fold(name)] = {name, value};
  return Save(store);
}

bool RegistryDelete(const std::string& key, const std::string& name) {
  RegistryGuard guard;
  Store store;
  if (!Load(store)) return false;
  std::string folded = Fold(NormaliseKey(key));
  auto k = store.find(folded);
  if (k == store.end()) {
    SetLastError(ENOENT);
    return false;
  }
  if (name.empty()) {
    for (auto it = store.begin(); it != store.end();) {
      bool child = it->first == folded || it->first.compare(0, folded.size() + 1, folded + "\\") == 0;
      it = child ? store.erase(it) : std::next(it);
    }
  } else if (k->second.values.erase(Fold(name)) == 0) {
    SetLastError(ENOENT);
    return false;
  }
  return Save(store);
}

std::vector<std::string> RegistrySubKeys(const std::string& key) {
  RegistryGuard guard;
  Store store;
  std::vector<std::string> out;
  if (!Load(store)) return out;
  std::string folded = Fold(NormaliseKey(key));
  std::string prefix = folded.empty() ? "" : folded + "\\";
  for (const auto& [f, k] : store) {
    if (f.size() <= prefix.size() || f.compare(0, prefix.size(), prefix) != 0) continue;
    if (f.find('\\', prefix.size()) != std::string::npos) continue;
    out.push_back(k.spelling.substr(prefix.size()));
  }
  return out;
}

std::vector<std::string> RegistryValueNames(const std::string& key) {
  RegistryGuard guard;
  Store store;
  std::vector<std::string> out;
  if (!Load(store)) return out;
  auto k = store.find(Fold(NormaliseKey(key)));
  if (k == store.end()) return out;
  for (const auto& [f, entry] : k->second.values) out.push_back(entry.first);
  return out;
}

}  // namespace qxos
