// Progress of long operations: a process-wide centre receives nested phases
// (each a fraction of the enclosing one) and drives the application's
// progressor. A pending abort request becomes GAbortException at the next
// phase begin.
#pragma once

#include "foundation/GString.h"

#include <vector>

class GProgressor {
public:
    virtual ~GProgressor() = default;
    virtual void OnPosition() {}
    virtual void OnRange() {}
    virtual bool OnText() { return true; }

    void SetRange(int32_t range);
    // Only positions above the stored one are stored and shown.
    void SetPosition(int32_t position);
    void ForcePosition(int32_t position);
    void Reset() { position_ = -1; }
    void Complete();
    bool SetText(const GString& text);
    int32_t GetPosition() const { return position_; }
    int32_t GetRange() const { return range_; }
    const GString& GetText() const { return text_; }

private:
    int32_t position_ = -1;
    int32_t range_ = -1;
    GString text_;
};

class GProgressCenter {
public:
    virtual void BeginPhase(double weight) = 0;
    virtual void FinishPhase() = 0;
    // A step of the given weight: the cancellation check, then the step is pushed;
    // EndStep closes the innermost step and updates the progressor when one is attached.
    void BeginStep(double weight) { BeginPhase(weight); }
    void EndStep() { FinishPhase(); }
    virtual void SetProgressor(GProgressor* progressor);  // owned; deletes the previous one
    virtual void ResetProgressor();
    virtual void CheckAbort() = 0;
    virtual ~GProgressCenter() { delete progressor_; }
    GProgressor* GetProgressor() const { return progressor_; }

    // The process-wide centre (null outside the library's lifetime).
    static void SetInstance(GProgressCenter* centre);
    static GProgressCenter* GetInstance();

protected:
    GProgressor* progressor_ = nullptr;
};

class GDefaultProgressCenter : public GProgressCenter {
public:
    void BeginPhase(double weight) override;
    void FinishPhase() override;
    void CheckAbort() override;
    virtual double GetProgress() const;
    // Asks the running operation to stop at its next phase begin.
    void RequestAbort() { abortRequested_ = true; }
    int32_t GetDepth() const { return int32_t(phases_.size()); }

private:
    struct Phase {
        double weight;
        double done;
    };
    std::vector<Phase> phases_;
    bool abortRequested_ = false;
};

// A phase for a scope; nothing when no centre is installed.
class GProgressPhase {
public:
    explicit GProgressPhase(double weight);
    ~GProgressPhase();
    GProgressPhase(const GProgressPhase&) = delete;
    GProgressPhase& operator=(const GProgressPhase&) = delete;

private:
    GProgressCenter* centre_;
};
