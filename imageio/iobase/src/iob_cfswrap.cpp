// Access to the process-wide configuration store.
#include "iob_private.h"

bool IOB_ReadStoreValue(const QX_TString&, QX_TAny&) { return false; }
