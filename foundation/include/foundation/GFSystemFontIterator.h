// The fonts installed in the system, for the font database: first the system's
// fonts folder itself, then every font file that the system's font list names
// outside that folder, each once. On this platform the fonts folder is
// /usr/share/fonts ($QX_SYSTEM_FONTS_FOLDER when set) and the list is
// fontconfig's list of font files.
#pragma once

#include "foundation/GPathName.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class GFFileIterator {
public:
    virtual ~GFFileIterator() = default;
    // The next path; false when there are no more.
    virtual bool Next(GPathName& out) = 0;
    virtual void Reset() = 0;
};

class PFSystemFontIteratorDS : public GFFileIterator {
public:
    PFSystemFontIteratorDS() = default;
    bool Next(GPathName& out) override;
    void Reset() override;

private:
    bool Accept(const std::string& path);

    int32_t state_ = 0;  // 0 not started, 1 reading the font list, 5 finished
    std::string fontsFolder_;
    std::vector<std::string> files_;
    size_t index_ = 0;
    std::unordered_set<std::string> seen_;
};

class GFSystemFontIteratorDS : public GFFileIterator {
public:
    GFSystemFontIteratorDS() : imp_(new PFSystemFontIteratorDS()) {}
    bool Next(GPathName& out) override { return imp_ ? imp_->Next(out) : false; }
    void Reset() override
    {
        if (imp_)
            imp_->Reset();
    }

private:
    std::unique_ptr<PFSystemFontIteratorDS> imp_;
};

// The font files fontconfig knows, as file-system paths (sorted, each once).
std::vector<std::string> GListSystemFontFiles();
