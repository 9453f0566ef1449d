// Strategy kind changer.
#include "tcoltransftypechanger.h"
#include "tcoltransf_text.h"

#include "tcoltransf.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkgcrparfac.h"

#include "reuse/reuse_error.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace {

// Turns a strategy into one of another kind. Change builds a new strategy from the source's name,
// and ConvertInkSettings replaces its ink modifications and certain custom values with values
// computed by the new strategy itself. When GetLostFeatures finds settings the target kind will
// not keep, FoldInkMappings then gathers single ink mappings into book mappings and
// ApplyKindDefaults resets the rest. The tests in GetLostFeatures and the resets in
// ApplyKindDefaults describe the same rules and have to be changed together.
const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransftypechanger";

std::string lower(std::string s)
{
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Source and destination as the profile information gives them, with their fall-backs, and the
// destination process (a reference the caller gives back), possibly none.
struct Ends {
    std::string src, dst;
    int32_t intent = 0, black = 0, gamut = 0, gamutSpecial = 0; // as the profile information gives them
    TProc *dstProc = nullptr;
    TProcFac *fac = nullptr;
    int32_t rc = 0; // the profile information's result
    Ends(TLibrary *library, ColTransf &t)
    {
        rc = t.GetProfileInfo(&src, &dst, &intent, &black, &gamut, &gamutSpecial);
        // The order of the fall-backs counts: with both names empty the destination takes the
        // source's fall-back, so the two ends do not differ.
        if (src.empty())
            src = "crom_offs";
        if (dst.empty())
            dst = src;
        fac = library ? library->GetProcFac() : nullptr;
        dstProc = fac ? fac->GetProc(dst.c_str()) : nullptr;
    }
    ~Ends()
    {
        if (dstProc)
            fac->ReleaseProc(dstProc);
    }
    bool Differ() const { return !nocase_equal(src, dst); }
    bool Icc() const { return dstProc && dstProc->IsICCDevice(); }
    // Also false when the destination process could not be loaded.
    bool BlackCapable() const { return dstProc && dstProc->GetNrOfInks() >= 4 && !dstProc->IsICCDevice(); }
};

// A set with a name counts as set even when it is empty.
bool gcr_unset(const TProcLinkGCRPar *g) { return !g || ((!g->GetName() || !*g->GetName()) && g->IsEmpty()); }

bool default_illuminant(const std::string &i) { return i.empty() || nocase_equal(i, "CIE Illuminant D50"); }

// Longest common prefix (or suffix) of names, letters compared without case.
std::string common_affix(const std::vector<std::string> &names, bool prefix)
{
    if (names.empty())
        return "";
    std::string a = names[0];
    size_t n = a.size();
    // The match can only shrink from name to name. For "P 100 C" and "P 200 C" the prefix is "P "
    // and the suffix "00 C", spelled as in the first name.
    for (const std::string &s : names) {
        size_t k = 0;
        while (k < n && k < s.size()) {
            const char x = prefix ? a[k] : a[a.size() - 1 - k], y = prefix ? s[k] : s[s.size() - 1 - k];
            if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y)))
                break;
            ++k;
        }
        n = k;
    }
    return prefix ? a.substr(0, n) : a.substr(a.size() - n);
}

std::string strip(const std::string &s, const std::string &prefix, const std::string &suffix)
{
    // Prefix and suffix may overlap, as for a single name, where each is the whole name; then
    // nothing is cut. "P 100 C" without "P " and "00 C" leaves "1".
    if (prefix.size() + suffix.size() > s.size())
        return s;
    return s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
}

} // namespace

// The strategy is not owned and has to outlive the changer; the names are copied.
TColTransfTypeChanger::TColTransfTypeChanger(TLibrary *library, ColTransf *t, int32_t kind, const char *new_name,
                                             std::string gcr_preset)
    : TCMSObj(library), sourceName(t ? t->GetName() : ""), newName(new_name ? new_name : ""), strategy(t),
      targetKind(kind), gcrPresetName(std::move(gcr_preset))
{
}

std::shared_ptr<std::set<TCMS::ColTransfFeature>> TColTransfTypeChanger::GetLostFeatures()
{
    using F = TCMS::ColTransfFeature;
    auto out = std::make_shared<std::set<F>>();
    // Only a change from kind 1 to kind 3 reports losses. For other pairs the set is empty, which
    // also makes Change skip folding and defaults.
    if (!strategy || strategy->GetKind() == targetKind || strategy->GetKind() != 1 || targetKind != 3)
        return out;
    ColTransf &t = *strategy;
    Ends e(library_, t);
    auto add = [&](bool has, F f) {
        if (has)
            out->insert(f);
    };
    add(!default_illuminant(t.illuminant), F::Illuminant);
    add(t.overruleSubstrateInk &&
            (!t.overruleSubstrateInk->ink.ink.empty() || !t.overruleSubstrateInk->ink.book.empty()),
        F::SubstrateColor);
    add(!t.inkModifications.empty(), F::InkModifications);
    add(e.intent != 3, F::RenderingIntent);
    const int32_t black = e.BlackCapable() ? 3 : 0;
    // Assigning the preset is a change in itself: a four-ink destination whose black mapping is
    // already 3 is still reported if its GCR is unset and a preset name was given.
    const bool assigns = e.BlackCapable() && gcr_unset(t.processGcr.get()) && !gcrPresetName.empty();
    add(e.Differ() && (black != t.blackMapping || assigns), F::BlackGeneration);
    add(e.Icc() && !t.processUseB2A, F::ProcessUseB2A);
    add(e.gamut != 0, F::GamutMapping);
    add(e.dstProc && e.Differ() && t.cmykPolicy != 2, F::CMYKPolicy);
    add(e.Differ() && t.cmykLinkPolicy != 2, F::CMYKLinkPolicy);
    add(!t.devLinkRefinementFile.empty(), F::DevLinkRefinement);
    add(t.devLinkRefinementSpotColors != 0, F::DevLinkRefinementSpotColors);
    add(t.matchInksOrSolids != 1, F::MatchInksOrSolids);
    add(t.gamutMappingSpecialInks != 0, F::GamutMappingSpecialInks);
    add(t.specialGcr && !t.specialGcr->IsEmpty(), F::SpecialBlackGeneration);
    add(e.Icc() && !t.specialUseB2A, F::SpecialUseB2A);
    // 0 and 400 both pass as no loss, since ApplyKindDefaults keeps 400 and turns any other value
    // into 0.
    add(t.maximumCoverage != 0 && t.maximumCoverage != 400, F::MaximumCoverage);
    add(t.useOptimizedDgcs != 0, F::OptimizedDgcs);
    // Entries without a curve are not worth reporting, although ApplyKindDefaults clears the whole
    // list.
    bool curve = false;
    for (const DgcEntry &d : t.tuningCurves)
        curve = curve || !d.curve.empty();
    add(curve, F::TuningCurves);
    // Reported even if all of them can be folded; this also guarantees that FoldInkMappings runs
    // when there is something to fold.
    add(!t.inkMappings.empty(), F::InkMappings);
    return out;
}

ColTransf *TColTransfTypeChanger::Change()
{
    if (!strategy)
        return nullptr;
    // The caller gets the original object here, not a new one, and must not treat it as a separate
    // strategy to delete.
    if (strategy->GetKind() == targetKind)
        return strategy;
    const auto features = GetLostFeatures();
    std::unique_ptr<ColTransf> made(NewColTransfOfKind(library_, targetKind, sourceName.c_str()));
    if (!made)
        return nullptr;
    uint8_t warning = 0;
    // A message stops the change only when it is an error; a strategy that merely carries a
    // warning is converted.
    if (*made->GetMessage(&warning) && !warning)
        return nullptr;
    made->SetName(newName.c_str());
    // The conversion works on the new strategy alone, so on failure the half-converted object is
    // thrown away and the source is untouched.
    if (ConvertInkSettings(*made) != 0)
        return nullptr;
    if (!features->empty()) {
        FoldInkMappings(*made);
        ApplyKindDefaults(*made);
    }
    // The new name applies only during the conversion; the result is handed over nameless and
    // belongs to the caller.
    made->SetName("");
    return made.release();
}

int32_t TColTransfTypeChanger::ConvertInkSettings(ColTransf &t)
{
    // Ink names and book names are collected side by side; each ink gets one custom-values item.
    std::vector<std::string> inks, books;
    for (int32_t i = 0; i < t.GetNumberOfInkModifications(); ++i) {
        const TInkModification *m = t.GetInkModification(i);
        if (!m->GetInkName() || !m->GetBookName()) {
            reuse_errorf(kFile, __LINE__, "could not retrieve ink or book name for ink modification %d", i);
            return -1;
        }
        inks.emplace_back(m->GetInkName());
        books.emplace_back(m->GetBookName());
    }
    // One value per destination ink and per extra output ink with a custom-values column.
    std::vector<double> values(size_t(std::max(t.ValueChannelCount(), 1)), 0.0);
    // The index moves on only past items that stay, because a removal brings the next item to the
    // same position.
    for (int32_t i = 0; i < t.GetNumberOfAdvItems();) {
        if (t.AdvItemGetMethod(i) == 13 && t.AdvItemValues(i, values.data()) == -1) {
            const AdvOptItem &item = *t.advItems[size_t(i)];
            const char *ink = item.GetInkName(), *book = item.GetBookName();
            if (!ink || !*ink || !book || !*book) {
                reuse_errorf(kFile, __LINE__, "could not retrieve ink or book name for exception %d", i);
                return -1;
            }
            // The names are copied before the removal, as they may point into the item that goes
            // away.
            inks.emplace_back(ink);
            books.emplace_back(book);
            t.AdvItemRemove(i);
            continue;
        }
        ++i;
    }
    if (inks.size() != books.size()) {
        reuse_errorf(kFile, __LINE__, "%s", "ink / book name list size mismatch");
        return -1;
    }
    for (size_t k = 0; k < inks.size(); ++k) {
        const std::string &ink = inks[k], &book = books[k];
        std::vector<uint8_t> out;
        // An empty result counts as an ink that was not found, so no item without values is added.
        if (t.ConvertInk(book.c_str(), ink.c_str(), &out) != 0 || out.empty()) {
            reuse_errorf(kFile, __LINE__, "ink '%s' not found in book '%s'", ink.c_str(), book.c_str());
            return -1;
        }
        std::vector<double> device;
        // The scale is turned round: byte 0 becomes 1.0, 51 becomes 0.8 and 255 becomes 0.0.
        for (uint8_t v : out)
            device.push_back(1.0 - v / 255.0);
        // A "Custom Values" item at the end; an item the strategy already has for that ink
        // makes the add, and with it the change, fail.
        if (t.AdvItemAdd(-1, ink.c_str(), book.c_str(), 4, int32_t(device.size()), device.data(), nullptr) != 0)
            return -1;
    }
    return 0;
}

int32_t TColTransfTypeChanger::FoldInkMappings(ColTransf &t)
{
    struct Group {
        std::string srcBook, dstBook;
        std::vector<size_t> indices;
    };
    std::map<std::string, Group> groups; // by lower-case source book
    for (size_t i = 0; i < t.inkMappings.size(); ++i) {
        const InkMapping &m = t.inkMappings[i];
        // The first mapping of a source book fixes the destination book. Mappings to another one
        // are left out, so with two inks of a three-ink book going to A and one to B the count is
        // 2, and the group is not folded.
        auto [it, fresh] = groups.try_emplace(lower(m.src.book), Group{m.src.book, m.dst.book, {}});
        if (fresh || nocase_equal(it->second.dstBook, m.dst.book))
            it->second.indices.push_back(i);
    }
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    for (auto &[key, g] : groups) {
        // A book mapping speaks for the whole book, so each of its inks needs a mapping of its own
        // first.
        if (!idb || int32_t(g.indices.size()) != idb->GetNrOfInksInBook(g.srcBook.c_str()))
            continue;
        std::vector<std::string> src, dst;
        for (size_t i : g.indices) {
            src.push_back(t.inkMappings[i].src.ink);
            dst.push_back(t.inkMappings[i].dst.ink);
        }
        const std::string sp = common_affix(src, true), ss = common_affix(src, false);
        const std::string dp = common_affix(dst, true), ds = common_affix(dst, false);
        bool possible = true;
        // Swapping prefix and suffix must reproduce each destination name. "P 100 C" to "Q 100 U"
        // and "P 200 C" to "Q 200 U" leave the cores 1 and 2 on both sides and can be folded; a
        // differing core keeps the single mappings.
        for (size_t k = 0; k < src.size(); ++k)
            possible = possible && nocase_equal(strip(src[k], sp, ss), strip(dst[k], dp, ds));
        if (!possible)
            continue;
        t.AddInkBookMapping(g.srcBook, g.dstBook, sp, dp, ss, ds);
        // A copy, because the loop over all groups below also shifts this group's own indices.
        std::vector<size_t> idx = g.indices;
        for (size_t k = 0; k < idx.size(); ++k) {
            if (t.RemoveInkMapping(int32_t(idx[k])) != 0) {
                reuse_errorf(kFile, __LINE__, "removing ink mapping from book '%s' to '%s'.", g.srcBook.c_str(),
                             g.dstBook.c_str());
                return -1;
            }
            // Each removal moves later mappings down by one. With this group at 0 and 2 and
            // another at 1 and 3, removing 0 makes them 1 and 0, 2; removing 1 then leaves the
            // other at 0 and 1.
            for (auto &[other_key, other] : groups)
                for (size_t &j : other.indices)
                    if (j > idx[k])
                        --j;
            for (size_t j = k + 1; j < idx.size(); ++j)
                if (idx[j] > idx[k])
                    --idx[j];
        }
    }
    return 0;
}

int32_t TColTransfTypeChanger::ApplyKindDefaults(ColTransf &t)
{
    // Taken before anything is reset, so the decisions below rest on the strategy as it was
    // converted.
    Ends e(library_, t);
    if (e.rc != 0) {
        reuse_errorf(kFile, __LINE__, "%s", "could not retrieve profile info");
        return -1;
    }
    t.SetCMYKProcLink(2, "coltrfrmpl", nullptr);
    if (!default_illuminant(t.illuminant))
        t.illuminant = "CIE Illuminant D50";
    // Clearing the substrate also lets go of the background made for it and of the link.
    if (t.SetOverruleSubstrateColor("", "") != 0) {
        reuse_errorf(kFile, __LINE__, "%s", "could not reset substrate color");
        return -1;
    }
    t.renderingIntent = 3;
    if (e.Differ()) {
        const int32_t black = e.BlackCapable() ? 3 : 0;
        // A GCR the strategy already has wins over the preset, and a preset that cannot be found
        // leaves it unset.
        if (e.BlackCapable() && gcr_unset(t.processGcr.get()) && !gcrPresetName.empty()) {
            TProcLinkGCRParFac *gf = library_ ? library_->GetGCRParFac() : nullptr;
            if (TProcLinkGCRPar *preset = gf ? gf->GetPreset("gcr", gcrPresetName.c_str()) : nullptr)
                t.processGcr.reset(preset);
        }
        t.blackMapping = black;
    }
    if (e.Icc())
        t.processUseB2A = 1;
    // An empty set takes its place rather than a null pointer.
    if (t.specialGcr && !t.specialGcr->IsEmpty())
        t.specialGcr.reset(TProcLinkGCRPar::NewEmpty());
    if (e.Icc())
        t.specialUseB2A = 1;
    t.gamutMapping = 0;
    t.gamutMappingSpecialInks = 0;
    if (e.dstProc)
        t.cmykPolicy = 2;
    t.matchInksOrSolids = 1;
    if (t.maximumCoverage != 400)
        t.maximumCoverage = 0;
    t.useOptimizedDgcs = 0;
    t.tuningCurves.clear();
    t.devLinkRefinementFile.clear();
    t.devLinkRefinementSpotColors = 0;
    // This must come after ConvertInkSettings, which has already turned the modifications into
    // custom values; cleared earlier, they would be lost.
    t.ClearInkModifications();
    return 0;
}
