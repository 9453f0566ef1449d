// The GSUB reader: every read is checked against the end of the table buffer.
#include "fontformats/GFGsub.h"

#include "fontformats/GFException.h"
#include "fontformats/GFLimits.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <vector>

namespace {
class Reader {
public:
    Reader(const unsigned char* start, const unsigned char* end) : start_(start), end_(end) {}
    uint16_t U16(size_t offset) const
    {
        if (start_ < begin_ || offset > size_t(end_ - start_) || size_t(end_ - start_) - offset < 2)
            Fail();
        return uint16_t((start_[offset] << 8) | start_[offset + 1]);
    }
    uint32_t U32(size_t offset) const { return (uint32_t(U16(offset)) << 16) | U16(offset + 2); }
    Reader At(size_t offset) const
    {
        if (offset > size_t(end_ - start_))
            Fail();
        Reader r(start_ + offset, end_);
        r.begin_ = begin_;
        return r;
    }
    void SetBegin(const unsigned char* b) { begin_ = b; }
    [[noreturn]] static void Fail() { throw GFException(GString("Error while parsing TrueType table")); }

private:
    const unsigned char* start_;
    const unsigned char* end_;
    const unsigned char* begin_ = nullptr;
};

// Walks a Coverage table in coverage-index order.
template <class F>
void WalkCoverage(const Reader& c, F&& f)
{
    uint16_t format = c.U16(0);
    if (format == 1) {
        uint16_t n = c.U16(2);
        for (uint16_t i = 0; i < n; ++i)
            f(c.U16(4 + 2u * i), uint32_t(i));
    } else if (format == 2) {
        uint16_t n = c.U16(2);
        // Overlapping ranges could repeat the 65536 glyphs many times over.
        uint64_t walked = 0;
        for (uint16_t r = 0; r < n; ++r) {
            size_t at = 4 + 6u * r;
            uint32_t first = c.U16(at), last = c.U16(at + 2), index = c.U16(at + 4);
            if (last >= first && (walked += last - first + 1) > 4u * 65536u)
                Reader::Fail();
            for (uint32_t g = first; g <= last; ++g)
                f(uint16_t(g), index + (g - first));
        }
    }
}

// Reads every field of a lookup and of its subtables (each read as a single substitution of
// its format, whatever the lookup's type), so that a lookup is taken whole or not at all: a
// field outside the table raises before any of its substitutions is set.
void CheckLookup(const Reader& lookup)
{
    lookup.U16(2);
    uint16_t subtables = lookup.U16(4);
    for (uint16_t s = 0; s < subtables; ++s) {
        Reader sub = lookup.At(lookup.U16(6 + 2u * s));
        uint16_t format = sub.U16(0);
        if (format != 1 && format != 2)
            continue;
        Reader cov = sub.At(sub.U16(2));
        WalkCoverage(cov, [](uint16_t, uint32_t) {});
        uint16_t n = sub.U16(4);
        if (format == 2 && n > 0)
            sub.U16(6 + 2u * (n - 1u));
    }
}

void ApplyLookup(const Reader& lookups, uint16_t index, GFGlyphMap& map)
{
    uint16_t count = lookups.U16(0);
    if (index >= count)
        return;
    Reader lookup = lookups.At(lookups.U16(2 + 2u * index));
    const uint16_t type = lookup.U16(0);
    CheckLookup(lookup);
    if (type != 1)
        return;
    uint16_t subtables = lookup.U16(4);
    for (uint16_t s = 0; s < subtables; ++s) {
        Reader sub = lookup.At(lookup.U16(6 + 2u * s));
        uint16_t format = sub.U16(0);
        if (format == 1) {
            Reader cov = sub.At(sub.U16(2));
            uint16_t delta = sub.U16(4);
            WalkCoverage(cov, [&](uint16_t g, uint32_t) { map[g] = int32_t(uint16_t(g + delta)); });
        } else if (format == 2) {
            Reader cov = sub.At(sub.U16(2));
            uint16_t n = sub.U16(4);
            WalkCoverage(cov, [&](uint16_t g, uint32_t i) {
                if (i < n)
                    map[g] = sub.U16(6 + 2u * i);
            });
        }
    }
}
}  // namespace

void GFReadVerticalSubstitutions(const unsigned char* gsub, size_t length, GFGlyphMap& map)
{
    try {
        Reader g(gsub, gsub + length);
        g.SetBegin(gsub);
        // The header, the whole FeatureList directory and the LookupCount come first, as one
        // piece: a table cut inside them gives nothing.
        g.U32(0);
        g.U16(4);
        Reader features = g.At(g.U16(6));
        Reader lookups = g.At(g.U16(8));
        uint16_t nf = features.U16(0);
        if (nf > 0)
            features.U16(2 + 6u * (nf - 1u) + 4);
        lookups.U16(0);
        for (uint32_t want : {0x76727432u /* vrt2 */, 0x76657274u /* vert */}) {
            for (uint16_t i = 0; i < nf; ++i) {
                if (features.U32(2 + 6u * i) != want)
                    continue;
                Reader feature = features.At(features.U16(2 + 6u * i + 4));
                feature.U16(0);
                uint16_t n = feature.U16(2);
                // The feature's lookup indices are read whole before any lookup is applied.
                if (n > 0)
                    feature.U16(4 + 2u * (n - 1u));
                for (uint16_t k = 0; k < n && k < GFLimits::kMaxGsubLookups; ++k)
                    ApplyLookup(lookups, feature.U16(4 + 2u * k), map);
                return;
            }
        }
    } catch (const GException&) {
        // Damage ends the reading; what was set stays.
    }
}

void GFReadVerticalSubstitutions(FT_Face face, GFGlyphMap& map)
{
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &length) != 0 || length == 0)
        return;
    std::vector<unsigned char> buf(length);
    if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, buf.data(), &length) != 0)
        return;
    GFReadVerticalSubstitutions(buf.data(), size_t(length), map);
}
