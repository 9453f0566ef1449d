// The known ink sets of the ink database: 25 sets with fixed ids (stored in process files,
// strategies and charts, so never renumbered), each an ordered list of ink types: 0 cyan,
// 1 magenta, 2 yellow, 3 black, 4 red, 5 orange, 6 green, 7 blue, 8 violet. Sets 23 and 24
// stand for any one or any two inks: they have a size but no types.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr int32_t kIdbNrOfInkSets = 25;
inline constexpr int32_t kIdbNrOfInkTypes = 9;

// The name of a known set ("CMYK", "CMY", "CMYKRed", ..., "CMYKOrangeGreenViolet", ...); null
// outside 0 to 24.
const char *idb_get_inkset_name(int32_t id);
// Id of a set name or of its ink letters ("CMYKOGV"), in any letter case; -1 when unknown.
int32_t idb_get_inkset_id_of_name(const char *name);
// Number of inks of a known set; -1 for an unknown id.
int32_t idb_get_inkset_size(int32_t id);
// The ink-type sequence of a known set; empty for an unknown id and for 23 and 24.
std::vector<int32_t> idb_get_inkset_types(int32_t id);
// One letter per ink from "cmykrogbv" by ink type; empty as for the types.
std::string idb_get_inkset_letters(int32_t id);
// The inks of a known set as (book name, ink name) pairs in the set's order: the inks of the
// book "process" named by type ("cyan" ... "violet"); empty as for the types.
std::vector<std::pair<std::string, std::string>> idb_get_inkset_inks(int32_t id);
// "cyan" ... "violet" for the types 0 to 8; null otherwise.
const char *idb_ink_type_name(int32_t type);
// The type of an ink named by type in the book "process" (any letter case); -1 otherwise.
int32_t idb_ink_type_of_name(const char *name);
// The id of the known set with exactly that type sequence; -1 when none.
int32_t idb_inkset_of_types(const std::vector<int32_t> &types);
// The known set of a type sequence: the set with exactly these types, else the first set of
// the same inks in another order; -1 when none.
int32_t idb_classify_ink_types(const std::vector<int32_t> &types);
// The ink type of a solid's CIELAB (D50) colour by its hue, black for a dark neutral; -1 for
// no colour. Chromatic colours fall into fixed hue bands, or with check_hue to the type whose
// reference hue (of typical offset and flexo solids) lies nearest.
int32_t idb_ink_type_of_lab(const double *lab, bool check_hue = false);
// Orders count CIELAB colours by hue angle (0 to 360 degrees, rising) into order (count
// indices) and their hue angles into hues (optional, in the colours' own order); the index of
// the colour of lowest chroma, -1 for no colours or a missing argument.
int32_t idb_sort_inks_by_hue(int32_t count, const double (*lab)[3], int32_t *order, double *hues);
// The known sets related to one: a set is related to another when one of them has the inks of
// the other plus one ink, or both have the same inks in another order or with another member
// of an extra-colour group (same family). Walks such steps up to depth and returns the ids
// reached, the id itself excluded, in rising order; empty for an unknown id or a depth below 1.
std::vector<int32_t> idb_related_inkset_ids(int32_t id, int32_t depth);

// The table's entry for a known set, kept for the life of the program.
struct IdbInkSetRecord {
    int32_t id = -1;
    const char *name = nullptr; // "CMYKOrangeGreenViolet"
    // The inks spelled out by type, "cyan, magenta, yellow, black, orange"; "any one ink" and
    // "any two inks" for 23 and 24.
    std::string text;
    int32_t size = 0;
    int32_t family = -1; // idb_inkset_family
    std::vector<int32_t> types;
    std::vector<std::pair<std::string, std::string>> inks; // idb_get_inkset_inks
    // The sets of the same family (the set itself included), rising: the sets that differ only
    // in the member of an extra-colour group or in the place of an ink.
    std::vector<int32_t> variants;
    // The sets one step away (idb_related_inkset_ids at depth 1), rising.
    std::vector<int32_t> related;
    // The ink positions of the set in ink-type order (cyan, magenta, yellow, black, red,
    // orange, green, blue, violet): CMYKGO gives 0, 1, 2, 3, 5, 4. Empty for 23 and 24.
    std::vector<int32_t> order;
};
// The entry of a known set; null for an unknown id.
const IdbInkSetRecord *idb_get_inkset_record(int32_t id);

// Ink maps of a known ink set for tables over ink combinations: each map has one entry per
// ink of the set, the table input the ink feeds, kIdbInkAbsent for an ink left out (no ink) or
// kIdbInkSolid for an ink held at full coverage. Both are empty for an unknown set and for sets
// of fewer than four inks. The flag selects a layout variant; only 0 is defined and any other
// value gives the same maps.
inline constexpr int32_t kIdbInkAbsent = -1;
inline constexpr int32_t kIdbInkSolid = -2;
// First the four process inks (inks 0 to 3 feed inputs 0 to 3), then one map per further ink
// in which that ink takes the input of the process ink it replaces (red and orange the cyan,
// green the magenta, blue and violet the yellow) and the replaced ink is left out.
std::vector<std::vector<int32_t>> InkSetReplacementMaps(int32_t id, int32_t flag);
// Sectors of the hue circle: for each chromatic ink (in the order of the reference hues of the
// ink types) the ink with its two neighbours and the black (four inputs: the previous
// neighbour, the ink, the next neighbour, the black); then for each chromatic ink the same
// sector with that ink held solid and the neighbours and black as inputs (the dark overprints
// of the solid). A set with only three chromatic inks gives the first sector once.
std::vector<std::vector<int32_t>> InkSetSectorMaps(int32_t id, int32_t flag);
