// Type 1 font programs embedded in documents rewritten into one clean form: the clear text up
// to the "eexec" after "currentfile", a line break, the encrypted part cut right after its
// encrypted "closefile" and line break, and a fresh trailer of sixteen lines of 64 zeros and
// "cleartomark". PFB segments are joined first; the encrypted part is only scanned, never
// decrypted as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct Type1Lengths {
    size_t clearText = 0;  // bytes up to and including the line break after "eexec"
    size_t encrypted = 0;  // bytes of the encrypted part as written
    size_t trailer = 0;    // bytes after the encrypted part
};

// The normaliser in its stored form: true for FAILURE (the output is then incomplete and must
// not be used). New callers use Type1Normalize below.
bool normalizeType1Program(const std::vector<uint8_t>& input, std::vector<uint8_t>& output, bool hexOutput,
                           Type1Lengths* lengths);

// The same under the font database's name: true when refused.
inline bool fontdb_normalizeType1(const std::vector<uint8_t>& input, std::vector<uint8_t>& output)
{
    return normalizeType1Program(input, output, false, nullptr);
}

// The normalised program, or nothing when the input is not a Type 1 program it can rewrite.
std::optional<std::vector<uint8_t>> Type1Normalize(const std::vector<uint8_t>& input, bool hexOutput = false,
                                                   Type1Lengths* lengths = nullptr);

// The value of two hexadecimal digits (either case); -1 when one is not a digit.
int hexPairValue(char high, char low);
