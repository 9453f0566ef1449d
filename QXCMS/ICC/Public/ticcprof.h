// ICC profiles: the 128-byte header with its tag count, the tag table with its entries and
// the tags made from them, the profile object that reads and writes files and memory
// images, and the device method (a named chain of tags evaluated one after the other).
#pragma once

#include "ticcluttype.h"
#include "ticctag.h"
#include "tobj.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class TICCMethodContext;
class IccCursor;

class TICCHead {
public:
    // New profile header.
    TICCHead(const char *kind_name, int32_t pcs, int32_t embedded, int32_t independent, uint32_t manufacturer,
             uint32_t model, int32_t transparency, int32_t matte, int32_t intent, int32_t channels,
             const char *const *ink_names, const char *const *group_names);
    // 132 bytes: header and tag count.
    explicit TICCHead(const uint8_t *bytes, const char *path = nullptr);
    // Reads the header of a file (stream may be null).
    TICCHead(const char *path, std::FILE *stream);
    TICCHead(const TICCHead &) = delete;
    TICCHead &operator=(const TICCHead &) = delete;
    virtual ~TICCHead() = default;

    uint32_t GetStatus() const { return status_; }
    int32_t GetProfileClass();
    const char *GetDeviceKind();
    bool IsPrinterProfile() { return GetProfileClass() == 2; }
    bool IsInputProfile() { return GetProfileClass() == 0; }
    bool IsMonitorProfile() { return GetProfileClass() == 1; }
    bool IsXYZPCS() const { return std::memcmp(pcs_, "XYZ", 3) == 0; }
    bool IsLabPCS() const { return std::memcmp(pcs_, "Lab", 3) == 0; }
    bool IsGray() const;
    int32_t GetBlackChannel() const;
    const char *GetPCS() const { return pcs_; }
    const char *GetColorSpace() const { return space_; }
    const char *GetDeviceClass() const { return class_; }
    int32_t GetRenderingIntent() const { return intent_; }
    void GetVersion(uint8_t *major, uint8_t *minor) const
    {
        *major = major_;
        *minor = minor_;
    }
    uint8_t MajorVersion() const { return major_; }
    const char *GetKindName() const { return kind_name_.c_str(); }
    int32_t GetChannelCount() const { return channels_; }
    const std::vector<std::string> &GetInkNames() const { return inks_; }
    const std::vector<std::string> &GetGroupNames() const { return groups_; }
    const uint8_t *GetIlluminant() const { return illuminant_; }
    double GetNormHigh() const { return norm_high_; }
    double GetNormLow() const { return norm_low_; }
    // The connection-space field read as a device colour space (the output side of a device
    // link): channel count (-1 when it is no device space of the table) and its two norms.
    int32_t GetOutputChannelCount() const;
    double GetOutputNormHigh() const;
    double GetOutputNormLow() const;
    void GetDeviceValueRange(double *a, double *b);
    uint32_t GetProfileSize() const { return size_; }
    void SetProfileSize(uint32_t s) { size_ = s; }
    uint32_t GetTagCount() const { return tag_count_; }
    void SetTagCount(uint32_t n) { tag_count_ = n; }
    void IncrementTagCount() { ++tag_count_; }
    int32_t SetInkName(int32_t index, const char *text);
    int32_t SetGroupName(int32_t index, const char *text);
    int32_t SetInkAndGroupNames(const char *const *inks, const char *const *groups);
    int32_t SetPath(const char *path);
    const char *GetPath() const { return has_path_ ? path_.c_str() : nullptr; }
    void GetHeaderInfo(char *creator5, char *version, char *device_class8, char *space8, char *pcs8, char *cmm8,
                       int32_t *date6) const;
    void Write(std::ostream &os);
    void Print(std::FILE *f) const;

private:
    void Parse(const uint8_t *b);
    void DeriveColourSpace();

    uint32_t size_ = 0;
    char cmm_[4] = {};
    uint8_t major_ = 0, minor_ = 0;
    char class_[5] = {};
    char space_[5] = {};
    char pcs_[5] = {};
    uint16_t date_[6] = {};
    char signature_[4] = {};
    char platform_[4] = {};
    uint8_t flags_[4] = {};
    uint8_t manufacturer_[4] = {}, model_[4] = {};
    uint8_t attributes_[8] = {};
    uint16_t intent_ = 0;
    uint8_t illuminant_[12] = {};
    char creator_[4] = {};
    uint32_t tag_count_ = 0;
    uint32_t status_ = 0;
    bool has_path_ = false;
    std::string path_;
    std::string kind_name_;
    int32_t channels_ = -1;
    std::vector<std::string> inks_, groups_;
    double norm_high_ = 1, norm_low_ = 0;
};

int32_t IsICCProfileFile(const char *path);

class TICCTagTEntry : public TObj {
public:
    TICCTagTEntry(uint32_t sig, uint32_t offset, uint32_t size) : signature(sig), offset(offset), size(size) {}
    ~TICCTagTEntry() override;
    void SetTag(TICCTag *t);
    TICCTag *GetTag() const { return tag_; }
    TICCTag *DetachTag() { return std::exchange(tag_, nullptr); }
    bool HasSignature(uint32_t s) const { return signature == s; }
    uint32_t SetOffset(uint32_t o) { return std::exchange(offset, o); }
    uint32_t SetSize(uint32_t s) { return std::exchange(size, s); }
    void Write(std::ostream &os) const;

    uint32_t signature;
    uint32_t offset;
    uint32_t size;
    // Entries sharing one tag object: only the last one deletes it.
    bool owns_tag = true;
    // The tag data as read (bounded by the profile) when no valid tag could be made from it:
    // the profile is written with these bytes unchanged. Entries read from one offset share it.
    std::shared_ptr<const std::vector<uint8_t>> raw;

private:
    TICCTag *tag_ = nullptr;
};

class TTagEl : public TObjEl {
public:
    explicit TTagEl(TICCTagTEntry *e) : TObjEl(e) {}
    TICCTagTEntry *Entry() const { return static_cast<TICCTagTEntry *>(object); }
    int32_t Matches(const TObj *o) const override
    {
        auto *e = dynamic_cast<const TICCTagTEntry *>(o);
        return e && e->signature == Entry()->signature ? 1 : 0;
    }
};

class TICCTagTable : public TObjList {
public:
    explicit TICCTagTable(TICCHead *head);
    TICCTagTable(TICCHead *head, const uint8_t *entries, uint32_t count);
    ~TICCTagTable() override;

    TICCTagTEntry *FindEntry(uint32_t sig) const;
    virtual TICCTag *GetTag(uint32_t sig, int32_t report);
    virtual int32_t HasTag(uint32_t sig, int32_t report);
    virtual TICCTag *GetLoadedTag(uint32_t sig, const uint8_t *data, uint32_t data_len);
    // Makes the tag of every entry from a whole profile image.
    virtual int32_t ReadTagData(const uint8_t *image, uint32_t length);
    bool IsDataLoaded() const;
    virtual TICCTag *MakeTag(TICCTagTEntry *e, int32_t report);
    virtual TICCTag *MakeTagFromData(TICCTagTEntry *e, const uint8_t *data, uint32_t len);

    uint32_t CreateLutTag(uint32_t sig, const char *lut_type, uint32_t in, uint32_t out, uint32_t grid,
                          uint32_t in_entries, uint32_t out_entries, const double *matrix,
                          const double *const *in_tables, const double *clut, const double *const *out_tables);
    uint32_t AddXYZTag(uint32_t sig, double x, double y, double z);
    uint32_t AddTextTag(uint32_t sig, const char *type, const char *text, int32_t length, int32_t replace);
    int32_t AddSharedTag(uint32_t new_sig, uint32_t existing_sig);
    bool RemoveTag(uint32_t sig);

    int32_t GetInputEntryCount(uint32_t sig, int32_t *count);
    int32_t GetOutputEntryCount(uint32_t sig, int32_t *count);
    int32_t GetGridPointCount(uint32_t sig, int32_t *count);
    int32_t SetInputTables(uint32_t sig, int32_t entries, const double *const *tables);
    int32_t SetOutputTables(uint32_t sig, int32_t entries, const double *const *tables);
    int32_t GetInputTables(uint32_t sig, int32_t *entries, double **tables);
    int32_t GetOutputTables(uint32_t sig, int32_t *entries, double **tables);
    int32_t TagTextStartsWith(uint32_t sig, const char *text);
    const uint8_t *GetTagData(uint32_t sig, int32_t *length);
    int32_t SetDescription(const char *text);

    void LayOut();
    void Write(std::ostream &os, int32_t *status);
    void Print(std::FILE *f);

    uint32_t Status() const { return status_; }
    uint32_t FileSizeLimit() const { return file_size_; }
    // The bytes of the profile file the table was read from, kept for the tags made on request.
    void SetFileImage(std::shared_ptr<const std::vector<uint8_t>> image) { file_image_ = std::move(image); }
    const std::shared_ptr<const std::vector<uint8_t>> &FileImage() const { return file_image_; }

private:
    TICCTagTEntry *AppendEntry(uint32_t sig, TICCTag *tag);
    TICCLutType *LutTag(uint32_t sig, const char *not_lut_text, int32_t &result);
    void KeepRaw(TICCTagTEntry *e, const uint8_t *data, uint32_t len);

    uint32_t status_ = 0;
    TICCHead *head_;
    std::shared_ptr<const std::vector<uint8_t>> file_image_;
    uint32_t file_size_ = 0;
};

// Bytes shared by copies of a profile.
struct TICCImage {
    std::vector<uint8_t> bytes;
};

class TICCProf {
public:
    TICCProf();
    // Whole profile image, parsed in place (the bytes are not kept); length bounds every read.
    TICCProf(const uint8_t *image, uint32_t length, bool keep);
    explicit TICCProf(const char *path);
    TICCProf(const TICCProf &other);
    TICCProf &operator=(const TICCProf &) = delete;
    virtual ~TICCProf();
    virtual uint32_t GetSize();
    virtual void Write(std::ostream &os, int32_t *status);
    virtual uint32_t ReadTagTable(const uint8_t *entries);

    uint32_t Save(const char *path);
    const uint8_t *GetMemoryImage(int32_t *length);
    uint32_t LoadTagData();
    void ReleaseMemoryImage() { image_.reset(); }
    uint32_t GetProfileName(char *buffer, int32_t size);
    int32_t GetFileSize();
    void SetPath(const char *path);
    void SetDescriptionFromFileName(const char *path);
    uint32_t Dump(const char *path);
    uint32_t Dump(std::FILE *f);

    uint32_t GetStatus() const { return status_; }
    TICCHead *Head() const { return head_.get(); }
    TICCTagTable *Table() const { return table_.get(); }
    int32_t GetChannelCount() const { return head_ ? head_->GetChannelCount() : -1; }
    int32_t GetBlackChannel() const { return head_ ? head_->GetBlackChannel() : -1; }
    const char *GetKindName() const { return head_ ? head_->GetKindName() : nullptr; }
    void GetDeviceValueRange(double *a, double *b) const
    {
        if (head_)
            head_->GetDeviceValueRange(a, b);
        else
            *a = 255, *b = 0;
    }

protected:
    void ParseImage(const uint8_t *image, uint32_t length);
    // Reads the tag table that follows the header; 0, or the status.
    uint32_t ReadDirectory(const IccCursor &profile);
    // Refuses a named-colour profile whose named-colour table cannot be read.
    void CheckNamedColours();

    std::shared_ptr<TICCImage> image_;
    std::unique_ptr<TICCHead> head_;
    std::unique_ptr<TICCTagTable> table_;
    uint32_t status_ = 0;
};

class TICCDeviceMethod : public TObj {
public:
    TICCDeviceMethod(TICCTagTable *table, const uint32_t *sigs, int32_t count, TICCMethodContext *context,
                     const char *name);
    ~TICCDeviceMethod() override;
    virtual int32_t Equals(const TICCDeviceMethod *other) const;
    int32_t GetChannelCount();
    int32_t Evaluate(const double *in, double *out, double *aux, int32_t device);
    int32_t Print(std::FILE *f);

    int32_t Status() const { return status_; }
    const char *Name() const { return name_; }
    const TICCMethodContext *Context() const { return context_; }
    const std::vector<uint32_t> &Signatures() const { return sigs_; }
    int32_t InputChannels();
    int32_t OutputChannels();

private:
    bool Resolve();

    const char *name_;
    std::vector<uint32_t> sigs_;
    int32_t channels_ = 0;
    TICCMethodContext *context_;
    TICCTagTable *table_;
    std::vector<TICCTag *> tags_;
    int32_t status_ = 0;
};
