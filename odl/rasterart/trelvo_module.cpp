// The raster art's module initialiser: the image modules that raster art and placed images need.
#include "rasterart/trelvo_module.h"

#include <acquire/acq_transfer.h>
#include <dcs/dcs.h>
#include <dim/dim_twrap.h>
#include <eps/eps_ftd.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_module.h>
#include <jpeg/jfif_acq.h>
#include <lpct/lpct.h>
#include <psd/psd_acq.h>
#include <tiff/tiff_acq.h>

#include "QXTypes/qx_module.h"

bool TrelvoRunModuleInitialisers(std::initializer_list<bool (*)()> initialisers, bool& started) {
  if (started) return true;
  for (bool (*initialise)() : initialisers)
    if (!initialise()) return false;
  started = true;
  return true;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_odlairast__() {
  // Process-wide, on the host's user-interface thread: a success is kept, a failure tried again.
  static bool initialised = false;
  return TrelvoRunModuleInitialisers(
      {__QX_INITIALIZATION_FUNCTION_qxtypes__, __QX_INITIALIZATION_FUNCTION_IOBASE__,
       __QX_INITIALIZATION_FUNCTION_FTD__, __QX_INITIALIZATION_FUNCTION_ACQUIRE__,
       __QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__, __QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__,
       __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__, __QX_INITIALIZATION_FUNCTION_PSD_IMODULE__,
       __QX_INITIALIZATION_FUNCTION_EPS_IMODULE__, __QX_INITIALIZATION_FUNCTION_DCS_IMODULE__,
       __QX_INITIALIZATION_FUNCTION_DIM__},
      initialised);
}
