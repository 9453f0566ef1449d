// The ICC device process: a printer, monitor or scanner process whose model is an ICC device
// profile. Device values (1.0 no ink, 0.0 full ink for printing spaces) go to PCS XYZ through
// the profile's device-to-PCS tables; the inverse uses the profile's own tables when asked
// and the process's inversion otherwise.
#pragma once

#include "tproc.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class TICCDeviceProf;
class TICCDeviceMethod;
class TProcLinkGCRPar;

class TProcICCDev : public TProc {
public:
    // A process over the profile file at path, named name (the file name when null). The
    // profile's header gives the kind, the channels and their names; its tables are read on
    // first use. Status 1 when the file is not a readable device profile.
    TProcICCDev(TLibrary *library, const char *path, const char *name);
    // Another process's description over a profile, with an ink order (the profile channel of
    // each ink of the process; null keeps the profile's order).
    TProcICCDev(const TProc &description, const char *path, const int32_t *ink_order);
    TProcICCDev(const TProcICCDev &other);
    // An ICC device process still without its profile, of a description's fields: Read gives
    // it the profile its text block carries.
    explicit TProcICCDev(const TProc &description);
    ~TProcICCDev() override;

    int32_t IsICCDevice() const override { return 1; }
    int32_t HasOwnProfile() const override;
    TProc *Clone() const override;
    TProc *MakeVariant(TWFC *group, const char *name) const override;

    int32_t Load() override;
    // The text block carries the profile itself (file name, bytes), the ink order and the
    // table switch, so that another installation can rebuild the process from it.
    int32_t WriteFields(std::ostream &out) const override;
    // Reads such a block; the profile goes to the writable tree's folder "icc" (an identical
    // file there is used as it is, another file of that name keeps its place and the profile
    // gets a new name). Status 1 when the block carries no usable profile.
    int32_t Read(TIdb *idb, TCorPitDb *corrections, std::istream &in) override;
    // Whether the last Read wrote the profile file (so that a reader that drops the process
    // can remove it again).
    bool WroteProfile() const { return wrote_profile_; }
    const uint8_t *GetProfileData(int32_t *size) override;
    int32_t GetICCHeader(char *creator5, char *version, char *device_class8, char *space8, char *pcs8, char *cmm8,
                         int32_t *intent) override;
    int32_t HasCachedProfile() const override { return 1; }
    std::string GetCachedProfilePath() const override;
    int32_t MakeCachedProfile() override;

    // Device values to PCS XYZ (Y = 100) through the profile's table of the intent (rendering
    // intent codes: 2 perceptual, 3 relative, 4 saturation, 5 absolute; others relative).
    int32_t DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry) override;
    int32_t DevToXYZ(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                     const TObserver *observer, const TMeasGeom *geometry, int32_t flag) override;
    int32_t XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry, TMap *map,
                     const double *xyz, double *values, double *gamut, int32_t flags, int32_t link_mode,
                     int32_t *smooth_black, int32_t b2a, int32_t extended, const char *channels,
                     double max_coverage) override;
    // The PCS white (D50): the reference white of the profile's colorimetry.
    int32_t GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz) override;
    // Absolute colorimetry is the relative one scaled by media white over D50: divided back.
    int32_t AbsoluteToRelativeXYZ(const double *absolute, double *relative) override;

    // Many device values to CIELAB (D50, relative colorimetric) at once: count points of
    // GetNrOfInks() values each. The first call builds a sampled table of the profile's
    // tables over the device cube; DevToXYZRaw stays the exact reference. 0 or -1.
    int32_t DevToLabFast(const double *values, double *lab, int64_t count);

    // The gamut-mapping technique the profile's private data record, 0 when none.
    int32_t GetGamutMapping();
    // Inverting through the profile's own tables (B2A) instead of the process's inversion.
    int32_t GetUseProfileTables() const { return use_tables_; }
    void SetUseProfileTables(int32_t on) { use_tables_ = on ? 1 : 0; }
    // The classic black-generation preset the process was made with (its profile's black was
    // drawn with it); null when none.
    void *GetGCRPreset() const { return gcr_preset_.get(); }
    void SetGCRPreset(std::unique_ptr<TProcLinkGCRPar> preset);
    // Values of the private data: keyword to text (VER, MP, NRGPB, NRI, DGS, RC, IBN, IN, GCR,
    // GCRNAME, GAMUTMAP); null when absent.
    const char *GetPrivateValue(const char *keyword);
    // 1 when the profile carries a private data block and it was read without error, else 0.
    int32_t HasPrivateData();
    const char *GetProfilePath() const { return profile_path_.c_str(); }
    TICCDeviceProf *GetProfile();
    // The black point of the profile for a rendering intent (codes as DevToXYZRaw), as a
    // neutral CIELAB colour of the PCS white: the darkest colour the device reproduces through
    // the profile's own tables. A source takes its darkest colorants, an output CMYK profile on
    // a relative intent the perceptual black brought back colorimetrically (so that an ink limit
    // drawn into the tables counts); a destination whose PCS-to-device table is a lookup table
    // checks the black of the round trip through its tables and, when the shadows bend away
    // from it, finds the black where a parabola fitted to the dark part of the round trip's
    // lightness ramp meets its minimum. Version 4 profiles on the perceptual and saturation
    // intents have the fixed perceptual black of that version. 0, or -1 without a usable
    // profile (lab then holds no ink's black, 0 0 0).
    int32_t DetectBlackPoint(int32_t intent, bool destination, double *lab);

private:
    void InitFromHeader();
    // The profile at path under the description's inks (in the profile's channel order when
    // names are given) and the ink order; status 1 when they do not fit.
    void Attach(const char *path, const int32_t *ink_order);
    TICCDeviceMethod *Method(int32_t intent, bool to_device);
    // The profile's PCS-to-device table for the intent; *gamut_step tells whether the chain
    // evaluates the profile's gamut tag (its distance then comes back as the auxiliary value).
    TICCDeviceMethod *TableInverse(int32_t intent, bool *gamut_step);
    // The B2A table of an ICC intent (0..2) without the gamut step, for profiles that carry B2A
    // tables but no gamut tag; null when the profile has no such table.
    TICCDeviceMethod *BareTableInverse(int32_t icc_intent);
    int32_t ReadPrivateData();
    // The parts of DetectBlackPoint: the black of the darkest device values through the
    // device-to-PCS table of the intent, the black of a source (as DetectBlackPoint for a
    // source), and one CIELAB colour through the PCS-to-device table of the intent and back
    // through the relative colorimetric device-to-PCS table. Each false when the profile has
    // no table for it.
    bool DarkestColorantBlack(int32_t intent, double *lab);
    bool SourceBlackPoint(int32_t intent, double *lab);
    bool RoundTrip(const double *lab, int32_t intent, double *out);
    bool HasTableTag(const char *name);
    bool IsMatrixShaper();
    // One sample of the exact path in profile channel order.
    int32_t Evaluate(const double *device, double *xyz, int32_t intent);
    int32_t BuildFastTable();

    std::string profile_path_;
    std::unique_ptr<TICCDeviceProf> profile_;
    std::vector<int32_t> ink_order_; // profile channel of each ink
    int32_t use_tables_ = 0;
    bool wrote_profile_ = false;
    int32_t private_read_ = 0;
    std::vector<std::pair<std::string, std::string>> private_values_;
    std::vector<uint8_t> profile_bytes_;
    double media_white_[3] = {96.42, 100.0, 82.49};

    // Sampled Lab table of the fast path: grid points per channel and the values.
    int32_t fast_grid_ = 0;
    std::vector<float> fast_table_;
    std::vector<int64_t> fast_strides_;
    std::unique_ptr<TProcLinkGCRPar> gcr_preset_;
    // Chains through the B2A tables without a gamut step, made on first need; they use the
    // profile's tag table and are declared after the profile so that they go first. A tried
    // flag per ICC intent.
    std::array<std::unique_ptr<TICCDeviceMethod>, 3> bare_b2a_;
    std::array<uint8_t, 3> bare_b2a_tried_{};
    // The methods found last, one per look-up (Method to the device, Method from it,
    // TableInverse) with the intent asked: a link's table asks for one at every grid point. The
    // profile's methods are built once and kept while it is loaded, and the bare chains live as
    // long as the profile, so a found method stays valid.
    struct FoundMethod {
        int32_t intent = 0;
        TICCDeviceMethod *method = nullptr;
        bool gamut_step = false;
    };
    std::array<FoundMethod, 3> found_{};
};
