// The bare CFF font object, the CID query and the sfnt style questions.
#include "fontformats/GFFontCFFImp.h"

#include "fontformats/GFBuiltinEncodings.h"

#include "foundation/GShiftJISEncoding.h"

#include FT_CID_H
#include FT_TRUETYPE_TAGS_H
#include <memory>
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

// Answers questions about a font from its FreeType face and its CFF data. Stem widths and the bold
// flag come from the Private DICT values, which are read on first use and then kept. The sfnt
// functions read names, italic angle and style from the font's tables. Their return value says
// whether the font settles the question, and the answer itself goes into the output argument.
GFFontCFFImp::GFFontCFFImp(FT_Face face) : GFFontImp(face) {}

double GFFontCFFImp::GetStemH()
{
    double v = GetPrivateValues().stdHW;
    // Zero means the font gave no value, so the base class supplies one; otherwise the raw value
    // is scaled by scale_.
    return v == 0 ? GFFontImp::GetStemH() : v * scale_;
}

double GFFontCFFImp::GetStemV()
{
    double v = GetPrivateValues().stdVW;
    return v == 0 ? GFFontImp::GetStemV() : v * scale_;
}

bool GFFontCFFImp::IsForceBold() { return GetPrivateValues().forceBold; }

bool GFFontCFFImp::GetCIDSystemInfo(GString& registry, GString& ordering, int32_t& supplement)
{
    return GFGetCIDSystemInfo(face_, registry, ordering, supplement);
}

bool GFGetCIDSystemInfo(FT_Face face, GString& registry, GString& ordering, int32_t& supplement)
{
    const char* r = nullptr;
    const char* o = nullptr;
    FT_Int s = 0;
    // FreeType reports an error for fonts that are not CID-keyed, and the outputs are then left
    // alone.
    if (FT_Get_CID_Registry_Ordering_Supplement(face, &r, &o, &s) != 0)
        return false;
    registry = GString(r ? r : "");
    ordering = GString(o ? o : "");
    supplement = s;
    return true;
}

// ---------------------------------------------------------------------------
bool GFSfntNameRecordToText(const FT_SfntName& rec, GString& out)
{
    GEncoding* e = nullptr;
    bool utf16 = false;
    // Only Unicode, Mac Roman and Shift-JIS records can be read; any other combination leaves both
    // variables unset and the function returns false.
    if (rec.platform_id == TT_PLATFORM_APPLE_UNICODE)
        utf16 = rec.encoding_id == 3 || rec.encoding_id == 4;
    else if (rec.platform_id == TT_PLATFORM_MACINTOSH && rec.encoding_id == TT_MAC_ID_ROMAN)
        e = GFGetMacRomanTTEncoding();
    else if (rec.platform_id == TT_PLATFORM_MICROSOFT && rec.encoding_id == TT_MS_ID_UNICODE_CS)
        utf16 = true;
    else if (rec.platform_id == TT_PLATFORM_MICROSOFT && rec.encoding_id == TT_MS_ID_SJIS)
        e = GShiftJISEncoding::GetInstance();
    if (utf16) {
        GBuffer units;
        // The units are stored high byte first, so 00 41 becomes 0x0041. Comparing i + 1 with the
        // length drops an odd last byte and stays correct for an empty string.
        for (FT_UInt i = 0; i + 1 < rec.string_len; i += 2)
            units.AppendUnit(uint16_t((rec.string[i] << 8) | rec.string[i + 1]));
        out = GString(units, GUnicodeEncoding::GetInstance());
        return true;
    }
    if (!e)
        return false;
    out = GString(rec.string, int32_t(rec.string_len), e);
    return true;
}

bool GFSfntNameRecordToString(const FT_SfntName& rec, std::string& out)
{
    GString s;
    if (!GFSfntNameRecordToText(rec, s))
        return false;
    out = s.ToUTF8();
    return true;
}

// Takes the first record in table order that has this ID and can be decoded, whatever its
// language.
bool GFSfntGetName(FT_Face face, int32_t nameId, GString& out)
{
    FT_UInt n = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < n; ++i) {
        FT_SfntName rec;
        if (FT_Get_Sfnt_Name(face, i, &rec) != 0 || rec.name_id != nameId)
            continue;
        if (GFSfntNameRecordToText(rec, out))
            return true;
    }
    return false;
}

void GFSfntCollectNames(FT_Face face, GStringArray& list)
{
    FT_UInt n = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < n; ++i) {
        FT_SfntName rec;
        if (FT_Get_Sfnt_Name(face, i, &rec) != 0)
            continue;
        if (rec.name_id != 4 && rec.name_id != 6 && rec.name_id != 20)
            continue;
        GString s;
        if (!GFSfntNameRecordToText(rec, s))
            continue;
        bool present = false;
        // Compared with everything in the list, including what the caller had put there, so
        // repeated names from several platforms appear once.
        for (const GString& t : list)
            present = present || t == s;
        if (!present)
            list.Append(s);
    }
}

bool GFSfntGetItalicAngle(FT_Face face, double& angle)
{
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    if (!post)
        return false;
    // The angle is a 16.16 fixed-point number: -786432 divided by 65536 gives -12 degrees.
    angle = double(post->italicAngle) / 65536.0;
    return true;
}

namespace {
const TT_OS2* OS2(FT_Face face)
{
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF, so its fields must not be read
    // then.
    return os2 && os2->version != 0xFFFF ? os2 : nullptr;
}
const TT_PCLT* PCLT(FT_Face face) { return static_cast<TT_PCLT*>(FT_Get_Sfnt_Table(face, FT_SFNT_PCLT)); }
}  // namespace

// Can only confirm. A false return means undecided, and answer is not written.
bool GFSfntIsSmallCaps(FT_Face face, bool& answer)
{
    const TT_OS2* os2 = OS2(face);
    if (os2 && os2->panose[0] == 4 && os2->panose[9] == 5) {
        answer = true;
        return true;
    }
    return false;
}

bool GFSfntIsScript(FT_Face face, bool& answer)
{
    const TT_OS2* os2 = OS2(face);
    if (os2 && os2->panose[0] == 3) {
        answer = true;
        return true;
    }
    const TT_PCLT* pclt = PCLT(face);
    if (!pclt)
        return false;
    // The low four bits decide: 0 to 8 give no, 9 to 12 give yes, and 13 to 15 leave the question
    // open.
    int low = pclt->SerifStyle & 0x0F;
    if (low <= 8) {
        answer = false;
        return true;
    }
    if (low <= 12) {
        answer = true;
        return true;
    }
    return false;
}

// PANOSE is asked first, with the digit to read depending on the family digit. Values outside the
// listed ranges fall through to PCLT: family 2 with serif digit 11 answers false at once, while
// serif digit 0 goes on.
bool GFSfntIsSerif(FT_Face face, bool& answer)
{
    if (const TT_OS2* os2 = OS2(face)) {
        int serif = os2->panose[1];
        if (os2->panose[0] == 2) {
            if (serif >= 2 && serif <= 10) {
                answer = true;
                return true;
            }
            if (serif >= 11 && serif <= 15) {
                answer = false;
                return true;
            }
        } else if (os2->panose[0] == 4) {
            int variant = os2->panose[5];
            if (variant >= 2 && variant <= 10) {
                answer = true;
                return true;
            }
            if (variant >= 11 && variant <= 16) {
                answer = false;
                return true;
            }
        }
    }
    const TT_PCLT* pclt = PCLT(face);
    if (!pclt)
        return false;
    int byte = pclt->SerifStyle & 0xFF;
    int low = byte & 0x0F;
    bool known = true, value = false;
    if (low <= 1)
        value = false;
    else if (low <= 8)
        value = true;
    else if (low <= 12)
        value = false;
    else
        known = false;
    // The top two bits overrule the low four when they are 1 or 2. For 0x45 the low part 5 says
    // serif, but the top part 1 turns the answer to false.
    int top = (byte >> 6) & 3;
    if (top == 1) {
        known = true;
        value = false;
    } else if (top == 2) {
        known = true;
        value = true;
    }
    if (known)
        answer = value;
    return known;
}

// ---------------------------------------------------------------------------
// Private DICT values, read from the font's own CFF data: stock FreeType does
// not hand out the Private DICT of CFF fonts.
#include "fontformats/GFCFF.h"
#include "fontformats/GFStreamFilters.h"

#include FT_TRUETYPE_TAGS_H

const GFFontCFFImp::PrivateValues& GFFontCFFImp::GetPrivateValues()
{
    if (privateRead_)
        return private_;
    // Set before reading, so a font whose data cannot be read is tried only once. The early
    // returns then hand out private_ as it stands.
    privateRead_ = true;
    GBuffer bytes;
    try {
        std::unique_ptr<GInStream> s;
        // In an sfnt font the CFF data is one table among others and has to be cut out; a bare CFF
        // font is read whole.
        if (FT_IS_SFNT(face_))
            s.reset(GFMakeOTFTableStripper(this, TTAG_CFF));
        else
            s.reset(new GFFreeTypeStreamAdapter(face_->stream, this));
        s->ReadAll(bytes);
    } catch (const GException&) {
        return private_;
    }
    GFCFFFontSet set;
    GFReportCFF report(nullptr, &set);
    if (!GFCFFReadFontSet(bytes.GetData(), bytes.GetLength(), set, report))
        return private_;
    GFCFFDict* top = set.GetTopDictIndex()->GetDict(0);
    if (!top)
        return private_;
    // Writes a value only if its operand is present and numeric, so the variables passed in keep
    // their earlier contents otherwise.
    auto values = [](GFCFFDict* priv, double& hw, double& vw, bool& bold) {
        if (!priv)
            return;
        double d = 0;
        if (const GCharBuffer* b = priv->GetOperands(10); b && GFCFFOperandsAsNumber(*b, d))
            hw = d;
        if (const GCharBuffer* b = priv->GetOperands(11); b && GFCFFOperandsAsNumber(*b, d))
            vw = d;
        if (const GCharBuffer* b = priv->GetOperands(3086); b && GFCFFOperandsAsNumber(*b, d))
            bold = d != 0;
    };
    auto privateOf = [](GFCFFDict* d) -> GFCFFDict* {
        GFCFFObject* p = d ? d->GetValue(18) : nullptr;
        // The kind is checked before the cast, because the entry may be absent or hold something
        // other than a dictionary.
        return p && p->GetKind() == kGFCFFDict ? static_cast<GFCFFDict*>(p) : nullptr;
    };
    values(privateOf(top), private_.stdHW, private_.stdVW, private_.forceBold);
    GFCFFObject* fda = top->GetValue(3108);
    if (fda && fda->GetKind() == kGFCFFDictIndex) {
        GFCFFDict* first = privateOf(static_cast<GFCFFDictIndex*>(fda)->GetDict(0));
        double hw = 0, vw = 0;
        bool bold = false;
        values(first, hw, vw, bold);
        // The top dictionary's width wins, and the first entry of the array only fills a gap: 0
        // with 50 gives 50, while 80 with 50 stays 80.
        if (private_.stdHW == 0)
            private_.stdHW = hw;
        if (private_.stdVW == 0)
            private_.stdVW = vw;
    }
    return private_;
}
