// The start of the optional-filter module: the acquisition library, then each exception family
// before its filter; the filters' class starts register their three loader entries.
#include <acqfilters/acqf_copydot.h>
#include <acqfilters/acqf_optional.h>

#include <acquire/acq_pipe.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_module.h>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
// Starts the optional-filter module and reports by its return value whether the whole set is
// usable. Control runs from the libraries to a table of class descriptors, which begins with the
// common filter exception and the filter base class and goes on to the single filters and the pipe
// factory. Filters such as ACQF_TPixelPick and ACQF_TNarrow16 hand over a creator, a flags
// function and a function for mandatory parameters when their class is initialised. A file-level
// flag turns repeated calls into a cheap success.
IOB_VERSION_LIST("ACQFILTERS")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <acqfilters/acqf_filters_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

namespace {
// Private to this file through the unnamed namespace, so the flag of the same name in the
// basic-filter module is a separate variable and the two modules start independently.
bool g_started = false;
}

// The extern "C" linkage keeps the name unmangled, so other code can declare and call this
// function by exactly this name.
extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQFILTERS__() {
  if (g_started) return true;
  // These calls are made again on every attempt until this module has started, so the three
  // library starts have to accept being called repeatedly. The basic-filter module calls the same
  // three.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_ACQUIRE__())
    return false;
  // ACQ_TFilter stands ahead of the filters because they name it as their base in
  // QX_IMPLEMENT_CLASS, as ACQF_TPixelPick does. Keep base classes above derived ones when adding
  // entries.
  for (auto describe : {&ACQ_EFilter::ClassDescriptor,
                        &ACQ_TFilter::ClassDescriptor,
                        &ACQF_EQxcms::ClassDescriptor,
                        &ACQF_EQxcmsTCMSInitializationFailed::ClassDescriptor,
                        &ACQF_EQxcmsTCMSWrongProcessLink::ClassDescriptor,
                        &ACQF_EQxcmsTCMSWrongSrcProcess::ClassDescriptor,
                        &ACQF_EQxcmsTCMSWrongDstProcess::ClassDescriptor,
                        &ACQF_EQxcmsTCMSUnknownProcType::ClassDescriptor,
                        &ACQF_EQxcmsWrongSrcChannelEnc::ClassDescriptor,
                        &ACQF_EQxcmsNoCMSProfile::ClassDescriptor,
                        &ACQF_EQxcmsNoPalette::ClassDescriptor,
                        &ACQF_EQxcmsTCMSInvalidCMSProfile::ClassDescriptor,
                        &ACQF_EQxcmsTCMSWrongSrcCMSProfile::ClassDescriptor,
                        &ACQF_EQxcmsTCMSWrongDstCMSProfile::ClassDescriptor,
                        &ACQF_TQxcms::ClassDescriptor,
                        &ACQF_TRgb2cmyk::ClassDescriptor,
                        &ACQ_TPipeFactory::ClassDescriptor,
                        &ACQF_EPixelPick::ClassDescriptor,
                        &ACQF_EPixelPickNegativeStepValue::ClassDescriptor,
                        &ACQF_TPixelPick::ClassDescriptor,
                        &ACQF_EAverage8x8::ClassDescriptor,
                        &ACQF_EWrongBmpEncoding::ClassDescriptor,
                        &ACQF_TAverage8x8::ClassDescriptor,
                        &ACQF_EAddBorder::ClassDescriptor,
                        &ACQF_EAddBorderInvalidParameters::ClassDescriptor,
                        &ACQF_EAddBorderInvalidSize::ClassDescriptor,
                        &ACQF_EAddBorderInvalidColor::ClassDescriptor,
                        &ACQF_EAddBorderOutOfMemory::ClassDescriptor,
                        &ACQF_TAddBorder::ClassDescriptor,
                        &ACQF_EBuffer::ClassDescriptor,
                        &ACQF_EBufferNotSupported::ClassDescriptor,
                        &ACQF_TBuffer::ClassDescriptor,
                        &ACQF_TLineBuffer::ClassDescriptor,
                        &ACQF_TFullBuffer::ClassDescriptor,
                        &ACQF_ECopydot::ClassDescriptor,
                        &ACQF_ECopydotInvalidMethod::ClassDescriptor,
                        &ACQF_ECopydotTransferContainsScreenedData::ClassDescriptor,
                        &ACQF_ECopydotUnsupportedCompression::ClassDescriptor,
                        &ACQF_TCopydot::ClassDescriptor,
                        &ACQF_EBmp2Index::ClassDescriptor,
                        &ACQF_EBmp2IndexMissingInkInfo::ClassDescriptor,
                        &ACQF_EBmp2IndexOutOfMemory::ClassDescriptor,
                        &ACQF_EBmp2IndexTooManyPlanes::ClassDescriptor,
                        &ACQF_TBmp2Index::ClassDescriptor,
                        &ACQF_EGradation::ClassDescriptor,
                        &ACQF_EGradationNoGammaTable::ClassDescriptor,
                        &ACQF_EGradationWrongGammaTable::ClassDescriptor,
                        &ACQF_EGradationTooManyOptions::ClassDescriptor,
                        &ACQF_EGradationOutOfMemory::ClassDescriptor,
                        &ACQF_TGradation::ClassDescriptor,
                        &ACQF_TNarrow16::ClassDescriptor}) {
    QX_TClassInfo* info = describe();
    // The first failure ends the walk. Filters further down the table are then not initialised by
    // this call, so they are not registered by it either, while those above it remain registered.
    if (!info || !info->Initialise()) return false;
  }
  // Reached only when no entry failed, so true stands for the complete table and not for a part of
  // it.
  g_started = true;
  return true;
}
