// ICC profile objects: opening from a file or from memory, lazy tag data, writing and
// saving, profile names and dumps.
#include "ticcprof.h"

#include <reuse/fdb.h>
#include <reuse/reuse_error.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

namespace {
const char kFile[] = "QXCMS/ICC/Private/Source/ticcprof";
constexpr uint32_t kMaxTags = 0x4000;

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

void TICCProf::ParseImage(const uint8_t *image, uint32_t length)
{
    if (length < 132) {
        reuse_errorf(kFile, __LINE__, "%s", "Not a Valid ICC Profile");
        status_ = ICC_NOT_PROFILE;
        return;
    }
    head_ = std::make_unique<TICCHead>(image);
    if (head_->GetStatus() != 0) {
        status_ = head_->GetStatus();
        return;
    }
    const uint32_t count = head_->GetTagCount();
    if (count > kMaxTags || 132 + 12 * uint64_t(count) > length) {
        reuse_errorf(kFile, __LINE__, "%s", "Not an ICC profile");
        status_ = ICC_NOT_PROFILE;
        return;
    }
    if (ReadTagTable(image + 132) != 0)
        return;
    if (table_->ReadTagData(image, length) != 0)
        status_ = ICC_INVALID;
}

TICCProf::TICCProf(const char *path)
{
    if (!path) {
        reuse_errorf(kFile, __LINE__, "%s", "Cannot open ICC file: path was not properly initialized");
        status_ = ICC_FILE_ERROR;
        return;
    }
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        reuse_errorf(kFile, __LINE__, "Unable to open file <%s>", path);
        status_ = ICC_FILE_ERROR;
        return;
    }
    head_ = std::make_unique<TICCHead>(path, f);
    if (head_->GetStatus() != 0) {
        status_ = head_->GetStatus();
        std::fclose(f);
        return;
    }
    const uint32_t count = head_->GetTagCount();
    if (count > kMaxTags) {
        reuse_errorf(kFile, __LINE__, "%s", "Not an ICC profile");
        status_ = ICC_NOT_PROFILE;
        std::fclose(f);
        return;
    }
    std::vector<uint8_t> entries(size_t(count) * 12);
    const bool ok = std::fseek(f, 132, SEEK_SET) == 0 &&
                    std::fread(entries.data(), 1, entries.size(), f) == entries.size();
    std::fclose(f);
    if (!ok) {
        reuse_errorf(kFile, __LINE__, "%s", "Not an ICC profile");
        status_ = ICC_NOT_PROFILE;
        return;
    }
    ReadTagTable(entries.data());
}

TICCProf::TICCProf(const TICCProf &other)
{
    int32_t len = 0;
    const uint8_t *img = const_cast<TICCProf &>(other).GetMemoryImage(&len);
    if (!img) {
        reuse_errorf(kFile, __LINE__, "%s", "Cannot copy a profile whose bytes cannot be read");
        status_ = ICC_FILE_ERROR;
        return;
    }
    image_ = other.image_;
    ParseImage(image_->bytes.data(), uint32_t(image_->bytes.size()));
}

TICCProf::~TICCProf()
{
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
    if (!head_ || !table_ || !head_->GetPath() || !*head_->GetPath() || table_->IsDataLoaded())
        return 0;
    std::FILE *f = std::fopen(head_->GetPath(), "rb");
    if (!f) {
        reuse_errorf(kFile, __LINE__, "Unable to open file <%s>", head_->GetPath());
        status_ = ICC_FILE_ERROR;
        return ICC_FILE_ERROR;
    }
    std::vector<uint8_t> buf;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size <= 0 || size > 0x7fffffff) {
        std::fclose(f);
        return 0;
    }
    buf.resize(size_t(size));
    const bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(buf.data(), 1, buf.size(), f) == buf.size();
    std::fclose(f);
    if (!ok)
        return ICC_FILE_ERROR;
    return table_->ReadTagData(buf.data(), uint32_t(buf.size())) != 0 ? 2 : 0;
}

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
    std::FILE *f = std::fopen(head_->GetPath(), "rb");
    if (!f)
        return nullptr;
    auto img = std::make_shared<TICCImage>();
    char buf[65536];
    size_t n;
    bool err = false;
    while (!err && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // The length is answered as an int32: larger files are no profiles.
        err = img->bytes.size() + n > 0x7fffffff;
        if (!err)
            img->bytes.insert(img->bytes.end(), buf, buf + n);
    }
    err = err || std::ferror(f) != 0;
    std::fclose(f);
    if (err || img->bytes.empty())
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
    table_->LayOut();
    return head_->GetProfileSize();
}

void TICCProf::Write(std::ostream &os, int32_t *status)
{
    if (status)
        *status = 0;
    if (image_) {
        os.write(reinterpret_cast<const char *>(image_->bytes.data()), std::streamsize(image_->bytes.size()));
        return;
    }
    if (!head_ || !table_ || status_ != 0) {
        if (status)
            *status = int32_t(status_ ? status_ : ICC_INVALID);
        return;
    }
    LoadTagData();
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
        reuse_errorf(kFile, __LINE__, "Unable to save Icc profile with filename \"<%s>\"", path);
        status_ = ICC_FILE_ERROR;
        return status_;
    }
    return 0;
}

uint32_t TICCProf::GetProfileName(char *buffer, int32_t size)
{
    if (head_ && head_->GetPath()) {
        const char *name = base_name(head_->GetPath());
        if (!buffer || int32_t(std::strlen(name)) >= size) {
            reuse_errorf(kFile, __LINE__, "%s",
                         "Bad arguments for GetProfileName function: insuffiocient memory provided by the caller");
            return 2;
        }
        std::strcpy(buffer, name);
        return 0;
    }
    if (!buffer || size <= 1) {
        reuse_errorf(kFile, __LINE__, "%s",
                     "Bad arguments for GetProfileName function: insufficient memory provided by the caller");
        return 2;
    }
    const char *text = nullptr;
    if (table_)
        text = ICCTagText(table_->GetTag(icc_sig("desc"), 0));
    if (!text || !*text)
        text = "icc";
    int32_t i = 0;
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
        reuse_errorf(kFile, __LINE__, "%s", "GetFileSize: Not yet supported for memory profiles");
        return -1;
    }
    struct stat st {};
    if (stat(head_->GetPath(), &st) != 0) {
        reuse_errorf(kFile, __LINE__, "Could not open file <%s>", head_->GetPath());
        return -1;
    }
    if (st.st_size > 0x7fffffff) {
        reuse_errorf(kFile, __LINE__, "Unable to get file size of file<%s>", head_->GetPath());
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
