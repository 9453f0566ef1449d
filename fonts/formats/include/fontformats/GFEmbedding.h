// Embedding rights: the test of a font's fsType flags for one kind of embedding,
// and the Type 1 families treated as allowing preview and print embedding only.
#pragma once

#include "foundation/GBuffer.h"
#include "foundation/GHashTable.h"

enum : int32_t {
    kGFEmbedWholePrint = 1,
    kGFEmbedWholeEditable = 2,
    kGFEmbedSubsetPrint = 3,
    kGFEmbedSubsetEditable = 4,
};

bool GFIsEmbeddingAllowed(int32_t flags, int32_t use);

class GFRestrictedFamilies {
public:
    GFRestrictedFamilies();
    // Whole names, exactly (bytes and case).
    bool Contains(const GBuffer& name) const { return names_.Lookup(name) != nullptr; }
    bool Contains(const char* name) const { return Contains(GBuffer(name)); }
    int32_t GetCount() const { return names_.GetCount(); }

private:
    GHashTable<GBuffer, uint8_t> names_;
};

void GFSetRestrictedFamilies(GFRestrictedFamilies* set);
GFRestrictedFamilies* GFGetRestrictedFamilies();
