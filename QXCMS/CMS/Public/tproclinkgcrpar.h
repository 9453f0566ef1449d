// Black-generation presets: the common base of the presets a process link owns. A base object
// (kind -1, empty) stands for the absence of black generation.
#pragma once

#include <cstdint>
#include <string>

class TProcLinkGCRPar {
public:
    // An empty preset: kind -1, no group, no name, no black generation.
    TProcLinkGCRPar() = default;
    TProcLinkGCRPar(const TProcLinkGCRPar &) = default;
    TProcLinkGCRPar &operator=(const TProcLinkGCRPar &) = delete;
    virtual ~TProcLinkGCRPar() = default;

    // A new copy (owned by the caller), null when the preset cannot be copied: the base copies
    // only an empty preset.
    virtual TProcLinkGCRPar *Clone() const;
    // Same emptiness, kind, single-colour black, group and name (names without ASCII case).
    virtual bool Equals(const TProcLinkGCRPar *other) const;
    virtual double GetMaxK() const { return 0.0; }
    virtual uint8_t GetSingleColourBlack() const { return single_colour_black_; }
    virtual bool UsesSmoothBlack() const { return false; }

    int32_t GetKind() const { return kind_; }
    bool IsEmpty() const { return empty_ != 0; }
    // Group and name, null when the preset has none.
    const char *GetGroup() const { return has_group_ ? group_.c_str() : nullptr; }
    const char *GetName() const { return has_name_ ? name_.c_str() : nullptr; }
    void SetGroup(const char *group);
    void SetName(const char *name);

protected:
    int32_t kind_ = -1;
    uint8_t single_colour_black_ = 0;
    uint8_t empty_ = 1;

private:
    std::string group_, name_;
    bool has_group_ = false, has_name_ = false;
};
