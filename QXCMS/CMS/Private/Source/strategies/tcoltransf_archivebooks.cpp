// Ink books inside strategy archives: written from the referenced inks, merged on import.
#include "tcoltransf_archivebooks.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"

#include "reuse/filepacker.h"
#include "reuse/reuse_text.h"

#include <cstdio>
#include <memory>

namespace coltransf_archive {

namespace {

// Yields null both for a missing library and for an ink database that is not a TIdb, so callers
// have one null test to make.
TIdb *ink_database(TLibrary *library) { return library ? dynamic_cast<TIdb *>(library->GetIdb()) : nullptr; }

// Patterns may hold at most two %s and nothing else; with one %s the second argument is ignored.
// Text beyond 1023 characters is cut off.
std::string format(const char *pattern, const std::string &a, const std::string &b = std::string())
{
    char text[1024];
    std::snprintf(text, sizeof text, pattern, a.c_str(), b.c_str());
    return text;
}

bool same_name(const std::string &a, const std::string &b) { return reuse_strcmp_nocase(a.c_str(), b.c_str()) == 0; }

} // namespace

// Books that Write has already dropped are gone from the list, so only those left by a failed or
// unfinished export are removed here.
TemporaryInkBooks::~TemporaryInkBooks()
{
    while (!temporary_.empty())
        Drop(temporary_.back());
}

// The list entry goes even when there is no ink database; the loops in the destructor and in Write
// end only because each call shortens the list.
void TemporaryInkBooks::Drop(const std::string &temporary)
{
    if (TIdb *idb = ink_database(library_)) {
        idb->CloseBook(temporary.c_str());
        idb->DestroyBook(temporary.c_str());
    }
    for (size_t i = 0; i < temporary_.size(); ++i)
        if (temporary_[i] == temporary) {
            temporary_.erase(temporary_.begin() + std::ptrdiff_t(i));
            break;
        }
}

// Works in two passes: first one empty temporary book per usable source book, then a copy of each
// ink into the book that matches its own. On -1 the books made so far stay listed, and the
// destructor removes them.
int32_t TemporaryInkBooks::Make(const std::vector<InkId> &inks, std::string *message, bool *warning,
                                const std::function<void(float)> &progress)
{
    *warning = false;
    TIdb *idb = ink_database(library_);
    if (!idb) {
        *message = "No ink database";
        return -1;
    }
    for (const InkId &id : inks) {
        // Names are compared without case, so inks from "Spot" and "SPOT" share one book, listed
        // under the spelling met first.
        bool known = false;
        for (const std::string &b : books_)
            known = known || same_name(b, id.book);
        if (known || id.book.empty())
            continue;
        // Only books the ink database holds can give their inks (process inks name a book of
        // their own that is no stored book); write-protected books stay behind.
        if (!idb->IsBook(id.book.c_str()) || idb->BookIsWriteProtected(id.book.c_str()))
            continue;
        if (TIdb::GetBookPositionKind(library_, id.book.c_str()) == 2)
            continue;
        books_.push_back(id.book);
    }
    // Temporary books are appended in the order of books_, so temporary_[i] belongs to books_[i];
    // the ink pass relies on that pairing.
    for (const std::string &book : books_) {
        const std::string temporary = kTemporaryBookPrefix + book;
        // A temporary book left behind by an interrupted export is replaced.
        if (idb->IsBook(temporary.c_str())) {
            idb->CloseBook(temporary.c_str());
            idb->DestroyBook(temporary.c_str());
        }
        if (idb->CreateBook(temporary.c_str(), "cromalin", 100, 5, 5, 1) != 0) {
            *message = format("Could not create temporary inkbook %s", temporary);
            return -1;
        }
        temporary_.push_back(temporary);
        // Creation covers 20 to 30 percent: with two books it reports 25, then 30.
        if (progress)
            progress(20.f + 10.f * float(temporary_.size()) / float(books_.size()));
    }
    for (size_t k = 0; k < inks.size(); ++k) {
        const InkId &id = inks[k];
        const std::string *temporary = nullptr;
        for (size_t i = 0; i < books_.size(); ++i)
            if (same_name(books_[i], id.book))
                temporary = &temporary_[i];
        // Copying covers 30 to 50 percent, counted per ink: with four inks it reports 35, 40, 45
        // and 50.
        auto done = [&] {
            if (progress)
                progress(30.f + 20.f * float(k + 1) / float(inks.size()));
        };
        // An ink whose book was passed over above is no error; it only counts towards the
        // progress.
        if (!temporary) {
            done();
            continue;
        }
        int32_t page = 0, column = 0, row = 0;
        if (idb->GetFreePositionInBook(temporary->c_str(), &page, &column, &row) != 0) {
            *message = format("Could not get free position in book %s\n", *temporary);
            return -1;
        }
        std::unique_ptr<TInk> ink(idb->GetInk(id.book.c_str(), id.ink.c_str()));
        // The one failure that also sets the warning flag, which lets the caller tell a missing
        // ink from the other errors.
        if (!ink) {
            *message = format("Could not get ink %s in book %s\n", id.ink, id.book);
            *warning = true;
            return -1;
        }
        // The name held in the ink itself wins over the referenced one, which serves only when the
        // ink has none.
        const std::string stored = ink->GetName() && *ink->GetName() ? ink->GetName() : id.ink;
        if (idb->AddObjectToBook(temporary->c_str(), page, column, row, ink.get(), stored.c_str(), true) != 0) {
            *message = format("Could not add ink %s to book %s\n", stored, *temporary);
            return -1;
        }
        done();
    }
    return 0;
}

// Writes the count field, then for each book a keyword, the temporary name and the exported
// content. Each book is dropped once exported, so a failure leaves only the remaining ones to the
// destructor.
int32_t TemporaryInkBooks::Write(FilePacker *archive, const char *count_keyword, const char *book_keyword,
                                 const char *marker, std::string *message, const std::function<void(float)> &progress)
{
    TIdb *idb = ink_database(library_);
    char count[64];
    std::snprintf(count, sizeof count, "%d %s", int(temporary_.size()), marker);
    if (FilePacker_WriteString(archive, count_keyword) != 0 || FilePacker_WriteString(archive, count) != 0) {
        *message = "FilePacker error";
        return -1;
    }
    // Taken before the loop because Drop shrinks the list; progress runs from 50 to 70 percent, so
    // two books give 60 and 70.
    const size_t total = temporary_.size();
    size_t written = 0;
    while (!temporary_.empty()) {
        ++written;
        const std::string temporary = temporary_.front();
        if (!idb || idb->FlushBook(temporary.c_str(), nullptr) != 0) {
            *message = format("Could not flush temporary inkbook %s\n", temporary);
            return -1;
        }
        // Starts empty so that a failed string write, which leaves it untouched, falls back to the
        // general message.
        char text[256] = {};
        if (FilePacker_WriteString(archive, book_keyword) != 0 ||
            FilePacker_WriteString(archive, temporary.c_str()) != 0 ||
            idb->ExportInkBookFP(archive, temporary.c_str(), text) != 0) {
            *message = *text ? text : "FilePacker error";
            return -1;
        }
        Drop(temporary);
        if (progress)
            progress(50.f + 20.f * float(written) / float(total));
    }
    return 0;
}

// Expects the archive to stand just behind the book keyword, at the temporary name. Without
// install the content is only read past and the ink database is not touched.
int32_t ReadInkBookField(TLibrary *library, FilePacker *archive, bool install, std::string *message)
{
    char temporary[FILEPACKER_TEXT_SIZE] = {};
    if (FilePacker_ReadString(archive, temporary, sizeof temporary) != 0) {
        *message = "Ink book field could not be read";
        return -1;
    }
    const std::string temporary_name = temporary;
    // The size of the array less its terminating zero. A name equal to the bare prefix is refused
    // too, since it would leave no name for the real book.
    const size_t prefix = sizeof kTemporaryBookPrefix - 1;
    if (temporary_name.size() <= prefix || temporary_name.compare(0, prefix, kTemporaryBookPrefix) != 0) {
        *message = format("Ink book field names no temporary book: %s", temporary_name);
        return -1;
    }
    if (!install) {
        for (;;) {
            char *data = nullptr;
            size_t length = 0;
            char name[FILEPACKER_TEXT_SIZE] = {};
            const int r = FilePacker_Extract(archive, &data, &length, name);
            // Running out of entries is the normal way out of this loop; any other result but OK
            // is an error.
            if (r == FILEPACKER_ERR_END)
                return 0;
            if (r != FILEPACKER_OK) {
                *message = std::string("Ink book archive could not be read: ") + FilePacker_ErrorText(r);
                return -1;
            }
        }
    }
    TIdb *idb = ink_database(library);
    if (!idb) {
        *message = "No ink database";
        return -1;
    }
    const std::string own = temporary_name.substr(prefix);
    // A temporary book of that name left behind by an earlier import goes first.
    if (idb->IsBook(temporary_name.c_str())) {
        idb->CloseBook(temporary_name.c_str());
        idb->DestroyBook(temporary_name.c_str());
    }
    char text[256] = {};
    if (idb->ImportInkBookFP(archive, nullptr, nullptr, text) != 0) {
        *message = text;
        return -1;
    }
    // Removes the imported temporary book on every return from here on, success included. It holds
    // the name by reference, so temporary_name must be declared before it.
    struct Remove {
        TIdb *idb;
        const std::string &name;
        ~Remove()
        {
            idb->CloseBook(name.c_str());
            idb->DestroyBook(name.c_str());
        }
    } remove{idb, temporary_name};
    char stored[1024] = {};
    // With no book of that name yet, the whole temporary book is saved under the real name and no
    // merge is needed.
    if (!idb->IsBook(own.c_str(), stored)) {
        if (idb->FlushBookAs(temporary_name.c_str(), own.c_str(), nullptr, nullptr) != 0) {
            *message = format("Could not flush inkbook %s\n", own);
            return -1;
        }
        return 0;
    }
    const std::string book = *stored ? stored : own;
    // A write-protected book is left as it is, and the import still counts as successful.
    if (idb->BookIsWriteProtected(book.c_str()))
        return 0;
    int32_t cursor = 0;
    bool added = false;
    while (std::unique_ptr<TInk> ink{idb->FindObjectInBook(temporary_name.c_str(), &cursor)}) {
        const char *name = ink->GetName();
        if (!name || !*name)
            continue;
        // An ink already in the book is kept and the archived one ignored, so importing the same
        // archive twice adds nothing the second time.
        if (std::unique_ptr<TInk> present{idb->GetInk(book.c_str(), name)})
            continue;
        int32_t page = 0, column = 0, row = 0;
        // A full book is extended by one page and asked once more before giving up.
        if (idb->GetFreePositionInBook(book.c_str(), &page, &column, &row) != 0) {
            const int32_t pages = idb->GetNrOfPagesInBook(book.c_str());
            if (pages < 0 || idb->SetNrOfPagesInBook(book.c_str(), pages + 1) != 0 ||
                idb->GetFreePositionInBook(book.c_str(), &page, &column, &row) != 0) {
                *message = format("Could not get free position in book %s\n", book);
                return -1;
            }
        }
        if (idb->AddObjectToBook(book.c_str(), page, column, row, ink.get(), name, false) != 0) {
            *message = format("Could not add ink %s to book %s\n", name, book);
            return -1;
        }
        added = true;
    }
    // One flush after the loop covers all added inks; a book that gained none is not written.
    if (added && idb->FlushBook(book.c_str(), nullptr) != 0) {
        *message = format("Could not flush inkbook %s\n", book);
        return -1;
    }
    return 0;
}

} // namespace coltransf_archive
