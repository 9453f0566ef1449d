/*
 * Reads a line-based text of paths, contours and expected results into plain records, and replays
 * a parsed path into a TPath. Each line is cut at its first '#', then its first token decides what
 * it is: "path" opens a path, "expect" records a result, and anything else must be coordinate
 * pairs for the latest path. The first error throws with its line number, so a caller never
 * receives a partial result.
 */
#include "input/ContourText.h"

#include <charconv>

namespace GeoMapper::Input {

namespace {

bool IsRule(std::int64_t r) { return (r >= 10 && r <= 13) || (r >= 100 && r <= 103); }

// An empty token means the line is used up. Carriage returns count as blanks, so lines ending in
// CR LF parse alike.
std::string_view NextToken(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  std::size_t j = i;
  while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r') ++j;
  std::string_view t = s.substr(i, j - i);
  s.remove_prefix(j);
  return t;
}

std::int64_t Number(std::string_view t, std::int32_t line) {
  std::int64_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The end pointer check rejects trailing characters such as "12x", which from_chars alone would
  // accept as 12; values too large for 64 bits fail through the error code.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) throw TContourTextError("not an integer: " + std::string(t), line);
  return v;
}

}  // namespace

TContourText ParseContourText(std::string_view text, const TContourTextLimits& limits) {
  if (text.size() > limits.maxBytes) throw TContourTextError("text too long", 0);
  TContourText out;
  std::size_t points = 0;
  std::int32_t line = 0;
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    std::string_view l = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The length is checked before the comment is cut off, so comment text counts towards the
    // limit.
    if (l.size() > limits.maxLineBytes) throw TContourTextError("line too long", line);
    if (const std::size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
    std::string_view rest = l;
    const std::string_view first = NextToken(rest);
    if (first.empty()) continue;
    if (first == "path") {
      if (out.paths.size() >= limits.maxPaths) throw TContourTextError("too many paths", line);
      TTextPath p;
      const std::string_view r = NextToken(rest);
      if (!r.empty()) {
        const std::int64_t rule = Number(r, line);
        if (!IsRule(rule)) throw TContourTextError("unknown winding rule", line);
        p.rule = static_cast<std::int32_t>(rule);
      }
      if (!NextToken(rest).empty()) throw TContourTextError("unexpected text after the rule", line);
      out.paths.push_back(std::move(p));
      continue;
    }
    if (first == "expect") {
      TTextExpectation e;
      e.operation = std::string(NextToken(rest));
      e.value = std::string(NextToken(rest));
      if (e.operation.empty() || e.value.empty()) throw TContourTextError("incomplete expectation", line);
      out.expectations.push_back(std::move(e));
      continue;
    }
    if (out.paths.empty()) throw TContourTextError("contour before the first path", line);
    TTextContour c;
    // The first token is itself a coordinate, so reading starts over from the beginning of the
    // line.
    rest = l;
    for (;;) {
      const std::string_view xs = NextToken(rest);
      if (xs.empty()) break;
      const std::string_view ys = NextToken(rest);
      if (ys.empty()) throw TContourTextError("odd number of coordinates", line);
      const std::int64_t x = Number(xs, line), y = Number(ys, line);
      // The range is checked on the 64-bit values, before they are narrowed to 32 bits below.
      if (x < -kCoordinateLimit || x > kCoordinateLimit || y < -kCoordinateLimit || y > kCoordinateLimit) {
        throw TContourTextError("coordinate outside the input range", line);
      }
      // The count runs over the whole text, not per contour or path.
      if (++points > limits.maxPoints) throw TContourTextError("too many points", line);
      c.points.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
    out.paths.back().contours.push_back(std::move(c));
  }
  return out;
}

void FeedPath(const TTextPath& source, TPath& path) {
  path.SetWindingRule(source.rule);
  for (const TTextContour& c : source.contours) {
    if (c.points.empty()) continue;
    path.MoveTo(c.points[0]);
    // Points (0,0), (10,0), (10,10) give one MoveTo and two LineTo calls; no line back to the
    // first point is issued here.
    for (std::size_t i = 1; i < c.points.size(); ++i) path.LineTo(c.points[i]);
  }
}

}  // namespace GeoMapper::Input
