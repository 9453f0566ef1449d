/*
 * Keeps a list of colours and a list of name abbreviations in memory, filled from a text file.
 * Each query first calls Ensure, which tries the file named in the environment at most once until
 * the table is cleared. Lookups scan the lists in file order, so the first matching row wins. A
 * load replaces both lists together, and a malformed line leaves them empty rather than half
 * filled.
 */
#include "libgro/gro_spottable.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libgro/grodispatch.h"

namespace {

struct Spot {
  uint16_t code;
  uint16_t number;
  std::string name;
};
struct Abbreviation {
  std::string shortName, full;
};

std::vector<Spot> gSpots;
std::vector<Abbreviation> gAbbreviations;
// Set even when a load fails, so that a missing or malformed file is not opened and reported again
// on every lookup.
bool gTried = false;

void Report(int line, const char* code, const char* message) {
  gro_report("LIBGRO", "grospot", line, 3, code, message);
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Loads the table named by QX_SPOT_TABLE once, when no table was loaded.
void Ensure() {
  if (gTried || !gSpots.empty()) return;
  gTried = true;
  if (const char* path = std::getenv("QX_SPOT_TABLE"); path && *path) gro_spot_table_load(path);
}

const Spot* ByName(const std::string& name) {
  for (const Spot& s : gSpots)
    if (strcasecmp(s.name.c_str(), name.c_str()) == 0) return &s;
  return nullptr;
}

// Output buffers need 24 bytes: up to 23 characters and the terminating zero. Longer text,
// possible for abbreviations, is cut.
void CopyName(char* out, const std::string& name) {
  if (!out) return;
  const size_t n = name.size() < kGRO_SpotNameMax ? name.size() : kGRO_SpotNameMax;
  std::memcpy(out, name.data(), n);
  out[n] = 0;
}

}  // namespace

int gro_spot_table_load(const char* path) {
  gro_spot_table_clear();
  // Clearing has just reset the flag; without setting it again, the next lookup after a failed or
  // empty load would turn to the environment's file.
  gTried = true;
  FILE* f = path ? std::fopen(path, "r") : nullptr;
  if (!f) {
    Report(__LINE__, "IOERR", "Cannot open the spot colour table");
    return -1;
  }
  char buffer[256];
  bool bad = false;
  while (!bad && std::fgets(buffer, sizeof buffer, f)) {
    std::string line(buffer);
    // No newline at the end of the buffer means the line was cut by fgets, unless it is the last
    // line of the file.
    if (!line.empty() && line.back() != '\n' && !std::feof(f)) {
      bad = true;  // a line longer than any row
      break;
    }
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '=') {
      // The separator has to be a space: "=GR Green" has it at index 3 and gives the short name
      // "GR" and the full name "Green".
      const size_t space = line.find(' ');
      if (space == std::string::npos || gAbbreviations.size() >= kGRO_SpotAbbreviationsMax) {
        bad = true;
        break;
      }
      gAbbreviations.push_back({line.substr(1, space - 1), Trim(line.substr(space + 1))});
      continue;
    }
    char* end = nullptr;
    const long code = std::strtol(line.c_str(), &end, 10);
    char* end2 = nullptr;
    const long number = std::strtol(end, &end2, 10);
    const std::string name = Trim(end2);
    // strtol leaves its end pointer at the start when it finds no digits, which is how a missing
    // code or number shows. In "12 34 Blue" the first call stops after 12, the second after 34,
    // and the trimmed rest is the name.
    if (end == line.c_str() || end2 == end || code < 0 || code > 0xFFFF || number < 0 || number > 0xFFFF ||
        name.empty() || name.size() > kGRO_SpotNameMax || gSpots.size() >= kGRO_SpotMax) {
      bad = true;
      break;
    }
    gSpots.push_back({static_cast<uint16_t>(code), static_cast<uint16_t>(number), name});
  }
  std::fclose(f);
  if (bad) {
    gro_spot_table_clear();
    gTried = true;
    Report(__LINE__, "CORRUPT", "Malformed spot colour table");
    return -1;
  }
  return static_cast<int>(gSpots.size());
}

void gro_spot_table_clear() {
  gSpots.clear();
  gAbbreviations.clear();
  gTried = false;
}

int gro_spot_table_size() {
  Ensure();
  return static_cast<int>(gSpots.size());
}

int gro_spot_table_row(int index, int32_t* code, int32_t* number, char* name) {
  Ensure();
  if (index < 0 || static_cast<size_t>(index) >= gSpots.size()) return 0;
  const Spot& s = gSpots[static_cast<size_t>(index)];
  if (code) *code = s.code;
  if (number) *number = s.number;
  CopyName(name, s.name);
  return 1;
}

int gro_spot_abbreviation(int index, char* shortName, char* full) {
  Ensure();
  if (index < 0 || static_cast<size_t>(index) >= gAbbreviations.size()) return 0;
  const Abbreviation& a = gAbbreviations[static_cast<size_t>(index)];
  CopyName(shortName, a.shortName);
  CopyName(full, a.full);
  return 1;
}

int gro_spot_by_code(int32_t code, char* name, int32_t* number) {
  Ensure();
  for (const Spot& s : gSpots) {
    if (s.code != code) continue;
    CopyName(name, s.name);
    if (number) *number = s.number;
    return 1;
  }
  return 0;
}

int32_t gro_spot_by_number(int32_t number, char* name) {
  Ensure();
  for (const Spot& s : gSpots) {
    if (s.number != number) continue;
    CopyName(name, s.name);
    return s.code;
  }
  CopyName(name, "???");
  return -1;
}

int32_t gro_basic_colour_code(const char* name) {
  Ensure();
  if (!name) return -1;
  const std::string wanted = Trim(name);
  // The name as written takes precedence over any abbreviation.
  if (const Spot* s = ByName(wanted)) return s->code;
  const size_t space = wanted.find(' ');
  const std::string head = wanted.substr(0, space);
  for (const Abbreviation& a : gAbbreviations) {
    if (strcasecmp(a.shortName.c_str(), head.c_str()) != 0) continue;
    // Only the first word is replaced: with "=GR Green", "gr 5" is looked up as "Green 5". When
    // the result is no known colour, the loop goes on to further abbreviations with the same short
    // name.
    const std::string full = a.full + (space == std::string::npos ? "" : wanted.substr(space));
    if (const Spot* s = ByName(full)) return s->code;
  }
  return -1;
}
