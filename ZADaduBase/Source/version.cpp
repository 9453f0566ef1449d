// The base library's version record and its banner.
#include "ZADaduBase/LWQVersion.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The kernel's own version until the start sets it.
LWQ_TVersion gVersion{5, 7, 0};
char gBanner[96] = "";
bool gBannerMade = false;

// A decimal part of at most six digits; false when none starts at *p.
bool Part(const char*& p, int* out) {
  if (*p < '0' || *p > '9') return false;
  int v = 0, digits = 0;
  while (*p >= '0' && *p <= '9') {
    if (++digits > 6) return false;
    v = v * 10 + (*p++ - '0');
  }
  *out = v;
  return true;
}

}  // namespace

bool LWQ_SetVersion(const char* text) {
  if (!text) return false;
  const char* p = text;
  LWQ_TVersion v{0, 0, 0};
  if (!Part(p, &v.major)) return false;
  if (*p == '.') {
    ++p;
    if (!Part(p, &v.minor)) return false;
    if (*p == '.') {
      ++p;
      if (!Part(p, &v.patch)) return false;
    }
  }
  if (*p) return false;
  gVersion = v;
  gBannerMade = false;
  return true;
}

LWQ_TVersion LWQ_GetVersion() { return gVersion; }

const char* quor_version_string() {
  if (!gBannerMade) {
    char number[40];
    std::snprintf(number, sizeof number, "%d.%d.%d", gVersion.major, gVersion.minor, gVersion.patch);
    std::snprintf(gBanner, sizeof gBanner, "Vorn %s %s%s NT Oct 23 2015", "QUOR", number, "");
    gBannerMade = true;
  }
  return gBanner;
}
