// Ink conversion queries: whether inks pass straight through a strategy or need converting.
#include "tcoltransf.h"
#include "tcoltransf_conversion.h"
#include "tcoltransf_text.h"

#include "idb_ink.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include "reuse/reuse_error.h"

#include <cctype>
#include <string>
#include <vector>

namespace {
// Loads a strategy and decides, for one ink or a list, whether conversion is needed. The list
// query settles the switch mask once and passes it to the single-ink query, which tests substrate,
// mapping and curve settings before it looks up the ink's position among the source inks. That
// position also selects the ink's character in the mask. A failed mapping or destination load
// comes back as -1, which the list query counts as needing conversion.
const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";
} // namespace

int32_t ColTransf::Open(const char *strategy_name)
{
    ClearSettings();
    Reset();
    // The "w" path wins: the "r" path is read only when the first read fails.
    std::string path = FilePath(library_, strategy_name, "w");
    bool ok = false;
    std::string text = ReadTextFile(path.c_str(), &ok);
    if (!ok) {
        path = FilePath(library_, strategy_name, "r");
        text = ReadTextFile(path.c_str(), &ok);
    }
    return LoadColTransf(text.c_str());
}

// Returns a zero-based position, so 0 is a match and callers must test for >= 0; -1 covers both no
// match and a failed name lookup.
int32_t ColTransf::InkIsProcessInk(const char *book, const char *ink)
{
    // The source inks under the names the ink database stores for them.
    GetNumberOfInksInSrcProc();
    std::vector<std::string> books, inks;
    if (GetNamesOfSrcProcInks(&books, &inks) != 0) {
        reuse_errorf(kFile, __LINE__, "InkIsProcessInk failed for ink %s %s", book ? book : "", ink ? ink : "");
        return -1;
    }
    for (size_t i = 0; i < inks.size() && i < books.size(); ++i)
        if (nocase_equal(inks[i], ink ? ink : "") && nocase_equal(books[i], book ? book : ""))
            return int32_t(i);
    return -1;
}

int32_t ColTransf::InkNeedsConversion(TInk *ink, const char *mask)
{
    if (!ink)
        return -1;
    if (overruleSubstrateInk && overruleSubstrateInk->GetInk())
        return 1;
    const std::string name = ink->GetName(), book = ink->GetGroupName();
    if (HasInkMapping()) {
        // The mapping as the conversion runs it: a mapped ink the database lacks is a failure.
        TInk *one[1] = {ink};
        std::vector<std::unique_ptr<TInk>> mapped;
        if (DoInkMap(1, one, &mapped) != 0)
            return -1;
        if (!mapped.empty() && mapped[0])
            return 1;
    }
    // The curves are matched against the destination's inks, not the ink asked about, so one match
    // makes every ink convert.
    if (!tuningCurves.empty()) {
        if (LoadDstProc() != 0 || !dstProc)
            return -1;
        const std::vector<InkId> &inks = dstProc->GetInkIds();
        for (const DgcEntry &d : tuningCurves)
            for (const InkId &k : inks)
                if (d.ink.Same(k))
                    return 1;
    }
    const InkId id(name, book);
    if (!generalDgc.empty())
        return 1;
    for (const DgcEntry &d : dgcs)
        if (d.ink.Same(id))
            return 1;
    const int32_t process = InkIsProcessInk(book.c_str(), name.c_str());
    if (process >= 0) {
        if (NeedsCMYKProcLink())
            return 1;
        // With mask "CMY-", position 3 holds '-' and gives 1; with "CMY" the position lies past
        // the end and gives 0.
        return mask && int32_t(std::string(mask).size()) > process && mask[process] == '-' ? 1 : 0;
    }
    for (const auto &e : extraOutputInks)
        if (TInk *x = e->GetInk())
            if (nocase_equal(x->GetName(), name) && nocase_equal(x->GetGroupName(), book))
                return 0;
    return 1;
}

int32_t ColTransf::InksNeedConversion(TInk *const *inks, int32_t count, const char *mask)
{
    // This comes before the count check, so intent 5 answers 2 even for an empty list.
    if (renderingIntent == 5)
        return 2;
    const std::string own = mask && *mask ? std::string(mask) : GetInkSwitchMask();
    if (count <= 0 || !inks)
        return 0;
    int32_t needing = 0;
    for (int32_t i = 0; i < count; ++i)
        if (InkNeedsConversion(inks[i], own.c_str()) != 0)
            ++needing;
    // For three inks, none needing conversion gives 0, one or two give 1, and three give 2.
    return needing == 0 ? 0 : needing == count ? 2 : 1;
}

bool ColTransf::ConversionUsesCurves() const
{
    // Curve tables exist only inside a prepared conversion.
    if (!convertInitialised || !conversion_)
        return false;
    auto any_table = [](const std::vector<std::vector<uint8_t>> &tables) {
        for (const auto &t : tables)
            if (!t.empty())
                return true;
        return false;
    };
    if ((!generalDgc.empty() || !dgcs.empty() || useOptimizedDgcs) && any_table(conversion_->inputInkTables))
        return true;
    return !tuningCurves.empty() && any_table(conversion_->tuningTables);
}
