// Folder listings with patterns and dot entries, walked forwards, backwards and again; and the
// library's recursive mutex under two threads.
#include "FileEnumeration.h"
#include "Localization.h"
#include "kelbar_fixture.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace Kelbar;
using kelbartest::TempFolder;
namespace fs = std::filesystem;

class KelbarEnumeration : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    for (const char* name : {"a.strings", "b.strings", "X.STRINGS", ".hidden", "zz", "q"})
      Write(std::string("f/") + name, "x");
    fs::create_directory(P("f/sub"));
  }
  // The entry names from First and Next, in listing order.
  static std::vector<std::string> Forward(FileEnumeration& list) {
    std::vector<std::string> out;
    if (list.First()) do
        out.push_back(Leaf(list.Current()));
      while (list.Next());
    return out;
  }
  static std::string Leaf(FileSpec s) {
    std::string p = s.GetPathUTF8();
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p.substr(p.find_last_of('/') + 1);
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(KelbarEnumeration, PatternsAndDotEntries) {
  using V = std::vector<std::string>;
  const struct {
    const char16_t* pattern;
    int dots;
    V expected;
  } cases[] = {
      {u"", 0, {"X.STRINGS", "a.strings", "b.strings", "q", "sub", "zz"}},
      {u"", 1, {".hidden", "X.STRINGS", "a.strings", "b.strings", "q", "sub", "zz"}},
      {u"*.strings", 0, {"a.strings", "b.strings"}},  // case counts
      {u"??", 0, {"zz"}},
      {u"?", 1, {"q"}},
      {u"*.*", 0, {"X.STRINGS", "a.strings", "b.strings"}},
      {u"*.*", 1, {".hidden", "X.STRINGS", "a.strings", "b.strings"}},
      {u"s*", 0, {"sub"}},
      {u"\\*", 0, {}},
      {u"none", 1, {}},
  };
  for (const auto& c : cases) {
    FileEnumeration list(FileSpec::FromUTF8(P("f") + "/"));
    list.SetPattern(c.pattern);
    list.SetIncludeDotEntries(c.dots);
    ustring kept;
    ASSERT_TRUE(list.GetPattern(kept));
    EXPECT_EQ(kept, ustring(c.pattern));
    EXPECT_EQ(list.GetIncludeDotEntries(), c.dots);
    EXPECT_EQ(Sorted(Forward(list)), c.expected) << Utf16ToUtf8(c.pattern) << " dots " << c.dots;
  }
  // A "*" or "?" in a name (allowed in file names here) is an ordinary character of the name:
  // a file named "*" is listed only by patterns that match the character itself.
  Write("f2/*", "x");
  Write("f2/a?", "x");
  Write("f2/abc", "x");
  for (const auto& c : std::vector<std::pair<const char16_t*, V>>{
           {u"abc", {"abc"}}, {u"a*", {"a?", "abc"}}, {u"\\*", {"*"}}, {u"a\\?", {"a?"}}, {u"??", {"a?"}}}) {
    FileEnumeration list(FileSpec::FromUTF8(P("f2") + "/"));
    list.SetPattern(c.first);
    EXPECT_EQ(Sorted(Forward(list)), c.second) << Utf16ToUtf8(c.first);
  }
  const struct {
    const char16_t* name;
    const char16_t* pattern;
    bool matches;
  } words[] = {
      {u"", u"", true},         {u"", u"**", true},     {u"", u"?", false},
      {u"*x", u"", false},      {u"*", u"abc", false},  {u"a?c", u"abc", false},
      {u"a\\b", u"a\\b", true}, {u"ab", u"a*b*", true}, {u"Ab", u"ab", false},
  };
  for (const auto& w : words)
    EXPECT_EQ(MatchesWildcard(w.name, w.pattern), w.matches) << Utf16ToUtf8(w.name) << " ~ " << Utf16ToUtf8(w.pattern);
  // The sub-folder is listed as a folder.
  FileEnumeration subs(FileSpec::FromUTF8(P("f") + "/"));
  subs.SetPattern(u"sub");
  ASSERT_TRUE(subs.First());
  EXPECT_TRUE(subs.Current().IsFolder());
}

// Under a filter, Next takes only entries that make a valid file specification ("a:b.txt" does
// not: a ":" is allowed only before AFP_Resource); without one (no pattern, dot entries
// included) it takes every entry. First looks only at the name of the entry it starts at.
TEST_F(KelbarEnumeration, NextTakesOnlyEntriesThatNameAFileUnderAFilter) {
  // Two such names: whatever the listing order, one of them comes after the first entry.
  for (const char* name : {"a:b.txt", "e:f.txt", "c.txt"}) Write(std::string("g/") + name, "x");
  std::vector<std::string> raw;  // the system's listing order
  if (DIR* d = ::opendir(P("g").c_str())) {
    raw.clear();
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") raw.push_back(e->d_name);
    ::closedir(d);
  }
  ASSERT_EQ(raw.size(), 3u);
  auto named = [](const std::string& n) { return n.find(':') == std::string::npos; };
  auto shown = [&](const std::string& n) { return named(n) ? n : std::string(); };  // no spec, no leaf
  std::vector<std::string> filtered{shown(raw[0])}, all;
  for (std::size_t i = 1; i < raw.size(); ++i)
    if (named(raw[i])) filtered.push_back(raw[i]);
  for (const std::string& n : raw) all.push_back(shown(n));
  FileEnumeration list(FileSpec::FromUTF8(P("g/")));
  EXPECT_EQ(Forward(list), filtered);
  list.SetIncludeDotEntries(1);
  list.Restart();
  EXPECT_EQ(Forward(list), all);
}

TEST_F(KelbarEnumeration, BackwardsAgainAndNothing) {
  FileEnumeration list(FileSpec::FromUTF8(P("f") + "/"));
  list.SetIncludeDotEntries(1);  // every entry is accepted
  const std::vector<std::string> forward = Forward(list);
  ASSERT_EQ(forward.size(), 7u);
  // Next has run out: the index stays on the last entry; Previous walks back over the accepted
  // entries before it, then answers false at the first.
  EXPECT_FALSE(list.Next());
  EXPECT_EQ(Leaf(list.Current()), forward.back());
  std::vector<std::string> backward;
  while (list.Previous()) backward.push_back(Leaf(list.Current()));
  std::vector<std::string> expected(forward.rbegin() + 1, forward.rend());
  EXPECT_EQ(backward, expected);
  EXPECT_EQ(Leaf(list.Current()), forward.front());
  // Restart lists from the beginning again, also after the folder changed.
  ASSERT_TRUE(list.Restart());
  EXPECT_EQ(Leaf(list.Current()), forward.front());
  Write("f/new.txt", "n");
  ASSERT_TRUE(list.Restart());
  EXPECT_EQ(Forward(list).size(), 8u);
  // A pattern skips the refused entries going back too.
  FileEnumeration strings(FileSpec::FromUTF8(P("f") + "/"));
  strings.SetPattern(u"*.strings");
  const std::vector<std::string> two = Forward(strings);
  ASSERT_EQ(two.size(), 2u);
  ASSERT_TRUE(strings.Restart());
  ASSERT_TRUE(strings.Next());
  EXPECT_EQ(Leaf(strings.Current()), two.back());
  ASSERT_TRUE(strings.Previous());
  EXPECT_EQ(Leaf(strings.Current()), two.front());
  EXPECT_FALSE(strings.Previous());

  // An empty folder, a file and a missing folder list nothing.
  fs::create_directory(P("empty"));
  FileEnumeration empty(FileSpec::FromUTF8(P("empty") + "/"));
  EXPECT_FALSE(empty.First());
  EXPECT_FALSE(empty.Current().IsValid());
  FileEnumeration file;
  EXPECT_FALSE(file.SetFolder(FileSpec::FromUTF8(P("f/q"))));
  EXPECT_FALSE(file.First());
  EXPECT_FALSE(file.Next());
  EXPECT_FALSE(file.Previous());
  FileEnumeration missing(FileSpec::FromUTF8(P("gone") + "/"));
  EXPECT_FALSE(missing.First());
  EXPECT_FALSE(missing.Current().IsValid());
}

TEST(KelbarMutex, RecursiveAndExclusive) {
  Mutex m;
  // The holder may lock again; another thread waits until every lock is released.
  m.Lock();
  m.Lock();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    m.Lock();
    taken = true;
    m.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load());
  m.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load()) << "still held once";
  m.Unlock();
  other.join();
  EXPECT_TRUE(taken.load());
  // No update is lost between threads that lock around it (also through std::lock_guard).
  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard<Mutex> guard(m);
        ++counter;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace
