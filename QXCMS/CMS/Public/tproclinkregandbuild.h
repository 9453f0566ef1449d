// Registrations of link lists: one object per list file ("qxcms_proc_link.res" or
// "cms_device_link.res") of a product folder. A registration reads the stored links its list
// describes, writes and removes link entries, notices changes on disk and flushes.
#pragma once

#include "tobj.h"
#include "tproc_records.h"
#include "tproclinkpar.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCacheFile;
class TProcLink;
class TProcLinkGCRPar;

// The values of one link-list entry as read, with the defaults of absent keys, after the
// black-mode, intent, gamut-mapping and CMYK-policy rules were applied.
struct TProcLinkListEntry {
    std::string name; // topic name, percent-decoded
    std::string srcProcess, dstProcess, date, illuminant = "CIE Illuminant D50";
    bool hasSrc = false, hasDst = false, hasDate = false;
    int32_t kmap = 0, nobm = 1, singleColourBlack = 0, useSmoothBlack = 0, useb2a = 1;
    int32_t cmatch = 0, ucpl = 0, gamutMapping = -1, cmykPolicy = -1;
    std::string outputChannels, refinementFile, gcrName;
    bool hasOutputChannels = false, hasRefinementFile = false, hasGcrName = false;
    int32_t blackPointCompensation = 0;
    double gcrStr = 0, gcrStart = 0, gcrMaxK = 0, ucrSel = 0, gcrTac = 0, gcrGamma = 0;
    double gcrKeep[4] = {}, gcrBreak[4] = {}, gcrEndCmy[3] = {};
    int32_t gcrMode = -1;
    bool hasPresetValues = false; // any value key of a classic or ink-saving preset
    TCleanColorSets clean;
    // Derived: the link's black mode and rendering intent.
    int32_t blackMode = 0, intent = 3;
};

class TProcLinkRegAndBuild : public TCMSObj {
public:
    TProcLinkRegAndBuild(TLibrary *library, const char *kind_name);
    ~TProcLinkRegAndBuild() override = default;

    virtual int32_t HasChanged() { return CheckChanged(0); }
    virtual int32_t CheckChanged(int32_t update) = 0;
    // The next link of the list (from the first with first set), owned by the caller; null at
    // the end.
    virtual TProcLink *NextLink(int32_t) { return nullptr; }
    virtual int32_t WriteEntry(TProcLink *) { return 0; }
    virtual bool IsSame(const TProcLinkRegAndBuild *other) const;
    virtual int32_t Flush() { return 0; }
    virtual const char *GetProduct() const = 0;
    virtual int32_t GetChannelClass() const = 0;

    int32_t Status() const { return status_; }
    void SetModified(int32_t on) { modified_ = on; }
    int32_t IsModified() const { return modified_; }
    const std::string &KindName() const { return kind_name_; }

protected:
    int32_t status_ = 0;
    int32_t modified_ = 0;

private:
    std::string kind_name_;
};

class TProcLinkRegAndBuildTCMS : public TProcLinkRegAndBuild {
public:
    static constexpr size_t kMaxProduct = 255;
    // Status 1 when the list cannot be read as a resource file, 2 without memory, 4 when its
    // time cannot be read; the caller deletes a registration whose status is not 0.
    TProcLinkRegAndBuildTCMS(TLibrary *library, const char *list_file, const char *folder_path, const char *product,
                             int32_t channel_class);
    ~TProcLinkRegAndBuildTCMS() override;

    int32_t CheckChanged(int32_t update) override;
    TProcLink *NextLink(int32_t first) override;
    int32_t WriteEntry(TProcLink *link) override;
    bool IsSame(const TProcLinkRegAndBuild *other) const override;
    int32_t Flush() override;
    const char *GetProduct() const override { return product_.c_str(); }
    int32_t GetChannelClass() const override { return channel_class_; }
    // Makes the link of one entry from its parameters and preset (null when it cannot be made).
    // Stored-link kinds override it; the registration itself knows no link kind to build.
    virtual TProcLink *BuildLink(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset);

    // Reads one topic (its stored, escaped name) into an entry; false when the topic is absent.
    bool ReadEntry(const char *topic, TProcLinkListEntry *entry);
    TCacheFile *ListFile() const { return list_.get(); }

private:
    std::string product_;
    std::string folder_, file_name_;
    std::unique_ptr<TCacheFile> list_;
    int32_t channel_class_ = 0;
    std::unique_ptr<TTimeStamp> stamp_;
    // Topic names still to read by NextLink (taken at the first call: reading the items of a
    // topic moves the list file's own cursor).
    std::vector<std::string> pending_;
    size_t next_ = 0;
};
