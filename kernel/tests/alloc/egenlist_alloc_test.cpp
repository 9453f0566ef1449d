// The kernel's entries that build their results with the standard library's containers, when
// the C++ heap runs out: the failure leaves them as kernel error 4197 (as the kernel heap's
// own failures do), never as a C++ exception, and nothing built on the way is left behind (the
// program's leak check). The allocator of this program is replaced to fail on demand.
#include <gtest/gtest.h>

#include <string>

#include "../../../imageio/tiff/tests/alloc_probe.h"
#include "containers/egenlist.h"
#include "kernel_test_util.h"

namespace {

DICT_value Text(const char* s) {
  DICT_value v{};
  v.type = DICT_STRING;
  v.v.s = const_cast<char*>(s);
  return v;
}

TEST(DictionaryTextOutOfMemory, WritingRaises4197) {
  const std::string big(4096, 'b');
  DICT* d = DICT_new();
  const DICT_value v = Text(big.c_str());
  DICT_set(d, "k", &v);
  allocprobe::FailAllocationsFrom(1024);  // the text being built, never the kernel heap's
  EXPECT_EQ(RaisedCode([&] { DICT_to_text(d, nullptr, nullptr); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(RaisedCode([&] { DICT_print(d, 0, [](const char*) {}); }), kLWQ_ErrorAllocation);
  EXPECT_TRUE(allocprobe::Failed());
  allocprobe::Disarm();
  // With memory the same call succeeds.
  int length = 0;
  char* text = DICT_to_text(d, nullptr, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, static_cast<int>(std::string(text).size()) + 1);
  KRN_free(text);
  DICT_delete(&d);
}

TEST(DictionaryTextOutOfMemory, ReadingRaises4197AndLeavesNothing) {
  // Keys longer than a short string's own room are built on the C++ heap; the first entries
  // are read (into the kernel heap) before the failing one.
  const std::string key(200, 'k');
  const std::string text = "DICT{ [a] = 1 [b] = \"two\" [" + key + "] = 3 }";
  allocprobe::FailAllocationsFrom(150);
  DICT* got = nullptr;
  EXPECT_EQ(RaisedCode([&] { got = DICT_from_text(text.c_str()); }), kLWQ_ErrorAllocation);
  EXPECT_EQ(got, nullptr);
  DICT_value value{};
  EXPECT_EQ(RaisedCode([&] { DICT_parse_value(text.c_str(), &value, nullptr); }), kLWQ_ErrorAllocation);
  allocprobe::Disarm();
  got = DICT_from_text(text.c_str());
  ASSERT_NE(got, nullptr);
  const DICT_value* three = DICT_get(got, key.c_str());
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->v.i, 3);
  DICT_delete(&got);
}

}  // namespace
