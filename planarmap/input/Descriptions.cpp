/*
 * Prints description records as one line of text each and stores the pixels of their icons; a
 * print shows an icon by its size alone, and a missing name or text leaves nothing in the line.
 */
#include "input/Descriptions.h"

#include <ADT/Exception.h>

#include <ostream>

namespace GeoMapper::Input {

bool TIcon::Set(std::int32_t w, std::int32_t h, const std::int32_t* values) {
  // The division tests w * h against INT32_MAX without multiplying: at w = 65536 the largest h
  // that passes is 32767. A zero side is valid and gives an empty icon.
  if (w < 0 || h < 0 || (w != 0 && h > INT32_MAX / w)) ADT::ThrowAccessViolation("planarmap/input/Descriptions.cpp", __LINE__);
  const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const bool grow = pixels.empty() || n > static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (grow) {
    pixels.assign(n, 0);
  }
  width = w;
  height = h;
  for (std::size_t i = 0; i < n && values != nullptr; ++i) pixels[i] = values[i];
  return grow;
}

namespace {
void PrintName(std::ostream& os, const std::optional<std::string>& name) {
  if (name) os << *name << " ";
}
}  // namespace

void TElementDescription::Print(std::ostream& os) const {
  PrintName(os, name);
  os << "(" << "Type: " << type << ", PMode: " << paintMode << ", Alpha: " << (alpha ? 1 : 0) << ", Icon : "
     << icon.width << "x" << icon.height << ")" << '\n';
}

void TGroupDescription::Print(std::ostream& os) const {
  PrintName(os, name);
  os << "(" << "Type: " << type << ", NumAttributes: " << attributeCount << ", NumInks: " << inkCount
     << ", Icon : " << icon.width << "x" << icon.height << ")" << '\n';
}

void TTextHolder::Print(std::ostream& os) const {
  PrintName(os, text);
  os << '\n';
}

}  // namespace GeoMapper::Input
