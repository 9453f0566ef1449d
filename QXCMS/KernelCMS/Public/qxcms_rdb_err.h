// Reporter of the resource database's failures: the caller's message with the text of the
// resource database's last error.
#pragma once

// Reports the message through the central reporter, followed by " : " and the text of the
// resource database's error number (" : rdb-error no : %d" for numbers without text), cut to
// 255 characters, and clears the error number. Always 0.
int qxcms_rdb_error_report(const char *message);
// Text of a resource-database error number 0..20, else null.
const char *qxcms_rdb_error_text(int number);
