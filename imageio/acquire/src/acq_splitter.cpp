// The data splitter and its slice threads.
#include <acquire/acq_splitter.h>

#include <iobase/iob_utils.h>

#include <reuse/lwq_messages.h>

#include <string>

QX_IMPLEMENT_CLASS(ACQ_TDataSplitter, ACQ_TFilter, nullptr)

namespace {
constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
thread_local ACQ_TSliceThread* t_slice = nullptr;
}  // namespace

void ACQ_LogSliceFailure(const QX_EException& e) {
  std::vector<const QX_EException*> chain{&e};
  for (const QX_EException* at = &e; chain.size() < 16;) {
    const QX_TAny& data = at->GetData();
    if (data.GetKind() != QX_TAny::kOwnedObject) break;
    const QX_IPackable* held = data.GetPackable();
    const auto* nested = held ? dynamic_cast<const QX_EException*>(held) : nullptr;
    if (!nested) break;
    chain.push_back(nested);
    at = nested;
  }
  for (std::size_t i = chain.size(); i-- > 0;) {
    const std::string line = std::string(i == 0 ? "ERROR: Premature end of data splitting." : "") + " " +
                             IOB_ExceptionToText(*chain[i], true, 0).ToUTF8() + "\n";
    LWQ_Log(line.c_str());
  }
}

// ---- ACQ_TSliceThread -----------------------------------------------------------------------

ACQ_TSliceThread::ACQ_TSliceThread(QX_TUInt32 index_, void* userdata_, ACQ_TSliceFunction function_,
                                   ACQ_TDataSplitter* splitter_, const QX_TAny* params)
    : userdata(userdata_), head(splitter_), function(function_), index(index_), splitter(splitter_) {
  thread = std::make_unique<QX_TThread>(&ACQ_SliceThreadRun, this);
  if (const QX_TAny* task = QX_TThread::GetCurrent().GetValue(QX_TString("CURRENT_TW_TTASK")))
    thread->SetValue(QX_TString("CURRENT_TW_TTASK"), *task);
  std::vector<const QX_TDict*> dictionaries;
  if (params && params->GetKind() != QX_TAny::kNull) {
    if (const auto* one = static_cast<const QX_TDict*>(params->DynamicCast("QX_TDict"))) {
      dictionaries.push_back(one);
    } else if (const auto* list = static_cast<const QX_TList*>(params->DynamicCast("QX_TList"))) {
      for (QX_TUInt32 i = 0; i < list->GetCount(); ++i) {
        const auto* d = static_cast<const QX_TDict*>((*list)[i].DynamicCast("QX_TDict"));
        if (!d) break;
        dictionaries.push_back(d);
      }
    }
  }
  try {
    for (const QX_TDict* d : dictionaries) {
      const QX_TAny* name = d->Find("AcqSplitter.FilterName");
      if (!name) continue;
      ACQ_TDataTransfer* made = ACQ_CreateFilter(QX_TString(name->GetUTF8Text()), head, *d);
      // A creator answers null when memory for the filter cannot be had.
      if (!made) IOG_RAISE(ACQ_ESplitterInputError(QX_TString("The filter %s could not be created"), *name));
      head = made;
    }
  } catch (...) {
    while (head != splitter) {
      auto* f = static_cast<ACQ_TFilter*>(head);
      head = f->Previous();
      delete f;
    }
    throw;
  }
}

ACQ_TSliceThread::~ACQ_TSliceThread() {
  thread.reset();  // waits for a thread still running
  while (head && head != splitter) {
    auto* f = dynamic_cast<ACQ_TFilter*>(head);
    if (!f) break;
    head = f->Previous();
    delete f;
  }
}

void ACQ_SliceThreadRun(void* slice) { ACQ_TSliceThread::Run(slice); }

void ACQ_TSliceThread::Run(void* self) {
  auto* slice = static_cast<ACQ_TSliceThread*>(self);
  t_slice = slice;
  bool ok = true;
  try {
    slice->function(slice->head, slice->userdata);
  } catch (const QX_EException& e) {
    ok = false;
    try {
      ACQ_LogSliceFailure(e);
    } catch (...) {  // the log line is lost, never the slice's end
    }
  } catch (...) {
    LWQ_Log("ERROR: Premature end of data splitting caused by a run-time error\n");
    ok = false;
  }
  // A failing slice leaves the splitter; it is destroyed after the run, from the caller's
  // thread (a thread cannot wait for itself). Either way the slice is counted off once and
  // passes the turn on only now, when it touches nothing of the run any more.
  if (!ok) slice->splitter->RemoveSlice(slice->index, true);
  {
    std::unique_lock<std::mutex> hold(slice->splitter->lock);
    // A slice that another one removed before it failed still fails the run.
    if (!ok) slice->splitter->failed = true;
    slice->splitter->SliceFinished(slice);
  }
  t_slice = nullptr;
}

// ---- ACQ_TDataSplitter ----------------------------------------------------------------------

ACQ_TDataSplitter::ACQ_TDataSplitter(ACQ_TDataTransfer* previous_) : ACQ_TFilter(previous_) {
  shared = previous_->NewBufferList(0);
  plane0 = shared->Planes() ? (*shared)[0] : nullptr;
}

ACQ_TDataSplitter::~ACQ_TDataSplitter() {
  slices.clear();
  retired.clear();
  delete shared;
}

ACQ_TSliceThread* ACQ_TDataSplitter::Find(QX_TUInt32 index) const {
  for (const auto& s : slices)
    if (s->index == index) return s.get();
  return nullptr;
}

QX_TUInt32 ACQ_TDataSplitter::AddSlice(void* userdata, ACQ_TSliceFunction function, const QX_TAny* params) {
  auto slice = std::make_unique<ACQ_TSliceThread>(nextindex, userdata, function, this, params);
  ACQ_TSliceThread* s = slice.get();
  std::unique_lock<std::mutex> hold(lock);
  slices.push_back(std::move(slice));
  if (running) {
    // It joins with the line at hand.
    ++runningslices;
    ++waiting;
    s->asked = false;
    s->started = true;
    s->thread->Start();
  }
  return nextindex++;
}

void ACQ_TDataSplitter::RemoveSlice(QX_TUInt32 index, bool failed_) {
  std::unique_lock<std::mutex> hold(lock);
  // An index that no slice has changes nothing, the failed flag included.
  for (std::size_t i = 0; i < slices.size(); ++i) {
    if (slices[i]->index != index) continue;
    failed = failed || failed_;
    ACQ_TSliceThread* s = slices[i].get();
    retired.push_back(std::move(slices[i]));
    slices.erase(slices.begin() + static_cast<std::ptrdiff_t>(i));
    if (running && s->started && !s->finished && !s->removed) {
      s->removed = true;
      auto drop = [s](std::deque<ACQ_TSliceThread*>& q) {
        for (auto it = q.begin(); it != q.end(); ++it)
          if (*it == s) {
            q.erase(it);
            return true;
          }
        return false;
      };
      const bool wasParked = drop(parked);
      const bool wasEligible = drop(eligible);
      if (wasParked || wasEligible) {
        // A slice waiting for a line is counted off now and let go with the end of the data
        // when the turn comes to it, so that it never runs beside the slice holding the turn.
        if (wasParked) ++waiting;  // SliceFinished counts it off again
        eligible.push_front(s);
        SliceFinished(s);
      }
      // A running slice (the one holding the turn, or one before its first request) gets the
      // end of the data at its next request and is counted off when its function returns.
    }
    return;
  }
}

bool ACQ_TDataSplitter::Run() {
  LWQ_Trace(kMask, 4, "ACQ_TDataSplitter::Run(this=%p)\n", static_cast<void*>(this));
  {
    // A run from inside a run (a slice's thread) would wait for itself.
    std::unique_lock<std::mutex> hold(lock);
    if (running) IOG_RAISE(ACQ_ESplitterRestartNotImplemented());
  }
  gate.Wait();
  std::vector<ACQ_TSliceThread*> starting;
  {
    std::unique_lock<std::mutex> hold(lock);
    if (slices.empty()) {
      gate.Post();
      return !failed;
    }
    runningslices = waiting = static_cast<QX_TUInt32>(slices.size());
    running = true;
    linesread = 0;
    for (auto& s : slices) {
      s->started = true;
      s->asked = s->finished = s->holdsturn = s->removed = false;
      starting.push_back(s.get());
    }
  }
  for (ACQ_TSliceThread* s : starting) s->thread->Start();
  gate.Wait();  // posted by the last slice to finish
  gate.Post();
  // Every thread has left its function; wait for them so none touches the splitter after.
  std::vector<std::unique_ptr<ACQ_TSliceThread>> done;
  {
    std::unique_lock<std::mutex> hold(lock);
    running = false;
    done.swap(retired);
  }
  for (auto& s : slices) s->thread->Wait();
  done.clear();
  return !failed;
}

void ACQ_TDataSplitter::Reset() {
  LWQ_Trace(kMask, 4, "ACQ_TDataSplitter::Reset(this=%p)\n", static_cast<void*>(this));
  std::unique_lock<std::mutex> hold(lock);
  if (running) IOG_RAISE(ACQ_ESplitterRestartNotImplemented());
  failed = false;
  linesread = 0;
  waiting = runningslices = 0;
  result = 1;
  inputerror.reset();
  parked.clear();
  eligible.clear();
  turnholder = nullptr;
  for (auto& s : slices) {
    if (!s->started) continue;
    // A thread object starts once: the slice gets a new one with the same task value.
    s->thread->Wait();
    auto fresh = std::make_unique<QX_TThread>(&ACQ_SliceThreadRun, s.get());
    if (const QX_TAny* task = s->thread->GetValue(QX_TString("CURRENT_TW_TTASK")))
      fresh->SetValue(QX_TString("CURRENT_TW_TTASK"), *task);
    s->thread = std::move(fresh);
    s->started = s->asked = s->finished = s->holdsturn = s->removed = false;
  }
}

bool ACQ_TDataSplitter::Restart() {
  std::unique_lock<std::mutex> hold(lock);
  if (running) IOG_RAISE(ACQ_ESplitterRestartNotImplemented());
  return false;
}

void ACQ_TDataSplitter::ReadInput() {
  waiting = runningslices;
  try {
    result = Previous()->GetNext(shared);
  } catch (const QX_EException& e) {
    inputerror = std::make_unique<ACQ_ESplitterInputError>(QX_TString("Process stopped by an input error"),
                                                           QX_TAny(static_cast<const QX_IPackable&>(e)));
    result = 0;
  } catch (...) {
    inputerror = std::make_unique<ACQ_ESplitterInputError>(QX_TString("Process stopped by a run-time error"));
    result = 0;
  }
  ++linesread;
  // Every slice that finished with the last line may now take this one.
  for (ACQ_TSliceThread* s : parked) eligible.push_back(s);
  parked.clear();
}

void ACQ_TDataSplitter::Dispatch() {
  if (turnholder || eligible.empty()) return;
  ACQ_TSliceThread* next = eligible.front();
  eligible.pop_front();
  next->holdsturn = true;
  turnholder = next;
  next->turn.Post();
}

void ACQ_TDataSplitter::ReleaseTurn(ACQ_TSliceThread* slice) {
  if (!slice->holdsturn) return;
  slice->holdsturn = false;
  turnholder = nullptr;
}

void ACQ_TDataSplitter::SliceFinished(ACQ_TSliceThread* slice) {
  if (!slice->finished) {
    // Counted off once: a slice removed while it waited was counted off then.
    slice->finished = true;
    // A slice that has a line it never asked past is done with it now.
    --runningslices;
    if (waiting > 0) --waiting;
    if (runningslices == 0) {
      // Slices removed while they waited still leave, one at a time.
      ReleaseTurn(slice);
      Dispatch();
      gate.Post();
      return;
    }
    if (waiting == 0) ReadInput();
  }
  ReleaseTurn(slice);
  Dispatch();
}

void ACQ_TDataSplitter::FirstRequest(ACQ_TSliceThread* slice) {
  slice->asked = true;
  if (linesread > 0) {
    // Joined during the run: it takes the line at hand (counted in waiting when added).
    ReleaseTurn(slice);
    eligible.push_back(slice);
    Dispatch();
    return;
  }
  NextRequest(slice);
}

void ACQ_TDataSplitter::NextRequest(ACQ_TSliceThread* slice) {
  ReleaseTurn(slice);
  parked.push_back(slice);
  --waiting;
  if (waiting == 0) ReadInput();
  Dispatch();
}

void ACQ_TDataSplitter::WaitForTurn(ACQ_TSliceThread* slice) { slice->turn.Wait(); }

QX_TInt32 ACQ_TDataSplitter::GetNext(ACQ_TBufferList*& bufferlist) {
  ACQ_TSliceThread* slice = t_slice;
  if (!slice || slice->splitter != this) IOG_RAISE(ACQ_ESplitterBadBufferList());
  if (!bufferlist)
    bufferlist = new ACQ_TBufferList(*shared, false);
  else if (bufferlist->Planes() == 0 || (*bufferlist)[0] != plane0)
    IOG_RAISE(ACQ_ESplitterBadBufferList());
  {
    std::unique_lock<std::mutex> hold(lock);
    // A slice taken out of the run has no further lines.
    if (slice->removed) return 0;
    if (!slice->asked)
      FirstRequest(slice);
    else
      NextRequest(slice);
  }
  WaitForTurn(slice);
  if (slice->removed) return 0;  // taken out of the run while it waited
  if (inputerror) IOG_RAISE(ACQ_ESplitterInputError(*inputerror));
  return result;
}
