// Ink process: a printing process modelled from the inks of the ink database alone. Each ink
// contributes its solid colour on white; a device value v (1 no ink, 0 full ink) lets the
// fraction v of the light pass unchanged and the rest through the ink, and the inks act one
// after the other on the light reflected by the substrate:
//     XYZ = W * prod_i (v_i + (1 - v_i) * S_i / W)      per channel,
// with W the substrate white and S_i the solid ink on white. Ink processes carry the subtype
// "inkproc", the type "print", white encoding 0 and black encoding 200.
#pragma once

#include "tproc.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TInk;

class TProcInk : public TProc {
public:
    // From ink objects (borrowed, not kept: only their book and ink names and colours are
    // taken). An ink given as null, or one whose colour cannot be read, leaves the process with
    // status 1. flag is kept as the pass-through flag; overprint_model is answered as given.
    TProcInk(TLibrary *library, TInk *const *inks, int32_t count, int32_t black_index, const char *name,
             const TIlluminant *illuminant, TWFC *group, int32_t flag, int32_t overprint_model);
    // An ink process with the inks and fields of another process (a description read from a
    // process list or a text block); the ink colours are looked up in the ink database on first
    // use.
    explicit TProcInk(const TProc &other);
    TProcInk(const TProcInk &other) = default;
    ~TProcInk() override;

    int32_t IsInkProcess() const override { return 1; }
    int32_t IsInkModel() const override { return 1; }
    int32_t GetOverprintModel() const override { return overprint_model_; }
    int32_t GetPassThrough() const { return pass_through_; }
    TProc *Clone() const override;
    TProc *MakeVariant(TWFC *group, const char *name) const override;
    // A process of the inks first to first + count - 1 of this one, with black ink black (-1 for
    // none) and the colours this process holds for them, under a correction group and a name:
    // inks the ink database does not hold (a job's own spot inks, process inks of no book) keep
    // their colours. Null for a range outside the inks or before the colours are known.
    std::unique_ptr<TProcInk> MakeInkRange(int32_t first, int32_t count, int32_t black, const char *name,
                                           TWFC *group) const;
    // Looks the ink colours up in the ink database when they are not known yet: 0 or -1.
    int32_t Load() override;
    // The ink colours are looked up again on the next use; the colours known so far stay in
    // use when the inks can no longer be read.
    void Reload() override { refresh_ = true; }
    int32_t WriteFields(std::ostream &out) const override;
    int32_t Read(TIdb *idb, TCorPitDb *corrections, std::istream &in) override;
    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz) override;

private:
    // Ink colours (on white, XYZ) and the substrate white under the library's illuminant and
    // observer, or under the illuminant given at construction.
    int32_t TakeColours(TInk *const *inks, int32_t count);
    const TIlluminant *illuminant_ = nullptr; // borrowed from the illuminant factory
    int32_t overprint_model_ = 0;
    int32_t pass_through_ = 1;
    bool loaded_ = false;
    bool refresh_ = false;
    std::array<double, 3> white_ = {};
    std::vector<std::array<double, 3>> solids_;
    // The inks (book and ink names) the colours were taken for: colours of inks since renamed
    // are not theirs.
    std::vector<std::pair<std::string, std::string>> coloured_;
};
