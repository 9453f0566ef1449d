// Process factory: processes of inks (searches of the loaded processes by their inks, part
// processes over matching processes, new ink processes), colours of processes as inks, and
// reading processes from their text blocks; new entries of process lists.
#include "tprocfac.h"

#include "idb_ink.h"
#include "idb_inkset.h"
#include "tproc_block.h"
#include "tprocdata.h"
#include "tprociccdev.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocdata.h"
#include "tprocfiledata.h"
#include "tprocink.h"
#include "tprocmeas.h"
#include "tprocregandbuild.h"
#include "tprocxyzdev.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprocfac_ink";
// Upper bound on ink counts: a search by names or a new list entry asking for more gets null or
// -1, and an ink set with more inks gives no process.
constexpr int32_t kMaxInks = 36;
// Longest text block read in place from memory.
constexpr size_t kMaxBlock = 7340032;

// Null on either side is no match, so two missing names are not equal either; callers can pass
// getter results unchecked.
bool same_name(const char *a, const char *b) { return a && b && reuse_strcmp_nocase(a, b) == 0; }
// The casts are unchecked: the lists walked with this must hold TObjEl elements whose object is a
// TProc.
TProc *proc_of(TElement *e) { return static_cast<TProc *>(static_cast<TObjEl *>(e)->object); }

// The base name of a process, or its name when it has none.
const char *base_or_name(const TProc *p) { return *p->GetBaseName() ? p->GetBaseName() : p->GetName(); }

// Book and ink names of ink objects (null objects give empty names).
struct InkNames {
    // The pointer vectors point into the strings of the other two, so they hold only while this
    // object lives and its strings stay unchanged. Copying the struct would leave the copy
    // pointing into the original.
    std::vector<std::string> books, inks;
    std::vector<const char *> book_ptrs, ink_ptrs;
    // Fills count entries per vector; a null objects array gives count empty names. Returns false,
    // after reporting, when memory runs out.
    bool Take(TInk *const *objects, int32_t count)
    {
        try {
            for (int32_t i = 0; i < count; ++i) {
                books.emplace_back(objects && objects[i] ? objects[i]->GetGroupName() : "");
                inks.emplace_back(objects && objects[i] ? objects[i]->GetName() : "");
            }
            // Pointers are taken in a second pass, once the string vectors have stopped growing.
            // Growth moves the strings, and a short string keeps its characters inside the object,
            // so an earlier c_str() could dangle.
            for (int32_t i = 0; i < count; ++i) {
                book_ptrs.push_back(books[size_t(i)].c_str());
                ink_ptrs.push_back(inks[size_t(i)].c_str());
            }
        } catch (const std::bad_alloc &) {
            reuse_error("Can not malloc!", kSource, __LINE__);
            return false;
        }
        return true;
    }
};

// Compares the requested inks (first operand) with those of p (second operand), each side with its
// own black index. The operand order matters for the matchers that accept unequal counts. A
// matcher value without its own case is treated as unordered.
int32_t run_matcher(int32_t matcher, TIdb *idb, const char *const *books, const char *const *inks, int32_t n,
                    int32_t black, const TProc *p)
{
    const int32_t pn = p->GetNrOfInks();
    const char *const *pb = p->GetInkBooks();
    const char *const *pi = p->GetInkNames();
    const int32_t pk = p->GetBlackIndex();
    switch (matcher) {
    case TProcFac::kOrderedEqual:
        return TProc::InksMatchOrderedEqual(idb, books, inks, n, black, pb, pi, pn, pk);
    case TProcFac::kOrdered:
        return TProc::InksMatchOrdered(idb, books, inks, n, black, pb, pi, pn, pk);
    case TProcFac::kUnorderedEqual:
        return TProc::InksMatchUnorderedEqual(idb, books, inks, n, black, pb, pi, pn, pk);
    default:
        return TProc::InksMatchUnordered(idb, books, inks, n, black, pb, pi, pn, pk);
    }
}
} // namespace

// ---------------------------------------------------------------- searches

TProc *TProcFac::FindInkProcByNames(const char *const *books, const char *const *inks, bool have_inks, int32_t count,
                                    int32_t black, const char *name, int32_t matcher, const char *illuminant,
                                    TWFC *group, TProc *exclude, int32_t no_parts, int32_t overprint_model)
{
    // Without a process list, or with a count outside 0 to 36, nothing can match.
    if (!list_ || count < 0 || count > kMaxInks)
        return nullptr;
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    const bool named = name && *name;
    // Excluding a process also excludes whatever resolves to the same underlying process, so a
    // search cannot come back with a relative of the one to be avoided. The pointer test covers an
    // exclude that resolves to null.
    TProc *excluded = exclude ? exclude->Resolve() : nullptr;
    for (TElement *e = list_->First(); e; e = e->next) {
        TProc *p = proc_of(e);
        if (p->GetTableFlag())
            continue;
        if (exclude && (p == exclude || (excluded && p->Resolve() == excluded)))
            continue;
        if (no_parts && p->IsPartProcess())
            continue;
        // The illuminant rules a process out only when both sides name one; a process without an
        // illuminant name stays eligible for any request.
        if (illuminant && p->GetIlluminantName() && std::strcmp(illuminant, p->GetIlluminantName()) != 0)
            continue;
        // A negative overprint_model means any model: the condition may then still hold for an
        // empty process, but nothing is skipped. From 0 up, a different model or an empty process
        // is passed over.
        if ((overprint_model >= 0 && p->GetOverprintModel() != overprint_model) || p->IsEmpty() == 1) {
            // An empty print process stands for the ink process that would replace it; only a
            // search with an overprint model skips it.
            if (overprint_model >= 0)
                continue;
        }
        bool candidate = false;
        // Three kinds of request follow: by name and count alone, by inks alone, and by inks
        // together with a name. All three require the same correction group.
        if (!have_inks) {
            candidate = named && SameGroup(p->GetCorrectionGroup(), group) && same_name(base_or_name(p), name) &&
                        count > 0 && count == p->GetNrOfInks();
        } else if (!named) {
            // Without a name the count must be equal whatever the matcher allows: a request for 2
            // inks never selects a 4-ink process here, even with kOrdered or kUnordered.
            candidate = run_matcher(matcher, idb, books, inks, count, black, p) && count == p->GetNrOfInks() &&
                        SameGroup(p->GetCorrectionGroup(), group);
            // In this mode a nameless request is met only by an ink-model process that nobody has
            // proposed a name for.
            if (candidate && ink_model_only_)
                candidate = p->IsInkModel() && !*p->GetProposedName();
        } else {
            // With a name, a process with more inks than asked can be a candidate if the matcher
            // accepts it, and the caller then cuts a part out of it. Setting no_parts brings back
            // the equal count.
            candidate = SameGroup(p->GetCorrectionGroup(), group) && same_name(base_or_name(p), name) &&
                        run_matcher(matcher, idb, books, inks, count, black, p) &&
                        (!no_parts || count == p->GetNrOfInks());
        }
        if (!candidate)
            continue;
        // Last filter, common to all three kinds: the process must be a print process or an ICC
        // device, and an ink model must have exactly the requested number of inks. A larger
        // process can therefore be returned only when it is not an ink model. The first hit in
        // list order wins, and no reference is added.
        if ((p->IsPrint() || p->IsICCDevice()) && (!p->IsInkModel() || p->GetNrOfInks() == count))
            return p;
    }
    return nullptr;
}

// Turns the ink objects into book and ink names and searches by those. A null inks array asks for
// a search by name and count, which differs from an array holding null inks: those take part as
// empty names.
TProc *TProcFac::FindInkProc(TInk *const *inks, int32_t count, int32_t black, const char *name, int32_t matcher,
                             const TIlluminant *illuminant, TWFC *group, TProc *exclude, int32_t no_parts,
                             int32_t overprint_model)
{
    // Must outlive the search below, which receives raw pointers into it.
    InkNames names;
    if (inks && !names.Take(inks, count))
        return nullptr;
    return FindInkProcByNames(names.book_ptrs.data(), names.ink_ptrs.data(), inks != nullptr, count, black, name,
                              matcher, illuminant ? illuminant->Name() : nullptr, group, exclude, no_parts,
                              overprint_model);
}

// Tries the equal-count matcher first, so that an exact process is preferred over a larger one
// standing earlier in the list.
TProc *TProcFac::SearchPair(bool ordered, const char *const *books, const char *const *inks, bool have_inks,
                            int32_t count, int32_t black, const char *name, const char *illuminant, TWFC *group,
                            TProc *exclude, int32_t no_parts, int32_t overprint_model)
{
    TProc *p = FindInkProcByNames(books, inks, have_inks, count, black, name, ordered ? kOrderedEqual : kUnorderedEqual,
                                  illuminant, group, exclude, no_parts, overprint_model);
    // The second, wider search is of use only with both a name and inks: a nameless search insists
    // on equal counts anyway, and one without inks never runs a matcher.
    if (!p && name && *name && have_inks)
        p = FindInkProcByNames(books, inks, have_inks, count, black, name, ordered ? kOrdered : kUnordered, illuminant,
                               group, exclude, no_parts, overprint_model);
    return p;
}

// Looks for a loaded process that could stand in for this one; ReadProc uses it to detect
// duplicates. The result is borrowed, without a new reference.
TProc *TProcFac::FindEqualProc(TProc *process, TProc *exclude)
{
    if (!process)
        return nullptr;
    // An ink process lists its inks for the search; other processes are found by name.
    const bool have_inks = process->IsInkProcess() != 0;
    const int32_t n = process->GetNrOfInks();
    // The base name is compared where there is one, so a process renamed to keep names unique can
    // still be recognised.
    const char *name = base_or_name(process);
    // Left null on purpose of the filter: processes that differ only in their illuminant count as
    // equal here.
    const char *illuminant = nullptr;
    TProc *p = FindInkProcByNames(process->GetInkBooks(), process->GetInkNames(), have_inks, n,
                                  process->GetBlackIndex(), name, kUnorderedEqual, illuminant,
                                  process->GetCorrectionGroup(), exclude, 0, process->GetOverprintModel());
    // Unless exact ink matches are demanded, the search is widened to processes that contain these
    // inks among others.
    if (!p && !exact_ink_match_)
        p = SearchPair(false, process->GetInkBooks(), process->GetInkNames(), have_inks, n, process->GetBlackIndex(),
                       name, illuminant, process->GetCorrectionGroup(), exclude, 0, process->GetOverprintModel());
    // A process that is itself in the list may be the first hit, which counts as no equal. The
    // search stops at that hit, so an equal standing later is reached only if process is passed as
    // exclude too.
    return p == process ? nullptr : p;
}

// Searches from the strictest match to the loosest and then adapts the hit: a bare description is
// made into an ink process, a process of another group gets a variant, and one with extra or
// reordered inks gets a part. Null means that nothing usable is loaded or that a step failed.
// Steps taken before a failure, such as a replaced description, are not undone.
TProc *TProcFac::FindOrAdaptInkProc(TInk *const *inks, int32_t count, int32_t black, const char *name,
                                    const TIlluminant *illuminant, TWFC *group, TProc *exclude, int32_t no_parts,
                                    int32_t overprint_model)
{
    InkNames names;
    if (inks && !names.Take(inks, count))
        return nullptr;
    const char *const *books = names.book_ptrs.data();
    const char *const *ink_names = names.ink_ptrs.data();
    const bool have_inks = inks != nullptr;
    const char *illum = illuminant ? illuminant->Name() : nullptr;
    // Looser matching needs a name, and is off when parts are forbidden, because its hits are
    // turned into part processes below.
    const bool relaxed = !exact_ink_match_ && !no_parts && name && *name;
    bool loose = false;
    TProc *p = SearchPair(true, books, ink_names, have_inks, count, black, name, illum, group, exclude, no_parts,
                          overprint_model);
    if (!p && relaxed) {
        p = SearchPair(false, books, ink_names, have_inks, count, black, name, illum, group, exclude, 0,
                       overprint_model);
        // Remembers that the inks may stand in another order than requested. Even with equal
        // counts a part is then needed to give the caller the requested order.
        loose = p != nullptr;
    }
    // Nothing in the requested group: search again with a null group. A hit is then moved to the
    // requested group by the variant step below.
    if (!p && group) {
        p = SearchPair(true, books, ink_names, have_inks, count, black, name, illum, nullptr, exclude, no_parts,
                       overprint_model);
        if (!p && relaxed) {
            p = SearchPair(false, books, ink_names, have_inks, count, black, name, illum, nullptr, exclude, 0,
                           overprint_model);
            loose = p != nullptr;
        }
    }
    if (!p)
        return nullptr;
    if (p->IsEmpty()) {
        // A bare description becomes the ink process of its inks, in the description's place.
        std::unique_ptr<TProc> ink(new (std::nothrow) TProcInk(*p));
        if (!ink)
            return nullptr;
        // The new object takes over the registration and flags of the description, since it stands
        // in the same place in the list.
        ink->SetRegistration(p->GetRegistration());
        ink->SetDefault(p->IsDefault());
        ink->SetPermanent(p->IsPermanent());
        ink->SetChanged(0);
        // ReplaceProc takes ownership of the new process. From here p is the process in the list,
        // and the pointer to the description must not be used again.
        p = ReplaceProc(std::move(ink));
        if (!p)
            return nullptr;
    }
    // A process keeps its own copy of its group: an equal group is the same group.
    if (group && !SameGroup(p->GetCorrectionGroup(), group)) {
        char unique[256] = {};
        // Only the name is derived from the hit; the variant itself is made from the process the
        // hit resolves to.
        if (MakeUniqueProcName(base_or_name(p), unique, sizeof unique, nullptr) != 0)
            return nullptr;
        // The variant stays loaded with the factory's reference while parts of it live.
        TProc *variant =
            AdoptProc(std::unique_ptr<TProc>(p->Resolve() ? p->Resolve()->MakeVariant(group, unique) : nullptr));
        if (!variant)
            return nullptr;
        p = variant;
    }
    // A part is cut only from a process in good state, and only for a request that lists inks.
    // Example: 2 inks asked, found in a 4-ink process, gives a 2-ink part; 4 asked and 4 found in
    // order returns the process itself.
    if (p->GetStatus() == 0 && (p->GetNrOfInks() > count || loose) && have_inks) {
        // The part is built on the resolved process, so the indices collected below count that
        // process's inks and not those of p.
        TProc *base = p->Resolve();
        if (!base)
            return nullptr;
        char unique[256] = {};
        if (MakeUniqueProcName(base->GetName(), unique, sizeof unique, nullptr) != 0)
            return nullptr;
        // The requested inks among the inks of the process they were found in.
        TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
        std::vector<int32_t> selection;
        // Marks base inks already used. If the base has one black and the request names black
        // twice, the second finds no free ink and the function returns null. The max keeps a
        // negative count from becoming a huge size.
        std::vector<char> taken(size_t(std::max(base->GetNrOfInks(), 0)), 0);
        // Builds the map from request position to base ink. With base inks C, M, Y, K and the
        // request K, C, the first round finds j = 3 and the second j = 0, so the selection is {3,
        // 0} and the part has its inks in the requested order.
        for (int32_t i = 0; i < count; ++i) {
            int32_t found = -1;
            for (int32_t j = 0; j < base->GetNrOfInks() && found < 0; ++j) {
                const char *pb = base->GetInkBook(j), *pi = base->GetInkName(j);
                // Matches one ink against one ink with the same matcher as the search, so
                // spellings that the search accepted are accepted here too. Both black indices are
                // -1, as a single ink is compared.
                if (!taken[size_t(j)] &&
                    TProc::InksMatchUnordered(idb, books + i, ink_names + i, 1, -1, &pb, &pi, 1, -1))
                    found = j;
            }
            if (found < 0)
                return nullptr;
            taken[size_t(found)] = 1;
            selection.push_back(found);
        }
        std::unique_ptr<TProc> part(new (std::nothrow)
                                        TProcPart(library_, selection.data(), count, black, base, unique));
        if (!part)
            return nullptr;
        // The part borrows its base: one more reference keeps the base loaded while the part
        // may live, even when the base's other holders give theirs back.
        if (part->GetStatus() == 0 && !AddProcReference(base))
            return nullptr;
        return AdoptProc(std::move(part));
    }
    // The requested name is noted only on a process with no proposed, base or own name; existing
    // names are left alone.
    if (!*p->GetProposedName() && !*p->GetBaseName() && !*p->GetName() && name)
        p->SetProposedName(name);
    // An existing process goes out with one more reference for the caller.
    return AddProcReference(p);
}

// Finds a process for the inks or makes one. The order is: search under the name, search without
// the name, then build a TProcInk. With make_new or reuse_restricted_ set, both searches are
// skipped.
TProc *TProcFac::GetInkProc(TInk *const *inks, int32_t count, int32_t black, const char *name, char *out_name,
                            int32_t out_length, const TIlluminant *illuminant, TWFC *group, int32_t flag,
                            TProc *exclude, int32_t overprint_model, int32_t make_new)
{
    TProc *result = nullptr;
    if (!make_new && !reuse_restricted_) {
        result = FindOrAdaptInkProc(inks, count, black, name, illuminant, group, exclude, 0, overprint_model);
        if (!result) {
            bool named_inks_requested = false;
            if (name && *name) {
                // The name is taken by a loaded process, yet the search under that name failed. If
                // that process's inks match the requested ones, the nameless search is left out
                // and a new process is made instead of handing out some other process with the
                // same inks.
                if (TProc *named = FindProc(name)) {
                    InkNames names;
                    if (!names.Take(inks, count))
                        return nullptr;
                    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
                    // The operands are reversed compared with the searches: here the named
                    // process's inks come first and the requested ones second.
                    named_inks_requested =
                        inks &&
                        TProc::InksMatchUnordered(idb, named->GetInkBooks(), named->GetInkNames(), named->GetNrOfInks(),
                                                  -1, names.book_ptrs.data(), names.ink_ptrs.data(), count, -1);
                }
            }
            // With a null name the first search was already nameless, so repeating it would bring
            // nothing.
            if (name && !named_inks_requested)
                result =
                    FindOrAdaptInkProc(inks, count, black, nullptr, illuminant, group, exclude, 0, overprint_model);
        }
    }
    if (!result) {
        char unique[256] = {};
        // The buffer enters MakeUniqueProcName holding the requested name, or empty without one;
        // what it holds afterwards is the name of the new process.
        if (name && *name)
            std::snprintf(unique, sizeof unique, "%s", name);
        if (MakeUniqueProcName("proc_", unique, sizeof unique, nullptr) != 0)
            return nullptr;
        std::unique_ptr<TProc> ink(new (std::nothrow) TProcInk(library_, inks, count, black, unique, illuminant, group,
                                                               flag, overprint_model));
        if (!ink || ink->GetStatus() != 0)
            reuse_error("Cannot make process!!", kSource, __LINE__);
        if (!ink)
            return nullptr;
        // The proposed name keeps what the caller asked for, even where the process had to be
        // given a different unique name.
        ink->SetProposedName(name ? name : "");
        result = AdoptProc(std::move(ink));
        if (!result)
            return nullptr;
    }
    // out_length counts characters without the terminator, so the buffer must hold out_length + 1
    // bytes. The name written is that of the process returned, which may differ from the requested
    // one; longer names are cut.
    if (out_name && out_length >= 0) {
        const size_t n = std::min(std::strlen(result->GetName()), size_t(out_length));
        std::memcpy(out_name, result->GetName(), n);
        out_name[n] = '\0';
    }
    return result;
}

// Returns the first process in list order that carries the id, as a borrowed pointer; table
// entries are passed over.
TProc *TProcFac::FindInkProcByInkSetId(int32_t ink_set_id)
{
    for (TElement *e = list_ ? list_->First() : nullptr; e; e = e->next) {
        TProc *p = proc_of(e);
        if (!p->GetTableFlag() && p->GetInkSetId() == ink_set_id)
            return p;
    }
    return nullptr;
}

// Prefers a loaded process that carries the set's id, and goes to the ink database only when there
// is none. A loaded but invalid process ends the call with null and is not replaced by a new one.
TProc *TProcFac::GetInkSetProc(int32_t ink_set_id)
{
    // A loaded process of the set is validated first: one that has gone bad (it, or the process
    // it resolves to, carries an error status) is handed out to nobody, and the caller gets
    // null rather than a process that cannot convert.
    if (TProc *p = FindInkProcByInkSetId(ink_set_id))
        return IsValidProc(p) ? AddProcReference(p) : nullptr;
    // Else the ink process of the set's inks in the ink database (an unknown pair stays a null
    // ink), found or made as for any inks.
    const std::vector<std::pair<std::string, std::string>> pairs = idb_get_inkset_inks(ink_set_id);
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    // No pairs means there is nothing to build from; the size test also keeps the conversion to
    // int32_t below in range.
    if (pairs.empty() || !idb || pairs.size() > size_t(kMaxInks))
        return nullptr;
    // owned frees the ink objects when this function ends, while inks lends them to GetInkProc in
    // the same order. A null ink keeps its slot, so that the positions and the black index stay
    // right.
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<TInk *> inks;
    // The pairs come as ink, then book, whereas GetInk takes the book first.
    for (const auto &[ink, book] : pairs) {
        owned.emplace_back(idb->GetInk(book.c_str(), ink.c_str()));
        inks.push_back(owned.back().get());
    }
    char name[256] = {};
    // The fourth ink (index 3) is passed as black. With a null name a single search is made before
    // a new process is built, and 255 leaves room for the terminator in the 256-byte buffer.
    return GetInkProc(inks.data(), int32_t(inks.size()), 3, nullptr, name, 255, nullptr, nullptr, 1, nullptr, 0, 0);
}

// ---------------------------------------------------------------- ink processes of processes

TProc *TProcFac::MakeInkProcOf(TProc *process)
{
    if (!process || !library_)
        return nullptr;
    TIdb *idb = dynamic_cast<TIdb *>(library_->GetIdb());
    if (!idb)
        return nullptr;
    const int32_t n = process->GetNrOfInks();
    // The inks are fetched anew from the database by book and name and belong to this function;
    // the constructor gets them on loan for the call.
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<TInk *> inks;
    for (int32_t i = 0; i < n; ++i) {
        owned.emplace_back(idb->GetInk(process->GetInkBook(i), process->GetInkName(i)));
        inks.push_back(owned.back().get());
    }
    // The illuminant the process names is preferred; if it names none, or the factory does not
    // yield it, the library's current one is used.
    const TIlluminant *illuminant = nullptr;
    if (process->GetIlluminantName() && library_->GetIlluminantFactory())
        illuminant = library_->GetIlluminantFactory()->GetIlluminant(process->GetIlluminantName());
    if (!illuminant)
        illuminant = library_->GetIlluminant();
    char unique[256] = {};
    if (MakeUniqueProcName("proc_", unique, sizeof unique, nullptr) != 0)
        return nullptr;
    std::unique_ptr<TProc> ink(new (std::nothrow) TProcInk(library_, inks.data(), n, process->GetBlackIndex(), unique,
                                                           illuminant, process->GetCorrectionGroup(), 1, 0));
    if (!ink)
        return nullptr;
    // The constructor is not given the tag label, so it is carried over separately.
    ink->SetTagLabel(process->GetTagLabel());
    return AdoptProc(std::move(ink));
}

// Reduces a process of more inks to its first four, by one of three routes: from measured data,
// from an ICC profile, or from the inks themselves. Null means that the process fits none of them
// or that a step failed.
TProc *TProcFac::MakeCMYKProc(TProc *process)
{
    if (!process)
        return nullptr;
    if (process->IsMultiColour()) {
        // The measured data of the first four inks as an N-and-K process.
        TProcFileData *data = process->GetFileData(0);
        if (!data || process->GetNrOfInks() < 4)
            return nullptr;
        // Indices into the inks of the source process: positions 0 to 3 are kept in their order,
        // whatever inks they are.
        const int32_t first_four[4] = {0, 1, 2, 3};
        std::unique_ptr<TProcFileData> four(TProcFileData::ExtractInks(data, first_four, 4, false));
        if (!four)
            return nullptr;
        char unique[256] = {};
        if (MakeUniqueProcName(process->GetName(), unique, sizeof unique, nullptr) != 0)
            return nullptr;
        // Starts from a copy of the whole description, so that whatever is not changed below
        // carries over. The three setters run in turn and the first failure ends the call.
        TProcEmpty description(*process);
        if (description.SetInks(4, process->GetInkNames(), process->GetInkBooks()) != 0 ||
            description.SetBlackIndex(process->GetBlackIndex() < 4 ? process->GetBlackIndex() : -1) != 0 ||
            description.SetName(unique) != 0)
            return nullptr;
        return AdoptProc(std::unique_ptr<TProc>(new (std::nothrow) TProcNAndK(description, std::move(four))));
    }
    // Needs more than four channels; an ICC process with four or fewer falls through to the test
    // below and gives null.
    if (process->IsICCDevice() && !process->IsPartProcess() && process->GetNrOfInks() > 4) {
        // The first four channels of the profile, its other inks at none, as an N-and-K process.
        char unique[256] = {};
        if (MakeUniqueProcName(process->GetName(), unique, sizeof unique, nullptr) != 0)
            return nullptr;
        TProcEmpty description(*process);
        // A black index beyond the kept inks becomes -1: index 3 stays 3, index 5 turns into -1.
        if (description.SetInks(4, process->GetInkNames(), process->GetInkBooks()) != 0 ||
            description.SetBlackIndex(process->GetBlackIndex() < 4 ? process->GetBlackIndex() : -1) != 0 ||
            description.SetName(unique) != 0)
            return nullptr;
        // ReadProc picks the class by this subtype, so a text block carrying it is read back as a
        // TProcNAndK.
        description.SetSubtype("nandk");
        const int32_t first_four[4] = {0, 1, 2, 3};
        // The new process takes ownership of a clone, so it does not depend on the original
        // staying loaded and needs no extra reference to it.
        std::unique_ptr<TProc> source(process->Clone());
        if (!source)
            return nullptr;
        return AdoptProc(
            std::unique_ptr<TProc>(new (std::nothrow) TProcNAndK(description, std::move(source), first_four)));
    }
    // Only whole ink processes with at least five inks go on; with four or fewer there is nothing
    // to cut off.
    if (process->IsICCDevice() || !process->IsInkProcess() || process->IsPartProcess() || process->GetNrOfInks() < 5)
        return nullptr;
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    if (!idb)
        return nullptr;
    std::vector<std::unique_ptr<TInk>> owned;
    std::vector<TInk *> inks;
    for (int32_t i = 0; i < 4; ++i) {
        owned.emplace_back(idb->GetInk(process->GetInkBook(i), process->GetInkName(i)));
        inks.push_back(owned.back().get());
    }
    char unique[256] = {};
    if (MakeUniqueProcName(process->GetName(), unique, sizeof unique, nullptr) != 0)
        return nullptr;
    const int32_t black = process->GetBlackIndex() < 4 ? process->GetBlackIndex() : -1;
    // Stays null when the process names no illuminant; unlike in MakeInkProcOf, the library's own
    // is not put in its place.
    const TIlluminant *illuminant = nullptr;
    if (process->GetIlluminantName() && library_->GetIlluminantFactory())
        illuminant = library_->GetIlluminantFactory()->GetIlluminant(process->GetIlluminantName());
    return AdoptProc(std::unique_ptr<TProc>(new (std::nothrow) TProcInk(library_, inks.data(), 4, black, unique,
                                                                        illuminant, process->GetCorrectionGroup(), 1,
                                                                        process->GetOverprintModel())));
}

// Makes an ink from a colour given in the inks of a process. The values are fractions from 0 to 1,
// except for colorimetric types, whose values go through unchanged.
TInk *TProcFac::MakeProcInk(const char *process, const double *values, int32_t number, const char *text, char *out_name)
{
    if (!process || !values || !library_)
        return nullptr;
    const char *type = GetProcName(process);
    const int32_t n = GetNrOfInks(process);
    if (!type || n <= 0)
        return nullptr;
    TProc *p = FindProc(process);
    // The process must be both loaded and permanent; a temporary one is refused with a message.
    if (!p || !p->IsPermanent()) {
        reuse_errorf(kSource, __LINE__, "Process %s is not stored", process);
        return nullptr;
    }
    // A number of 0 or less means all inks, and a larger one is cut to the ink count: with 4 inks,
    // 0 and 6 both give 4. The values array must hold at least that many entries.
    const int32_t count = number > 0 ? std::min(number, n) : n;
    std::vector<double> mapped(values, values + count);
    const bool colorimetric =
        same_name(type, "lab") || same_name(type, "xyz") || same_name(type, "spec") || same_name(type, "lab_wp");
    if (!colorimetric) {
        double white = 0, black = 0;
        // Equal encodings map every value to one code: no ink can be made of them.
        if (GetEncodings(process, &white, &black) != 0 || white == black)
            return nullptr;
        // Maps 0 to the black code and 1 to the white code. With white 0 and black 255, 0.25 gives
        // 0.25 * (0 - 255) + 255 = 191.25. Values outside the range are clamped first, and a
        // non-finite value counts as 1, that is white.
        for (double &v : mapped)
            v = std::clamp(std::isfinite(v) ? v : 1.0, 0.0, 1.0) * (white - black) + black;
    }
    // The ink database makes the ink and keeps it among its unsaved inks, under the text when
    // that name is free.
    TIdb *idb = dynamic_cast<TIdb *>(library_->GetIdb());
    if (!idb)
        return nullptr;
    return idb->NewInkFromProcessColour(p->GetName(), mapped.data(), count, text, out_name);
}

// A negative opacity means leave the ink's opacity as it is; from 0 to 1 it is set on the ink. NaN
// and values above 1 are refused before the ink is made, so that no ink is left behind in the
// database.
TInk *TProcFac::MakeInkFromDevValues(const char *process, const double *values, double opacity, const char *text,
                                     char *out_name)
{
    if (!std::isfinite(opacity) || opacity > 1.0)
        return nullptr;
    TInk *ink = MakeProcInk(process, values, 0, text, out_name);
    if (ink && opacity >= 0.0) {
        // The ink belongs to this function until it is returned, so it is deleted when there is no
        // representation to set the opacity on.
        if (!ink->GetInkRep()) {
            delete ink;
            return nullptr;
        }
        ink->GetInkRep()->SetOpacity(opacity);
    }
    return ink;
}

// Accepts only a tint of 0 and exactly three finite values in xyz or lab; anything else gives null
// before the database is touched.
TInk *TProcFac::NewInkFromValues(const char *process, const double *values, double tint, const char *hint,
                                 char *out_name)
{
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    if (!idb || !process || !values || tint != 0.0 || (!same_name(process, "xyz") && !same_name(process, "lab")))
        return nullptr;
    for (int32_t i = 0; i < 3; ++i)
        if (!std::isfinite(values[i]))
            return nullptr;
    // The type test ignores case, so the spelling is normalised here: "XYZ" is stored as "xyz".
    TInk made(library_, TInkColor{same_name(process, "xyz") ? "xyz" : "lab", std::vector<double>(values, values + 3)});
    char name[kDbNameMax + 1] = {};
    // The name under which the database stored the ink comes back in name; it need not be the
    // hint.
    if (idb->AddToNonsaveable(&made, hint && *hint ? hint : nullptr, name) != 0)
        return nullptr;
    // The caller's buffer must hold 256 bytes.
    if (out_name)
        std::snprintf(out_name, 256, "%s", name);
    // Fetches the stored ink by its final name, because the local object above ends with this
    // function.
    return idb->GetInk(kNonsaveable, name);
}

// Appends to names without clearing it first. The return value is 0 in all cases, bad arguments
// included, so only the list tells whether something was found.
int32_t TProcFac::ListProcsWithInk(const char *book, const char *ink, std::vector<std::string> *names)
{
    if (!book || !ink || !names)
        return 0;
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    // The cursor of the walk over stored process names; both calls in the loop header must share
    // it, or the walk would start again.
    int32_t state = 0;
    for (const char *name = NextStoredProcName(&state, nullptr, 0, 0, nullptr); name;
         name = NextStoredProcName(&state, nullptr, 0, 0, nullptr)) {
        if (std::strncmp(name, "_tmp_", 5) == 0)
            continue;
        const char *type = nullptr;
        int32_t black = -1, n = 0;
        const char *const *books = nullptr;
        const char *const *inks = nullptr;
        if (GetProcInks(name, &type, &black, &n, &books, &inks) != 0 || !books || !inks)
            continue;
        for (int32_t i = 0; i < n; ++i) {
            // The stored ink name is first brought to the database's spelling. The comparison
            // below is case-sensitive, so the caller must pass that spelling too;
            // FindProcessesUsingInks is more lenient.
            const char *canonical = idb ? idb->GetInkName(books[i], inks[i]) : nullptr;
            if (!canonical)
                canonical = inks[i];
            if (canonical && books[i] && std::strcmp(canonical, ink) == 0 && std::strcmp(books[i], book) == 0) {
                names->emplace_back(name);
                // Lists a process once even if the ink occurs in it several times.
                break;
            }
        }
    }
    return 0;
}

// Yields one matching process name per call: pass a nonzero first to start, then 0 to go on, until
// null comes back. The position is kept in the factory, so two walks at a time would disturb each
// other. The returned pointer refers to a member that the next hit or restart overwrites.
const char *TProcFac::FindProcessesUsingInks(const char *const *inks, const char *const *groups, const char *kind,
                                             int32_t first)
{
    // The reset comes before the argument check, so a call with first set rewinds even when its
    // lists are empty.
    if (first) {
        ink_users_state_ = 0;
        ink_users_name_.clear();
    }
    // Both lists run in parallel and end at the first null in either. An empty request gives null;
    // without this test it would match each process that has ink lists.
    if (!inks || !groups || !inks[0] || !groups[0])
        return nullptr;
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    for (const char *name = NextStoredProcName(&ink_users_state_, nullptr, 0, 0, nullptr); name;
         name = NextStoredProcName(&ink_users_state_, nullptr, 0, 0, nullptr)) {
        if (std::strncmp(name, "_tmp_", 5) == 0)
            continue;
        const char *type = nullptr;
        int32_t n = 0;
        const char *const *books = nullptr;
        const char *const *names = nullptr;
        if (GetProcInks(name, &type, nullptr, &n, &books, &names) != 0 || !books || !names)
            continue;
        // A null kind accepts any type.
        if (kind && !same_name(type, kind))
            continue;
        // Every asked ink must be one of the process's inks (an ink's name as the ink database
        // spells it, names and groups compared ignoring ASCII case).
        bool all = true;
        // Stops at the first ink that is not found. Several requested entries may be met by the
        // same ink of the process, since used inks are not marked.
        for (int32_t k = 0; all && inks[k] && groups[k]; ++k) {
            bool found = false;
            for (int32_t i = 0; !found && i < n; ++i) {
                const char *canonical = idb && books[i] && names[i] ? idb->GetInkName(books[i], names[i]) : nullptr;
                // An ink fits under the database's spelling or under the one stored with the
                // process, so a name unknown to the database can still be found.
                found = same_name(books[i], groups[k]) &&
                        (same_name(canonical ? canonical : names[i], inks[k]) || same_name(names[i], inks[k]));
            }
            all = found;
        }
        if (!all)
            continue;
        ink_users_name_ = name;
        return ink_users_name_.c_str();
    }
    return nullptr;
}

// ---------------------------------------------------------------- reading processes

TProc *TProcFac::ReadProc(TIdb *idb, TCorPitDb *corrections, std::istream &in, const char *name, int32_t mode)
{
    // The second pass needs to return to this position, so a stream that cannot report it is
    // refused before anything is consumed.
    const std::streampos start = in.tellg();
    if (start == std::streampos(-1)) {
        reuse_error("Process block cannot be read again from its stream", kSource, __LINE__);
        return nullptr;
    }
    TProcEmpty header(library_, "", "", "", "", "", nullptr, 0, 0, 0, nullptr, nullptr, -1, 0, 1, "", "", "", "",
                      nullptr, 0, "", 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, nullptr);
    if (header.Read(idb, corrections, in) != 0 || header.GetStatus() != 0)
        return nullptr;
    // The first pass may have run into the end of the stream and set its fail state, in which
    // seekg would do nothing; hence the clear before the seek.
    in.clear();
    in.seekg(start);
    if (!in)
        return nullptr;
    const std::string subtype = header.GetSubtype();
    // The class of the block's subtype reads the whole block; any other subtype is an ink
    // process.
    std::unique_ptr<TProc> p;
    // Each class is constructed from the header already read, and its own Read then goes through
    // the block from the start.
    if (subtype == "partproc")
        p.reset(new (std::nothrow) TProcPart(header));
    else if (subtype == "iccdevproc")
        p.reset(new (std::nothrow) TProcICCDev(header));
    else if (subtype == "nandk")
        p.reset(new (std::nothrow) TProcNAndK(header));
    else if (subtype == "mc")
        p.reset(new (std::nothrow) TProcMC(header));
    else if (subtype == "xyzdevproc")
        p.reset(new (std::nothrow) TProcXYZDev(header));
    else
        p.reset(new (std::nothrow) TProcInk(header));
    // The stream was rewound above, so without this second read it would still stand at the start
    // of the block and a following block could not be read next.
    if (p && subtype == "xyzdevproc") {
        // The block is the description of the process; read it once more to pass over it.
        TProcEmpty again(header);
        if (again.Read(idb, corrections, in) != 0)
            return nullptr;
    } else if (p && p->Read(idb, corrections, in) != 0) {
        // A failed read does not end the call: the process is kept with an error status, skips the
        // search for equals and is still adopted. Callers recognise it by its status.
        p->SetStatus(1);
    }
    if (!p)
        return nullptr;
    if (p->GetStatus() == 0) {
        // The new process is not in the list yet, so there is nothing to exclude.
        if (TProc *equal = FindEqualProc(p.get(), nullptr)) {
            // On an equal process, mode 0 refuses with a message, mode 2 returns the loaded one
            // with one more reference, and any other mode keeps the new one beside it.
            if (mode == 0 || mode == 2) {
                // A profile the read put into the tree for the dropped process goes again.
                auto *icc = dynamic_cast<TProcICCDev *>(p.get());
                // Must come before the reset below, since icc points into the object that p owns.
                if (icc && icc->WroteProfile())
                    std::remove(icc->GetProfilePath());
                p.reset();
            }
            if (mode == 0) {
                reuse_error("such a process exists, we do not make it new", kSource, __LINE__);
                return nullptr;
            }
            if (mode == 2)
                return AddProcReference(equal);
        }
    }
    // Stays empty when the name read from the block is free and no other was requested; SetName is
    // then skipped and the process keeps its name.
    char unique[256] = {};
    if (name && *name) {
        // A requested name that is already taken is not an error: a unique one is derived from it.
        if (FindProc(name)) {
            if (MakeUniqueProcName(name, unique, sizeof unique, nullptr) != 0)
                return nullptr;
        } else {
            std::snprintf(unique, sizeof unique, "%s", name);
        }
    } else if (!*p->GetName() || FindProc(p->GetName())) {
        // A taken or missing name: a new one beginning like the one read.
        const std::string prefix = std::string(p->GetName()).substr(0, 20);
        // At most 20 characters of the old name are used as the prefix; a nameless process gets
        // one starting with "proc_".
        if (MakeUniqueProcName(prefix.empty() ? "proc_" : prefix.c_str(), unique, sizeof unique, nullptr) != 0)
            return nullptr;
    }
    if (*unique && p->SetName(unique) != 0)
        return nullptr;
    p->SetRc(0);
    p->SetCdbSupport(0);
    return AdoptProc(std::move(p));
}

TProc *TProcFac::ReadProcFromBlock(TIdb *idb, TCorPitDb *corrections, const char *block, int32_t length)
{
    if (!block)
        return nullptr;
    std::string text;
    try {
        // A positive length is trusted as it stands, so that many bytes must be readable.
        // Otherwise the text ends at its terminator, or after kMaxBlock bytes if none comes
        // earlier.
        if (length > 0)
            text.assign(block, size_t(length));
        else
            text.assign(block, strnlen(block, kMaxBlock));
    } catch (const std::bad_alloc &) {
        reuse_error("Can not malloc!", kSource, __LINE__);
        return nullptr;
    }
    std::istringstream in(text);
    if (!in)
        return nullptr;
    // Mode 2 with no name: a block equal to a loaded process gives that process, and a new one
    // keeps its own name if it is free.
    return ReadProc(idb, corrections, in, nullptr, 2);
}

// ---------------------------------------------------------------- new list entries

int32_t TProcFac::NewEmptyProc(const char *name, const char *folder, const char *list_file, const char *type,
                               TProcRegAndBuild *registration, int32_t rc, int32_t ucpr, int32_t nr_inks,
                               const char *const *ink_names, const char *const *ink_books, int32_t black_index,
                               int32_t proof, int32_t complete, const char *product, const char *gradation,
                               const char *linearisation, const char *curve, const double *values, int32_t value_count,
                               const char *date, double wenc, double benc, int32_t cdb_supp,
                               const TProcAttributes *attributes)
{
    // The caller's registration serves only to find the factory's own compatible object, which is
    // the one the process keeps. The caller may therefore free its object afterwards, as
    // NewMeasuredProc does.
    TProcRegAndBuild *registered = FindRegistration(registration);
    if (!registered) {
        reuse_error("Cannot find compatible process registration object in the factory", kSource, __LINE__);
        return -1;
    }
    // An existing name is refused here, without a message; MakeMeasuredProc is the way to replace
    // an entry.
    if (!name || !*name || FindProc(name))
        return -1;
    // Ink names are required as soon as there are inks, while the books may be null at this point.
    if (nr_inks < 0 || nr_inks > kMaxInks || (nr_inks > 0 && !ink_names)) {
        reuse_errorf(kSource, __LINE__, "Bad inks of process %s", name);
        return -1;
    }
    // A process of type "mon" counts as complete if the library finds a "mon" file under its
    // file-safe name, whatever the caller passed.
    if (type && same_name(type, "mon") && library_) {
        char safe[512], found[2048];
        if (GetSafeFileName(name, safe, sizeof safe) == 0 &&
            library_->SearchFile(found, sizeof found, "cmn", safe, "mon", false, nullptr, true) == 0)
            complete = 1;
    }
    // Null texts are passed on as empty strings. The description is only a carrier for the values:
    // the TProcXYZDev below is built from it, and it is freed at the end.
    std::unique_ptr<TProcEmpty> description(new (std::nothrow) TProcEmpty(
        library_, name, folder ? folder : "", list_file ? list_file : "", type ? type : "", "", registered, rc, ucpr,
        nr_inks, ink_names, ink_books, black_index, proof, complete, product ? product : "", gradation ? gradation : "",
        linearisation ? linearisation : "", curve ? curve : "", values, value_count, date ? date : "", wenc, benc,
        cdb_supp, 0, 0, 0, "", 0, 1, 0, 0, attributes));
    if (!description || description->GetStatus() != 0)
        return -1;
    std::unique_ptr<TProcXYZDev> p(new (std::nothrow) TProcXYZDev(*description));
    if (!p)
        return -1;
    p->SetRegistration(registered);
    p->SetPermanent(1);
    TProc *added = AdoptProc(std::move(p)); // the factory's; borrowed from here on
    if (!added)
        return -1;
    // Marks the entry as changed, since it does not come from a stored list.
    added->SetChanged(1);
    return 0;
}

// Fills in what NewEmptyProc needs for an entry in the common folder: the folder, the list file, a
// matching registration and today's date.
int32_t TProcFac::NewMeasuredProc(const char *name, const char *type, double wenc, double benc, int32_t nr_inks,
                                  int32_t cdb_supp, const double *values36, const char *const *ink_names,
                                  const char *const *ink_books, int32_t black_index, int32_t complete, int32_t proof,
                                  const TProcAttributes *attributes)
{
    if (!library_)
        return -1;
    char folder[2048];
    // Asks for the folder with "w"; if the library cannot provide it, no entry is made.
    if (library_->GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr) != 0)
        return -1;
    // Exists only as a key for FindRegistration within NewEmptyProc, and is freed on return. A
    // registration of this kind must already be in the factory, or the call fails.
    std::unique_ptr<TProcRegAndBuildTCMS> registration(new (std::nothrow)
                                                           TProcRegAndBuildTCMS(library_, "qxcms_proc.res", folder, 0));
    if (!registration || registration->GetStatus() != 0)
        return -1;
    char date[256] = {};
    reuse_date_string(date);
    // If values36 is given it must hold 36 numbers; null goes along with a count of 0.
    return NewEmptyProc(name, folder, "qxcms_proc.res", type, registration.get(), 0, 0, nr_inks, ink_names, ink_books,
                        black_index, proof, complete, "", "", "", "", values36, values36 ? 36 : 0, date, wenc, benc,
                        cdb_supp, attributes);
}

// Replaces a known process by one fitted to measured patches. The device values come as count rows
// of one value per ink, the lab values as count rows of three; with 10 patches and 4 inks that is
// 40 and 30 numbers.
TProc *TProcFac::MakeMeasuredProc(TProcRegAndBuild *registration, const char *name, int32_t count, const double *device,
                                  const double *lab, int32_t steps, double smoothing, const TProcAttributes *attributes)
{
    TProcRegAndBuild *registered = FindRegistration(registration);
    if (!registered) {
        reuse_error("Cannot find compatible process registration object in the factory", kSource, __LINE__);
        return nullptr;
    }
    TProc *old = name && *name ? FindProc(name) : nullptr;
    if (!old) {
        reuse_error("Process not yet known!", kSource, __LINE__);
        return nullptr;
    }
    // Two kinds may be overwritten: an XYZ device process and an empty print process. Others hold
    // data of their own that the measurement would displace.
    if (!old->IsXYZDevProcess() && !(old->IsEmpty() && old->IsPrint())) {
        reuse_error("This process exists and is not a measured process, so we cannot overwrite it", kSource, __LINE__);
        return nullptr;
    }
    // The patches must be complete and finite: a chart with holes would fit a model to garbage.
    constexpr int32_t kMaxPatches = 100000;
    const int32_t n = old->GetNrOfInks();
    // Pointers and counts are tested first; if they fail, good is false and the loops below read
    // nothing. The 64-bit index keeps count * n from overflowing.
    bool good = count > 0 && count <= kMaxPatches && device && lab && n > 0 && steps >= 2 && steps <= 64 &&
                std::isfinite(smoothing) && smoothing >= 0;
    // Device values must be fractions from 0 to 1. NaN is caught by the finite test, and the first
    // bad value ends the loop.
    for (int64_t i = 0; good && i < int64_t(count) * n; ++i)
        good = std::isfinite(device[i]) && device[i] >= 0 && device[i] <= 1;
    for (int64_t i = 0; good && i < int64_t(count) * 3; ++i)
        good = std::isfinite(lab[i]);
    if (!good) {
        reuse_errorf(kSource, __LINE__, "Bad measured data for process %s", name);
        return nullptr;
    }
    // The description of the old process is carried over, ink list included; only the attribute
    // texts that are not empty in attributes overwrite it.
    TProcEmpty description(*old);
    if (attributes)
        for (int32_t k = 0; k < TProcAttributes::Count; ++k)
            if (!attributes->texts[k].empty())
                description.SetAttribute(TProcAttributes::Text(k), attributes->texts[k].c_str());
    std::unique_ptr<TProcMeas> p(new (std::nothrow) TProcMeas(description, count, device, lab, steps, smoothing));
    if (!p)
        return nullptr;
    // The flags are read from the old process before ReplaceProc puts the new one in its place;
    // old must not be used after that.
    p->SetRegistration(registered);
    p->SetDefault(old->IsDefault());
    p->SetPermanent(old->IsPermanent());
    // The replacement holds the factory's reference; the caller gets one more.
    TProc *placed = ReplaceProc(std::move(p));
    return placed ? AddProcReference(placed) : nullptr;
}

// Calls Reload on the ink processes of the list and returns how many there were. Unlike the
// searches above, the loop also tolerates list elements without an object.
int32_t TProcFac::MarkInkProcsForUpdate()
{
    int32_t marked = 0;
    for (TElement *e = list_ ? list_->First() : nullptr; e; e = e->next) {
        auto *p = static_cast<TProc *>(static_cast<TObjEl *>(e)->object);
        if (p && p->IsInkProcess()) {
            p->Reload();
            ++marked;
        }
    }
    return marked;
}
