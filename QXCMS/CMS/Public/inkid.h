// Identity of an ink by ink name and ink-book name, shared by the processes (their inks) and
// the strategies (mappings, curves, extra inks).
#pragma once

#include <cstdint>
#include <string>

// Key of an ink: ink name, ink-book name and a hash of both (without ASCII case). Two keys
// are the same ink when hashes and both names agree without case.
struct InkId {
    InkId() = default;
    InkId(std::string ink_name, std::string book_name);
    std::string ink, book;
    uint32_t hash = 0;
    bool Same(const InkId &other) const;
    // Renames the key (book, ink name); a null text keeps the old one. The hash follows.
    void Set(const char *book_name, const char *ink_name);
    // Order of ink sets and listings: by ink name, then by book, without ASCII case.
    bool operator<(const InkId &other) const;
    static uint32_t Hash(const std::string &ink, const std::string &book);
};
