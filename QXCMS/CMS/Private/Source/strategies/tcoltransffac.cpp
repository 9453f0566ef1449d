// Colour-strategy factory: strategy files of both trees and the time stamp file.
#include "tcoltransffac.h"

#include "cms_files.h"
#include "tlibrary.h"

bool TColTransf::ChangedOnDisk() const { return cms_file_stamp(path_) != stamp_; }

std::vector<std::string> TColTransfFac::Scan(const char *tree) const
{
    std::vector<std::string> out;
    if (!library_)
        return out;
    char dir[1024];
    if (library_->GetPath(dir, sizeof dir, "coltrfrm", "", "", tree, false, nullptr) != 0)
        return out;
    for (const std::string &name : cms_folder_entries(dir, false))
        if (name != "timestamp.dat")
            out.push_back(name);
    return out;
}

int64_t TColTransfFac::Timestamp() const
{
    char path[1024];
    if (!library_ || library_->GetPath(path, sizeof path, "coltrfrm", "timestamp", "dat", "w", false, nullptr) != 0)
        return 0;
    return cms_file_stamp(path);
}

int32_t TColTransfFac::SetLibraryChecked(TLibrary *library)
{
    if (!library)
        return -1;
    TCMSObjFac::SetLibrary(library);
    names_w_ = Scan("w");
    names_r_ = Scan("r");
    timestamp_ = Timestamp();
    has_timestamp_ = timestamp_ != 0;
    return 0;
}

bool TColTransfFac::NeedsSync()
{
    if (has_timestamp_)
        return Timestamp() != timestamp_;
    if (list_)
        for (TObjEl *e = list_->At(0); e; e = list_->After(e))
            if (static_cast<TColTransf *>(e->object)->ChangedOnDisk())
                return true;
    return Scan("w") != names_w_ || Scan("r") != names_r_;
}

int32_t TColTransfFac::PrepareSync()
{
    if (!list_)
        return 0;
    for (TObjEl *e = list_->At(0); e; e = list_->After(e))
        if (static_cast<TColTransf *>(e->object)->ChangedOnDisk()) {
            list_->Remove(e);
            delete e;
            if (count_ > 0)
                --count_;
            break;
        }
    return 0;
}

int32_t TColTransfFac::Synchronize()
{
    names_w_ = Scan("w");
    names_r_ = Scan("r");
    timestamp_ = Timestamp();
    has_timestamp_ = timestamp_ != 0;
    return 0;
}
