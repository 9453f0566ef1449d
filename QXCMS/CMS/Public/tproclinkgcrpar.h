// Black-generation presets: the settings from which a link with a four-ink destination decides
// how much black to print. A base object (kind -1, empty) stands for the absence of black
// generation; the classic preset shapes a black curve, the ink-saving preset drives smooth black.
#pragma once

#include <cstdint>
#include <string>

class TProcLinkGCRPar {
public:
    // An empty preset: kind -1, no group, no name, no black generation.
    TProcLinkGCRPar() = default;
    explicit TProcLinkGCRPar(int32_t kind) : kind_(kind) {}
    TProcLinkGCRPar(int32_t kind, const char *group, const char *name, uint8_t single_colour_black);
    TProcLinkGCRPar(const TProcLinkGCRPar &) = default;
    TProcLinkGCRPar &operator=(const TProcLinkGCRPar &) = delete;
    virtual ~TProcLinkGCRPar() = default;

    // A new empty base preset (owned by the caller), null without memory.
    static TProcLinkGCRPar *NewEmpty();
    static TProcLinkGCRPar *NewNone() { return NewEmpty(); }

    // A new copy (owned by the caller), null when the preset cannot be copied: the base copies
    // only an empty preset.
    virtual TProcLinkGCRPar *Clone() const;
    // Same emptiness, kind, single-colour black, group and name (names without ASCII case);
    // the kinds add their values.
    virtual bool Equals(const TProcLinkGCRPar *other) const;
    virtual double GetMaxK() const { return 0.0; }
    virtual uint8_t GetSingleColourBlack() const { return single_colour_black_; }
    virtual bool UsesSmoothBlack() const { return false; }
    // 2 for ink saving, 1.2 with smooth black, 1.1 with single-colour black, else 1.
    virtual double GetVersion() const;
    // 1202 from version 1.2 on, 711 from 1.1 on, else 76.
    virtual int32_t GetVersionCode() const;
    // Sets the empty flag from the values and answers it; the base is always empty.
    virtual bool Validate();

    int32_t GetKind() const { return kind_; }
    bool IsEmpty() const { return empty_ != 0; }
    // Group and name, null when the preset has none.
    const char *GetGroup() const { return has_group_ ? group_.c_str() : nullptr; }
    const char *GetName() const { return has_name_ ? name_.c_str() : nullptr; }
    // Replace the text and answer 0; a null text is refused with 1 and changes nothing.
    int32_t SetGroup(const char *group);
    int32_t SetName(const char *name);
    // Texts, single-colour black and empty flag of another preset.
    void CopyBase(const TProcLinkGCRPar &other);
    void SetEmpty(bool empty) { empty_ = empty ? 1 : 0; }
    void SetKind(int32_t kind) { kind_ = kind; }
    void SetSingleColourBlack(uint8_t flag) { single_colour_black_ = flag ? 1 : 0; }
    // Back to the empty base state: kind -1, no texts, no single-colour black.
    void Reset();

protected:
    int32_t kind_ = -1;
    uint8_t single_colour_black_ = 0;
    uint8_t empty_ = 1;

private:
    std::string group_, name_;
    bool has_group_ = false, has_name_ = false;
};

// The classic preset: strength, start, maximum black, UCR selection, end values, keep and break
// points shape black curve and chroma weight; end values and maximum black give the ink limit.
class TProcLinkGCRParClassic : public TProcLinkGCRPar {
public:
    TProcLinkGCRParClassic() : TProcLinkGCRPar(0) {}
    TProcLinkGCRParClassic(const char *group, const char *name, double strength, double start, double max_k,
                           double ucr_selection, const double keep[4], const double break_point[4],
                           const double end_cmy[3], bool smooth_black, bool single_colour_black);
    TProcLinkGCRParClassic(const TProcLinkGCRParClassic &) = default;

    TProcLinkGCRPar *Clone() const override;
    bool Equals(const TProcLinkGCRPar *other) const override;
    double GetMaxK() const override { return max_k_; }
    bool UsesSmoothBlack() const override { return smooth_black_ != 0; }
    bool Validate() override;

    double GetStrength() const { return strength_; }
    double GetStart() const { return start_; }
    double GetUCRSelection() const { return ucr_selection_; }
    const double *GetEndValues() const { return end_; }
    const double *GetKeepPoint() const { return keep_; }
    const double *GetBreakPoint() const { return break_; }
    uint8_t GetSmoothBlack() const { return smooth_black_; }
    // Total ink limit: (1 - maximum black) + 3 * (1 - first end value), in units of full ink.
    double GetInkLimit() const { return (1.0 - max_k_) + 3.0 * (1.0 - end_[0]); }

    // Setters clamp to the range of the field and return the previous value; the setters of
    // several values return 0.
    double SetStrength(double v);
    double SetStart(double v);
    double SetMaxK(double v);
    double SetUCRSelection(double v);
    int32_t SetEndValues(const double v[3]);
    int32_t SetKeepPoint(const double v[4]);
    int32_t SetBreakPoint(const double v[4]);
    uint8_t SetSmoothBlack(uint8_t v);

private:
    double strength_ = 0, start_ = 0, max_k_ = 0, ucr_selection_ = 0;
    double end_[3] = {}, keep_[4] = {}, break_[4] = {};
    uint8_t smooth_black_ = 0;
};

// The ink-saving preset: the values the smooth-black machinery of a link reads.
class TProcLinkGCRParInkSave : public TProcLinkGCRPar {
public:
    TProcLinkGCRParInkSave() : TProcLinkGCRPar(1) {}
    TProcLinkGCRParInkSave(const char *group, const char *name, int32_t mode, double tac, double start, double max_k,
                           double gamma, bool single_colour_black);
    TProcLinkGCRParInkSave(const TProcLinkGCRParInkSave &) = default;

    TProcLinkGCRPar *Clone() const override;
    bool Equals(const TProcLinkGCRPar *other) const override;
    double GetMaxK() const override { return max_k_; }
    bool UsesSmoothBlack() const override { return true; }
    bool Validate() override;

    double GetStart() const { return start_; }
    int32_t GetMode() const { return mode_; }
    double GetGamma() const { return gamma_; }
    double GetTAC() const { return tac_; }

    double SetStart(double v);
    double SetMaxK(double v);
    int32_t SetMode(int32_t v);
    double SetGamma(double v);
    double SetTAC(double v);

private:
    double start_ = 0, max_k_ = 0;
    int32_t mode_ = -1;
    double gamma_ = 0, tac_ = 0;
};
