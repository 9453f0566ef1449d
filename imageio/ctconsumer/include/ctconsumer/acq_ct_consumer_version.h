// The version of the CT and LP writer, as a record of the including source's version list
// (IOB_VERSION_LIST must come first in that source).
#include <iobase/iob_version.h>

IOB_VERSION_RECORD("ACQ_CT_CONSUMER", 1, 407)
