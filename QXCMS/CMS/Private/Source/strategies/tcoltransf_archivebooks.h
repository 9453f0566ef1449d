// Ink books inside strategy archives: the inks a strategy refers to travel as temporary books
// ("_tmp_" and the book name) that the receiving installation merges into its own books.
#pragma once

#include "tcoltransf.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TLibrary;
struct FilePacker;

namespace coltransf_archive {

// Prefix of a temporary book's name.
inline constexpr char kTemporaryBookPrefix[] = "_tmp_";

// Temporary books made from the referenced inks whose books can take part (a book the ink
// database does not hold, a write-protected one, or one that keeps its layout in an "sc_"
// position file stays behind). They are closed and removed from the ink database when the
// object goes.
class TemporaryInkBooks {
public:
    explicit TemporaryInkBooks(TLibrary *library) : library_(library) {}
    ~TemporaryInkBooks();
    TemporaryInkBooks(const TemporaryInkBooks &) = delete;
    TemporaryInkBooks &operator=(const TemporaryInkBooks &) = delete;

    // Collects the books and creates one temporary book each; then copies every referenced ink
    // of a collected book into its temporary book. 0, or -1 with the text in message (warning
    // set when only an ink could not be read). The percentage goes to progress (when given)
    // after each book made (20 to 30) and after each referenced ink (30 to 50).
    int32_t Make(const std::vector<InkId> &inks, std::string *message, bool *warning,
                 const std::function<void(float)> &progress = {});
    // Writes the count field and, per book, its flushed "inkBook" field; each book is removed
    // once written, and the percentage (50 to 70) goes to progress. 0, or -1 with the text in
    // message.
    int32_t Write(FilePacker *archive, const char *count_keyword, const char *book_keyword, const char *marker,
                  std::string *message, const std::function<void(float)> &progress = {});
    size_t size() const { return books_.size(); }

private:
    void Drop(const std::string &temporary);
    TLibrary *library_;
    std::vector<std::string> books_;     // the books' own names
    std::vector<std::string> temporary_; // their temporary names, still in the ink database
};

// Reads one "inkBook" field after its keyword: the temporary name and the book's entries up to
// the end marker. With install the book is put into the ink database and merged into the book
// of its own name (a new book takes its place; an existing writable book gains the inks it
// lacks; a write-protected book is left as it is), and the temporary book is removed again;
// without, the entries are only read and checked. 0, or -1 with the text in message.
int32_t ReadInkBookField(TLibrary *library, FilePacker *archive, bool install, std::string *message);

} // namespace coltransf_archive
