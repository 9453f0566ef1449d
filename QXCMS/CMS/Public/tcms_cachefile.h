// Cache files through the colour-management interface: resource files of named topics holding
// named items, as the cloud client keeps its library cache. Every function takes the file
// first and answers -1 (or null) for a null file; nothing is written to disk before
// TCMS_CacheFileFlush. The topic "_internal_" is the file's own and is never listed.
#pragma once

#include <cstdint>

class TCacheFile;

// Opens the file (created empty when missing and create is set); null when it cannot be used.
TCacheFile *TCMS_CacheFileOpen(const char *path, bool create);
// Next topic; *first 0 restarts the listing (and is set to 1). Null at the end.
const char *TCMS_CacheFileGetNextTopic(TCacheFile *file, int32_t *first);
int32_t TCMS_CacheFileAddTopic(TCacheFile *file, const char *topic);
int32_t TCMS_CacheFileRemoveTopic(TCacheFile *file, const char *topic);
// Adds the topic to the destination and copies the source's items of it; -1 when the
// destination has it already.
int32_t TCMS_CacheFileCopyTopic(TCacheFile *destination, TCacheFile *source, const char *topic);
int32_t TCMS_CacheFileGetItem(TCacheFile *file, const char *topic, const char *item, char *buffer, int32_t size,
                              bool encode_topic, bool decode_value);
int32_t TCMS_CacheFileSetItem(TCacheFile *file, const char *topic, const char *item, const char *value,
                              bool encode_topic, bool encode_value);
int32_t TCMS_CacheFileSetInt(TCacheFile *file, const char *topic, const char *item, int32_t value);
int32_t TCMS_CacheFileSetDouble(TCacheFile *file, const char *topic, const char *item, double value); // "%6.4f"
int32_t TCMS_CacheFileGetInt(TCacheFile *file, const char *topic, const char *item, int32_t *value);
int32_t TCMS_CacheFileGetDouble(TCacheFile *file, const char *topic, const char *item, double *value);
// Writes the file (through a temporary file renamed over it); 0 or -1.
int32_t TCMS_CacheFileFlush(TCacheFile *file);
// Deletes the object (the file on disk stays); 0 (also for null).
int32_t TCMS_CacheFileDelete(TCacheFile *file);
