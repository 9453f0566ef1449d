// Parsed objects (fonts, collections, CMaps) and the value handles that share them.
//
// A parsed object is reference counted with a plain count; the holder that takes
// the count from 1 to 0 deletes it. A handle holds one reference or none (empty).
// Everything here is used from one thread at a time.
#pragma once

#include "fontformats/GFException.h"

#include "foundation/GAllocator.h"
#include "foundation/GBuffer.h"
#include "foundation/GEncoding.h"
#include "foundation/GInStream.h"
#include "foundation/GLanguage.h"
#include "foundation/GPathName.h"

// A kind tag: one constant record per class, compared by identity, never by text.
// Each record holds the process-wide interned entry of its name, made while the
// module's static objects are constructed, so that the entry stands for the kind
// wherever interned texts are compared.
struct GFKindTagRec {
    explicit GFKindTagRec(const char* kindName);
    const char* name;
    GInternEntry* entry = nullptr;
};
using GFKindTag = const GFKindTagRec*;

extern const GFKindTagRec kGFKindUnknown, kGFKindFont, kGFKindFontType1, kGFKindFontCFF, kGFKindFontOTFCFF,
    kGFKindFontTrueType, kGFKindFontCollection, kGFKindFontMMType1, kGFKindCMap, kGFKindCMapUnicode, kGFKindCMapCID;

using GFPathNameArray = GDynamicArray<GPathName>;

class GFParsedStreamImp : public GRefCount, public GNonCopyable {
public:
    GFParsedStreamImp() = default;
    ~GFParsedStreamImp() override = default;

    // False when either object has no source paths; otherwise the same paths in order.
    virtual bool IsSameSource(const GFParsedStreamImp& other) const;
    virtual GFKindTag GetKind() const { return &kGFKindUnknown; }
    virtual bool IsKind(GFKindTag tag) const { return tag == &kGFKindUnknown; }
    // The names other parts of the system use for the two.
    GFKindTag GetKindTag() const { return GetKind(); }
    bool IsKindOf(GFKindTag tag) const { return IsKind(tag); }

    void SetPathName(const GPathName& path);
    void SetPathNames(const GFPathNameArray& paths);
    const GFPathNameArray& GetPathNames() const { return paths_; }
    // The first source path, or the shared empty path.
    const GPathName& GetPathName() const;

private:
    GFPathNameArray paths_;
};

// The library's shared empty path (never modified).
const GPathName& GFEmptyPathName();

class GFParsedStream {
public:
    GFParsedStream() = default;
    // Parses the file; a missing or unreadable file gives an "Unknown" object.
    explicit GFParsedStream(const GPathName& path);
    // A font of several files (the first is the font, the others attach to it).
    explicit GFParsedStream(const GFPathNameArray& paths);
    // Parses a stream (fonts first, then CMaps).
    explicit GFParsedStream(const GInStream& stream);
    // Takes over the heap buffer (the caller's pointer is left null).
    explicit GFParsedStream(GBuffer*& owned);
    // Adopts an object (takes a reference; null gives an empty handle).
    explicit GFParsedStream(GFParsedStreamImp* imp);
    GFParsedStream(const GFParsedStream& o);
    virtual ~GFParsedStream();
    GFParsedStream& operator=(const GFParsedStream& o)
    {
        Assign(o);
        return *this;
    }

    // Shares the other's object; the new reference is taken before the old one goes.
    virtual void Assign(const GFParsedStream& o);

    bool operator==(const GFParsedStream& o) const { return imp_ == o.imp_; }
    bool operator!=(const GFParsedStream& o) const { return imp_ != o.imp_; }
    bool IsSameSource(const GFParsedStream& o) const;
    bool IsEmpty() const { return imp_ == nullptr; }
    // The names the font database uses: the object's kind (700010 when empty), its kind
    // test through the kind chain (700010 when empty), and IsSameSource.
    GFKindTag GetKindTag() const { return GetKind(); }
    bool IsKindOf(GFKindTag tag) const { return GetImp()->IsKindOf(tag); }
    bool IsEqual(const GFParsedStream& o) const { return IsSameSource(o); }

    GFKindTag GetKind() const { return GetImp()->GetKind(); }
    const GPathName& GetPathName() const { return GetImp()->GetPathName(); }
    const GFPathNameArray& GetPathNames() const { return GetImp()->GetPathNames(); }
    int32_t GetUseCount() const { return imp_ ? imp_->count : 0; }
    // Replaces the object without a kind check.
    void SetImp(GFParsedStreamImp* imp);

    // The object; 700010 when the handle is empty.
    GFParsedStreamImp* GetImp() const;
    // The object when it passes the kind test; 700010 when empty, else `code`.
    GFParsedStreamImp* GetImpOfKind(GFKindTag tag, int32_t code) const;
    GFParsedStreamImp* GetRawImp() const { return imp_; }
    // The handle itself; 700021 when it is empty.
    static const GFParsedStream& CheckNotEmpty(const GFParsedStream& h);

protected:
    GFParsedStreamImp* imp_ = nullptr;
};
