// Character encodings of the foundation library.
//
// Every encoding converts to and from the shared Unicode encoding (UTF-16 code
// units in machine order), the hub of all conversions: converting text from A
// into B is asked of B (B->ConvertFrom(src, A, out)). Results are bit sets:
// 1 converted, 2 converted with replacements, 4 failed (invalid input).
// Reference counts are plain integers; the library is used from one thread.
#pragma once

#include "foundation/GBuffer.h"
#include "foundation/GHashTable.h"
#include "foundation/GSmallByteString.h"

#include <cstdint>

// The status of a conversion: converted completely, with substitutions, or not at all.
enum GConversionStatus : int32_t { kGConvertOK = 1, kGConvertReplaced = 2, kGConvertFailed = 4 };

class GRefCount {
public:
    GRefCount() : count(0) {}
    virtual ~GRefCount() = default;
    void AddRef() { ++count; }
    // Drops the holder's pointer; the decrement from 1 to 0 deletes the object.
    template <class T>
    static void Release(T*& slot)
    {
        if (!slot)
            return;
        GRefCount* p = slot;
        slot = nullptr;
        if (--p->count == 0)
            delete p;
    }
    int32_t count;
};

class GPlatformEncoding;
class GEncoding;

// Shared-instance setter: add to the new one first, then release the old one.
template <class E>
void GSetSharedInstance(E*& holder, E* e)
{
    if (e)
        e->AddRef();
    GRefCount::Release(holder);
    holder = e;
}

class GEncoding : public GRefCount {
public:
    GEncoding() = default;
    ~GEncoding() override = default;
    virtual int32_t ConvertFrom(const GBuffer& src, GEncoding* srcEncoding, GBuffer& out) = 0;
    virtual int32_t ConvertToPDFDoc(const GBuffer& src, GEncoding* target, GBuffer& out);
    virtual int32_t ConvertToPlatform(const GBuffer& src, GPlatformEncoding* target, GBuffer& out);
    virtual int32_t ConvertToWinAnsi(const GBuffer& src, GEncoding* target, GBuffer& out);
    virtual int32_t ConvertToASCII(const GBuffer& src, GEncoding* target, GBuffer& out);
    virtual int32_t ConvertToMacRoman(const GBuffer& src, GEncoding* target, GBuffer& out);
    virtual int32_t ConvertToUnicode(const GBuffer& src, GEncoding* target, GBuffer& out) = 0;
    virtual int32_t CodeToGlyphName(const GSmallByteString& code, GBuffer& name) = 0;
    virtual void GlyphNameToCode(const GBuffer& name, GSmallByteString& code) = 0;
    virtual const GBuffer& GetName() const = 0;
    virtual bool HasName(const GBuffer& name) const { return GetName() == name; }
    virtual void Normalize(GBuffer&) {}
    virtual int32_t TextLength(const void* text) const;

    static int GetReplacementChar();
    // The Unicode character of a glyph name from the library's glyph-name list
    // (empty when the name is unknown).
    static void GlyphNameToUnicode(const GBuffer& name, GSmallByteString& out);
    // For the library's own encodings: the bytes convert to UTF-16 without error;
    // any other encoding is taken to decode everything.
    static bool CanDecode(const GBuffer& bytes, GEncoding* encoding);
    static void SetReplacementChar(int c);
};

// The character tables behind the Unicode encoding (glyph names, compatibility
// pairs, reverse byte tables). The glyph names and compatibility pairs are constant
// data searched in place: the library's first start makes them answer and its last
// stop, after the shared objects that use them and before the shared encodings go,
// makes them answer nothing again; neither allocates. GUnicodeTablesReady says
// whether they answer.
void GInitUnicodeTables();
void GFreeUnicodeTables();
bool GUnicodeTablesReady();

// The same tables under the names of the library's start and stop.
struct GGlyphNames {
    static void Initialize() { GInitUnicodeTables(); }
    static void Terminate() { GFreeUnicodeTables(); }
};

class GUTF8Encoding : public GEncoding {
public:
    int32_t ConvertFrom(const GBuffer& src, GEncoding* srcEncoding, GBuffer& out) override;
    int32_t ConvertToUnicode(const GBuffer& src, GEncoding* target, GBuffer& out) override;
    int32_t CodeToGlyphName(const GSmallByteString& code, GBuffer& name) override;
    void GlyphNameToCode(const GBuffer& name, GSmallByteString& code) override;
    const GBuffer& GetName() const override;
    static GUTF8Encoding* GetInstance();
    static void SetInstance(GUTF8Encoding* e);
};

class GASCIIEncoding : public GEncoding {
public:
    int32_t ConvertFrom(const GBuffer& src, GEncoding* srcEncoding, GBuffer& out) override;
    int32_t ConvertToUnicode(const GBuffer& src, GEncoding* target, GBuffer& out) override;
    int32_t CodeToGlyphName(const GSmallByteString& code, GBuffer& name) override;
    void GlyphNameToCode(const GBuffer& name, GSmallByteString& code) override;
    const GBuffer& GetName() const override;
    static GASCIIEncoding* GetInstance();
    static void SetInstance(GASCIIEncoding* e);
};

class GUnicodeEncoding : public GEncoding {
public:
    int32_t ConvertFrom(const GBuffer& src, GEncoding* srcEncoding, GBuffer& out) override;
    int32_t ConvertToPDFDoc(const GBuffer& src, GEncoding* target, GBuffer& out) override;
    int32_t ConvertToPlatform(const GBuffer& src, GPlatformEncoding* target, GBuffer& out) override;
    int32_t ConvertToWinAnsi(const GBuffer& src, GEncoding* target, GBuffer& out) override;
    int32_t ConvertToASCII(const GBuffer& src, GEncoding* target, GBuffer& out) override;
    int32_t ConvertToMacRoman(const GBuffer& src, GEncoding* target, GBuffer& out) override;
    int32_t ConvertToUnicode(const GBuffer& src, GEncoding* target, GBuffer& out) override;
    int32_t CodeToGlyphName(const GSmallByteString& code, GBuffer& name) override;
    void GlyphNameToCode(const GBuffer& name, GSmallByteString& code) override;
    const GBuffer& GetName() const override;
    void Normalize(GBuffer& text) override { FoldText(text); }
    int32_t TextLength(const void* text) const override;
    virtual void GetGlyphNames(const GSmallByteString& code, GBufferArray& names);
    virtual bool GetCompatibilityCode(const GSmallByteString& code, GSmallByteString& out);
    // GetCompatibilityCode under its other name.
    bool GetAlternative(const GSmallByteString& code, GSmallByteString& out) { return GetCompatibilityCode(code, out); }
    virtual void FoldText(GBuffer& text);
    static GUnicodeEncoding* GetInstance();
    static void SetInstance(GUnicodeEncoding* e);
};

class GCustomEncoding : public GEncoding {
public:
    int32_t ConvertFrom(const GBuffer& src, GEncoding* srcEncoding, GBuffer& out) override;
    virtual int32_t ConvertFromUnicode(const GBuffer& src, GBuffer& out) = 0;
};

class GSimpleEncoding : public GCustomEncoding {
public:
    explicit GSimpleEncoding(const char* name);
    ~GSimpleEncoding() override;
    int32_t ConvertToUnicode(const GBuffer& src, GEncoding* target, GBuffer& out) override;
    int32_t ConvertFromUnicode(const GBuffer& src, GBuffer& out) override;
    int32_t CodeToGlyphName(const GSmallByteString& code, GBuffer& name) override;
    void GlyphNameToCode(const GBuffer& name, GSmallByteString& code) override;
    const GBuffer& GetName() const override { return name_; }

    void SetCode(int code, const GBuffer& glyphName, const GSmallByteString& unicode, bool force);
    void SetCode(int code, const char* glyphName, uint16_t unicode);
    // SetCode under its other names.
    void SetEntry(int code, const GBuffer& glyphName, const GSmallByteString& unicode, bool force)
    {
        SetCode(code, glyphName, unicode, force);
    }
    void SetGlyph(int code, const char* glyphName, uint16_t unicode) { SetCode(code, glyphName, unicode); }
    void SetGlyphName(int code, const char* glyphName);
    void SetUnicode(int code, uint16_t value);
    void SetUnicodeCode(int code, const GSmallByteString& unicode);
    bool IsDefined(int code) const;
    // The Unicode value of a code, 0 when none.
    uint16_t GetUnicodeValue(int code) const;

private:
    GBuffer name_;
    GBuffer glyphNames_[256];
    unsigned char named_[256];
    GHashTable<GBuffer, uint8_t> nameToCode_;
    GSmallByteString unicode_[256];
    GHashTable<GSmallByteString, uint8_t> unicodeToCode_;
};

class GWinAnsiEncoding : public GSimpleEncoding {
public:
    GWinAnsiEncoding();
    static GWinAnsiEncoding* GetInstance();
    static void SetInstance(GWinAnsiEncoding* e);
};

class GMacRomanEncoding : public GSimpleEncoding {
public:
    GMacRomanEncoding();
    static GMacRomanEncoding* GetInstance();
    static void SetInstance(GMacRomanEncoding* e);
};

class GPDFDocEncoding : public GSimpleEncoding {
public:
    GPDFDocEncoding();
    static GPDFDocEncoding* GetInstance();
    static void SetInstance(GPDFDocEncoding* e);
};

class GStandardEncoding : public GSimpleEncoding {
public:
    GStandardEncoding();
    static GStandardEncoding* GetInstance();
    static void SetInstance(GStandardEncoding* e);
};

class GMacExpertEncoding : public GSimpleEncoding {
public:
    GMacExpertEncoding();
    static GMacExpertEncoding* GetInstance();
    static void SetInstance(GMacExpertEncoding* e);
};

// The encoding of an operating-system code page.
class GPlatformEncoding : public GCustomEncoding {
public:
    GPlatformEncoding() = default;
    int32_t CodeToGlyphName(const GSmallByteString& code, GBuffer& name) override;
    void GlyphNameToCode(const GBuffer& name, GSmallByteString& code) override;
    virtual void FoldUnicode(GBuffer& text) = 0;
};

// Code-page encoding over the C library's iconv (the code page's converter of
// this platform): "CP1252", "CP932", ...
class PWinPlatformEncoding : public GPlatformEncoding {
public:
    explicit PWinPlatformEncoding(uint32_t codePage);
    ~PWinPlatformEncoding() override;
    int32_t ConvertToUnicode(const GBuffer& src, GEncoding* target, GBuffer& out) override;
    int32_t ConvertFromUnicode(const GBuffer& src, GBuffer& out) override;
    // The conversions under their other names.
    int32_t ToUnicode(const GBuffer& src, GEncoding* target, GBuffer& out)
    {
        return ConvertToUnicode(src, target, out);
    }
    int32_t FromUnicode(const GBuffer& src, GBuffer& out) { return ConvertFromUnicode(src, out); }
    const GBuffer& GetName() const override { return name_; }
    void FoldUnicode(GBuffer& text) override;
    uint32_t GetCodePage() const { return codePage_; }
    bool IsAvailable() const;

private:
    uint32_t codePage_;
    GBuffer name_;
    void* toUnicode_;
    void* fromUnicode_;
};

// The process-wide maker of the platform's encodings: its default (ANSI)
// code page's and the Japanese one's.
class GPlatformEncodingFactory {
public:
    virtual ~GPlatformEncodingFactory() = default;
    virtual GPlatformEncoding* GetDefaultEncoding() = 0;
    virtual GPlatformEncoding* GetJapaneseEncoding() = 0;
    // Deletes the previous factory and keeps the new one (null allowed).
    static void SetInstance(GPlatformEncodingFactory* factory);
    // The factory kept (null when none is).
    static GPlatformEncodingFactory* GetInstance();
};

// The code-page encodings (cached, released with the factory).
class PWinPlatformEncodingFactory : public GPlatformEncodingFactory {
public:
    // The system's default ANSI code page; 1252 on this platform.
    static constexpr uint32_t kDefaultAnsiCodePage = 1252;
    GPlatformEncoding* GetDefault();
    GPlatformEncoding* GetJapanese();
    GPlatformEncoding* GetDefaultEncoding() override { return GetDefault(); }
    GPlatformEncoding* GetJapaneseEncoding() override { return GetJapanese(); }
    // The shared encoding of a code page, made on first use; the caller takes
    // its own reference when it keeps it.
    PWinPlatformEncoding* GetEncoding(uint32_t codePage);
    // The system's default ANSI code page: 1252 on this platform, which has no
    // such locale setting.
    static uint32_t GetSystemANSICodePage();
    PWinPlatformEncodingFactory() = default;
    ~PWinPlatformEncodingFactory() override;
    PWinPlatformEncodingFactory(const PWinPlatformEncodingFactory&) = delete;
    PWinPlatformEncodingFactory& operator=(const PWinPlatformEncodingFactory&) = delete;
    // The process-wide factory when it is a code-page factory (one is made when
    // none is kept; null when another kind is).
    static PWinPlatformEncodingFactory* GetInstance();
    static void SetInstance(PWinPlatformEncodingFactory* f) { GPlatformEncodingFactory::SetInstance(f); }

private:
    GHashTable<int32_t, PWinPlatformEncoding*> cache{7};
    int32_t defaultCodePage = -1;
    PWinPlatformEncoding* defaultEncoding = nullptr;
    PWinPlatformEncoding* japaneseEncoding = nullptr;
};

GPlatformEncoding* GGetPlatformEncoding();
GPlatformEncoding* GGetJapanesePlatformEncoding();

// Byte to Unicode tables of the table encodings (0: no value).
const uint16_t* GWinAnsiUnicodeTable();
const uint16_t* GMacRomanUnicodeTable();
const uint16_t* GPDFDocUnicodeTable();
// The character of a Mac OS Roman code (Apple's complete table: every code below 256 has
// one); 0 above 255.
uint16_t GMacOSRomanToUnicode(uint32_t code);
