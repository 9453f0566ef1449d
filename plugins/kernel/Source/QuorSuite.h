// The graphics kernel inside the kernel plug-in: its open with the acquisition bridge and the
// image modules, the preview state with its defaults, the job and the suite "QD Quor Suite"
// that the separation viewer calls.
#pragma once

#include <cstdint>

#include "zrw_aiplugin.h"

// Opens the PDF library, the kernel (with the fonts folder) and the acquisition bridge, through
// which the kernel reads foreign raster files, and sets every preview default. 1 open, 0 failed.
int32_t QuorSuite_OpenKernelAndPreview(const char* fontsFolder);
bool QuorSuite_KernelOpen();
// Ends what the open started; the next open starts again.
void QuorSuite_CloseKernel();
// 0 failed, 1 loaded, 2 loaded with kernel errors or warnings.
int32_t QuorSuite_OpenJobFile(const char* path);
// Loads a native document into the current job (its first layer), keeping the preview state:
// 0 or less failed, 1 loaded, 2 loaded with kernel errors or warnings.
int32_t QuorSuite_OpenJobFileWithModes(const char* path);
int32_t QuorSuite_SaveJobAsGRS(const char* path);

// The 49 procedures of "QD Quor Suite" in slot order.
struct QuorSuite;
void QuorSuite_FillProcedures(QuorSuite* suite);

// Publishes "QD Quor Suite" 10; false when the block or the suite could not be had.
bool QuorSuite_Publish(SPPluginRef plugin);
