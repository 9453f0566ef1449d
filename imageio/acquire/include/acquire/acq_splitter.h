// The data splitter: several consumers read one pass of an image. It stands at the end of a
// pipe; each slice has a thread of its own, a private chain of filters on top of the splitter
// and a function that pulls lines from that chain until the data end. The splitter reads each
// line from its previous transfer once into a shared buffer list and hands the same line to
// every slice; the next line is read when every slice has finished with the current one.
//
// The turn: between the moment a slice's GetNext returns and its next GetNext (or the end of
// its function) it is the only slice running, so slices need no locks of their own. Each slice
// waits on a semaphore of its own; the bookkeeping is under the splitter's lock.
#pragma once

#include <acquire/acq_filter.h>

#include <QXTypes/qx_tsemaphore.h>
#include <QXTypes/qx_tthread.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class ACQ_TDataSplitter;

// The entry of a slice's thread: runs the slice's function over its chain (`slice` is the
// ACQ_TSliceThread), then hands the turn on.
void ACQ_SliceThreadRun(void* slice);

// (head of the slice's chain, user data); its result is not used.
using ACQ_TSliceFunction = void (*)(ACQ_TDataTransfer* head, void* userdata);

class ACQ_TSliceThread {
 public:
  // Builds the chain from `params`: a QX_TList of QX_TDict (or one QX_TDict); every dictionary
  // with "AcqSplitter.FilterName" adds that filter on top, with the dictionary as parameters.
  ACQ_TSliceThread(QX_TUInt32 index, void* userdata, ACQ_TSliceFunction function, ACQ_TDataSplitter* splitter,
                   const QX_TAny* params);
  ACQ_TSliceThread(const ACQ_TSliceThread&) = delete;
  ACQ_TSliceThread& operator=(const ACQ_TSliceThread&) = delete;
  // Waits for the thread, then takes the chain down to the splitter.
  virtual ~ACQ_TSliceThread();

  QX_TUInt32 Index() const { return index; }
  ACQ_TDataTransfer* Head() const { return head; }

 private:
  friend class ACQ_TDataSplitter;
  friend void ACQ_SliceThreadRun(void* slice);
  static void Run(void* self);

  void* userdata;
  ACQ_TDataTransfer* head;
  ACQ_TSliceFunction function;
  QX_TUInt32 index;
  ACQ_TDataSplitter* splitter;
  std::unique_ptr<QX_TThread> thread;
  // The splitter's view of the slice (under the splitter's lock).
  QX_TSemaphore turn{0, 1};
  bool started = false;
  bool holdsturn = false;
  bool asked = false;     // has asked for a line in this run
  bool finished = false;  // its function has returned
  bool removed = false;   // taken out of the run: its next request gets the end of the data
};

class ACQ_TDataSplitter : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQ_TDataSplitter)

 public:
  ACQ_TDataSplitter() : ACQ_TDataSplitter(nullptr) {}
  explicit ACQ_TDataSplitter(ACQ_TDataTransfer* previous);
  ~ACQ_TDataSplitter() override;

  // Called from a slice's thread by the first filter of its chain: the next line, shared.
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  // Raises ACQ_ESplitterRestartNotImplemented during a run; otherwise false.
  bool Restart() override;

  virtual QX_TUInt32 AddSlice(void* userdata, ACQ_TSliceFunction function, const QX_TAny* params);
  virtual void RemoveSlice(QX_TUInt32 index) { RemoveSlice(index, false); }
  // Runs every slice until its function returns; true when no slice failed.
  virtual bool Run();
  virtual void RemoveSlice(QX_TUInt32 index, bool failed);
  // Returns the splitter to its state before a run (counts, end of data, input error, failed
  // flag) and gives every slice a fresh thread, so that it can run again;
  // ACQ_ESplitterRestartNotImplemented during a run.
  virtual void Reset();

  QX_TUInt32 ActiveSlices() const { return static_cast<QX_TUInt32>(slices.size()); }
  // Lines read from the previous transfer in the last run (tests).
  QX_TUInt32 LinesRead() const { return linesread; }

 protected:
  friend class ACQ_TSliceThread;
  // The steps of the line protocol, each under the lock. Every slice waits on a semaphore of
  // its own; the splitter hands the one turn to the next slice that has a line to take.
  // ReadInput reads the next line once every running slice is done with the current one.
  virtual void ReadInput();
  // A slice's first request of the run: one that joined after the first line was read takes
  // the line at hand; the others are done with "no line yet" and wait for the first.
  virtual void FirstRequest(ACQ_TSliceThread* slice);
  // The slice waits, outside the lock, until the turn comes to it.
  virtual void WaitForTurn(ACQ_TSliceThread* slice);
  // The slice is done with its line and waits for the next.
  virtual void NextRequest(ACQ_TSliceThread* slice);
  // The slice's function has returned or the slice was removed: counted off once.
  virtual void SliceFinished(ACQ_TSliceThread* slice);

 private:
  ACQ_TSliceThread* Find(QX_TUInt32 index) const;
  // Gives up the turn when the slice holds it.
  void ReleaseTurn(ACQ_TSliceThread* slice);
  void Dispatch();

  std::mutex lock;
  bool running = false;
  bool failed = false;
  std::vector<std::unique_ptr<ACQ_TSliceThread>> slices;
  std::vector<std::unique_ptr<ACQ_TSliceThread>> retired;  // removed during a run, destroyed after it
  QX_TUInt32 nextindex = 0;
  QX_TUInt32 waiting = 0;        // slices not yet finished with the current line
  QX_TUInt32 runningslices = 0;  // slices whose function has not returned
  QX_TUInt32 linesread = 0;
  std::deque<ACQ_TSliceThread*> parked;    // finished with the current line, waiting for the next
  std::deque<ACQ_TSliceThread*> eligible;  // have a line to take, waiting for the turn
  ACQ_TSliceThread* turnholder = nullptr;
  QX_TSemaphore gate{1, 1};
  std::unique_ptr<ACQ_ESplitterInputError> inputerror;
  QX_TInt32 result = 1;
  ACQ_TBufferList* shared = nullptr;  // owned
  QX_TUInt8* plane0 = nullptr;
};

// Writes a slice's failure to the log: each exception nested in its data (innermost first),
// then the exception itself after "ERROR: Premature end of data splitting.".
void ACQ_LogSliceFailure(const QX_EException& exception);
