// Preference modules: stores of named sections of named text values, kept in a
// text file, in memory with a saved copy, or in a text file shared by several
// processes under a lock file. The text form is a list of sections between
// "#BEGINPREFS" and "#ENDPREFS", each a quoted name and a "#BEGINDICT" block.
//
// Files are replaced whole through a temporary beside them, so a failed save
// leaves the previous file in place. Reading is bounded: a value longer than
// kGPrefMaxValueUnits characters or a file larger than kGPrefMaxFileBytes is
// refused with GSimpleException 2452 ("Invalid data to decode").
#pragma once

#include "foundation/GDict.h"
#include "foundation/GDictListReader.h"
#include "foundation/GException.h"
#include "foundation/GPathName.h"

class GInStream;
class GOutStream;

constexpr int32_t kGPrefMaxValueUnits = 1 << 20;  // one value, in characters
// A shared module waits this long for its lock file before it gives up with
// GSimpleException 40092.
constexpr int32_t kGPrefLockTimeoutMs = 60000;

using GPrefSection = GDict<GBuffer, GString>;
using GPrefSections = GDict<GBuffer, GPrefSection>;

class GSettingsInterface {
public:
    virtual ~GSettingsInterface() = default;
    virtual const GString& Get(const GBuffer& section, const GBuffer& key) = 0;
    virtual void Set(const GBuffer& section, const GBuffer& key, const GString& value) = 0;
    virtual bool Has(const GBuffer& section, const GBuffer& key) = 0;
};

class GPrefModule : public GSettingsInterface {
public:
    explicit GPrefModule(GEncoding* encoding);
    ~GPrefModule() override;
    GPrefModule(const GPrefModule&) = delete;
    GPrefModule& operator=(const GPrefModule&) = delete;

    // The stored value, or the shared empty text. Valid until the next change.
    const GString& Get(const GBuffer& section, const GBuffer& key) override;
    void Set(const GBuffer& section, const GBuffer& key, const GString& value) override;
    bool Has(const GBuffer& section, const GBuffer& key) override;
    // The same under the names the library's other users give them.
    const GString& GetString(const GBuffer& section, const GBuffer& key) { return Get(section, key); }
    void SetString(const GBuffer& section, const GBuffer& key, const GString& value) { Set(section, key, value); }
    virtual void Save() { DoSave(); }
    virtual void Load() { DoLoad(); }
    virtual void BeginTransaction();
    virtual bool IsModified() { return modified_; }
    virtual void SetModified(bool m) { modified_ = m; }
    // Ends a transaction; the outermost end rolls back unless some end kept.
    virtual void EndTransaction(bool keep);
    // A Set that survives the rollback of the running transaction.
    virtual void SetPermanent(const GBuffer& section, const GBuffer& key, const GString& value);
    // Negative when the section did not exist.
    virtual int32_t RemoveSection(const GBuffer& section);
    virtual void SetEncoding(GEncoding* encoding);
    virtual void GetSectionNames(GBufferArray& out);
    virtual void GetSection(const GBuffer& section, GPrefSection& out);
    virtual void GetKeys(const GBuffer& section, GBufferArray& out);
    virtual void Remove(const GBuffer& section, const GBuffer& key);
    virtual void MergeFrom(GPrefModule& other);
    virtual void DoLoad() = 0;
    virtual void DoSave() = 0;

    // The whole module in the text form, in the encoding (a byte-order mark first
    // for UTF-16).
    void WriteText(GOutStream& out, GEncoding* encoding) const;
    GBuffer WriteBytes(GEncoding* encoding) const;
    // The text form in UTF-16, as a string of the shared UTF-16 encoding.
    GString WriteToString() const;
    GEncoding* GetEncoding() const { return encoding_; }
    const GPrefSections& GetSections() const { return sections_; }
    // Whether the last file read was damaged (read only as far as it could be).
    bool WasDamaged() const { return damaged_; }

protected:
    // Reads the text form into the sections (cleared first). A damaged text keeps
    // what could be read and raises nothing (WasDamaged tells).
    void ReadSections(const GPathName& file, GEncoding* encoding);
    // Writes the sections to file through a temporary beside it (missing folders
    // are created). A file whose last reading was damaged is first copied to
    // "<file>.damaged", so that what could not be read is not lost.
    void WriteFile(const GPathName& file, GEncoding* encoding);

    int32_t depth_ = 0;
    bool keep_ = false;
    GPrefSections* backup_ = nullptr;
    bool modified_ = false;
    bool savedModified_ = false;
    GPrefSections sections_;
    GEncoding* encoding_ = nullptr;
    bool damaged_ = false;  // the last file read was damaged
};

class GPrefFileModule : public GPrefModule {
public:
    // Loads the file; failures leave the module empty.
    GPrefFileModule(const GPathName& path, GEncoding* encoding);
    void DoLoad() override;
    void DoSave() override;
    virtual void SaveAs(const GPathName& path);
    const GPathName& GetPath() const { return path_; }

private:
    GPathName path_;
};

class GPrefMemoryModule : public GPrefModule {
public:
    GPrefMemoryModule();
    // Reads the saved copy from a text in the preferences form and loads it.
    explicit GPrefMemoryModule(const GString& text);
    void DoLoad() override;
    void DoSave() override;

private:
    GPrefSections saved_;
};

class GPrefSharedFileModule : public GPrefModule {
public:
    GPrefSharedFileModule(const GPathName& path, GEncoding* encoding);
    void DoLoad() override;
    void DoSave() override;
    const GPathName& GetPath() const { return path_; }
    // The lock file: same folder and base name, the extension followed by "lock".
    void GetLockPath(GPathName& out) const;

private:
    GPathName path_;
};
