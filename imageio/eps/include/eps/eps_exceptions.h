// The exception classes of the EPS and DCS modules: detection and parameters (under FTD_EPlugin),
// acquisition (EPS_EAcq) and the DCS producer (DCS_EAcq), parents before children.
#pragma once

#include <ioglue/iog_exceptions.h>
#include <iobase/iob_exceptions.h>

// Lists the modules' exception classes once, as rows of class and direct base, for whatever
// two-argument macro is passed as X. Row order matters when the rows become class declarations,
// because a base must be complete before a class derives from it: EPS_EFTD has to stand above
// EPS_EFTDNoMemory. The second argument also decides which handlers match. EPS_EParams and
// EPS_EFTD share FTD_EPlugin, whereas EPS_EAcq and DCS_EAcq each hang directly from QX_EException,
// so catching EPS_EAcq does not catch a DCS_EAcq error. Each row but the last needs its trailing
// backslash, and a // comment between rows would swallow those after it.
#define EPS_EXCEPTION_FAMILY(X)                                    \
  X(EPS_EFTD, FTD_EPlugin)                                         \
  X(EPS_EFTDNoMemory, EPS_EFTD)                                    \
  X(EPS_EFTDInternal, EPS_EFTD)                                    \
  X(EPS_EFTDInvalidData, EPS_EFTD)                                 \
  X(EPS_EFTDCreoUnknownCompression, EPS_EFTD)                      \
  X(EPS_EFTDCreoUnknownOrientation, EPS_EFTD)                      \
  X(EPS_EParams, FTD_EPlugin)                                      \
  X(EPS_EParamsCMSInitializationFailed, EPS_EParams)               \
  X(EPS_EParamsImageBufferIsNotDefined, EPS_EParams)               \
  X(EPS_EParamsNoMemory, EPS_EParams)                              \
  X(EPS_EParamsOffsetIsOverTheBuffer, EPS_EParams)                 \
  X(EPS_EParamsInternal, EPS_EParams)                              \
  X(EPS_EAcq, QX_EException)                                       \
  X(EPS_EAcqWrongImageType, EPS_EAcq)                              \
  X(EPS_EAcqTooMuchTones, EPS_EAcq)                                \
  X(EPS_EAcqInvalidData, EPS_EAcq)                                 \
  X(EPS_EAcqCannotInitializeAscii85Object, EPS_EAcq)               \
  X(EPS_EAcqCannotInitializeJpegObject, EPS_EAcq)                  \
  X(EPS_EAcqCannotInitializeCCITTObject, EPS_EAcq)                 \
  X(EPS_EAcqCannotInitializeTransObject, EPS_EAcq)                 \
  X(EPS_EAcqCannotInitializeFlateObject, EPS_EAcq)                 \
  X(EPS_EAcqCannotInitializeLZWObject, EPS_EAcq)                   \
  X(EPS_EAcqCannotInitializeRLEObject, EPS_EAcq)                   \
  X(EPS_EAcqNoMemory, EPS_EAcq)                                    \
  X(EPS_EAcqInJpegDataIsPadChannels, EPS_EAcq)                     \
  X(EPS_EAcqPlaneSelectionIsWrong, EPS_EAcq)                       \
  X(EPS_EAcqErrorInCompressLibrary, EPS_EAcq)                      \
  X(EPS_EAcqTCMSInitializationFailed, EPS_EAcq)                    \
  X(EPS_EAcqInvalidNumberOfBitsPerPlane, EPS_EAcq)                 \
  X(EPS_EAcqInvalidDuotoneFile, EPS_EAcq)                          \
  X(EPS_EAcqWrongImageCoding, EPS_EAcq)                            \
  X(EPS_EAcqInvalidNumberOfTiles, EPS_EAcq)                        \
  X(DCS_EAcq, QX_EException)                                       \
  X(DCS_EAcqWrongImageType, DCS_EAcq)                              \
  X(DCS_EAcqCouldNotFindSeparation, DCS_EAcq)                      \
  X(DCS_EAcqNoMemory, DCS_EAcq)                                    \
  X(DCS_EAcqPlaneSelectionIsWrong, DCS_EAcq)                       \
  X(DCS_EAcqWrongSeparation, DCS_EAcq)                             \
  X(DCS_EAcqDifferentMeasurementUnits, DCS_EAcq)                   \
  X(DCS_EAcqDifferentNumberOfRows, DCS_EAcq)                       \
  X(DCS_EAcqDifferentNumberOfColumns, DCS_EAcq)                    \
  X(DCS_EAcqDifferentRotation, DCS_EAcq)                           \
  X(DCS_EAcqDifferentBitsPerPlane, DCS_EAcq)                       \
  X(DCS_EAcqWrongNumberOfPlane, DCS_EAcq)                          \
  X(DCS_EAcqDifferentMaxElements, DCS_EAcq)                        \
  X(DCS_EAcqDifferentMSBFirst, DCS_EAcq)                           \
  X(DCS_EAcqDifferentElementIncrement, DCS_EAcq)                   \
  X(DCS_EAcqDifferentDot_0, DCS_EAcq)                              \
  X(DCS_EAcqDifferentDot_100, DCS_EAcq)                            \
  X(DCS_EAcqDifferentNumberOfInksAndNumberOfSeparations, DCS_EAcq) \
  X(DCS_EAcqUnknownInksOfSeparations, DCS_EAcq)

// Declares the whole family in one expansion. QX_DECLARE_EXCEPTION is passed by name only and is
// applied row by row, so the first row becomes QX_DECLARE_EXCEPTION(EPS_EFTD, FTD_EPlugin). It
// must already be defined here, as must the outside bases FTD_EPlugin and QX_EException, which is
// why the includes come first. The rows carry no semicolons, so the macro passed in has to end its
// own declarations. The list stays defined afterwards, so a file that includes this header can
// expand the same rows with another macro, and a new row then reaches each such expansion.
EPS_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)
