// Cache files through the colour-management interface: thin calls of TCacheFile.
#include "tcms_cachefile.h"

#include "api_guard.h"
#include "tcachefile.h"

#include <reuse/reuse_text.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace {
// Skipped by the topic walk in TCMS_CacheFileGetNextTopic, in whatever case it is written. The
// other calls pass a topic name on as given, so this topic can still be reached by its name.
constexpr char kInternalTopic[] = "_internal_";
} // namespace

TCacheFile *TCMS_CacheFileOpen(const char *path, bool create)
{
    return cms_api::guard(static_cast<TCacheFile *>(nullptr), [&]() -> TCacheFile * {
        if (!path)
            return nullptr;
        // The open file is the caller's, closed with TCMS_CacheFileDelete.
        std::unique_ptr<TCacheFile> file(new (std::nothrow) TCacheFile(path, create, true));
        // A file that opened with a status other than 0 is destroyed by the unique_ptr, so the
        // caller gets null and has nothing to close. A failed allocation leaves the pointer empty,
        // and release() then answers null as well.
        if (file && file->Status() != 0)
            return nullptr;
        return file.release();
    });
}

const char *TCMS_CacheFileGetNextTopic(TCacheFile *file, int32_t *first)
{
    return cms_api::guard(static_cast<const char *>(nullptr), [&]() -> const char * {
        if (!file || !first)
            return nullptr;
        // The caller's counter marks the start of a walk: 0 begins at the first topic, and it is
        // set to 1 so that the next call goes on from there. To walk again, the caller sets it
        // back to 0. The position itself is kept in the file object, so two walks over one file
        // disturb each other.
        bool restart = *first == 0;
        *first = 1;
        // Only the first request may restart. If the repeated one did, a skipped topic at the head
        // of the file would be found again and again and the loop would not end.
        for (const char *t = file->NextTopic(nullptr, restart); t; t = file->NextTopic(nullptr, false))
            if (reuse_strcmp_nocase(t, kInternalTopic) != 0)
                return t;
        return nullptr;
    });
}

int32_t TCMS_CacheFileAddTopic(TCacheFile *file, const char *topic)
{
    return cms_api::guard(-1, [&] { return file && topic ? file->AddTopic(topic, false) : -1; });
}

int32_t TCMS_CacheFileRemoveTopic(TCacheFile *file, const char *topic)
{
    return cms_api::guard(-1, [&] { return file && topic ? file->RemoveTopic(topic, false) : -1; });
}

int32_t TCMS_CacheFileCopyTopic(TCacheFile *destination, TCacheFile *source, const char *topic)
{
    return cms_api::guard(-1,
                          [&] { return destination && source && topic ? destination->CopyTopic(source, topic) : -1; });
}

int32_t TCMS_CacheFileGetItem(TCacheFile *file, const char *topic, const char *item, char *buffer, int32_t size,
                              bool encode_topic, bool decode_value)
{
    return cms_api::guard(-1, [&] {
        // The size must be positive because the value is written into the caller's buffer; a
        // refused call leaves that buffer untouched.
        return file && topic && item && buffer && size > 0
                   ? file->GetString(topic, item, buffer, size, encode_topic, decode_value)
                   : -1;
    });
}

int32_t TCMS_CacheFileSetItem(TCacheFile *file, const char *topic, const char *item, const char *value,
                              bool encode_topic, bool encode_value)
{
    return cms_api::guard(-1, [&] {
        return file && topic && item && value ? file->SetItem(topic, item, value, encode_topic, encode_value) : -1;
    });
}

int32_t TCMS_CacheFileSetInt(TCacheFile *file, const char *topic, const char *item, int32_t value)
{
    return cms_api::guard(-1, [&] { return file && topic && item ? file->SetInt(topic, item, value, false) : -1; });
}

int32_t TCMS_CacheFileSetDouble(TCacheFile *file, const char *topic, const char *item, double value)
{
    return cms_api::guard(-1, [&] { return file && topic && item ? file->SetDouble(topic, item, value, false) : -1; });
}

int32_t TCMS_CacheFileGetInt(TCacheFile *file, const char *topic, const char *item, int32_t *value)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        char text[1025];
        // TCMS_CacheFileGetItem checks file, topic and item. The text is then read as a decimal
        // number up to the first character that does not belong to it: "12px" gives 12. On failure
        // the caller's value keeps what it held.
        if (!value || TCMS_CacheFileGetItem(file, topic, item, text, sizeof text, false, false) != 0)
            return -1;
        *value = int32_t(std::strtol(text, nullptr, 10));
        return 0;
    });
}

int32_t TCMS_CacheFileGetDouble(TCacheFile *file, const char *topic, const char *item, double *value)
{
    return cms_api::guard(-1, [&]() -> int32_t {
        char text[1025];
        if (!value || TCMS_CacheFileGetItem(file, topic, item, text, sizeof text, false, false) != 0)
            return -1;
        *value = std::strtod(text, nullptr);
        return 0;
    });
}

int32_t TCMS_CacheFileFlush(TCacheFile *file)
{
    return cms_api::guard(-1, [&] { return file ? file->Flush() : -1; });
}

// C interface: the file TCMS_CacheFileOpen returns is the caller's, closed here.
int32_t TCMS_CacheFileDelete(TCacheFile *file)
{
    // Nothing to close is no failure.
    if (!file)
        return 0;
    // The handle must not be used after this call.
    delete file;
    return 0;
}
