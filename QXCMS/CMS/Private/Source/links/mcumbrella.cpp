// Umbrella model of a multi-colour process: primaries on the umbrella, their rings of partner
// inks, and the two- and three-ink parts that make the outside of the gamut.
#include "mcumbrella.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/mcumbrella";
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// More inks than any multi-colour process has; n^3 three-ink corners are kept.
constexpr int32_t kMaxInks = 32;

double hue(const McUmbrellaCorner &c) { return c.v[2]; }

// Corner of a colour given in Lab, relative to white.
McUmbrellaCorner corner_of(const double *lab, const double *white, int32_t kind, int32_t index)
{
    McUmbrellaCorner c;
    if (!lab)
        return c; // unset
    // White becomes the origin, so colours darker than white have a negative lightness from here
    // on.
    const double rel[3] = {lab[0] - white[0], lab[1] - white[1], lab[2] - white[2]};
    McUmbrella::LabToUmbrella(rel, c.v);
    c.kind = kind;
    c.index = index;
    return c;
}

// The corner re-expressed relative to another corner (Lab difference in umbrella coordinates).
McUmbrellaCorner relative_to(const McUmbrellaCorner &c, const McUmbrellaCorner &origin)
{
    McUmbrellaCorner r = c;
    if (c.kind < 0)
        return r;
    // Hue and chroma cannot be subtracted directly, so both corners go back to Lab for the
    // difference.
    double a[3], o[3];
    McUmbrella::UmbrellaToLab(c.v, a);
    McUmbrella::UmbrellaToLab(origin.v, o);
    const double d[3] = {a[0] - o[0], a[1] - o[1], a[2] - o[2]};
    McUmbrella::LabToUmbrella(d, r.v);
    return r;
}

// Of two corners, the start is the one from which the other lies less than pi further up in
// hue; the end's hue gets 2 pi when the step wraps. Returns (start hue, end hue, start first).
struct Span {
    // The end hue may exceed 2 pi, so callers must lift any hue below hs by 2 pi before comparing
    // it with the span.
    double hs, he;
    bool first_is_start;
};

Span span_of(const McUmbrellaCorner &a, const McUmbrellaCorner &b)
{
    // Hues 6.0 and 0.5 give a step of 0.783 and the span 6.0 to 6.783 with a first. Hues 1 and 5
    // give a step of 4, more than pi, so b starts and the span is 5 to 7.283.
    double step = hue(b) - hue(a);
    if (step < 0)
        step += kTwoPi;
    if (step < kPi)
        return {hue(a), hue(a) + step, true};
    double back = hue(a) - hue(b);
    if (back < 0)
        back += kTwoPi;
    return {hue(b), hue(b) + back, false};
}
} // namespace

// Turns Lab into lightness, chroma and hue angle. Negating both arguments and adding pi moves the
// hue from the -pi to pi range of atan2 into 0 to 2 pi without changing its direction: a = 0, b =
// 1 still gives pi / 2.
void McUmbrella::LabToUmbrella(const double *lab, double *u)
{
    u[0] = lab[0];
    u[1] = std::hypot(lab[1], lab[2]);
    u[2] = std::atan2(-lab[2], -lab[1]) + kPi;
}

void McUmbrella::UmbrellaToLab(const double *u, double *lab)
{
    lab[0] = u[0];
    lab[1] = u[1] * std::cos(u[2]);
    lab[2] = u[1] * std::sin(u[2]);
}

// ---------------------------------------------------------------- parts

int32_t McUmbrellaPart::HasCloseCorners(double limit) const
{
    // Distances are taken in Lab, where hue wrap plays no part. One of the six corner pairs closer
    // than the limit is enough for -1, which means yes here.
    double lab[4][3];
    for (int i = 0; i < 4; ++i)
        McUmbrella::UmbrellaToLab(corners[i].v, lab[i]);
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
            const double d = std::sqrt((lab[i][0] - lab[j][0]) * (lab[i][0] - lab[j][0]) +
                                       (lab[i][1] - lab[j][1]) * (lab[i][1] - lab[j][1]) +
                                       (lab[i][2] - lab[j][2]) * (lab[i][2] - lab[j][2]));
            if (d < limit)
                return -1;
        }
    return 0;
}

// Looks from corner 0 at the other three. Corner 3 is sunken (-1) when its hue lies outside the
// span of corners 1 and 2, or when its chroma falls short of the value interpolated between theirs
// by hue. Lightness plays no part.
int32_t McUmbrellaPart::IsTripleSunken() const
{
    McUmbrellaCorner rel[3];
    for (int i = 0; i < 3; ++i)
        rel[i] = relative_to(corners[i + 1], corners[0]);
    const Span sp = span_of(rel[0], rel[1]);
    const McUmbrellaCorner &A = sp.first_is_start ? rel[0] : rel[1];
    const McUmbrellaCorner &B = sp.first_is_start ? rel[1] : rel[0];
    double hT = hue(rel[2]);
    if (hT < sp.hs)
        hT += kTwoPi;
    if (hT > sp.he)
        return -1;
    // With hues 1 and 2, chromas 40 and 60 and a third hue of 1.5, the limit is 50: a chroma of 45
    // is sunken, 50 is not. A span of zero width would divide by zero, so it uses the start's
    // chroma.
    const double chord = sp.he > sp.hs ? A.v[1] + (hT - sp.hs) / (sp.he - sp.hs) * (B.v[1] - A.v[1]) : A.v[1];
    return rel[2].v[1] < chord ? -1 : 0;
}

// Tells whether a two-ink part covers x: 0 if it does, -1 if x lies outside its hue span or chroma
// limit, -2 for a three-ink part, which is not tested. K is black in the same white-relative
// coordinates as x.
int32_t McUmbrellaPart::Covers(const McUmbrellaCorner &x, const double *K) const
{
    if (kind == 1)
        return -2;
    const Span sp = span_of(corners[1], corners[2]);
    const McUmbrellaCorner *F = sp.first_is_start ? &corners[1] : &corners[2];
    const McUmbrellaCorner *S = sp.first_is_start ? &corners[2] : &corners[1];
    double hF = sp.hs, hS = sp.he;
    double hX = hue(x);
    if (hX < hF)
        hX += kTwoPi;
    if (hX > hS)
        return -1;
    const McUmbrellaCorner &O = corners[3];
    double hO = hue(O);
    if (hO < hF)
        hO += kTwoPi;
    if (hO > hS) {
        // Beyond the end: onto the nearer of the two primaries' hues.
        const double dS = std::min(std::fabs(hO - hS), std::fabs(hO - kTwoPi - hS));
        const double dF = std::min(std::fabs(hO - hF), std::fabs(hO - kTwoPi - hF));
        hO = dF < dS ? hF : hS;
    }
    // The overprint splits the span in two; F and S become the ends of the half that holds x, so
    // the edge is interpolated from primary to overprint and not straight between the primaries.
    if (hO > hX) {
        S = &O;
        hS = hO;
    } else {
        F = &O;
        hF = hO;
    }
    const double u = hS > hF ? (hX - hF) / (hS - hF) : 0;
    const double Lm = F->v[0] + u * (S->v[0] - F->v[0]);
    const double Cm = F->v[1] + u * (S->v[1] - F->v[1]);
    // A colour lighter than the edge at its hue counts as covered whatever its chroma; the 0.01
    // absorbs rounding.
    if (x.v[0] - 0.01 > Lm)
        return 0;
    // An edge as dark as black would make the next division fail.
    if (!(Lm - K[0] != 0))
        return -1;
    // The chroma limit runs linearly from 0.33 Cm at black's lightness to Cm at the edge. With Cm
    // = 60, Lm = -40, black at -90 and x at -65 it is 19.8 + 0.5 * 40.2 = 39.9.
    const double Cb = 0.33 * Cm + (x.v[0] - K[0]) / (Lm - K[0]) * (Cm - 0.33 * Cm);
    // The one percent makes a colour lying on the limit count as outside.
    return x.v[1] * 1.01 > Cb ? -1 : 0;
}

// ---------------------------------------------------------------- umbrella

McUmbrella::McUmbrella(const double *white, const double *black, const double *const *primaries, int32_t n,
                       const double *const *overprints, const double *const *three_ink)
    : n_(0)
{
    std::memcpy(white_, white, sizeof white_);
    std::memcpy(black_, black, sizeof black_);
    const double kr[3] = {black[0] - white[0], black[1] - white[1], black[2] - white[2]};
    LabToUmbrella(kr, black_rel_);
    // On this early return n_ stays 0 and no parts are built.
    if (n < 1 || n > kMaxInks || !primaries) {
        if (n > kMaxInks)
            reuse_errorf(kSource, __LINE__, "Umbrella of %d inks: at most %d are modelled", n, kMaxInks);
        return;
    }
    n_ = n;
    // Primaries in hue order: a primary goes before the first placed one whose hue is not smaller.
    std::vector<int32_t> order;
    std::vector<McUmbrellaCorner> all;
    for (int32_t i = 0; i < n; ++i)
        all.push_back(corner_of(primaries[i], white_, 1, i));
    for (int32_t i = 0; i < n; ++i) {
        // Of equal hues the later one goes first: hues 3, 1, 3 end in the order 1, 2, 0.
        auto at = std::find_if(order.begin(), order.end(),
                               [&](int32_t j) { return hue(all[size_t(j)]) >= hue(all[size_t(i)]); });
        order.insert(at, i);
    }
    const size_t N = size_t(n);
    prim_.resize(N);
    over_.resize(N * N);
    triple_.resize(N * N * N);
    for (size_t m = 0; m < N; ++m)
        prim_[m] = all[size_t(order[m])];
    for (size_t m = 0; m < N; ++m)
        for (size_t t = 0; t < N; ++t) {
            // The tables are addressed by hue position, while each corner's index keeps the
            // caller's ink numbers. With four inks, inks 2 and 1 give index 9, and adding ink 3
            // gives 39.
            const int32_t i = order[m], j = order[t];
            if (overprints)
                over_[m * N + t] = corner_of(overprints[size_t(i) * N + size_t(j)], white_, 2, i * n + j);
            if (three_ink)
                for (size_t u = 0; u < N; ++u) {
                    const int32_t k = order[u];
                    triple_[(m * N + t) * N + u] = corner_of(three_ink[(size_t(i) * N + size_t(j)) * N + size_t(k)],
                                                             white_, 3, (i * n + j) * n + k);
                }
        }
    rings_.resize(N);
    // The order matters: both builders read the chosen umbrella primaries, and the three-ink
    // builder also tests its corners against the finished two-ink parts.
    SelectUmbrellaPrimaries();
    BuildTwoInkParts();
    BuildThreeInkParts();
}

// Returns -1 when candidate c is hidden behind the edge joining its nearest selected neighbours
// through their overprint, else 0. The corners must be in hue order, since neighbours are found by
// stepping cyclically through the indices; s is the number of selected entries.
int32_t McUmbrella::IsHidden(int32_t c, const std::vector<char> &selected, int32_t s,
                             const std::vector<McUmbrellaCorner> &corners, int32_t n,
                             const std::vector<McUmbrellaCorner> &overprints)
{
    if (selected[size_t(c)] || s < 2)
        return 0;
    int32_t P = -1, Q = -1;
    for (int32_t k = 1; k < n && P < 0; ++k)
        if (selected[size_t((c - k + n) % n)])
            P = (c - k + n) % n;
    for (int32_t k = 1; k < n && Q < 0; ++k)
        if (selected[size_t((c + k) % n)])
            Q = (c + k) % n;
    if (P < 0 || Q < 0 || P == Q)
        return 0;
    double hP = hue(corners[size_t(P)]), hQ = hue(corners[size_t(Q)]), hc = hue(corners[size_t(c)]);
    if (hP > hQ)
        hQ += kTwoPi;
    if (hP > hc)
        hc += kTwoPi;
    // Neighbours more than half a turn apart cannot hide anything between them.
    if (hQ - hP > kPi)
        return 0;
    const McUmbrellaCorner &O = overprints[size_t(P) * size_t(n) + size_t(Q)];
    if (O.kind < 0)
        return 0;
    double hO = hue(O);
    if (hO < hP)
        hO += kTwoPi;
    if (hO > hQ)
        return 0;
    // The edge is followed from the overprint to the neighbour on the candidate's side, and read
    // at the candidate's hue.
    const McUmbrellaCorner &R = hO > hc ? corners[size_t(P)] : corners[size_t(Q)];
    const double h0 = hO > hc ? hP : hQ;
    if (hO == h0)
        return 0;
    const double u = (hc - h0) / (hO - h0);
    const double Lr = R.v[0] + u * (O.v[0] - R.v[0]);
    const double Cr = R.v[1] + u * (O.v[1] - R.v[1]);
    const McUmbrellaCorner &C = corners[size_t(c)];
    // dLc / Cc > dLr / Cr, compared without dividing (chromas are never negative).
    return C.v[0] * Cr > Lr * C.v[1] ? 0 : -1;
}

// Takes the corners one at a time in hue order and rechecks the whole selection after each,
// because a newcomer can hide corners accepted earlier. Unset corners are skipped. The result
// holds indices in ascending order.
std::vector<int32_t> McUmbrella::Select(const std::vector<McUmbrellaCorner> &corners,
                                        const std::vector<McUmbrellaCorner> &overprints)
{
    const int32_t n = int32_t(corners.size());
    std::vector<char> sel(size_t(n), 0);
    int32_t s = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (corners[size_t(j)].kind < 0)
            continue;
        if (IsHidden(j, sel, s, corners, n, overprints) == 0) {
            sel[size_t(j)] = 1;
            ++s;
        }
        // Pass over the selected entries until s of them in a row are kept.
        bool removed = true;
        while (removed) {
            removed = false;
            for (int32_t e = 0; e < n; ++e) {
                if (!sel[size_t(e)])
                    continue;
                // The entry is cleared for its own test, since IsHidden answers 0 for a selected
                // one. The count passed is s - 1 for the same reason, which also stops removal
                // once two are left.
                sel[size_t(e)] = 0;
                if (IsHidden(e, sel, s - 1, corners, n, overprints) == -1) {
                    --s;
                    removed = true;
                    // A removal changes the neighbours of the others, so the pass starts again
                    // from the first entry.
                    break;
                }
                sel[size_t(e)] = 1;
            }
        }
    }
    std::vector<int32_t> out;
    for (int32_t j = 0; j < n; ++j)
        if (sel[size_t(j)])
            out.push_back(j);
    return out;
}

void McUmbrella::SelectUmbrellaPrimaries() { umbrella_ = Select(prim_, over_); }

void McUmbrella::BuildTwoInkParts()
{
    const size_t N = size_t(n_), u = umbrella_.size();
    for (size_t i = 0; i < u; ++i) {
        // The modulo closes the circle, pairing the last primary with the first. With two
        // primaries both directions come up, and the one wider than pi is dropped below.
        const int32_t c = umbrella_[i], q = umbrella_[(i + 1) % u];
        if (c == q)
            continue; // a single primary has no neighbour to span a part with
        double step = hue(prim_[size_t(q)]) - hue(prim_[size_t(c)]);
        if (step < 0)
            step += kTwoPi;
        if (step > kPi)
            continue;
        McUmbrellaPart part;
        part.kind = 0;
        part.corners[0].kind = 0;
        std::memcpy(part.corners[0].v, white_, sizeof white_);
        part.corners[0].index = -1;
        part.corners[1] = prim_[size_t(c)];
        part.corners[2] = prim_[size_t(q)];
        part.corners[3] = over_[size_t(c) * N + size_t(q)];
        two_.push_back(part);
    }
}

// Repeats the umbrella selection with primary e as the origin: its two-ink overprints act as the
// primaries and the three-ink corners as their overprints. The ring lists partners by hue
// position, in order of hue seen from e.
void McUmbrella::SelectPrimaryRing(int32_t e, int32_t previous, int32_t next)
{
    const size_t N = size_t(n_);
    // The overprints of e with every other primary, relative to e, in hue order.
    std::vector<int32_t> partners;
    for (int32_t i = 0; i < n_; ++i)
        if (i != e)
            partners.push_back(i);
    std::vector<McUmbrellaCorner> rel;
    for (int32_t i : partners)
        rel.push_back(relative_to(over_[size_t(e) * N + size_t(i)], prim_[size_t(e)]));
    std::vector<size_t> order(partners.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Select relies on hue order, and these hues are measured from e, so the order of the
    // primaries cannot be reused.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hue(rel[a]) < hue(rel[b]); });
    const size_t m = order.size();
    std::vector<McUmbrellaCorner> corners(m), overs(m * m);
    std::vector<int32_t> partner_of(m);
    for (size_t x = 0; x < m; ++x) {
        corners[x] = rel[order[x]];
        partner_of[x] = partners[order[x]];
    }
    for (size_t x = 0; x < m; ++x)
        for (size_t y = 0; y < m; ++y)
            overs[x * m + y] = relative_to(triple_[(size_t(e) * N + size_t(partner_of[x])) * N + size_t(partner_of[y])],
                                           prim_[size_t(e)]);
    std::vector<int32_t> chosen = Select(corners, overs);
    std::vector<char> sel(m, 0);
    for (int32_t c : chosen)
        sel[size_t(c)] = 1;
    if (umbrella_.size() > 1 && m > 0) {
        const auto pos = [&](int32_t ink) {
            return int32_t(std::find(partner_of.begin(), partner_of.end(), ink) - partner_of.begin());
        };
        const int32_t pp = pos(previous), pn = pos(next);
        // Both umbrella neighbours are forced into the ring, whatever Select decided.
        sel[size_t(pp)] = sel[size_t(pn)] = 1;
        // Partners from the one after the next umbrella primary up to the one before the previous.
        for (int32_t k = (pn + 1) % int32_t(m); k != pp; k = (k + 1) % int32_t(m))
            sel[size_t(k)] = 0;
    }
    std::vector<int32_t> ring;
    for (size_t x = 0; x < m; ++x)
        if (sel[x])
            ring.push_back(partner_of[x]);
    rings_[size_t(e)] = std::move(ring);
}

void McUmbrella::BuildThreeInkParts()
{
    const size_t N = size_t(n_), u = umbrella_.size();
    for (size_t i = 0; i < u; ++i) {
        const int32_t e = umbrella_[i];
        // Adding u before subtracting 1 keeps the unsigned index from wrapping below zero when i
        // is 0.
        SelectPrimaryRing(e, umbrella_[(i + u - 1) % u], umbrella_[(i + 1) % u]);
        const std::vector<int32_t> &ring = rings_[size_t(e)];
        // One partner cannot span a part; this is the outcome for an umbrella of two primaries.
        if (ring.size() < 2)
            continue;
        for (size_t r = 0; r < ring.size(); ++r) {
            const int32_t l = ring[r], k = ring[(r + 1) % ring.size()];
            const McUmbrellaCorner &el = over_[size_t(e) * N + size_t(l)], &ek = over_[size_t(e) * N + size_t(k)];
            if (el.kind < 0 || ek.kind < 0)
                continue;
            double step = hue(relative_to(ek, prim_[size_t(e)])) - hue(relative_to(el, prim_[size_t(e)]));
            if (step < 0)
                step += kTwoPi;
            if (step > kPi)
                continue;
            McUmbrellaPart part;
            part.kind = 1;
            part.corners[0] = prim_[size_t(e)];
            part.corners[1] = el;
            part.corners[2] = ek;
            part.corners[3] = triple_[(size_t(e) * N + size_t(l)) * N + size_t(k)];
            // The kind is tested first, so an unset three-ink corner never reaches the geometric
            // tests.
            if (part.corners[3].kind < 0 || part.HasCloseCorners(10) == -1 || part.IsTripleSunken() == -1)
                continue;
            // A part is kept only if none of its overprint corners is covered by a two-ink part.
            // Corner 0 is left out, being an umbrella primary itself.
            bool outside = true;
            for (int c = 1; c < 4 && outside; ++c)
                outside = IsUnderTwoInkParts(part.corners[c]) == -1;
            if (outside)
                three_.push_back(part);
        }
    }
}

// The first part that does not answer -1 decides. The list holds only two-ink parts, so the result
// is 0 for covered and -1 for outside all of them, also when the list is empty.
int32_t McUmbrella::IsUnderTwoInkParts(const McUmbrellaCorner &x) const
{
    for (const McUmbrellaPart &p : two_) {
        const int32_t r = p.Covers(x, black_rel_);
        if (r != -1)
            return r;
    }
    return -1;
}
