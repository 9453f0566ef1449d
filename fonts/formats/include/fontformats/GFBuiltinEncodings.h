// The font library's built-in single-byte encodings: the Symbol and ZapfDingbats
// fonts' own encodings and "MacRomanEncodingTT" (Mac OS Roman with the euro at
// 219), built by GFInitialize and released by GFTerminate.
#pragma once

#include "foundation/GEncoding.h"

class GFEncodingBaseSymbol : public GSimpleEncoding {
public:
    GFEncodingBaseSymbol();
    ~GFEncodingBaseSymbol() override = default;
};

class GFEncodingBaseZapfDingbats : public GSimpleEncoding {
public:
    GFEncodingBaseZapfDingbats();
    ~GFEncodingBaseZapfDingbats() override = default;
};

void GFSetSymbolEncoding(GFEncodingBaseSymbol* e);
void GFSetZapfDingbatsEncoding(GFEncodingBaseZapfDingbats* e);
GFEncodingBaseSymbol* GFGetSymbolEncoding();
GFEncodingBaseZapfDingbats* GFGetZapfDingbatsEncoding();

void GFMakeMacRomanTTEncoding();
void GFReleaseMacRomanTTEncoding();
GSimpleEncoding* GFGetMacRomanTTEncoding();
