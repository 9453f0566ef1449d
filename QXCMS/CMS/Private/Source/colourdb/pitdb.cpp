// Printing-technique groups and databases.
#include "pitdb.h"

#include "idb_pit.h"
#include "tidb.h"
#include "tlibrary.h"

#include <reuse/reuse_text.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

// Manages TPit objects for group code that handles them only as TObj, and keeps per-ink correction
// curves for printing on a given background. TPitDbGroup casts each TObj to TPit unchecked, so a
// group must hold nothing else. TBackground models the spectrum of an ink laid over an earlier
// layer. A TWFC combines one background with the pits stored for single inks and falls back to an
// identity curve. TCorPitDb owns the named temporary TWFC objects and counts their uses: creation,
// GetTemp and ReleaseTemp must balance.
TPitDbGroup::~TPitDbGroup()
{
    dying_ = 1;
    // Counting down keeps the lower indexes valid even if deleting an object shortens the list.
    for (int32_t i = count_ - 1; i >= 0; --i)
        delete static_cast<TPit *>(ObjectAt(i));
}

TObj *TPitDbGroup::NewReference(TObj *object)
{
    return object ? new (std::nothrow) TPit(*static_cast<TPit *>(object)) : nullptr;
}

int32_t TPitDbGroup::AssignObject(TObj *target, TObj *source)
{
    if (!target || !source)
        return -1;
    // Overwrites the target in place, so pointers to it stay valid.
    static_cast<TPit *>(target)->AssignFrom(*static_cast<TPit *>(source));
    return 0;
}

TObj *TPitDbGroup::CopyObject(TObj *object) { return NewReference(object); }

int32_t TPitDbGroup::SameKind(TObj *a, TObj *b)
{
    // Two pits match when both are TRealPit or neither is; a null on either side gives 0.
    return a && b && (dynamic_cast<TRealPit *>(a) != nullptr) == (dynamic_cast<TRealPit *>(b) != nullptr);
}

void TPitDbGroup::DeleteObject(TObj *object) { delete static_cast<TPit *>(object); }

const char *TPitDbGroup::GetObjectName(TObj *object)
{
    return object ? static_cast<TPit *>(object)->GetName() : nullptr;
}

const char *TPitDbGroup::GetObjectGroupName(TObj *) { return GetName(); }

int32_t TPitDbGroup::SetObjectName(TObj *object, const char *name)
{
    return object ? static_cast<TPit *>(object)->SetName(name) : -1;
}

// Accepts the call without effect, because the group name comes from the group and not from the
// object.
int32_t TPitDbGroup::SetObjectGroupName(TObj *, const char *) { return 0; }

// The caller's buffer needs room for four bytes, the terminator included.
void TPitDbGroup::GetFolder(char *out) { std::strcpy(out, "pit"); }

int32_t TPitDbGroup::GetPath(char *out, int32_t size, const char *file, const char *extension, const char *tree)
{
    // A missing library and any nonzero library result both become -1.
    return library_ && library_->GetPath(out, size, "pit", file, extension, tree, false, nullptr) == 0 ? 0 : -1;
}

int32_t TPitDbGroup::SearchFile(char *out, int32_t size, const char *file, const char *extension)
{
    return library_ && library_->SearchFile(out, size, "pit", file, extension, false, nullptr, false) == 0 ? 0 : -1;
}

TDbGroup *TPitDb::NewEmptyGroup() { return new (std::nothrow) TPitDbGroup(this); }

// ---- backgrounds and correction groups ------------------------------------------------

TBackground::TBackground(const TInk &ink) { ink.GetColourOnWhite(&colour_); }

TBackground::TBackground(const TBackground &under, const TInk &ink)
{
    TInkColor top;
    // Filtering works wavelength by wavelength, so both colours must be spectra of equal length;
    // otherwise colour_ stays as default-constructed.
    if (under.IsEmpty() || ink.GetColourOnWhite(&top) != 0 || top.process != "spec" ||
        under.colour_.process != "spec" || top.values.size() != under.colour_.values.size())
        return;
    // Without a usable measured substrate the paper counts as a perfect white, and the ink's own
    // spectrum acts as the filter.
    std::vector<double> paper(top.values.size(), 1.0);
    if (const auto *real = dynamic_cast<const TRealInk *>(ink.GetInkRep())) {
        const TInkColor &p = real->Series(0).substrate;
        if (p.process == "spec" && p.values.size() == paper.size())
            paper = p.values;
    }
    const double o = std::clamp(ink.GetOpacity(), 0.0, 1.0);
    colour_.process = "spec";
    colour_.values.resize(top.values.size());
    for (size_t i = 0; i < top.values.size(); ++i) {
        // Dividing by the paper leaves the ink's transmission alone, so the paper is not counted
        // twice. With top 0.4, paper 0.8, under 0.6 and opacity 0.25 the filter is 0.5 and the
        // result 0.25 * 0.4 + 0.75 * 0.6 * 0.5 = 0.325. A paper value near zero gives filter 0,
        // which avoids the division.
        const double filter = paper[i] > 1e-6 ? top.values[i] / paper[i] : 0.0;
        colour_.values[i] = o * top.values[i] + (1 - o) * under.colour_.values[i] * filter;
    }
}

namespace {

// The identity curve: every tone value prints as itself.
std::unique_ptr<TPit> linear_pit(TLibrary *library)
{
    unsigned char values[201];
    for (int i = 0; i < 201; ++i)
        values[i] = static_cast<unsigned char>(i);
    return std::make_unique<TPit>(library, values, 201);
}

std::string entry_key(const char *book, const char *ink)
{
    std::string key = std::string(book ? book : "") + "/" + (ink ? ink : "");
    // Lower case makes look-ups ignore letter case: "Book/Cyan" becomes "book/cyan". The cast
    // matters because tolower is undefined for negative char values.
    for (char &c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

TWFC::TWFC(TLibrary *library, const TBackground *background)
    : library_(library), background_(background ? std::make_unique<TBackground>(*background) : nullptr),
      linear_(linear_pit(library))
{
}

// Copies background, curve and entries deeply, while the library pointer is shared. Every
// constructor sets linear_, so it can be dereferenced here.
TWFC::TWFC(const TWFC &other)
    : library_(other.library_),
      background_(other.background_ ? std::make_unique<TBackground>(*other.background_) : nullptr),
      linear_(std::make_unique<TPit>(*other.linear_))
{
    for (const auto &[key, pit] : other.entries_)
        entries_[key] = std::make_unique<TPit>(*pit);
}

TWFC::~TWFC() = default;

// Only the backgrounds decide equality; the stored ink corrections are ignored. Two groups without
// a background are equal.
bool TWFC::operator==(const TWFC &other) const
{
    if (!background_ || !other.background_)
        return !background_ && !other.background_;
    return *background_ == *other.background_;
}

int32_t TWFC::SetInkCorrection(const char *book, const char *ink, const TPit &pit)
{
    if (!book || !*book || !ink || !*ink || !db_name_is_valid(book) || !db_name_is_valid(ink))
        return -1;
    // Stores a copy of the pit and replaces an earlier one under the same key.
    entries_[entry_key(book, ink)] = std::make_unique<TPit>(pit);
    return 0;
}

// A stored pit wins; an ink that merely exists in the ink database gets the identity curve, and an
// unknown ink gives null. The group owns the result, which a later SetInkCorrection for that ink
// can invalidate.
const TPit *TWFC::GetInkCorrection(const TWFC *group, const char *book, const char *ink)
{
    if (!group || !book || !ink)
        return nullptr;
    const auto it = group->entries_.find(entry_key(book, ink));
    if (it != group->entries_.end())
        return it->second.get();
    auto *idb = group->library_ ? dynamic_cast<TIdb *>(group->library_->GetIdb()) : nullptr;
    // Only the ink's existence matters; the temporary owner deletes the fetched object at once.
    if (!std::unique_ptr<TInk>(idb ? idb->GetInk(book, ink) : nullptr))
        return nullptr;
    return group->linear_.get();
}

TCorPitDb::~TCorPitDb() = default;

// The new group is not entered in temps_, so ReleaseTemp does not find it.
TWFC *TCorPitDb::CreateWFC(const TBackground *background) { return new (std::nothrow) TWFC(library_, background); }

int32_t TCorPitDb::CreateTempWFC(const char *name, const char *, const TBackground *background)
{
    if (!name || !*name)
        return -1;
    // Names compare without letter case, as everywhere in the colour database.
    for (const Temp &t : temps_)
        if (reuse_strcmp_nocase(t.name.c_str(), name) == 0)
            return -1;
    // The creator holds the first use. Groups sit behind unique_ptr, so their addresses survive
    // growth of the vector.
    temps_.push_back(Temp{name, std::make_unique<TWFC>(library_, background), 1});
    return 0;
}

TWFC *TCorPitDb::GetTemp(const char *name)
{
    for (Temp &t : temps_)
        if (name && reuse_strcmp_nocase(t.name.c_str(), name) == 0) {
            // Each successful look-up adds a use that needs its own ReleaseTemp.
            ++t.uses;
            return t.group.get();
        }
    return nullptr;
}

int32_t TCorPitDb::ReleaseTemp(TWFC *group)
{
    for (auto it = temps_.begin(); it != temps_.end(); ++it)
        if (group && it->group.get() == group) {
            // After one create and one GetTemp the count is 2, so the second release destroys the
            // group and leaves pointers to it dangling.
            if (--it->uses <= 0)
                temps_.erase(it);
            return 0;
        }
    return -1;
}
