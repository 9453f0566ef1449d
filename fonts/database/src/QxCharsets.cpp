#include <map>

#include "fontdb/QxCharsets.h"

int32_t lookupCharsetName(int32_t index, const std::string& name)
{
    const char* const* table = qxCharsetTable(index);
    if (!table)
        return -1;
    // Built on first use per set; a name at several codes keeps the lowest.
    static std::map<std::string, int32_t>* maps[kQxCharsetCount] = {};
    if (!maps[index]) {
        auto* m = new std::map<std::string, int32_t>;
        for (int32_t c = 0; c < 256; ++c)
            if (table[c])
                m->emplace(table[c], c);
        maps[index] = m;
    }
    auto it = maps[index]->find(name);
    return it == maps[index]->end() ? -1 : it->second;
}
