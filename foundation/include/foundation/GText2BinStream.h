// The text writer: converts texts into one encoding and writes them, with the
// platform's line ends and quoted strings, to another output stream. A UTF-16
// writer starts with the byte-order mark FF FE.
#pragma once

#include "foundation/GInStream.h"
#include "foundation/GString.h"

class GText2BinStream : public GOutStream {
public:
    // The target is borrowed; the encoding is not owned.
    GText2BinStream(GOutStream& target, GEncoding* encoding);
    // The target is adopted and deleted by the destructor (which does not flush it).
    GText2BinStream(GOutStream* target, GEncoding* encoding);
    ~GText2BinStream() override;
    GText2BinStream(const GText2BinStream&) = delete;
    GText2BinStream& operator=(const GText2BinStream&) = delete;

    void Init(GEncoding* encoding, bool writeMark);
    // Raw bytes, unchanged.
    int32_t Write(const GBuffer& bytes) override { return target_->Write(bytes); }
    void WriteLineEnd();
    void WriteString(const GString& text);
    void WriteText(const GString& text) { WriteString(text); }
    void WriteCString(const char* text);
    // The text escaped (\t, \n for every line end, \" and \\) between double quotes.
    void WriteQuoted(const GString& text);

private:
    GEncoding* encoding_ = nullptr;
    GOutStream* target_;
    bool owns_;
    // The platform's line end, taken when the writer is made.
    bool lineEndCR_ = true;
    bool lineEndLF_ = true;
    GBuffer crBytes_, lfBytes_, quoteBytes_;
};
