// Pieces of process text blocks that the field reader of TProc passes over: a whole block
// collected for a second look, the values of one keyword, binary data carried as base64
// fields, and the block of another process carried inside a block under a key prefix.
//
// A block is lines "keyword value@ENDPROCFIELD" ended by a line "@ENDPROC". Binary data of a
// keyword is the decimal byte count in a field "<keyword>size" followed by fields "<keyword>"
// of at most 3000 base64 characters each, in order. An inner block keeps its lines, each
// keyword prefixed, without its end line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace procblock {

// Longest block collected (profile and chart data included).
constexpr size_t kMaxBlock = size_t(16) << 20;

// The lines of one block up to and including its end line; false (after reporting) when the
// stream ends first or the block grows beyond max bytes.
bool Collect(std::istream &in, std::string *block, size_t max = kMaxBlock);
// The values of every field of the keyword, in block order.
std::vector<std::string> Values(const std::string &block, const std::string &key);
// The last value of the keyword; false when the block has none.
bool Value(const std::string &block, const std::string &key, std::string *value);

void PutBytes(std::ostream &out, const std::string &key, const uint8_t *data, size_t size);
// The bytes of the keyword: false when they are missing, longer than max, damaged or not of
// the announced count.
bool GetBytes(const std::string &block, const std::string &key, size_t max, std::vector<uint8_t> *out);

// Writes the fields of an inner block (with or without its end line) under the prefix.
void PutNested(std::ostream &out, const std::string &prefix, const std::string &inner);
// The inner block of the prefix with its end line; empty when the block carries none.
std::string Nested(const std::string &block, const std::string &prefix);

} // namespace procblock
