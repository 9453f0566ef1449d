// Printing techniques: how one ink is printed (its name, the ink and ink group it was made for,
// the name and record of its dot-gain curve). TRealPit is the measured technique whose curve
// comes from a curve file in the folder "pit" of the colour-database tree.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <iosfwd>

#include "dgcif.h"

class TDbGroup;

inline constexpr int32_t kPitNameMax = 255;

class TPit : public TCMSObj {
public:
    explicit TPit(TLibrary *library);
    // Curve from the 201 tone values 0..200 (count must be 201).
    TPit(TLibrary *library, const unsigned char *values, int32_t count);
    TPit(TLibrary *library, const dgcif_record *curve);
    TPit(TLibrary *library, const char *dgc_name);
    TPit(TLibrary *library, const char *ink_group, const char *ink, const char *dgc_name);
    TPit(const TPit &other);
    TPit &operator=(const TPit &) = delete;
    ~TPit() override;

    virtual int32_t GetPath(char *out, int32_t size, const char *name, const char *extension, const char *tree);
    virtual int32_t SearchFile(char *out, int32_t size, const char *name, const char *extension);

    int32_t SetName(const char *text);
    const char *GetName() const { return name_; }
    int32_t CopyName(char *out) const;
    int32_t CopyInkName(char *out) const;
    int32_t CopyInkGroupName(char *out) const;
    int32_t CopyDgcName(char *out) const;
    bool HasDgc() const { return curve_ != nullptr; }
    const dgcif_record *GetDgc() const { return curve_; }
    int32_t GetDgcTable(double *x, double *y, int32_t n) const;
    int32_t ApplyDgc(double in, double *out);
    int32_t InvertDgc(double in, double *out);
    void SetGroup(TDbGroup *group);
    TDbGroup *GetGroup() const { return group_; }
    // Takes the names and a copy of the curve of another technique.
    void AssignFrom(const TPit &other);
    int32_t ReadFailed() const { return read_failed_; }

    std::ostream &Write(std::ostream &out) const;
    std::istream &Read(std::istream &in);

protected:
    int32_t BuildTables();
    void SetCurve(dgcif_record *curve);

    dgcif_record *curve_ = nullptr;
    int32_t read_failed_ = 0;
    char name_[kPitNameMax + 1] = {};
    char dgc_name_[kPitNameMax + 1] = {};
    char ink_name_[kPitNameMax + 1] = {};
    char ink_group_name_[kPitNameMax + 1] = {};
    TDbGroup *group_ = nullptr;
    double *forward_ = nullptr;
    double *inverse_ = nullptr;
    int32_t group_uses_ = 0;
};

class TRealPit : public TPit {
public:
    explicit TRealPit(TLibrary *library);
    TRealPit(TLibrary *library, const char *name);
    TRealPit(TLibrary *library, const unsigned char *values, int32_t count)
        : TPit(library, values, count) {}
    TRealPit(const TRealPit &other) : TPit(other) {}
    ~TRealPit() override = default;

    int32_t GetPath(char *out, int32_t size, const char *name, const char *extension, const char *tree) override;
    int32_t SearchFile(char *out, int32_t size, const char *name, const char *extension) override;

    TRealPit *Clone() const;
    std::ostream &Write(std::ostream &out) const;
    std::istream &Read(std::istream &in);
};
