// Strategy objects of a kind made outside the register, and unique names for new strategies.
#include "tcoltransffac.h"

#include "tcoltransf.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>

ColTransf *TColTransfFac::NewOfKind(const char *name, int32_t kind)
{
    if (kind < 1 || kind > 3)
        return nullptr;
    return NewColTransfOfKind(library_, kind, name ? name : "");
}

ColTransf *TColTransfFac::NewDefaultOfKind(int32_t kind)
{
    switch (kind) {
    case 1:
        return new (std::nothrow) ColTransfProof(library_);
    case 2:
        return new (std::nothrow) ColTransfSolvane(library_);
    case 3:
        return new (std::nothrow) ColTransfDigital(library_);
    default:
        return nullptr;
    }
}

int32_t TColTransfFac::MakeUniqueStrategyName(char *buffer, int32_t size, const char *prefix)
{
    const std::string base = prefix ? prefix : "strategy_";
    if (!buffer || size < 12 || base.size() + 6 >= size_t(size))
        return -1;
    static std::mt19937 rng{std::random_device{}()};
    std::string candidate;
    // A clash draws again; after five the last draw is taken as it is.
    for (int attempt = 0; attempt < 6; ++attempt) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%06u", unsigned(rng() % 1000000u));
        candidate = base + digits;
        if (attempt == 5 || !Find(candidate.c_str()))
            break;
    }
    std::memcpy(buffer, candidate.c_str(), candidate.size() + 1);
    return 0;
}
