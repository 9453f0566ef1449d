#include "foundation/GText2BinStream.h"

#include "foundation/GDict.h"
#include "foundation/GLibrary.h"
#include "foundation/GPlatform.h"

GText2BinStream::GText2BinStream(GOutStream& target, GEncoding* encoding)
    : target_(&target), owns_(false), lineEndCR_(GPlatform::LineEndHasCR()), lineEndLF_(GPlatform::LineEndHasLF())
{
    Init(encoding, true);
}

GText2BinStream::GText2BinStream(GOutStream* target, GEncoding* encoding)
    : target_(target), owns_(true), lineEndCR_(GPlatform::LineEndHasCR()), lineEndLF_(GPlatform::LineEndHasLF())
{
    Init(encoding, true);
}

GText2BinStream::~GText2BinStream()
{
    if (owns_)
        delete target_;
}

void GText2BinStream::Init(GEncoding* encoding, bool writeMark)
{
    encoding_ = encoding ? encoding : GUnicodeEncoding::GetInstance();
    GUnicodeEncoding* u = GUnicodeEncoding::GetInstance();
    if (writeMark && u && encoding_->GetName() == u->GetName()) {
        const unsigned char le[2] = {0xFF, 0xFE}, be[2] = {0xFE, 0xFF};
        target_->Write(GBuffer(GPlatform::IsBigEndian() ? be : le, 2));
    }
    crBytes_ = GString("\r").ConvertTo(encoding_);
    lfBytes_ = GString("\n").ConvertTo(encoding_);
    quoteBytes_ = GString("\"").ConvertTo(encoding_);
}

void GText2BinStream::WriteLineEnd()
{
    // The platform's line end kept by the writer, whatever the library's line-end mode.
    if (lineEndCR_)
        target_->Write(crBytes_);
    if (lineEndLF_)
        target_->Write(lfBytes_);
}

void GText2BinStream::WriteString(const GString& text) { target_->Write(text.ConvertTo(encoding_)); }

void GText2BinStream::WriteCString(const char* text) { WriteString(GString(text ? text : "")); }

void GText2BinStream::WriteQuoted(const GString& text)
{
    std::u16string escaped = u"\"";
    GAppendEscaped(text, escaped);
    escaped += u'"';
    WriteString(GString(escaped.data(), int32_t(escaped.size() * 2), GUnicodeEncoding::GetInstance()));
}
