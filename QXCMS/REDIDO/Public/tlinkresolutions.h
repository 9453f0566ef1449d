// Grid resolutions of link tables: twenty built-in defaults, thirteen of which the
// "resolutions" topic of cms.cfg may replace. The process-link factory owns one record and
// loads it once, before it first hands it out.
#pragma once

#include "tobj.h"

#include <cstdint>

class TConfig;

class TLinkResolutions {
public:
    static constexpr int kCount = 20;

    TLinkResolutions() { Init(); }
    // Sets the defaults and clears the loaded flag.
    void Init();
    // Reads the keys once; later calls do nothing. A missing configuration keeps the defaults.
    void Load(TConfig *config);
    void Load(const TLibraryRef &library);
    bool Loaded() const { return loaded_ != 0; }
    // Entry 1..20 as in the table of link kinds; 0 for any other number.
    int32_t Get(int entry) const { return entry >= 1 && entry <= kCount ? values_[entry - 1] : 0; }
    // The configuration key of an entry, or null when the entry has none.
    static const char *Key(int entry);

private:
    int32_t values_[kCount];
    uint8_t loaded_ = 0;
};
