// A language's node module for the localisation library's tests: its short date text shows
// that the node's function is in force. QX_PF_NODE_NAME names the node (a wrong name must be
// ignored).
#include <cstdio>

#include "qx_locale.h"

namespace {
const char* NodeShortDate(int day, int month, int year) {
  static char text[64];
  std::snprintf(text, sizeof text, "node %d/%d/%d", day, month, year);
  return text;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) const QX_LocalizationNode LocalizationNode = {
    QX_PF_NODE_NAME, 1, nullptr, nullptr, nullptr, NodeShortDate, nullptr, nullptr, nullptr, nullptr, nullptr};
