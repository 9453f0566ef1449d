// Input and output streams of the foundation library.
//
// Read(out, count) replaces out with the next bytes (at most count) and returns
// how many; at the end (or for a count <= 0) it empties out and returns -1.
// Streams do not throw for the end of data; ReadExactly is the checked form.
#pragma once

#include "foundation/GBuffer.h"

#include <cstdint>

class GOutStream;
class GString;

enum GStreamKind : int32_t {
    kGStreamNotImplemented = 0,
    kGStreamEmpty = 1,
    kGStreamPDF = 2,
    kGStreamPostScript = 3,
    kGStreamEPS = 4,
    kGStreamJPEG = 5,
    kGStreamGIF = 6,
    kGStreamTIFF = 7,
    kGStreamBitmap = 8,
    kGStreamCMap = 9,
    kGStreamMMType1 = 10,
    kGStreamPFB = 11,
    kGStreamPFA = 12,
    kGStreamOpenTypeCFF = 13,
    kGStreamTrueType = 14,
    kGStreamOpenTypeCFFTrueType = 15,
    kGStreamTTC = 16,
    kGStreamType1Sfnt = 17,
    kGStreamMacTrueType = 18,
    kGStreamMacResourceFork = 19,
    kGStreamICC = 20,
    kGStreamAFM = 21,
    kGStreamXML = 22
};

class GInStream {
public:
    GInStream() = default;
    virtual ~GInStream() = default;
    virtual GInStream* Clone() const = 0;
    virtual int32_t Read(GBuffer& out, int32_t count) = 0;
    virtual int64_t Skip(int64_t count);
    virtual void Reset() = 0;
    // Reset under its other name: back to the start.
    void Rewind() { Reset(); }

    int64_t GetLength();
    // Appends every byte of the stream from its start and rewinds it; returns the
    // count. A stream longer than cap bytes (or than a buffer holds) is refused with
    // GSimpleException 2452 before the bytes past the cap are read; out keeps what
    // it held before the call.
    size_t ReadAll(GBuffer& out, size_t cap = SIZE_MAX);
    void ReadHead(GBuffer& head, int32_t n);
    // Reads n further bytes after the head's current length (same as GReadMoreHead).
    void ReadMoreHead(GBuffer& head, int32_t n);
    bool ContentEquals(GInStream& other);
    // Reads exactly count bytes or raises GSimpleException 2453 ("Unexpected end of data").
    void ReadExactly(GBuffer& out, int32_t count);

    // Kind detection (works on a clone; the stream keeps its position).
    GStreamKind GetKind() const;
    bool IsKind(GStreamKind kind) const;
    bool IsTrueTypeFont(int32_t& length) const;
    bool IsPDF(GBuffer& head);
    bool IsPostScript(GBuffer& head);
    bool IsEPS(GBuffer& head);
    bool IsGIF(GBuffer& head);
    bool IsCMap(GBuffer& head);
    bool IsMMType1(GBuffer& head);
    bool IsPFB(GBuffer& head);
    bool IsPFA(GBuffer& head);
    bool GetSfntKind(GBuffer& head, int64_t length, GStreamKind& kind);
    bool IsTrueTypeCollection(GBuffer& head, int64_t length);
    bool IsType1Sfnt(GBuffer& head, int64_t length);
    bool IsMacTrueType(GBuffer& head, int64_t length);
    bool IsAFM(GBuffer& head);
    bool IsXML(GBuffer& head);
};

void GReadMoreHead(GInStream& s, GBuffer& head, int32_t n);
int64_t GCopyStream(GInStream& in, GOutStream& out);
inline uint16_t GSwap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t GSwap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

bool GIsJPEG(GInStream& s, GBuffer& head);
bool GIsTIFF(GInStream& s, GBuffer& head);
bool GIsBitmap(GInStream& s, GBuffer& head, int64_t length);
bool GIsICCProfile(GInStream& s, GBuffer& head, int64_t length);
bool GIsMacResourceFork(GInStream& s, int64_t length);
bool GFindSfntTable(const GBuffer& head, const char* tag, int64_t length, int32_t tableCount, uint32_t& offset);
GString GGetStreamKindName(int32_t kind);

class GBufferedInStream : public GInStream {
public:
    virtual int32_t Back(int32_t count) = 0;
    // Back under its other name: moves back count bytes, not before the start.
    int32_t StepBack(int32_t count) { return Back(count); }
    int32_t PutBack(int32_t count) { return Back(count); }
    virtual void Mark() = 0;
    virtual int32_t ResetToMark() = 0;
};

class GMemoryInStream : public GBufferedInStream {
public:
    // Reads the caller's buffer in place; it must outlive the stream unchanged.
    explicit GMemoryInStream(const GBuffer& source) : source_(&source), owns_(false) {}
    // Adopts a heap buffer.
    explicit GMemoryInStream(GBuffer* source) : source_(source), owns_(true) {}
    ~GMemoryInStream() override
    {
        if (owns_)
            delete source_;
    }
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    int64_t Skip(int64_t count) override;
    void Reset() override
    {
        position_ = 0;
        mark_ = -1;
    }
    int32_t Back(int32_t count) override;
    void Mark() override { mark_ = position_; }
    int32_t ResetToMark() override;
    virtual int32_t GetSize() const { return source_->GetLength(); }
    int32_t GetPosition() const { return position_; }

private:
    const GBuffer* source_;
    bool owns_;
    int32_t position_ = 0;
    int32_t mark_ = -1;
};

class GPartialInStream : public GInStream {
public:
    GPartialInStream(const GInStream& source, int64_t start, int64_t length);
    GPartialInStream(GInStream* source, int64_t start, int64_t length);
    ~GPartialInStream() override { delete source_; }
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    int64_t Skip(int64_t count) override;
    void Reset() override;
    virtual void SetLength(int64_t length) { length_ = length; }

private:
    GInStream* source_;
    int64_t start_;
    int64_t position_;
    int64_t length_;
};

class GInStreamConnector : public GInStream {
public:
    GInStreamConnector(const GDynamicArray<GInStream*>& parts, bool ownsParts);
    ~GInStreamConnector() override;
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    void Reset() override;
    int32_t GetCurrent() const { return current_; }

protected:
    GDynamicArray<GInStream*> parts_;
    bool owns_;
    int32_t current_ = 0;
};

class GOutStream {
public:
    virtual ~GOutStream() = default;
    virtual int32_t Write(const GBuffer& bytes) = 0;
    virtual int64_t Skip(int64_t) { return 0; }
    virtual void Reset() {}
    // Reset under its other name.
    void Rewind() { Reset(); }
    virtual void Flush() {}
};

class GMemoryOutStream : public GOutStream {
public:
    explicit GMemoryOutStream(GBuffer& target) : target_(&target), owns_(false) {}
    explicit GMemoryOutStream(GBuffer* target) : target_(target), owns_(true) {}
    ~GMemoryOutStream() override
    {
        if (owns_)
            delete target_;
    }
    int32_t Write(const GBuffer& bytes) override
    {
        target_->Append(bytes);
        return bytes.GetLength();
    }
    GBuffer& GetBuffer() { return *target_; }

private:
    GBuffer* target_;
    bool owns_;
};

#include "foundation/GProgress.h"
