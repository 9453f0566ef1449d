// Ink database and correction printing-technique database as the colour database loads,
// synchronises and unloads them: group-name iteration over the groups found on disk in both
// trees and change detection by the groups' modification times.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// The database owns its ink and technique databases: library is borrowed.
class TDb : public TCMSObj {
public:
    TDb(TLibrary *library, const char *folder);
    ~TDb() override = default;
    // state 0 starts (building the group list on first use) and gives the first name;
    // state 1 continues; null at the end.
    const char *NextGroupName(int32_t state, int32_t *index);
    bool NeedsSync();
    int32_t Synchronize();
    const std::string &Folder() const { return folder_; }

protected:
    struct Group {
        std::string name;
        std::string path;
        int64_t stamp;
    };
    std::vector<Group> ScanGroups() const;

    std::string folder_;
    std::vector<Group> groups_;
    bool listed_ = false;
    size_t next_ = 0;
};

class TIdb : public TDb {
public:
    explicit TIdb(TLibrary *library) : TDb(library, "idb") {}
};

class TCorPitDb : public TDb {
public:
    explicit TCorPitDb(TLibrary *library) : TDb(library, "corpit") {}
};
