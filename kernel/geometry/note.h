// Note records: a small text annotation kept with a page (title, date, text and rectangle).
// Each note made gets the next process-wide id (1 for the first). A note without a date is
// stamped with the current local time in the PDF date form "D:YYYYMMDDHHmmSS+HH'mm'".
#pragma once

#include <cstdint>
#include <ctime>

#include "containers/sgenlist.h"

// A note is an element of the page's generic list of notes: its links come first.
struct NOTE {
  SGL_link link;
  std::int32_t id;
  char* title;  // owned copies, each may be null
  char* date;
  char* text;
  double top, bottom, left, right;
};

NOTE* NOTE_new(const char* title, const char* date, const char* text);
// Replaces the three texts by copies (null stores null); a null date is then stamped.
void NOTE_set_texts(NOTE* note, const char* title, const char* date, const char* text);
void NOTE_stamp_date(NOTE* note);
// Stores the rectangle; answers right.
double NOTE_set_rect(NOTE* note, double top, double bottom, double left, double right);
void NOTE_delete(NOTE** note);
// Deletes a generic list of notes with every note; clears *list.
void NOTE_delete_list(SGL** list);
// The name the page's annotation list is deleted by.
inline void ANNOT_delete_list(SGL** list) { NOTE_delete_list(list); }

// The PDF date of the instant t in local time into out (at least 24 bytes); its offset from
// UTC is worked out from the local and UTC break-downs of t.
void NOTE_format_date(std::time_t t, char* out, int size);
// The same from given break-downs (the local and the UTC calendar of one instant).
void NOTE_format_date_parts(const std::tm& local, const std::tm& utc, char* out, int size);
