// Element lists and typed dictionaries.
#include "containers/egenlist.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"

namespace {

// Cells link exactly like generic-list elements: the link operations run on a generic-list
// view of the header and write it back.
struct View {
  // Each list operation builds one of these on the stack, lets the generic routines edit the
  // copied header, and the destructor writes it back on scope exit. Until then the list's own
  // fields are stale, so nothing may read list->count or list->first while a View is alive.
  ELIST* list;
  SGL sgl;
  explicit View(ELIST* l) : list(l), sgl{l->first, l->last, static_cast<std::uint32_t>(l->count), l->circular} {}
  ~View() {
    list->first = static_cast<ELIST_cell*>(sgl.first);
    list->last = static_cast<ELIST_cell*>(sgl.last);
    list->count = static_cast<std::int32_t>(sgl.count);
    list->circular = sgl.circular;
  }
  // Every copy would write its header back when destroyed, and the last one to die could restore
  // outdated ends, so copying is ruled out.
  View(const View&) = delete;
  View& operator=(const View&) = delete;
};

// The element bytes are stored in the same block, directly behind the two links, where
// ELIST_element finds them. A null element gives a zeroed one. The cell is not linked yet; callers
// create it before their View, so a failed allocation leaves the list as it was.
ELIST_cell* NewCell(const ELIST* list, const void* element) {
  ELIST_cell* cell = static_cast<ELIST_cell*>(KRN_alloc(sizeof(ELIST_cell) + list->element_size));
  cell->previous = cell->next = nullptr;
  if (element) {
    std::memcpy(ELIST_element(cell), element, list->element_size);
  } else {
    std::memset(ELIST_element(cell), 0, list->element_size);
  }
  return cell;
}

}  // namespace

// The size is kept in 16 bits, so it must lie within 0 to 65535. The zeroed record is already a
// valid empty, linear list.
ELIST* ELIST_new(int element_size) {
  ELIST* list = static_cast<ELIST*>(KRN_calloc(sizeof(ELIST)));
  list->element_size = static_cast<std::uint16_t>(element_size);
  return list;
}

ELIST_cell* ELIST_append(ELIST* list, const void* element) {
  ELIST_cell* cell = NewCell(list, element);
  View v(list);
  SGL_append(&v.sgl, cell);
  return cell;
}

ELIST_cell* ELIST_prepend(ELIST* list, const void* element) {
  ELIST_cell* cell = NewCell(list, element);
  View v(list);
  SGL_prepend(&v.sgl, cell);
  return cell;
}

// The position must be a cell of this list, since the header's ends, count and ring state are
// updated together with the links.
ELIST_cell* ELIST_insert_after(ELIST* list, ELIST_cell* position, const void* element) {
  ELIST_cell* cell = NewCell(list, element);
  View v(list);
  SGL_insert_after(&v.sgl, position, cell);
  return cell;
}

ELIST_cell* ELIST_insert_before(ELIST* list, ELIST_cell* position, const void* element) {
  ELIST_cell* cell = NewCell(list, element);
  View v(list);
  SGL_insert_before(&v.sgl, position, cell);
  return cell;
}

// Copies size bytes without knowing the list's element size; a larger size would write past the
// end of the cell's block.
void ELIST_set(ELIST_cell* cell, const void* element, int size) { std::memcpy(ELIST_element(cell), element, size); }

// The inner block ends the View before the cell is freed, so the header is already written back
// and no longer refers to the cell when its memory goes.
void ELIST_remove(ELIST* list, ELIST_cell* cell) {
  {
    View v(list);
    SGL_remove(&v.sgl, cell);
  }
  KRN_free(cell);
}

// The end cell is included in the removal. The successor is read before ELIST_remove because the
// cell's links are gone afterwards. A null end removes everything up to a null link.
void ELIST_remove_range(ELIST* list, ELIST_cell* first, ELIST_cell* end) {
  for (ELIST_cell* c = first; c;) {
    ELIST_cell* next = c == end ? nullptr : c->next;
    ELIST_remove(list, c);
    c = next;
  }
}

int ELIST_count(const ELIST* list) { return list->count; }

// Counts both bounds. Stopping at the list's last cell as well keeps the walk finite in a ring, so
// a range does not wrap round: in a ring A B C, counting from B with a null end gives 2.
int ELIST_count_range(const ELIST* list, ELIST_cell* first, ELIST_cell* end) {
  int n = 0;
  for (ELIST_cell* c = first; c; c = c->next) {
    ++n;
    if (c == end || c == list->last) break;
  }
  return n;
}

// The ring has to be opened first, as the loop ends only on a null link and would otherwise come
// back to a freed cell. The record itself and its element size stay, so the list can be filled
// again.
void ELIST_clear(ELIST* list) {
  ELIST_open_ring(list);
  for (ELIST_cell* c = list->first; c;) {
    ELIST_cell* next = c->next;
    KRN_free(c);
    c = next;
  }
  list->first = list->last = nullptr;
  list->count = 0;
}

// Takes the address of the caller's pointer and nulls it, which makes a second call on the same
// variable do nothing.
void ELIST_destroy(ELIST** list) {
  if (!*list) return;
  ELIST_clear(*list);
  KRN_free(*list, sizeof(ELIST));
  *list = nullptr;
}

void ELIST_open_ring(ELIST* list) {
  View v(list);
  SGL_open_ring(&v.sgl);
}

void ELIST_make_circular(ELIST* list) {
  View v(list);
  SGL_make_circular(&v.sgl);
}

void ELIST_set_first(ELIST* list, ELIST_cell* cell) {
  View v(list);
  SGL_set_first(&v.sgl, cell);
}

// The source is not const because a ring is opened for the walk and closed again afterwards. No
// other code may walk the source meanwhile. Its cells keep their addresses, and the copy becomes a
// ring only when the source was one.
ELIST* ELIST_copy(ELIST* list) {
  const int circular = list->circular;
  if (circular) ELIST_open_ring(list);
  ELIST* copy = ELIST_new(list->element_size);
  for (ELIST_cell* c = list->first; c; c = c->next) ELIST_append(copy, ELIST_element(c));
  if (circular) {
    ELIST_make_circular(list);
    ELIST_make_circular(copy);
  }
  return copy;
}

// The result is always linear, even when the range comes from a ring. The end cell is included,
// and the walk stops at the list's last cell at the latest.
ELIST* ELIST_copy_range(ELIST* list, ELIST_cell* first, ELIST_cell* end) {
  ELIST* copy = ELIST_new(list->element_size);
  for (ELIST_cell* c = first; c; c = c->next) {
    ELIST_append(copy, ELIST_element(c));
    if (c == end || c == list->last) break;
  }
  return copy;
}

// The end cell is included. Elements are overwritten in place and no cell is added or removed.
// Size may be smaller than the element, which updates only its leading bytes, but must not exceed
// the element size of either list.
void ELIST_assign_range(ELIST* list, ELIST_cell* first, ELIST_cell* end, ELIST* source, int size) {
  // Checked before the first write, so a source with too few elements raises with the target
  // unchanged. Surplus source elements are ignored.
  if (source->count < ELIST_count_range(list, first, end)) LWQ_Raise("egenlist", __LINE__, kLWQ_ErrorAssertion);
  ELIST_cell* from = source->first;
  for (ELIST_cell* c = first; c && from; c = c->next) {
    ELIST_set(c, ELIST_element(from), size);
    // A circular source has no null link, so its last cell is recognised by address.
    from = from == source->last ? nullptr : from->next;
    if (c == end || c == list->last) break;
  }
}

// Fixing the end at the current last cell makes a ring run through exactly once. Cells appended
// after this call lie beyond that end and are not visited. No filter is set; a caller may assign
// one to the iterator before stepping.
void ELIST_iter_first(ELIST_iterator* it, ELIST* list) {
  *it = ELIST_iterator{nullptr, list->first, list->last, 1, list->element_size, nullptr};
}

// A direction of 0 follows the previous links and any other value the next links, so for a
// backward run first must be the later cell. The end cell is still delivered.
void ELIST_iter_range(ELIST_iterator* it, ELIST* list, ELIST_cell* first, ELIST_cell* end, int direction) {
  *it = ELIST_iterator{nullptr, first, end, direction, list->element_size, nullptr};
}

// Rejected cells are skipped inside the loop, so 0 means the range is exhausted and leaves the
// output untouched. The iterator holds no resources and needs no release.
int ELIST_iter_next_cell(ELIST_iterator* it, ELIST_cell** cell) {
  while (it->next) {
    ELIST_cell* candidate = it->next;
    it->current = candidate;
    // The step is taken before the cell is handed out, so the caller may remove the delivered
    // cell. Removing the one after it would leave the iterator pointing at freed memory.
    it->next = candidate == it->end ? nullptr : (it->direction ? candidate->next : candidate->previous);
    if (!it->filter || it->filter(ELIST_element(candidate))) {
      *cell = candidate;
      return 1;
    }
  }
  return 0;
}

int ELIST_iter_next(ELIST_iterator* it, void** element) {
  ELIST_cell* cell;
  if (!ELIST_iter_next_cell(it, &cell)) return 0;
  *element = ELIST_element(cell);
  return 1;
}

// ---------------------------------------------------------------- lists of doubles

ELIST* ELIST_new_double() { return ELIST_new(sizeof(double)); }
ELIST_cell* ELIST_add_double(ELIST* l, double v) { return ELIST_append(l, &v); }
ELIST_cell* ELIST_insert_after_double(ELIST* l, ELIST_cell* c, double v) { return ELIST_insert_after(l, c, &v); }
ELIST_cell* ELIST_insert_before_double(ELIST* l, ELIST_cell* c, double v) { return ELIST_insert_before(l, c, &v); }
void ELIST_set_double(ELIST_cell* c, double v) { ELIST_set(c, &v, sizeof v); }
int ELIST_next_double(ELIST_iterator* it, double* value) {
  void* e;
  if (!ELIST_iter_next(it, &e)) return 0;
  // Copied as bytes, so the list must really hold doubles; the iterator's element size is not
  // compared.
  std::memcpy(value, e, sizeof *value);
  return 1;
}
int ELIST_count_double(const ELIST* l) { return ELIST_count(l); }
ELIST* ELIST_copy_double(ELIST* l) { return ELIST_copy(l); }
ELIST* ELIST_copy_range_double(ELIST* l, ELIST_cell* f, ELIST_cell* e) { return ELIST_copy_range(l, f, e); }
void ELIST_assign_range_double(ELIST* l, ELIST_cell* f, ELIST_cell* e, ELIST* s) {
  ELIST_assign_range(l, f, e, s, sizeof(double));
}
void ELIST_open_ring_double(ELIST* l) { ELIST_open_ring(l); }
void ELIST_make_circular_double(ELIST* l) { ELIST_make_circular(l); }
void ELIST_clear_double(ELIST* l) { ELIST_clear(l); }
void ELIST_delete(ELIST** l) { ELIST_destroy(l); }
// Counts cells and their elements but not the list record. With 8-byte pointers, three doubles
// give 3 * (16 + 8) = 72.
long ELIST_mem_size_double(const ELIST* l) {
  return static_cast<long>(l->count) * long(sizeof(ELIST_cell) + sizeof(double));
}
// Changes only element bytes and no links, so the running iterator stays valid.
void ELIST_add_to_all_double(ELIST* l, double delta) {
  ELIST_iterator it;
  ELIST_iter_first(&it, l);
  ELIST_cell* c;
  while (ELIST_iter_next_cell(&it, &c)) {
    double v;
    std::memcpy(&v, ELIST_element(c), sizeof v);
    ELIST_set_double(c, v + delta);
  }
}

// ---------------------------------------------------------------- typed dictionaries

namespace {

// A linear search by exact, case-sensitive text. Entries begin with the same two links as
// generic-list elements, which is what lets the list's first pointer be read as an entry. The key
// must not be null.
DICT_entry* Find(DICT* dict, const char* key) {
  for (DICT_entry* e = static_cast<DICT_entry*>(dict->first); e; e = e->next)
    if (std::strcmp(e->key, key) == 0) return e;
  return nullptr;
}

// Stores a value by type into an entry's value (strings copied, dictionaries taken over).
void Store(DICT_value* into, const DICT_value* value) {
  // The old content is overwritten without being released, so the target must be new or already
  // cleared, as DICT_set does before it replaces a value.
  into->type = value->type;
  // Clears the whole union, since an integer fills only part of it; an unknown type is therefore
  // kept with a zero value.
  std::memset(&into->v, 0, sizeof into->v);
  switch (value->type) {
    case DICT_INT:
      into->v.i = value->v.i;
      break;
    case DICT_DOUBLE:
      into->v.d = value->v.d;
      break;
    case DICT_STRING:
      // A null string is stored as an empty one, so PrintInto can append the text without a test.
      into->v.s = KRN_strdup(value->v.s ? value->v.s : "");
      break;
    case DICT_DICT:
      into->v.dict = value->v.dict;
      break;
    default:
      break;
  }
}

// Release callback for SGL_delete. A nested dictionary is freed through DICT_free_entry,
// DICT_value_clear and DICT_delete, which comes back here for its entries.
void FreeEntryFn(void** element) {
  DICT_entry* e = static_cast<DICT_entry*>(*element);
  DICT_free_entry(&e);
  *element = nullptr;
}

void* CopyEntryFn(void* element) { return DICT_copy_entry(static_cast<DICT_entry*>(element)); }

void Indent(std::string& out, int level) {
  for (int i = 0; i < level; ++i) out += "  ";
}

// The opening brace is not indented because a nested dictionary continues the line of its key;
// only entries and the closing brace use the level. A dictionary with a = 5 at level 0 gives
// "DICT{", then "  [a] = 5", then "}", each on its own line.
void PrintInto(std::string& out, DICT* dict, int level) {
  out += "DICT{\n";
  for (DICT_entry* e = static_cast<DICT_entry*>(dict->first); e; e = e->next) {
    Indent(out, level + 1);
    out += "[";
    out += e->key;
    out += "] = ";
    char number[64];
    switch (e->value.type) {
      case DICT_INT:
        std::snprintf(number, sizeof number, "%d\n", e->value.v.i);
        out += number;
        break;
      case DICT_DOUBLE:
        // This format always writes a decimal point, so 3.0 becomes 3.000000 and ParseValue reads
        // it back as a double, not an integer. Six decimals are kept: 0.1234567 is printed as
        // 0.123457.
        std::snprintf(number, sizeof number, "%lf\n", e->value.v.d);
        out += number;
        break;
      case DICT_STRING:
        out += "\"";
        out += e->value.v.s;
        out += "\"\n";
        break;
      case DICT_DICT:
        PrintInto(out, e->value.v.dict, level + 1);
        break;
      default:
        out += "\n";
        break;
    }
  }
  Indent(out, level);
  out += "}\n";
}

bool IsSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
const char* SkipSpace(const char* p) {
  while (*p && IsSpace(*p)) ++p;
  return p;
}

int ParseValue(const char* text, DICT_value* value, const char** end, int depth);

int ParseDict(const char* p, DICT_value* value, const char** end, int depth) {
  // The outermost dictionary has depth 0, so depths 0 to 63 are accepted and a 65th level fails.
  // This bounds the recursion between ParseDict and ParseValue.
  if (depth >= kDICT_MaxDepth) return 0;
  DICT* dict = DICT_new();
  // A failed allocation (the kernel heap's raise or the standard library's) leaves nothing
  // behind: the entries read so far go with the dictionary.
  try {
    for (;;) {
      p = SkipSpace(p);
      if (*p == '}') {
        *end = p + 1;
        value->type = DICT_DICT;
        value->v.dict = dict;
        return 1;
      }
      if (*p != '[') break;
      const char* key = ++p;
      while (*p && *p != ']' && p - key <= kDICT_MaxToken) ++p;
      if (*p != ']') break;
      const std::string name(key, p);
      p = SkipSpace(p + 1);
      if (*p != '=') break;
      p = SkipSpace(p + 1);
      // Left uninitialised on purpose of the contract: ParseValue fills it whenever it answers 1,
      // and on 0 the loop is left before anything reads it.
      DICT_value inner;
      if (!ParseValue(p, &inner, &p, depth + 1)) break;
      struct Held {  // the value until the dictionary has its copy
        DICT_value* v;
        ~Held() {
          // DICT_set copies a string, so the parsed one must be freed here, on an exception too. A
          // nested dictionary is taken over by the entry and must not be freed.
          if (v->type == DICT_STRING) KRN_free(v->v.s);
        }
      } held{&inner};
      // A key that occurs twice in the text keeps its first position but takes the later value.
      DICT_set(dict, name.c_str(), &inner);
    }
  } catch (...) {
    DICT_delete(&dict);
    throw;
  }
  // Every syntax error breaks out to this point, so a half-read dictionary is never returned.
  DICT_delete(&dict);
  return 0;
}

// The first character selects the kind of value. The outputs are written only on success, and a
// string or dictionary then belongs to the caller, who releases it with DICT_value_clear.
int ParseValue(const char* text, DICT_value* value, const char** end, int depth) {
  const char* p = SkipSpace(text);
  if (!*p) return 0;
  if (std::strncmp(p, "DICT{", 5) == 0) return ParseDict(p + 5, value, end, depth);
  if (*p == '"') {
    // There are no escape sequences: the string runs to the next quote, and may contain line
    // breaks.
    const char* close = std::strchr(p + 1, '"');
    if (!close) return 0;
    const size_t n = static_cast<size_t>(close - p - 1);
    char* s = static_cast<char*>(KRN_alloc(n + 1));
    std::memcpy(s, p + 1, n);
    s[n] = 0;
    value->type = DICT_STRING;
    value->v.s = s;
    *end = close + 1;
    return 1;
  }
  if (*p == '-' || (*p >= '0' && *p <= '9')) {
    // A number extends to the next whitespace, which the printed form supplies as the newline
    // after each value.
    const char* q = p;
    while (*q && !IsSpace(*q)) ++q;
    if (q - p > kDICT_MaxToken) return 0;
    const std::string token(p, q);
    char* stop = nullptr;
    // strtol reports overflow through errno but never resets it, so an old ERANGE would otherwise
    // reject a good number.
    errno = 0;
    if (token.find('.') != std::string::npos) {
      const double d = std::strtod(token.c_str(), &stop);
      // Infinities and NaNs have no text form that parses back.
      if (stop == token.c_str() || !std::isfinite(d)) return 0;
      value->type = DICT_DOUBLE;
      value->v.d = d;
    } else {
      const long l = std::strtol(token.c_str(), &stop, 10);
      // Both range tests are needed: where long has 64 bits, 3000000000 converts without ERANGE
      // and only the INT32 limits refuse it; where it has 32 bits, only ERANGE shows the overflow.
      // A lone minus sign fails because nothing was converted.
      if (stop == token.c_str() || errno == ERANGE || l < INT32_MIN || l > INT32_MAX) return 0;
      value->type = DICT_INT;
      value->v.i = static_cast<std::int32_t>(l);
    }
    *end = q;
    return 1;
  }
  return 0;
}

}  // namespace

DICT* DICT_new() { return SGL_new(); }

// The type ends up as 0, so clearing the same value again frees nothing.
void DICT_value_clear(DICT_value* value) {
  if (value->type == DICT_STRING) KRN_free(value->v.s);
  if (value->type == DICT_DICT) DICT_delete(&value->v.dict);
  value->type = 0;
  std::memset(&value->v, 0, sizeof value->v);
}

void DICT_set(DICT* dict, const char* key, const DICT_value* value) {
  if (DICT_entry* e = Find(dict, key)) {
    // Storing the very dictionary the entry already owns must stop here, as the clear below would
    // free it before it was stored again.
    if (value->type == DICT_DICT && e->value.type == DICT_DICT && value->v.dict == e->value.v.dict) return;
    DICT_value_clear(&e->value);
    Store(&e->value, value);
    return;
  }
  // The entry is completed before it is appended, so a failed allocation leaves the dictionary
  // unchanged. New keys go to the end, which makes printing follow insertion order.
  DICT_entry* e = static_cast<DICT_entry*>(KRN_calloc(sizeof(DICT_entry)));
  try {
    e->key = KRN_strdup(key);
    Store(&e->value, value);
  } catch (...) {
    KRN_free(e->key);
    KRN_free(e);
    throw;
  }
  SGL_append(dict, e);
}

// The pointer leads into the entry and stays owned by the dictionary. Removing the key ends its
// validity, and setting the key again replaces the content behind it.
const DICT_value* DICT_get(DICT* dict, const char* key) {
  DICT_entry* e = Find(dict, key);
  return e ? &e->value : nullptr;
}

void DICT_remove(DICT* dict, const char* key) {
  DICT_entry* e = Find(dict, key);
  if (!e) return;
  SGL_remove(dict, e);
  DICT_free_entry(&e);
}

DICT* DICT_get_sub(DICT* dict, const char* key) {
  DICT_entry* e = Find(dict, key);
  return e && e->value.type == DICT_DICT ? e->value.v.dict : nullptr;
}

// A missing key gets a new nested dictionary first. If the key holds another kind of value,
// nothing is stored and the value stays with the caller.
void DICT_set_in_sub(DICT* dict, const char* key, const char* inner_key, const DICT_value* value) {
  DICT_entry* e = Find(dict, key);
  if (!e) {
    DICT_value sub;
    sub.type = DICT_DICT;
    sub.v.dict = DICT_new();
    DICT_set(dict, key, &sub);
    e = Find(dict, key);
  }
  if (e->value.type == DICT_DICT) DICT_set(e->value.v.dict, inner_key, value);
}

int DICT_value_to_int(const DICT_value* value, int* out) {
  switch (value->type) {
    case DICT_INT:
      *out = value->v.i;
      return 1;
    case DICT_DOUBLE: {
      double d = value->v.d;
      if (std::isnan(d)) d = 0.0;
      // Rounds the magnitude and restores the sign: 2.5 gives floor(3.0) = 3, and -2.5 gives -3.
      // Results beyond the int range are clamped to its limits, and a NaN has already become 0.
      d = d < 0 ? -std::floor(-d + 0.5) : std::floor(d + 0.5);  // half away from zero
      *out = d >= INT_MAX ? INT_MAX : d <= INT_MIN ? INT_MIN : static_cast<int>(d);
      return 1;
    }
    case DICT_STRING: {
      // Reads the leading number only: "12abc" gives 12 and text without digits gives 0, both
      // reported as success.
      const long l = std::strtol(value->v.s, nullptr, 10);
      *out = l > INT_MAX ? INT_MAX : l < INT_MIN ? INT_MIN : static_cast<int>(l);
      return 1;
    }
    default:
      return 0;
  }
}

DICT_entry* DICT_copy_entry(const DICT_entry* entry) {
  DICT_entry* e = static_cast<DICT_entry*>(KRN_calloc(sizeof(DICT_entry)));
  try {
    e->key = KRN_strdup(entry->key);
    if (entry->value.type == DICT_DICT) {
      e->value.type = DICT_DICT;
      // Store would only pass the pointer on, and two entries would then own one dictionary. The
      // recursive copy gives the new entry its own.
      e->value.v.dict = DICT_copy(entry->value.v.dict);
    } else {
      Store(&e->value, &entry->value);
    }
  } catch (...) {
    DICT_free_entry(&e);
    throw;
  }
  return e;
}

void DICT_free_entry(DICT_entry** entry) {
  if (!*entry) return;
  DICT_value_clear(&(*entry)->value);
  KRN_free((*entry)->key);
  KRN_free(*entry, sizeof(DICT_entry));
  *entry = nullptr;
}

DICT* DICT_copy(DICT* dict) { return SGL_copy(dict, &CopyEntryFn); }

void DICT_delete(DICT** dict) { SGL_delete(dict, &FreeEntryFn); }

// The sink is called once with the complete text, which lives only until this function returns; a
// sink that needs it longer must copy it.
void DICT_print(DICT* dict, int level, DICT_sink_fn sink) {
  std::string out;
  KRN_guard_allocation("egenlist", __LINE__, [&] { PrintInto(out, dict, level); });
  sink(out.c_str());
}

// The returned pointer and *text are the same block, to be freed once. An empty dictionary prints
// as 8 characters, so its length is 9.
char* DICT_to_text(DICT* dict, char** text, int* length) {
  std::string out;
  KRN_guard_allocation("egenlist", __LINE__, [&] { PrintInto(out, dict, 0); });
  char* result = static_cast<char*>(KRN_alloc(out.size() + 1));
  std::memcpy(result, out.c_str(), out.size() + 1);
  if (text) *text = result;
  if (length) *length = static_cast<int>(out.size() + 1);
  return result;
}

char* DICT_to_text_any(DICT* dict, char** text, int* length) { return DICT_to_text(dict, text, length); }

int DICT_parse_value(const char* text, DICT_value* value, const char** end) {
  // Parsing advances a local position, so the caller's end pointer is left alone on failure.
  const char* stop = text;
  if (!text || !KRN_guard_allocation("egenlist", __LINE__, [&] { return ParseValue(text, value, &stop, 0); })) return 0;
  if (end) *end = stop;
  return 1;
}

// Text after the closing brace is ignored. A valid value of another kind is released, since a
// parsed string owns memory, and the answer is null.
DICT* DICT_from_text(const char* text) {
  DICT_value value;
  if (!DICT_parse_value(text, &value, nullptr)) return nullptr;
  if (value.type != DICT_DICT) {
    DICT_value_clear(&value);
    return nullptr;
  }
  return value.v.dict;
}
