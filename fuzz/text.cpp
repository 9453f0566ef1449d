// Text that arrives from files and settings: UTF-8 / UTF-16 / code-page conversions and the
// file-specification parser of the buffered file layer. Output buffers have exactly the size
// the calls are given, so any overrun is reported; UTF-8 that converts to UTF-16 must convert
// back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "reuse/fdb.h"
#include "reuse/reuse_utf8.h"

namespace {

template <typename T>
std::unique_ptr<T[]> Buffer(size_t n) {
  return std::make_unique<T[]>(n);
}

void Conversions(const std::string& text, int size) {
  const char* t = text.c_str();
  auto wide = Buffer<char16_t>(static_cast<size_t>(size));
  int units = utf8_to_wide(t, wide.get(), size);
  if (units > 0) {
    if (units >= size || wide[static_cast<size_t>(units)] != 0) std::abort();
    int need = utf8_length_of_wide(wide.get()) + 1;
    auto back = Buffer<char>(static_cast<size_t>(need));
    int bytes = wide_to_utf8(wide.get(), back.get(), need);
    if (utf8_text_mode() == UTF8_MODE_UTF8 && bytes > 0 && std::strcmp(back.get(), t) != 0) std::abort();
  }
  utf8_length(t);
  text_is_utf8(t);
  std::string cut = text;
  utf8_truncate_invalid(cut.data());
  auto copy = Buffer<char>(static_cast<size_t>(size));
  utf8_copy_text(copy.get(), t, static_cast<size_t>(size));
  auto out = Buffer<char>(static_cast<size_t>(size));
  text_acp_to_utf8(t, -1, out.get(), size);
  text_acp_to_utf8(t, static_cast<int>(text.size()), out.get(), size);
  utf8_to_acp(t, -1, out.get(), size);
  utf8_to_acp(t, static_cast<int>(text.size()), out.get(), size);
  utf8_to_acp_strict(t, -1, out.get(), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int mode = in.ConsumeIntegralInRange<int>(0, 2);
  const int out_size = in.ConsumeIntegralInRange<int>(1, 300);
  std::string a = in.ConsumeRandomLengthString(8192);
  std::string b = in.ConsumeRandomLengthString(8192);
  std::string keys = in.ConsumeRandomLengthString(256);

  int previous = utf8_mode_swap(mode);
  Conversions(a, out_size);
  utf8_mode_swap(previous);

  // Specifications: the merge writes at most FDB_SPEC_MAX bytes.
  auto out = Buffer<char>(FDB_SPEC_MAX);
  int n = fdb_merge_spec(out.get(), a.c_str(), b.c_str(), keys.c_str());
  if (n < 0 || n >= FDB_SPEC_MAX || std::strlen(out.get()) != static_cast<size_t>(n)) std::abort();
  fdb_merge_spec(out.get(), a.c_str(), b.c_str(), nullptr);
  fdb_merge_spec(out.get(), a.c_str(), nullptr, "CANONICAL");
  fdb_spec_parts(a.c_str());
  fdb_file_spec(out.get(), a.c_str(), b.c_str());
  return 0;
}
