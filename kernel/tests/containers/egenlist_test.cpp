// Element lists, lists of doubles and typed dictionaries.
#include "containers/egenlist.h"

#include <cstring>
#include <string>
#include <vector>

#include "kernel_test_util.h"

namespace {

// Visits each cell once from the first one on, also in a ring, where following the next pointers
// alone would not end.
std::vector<double> Values(ELIST* l) {
  std::vector<double> out;
  ELIST_iterator it;
  ELIST_iter_first(&it, l);
  double v;
  while (ELIST_next_double(&it, &v)) out.push_back(v);
  return out;
}

// Keeps the order given; the caller must release the list with ELIST_delete.
ELIST* Doubles(std::vector<double> values) {
  ELIST* l = ELIST_new_double();
  for (double v : values) ELIST_add_double(l, v);
  return l;
}

TEST(ElementList, DoublesRingsRangesAndAssignment) {
  ELIST* l = Doubles({1.0, 2.0, 3.0});
  // The ring is made before the copy, so the copy has to take over the circular flag as well as
  // the values.
  ELIST_make_circular_double(l);
  ELIST* copy = ELIST_copy_double(l);
  EXPECT_EQ(copy->circular, 1);
  EXPECT_EQ(l->circular, 1);
  EXPECT_EQ(Values(copy), (std::vector<double>{1.0, 2.0, 3.0}));
  // In a ring only the starting point moves: beginning at the cell of 3.0, the walk goes on to 1.0
  // and 2.0.
  ELIST_set_first(copy, copy->last);
  EXPECT_EQ(Values(copy), (std::vector<double>{3.0, 1.0, 2.0}));
  ELIST_delete(&copy);
  ELIST_open_ring_double(l);
  // Both ends of a range belong to it, so one cell given twice counts as 1.
  EXPECT_EQ(ELIST_count_range(l, l->first, l->first), 1);
  // A null end means up to the last cell, here 2.0 and 3.0.
  EXPECT_EQ(ELIST_count_range(l, l->first->next, nullptr), 2);
  ELIST_add_to_all_double(l, 0.5);
  EXPECT_EQ(Values(l), (std::vector<double>{1.5, 2.5, 3.5}));
  // The cell arguments are read from the list at each call, because the insertion before the first
  // cell changes l->first.
  ELIST_insert_after_double(l, l->first, 2.0);
  ELIST_insert_before_double(l, l->first, 0.0);
  EXPECT_EQ(Values(l), (std::vector<double>{0.0, 1.5, 2.0, 2.5, 3.5}));
  ELIST* part = ELIST_copy_range_double(l, l->first->next, l->first->next->next);
  EXPECT_EQ(Values(part), (std::vector<double>{1.5, 2.0}));
  ELIST* source = Doubles({7.0, 8.0});
  // Overwrites the values 0.0 and 1.5 with those of the source; the list keeps its length of five.
  ELIST_assign_range_double(l, l->first, l->first->next, source);
  EXPECT_EQ(Values(l), (std::vector<double>{7.0, 8.0, 2.0, 2.5, 3.5}));
  // ELIST_count_range accepts a null end, but this call with its two source values raises.
  EXPECT_EQ(RaisedCode([&] { ELIST_assign_range_double(l, l->first, nullptr, source); }), kLWQ_ErrorAssertion);
  // Removes everything between the first and last cells, both named ends included: 8.0, 2.0 and
  // 2.5 go.
  ELIST_remove_range(l, l->first->next, l->last->previous);
  EXPECT_EQ(Values(l), (std::vector<double>{7.0, 3.5}));
  // Each of the two cells left counts with its separate double; the list record itself is not
  // included.
  EXPECT_EQ(ELIST_mem_size_double(l), 2 * long(sizeof(ELIST_cell) + sizeof(double)));
  ELIST_make_circular(l);
  // This cell belongs to no list, so it cannot become the start of the ring.
  ELIST_cell loose{nullptr, nullptr};
  EXPECT_EQ(RaisedCode([&] { ELIST_set_first(l, &loose); }), kLWQ_ErrorAssertion);
  // Clearing also opens the ring, and the list record stays usable until it is deleted.
  ELIST_clear_double(l);
  EXPECT_EQ(l->circular, 0);
  EXPECT_EQ(ELIST_count_double(l), 0);
  // Deletion takes the address of the pointer and sets it to null.
  for (ELIST** p : {&l, &part, &source}) ELIST_delete(p);
  EXPECT_EQ(l, nullptr);
}

// The type must match the union member that is filled, since readers choose the member by the
// type.
DICT_value Int(int i) {
  DICT_value v;
  v.type = DICT_INT;
  v.v.i = i;
  return v;
}
DICT_value Real(double d) {
  DICT_value v;
  v.type = DICT_DOUBLE;
  v.v.d = d;
  return v;
}
// The value only points at the caller's text, which must live until the value has been used. The
// cast is there because the field is not const.
DICT_value Str(const char* s) {
  DICT_value v;
  v.type = DICT_STRING;
  v.v.s = const_cast<char*>(s);
  return v;
}
// The tests delete no dictionary they have set as an entry: it goes with the dictionary that holds
// it.
DICT_value Sub(DICT* d) {
  DICT_value v;
  v.type = DICT_DICT;
  v.v.dict = d;
  return v;
}

// The reported length includes the terminating zero, hence size + 1. The text is allocated by the
// call and must be given back with KRN_free.
std::string Text(DICT* d) {
  int length = 0;
  char* text = DICT_to_text(d, nullptr, &length);
  std::string s(text);
  EXPECT_EQ(length, static_cast<int>(s.size()) + 1);
  KRN_free(text);
  return s;
}

TEST(TypedDictionary, SetReplaceAndPrint) {
  DICT* d = DICT_new();
  EXPECT_EQ(Text(d), "DICT{\n}\n");
  const DICT_value one = Int(1);
  DICT_set(d, "a", &one);
  DICT* inner = DICT_new();
  const DICT_value x = Str("x");
  DICT_set(inner, "c", &x);
  const DICT_value sub = Sub(inner);
  DICT_set(d, "b", &sub);
  // Each level of nesting indents by two more blanks, and strings are printed in quotes.
  EXPECT_EQ(Text(d), "DICT{\n  [a] = 1\n  [b] = DICT{\n    [c] = \"x\"\n  }\n}\n");
  const DICT_value s = Str("new");
  DICT_set(d, "b", &s);  // the dictionary under b is deleted
  EXPECT_EQ(d->count, 2u);
  EXPECT_STREQ(DICT_get(d, "b")->v.s, "new");
  // The key exists but holds a string, so asking for a dictionary gives null, as for an absent
  // key.
  EXPECT_EQ(DICT_get_sub(d, "b"), nullptr);
  const DICT_value two = Int(2);
  DICT_set_in_sub(d, "b", "k", &two);  // another type: nothing
  DICT_set_in_sub(d, "n", "k", &two);  // absent: a new dictionary first
  ASSERT_NE(DICT_get_sub(d, "n"), nullptr);
  EXPECT_EQ(DICT_get(DICT_get_sub(d, "n"), "k")->v.i, 2);
  // The copy is deep: it still prints the dictionary under n after d has lost that entry.
  DICT* copy = DICT_copy(d);
  DICT_remove(d, "n");
  DICT_remove(d, "absent");
  EXPECT_EQ(d->count, 2u);
  EXPECT_EQ(Text(copy), "DICT{\n  [a] = 1\n  [b] = \"new\"\n  [n] = DICT{\n    [k] = 2\n  }\n}\n");
  DICT_delete(&copy);
  DICT_delete(&d);
  EXPECT_EQ(d, nullptr);
}

TEST(TypedDictionary, ValueToInt) {
  int out = 0;
  // Doubles round to the nearest integer with halves away from zero, so -2.5 gives -3 and 2.5
  // gives 3. A string gives its leading number, 42 from "42abc".
  const DICT_value cases[] = {Real(-2.5), Real(2.5), Str("42abc"), Int(-9)};
  const int expected[] = {-3, 3, 42, -9};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(DICT_value_to_int(&cases[i], &out), 1);
    EXPECT_EQ(out, expected[i]);
  }
  // A dictionary has no integer value, which is reported by the result 0.
  DICT_value d = Sub(nullptr);
  EXPECT_EQ(DICT_value_to_int(&d, &out), 0);
}

TEST(TypedDictionary, TextRoundTripAndBadText) {
  DICT* d = DICT_new();
  const DICT_value values[] = {Int(1), Real(2.5), Str("x"), Sub(DICT_new())};
  const char* keys[] = {"a", "b", "s", "d"};
  for (int i = 0; i < 4; ++i) DICT_set(d, keys[i], &values[i]);
  const std::string text = Text(d);
  DICT* back = DICT_from_text(text.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Text(back), text);
  // The types are numbered from 1 in the order of the values above: integer, double, string,
  // dictionary.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DICT_get(back, keys[i])->type, i + 1);
  DICT_delete(&back);
  DICT_delete(&d);

  DICT_value v;
  const char* end = nullptr;
  ASSERT_EQ(DICT_parse_value("-7", &v, &end), 1);
  EXPECT_EQ(v.type, DICT_INT);
  EXPECT_EQ(v.v.i, -7);
  // Leading blanks are skipped, and the decimal point makes this a double although its value is
  // whole. Parsing stops at the line feed, which end then points to.
  ASSERT_EQ(DICT_parse_value(" 1.0\n", &v, &end), 1);
  EXPECT_EQ(v.type, DICT_DOUBLE);
  EXPECT_EQ(v.v.d, 1.0);
  EXPECT_EQ(*end, '\n');
  // These cover a bare word, blank input, missing brackets, braces, quotes and equals signs, and
  // an integer too large for 32 bits. The last, "1", is a proper value but no dictionary.
  const char* bad[] = {
      "abc", "", "   ", "DICT{", "DICT{\n[a = 1\n}", "DICT{ [a] 1 }", "\"open", "99999999999", "DICT{ [a] = abc }",
      "1"};
  for (const char* text : bad) EXPECT_EQ(DICT_from_text(text), nullptr) << text;
  // Nesting is bounded.
  std::string deep;
  // Builds one level more than kDICT_MaxDepth with as many closing as opening braces, so the depth
  // is what gets it rejected.
  for (int i = 0; i < kDICT_MaxDepth + 1; ++i) deep += "DICT{ [k] = ";
  deep += "1\n";
  for (int i = 0; i < kDICT_MaxDepth + 1; ++i) deep += "}\n";
  EXPECT_EQ(DICT_from_text(deep.c_str()), nullptr);
  // A string holding a double quote does not survive printing and parsing.
  DICT* q = DICT_new();
  const DICT_value quoted = Str("a\"b");
  DICT_set(q, "q", &quoted);
  const std::string qt = Text(q);
  DICT* qb = DICT_from_text(qt.c_str());
  // Either outcome will do, rejected text or a different string. The null test must come first,
  // because the lookup needs a dictionary.
  EXPECT_TRUE(qb == nullptr || std::strcmp(DICT_get(qb, "q")->v.s, "a\"b") != 0);
  DICT_delete(&qb);
  DICT_delete(&q);
}

// Serialising and parsing by their other names: the text and its length with the terminating
// zero, the same dictionary back, none for a text that is no dictionary.
TEST(TypedDictionary, SerialiseAndParse) {
  DICT* d = DICT_new();
  const DICT_value values[] = {Int(3), Str("name")};
  DICT_set(d, "n", &values[0]);
  DICT_set(d, "s", &values[1]);
  char* text = nullptr;
  int length = 0;
  // The text comes back through the second argument and belongs to the caller, who frees it with
  // KRN_free.
  ASSERT_NE(DICT_serialise(d, &text, &length), nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, static_cast<int>(std::strlen(text)) + 1);
  DICT* back = DICT_parse(text);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Text(back), Text(d));
  EXPECT_EQ(DICT_get(back, "n")->type, 1);
  EXPECT_EQ(DICT_parse("DICT{ [a] = abc }"), nullptr);
  KRN_free(text);
  DICT_delete(&back);
  DICT_delete(&d);
}

TEST(ElementList, FailedAllocationsRaise4197) {
  ELIST* l = ELIST_new_double();
  EXPECT_EQ(RaisedWithHeapBudget(0, [&] { ELIST_add_double(l, 1.0); }), kLWQ_ErrorAllocation);
  // The failed append must leave no cell behind.
  EXPECT_EQ(ELIST_count(l), 0);
  DICT* d = DICT_new();
  const DICT_value s = Str("text");
  // A budget of 2 lets the call begin its work before an allocation fails; the count of 0 shows
  // that no half-made entry stays.
  EXPECT_EQ(RaisedWithHeapBudget(2, [&] { DICT_set(d, "key", &s); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(d->count, 0u);
  DICT_delete(&d);
  ELIST_delete(&l);
}

}  // namespace
