// Link-table resolution settings.
#include "tlinkresolutions.h"

#include "tlibrary.h"

namespace {

// Holds link-table resolutions that start from built-in defaults and are overridden by integers
// from the configuration. Init restores the defaults and clears loaded_, which lets the next Load
// read again.
struct Entry {
    const char *key;
    int32_t value;
};

const Entry kEntries[TLinkResolutions::kCount] = {
    {"fastmon6", 3},     {"accumon6", 7},      {"fastmon4", 3},      {"accumon4", 8},  {"fastmon3", 4},
    {"accumon3", 16},    {nullptr, 3},         {nullptr, 8},         {nullptr, 4},     {nullptr, 12},
    {"fastpri6", 5},     {"accupri6icc", 9},   {"accupri6vorn", 5},  {nullptr, 13},    {"fastpri4", 4},
    {"accupri4", 8},     {"fastpri3", 5},      {"accupri3", 10},     {nullptr, 8},     {nullptr, 16},
};

const char kTopic[] = "resolutions";

} // namespace

void TLinkResolutions::Init()
{
    for (int i = 0; i < kCount; ++i)
        values_[i] = kEntries[i].value;
    loaded_ = 0;
}

const char *TLinkResolutions::Key(int entry)
{
    // Entries count from 1 here, so 1 gives "fastmon6"; 7 is in range but has no key and also
    // gives null.
    return entry >= 1 && entry <= kCount ? kEntries[entry - 1].key : nullptr;
}

void TLinkResolutions::Load(TConfig *config)
{
    if (loaded_)
        return;
    if (config) {
        for (int i = 0; i < kCount; ++i) {
            if (!kEntries[i].key)
                continue;
            int32_t v = 0;
            if (config->GetInt(kTopic, kEntries[i].key, &v) == 0)
                values_[i] = v;
        }
    }
    // Set even when config is null, so later calls change nothing until Init.
    loaded_ = 1;
}

void TLinkResolutions::Load(const TLibraryRef &library)
{
    if (loaded_)
        return;
    TConfig config(library);
    Load(&config);
}
