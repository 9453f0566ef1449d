// Note records: ids, owned texts, rectangles, and the PDF date stamp with its offset from UTC
// (the zone's offset as a table of break-downs, and a stamp in a real zone of the host).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "containers/sgenlist.h"
#include "geometry/note.h"

namespace {

std::tm Parts(int year, int mon, int day, int hour, int min, int sec, int yday) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_yday = yday;
  return t;
}

// The first note of a process has id 1, the second id 2: checked in a fresh process (the
// threadsafe style runs the statement in a new run of the test program).
TEST(Notes, FirstNotesOfAProcessAreOneAndTwo) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        NOTE* a = NOTE_new("a", "d", nullptr);
        NOTE* b = NOTE_new("b", "d", nullptr);
        const bool ok = a->id == 1 && b->id == 2;
        NOTE_delete(&a);
        NOTE_delete(&b);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Notes, DateOffsetsFromTheTwoBreakDowns) {
  const struct {
    std::tm local, utc;
    const char* date;
  } cases[] = {
      {Parts(2026, 6, 1, 14, 5, 9, 151), Parts(2026, 6, 1, 12, 5, 9, 151), "D:20260601140509+02'00'"},
      {Parts(2026, 6, 1, 12, 0, 0, 151), Parts(2026, 6, 1, 12, 0, 0, 151), "D:20260601120000+00'00'"},
      {Parts(2026, 6, 1, 6, 30, 0, 151), Parts(2026, 6, 1, 12, 0, 0, 151), "D:20260601063000-05'30'"},
      {Parts(2026, 6, 2, 1, 0, 0, 152), Parts(2026, 6, 1, 12, 0, 0, 151), "D:20260602010000+13'00'"},
      // Just after midnight on 1 January, ahead of UTC: the local date is a day (and a year)
      // after the UTC date.
      {Parts(2027, 1, 1, 0, 10, 0, 0), Parts(2026, 12, 31, 23, 10, 0, 364), "D:20270101001000+01'00'"},
      // Behind UTC across the year end.
      {Parts(2026, 12, 31, 19, 0, 0, 364), Parts(2027, 1, 1, 0, 0, 0, 0), "D:20261231190000-05'00'"},
  };
  for (const auto& c : cases) {
    char out[128];
    NOTE_format_date_parts(c.local, c.utc, out, sizeof out);
    EXPECT_STREQ(out, c.date);
  }
}

// A stamp in real zones of the host: the zone's offset, whatever the instant.
TEST(Notes, StampInRealZones) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  const struct {
    const char* zone;
    const char* suffix;
  } cases[] = {{"UTC0", "+00'00'"}, {"XXX-2", "+02'00'"}, {"XXX5:30", "-05'30'"}, {"XXX-13", "+13'00'"}};
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    NOTE* n = NOTE_new("T", nullptr, "text");
    ASSERT_NE(n->date, nullptr);
    EXPECT_EQ(std::strlen(n->date), 23u) << n->date;
    EXPECT_EQ(std::string(n->date, 2), "D:");
    EXPECT_EQ(std::string(n->date + 16), c.suffix) << c.zone;
    NOTE_delete(&n);
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(Notes, IdsTextsRectanglesAndLists) {
  NOTE* a = NOTE_new("Title", "D:20000101000000+00'00'", "Text");
  NOTE* b = NOTE_new(nullptr, "date", nullptr);
  EXPECT_EQ(b->id, a->id + 1);
  EXPECT_STREQ(a->title, "Title");
  EXPECT_STREQ(a->date, "D:20000101000000+00'00'");
  EXPECT_EQ(b->title, nullptr);
  EXPECT_EQ(b->text, nullptr);
  // Setting the texts twice keeps no earlier string (the leak check sees them).
  NOTE_set_texts(a, "one", "d1", "t1");
  NOTE_set_texts(a, "two", nullptr, nullptr);
  EXPECT_STREQ(a->title, "two");
  EXPECT_EQ(a->text, nullptr);
  ASSERT_NE(a->date, nullptr);
  EXPECT_EQ(std::strncmp(a->date, "D:", 2), 0);
  EXPECT_EQ(NOTE_set_rect(a, 10, 20, 30, 40), 40);
  EXPECT_EQ(a->top, 10);
  EXPECT_EQ(a->bottom, 20);
  EXPECT_EQ(a->left, 30);
  EXPECT_EQ(a->right, 40);

  SGL* list = SGL_new();
  SGL_append(list, a);
  SGL_append(list, b);
  NOTE_delete_list(&list);
  EXPECT_EQ(list, nullptr);
  NOTE_delete_list(&list);  // none: nothing to do
  NOTE* none = nullptr;
  NOTE_delete(&none);
}

}  // namespace
