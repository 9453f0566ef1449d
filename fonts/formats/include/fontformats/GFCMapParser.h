// The CMap parser: reads CMap resources (the PostScript CMap syntax) into CID and
// Unicode CMap objects. It reads a flat stream of tokens and reacts to a fixed
// set of keywords; it is no PostScript interpreter.
#pragma once

#include "fontformats/GFCMap.h"

#include <memory>

class GFCMapParser {
public:
    enum Token : int32_t {
        kNone = 0,
        kBeginCMap = 1,
        kEndCMap = 2,
        kRegistry = 3,
        kOrdering = 4,
        kSupplement = 5,
        kCMapName = 6,
        kCMapVersion = 7,
        kCMapType = 8,
        kWMode = 9,
        kNumber = 10,
        kWord = 11,
        kHex = 12,
        kBeginCodeSpace = 13,
        kEndCodeSpace = 14,
        kBeginNotdefRange = 15,
        kEndNotdefRange = 16,
        kBeginCIDRange = 17,
        kEndCIDRange = 18,
        kBeginNotdefChar = 19,
        kEndNotdefChar = 20,
        kBeginCIDChar = 21,
        kEndCIDChar = 22,
        kBeginBFRange = 23,
        kEndBFRange = 24,
        kBeginBFChar = 25,
        kEndBFChar = 26,
        kOpenArray = 27,
        kCloseArray = 28,
        kUseCMap = 29,
    };
    GFCMapParser();
    // A CMap object, or null when the bytes are no CMap.
    GFParsedStreamImp* Parse(const GInStream& stream);
    GFParsedStreamImp* ParseFile(const GPathName& path);
    int32_t NextToken();
    int32_t GetNumber() const { return number_; }
    const GBuffer& GetToken() const { return token_; }

private:
    bool FillBuffer();
    void PushBackChar(unsigned char c);
    bool AtBufferEnd() const { return pos_ >= buffer_.GetLength(); }
    void Reset();
    // Reads a section of entries; the count is bounded by the data and the
    // section's end keyword.
    int32_t SectionCount() const;

    std::unique_ptr<GInStream> stream_;
    GBuffer buffer_;
    int32_t pos_ = 0;
    int32_t number_ = 0;
    GBuffer token_;
    GBuffer scratch_;
    int64_t consumed_ = 0;
};
