// ICC profile objects: opening from a file or from memory, lazy tag data, writing and
// saving, profile names and dumps.
#include "ticcprof.h"
#include "icc_cursor.h"
#include "icc_limits.h"

#include <reuse/fdb.h>
#include <reuse/reuse_error.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

namespace {
const char kFile[] = "QXCMS/ICC/Private/Source/ticcprof";
using icc_limits::kHeaderBytes;
using icc_limits::kMaxProfileBytes;
using icc_limits::kMaxTagCount;

// The result points into path itself, so it lives only as long as path does. Both separators
// count: "a\b/c.icc" gives "c.icc", and a path that ends in a separator gives an empty string.
const char *base_name(const char *path)
{
    const char *b = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            b = p + 1;
    return b;
}
} // namespace

TICCProf::TICCProf() = default;

// With keep, the bytes are copied first and the copy is parsed. Without it image_ stays empty, so
// Write builds its output from the head and the tag table.
TICCProf::TICCProf(const uint8_t *image, uint32_t length, bool keep)
{
    if (!image || length == 0) {
        status_ = ICC_NOT_PROFILE;
        return;
    }
    if (keep) {
        image_ = std::make_shared<TICCImage>();
        image_->bytes.assign(image, image + length);
        ParseImage(image_->bytes.data(), length);
    } else {
        ParseImage(image, length);
    }
}

// The route for bytes in memory: it reads the tag data at once, where the path constructor leaves
// the tags for their first request. A failure is left in status_ for the caller to look at.
void TICCProf::ParseImage(const uint8_t *image, uint32_t length)
{
    const IccCursor profile(image, length, IccWhere{});
    IccReadScope scope(profile.At(0));
    if (length > kMaxProfileBytes) {
        icc_errorf(kFile, __LINE__, "ICC profile of %u bytes is larger than the limit of %llu bytes", length,
                   static_cast<unsigned long long>(kMaxProfileBytes));
        status_ = ICC_NOT_PROFILE;
        return;
    }
    // TICCHead gets a bare pointer and no length, so the whole header must be known to be there
    // before it is made.
    if (!profile.Has(kHeaderBytes)) {
        icc_errorf(kFile, __LINE__, "%s", "Not a Valid ICC Profile");
        status_ = ICC_NOT_PROFILE;
        return;
    }
    head_ = std::make_unique<TICCHead>(image);
    // A zero result also means that table_ exists, which the next statement relies on.
    if (ReadDirectory(profile) != 0)
        return;
    if (table_->ReadTagData(image, length) != 0)
        status_ = ICC_INVALID;
    else
        CheckNamedColours();
}

// Shared by the memory and the file route. The checks run from cheap to costly: header status, tag
// count, room for the directory, then the table. A failure goes both to status_ and to the return
// value.
uint32_t TICCProf::ReadDirectory(const IccCursor &profile)
{
    if (head_->GetStatus() != 0) {
        status_ = head_->GetStatus();
        return status_;
    }
    const uint32_t count = head_->GetTagCount();
    IccCursor directory;
    // An entry takes 12 bytes, so 10 tags need 120 bytes after the header. The product is formed
    // in 64 bits, so a large count cannot wrap to a small size.
    if (count > kMaxTagCount || !profile.Frame(kHeaderBytes, 12 * uint64_t(count), directory)) {
        // The error is placed at the four bytes just before the directory, where an ICC profile
        // keeps its tag count.
        IccReadScope scope(profile.At(kHeaderBytes - 4));
        icc_errorf(kFile, __LINE__, "%s", "Not an ICC profile");
        status_ = ICC_NOT_PROFILE;
        return status_;
    }
    return ReadTagTable(directory.Data());
}

void TICCProf::CheckNamedColours()
{
    // A named-colour profile is its named-colour table: one that cannot be read is refused.
    if (status_ != 0 || !head_ || !table_ || std::memcmp(head_->GetDeviceClass(), "nmcl", 4) != 0)
        return;
    TICCTagTEntry *e = table_->FindEntry(icc_sig("ncl2"));
    // Made already when the whole image was read (kept as read when it failed); made from the
    // file's bytes otherwise.
    TICCTag *t = !e ? nullptr : e->GetTag() ? e->GetTag() : e->raw ? nullptr : table_->GetTag(icc_sig("ncl2"), 0);
    // A dynamic_cast of null gives null, so a missing entry, a tag that was not made and a tag of
    // another type all end in this branch.
    if (!dynamic_cast<TICCNamedColor2Type *>(t) || t->GetStatus() != 0) {
        IccReadScope scope(IccWhere{head_->GetPath(), icc_sig("ncl2"), e ? e->offset : 0});
        icc_errorf(kFile, __LINE__, "%s", "Named colour profile without a readable named colour table");
        status_ = ICC_NOT_PROFILE;
    }
}

TICCProf::TICCProf(const char *path)
{
    if (!path) {
        icc_errorf(kFile, __LINE__, "%s", "Cannot open ICC file: path was not properly initialized");
        status_ = ICC_FILE_ERROR;
        return;
    }
    // The file is read whole, up to the profile limit, and kept: its tags are made from these
    // bytes on first request.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!icc_read_profile_file(path, *bytes)) {
        // errno must be read straight after the failed read, because a later call may overwrite
        // it. EFBIG tells a file over the limit from one that cannot be read.
        if (errno == EFBIG)
            icc_errorf(kFile, __LINE__, "ICC profile <%s> is larger than the limit of %llu bytes", path,
                       static_cast<unsigned long long>(kMaxProfileBytes));
        else
            icc_errorf(kFile, __LINE__, "Unable to open file <%s>", path);
        status_ = ICC_FILE_ERROR;
        return;
    }
    const IccCursor profile(bytes->data(), bytes->size(), IccWhere{path});
    IccReadScope scope(profile.At(0));
    if (!profile.Has(kHeaderBytes)) {
        icc_errorf(kFile, __LINE__, "Cannot read header from file: %s", path);
        head_ = std::make_unique<TICCHead>(static_cast<const uint8_t *>(nullptr), path);
        status_ = ICC_NOT_PROFILE;
        return;
    }
    // The path goes into the head, and LoadTagData, GetMemoryImage and GetProfileName later take
    // it from there.
    head_ = std::make_unique<TICCHead>(bytes->data(), path);
    if (ReadDirectory(profile) != 0)
        return;
    // The table must exist before it can take the bytes, and it needs them before the named colour
    // check, which may make a tag from them.
    table_->SetFileImage(std::move(bytes));
    CheckNamedColours();
}

// A copy is made from bytes, not from objects: the source supplies its image, reading its file if
// it has none yet, and head and tags are parsed anew. The cast is needed because that read caches
// the image in the source. Both profiles then share one image.
TICCProf::TICCProf(const TICCProf &other)
{
    int32_t len = 0;
    const uint8_t *img = const_cast<TICCProf &>(other).GetMemoryImage(&len);
    if (!img) {
        icc_errorf(kFile, __LINE__, "%s", "Cannot copy a profile whose bytes cannot be read");
        status_ = ICC_FILE_ERROR;
        return;
    }
    image_ = other.image_;
    ParseImage(image_->bytes.data(), uint32_t(image_->bytes.size()));
}

TICCProf::~TICCProf()
{
    // The table was built with a raw pointer to the head, so it has to go first.
    table_.reset();
    head_.reset();
}

uint32_t TICCProf::ReadTagTable(const uint8_t *entries)
{
    table_ = std::make_unique<TICCTagTable>(head_.get(), entries, head_->GetTagCount());
    if (table_->Status() != 0)
        status_ = table_->Status();
    return table_->Status();
}

uint32_t TICCProf::LoadTagData()
{
    // A profile without a path has nothing to load here, and data already loaded is not read
    // twice. Both count as success.
    if (!head_ || !table_ || !head_->GetPath() || !*head_->GetPath() || table_->IsDataLoaded())
        return 0;
    std::shared_ptr<const std::vector<uint8_t>> image = table_->FileImage();
    if (!image) {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        if (!icc_read_profile_file(head_->GetPath(), *bytes)) {
            if (errno == EFBIG)
                return 0;
            icc_errorf(kFile, __LINE__, "Unable to open file <%s>", head_->GetPath());
            status_ = ICC_FILE_ERROR;
            return ICC_FILE_ERROR;
        }
        image = std::move(bytes);
    }
    if (image->empty())
        return 0;
    return table_->ReadTagData(image->data(), uint32_t(image->size())) != 0 ? 2 : 0;
}

// The bytes come from the kept image, or from the file on the first call, and are cached. The
// pointer belongs to image_, so the caller must not free it. On failure the result is null and the
// length 0.
const uint8_t *TICCProf::GetMemoryImage(int32_t *length)
{
    if (length)
        *length = 0;
    if (image_) {
        if (length)
            *length = int32_t(image_->bytes.size());
        return image_->bytes.data();
    }
    if (!head_ || !head_->GetPath())
        return nullptr;
    auto img = std::make_shared<TICCImage>();
    if (!icc_read_profile_file(head_->GetPath(), img->bytes) || img->bytes.empty())
        return nullptr;
    image_ = img;
    if (length)
        *length = int32_t(image_->bytes.size());
    return image_->bytes.data();
}

uint32_t TICCProf::GetSize()
{
    if (!head_ || !table_ || status_ != 0)
        return 0;
    if (LoadTagData() != 0)
        return 0;
    // The size is asked for after LayOut, and LayOut needs the tag data in place, so the order of
    // these three calls matters.
    table_->LayOut();
    return head_->GetProfileSize();
}

void TICCProf::Write(std::ostream &os, int32_t *status)
{
    if (status)
        *status = 0;
    // A kept image goes out byte for byte, without a look at the tag table.
    if (image_) {
        os.write(reinterpret_cast<const char *>(image_->bytes.data()), std::streamsize(image_->bytes.size()));
        return;
    }
    if (!head_ || !table_ || status_ != 0) {
        // A profile made by the default constructor may have no error recorded although it has no
        // head, so ICC_INVALID stands in for the zero.
        if (status)
            *status = int32_t(status_ ? status_ : ICC_INVALID);
        return;
    }
    LoadTagData();
    // The header goes out first and holds the profile size, so the layout must be settled before
    // it is written.
    table_->LayOut();
    head_->Write(os);
    table_->Write(os, status);
}

uint32_t TICCProf::Save(const char *path)
{
    if (!path)
        return ICC_FILE_ERROR;
    LoadTagData();
    SetDescriptionFromFileName(path);
    // The profile is built in memory first, so an error in Write returns before the target path is
    // touched.
    std::ostringstream ss;
    int32_t st = 0;
    Write(ss, &st);
    if (st != 0) {
        status_ = uint32_t(st);
        return status_;
    }
    // Written beside the target and renamed over it: a failed save keeps the old file.
    const std::string bytes = ss.str();
    if (fdb_write_file_atomic(path, bytes.data(), bytes.size()) != 0) {
        icc_errorf(kFile, __LINE__, "Unable to save Icc profile with filename \"<%s>\"", path);
        status_ = ICC_FILE_ERROR;
        return status_;
    }
    return 0;
}

// A profile with a path answers its file name unchanged, or fails if the name does not fit:
// "a.icc" needs a size of 6. Without a path the description text is used, cut to the buffer and
// with other characters turned into '_': "sRGB v4" in a buffer of 6 becomes "sRGB_".
uint32_t TICCProf::GetProfileName(char *buffer, int32_t size)
{
    if (head_ && head_->GetPath()) {
        const char *name = base_name(head_->GetPath());
        if (!buffer || int32_t(std::strlen(name)) >= size) {
            icc_errorf(kFile, __LINE__, "%s",
                         "Bad arguments for GetProfileName function: insuffiocient memory provided by the caller");
            return 2;
        }
        std::strcpy(buffer, name);
        return 0;
    }
    if (!buffer || size <= 1) {
        icc_errorf(kFile, __LINE__, "%s",
                     "Bad arguments for GetProfileName function: insufficient memory provided by the caller");
        return 2;
    }
    const char *text = nullptr;
    if (table_)
        text = ICCTagText(table_->GetTag(icc_sig("desc"), 0));
    if (!text || !*text)
        text = "icc";
    int32_t i = 0;
    // isalnum is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    for (; i < size - 1 && text[i]; ++i)
        buffer[i] = std::isalnum(static_cast<unsigned char>(text[i])) ? text[i] : '_';
    buffer[i] = 0;
    return 0;
}

int32_t TICCProf::GetFileSize()
{
    if (image_)
        return int32_t(image_->bytes.size());
    if (!head_ || !head_->GetPath()) {
        icc_errorf(kFile, __LINE__, "%s", "GetFileSize: Not yet supported for memory profiles");
        return -1;
    }
    struct stat st {};
    if (stat(head_->GetPath(), &st) != 0) {
        icc_errorf(kFile, __LINE__, "Could not open file <%s>", head_->GetPath());
        return -1;
    }
    // The result is a signed 32-bit number: 2147483647 bytes can still be answered, one more
    // cannot.
    if (st.st_size > 0x7fffffff) {
        icc_errorf(kFile, __LINE__, "Unable to get file size of file<%s>", head_->GetPath());
        return -1;
    }
    return int32_t(st.st_size);
}

void TICCProf::SetPath(const char *path)
{
    if (head_)
        head_->SetPath(path);
}

void TICCProf::SetDescriptionFromFileName(const char *path)
{
    if (table_ && path)
        table_->SetDescription(base_name(path));
}

uint32_t TICCProf::Dump(std::FILE *f)
{
    if (!f || !head_)
        return ICC_INVALID;
    // The result is not checked, so the head is printed even when the tag data cannot be loaded.
    LoadTagData();
    head_->Print(f);
    if (table_)
        table_->Print(f);
    return 0;
}

uint32_t TICCProf::Dump(const char *path)
{
    std::FILE *f = path ? std::fopen(path, "w") : nullptr;
    if (!f)
        return ICC_FILE_ERROR;
    const uint32_t r = Dump(f);
    std::fclose(f);
    return r;
}
