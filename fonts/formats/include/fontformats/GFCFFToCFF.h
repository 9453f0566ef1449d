// The CFF writer: a CFF font model written as the bytes of a CFF font. Every
// DICT operand that names another structure is written as a placeholder of one
// width (1, 3 or 5 bytes, the smallest the whole output allows) and filled in
// once every structure has its place; each structure is written once.
#pragma once

#include "fontformats/GFCFF.h"

#include "foundation/GInStream.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GFCFFToCFF {
public:
    explicit GFCFFToCFF(GFCFFFontSet* font);
    virtual ~GFCFFToCFF() = default;
    GFCFFToCFF(const GFCFFToCFF&) = delete;
    GFCFFToCFF& operator=(const GFCFFToCFF&) = delete;

    // On success out holds a new stream over the CFF bytes (a stream it held
    // before is deleted); on failure out is unchanged and report says why.
    bool Write(std::unique_ptr<GInStream>& out, GFReport* report);
    // The same into a buffer (emptied first).
    bool Write(GCharBuffer& out, GFReport* report);
    static bool WriteBytes(GFCFFFontSet& font, GCharBuffer& out, GFReport& report)
    {
        return GFCFFToCFF(&font).Write(out, &report);
    }

    // The output's size when every offset operand is w bytes wide.
    int64_t ComputeSize(int32_t w) const;
    // 1 when the output fits 107 bytes, 3 when it fits 32767, else 5; 0 when it
    // exceeds 2147483647 bytes. totalSize is the size for that width.
    int32_t ChooseOffsetSize(int64_t& totalSize) const;

protected:
    bool WriteHeader();
    void WriteOnce(GFCFFObject* object);
    bool ResolveFixups();

    GFCFFFontSet* font_;
    GFReportCFF report_;
    GCharBuffer* buffer_ = nullptr;
    int32_t width_ = 0;
    int64_t totalSize_ = 0;
    GFCFFFixups fixups_;
    std::unordered_map<const GFCFFObject*, int32_t> written_;

private:
    int64_t TreeSize(const GFCFFObject* o, int32_t w, std::unordered_set<const GFCFFObject*>& seen) const;
    void CollectDicts(GFCFFObject* o, std::vector<GFCFFDict*>& dicts, std::unordered_set<const GFCFFObject*>& seen);
    void Reset();
};
