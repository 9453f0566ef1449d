// The limits of the CGATS.17 reader and model, in one place. Every count read from a chart
// text is checked against the bytes present; these limits bound what one line or one value may
// hold. Each one has a test that hits it.
#pragma once

#include <cstddef>

namespace cgats_limits {

// Tags (header lines) and foreign block texts kept per chart; the lines that place data sets
// and block texts are kept beyond the tag limit.
inline constexpr int kMaxTags = 128;
inline constexpr int kMaxBlocks = 128;
// Characters of a tag line's keyword, value and comment.
inline constexpr size_t kMaxKeyword = 256;
inline constexpr size_t kMaxValue = 4096;
inline constexpr size_t kMaxComment = 512;
// Characters of one field name of a data format.
inline constexpr size_t kMaxFieldName = 4095;
// Characters of one value of a data block.
inline constexpr size_t kMaxDataValue = 127;
// Characters of an error message.
inline constexpr size_t kMaxMessage = 259;
// Bytes of a chart file read whole (a chart of 100,000 patches with 50 fields is some 40 MB).
inline constexpr size_t kMaxFileBytes = size_t(512) << 20;

} // namespace cgats_limits
