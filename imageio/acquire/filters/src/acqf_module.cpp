// The start of the basic-filter module: the acquisition library, then every class of the six
// basic filters in order; the filters' class starts register their creators and flags.
#include <acqfilters/acqf_filters.h>

#include <acquire/acq_pipe.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_module.h>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
// Starts the basic-filter module at most once with success and makes its exception and filter
// classes usable. The start function brings up the three libraries beneath it, then walks one
// table of class descriptors and initialises the classes in table order. For a filter class this
// leads to the start method named in its QX_IMPLEMENT_CLASS line, as with ACQF_TPlaneSelection,
// whose InitialiseClass calls acqf::Register. The outcome is kept in a file-level flag that later
// calls test first.
IOB_VERSION_LIST("ACQBASICFILTERS")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <acqfilters/acqf_basicfilters_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

namespace {
// Becomes true after a complete start and is not cleared here. It is a plain bool without a lock,
// so first calls from several threads must not overlap.
bool g_started = false;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__() {
  if (g_started) return true;
  // The libraries come first because the classes below build on their types. The || chain stops at
  // the first one that fails, so IOBASE is not started when qxtypes returns false, and the class
  // table is then not touched.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_ACQUIRE__())
    return false;
  // The table holds the addresses of the descriptor functions, not their results, so each
  // descriptor is fetched just before its class is initialised. A new class needs an entry here,
  // after the classes it depends on.
  for (auto describe : {&ACQF_EPlaneSelection::ClassDescriptor,
                        &ACQF_EPlaneSelectionOutOfMemory::ClassDescriptor,
                        &ACQF_EPlaneSelectionNoPlane::ClassDescriptor,
                        &ACQF_EPlaneSelectionWrongPlane::ClassDescriptor,
                        &ACQF_EPlaneSelectionWrongAlpha::ClassDescriptor,
                        &ACQF_EPlaneSelectionWrongInterleaved::ClassDescriptor,
                        &ACQF_TPlaneSelection::ClassDescriptor,
                        &ACQF_EInterleaved::ClassDescriptor,
                        &ACQF_EInterleavedOutOfMemory::ClassDescriptor,
                        &ACQF_EInterleavedNoMode::ClassDescriptor,
                        &ACQF_EInterleavedWrongMode::ClassDescriptor,
                        &ACQF_EInvalidNumberOfPlanes::ClassDescriptor,
                        &ACQF_TInterleaved::ClassDescriptor,
                        &ACQF_TInterleaved_16bit::ClassDescriptor,
                        &ACQF_TInterleaved_Bitmap::ClassDescriptor,
                        &ACQF_TInterleaved_Bitmap_CMYK::ClassDescriptor,
                        &ACQF_TInterleaved_Bitmap_2or3::ClassDescriptor,
                        &ACQF_TInterleaved_Bitmap_5to8::ClassDescriptor,
                        &ACQF_EAlphaPlane::ClassDescriptor,
                        &ACQF_EAlphaPlaneNoInkPlanes::ClassDescriptor,
                        &ACQF_TAlphaPlane::ClassDescriptor,
                        &ACQF_EIndex2TrueColor::ClassDescriptor,
                        &ACQF_EIndex2TrueColorOutOfMemory::ClassDescriptor,
                        &ACQF_EIndex2TrueColorWrongAlpha::ClassDescriptor,
                        &ACQF_EIndex2TrueColorWrongInterleaveMode::ClassDescriptor,
                        &ACQF_EIndex2TrueColorInvalidPalette::ClassDescriptor,
                        &ACQF_EIndex2TrueColorWrongIndex::ClassDescriptor,
                        &ACQF_TIndex2TrueColor::ClassDescriptor,
                        &ACQF_ECompress::ClassDescriptor,
                        &ACQF_ECompressWrongCompressType::ClassDescriptor,
                        &ACQF_TCompress::ClassDescriptor,
                        &ACQ_ECompressTransitions4TooMuchPlanes::ClassDescriptor,
                        &ACQ_ECompressTransitions4UnsupportedBitsPerPlane::ClassDescriptor,
                        &ACQF_TCompressTransitions4::ClassDescriptor,
                        &ACQF_ECompressColorTransitions44::ClassDescriptor,
                        &ACQ_ECompressColorTransitions44TooMuchPlanes::ClassDescriptor,
                        &ACQF_TCompressColorTransitions44::ClassDescriptor,
                        &ACQF_TCompressColorTransitionsN4::ClassDescriptor,
                        &ACQF_ERectSelection::ClassDescriptor,
                        &ACQF_ERectSelectionInvalidInputValue::ClassDescriptor,
                        &ACQF_ERectSelectionOutOfMemory::ClassDescriptor,
                        &ACQF_ERectSelectionInvalidInterleavedMode::ClassDescriptor,
                        &ACQF_ERectSelectionInvalidParameters::ClassDescriptor,
                        &ACQF_TRectSelection::ClassDescriptor}) {
    // A null descriptor counts as a failure, like an Initialise that returns false. The classes
    // before it stay initialised, as nothing is rolled back.
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  // Set last on purpose: after a failure the flag is still false, so the next call runs the
  // libraries and the whole table again from the top.
  g_started = true;
  return true;
}
