// Tools on the data files of the colour database: removing a stored device link with its files,
// and telling in which data tree ("r" read-only, "w" writable) a file lies.
#pragma once

#include "tlibrary.h"

// Removes the stored link `link_name` of the product folder: no longer permanent, its processes
// lose one user, the link and process lists are written, and its ".pl" and ".mcdl" files are
// deleted. 0, or -1 when the link is not found or a step fails.
int qxcms_rem_pl(TCMSLibrary::Handle h, const char *product, const char *link_name);
// Searches name.extension in the folder (writable tree first) and writes the tree letter of the
// file found into tree (two bytes: the letter and a terminator). 0, or -1 when not found.
int qxcms_file_tree(TCMSLibrary::Handle h, const char *name, const char *extension, const char *folder, char *tree);
