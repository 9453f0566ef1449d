// GShiftJISEncoding: the shared Shift-JIS encoding (Windows code page 932), as the
// platform encoding factory keeps it.
#pragma once

#include "foundation/GEncoding.h"

class GShiftJISEncoding {
public:
    // Null while the foundation library is not started.
    static GEncoding* GetInstance()
    {
        PWinPlatformEncodingFactory* f = PWinPlatformEncodingFactory::GetInstance();
        return f ? f->GetEncoding(932) : nullptr;
    }
};
