// Random numbers and hexadecimal texts.
#pragma once

#include "foundation/GBuffer.h"

#include <cstdint>

class GRandom {
public:
    static int64_t GetTime();
    // Seeds the C library's generator once per process (the first seeding wins).
    static void SeedFromTime();
    static void Seed(uint32_t seed);
    // A second seeding raises GSimpleException 40270.
    static void SeedStrict(uint32_t seed);
    static bool IsSeeded();
    // Advances the caller's state; a number from 0 to 32767.
    static int32_t Next(uint32_t& state)
    {
        state = state * 1103515245u + 12345u;
        return int32_t((state >> 16) & 0x7FFF);
    }
};

class GHexText {
public:
    static void Encode(const GBuffer& bytes, GBuffer& out);
    static void Decode(const GBuffer& text, GBuffer& out);
    // Hexadecimal digits whose bytes hold backslash escapes ("\n" becomes the
    // platform line end, "\t" a tab; 0x80 and 0xA5 also count as backslash).
    static void DecodeEscaped(const char* text, int32_t length, GBuffer& out);
};
