// Glue between FreeType and the foundation library's streams: a G stream over a
// FreeType stream, FreeType streams made from G streams, the exception carrying a
// FreeType error, the guard that gives a FreeType block back, and the font
// library's shared memory stream.
#pragma once

#include "fontformats/GFException.h"

#include "foundation/GEncoding.h"
#include "foundation/GInStream.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H

#include <string>

class GFFreeTypeException : public GFException {
public:
    // Message 700001 (the code) when FreeType has no text for it, else 700002
    // (the code and FreeType's English text); the exception's code is 2450.
    explicit GFFreeTypeException(int error);
    GFFreeTypeException(const GFFreeTypeException& o) = default;
    int GetError() const { return error_; }
    // FreeType's English text of an error code, or null.
    static const char* GetErrorText(int error);

private:
    int error_;
};

// A G stream over bytes shared by all its clones (the bytes live as long as any
// clone does). FreeType reads them in place.
class GFMemoryInStream : public GBufferedInStream {
public:
    // Takes over the heap buffer (null: no bytes).
    explicit GFMemoryInStream(GBuffer* owned);
    // A copy of the bytes.
    GFMemoryInStream(const void* bytes, int32_t n);
    GFMemoryInStream(const GFMemoryInStream& o);
    ~GFMemoryInStream() override;
    GInStream* Clone() const override { return new GFMemoryInStream(*this); }
    int32_t Read(GBuffer& out, int32_t count) override;
    int64_t Skip(int64_t count) override;
    // Back to the start; the mark is forgotten.
    void Reset() override
    {
        position_ = 0;
        mark_ = -1;
    }
    int32_t Back(int32_t count) override;
    void Mark() override { mark_ = position_; }
    // Back to the mark, which is then cleared: the bytes moved back, -1 (no move) without a mark.
    int32_t ResetToMark() override;
    const unsigned char* GetBytes() const { return shared_->bytes.GetData(); }
    int32_t GetSize() const { return shared_->bytes.GetLength(); }
    int32_t GetPosition() const { return position_; }
    // The bytes every clone of this stream shares (alive while one clone is), and
    // how many clones share them.
    const GBuffer& GetSharedBuffer() const { return shared_->bytes; }
    int32_t GetShareCount() const { return shared_->count; }

private:
    struct Shared {
        GBuffer bytes;
        int32_t count;
    };
    Shared* shared_;
    int32_t position_ = 0;
    int32_t mark_ = -1;  // -1: no mark
};

class GFFreeTypeStreamAdapter : public GInStream {
public:
    // Reads a stream that belongs to someone else; holds a reference on owner (may
    // be null) so that the stream's owner lives as long as the adapter.
    GFFreeTypeStreamAdapter(FT_Stream stream, GRefCount* owner);
    // Owns the stream: its close function runs when the last clone goes.
    explicit GFFreeTypeStreamAdapter(FT_Stream stream);
    ~GFFreeTypeStreamAdapter() override;
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    int64_t Skip(int64_t count) override;
    void Reset() override { position_ = 0; }
    uint32_t GetPosition() const { return position_; }

private:
    GFFreeTypeStreamAdapter(const GFFreeTypeStreamAdapter& o);
    struct Closer {
        int32_t* openCount;
        int32_t recordCount;
    };
    FT_Stream stream_;
    GRefCount* owner_;
    Closer* closer_ = nullptr;
    uint32_t position_ = 0;
};

// FreeType stream records, allocated from the library's memory manager (FreeType
// frees them when the face is done, its external-stream flag cleared).
FT_Stream GFCreateFreeTypeMemoryStream(const GInStream& source, FT_Library library);
FT_Stream GFCreateFreeTypeSharedStream(const GFMemoryInStream& source, FT_Library library);
FT_Stream GFCreateFreeTypeStream(const GInStream& source, FT_Library library);
bool GFLoadFreeTypeStream(FT_Stream stream);
// Gives a stream record that FreeType did not take over back: its close
// function, then the record itself.
void GFFreeFreeTypeStream(FT_Stream stream, FT_Library library);

// The first bytes of the face's font program (at most n), read through the
// face's own stream without moving it; empty when the stream gives none.
std::string GFReadFaceProgramHead(FT_Face face, size_t n);

// The library's memory manager (the one GFNewFreeTypeLibrary set up).
FT_Memory GFGetFreeTypeMemory(FT_Library library);
// A FreeType library over our own memory manager, with the default modules.
FT_Error GFNewFreeTypeLibrary(FT_Library* out);
void GFDoneFreeTypeLibrary(FT_Library library);

class GFFreeTypeBlockGuard {
public:
    GFFreeTypeBlockGuard(FT_Memory memory, void* block)
        : context_(memory), release_(memory ? memory->free : nullptr), block_(block)
    {
    }
    ~GFFreeTypeBlockGuard();
    GFFreeTypeBlockGuard(const GFFreeTypeBlockGuard&) = delete;
    GFFreeTypeBlockGuard& operator=(const GFFreeTypeBlockGuard&) = delete;
    void Dismiss() { dismissed_ = true; }

private:
    bool dismissed_ = false;
    FT_Memory context_;
    FT_Free_Func release_;
    void* block_;
};
