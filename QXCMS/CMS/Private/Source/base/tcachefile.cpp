// Resource files of the colour management through their own database handle.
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
} // namespace

// The cache files' name of the resource-database error reporter.
int qxcms_rdb_err(const char *message) { return qxcms_rdb_error_report(message); }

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
        item_index_ = 0;
    const char *item = rdb_item_at(db_.get(), topic, item_index_);
    if (!item)
        return nullptr;
    ++item_index_;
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

int32_t TCacheFile::GetDoubles(const char *topic, const char *item, double *values, int32_t count, bool escape_topic)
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
