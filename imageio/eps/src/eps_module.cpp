// The EPS module start and its class table.
#include <eps/eps_acq.h>
#include <eps/eps_ftd.h>
#include <eps/eps_psd.h>
#include <eps/eps_ai.h>
#include <eps/eps_creo.h>
#include <eps/eps_glintmar.h>
#include <eps/eps_tarno.h>
#include <eps/eps_vorn.h>

#include <acquire/acq_pipe.h>
#include <psd/psd_file.h>
#include <ftd/ftd_module.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_module.h>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
// Starts the EPS module and lists its classes for the glue layer. EPS_GlueTable builds one
// constant table whose rows pair names, given as text, with a function that returns the class's
// type information. The start function first starts the modules this one depends on, then walks
// that table and initialises each class in row order. A file-local flag makes later calls return
// at once after a start that succeeded.
IOB_VERSION_LIST("EPS_IMODULE")
#include <iobase/iobase_version.h>
#include <ftd/ftd_version.h>
#include <eps/eps_version.h>
IOB_VERSION_REQUIRES("FTD", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

const std::vector<IOG_TGlueEntry>& EPS_GlueTable() {
// Turns one (class, parent) pair of EPS_EXCEPTION_FAMILY into a row, with both names made into
// text by #. The row ends with its own comma, so the first hand-written row follows the family
// without one.
#define EPS_GLUE_EXCEPTION(C, P) {IOG_TGlueEntry::kException, #C, #P, "", &C::ClassDescriptor},
  // A row holds the kind, class name, base name, plugin interface name and descriptor function;
  // the interface is empty for exceptions, factories and transfers. The compiler checks only the
  // descriptor, so a misspelt name still builds. Classes whose base is also a row here, such as
  // EPS_PSD_TFTD on EPS_TFTD, come after that base; keep this order, since the start initialises
  // from top to bottom.
  static const std::vector<IOG_TGlueEntry> table = {
      EPS_EXCEPTION_FAMILY(EPS_GLUE_EXCEPTION){IOG_TGlueEntry::kClass, "EPS_TFTD", "FTD_TPlugin", "FTD_IPlugin",
                                               &EPS_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_TContextPlugin", "FTD_TContextPlugin", "FTD_IContextPlugin",
       &EPS_TContextPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_PSD_TFTD", "EPS_TFTD", "FTD_IPlugin", &EPS_PSD_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_PSD_TContextPlugin", "FTD_TContextPlugin", "FTD_IContextPlugin",
       &EPS_PSD_TContextPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_CREO_TFTD", "EPS_TFTD", "FTD_IPlugin", &EPS_CREO_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_CREO_TContextPlugin", "FTD_TContextPlugin", "FTD_IContextPlugin",
       &EPS_CREO_TContextPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_GLINTMAR_TFTD", "FTD_TPlugin", "FTD_IPlugin", &EPS_GLINTMAR_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_GLINTMAR_TContextPlugin", "FTD_TContextPlugin", "FTD_IContextPlugin",
       &EPS_GLINTMAR_TContextPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_TARNO_TFTD", "FTD_TPlugin", "FTD_IPlugin", &EPS_TARNO_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_TARNO_TContextPlugin", "FTD_TContextPlugin", "FTD_IContextPlugin",
       &EPS_TARNO_TContextPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_AI_TFTD", "FTD_TPlugin", "FTD_IPlugin", &EPS_AI_TFTD::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_AI_TContextPlugin", "FTD_TContextPlugin", "FTD_IContextPlugin",
       &EPS_AI_TContextPlugin::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_TFactory", "ACQ_TFactory", "", &EPS_TFactory::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_TPixelDataTransfer", "ACQ_TPixelDataTransfer", "",
       &EPS_TPixelDataTransfer::ClassDescriptor},
#define EPS_GLUE_TRANSFER(C) {IOG_TGlueEntry::kClass, #C, "ACQ_TPixelDataTransfer", "", &C::ClassDescriptor},
      EPS_GLUE_TRANSFER(EPS_TPixelDataTransfer_Pixel) EPS_GLUE_TRANSFER(EPS_TPixelDataTransfer_Jpeg) EPS_GLUE_TRANSFER(
          EPS_TPixelDataTransfer_Ascii85) EPS_GLUE_TRANSFER(EPS_TPixelDataTransfer_CCITT)
          EPS_GLUE_TRANSFER(EPS_TPixelDataTransfer_Flate) EPS_GLUE_TRANSFER(EPS_TPixelDataTransfer_LZW)
              EPS_GLUE_TRANSFER(EPS_TPixelDataTransfer_PackBits){
                  // The brace of this row opens at the end of the line above; EPS_GLUE_TRANSFER
                  // has already supplied the comma before it.
                  IOG_TGlueEntry::kClass, "EPS_CREO_TFactory", "ACQ_TFactory", "", &EPS_CREO_TFactory::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_CREO_TPixelDataTransfer", "ACQ_TPixelDataTransfer", "",
       &EPS_CREO_TPixelDataTransfer::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_CREO_TPixelDataTransfer_Pixel", "EPS_CREO_TPixelDataTransfer", "",
       &EPS_CREO_TPixelDataTransfer_Pixel::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_CREO_TPixelDataTransfer_Plane", "EPS_CREO_TPixelDataTransfer", "",
       &EPS_CREO_TPixelDataTransfer_Plane::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_TPixelDataTransfer_Vorn", "ACQ_TPixelDataTransfer", "",
       &EPS_TPixelDataTransfer_Vorn::ClassDescriptor},
      {IOG_TGlueEntry::kClass, "EPS_TPixelDataTransfer_VornPlane", "ACQ_TPixelDataTransfer", "",
       &EPS_TPixelDataTransfer_VornPlane::ClassDescriptor}};
#undef EPS_GLUE_TRANSFER
#undef EPS_GLUE_EXCEPTION
  // The table is a function-local static, built on the first call, so the reference stays valid
  // for later callers.
  return table;
}

namespace {
bool g_started = false;
}

// Has C linkage, so its symbol is the plain name. Returns true when the module is ready, whether
// started now or earlier.
extern "C" bool __QX_INITIALIZATION_FUNCTION_EPS_IMODULE__() {
  if (g_started) return true;
  // The calls run from left to right and stop at the first that fails, so no EPS class is
  // initialised before all five modules are up.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_ACQUIRE__() ||
      !__QX_INITIALIZATION_FUNCTION_PSD_FILE__())
    return false;
  for (const IOG_TGlueEntry& e : EPS_GlueTable()) {
    QX_TClassInfo* info = e.describe();
    // A missing descriptor or a failed class ends the start with the flag still false. Rows before
    // it stay initialised, and the next call goes through the whole table again.
    if (!info || !info->Initialise()) return false;
  }
  // Set last, so that a partial start is not taken for a finished one.
  g_started = true;
  return true;
}
