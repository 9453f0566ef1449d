/*
 * Keeps resource files, texts of [topic] blocks with name=value items, in memory and lets callers
 * look up, list, edit and write them back. An RDB handle holds files that are searched from the
 * last added to the first, so later files override earlier ones; edits mark a file as modified
 * until rdb_flush writes it. A second set of functions reads the format straight from a caller's
 * text without a handle, and the cfg functions wrap one process-wide handle. Failures in handle
 * calls are told apart by a per-thread error number.
 */
#include "reuse/rdb.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os/os.h"
#include "reuse/reuse_error.h"
#include "reuse/reuse_text.h"

namespace {

constexpr const char* kSource = "REUSE/src/rdb.cpp";

// Per thread, so one thread's calls do not disturb the error another is about to read. The handles
// themselves have no lock.
thread_local int g_error = 0;

// Returns 0 so that functions with an int result can write "return fail(code)"; those returning
// pointers set g_error themselves.
int fail(int code) {
  g_error = code;
  return 0;
}

// Callers get pointers into name and value. They hold until that string is assigned or the item,
// its topic or its file goes away.
struct Item {
  std::string name;
  std::string value;
  std::vector<std::string> comments;  // comment lines written before the item
};

// Separate allocation matters because a short std::string keeps its characters inside the object:
// if the vector held Items directly, growing it would move them and break pointers already handed
// out.
struct Topic {
  std::string name;
  std::vector<std::string> comments;
  std::vector<std::unique_ptr<Item>> items;  // owned one by one: texts stay where they are
};

struct File {
  std::string path;
  // Files of type RDB_FILE_TEXT have no path, and rdb_flush passes over them.
  int type = RDB_FILE_DISK;
  // Set by each edit and cleared only after a successful write.
  bool modified = false;
  std::vector<std::unique_ptr<Topic>> topics;
  std::vector<std::string> trailing_comments;  // comment lines after the last entry
  // Ranges from -1, before the first topic, to topics.size(), after the last.
  int cursor = -1;                             // topic iteration position
  // Topic positions by upper-folded name, rebuilt lazily after removals and renames.
  std::unordered_map<std::string, std::vector<size_t>> index;
  // Starts false, so parse_text can append topics without keeping the index in step. Code that
  // shifts positions or changes a name must reset it.
  bool index_valid = false;
};

// Changes ASCII letters only; the bytes of UTF-8 sequences pass through and the length stays the
// same.
std::string fold(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into s and lives no longer than the text behind it.
std::string_view trim_view(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (is_blank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (is_blank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

}  // namespace

// The handle behind the public functions. It owns its files, and through them the topics, items
// and texts that callers see.
struct RDB {
  std::string name;
  std::vector<std::unique_ptr<File>> files;  // file number n is files[n - 1]
  bool debug = false;
  // Compare names byte by byte instead of ignoring case.
  bool exact = false;
  // Stands in when a caller passes a null topic. Successful lookups and edits of several kinds
  // update it.
  std::string current_topic;
  std::string scratch;  // for value texts made on request

  // Sizes are compared first because the views need not end in NUL and the comparison below reads
  // a.size() characters from both.
  bool same(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    if (exact) return a == b;
    return reuse_strncmp_nocase(a.data(), b.data(), a.size()) == 0;
  }

  // Topics that differ only in case share one entry, with positions in ascending order: "Top" at 0
  // and "TOP" at 1 give "TOP" -> {0, 1}.
  void build_index(File& f) const {
    if (f.index_valid) return;
    f.index.clear();
    for (size_t i = 0; i < f.topics.size(); ++i) f.index[fold(f.topics[i]->name)].push_back(i);
    f.index_valid = true;
  }

  // The key is folded in both case modes and same() makes the final choice, so switching the mode
  // needs no rebuild. Of several matches the one earliest in the file wins.
  Topic* find_topic_in(File& f, std::string_view topic) const {
    build_index(f);
    auto it = f.index.find(fold(topic));
    if (it == f.index.end()) return nullptr;
    for (size_t i : it->second)
      if (same(f.topics[i]->name, topic)) return f.topics[i].get();
    return nullptr;
  }

  // A linear scan in file order; of duplicate names the first one answers.
  Item* find_item_in(Topic& t, std::string_view item) const {
    for (auto& it : t.items)
      if (same(it->name, item)) return it.get();
    return nullptr;
  }

  // File by number; 0 means the last added.
  File* file(int fileno) {
    if (files.empty()) {
      g_error = RDB_ERR_NO_FILES;
      return nullptr;
    }
    if (fileno == 0) return files.back().get();
    // With three files the numbers 1 to 3 are valid.
    if (fileno < 0 || fileno > static_cast<int>(files.size())) {
      g_error = RDB_ERR_NO_FILE_HANDLE;
      return nullptr;
    }
    return files[fileno - 1].get();
  }

  // For a null topic the result points into current_topic, so it must not be used after
  // current_topic is assigned.
  const char* topic_arg(const char* topic) const { return topic ? topic : current_topic.c_str(); }

  // Topic in the first file, from the last added, holding it.
  std::pair<File*, Topic*> locate_topic(const char* topic) {
    // Stops at the newest file with the topic, whatever items it has there. locate_item differs:
    // it goes on to older files until the item turns up.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
      if (Topic* t = find_topic_in(**it, topic)) return {it->get(), t};
    return {nullptr, nullptr};
  }

  // Item in the first file, from the last added, whose topic holds it.
  // Sets RDB_ERR_TOPIC_NOT_FOUND / RDB_ERR_ITEM_NOT_FOUND when absent.
  std::pair<File*, Item*> locate_item(const char* topic, const char* item) {
    // Tells the two failures apart: the topic was nowhere, or it was found but without the item.
    bool topic_seen = false;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      Topic* t = find_topic_in(**it, topic);
      if (!t) continue;
      topic_seen = true;
      if (Item* i = find_item_in(*t, item)) {
        // Takes the spelling stored in the file, not the caller's.
        current_topic = t->name;
        return {it->get(), i};
      }
    }
    g_error = topic_seen ? RDB_ERR_ITEM_NOT_FOUND : RDB_ERR_TOPIC_NOT_FOUND;
    return {nullptr, nullptr};
  }

  // Both strings are passed even when fmt uses one; printf ignores surplus arguments.
  void trace(const char* fmt, const char* a, const char* b = "") const {
    if (debug) {
      std::fprintf(stderr, fmt, a, b);
    }
  }
};

namespace {

bool handle_ok(RDB* h) {
  if (h) return true;
  g_error = RDB_ERR_NULL_HANDLE;
  reuse_error("rdb: Rdb handle is not defined", kSource, __LINE__);
  return false;
}

// Refuses names that parse_text would not read back unchanged: ']' would end the name early, a
// line break would split the line, and blanks at the ends would be trimmed.
bool valid_topic_name(const char* s) {
  if (!s || !*s) return false;
  size_t n = std::strlen(s);
  if (n > static_cast<size_t>(RDB_NAME_MAX)) return false;
  if (is_blank(s[0]) || is_blank(s[n - 1])) return false;
  for (const char* p = s; *p; ++p)
    if (*p == ']' || *p == '\n' || *p == '\r') return false;
  return true;
}

// The same idea for items: a leading '[' would read as a topic and a leading '#' or ';' as a
// comment, while '=' would end the name.
bool valid_item_name(const char* s) {
  if (!s || !*s) return false;
  size_t n = std::strlen(s);
  if (n > static_cast<size_t>(RDB_NAME_MAX)) return false;
  if (is_blank(s[0]) || is_blank(s[n - 1]) || s[0] == '[' || s[0] == '#' || s[0] == ';') return false;
  for (const char* p = s; *p; ++p)
    if (*p == '=' || *p == '\n' || *p == '\r') return false;
  return true;
}

// A line break would turn the rest of the value into a line of its own in the file. s must not be
// null; the callers replace null with an empty string first.
bool valid_value(const char* s) {
  for (const char* p = s; *p; ++p)
    if (*p == '\n' || *p == '\r') return false;
  return true;
}

// Empty pieces are dropped, so the gap inside "\r\n" adds nothing: "a\r\nb" becomes "# a" and "#
// b".
void add_comment_lines(std::vector<std::string>& out, const char* comment) {
  if (!comment || !*comment) return;
  // One comment line per line of the comment text.
  std::string_view c(comment);
  while (!c.empty()) {
    size_t e = c.find_first_of("\r\n");
    std::string_view line = c.substr(0, e);
    if (!line.empty()) out.emplace_back("# " + std::string(line));
    if (e == std::string_view::npos) break;
    c.remove_prefix(e + 1);
  }
}

// Parses the text of a resource file. On damage reports the line and returns false.
bool parse_text(const std::string& text, const std::string& where, File& f) {
  // Names and values are handed out as C strings, which an embedded NUL would cut short.
  if (text.find('\0') != std::string::npos) {
    reuse_errorf(kSource, __LINE__, "rdb: %s is not a resource file (binary data)", where.c_str());
    return false;
  }
  // Comment lines wait here for the topic or item that follows them; those left at the end of the
  // text become trailing_comments.
  std::vector<std::string> pending;
  size_t pos = 0;
  int lineno = 0;
  // Skip a UTF-8 byte-order mark.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    if (e == std::string::npos) e = text.size();
    std::string_view line(text.data() + pos, e - pos);
    // Without a final newline e is text.size(), so pos ends one past it and the loop stops.
    pos = e + 1;
    ++lineno;
    std::string_view t = trim_view(line);
    // Blank lines are not stored, so they are gone after a rewrite. They also do not part a
    // comment from the entry below it.
    if (t.empty()) continue;
    if (t[0] == '#' || t[0] == ';') {
      pending.emplace_back(t);
      continue;
    }
    if (t[0] == '[') {
      // Text after the first ']' is ignored: "[ Top ] x" gives the topic "Top".
      size_t close = t.find(']');
      if (close == std::string_view::npos) {
        reuse_errorf(kSource, __LINE__, "rdb: %s line %d: topic line without ']'", where.c_str(), lineno);
        return false;
      }
      std::string_view name = trim_view(t.substr(1, close - 1));
      if (name.empty() || name.size() > static_cast<size_t>(RDB_NAME_MAX)) {
        reuse_errorf(kSource, __LINE__, "rdb: %s line %d: invalid topic name", where.c_str(), lineno);
        return false;
      }
      Topic tp;
      tp.name = std::string(name);
      tp.comments = std::move(pending);
      // A moved-from vector has an unspecified content, so it is emptied before it is used again.
      pending.clear();
      f.topics.push_back(std::make_unique<Topic>(std::move(tp)));
      continue;
    }
    // The first '=' divides the line, so values may hold more of them: "a = b=c" gives the name
    // "a" and the value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos || f.topics.empty()) {
      reuse_errorf(kSource, __LINE__, "rdb: %s line %d: %s", where.c_str(), lineno,
                   f.topics.empty() ? "item outside a topic" : "line is neither topic nor item");
      return false;
    }
    std::string_view name = trim_view(t.substr(0, eq));
    if (name.empty() || name.size() > static_cast<size_t>(RDB_NAME_MAX)) {
      reuse_errorf(kSource, __LINE__, "rdb: %s line %d: invalid item name", where.c_str(), lineno);
      return false;
    }
    Item it;
    it.name = std::string(name);
    it.value = std::string(trim_view(t.substr(eq + 1)));
    it.comments = std::move(pending);
    pending.clear();
    f.topics.back()->items.push_back(std::make_unique<Item>(std::move(it)));
  }
  f.trailing_comments = std::move(pending);
  return true;
}

// The counterpart of parse_text. It writes the normalised form, with no blanks around '=' that
// parsing trimmed away and '\n' as the line end.
std::string serialise(const File& f) {
  std::string out;
  auto line = [&out](const std::string& s) {
    out += s;
    out += '\n';
  };
  for (const auto& tp : f.topics) {
    const Topic& t = *tp;
    for (const auto& c : t.comments) line(c);
    out += '[';
    out += t.name;
    out += "]\n";
    for (const auto& ip : t.items) {
      const Item& i = *ip;
      for (const auto& c : i.comments) line(c);
      out += i.name;
      out += '=';
      out += i.value;
      out += '\n';
    }
  }
  for (const auto& c : f.trailing_comments) line(c);
  return out;
}

bool write_file(const File& f) {
  std::string data = serialise(f);
  if (!qxos::WriteFileAtomically(f.path, data.data(), data.size(), true)) {
    // Saved at once, since later calls may change errno.
    int err = errno;
    reuse_errorf(kSource, __LINE__, "rdb: cannot write resource file %s: %s", f.path.c_str(), std::strerror(err));
    return false;
  }
  return true;
}

// Takes ownership of f and returns its 1-based number. When the handle is full, f is destroyed on
// return.
int push_file(RDB* h, std::unique_ptr<File> f) {
  if (static_cast<int>(h->files.size()) >= RDB_MAX_FILES) {
    reuse_errorf(kSource, __LINE__, "rdb: more than %d resource files in one handle", RDB_MAX_FILES);
    return fail(RDB_ERR_TOO_MANY);
  }
  h->files.push_back(std::move(f));
  g_error = 0;
  return static_cast<int>(h->files.size());
}

}  // namespace

int rdb_last_error() { return g_error; }
void rdb_clear_error() { g_error = 0; }

// The position in the table is the error number, so new texts must keep the order.
const char* rdb_error_text(int number) {
  static const char* const kTexts[] = {"No errors encountered",
                                       "No resource file specified",
                                       "Failed to open resource file",
                                       "No entries in table",
                                       "A null pointer as rdb pointer",
                                       "There are no files in rdb",
                                       "No resource file handle",
                                       "Failed to add a topic",
                                       "Failed to add an item",
                                       "Failed to create a topic",
                                       "Failed to create an item",
                                       "Failed to append item to topic",
                                       "Failed to flush data tp disk",
                                       "End of topic list reached",
                                       "End of item list reached",
                                       "Topic not found in database",
                                       "Too many indirection",
                                       "Item not found in database",
                                       "The destination string is too short",
                                       "Topic not found in database",
                                       "Failed to remove an item"};
  // The bound matches the 21 texts, numbered 0 to 20.
  if (number < 0 || number > 20) return nullptr;
  return kTexts[number];
}

// The caller owns the handle and ends it with rdb_close. The first parameter is not used.
RDB* rdb_new(const void*, const char* name) {
  RDB* h = new (std::nothrow) RDB;
  if (!h) {
    reuse_error("rdb: Not enough memory for a resource handle", kSource, __LINE__);
    return nullptr;
  }
  if (name) h->name = name;
  g_error = 0;
  return h;
}

int rdb_add_resfile(RDB* h, const char* path) {
  if (!handle_ok(h)) return 0;
  if (!path || !*path) return fail(RDB_ERR_NO_FILE_SPECIFIED);
  std::string text;
  if (!qxos::ReadWholeFile(path, text, RDB_MAX_FILE_SIZE)) {
    reuse_errorf(kSource, __LINE__, "rdb: cannot read resource file %s: %s", path, std::strerror(errno));
    return fail(RDB_ERR_OPEN);
  }
  auto f = std::make_unique<File>();
  f->path = path;
  // Parsing fills a File of its own, so a damaged file leaves those already in the handle as they
  // were.
  if (!parse_text(text, path, *f)) return fail(RDB_ERR_OPEN);
  return push_file(h, std::move(f));
}

// Any type other than RDB_FILE_TEXT is taken as a path. Parsing copies what it needs, so the
// caller may release the text afterwards.
int rdb_add_file(RDB* h, const char* text_or_path, int type) {
  if (type != RDB_FILE_TEXT) return rdb_add_resfile(h, text_or_path);
  if (!handle_ok(h)) return 0;
  if (!text_or_path) return fail(RDB_ERR_NO_FILE_SPECIFIED);
  auto f = std::make_unique<File>();
  f->type = RDB_FILE_TEXT;
  if (!parse_text(text_or_path, "(text)", *f)) return fail(RDB_ERR_OPEN);
  return push_file(h, std::move(f));
}

int rdb_create(RDB* h, const char* path) {
  if (!handle_ok(h)) return 0;
  if (!path || !*path) return fail(RDB_ERR_NO_FILE_SPECIFIED);
  auto f = std::make_unique<File>();
  f->path = path;
  Topic internal;
  internal.name = "_internal_";
  f->topics.push_back(std::make_unique<Topic>(std::move(internal)));
  // Checked before writing, so a full handle does not touch the file on disk. push_file is called
  // here for its error report.
  if (static_cast<int>(h->files.size()) >= RDB_MAX_FILES) return push_file(h, std::move(f));
  if (!write_file(*f)) return fail(RDB_ERR_OPEN);
  return push_file(h, std::move(f));
}

int rdb_create_resfile(RDB* h, const char* path) { return rdb_create(h, path); }

RDB* rdb_open(const char* path, int* fileno) {
  RDB* h = rdb_new();
  if (!h) return nullptr;
  int n = rdb_add_resfile(h, path);
  if (!n) {
    // The error number is kept across the destruction of the handle, so the caller sees why
    // opening failed.
    int e = g_error;
    delete h;
    g_error = e;
    return nullptr;
  }
  if (fileno) *fileno = n;
  return h;
}

RDB* rdb_create(const char* path, int* fileno) {
  RDB* h = rdb_new();
  if (!h) return nullptr;
  int n = rdb_create(h, path);
  if (!n) {
    int e = g_error;
    delete h;
    g_error = e;
    return nullptr;
  }
  if (fileno) *fileno = n;
  return h;
}

// Drops the last added file with its unsaved changes. The result is the number of files left, so 0
// can mean success too; rdb_last_error() tells the cases apart.
int rdb_pop_resfile(RDB* h) {
  if (!handle_ok(h)) return 0;
  if (h->files.empty()) return fail(RDB_ERR_NO_FILES);
  h->files.pop_back();
  g_error = 0;
  return static_cast<int>(h->files.size());
}

int rdb_file_count(RDB* h) { return h ? static_cast<int>(h->files.size()) : 0; }

// Does not write modified files; call rdb_flush first to keep the edits.
int rdb_close(RDB* h) {
  if (!handle_ok(h)) return 0;
  delete h;
  g_error = 0;
  return 1;
}

// A file that cannot be written does not stop the others. It stays marked as modified, so the next
// flush tries it again.
int rdb_flush(RDB* h) {
  if (!handle_ok(h)) return 0;
  bool ok = true;
  for (auto& f : h->files) {
    if (f->type != RDB_FILE_DISK || !f->modified) continue;
    if (write_file(*f))
      f->modified = false;
    else
      ok = false;
  }
  if (!ok) return fail(RDB_ERR_FLUSH);
  g_error = 0;
  return 1;
}

int rdb_set_debug(RDB* h, int on) {
  if (!handle_ok(h)) return 0;
  int prev = h->debug;
  h->debug = on != 0;
  return prev;
}

// Returns the previous mode, which lets a caller switch it for a while and restore it.
int rdb_set_case_mode(RDB* h, int exact) {
  if (!handle_ok(h)) return 0;
  int prev = h->exact;
  h->exact = exact != 0;
  return prev;
}

// Returns how many files hold the topic. If files 1 and 3 of three have it, the result is 2 and
// the current topic takes the spelling of file 3.
int rdb_find_topic(RDB* h, const char* topic) {
  if (!handle_ok(h)) return 0;
  if (!topic) return fail(RDB_ERR_TOPIC_NOT_FOUND);
  int n = 0;
  const Topic* first = nullptr;
  for (auto it = h->files.rbegin(); it != h->files.rend(); ++it)
    if (const Topic* t = h->find_topic_in(**it, topic)) {
      if (!first) first = t;
      ++n;
    }
  if (!n) return fail(RDB_ERR_TOPIC_NOT_FOUND);
  h->current_topic = first->name;
  g_error = 0;
  return n;
}

int rdb_topic_exists(RDB* h, const char* topic) { return rdb_find_topic(h, topic) > 0 ? 1 : 0; }

const char* rdb_topic_at(RDB* h, int fileno, int index) {
  if (!handle_ok(h)) return nullptr;
  File* f = h->file(fileno);
  if (!f) return nullptr;
  if (index < 0 || index >= static_cast<int>(f->topics.size())) {
    g_error = RDB_ERR_END_OF_TOPICS;
    return nullptr;
  }
  // Moves the listing position as well, so RDB_LIST_NEXT in rdb_list_topics goes on with index +
  // 1. The current topic stays as it was.
  f->cursor = index;
  g_error = 0;
  return f->topics[index]->name.c_str();
}

// Failure is -1, because 0 is a valid count.
int rdb_topic_count(RDB* h, int fileno) {
  if (!handle_ok(h)) return -1;
  File* f = h->file(fileno);
  if (!f) return -1;
  g_error = 0;
  return static_cast<int>(f->topics.size());
}

// mode is read and updated: RDB_LIST_FIRST turns into RDB_LIST_NEXT, and RDB_LIST_LAST into
// RDB_LIST_PREVIOUS, so one variable can drive a whole loop. With two topics the positions are 0,
// 1, then 2, which ends the list with null. A null mode means the next topic. The position is kept
// in the file, so two listings of the same file disturb each other.
const char* rdb_list_topics(RDB* h, int fileno, int* mode) {
  if (!handle_ok(h)) return nullptr;
  File* f = h->file(fileno);
  if (!f) return nullptr;
  int m = mode ? *mode : RDB_LIST_NEXT;
  int n = static_cast<int>(f->topics.size());
  int pos;
  switch (m) {
    case RDB_LIST_FIRST:
      pos = 0;
      if (mode) *mode = RDB_LIST_NEXT;
      break;
    case RDB_LIST_NEXT:
      pos = f->cursor + 1;
      break;
    case RDB_LIST_CURRENT:
      pos = f->cursor;
      break;
    case RDB_LIST_LAST:
      pos = n - 1;
      if (mode) *mode = RDB_LIST_PREVIOUS;
      break;
    case RDB_LIST_PREVIOUS:
      pos = f->cursor - 1;
      break;
    default:
      pos = -1;
      break;
  }
  if (pos < 0 || pos >= n) {
    // Keep the cursor just outside the end reached, so "next" stays at the end.
    if (m == RDB_LIST_NEXT || m == RDB_LIST_FIRST) f->cursor = n;
    // Before the first topic, so that the next step forward gives position 0.
    if (m == RDB_LIST_PREVIOUS || m == RDB_LIST_LAST) f->cursor = -1;
    g_error = RDB_ERR_END_OF_TOPICS;
    return nullptr;
  }
  f->cursor = pos;
  h->current_topic = f->topics[pos]->name;
  g_error = 0;
  return f->topics[pos]->name.c_str();
}

// An existing topic counts as success: it becomes the current topic, while the comment is ignored
// and the file is not marked as modified.
int rdb_add_topic(RDB* h, int fileno, const char* topic, const char* comment) {
  if (!handle_ok(h)) return 0;
  File* f = h->file(fileno);
  if (!f) return 0;
  if (!valid_topic_name(topic)) {
    reuse_errorf(kSource, __LINE__, "rdb: invalid topic name \"%s\"", topic ? topic : "");
    return fail(RDB_ERR_ADD_TOPIC);
  }
  if (!h->find_topic_in(*f, topic)) {
    Topic t;
    t.name = topic;
    add_comment_lines(t.comments, comment);
    f->topics.push_back(std::make_unique<Topic>(std::move(t)));
    // The new position is the highest, so appending it keeps the positions in ascending order
    // without a rebuild.
    if (f->index_valid) f->index[fold(topic)].push_back(f->topics.size() - 1);
    f->modified = true;
  }
  h->current_topic = topic;
  g_error = 0;
  return 1;
}

// Works on the one file given by number, so a topic of the same name in another file stays
// visible.
int rdb_remove_topic(RDB* h, int fileno, const char* topic) {
  if (!handle_ok(h)) return 0;
  File* f = h->file(fileno);
  if (!f) return 0;
  if (!topic) return fail(RDB_ERR_TOPIC_NOT_FOUND);
  Topic* t = h->find_topic_in(*f, topic);
  if (!t) return fail(RDB_ERR_TOPIC_NOT_FOUND);
  size_t i = 0;
  while (f->topics[i].get() != t) ++i;
  f->topics.erase(f->topics.begin() + static_cast<std::ptrdiff_t>(i));
  // Later topics move down by one. With the cursor at 3, removing topic 1 makes it 2, the same
  // topic as before; removing topic 3 also makes it 2, so the next step reaches the topic that
  // moved into place 3.
  if (f->cursor >= static_cast<int>(i)) --f->cursor;
  f->index_valid = false;
  f->modified = true;
  g_error = 0;
  return 1;
}

// Renames the topic in the newest file holding it; topics of that name in older files keep theirs.
int rdb_rename_topic(RDB* h, const char* topic, const char* new_name) {
  if (!handle_ok(h)) return 0;
  if (!topic) return fail(RDB_ERR_TOPIC_NOT_FOUND);
  auto [f, t] = h->locate_topic(topic);
  if (!t) return fail(RDB_ERR_TOPIC_NOT_FOUND);
  if (!valid_topic_name(new_name)) return fail(RDB_ERR_BAD_NEW_NAME);
  Topic* other = h->find_topic_in(*f, new_name);
  // Finding t itself is allowed, so that a name can change in case alone, such as "top" to "Top".
  if (other && other != t) return fail(RDB_ERR_BAD_NEW_NAME);
  t->name = new_name;
  f->index_valid = false;
  f->modified = true;
  h->current_topic = new_name;
  g_error = 0;
  return 1;
}

// index counts from 0 within the newest file that has the topic; items of older files are not
// merged in.
const char* rdb_item_at(RDB* h, const char* topic, int index) {
  if (!handle_ok(h)) return nullptr;
  auto [f, t] = h->locate_topic(h->topic_arg(topic));
  if (!t) {
    g_error = RDB_ERR_TOPIC_NOT_FOUND;
    return nullptr;
  }
  if (index < 0 || index >= static_cast<int>(t->items.size())) {
    g_error = RDB_ERR_END_OF_ITEMS;
    return nullptr;
  }
  g_error = 0;
  return t->items[index]->name.c_str();
}

int rdb_item_count(RDB* h, const char* topic) {
  if (!handle_ok(h)) return -1;
  auto [f, t] = h->locate_topic(h->topic_arg(topic));
  if (!t) {
    g_error = RDB_ERR_TOPIC_NOT_FOUND;
    return -1;
  }
  g_error = 0;
  return static_cast<int>(t->items.size());
}

// *state is the index of the next item: the caller starts it at 0, and it advances only when a
// name is returned.
const char* rdb_list_items(RDB* h, const char* topic, int* state) {
  if (!handle_ok(h) || !state) return nullptr;
  const char* tn = h->topic_arg(topic);
  const char* name = rdb_item_at(h, tn, *state);
  if (!name) {
    if (g_error == RDB_ERR_END_OF_ITEMS) h->trace("rdb: No more items in topic (%s)\n", tn);
    return nullptr;
  }
  ++*state;
  return name;
}

// The text stays owned by the handle. *value is set to null before any check, so it is defined on
// failure too.
int rdb_get_value(RDB* h, const char* topic, const char* item, const char** value) {
  if (value) *value = nullptr;
  if (!handle_ok(h)) return 0;
  if (!item) return fail(RDB_ERR_ITEM_NOT_FOUND);
  auto [f, i] = h->locate_item(h->topic_arg(topic), item);
  // locate_item has already set the error number.
  if (!i) return 0;
  if (value) *value = i->value.c_str();
  g_error = 0;
  return 1;
}

// For callers holding a char*. The const is cast away, but the text still belongs to the handle.
int rdb_get_value(RDB* h, const char* topic, const char* item, char** value) {
  const char* v = nullptr;
  int r = rdb_get_value(h, topic, item, &v);
  if (value) *value = const_cast<char*>(v);
  return r;
}

const char* rdb_get_value(RDB* h, const char* topic, const char* item) {
  const char* v = nullptr;
  rdb_get_value(h, topic, item, &v);
  return v;
}

// One byte is kept for the NUL, so size 4 takes three characters. A longer value such as "hello"
// returns 0 with RDB_ERR_STRING_TOO_SHORT, after the copy has been made.
int rdb_get_string(RDB* h, const char* topic, const char* item, char* buf, int size) {
  const char* v = nullptr;
  if (!rdb_get_value(h, topic, item, &v)) return 0;
  if (!buf || size <= 0) return fail(RDB_ERR_STRING_TOO_SHORT);
  size_t len = std::strlen(v);
  reuse_strncpy0(buf, v, static_cast<size_t>(size - 1));
  if (len > static_cast<size_t>(size - 1)) return fail(RDB_ERR_STRING_TOO_SHORT);
  return 1;
}

// Text after the number is accepted, so "12 mm" gives 12. On failure *out keeps its value, and a
// value that is no int gives the same error number as a missing item.
int rdb_get_int(RDB* h, const char* topic, const char* item, int* out) {
  const char* v = nullptr;
  if (!rdb_get_value(h, topic, item, &v)) return 0;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success.
  errno = 0;
  long n = std::strtol(v, &end, 10);
  if (end == v || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return fail(RDB_ERR_ITEM_NOT_FOUND);
  if (out) *out = static_cast<int>(n);
  return 1;
}

int rdb_get_double(RDB* h, const char* topic, const char* item, double* out) {
  const char* v = nullptr;
  if (!rdb_get_value(h, topic, item, &v)) return 0;
  char* end = nullptr;
  double d = std::strtod(v, &end);
  if (end == v) return fail(RDB_ERR_ITEM_NOT_FOUND);
  if (out) *out = d;
  return 1;
}

// Changes an existing item, in the newest file that holds it, and does not create one;
// rdb_add_item does that. Pointers to the old value obtained earlier are no longer valid.
int rdb_set_value(RDB* h, const char* topic, const char* item, const char* value) {
  if (!handle_ok(h)) return 0;
  if (!item) return fail(RDB_ERR_ITEM_NOT_FOUND);
  if (!value) value = "";
  if (!valid_value(value)) {
    reuse_errorf(kSource, __LINE__, "rdb: the value of item %s holds a line break", item);
    return fail(RDB_ERR_ADD_ITEM);
  }
  auto [f, i] = h->locate_item(h->topic_arg(topic), item);
  if (!i) return 0;
  i->value = value;
  f->modified = true;
  h->trace("rdb: (%s) changed to = %s\n", item, value);
  g_error = 0;
  return 1;
}

int rdb_change_value(RDB* h, const char* topic, const char* item, const char* value) {
  return rdb_set_value(h, topic, item, value);
}

int rdb_set_int(RDB* h, const char* topic, const char* item, int value) {
  // The longest int, -2147483648, needs 11 characters and the NUL.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  return rdb_set_value(h, topic, item, buf);
}

int rdb_set_double(RDB* h, const char* topic, const char* item, double value) {
  char buf[40];
  // 17 significant digits are enough to read back the same double.
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return rdb_set_value(h, topic, item, buf);
}

// Adds the item to the newest file with the topic, or replaces its value if it is already there.
// An older file may hold the same item: it is left alone and hidden by the new one, whereas
// rdb_set_value would change it.
int rdb_add_item(RDB* h, const char* topic, const char* item, const char* value, const char* comment) {
  if (!h) {
    g_error = RDB_ERR_NULL_HANDLE;
    return 0;
  }
  if (!value) value = "";
  if (!valid_item_name(item) || !valid_value(value)) {
    reuse_errorf(kSource, __LINE__, "rdb: invalid item \"%s\" (name or value)", item ? item : "");
    return fail(RDB_ERR_ADD_ITEM);
  }
  auto [f, t] = h->locate_topic(h->topic_arg(topic));
  if (!t) return fail(RDB_ERR_TOPIC_NOT_FOUND);
  if (Item* i = h->find_item_in(*t, item)) {
    i->value = value;
    // Without a new comment the item keeps its old comment lines.
    if (comment && *comment) {
      i->comments.clear();
      add_comment_lines(i->comments, comment);
    }
  } else {
    Item n;
    n.name = item;
    n.value = value;
    add_comment_lines(n.comments, comment);
    t->items.push_back(std::make_unique<Item>(std::move(n)));
  }
  f->modified = true;
  h->current_topic = t->name;
  g_error = 0;
  return 1;
}

// Looks in the newest file with the topic only. If an older file has the same item, lookups find
// that one afterwards.
int rdb_remove_item(RDB* h, const char* topic, const char* item) {
  if (!handle_ok(h)) return 0;
  if (!item) return fail(RDB_ERR_REMOVE_ITEM);
  auto [f, t] = h->locate_topic(h->topic_arg(topic));
  if (!t) return fail(RDB_ERR_TOPIC_NOT_FOUND);
  Item* i = h->find_item_in(*t, item);
  if (!i) return fail(RDB_ERR_REMOVE_ITEM);
  for (auto it = t->items.begin(); it != t->items.end(); ++it)
    if (it->get() == i) {
      t->items.erase(it);
      break;
    }
  f->modified = true;
  g_error = 0;
  return 1;
}

// ---------------------------------------------------------------- value texts

int rdb_parse_ints(const char* text, int n, int* out) {
  // Reads the first n numbers and ignores what follows: "3 4 5" with n = 2 gives 3 and 4. When a
  // later number fails, the earlier ones are already in out.
  if (!text || (n > 0 && !out)) return -1;
  const char* p = text;
  for (int k = 0; k < n; ++k) {
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return -1;
    out[k] = static_cast<int>(v);
    p = end;
  }
  return 0;
}

int rdb_parse_doubles(const char* text, int n, double* out) {
  if (!text || (n > 0 && !out)) return -1;
  const char* p = text;
  for (int k = 0; k < n; ++k) {
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    double v = std::strtod(p, &end);
    // strtod leaves end at p when it finds no number, which also covers a text with fewer than n
    // values.
    if (end == p) return -1;
    out[k] = v;
    p = end;
  }
  return 0;
}

int rdb_format_doubles(const double* values, int n, char* out, size_t size) {
  if (!out || size == 0) return -1;
  out[0] = '\0';
  if (n > 0 && !values) return -1;
  size_t used = 0;
  for (int k = 0; k < n; ++k) {
    // The small addition lifts tiny negative values above zero: -1e-15 prints as 0.000 instead of
    // -0.000.
    double v = values[k] + 1e-14;
    double mag = std::fabs(values[k]);
    int width = 1, prec = 3;
    if (!std::isfinite(v)) return -1;
    if (mag > 1.0) {
      // Digits before the decimal point: log10(12.5) is about 1.1, so width is 2 and two decimals
      // remain.
      width = static_cast<int>(std::floor(std::log10(mag))) + 1;
      prec = width >= 4 ? 0 : 4 - width;
    }
    int w = std::snprintf(out + used, size - used, " %*.*lf ", width, prec, v);
    // The field did not fit. Ending the text at used removes the partial field and leaves the
    // complete ones.
    if (w < 0 || static_cast<size_t>(w) >= size - used) {
      out[used] = '\0';
      return -1;
    }
    used += static_cast<size_t>(w);
  }
  return 0;
}

int rdb_format_doubles(const double* values, int n, char* out) {
  if (n < 0) return -1;
  // The caller must provide n * RDB_DOUBLE_FIELD + 1 bytes, the last one for the NUL.
  return rdb_format_doubles(values, n, out, static_cast<size_t>(n) * RDB_DOUBLE_FIELD + 1);
}

// ---------------------------------------------------------------- in-memory readers

namespace {

// End of the line starting at p (at '\n', '\r' or NUL).
const char* line_end(const char* p) {
  while (*p && *p != '\n' && *p != '\r') ++p;
  return p;
}

// "\r\n" counts as one line end, and so does either character alone. At the NUL it stays put,
// which ends the loops that test *p.
const char* next_line(const char* p) {
  p = line_end(p);
  if (*p == '\r') ++p;
  if (*p == '\n') ++p;
  return p;
}

// When the line at p is a topic line, its name (up to ']' or the line end, blanks removed).
bool topic_line(const char* p, std::string_view& name) {
  while (is_blank(*p)) ++p;
  if (*p != '[') return false;
  const char* s = ++p;
  const char* e = line_end(s);
  const char* close = static_cast<const char*>(std::memchr(s, ']', static_cast<size_t>(e - s)));
  // A missing ']' is accepted here and the name runs to the line end, whereas parse_text rejects
  // such a line.
  if (close) e = close;
  name = trim_view(std::string_view(s, static_cast<size_t>(e - s)));
  return true;
}

// When the line at p is "name=value" and name equals item exactly, copies the value.
bool match_item_line(const char* p, const char* item, char* value) {
  // Item names are compared with case, unlike topic names in these readers. value needs room for
  // RDB_VALUE_MAX characters and the NUL; null only tests for the item.
  const char* e = line_end(p);
  const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(e - p)));
  if (!eq) return false;
  std::string_view name(p, static_cast<size_t>(eq - p));
  while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
  while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
  if (name.size() > static_cast<size_t>(RDB_NAME_MAX)) name = name.substr(0, RDB_NAME_MAX);
  if (name != item) return false;
  const char* v = eq + 1;
  while (v < e && is_blank(*v)) ++v;
  std::string_view val(v, static_cast<size_t>(e - v));
  // Cut before trimming, so a blank left at the end by the cut is removed as well.
  if (val.size() > static_cast<size_t>(RDB_VALUE_MAX)) val = val.substr(0, RDB_VALUE_MAX);
  while (!val.empty() && is_blank(val.back())) val.remove_suffix(1);
  if (value) {
    std::memcpy(value, val.data(), val.size());
    value[val.size()] = '\0';
  }
  return true;
}

// The remembered topic is kept as offsets into the text, and checked before use: a caller
// that puts another text at the same address without rdb_text_reset() must not make us read
// past its end or answer from the old text.
struct TextMemory {
  const char* text = nullptr;
  std::string topic;      // folded
  size_t topic_line = 0;  // offset of the topic line
  size_t items = 0;       // offset of the first item line of the topic
  bool valid = false;
};
// One memory per thread, so readers in different threads need no lock and do not displace each
// other's topic.
thread_local TextMemory g_text;

bool is_topic(const char* line, std::string_view want) {
  std::string_view name;
  return topic_line(line, name) && name.size() == want.size() &&
         reuse_strncmp_nocase(name.data(), want.data(), want.size()) == 0;
}

// Topic line of the topic in text, or null.
const char* find_topic_text(const char* text, std::string_view want) {
  for (const char* p = text; *p; p = next_line(p))
    if (is_topic(p, want)) return p;
  return nullptr;
}

const char* remembered_topic(const char* text, const char* topic) {
  std::string_view want = trim_view(topic);
  std::string key = fold(want);
  // The order of the conditions below matters: strnlen first shows that the text reaches m.items,
  // and only then is the earlier offset m.topic_line read.
  TextMemory& m = g_text;
  // The text still reaches the remembered item offset and still has the topic line there.
  if (m.valid && m.text == text && m.topic == key && ::strnlen(text, m.items) == m.items &&
      is_topic(text + m.topic_line, want) && next_line(text + m.topic_line) == text + m.items)
    return text + m.items;
  const char* line = find_topic_text(text, want);
  if (!line) return nullptr;
  const char* items = next_line(line);
  m.text = text;
  m.topic = std::move(key);
  // In "[A]\nx=1\n[B]\ny=2\n" topic B has its topic line at offset 8 and its items at 12.
  m.topic_line = static_cast<size_t>(line - text);
  m.items = static_cast<size_t>(items - text);
  m.valid = true;
  return items;
}

}  // namespace

// Steps to the next topic line, stores its name and leaves the cursor on the line after it. When
// there is none, the cursor ends at the NUL and the result is -1. name needs room for RDB_NAME_MAX
// characters and the NUL.
int rdb_next_token(const char** cursor, char* name) {
  if (name) name[0] = '\0';
  if (!cursor || !*cursor) return -1;
  for (const char* p = *cursor; *p; p = next_line(p)) {
    std::string_view n;
    if (topic_line(p, n)) {
      if (n.size() > static_cast<size_t>(RDB_NAME_MAX)) n = n.substr(0, RDB_NAME_MAX);
      if (name) {
        std::memcpy(name, n.data(), n.size());
        name[n.size()] = '\0';
      }
      *cursor = next_line(p);
      return 0;
    }
  }
  *cursor += std::strlen(*cursor);
  return -1;
}

// A char** does not convert to const char**, so the call works on a copy of the cursor that is
// then written back.
int rdb_next_token(char** cursor, char* name) {
  const char* c = cursor ? *cursor : nullptr;
  int r = rdb_next_token(&c, name);
  if (cursor) *cursor = const_cast<char*>(c);
  return r;
}

// Tests just the line at the cursor and moves on only when it matches, so a caller can try several
// names on the same line.
int rdb_text_get_item(const char** cursor, const char* item, char* value) {
  if (!cursor || !*cursor || !item) return -1;
  if (!match_item_line(*cursor, item, value)) return -1;
  *cursor = next_line(*cursor);
  return 0;
}

int rdb_text_get_item(char** cursor, const char* item, char* value) {
  const char* c = cursor ? *cursor : nullptr;
  int r = rdb_text_get_item(&c, item, value);
  if (cursor) *cursor = const_cast<char*>(c);
  return r;
}

// Searches from the cursor to the next topic line and leaves the cursor in place, so items can be
// asked for in any order.
int rdb_text_find_item(const char** cursor, const char* item, char* value) {
  if (!cursor || !*cursor || !item) return -1;
  for (const char* p = *cursor; *p; p = next_line(p)) {
    std::string_view n;
    if (topic_line(p, n)) break;
    if (match_item_line(p, item, value)) return 0;
  }
  return -1;
}

int rdb_text_find_item(char** cursor, const char* item, char* value) {
  const char* c = cursor ? *cursor : nullptr;
  return rdb_text_find_item(&c, item, value);
}

// Returns 1 when found and 0 otherwise, unlike the cursor functions with 0 and -1.
int rdb_text_get_value(const char* text, const char* topic, const char* item, char* value) {
  if (!text || !topic || !item) return 0;
  const char* items = remembered_topic(text, topic);
  if (!items) return 0;
  return rdb_text_find_item(&items, item, value) == 0 ? 1 : 0;
}

int rdb_parse_values(const char* text, const char* topic, const char* item, char* value) {
  return rdb_text_get_value(text, topic, item, value);
}

// A hit also remembers the topic, so reading its items next needs no new search.
int rdb_text_has_topic(const char* text, const char* topic) {
  if (!text || !topic) return 0;
  return remembered_topic(text, topic) ? 1 : 0;
}

void rdb_text_reset() { g_text = TextMemory{}; }

// ---------------------------------------------------------------- configuration

namespace {
struct CfgState {
  RDB* db = nullptr;
  // True when cfg_open made the handle, which cfg_close must then destroy; a handle from
  // cfg_set_database stays with its owner.
  bool owned = false;
  bool trace = false;
  std::string list_topic;
  int list_state = 0;
};
CfgState& cfg() {
  static CfgState s;
  return s;
}
}  // namespace

int cfg_open(const char* path) {
  // The previous database is closed first, so after a failure there is none at all.
  cfg_close();
  int n = 0;
  RDB* h = rdb_open(path, &n);
  if (!h) h = rdb_create(path, &n);
  if (!h) return 0;
  cfg().db = h;
  cfg().owned = true;
  return 1;
}

void cfg_set_database(RDB* h) {
  cfg_close();
  cfg().db = h;
  cfg().owned = false;
}

RDB* cfg_database() { return cfg().db; }

// Edits not yet written by cfg_flush are lost when the handle is owned. The trace setting
// survives.
void cfg_close() {
  CfgState& s = cfg();
  if (s.owned && s.db) rdb_close(s.db);
  s.db = nullptr;
  s.owned = false;
  s.list_topic.clear();
  s.list_state = 0;
}

int cfg_set_trace(int on) {
  int prev = cfg().trace;
  cfg().trace = on != 0;
  return prev;
}

int cfg_get(const char* topic, const char* item, const char** value) {
  CfgState& s = cfg();
  if (value) *value = nullptr;
  if (!s.db) return 0;
  const char* v = nullptr;
  int r = rdb_get_value(s.db, topic, item, &v);
  if (s.trace) std::fprintf(stderr, "CFG %s %s %s\n", topic ? topic : "", item ? item : "", v ? v : "(none)");
  if (value) *value = v;
  return r;
}

int cfg_list_begin(const char* topic) {
  CfgState& s = cfg();
  // Copied, so the caller's string need not outlive the call.
  s.list_topic = topic ? topic : "";
  s.list_state = 0;
  return s.db && rdb_topic_exists(s.db, topic) ? 1 : 0;
}

const char* cfg_list_next() {
  CfgState& s = cfg();
  if (!s.db) return nullptr;
  return rdb_list_items(s.db, s.list_topic.c_str(), &s.list_state);
}

// Creates a missing topic in the last added file, which is what file number 0 means. The change
// stays in memory until cfg_flush.
int cfg_set(const char* topic, const char* item, const char* value) {
  CfgState& s = cfg();
  if (!s.db) return 0;
  if (!rdb_topic_exists(s.db, topic) && !rdb_add_topic(s.db, 0, topic, nullptr)) return 0;
  return rdb_add_item(s.db, topic, item, value, nullptr);
}

int cfg_flush() {
  CfgState& s = cfg();
  if (!s.db) return 0;
  return rdb_flush(s.db);
}
