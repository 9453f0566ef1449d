// The unified link: converts from a source of many inks by treating every combination of inks
// that occurs in an image separately, each through a variable-resolution table over exactly
// those inks whose grid lies on the inks' own raster steps. Until it is built the link converts
// sample by sample.
#pragma once

#include "tproclink.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VariableResolutionTable;

// Node codes of an ink's table axis from its raster values (1 no ink), largest code first: the
// values' codes when there are at least 11, else the codes completed to 11 by halving the largest
// gaps, or the 11 default codes without raster values.
std::vector<uint8_t> UnifiedNodeCodes(const std::vector<double> &raster_values);

class TProcLinkUnified : public TProcLink {
public:
    TProcLinkUnified(TLibrary *library, const char *product, const char *name, TProc *source, TProc *destination,
                     const TCMS_ProcLinkParams *block);
    ~TProcLinkUnified() override;

    int32_t Build(int32_t, void *, void *) override
    {
        table_off_ = 0;
        return 0;
    }
    int32_t ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                          int32_t count) override;
    int32_t IsUnified() override { return 1; }

    int32_t TableCount() const { return int32_t(tables_.size()); }
    // Ascending node codes of a source ink's axis.
    const std::vector<uint8_t> &NodeCodes(int32_t ink) const { return node_codes_[size_t(ink)]; }

private:
    VariableResolutionTable *TableOf(const std::string &mask);
    std::unique_ptr<VariableResolutionTable> MakeTable(const std::string &mask);

    std::map<std::string, std::unique_ptr<VariableResolutionTable>> tables_; // mask "0101..." per ink
    int32_t outputs_ = 0;
    uint8_t table_off_ = 1;
    uint8_t no_ink_ = 0;
    std::vector<std::vector<uint8_t>> node_codes_;
};
