// The colour cleaner: removes from a computed link table the traces of other inks in the clean
// colours of the link (pure inks along their axes, two-ink overprints in their planes), fully
// beyond 30 % of the tone scale and in proportion below it, fading out over the neighbouring
// nodes. Table bytes are ink coverage x 255; the cleaner works on v = 1 - coverage.
#pragma once

#include "tproclinkpar.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct md_tetrab_t;
class TProcLink;
class TProcLinkRep;

// Text forms of clean-colour sets: "%d " per primary, "%d-%d " per secondary.
std::string CleanPrimariesText(const TCleanColorSets &sets);
std::string CleanSecondariesText(const TCleanColorSets &sets);
// Adds the items of a text form; reading stops at the first item that is not a number (pair).
void ParseCleanPrimaries(const char *text, TCleanColorSets &sets);
void ParseCleanSecondaries(const char *text, TCleanColorSets &sets);

// A table the cleaner reads and writes node by node.
class TCleanColorsTable {
public:
    virtual ~TCleanColorsTable() = default;
    // The node's output bytes (null when the index is outside the table).
    virtual const uint8_t *GetNode(const int32_t *index, uint8_t *scratch) = 0;
    // Writes the node's outputs from values v (1 no ink).
    virtual void PutNode(const int32_t *index, const double *values) = 0;
};

// Over an 8-bit tetrahedral table: output k is stored as int((1 - v k) x 255 + 0.5).
class TCleanColorsLUT : public TCleanColorsTable {
public:
    TCleanColorsLUT(md_tetrab_t *table, int32_t outputs) : table_(table), outputs_(outputs) {}
    const uint8_t *GetNode(const int32_t *index, uint8_t *scratch) override;
    void PutNode(const int32_t *index, const double *values) override;

private:
    md_tetrab_t *table_;
    int32_t outputs_;
};

// Over a link representation: nodes read as coverage bytes of its conversion table, in output
// signal order; written through the representation (its gamut value kept).
class TCleanColorsProcLinkRep : public TCleanColorsTable {
public:
    TCleanColorsProcLinkRep(TProcLinkRep *rep, int32_t outputs) : rep_(rep), outputs_(outputs) {}
    const uint8_t *GetNode(const int32_t *index, uint8_t *scratch) override;
    void PutNode(const int32_t *index, const double *values) override;

private:
    TProcLinkRep *rep_;
    int32_t outputs_;
};

class TColorCleaner {
public:
    static constexpr int32_t kMaxGridPoints = 33, kMaxInputs = 8, kMaxOutputs = 8;

    // Over a tetrahedral table; the ink map (map_size entries, null for none) gives the table
    // input each ink feeds (negative: not an input).
    TColorCleaner(md_tetrab_t *table, int32_t inputs, int32_t outputs, int32_t grid_points, const TCleanColorSets &sets,
                  const int32_t *map = nullptr, int32_t map_size = 0);
    // Over a link representation, its table inputs taken as the inks (no ink map).
    TColorCleaner(TProcLinkRep *rep, int32_t inputs, int32_t outputs, int32_t grid_points, const TCleanColorSets &sets);
    virtual ~TColorCleaner() = default;
    // The cleaner run by link representations after their build: cleans with the link's
    // clean-colour sets when they name anything; 0. Registered with the representations when
    // the program starts.
    static int CleanLinkRep(TProcLinkRep *rep, TProcLink *link, int inputs, int outputs, int grid_points);
    // Cleans the table in place; tables beyond the limits (or with clean colours outside the
    // table) are left as they are.
    void Clean();
    // The clean colours: (table input, output channel) pairs, one for a primary, two for a
    // secondary.
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> &Colours() const { return colours_; }

private:
    void MakeColours(const TCleanColorSets &sets, const int32_t *map, int32_t map_size);

    int32_t inputs_, outputs_, grid_;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> colours_;
    std::unique_ptr<TCleanColorsTable> table_;
};
