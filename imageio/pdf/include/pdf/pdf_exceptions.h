// The exception classes of the PDF module, parents before children. The module raises none of
// them itself; they are registered so that packed exceptions of this family read back.
#pragma once

#include <ioglue/iog_exceptions.h>
#include <iobase/iob_exceptions.h>

#define PDF_EXCEPTION_FAMILY(X)                    \
  X(PDF_EFTD, FTD_EPlugin)                         \
  X(PDF_EFTDInternal, PDF_EFTD)                    \
  X(PDF_EFTDUnknownImageLevel, PDF_EFTD)           \
  X(PDF_EImage, QX_EException)                     \
  X(PDF_EImageCompressedDataCorrupted, PDF_EImage) \
  X(PDF_EAcq, QX_EException)                       \
  X(PDF_EAcqWronImageType, PDF_EAcq)

PDF_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)
