// Conversion of a document tree between native format versions. The kernel's model is that of
// version 500; a document read from an older file is converted up after reading, and one to
// be written in an older version is converted down before writing. Each step of the
// conversion applies to a range of source and target versions, kept in one table.
#pragma once

struct OBJ;

// Converts the tree of root in place from the source version to the target version. A
// resolution above 0 is the resolution of the images a conversion makes. The number of steps
// that ran.
int GRS_convert_document(OBJ* root, int target, int source, int resolution);

// The number of "prerip" tags of kind 3 and value 1 below root that were set to 0.
int GRS_clear_prerip_tags(OBJ* root);
