// Resource database (.res): the file reader, the same text read from memory, and the readers
// over in-memory text. Checks that a file read, written back and read again holds the same
// topics and items, and that the in-memory text readers stay inside their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_util.h"
#include "reuse/rdb.h"
#include "reuse/reuse_error.h"

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// The topic names of file fileno, in file order.
std::vector<std::string> Topics(RDB* h, int fileno) {
  std::vector<std::string> out;
  int topics = rdb_topic_count(h, fileno);
  for (int t = 0; t < topics; ++t) {
    const char* name = rdb_topic_at(h, fileno, t);
    if (!name) std::abort();  // the count said it is there
    out.emplace_back(name);
  }
  return out;
}

// The items of a topic with their values, in file order.
Items ItemsOf(RDB* h, const std::string& topic) {
  Items items;
  int state = 0;
  while (const char* item = rdb_list_items(h, topic.c_str(), &state)) {
    std::string n = item;
    const char* v = rdb_get_value(h, topic.c_str(), n.c_str());
    items.emplace_back(n, v ? v : "");
  }
  return items;
}

// Reads every item of every topic through the lookups (which search all files of the handle).
void Exercise(RDB* h) {
  int mode = RDB_LIST_FIRST;
  int guard = 0;
  while (const char* t = rdb_list_topics(h, 0, &mode)) {
    std::string topic = t;
    int state = 0;
    int n = 0;
    while (const char* item = rdb_list_items(h, topic.c_str(), &state)) {
      std::string name = item;
      const char* value = nullptr;
      rdb_get_value(h, topic.c_str(), name.c_str(), &value);
      int i = 0;
      double d = 0;
      rdb_get_int(h, topic.c_str(), name.c_str(), &i);
      rdb_get_double(h, topic.c_str(), name.c_str(), &d);
      char small[8];
      rdb_get_string(h, topic.c_str(), name.c_str(), small, sizeof small);
      if (value) {
        std::string v = value;
        int ints[4];
        double reals[4];
        rdb_parse_ints(v.c_str(), 4, ints);
        rdb_parse_doubles(v.c_str(), 4, reals);
      }
      if (++n > 100000) std::abort();  // the item listing must end
    }
    rdb_item_count(h, topic.c_str());
    rdb_item_at(h, topic.c_str(), 0);
    if (++guard > 100000) std::abort();  // the topic listing must end
  }
  mode = RDB_LIST_LAST;
  guard = 0;
  while (rdb_list_topics(h, 0, &mode))
    if (++guard > 100000) std::abort();
}

// The in-memory readers over the raw text, with buffers of exactly the documented sizes so
// that any overrun is reported by AddressSanitizer.
void TextReaders(const std::string& text) {
  auto name = std::make_unique<char[]>(RDB_NAME_MAX + 1);
  auto value = std::make_unique<char[]>(RDB_VALUE_MAX + 1);
  const char* cursor = text.c_str();
  int topics = 0;
  std::string first_topic;
  while (rdb_next_token(&cursor, name.get()) == 0) {
    if (topics == 0) first_topic = name.get();
    const char* items = cursor;
    rdb_text_find_item(&items, "a", value.get());
    rdb_text_get_item(&items, "a", value.get());
    if (++topics > 100000) std::abort();
  }
  rdb_text_reset();
  rdb_text_has_topic(text.c_str(), first_topic.c_str());
  std::strcpy(value.get(), "");
  rdb_text_get_value(text.c_str(), first_topic.c_str(), "a", value.get());
  rdb_text_get_value(text.c_str(), first_topic.c_str(), "b", value.get());
  rdb_parse_values(text.c_str(), "x", "a", value.get());
  rdb_text_reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);  // damaged files are expected: keep quiet
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text = qxfuzz::AsText(data, size);
  TextReaders(std::string(text.c_str()));

  std::string path = qxfuzz::WriteInput("input.res", data, size);
  int fileno = 0;
  RDB* h = rdb_open(path.c_str(), &fileno);
  if (!h) return 0;
  Exercise(h);

  // The same text held in memory reads to the same topics.
  RDB* m = rdb_new();
  if (rdb_add_file(m, text.c_str(), RDB_FILE_TEXT)) {
    if (std::strlen(text.c_str()) == size && Topics(m, 1) != Topics(h, fileno)) std::abort();
    Exercise(m);
  }
  rdb_close(m);

  // Written back and read again: the same topics and items.
  std::vector<std::string> topics = Topics(h, fileno);
  std::vector<Items> items;
  for (const std::string& t : topics) items.push_back(ItemsOf(h, t));
  // A change that cancels out marks the file modified, so the flush rewrites it.
  if (!rdb_topic_exists(h, "_fuzz_")) {
    rdb_add_topic(h, fileno, "_fuzz_", nullptr);
    rdb_add_item(h, "_fuzz_", "k", "v", "# note");
    rdb_remove_topic(h, fileno, "_fuzz_");
  }
  if (!rdb_flush(h)) std::abort();
  rdb_close(h);

  h = rdb_open(path.c_str(), &fileno);
  if (!h) std::abort();  // a file this reader wrote must read back
  if (Topics(h, fileno) != topics) std::abort();
  for (size_t t = 0; t < topics.size(); ++t)
    if (ItemsOf(h, topics[t]) != items[t]) std::abort();
  rdb_close(h);
  return 0;
}
