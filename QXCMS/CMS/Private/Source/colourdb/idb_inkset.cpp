// The table of known ink sets and the classification of inks into them.
#include "idb_inkset.h"

#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tlibrary.h"

#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

namespace {

// More inks than any known set holds are refused before anything is read.
constexpr int32_t kMaxInkSetInks = 64;
constexpr int32_t kSpectrumValues = 36;

// The process inks, the three chromatic ones, and the process inks with one, two or three
// extra colours of the groups red/orange (types 4, 5), green (6) and blue/violet (7, 8). Sets
// that differ only in the member of an extra-colour group share a family (idb_inkset_family).
// Sets 19 to 21 are the common press orders that print orange last.
struct KnownInkSet {
    // Equals the row's index in kKnownInkSets, because known() and idb_get_inkset_record() index
    // their tables by id.
    int32_t id;
    const char *name;
    const char *letters; // one letter per ink, from "cmykrogbv" by ink type
    // Kept apart from the letters because Monotone and Duotone fix a number of inks without saying
    // which, so counting letters would give the wrong size.
    int32_t size;
};

// Row order matters twice: ids serve as indexes, and the searches return the first match. Sets 10
// and 19 hold the same inks, so an ink order that neither row lists resolves to 10, the earlier
// one.
constexpr KnownInkSet kKnownInkSets[] = {
    {0, "CMYK", "cmyk", 4},
    {1, "CMY", "cmy", 3},
    {2, "CMYKRed", "cmykr", 5},
    {3, "CMYKOrange", "cmyko", 5},
    {4, "CMYKGreen", "cmykg", 5},
    {5, "CMYKBlue", "cmykb", 5},
    {6, "CMYKViolet", "cmykv", 5},
    {7, "CMYKRedGreen", "cmykrg", 6},
    {8, "CMYKRedBlue", "cmykrb", 6},
    {9, "CMYKOrangeBlue", "cmykob", 6},
    {10, "CMYKOrangeGreen", "cmykog", 6},
    {11, "CMYKRedViolet", "cmykrv", 6},
    {12, "CMYKOrangeViolet", "cmykov", 6},
    {13, "CMYKGreenBlue", "cmykgb", 6},
    {14, "CMYKGreenViolet", "cmykgv", 6},
    {15, "CMYKRedGreenBlue", "cmykrgb", 7},
    {16, "CMYKOrangeGreenBlue", "cmykogb", 7},
    {17, "CMYKRedGreenViolet", "cmykrgv", 7},
    {18, "CMYKOrangeGreenViolet", "cmykogv", 7},
    {19, "CMYKGreenOrange", "cmykgo", 6},
    {20, "CMYKVioletOrange", "cmykvo", 6},
    {21, "CMYKGreenVioletOrange", "cmykgvo", 7},
    {22, "CMYKRedOrangeGreenBlueViolet", "cmykrogbv", 9},
    {23, "Monotone", "", 1},
    {24, "Duotone", "", 2},
};
// Checks the number of rows only; a row placed out of id order would still compile and make
// known() return the wrong set.
static_assert(std::size(kKnownInkSets) == size_t(kIdbNrOfInkSets));

// A letter's position is its ink type, so "k" is 3 and "o" is 5. kInkTypeNames and kReferenceHues
// are indexed by the same numbers and have to change together with this string.
constexpr char kInkTypeLetters[] = "cmykrogbv";
constexpr const char *kInkTypeNames[] = {"cyan",   "magenta", "yellow", "black", "red",
                                         "orange", "green",   "blue",   "violet"};
static_assert(std::size(kInkTypeNames) == size_t(kIdbNrOfInkTypes));

// Hue angles (CIELAB D50) of typical offset and flexo solids of the chromatic types; black has none.
constexpr double kReferenceHues[] = {235, 350, 95, -1, 35, 60, 160, 285, 310};

// The single range check for ids; the accessors below turn its null result into their own
// "unknown" value.
const KnownInkSet *known(int32_t id) { return id >= 0 && id < kIdbNrOfInkSets ? &kKnownInkSets[id] : nullptr; }

double hue_of(const double *lab)
{
    // atan2 yields -180 to 180 degrees and negative angles are moved up by a full turn: a* = 0, b*
    // = -50 gives -90 and so 270. A tiny negative angle can round to exactly 360.
    double hue = std::atan2(lab[2], lab[1]) * 180.0 / 3.14159265358979323846;
    return hue < 0 ? hue + 360 : hue;
}

std::vector<int32_t> sorted_types(int32_t id)
{
    // Sorting makes sets comparable whatever their print order. The result is empty for an unknown
    // id and for sets that name no inks.
    std::vector<int32_t> t = idb_get_inkset_types(id);
    std::sort(t.begin(), t.end());
    return t;
}

// One ink more in b than in a (as multisets of types).
bool one_more(const std::vector<int32_t> &a, const std::vector<int32_t> &b)
{
    if (b.size() != a.size() + 1)
        return false;
    std::vector<int32_t> rest;
    // Both lists must be sorted for set_difference. As b is one longer than a, a single leftover
    // proves that a is wholly contained in b: cmyk against cmykr leaves {4}, while cmykr against
    // cmykog leaves {5, 6} and is refused.
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(rest));
    return rest.size() == 1;
}

// Two sets are neighbours when they hold the same inks in any order, share a family, or differ by
// one added or removed ink. Sets without listed inks have no neighbours, otherwise Monotone and
// Duotone would match each other through their equal, empty lists.
bool neighbours(int32_t a, int32_t b)
{
    const std::vector<int32_t> ta = sorted_types(a), tb = sorted_types(b);
    if (ta.empty() || tb.empty())
        return false;
    return ta == tb || idb_inkset_family(a) == idb_inkset_family(b) || one_more(ta, tb) || one_more(tb, ta);
}

} // namespace

const char *idb_get_inkset_name(int32_t id)
{
    const KnownInkSet *s = known(id);
    return s ? s->name : nullptr;
}

// Full names are tried over the whole table before ink letters, without regard to case. The check
// for an empty name before the second pass keeps it from matching a set that has no letters. Null
// and unknown names give -1.
int32_t idb_get_inkset_id_of_name(const char *name)
{
    if (!name)
        return -1;
    for (const KnownInkSet &s : kKnownInkSets)
        if (reuse_strcmp_nocase(name, s.name) == 0)
            return s.id;
    // Stored strategies and charts may name a set by its ink letters ("CMYKOGV").
    if (*name)
        for (const KnownInkSet &s : kKnownInkSets)
            if (reuse_strcmp_nocase(name, s.letters) == 0)
                return s.id;
    return -1;
}

int32_t idb_get_inkset_size(int32_t id)
{
    const KnownInkSet *s = known(id);
    return s ? s->size : -1;
}

std::vector<int32_t> idb_get_inkset_types(int32_t id)
{
    std::vector<int32_t> types;
    // The pointer difference within kInkTypeLetters is the type, so a letter used in the table
    // must also occur there. "cmykog" becomes 0, 1, 2, 3, 5, 6, in print order.
    if (const KnownInkSet *s = known(id))
        for (const char *l = s->letters; *l; ++l)
            types.push_back(int32_t(std::strchr(kInkTypeLetters, *l) - kInkTypeLetters));
    return types;
}

std::string idb_get_inkset_letters(int32_t id)
{
    const KnownInkSet *s = known(id);
    // An unknown id and a set without listed inks both give an empty string; idb_get_inkset_size()
    // tells them apart.
    return s ? s->letters : "";
}

// Pairs of book and ink name, in print order. The extra colours are also given the book "process",
// which is the group name ClassifyInks looks for when it types an ink by name.
std::vector<std::pair<std::string, std::string>> idb_get_inkset_inks(int32_t id)
{
    std::vector<std::pair<std::string, std::string>> inks;
    for (int32_t t : idb_get_inkset_types(id))
        inks.emplace_back("process", kInkTypeNames[t]);
    return inks;
}

const char *idb_ink_type_name(int32_t type)
{
    return type >= 0 && type < kIdbNrOfInkTypes ? kInkTypeNames[type] : nullptr;
}

int32_t idb_ink_type_of_name(const char *name)
{
    if (!name)
        return -1;
    for (int32_t t = 0; t < kIdbNrOfInkTypes; ++t)
        if (reuse_strcmp_nocase(name, kInkTypeNames[t]) == 0)
            return t;
    return -1;
}

// Compares in print order, so 0, 1, 2, 3, 6, 5 is set 19 and 0, 1, 2, 3, 5, 6 is set 10. An empty
// list is refused first because it would equal the list of a set that names no inks.
int32_t idb_inkset_of_types(const std::vector<int32_t> &types)
{
    if (types.empty())
        return -1;
    for (const KnownInkSet &s : kKnownInkSets)
        if (idb_get_inkset_types(s.id) == types)
            return s.id;
    return -1;
}

// The exact order has to be tried first: comparing sorted lists alone would never return sets 19
// to 21, since earlier rows hold the same inks.
int32_t idb_classify_ink_types(const std::vector<int32_t> &types)
{
    const int32_t exact = idb_inkset_of_types(types);
    if (exact >= 0)
        return exact;
    // Inks given in another order: the first set of the same inks.
    std::vector<int32_t> sorted = types;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t id = 0; id < kIdbNrOfInkSets; ++id) {
        const std::vector<int32_t> t = sorted_types(id);
        if (!t.empty() && t == sorted)
            return id;
    }
    return -1;
}

// Types an ink by its colour: dark, nearly neutral colours are black and the rest go by hue. The
// two hue rules can disagree. Hue 46 falls in the orange band, but with check_hue it becomes red,
// being 11 degrees from 35 and 14 from 60. Null or non-finite input gives -1.
int32_t idb_ink_type_of_lab(const double *lab, bool check_hue)
{
    if (!lab || !std::isfinite(lab[0]) || !std::isfinite(lab[1]) || !std::isfinite(lab[2]))
        return -1;
    const double chroma = std::hypot(lab[1], lab[2]);
    // Both limits must hold; a light neutral colour goes on to the hue test and gets a chromatic
    // type.
    if (chroma < 20 && lab[0] < 45)
        return 3;
    const double hue = hue_of(lab);
    // Hue bands around the solids of offset and flexo inks (CIELAB D50).
    struct Band {
        double to;
        int32_t type;
    };
    // Upper bounds are exclusive, so hue 15 is already red. Magenta appears twice because its
    // range crosses zero, and the end at 360.001 still takes in a hue that was rounded to 360.
    static constexpr Band kBands[] = {{15, 1},  {45, 4},  {75, 5},  {120, 2},    {195, 6},
                                      {260, 0}, {295, 7}, {330, 8}, {360.001, 1}};
    int32_t type = 1;
    for (const Band &b : kBands)
        if (hue < b.to) {
            type = b.type;
            break;
        }
    if (check_hue) {
        // The chromatic type whose reference hue lies nearest.
        double nearest = 361;
        for (int32_t t = 0; t < kIdbNrOfInkTypes; ++t) {
            // Black's -1 marks a missing hue and must not take part in the distance test.
            if (kReferenceHues[t] < 0)
                continue;
            double d = std::fabs(hue - kReferenceHues[t]);
            // Takes the shorter way round the circle: hue 5 is 345 away from 350 by subtraction
            // but really 15, which makes it magenta and not red.
            d = std::min(d, 360 - d);
            // The strict comparison leaves a tie with the lower type number.
            if (d < nearest) {
                nearest = d;
                type = t;
            }
        }
    }
    return type;
}

// Fills order with ink indexes by rising hue and returns the index of the ink with the least
// chroma, which is its input index and not its place in order. The optional hues stay in input
// order. A neutral ink is sorted along with the others, so the caller uses the returned index to
// treat it separately.
int32_t idb_sort_inks_by_hue(int32_t count, const double (*lab)[3], int32_t *order, double *hues)
{
    if (count < 1 || count > kMaxInkSetInks || !lab || !order)
        return -1;
    std::vector<double> h(static_cast<size_t>(count));
    int32_t lowest = 0;
    double lowest_chroma = 0;
    for (int32_t i = 0; i < count; ++i) {
        h[size_t(i)] = hue_of(lab[i]);
        const double chroma = std::hypot(lab[i][1], lab[i][2]);
        if (i == 0 || chroma < lowest_chroma) {
            lowest = i;
            lowest_chroma = chroma;
        }
        order[i] = i;
        if (hues)
            hues[i] = h[size_t(i)];
    }
    // A stable sort keeps inks of equal hue in their input order.
    std::stable_sort(order, order + count, [&](int32_t a, int32_t b) { return h[size_t(a)] < h[size_t(b)]; });
    return lowest;
}

// Breadth-first search over neighbours(), where depth is the number of steps allowed; depth 1
// gives the direct neighbours. The result is in ascending id order and leaves out the starting
// set. It is empty for an unknown id or a depth below 1.
std::vector<int32_t> idb_related_inkset_ids(int32_t id, int32_t depth)
{
    if (!known(id) || depth < 1)
        return {};
    // The start counts as reached from the outset, so the search cannot come back to it; it is
    // taken out again at the end.
    std::set<int32_t> reached{id};
    std::vector<int32_t> frontier{id};
    for (int32_t step = 0; step < depth && !frontier.empty(); ++step) {
        std::vector<int32_t> next;
        for (int32_t from : frontier)
            for (int32_t to = 0; to < kIdbNrOfInkSets; ++to)
                if (!reached.count(to) && neighbours(from, to)) {
                    reached.insert(to);
                    next.push_back(to);
                }
        // The next step expands just the sets found in this one, which makes the step number equal
        // to the distance. An empty frontier ends the search early, however large depth is.
        frontier = std::move(next);
    }
    reached.erase(id);
    return {reached.begin(), reached.end()};
}

// The family's number is the lowest id among its members: 7, 10 and 19 (red or orange with green,
// in either order) all give 7. Other ids, unknown ones included, come back unchanged, so callers
// must check the id themselves.
int32_t idb_inkset_family(int32_t id)
{
    switch (id) {
    case 2:
    case 3:
        return 2;
    case 5:
    case 6:
        return 5;
    case 7:
    case 10:
    case 19:
        return 7;
    case 8:
    case 9:
    case 11:
    case 12:
    case 20:
        return 8;
    case 13:
    case 14:
        return 13;
    case 15:
    case 16:
    case 17:
    case 18:
    case 21:
        return 15;
    default:
        return id;
    }
}

const IdbInkSetRecord *idb_get_inkset_record(int32_t id)
{
    // Built once, on the first call, and constant afterwards, so returned pointers stay valid
    // until the program ends and belong to the table, not the caller.
    static const std::vector<IdbInkSetRecord> records = [] {
        std::vector<IdbInkSetRecord> all;
        for (const KnownInkSet &s : kKnownInkSets) {
            IdbInkSetRecord r;
            r.id = s.id;
            r.name = s.name;
            r.size = s.size;
            r.family = idb_inkset_family(s.id);
            r.types = idb_get_inkset_types(s.id);
            r.inks = idb_get_inkset_inks(s.id);
            for (size_t i = 0; i < r.types.size(); ++i)
                r.text += std::string(i ? ", " : "") + kInkTypeNames[r.types[i]];
            if (r.types.empty())
                r.text = s.size == 1 ? "any one ink" : "any two inks";
            // The variants include the set itself, while the related ids leave it out.
            for (const KnownInkSet &o : kKnownInkSets)
                if (idb_inkset_family(o.id) == r.family)
                    r.variants.push_back(o.id);
            r.related = idb_related_inkset_ids(s.id, 1);
            // Becomes the positions of the inks in type order. Set 19 has types 0, 1, 2, 3, 6, 5,
            // so its order is 0, 1, 2, 3, 5, 4.
            for (size_t i = 0; i < r.types.size(); ++i)
                r.order.push_back(int32_t(i));
            std::stable_sort(r.order.begin(), r.order.end(),
                             [&](int32_t a, int32_t b) { return r.types[size_t(a)] < r.types[size_t(b)]; });
            all.push_back(std::move(r));
        }
        return all;
    }();
    return known(id) ? &records[size_t(id)] : nullptr;
}

// ---------------------------------------------------------------- inks of the database

namespace {

// The fixed ids of small ink counts; -2 for a count the inks themselves decide.
int32_t inkset_of_count(int32_t count)
{
    // Any four inks count as CMYK and any three as CMY, whatever they are, and no inks at all also
    // give CMYK. The "undecided" value is -2 because callers use -1 for failure.
    switch (count) {
    case 0:
    case 4:
        return 0;
    case 3:
        return 1;
    case 1:
        return 23;
    case 2:
        return 24;
    default:
        return -2;
    }
}

} // namespace

// Gives one type per ink, in the order of the inks, or fails as a whole: an ink that cannot be
// typed empties the list, so a caller never sees a partial result.
int32_t TIdb::ClassifyInks(int32_t count, const TInk *const *inks, int32_t hue, std::vector<int32_t> &types)
{
    types.clear();
    if (count < 1 || count > kMaxInkSetInks || !inks || !library_)
        return -1;
    // D50 is asked for by name because the hue bands and reference hues are D50 values; the
    // library's own illuminant is the fallback.
    const TIlluminant *ill = library_->GetIlluminantFactory()
                                 ? library_->GetIlluminantFactory()->GetIlluminant("CIE Illuminant D50")
                                 : nullptr;
    if (!ill)
        ill = library_->GetIlluminant();
    if (!ill)
        return -1;
    const TObserver obs = library_->GetObserver() ? *library_->GetObserver() : TObserver(0);
    double white[3];
    TColorimetry colorimetry(ill, obs, kSpectrumValues);
    if (colorimetry.Status() != 0 || colorimetry.GetWhitePoint(white) != 0)
        return -1;
    const TLabSpace space(white);
    for (int32_t i = 0; i < count; ++i) {
        const TInk *ink = inks[i];
        if (!ink || ink->IsEmpty()) {
            types.clear();
            return -1;
        }
        int32_t type = -1;
        // A process ink is typed by name first, which spares the colour calculation. A name that
        // is no known type leaves -1 and the ink is then judged by its colour like one from
        // another book.
        if (ink->GetGroupName() && reuse_strcmp_nocase(ink->GetGroupName(), "process") == 0) {
            char plain[64] = "";
            idb_book_ink_name("process", ink->GetName(), plain, int32_t(sizeof plain));
            type = idb_ink_type_of_name(plain);
        }
        if (type < 0) {
            double xyz[3], lab[3];
            // If either conversion fails the type stays -1, which makes the whole classification
            // fail below.
            if (ink->GetXYZ(ill, &obs, xyz) == 0 && space.XYZToLab(xyz, lab) == 0)
                type = idb_ink_type_of_lab(lab, hue != 0);
        }
        if (type < 0) {
            types.clear();
            return -1;
        }
        types.push_back(type);
    }
    return 0;
}

int32_t TIdb::ClassifyInkSet(int32_t count, const TInk *const *inks, int32_t hue)
{
    if (count < 0 || count > kMaxInkSetInks)
        return -1;
    // Up to four inks the count alone decides and the ink array is not touched, so it may even be
    // null there.
    if (const int32_t fixed = inkset_of_count(count); fixed != -2)
        return fixed;
    std::vector<int32_t> types;
    if (ClassifyInks(count, inks, hue, types) != 0)
        return -1;
    return idb_classify_ink_types(types);
}

int32_t TIdb::GetInkSetId(int32_t count, const char *const *books, const char *const *inks, int32_t hue)
{
    if (count < 0 || count > kMaxInkSetInks)
        return -1;
    // Answered before the names are looked at, so for up to four inks neither array is needed and
    // unknown ink names go unnoticed.
    if (const int32_t fixed = inkset_of_count(count); fixed != -2)
        return fixed;
    if (!books || !inks)
        return -1;
    // Holds the looked-up inks until the classification is done; list merely borrows the pointers.
    // An early return frees those already fetched.
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<const TInk *> list;
    for (int32_t i = 0; i < count; ++i) {
        owned.emplace_back(GetInk(books[i], inks[i]));
        if (!owned.back())
            return -1;
        list.push_back(owned.back().get());
    }
    return ClassifyInkSet(count, list.data(), hue);
}

void TIdb::GetRelatedInkSetIds(std::set<int32_t> *out, int32_t id, int32_t depth)
{
    if (!out)
        return;
    // Old contents go even when the id is unknown, so the result never mixes two queries.
    out->clear();
    for (int32_t r : idb_related_inkset_ids(id, depth))
        out->insert(r);
}

// ---------------------------------------------------------------- ink maps of a set

namespace {

// The types of a set usable for ink maps: at least four inks, the four process inks first.
std::vector<int32_t> mappable_types(int32_t id)
{
    std::vector<int32_t> t = idb_get_inkset_types(id);
    // The map builders take positions 0 to 3 for cyan, magenta, yellow and black without checking
    // again, so sets such as CMY or Duotone are turned away here.
    if (t.size() < 4 || t[0] != 0 || t[1] != 1 || t[2] != 2 || t[3] != 3)
        return {};
    return t;
}

// The process ink whose place an extra ink type takes; -1 for a process ink.
int32_t replaced_input(int32_t type)
{
    // An extra ink takes the place of the process ink roughly opposite in hue: red and orange
    // replace cyan, green replaces magenta, blue and violet replace yellow.
    switch (type) {
    case 4:
    case 5:
        return 0;
    case 6:
        return 1;
    case 7:
    case 8:
        return 2;
    default:
        return -1;
    }
}

} // namespace

// A map has one entry per ink of the set, holding the input channel that feeds it or
// kIdbInkAbsent. The first map is plain CMYK, followed by one per extra ink. Set 10 (cmykog), with
// A for absent, gives {0,1,2,3,A,A}, {A,1,2,3,0,A} and {0,A,2,3,A,1}.
std::vector<std::vector<int32_t>> InkSetReplacementMaps(int32_t id, int32_t)
{
    const std::vector<int32_t> t = mappable_types(id);
    std::vector<std::vector<int32_t>> maps;
    if (t.empty())
        return maps;
    std::vector<int32_t> process(t.size(), kIdbInkAbsent);
    for (int32_t i = 0; i < 4; ++i)
        process[size_t(i)] = i;
    maps.push_back(process);
    for (size_t j = 4; j < t.size(); ++j) {
        const int32_t r = replaced_input(t[j]);
        if (r < 0)
            continue;
        std::vector<int32_t> m = process;
        m[size_t(r)] = kIdbInkAbsent;
        m[j] = r;
        maps.push_back(std::move(m));
    }
    return maps;
}

// Builds maps that use three inks adjacent in hue, plus black. The first half has four inputs; the
// second half keeps the middle ink solid and has three. For CMYK the hue ring is yellow, cyan,
// magenta, which gives {2,0,1,3} and {1,0,solid,2}. A seven-ink set has six chromatic inks and so
// twelve maps.
std::vector<std::vector<int32_t>> InkSetSectorMaps(int32_t id, int32_t)
{
    const std::vector<int32_t> t = mappable_types(id);
    std::vector<std::vector<int32_t>> maps;
    if (t.empty())
        return maps;
    // The chromatic inks around the hue circle (black has no hue).
    std::vector<size_t> ring;
    for (size_t i = 0; i < t.size(); ++i)
        if (kReferenceHues[t[i]] >= 0)
            ring.push_back(i);
    std::stable_sort(ring.begin(), ring.end(),
                     [&](size_t a, size_t b) { return kReferenceHues[t[a]] < kReferenceHues[t[b]]; });
    const size_t m = ring.size(), black = 3;
    // With three chromatic inks every group of three neighbours is the same set of inks, so one
    // sector is enough.
    const size_t sectors = m == 3 ? 1 : m;
    for (int held = 0; held < 2; ++held)
        for (size_t i = 0; i < sectors; ++i) {
            // Adding m before the modulo keeps the index of the previous ink from going negative
            // at i = 0.
            const size_t prev = ring[(i + m - 1) % m], mid = ring[i], next = ring[(i + 1) % m];
            std::vector<int32_t> map(t.size(), kIdbInkAbsent);
            if (held) {
                map[prev] = 0;
                map[mid] = kIdbInkSolid;
                map[next] = 1;
                map[black] = 2;
            } else {
                map[prev] = 0;
                map[mid] = 1;
                map[next] = 2;
                map[black] = 3;
            }
            maps.push_back(std::move(map));
        }
    return maps;
}
