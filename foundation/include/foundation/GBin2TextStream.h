// Buffered input with push-back and the text reader stacked on it.
//
// GBufferedInStreamDecorator reads another stream in chunks of a fixed size and
// keeps the previous chunk, so that bytes can be pushed back up to one chunk
// before the one being read. GBin2TextStream reads text from such a decorator
// in a given or detected encoding (UTF-16 is recognised by its byte-order
// mark): words, lines, quoted strings with escapes and runs of characters.
// Neither class raises errors of its own; errors of the source stream pass
// through. Both are used by one thread at a time.
#pragma once

#include "foundation/GInStream.h"
#include "foundation/GString.h"

// A set of byte values to stop at, with the one or two values of small sets
// kept apart so that they can be searched with memchr.
struct GByteStopSet {
    bool table[256] = {};
    unsigned char stops[2] = {0, 0};
    int32_t count = 0;  // distinct values in the set
    void Build(const GBuffer& bytes);
};

class GBufferedInStreamDecorator : public GBufferedInStream {
public:
    // The source is borrowed: it must outlive the decorator.
    GBufferedInStreamDecorator(GInStream& source, int32_t chunkSize);
    // The source is adopted and deleted by the destructor.
    GBufferedInStreamDecorator(GInStream* source, int32_t chunkSize);
    ~GBufferedInStreamDecorator() override;
    GBufferedInStreamDecorator(const GBufferedInStreamDecorator&) = delete;
    GBufferedInStreamDecorator& operator=(const GBufferedInStreamDecorator&) = delete;

    // A decorator over a clone of the source (owned) at the same position.
    GInStream* Clone() const override;
    int32_t Read(GBuffer& out, int32_t count) override;
    // Rewinds the source and forgets the chunks and the mark.
    void Reset() override;
    // Moves the position back by up to count bytes (at most to the start of the
    // chunk before the current one); returns how far it moved.
    int32_t Back(int32_t count) override;
    int32_t PutBack(int32_t count) { return Back(count); }
    void Mark() override { sinceMark_ = 0; }
    // Back to the mark: the bytes moved back, 0 at the mark, -1 when no mark is set.
    int32_t ResetToMark() override;
    int32_t GetChunkSize() const { return chunkSize_; }
    int32_t GetSinceMark() const { return sinceMark_; }

    // Appends the bytes before the first byte of the set to out and stops in front of it. found tells whether one was
    // met; the result is the number of bytes appended. Same effect as reading and pushing back, without the copies.
    int32_t ReadUntilByte(const GByteStopSet& stopSet, GBuffer& out, bool& found);
    // The same; high is false when every byte appended is below 0x80 (true when
    // that was not checked).
    int32_t ReadUntilByte(const GByteStopSet& stopSet, GBuffer& out, bool& found, bool& high);
    // The next byte (consumed), or -1 at the end.
    int ReadByte();

private:
    bool Refill();

    int32_t chunkSize_;
    GInStream* source_;
    bool ownsSource_;
    GBuffer currentChunk_;
    GBuffer previousChunk_;
    GBuffer spareChunk_;
    bool inPrevious_ = false;
    int32_t position_ = 0;  // read position in the current chunk
    int32_t sinceMark_ = -1;
};

class GBin2TextStream : public GInStream {
public:
    // The decorator is borrowed; encoding null detects UTF-16 by its byte-order
    // mark and reads the platform code page otherwise. The encoding is not owned.
    GBin2TextStream(GBufferedInStreamDecorator& source, GEncoding* encoding);
    // The decorator is adopted and deleted by the destructor.
    GBin2TextStream(GBufferedInStreamDecorator* source, GEncoding* encoding);
    ~GBin2TextStream() override;
    GBin2TextStream(const GBin2TextStream&) = delete;
    GBin2TextStream& operator=(const GBin2TextStream&) = delete;

    void InitEncoding(GEncoding* encoding);
    // Re-initialises (and reads a byte-order mark) only for another encoding.
    void SetEncoding(GEncoding* encoding);
    GEncoding* GetEncoding() const { return encoding_; }
    bool IsWide() const { return wide_; }
    bool GetSwapBytes() const { return swapBytes_; }
    int32_t GetUnitWidth() const { return unitWidth_; }

    // Skips blanks (" \t"), with alsoLineEnds also "\n" and "\r".
    void SkipBlanks(bool alsoLineEnds);
    // Skips characters of the set; returns the number of units skipped.
    int32_t SkipCharsIn(const GString& set);
    // The next word after white space; false only at the end of the text.
    bool ReadWord(GString& out);
    // The next line without its terminator (LF, CR or CR LF); false only when
    // nothing was left to read.
    bool ReadLine(GString& out);
    // The text up to (not including) the first of the delimiters.
    bool ReadUntilAny(const GString& delimiters, GString& out);
    // Up to count units; the units read, or -1 at the end (out unchanged).
    int32_t ReadChars(int32_t count, GString& out);
    // A quoted string with the escapes \" \' \\ \n \t. False when the text does
    // not start with a quote (nothing is consumed) or ends inside the string
    // (out then holds what was read).
    bool ReadQuoted(GString& out);

    // Whether the next unit is a double quote (nothing is consumed).
    bool AtQuote();

    // A text reader cannot be cloned: null.
    GInStream* Clone() const override { return nullptr; }
    // Raw bytes of the decorator, without decoding.
    int32_t Read(GBuffer& out, int32_t count) override { return source_->Read(out, count); }
    void Reset() override {}
    virtual int32_t PutBack(int32_t count) { return source_->Back(count); }
    virtual void Mark() { source_->Mark(); }
    virtual int32_t ResetToMark() { return source_->ResetToMark(); }

private:
    int32_t ReadUnits(GBuffer& out, int32_t units);
    uint32_t UnitAt(const GBuffer& b, int32_t i) const;
    static uint32_t FirstUnit(const GBuffer& b, int32_t width);
    bool InSet(const GBuffer& set, uint32_t unit) const;
    bool ReadUntil(const GBuffer& delimiters, GBuffer& collected);
    bool ReadUntil(const GBuffer& delimiters, GBuffer& collected, bool& high);
    int32_t SkipSet(const GBuffer& set, int32_t chunkBytes);
    void Deliver(const GBuffer& bytes, GString& out);
    bool ReadUntilInto(const GBuffer& delimiters, GString& out);

    GBufferedInStreamDecorator* source_;
    bool ownsSource_;
    GEncoding* encoding_ = nullptr;
    bool swapBytes_ = false;
    bool wide_ = false;
    int32_t unitWidth_ = 1;
    bool asciiSafe_ = false;  // every byte below 0x80 decodes to itself
    GBuffer whitespace_, blanks_, lineEnds_, quote_, cr_, lf_;
    GByteStopSet whitespaceSet_;
    GByteStopSet lineEndSet_;
    GByteStopSet otherSet_;
    GBuffer chunk_, quoted_;
};
