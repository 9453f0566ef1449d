// Base of the refinement accelerators: a set of 8-bit input samples with their expected 8-bit
// outputs, checked against the accelerator's own conversion, and a process-wide debug trace.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <vector>

class TProcRefinementAccelerator : public TCMSObj {
public:
    // inputs / expected: per sample a byte array of `inputs` / `outputs` bytes (copied).
    TProcRefinementAccelerator(TLibrary *library, int32_t code0, int32_t code100, int32_t unused, int32_t samples,
                               int32_t inputs, int32_t outputs, const uint8_t *const *in_samples,
                               const uint8_t *const *expected);
    ~TProcRefinementAccelerator() override = default;

    // Planes indexed by channel; steps in bytes. Provided by each accelerator kind.
    virtual int32_t Convert(const uint8_t *const *in, int32_t in_step, uint8_t *const *out, int32_t out_step,
                            int32_t count) = 0;
    // Stores the number of samples to prepare for; 0.
    virtual int32_t Prepare(int32_t count);
    // Forgets the prepared count; 0.
    virtual int32_t Release();
    // Called by Verify for a sample whose conversion differs; 0 in the base.
    virtual int32_t FixSample(int32_t index, const uint8_t *converted);

    // Converts every sample and compares with its expected outputs: each differing sample is
    // written to the trace and, with repair set, handed to FixSample. 0.
    int32_t Verify(int32_t repair);
    // (code - code of 0 %) * 100 / (code of 100 % - code of 0 %) of every input byte, sample by
    // sample (samples x inputs values).
    void ToPercent(double *out) const;
    // With a non-zero flag sets the failure flag (false); with 0 answers whether it is set.
    bool Failed(int32_t flag);

    int32_t samples() const { return samples_; }
    int32_t inputs() const { return inputs_; }
    int32_t outputs() const { return outputs_; }
    int32_t prepared() const { return prepared_; }
    const uint8_t *input_sample(int32_t i) const { return &in_[size_t(i) * size_t(inputs_)]; }
    const uint8_t *expected_sample(int32_t i) const { return &expected_[size_t(i) * size_t(outputs_)]; }

protected:
    bool failed_ = false;
    int32_t samples_ = 0;
    int32_t inputs_ = 0;
    int32_t outputs_ = 0;
    int32_t code0_ = 0;
    int32_t code100_ = 0;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> expected_;
    int32_t prepared_ = 0;
};

// Debug trace of the accelerators: "initconvert_<number>.txt" in the folder named by the
// environment variable QX_TMP. Opening counts: the file opens on the first open and closes
// when the last open is closed. Without QX_TMP no trace is written.
void accel_trace_open(int number);
void accel_trace_close();
void accel_trace_print(const char *text);
// Whether the trace file is open (for tests).
bool accel_trace_is_open();
// The same trace under the names the accelerators call it by.
inline void OpenAcceleratorTrace(int number) { accel_trace_open(number); }
inline void PrintAcceleratorTrace(const char *text) { accel_trace_print(text); }
inline void CloseAcceleratorTrace() { accel_trace_close(); }
