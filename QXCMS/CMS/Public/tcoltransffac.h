// Colour-strategy factory as the colour database loads and synchronises it: the strategy
// files of folder "coltrfrm" of both trees and the time stamp file "timestamp.dat".
#pragma once

#include "tobj.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class TColTransf : public TCMSObj {
public:
    // library: the database whose strategy factory owns the strategy (borrowed).
    TColTransf(TLibrary *library, std::string name, std::string path, int64_t stamp)
        : TCMSObj(library), name_(std::move(name)), path_(std::move(path)), stamp_(stamp)
    {
    }
    const std::string &Name() const { return name_; }
    const std::string &Path() const { return path_; }
    int64_t Stamp() const { return stamp_; }
    bool ChangedOnDisk() const;

private:
    std::string name_, path_;
    int64_t stamp_;
};

class TColTransfFac : public TCMSObjFac {
public:
    TColTransfFac() = default;
    // Stores the reference, scans both trees and takes the time stamp; 0, or -1.
    int32_t SetLibraryChecked(TLibrary *library);
    using TCMSObjFac::SetLibrary;
    void SetLibrary(TLibrary *library) override { SetLibraryChecked(library); }
    bool NeedsSync();
    int32_t PrepareSync();
    int32_t Synchronize();
    const std::vector<std::string> &Names(bool writable) const { return writable ? names_w_ : names_r_; }

private:
    std::vector<std::string> Scan(const char *tree) const;
    int64_t Timestamp() const;

    std::vector<std::string> names_w_, names_r_;
    int64_t timestamp_ = 0;
    bool has_timestamp_ = false;
};
