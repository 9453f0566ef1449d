// Reporter of the resource database's failures.
#include "qxcms_rdb_err.h"

#include <reuse/rdb.h>
#include <reuse/reuse_error.h>

#include <cstdio>

namespace {
// Turns the resource database's last error into one line of text and hands it to the general error
// reporter.
const char kFile[] = "QXCMS/KernelCMS/Private/Source/qxcms_rdb_err";
} // namespace

// The texts are the resource database's own.
const char *qxcms_rdb_error_text(int number) { return rdb_error_text(number); }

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
    // The number is already in the line, so clearing it loses nothing and keeps a later report
    // from repeating it.
    rdb_clear_error();
    reuse_error(line, kFile, __LINE__);
    return 0;
}
