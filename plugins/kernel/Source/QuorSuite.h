// The graphics kernel inside the kernel plug-in: its open with the acquisition bridge and the
// image modules, the preview state with its defaults, the job and the suite "QD Quor Suite"
// that the separation viewer calls.
#pragma once

#include <memory>

#include <cstdint>

#include "QuorKernelSuites.h"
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
// "QD Quor Job Pages Suite" 2: the page of a PDF file the next QuorSuite_OpenJobFile reads (1
// the first; 0 and no change below 1), and the page count of the file the last one read (0 for
// a native job or a failed open). Version 2: the resolution (pixels per millimetre, 0 for none)
// the next job opens are shown at; a PDF job's images are stored no finer than it needs.
int32_t QuorSuite_SetJobPage(int32_t page);
int32_t QuorSuite_GetJobPage();
int32_t QuorSuite_GetJobPageCount();
int32_t QuorSuite_SetJobResolution(double pixelsPerMm);
// "QD Quor Job Messages Suite": the last warning or error of the job open as a finished text,
// and the texts of the open's font substitutions (out holds 1024 bytes).
int32_t QuorSuite_GetLastMessageText(char* out);
int32_t QuorSuite_IsPageBuiltDespiteErrors();
int32_t QuorSuite_GetJobErrorCount();
int32_t QuorSuite_GetJobError(int32_t index, char* out);
int32_t QuorSuite_GetInkName(void* handle, char* out, int32_t size);
int32_t QuorSuite_GetFontSubstitutionCount();
int32_t QuorSuite_GetFontSubstitution(int32_t index, char* out);
int32_t QuorSuite_SaveJobAsGRS(const char* path);

// The 49 procedures of "QD Quor Suite" in slot order.
struct QuorSuite;
void QuorSuite_FillProcedures(QuorSuite* suite);

// The publisher of "QD Quor Suite" 10: it keeps the plug-in, the block of the 49 procedures it
// fills and the host's reference of the added suite. The block belongs to the host once added.
class QuorSuiteImp {
 public:
  explicit QuorSuiteImp(SPPluginRef plugin);
  virtual ~QuorSuiteImp() = default;
  bool IsPublished() const { return published_; }
  SPSuiteRef SuiteRef() const { return suiteRef_; }
  const QuorSuite* Block() const { return block_; }

  // Procedures of the suite by their slot names (the block holds the same ones).
  static ASInt32 ResetJob();
  static ASInt32 OpenJob(const char* path);
  static ASInt32 RenderArea(ASInt32 top, ASInt32 bottom, ASInt32 left, ASInt32 right, const QuorDocRect* view,
                            ASUInt32* pixels);
  static ASInt32 GetJobSize(double* height, double* width);
  static ASInt32 GetJobBounds(QuorDocRect* out);
  static ASInt32 GetInks(ASInt32 count, QuorInkRecord* inks);
  static ASInt32 HasTrapLayer();
  static ASInt32 SyncColorSettings();
  static ASUInt8 ExchangeInkFilterFlag(ASUInt8 flag);

 private:
  SPPluginRef plugin_ = nullptr;
  QuorSuite* block_ = nullptr;
  SPSuiteRef suiteRef_ = nullptr;
  bool published_ = false;
};

// Publishes "QD Quor Suite" 10 through a new publisher, which the caller (the plug-in object)
// owns; its IsPublished is false when the block or the suite could not be had.
std::unique_ptr<QuorSuiteImp> QuorSuite_Publish(SPPluginRef plugin);
// A host document loaded into the kernel's document is the kernel's job.
void QuorSuite_SetJobHeld();
