// The pipe factory: builds and owns the acquisition pipes of one image. A pipe is a producer
// of the image's producer factory followed by filters. When asked to negotiate, the pipe
// factory asks the producer for a format it has and inserts the basic filters that convert it
// to what was requested (plane selection, rectangle selection, interleaving, compression), or
// fits a pipe to what a filter accepts (index to true colour, compression, interleaving, alpha
// plane). Every failing call leaves the pipes as they were before it.
//
// The pipe factory owns every transfer of every pipe; consumers borrow the last transfer of a
// pipe (GetPipe) and must not destroy it. One thread at a time uses it.
#pragma once

#include <acquire/acq_filter.h>

#include <memory>
#include <vector>

class ACQ_TPipeFactory : public QX_TObject {
  QX_DECLARE_CLASS(ACQ_TPipeFactory)

 public:
  // The class registry's creator: raises ACQ_EPipeNoFactory.
  ACQ_TPipeFactory();
  // maxprod 0 raises ACQ_EPipeInvalidParameter; no producer factory for the image raises
  // ACQ_EPipeFactoryCreationFailed (the look-up's own exceptions pass on).
  ACQ_TPipeFactory(const IOB_TImageTicket& ticket, QX_TUInt8 maxprod);
  ACQ_TPipeFactory(const IOB_TImageProxy& proxy, QX_TUInt8 maxprod);
  ACQ_TPipeFactory(const QX_TURL& file, QX_TUInt8 maxprod);
  // Takes a producer factory made by the caller (tests and callers that made it already).
  ACQ_TPipeFactory(std::unique_ptr<ACQ_TFactory> factory, QX_TUInt8 maxprod);
  ACQ_TPipeFactory(const ACQ_TPipeFactory&) = delete;
  ACQ_TPipeFactory& operator=(const ACQ_TPipeFactory&) = delete;
  ~ACQ_TPipeFactory() override;

  virtual QX_TUInt8 GetNumberOfPipes() const { return count; }
  virtual QX_TUInt8 GetMaxProducers() const { return maxprod; }
  virtual ACQ_TFactory* GetFactory() const;
  virtual ACQ_TDataTransfer* GetPipe(QX_TUInt8 index) const;
  virtual QX_TInt32 GetPipeTag(QX_TUInt8 index) const;
  // tryinsert 1: negotiate (substitute what the producer cannot do and insert basic filters).
  virtual QX_TUInt8 CreatePixelData(const ACQ_ProducerRequest& request, QX_TInt32 tryinsert, QX_TInt32 tag);
  virtual QX_TUInt8 CreatePixelMask(const ACQ_ProducerRequest& request, QX_TInt32 tryinsert, QX_TInt32 tag);
  virtual QX_TUInt8 CreateLWMask(const ACQ_LWMaskRequest& request, QX_TInt32 tag);
  // Appends the filter of that class name to pipe index; tryinsert 1 first fits the pipe to
  // what the filter accepts.
  virtual QX_TUInt8 CreateFilter(QX_TUInt8 index, const QX_TString& name, const QX_TDict& params, QX_TInt32 tryinsert);
  virtual QX_TUInt8 InsertRectSelection(QX_TUInt8 index, const ACQ_TRRectangle& rectangle);
  virtual QX_TUInt8 InsertCompress(QX_TUInt8 index, QX_TInt32 compression);
  virtual QX_TUInt8 InsertAlphaPlane(QX_TUInt8 index, QX_TInt32 alpha);
  virtual QX_TUInt8 InsertPlaneSelection(QX_TUInt8 index, QX_TUInt8 plane);
  virtual QX_TUInt8 InsertInterleaved(QX_TUInt8 index, QX_TInt32 interleaving);
  // Runs the pipe creator registered under provider "ACQ_TPipeFactory" with that name.
  virtual QX_TUInt8 CreatePipes(QX_TUInt8 index, const QX_TString& creator, const ACQ_ProducerRequest& request,
                                const QX_TDict& params);
  virtual void ProcessAllData();

  // Deletes pipe index back to `rollupto` (null: the whole pipe, which gives its number back).
  void RollBackPipe(QX_TUInt8 index, ACQ_TDataTransfer* rollupto);
  ACQ_TDataTransfer* DeletePrevious(ACQ_TDataTransfer* transfer, ACQ_TDataTransfer* rollupto);

  static bool InitialiseClass();

 private:
  void SetUp(QX_TUInt8 maxprod);
  QX_TUInt8 AddPipe(ACQ_TDataTransfer* producer, QX_TInt32 tag);
  void CheckRoom() const;
  void CheckIndex(QX_TUInt8 index) const;

  std::unique_ptr<ACQ_TFactory> factory;
  QX_TUInt8 count = 0;
  QX_TUInt8 maxprod = 0;
  std::vector<ACQ_TDataTransfer*> pipes;  // last transfer of each pipe, owned through the chain
  std::vector<QX_TInt32> tags;
};

// (pipe factory, index, request, params) -> pipe number.
using ACQ_TPipeCreator = QX_TUInt8 (*)(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const ACQ_ProducerRequest& request,
                                       const QX_TDict& params);
void ACQ_RegisterPipeCreator(const QX_TString& name, ACQ_TPipeCreator creator);
