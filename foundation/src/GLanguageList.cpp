#include "foundation/GLanguageList.h"

#include "foundation/GBin2TextStream.h"
#include "foundation/GDict.h"
#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GLanguage.h"
#include "foundation/GPlatform.h"

namespace {
GLanguageList* gList = nullptr;
const int32_t kRomanId = 921032, kJapaneseId = 921033;

const GString& TableText(const GString& id, int32_t stringId) { return GLookupStringRef(id, stringId); }
}  // namespace

// A new list shows names in Japanese script where the system can display it.
GLanguageList::GLanguageList() : script_(GPlatform::CanShowJapaneseScript() ? 1 : 0) {}

void GLanguageList::SetInstance(GLanguageList* list)
{
    if (gList && gList != list) {
        try {
            gList->Save();
        } catch (const GException&) {
            // The list is only a cache of names: losing it costs a re-read.
        }
        delete gList;
    }
    gList = list;
}

GLanguageList* GLanguageList::GetInstance() { return gList; }

void GLanguageList::SetPathAndLoad(const GPathName& path)
{
    file_ = path;
    Load();
}

void GLanguageList::Load()
{
    if (file_.IsEmpty() || !file_.IsFile() || file_.IsInUse())
        return;
    GFileInStream in(file_);
    GBufferedInStreamDecorator dec(in, 1024);
    GBin2TextStream text(dec, nullptr);
    for (;;) {
        GStringStringDict d;
        if (!GReadDictText(text, d))
            break;
        const GString* p = d.Lookup(GString("PathName"));
        const GString* id = d.Lookup(GString("LanguageID"));
        const GString* r = d.Lookup(GString("LanguageNameRomanScript"));
        const GString* j = d.Lookup(GString("LanguageNameJapaneseScript"));
        if (!p || !id || !r || !j)
            continue;
        GLanguageInfo info;
        info.path.SetPath(*p);
        info.languageID = *id;
        info.romanName = *r;
        info.japaneseName = *j;
        entries_.push_back(info);
    }
}

void GLanguageList::Save()
{
    if (file_.IsEmpty() || (file_.IsFile() && file_.IsInUse()))
        return;
    std::u16string text;
    for (const GLanguageInfo& e : entries_) {
        GStringStringDict d;
        d.Set(GString("PathName"), e.path.GetPath());
        d.Set(GString("LanguageID"), e.languageID);
        d.Set(GString("LanguageNameRomanScript"), e.romanName);
        d.Set(GString("LanguageNameJapaneseScript"), e.japaneseName);
        GWriteDictText(d, text);
    }
    GBuffer bytes;
    const unsigned char bom[2] = {0xFF, 0xFE};
    bytes.Append(bom, 2);
    bytes.Append(text.data(), int32_t(text.size() * 2));
    GWriteFileAtomically(file_, bytes);
}

GLanguageInfo& GLanguageList::FindOrAdd(const GPathName& stringFile)
{
    GString key = stringFile.GetPath();
    key.ToLower();
    for (GLanguageInfo& e : entries_) {
        GString p = e.path.GetPath();
        p.ToLower();
        if (p == key)
            return e;
    }
    GStringFileReader reader(stringFile);
    GLanguageInfo info;
    info.path = stringFile;
    reader.Load();
    info.languageID = reader.GetLanguage();  // the code of the file's last table
    info.romanName = TableText(info.languageID, kRomanId);
    info.japaneseName = TableText(info.languageID, kJapaneseId);
    entries_.push_back(info);
    return entries_.back();
}

const GLanguageInfo* GLanguageList::Find(const GString& id) const
{
    for (const GLanguageInfo& e : entries_)
        if (e.languageID == id)
            return &e;
    return nullptr;
}

void GLanguageList::GetDisplayName(const GString& languageID, GString& out) const
{
    out = script_ == 1 ? GetJapaneseName(languageID) : GetRomanName(languageID);
}

void GLanguageList::FindIDByDisplayName(const GString& name, GString& out) const
{
    for (const GLanguageInfo& e : entries_) {
        if ((script_ == 1 ? e.japaneseName : e.romanName) == name) {
            out = e.languageID;
            return;
        }
    }
    out = TableText(GString("enUS"), script_ == 1 ? kJapaneseId : kRomanId) == name ? GString("enUS") : GString();
}

const GString& GLanguageList::GetRomanName(const GString& languageID) const
{
    const GLanguageInfo* e = Find(languageID);
    return e ? e->romanName : TableText(languageID, kRomanId);
}

const GString& GLanguageList::GetJapaneseName(const GString& languageID) const
{
    const GLanguageInfo* e = Find(languageID);
    return e ? e->japaneseName : TableText(languageID, kJapaneseId);
}

void GLanguageList::RegisterBuiltInStrings()
{
    static const GStringTableEntry kNames[] = {{kRomanId, "English"}, {-1, "English"}};
    GRegisterStringTable(GBuffer("enUS"), "WinAnsiEncoding", kNames, 2, false);
}
