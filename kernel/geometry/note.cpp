// Note records.
#include "geometry/note.h"

#include <cstdio>
#include <cstdlib>

#include "containers/kheap.h"
#include "containers/sgenlist.h"

namespace {

// Builds, fills and frees notes that own heap copies of their three texts. NOTE_new zeroes the
// record first, because Replace reads the old pointer to decide whether to free it. A null date
// leads to NOTE_stamp_date, which formats the current time and stores it through the same Replace.
std::int32_t gNextId = 0;

void Replace(char** field, const char* text) {
  char* copy = KRN_strdup(text);  // first, so a failed copy keeps the old text
  if (*field) KRN_free(*field);
  *field = copy;
}

// -1, 0 or +1: the local calendar date one day before, the same as or one day after the UTC
// date (across a month or year end too).
int DayShift(const std::tm& local, const std::tm& utc) {
  // The year decides first: with local 1 January (tm_yday 0) and UTC 31 December (364), tm_yday
  // alone would give -1 instead of 1.
  if (local.tm_year != utc.tm_year) return local.tm_year > utc.tm_year ? 1 : -1;
  if (local.tm_yday != utc.tm_yday) return local.tm_yday > utc.tm_yday ? 1 : -1;
  return 0;
}

}  // namespace

void NOTE_format_date_parts(const std::tm& local, const std::tm& utc, char* out, int size) {
  const long d = DayShift(local, utc);
  // Seconds local time is ahead of UTC: local 01:30 against 20:00 UTC the day before gives d = 1,
  // (24 + 1 - 20) * 60 + 30 = 330 minutes, so 19800 and +05'30'.
  const long offset =
      ((d * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60 + local.tm_sec - utc.tm_sec;
  const long s = offset < 0 ? -offset : offset;
  const char sign = offset >= 0 ? '+' : '-';
  std::snprintf(out, static_cast<size_t>(size), "D:%4d%02d%02d%02d%02d%02d%c%02ld'%02ld'", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, s / 3600,
                (s / 60) % 60);
}

void NOTE_format_date(std::time_t t, char* out, int size) {
  std::tm local{};
  std::tm utc{};
  localtime_r(&t, &local);
  gmtime_r(&t, &utc);
  NOTE_format_date_parts(local, utc, out, size);
}

NOTE* NOTE_new(const char* title, const char* date, const char* text) {
  auto* note = static_cast<NOTE*>(KRN_calloc(sizeof(NOTE)));
  note->id = ++gNextId;
  try {
    NOTE_set_texts(note, title, date, text);
  } catch (...) {
    // Texts copied before the failure are released with the record; its id stays used up.
    NOTE_delete(&note);
    throw;
  }
  return note;
}

void NOTE_set_texts(NOTE* note, const char* title, const char* date, const char* text) {
  if (!note) return;
  Replace(&note->title, title);
  Replace(&note->date, date);
  Replace(&note->text, text);
  // Tested after the copies, so a null date also replaces an earlier date with a fresh stamp.
  if (!note->date) NOTE_stamp_date(note);
}

void NOTE_stamp_date(NOTE* note) {
  if (!note) return;
  char buffer[128];
  NOTE_format_date(std::time(nullptr), buffer, sizeof buffer);
  Replace(&note->date, buffer);
}

double NOTE_set_rect(NOTE* note, double top, double bottom, double left, double right) {
  if (!note) return right;
  note->top = top;
  note->bottom = bottom;
  note->left = left;
  note->right = right;
  return right;
}

void NOTE_delete(NOTE** note) {
  if (!note || !*note) return;
  KRN_free((*note)->title);
  KRN_free((*note)->date);
  KRN_free((*note)->text);
  KRN_free(*note, sizeof(NOTE));
  *note = nullptr;
}

void NOTE_delete_list(SGL** list) {
  if (!list || !*list) return;
  // NOTE_delete clears only the local n, so the list's element is nulled separately.
  SGL_delete(list, [](void** element) {
    NOTE* n = static_cast<NOTE*>(*element);
    NOTE_delete(&n);
    *element = nullptr;
  });
}
