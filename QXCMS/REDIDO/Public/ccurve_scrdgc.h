// Screen-dependent curve set (curve kind 4, ".scrdgc"): per dot shape, screen rulings and
// angles, each naming one dot-gain curve for continuous-tone work (CT) and one for line work
// (LW). A context selects the entry whose dot shape, ruling and angle fit best. Read only.
#pragma once

#include "ccurve_curve.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CCurve {

class DGC_TScrDGC : public TStrategyBase {
public:
    enum : int32_t { kNotAllLoaded = -52 };
    struct Entry {
        int32_t count = 0;
        int32_t modulo = 0;
        int32_t ruling = 0;
        int32_t angle = 0;
        std::string dotShape; // lower case
        std::string lwName;   // without folder and extension, or "none"
        std::string ctName;
        CCurve_TResource *lw = nullptr;
        CCurve_TResource *ct = nullptr;
    };
    using ScreenEntry = Entry;

    // From the text of a ".scrdgc" resource file.
    DGC_TScrDGC(const char *bytes, size_t length, CCurve_TLib *lib);
    DGC_TScrDGC(const DGC_TScrDGC &other);
    DGC_TScrDGC &operator=(const DGC_TScrDGC &) = delete;
    ~DGC_TScrDGC() override;

    int32_t IsContextSensitive() override { return 1; }
    const char *GetExtension() override { return ".scrdgc"; }
    int32_t GetKind() override { return kKindScrDGC; }
    void ListFiles(std::vector<std::string> &files) override;
    void GetVersion(int32_t *major, int32_t *minor) override
    {
        *major = 0;
        *minor = 0;
    }
    CCurve_TResource *GetContextResource(const CCurve_TContext *context) override;

    // The file name used for the context: the CT or LW name + ".dgc", "<none>" for "none",
    // "" for another kind or an empty set; 0.
    int32_t GetScreenDgcName(std::string *name, const CCurve_TContext *context);
    const std::vector<Entry> &Entries() const { return entries_; }

private:
    const Entry *Select(const CCurve_TContext *context) const;
    CCurve_TResource *LoadCurve(const std::string &raw, std::string *name);

    CCurve_TLib *lib_ = nullptr;
    std::vector<Entry> entries_;
};

} // namespace CCurve
