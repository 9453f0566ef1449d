// A small reader of CGATS measurement text for the tests (keyword lines, one data format, one
// data block). It reads the fields the tests ask for by name; values it cannot parse become NaN.
#pragma once

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct TestChart {
  std::vector<std::string> fields;
  std::vector<std::vector<double>> rows;
  int declared_sets = -1;

  int column(const std::string& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == name) return static_cast<int>(i);
    return -1;
  }
  // Values of the named columns for every row (row after row).
  std::vector<double> take(const std::vector<std::string>& names) const {
    std::vector<int> cols;
    for (const auto& n : names) cols.push_back(column(n));
    std::vector<double> out;
    for (const auto& r : rows)
      for (int c : cols) out.push_back(c >= 0 && c < static_cast<int>(r.size()) ? r[c] : NAN);
    return out;
  }
};

inline bool read_test_chart(const std::string& path, TestChart& chart) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  enum { kHead, kFormat, kData } state = kHead;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream ls(line);
    std::string first;
    if (!(ls >> first)) continue;
    if (state == kHead) {
      if (first == "BEGIN_DATA_FORMAT") state = kFormat;
      else if (first == "BEGIN_DATA") state = kData;
      else if (first == "NUMBER_OF_SETS") ls >> chart.declared_sets;
    } else if (state == kFormat) {
      if (first == "END_DATA_FORMAT") {
        state = kHead;
        continue;
      }
      chart.fields.push_back(first);
      std::string f;
      while (ls >> f) chart.fields.push_back(f);
    } else {
      if (first == "END_DATA") break;
      std::vector<double> row;
      std::string tok = first;
      do {
        char* end = nullptr;
        double v = std::strtod(tok.c_str(), &end);
        row.push_back(end && *end == 0 ? v : NAN);
      } while (ls >> tok);
      chart.rows.push_back(row);
    }
  }
  return !chart.fields.empty();
}
