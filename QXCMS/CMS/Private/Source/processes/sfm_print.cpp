// Printer model: the record, the four colour models and their chart, model files made by
// sampling a process, stored models opened from files and data blocks, the gradation table,
// prediction (device values to XYZ) and inversion (XYZ to device values).
#include "sfm_print.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "clg.h"
#include "file_double.h"
#include "md_tetra.h"
#include "qxcms_neugeb.h"
#include "platform/os/os.h"
#include "reuse/fdb.h"
#include "reuse/reuse_error.h"
#include "sep2sep_clust.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

namespace {

const char *const kSource = "QXCMS/CMS/Private/Source/sfm_print";
// Process-wide state shared by every model and thread of the program. The hooks are a fallback:
// table_name asks them only when the process factory yields no name, and the completion mark goes
// to them only when the library has no factory. Both pointers may be null and are tested before
// use.
sfm_process_hooks g_hooks{nullptr, nullptr};

// Returns -1 so that a function with an int result can report and leave in one statement;
// functions that return a pointer call it and then return null themselves.
int fail(int line, const char *message)
{
    reuse_error(message, kSource, line);
    return -1;
}
// A null argument prints as an empty string, and snprintf cuts a longer message at the buffer size
// instead of overrunning it.
int failf(int line, const char *format, const char *arg)
{
    char text[1536]; // room for a full path and the message around it
    std::snprintf(text, sizeof text, format, arg ? arg : "");
    reuse_error(text, kSource, line);
    return -1;
}

// Piecewise-linear interpolator over points sorted by x; values beyond the ends are clamped.
struct Pwl {
    // Parallel arrays: y[i] belongs to x[i], and x is ascending at all times because add is the
    // way points enter. eval searches x by bisection, so a point appended out of order would break
    // it.
    std::vector<double> x, y;
    // The index k is taken before the insertion into x, because that insertion can reallocate the
    // vector and invalidate the iterator. Points with an equal x go behind those already there, so
    // duplicates keep their order of arrival.
    void add(double px, double py)
    {
        auto it = std::upper_bound(x.begin(), x.end(), px);
        size_t k = static_cast<size_t>(it - x.begin());
        x.insert(it, px);
        y.insert(y.begin() + static_cast<long>(k), py);
    }
    bool empty() const { return x.empty(); }
    // An empty curve is the identity. Between the ends the search yields the first knot greater
    // than v, so x[k-1] <= v < x[k]. With knots (0, 0) and (1, 10), v = 0.25 gives k = 1 and 0 +
    // 10 * 0.25 = 2.5.
    double eval(double v) const
    {
        if (x.empty())
            return v;
        if (v <= x.front())
            return y.front();
        if (v >= x.back())
            return y.back();
        size_t k = static_cast<size_t>(std::upper_bound(x.begin(), x.end(), v) - x.begin());
        double x0 = x[k - 1], x1 = x[k];
        if (x1 <= x0)
            return y[k];
        return y[k - 1] + (y[k] - y[k - 1]) * (v - x0) / (x1 - x0);
    }
    // Swaps the coordinates of each point and lets add sort them again, so a falling curve needs
    // no special case: (0, 95), (0.5, 60), (1, 20) becomes the knots 20, 60, 95 with the values 1,
    // 0.5, 0. Where the curve is flat, several points share one knot, and eval at exactly that
    // interior knot starts from the last of them, the one with the largest original x.
    Pwl inverse() const
    {
        Pwl r;
        for (size_t i = 0; i < x.size(); ++i)
            r.add(y[i], x[i]);
        return r;
    }
};

// The forward curve takes a caller's device value to the value the model works with, and the
// inverse takes results back. Both are always built together from the same points. The maximum and
// minimum give the scale between stored points and normalised ones.
struct GradTable {
    Pwl forward, inverse;
    double maximum = 1.0, minimum = 0.0;
};

// These deleters let unique_ptr release objects of the C-style libraries with their own free
// functions, so the early returns in the code below need no cleanup of their own.
struct NeugebDeleter {
    void operator()(NEUGEB *m) const { neugeb_free(m); }
};
struct TetraDeleter {
    void operator()(md_tetrad_t *t) const { md_tetrad_free(t); }
};
struct ClgDeleter {
    void operator()(clg *c) const { clg_free(c); }
};
struct ClustersDeleter {
    void operator()(s2s_cl *s) const { s2s_cl_free(s); }
};

} // namespace

// The cluster descriptor carries a raw pointer back to this object, so a model must stay at one
// address while its clusters exist. The code therefore allocates it on the heap and hands over
// only the owning pointer, never the object.
struct sfm_print {
    sfm_header header{};
    std::unique_ptr<clg, ClgDeleter> lookup;
    std::unique_ptr<md_tetrad_t, TetraDeleter> grid;
    // Opened by the first record read and kept open across the following ones. Whoever starts a
    // series of reads ends it with close_file, which also resets this pointer.
    FDB_FILE *file = nullptr;
    char path[256] = {};
    // 0 is a Neugebauer model of the inks alone, 1 the same with one extra channel, 2 a measured
    // grid of the inks combined with a Neugebauer model that includes the extra channel, and 3 the
    // grid alone. When a stored model is opened, the value is derived from flags in its header.
    int colour_model = 0;
    // Set by prepare once a direction has been built, and not cleared afterwards. Code that calls
    // predict relies on forward_ready, since predict itself does not check that its tables exist.
    int forward_ready = 0, inverse_ready = 0, white_read = 0;
    // The device range of the caller. Inside the model a channel runs from 0 to 1, where 1.0 is no
    // ink and 0.0 is the solid.
    double device_max = 1.0, device_min = 0.0;
    int clusters_ready = 0; // the inversion by minimisation (below) has its start table
    std::unique_ptr<NEUGEB, NeugebDeleter> neugeb;
    Pwl extra_curve, extra_inverse;
    double white[3] = {0, 0, 0};
    // Kept after gradation but still in the caller's device range; cluster_inversion normalises it
    // to 0..1 when it is used.
    double black_amount = 1.0;
    int inversion_method = 0;
    int cluster_mode = 1;
    // -1 means not chosen yet: sfm_print_fixed_channel then searches for the darkest solid and
    // stores the result here.
    int fixed_channel = -1;
    int no_level_search = 0;
    double fixed_channel_min = 0.0;
    std::unique_ptr<GradTable> grad;
    double extra_white[3] = {0, 0, 0};
    sfm_print_info_t info{};
    int skip_gradation = 0;
    // The model file's bytes, when they are held in memory. A block that is not empty takes
    // precedence over the file in read_rec and read_reference, so the file is then not needed for
    // records.
    std::vector<unsigned char> block;
    int first_preparation_done = 0;
    // Separation clusters of the cluster inversion and the gamut test, built on first need.
    std::unique_ptr<s2s_cl, ClustersDeleter> clusters;
};

namespace {

// The header counts only the inks of the grid or the chromatic set; models 1 and 2 have one more
// channel behind them. A four-channel process in model 2 thus has ink_count 3 and channel index 3
// for the extra one.
int channels_of(const sfm_print *m)
{
    return (m->colour_model == 1 || m->colour_model == 2) ? m->header.ink_count + 1 : m->header.ink_count;
}

// A model file is left readable and writable for its owner (a file made read-only elsewhere
// becomes writable again); the other permission bits stay as the user's file creation mask
// made them, so that no model file becomes writable for every user of the machine.
void make_writable(const char *path)
{
    struct stat st {};
    if (path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(path, (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
}

// Clears the pointer after closing, so a second call does nothing. That is why both success and
// failure paths may call it without knowing whether a file is open.
void close_file(sfm_print *m)
{
    if (m->file) {
        sfm_close(m->file);
        m->file = nullptr;
        if (m->path[0])
            make_writable(m->path);
    }
}

// There is no overflow test here: callers keep the arguments small. The largest grid that
// header_usable admits is 50 steps of 4 inks, 6,250,000 records, which also fits an int.
long long ipow(long long b, int e)
{
    long long r = 1;
    for (int i = 0; i < e; ++i)
        r *= b;
    return r;
}

// Validates the header values the chart layout is computed from, so that no record number or
// offset derived from them can overflow: at most 4 inks, 2..50 grid steps, 2..21 wedge steps.
bool header_usable(const sfm_header &h, int colour_model)
{
    if (h.ink_count < 1 || h.ink_count > SFM_MAX_INKS)
        return false;
    if (colour_model == 1 || colour_model == 2)
        if (h.ink_count + 1 > SFM_MAX_INKS)
            return false;
    if (h.wedge_steps > SFM_PRINT_MAX_WEDGE_STEPS)
        return false;
    // Wedge positions are computed as s / (wedge_steps - 1), so a single step would divide by
    // zero. Model 3 has no wedges and is exempt.
    if (colour_model != 3 && h.wedge_steps < 2)
        return false;
    // The grid inks must share one step count because grid_steps_of decodes the record number with
    // steps[0] as the base for each digit.
    if (colour_model >= 2)
        for (int i = 0; i < h.ink_count; ++i)
            if (h.steps[i] < 1 || h.steps[i] > SFM_PRINT_MAX_GRID_STEPS || h.steps[i] != h.steps[0])
                return false;
    if (colour_model >= 2 && h.steps[0] < 2)
        return false;
    // Each entry is used as an index into an array of four in grid_steps_of, so a value from a
    // file has to be bounded before any grid record is decoded.
    for (int i = 0; i < h.ink_count; ++i)
        if (h.ink_order[i] < 0 || h.ink_order[i] >= SFM_MAX_INKS)
            return false;
    // Written as a negated comparison so that a NaN in either limit is refused too. The difference
    // of the two limits is a divisor in build_grid.
    if (!(h.range_max > h.range_min) || !std::isfinite(h.range_max) || !std::isfinite(h.range_min))
        return false;
    return true;
}

// The index counts chart records from 0, not bytes. A failed file read closes the file before
// reporting, so the caller can simply return; a failed block read has nothing to close.
int read_rec(sfm_print *m, int index, double *xyz)
{
    if (!m->block.empty()) {
        if (sfm_read_from_block(m->block.data(), m->block.size(), &m->header, index, xyz))
            return fail(__LINE__, "Error reading measurement from buffer");
        return 0;
    }
    int r = sfm_read_record(&m->file, m->path, &m->header, index, xyz);
    if (r != 0) {
        close_file(m);
        return failf(__LINE__, "Error reading data file %s", m->path);
    }
    return 0;
}

// The header that comes with the white is read into a local copy and dropped, so that calling this
// again from prepare leaves the model's own header as it is.
int read_reference(sfm_print *m)
{
    if (!m->block.empty()) {
        sfm_header h{};
        if (sfm_read_reference_from_block(m->block.data(), m->block.size(), &h, m->white))
            return fail(__LINE__, "Error reading measurement from buffer");
    } else {
        sfm_header h{};
        int r = sfm_read_reference(&m->file, m->path, &h, m->white);
        if (r != 0) {
            close_file(m);
            return failf(__LINE__, "Error reading data file %s", m->path);
        }
    }
    m->white_read = 1;
    return 0;
}

// Record number of the first primary (the data offset in records).
int data_record(sfm_print *m, int *first)
{
    if (m->header.data_offset == 0)
        return fail(__LINE__, "Contact Tarno, programming error, data offset in measurement file incorrect");
    // Offsets are multiples of the 16-byte record, and offset 1552 = 97 * 16 is record 0. For
    // model 2 with 3 inks of 9 steps the offset is (729 + 97) * 16 = 13216, which gives 13216 / 16
    // - 97 = 729, the first record after the grid.
    if (m->header.data_offset % 16 != 0 || m->header.data_offset < sfm_record_position(0))
        return fail(__LINE__, "Programming error, data offset in measurement file inccorect");
    *first = m->header.data_offset / 16 - 97;
    return 0;
}

// Reads the two parts of the chart that follow each other from the data offset: 2^c primaries,
// then one wedge per channel. The record order is the one that sfm_print_create_from_source writes
// and sfm_print_chart_values describes, so the three must change together. With 4 channels and 21
// steps, step 5 of channel 2 is record first + 16 + 2 * 21 + 5 = first + 63.
int build_neugebauer(sfm_print *m)
{
    int first;
    if (data_record(m, &first))
        return -1;
    int c = (m->colour_model == 0 || m->colour_model == 3) ? m->header.ink_count : m->header.ink_count + 1;
    int ws = m->header.wedge_steps;
    int np = 1 << c;
    std::vector<double> prim(3 * np), tones(ws), wedges(3 * ws * c);
    // Tones run from 1.0, no ink, down to 0.0, the solid, in the order of the wedge records: with
    // 21 steps, step 1 is 0.95. The division needs at least two steps.
    for (int s = 0; s < ws; ++s)
        tones[s] = 1.0 - double(s) / (ws - 1);
    for (int k = 0; k < np; ++k)
        if (read_rec(m, first + k, &prim[3 * k]))
            return -1;
    for (int j = 0; j < c; ++j)
        for (int s = 0; s < ws; ++s)
            if (read_rec(m, first + np + j * ws + s, &wedges[3 * (j * ws + s)]))
                return -1;
    m->neugeb.reset(neugeb_new(c, prim.data(), ws, tones.data(), wedges.data()));
    if (!m->neugeb)
        return fail(__LINE__, "Insufficient resources ");
    return 0;
}

// Turns the extra channel's wedge into a curve of lightness over device value, and keeps its
// inverse. The lightness is relative to the wedge's own first patch, not to the model's white.
int build_extra_curve(sfm_print *m)
{
    if (m->header.extra_wedge_offset % 16 != 0 || m->header.extra_wedge_offset < sfm_record_position(0))
        return fail(__LINE__, "Programming error, data offset in measurement file inccorect");
    int first = m->header.extra_wedge_offset / 16 - 97;
    int ws = m->header.wedge_steps;
    m->extra_curve = Pwl();
    for (int s = 0; s < ws; ++s) {
        double xyz[3], lab[3];
        if (read_rec(m, first + s, xyz))
            return -1;
        // Step 0 is the patch without ink and must be stored before the conversion below, which
        // already uses it as the white for this same patch.
        if (s == 0)
            std::memcpy(m->extra_white, xyz, sizeof xyz);
        sfm_xyz_to_lab(m->extra_white, xyz, lab);
        m->extra_curve.add(1.0 - double(s) / (ws - 1), lab[0]);
    }
    m->extra_inverse = m->extra_curve.inverse();
    return 0;
}

// Step of each grid ink in grid record i; ink_order[j] is the ink of digit j.
void grid_steps_of(const sfm_header &h, long long i, int *steps_out)
{
    // The record number is read as a number in base s, lowest digit first. With 9 steps and the
    // inks in natural order, record 100 gives the digits 1, 2, 1, because 1 + 2 * 9 + 1 * 81 =
    // 100.
    int s = h.steps[0];
    for (int j = 0; j < h.ink_count; ++j) {
        steps_out[h.ink_order[j]] = static_cast<int>(i % s);
        i /= s;
    }
}

int grid_records(const sfm_print *m) { return static_cast<int>(ipow(m->header.steps[0], m->header.ink_count)); }

// One walk over the grid records serves both directions. Forward, each record becomes a Lab node
// of the tetrahedral table; backward, it becomes a sample of the Lab lookup. The model's white
// must have been read first, because both store Lab relative to it.
int build_grid(sfm_print *m, bool forward)
{
    const sfm_header &h = m->header;
    int n = h.ink_count, s = h.steps[0];
    int count = grid_records(m);
    int from = 0, dims = n;
    // The lookup goes from three Lab values to three inks, so with four inks only the part of the
    // grid at the last step of the highest digit is used. For 9 steps that is records 5832 to
    // 6560. With the default ink limits the last step is 0 percent, that is, no fourth ink, which
    // matches grid_inversion setting that channel to 1.0.
    if (!forward && n == 4) {
        from = static_cast<int>(ipow(s, 3) * (s - 1));
        dims = 3;
    }
    if (forward && !m->grid) {
        m->grid.reset(md_tetrad_new(n, 3, s, 0.0, 1.0));
        if (!m->grid)
            return fail(__LINE__, "Insufficient resources ");
    }
    if (!forward && !m->lookup)
        return fail(__LINE__, "Insufficient resources ");
    for (int i = from; i < count; ++i) {
        double pct[4] = {0, 0, 0, 0}, xyz[3], lab[3];
        int st[4] = {0, 0, 0, 0};
        sfm_print_grid_values(m, i, pct);
        grid_steps_of(h, i, st);
        if (read_rec(m, i, xyz))
            return -1;
        sfm_xyz_to_lab(m->white, xyz, lab);
        if (forward) {
            // Node index along each input: the device value of the step on the table's 0..1 axis.
            int32_t idx[4];
            // The node is found from the ink percentage and not from the record's step, so a chart
            // may run from solid to paper or the other way round. For 75 percent on a 0..100 range
            // with 9 steps, t is 0.25 and the index 2. Rounding absorbs the small errors of the
            // division, and the clamp keeps the index within the table.
            for (int j = 0; j < n; ++j) {
                double t = 1.0 - (pct[j] - h.range_min) / (h.range_max - h.range_min);
                idx[j] = static_cast<int32_t>(std::lround(std::clamp(t, 0.0, 1.0) * (s - 1)));
            }
            double *node = md_tetrad_cell(m->grid.get(), idx, nullptr);
            if (!node)
                return fail(__LINE__, "Insufficient resources ");
            std::memcpy(node, lab, sizeof lab);
        } else {
            double dev[4] = {1, 1, 1, 1};
            for (int j = 0; j < dims; ++j)
                dev[j] = 1.0 - (pct[j] - h.range_min) / (h.range_max - h.range_min);
            clg_add_sample(m->lookup.get(), dev, lab);
        }
    }
    return 0;
}

// Builds what one direction needs, at most once: the ready flag is set only after everything
// succeeded, so a failed attempt is repeated by the next call. Models 0 and 1 share one set of
// data for both directions, while the grid models fill a separate structure for each.
int prepare(sfm_print *m, bool forward)
{
    if (forward ? m->forward_ready : m->inverse_ready)
        return 0;
    int r = 0;
    switch (m->colour_model) {
    case 0:
    case 1:
        r = read_reference(m);
        if (!r && !m->neugeb)
            r = build_neugebauer(m);
        if (!r && m->colour_model == 1 && m->extra_curve.empty())
            r = build_extra_curve(m);
        break;
    case 2:
    case 3:
        r = read_reference(m);
        if (!r)
            r = build_grid(m, forward);
        // The Neugebauer part of model 2 does not depend on the direction, so whichever direction
        // is prepared first builds it and the other one skips it.
        if (!r && m->colour_model == 2 && !m->first_preparation_done) {
            if (!m->neugeb)
                r = build_neugebauer(m);
            if (!r && m->extra_curve.empty())
                r = build_extra_curve(m);
        }
        break;
    default:
        r = -1;
    }
    // Closed before the result is tested, so that no file stays open between calls whether the
    // preparation worked or not.
    close_file(m);
    if (r)
        return -1;
    m->first_preparation_done = 1;
    (forward ? m->forward_ready : m->inverse_ready) = 1;
    return 0;
}

// Applied to device values on their way into the model. Without a table, or while gradation is
// being skipped, the value passes unchanged; grad_inverse follows the same conditions, so that the
// two directions stay consistent.
double grad_forward(const sfm_print *m, double v)
{
    if (!m->grad || m->skip_gradation || m->grad->forward.empty())
        return v;
    return m->grad->forward.eval(v);
}
double grad_inverse(const sfm_print *m, double v)
{
    if (!m->grad || m->skip_gradation || m->grad->inverse.empty())
        return v;
    return m->grad->inverse.eval(v);
}

// Forward prediction without gradation and without the white shortcut.
int predict(sfm_print *m, const double *t, double *xyz)
{
    // Expects values already normalised to 0..1 with 1.0 for no ink, and a completed forward
    // preparation. For the grid models the array must have four entries, because the addresses of
    // four are taken whatever the ink count.
    switch (m->colour_model) {
    case 0:
        return neugeb_eval(m->neugeb.get(), t, xyz) ? -1 : 0;
    case 1:
        // The four-channel Neugebauer model of the chart's primaries and wedges (black among
        // them). The stored black wedge and its curve serve the inversion's black handling.
        return neugeb_eval(m->neugeb.get(), t, xyz) ? -1 : 0;
    case 2:
    case 3: {
        double lab[3], g[3];
        // The table evaluates whole columns of points; here each column has one value, so the
        // inputs and outputs are passed as pointers to single elements.
        const double *in[4] = {&t[0], &t[1], &t[2], &t[3]};
        double *out[3] = {&lab[0], &lab[1], &lab[2]};
        md_tetrad_eval(m->grid.get(), in, 1, out, 1, 1); // always succeeds (returns 1)
        sfm_lab_to_xyz(m->white, lab, g);
        if (m->colour_model == 3) {
            std::memcpy(xyz, g, sizeof g);
            return 0;
        }
        double e[4], n[3];
        double probe[4] = {t[0], t[1], t[2], t[3]};
        if (neugeb_effective(m->neugeb.get(), probe, e))
            return -1;
        // e[3] is the black's effective value (1.0 no black): the grid of the chromatic inks
        // without black blends into their Neugebauer prediction under solid black.
        double e3 = e[3];
        // The fourth value 0.0 asks the Neugebauer model for these inks under solid black, the
        // dark end of the blend that follows.
        double cmy0[4] = {t[0], t[1], t[2], 0.0};
        if (neugeb_eval(m->neugeb.get(), cmy0, n))
            return -1;
        // With e3 = 1 the result is the grid's colour alone and with e3 = 0 the prediction under
        // solid black alone; e3 = 0.25 takes a quarter of the grid and three quarters of the black
        // prediction. The mixing is done in XYZ, which is why the grid's Lab was converted first.
        for (int k = 0; k < 3; ++k)
            xyz[k] = (1 - e3) * n[k] + e3 * g[k];
        return 0;
    }
    default:
        return -1;
    }
}

int predict_lab(sfm_print *m, const double *t, double *lab)
{
    double xyz[3];
    if (predict(m, t, xyz))
        return -1;
    sfm_xyz_to_lab(m->white, xyz, lab);
    return 0;
}

double de76(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Least-squares refinement of device values towards a Lab target by damped Gauss-Newton
// steps on the forward prediction, the free channels kept inside 0..1. The constraint set by
// the inversion method (hue plane, lightness) is honoured by the starting point only; inside
// the gamut every method reaches the same colour. Returns the remaining colour difference.
double refine(sfm_print *m, const double *target, double *t, const bool *free_ch, int c)
{
    double cur[3];
    // A prediction that fails at the start returns a value far beyond the gamut tolerance and
    // leaves t untouched.
    if (predict_lab(m, t, cur))
        return 1e9;
    double err = de76(cur, target);
    double lambda = 1e-3;
    // Ends after 30 rounds, or sooner when the target is practically met. Throughout, err is the
    // difference that belongs to the values in t, because t changes only together with err.
    for (int iter = 0; iter < 30 && err > 1e-4; ++iter) {
        double J[3][4] = {};
        int idx[4], nf = 0;
        for (int j = 0; j < c; ++j)
            if (free_ch[j])
                idx[nf++] = j;
        if (!nf)
            break;
        for (int f = 0; f < nf; ++f) {
            int j = idx[f];
            // The probe steps away from the nearer end, so it stays inside 0..1: from 1.0 it goes
            // to 0.9999, from 0.0 to 0.0001. Dividing by the signed step keeps the slope's sign
            // right.
            double h = t[j] > 0.5 ? -1e-4 : 1e-4;
            double save = t[j], l2[3];
            t[j] += h;
            int r = predict_lab(m, t, l2);
            // Restored before the result is examined, so the early return below hands back
            // unchanged device values.
            t[j] = save;
            if (r)
                return err;
            for (int k = 0; k < 3; ++k)
                J[k][f] = (l2[k] - cur[k]) / h;
        }
        // Normal equations (J^T J + lambda diag) d = J^T r for up to 4 unknowns.
        double A[4][5] = {};
        double res[3] = {target[0] - cur[0], target[1] - cur[1], target[2] - cur[2]};
        for (int a = 0; a < nf; ++a) {
            for (int b = 0; b < nf; ++b)
                for (int k = 0; k < 3; ++k)
                    A[a][b] += J[k][a] * J[k][b];
            // Scales each diagonal element by 1 + lambda and adds a small constant part. The
            // constant keeps the system solvable when a channel has no influence on the colour:
            // even at the smallest lambda, 1e-7, it adds 1e-13, which is above the 1e-14 pivot
            // limit used below.
            A[a][a] += lambda * (A[a][a] + 1e-6);
            for (int k = 0; k < 3; ++k)
                A[a][4] += J[k][a] * res[k];
        }
        bool singular = false;
        // Gauss-Jordan elimination, with the right-hand side in column 4 and the largest remaining
        // element of the column as pivot. Rows above and below are cleared, so only the diagonal
        // is left and each unknown is A[f][4] / A[f][f] without back substitution.
        for (int p = 0; p < nf && !singular; ++p) {
            int piv = p;
            for (int r = p + 1; r < nf; ++r)
                if (std::fabs(A[r][p]) > std::fabs(A[piv][p]))
                    piv = r;
            if (std::fabs(A[piv][p]) < 1e-14)
                singular = true;
            else {
                if (piv != p)
                    for (int q = 0; q < 5; ++q)
                        std::swap(A[p][q], A[piv][q]);
                for (int r = 0; r < nf; ++r) {
                    if (r == p)
                        continue;
                    double f = A[r][p] / A[p][p];
                    for (int q = p; q < 5; ++q)
                        A[r][q] -= f * A[p][q];
                }
            }
        }
        if (singular)
            break;
        double trial[4];
        std::memcpy(trial, t, sizeof(double) * c);
        // The step is clipped before its error is measured, so a step that is only good outside
        // the printable range is judged by what the clipped values really give.
        for (int f = 0; f < nf; ++f)
            trial[idx[f]] = std::clamp(t[idx[f]] + A[f][4] / A[f][f], 0.0, 1.0);
        double tl[3];
        if (predict_lab(m, trial, tl))
            break;
        double e2 = de76(tl, target);
        // An improving trial is accepted and the damping lowered, which makes the next step
        // bolder. A worse trial is dropped and the damping raised tenfold, which shortens the next
        // step from the same point; when the damping passes 1e4, no useful step is left and the
        // loop ends.
        if (e2 < err) {
            std::memcpy(t, trial, sizeof(double) * c);
            std::memcpy(cur, tl, sizeof tl);
            err = e2;
            lambda = std::max(lambda * 0.3, 1e-7);
        } else {
            lambda *= 10;
            if (lambda > 1e4)
                break;
        }
    }
    return err;
}

// Gamut tolerance of the inversion: a colour that the model reaches within this difference
// counts as printable.
constexpr double kGamutTolerance = 0.5;
// Lookup results within this difference of the gamut are checked against the forward model.
constexpr double kBoundaryBand = 3.0;

// The test is made for each XYZ component and not on a colour difference. It lets the inversions
// answer paper white with no ink at all, without a search.
bool near_white(const sfm_print *m, const double *xyz)
{
    for (int k = 0; k < 3; ++k)
        if (std::fabs(m->white[k] - xyz[k]) >= 1e-5)
            return false;
    return true;
}

// The forward prediction as the clusters' conversion of destination values.
int32_t clusters_predict(void *user, const double *values, double *xyz)
{
    return predict(static_cast<sfm_print *>(user), values, xyz) ? -1 : 0;
}

// Source values are XYZ already, so they are copied as they are. The user pointer is ignored, and
// build_clusters sets none for this side.
int32_t clusters_identity(void *, const double *values, double *xyz)
{
    std::memcpy(xyz, values, 3 * sizeof(double));
    return 0;
}

// Builds the separation clusters once: XYZ in, the model's channels out, the fixed channel
// used with more than three channels, as many grid points per channel as the first ink has
// chart steps.
int build_clusters(sfm_print *m)
{
    // The clusters are built from the forward prediction, so prepare(m, true) must have succeeded
    // before. They are kept for the model's lifetime; settings that may change later are passed by
    // apply_cluster_settings before each use.
    if (m->clusters)
        return 0;
    const int c = channels_of(m);
    s2s_sep_desc src, dst;
    src.n = 3;
    std::strcpy(src.names[0], "X");
    std::strcpy(src.names[1], "Y");
    std::strcpy(src.names[2], "Z");
    src.convert = clusters_identity;
    dst.n = c;
    // The channels under the model's ink names (a stored name may fill its field unterminated).
    for (int i = 0; i < c; ++i) {
        const char *ink = m->header.ink_names[i];
        std::snprintf(dst.names[i], sizeof dst.names[i], "%.*s", int(strnlen(ink, sizeof m->header.ink_names[i])), ink);
    }
    dst.fixed = c > 3 ? sfm_print_fixed_channel(m) : -1;
    if (c > 3 && dst.fixed < 0)
        return -1;
    dst.convert = clusters_predict;
    dst.user = m;
    const int steps = m->header.steps[0];
    // A chart with more steps than the clusters allow is limited to their maximum, and one with
    // fewer than their minimum gets 9. The lower test matters for models 0 and 1, whose stored
    // step counts header_usable does not examine.
    const int g = steps >= S2S_MIN_GRID ? std::min(steps, static_cast<int>(S2S_MAX_GRID)) : 9;
    m->clusters.reset(s2s_cl_new(&src, &dst, g, g));
    if (!m->clusters)
        return -1;
    // Source and destination are both XYZ against the same paper, so they get the same white and
    // differences are measured on one scale.
    s2s_set_source_white(m->clusters.get(), m->white);
    s2s_set_destination_white(m->clusters.get(), m->white);
    return 0;
}

// The clusters' search of an inversion method: 0 keep the hue plane, 1 nearest colour, 2 keep
// the lightness; methods 3 and 4 search as 2 and 1 do first.
int search_mode(int method) { return method == 3 ? 2 : method == 4 ? 1 : std::clamp(method, 0, 2); }

// The model's current settings, which may change between calls without new preparation; the
// search is that of the inversion method being run.
void apply_cluster_settings(sfm_print *m, int method)
{
    s2s_cl *s = m->clusters.get();
    // Sent again each time because sfm_print_set_fixed_channel may have changed the channel after
    // the clusters were built.
    if (channels_of(m) > 3)
        s2s_set_fixed_channel(s, sfm_print_fixed_channel(m));
    s2s_set_no_level_search(s, m->no_level_search ? 1 : 0);
    s2s_set_fixed_minimum(s, std::clamp(m->fixed_channel_min, 0.0, 1.0));
    s2s_set_search_mode(s, search_mode(method));
    s2s_set_cluster_mode(s, m->cluster_mode ? 1 : 0);
}

// Sets diff to 0 for a colour that counts as reproduced, and otherwise to the negative colour
// difference that remains. The return value only tells whether the inversion ran: a colour out of
// gamut still returns 0 with the best values found.
int cluster_inversion(sfm_print *m, const double *xyz, double *dev, double *diff, int method)
{
    int c = channels_of(m);
    double range = m->device_max - m->device_min;
    if (near_white(m, xyz)) {
        for (int j = 0; j < c; ++j)
            dev[j] = 1.0;
        *diff = 0;
        return 0;
    }
    // sfm_print_xyz_to_dev has prepared only the inverse direction at this point, but the search
    // and the refinement run on the forward prediction.
    if (!m->forward_ready && prepare(m, true))
        return -1;
    if (build_clusters(m))
        return -1;
    apply_cluster_settings(m, method);
    double fixed_value = 1.0;
    if (c > 3) {
        // The caller's fourth value only chose this inversion; the black comes from the model's
        // black amount.
        fixed_value = std::clamp((m->black_amount - m->device_min) / range, 0.0, 1.0);
    }
    double r[4];
    double e = s2s_convert(m->clusters.get(), xyz, fixed_value, r);
    // A negative result is a failure of the conversion and not a difference.
    if (e < 0)
        return -1;
    const int fixed = c > 3 ? sfm_print_fixed_channel(m) : -1;
    // The tolerance is one level plus a margin for rounding. A wanted black of 0.3 lies at 76.5
    // levels; the neighbouring levels 76 and 77 are each about 0.002 away, within 1 / 255 =
    // 0.0039. A result further off means that the search left the wanted black, and it is then
    // kept as found.
    if (fixed >= 0 && std::fabs(r[fixed] - fixed_value) <= 1.0 / 255 + 1e-12) {
        // The clusters work in levels of 1/255: when they land next to the wanted black, the
        // black is set to it exactly and the other channels are polished on the forward model.
        double target[3], lab[3], p[4];
        sfm_xyz_to_lab(m->white, xyz, target);
        std::memcpy(p, r, sizeof p);
        p[fixed] = fixed_value;
        // The fixed channel is excluded from the refinement, which would otherwise trade the
        // wanted black for a smaller difference.
        bool free_ch[4] = {true, true, true, true};
        free_ch[fixed] = false;
        const double polished = refine(m, target, p, free_ch, c);
        const double reached = predict_lab(m, r, lab) == 0 ? de76(lab, target) : 1e300;
        // The polished values replace the clusters' own when they come at least as close, or when
        // they are within tolerance anyway. Otherwise holding the exact black would cost colour
        // accuracy, and the one-level deviation is accepted instead.
        if (polished <= std::max(reached, kGamutTolerance)) {
            std::memcpy(r, p, sizeof p);
            e = polished;
        }
    }
    // A colour reached within the gamut tolerance counts as reproduced (a minimisation always
    // reports its small remaining difference).
    *diff = e <= kGamutTolerance ? 0.0 : -e;
    for (int j = 0; j < c; ++j)
        dev[j] = r[j] * range + m->device_min;
    return 0;
}

// Chooses between two ways: the lookup of chart samples, which covers separations without the
// fourth channel, and the cluster search for the rest. In diff, 0 means inside the gamut and a
// negative value the distance outside, as in cluster_inversion.
int grid_inversion(sfm_print *m, const double *xyz, double *dev, double *diff, int method)
{
    int c = channels_of(m);
    auto white_test = [&]() {
        if (!near_white(m, xyz))
            return false;
        for (int j = 0; j < c; ++j)
            dev[j] = 1.0;
        *diff = 0;
        return true;
    };
    // dev[3] is an input here as well as a result: with four channels, any value other than
    // exactly 1.0 asks for a separation with black and leads to the clusters. The caller must
    // therefore set it before the call.
    auto black_test = [&]() { return c > 3 && dev[3] != 1.0; };
    if (m->colour_model == 2) {
        if (white_test())
            return 0;
        if (black_test())
            return cluster_inversion(m, xyz, dev, diff, method);
    } else {
        if (black_test())
            return cluster_inversion(m, xyz, dev, diff, method);
        if (white_test())
            return 0;
    }
    double lab[3], t[4] = {1, 1, 1, 1}, d = 0;
    sfm_xyz_to_lab(m->white, xyz, lab);
    double probe[3] = {lab[0], lab[1], lab[2]};
    int r;
    if (method == 0) {
        // The plane holds the points where -b * a' + a * b' = 0, with a and b from the target. It
        // contains the neutral axis and the target itself: for a = 20, b = 10 the target gives -10
        // * 20 + 20 * 10 = 0. Moving within it changes lightness and chroma but not the hue line.
        const double plane[4] = {0, -lab[2], lab[1], 0};
        r = clg_lookup_in_plane(m->lookup.get(), probe, plane, t, &d);
    } else if (method == 2) {
        // The plane L' - L = 0: all candidates have the target's lightness.
        const double plane[4] = {1, 0, 0, -lab[0]};
        r = clg_lookup_in_plane(m->lookup.get(), probe, plane, t, &d);
    } else {
        r = clg_lookup(m->lookup.get(), probe, t, &d);
    }
    if (r)
        return -1;
    // The lookup holds samples of three inks only, so the fourth channel is set to no ink here.
    if (c == 4)
        t[3] = 1.0;
    // The lookup blends neighbouring chart samples. Inside the gamut and near its surface the
    // result is polished on the forward model, so that a colour and its separation agree
    // closely; a colour that the polished separation reaches counts as inside. Colours clearly
    // outside keep the lookup's mapping (hue plane, lightness or closest, as asked).
    if (d > -kBoundaryBand && (m->forward_ready || !prepare(m, true))) {
        // The fourth channel stays at no ink during the refinement. If the forward direction
        // cannot be prepared, this whole step is skipped and the lookup's result stands.
        bool free_ch[4] = {true, true, true, c < 4};
        double p[4];
        for (int j = 0; j < 4; ++j)
            p[j] = std::clamp(t[j], 0.0, 1.0);
        double e = refine(m, lab, p, free_ch, c);
        // Three outcomes follow. With d = -2 and e = 0.4 the colour is reached, so the refined
        // values are taken and d becomes 0. With d = 0 and e = 0.8 the lookup was too optimistic,
        // so the refined values are taken with d = -0.8. With d = -2 and e = 0.8 the lookup's
        // values and its -2 stay.
        if (e <= kGamutTolerance) {
            std::memcpy(t, p, sizeof p);
            d = 0;
        } else if (d == 0) {
            std::memcpy(t, p, sizeof p);
            d = -e;
        }
    }
    double range = m->device_max - m->device_min;
    for (int j = 0; j < c; ++j)
        dev[j] = t[j] * range + m->device_min;
    *diff = d;
    return 0;
}

int invert_once(sfm_print *m, const double *xyz, double *dev, double *diff, int method)
{
    if (m->colour_model == 0 || m->colour_model == 1)
        return cluster_inversion(m, xyz, dev, diff, method);
    return grid_inversion(m, xyz, dev, diff, method);
}

// Removes leading blanks only; trailing ones remain part of the name. Null gives an empty string.
// The cast to unsigned char is needed because tolower is undefined for negative character values.
std::string lower_trimmed(const char *name)
{
    std::string s = name ? name : "";
    size_t k = s.find_first_not_of(' ');
    s = k == std::string::npos ? std::string() : s.substr(k);
    for (char &ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// A process's table name ("grad_tab", "lin_tab"): from the colour database's process factory,
// else from the installed hooks; false when the process has none.
bool table_name(TLibrary *library, const char *process, const char *key, char *out, size_t size)
{
    // Emptied first, so that a hook which reports success without writing a name counts as having
    // none.
    out[0] = 0;
    TProcFac *fac = library ? library->GetProcFac() : nullptr;
    if (fac && process) {
        const char *t = std::strcmp(key, "grad_tab") == 0 ? fac->GetGradTable(process) : fac->GetLinTable(process);
        if (t && *t) {
            std::snprintf(out, size, "%s", t);
            return true;
        }
    }
    if (g_hooks.get_value && g_hooks.get_value(process, key, out, size) == 0 && out[0])
        return true;
    return false;
}

void copy_text(char *out, size_t width, const char *text) { std::snprintf(out, width, "%s", text ? text : ""); }

// Stored as a 32-bit IEEE real with the highest byte first, independent of the machine's byte
// order. The value is narrowed to single precision, so a table read back may differ from its
// source in the last digits.
void put_real_be(unsigned char *p, double v)
{
    const float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(u >> (24 - 8 * i));
}

// The bytes are widened to unsigned 32 bits before shifting, because a shift of a promoted int by
// 24 could reach the sign bit.
double get_real_be(const unsigned char *p)
{
    const uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// A whole file of at most 256 MiB.
bool read_whole_file(const char *path, std::vector<unsigned char> *out)
{
    const long long size = sfm_file_size(path);
    if (size <= 0 || size > (256LL << 20))
        return false;
    std::ifstream in(path, std::ios::binary);
    out->resize(static_cast<size_t>(size));
    return static_cast<bool>(in.read(reinterpret_cast<char *>(out->data()), static_cast<std::streamsize>(size)));
}

// The points of a patch table (folder "cmn", extension "res"): rows of two values, at most
// 4096 of them; false when the table is missing, unreadable or empty.
bool read_table_points(TLibrary *library, const char *name, std::vector<double> *x, std::vector<double> *y)
{
    char path[1024];
    if (!library || library->SearchFile(path, sizeof path, "cmn", name, "res", true, nullptr, false) != 0)
        return false;
    PATCH_FILE *pf = patch_file_open(path, 2, 0);
    if (!pf)
        return false;
    int state = 0;
    double row[2];
    // Reading ends quietly at the first row with a value that is not finite; the rows before it
    // are kept and count as the table.
    while (x->size() < 4096 && patch_file_next_row(pf, &state, row)) {
        if (!std::isfinite(row[0]) || !std::isfinite(row[1]))
            break;
        x->push_back(row[0]);
        y->push_back(row[1]);
    }
    patch_file_close(pf);
    return !x->empty();
}

} // namespace

void sfm_print_set_process_hooks(const sfm_process_hooks *hooks)
{
    // The structure is copied, so the caller's need not outlive the call; null switches the hooks
    // off.
    g_hooks = hooks ? *hooks : sfm_process_hooks{nullptr, nullptr};
}

// Fills the header fields that fix the chart's layout, so it belongs before any record is written.
// The argument a is the total channel count, including the extra channel of models 1 and 2: four
// channels in model 2 give n = 3.
int sfm_print_set_colour_model(sfm_print *m, int model, int a, int s, const double *mins, const double *maxs)
{
    sfm_header &h = m->header;
    if (model < 0 || model > 3)
        return fail(__LINE__, "Invalid colour model ");
    int n = (model == 1 || model == 2) ? a - 1 : a;
    int steps = model >= 2 ? s : 21;
    if (n < 1 || n > SFM_MAX_INKS || (model == 1 || model == 2 ? n + 1 : n) > SFM_MAX_INKS || steps < 1 ||
        steps > SFM_PRINT_MAX_GRID_STEPS || (model >= 2 && steps < 2))
        return fail(__LINE__, "Invalid colour model ");
    m->colour_model = model;
    h.ink_count = n;
    h.no_grid = model <= 1 ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        h.steps[i] = i < n ? steps : 0;
        h.ink_order[i] = i;
        if (model <= 1) {
            h.ink_min[i] = 0;
            h.ink_max[i] = 100;
        } else {
            // The default limits run from 100 down to 0, so step 0 is the solid and the last step
            // is no ink; with 9 steps, step 2 is 75 percent. Limits supplied by the caller are
            // read for four inks whatever the ink count, so both arrays need four entries.
            h.ink_min[i] = mins ? mins[i] : 100;
            h.ink_max[i] = maxs ? maxs[i] : 0;
        }
    }
    h.range_min = 0;
    h.range_max = 100;
    long long g = ipow(steps, n);
    h.data_offset = model == 2 ? static_cast<int>((g + 97) * 16) : 1552;
    h.header_size = 1536;
    h.fixed_word = 4;
    h.version = 3;
    h.wedge_steps = 21;
    // The extra channel's wedge is the last one, behind the grid, the primaries and the wedges of
    // the n inks. For model 2 with 3 inks of 9 steps that is (63 + 729 + 16 + 97) * 16 = 14480,
    // which build_extra_curve turns back into record 808 = 729 + 16 + 63.
    if (model == 1)
        h.extra_wedge_offset = static_cast<int>((21LL * n + (1LL << (n + 1)) + 97) * 16);
    else if (model == 2)
        h.extra_wedge_offset = static_cast<int>((21LL * n + g + (1LL << (n + 1)) + 97) * 16);
    else
        h.extra_wedge_offset = 0;
    h.no_extra_channel = (model == 0 || model == 3) ? 1 : 0;
    return 0;
}

// Sets up a model in memory only: the path is determined, but no file is written and no record
// exists yet. The caller owns the result and releases it with sfm_print_destroy.
sfm_print *sfm_print_create(TLibrary *library, const char *name, int ink_count, const char *const *ink_names,
                            const char *const *ink_books, const char *illuminant, int colour_model,
                            const double *ink_min, const double *ink_max, int steps)
{
    auto m = std::unique_ptr<sfm_print>(new (std::nothrow) sfm_print());
    if (!m) {
        fail(__LINE__, "Insufficient resources ");
        return nullptr;
    }
    std::string nm = lower_trimmed(name);
    copy_text(m->header.name, sizeof m->header.name, nm.c_str());
    if (library && library->GetPath(m->path, sizeof m->path, "cmn", nm.c_str(), "meas", "w", true, nullptr) != 0)
        return nullptr;
    static const char *const defaults[4] = {"C", "M", "Y", "K"};
    // All four name fields are filled, those beyond the given inks with the defaults, so that
    // later code can read a name for the extra channel as well.
    for (int i = 0; i < 4; ++i) {
        copy_text(m->header.ink_names[i], 31, ink_names && i < ink_count && ink_names[i] ? ink_names[i] : defaults[i]);
        copy_text(m->header.ink_books[i], 31, ink_books && i < ink_count && ink_books[i] ? ink_books[i] : "process");
    }
    if (sfm_print_set_colour_model(m.get(), colour_model, ink_count, steps, ink_min, ink_max))
        return nullptr;
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&now, &tmv);
    std::strftime(m->header.date, sizeof m->header.date, "%A %d-%b-%y at %H-%M-%S", &tmv);
    // D50 is the implied case and leaves the field empty; any other name is stored as given.
    if (illuminant && std::strcmp(illuminant, "CIE Illuminant D50") != 0)
        copy_text(m->header.illuminant, sizeof m->header.illuminant, illuminant);
    m->black_amount = 1.0;
    m->cluster_mode = 1;
    m->lookup.reset(clg_new(3, 0, 100, 0.5, -500, 500, 0.5, -200, 200, 0.5));
    if (!m->lookup) {
        fail(__LINE__, "Insufficient resources ");
        return nullptr;
    }
    // A process without a gradation table passes here; one that names a table which cannot be read
    // does not get a model.
    if (sfm_print_load_grad_table(library, m.get(), nm.c_str()))
        return nullptr;
    return m.release();
}

// The description of the chart, record by record: the grid, then the primaries, then the wedges,
// in ink percentages where 100 is the solid. A record past the end gives -1, as does a negative
// one. If grid_steps is given, it must hold four entries and stays at zero for records that are
// not part of the grid.
int sfm_print_chart_values(int record, const sfm_print *m, double *pct, int *grid_steps)
{
    const sfm_header &h = m->header;
    int c = channels_of(m);
    if (record < 0 || c < 1 || c > SFM_MAX_INKS)
        return -1;
    for (int j = 0; j < c; ++j)
        pct[j] = h.range_min;
    if (grid_steps)
        for (int j = 0; j < SFM_MAX_INKS; ++j)
            grid_steps[j] = 0;
    long long r = record;
    // Grid records first (models 2 and 3).
    if (m->colour_model >= 2) {
        long long g = ipow(h.steps[0], h.ink_count);
        if (r < g) {
            int st[4] = {0, 0, 0, 0};
            grid_steps_of(h, r, st);
            for (int j = 0; j < h.ink_count; ++j) {
                int s = h.steps[j];
                // Limits of 100 and 0 with 9 steps put step 2 at 100 - 100 * 2 / 8 = 75 percent.
                // Only the grid inks are set; the extra channel of model 2 keeps the range minimum
                // from above.
                pct[j] = s < 2 ? h.ink_min[j] : h.ink_min[j] + (h.ink_max[j] - h.ink_min[j]) * st[j] / (s - 1);
                if (grid_steps)
                    grid_steps[j] = st[j];
            }
            return 0;
        }
        r -= g;
        if (m->colour_model == 3)
            return -1;
        // The black wedge of old files follows their grid.
        if (h.version < 3) {
            int ws = h.wedge_steps;
            if (r < ws) {
                if (c > 3)
                    pct[3] = double(r) * 100.0 / (ws - 1);
                return 0;
            }
            r -= ws;
        }
    }
    long long np = 1LL << c;
    if (r < np) {
        // Bit j of the number stands for channel j as a solid, so number 0 is bare paper and
        // number 5 has channels 0 and 2.
        for (int j = 0; j < c; ++j)
            pct[j] = (r >> j) & 1 ? 100.0 : 0.0;
        return 0;
    }
    r -= np;
    int ws = h.wedge_steps;
    if (ws < 2 || r >= static_cast<long long>(c) * ws)
        return -1;
    // With 21 steps, the 47th record counted from 0 within the wedges is channel 47 / 21 = 2 at
    // step 47 % 21 = 5, which is 25 percent.
    int j = static_cast<int>(r / ws), s = static_cast<int>(r % ws);
    for (int q = 0; q < c; ++q)
        pct[q] = 0.0;
    pct[j] = s * 100.0 / (ws - 1);
    return 0;
}

// Narrower than the general function: records of primaries and wedges are refused, so a caller
// that loops over the grid cannot run on into them.
int sfm_print_grid_values(const sfm_print *m, int record, double *pct)
{
    if (m->colour_model < 2 || record < 0 || record >= ipow(m->header.steps[0], m->header.ink_count))
        return -1;
    return sfm_print_chart_values(record, m, pct, nullptr);
}

sfm_print *sfm_print_create_from_process(TLibrary *library, const char *name, int ink_count,
                                         const char *const *ink_names, const char *const *ink_books,
                                         const char *illuminant, int colour_model, const double *ink_min,
                                         const double *ink_max, int steps, void *source, sfm_converter converter)
{
    return sfm_print_create_from_source(library, name, ink_count, ink_names, ink_books, illuminant, colour_model,
                                        ink_min, ink_max, steps, source, converter, 0, false);
}

// Samples the converter at each patch of the chart and writes the model file, then adds the
// process's tables and marks the process complete. The order matters: the tables are added to a
// file that must already be in place under its final name, and the process is marked only when
// both exist.
sfm_print *sfm_print_create_from_source(TLibrary *library, const char *name, int ink_count,
                                        const char *const *ink_names, const char *const *ink_books,
                                        const char *illuminant, int colour_model, const double *ink_min,
                                        const double *ink_max, int steps, void *source, sfm_converter converter,
                                        uint64_t source_id, bool replace)
{
    if (!library || !converter) {
        fail(__LINE__, "Insufficient resources ");
        return nullptr;
    }
    std::string nm = lower_trimmed(name);
    char found[1024];
    // Without replace, an existing model is reported and left alone. This is tested before
    // anything is created, so a refused call changes nothing.
    if (!replace && library->SearchFile(found, sizeof found, "cmn", nm.c_str(), "meas", true, nullptr, false) == 0) {
        failf(__LINE__, "Process model file %s exists already", found);
        return nullptr;
    }
    sfm_print *m = sfm_print_create(library, nm.c_str(), ink_count, ink_names, ink_books, illuminant, colour_model,
                                    ink_min, ink_max, steps);
    if (!m)
        return nullptr;
    m->header.source_id = source_id;
    if (library->EnsureFolder("cmn") != 0) {
        sfm_print_destroy(m);
        return nullptr;
    }
    // The records go to a temporary file beside the target, renamed over it only when complete,
    // so that a failure never leaves a half-written model file under the process's name.
    std::string target = m->path;
    std::string temp = target + ".part";
    int c = channels_of(m);
    int ok = 0;
    FDB_FILE *f = nullptr;
    do {
        double dev[4] = {1, 1, 1, 1}, xyz[3];
        // Bare paper comes first and becomes the model's white. The chart's own numbering starts
        // at 0 after it, so the first patch is written under number 0 as well.
        if (converter(source, dev, xyz) || sfm_write_record(&f, temp.c_str(), &m->header, 0, xyz))
            break;
        std::memcpy(m->white, xyz, sizeof xyz);
        int rec = 0;
        bool bad = false;
        if (colour_model >= 2) {
            int g = grid_records(m);
            for (int i = 0; i < g && !bad; ++i, ++rec) {
                double pct[4];
                sfm_print_grid_values(m, i, pct);
                // Ink percentages become converter values with 1.0 for no ink: 75 percent is 0.25.
                // Entries beyond the model's channels stay at 1.0.
                for (int j = 0; j < 4; ++j)
                    dev[j] = j < c ? 1.0 - pct[j] / 100.0 : 1.0;
                bad = converter(source, dev, xyz) || sfm_write_record(&f, temp.c_str(), &m->header, rec, xyz);
            }
        }
        if (colour_model <= 2 && !bad) {
            int np = 1 << c;
            for (int k = 0; k < np && !bad; ++k, ++rec) {
                // The same bit order as in sfm_print_chart_values: for k = 5, channels 0 and 2 are
                // solid. build_neugebauer depends on this order when it reads the primaries back.
                for (int j = 0; j < c; ++j)
                    dev[j] = (k >> j) & 1 ? 0.0 : 1.0;
                bad = converter(source, dev, xyz) || sfm_write_record(&f, temp.c_str(), &m->header, rec, xyz);
            }
            int ws = m->header.wedge_steps;
            for (int j = 0; j < c && !bad; ++j)
                for (int s = 0; s < ws && !bad; ++s, ++rec) {
                    for (int q = 0; q < c; ++q)
                        dev[q] = 1.0;
                    dev[j] = 1.0 - double(s) / (ws - 1);
                    bad = converter(source, dev, xyz) || sfm_write_record(&f, temp.c_str(), &m->header, rec, xyz);
                }
        }
        if (bad || !f)
            break;
        // The close is checked because buffered data may fail to reach the disk only now. The
        // pointer is cleared in either case, so the cleanup after the loop does not close the file
        // a second time.
        if (fdb_close(f) != 0) {
            f = nullptr;
            failf(__LINE__, "Cannot write in file : %s", temp.c_str());
            break;
        }
        f = nullptr;
        if (std::rename(temp.c_str(), target.c_str()) != 0) {
            failf(__LINE__, "Cannot write in file : %s", target.c_str());
            break;
        }
        make_writable(target.c_str());
        ok = 1;
    } while (false);
    if (f)
        fdb_close(f);
    if (!ok) {
        std::remove(temp.c_str());
        sfm_print_destroy(m);
        return nullptr;
    }
    // Runs after the rename because sfm_print_append_tables finds the model file by searching the
    // library for its final name.
    if (sfm_print_append_tables(library, &m->header, nm.c_str())) {
        // A model without the tables its process names is no model of that process.
        sfm_print_destroy(m);
        std::remove(target.c_str());
        return nullptr;
    }
    // The process is complete now that its model file exists (a name the factory does not know
    // is left alone).
    if (TProcFac *fac = library->GetProcFac()) {
        fac->SetComplete(nm.c_str(), 1);
    } else if (g_hooks.set_value) {
        g_hooks.set_value(nm.c_str(), "proc_is_complete", "1");
    }
    m->white_read = 1;
    sfm_print_set_fixed_channel_minimum(m, 0.0);
    return m;
}

namespace {

// The part common to opening a file and a block, once the header and white are read.
sfm_print *finish_open(std::unique_ptr<sfm_print> m)
{
    const sfm_header &h = m->header;
    // The white is the divisor of the conversion to Lab, so a component that is zero, tiny or not
    // finite would spoil every later result.
    for (double w : m->white)
        if (!std::isfinite(w) || w < 1e-6) {
            fail(__LINE__, "Not supported file format");
            return nullptr;
        }
    // The flags combine as follows: no grid and no extra channel is model 0, no grid with an extra
    // channel is model 1, and the rest are grid models, 3 without and 2 with the extra channel. A
    // set grid_flag overrules no_grid.
    if (h.no_grid && h.no_extra_channel && !h.grid_flag)
        m->colour_model = 0;
    else if (h.no_grid && !h.no_extra_channel && !h.grid_flag)
        m->colour_model = 1;
    else
        m->colour_model = h.no_extra_channel ? 3 : 2;
    // Placed before the first use of a count or offset from the header, which may come from a
    // damaged file. It needs the model number, since the rules differ per model.
    if (!header_usable(h, m->colour_model)) {
        fail(__LINE__, "Not supported file format");
        return nullptr;
    }
    m->device_max = 1.0;
    m->device_min = 0.0;
    m->inversion_method = 1;
    // The models without a grid need few records and are built at once. The grid models wait for
    // the first prediction or inversion, where prepare reads only what that direction needs.
    if (m->colour_model <= 1) {
        if (build_neugebauer(m.get()))
            return nullptr;
        if (m->colour_model == 1 && build_extra_curve(m.get()))
            return nullptr;
        close_file(m.get());
    }
    return m.release();
}

} // namespace

sfm_print *sfm_print_open(TLibrary *library, const char *name)
{
    if (!library)
        return nullptr;
    std::string nm = lower_trimmed(name);
    auto m = std::unique_ptr<sfm_print>(new (std::nothrow) sfm_print());
    if (!m) {
        fail(__LINE__, "Insufficient resources ");
        return nullptr;
    }
    // The file the model is written under, else one an older version stored under the
    // case-kept name.
    bool found = library->SearchFile(m->path, sizeof m->path, "cmn", nm.c_str(), "meas", true, nullptr, false) == 0;
    // The first hit wins: once found is true, the search is not called again and the path stays as
    // it was set.
    for (const std::string &file : proc_data_file_names(name))
        found = found ||
                library->SearchFile(m->path, sizeof m->path, "cmn", file.c_str(), "meas", false, nullptr, false) == 0;
    if (!found)
        return nullptr;
    m->lookup.reset(clg_new(3, 0, 100, 0.5, -500, 500, 0.5, -200, 200, 0.5));
    if (!m->lookup) {
        fail(__LINE__, "Insufficient resources ");
        return nullptr;
    }
    int r = sfm_read_reference(&m->file, m->path, &m->header, m->white);
    if (r != 0) {
        close_file(m.get());
        if (r == 100)
            failf(__LINE__, "Error reading data file %s", m->path);
        return nullptr;
    }
    m->white_read = 1;
    // The whole file becomes the data block; a short read leaves none (records then come from
    // the file).
    long long size = sfm_file_size(m->path);
    close_file(m.get());
    if (size > 0) {
        FDB_FILE *f = nullptr;
        // The whole file is read through a fresh handle, and the bytes become the block only when
        // the count is complete. From then on records come from memory.
        if (sfm_open(m->path, &f, "r", "STREAM_TYPE") == 0) {
            std::vector<unsigned char> bytes(static_cast<size_t>(size));
            if (fdb_read(f, bytes.data(), bytes.size()) == bytes.size())
                m->block.swap(bytes);
            sfm_close(f);
        }
    }
    sfm_print *out = finish_open(std::move(m));
    // sfm_print_destroy returns null, so releasing the model and reporting failure are one
    // statement.
    if (out && sfm_print_load_grad_table(library, out, nm.c_str()))
        return sfm_print_destroy(out);
    return out;
}

// The bytes are copied, so the caller may release them after the call. The library is not used and
// no name is known, so such a model starts without a gradation table.
sfm_print *sfm_print_from_block(TLibrary *, const unsigned char *bytes, size_t length)
{
    auto m = std::unique_ptr<sfm_print>(new (std::nothrow) sfm_print());
    if (!m || !bytes) {
        fail(__LINE__, "Insufficient resources ");
        return nullptr;
    }
    m->lookup.reset(clg_new(3, 0, 100, 0.5, -500, 500, 0.5, -200, 200, 0.5));
    if (!m->lookup)
        return nullptr;
    m->block.assign(bytes, bytes + length);
    if (sfm_read_reference_from_block(m->block.data(), m->block.size(), &m->header, m->white)) {
        fail(__LINE__, "Error reading measurement from buffer");
        return nullptr;
    }
    m->white_read = 1;
    return finish_open(std::move(m));
}

sfm_print *sfm_print_destroy(sfm_print *m)
{
    if (!m)
        return nullptr;
    close_file(m);
    delete m;
    return nullptr;
}

// An appended first table decides the end when there is one; otherwise the size follows from the
// layout. For model 2 with 3 inks of 9 steps and 21 wedge steps it is 1552 + 16 * 729 + 16 * (16 +
// 84) = 14816. Files before version 3 start from a base 336 bytes higher, the room of 21 records.
long long sfm_print_end_of_data(const sfm_print *m)
{
    const sfm_header &h = m->header;
    if (h.table1_offset && h.table1_length)
        return static_cast<long long>(h.table1_offset) + h.table1_length;
    long long end = h.version < 3 ? 1888 : 1552;
    int n = h.ink_count;
    if (!h.no_grid || h.grid_flag)
        end += 16 * ipow(h.steps[0], n);
    if (m->colour_model != 3) {
        int d = m->colour_model == 0 ? n : n + 1;
        end += 16 * ((1LL << d) + static_cast<long long>(d) * h.wedge_steps);
    }
    return end;
}

// Must agree with the chart order used for writing and reading. Model 2 with 3 inks of 9 steps and
// 21 wedge steps has 729 + 16 + 84 = 829 records; older versions have one more wedge.
int sfm_print_record_count(const sfm_print *m)
{
    const sfm_header &h = m->header;
    int n = h.ink_count, ws = h.wedge_steps;
    switch (m->colour_model) {
    case 0:
    case 1: {
        int c = channels_of(m);
        return (1 << c) + c * ws;
    }
    case 2:
        return static_cast<int>(ipow(h.steps[0], n)) + (1 << (n + 1)) + (n + 1) * ws + (h.version < 3 ? ws : 0);
    case 3:
        return static_cast<int>(ipow(h.steps[0], n));
    default:
        return 0;
    }
}

int sfm_print_channel_count(const sfm_print *m) { return channels_of(m); }
int sfm_print_colour_model(const sfm_print *m) { return m->colour_model; }
const sfm_header *sfm_print_header(const sfm_print *m) { return &m->header; }

// Returns a pointer to storage inside the model, refilled by each call, so a caller who wants to
// keep the values must copy them before the next call or before the model is destroyed.
const sfm_print_info_t *sfm_print_info(sfm_print *m)
{
    sfm_print_info_t &in = m->info;
    in = sfm_print_info_t{};
    in.channel_count = channels_of(m);
    in.has_extra_channel = (m->colour_model == 1 || m->colour_model == 2) ? 1 : 0;
    int ws = m->header.wedge_steps;
    if (m->colour_model <= 1) {
        in.no_grid = 1;
        in.wedge_steps = ws;
    } else {
        in.grid_ink_count = m->header.ink_count;
        in.grid_steps = m->header.steps[0];
        in.wedge_steps = m->colour_model == 3 ? 0 : ws;
        for (int i = 0; i < in.grid_steps && i < 50; ++i)
            in.grid_positions[i] = double(i) / (in.grid_steps - 1);
    }
    for (int i = 0; i < in.wedge_steps && i < 50; ++i)
        in.wedge_positions[i] = double(i) / (in.wedge_steps - 1);
    return &in;
}

// The pointer stays the model's property. A model without a block gives null and the length 0.
const unsigned char *sfm_print_data_block(const sfm_print *m, size_t *length)
{
    if (length)
        *length = m->block.size();
    return m->block.empty() ? nullptr : m->block.data();
}

// A count of zero or less removes the table. Otherwise the new table is completed aside and moved
// in only at the end, so an invalid point leaves the previous table in force.
int sfm_print_set_grad_points(sfm_print *m, const double *x, const double *y, int n)
{
    if (n <= 0) {
        m->grad.reset();
        return 0;
    }
    auto g = std::make_unique<GradTable>();
    for (int i = 0; i < n; ++i) {
        double px = x[i] * (g->maximum - g->minimum) + g->minimum, py = y[i] * (g->maximum - g->minimum) + g->minimum;
        if (!std::isfinite(px) || !std::isfinite(py))
            return fail(__LINE__, "Invalid gradation table");
        g->forward.add(px, py);
    }
    g->inverse = g->forward.inverse();
    m->grad = std::move(g);
    return 0;
}

// Having no table is normal and returns 0, whereas a table that is named but cannot be read is an
// error. Callers rely on that distinction to refuse a model whose gradation would silently be
// missing.
int sfm_print_load_grad_table(TLibrary *library, sfm_print *m, const char *process)
{
    // The gradation table is named by the process factory; without a name the process has none.
    char name[256];
    if (!m || !table_name(library, process, "grad_tab", name, sizeof name))
        return 0;
    std::vector<double> x, y;
    if (!read_table_points(library, name, &x, &y))
        return failf(__LINE__, "Gradation table %s cannot be read", name);
    return sfm_print_set_grad_points(m, x.data(), y.data(), static_cast<int>(x.size()));
}

// Handles each table in a complete pass of its own, so the second pass reads the file with the
// first table already in it. A table whose offset and length are already set is skipped, which
// makes a repeated call harmless.
int sfm_print_append_tables(TLibrary *library, sfm_header *header, const char *process)
{
    static const char *const keys[2] = {"lin_tab", "grad_tab"};
    for (int t = 0; t < 2; ++t) {
        int &off = t == 0 ? header->table1_offset : header->table2_offset;
        int &len = t == 0 ? header->table1_length : header->table2_length;
        if (off && len)
            continue;
        char name[256];
        if (!table_name(library, process, keys[t], name, sizeof name))
            continue;
        std::vector<double> x, y;
        if (!read_table_points(library, name, &x, &y))
            return failf(__LINE__, "Table %s cannot be read", name);
        // The model file is rewritten whole beside itself: the table goes after the data, at the
        // next multiple of 512 bytes, each point as two reals.
        char path[1024];
        std::vector<unsigned char> bytes;
        if (library->SearchFile(path, sizeof path, "cmn", lower_trimmed(process).c_str(), "meas", true, nullptr,
                                false) != 0 ||
            !read_whole_file(path, &bytes) || bytes.size() < static_cast<size_t>(SFM_HEADER_SIZE))
            return failf(__LINE__, "Cannot read in file : %s", path);
        // Rounds up to a multiple of 512: data ending at 14816 puts the table at 14848. If that
        // table has 21 points, 168 bytes, the file ends at 15016 and the next table starts at
        // 15360.
        const size_t a = bytes.size(), b = (a + 511) / 512 * 512;
        // The header stores offset and length as int, so a file that would grow past that range is
        // refused before the casts below.
        if (b + 8 * x.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
            return failf(__LINE__, "Cannot write in file : %s", path);
        bytes.resize(b, 0);
        for (size_t i = 0; i < x.size(); ++i) {
            unsigned char point[8];
            put_real_be(point, x[i]);
            put_real_be(point + 4, y[i]);
            bytes.insert(bytes.end(), point, point + 8);
        }
        // Offset and length must be in the header before it is encoded into the buffer, since the
        // stored header is what lets a reader find the table.
        off = static_cast<int>(b);
        len = static_cast<int>(8 * x.size());
        sfm_encode_header(header, bytes.data());
        if (!qxos::WriteFileAtomically(path, bytes.data(), bytes.size()))
            return failf(__LINE__, "Cannot write in file : %s", path);
        make_writable(path);
    }
    return 0;
}

// Takes the gradation table stored in the model, writes it as a patch table to the given path and,
// once that has worked, installs it as the model's own gradation.
int sfm_print_read_grad_table(sfm_print *m, const char *path)
{
    if (!m || !path || !*path)
        return -1;
    const sfm_header &h = m->header;
    if (h.table2_offset <= 0 || h.table2_length <= 0)
        return -1;
    close_file(m);
    std::vector<unsigned char> file;
    const std::vector<unsigned char> *bytes = &m->block;
    if (m->block.empty()) {
        if (!read_whole_file(m->path, &file))
            return failf(__LINE__, "Error reading data file %s", m->path);
        bytes = &file;
    }
    const size_t off = static_cast<size_t>(h.table2_offset), len = static_cast<size_t>(h.table2_length);
    // The length is compared with what remains after the offset instead of adding the two, so
    // large header values cannot wrap around. A point is two reals of 4 bytes, hence the multiple
    // of 8.
    if (off > bytes->size() || len > bytes->size() - off || len % 8 != 0)
        return failf(__LINE__, "Error reading data file %s", m->path);
    PATCH_FILE *pf = patch_file_open(path, 2, 1);
    if (!pf)
        return failf(__LINE__, "Cannot write in file : %s", path);
    auto g = std::make_unique<GradTable>();
    int result = 0;
    for (size_t i = 0; i < len / 8 && result == 0; ++i) {
        const double x = get_real_be(bytes->data() + off + 8 * i), y = get_real_be(bytes->data() + off + 8 * i + 4);
        const double span = g->maximum - g->minimum;
        const double t = (x - g->minimum) / span, u = (y - g->minimum) / span;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            result = failf(__LINE__, "Error reading data file %s", m->path);
            break;
        }
        g->forward.add(x, y);
        char point[64];
        // Rows are named by ink percentage, the reverse of the device value: 0.25 becomes p75.
        std::snprintf(point, sizeof point, "p%1.0lf", (1.0 - t) * 100.0);
        const double row[2] = {t, u};
        if (patch_file_add_row(pf, point, row) != 0)
            result = -1;
    }
    if (result == 0 && patch_file_flush(pf) != 0)
        result = failf(__LINE__, "Cannot write in file : %s", path);
    patch_file_close(pf);
    // The new curves replace the old ones only after all points were read and the output was
    // flushed; after a failure the model keeps the gradation it had.
    if (result == 0) {
        g->inverse = g->forward.inverse();
        m->grad = std::move(g);
    }
    return result;
}

int sfm_print_set_device_range(sfm_print *m, double maximum, double minimum)
{
    // Also refuses NaN. The width of this range is a divisor in both directions, so it must stay
    // positive.
    if (!(maximum > minimum))
        return -1;
    m->device_max = maximum;
    m->device_min = minimum;
    return 0;
}
int sfm_print_set_black_amount(sfm_print *m, double black)
{
    // The gradation is applied at the moment of setting. Loading another table or changing the
    // skip flag later does not convert the stored amount again.
    m->black_amount = grad_forward(m, black);
    return 0;
}
int sfm_print_set_inversion_method(sfm_print *m, int method)
{
    m->inversion_method = method;
    return 0;
}
// Returns the previous setting so that a caller can change it for one operation and then restore
// it.
int sfm_print_set_no_level_search(sfm_print *m, int on)
{
    int old = m->no_level_search;
    m->no_level_search = on;
    return old;
}
int sfm_print_set_fixed_channel(sfm_print *m, int channel)
{
    // Only the upper end is tested: a negative channel is accepted and makes
    // sfm_print_fixed_channel search for the darkest solid again.
    if (channel >= channels_of(m))
        return -1;
    m->fixed_channel = channel;
    return 0;
}
int sfm_print_set_fixed_channel_minimum(sfm_print *m, double minimum)
{
    m->fixed_channel_min = grad_forward(m, minimum);
    return 0;
}
int sfm_print_set_skip_gradation(sfm_print *m, int skip)
{
    int old = m->skip_gradation;
    m->skip_gradation = skip;
    return old;
}

// The answer is cached in the model, so the search runs once unless the channel is reset. It uses
// the forward prediction but not the clusters, which is what allows build_clusters to call it.
int sfm_print_fixed_channel(sfm_print *m)
{
    if (m->fixed_channel >= 0)
        return m->fixed_channel;
    if (prepare(m, true))
        return -1;
    // The channel whose solid alone is darkest: the black of a CMYK process, the channel that
    // the black amount and the caller's wanted black speak of.
    int c = channels_of(m), best = 0;
    double best_l = 1e300;
    for (int i = 0; i < c; ++i) {
        double dev[4] = {1, 1, 1, 1}, xyz[3], lab[3];
        // One channel at a time is printed solid with the others at no ink, so the lightness
        // values compare the inks themselves. With equal values the lower channel number wins.
        dev[i] = 0.0;
        if (sfm_print_dev_to_xyz(m, dev, xyz))
            return -1;
        sfm_xyz_to_lab(m->white, xyz, lab);
        if (lab[0] < best_l) {
            best_l = lab[0];
            best = i;
        }
    }
    m->fixed_channel = best;
    return best;
}

// The result points into the model's clusters, which are built once, so it is valid until the
// model is destroyed.
const s2s_sep_desc *sfm_print_cluster_channels(sfm_print *m)
{
    if (!m || prepare(m, true) || build_clusters(m))
        return nullptr;
    return &m->clusters->dst;
}

int sfm_print_white(sfm_print *m, double *xyz)
{
    if (!m->white_read && read_reference(m))
        return -1;
    close_file(m);
    std::memcpy(xyz, m->white, sizeof m->white);
    return 0;
}

// Device values pass through the gradation, are normalised to 0..1 and then go to predict. The
// array must hold as many values as the model has channels.
int sfm_print_dev_to_xyz(sfm_print *m, const double *device, double *xyz)
{
    if (m->colour_model < 0 || m->colour_model > 3)
        return -1;
    if (prepare(m, true))
        return -1;
    int c = channels_of(m);
    double t[4] = {1, 1, 1, 1};
    bool white = true;
    double range = m->device_max - m->device_min;
    for (int j = 0; j < c; ++j) {
        double v = grad_forward(m, device[j]);
        // The limit is 511/512. When all channels reach it, the measured white is returned
        // exactly, without the small deviations of an interpolation. The negated comparison makes
        // a NaN count as not white.
        if (!(v >= 0.998046875))
            white = false;
        t[j] = std::clamp((v - m->device_min) / range, 0.0, 1.0);
    }
    if (white) {
        std::memcpy(xyz, m->white, sizeof m->white);
        return 0;
    }
    return predict(m, t, xyz);
}

int sfm_print_dev_to_xyz_n(sfm_print *m, const double *device, double *xyz, long count)
{
    // Prepared once before the loop, so a model that cannot be used fails before any output is
    // written. Points follow each other without gaps, channel count values in and three values
    // out; a failure midway leaves the earlier results in place.
    if (prepare(m, true))
        return -1;
    int c = channels_of(m);
    for (long i = 0; i < count; ++i)
        if (sfm_print_dev_to_xyz(m, device + i * c, xyz + 3 * i))
            return -1;
    return 0;
}

// Runs the inversion and converts the result back through the gradation. With four channels,
// dev[3] must be set on entry, since the grid models read it as the request for black. The
// difference is 0 for a colour counted as printable and negative outside.
int sfm_print_xyz_to_dev(sfm_print *m, const double *xyz, double *dev, double *difference)
{
    if (m->colour_model < 0 || m->colour_model > 3)
        return -1;
    if (prepare(m, false))
        return -1;
    int c = channels_of(m);
    int m0 = m->inversion_method;
    // Methods 3 and 4 are combinations: they begin as 2, keeping lightness, or 1, nearest colour,
    // and turn towards the hue-keeping method for colours far outside the gamut.
    int method = m0 == 3 ? 2 : m0 == 4 ? 1 : m0;
    // Saved now because the first inversion overwrites dev, and a second one must start from the
    // same request for black.
    double wanted4 = c == 4 ? dev[3] : 1.0;
    double d = 0;
    int r = invert_once(m, xyz, dev, &d, method);
    if (!r && (m0 == 3 || m0 == 4) && c > 2 && d < -20) {
        double r2[4] = {1, 1, 1, wanted4}, d2 = 0;
        if (invert_once(m, xyz, r2, &d2, 0) == 0) {
            if (d < -50) {
                std::memcpy(dev, r2, sizeof(double) * c);
                d = d2;
            } else if (d > -50) {
                // The share of the hue-keeping result grows from 0 at a difference of -20 to 1 at
                // -50. For d = -35, f = -15 / -30 = 0.5, so the values are averaged; with d2 = -60
                // the reported difference becomes -20 + 0.5 * (-60 + 20) = -40.
                double f = (d + 20) / -30;
                for (int j = 0; j < c; ++j)
                    dev[j] += (r2[j] - dev[j]) * f;
                d = -20 - (d + 20) / 30 * (d2 + 20);
            }
        }
    }
    if (r)
        return -1;
    // Done last, after any blending, because both results are in the model's own device values and
    // the mix belongs on that scale.
    for (int j = 0; j < c; ++j)
        dev[j] = grad_inverse(m, dev[j]);
    *difference = d;
    return 0;
}

// The answer is 1 or 0 with no separate error value: when the preparation or the clusters fail,
// the colour is reported as outside.
int sfm_print_in_gamut(sfm_print *m, const double *xyz)
{
    int c = channels_of(m);
    if (c > 3) {
        // The gamut of every level of the fixed channel: a colour that some black reaches is
        // inside, whatever black the next inversion holds.
        if ((!m->forward_ready && prepare(m, true)) || build_clusters(m))
            return 0;
        apply_cluster_settings(m, m->inversion_method);
        return s2s_in_gamut(m->clusters.get(), xyz) == 1 ? 1 : 0;
    }
    if (prepare(m, false))
        return 0;
    double lab[3];
    sfm_xyz_to_lab(m->white, xyz, lab);
    return clg_in_gamut(m->lookup.get(), lab);
}
