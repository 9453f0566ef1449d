// Process registrations: the places where processes are stored and how what is stored there
// becomes process objects. Two kinds: the process list "qxcms_proc.res" of a folder (one topic
// per process) and a folder of ICC profiles. The process factory keeps them in TRegBEl
// elements and asks only the operations of TProcRegAndBuild.
#pragma once

#include "tobj.h"
#include "tproc_records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TProc;
class TProcEmpty;
class TCacheFile;
class TCgats;

class TProcRegAndBuild : public TCMSObj {
public:
    TProcRegAndBuild(TLibrary *library, const char *name, int32_t read_only);
    ~TProcRegAndBuild() override;

    // The next process of the store as a new object owned by the caller (first: start again);
    // null at the end.
    virtual TProc *NextProc(int32_t first);
    // The concrete process of a description (consumed: the result may be the description
    // itself), or null when this registration cannot build it.
    virtual TProc *BuildProc(TProcEmpty *description);
    virtual int32_t WriteEntry(TProc *process);
    // Same store: equal names (case-sensitive); the kinds also compare their files or folders.
    virtual int32_t IsSame(const TProcRegAndBuild *other) const;
    // 0 when the store is as last read or written; with update a new stamp is taken and 0
    // returned, without it 1.
    virtual int32_t CheckChanged(int32_t update) = 0;
    int32_t HasChanged() { return CheckChanged(0); }
    virtual int32_t BeginRewrite() = 0;
    virtual int32_t Flush() = 0;
    // The name of the default process of a type recorded in the store, or null.
    virtual const char *GetDefault(const char *type);
    virtual int32_t Query() const { return 0; }

    void SetChangedFlag(uint8_t on) { changed_ = on ? 1 : 0; }
    uint8_t GetChangedFlag() const { return changed_; }
    int32_t GetStatus() const { return status_; }
    int32_t IsReadOnly() const { return read_only_; }
    const std::string &GetRegName() const { return name_; }

protected:
    int32_t status_ = 0;
    uint8_t changed_ = 0;
    uint8_t read_only_;
    std::string name_;
};

// Owning element of the factory's registration list.
class TRegBEl : public TObjEl {
public:
    explicit TRegBEl(TProcRegAndBuild *registration);
    int32_t Matches(const TObj *o) const override;
    TProcRegAndBuild *Registration() const { return static_cast<TProcRegAndBuild *>(object); }
};

// The process list of a folder. Each topic is one process; its items:
//   type, subtype, nrinks, kink, inkn1..inknN, grpn1..grpnN, illum, wenc, benc, cdb_supp, rc,
//   ucpr, compl, proofpr, cmsprod, grad_tab, lin_tab, date, default, edited, spectral,
//   version, dispname, proposed_name, profile (ICC device processes: a profile file of the
//   folder "icc" beside the list's folder), and the attribute texts inklimit, eplname,
//   proofer, substrate, screen, inktype, meascondition, solvaneid.
class TProcRegAndBuildTCMS : public TProcRegAndBuild {
public:
    // folder: the list's folder, with or without a trailing '/'.
    TProcRegAndBuildTCMS(TLibrary *library, const char *list_name, const char *folder, int32_t read_only);
    ~TProcRegAndBuildTCMS() override;
    TProc *NextProc(int32_t first) override;
    TProc *BuildProc(TProcEmpty *description) override;
    int32_t WriteEntry(TProc *process) override;
    int32_t IsSame(const TProcRegAndBuild *other) const override;
    int32_t CheckChanged(int32_t update) override;
    int32_t BeginRewrite() override;
    int32_t Flush() override;
    const char *GetDefault(const char *type) override;
    const std::string &GetPath() const { return path_; }
    const std::string &GetFolder() const { return folder_; }
    // A measured process of chart data sets entered into this list by the library's process
    // factory (its measurement import with the proof flag, the converter's ink-set option and
    // ink combinations, the name, the overwrite flag and the patch-number list). Referenced, or
    // null.
    TProc *BuildFromCgats(const std::vector<const TCgats *> &sets, int32_t proof, int32_t converter_option,
                          const std::vector<std::vector<int32_t>> *converter_list, const char *name, int32_t overwrite,
                          std::vector<int32_t> *patch_numbers);

private:
    TProcEmpty *ReadEntry(const char *topic);
    int32_t Open();

    std::string folder_, path_;
    std::unique_ptr<TCacheFile> file_;
    std::vector<std::string> topics_;
    size_t next_ = 0;
    std::string default_;
    TTimeStamp stamp_;
};

// A folder of ICC profiles: every profile of a device class (scanner, monitor, printer) is an
// ICC device process named by its file name. A marker "timestamp.dat" in the folder records
// the folder's changes made through the factory.
class TProcRegAndBuildICC : public TProcRegAndBuild {
public:
    TProcRegAndBuildICC(TLibrary *library, const char *folder, int32_t read_only);
    ~TProcRegAndBuildICC() override;
    TProc *NextProc(int32_t first) override;
    int32_t IsSame(const TProcRegAndBuild *other) const override;
    int32_t CheckChanged(int32_t update) override;
    int32_t BeginRewrite() override;
    int32_t Flush() override;
    const std::string &GetFolder() const { return folder_; }

private:
    std::string folder_;
    std::vector<std::string> files_;
    size_t next_ = 0;
    std::unique_ptr<TTimeStamp> marker_;
    int64_t folder_stamp_ = 0;
};
