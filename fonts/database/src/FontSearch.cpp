// Look-ups of fonts by name over the directories a job sees.
#include <vector>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"
#include "fontdb/fontdb_internal.h"

namespace {
// Local, parent, central and system, skipping those that do not exist.
std::vector<FontDirDatabase*> SearchDirectories(const char* jobDir) {
  std::vector<FontDirDatabase*> out;
  FontDatabase* db = fontdb_database();
  if (!db) return out;
  for (int32_t location : {1, 2, 0, 3})
    if (FontDirDatabase* d = db->GetDirectory(location, jobDir, nullptr, false)) out.push_back(d);
  return out;
}
}  // namespace

int32_t fontdb_findFontPS(const char* name, const char* jobDir, int32_t prefer) {
  const std::string ps = name ? name : "";
  fontdb_trace(1, "fontdb_findFontPS(%s,%s,%d)\n", ps.c_str(), jobDir ? jobDir : "", static_cast<int>(prefer));
  FontEntry* found = nullptr;
  FontDatabase* db = fontdb_database();
  if (prefer && db)
    if (FontDirDatabase* central = db->GetDirectory(0, nullptr, nullptr, false))
      found = central->FindByPostScriptName(ps, 0);
  if (!found)
    for (FontDirDatabase* d : SearchDirectories(jobDir))
      if ((found = d->FindByPostScriptName(ps, 1))) break;
  if (!found) {
    fontdb_trace(1, "  ... fontdb_findFontPS returns error\n");
    return internal_setError(FONTDB_ERR_FONT_UNKNOWN, ps);
  }
  FontMapping* m = FontMappingTable::Get(found, 1, "");
  if (!m) return internal_setError(FONTDB_ERR_NO_NUMBER, "");
  const int32_t r = m->baseNumber + 1;
  fontdb_trace(1, "  ... fontdb_findFontPS returns %d\n", static_cast<int>(r));
  return r;
}
