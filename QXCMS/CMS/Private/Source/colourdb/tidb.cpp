// Ink database and correction printing-technique database: groups found on disk.
#include "tidb.h"

#include "cms_files.h"
#include "tlibrary.h"

TDb::TDb(TLibrary *library, const char *folder) : TCMSObj(library), folder_(folder) {}

std::vector<TDb::Group> TDb::ScanGroups() const
{
    std::vector<Group> out;
    if (!library_)
        return out;
    for (const char *tree : {"w", "r"}) {
        char path[1024];
        if (library_->GetPath(path, sizeof path, folder_.c_str(), "", "", tree, false, nullptr) != 0)
            continue;
        for (const std::string &name : cms_folder_entries(path, true)) {
            bool known = false;
            for (const Group &g : out)
                known = known || g.name == name;
            if (!known)
                out.push_back({name, std::string(path) + name, cms_file_stamp(std::string(path) + name)});
        }
    }
    return out;
}

const char *TDb::NextGroupName(int32_t state, int32_t *index)
{
    if (state == 0) {
        if (!listed_) {
            groups_ = ScanGroups();
            listed_ = true;
        }
        next_ = 0;
    }
    if (next_ >= groups_.size())
        return nullptr;
    if (index)
        *index = int32_t(next_);
    return groups_[next_++].name.c_str();
}

bool TDb::NeedsSync()
{
    if (!listed_)
        return false;
    const std::vector<Group> now = ScanGroups();
    bool changed = now.size() != groups_.size();
    for (size_t i = 0; !changed && i < now.size(); ++i)
        changed = now[i].name != groups_[i].name || now[i].stamp != groups_[i].stamp;
    return changed;
}

int32_t TDb::Synchronize()
{
    groups_ = ScanGroups();
    listed_ = true;
    next_ = 0;
    return 0;
}
