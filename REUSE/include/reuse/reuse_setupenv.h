// The product environment: variables the product's installation gives every process that
// runs it, from the environment data file.
#pragma once

// The environment data file: $QX_ENVIRONMENT_FILE, else environment.cfg in the user's
// configuration folder ($XDG_CONFIG_HOME/quor, default ~/.config/quor). Its lines are
// NAME=VALUE; blank lines and lines beginning with '#' are skipped. A variable the process
// already has keeps its value, so a caller's explicit setting wins.
//
// The file is read under a shared lock on it (writers of the file take an exclusive one).
// Limits: 64 KB of file, 1 000 lines, names of at most 255 characters (letters, digits,
// underscores, not beginning with a digit), values of at most 4 095 bytes. A file that breaks
// one of them sets nothing.
//
// Answers the number of variables set, 0 when there is no file, -1 for a file that cannot be
// read or is malformed (its first bad line number in *bad_line when given).
int qxsetupenv_default();
int qxsetupenv_file(const char* path, int* bad_line);
