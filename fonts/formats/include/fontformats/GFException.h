// Exceptions of the font library: a foundation GException with a code of the font
// library's message table (700000 to 700624) and the message that shows it.
#pragma once

#include "foundation/GException.h"
#include "foundation/GLocalizedString.h"

enum : int32_t {
    kGFErrUnknown = 700000,
    kGFErrFreeType = 700001,
    kGFErrFreeTypeText = 700002,
    kGFErrNoData = 700010,
    kGFErrGlyphAccess = 700011,
    kGFErrFontNotFound = 700021,
    kGFErrNotFont = 700022,
    kGFErrNotReadable = 700023,
    kGFErrNotType1 = 700024,
    kGFErrNotTrueType = 700025,
    kGFErrNotMMType1 = 700026,
    kGFErrNotCFF = 700027,
    kGFErrNotOTFCFF = 700028,
    kGFErrNotCollection = 700029,
    kGFErrNotOpenType = 700030,
    kGFErrCMapNotFound = 700040,
    kGFErrNotCMap = 700041,
    kGFErrNotUnicodeCMap = 700042,
    kGFErrNotCIDCMap = 700043,
    kGFErrCMapBaseType = 700044,
    kGFErrGlyphNotFound = 700050,
};

class GFException : public GException {
public:
    // Code 2450, message 700000 ("unknown font error").
    GFException();
    // The code and the message of that code.
    explicit GFException(int32_t code);
    // Code 2450 and the literal text.
    explicit GFException(const GString& text);
    // Code 2450 and a copy of the message.
    explicit GFException(const GLocalizedString& message);
    // The code with a literal text.
    GFException(int32_t code, const GString& text);
    GFException(const GFException& o);
    GFException& operator=(const GFException& o);
    ~GFException() override = default;

    void GetMessage(GLocalizedString& out) const override;
    const GLocalizedString& GetMessageID() const { return message_; }

    // The one place the font library raises from: a breakpoint here catches them all.
    [[noreturn]] static void Throw(int32_t code);

protected:
    GLocalizedString message_;
};

// Enters the font library's two message tables into the "enUS" string table.
void GFRegisterMessages();
int32_t GFFontMessageCount();
int32_t GFFontCorruptionMessageCount();
