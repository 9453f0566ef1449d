// The version of the EPS input module, as a record of the including source's version list
// (IOB_VERSION_LIST must come first in that source).
#include <iobase/iob_version.h>

IOB_VERSION_RECORD("EPS_IMODULE", 1, 401)
