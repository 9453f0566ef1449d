// The colour database's black-generation presets: loaded per group from the preset file of the
// read-only (store 0) and the writable (store 1) data tree, handed out as copies by name; presets
// are added to, removed from and written to the writable tree only.
#pragma once

#include "tcachefile.h"
#include "tobj.h"
#include "tproc_records.h"
#include "tproclinkgcrpar.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TLibrary;

// The preset file of one group in one tree.
class TProcLinkGCRParRegAndBuild {
public:
    TProcLinkGCRParRegAndBuild(const char *file_name, const char *folder_path, const char *group);
    virtual ~TProcLinkGCRParRegAndBuild() = default;

    // 0 usable, 1 the file reported an error, 2 no memory, 4 no time stamp.
    int32_t Status() const { return status_; }
    // The next preset of the file (owned by the caller), from the start with first; null at the end.
    TProcLinkGCRParClassic *NextPreset(bool first);
    int32_t WritePreset(const TProcLinkGCRPar &preset);
    int32_t RemovePreset(const TProcLinkGCRPar &preset);
    int32_t Flush();
    bool SameFile(const TProcLinkGCRParRegAndBuild &other) const;
    bool Changed() const;

private:
    std::unique_ptr<TCacheFile> file_;
    std::string group_, path_;
    TTimeStamp stamp_;
    int32_t status_ = 0, dirty_ = 0;
    std::vector<std::string> topics_;
    size_t next_ = 0;
};

class TProcLinkGCRParFac : public TCMSObjFac {
public:
    TProcLinkGCRParFac(TLibrary *library, const char *file_name);
    ~TProcLinkGCRParFac() override;
    TProcLinkGCRParFac(const TProcLinkGCRParFac &) = delete;
    TProcLinkGCRParFac &operator=(const TProcLinkGCRParFac &) = delete;

    int32_t RegisterGroup(const char *group, int32_t store);
    // The colour database's names: loading the presets of one folder of the writable (1) or
    // read (0) tree, and whether a registration of either tree changed on disk.
    int32_t LoadPresets(const char *folder, int32_t writable) { return RegisterGroup(folder, writable); }
    bool NeedsSync() const { return Changed() != 0; }
    int32_t AddRegistration(const char *group, int32_t store, TProcLinkGCRParRegAndBuild *registration);
    // A copy of the named preset (owned by the caller), read-only store first; null when absent.
    TProcLinkGCRPar *GetPreset(const char *group, const char *name) const;
    TProcLinkGCRPar *AddClassicPreset(const char *group, const char *name, double strength, double start, double max_k,
                                      double ucr_selection, const double keep[4], const double break_point[4],
                                      const double end_cmy[3], bool smooth_black, bool single_colour_black);
    // Takes the preset over; -1 when it is refused or cannot be written (then it is deleted).
    int32_t AddPreset(TProcLinkGCRPar *preset);
    int32_t CopyPresetToGroup(const char *group, const TProcLinkGCRPar *preset);
    int32_t RemovePreset(const char *group, const char *name);
    int32_t FlushGroup(const char *group);
    int32_t FlushAll();
    int32_t Changed() const;
    std::vector<std::string> ListPresetNames(const char *group, bool without_single_colour_black = false) const;
    // The names of the group whose preset has no single-colour black.
    std::vector<std::string> ListPresetNamesWithoutSingleColourBlack(const char *group) const
    {
        return ListPresetNames(group, true);
    }
    int32_t CountPresets(const char *group) const;
    bool HasGroup(const char *group, int32_t store) const;
    bool HasPreset(const char *group, int32_t store, const char *name) const;
    bool HasPresetAnywhere(const char *group, const char *name) const;
    bool GroupExists(const char *group) const;
    int32_t InsertPreset(const char *group, int32_t store, const char *name, TProcLinkGCRPar *preset);

private:
    struct NoCase {
        bool operator()(const std::string &a, const std::string &b) const;
    };
    using Presets = std::map<std::string, std::unique_ptr<TProcLinkGCRPar>, NoCase>;
    std::string file_name_;
    std::map<std::string, std::unique_ptr<TProcLinkGCRParRegAndBuild>, NoCase> registrations_[2];
    std::map<std::string, Presets, NoCase> presets_[2];
};
