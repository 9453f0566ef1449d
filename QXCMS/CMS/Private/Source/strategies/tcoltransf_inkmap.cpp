// Ink mappings, ink-book mappings and ink modifications of a strategy, and the resolution of
// one input ink through the mappings.
#include "tcoltransf.h"
#include "tcoltransf_conversion.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"

#include "reuse/reuse_error.h"

#include <cstring>

namespace {
// Edits a strategy's ink mappings, ink-book mappings and ink modifications, and resolves one input
// ink through the first two. Changes that concern one ink drop just that ink's simulated data,
// while a change of a book mapping, or clearing the modifications, resets the whole ink simulator.
// MapInk tries the exact mappings first and turns to the book mappings, which need the ink
// database, when none fits. ApplyInkModification is a separate step that works on an ink object,
// not on names.
const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";

TIdb *ink_db(TLibrary *library) { return library ? dynamic_cast<TIdb *>(library->GetIdb()) : nullptr; }

} // namespace

// The prefix is replaced first, and the suffix is then tested on the result. With prefix "A " to
// "B " and suffix " X" to " Y", "A 12 X" becomes "B 12 X" and then "B 12 Y". An empty from-text
// matches every name, so its to-text is simply added at that end. The comparison is
// case-sensitive.
std::string RewriteByInkBookMapping(std::string n, const InkBookMapping &m)
{
    if (n.compare(0, m.prefixFrom.size(), m.prefixFrom) == 0)
        n = m.prefixTo + n.substr(m.prefixFrom.size());
    // The sizes are unsigned, so the length test must come first: without it the subtraction would
    // wrap for a name shorter than the suffix.
    if (m.suffixFrom.size() <= n.size() &&
        n.compare(n.size() - m.suffixFrom.size(), m.suffixFrom.size(), m.suffixFrom) == 0)
        n = n.substr(0, n.size() - m.suffixFrom.size()) + m.suffixTo;
    return n;
}

int32_t ColTransf::AddInkMapping(const std::string &src_book, const std::string &src_ink, const std::string &dst_book,
                                 const std::string &dst_ink)
{
    const char *const texts[4] = {
        "%s :Specified source ink book name is empty", "%s :Specified source ink name is empty",
        "%s :Specified destination ink book name is empty", "%s :Specified destination ink name is empty"};
    const std::string *values[4] = {&src_book, &src_ink, &dst_book, &dst_ink};
    for (int i = 0; i < 4; ++i)
        if (values[i]->empty()) {
            reuse_errorf(kFile, __LINE__, texts[i], "ColTransf::AddInkMapping");
            return -1;
        }
    // A second mapping for the same source is accepted, but MapInk takes the first match, so the
    // later one has no effect until the earlier one is removed.
    inkMappings.push_back({InkId(src_ink, src_book), InkId(dst_ink, dst_book)});
    ForgetSimulatedInk(src_book.c_str(), src_ink.c_str());
    return 0;
}

int32_t ColTransf::RemoveInkMapping(int32_t index)
{
    if (index < 0 || index >= int32_t(inkMappings.size()))
        return -1;
    // The source is copied because the erase destroys the element, while its names are still
    // needed to forget the simulated ink.
    const InkId source = inkMappings[size_t(index)].src;
    inkMappings.erase(inkMappings.begin() + index);
    ForgetSimulatedInk(source.book.c_str(), source.ink.c_str());
    return 0;
}

int32_t ColTransf::AddInkBookMapping(const std::string &src_book, const std::string &dst_book,
                                     const std::string &prefix_from, const std::string &prefix_to,
                                     const std::string &suffix_from, const std::string &suffix_to)
{
    // Just the two books are required; empty prefix and suffix texts are valid and leave that end
    // of the name alone.
    if (src_book.empty() || dst_book.empty()) {
        reuse_errorf(kFile, __LINE__, "%s: Specified source ink book name is empty", "ColTransf::AddInkBookMapping");
        return -1;
    }
    inkBookMappings.push_back({src_book, dst_book, prefix_from, prefix_to, suffix_from, suffix_to});
    // A book mapping can change the result for any ink of the book, so forgetting a single ink
    // would not be enough.
    ResetInkSimulator();
    return 0;
}

int32_t ColTransf::RemoveInkBookMapping(int32_t index)
{
    if (index < 0 || index >= int32_t(inkBookMappings.size()))
        return -1;
    inkBookMappings.erase(inkBookMappings.begin() + index);
    ResetInkSimulator();
    return 0;
}

int32_t ColTransf::GetInkBookMapping(int32_t index, std::string *src, std::string *dst, std::string *prefix_from,
                                     std::string *prefix_to, std::string *suffix_from, std::string *suffix_to) const
{
    // The two books must have somewhere to go, while the four text outputs may each be null. A bad
    // index empties the outputs given, so no text from an earlier call remains in them.
    if (!src || !dst)
        return -1;
    std::string *outs[6] = {src, dst, prefix_from, prefix_to, suffix_from, suffix_to};
    if (index < 0 || index >= int32_t(inkBookMappings.size())) {
        for (std::string *o : outs)
            if (o)
                o->clear();
        return -1;
    }
    const InkBookMapping &m = inkBookMappings[size_t(index)];
    const std::string *ins[6] = {&m.srcBook, &m.dstBook, &m.prefixFrom, &m.prefixTo, &m.suffixFrom, &m.suffixTo};
    for (int i = 0; i < 6; ++i)
        if (outs[i])
            *outs[i] = *ins[i];
    return 0;
}

int32_t ColTransf::MapInk(const std::string &book, const std::string &ink, std::string *out_book, std::string *out_ink)
{
    if (!out_book || !out_ink) {
        reuse_errorf(kFile, __LINE__, "%s :Unable to map ink to strategy %s: output buffer not allocated",
                     "ColTransf::MapInk", name.c_str());
        return -1;
    }
    if (book.empty() || ink.empty()) {
        out_book->clear();
        out_ink->clear();
        reuse_errorf(kFile, __LINE__, "%s :Unable to map ink to strategy %s: invalid ink name", "ColTransf::MapInk",
                     name.c_str());
        return -1;
    }
    *out_book = book;
    *out_ink = ink;
    const InkId id(ink, book);
    // An exact mapping wins over every book mapping, and its destination is handed out without a
    // look in the database.
    for (const InkMapping &m : inkMappings)
        if (m.src.Same(id)) {
            *out_book = m.dst.book;
            *out_ink = m.dst.ink;
            return 0;
        }
    TIdb *idb = ink_db(library_);
    for (const InkBookMapping &m : inkBookMappings) {
        // Both ids carry the same ink name, so this compares the books by the rules of InkId.
        // Without a database no book mapping can apply.
        if (!InkId(ink, m.srcBook).Same(id) || !idb)
            continue;
        // The unchanged name is tried first in the destination book; the prefix and suffix
        // rewriting is used when that finds nothing.
        std::unique_ptr<TInk> found(idb->GetInk(m.dstBook.c_str(), ink.c_str()));
        if (!found) {
            char full[512], short_name[512];
            if (TIdb::GetFullInkName(book.c_str(), ink.c_str(), full, sizeof full) == 0) {
                // The rewriting works on the full name, because the short name may lack the prefix
                // and suffix that the mapping speaks of. The result is cut back to a short name
                // for the lookup.
                const std::string rewritten = RewriteByInkBookMapping(full, m);
                // A name without the book's standard parts comes back as it is (-2): it is
                // looked up all the same.
                const int32_t got =
                    TIdb::GetShortInkName(book.c_str(), rewritten.c_str(), short_name, sizeof short_name);
                if (got == 0 || got == -2)
                    found.reset(idb->GetInk(m.dstBook.c_str(), short_name));
            }
        }
        // The first book mapping that leads to an existing ink wins, and a miss goes on to the
        // next. The name returned is the found ink's own, not the one asked for.
        if (found) {
            *out_book = m.dstBook;
            *out_ink = found->GetName();
            return 0;
        }
    }
    // An ink that nothing maps is a success too: the outputs still hold the input names set above.
    return 0;
}

int32_t ColTransf::SetInkModification(const TInkModification *m)
{
    const char *text = nullptr;
    if (!m)
        text = "%s : Empty Ink Modification\n";
    else if (m->GetValidity() == 1)
        text = "%s : Bad ink or ink book name\n";
    else if (m->GetValidity() == 2)
        text = "%s : Bad percentage or modifications table\n";
    else if (m->GetValidity() != 0)
        text = "%s : Unknown Error\n";
    if (text) {
        reuse_errorf(kFile, __LINE__, text, "ColTransf::SetInkModification");
        return -1;
    }
    ForgetSimulatedInk(m->GetBookName(), m->GetInkName());
    auto copy = std::make_unique<TInkModification>(*m);
    const InkId id(m->GetInkName(), m->GetBookName());
    for (auto &e : inkModifications)
        if (e->GetInkId().Same(id)) {
            // Replacing in place keeps one modification per ink, which lets the searches stop at
            // the first match.
            e = std::move(copy);
            return 0;
        }
    inkModifications.push_back(std::move(copy));
    return 0;
}

int32_t ColTransf::RemoveInkModification(const char *book, const char *ink)
{
    if (!book || !ink || !*book || !*ink) {
        reuse_errorf(kFile, __LINE__, "%s : Bad ink or ink book name\n", "ColTransf::RemoveInkModification");
        return -1;
    }
    const InkId id(ink, book);
    for (auto it = inkModifications.begin(); it != inkModifications.end(); ++it)
        if ((*it)->GetInkId().Same(id)) {
            // The names belong to the modification that the erase destroys, so they are copied
            // first. A null name becomes an empty string, since a std::string cannot be built from
            // null.
            const std::string b = (*it)->GetBookName() ? (*it)->GetBookName() : "";
            const std::string i = (*it)->GetInkName() ? (*it)->GetInkName() : "";
            inkModifications.erase(it);
            ForgetSimulatedInk(b.c_str(), i.c_str());
            break;
        }
    // Removing a modification that does not exist counts as success.
    return 0;
}

// Returns the same pointer when no modification fits, otherwise what the database makes from the
// modification, or null without a database. The ink passed in is not released here, so the caller
// must compare the pointers to know whether it still has the old one to deal with.
TInk *ColTransf::ApplyInkModification(TInk *ink)
{
    if (!ink || inkModifications.empty())
        return ink;
    // An ink without a name or book (nothing stored behind it) has no modification.
    if (!ink->GetName() || !ink->GetGroupName())
        return ink;
    const InkId id(ink->GetName(), ink->GetGroupName());
    for (const auto &m : inkModifications)
        if (m->GetInkId().Same(id)) {
            TIdb *idb = ink_db(library_);
            return idb ? idb->NewModifiedInk(*m) : nullptr;
        }
    return ink;
}

void ColTransf::ClearInkModifications()
{
    inkModifications.clear();
    ResetInkSimulator();
}
