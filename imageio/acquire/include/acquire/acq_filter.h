// Filters of the acquisition pipe: a filter is a transfer stacked on a previous one. By default
// it answers every question with the previous transfer's answer and pulls its data; a concrete
// filter sets only the description objects it changes and overrides GetNext. Filters are made
// by name through the loader's providers "ACQ_TFilter" (creator), "ACQ_TFilter_Flags" (what a
// filter accepts) and "ACQ_TFilter_Params" (its mandatory parameters).
//
// A filter does not own its previous transfer and must not outlive it; whoever creates a
// filter owns it, and a chain is taken down from the outside in.
#pragma once

#include <acquire/acq_transfer.h>

class ACQ_TFilter : public ACQ_TDataTransfer {
  QX_DECLARE_CLASS(ACQ_TFilter)

 public:
  // The class registry's creator: no previous transfer, so it raises ACQ_EFilterNoPrevious.
  ACQ_TFilter() : ACQ_TFilter(nullptr) {}
  explicit ACQ_TFilter(ACQ_TDataTransfer* previous);

  ACQ_TFactory* Factory() override { return Previous()->Factory(); }
  ACQ_TDataInfo* DataInfo() override { return Previous()->DataInfo(); }
  ACQ_TImageInfo* ImageInfo() override { return imageinfo ? imageinfo.get() : Previous()->ImageInfo(); }
  QX_TUInt32 ChannelEncoding() override { return channelencoding ? channelencoding : Previous()->ChannelEncoding(); }
  ACQ_TPlaneInfo* PlaneInfo() override { return planeinfo ? planeinfo.get() : Previous()->PlaneInfo(); }
  ACQ_TInkInfo* InkInfo() override { return inkinfo ? inkinfo.get() : Previous()->InkInfo(); }
  ACQ_TPaletteInfo* PaletteInfo() override { return paletteinfo ? paletteinfo.get() : Previous()->PaletteInfo(); }
  ACQ_TRectangle* NextRegion() override { return nextregion ? nextregion.get() : Previous()->NextRegion(); }
  QX_TUInt8 ImageFlags() override { return static_cast<QX_TUInt8>(Previous()->ImageFlags() | imageflags); }
  IOB_IBuffer* CMSProfile() override { return Previous()->CMSProfile(); }
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override { return Previous()->GetNext(bufferlist); }
  bool Restart() override { return Previous()->Restart(); }
  QX_TUInt32 SourceLinesPerLine() override { return Previous()->SourceLinesPerLine(); }
  // The transfer below; ACQ_EFilterNoPrevious when there is none (a half-built object).
  virtual ACQ_TDataTransfer* Previous() const;

  // Registers the providers "ACQ_TFilter", "ACQ_TFilter_Flags" and "ACQ_TFilter_Params".
  static bool InitialiseClass();

 protected:
  ACQ_TDataTransfer* previous = nullptr;  // not owned
};

// Creators kept by the loader under the filter's class name.
using ACQ_TFilterCreator = ACQ_TFilter* (*)(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
using ACQ_TFilterFlagsGetter = const ACQ_TFilterFlags* (*)();
// What a pipe is to deliver (handed to pipe creators and to the filters' mandatory-parameter
// providers): channel encoding, bits per plane, alpha kind, and the resolutions in pixels per
// unit of the source's real size.
struct ACQ_TPipeTarget {
  QX_TInt32 encoding = 0;
  QX_TUInt8 bits = 8;
  QX_TInt32 alpha = 0;
  QX_TDouble vresolution = 1.0;
  QX_TDouble hresolution = 1.0;
};

// Adds to `parameters` what the filter needs for that input and wanted output and the caller
// did not give; false when the filter cannot make that output.
using ACQ_TFilterParamsFunction = bool (*)(ACQ_TDataTransfer* input, const ACQ_TPipeTarget& wanted,
                                           QX_TDict& parameters);

void ACQ_RegisterFilter(const QX_TString& name, ACQ_TFilterCreator creator);
void ACQ_RegisterFilterFlags(const QX_TString& name, ACQ_TFilterFlagsGetter getter);
void ACQ_RegisterFilterParams(const QX_TString& name, ACQ_TFilterParamsFunction function);
// The caller owns the filter.
ACQ_TFilter* ACQ_CreateFilter(const QX_TString& name, ACQ_TDataTransfer* previous, const QX_TDict& parameters);
// A record the filter module keeps; never deleted by the caller.
const ACQ_TFilterFlags* ACQ_GetFilterFlags(const QX_TString& name);
// The mandatory-parameter function registered under the name (to learn whether the filter can
// make an output, call it and read its answer).
ACQ_TFilterParamsFunction ACQ_GetFilterParams(const QX_TString& name);
// Looks the function up and calls it; what it answers is not passed on (the dictionary is the
// result).
void ACQ_AddMandatoryParams(const QX_TString& name, ACQ_TDataTransfer* transfer, const ACQ_TPipeTarget& wanted,
                            QX_TDict& parameters);

// A producer-like transfer that hands out lines from a ring of buffer lists and owns a chain of
// filters stacked on itself. Its user fills the ring, the counters and the description, links
// the innermost filter to the wrapper and sets the outermost as the last filter.
class ACQ_TFilterWrapper : public ACQ_TProducerTransfer {
  QX_DECLARE_CLASS(ACQ_TFilterWrapper)

 public:
  ACQ_TFilterWrapper();
  ~ACQ_TFilterWrapper() override;

  ACQ_TFactory* Factory() override;
  IOB_IBuffer* CMSProfile() override { return cmsprofile.get(); }
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;
  QX_TUInt32 SourceLinesPerLine() override { return 1; }

  void ReleaseBuffers();
  void ReleaseFilters();

  // The user's side: the description objects, the ring and the counters.
  void SetImageInfo(std::unique_ptr<ACQ_TImageInfo> v) { imageinfo = std::move(v); }
  void SetPlaneInfo(std::unique_ptr<ACQ_TPlaneInfo> v) { planeinfo = std::move(v); }
  void SetInkInfo(std::unique_ptr<ACQ_TInkInfo> v) { inkinfo = std::move(v); }
  void SetNextRegion(std::unique_ptr<ACQ_TRectangle> v) { nextregion = std::move(v); }
  void SetChannelEncoding(QX_TUInt32 v) { channelencoding = v; }
  // Takes the lists (one line each) as the ring, all of them ready.
  void SetRing(std::vector<ACQ_TBufferList*> lists);
  void SetLastFilter(ACQ_TDataTransfer* filter) { lastfilter = filter; }
  void SetCounts(QX_TUInt32 in, QX_TUInt32 due) {
    incount = in;
    duecount = due;
  }
  QX_TUInt32 LinesReady() const { return linesready; }

 private:
  ACQ_TBufferList** ring = nullptr;
  ACQ_TBufferList* spare = nullptr;
  std::unique_ptr<IOB_IBuffer> cmsprofile;
  ACQ_TDataTransfer* lastfilter;
  QX_TList list;
  QX_TDict dictionary;
  QX_TUInt32 ringsize = 0;
  QX_TUInt32 readposition = 0;
  QX_TUInt32 ringcounter = 0;
  QX_TUInt32 linesready = 0;
  QX_TUInt32 incount = 0;
  QX_TUInt32 duecount = 0;
  QX_TUInt8 currentplane[2] = {0, 0};
};
