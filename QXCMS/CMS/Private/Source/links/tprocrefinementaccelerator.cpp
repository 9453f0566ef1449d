// Base of the refinement accelerators and their debug trace.
#include "tprocrefinementaccelerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {
// Holds the reference samples of a refinement, checks an accelerator's conversion against them and
// writes a trace of the mismatches. The constructor copies the samples, Verify runs Convert on
// them and hands failures to FixSample when a repair is asked for. The trace is one file shared by
// the whole process and counted by its users, so each accel_trace_open needs a matching
// accel_trace_close.
std::FILE *g_trace = nullptr;
int g_trace_count = 0;
} // namespace

// Only the opening that starts the count chooses the file name; nested openings ignore their
// number and just raise the count.
void accel_trace_open(int number)
{
    if (g_trace_count > 0) {
        ++g_trace_count;
        return;
    }
    // Without a trace folder the trace is not written (rather than into the file system's root).
    const char *dir = std::getenv("QX_TMP");
    if (dir && *dir) {
        const std::string path = std::string(dir) + "/initconvert_" + std::to_string(number) + ".txt";
        g_trace = std::fopen(path.c_str(), "w");
    }
    // The count starts even when no file could be opened, so that the matching close calls stay
    // balanced.
    g_trace_count = 1;
}

void accel_trace_close()
{
    if (g_trace_count <= 0)
        return;
    if (--g_trace_count == 0 && g_trace) {
        std::fclose(g_trace);
        g_trace = nullptr;
    }
}

void accel_trace_print(const char *text)
{
    if (g_trace_count >= 0 && g_trace && text)
        std::fputs(text, g_trace);
}

bool accel_trace_is_open() { return g_trace != nullptr; }

TProcRefinementAccelerator::TProcRefinementAccelerator(TLibrary *library, int32_t code0, int32_t code100, int32_t,
                                                       int32_t samples, int32_t inputs, int32_t outputs,
                                                       const uint8_t *const *in_samples, const uint8_t *const *expected)
    : TCMSObj(library), code0_(code0), code100_(code100)
{
    // Bad dimensions leave before samples_, inputs_ and outputs_ are set and without raising
    // failed_.
    if (samples <= 0 || inputs <= 0 || outputs <= 0 || inputs > 32 || outputs > 32 || !in_samples || !expected)
        return;
    try {
        in_.resize(size_t(samples) * size_t(inputs));
        expected_.resize(size_t(samples) * size_t(outputs));
    } catch (const std::bad_alloc &) {
        in_.clear();
        expected_.clear();
        failed_ = true;
        return;
    }
    // The input pointers address one sample each, not one plane, and the copies are packed row by
    // row. With 4 inputs, sample 2 starts at in_[8].
    for (int32_t i = 0; i < samples; ++i) {
        std::memcpy(&in_[size_t(i) * size_t(inputs)], in_samples[i], size_t(inputs));
        std::memcpy(&expected_[size_t(i) * size_t(outputs)], expected[i], size_t(outputs));
    }
    // The counts are set last, so they describe only buffers that have been filled.
    samples_ = samples;
    inputs_ = inputs;
    outputs_ = outputs;
}

int32_t TProcRefinementAccelerator::Prepare(int32_t count)
{
    prepared_ = count;
    return 0;
}

int32_t TProcRefinementAccelerator::Release()
{
    prepared_ = 0;
    return 0;
}

// Ignores its arguments and reports success; a real repair has to come from a derived class.
int32_t TProcRefinementAccelerator::FixSample(int32_t, const uint8_t *) { return 0; }

// Converts one sample at a time by letting each plane pointer address one byte of the sample's
// row. The result is 0 even when samples differ: mismatches show up only in the trace and in the
// FixSample calls.
int32_t TProcRefinementAccelerator::Verify(int32_t repair)
{
    const size_t ni = size_t(inputs_), no = size_t(outputs_);
    std::vector<uint8_t> out(no);
    std::vector<const uint8_t *> in_planes(ni);
    std::vector<uint8_t *> out_planes(no);
    for (int32_t i = 0; i < samples_; ++i) {
        const uint8_t *s = input_sample(i);
        for (int32_t k = 0; k < inputs_; ++k)
            in_planes[size_t(k)] = s + k;
        for (int32_t k = 0; k < outputs_; ++k)
            out_planes[size_t(k)] = &out[size_t(k)];
        Convert(in_planes.data(), 1, out_planes.data(), 1, 1);
        const uint8_t *e = expected_sample(i);
        if (std::memcmp(e, out.data(), size_t(outputs_)) == 0)
            continue;
        if (g_trace) {
            char line[64];
            std::snprintf(line, sizeof line, "Bad conversion for sample %d - ", int(i + 1));
            accel_trace_print(line);
            for (int32_t k = 0; k < outputs_; ++k) {
                // Expected value first, then the converted one, as in 120\118.
                std::snprintf(line, sizeof line, "%d\\%d - ", int(e[k]), int(out[size_t(k)]));
                accel_trace_print(line);
            }
            accel_trace_print("\n");
        }
        if (repair)
            FixSample(i, out.data());
    }
    return 0;
}

// Maps code0_ to 0 and code100_ to 100, whichever is larger: with 255 and 0, code 51 gives 80.
// Equal codes would divide by zero, so out is then left alone. It must hold samples times inputs
// values.
void TProcRefinementAccelerator::ToPercent(double *out) const
{
    if (!out || code100_ == code0_)
        return;
    for (size_t i = 0; i < in_.size(); ++i)
        out[i] = double(int(in_[i]) - code0_) * 100.0 / double(code100_ - code0_);
}

// Setter and getter in one: a nonzero flag latches the failure and returns false, while 0 reads
// the state.
bool TProcRefinementAccelerator::Failed(int32_t flag)
{
    if (flag) {
        failed_ = true;
        return false;
    }
    return failed_;
}
