// The process link: a conversion from a source process to a destination process with the
// parameters that shape it (TProcLinkPar), its black-generation preset and the state the
// conversion builds on first use. Every link kind derives from TProcLink; the base gives the
// plane conversions through one colour at a time and refuses what only stored links can do.
#pragma once

#include "tobj.h"
#include "tproclinkpar.h"

#include <cstdint>
#include <memory>

class TProc;
class TMap;
class TSmoothBlack;
class TDevLinkRefinement;
class TLabSpace;
class TProcLinkGCRPar;
class TProcLinkRep;
class TFNgb;
struct TProcLinkBlackState;
struct TProcLinkBlackPoint;

class TProcLink : public TCMSObj {
public:
    // Called by table builds: a non-zero answer stops the build.
    using ProgressFn = int32_t (*)(void *user, int32_t total, int32_t done, int32_t extra);

    // 1. No parameters (a link kind that supplies its own).
    explicit TProcLink(TLibrary *library);
    // 2. A copy of another link's parameters and preset under a new name.
    TProcLink(const TProcLink &other, const char *name);
    // 3. A copy of the given parameters; the preset's clone when one is given.
    TProcLink(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset);
    // 4. Parameters and preset of the loaded stored link of that product and name serving
    // those byte ranges.
    TProcLink(TLibrary *library, const char *product, const char *name, int32_t in_from, int32_t in_to,
              int32_t out_from, int32_t out_to);
    // 5. Parameters from a block (its preset, when it has one, is cloned).
    TProcLink(TLibrary *library, const char *product, const char *name, TProc *source, TProc *destination,
              const TCMS_ProcLinkParams *block);
    TProcLink(const TProcLink &) = delete;
    TProcLink &operator=(const TProcLink &) = delete;
    ~TProcLink() override;

    // ---- virtual operations (slot order)
    virtual int32_t BuildBlackMap();
    virtual int32_t Rebuild(void *a, void *b) { return Build(1, a, b); }
    virtual int32_t Prepare(void *a, void *b) { return Build(0, a, b); }
    virtual int32_t Build(int32_t force, void *a, void *b) = 0;
    virtual int32_t ReleaseTables() { return 1; }
    virtual int32_t LoadTables(void *a, void *b) { return LoadTablesFrom(0, a, b); }
    virtual int32_t LoadTablesFrom(int32_t, void *, void *) { return -1; }
    virtual int32_t LoadStoredTable() { return -1; }
    virtual int32_t Recalculate() { return -1; }
    // Grid positions per input channel of the link's table; -1 for a link without one.
    virtual int32_t GetGridSize() { return -1; }
    virtual int32_t SetProgress(void *user, ProgressFn callback);
    virtual int32_t NeedsBuild(int32_t, void *, void *) { return 0; }
    virtual int32_t ConvertInterleaved32(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                         int32_t count)
    {
        return ConvertInterleaved(src, src_step * 4, dst, dst_step * 4, count);
    }
    virtual int32_t ConvertInterleaved(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                       int32_t count);
    virtual int32_t ConvertPlanes(const uint8_t *const *, int32_t, uint8_t *const *, int32_t, int32_t) { return 0; }
    // One colour in device values (Lab, XYZ or spectra for colorimetric processes); 0 or -1.
    virtual int32_t ConvertColour(const double *src, double *dst, double *colour_error, int32_t flag_a, int32_t flag_b);
    virtual int32_t ConvertPlanesByColour(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst,
                                          int32_t dst_step, int32_t count);
    // Samples of real values in the link's value ranges (its byte ranges; Lab channels as
    // 0..110 and -127..128 spread over them), src_count values per input sample and dst_count
    // per output sample, at least the channels of each side. 0, the first failing colour's
    // result, or -1 for a link without processes, a range of one value or short counts.
    int32_t ConvertDoubles(const double *src, int32_t src_count, double *dst, int32_t dst_count, int32_t count);
    virtual int32_t ConvertInterleavedFast(const uint8_t *, int32_t, uint8_t *, int32_t, int32_t) { return 0; }
    // Destroys parameters before returning.
    virtual int32_t Matches(TProcLinkPar *parameters, const TProcLinkGCRPar *preset, int32_t value);
    virtual int32_t MatchesNameAndRanges(const char *product, const char *name, int32_t in_from, int32_t in_to,
                                         int32_t out_from, int32_t out_to);
    virtual int32_t MatchesMappedParams(const char *product, const TProc *source, const TProc *destination,
                                        const TIlluminant *illuminant, const TObserver *observer, int32_t link_mode,
                                        const TMap *inversion);
    virtual int32_t HasSameParameters(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset);
    virtual int32_t HasNames(const char *product, const char *name);
    virtual int32_t HasProcesses(const TProc *source, const TProc *destination);
    virtual int32_t HasKey(uint32_t key);
    virtual TProcLink *GetWorkingLink() { return this; }
    virtual TProcLinkRep *GetRepresentation() { return nullptr; }
    virtual void *GetExtraTable() { return nullptr; }
    virtual int32_t AddProperty(const char *, const char *, void *) { return -1; }
    virtual int32_t GetProperty(const char *, char *, void *) { return -1; }
    virtual int32_t GetIntent();
    virtual int32_t SetIntent(int32_t intent);
    virtual int32_t GetBlackMode();
    virtual int32_t SetBlackMode(int32_t mode);
    virtual uint8_t GetUseB2A();
    virtual int32_t SetUseB2A(uint8_t flag);
    virtual int32_t GetUcpl();
    virtual int32_t SetUcpl(int32_t value);
    virtual int32_t SetRefinementName(const char *name);
    virtual const char *GetRefinementName();
    virtual int32_t GetGamutMapping();
    virtual int32_t SetGamutMapping(int32_t technique);
    virtual const char *GetGCRPresetName();
    virtual TProcLinkGCRPar *GetGCRPreset() { return preset_.get(); }
    // The link's black-generation preset under the name its attachments ask for it.
    TProcLinkGCRPar *GetGCRPar() { return GetGCRPreset(); }
    virtual int32_t GetLinkMode();
    virtual int32_t SetLinkMode(int32_t mode);
    virtual int32_t HasTable() { return 0; }
    virtual int32_t GetNrOfSubLinks() { return 1; }
    virtual int32_t GetSubLinks(TProcLink **out);
    // The part links under the names the strategies use: their number (1 for a plain link),
    // the parts (a plain link gives itself) and their opacity models (one per part, null for
    // a part without opaque inks; a plain link fills none).
    int32_t GetNrOfParts() { return GetNrOfSubLinks(); }
    int32_t GetParts(TProcLink **out) { return GetSubLinks(out); }
    int32_t GetPartOpacityModels(TFNgb **out) { return GetSubLinkExtras(out); }
    virtual int32_t BuildAccelerators() { return 0; }
    // Export messages go into the caller's buffer (at most size bytes, terminated).
    virtual int32_t Export(const char *file, const char *kind, char *message, size_t size);
    virtual int32_t ExportToStream(void *archive, char *message, size_t size);
    virtual int32_t Save(int32_t table, void *a, void *b);
    virtual int32_t AddToLinkList();
    virtual int32_t IsPermanent() { return 0; }
    virtual int32_t MakePermanent(int32_t state);
    virtual int32_t IsPermanentChanged() { return 0; }
    virtual int32_t GetPreviousPermanent() { return 0; }
    virtual int32_t SetPreviousPermanent(int32_t) { return 0; }
    virtual int32_t ForwardToSource(void *, void *, void *) { return 0; }
    virtual int32_t IsUnified();
    virtual int32_t GetSubLinkExtras(void *) { return 0; }

    // ---- non-virtual operations
    TProcLinkPar *GetParameters() const { return params_.get(); }
    // Fills the block from the parameters; its preset field points to the link's own preset.
    TCMS_ProcLinkParams *GetParams(TCMS_ProcLinkParams *block) const;
    int32_t GetStatus() const { return status_; }
    const char *GetName() const;
    const char *GetOriginalName() const;
    const char *GetProduct() const;
    const char *GetDate() const;
    int32_t SetName(const char *name);
    const char *GetSrcProcFileName() const;
    const char *GetDstProcFileName() const;
    TProc *GetSrcProc() const { return params_ ? params_->GetSrcProc() : nullptr; }
    TProc *GetDstProc() const { return params_ ? params_->GetDstProc() : nullptr; }
    const TIlluminant *GetIlluminant() const { return params_ ? params_->GetIlluminant() : nullptr; }
    const char *GetIlluminantName() const;
    const TObserver *GetObserver() const { return params_ ? params_->GetObserver() : nullptr; }
    int32_t SetIlluminantByName(const char *name);
    int32_t IsIntentCompatible(int32_t intent) const;
    int32_t AcceptsBlackMode(int32_t mode) const;
    uint8_t GetBPC() const;
    int32_t SetBPC(uint8_t flag);
    int32_t GetCMYKPolicy() const;
    int32_t SetCMYKPolicy(int32_t policy);
    double GetCMYKThreshold() const;
    int32_t GetMaxCoverage() const;
    const char *GetOutputChannels() const;
    int32_t SetOutputChannels(const char *text);
    const TCleanColorSets *GetCleanColours() const;
    int32_t SetCleanColours(const TCleanColorSets &sets);
    // Keeps a clone of the preset, or a new empty preset for null; 0 (-1 when no copy can be made).
    int32_t SetGCRPreset(const TProcLinkGCRPar *preset);
    // Takes a copy of the preset of that name in the group "gcr"; 1 and the old preset kept
    // when there is none, else 0.
    int32_t SetGCRPresetByName(const char *name);
    bool UsesSmoothBlack() const;
    const TMap *GetBlackMap() const { return black_map_.get(); }
    // The black value the link chooses for a Lab colour (tables prepared on first use); 0 or -1.
    int32_t BlackAmountForLab(const double *lab, double *out);
    // Lab space of the destination white; made on first use (0 or -1).
    int32_t MakeLabSpace();
    const TLabSpace *GetLabSpace() const { return lab_space_.get(); }
    // The smooth-black object of a smooth-black preset, once the first conversion made it; or null.
    TSmoothBlack *GetSmoothBlack() const;
    // A new smooth-black object for the link: the minimal kind for an empty preset, else the GCR
    // kind; null when it cannot be made. The caller owns it.
    TSmoothBlack *MakeSmoothBlack();
    // The device-link refinement the link applies to its output, once a conversion looked up the
    // one its parameters name; null without one.
    const TDevLinkRefinement *GetDevLinkRefinement() const { return refinement_.get(); }
    void *GetProgressUser() const { return progress_user_; }
    ProgressFn GetProgressCallback() const { return progress_; }

protected:
    // ---- steps of the colour conversion with black generation (mode 1 Lab, 0 XYZ)
    int32_t BuildBlackTables(int32_t mode, int32_t a, int32_t b2a, int32_t b);
    int32_t FindInkLimitLightness(const double *reference, double limit, int32_t r, int32_t mode, int32_t a,
                                  int32_t b2a, int32_t b);
    void SetBlackAmount(const double *colour, const double *source, int32_t mode);
    double BlackAmountFromLab(const double *colour, int32_t mode);
    double BlackFromChroma(const double *lab, double neutral, double lightness);
    void LimitInk(const double *colour, double *dst, int32_t mode, int32_t a, int32_t b2a, int32_t b);
    int32_t BuildBlackPreservation(int32_t ks, int32_t kd, int32_t a, int32_t mode, int32_t b2a, int32_t b);
    void ApplyBlackPreservation(const double *w, double *d, int32_t ks, int32_t kd, int32_t mode, int32_t b);
    int32_t BuildBlackExclusion(int32_t ks, int32_t kd, int32_t a, int32_t mode, int32_t b2a, int32_t b);
    void ApplyBlackExclusion(const double *w, double *d, int32_t ks, int32_t kd, int32_t mode, int32_t b);
    int32_t PrepareSmoothBlack(int32_t ks, int32_t kd, int32_t b, double *error, int32_t a);
    // Black value of a colour through the smooth-black object; the object's weight goes to the
    // black map. 1 (no black) without an object.
    double SmoothBlackAmount(const double *colour, const double *source, int32_t mode);
    // Smooth-black steps of the black-generation link: black-point compression of a Lab value, and
    // the re-separation of a colour whose black goes to the black map (the black value, or < 0).
    void CompressForSmoothBlack(double *lab);
    // Whether the classic ink limit runs after the destination's inversion.
    bool LimitsInkClassically() const;
    double SeparateSmoothBlack(const double *values, const double *lab, double *out);
    int32_t ApplyBlackPointCompensation(double *lab, int32_t b2a, const double *source);
    int32_t ColourErrorXYZ(const double *xyz, const double *dst, double *error);
    int32_t ColourErrorLab(const double *lab, const double *dst, double *error);
    void LookUpRefinement();
    // Corrects the destination values of one colour by the attached refinement (none: unchanged).
    void ApplyRefinement(double *dst) const;
    // Lab or XYZ (mode) of the destination values through the destination, and back.
    int32_t DstToColour(const double *dst, double *colour, int32_t mode, int32_t intent);
    int32_t ColourToDst(const double *colour, double *dst, double *error, int32_t mode, int32_t a, int32_t b2a,
                        int32_t b);
    TProcLinkBlackState *BlackState();
    // XYZ of the source values at the intent (a CIELAB source's values are L, a, b).
    int32_t SourceToXYZ(const double *src, double *xyz, int32_t intent, int32_t flag);

    // Status 0 usable, 1 parameters cannot be made or a spectral destination; kinds add codes.
    int32_t status_ = 0;
    void *progress_user_ = nullptr;
    ProgressFn progress_ = nullptr;
    std::unique_ptr<TProcLinkPar> params_;
    std::unique_ptr<TProcLinkGCRPar> preset_;
    std::unique_ptr<TMap> black_map_;
    std::unique_ptr<TLabSpace> lab_space_;
    // Tables of the black generation and the black-point record, made by the first conversion.
    std::unique_ptr<TProcLinkBlackState> black_;
    std::unique_ptr<TProcLinkBlackPoint> black_point_;
    uint8_t refinement_looked_up_ = 0;
    std::shared_ptr<TDevLinkRefinement> refinement_;

private:
    void Init();
};
