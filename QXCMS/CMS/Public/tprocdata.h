// Measured-data processes: a printing process whose colours come from its measured chart data
// (TProcFileData). TProcData converts device values through the data's prediction between
// measured patches; TProcMC is the multi-colour process, whose domain is the set of ink
// combinations its chart measured; TProcNAndK the N-and-K process of a chart of N colour inks
// over black levels.
#pragma once

#include "tproc.h"

#include <memory>
#include <vector>

class TProcFileData;

class TProcData : public TProc {
public:
    // The fields of a description and its measured data (taken over). Data that are missing,
    // damaged or of another ink count leave the process with status 1.
    TProcData(const TProc &description, std::unique_ptr<TProcFileData> data);
    TProcData(const TProcData &other);
    ~TProcData() override;

    // The text block carries the measured data as the bytes of their block ("chartdata"), so
    // that another installation can rebuild the process from it.
    int32_t WriteFields(std::ostream &out) const override;
    // Reads such a block; status 1 when it carries no usable data of the process's inks.
    int32_t Read(TIdb *idb, TCorPitDb *corrections, std::istream &in) override;

    int32_t IsDataProcess() const override { return 1; }
    int32_t HoldsMeasuredData() const override { return 1; }
    TProc *Clone() const override;
    int32_t Load() override { return data_ ? 0 : -1; }

    // The measured data (index 0); null for other indices.
    TProcFileData *GetFileData(int32_t index) override;
    int32_t GetNrOfPatches() const override;
    // Device values (one per ink) and XYZ (library's illuminant and observer) of patch i.
    int32_t GetPatch(int32_t index, double *device, double *xyz) const override;
    // Device values and XYZ of patch i (a negative index appends); 0 / -1.
    int32_t SetPatch(int32_t index, const double *device, const double *xyz) override;
    // A new copy (caller releases with TProcFileData::ReleaseProcFileData) of the data of the
    // named inks, all inks without a list; null when an ink is unknown or the copy fails.
    void *CopyMeasuredData(const char *const *inks, int32_t count, int32_t require_present) override;

    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz) override;

protected:
    // A process still without data, of a description's fields (Read gives it its data).
    explicit TProcData(const TProc &description);
    std::unique_ptr<TProcFileData> data_;
};

// One ink combination of the umbrella of a multi-colour process: two inks at the rim of its
// gamut and, for a three-ink part, the primary as the one extra ink (-1 when none).
struct McPrimaryCombination {
    int32_t first = -1, second = -1, extra = -1;
};

class TProcMC : public TProcData {
public:
    TProcMC(const TProc &description, std::unique_ptr<TProcFileData> data);
    // Without data until Read gives it the data its text block carries.
    explicit TProcMC(const TProc &description) : TProcData(description) { subtype_ = "mc"; }
    TProcMC(const TProcMC &other) = default;
    int32_t IsMultiColour() const override { return 1; }
    TProc *Clone() const override;
    // The ink combinations of the chart's series: one key per series (>= 0 used, -1 absent,
    // -2 solid).
    int32_t GetInkOrder(std::vector<std::vector<int32_t>> &orders) override;
    // 1 when the values lie in one measured combination: absent inks at no ink, solid inks
    // full.
    int32_t IsInDomain(const double *values) override;
    // 1 when a series prints exactly cyan, magenta, yellow and black; worked out once.
    int32_t HasCMYKCombination() override;
    // The umbrella's ink combinations of the process (see PrimaryCombinationsOf).
    int32_t MakePrimaryCombinations(std::vector<McPrimaryCombination> &out) { return PrimaryCombinationsOf(this, out); }
    // The ink combinations that form the outside of a process's gamut: an umbrella over white
    // (L 100), the darkest single ink, the primaries, their two- and three-ink overprints (each
    // in CIELAB through the process); one combination per two-ink part (its two primaries) and
    // per three-ink part (the partners of its two overprints, its primary as the extra ink).
    // The count, 0 when the colours cannot be had or the process has fewer than two inks.
    static int32_t PrimaryCombinationsOf(TProc *process, std::vector<McPrimaryCombination> &out);

    // Colour to ink values. A process of more than four inks inverts through the umbrella's
    // ink combinations (the two or three inks of each part with the black, as far as the chart
    // measured them together) and takes the combination that comes closest in CIELAB; only
    // when none reproduces the colour are the measured series searched with all their inks.
    // A colour outside the gamut gets the closest colour of the gamut's edge and a negative
    // *gamut (minus the remaining CIELAB difference). A black the map holds stays as asked; a
    // positive max_coverage limits the total ink (1.0 per full ink). Processes of up to four
    // inks invert as every process does.
    int32_t XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry, TMap *map,
                     const double *xyz, double *values, double *gamut, int32_t flags, int32_t link_mode,
                     int32_t *smooth_black, int32_t b2a, int32_t extended, const char *channels,
                     double max_coverage) override;
    // The ink sets the inversion tries, umbrella combinations first (each sorted, with the
    // black when the process has one), then the measured series; worked out once.
    struct InkSet {
        std::vector<int32_t> free;  // inks the search varies
        std::vector<int32_t> solid; // inks printed at full
        bool umbrella = false;      // from an umbrella part (else a measured series)
    };
    const std::vector<InkSet> &GetInversionInkSets();

private:
    int32_t cmyk_ = -2; // -2: not worked out yet
    bool ink_sets_made_ = false;
    std::vector<InkSet> ink_sets_;
};

class TProcNAndK : public TProcData {
public:
    TProcNAndK(const TProc &description, std::unique_ptr<TProcFileData> data);
    // Without data until Read gives it the data its text block carries.
    explicit TProcNAndK(const TProc &description) : TProcData(description) { subtype_ = "nandk"; }
    // Over four inks of another process (taken over; its other inks stay at none): the
    // four-ink process of an ICC device process of more inks. inks: the source's ink of each
    // of the four.
    TProcNAndK(const TProc &description, std::unique_ptr<TProc> source, const int32_t *inks);
    TProcNAndK(const TProcNAndK &other);
    ~TProcNAndK() override;
    int32_t IsNAndK() const override { return 1; }
    TProc *Clone() const override;
    int32_t Load() override { return source_ ? source_->Load() : TProcData::Load(); }
    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz) override;
    int32_t AbsoluteToRelativeXYZ(const double *absolute, double *relative) override;

private:
    std::unique_ptr<TProc> source_;
    std::vector<int32_t> source_inks_;
};
