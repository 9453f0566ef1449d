// Parameters of a process link: the plain parameter block callers fill (TCMS_ProcLinkParams),
// the clean-colour sets, and the parameter set every link owns (TProcLinkPar) with the key,
// intent and illuminant helpers the link factory compares links by.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

struct RDB;

class TProc;
class TProcLink;
class TProcFac;
class TProcLinkGCRPar;
class TProcLinkRegAndBuildTCMS;
class TIlluminant;
class TObserver;
class TMeasGeom;

// Primaries (ink indices) and secondaries (pairs of ink indices) whose conversion is cleaned.
class TCleanColorSets {
public:
    TCleanColorSets() = default;
    // Primaries 0..k-1 and their pairs for k = min(n, 4), black (index 3) left out.
    static TCleanColorSets MakeDefault(int32_t ink_count);
    void Assign(const TCleanColorSets &other) { *this = other; }
    bool Equals(const TCleanColorSets &other) const
    {
        return primaries_ == other.primaries_ && secondaries_ == other.secondaries_;
    }
    bool IsEmpty() const { return primaries_.empty() && secondaries_.empty(); }
    void AddPrimary(int32_t index) { primaries_.insert(index); }
    void AddSecondary(int32_t first, int32_t second) { secondaries_.insert({first, second}); }
    void Clear()
    {
        primaries_.clear();
        secondaries_.clear();
    }
    const std::set<int32_t> &Primaries() const { return primaries_; }
    const std::set<std::pair<int32_t, int32_t>> &Secondaries() const { return secondaries_; }
    // Text forms: each primary, or each pair "i-j", followed by one blank. Parsing adds the items
    // of a text form and stops at the first item that is not a number (pair).
    void ParsePrimaries(const char *text);
    void ParseSecondaries(const char *text);
    std::string PrimariesText() const;
    std::string SecondariesText() const;
    // Adds the items "primary clean colors" and "Secondary clean colors" found under the topic of
    // a resource-file text held in memory (nothing is cleared; an absent item changes nothing); 0.
    int32_t Load(const char *resource_text, const char *topic);
    // Writes both text forms as those items under the topic, with an empty comment; 0, or -1
    // when the handle does not take them.
    int32_t Save(RDB *resource, const char *topic) const;

private:
    std::set<int32_t> primaries_;
    std::set<std::pair<int32_t, int32_t>> secondaries_;
};

// The block in which a caller describes the link it wants. Pointers are borrowed for the
// call; the two texts are owned. TCMS_ProcLinkParamsInit sets the defaults below.
struct TCMS_ProcLinkParams {
    const TIlluminant *illuminant = nullptr; // null: the database's default illuminant
    const TObserver *observer = nullptr;     // null: the database's observer
    const TMeasGeom *geometry = nullptr;     // null: the database's measurement geometry
    int32_t inFrom = 0;                      // byte code of device value 1 on the source planes
    int32_t inTo = 255;                      // byte code of device value 0 on the source planes
    int32_t outFrom = 0;
    int32_t outTo = 255;
    int32_t cmatch = 3; // rendering intent
    int32_t kmap = 0;   // black mode
    uint8_t useb2a = 1;
    int32_t gamutMapping = 0;
    int32_t linkMode = 0;
    int32_t cmykPolicy = 0;
    double cmykThreshold = 0;
    const TProcLinkGCRPar *gcrPreset = nullptr; // the link keeps a copy
    TProcLink *matchLink = nullptr;             // reference link of intent 6
    int32_t reuse = 1;                          // an equal loaded link may be handed out
    uint8_t partLinks = 1;      // a loaded link over more inks of the same processes may serve through a part link
    std::string outputChannels; // at most 7 characters are used
    std::string refinementName;
    uint8_t blackPointCompensation = 0;
    const TCleanColorSets *cleanColours = nullptr;
    int32_t maxCoverage = 0; // percent, 0 for none
    uint8_t unified = 0;
};

TCMS_ProcLinkParams *TCMS_ProcLinkParamsInit(TCMS_ProcLinkParams *block);
void TCMS_ProcLinkParamsFree(TCMS_ProcLinkParams *block);

// Key of a link: djb2 over lower-case product, a backslash and lower-case name.
uint32_t MakeLinkKey(const char *product, const char *name);
// True for the white-relative intents 2, 3, 4 and 6; an intent outside 2..6 is reported.
bool IsRelativeIntent(int32_t intent);
// Checks (and may replace) the illuminant a link between two processes works under:
// 0 accepted, 1 the processes disagree (the source's illuminant is chosen), -1 the proposal
// was replaced. library gives the default and the named illuminants.
int32_t DetermineLinkIlluminant(TLibrary *library, TProc *source, TProc *destination, const TIlluminant **illuminant);

class TProcLinkPar : public TCMSObj {
public:
    static constexpr size_t kMaxName = 126;
    static constexpr size_t kMaxProduct = 129;
    static constexpr size_t kMaxOutputChannels = 7;

    // Defaults only.
    explicit TProcLinkPar(TLibrary *library);
    // Every field of the other set (processes and the match link referenced again).
    TProcLinkPar(const TProcLinkPar &other);
    TProcLinkPar &operator=(const TProcLinkPar &) = delete;
    ~TProcLinkPar() override;

    // From a parameter block; null only when memory runs out (check GetStatus).
    static TProcLinkPar *FromParams(TLibrary *library, const char *product, const char *name, TProc *source,
                                    TProc *destination, const TCMS_ProcLinkParams *block, int32_t ucpl);
    // From the loaded stored link of that product and name, for the given byte codes: its
    // processes, intent, black mode, link mode, B2A flag, gamut mapping, black-point
    // compensation, CMYK policy and threshold, unified flag and illuminant; the rest at their
    // defaults. Status 1 (no message) when the link or a process is not there; null only when
    // memory runs out.
    static TProcLinkPar *FromStoredLink(TLibrary *library, const char *product, const char *name, int32_t in_from,
                                        int32_t in_to, int32_t out_from, int32_t out_to);
    // From one entry of a link list (a stored device link, link mode 2); status 4 when a
    // process is not found.
    struct ListEntry {
        const char *srcFile = nullptr, *dstFile = nullptr, *illuminant = nullptr, *date = nullptr;
        int32_t cmatch = 5, kmap = 0;
        uint8_t useb2a = 1;
        int32_t ucpl = 0, gamutMapping = 0;
        uint8_t blackPointCompensation = 0;
        int32_t cmykPolicy = 2;
        double cmykThreshold = 0;
        int32_t maxCoverage = 0;
        const char *outputChannels = nullptr, *refinementFile = nullptr;
        const TCleanColorSets *cleanColours = nullptr;
    };
    static TProcLinkPar *FromListEntry(TLibrary *library, TProcLinkRegAndBuildTCMS *registration, const char *product,
                                       const char *name, const ListEntry &entry);

    // Replaces every field by the other's (status is kept at 0); 0.
    int32_t Assign(const TProcLinkPar &other);
    // Fills a block (illuminant, observer and geometry are the objects themselves).
    TCMS_ProcLinkParams *GetParams(TCMS_ProcLinkParams *block) const;

    int32_t SetName(const char *name);
    int32_t SetIlluminantByName(const char *name);
    bool IsEqual(const TProcLinkPar &other) const;
    bool CanServe(const TProcLinkPar &requested) const;
    bool MatchesNameAndRanges(const char *product, const char *name, int32_t in_from, int32_t in_to, int32_t out_from,
                              int32_t out_to) const;
    bool MatchesSettings(const char *product, const TProc *source, const TProc *destination,
                         const TIlluminant *illuminant, int32_t link_mode) const;
    bool IsIntentCompatible(int32_t intent) const;
    bool SameOutputChannels(const char *other) const;
    bool NeedsBlackPointStage() const;

    uint32_t GetStatus() const { return status_; }
    const char *GetName() const { return name_.c_str(); }
    const char *GetOriginalName() const { return originalName.c_str(); }
    const char *GetProduct() const { return product_.c_str(); }
    const char *GetDate() const { return date_.c_str(); }
    uint32_t GetKey() const { return key_; }
    TProc *GetSrcProc() const { return src_proc_; }
    TProc *GetDstProc() const { return dst_proc_; }
    void GetRanges(int32_t *in_from, int32_t *in_to, int32_t *out_from, int32_t *out_to) const;
    int32_t GetSrcInkCount() const { return src_ink_count_; }
    int32_t GetDstInkCount() const { return dst_ink_count_; }
    const TIlluminant *GetIlluminant() const { return illuminant_; }
    const TObserver *GetObserver() const { return observer_.get(); }
    const TMeasGeom *GetMeasGeom() const { return meas_geom_.get(); }
    TProcLink *GetMatchLink() const { return match_link_; }

    int32_t GetIntent() const { return cmatch_; }
    int32_t SetIntent(int32_t v) { return cmatch_ = v, 0; }
    int32_t GetBlackMode() const { return kmap_; }
    int32_t SetBlackMode(int32_t v) { return kmap_ = v, 0; }
    uint8_t GetUseB2A() const { return useb2a_; }
    int32_t SetUseB2A(uint8_t v) { return useb2a_ = v, 0; }
    int32_t GetUcpl() const { return ucpl_; }
    int32_t SetUcpl(int32_t v) { return ucpl_ = v, 0; }
    int32_t GetGamutMapping() const { return gamut_mapping_; }
    int32_t SetGamutMapping(int32_t v) { return gamut_mapping_ = v, 0; }
    int32_t GetLinkMode() const { return link_mode_; }
    int32_t SetLinkMode(int32_t v) { return link_mode_ = v, 0; }
    uint8_t GetBPC() const { return black_point_compensation_; }
    int32_t SetBPC(uint8_t v) { return black_point_compensation_ = v, 0; }
    int32_t GetCMYKPolicy() const { return cmyk_policy_; }
    int32_t SetCMYKPolicy(int32_t v) { return cmyk_policy_ = v, 0; }
    double GetCMYKThreshold() const { return cmyk_threshold_; }
    int32_t GetMaxCoverage() const { return max_coverage_; }
    uint8_t IsUnified() const { return unified_; }
    TProcLinkRegAndBuildTCMS *GetRegAndBuild() const { return regAndBuild; }
    int32_t SetRegAndBuild(TProcLinkRegAndBuildTCMS *r) { return regAndBuild = r, 0; }
    const TCleanColorSets &GetCleanColours() const { return clean_colours_; }
    int32_t SetCleanColours(const TCleanColorSets &sets) { return clean_colours_.Assign(sets), 0; }
    const char *GetRefinementFile() const { return refinement_file_.c_str(); }
    // Kept only when shorter than 127 characters.
    int32_t SetRefinementFile(const char *name);
    const char *GetOutputChannels() const { return output_channels_.c_str(); }
    // The first seven characters; a null text is ignored.
    int32_t SetOutputChannels(const char *text);
    // A free text describing the link, at most kMaxName characters (longer texts are cut, null
    // clears it).
    const char *GetComment() const { return comment_.c_str(); }
    int32_t SetComment(const char *text);
    // Two values a caller keeps with the link; the link itself never reads them.
    void GetUserValues(int64_t *first, int64_t *second) const;
    int32_t SetUserValues(int64_t first, int64_t second)
    {
        return user_values_[0] = first, user_values_[1] = second, 0;
    }

private:
    void SetNames(const char *product, const char *name);
    void ReleaseReferences();
    TProcFac *ProcFac() const;

    std::string name_, originalName, product_;
    uint32_t key_;
    TProc *src_proc_ = nullptr, *dst_proc_ = nullptr;
    int32_t in_from_ = 0, in_to_ = 0, out_from_ = 0, out_to_ = 0;
    int32_t src_ink_count_ = 0, dst_ink_count_ = 0;
    uint32_t status_ = 0;
    uint8_t useb2a_ = 1;
    std::string date_;
    int32_t cmatch_ = 5, link_mode_ = 0, kmap_ = 0, gamut_mapping_ = 0;
    std::string output_channels_, refinement_file_, comment_;
    int64_t user_values_[2] = {0, 0};
    uint8_t black_point_compensation_ = 0;
    int32_t cmyk_policy_ = 2;
    double cmyk_threshold_ = 0;
    int32_t max_coverage_ = 0;
    TCleanColorSets clean_colours_;
    uint8_t unified_ = 0;
    TProcLinkRegAndBuildTCMS *regAndBuild = nullptr;
    int32_t ucpl_ = 0;
    TProcLink *match_link_ = nullptr;
    const TIlluminant *illuminant_ = nullptr;
    std::unique_ptr<TObserver> observer_;
    std::unique_ptr<TMeasGeom> meas_geom_;
};
