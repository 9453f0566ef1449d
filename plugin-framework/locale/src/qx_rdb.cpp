#include "qxlocale/qx_rdb.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/os/os.h"
#include "reuse/fdb.h"
#include "reuse/reuse_utf8.h"

namespace {

// Record files are read whole; a larger file is refused.
constexpr std::uint64_t kMaxRecordFileBytes = std::uint64_t(1) << 30;

constexpr int kSingle = 256;
constexpr int kAny = 257;
constexpr int kBuckets = 258;

int g_error = 0;

int fail(int code) {
  g_error = code;
  return -1;
}

std::vector<std::string>& pool() {
  static std::vector<std::string> p{"", "string"};
  return p;
}

int hash_name(const std::string& s) {
  unsigned h = 0;
  for (unsigned char b : s) h = (h * 91 + b) % 256;
  return static_cast<int>(h);
}

struct Value {
  int type = 0;
  std::vector<unsigned char> bytes;
};

struct Node {
  std::string name;
  int bucket = 0;
  Node* parent = nullptr;
  // Children by bucket; within a bucket the newest child comes first (kept at the back of
  // each vector and visited from the back).
  std::unique_ptr<std::array<std::vector<std::unique_ptr<Node>>, kBuckets>> children;
  int child_count = 0;
  std::shared_ptr<Value> value;

  template <typename F>
  void each_child(F&& f) const {
    if (!children) return;
    for (int b = 0; b < kBuckets; ++b) {
      const auto& chain = (*children)[static_cast<size_t>(b)];
      for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!f(it->get())) return;
    }
  }
  Node* find(int bucket, const std::string& n) const {
    if (!children) return nullptr;
    const auto& chain = (*children)[static_cast<size_t>(bucket)];
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if ((*it)->name == n) return it->get();
    return nullptr;
  }
  Node* add(int bucket, const std::string& n) {
    if (!children) children = std::make_unique<std::array<std::vector<std::unique_ptr<Node>>, kBuckets>>();
    auto c = std::make_unique<Node>();
    c->name = n;
    c->bucket = bucket;
    c->parent = this;
    Node* raw = c.get();
    (*children)[static_cast<size_t>(bucket)].push_back(std::move(c));
    ++child_count;
    return raw;
  }
  Node* get_or_add(int bucket, const std::string& n) {
    Node* c = find(bucket, n);
    return c ? c : add(bucket, n);
  }
};

struct Comp {
  int bucket;
  std::string name;
};

std::vector<Comp> parse_path(const char* path) {
  std::vector<Comp> out;
  std::string s = path ? path : "";
  size_t i = 0, n = s.size();
  // A first '.' is dropped unless the path begins with exactly two.
  if (n > 0 && s[0] == '.' && !(n >= 2 && s[1] == '.' && (n == 2 || s[2] != '.'))) i = 1;
  while (i < n) {
    if (s[i] == '.') {
      out.push_back({kAny, ""});
      while (i < n && s[i] == '.') ++i;
      continue;
    }
    std::string comp;
    bool escaped = false;
    while (i < n && s[i] != '.') {
      if (s[i] == '\\' && i + 1 < n) {
        comp += s[i + 1];
        escaped = true;
        i += 2;
      } else {
        comp += s[i++];
      }
    }
    if (comp == "*" && !escaped)
      out.push_back({kSingle, "*"});
    else
      out.push_back({hash_name(comp), comp});
    if (i < n) ++i;  // the separator
  }
  return out;
}

// A backslash before each backslash, full stop, asterisk, double quote, line feed and carriage
// return, so that the path parser gives the text back as one component. The text file form
// (text_form) writes line feed and carriage return as "n" and "r" after the backslash, which
// the text reader turns back into the characters.
std::string escape(const std::string& s, bool text_form = false) {
  std::string r;
  for (char c : s) {
    if (c == '\\' || c == '.' || c == '*' || c == '"' || c == '\n' || c == '\r') {
      r += '\\';
      r += text_form && c == '\n' ? 'n' : text_form && c == '\r' ? 'r' : c;
    } else {
      r += c;
    }
  }
  return r;
}

std::string component_text(const Node* n, bool text_form) {
  if (n->bucket == kSingle) return "*";
  if (n->bucket == kAny) return "..";
  return escape(n->name, text_form);
}

std::string path_of(const Node* n, bool text_form = false) {
  std::vector<const Node*> chain;
  for (const Node* p = n; p && p->parent; p = p->parent) chain.push_back(p);
  std::string r;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!r.empty()) r += '.';
    r += component_text(*it, text_form);
  }
  return r;
}

char* dup_bytes(const void* p, size_t n) {
  char* r = static_cast<char*>(std::malloc(n + 1));
  if (!r) return nullptr;
  if (n) std::memcpy(r, p, n);
  r[n] = '\0';
  return r;
}

}  // namespace

struct QX_Rdb {
  char tag[8] = "-QXRDB-";
  Node root;
  QX_Rdb() { root.name = "QXRDB"; }
};

namespace {

// Live stores: an operation on a freed or foreign pointer is refused without reading it.
std::unordered_set<const QX_Rdb*>& live() {
  static std::unordered_set<const QX_Rdb*> s;
  return s;
}

bool valid(const QX_Rdb* s) {
  if (s && live().count(s) && std::strcmp(s->tag, "-QXRDB-") == 0) return true;
  g_error = QX_RDB_ERR_INVALID;
  return false;
}

void copy_tree(Node& dst, const Node& src, bool replace) {
  if (src.value && (replace || !dst.value)) dst.value = src.value;
  if (!src.children) return;
  // Oldest first, so that new nodes keep the source's order within each bucket.
  for (const auto& chain : *src.children)
    for (const auto& c : chain) copy_tree(*dst.get_or_add(c->bucket, c->name), *c, replace);
}

// (node, path position) pairs already tried. Stored paths with several any-depth wildcards can
// reach one pair along many routes; each pair is worked out once, so a lookup or a query costs
// at most nodes x positions steps instead of growing exponentially with the wildcards.
struct NodePos {
  const Node* node;
  size_t pos;
  bool operator==(const NodePos& o) const { return node == o.node && pos == o.pos; }
};
struct NodePosHash {
  size_t operator()(const NodePos& k) const { return std::hash<const void*>()(k.node) * 31 + k.pos; }
};
using NodePosSet = std::unordered_set<NodePos, NodePosHash>;

// Matching of a looked-up path (rule order: named, single wildcards, any-depth wildcards at
// every skip, then a valued any-depth wildcard takes whatever remains). The result of a pair
// does not depend on the route to it, so pairs that failed once are not tried again.
const Node* match(const Node* node, const std::vector<Comp>& r, size_t pos, NodePosSet& failed) {
  if (pos == r.size()) return node->value ? node : nullptr;
  if (!node->children) return nullptr;
  if (failed.count({node, pos})) return nullptr;
  const Comp& c = r[pos];
  if (c.bucket < kSingle) {
    if (const Node* n = node->find(c.bucket, c.name))
      if (const Node* m = match(n, r, pos + 1, failed)) return m;
  }
  const Node* found = nullptr;
  const auto& singles = (*node->children)[kSingle];
  for (auto it = singles.rbegin(); it != singles.rend() && !found; ++it) found = match(it->get(), r, pos + 1, failed);
  if (found) return found;
  const auto& anys = (*node->children)[kAny];
  for (size_t skip = pos; skip <= r.size() && !found; ++skip)
    for (auto it = anys.rbegin(); it != anys.rend() && !found; ++it) found = match(it->get(), r, skip, failed);
  if (found) return found;
  if (!anys.empty() && anys.back()->value) return anys.back().get();
  failed.insert({node, pos});
  return nullptr;
}

const Node* match(const Node* root, const std::vector<Comp>& r) {
  NodePosSet failed;
  return match(root, r, 0, failed);
}

void query(const Node* node, const std::vector<Comp>& pat, size_t pos, QX_Rdb* out, NodePosSet& visited) {
  if (!visited.insert({node, pos}).second) return;  // copying is the same along every route
  if (pos == pat.size()) {
    // Copy the node under its full path.
    Node* d = &out->root;
    std::vector<const Node*> chain;
    for (const Node* p = node; p && p->parent; p = p->parent) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) d = d->get_or_add((*it)->bucket, (*it)->name);
    if (node->value) d->value = node->value;
    return;
  }
  const Comp& c = pat[pos];
  if (c.bucket == kAny) {
    query(node, pat, pos + 1, out, visited);  // zero levels
    node->each_child([&](const Node* ch) {
      query(ch, pat, pos, out, visited);  // one more level
      return true;
    });
    return;
  }
  node->each_child([&](const Node* ch) {
    if (c.bucket == kSingle || ch->bucket >= kSingle || (ch->bucket == c.bucket && ch->name == c.name))
      query(ch, pat, pos + 1, out, visited);
    return true;
  });
}

// --- binary file ---

void put32(std::string& o, std::uint32_t v) {
  o += static_cast<char>(v >> 24);
  o += static_cast<char>(v >> 16);
  o += static_cast<char>(v >> 8);
  o += static_cast<char>(v);
}

void write_node(std::string& o, const Node& n) {
  o += static_cast<char>(n.bucket == kSingle ? 1 : n.bucket == kAny ? 2 : 0);
  put32(o, n.value ? static_cast<std::uint32_t>(n.value->type) : 0);
  put32(o, static_cast<std::uint32_t>(n.name.size()));
  put32(o, n.value ? static_cast<std::uint32_t>(n.value->bytes.size()) : 0);
  put32(o, static_cast<std::uint32_t>(n.child_count));
  o += n.name;
  if (n.value) o.append(reinterpret_cast<const char*>(n.value->bytes.data()), n.value->bytes.size());
  n.each_child([&](const Node* c) {
    write_node(o, *c);
    return true;
  });
}

struct Reader {
  const unsigned char* p;
  size_t size, pos = 0;
  std::vector<int> type_map;
  bool u32(std::uint32_t& v) {
    if (size - pos < 4) return false;
    v = (std::uint32_t(p[pos]) << 24) | (std::uint32_t(p[pos + 1]) << 16) | (std::uint32_t(p[pos + 2]) << 8) |
        std::uint32_t(p[pos + 3]);
    pos += 4;
    return true;
  }
  size_t left() const { return size - pos; }
};

constexpr size_t kNodeHeader = 17;

// Reads one node record (and its children) into n. An error code, or 0.
int read_node(Reader& r, Node& n, int depth, bool is_root) {
  if (depth > QX_RDB_MAX_DEPTH) return QX_RDB_ERR_NOT_RECORD_FILE;
  if (r.left() < kNodeHeader) return QX_RDB_ERR_FILE;
  unsigned kind = r.p[r.pos++];
  std::uint32_t type = 0, nlen = 0, vlen = 0, count = 0;
  r.u32(type);
  r.u32(nlen);
  r.u32(vlen);
  r.u32(count);
  if (kind > 2) return QX_RDB_ERR_NOT_RECORD_FILE;
  if (nlen > r.left() || vlen > r.left() - nlen) return QX_RDB_ERR_FILE;
  // Each child record takes at least a header: the count is bounded by the bytes left.
  if (count > (r.left() - nlen - vlen) / kNodeHeader) return QX_RDB_ERR_FILE;
  std::string name(reinterpret_cast<const char*>(r.p + r.pos), nlen);
  r.pos += nlen;
  if (!is_root) {
    // Wildcard nodes carry the names the path parser gives them, whatever the file holds.
    n.name = kind == 1 ? "*" : kind == 2 ? "" : name;
    n.bucket = kind == 1 ? kSingle : kind == 2 ? kAny : hash_name(name);
  }
  if (vlen > 0) {
    if (type >= r.type_map.size()) return QX_RDB_ERR_TYPE;
    auto v = std::make_shared<Value>();
    v->type = r.type_map[type];
    v->bytes.assign(r.p + r.pos, r.p + r.pos + vlen);
    n.value = std::move(v);
  }
  r.pos += vlen;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto child = std::make_unique<Node>();
    child->parent = &n;
    if (int e = read_node(r, *child, depth + 1, false)) return e;
    // A node names each child once; a repeated one would hide the other from every lookup.
    if (n.find(child->bucket, child->name)) return QX_RDB_ERR_FILE;
    // Children were written newest first within a bucket: append in front of the ones read.
    if (!n.children) n.children = std::make_unique<std::array<std::vector<std::unique_ptr<Node>>, kBuckets>>();
    auto& chain = (*n.children)[static_cast<size_t>(child->bucket)];
    chain.insert(chain.begin(), std::move(child));
    ++n.child_count;
  }
  return 0;
}

// --- text file ---

class TextReader {
 public:
  TextReader(const std::string& t) : t_(t) {}
  unsigned long line = 1;
  std::string error;

  // Skips blanks, line breaks and comments. False at the end of the text.
  bool skip_space() {
    for (;;) {
      if (i_ >= t_.size()) return false;
      char c = t_[i_];
      if (c == '\n') {
        ++line;
        ++i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '#' || c == ';') {
        while (i_ < t_.size() && t_[i_] != '\n') ++i_;
      } else if (c == '/' && i_ + 1 < t_.size() && t_[i_ + 1] == '*') {
        skip_block();
      } else {
        return true;
      }
    }
  }
  char peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }
  void next() { ++i_; }

  // Reads a token; false when nothing is left.
  bool token(bool key, std::string& out) {
    out.clear();
    if (!skip_space()) return false;
    bool quoted = false;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (quoted) {
        if (c == '"') {
          quoted = false;
          ++i_;
        } else if (c == '\\') {
          escape(key, out);
        } else {
          if (c == '\n') ++line;
          out += c;
          ++i_;
        }
        continue;
      }
      if (c == '"') {
        quoted = true;
        ++i_;
      } else if (c == '\\') {
        escape(key, out);
      } else if (c == '/' && i_ + 1 < t_.size() && t_[i_ + 1] == '*') {
        skip_block();
      } else if (c == '#' || c == ';') {
        while (i_ < t_.size() && t_[i_] != '\n') ++i_;
        break;
      } else if (c == '+') {
        ++i_;
        skip_space();
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        // A '+' after blanks joins the next part to this token.
        size_t save = i_;
        unsigned long save_line = line;
        if (skip_space() && peek() == '+') continue;
        i_ = save;
        line = save_line;
        break;
      } else if (c == ':' || c == '=') {
        break;
      } else {
        out += c;
        ++i_;
      }
    }
    return true;
  }

 private:
  void skip_block() {
    i_ += 2;
    while (i_ + 1 < t_.size() && !(t_[i_] == '*' && t_[i_ + 1] == '/')) {
      if (t_[i_] == '\n') ++line;
      ++i_;
    }
    i_ = i_ + 1 < t_.size() ? i_ + 2 : t_.size();
  }
  void escape(bool key, std::string& out) {
    ++i_;  // the backslash
    if (i_ >= t_.size()) return;
    char c = t_[i_];
    char lit = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    if (key) {
      out += '\\';
      out += lit;
      ++i_;
      return;
    }
    if (c >= '0' && c <= '7') {
      int v = 0, k = 0;
      while (k < 3 && i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '7') {
        v = v * 8 + (t_[i_] - '0');
        ++i_;
        ++k;
      }
      out += static_cast<char>(v & 0xFF);
      return;
    }
    if (c == '\n') ++line;
    out += lit;
    ++i_;
  }

  const std::string& t_;
  size_t i_ = 0;
};

std::string escape_value(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\\' || c == '"') {
      r += '\\';
      r += c;
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\r') {
      r += "\\r";
    } else {
      r += c;
    }
  }
  return r;
}

bool is_string(const Value& v) { return v.type == QX_RDB_STRING_TYPE && !v.bytes.empty() && v.bytes.back() == 0; }

std::string string_of(const Value& v) {
  return std::string(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size() - 1);
}

int enumerate(const Node& n, const std::function<int(const Node&)>& fn) {
  if (n.parent && n.value && !fn(n)) return 0;
  int r = 1;
  n.each_child([&](const Node* c) {
    r = enumerate(*c, fn);
    return r == 1;
  });
  return r;
}

void dump(const Node& n, int depth) {
  std::string indent;
  for (int k = 0; k < depth; ++k) indent += " |   ";
  if (depth > 0) {
    for (int k = 0; k < depth - 1; ++k) std::fputs(" |   ", stderr);
    std::fputs(" |-> ", stderr);
  }
  std::fprintf(stderr, "\"%s\"", n.name.c_str());
  if (n.value) {
    std::fputs("=\n", stderr);
    const auto& b = n.value->bytes;
    size_t per = 7;
    for (size_t i = 0; i < b.size();) {
      std::fputs(indent.c_str(), stderr);
      for (size_t k = 0; k < per && i < b.size(); ++k, ++i) {
        int c = b[i];
        std::fprintf(stderr, "'%c' (%3d), ", (c >= 32 && c < 127) ? c : '?', c);
      }
      std::fputc('\n', stderr);
      per = 8;
    }
  } else {
    std::fputc('\n', stderr);
  }
  n.each_child([&](const Node* c) {
    dump(*c, depth + 1);
    return true;
  });
  if (n.child_count > 0) std::fprintf(stderr, "%s ^\n\n", indent.c_str());
}

}  // namespace

int QX_RdbError() { return g_error; }
void QX_RdbSetError(int code) { g_error = code; }

int QX_RdbInternType(const char* name) {
  std::string n = name ? name : "";
  auto& p = pool();
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] == n) return static_cast<int>(i);
  p.push_back(n);
  return static_cast<int>(p.size() - 1);
}

const char* QX_RdbTypeName(int index) {
  auto& p = pool();
  return index >= 0 && static_cast<size_t>(index) < p.size() ? p[static_cast<size_t>(index)].c_str() : nullptr;
}

QX_Rdb* QX_RdbNew() {
  QX_Rdb* s = new (std::nothrow) QX_Rdb;
  if (!s) {
    g_error = QX_RDB_ERR_MEMORY;
    return nullptr;
  }
  live().insert(s);
  return s;
}

void QX_RdbFree(QX_Rdb* s) {
  if (!valid(s)) return;
  live().erase(s);
  std::strcpy(s->tag, "FREED");
  delete s;
}

QX_Rdb* QX_RdbCopy(QX_Rdb* s) {
  if (!valid(s)) return nullptr;
  QX_Rdb* r = QX_RdbNew();
  if (r) copy_tree(r->root, s->root, true);
  return r;
}

int QX_RdbMerge(QX_Rdb* t, QX_Rdb* s) {
  if (!valid(t) || !valid(s)) return -1;
  if (t != s) copy_tree(t->root, s->root, true);
  return 0;
}

int QX_RdbMergeKeep(QX_Rdb* t, QX_Rdb* s) {
  if (!valid(t) || !valid(s)) return -1;
  if (t != s) copy_tree(t->root, s->root, false);
  return 0;
}

QX_Rdb* QX_RdbQuery(QX_Rdb* s, const char* pattern) {
  if (!valid(s)) return nullptr;
  QX_Rdb* r = QX_RdbNew();
  if (r) {
    NodePosSet visited;
    query(&s->root, parse_path(pattern), 0, r, visited);
  }
  return r;
}

int QX_RdbPut(QX_Rdb* s, const char* path, int type, size_t length, const void* bytes) {
  if (!valid(s) || !path) return fail(QX_RDB_ERR_INVALID);
  std::vector<Comp> comps = parse_path(path);
  // The tree is walked recursively: its depth is bounded like that of the files read.
  if (comps.size() > static_cast<size_t>(QX_RDB_MAX_DEPTH)) return fail(QX_RDB_ERR_INVALID);
  const bool remove = length == 0 || !bytes;
  // A type outside the pool would be written to a binary file that cannot be read back.
  if (!remove && (type < 0 || static_cast<size_t>(type) >= pool().size())) return fail(QX_RDB_ERR_INVALID);
  Node* n = &s->root;
  for (const Comp& c : comps) n = n->get_or_add(c.bucket, c.name);
  if (remove) {
    n->value.reset();
    return 0;
  }
  auto v = std::make_shared<Value>();
  v->type = type;
  v->bytes.assign(static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + length);
  n->value = std::move(v);
  return 0;
}

void* QX_RdbGet(QX_Rdb* s, const char* path, int* type, size_t* length, void** copy) {
  if (copy) *copy = nullptr;
  if (!valid(s) || !path) return nullptr;
  const Node* n = match(&s->root, parse_path(path));
  if (!n) return nullptr;
  char* c = dup_bytes(n->value->bytes.data(), n->value->bytes.size());
  if (!c) {
    g_error = QX_RDB_ERR_MEMORY;
    return nullptr;
  }
  if (type) *type = n->value->type;
  if (length) *length = n->value->bytes.size();
  if (copy) *copy = c;
  return c;
}

int QX_RdbPutString(QX_Rdb* s, const char* path, const char* text) {
  g_error = 0;
  if (!text) return QX_RdbPut(s, path, QX_RDB_STRING_TYPE, 0, nullptr);
  return QX_RdbPut(s, path, QX_RDB_STRING_TYPE, std::strlen(text) + 1, text);
}

char* QX_RdbGetString(QX_Rdb* s, const char* path) {
  g_error = 0;
  if (!valid(s) || !path) return nullptr;
  const Node* n = match(&s->root, parse_path(path));
  if (!n || !is_string(*n->value)) return nullptr;
  std::string v = string_of(*n->value);
  return dup_bytes(v.data(), v.size());
}

int QX_RdbReadText(QX_Rdb* s, const char* path) {
  g_error = 0;
  if (!valid(s)) return -1;
  char sys[4096];
  std::string text;
  if (!utf8_system_name(path, sys, sizeof sys) || !qxos::ReadWholeFile(sys, text, kMaxRecordFileBytes))
    return fail(QX_RDB_ERR_FILE);
  TextReader r(text);
  std::string key, value;
  bool ok = true;
  while (ok && r.token(true, key)) {
    unsigned long key_end = r.line;
    if (!r.skip_space() || (r.peek() != ':' && r.peek() != '=')) {
      r.line = key_end;  // reported at the end of the key
      r.error = "No ':' separator";
      ok = false;
      break;
    }
    r.next();
    if (!r.token(false, value)) {
      r.error = "Premature END-OF-FILE";
      ok = false;
      break;
    }
    if (QX_RdbPutString(s, key.c_str(), value.c_str()) != 0) {
      r.error = "Out of Memory Error";
      ok = false;
    }
  }
  if (!ok) {
    std::fprintf(stderr, "%s detected in file %s at line %lu.\n", r.error.empty() ? "Syntax error" : r.error.c_str(),
                 path ? path : "", r.line);
    return fail(QX_RDB_ERR_FILE);
  }
  return 0;
}

int QX_RdbWriteText(QX_Rdb* s, const char* path) {
  if (!valid(s) || !path) return fail(QX_RDB_ERR_INVALID);
  std::string out;
  enumerate(s->root, [&](const Node& n) {
    if (!is_string(*n.value)) return 1;
    std::string p = path_of(&n, true);
    if (n.bucket == kAny) p += '.';
    out += "\"" + p + "\" : \"" + escape_value(string_of(*n.value)) + "\"\n";
    return 1;
  });
  char sys[4096];
  if (!utf8_system_name(path, sys, sizeof sys) || fdb_write_file_atomic(sys, out.data(), out.size()) != 0)
    return fail(QX_RDB_ERR_FILE);
  return 0;
}

QX_Rdb* QX_RdbReadFile(const char* path) {
  char sys[4096];
  std::string data;
  if (!utf8_system_name(path, sys, sizeof sys) || !qxos::ReadWholeFile(sys, data, kMaxRecordFileBytes)) {
    g_error = QX_RDB_ERR_FILE;
    return nullptr;
  }
  Reader r{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0, {}};
  if (r.size < 11) {
    g_error = QX_RDB_ERR_FILE;
    return nullptr;
  }
  if (std::memcmp(r.p, "QXRDB", 5) != 0) {
    g_error = QX_RDB_ERR_NOT_RECORD_FILE;
    return nullptr;
  }
  if (r.p[5] != 1 || r.p[6] != 0) {
    g_error = QX_RDB_ERR_VERSION;
    return nullptr;
  }
  r.pos = 7;
  std::uint32_t ntypes;
  r.u32(ntypes);
  if (ntypes > r.left() / 4) {
    g_error = QX_RDB_ERR_FILE;
    return nullptr;
  }
  for (std::uint32_t i = 0; i < ntypes; ++i) {
    std::uint32_t len;
    if (!r.u32(len) || len > r.left()) {
      g_error = QX_RDB_ERR_FILE;
      return nullptr;
    }
    std::string name(reinterpret_cast<const char*>(r.p + r.pos), len);
    r.pos += len;
    r.type_map.push_back(QX_RdbInternType(name.c_str()));
  }
  QX_Rdb* s = QX_RdbNew();
  if (!s) return nullptr;
  if (int e = read_node(r, s->root, 0, true)) {
    QX_RdbFree(s);
    g_error = e;
    return nullptr;
  }
  g_error = 0;
  return s;
}

int QX_RdbWriteFile(QX_Rdb* s, const char* path) {
  if (!valid(s) || !path) return fail(QX_RDB_ERR_INVALID);
  std::string o = "QXRDB";
  o += '\x01';
  o += '\0';
  const auto& p = pool();
  put32(o, static_cast<std::uint32_t>(p.size()));
  for (const auto& n : p) {
    put32(o, static_cast<std::uint32_t>(n.size()));
    o += n;
  }
  write_node(o, s->root);
  char sys[4096];
  if (!utf8_system_name(path, sys, sizeof sys) || fdb_write_file_atomic(sys, o.data(), o.size()) != 0)
    return fail(QX_RDB_ERR_FILE);
  return 0;
}

int QX_RdbEnumerate(QX_Rdb* s, void* user, QX_RdbEnumFn fn) {
  if (!valid(s) || !fn) return -1;
  return enumerate(s->root, [&](const Node& n) {
    std::string p = path_of(&n);
    return fn(p.c_str(), n.name.c_str(), n.value->type, n.value->bytes.size(), n.value->bytes.data(), user);
  });
}

int QX_RdbEnumerateStrings(QX_Rdb* s, QX_RdbEnumStringFn fn, void* user) {
  if (!valid(s) || !fn) return -1;
  return enumerate(s->root, [&](const Node& n) {
    if (!is_string(*n.value)) return 1;
    std::string p = path_of(&n);
    return fn(p.c_str(), n.name.c_str(), reinterpret_cast<const char*>(n.value->bytes.data()), user);
  });
}

QX_Rdb* QX_RdbReverse(QX_Rdb* s) {
  if (!valid(s)) return nullptr;
  QX_Rdb* r = QX_RdbNew();
  if (!r) return nullptr;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (n.parent && n.value && is_string(*n.value)) {
      std::string parent = n.parent->parent ? path_of(n.parent) + "." : std::string();
      std::string key = parent + escape(string_of(*n.value));
      QX_RdbPutString(r, key.c_str(), n.name.c_str());
      return;  // the children of a node with a string value are not visited
    }
    n.each_child([&](const Node* c) {
      walk(*c);
      return true;
    });
  };
  walk(s->root);
  return r;
}

void QX_RdbDump(QX_Rdb* s) {
  if (!valid(s)) return;
  dump(s->root, 0);
}

char* QX_RdbEscape(const char* text) {
  std::string r = escape(text ? text : "");
  return dup_bytes(r.data(), r.size());
}

char* QX_RdbUnescape(const char* text) {
  std::string r;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\\' && p[1]) {
      r += *++p;  // the escaped character itself
    } else {
      r += *p;
    }
  }
  return dup_bytes(r.data(), r.size());
}

QX_RdbPathComponent* QX_RdbParsePath(const char* path) {
  std::vector<Comp> comps = parse_path(path);
  auto* out = static_cast<QX_RdbPathComponent*>(std::calloc(comps.size() + 1, sizeof(QX_RdbPathComponent)));
  if (!out) {
    g_error = QX_RDB_ERR_MEMORY;
    return nullptr;
  }
  for (size_t i = 0; i < comps.size(); ++i) {
    out[i].bucket = comps[i].bucket;
    out[i].name = dup_bytes(comps[i].name.data(), comps[i].name.size());
  }
  out[comps.size()].bucket = -1;
  out[comps.size()].name = nullptr;
  return out;
}

void QX_RdbFreePath(QX_RdbPathComponent* path) {
  if (!path) return;
  for (QX_RdbPathComponent* p = path; p->bucket != -1; ++p) std::free(p->name);
  std::free(path);
}
