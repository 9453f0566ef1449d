// Writers of Photoshop image-resource bytes for the image modules' tests (TIFF, EPS, JPEG and
// the image-file producer): big-endian integers and "8BIM" resource blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdtest {

inline void Be16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void Be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Be16(out, v >> 16);
  Be16(out, v & 0xFFFF);
}

// One image resource: "8BIM", number, its name as an even-padded counted string, size, data
// padded to an even length.
inline void Resource(std::vector<std::uint8_t>& block, std::uint16_t number, const std::string& name,
                     const std::vector<std::uint8_t>& data) {
  block.insert(block.end(), {'8', 'B', 'I', 'M'});
  Be16(block, number);
  block.push_back(static_cast<std::uint8_t>(name.size()));
  block.insert(block.end(), name.begin(), name.end());
  if ((name.size() + 1) % 2) block.push_back(0);
  Be32(block, static_cast<std::uint32_t>(data.size()));
  block.insert(block.end(), data.begin(), data.end());
  if (data.size() % 2) block.push_back(0);
}

}  // namespace psdtest
