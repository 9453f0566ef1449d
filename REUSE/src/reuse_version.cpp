/*
 * Keeps one process-wide version triple, which a parsed text can replace, and formats it into a
 * banner. The banner is built on the first request and kept, so a version must be set before that
 * request to appear in it.
 */
#include "reuse/reuse_version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

LWQ_VERSION gVersion = {5, 7, 0};

// One decimal part of at most nine digits.
bool Part(const char*& at, int* out) {
  if (*at < '0' || *at > '9') return false;
  long v = 0;
  int digits = 0;
  while (*at >= '0' && *at <= '9') {
    // Nine digits end at 999999999, which still fits a 32-bit int.
    if (++digits > 9) return false;
    v = v * 10 + (*at++ - '0');
  }
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

bool LWQ_set_version(const char* text) {
  if (!text) return false;
  const char* at = text;
  LWQ_VERSION v = {0, 0, 0};
  if (!Part(at, &v.major)) return false;
  if (*at == '.') {
    ++at;
    if (!Part(at, &v.minor)) return false;
    if (*at == '.') {
      ++at;
      if (!Part(at, &v.patch)) return false;
    }
  }
  if (*at) return false;
  // Assigned after the whole text has parsed: "6.1" gives 6.1.0, while "6.1x" leaves the old
  // triple.
  gVersion = v;
  return true;
}

LWQ_VERSION LWQ_get_version() { return gVersion; }

const char* quor_version_string() {
  static char banner[96];
  static bool built = false;
  if (!built) {
    char number[40];
    std::snprintf(number, sizeof number, "%d.%d.%d", gVersion.major, gVersion.minor, gVersion.patch);
    std::snprintf(banner, sizeof banner, "Vorn %s %s%s NT Oct 23 2015", "QUOR", number, "");
    built = true;
  }
  return banner;
}

const char* quor_build_string() { return "309"; }
