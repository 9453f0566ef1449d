// What qpdf, the peer, finds of damage in a PDF file: compiled apart (as C++17, which qpdf's
// headers need with clang), so that the fuzz programs include no qpdf header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxfuzz {

// Reads the file as qpdf does without recovery: the cross reference, every object (at most
// 100,000) and the contents of every page decoded. True when it finds any damage.
bool PeerFindsDamage(const std::uint8_t* data, std::size_t size);

}  // namespace qxfuzz
