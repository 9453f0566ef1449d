// Resource files through their own database handle, percent escaping of names, and the
// folder utilities of the colour management. Paths use '/' as the separator.
#include "tcachefile.h"

#include "qxcms_rdb_err.h"

#include <reuse/fdb.h>
#include <reuse/rdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>
#include <reuse/reuse_text.h>
#include <reuse/reuse_utf8.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tcachefile";
const char kRsysFile[] = "QXCMS/CMS/Private/Source/rsys";
} // namespace

const char kEscapeStandard[] = "$% ./\\*[]@?:|#<>\";";
const char kEscapeNoBlank[] = "$%./\\*[]@?:|#<>\";";
const char kEscapeUnderscore[] = "$%_./\\*[]@?:|#<>\";";

// The cache files' name of the resource-database error reporter.
int qxcms_rdb_err(const char *message) { return qxcms_rdb_error_report(message); }

// ---- escaping --------------------------------------------------------------------------------

bool percent_escape_name(const char *source, char *destination, const char *set)
{
    if (!source) {
        destination[0] = 0;
        return false;
    }
    for (const char *w : {"Trans._White_100_w", "Trans._White_100_g", "Trans._White_100_k"})
        if (reuse_strcmp_nocase(source, w) == 0) {
            std::strcpy(destination, source);
            return false;
        }
    static const char hex[] = "0123456789abcdef";
    bool any = false;
    char *d = destination;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(source); *s; ++s) {
        const unsigned char c = *s;
        const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 128 ||
                          !set || !std::strchr(set, c);
        if (keep) {
            *d++ = char(c);
        } else {
            *d++ = '%';
            *d++ = hex[c >> 4];
            *d++ = hex[c & 15];
            any = true;
        }
    }
    *d = 0;
    return any;
}

bool percent_unescape_name(const char *source, char *destination)
{
    if (!source) {
        destination[0] = 0;
        return false;
    }
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : ((c | 0x20) - 87); };
    bool any = false;
    char *d = destination;
    for (const char *s = source; *s;) {
        if (*s == '%') {
            if (s[1] && s[2]) {
                *d++ = char(digit(s[1]) * 16 + digit(s[2]));
                s += 3;
                any = true;
            } else {
                ++s; // a '%' without two characters after it is dropped
                any = true;
            }
        } else {
            *d++ = *s++;
        }
    }
    *d = 0;
    return any;
}

bool percent_escape_name_keep_suffix(const char *source, char *destination, const char *set, int32_t count,
                                     const char *const *suffixes)
{
    if (!source)
        return percent_escape_name(source, destination, set);
    const size_t n = std::strlen(source);
    for (int32_t i = 0; i < count; ++i) {
        const size_t k = std::strlen(suffixes[i]);
        if (k < n && reuse_strcmp_nocase(source + n - k, suffixes[i]) == 0) {
            std::string head(source, n - k);
            const bool r = percent_escape_name(head.c_str(), destination, set);
            std::strcat(destination, source + n - k);
            return r;
        }
    }
    return percent_escape_name(source, destination, set);
}

std::string percent_escape(const std::string &source, const char *set)
{
    std::vector<char> buf(source.size() * 3 + 1);
    percent_escape_name(source.c_str(), buf.data(), set);
    return buf.data();
}

// ---- TCacheFile -------------------------------------------------------------------------------

TCacheFile::TCacheFile(const char *file_name, const char *folder, bool reporting)
    : has_name_(file_name != nullptr), has_folder_(folder != nullptr), file_name_(file_name ? file_name : ""),
      folder_(folder ? folder : ""), reporting_(reporting ? 1 : 0)
{
    path_ = folder_ + file_name_;
    db_.reset(rdb_new(nullptr, nullptr));
    if (!db_) {
        status_ = 1;
        Report("Cannot Create RDB", "", qxcms_rdb_err);
        return;
    }
    file_number_ = rdb_add_resfile(db_.get(), path_.c_str());
    if (file_number_ == 0) {
        status_ = 3;
        Report("Unable to push file", path_.c_str(), nullptr);
    }
}

TCacheFile::TCacheFile(const char *path, bool create, bool reporting) : reporting_(reporting ? 1 : 0)
{
    path_ = path ? path : "";
    db_.reset(rdb_new(nullptr, nullptr));
    if (!db_) {
        status_ = 1;
        Report("Cannot Create RDB", "", qxcms_rdb_err);
        return;
    }
    file_number_ = rdb_add_resfile(db_.get(), path_.c_str());
    if (file_number_ == 0 && create)
        file_number_ = rdb_create(db_.get(), path_.c_str());
    if (file_number_ == 0) {
        status_ = 3;
        Report("Unable to push file", path_.c_str(), nullptr);
    }
}

void TCacheFile::CloseDb::operator()(RDB *db) const { rdb_close(db); }

TCacheFile::~TCacheFile() = default;

int32_t TCacheFile::Report(const char *message, const char *detail, int (*callback)(const char *))
{
    if (!reporting_)
        return 0;
    auto send = [&](const char *line) {
        if (callback)
            callback(line);
        else
            reuse_errorf(kFile, __LINE__, "%s", line);
    };
    if (message && detail && *detail) {
        std::string line = std::string(message) + " " + detail;
        send(line.c_str());
        return 0;
    }
    if (message || detail) {
        send(message ? message : detail);
        return 0;
    }
    return -1;
}

std::string TCacheFile::Topic(const char *topic, bool escape) const
{
    if (!topic)
        return std::string();
    return escape ? percent_escape(topic, kEscapeStandard) : std::string(topic);
}

const char *TCacheFile::NextTopic(const char *text, bool restart)
{
    if (status_ != 0)
        return nullptr;
    if (restart)
        index_ = 0;
    for (;;) {
        const char *t = rdb_topic_at(db_.get(), file_number_, index_);
        if (!t)
            return nullptr;
        ++index_;
        if (reuse_strcmp_nocase(t, "_internal_") == 0)
            continue;
        if (!text)
            return t;
        if (std::strstr(t, text))
            return t + std::strlen(text);
    }
}

const char *TCacheFile::NextItem(const char *topic, const char **value, bool restart)
{
    if (status_ != 0)
        return nullptr;
    if (restart)
        index_ = 0;
    const char *item = rdb_item_at(db_.get(), topic, index_);
    if (!item)
        return nullptr;
    ++index_;
    const char *v = nullptr;
    if (!rdb_get_value(db_.get(), topic, item, &v)) {
        Report("Cannot get item Value for item ", item, qxcms_rdb_err);
        v = nullptr;
    }
    if (value)
        *value = v;
    return item;
}

int32_t TCacheFile::GetInts(const char *topic, const char *item, int32_t *values, int32_t count, bool escape_topic)
{
    if (status_ != 0)
        return -1;
    const std::string t = Topic(topic, escape_topic);
    const char *v = nullptr;
    if (!rdb_get_value(db_.get(), t.c_str(), item, &v) || !v)
        return -1;
    std::vector<int> tmp(size_t(count > 0 ? count : 0));
    if (rdb_parse_ints(std::string(v).substr(0, 1024).c_str(), count, tmp.data()) != 0)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        values[i] = tmp[size_t(i)];
    return 0;
}

int32_t TCacheFile::GetDoubles(const char *topic, const char *item, double *values, int32_t count,
                               bool escape_topic)
{
    if (status_ != 0)
        return -1;
    const std::string t = Topic(topic, escape_topic);
    const char *v = nullptr;
    if (!rdb_get_value(db_.get(), t.c_str(), item, &v) || !v)
        return -1;
    return rdb_parse_doubles(std::string(v).substr(0, 1024).c_str(), count, values) == 0 ? 0 : -1;
}

int32_t TCacheFile::GetString(const char *topic, const char *item, char *buffer, int32_t length, bool escape_topic,
                              bool unescape_value)
{
    if (status_ != 0 || !buffer || length <= 0)
        return -1;
    const std::string t = Topic(topic, escape_topic);
    const char *v = nullptr;
    if (!rdb_get_value(db_.get(), t.c_str(), item, &v) || !v)
        return -1;
    reuse_strncpy0(buffer, v, size_t(length - 1));
    if (unescape_value)
        percent_unescape_name(buffer, buffer); // decoding never makes the text longer
    return 0;
}

int32_t TCacheFile::AddTopic(const char *topic, bool escape_topic)
{
    if (status_ != 0)
        return -1;
    const std::string t = Topic(topic, escape_topic);
    if (rdb_topic_exists(db_.get(), t.c_str()))
        return -1;
    if (!rdb_add_topic(db_.get(), file_number_, t.c_str(), "")) {
        char msg[600];
        std::snprintf(msg, sizeof msg, "Unable to add topic : %s to the data base", t.c_str());
        qxcms_rdb_err(msg);
        return -1;
    }
    return 0;
}

int32_t TCacheFile::RemoveTopic(const char *topic, bool escape_topic)
{
    if (status_ != 0)
        return -1;
    const std::string t = Topic(topic, escape_topic);
    if (!rdb_remove_topic(db_.get(), file_number_, t.c_str())) {
        char msg[600];
        std::snprintf(msg, sizeof msg, "Unable to remove topic : %s to the data base", t.c_str());
        qxcms_rdb_err(msg);
        return -1;
    }
    return 0;
}

int32_t TCacheFile::SetItem(const char *topic, const char *item, const char *value, bool escape_topic,
                            bool escape_value)
{
    if (status_ != 0)
        return -1;
    const std::string t = Topic(topic, escape_topic);
    const std::string v = escape_value ? percent_escape(value ? value : "") : std::string(value ? value : "");
    const char *old = nullptr;
    char msg[700];
    if (rdb_get_value(db_.get(), t.c_str(), item, &old)) {
        if (!rdb_set_value(db_.get(), t.c_str(), item, v.c_str())) {
            std::snprintf(msg, sizeof msg, "Unable to modify item %s of topic %s", item, topic);
            qxcms_rdb_err(msg);
            return -1;
        }
        return 0;
    }
    if (!rdb_add_item(db_.get(), t.c_str(), item, v.c_str(), "")) {
        std::snprintf(msg, sizeof msg, "Unable to add item %s to topic %s", item, topic);
        qxcms_rdb_err(msg);
        return -1;
    }
    return 0;
}

int32_t TCacheFile::SetDouble(const char *topic, const char *item, double value, bool escape_topic)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%6.4f", value);
    return SetItem(topic, item, buf, escape_topic, false);
}

int32_t TCacheFile::SetInt(const char *topic, const char *item, int32_t value, bool escape_topic)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    return SetItem(topic, item, buf, escape_topic, false);
}

int32_t TCacheFile::AddToInt(const char *topic, const char *item, int32_t delta, int32_t minimum, int32_t maximum,
                             bool escape_topic)
{
    int32_t v = 0;
    int64_t n = delta;
    if (GetInts(topic, item, &v, 1, escape_topic) == 0)
        n = int64_t(v) + delta;
    if (n < minimum)
        n = minimum;
    if (n > maximum)
        n = maximum;
    return SetInt(topic, item, int32_t(n), escape_topic);
}

int32_t TCacheFile::CopyTopic(TCacheFile *source, const char *topic)
{
    if (!source || AddTopic(topic, false) != 0)
        return -1;
    int32_t r = 0;
    const char *value = nullptr;
    for (const char *item = source->NextItem(topic, &value, true); item; item = source->NextItem(topic, &value, false))
        r = SetItem(topic, item, value ? value : "", false, false);
    return r;
}

int32_t TCacheFile::Flush()
{
    if (status_ != 0)
        return -1;
    if (!rdb_flush(db_.get())) {
        char msg[600];
        std::snprintf(msg, sizeof msg, "Cannot flush resource file %s", file_name_.c_str());
        qxcms_rdb_err(msg);
        return -1;
    }
    return 0;
}

bool TCacheFile::SameFile(const TCacheFile *o) const
{
    if (!o || !has_folder_ || !has_name_ || !o->has_folder_ || !o->has_name_)
        return false;
    return folder_ == o->folder_ && file_name_ == o->file_name_;
}

// ---- folders ------------------------------------------------------------------------------------

int32_t rsys_mkdir(const char *path, int)
{
    const int r = utf8_mkdir(path);
    if (r != 0)
        reuse_errorf(kRsysFile, __LINE__, "rsys_mkdir : Unable to make directory %s", path);
    return r;
}

bool rsys_exists(const char *path)
{
    if (!path)
        return false;
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    struct stat st {};
    return utf8_stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t rsys_copy_tree(const char *destination, const char *source)
{
    std::string dst = destination, src = source;
    if (dst.empty() || dst.back() != '/')
        dst += '/';
    if (src.empty() || src.back() != '/')
        src += '/';
    if (!rsys_exists(dst.c_str()) && utf8_mkdir(dst.c_str()) != 0)
        return 0;
    DIRLIST *l = dirlist_new(nullptr, src.c_str(), "*");
    if (!l)
        return 1;
    std::vector<char> path(8192);
    int32_t result = 1;
    while (dirlist_next(l, path.data())) {
        std::string full = path.data();
        while (!full.empty() && full.back() == '/')
            full.pop_back();
        const std::string name = full.substr(full.find_last_of('/') + 1);
        if (name == "." || name == "..")
            continue;
        if (rsys_exists(full.c_str())) {
            if (!rsys_copy_tree((dst + name).c_str(), (full + "/").c_str())) {
                result = 0;
                break;
            }
        } else if (!utf8_copy_file(full.c_str(), (dst + name).c_str(), 0)) {
            result = 0;
            break;
        }
    }
    dirlist_free(l);
    return result;
}

int32_t rsys_copy(const char *destination, const char *source)
{
    if (!source || !destination || !*source)
        return 0;
    const std::string src = source;
    if (src.find('*') == std::string::npos) {
        struct stat st {};
        if (utf8_stat(source, &st) != 0)
            return 0;
        return utf8_copy_file(source, destination, 0) ? 0 : -1;
    }
    const size_t slash = src.find_last_of('/');
    if (slash == std::string::npos) {
        reuse_errorf(kRsysFile, __LINE__, "%s", "Invalid source directory !");
        return -1;
    }
    rsys_copy_tree(destination, src.substr(0, slash + 1).c_str());
    return 0;
}

int32_t rsys_remove_dir(const char *folder)
{
    DIRLIST *l = dirlist_new(nullptr, folder, "*");
    std::vector<char> path(8192);
    while (l && dirlist_next(l, path.data()))
        utf8_remove(path.data());
    if (l)
        dirlist_free(l);
    utf8_rmdir(folder);
    return 0;
}

bool rsys_name_ge(const char *a, const char *b) { return reuse_strcmp_nocase(a, b) >= 0; }

namespace {
int name_after(const void *stored, const void *added)
{
    return rsys_name_ge(static_cast<const char *>(stored), static_cast<const char *>(added)) &&
           reuse_strcmp_nocase(static_cast<const char *>(stored), static_cast<const char *>(added)) != 0;
}
} // namespace

LIST *rsys_scan_dir(const char *folder)
{
    LIST *list = list_new(30, 128, name_after);
    if (!list)
        return nullptr;
    DIRLIST *l = dirlist_new(nullptr, folder, "*");
    std::vector<char> path(8192);
    while (l && dirlist_next(l, path.data())) {
        std::string full = path.data();
        while (!full.empty() && full.back() == '/')
            full.pop_back();
        const std::string name = full.substr(full.find_last_of('/') + 1);
        if (name.empty() || name[0] == '.')
            continue;
        if (name.size() >= 128) {
            reuse_errorf(kRsysFile, __LINE__, "%s", "rsys_scan_dir : path too long !, directory not inserted in list");
            continue;
        }
        char item[128] = {};
        std::memcpy(item, name.data(), name.size());
        list_insert(list, item);
    }
    if (l)
        dirlist_free(l);
    return list;
}
