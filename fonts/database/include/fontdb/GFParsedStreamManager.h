// Parsed-stream managers: where the system gets a parsed font or CMap by name.
// A files manager answers from one font file registry and keeps the objects it
// hands out in a cache; a combined manager asks a first manager, then a second.
#pragma once

#include "fontdb/GFFileManager.h"

#include "fontformats/GFCMap.h"
#include "fontformats/GFEncoding.h"
#include "fontformats/GFFont.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class GFParsedStreamManager {
public:
    virtual ~GFParsedStreamManager() = default;
    virtual bool LoadStream(GFFileInfo* record, GFParsedStream& out)
    {
        (void)record;
        (void)out;
        return false;
    }
    virtual bool FindStream(const std::string& name, const std::string& kind, GFParsedStream& out, int32_t allowCID)
    {
        (void)name;
        (void)kind;
        (void)out;
        (void)allowCID;
        return false;
    }
    virtual const char* GetClassTag() const { return "GFParsedStreamManager"; }

    // The name the PDF import uses for FindStream: flag 0 for simple fonts, 1 for the descendant
    // fonts of composite fonts.
    bool Find(const std::string& name, const std::string& kind, GFParsedStream& out, int32_t flag)
    {
        return FindStream(name, kind, out, flag);
    }

    bool GetFont(const std::string& name, GFParsedStream& out, int32_t allowCID)
    {
        return FindStream(name, "Font", out, allowCID);
    }
    bool GetFontType1(const std::string& name, GFParsedStream& out, int32_t allowCID)
    {
        return FindStream(name, "FontType1", out, allowCID);
    }
    bool GetFontCFF(const std::string& name, GFParsedStream& out, int32_t allowCID)
    {
        return FindStream(name, "FontCFF", out, allowCID);
    }
    bool GetFontOTFCFF(const std::string& name, GFParsedStream& out, int32_t allowCID)
    {
        return FindStream(name, "FontOTFCFF", out, allowCID);
    }
    bool GetFontTrueType(const std::string& name, GFParsedStream& out)
    {
        return FindStream(name, "FontTrueType", out, 0);
    }
    bool GetFontMMType1(const std::string& name, GFParsedStream& out)
    {
        return FindStream(name, "FontMMType1", out, 0);
    }
    // CMaps with their usecmap parents fetched by name, recursively (cycles
    // and chains longer than the library allows end in false).
    bool GetCMap(const std::string& name, GFCMap& out) { return GetCMapWithParents(name, "CMap", out, 0); }
    bool GetCMapCID(const std::string& name, GFCMapCID& out) { return GetCMapWithParents(name, "CMapCID", out, 0); }
    bool GetCMapUnicode(const std::string& name, GFCMapUnicode& out)
    {
        return GetCMapWithParents(name, "CMapUnicode", out, 0);
    }

    // Encoding set-up for CID-keyed text. The ordering CMaps of a collection:
    // R-O-UCS2 (CID to Unicode) for every collection and, for the Adobe
    // collections, the UTF-16 CID CMap; missing ones leave the outputs untouched.
    static const std::vector<std::string>& GetDefaultCMapCandidates();
    void GetOrderingCMaps(const std::string& registry, const std::string& ordering, int32_t supplement,
                          int32_t writingMode, GFCMapUnicode& unicode, GFCMapCID& cid);
    void GetOrderingCMapsOf(const GFCMapCID& cmap, GFCMapUnicode& unicode, GFCMapCID& cid);
    void SetupCIDSystemCMaps(const std::string& registry, const std::string& ordering, int32_t supplement,
                             int32_t writingMode, GFEncodingComposite& encoding);
    // 700040 when the CMap cannot be fetched (the encoding is then untouched).
    void SetupCompositeEncoding(const GFFont& font, bool trueTypeIdentity, const std::string& cmapName,
                                GFEncodingComposite& encoding);
    void ConfigureCompositeEncoding(const GFFont& font, bool trueTypeIdentity, const GFCMapCID& cmap,
                                    GFEncodingComposite& encoding);
    void SetupUnicodeEncoding(const GFFont& font, int32_t writingMode, GFEncodingUnicode& encoding);
    // A CID CMap chosen for a font and a sample text from the candidate stems
    // (each tried as stem-H or stem-V; an empty list means the default list), then
    // the composite encoding configured with it; 700040 when none is chosen.
    void SetupCompositeEncodingForText(const GFFont& font, bool trueTypeIdentity, const GString& sample,
                                       int32_t writingMode, const std::vector<std::string>& candidates,
                                       GFEncodingComposite& encoding);
    void SetupCompositeEncodingForText(const GFFont& font, bool trueTypeIdentity, const GString& sample,
                                       int32_t writingMode, GFEncodingComposite& encoding);
    void ChooseCMap(const GFFont& font, bool trueTypeIdentity, const GString& sample, int32_t writingMode,
                    const std::vector<std::string>& candidates, GFCMapCID& out);
    void ChooseCMap(const GFFont& font, bool trueTypeIdentity, const GString& sample, int32_t writingMode,
                    GFCMapCID& out);
    // For a CID-keyed font of the collection (registry, ordering): Identity when
    // listed, else the first candidate of the collection that covers the sample,
    // else the first candidate of the collection.
    void ChooseCMapForCIDFont(const GString& sample, const std::string& registry, const std::string& ordering,
                              int32_t supplement, int32_t writingMode, const std::vector<std::string>& candidates,
                              GFCMapCID& out);
    // For a TrueType font: the candidate that reaches most of the sample's
    // characters (a Unicode-keyed one that decodes all of it wins at once).
    void ChooseCMapForTrueType(const GFFont& font, bool trueTypeIdentity, const GString& sample, int32_t writingMode,
                               const std::vector<std::string>& candidates, GFCMapCID& out);
    // Whether every character of the text has a code in the CID CMap.
    bool CMapCoversText(const GFCMapCID& cmap, const GString& text);

private:
    template <class H>
    bool GetCMapWithParents(const std::string& name, const std::string& kind, H& out, int32_t depth);
};

// The parsed objects a files manager handed out: those somebody still holds
// stay, and the ten used last of the others.
class GFCachePSMF {
public:
    virtual ~GFCachePSMF() = default;
    virtual GFParsedStream* Find(const GFFileInfoRef& record) = 0;
    virtual void Store(const GFFileInfoRef& record, const GFParsedStream& stream) = 0;
};

class GFCachePSMFDefault : public GFCachePSMF {
public:
    GFParsedStream* Find(const GFFileInfoRef& record) override;
    void Store(const GFFileInfoRef& record, const GFParsedStream& stream) override;
    size_t GetIdleCount() const { return idle_.size(); }
    size_t GetInUseCount() const { return inUse_.size(); }

private:
    struct Entry {
        GFFileInfoRef record;
        GFParsedStream stream;
        uint32_t stamp = 0;
    };
    std::vector<Entry> inUse_, idle_;
    uint32_t clock_ = 0;
};

class GFParsedStreamManagerFiles : public GFParsedStreamManager {
public:
    explicit GFParsedStreamManagerFiles(std::unique_ptr<GFFileManager> registry);
    GFParsedStreamManagerFiles(const GFParsedStreamManagerFiles&) = delete;
    GFParsedStreamManagerFiles& operator=(const GFParsedStreamManagerFiles&) = delete;
    bool LoadStream(GFFileInfo* record, GFParsedStream& out) override;
    bool FindStream(const std::string& name, const std::string& kind, GFParsedStream& out, int32_t allowCID) override;
    const char* GetClassTag() const override { return "GFParsedStreamManagerFiles"; }
    GFFileManager& GetFileManager() { return *registry_; }
    bool LoadInfo(const GFFileInfoRef& record, GFParsedStream& out);
    GFCachePSMFDefault& GetCache() { return *cache_; }

private:
    std::shared_ptr<GFCachePSMFDefault> cache_;
    std::unique_ptr<GFFileManager> registry_;
};

class GFParsedStreamManagerCombined : public GFParsedStreamManager {
public:
    GFParsedStreamManagerCombined(std::shared_ptr<GFParsedStreamManager> first,
                                  std::shared_ptr<GFParsedStreamManager> second)
        : first_(std::move(first)), second_(std::move(second))
    {
    }
    bool LoadStream(GFFileInfo* record, GFParsedStream& out) override;
    bool FindStream(const std::string& name, const std::string& kind, GFParsedStream& out, int32_t allowCID) override;
    const char* GetClassTag() const override { return "GFParsedStreamManagerCombined"; }
    GFParsedStreamManager* GetFirst() const { return first_.get(); }
    GFParsedStreamManager* GetSecond() const { return second_.get(); }

private:
    std::shared_ptr<GFParsedStreamManager> first_, second_;
};

// The predefined CMaps every PDF reader has without a resource folder: the identity CMaps
// (Identity-H, Identity-V), built in, and the others from the system's CMap resources
// (Debian's poppler-data: /usr/share/poppler/cMap/<name> or .../<collection>/<name>;
// $QX_SYSTEM_CMAP_FOLDER when set). It answers CMap kinds only; a name is looked up only when
// it is a plain file name, and each name is parsed once (misses too, up to a bound).
class GFParsedStreamManagerPredefinedCMaps : public GFParsedStreamManager {
public:
    bool FindStream(const std::string& name, const std::string& kind, GFParsedStream& out, int32_t allowCID) override;
    const char* GetClassTag() const override { return "GFParsedStreamManagerPredefinedCMaps"; }
    // The folder of the system's CMap resources.
    static std::string SystemFolder();
    // The text of a built-in identity CMap (writing mode 0 or 1).
    static std::string IdentityText(int32_t writingMode);

private:
    bool Load(const std::string& name, GFParsedStream& out);
    std::unordered_map<std::string, GFParsedStream> parsed_;  // an empty handle: not found
};

// The records of every registry behind a manager chain, first manager first;
// with the unique flag each primary name once.
class GFFileInfoIterator {
public:
    GFFileInfoIterator(GFParsedStreamManager* manager, bool unique);
    bool Next();
    GFFileInfoCached* Current() const { return stack_.empty() ? nullptr : stack_.back()->Current(); }

private:
    void PushManager(GFParsedStreamManager* m);
    std::vector<std::unique_ptr<GFFileManagerIterator>> stack_;
    std::unordered_set<std::string> names_;
    bool unique_;
};

GFParsedStreamManager* fontdb_getStreamManager(int32_t withFonts);

// A predefined CID CMap with its usecmap chain, from the CMap resources.
inline bool fontdb_loadCMap(const std::string& name, GFCMapCID& out)
{
    return fontdb_getStreamManager(0)->GetCMapCID(name, out);
}
// The character collection's Unicode maps of a writing mode attached to a composite encoding.
inline void fontdb_setupCIDUnicode(const std::string& registry, const std::string& ordering, int32_t supplement,
                                   int32_t writingMode, GFEncodingComposite& encoding)
{
    fontdb_getStreamManager(0)->SetupCIDSystemCMaps(registry, ordering, supplement, writingMode, encoding);
}
