// Description records of an element and of a group (type, paint mode or attribute count, a
// name and an icon), and a text holder, with their text prints.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace GeoMapper::Input {

// An icon of width x height 32-bit pixels; the storage is reused when a smaller icon follows.
struct TIcon {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::int32_t> pixels;
  // Returns whether new storage was needed.
  bool Set(std::int32_t w, std::int32_t h, const std::int32_t* values);
};

class TElementDescription {
 public:
  void Clear() { *this = TElementDescription{}; }
  std::int32_t type = 0;
  std::int32_t paintMode = 0;
  bool alpha = false;
  std::optional<std::string> name;
  TIcon icon;
  void Print(std::ostream& os) const;
};

class TGroupDescription {
 public:
  void Clear() { *this = TGroupDescription{}; }
  std::int32_t type = 0;
  std::int32_t attributeCount = 0;
  std::optional<std::string> name;
  TIcon icon;
  std::int32_t inkCount = 0;
  void Print(std::ostream& os) const;
};

class TTextHolder {
 public:
  std::optional<std::string> text;
  void Print(std::ostream& os) const;
};

}  // namespace GeoMapper::Input
