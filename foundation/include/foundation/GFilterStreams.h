// Filter streams: padding to whole blocks, the library's byte scramble, and the
// hexadecimal encoder and decoder.
#pragma once

#include "foundation/GInStream.h"

class GPaddedInStream : public GInStream {
public:
    GPaddedInStream(const GInStream& source, uint32_t blockSize, unsigned char pad);
    GPaddedInStream(GInStream* source, uint32_t blockSize, unsigned char pad);
    ~GPaddedInStream() override { delete source_; }
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    void Reset() override;

private:
    GInStream* source_;
    uint32_t delivered_ = 0;
    uint32_t blockSize_;
    unsigned char pad_;
};

class GEncryptOutStream : public GOutStream {
public:
    explicit GEncryptOutStream(GOutStream& target) : target_(&target), owns_(false) {}
    explicit GEncryptOutStream(GOutStream* target) : target_(target), owns_(true) {}
    ~GEncryptOutStream() override
    {
        if (owns_)
            delete target_;
    }
    int32_t Write(const GBuffer& bytes) override;

private:
    GOutStream* target_;
    bool owns_;
};

class GDecryptInStream : public GInStream {
public:
    explicit GDecryptInStream(GInStream& source) : source_(&source), owns_(false) {}
    explicit GDecryptInStream(GInStream* source) : source_(source), owns_(true) {}
    ~GDecryptInStream() override
    {
        if (owns_)
            delete source_;
    }
    GInStream* Clone() const override { return nullptr; }
    int32_t Read(GBuffer& out, int32_t count) override;
    void Reset() override {}

private:
    GInStream* source_;
    bool owns_;
};

class GHexEncode : public GInStream {
public:
    GHexEncode(GInStream& source, bool terminator) : source_(&source), owns_(false), terminator_(terminator) {}
    GHexEncode(GInStream* source, bool terminator) : source_(source), owns_(true), terminator_(terminator) {}
    ~GHexEncode() override
    {
        if (owns_)
            delete source_;
    }
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    void Reset() override;

private:
    GInStream* source_;
    bool owns_;
    unsigned char pending_ = 0;
    bool end_ = false;
    bool terminator_;
};

class GHexDecode : public GInStream {
public:
    explicit GHexDecode(GInStream& source) : source_(&source), owns_(false) {}
    explicit GHexDecode(GInStream* source) : source_(source), owns_(true) {}
    ~GHexDecode() override
    {
        if (owns_)
            delete source_;
    }
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    void Reset() override;

private:
    GInStream* source_;
    bool owns_;
    bool end_ = false;
};
