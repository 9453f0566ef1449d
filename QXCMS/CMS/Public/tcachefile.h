// Resource files of the colour management opened through their own database handle
// (TCacheFile). The percent escaping of names (reuse_text.h) and the folder functions rsys_*
// (rsys.h) of the base library come with it.
#pragma once

#include <reuse/reuse_text.h>
#include <reuse/rsys.h>

#include <cstdint>
#include <memory>
#include <string>

struct RDB;
struct LIST;

// Reporter of the resource database: adds the database's last error text to the message.
int qxcms_rdb_err(const char *message);

class TCacheFile {
public:
    TCacheFile(const char *file_name, const char *folder, bool reporting);
    TCacheFile(const char *path, bool create, bool reporting);
    TCacheFile(const TCacheFile &) = delete;
    TCacheFile &operator=(const TCacheFile &) = delete;
    virtual int32_t Report(const char *message, const char *detail, int (*callback)(const char *));
    virtual ~TCacheFile();

    const char *NextTopic(const char *text, bool restart);
    const char *NextItem(const char *topic, const char **value, bool restart);
    int32_t GetInts(const char *topic, const char *item, int32_t *values, int32_t count, bool escape_topic);
    int32_t GetDoubles(const char *topic, const char *item, double *values, int32_t count, bool escape_topic);
    int32_t GetString(const char *topic, const char *item, char *buffer, int32_t length, bool escape_topic,
                      bool unescape_value);
    int32_t AddTopic(const char *topic, bool escape_topic);
    int32_t RemoveTopic(const char *topic, bool escape_topic);
    int32_t CopyTopic(TCacheFile *source, const char *topic);
    int32_t SetItem(const char *topic, const char *item, const char *value, bool escape_topic, bool escape_value);
    int32_t SetDouble(const char *topic, const char *item, double value, bool escape_topic);
    int32_t SetInt(const char *topic, const char *item, int32_t value, bool escape_topic);
    int32_t AddToInt(const char *topic, const char *item, int32_t delta, int32_t minimum, int32_t maximum,
                     bool escape_topic);
    int32_t Flush();
    int32_t EndUpdate() { return 0; }
    bool SameFile(const TCacheFile *other) const;

    int32_t Status() const { return status_; }
    const std::string &Path() const { return path_; }

private:
    std::string Topic(const char *topic, bool escape) const;

    bool has_name_ = false, has_folder_ = false;
    std::string file_name_, folder_, path_;
    int32_t status_ = 0;
    int32_t index_ = 0;      // position of the topic listing
    int32_t item_index_ = 0; // position of the item listing, apart: copying a topic keeps the topic listing
    uint8_t reporting_ = 0;
    struct CloseDb {
        void operator()(RDB *db) const;
    };
    std::unique_ptr<RDB, CloseDb> db_;
    int32_t file_number_ = 0;
};
