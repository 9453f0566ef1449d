// Gamut mappers of the inversion methods: the closest mapping and the focus mapping with its
// modified-Lab tables, hue ring, dark-colour lift, focus direction and small-ink cleaning.
#include "tgamutmap.h"

#include "md_tetra.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "txyz2devmethod.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tgamutmap";
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// Table axes run from 0 to 1. L is divided by kLScale; a and b are shifted by 128 and divided by
// kABScale, so a = 0 becomes about 0.50001.
constexpr double kLScale = 100.390625, kABScale = 255.99609375;
// The walk moves at least one unit per round inside [0, 200] of lightness: a walk that has
// not ended after this many rounds never will.
constexpr int kMaxRounds = 10000;

// Modified-Lab tables, shared by every focus mapper of the process.
md_tetrad_t *g_forward = nullptr;
md_tetrad_t *g_inverse = nullptr;
// Counts acquisitions, including those made while no table could be loaded. The tables are freed
// when it returns to 0.
int32_t g_users = 0;

// Without a table the colour is copied unchanged and -1 is returned, so callers that ignore the
// result simply work in plain Lab.
int32_t through(md_tetrad_t *table, const double *in, double *out)
{
    if (!table) {
        std::memcpy(out, in, 3 * sizeof(double));
        return -1;
    }
    // The clamps keep all three coordinates inside the 0 to 1 domain the table was created with.
    // Colours outside it are read at its edge.
    const double n[3] = {std::clamp(in[0], 0.0, kLScale) / kLScale,
                         (std::clamp(in[1], -128.0, 127.996) + 128) / kABScale,
                         (std::clamp(in[2], -128.0, 127.996) + 128) / kABScale};
    const double *planes[3] = {&n[0], &n[1], &n[2]};
    double o[3];
    double *outs[3] = {&o[0], &o[1], &o[2]};
    md_tetrad_eval(table, planes, 1, outs, 1, 1);
    out[0] = o[0] * kLScale;
    out[1] = o[1] * kABScale - 128;
    out[2] = o[2] * kABScale - 128;
    return 0;
}

// fmod keeps the sign of its argument, so negative angles need one more turn: atan2 gives -pi/2
// for a = 0, b = -50, which becomes 3pi/2.
double wrap_hue(double h)
{
    h = std::fmod(h, kTwoPi);
    return h < 0 ? h + kTwoPi : h;
}

// Compares lightness and chroma only. Both points must lie in the same hue plane, and a negative
// chroma is valid here, as for Q in FocusDirection.
double lhc_distance(const double *a, const double *b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

// An empty result means not found; AcquireModLabTables turns it into code 3.
std::string find_table(TLibrary *library, const char *name)
{
    char path[1024];
    if (library && library->SearchFileInDirectory(path, sizeof path, "cmn", name, "dat", "r", true, nullptr, true) == 0)
        return path;
    return {};
}
} // namespace

// The polar order is L, hue, chroma: hue sits at index 1 and chroma at index 2, in radians and Lab
// units. Every polar triple in the focus mapper relies on this.
void LabToLCh(const double *lab, double *lhc)
{
    const double L = lab[0], C = std::hypot(lab[1], lab[2]);
    lhc[0] = L;
    lhc[1] = wrap_hue(std::atan2(lab[2], lab[1]));
    lhc[2] = C;
}

// The two arrays must be distinct: the hue in lhc[1] is read again after lab[1] has been written.
void LChToLab(const double *lhc, double *lab)
{
    lab[0] = lhc[0];
    lab[1] = lhc[2] * std::cos(lhc[1]);
    lab[2] = lhc[2] * std::sin(lhc[1]);
}

// ---------------------------------------------------------------- base and closest mapping

TGamutMap::TGamutMap(TLibraryRef library, TXYZ2DevMethod *method, int32_t technique)
    : TCMSObj(std::move(library)), technique_(technique), channels_(method ? method->Channels() : 0), method_(method)
{
}

TGamutMapClosest::TGamutMapClosest(TLibraryRef library, TXYZ2DevMethod *method)
    : TGamutMap(std::move(library), method, 0)
{
}

// The inversion itself looks for the nearest reachable colour, so the earlier device values and
// the incoming difference are ignored. Returns 1 if the method, the colour or the device buffer is
// missing.
int32_t TGamutMapClosest::MapIntoGamut(const TMap &map, const double *xyz, double *mapped_xyz, const double *,
                                       double *device, double, double *diff_out, uint8_t flag1, void *pointer,
                                       int32_t value, uint8_t flag2)
{
    if (!method_ || !xyz || !device)
        return 1;
    // The settings are copied into a new map with gamut mapping 0 and the method's own channel
    // count; the caller's map stays untouched.
    TMap local(map.GetBlackIndex(), map.GetKeepBlack(), 1, map.GetBlackMode(), map.GetMaxBlack(), channels_,
               map.GetIntent(), 0);
    // A black the caller holds stays held while the closest reachable colour is searched.
    if (map.HasFixedBlack())
        local.SetBlack(map.GetBlack());
    double d = 0;
    method_->XYZToDev(local, xyz, device, &d, flag1, pointer, value, flag2);
    if (diff_out)
        *diff_out = d;
    // Computed forward from the device values found, so the caller gets the colour reached, not
    // the one asked for.
    if (mapped_xyz)
        method_->DevToXYZ(device, mapped_xyz);
    return 0;
}

// ---------------------------------------------------------------- focus mapping: tables

int32_t TGamutMapFocus::ReadModLabTable(const char *path, md_tetrad_t **table)
{
    *table = nullptr;
    // Result codes: 0 loaded, 2 damaged or out of memory, 3 cannot be opened. A null path is
    // replaced only to construct the stream; the next test refuses it.
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!path || !in)
        return 3;
    std::vector<unsigned char> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc &) {
        return 2;
    }
    size_t pos = 0;
    auto skip_space = [&] {
        while (pos < bytes.size() && std::isspace(bytes[pos]))
            ++pos;
    };
    skip_space();
    // The layout is an opening brace, the grid values as three 4-byte floats per entry, then a
    // closing brace, with white space allowed around them.
    constexpr size_t kBody = size_t(kModLabEntries) * 3 * 4;
    bool ok = pos < bytes.size() && bytes[pos] == '{';
    if (ok) {
        ++pos;
        skip_space();
        // pos never passes the end, so this unsigned subtraction cannot wrap.
        ok = bytes.size() - pos >= kBody;
    }
    // Remembers where the values start, because pos moves on to check the closing brace before
    // anything is decoded.
    size_t body = pos;
    if (ok) {
        pos += kBody;
        skip_space();
        ok = pos < bytes.size() && bytes[pos] == '}';
    }
    if (!ok) {
        // A table cut short or without its closing brace would interpolate garbage: refused.
        reuse_errorf(kSource, __LINE__, "The file %s is damaged.", path);
        return 2;
    }
    // Allocated only after the layout checks, so a refused file leaves nothing to free. The 0 to 1
    // domain matches the scaling in through().
    md_tetrad_t *t = md_tetrad_new(3, 3, kModLabGridPoints, 0.0, 1.0);
    if (!t)
        return 2;
    // The third index runs fastest in the file; body advances 4 bytes per component and is never
    // reset.
    for (int32_t i = 0; i < kModLabGridPoints; ++i)
        for (int32_t j = 0; j < kModLabGridPoints; ++j)
            for (int32_t k = 0; k < kModLabGridPoints; ++k) {
                const int32_t index[3] = {i, j, k};
                double *cell = md_tetrad_cell(t, index, nullptr);
                for (int c = 0; c < 3; ++c, body += 4) {
                    // Floats are stored high byte first. Building the word by shifts makes the
                    // result independent of the host's byte order: 3F 80 00 00 gives 1.0.
                    const uint32_t u = uint32_t(bytes[body]) << 24 | uint32_t(bytes[body + 1]) << 16 |
                                       uint32_t(bytes[body + 2]) << 8 | uint32_t(bytes[body + 3]);
                    float f;
                    std::memcpy(&f, &u, sizeof f);
                    cell[c] = double(f);
                }
            }
    *table = t;
    return 0;
}

void TGamutMapFocus::AcquireModLabTables()
{
    // Only the first user loads. Later ones just add to the count, even if that load failed, so
    // the files are not searched for again.
    if (g_users > 0 || g_forward) {
        ++g_users;
        return;
    }
    const char *names[2] = {"LabToModLab", "ModLabToLab"};
    md_tetrad_t **tables[2] = {&g_forward, &g_inverse};
    for (int t = 0; t < 2; ++t) {
        const std::string path = find_table(library_, names[t]);
        const int32_t r = path.empty() ? 3 : ReadModLabTable(path.c_str(), tables[t]);
        if (r == 3)
            reuse_errorf(kSource, __LINE__, "The file %s.dat is not found.", names[t]);
        // Both tables or neither: with only one, colours would be converted in one direction and
        // passed through unchanged in the other.
        if (r != 0) {
            g_forward = md_tetrad_free(g_forward);
            g_inverse = md_tetrad_free(g_inverse);
            break;
        }
    }
    // Set after a failed load too, so that each constructor is matched by one release in the
    // destructor.
    g_users = 1;
}

void TGamutMapFocus::ReleaseModLabTables()
{
    if (g_users > 0 && --g_users == 0) {
        g_forward = md_tetrad_free(g_forward);
        g_inverse = md_tetrad_free(g_inverse);
    }
}

int32_t TGamutMapFocus::ModLabUsers() { return g_users; }
bool TGamutMapFocus::ModLabLoaded() { return g_forward && g_inverse; }
int32_t TGamutMapFocus::LabToModLab(const double *in, double *out) { return through(g_forward, in, out); }
int32_t TGamutMapFocus::ModLabToLab(const double *in, double *out) { return through(g_inverse, in, out); }

// ---------------------------------------------------------------- focus mapping

TGamutMapFocus::TGamutMapFocus(TLibraryRef library, TXYZ2DevMethod *method) : TGamutMap(std::move(library), method, 1)
{
    // The white point of the colour database's default illuminant and observer; D50 without
    // a database.
    double white[3] = {96.422, 100.0, 82.521};
    const TLibrary *lib = library_;
    if (lib && lib->GetIlluminant() && lib->GetObserver()) {
        const TColorimetry colorimetry(lib->GetIlluminant(), lib->GetObserver(), 36);
        double point[3];
        // A failed lookup or a white without positive Y also leaves the D50 values in place.
        if (colorimetry.Status() == 0 && colorimetry.GetWhitePoint(point) == 0 && point[1] > 0)
            std::copy(point, point + 3, white);
    }
    space_ = std::make_unique<TLabSpace>(white);
    AcquireModLabTables();
}

TGamutMapFocus::~TGamutMapFocus() { ReleaseModLabTables(); }

const double *TGamutMapFocus::LabWhite() const { return space_->White(); }

// Undoes the conversion at the start of the walk in MapIntoGamut: modified polar to modified Lab,
// to plain Lab, to plain polar, to XYZ.
void TGamutMapFocus::ToXYZ(const double *t, double *xyz) const
{
    double lab[3], plain[3], lch[3];
    LChToLab(t, lab);
    ModLabToLab(lab, plain);
    LabToLCh(plain, lch);
    space_->LChToXYZ(lch, xyz);
}

// Collects the method's hue ring once, in modified polar form sorted by hue. A failure returns 2
// and leaves ring_built_ unset, so the next call tries again.
int32_t TGamutMapFocus::BuildHueRing()
{
    if (ring_built_)
        return 0;
    std::vector<std::array<double, 3>> list;
    if (!method_ || method_->GetHueRing(list, *space_) == -1 || list.empty())
        return 2;
    std::vector<std::array<double, 3>> ring;
    for (const auto &p : list) {
        double lab[3], mod[3];
        LhCToLab(p.data(), lab);
        LabToModLab(lab, mod);
        std::array<double, 3> q;
        LabToLCh(mod, q.data());
        ring.insert(
            std::upper_bound(ring.begin(), ring.end(), q, [](const auto &a, const auto &b) { return a[1] < b[1]; }), q);
    }
    // The ends are repeated one turn away so every hue has two neighbours. With hues from 0.1 to
    // 6.2, copies at about -0.083 and 6.383 are added, and hue 0.05 can be interpolated.
    std::array<double, 3> first = ring.front(), last = ring.back();
    first[1] += kTwoPi;
    last[1] -= kTwoPi;
    ring.push_back(first);
    ring.insert(ring.begin(), last);
    ring_ = std::move(ring);
    ring_built_ = true;
    return 0;
}

void TGamutMapFocus::FindWhiteAndBlack()
{
    // A lightness of -1 in black_ marks both points as not yet computed.
    if (black_[0] != -1 || !method_)
        return;
    // Device value 1 means no ink, so all ones yields the bare white.
    std::vector<double> ones(size_t(std::max(channels_, 1)), 1.0);
    double xyz[3], lab[3];
    method_->DevToXYZ(ones.data(), xyz);
    space_->XYZToLab(xyz, lab);
    LabToModLab(lab, white_.data());
    method_->GetDarkestCorner(lab, *space_);
    LabToModLab(lab, black_.data());
}

// Interpolates lightness and chroma between the ring entries around the hue. With chroma 80 at hue
// 1.0 and 60 at 1.2, hue 1.05 gives u = 0.25 and chroma 75.
int32_t TGamutMapFocus::CuspAtHue(const double *p, double *cusp)
{
    if (BuildHueRing() != 0 || ring_.size() < 2)
        return 2;
    auto it = std::upper_bound(ring_.begin(), ring_.end(), p[1], [](double h, const auto &a) { return h < a[1]; });
    if (it == ring_.begin() || it == ring_.end())
        return 2;
    const auto &b = *it, &a = *(it - 1);
    const double u = b[1] > a[1] ? (p[1] - a[1]) / (b[1] - a[1]) : 0;
    cusp[0] = a[0] + u * (b[0] - a[0]);
    cusp[1] = p[1];
    cusp[2] = a[2] + u * (b[2] - a[2]);
    return 0;
}

// Raises colours lying far below the gamut's lower side, so that the walk starts from a less
// extreme lightness. Only t[0] can differ from p.
int32_t TGamutMapFocus::LiftDarkColour(const double *p, double *t)
{
    FindWhiteAndBlack();
    if (BuildHueRing() != 0)
        return 2;
    const double Lb = black_[0];
    // Finds, once, the ring entry with the flattest slope from the black point. The loop leaves
    // out the repeated entries at both ends.
    if (low_[0] == -1) {
        double best = HUGE_VAL;
        for (size_t i = 1; i + 1 < ring_.size(); ++i) {
            if (!(ring_[i][2] > 0))
                continue;
            const double slope = (ring_[i][0] - Lb) / ring_[i][2];
            if (slope < best) {
                best = slope;
                low_ = ring_[i];
            }
        }
    }
    std::memcpy(t, p, 3 * sizeof(double));
    if (low_[0] == -1 || !(low_[2] > 0))
        return 0;
    // The limit rises at half that slope. With black L 10 and low_ at L 40, chroma 60, a colour of
    // chroma 40 has its limit at 20; if its L is 10, it is lifted to 18. Keeping a fifth of the
    // distance preserves the order of dark colours.
    const double line = (low_[0] - Lb) * (p[2] * 0.5) / low_[2] + Lb;
    if (p[0] < line)
        t[0] = line - (line - p[0]) * 0.2;
    return 0;
}

// Yields k, the lightness part of a unit direction away from the focus; MapIntoGamut derives the
// chroma part from it and walks the opposite way.
int32_t TGamutMapFocus::FocusDirection(const double *p, double *k)
{
    double cusp[3];
    if (CuspAtHue(p, cusp) != 0)
        return 2;
    FindWhiteAndBlack();
    const double Lw = white_[0], Lb = black_[0], Cc = cusp[2];
    if (!(Cc > 0))
        return 2;
    double Lf;
    // With under 10 units between white and black, the two 5-unit margins below cannot both hold,
    // so the middle is used.
    if (Lw - Lb < 10) {
        Lf = (Lw + Lb) * 0.5;
    } else {
        Lf = cusp[0];
        if (Lw - Lf < 5)
            Lf = Lw - 5;
        else if (Lf - Lb < 5)
            Lf = Lb + 5;
    }
    const bool light = p[0] >= Lf;
    double S[3], Q[3];
    // S lies on the grey axis halfway to white, and Q at lightness Lf beyond the axis. For Lw 95,
    // Lf 55 and cusp chroma 80, S is at 75 and Q has chroma -100. The dark side mirrors this with
    // factor 5.
    if (light) {
        S[0] = 0.5 * (Lw + Lf);
        Q[2] = 10 * (Lw - Lf) * (Lf - S[0]) / Cc;
    } else {
        S[0] = 0.5 * (Lb + Lf);
        Q[2] = 5 * (Lb - Lf) * (Lf - S[0]) / Cc;
    }
    S[1] = Q[1] = p[1];
    S[2] = 0;
    Q[0] = Lf;
    const double pq = lhc_distance(p, Q), sq = lhc_distance(S, Q);
    if (!(pq > 0) || !(sq > 0))
        return 2;
    double kk = (p[0] - Lf) / pq;
    const double ks = (S[0] - Lf) / sq;
    // A line from Q steeper than Q to S would cross the grey axis beyond S, so S becomes the
    // focus. With the values above, L 90 and chroma 10 give 0.303 against 0.196, and k becomes
    // 0.832.
    if ((light && kk > ks) || (!light && kk < ks)) {
        const double ps = lhc_distance(p, S);
        if (ps > 0)
            kk = (p[0] - S[0]) / ps;
    }
    *k = std::clamp(kk, -1.0, 1.0);
    return 0;
}

// Removes traces of ink from strongly mapped colours. x is the size of the original difference;
// nothing happens below 20 or while the strongest ink is under 0.2.
void TGamutMapFocus::CleanSmallInks(double *device, int32_t n, double x)
{
    if (!device || n <= 0 || x < 20)
        return;
    double m = 0;
    for (int32_t c = 0; c < n; ++c)
        m = std::max(m, 1 - device[c]);
    if (m < 0.2)
        return;
    double d, c;
    if (x > 50) {
        d = 0.02;
        c = 0.05;
    } else {
        // Both limits grow from 0 at x = 20 to their full values at 50, so there is no jump: x =
        // 35 gives 0.01 and 0.025.
        d = (x - 20) * 0.02 / 30;
        c = (x - 20) * 0.05 / 30;
    }
    if (m < 0.5) {
        d *= (m - 0.2) / 0.3;
        c *= (m - 0.2) / 0.3;
    }
    // Inks below d vanish, and those between d and c fade in without a step: with 0.02 and 0.05,
    // an ink of 0.03 becomes 0.01. Only the first four channels are changed, though all count for
    // the maximum.
    for (int32_t ch = 0; ch < std::min(n, 4); ++ch) {
        const double f = 1 - device[ch];
        if (f < d)
            device[ch] = 1.0;
        else if (f < c)
            device[ch] = 1 - f * (f - d) / (c - d);
    }
}

int32_t TGamutMapFocus::MapIntoGamut(const TMap &map, const double *xyz, double *mapped_xyz, const double *first_device,
                                     double *device, double diff, double *diff_out, uint8_t flag1, void *pointer,
                                     int32_t value, uint8_t flag2)
{
    if (!method_ || !xyz || !device)
        return 1;
    double out = diff;
    TMap copy(map);
    // The inversions below run with gamut mapping 0 on a copy, leaving the caller's map as it was.
    copy.SetGamutMapping(0);
    // Negative differences mean out of gamut, and up to half a unit is accepted as inside. Device
    // values already computed are reused, sparing an inversion.
    if (diff >= -0.5) {
        if (mapped_xyz)
            std::memcpy(mapped_xyz, xyz, 3 * sizeof(double));
        if (first_device)
            std::memcpy(device, first_device, sizeof(double) * size_t(channels_));
        else
            method_->XYZToDev(copy, xyz, device, &out, flag1, pointer, value, flag2);
        if (diff_out)
            *diff_out = diff;
        return 0;
    }
    double lab[3], mod[3], P[3], T[3], k = 0;
    space_->XYZToLab(xyz, lab);
    LabToModLab(lab, mod);
    LabToLCh(mod, P);
    if (LiftDarkColour(P, T) != 0 || FocusDirection(T, &k) != 0)
        return 1;
    // k and s form a unit vector, so a step of e moves exactly e. The max guards the root against
    // rounding below zero.
    const double s = std::sqrt(std::max(0.0, 1 - k * k));
    double target[3];
    std::memcpy(target, xyz, sizeof target);
    // Differences from -1 up to -0.5 skip the walk and get only the single unit step further down.
    if (diff < -1) {
        int rounds = 0;
        do {
            // Each step is as long as the last reported difference. With out -8 and k 0.6,
            // lightness drops 4.8 and chroma 6.4.
            const double e = std::fabs(out);
            T[0] -= e * k;
            // Leaving the lightness range or running too long returns 1; device may then hold the
            // values of an earlier round.
            if (T[0] < 0 || T[0] > 200 || ++rounds > kMaxRounds)
                return 1;
            T[2] = std::max(0.0, T[2] - e * s);
            ToXYZ(T, target);
            method_->XYZToDev(copy, target, device, &out, flag1, pointer, value, flag2);
        } while (out < -1);
    }
    // One last step of length 1, not repeated whatever difference remains.
    if (out < -0.01) {
        T[0] -= k;
        T[2] -= s;
        ToXYZ(T, target);
        method_->XYZToDev(copy, target, device, &out, flag1, pointer, value, flag2);
    }
    // Uses the original difference, not the remaining one. mapped_xyz and diff_out describe the
    // target before this cleaning.
    CleanSmallInks(device, channels_, std::fabs(diff));
    if (mapped_xyz)
        std::memcpy(mapped_xyz, target, sizeof target);
    if (diff_out)
        *diff_out = out;
    return 0;
}
