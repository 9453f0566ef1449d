// A plain text form of operand contours, for test cases and fuzzing:
//
//   # comment                 (anywhere after '#')
//   path 11                   a new operand path with its winding rule (10..13, 100..103)
//   0 0 10 0 10 10 0 10       one contour per line: x y pairs, closed implicitly
//   expect and 25             expectations (read by tests, ignored by the engine): an
//                             operation (and, or, andnot, xor) and its exact area "n" or "n/d"
//
// Every count, length and number is bounded (TContourTextLimits); a bad line raises
// TContourTextError with its line number and nothing of the text is kept.
#pragma once

#include "input/Attributes.h"
#include "input/Stack.h"

#include <ADT/Exception.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GeoMapper::Input {

struct TContourTextLimits {
  std::size_t maxBytes = 16u << 20;
  std::size_t maxLineBytes = 1u << 20;
  std::size_t maxPaths = 1024;
  std::size_t maxPoints = 4u << 20;
};

class TContourTextError : public ADT::TGenericException {
 public:
  TContourTextError(const std::string& message, std::int32_t line)
      : ADT::TGenericException(message.c_str(), ADT::kGenericFailure, "contour text", line) {}
};

struct TTextContour {
  std::vector<ADT::TIntPoint> points;
};
struct TTextPath {
  std::int32_t rule = 11;
  std::vector<TTextContour> contours;
};
struct TTextExpectation {
  std::string operation;
  std::string value;
};
struct TContourText {
  std::vector<TTextPath> paths;
  std::vector<TTextExpectation> expectations;
};

TContourText ParseContourText(std::string_view text, const TContourTextLimits& limits = {});

// Streams a parsed path into an engine path (its winding rule set).
void FeedPath(const TTextPath& source, TPath& path);

}  // namespace GeoMapper::Input
