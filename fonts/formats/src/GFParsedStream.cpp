// Parsed objects and their handles.
#include "fontformats/GFParsedStream.h"

#include "fontformats/GFOpener.h"

// Holds the kind tags, the path bookkeeping shared by parsed objects, and the GFParsedStream
// handle that callers use. A handle's constructors ask the opener for an object, or accept an
// existing one, and take one reference to it, which the destructor releases. Access goes through
// GetImp, which throws on an empty handle, and GetImpOfKind, which also checks the kind.
GFKindTagRec::GFKindTagRec(const char* kindName) : name(kindName) { GInternString(entry, GBuffer(kindName)); }

const GFKindTagRec kGFKindUnknown{"Unknown"}, kGFKindFont{"Font"}, kGFKindFontType1{"FontType1"},
    kGFKindFontCFF{"FontCFF"}, kGFKindFontOTFCFF{"FontOTFCFF"}, kGFKindFontTrueType{"FontTrueType"},
    kGFKindFontCollection{"FontCollection"}, kGFKindFontMMType1{"FontMMType1"}, kGFKindCMap{"CMap"},
    kGFKindCMapUnicode{"CMapUnicode"}, kGFKindCMapCID{"CMapCID"};

// One static object, so GetPathName can return a reference even when no path is set.
const GPathName& GFEmptyPathName()
{
    static const GPathName empty;
    return empty;
}

// Objects without paths never match, not even with themselves. Order matters: the lists a, b and
// b, a are different sources.
bool GFParsedStreamImp::IsSameSource(const GFParsedStreamImp& other) const
{
    const GFPathNameArray& a = paths_;
    const GFPathNameArray& b = other.paths_;
    if (a.GetCount() == 0 || b.GetCount() == 0 || a.GetCount() != b.GetCount())
        return false;
    for (int32_t i = 0; i < a.GetCount(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

void GFParsedStreamImp::SetPathName(const GPathName& path)
{
    paths_.DestroyAll();
    paths_.Append(path);
}

void GFParsedStreamImp::SetPathNames(const GFPathNameArray& paths) { paths_ = paths; }

const GPathName& GFParsedStreamImp::GetPathName() const
{
    return paths_.GetCount() > 0 ? paths_[0] : GFEmptyPathName();
}

namespace {
void Take(GFParsedStreamImp* imp)
{
    if (imp)
        imp->AddRef();
}
}  // namespace

GFParsedStream::GFParsedStream(const GPathName& path)
{
    imp_ = GFParsedStreamOpener::GetInstance()->OpenFromPath(path);
    Take(imp_);
}

GFParsedStream::GFParsedStream(const GFPathNameArray& paths)
{
    imp_ = GFParsedStreamOpener::GetInstance()->OpenFromPaths(paths);
    Take(imp_);
}

GFParsedStream::GFParsedStream(const GInStream& stream)
{
    imp_ = GFParsedStreamOpener::GetInstance()->OpenFromStream(stream);
    Take(imp_);
}

GFParsedStream::GFParsedStream(GBuffer*& owned)
{
    // The caller's pointer is cleared before anything can throw, so the caller no longer holds the
    // buffer even if opening fails.
    GBuffer* b = owned;
    owned = nullptr;
    imp_ = GFParsedStreamOpener::GetInstance()->OpenFromBuffer(b);
    Take(imp_);
}

GFParsedStream::GFParsedStream(GFParsedStreamImp* imp) : imp_(imp) { Take(imp_); }

GFParsedStream::GFParsedStream(const GFParsedStream& o) : imp_(o.imp_) { Take(imp_); }

GFParsedStream::~GFParsedStream() { GRefCount::Release(imp_); }

void GFParsedStream::Assign(const GFParsedStream& o) { SetImp(o.imp_); }

void GFParsedStream::SetImp(GFParsedStreamImp* imp)
{
    // The new reference is taken before the old one is dropped; the other way round, assigning a
    // handle to itself could destroy the object it is about to keep.
    Take(imp);
    GRefCount::Release(imp_);
    imp_ = imp;
}

bool GFParsedStream::IsSameSource(const GFParsedStream& o) const
{
    // Comparing the pointers first makes copies of one handle equal even when the object has no
    // paths, and makes two empty handles equal.
    if (imp_ == o.imp_)
        return true;
    if (!imp_ || !o.imp_)
        return false;
    return imp_->IsSameSource(*o.imp_);
}

GFParsedStreamImp* GFParsedStream::GetImp() const
{
    if (!imp_)
        GFException::Throw(kGFErrNoData);
    return imp_;
}

GFParsedStreamImp* GFParsedStream::GetImpOfKind(GFKindTag tag, int32_t code) const
{
    GFParsedStreamImp* p = GetImp();
    if (!p->IsKind(tag))
        GFException::Throw(code);
    return p;
}

const GFParsedStream& GFParsedStream::CheckNotEmpty(const GFParsedStream& h)
{
    if (h.IsEmpty())
        GFException::Throw(kGFErrFontNotFound);
    return h;
}
