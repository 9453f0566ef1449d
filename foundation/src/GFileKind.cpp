/*
 * Keeps a process-wide table of file kinds, each tying an extension, a four-character type and
 * creator code, a description and a number together. Initialize registers the description texts
 * and fills the table from the built-in rows; the lookups then search it in the order of
 * insertion, or through a map for extensions. Looking up an unknown extension or pair of codes
 * adds a new kind, so the table grows with use, while the other lookups leave it unchanged.
 * Terminate empties it.
 */
#include "foundation/GFileKind.h"

#include "foundation/GLanguage.h"
#include "foundation/GLocalizedString.h"

#include <map>
#include <string>

namespace {
// kinds owns the objects, and byExtension only points at them. The order in kinds matters, because
// the scanning lookups return the first match.
struct Table {
    std::vector<std::unique_ptr<GFileKind>> kinds;
    std::map<std::string, GFileKind*> byExtension;
    GFileKind* defaultKind = nullptr;
};
Table& T()
{
    static auto* t = new Table();
    return *t;
}
GFileTypeImp* gProvider = nullptr;

// "PDF" and "pdf" share one key. A leading dot is not removed, so extensions are given without it,
// as in the built-in rows.
std::string Key(const GString& extension)
{
    GString lower(extension);
    lower.ToLower();
    return lower.ToUTF8();
}

const GBuffer kUnknown("????");

// The unknown code matches anything, on either side.
bool CodeMatches(const GBuffer& asked, const GBuffer& kind)
{
    return asked == kUnknown || kind == kUnknown || asked == kind;
}

// An entry with -1 takes the number after the one before it: "ICC Profile", five rows after 7000,
// is the 7005 used in kBuiltIns. A row put in the middle therefore shifts the later ones, up to
// the next explicit number.
const GStringTableEntry kDescriptions[] = {
    {7000, "PDF Files"},
    {-1, "Lentiva Preflight Profiles"},
    {-1, "Lentiva Verdane Job Profiles"},
    {-1, "Lentiva Probelle Preflight Profiles"},
    {-1, "Lentiva Action Lists"},
    {-1, "ICC Profile"},
    {-1, "Temporary File"},
    {-1, "Text Document"},
    {-1, "PostScript Document"},
    {-1, "QuarkXPress PDF Export Options"},
    {-1, "Adobe PDF Settings"},
    {-1, "QuarkXPress Print Styles"},
    {-1, "InDesign PDF Styles"},
    {-1, "InDesign Printer Styles"},
    {-1, "Lentiva Kestrel Queue"},
    {-1, "PostScript Printer Definition"},
    {-1, "Executable Files"},
    {-1, "Lentiva Page Cropping Templates"},
    {-1, "Lentiva Guides Templates"},
    {-1, "Adobe Print Settings"},
    {-1, "Lentiva View and File Settings"},
    {7022, "Lentiva Hot Folder"},
    {-1, "XML File"},
    {-1, "QuarkXPress PDF Output Style"},
    {-1, "QuarkXPress PS Output Style"},
    {-1, "Lentiva Output Intent"},
    {-1, "Lentiva Marrowby Pro Workspace"},
    {-1, "Lentiva Tellmark Profile Compare Settings"},
    {-1, "Lentiva Global Change"},
    {7228, "Lentiva Design Layouts"},
    {-1, "Lentiva Fastlanes"},
    {-1, "Lentiva Color Management Module"},
    {-1, "Comma Separated Values"},
    {-1, "Adobe Color Table"},
    {-1, "Adobe Photoshop Swatch"},
    {-1, "Adobe Swatch Exchange"},
    {-1, "Lentiva Color Library"},
    {-1, "Lentiva Library Color"},
    {-1, "Lentiva Variable Set"},
};

// The names of the file formats (identifiers 7200 to 7222), entered with the descriptions.
const GStringTableEntry kKindNames[] = {
    {7200, "Undefined"},
    {-1, "Not Implemented"},
    {-1, "Empty"},
    {-1, "Portable Document Format (PDF)"},
    {-1, "PostScript"},
    {-1, "Extended PostScript"},
    {-1, "JPG"},
    {-1, "GIF"},
    {-1, "TIFF"},
    {-1, "Bitmap"},
    {-1, "CMap"},
    {-1, "MMType1"},
    {-1, "WinType1"},
    {-1, "PS Type1"},
    {-1, "OpenType CFF"},
    {-1, "TrueType"},
    {-1, "OpenType CFF TrueType"},
    {-1, "TrueType Collection"},
    {-1, "Type1 Mac SFNT"},
    {-1, "TrueType Mac"},
    {-1, "Mac Resource Fork"},
    {-1, "ICC Profile"},
    {-1, "FontMetrics"},
};

struct BuiltIn {
    int32_t kind, id;
    const char *ext, *type, *creator;
};
// Row order decides between rivals: of the three "xml" rows, kind 26 comes first and is the one
// found by extension; kind 27 is found by its codes and 28 by its number. Short codes carry their
// trailing space, as in "PDF ", because FindByCodes compares them with four-byte texts.
const BuiltIn kBuiltIns[] = {
    {1, 7000, "pdf", "PDF ", "CARO"},     {2, 7001, "lfp", "LqPf", "LvPr"},
    {3, 7002, "vjp", "LkJb", "LvDk"},     {4, 7003, "lbp", "TEXT", "????"},
    {5, 7004, "lal", "LqAc", "LvPr"},     {6, 7005, "icc", "prof", "sync"},
    {7, 7005, "icm", "prof", "sync"},     {8, 7005, "pf", "prof", "KCMM"},
    {9, 7006, "tmp", "TEXT", "????"},     {12, 7010, "joboptions", "JOpt", "DSTL"},
    {14, 7007, "txt", "TEXT", "????"},    {15, 7008, "ps", "TEXT", "LMAN"},
    {16, 7009, "qpo", "XQPO", "LMAN"},    {17, 7011, "qpj", "XQPJ", "XPR3"},
    {18, 7012, "pdfs", "TEXT", "LMAN"},   {19, 7013, "prst", "TEXT", "LMAN"},
    {20, 7014, "lkq", "KSLQ", "LvKs"},    {21, 7015, "ppd", "TEXT", "ALD5"},
    {10, 7016, "exe", "APPL", "????"},    {13, 7017, "lct", "LqCt", "LvPr"},
    {22, 7018, "lgt", "LqGd", "LvPr"},    {23, 7019, "printsettings", "????", "????"},
    {24, 7020, "lvw", "LqVf", "LvPr"},    {25, 7022, "lhf", "????", "????"},
    {26, 7023, "xml", "????", "????"},    {27, 7024, "xml", "XML ", "XPR3"},
    {28, 7025, "xml", "XML ", "XPR3"},    {29, 7026, "loi", "LqOt", "LvPr"},
    {30, 7027, "mbws", "LqWk", "LqMb"},   {31, 7028, "tpc", "LvCs", "LvTm"},
    {32, 7029, "lgc", "LqGc", "LvPr"},    {33, 7228, "ldl", "LqDl", "LvPr"},
    {34, 7229, "lfn", "LqFn", "LvPr"},    {35, 7230, "lcmm", "LqCm", "LvPr"},
    {36, 7231, "csv", "TEXT", "????"},    {37, 7232, "act", "8BCT", "8BIM"},
    {38, 7233, "aco", "8BCO", "8BIM"},    {39, 7234, "ase", "ASE ", "ART5"},
    {40, 7235, "lcl", "LqCl", "LvPr"},    {41, 7236, "llc", "LqLc", "LvPr"},
    {43, 7235, "lclbin", "LqLb", "LvPr"}, {42, 7237, "lvs", "LqVs", "LvPr"},
};
}  // namespace

uint32_t GFourCharCode(const GBuffer& code)
{
    // The first character goes into the highest byte: "PDF " gives 0x50444620. A shorter code is
    // filled up with spaces, and a longer one is cut after four bytes.
    uint32_t v = 0;
    for (int32_t i = 0; i < 4; ++i)
        v = (v << 8) | (i < code.GetLength() ? code.GetData()[i] : uint8_t(' '));
    return v;
}

GBuffer GFourCharText(uint32_t code)
{
    const unsigned char b[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code)};
    return GBuffer(b, 4);
}

void GFileTypeImp::SetInstance(GFileTypeImp* provider)
{
    // The table of descriptions owns its provider, so a replaced one is deleted. Setting the same
    // one again must not delete it, as it stays in use; null just removes it.
    if (gProvider != provider)
        delete gProvider;
    gProvider = provider;
}

GFileTypeImp* GFileTypeImp::GetInstance() { return gProvider; }

GFileKind::GFileKind(int32_t descriptionId, const GString& description, const GString& extension, const GBuffer& type,
                     const GBuffer& creator, int32_t kindNumber)
    : descriptionId_(descriptionId), description_(description), extension_(extension), type_(type), creator_(creator),
      kindNumber_(kindNumber)
{
}

// A numbered description is looked up at each call, not stored; description_ counts only when the
// number is -1.
GString GFileKind::GetDescription() const
{
    return descriptionId_ == -1 ? description_ : GLocalizedString(descriptionId_).GetText();
}

uint32_t GFileKind::GetTypeCode() const { return GFourCharCode(type_); }
uint32_t GFileKind::GetCreatorCode() const { return GFourCharCode(creator_); }

bool GFileKind::operator==(const GFileKind& o) const
{
    return descriptionId_ == o.descriptionId_ && description_ == o.description_ && extension_ == o.extension_ &&
           type_ == o.type_ && creator_ == o.creator_ && kindNumber_ == o.kindNumber_;
}

void GFileKindTable::Initialize()
{
    GRegisterStringTable(GBuffer("enUS"), "WinAnsiEncoding", kDescriptions,
                         int32_t(sizeof kDescriptions / sizeof kDescriptions[0]), false);
    GRegisterStringTable(GBuffer("enUS"), "WinAnsiEncoding", kKindNames,
                         int32_t(sizeof kKindNames / sizeof kKindNames[0]), false);
    for (const BuiltIn& b : kBuiltIns)
        AddKind(b.id, b.ext, b.type, b.creator, b.kind);
}

// Every kind handed out earlier is destroyed here, so no pointer to one may be used afterwards.
// The map goes first because it points into kinds.
void GFileKindTable::Terminate()
{
    T().byExtension.clear();
    T().kinds.clear();
    T().defaultKind = nullptr;
}

// Takes ownership of the kind. When the vector grows only the unique_ptrs move, so the returned
// pointer holds until Terminate.
GFileKind* GFileKindTable::Add(GFileKind* kind)
{
    T().kinds.emplace_back(kind);
    T().byExtension.emplace(Key(kind->GetExtension()), kind);  // an extension present keeps its first kind
    return kind;
}

GFileKind* GFileKindTable::AddKind(int32_t descriptionId, const char* extension, const char* type, const char* creator,
                                   int32_t kindNumber)
{
    return Add(
        new GFileKind(descriptionId, GString(), GString(extension), GBuffer(type), GBuffer(creator), kindNumber));
}

GFileKind* GFileKindTable::AddKindWithText(const GString& description, const GString& extension, const GBuffer& type,
                                           const GBuffer& creator, int32_t kindNumber)
{
    return Add(new GFileKind(-1, description, extension, type, creator, kindNumber));
}

// Does not return null: an unknown extension becomes a new kind with unknown codes and number 0,
// and the next lookup finds that same kind. Without a provider its description stays empty.
GFileKind* GFileKindTable::FindByExtension(const GString& extension)
{
    auto it = T().byExtension.find(Key(extension));
    if (it != T().byExtension.end())
        return it->second;
    GString description;
    if (gProvider)
        gProvider->GetDescriptionForExtension(extension, description);
    return AddKindWithText(description, extension, kUnknown, kUnknown, 0);
}

// The creator comes before the type here, but after it in the Add methods and in the provider
// call. Both are uint32_t, so a swap would compile.
GFileKind* GFileKindTable::FindByCodes(uint32_t creator, uint32_t type, const GString& extension)
{
    const GBuffer c = GFourCharText(creator), t = GFourCharText(type);
    auto extensionOk = [&](const GFileKind& k) { return extension.IsEmpty() || k.GetExtension() == extension; };
    // Exact codes go first: creator "LMAN" with type "TEXT" and no extension gives "ps", kind 15.
    // The looser pass below would stop at "lbp", kind 4, whose creator is unknown.
    for (auto& k : T().kinds)
        if (k->GetCreator() == c && k->GetType() == t && extensionOk(*k))
            return k.get();
    for (auto& k : T().kinds) {
        // A kind with both codes unknown would match whatever was asked and hide the better
        // matches after it.
        if (k->GetCreator() == kUnknown && k->GetType() == kUnknown)
            continue;
        if (CodeMatches(c, k->GetCreator()) && CodeMatches(t, k->GetType()) && extensionOk(*k))
            return k.get();
    }
    GString description;
    if (gProvider)
        gProvider->GetDescriptionForMacTypes(type, creator, description);
    // Stored with the codes that were asked for, so the same question is answered by the exact
    // pass next time.
    return AddKindWithText(description, extension, t, c, 0);
}

// Here the unknown code is no wildcard, and a miss gives null without adding a kind. Many kinds
// share a type: among the built-in rows "TEXT" gives "lbp", the first of them.
GFileKind* GFileKindTable::FindByType(const GBuffer& type)
{
    for (auto& k : T().kinds)
        if (k->GetType() == type)
            return k.get();
    return nullptr;
}

GFileKind* GFileKindTable::FindByCreator(const GBuffer& creator)
{
    for (auto& k : T().kinds)
        if (k->GetCreator() == creator)
            return k.get();
    return nullptr;
}

// Compares the looked-up text, not the number. Kinds may share one: "icc", "icm" and "pf" all use
// 7005, and the first in the table is returned.
GFileKind* GFileKindTable::FindByDescription(const GString& description)
{
    for (auto& k : T().kinds)
        if (k->GetDescription() == description)
            return k.get();
    return nullptr;
}

// Kinds added by a failed lookup share the number 0, so that number does not single one out.
GFileKind* GFileKindTable::FindByKindNumber(int32_t number)
{
    for (auto& k : T().kinds)
        if (k->GetKindNumber() == number)
            return k.get();
    return nullptr;
}

void GFileKindTable::SetDefault(GFileKind* kind) { T().defaultKind = kind; }

// With no default set, the first kind in the table stands in, which is "pdf" once Initialize has
// filled an empty table. An empty table gives null.
GFileKind* GFileKindTable::GetDefault()
{
    if (T().defaultKind)
        return T().defaultKind;
    return T().kinds.empty() ? nullptr : T().kinds.front().get();
}

int32_t GFileKindTable::GetCount() { return int32_t(T().kinds.size()); }
