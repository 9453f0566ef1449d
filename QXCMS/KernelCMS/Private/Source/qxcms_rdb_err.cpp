// Reporter of the resource database's failures.
#include "qxcms_rdb_err.h"

#include <reuse/rdb.h>
#include <reuse/reuse_error.h>

#include <cstdio>

namespace {
const char kFile[] = "QXCMS/KernelCMS/Private/Source/qxcms_rdb_err";

const char *const kTexts[] = {"No errors encountered",
                              "No resource file specified",
                              "Failed to open resource file",
                              "No entries in table",
                              "A null pointer as rdb pointer",
                              "There are no files in rdb",
                              "No resource file handle",
                              "Failed to add a topic",
                              "Failed to add an item",
                              "Failed to create a topic",
                              "Failed to create an item",
                              "Failed to append item to topic",
                              "Failed to flush data tp disk",
                              "End of topic list reached",
                              "End of item list reached",
                              "Topic not found in database",
                              "Too many indirection",
                              "Item not found in database",
                              "The destination string is too short",
                              "Topic not found in database",
                              "Failed to remove an item"};
} // namespace

const char *qxcms_rdb_error_text(int number)
{
    if (number < 0 || number > 20)
        return nullptr;
    return kTexts[number];
}

int qxcms_rdb_error_report(const char *message)
{
    const char *text = message ? message : "";
    const int number = rdb_last_error();
    char line[256];
    if (number == 0)
        std::snprintf(line, sizeof line, "%s", text);
    else if (const char *t = qxcms_rdb_error_text(number))
        std::snprintf(line, sizeof line, "%s : %s", text, t);
    else
        std::snprintf(line, sizeof line, "%s : rdb-error no : %d", text, number);
    rdb_clear_error();
    reuse_error(line, kFile, __LINE__);
    return 0;
}
