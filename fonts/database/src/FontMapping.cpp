#include "fontdb/FontMapping.h"

#include <vector>

#include "fontdb/FontEntry.h"

namespace {
struct Table {
  int32_t next = FontMappingTable::kFirstBase;
  std::map<int32_t, std::unique_ptr<FontMapping>> byNumber;
};
Table& TheTable() {
  static Table* t = new Table;  // lives to the end of the process, as font numbers do
  return *t;
}

FontMapping* Make(FontEntry* entry, int32_t withMetrics, const std::string& charset, const std::string& cmap) {
  Table& t = TheTable();
  for (auto& [n, m] : t.byNumber)
    if (m->entry == entry && m->withMetrics == withMetrics && m->charsetName == charset && m->cmapName == cmap)
      return m.get();
  if (t.next > 0x7FFFFFFF - 4) return nullptr;  // the number space is used up
  auto m = std::make_unique<FontMapping>();
  m->baseNumber = t.next;
  t.next += 4;
  m->entry = entry;
  entry->AddRef();
  m->withMetrics = withMetrics;
  m->charsetName = charset;
  m->cmapName = cmap;
  FontMapping* raw = m.get();
  t.byNumber.emplace(raw->baseNumber, std::move(m));
  return raw;
}
}  // namespace

FontMapping::~FontMapping() {
  if (entry) entry->Release();
}

FontMapping* FontMappingTable::Get(FontEntry* entry, int32_t withMetrics, const std::string& charset) {
  if (!entry) return nullptr;
  // The metrics flag survives only for Type 1 entries with a metrics file.
  const int32_t metrics = withMetrics && entry->typeCode == kFontTypeType1 && entry->metricsKind != 0 ? 1 : 0;
  return Make(entry, metrics, charset.empty() ? entry->charsetName : charset, "");
}

FontMapping* FontMappingTable::GetByCMap(FontEntry* entry, const std::string& cmapName) {
  if (!entry) return nullptr;
  return Make(entry, 0, entry->charsetName, cmapName);
}

FontMapping* FontMappingTable::Find(int32_t fontnr) {
  if (fontnr <= 0) return nullptr;
  auto& map = TheTable().byNumber;
  auto it = map.find(fontnr & ~3);
  return it == map.end() ? nullptr : it->second.get();
}

void FontMappingTable::Keep(int32_t fontnr) {
  if (FontMapping* m = Find(fontnr)) m->kept = true;
}

void FontMappingTable::Reset() {
  auto& map = TheTable().byNumber;
  for (auto it = map.begin(); it != map.end();) {
    if (it->second->kept)
      ++it;
    else
      it = map.erase(it);
  }
}
