// The umbrella model of a multi-colour process: which ink combinations form the outside of
// its gamut. Seen from paper white, ribs run down to the primaries (full single inks) and the
// rim runs through their two-ink overprints; a primary whose rib lies under the surface of its
// neighbours is hidden, and where a three-ink overprint sticks out, a three-ink patch is added.
// Built once from Lab values; the results are two lists of parts whose corners name the inks.
//
// Umbrella coordinates of a colour taken relative to white: (lightness difference, chroma,
// hue in radians in [0, 2 pi]).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class McUmbrellaCorner {
public:
    virtual ~McUmbrellaCorner() = default;
    int32_t kind = -1;       // 0 white top, 1 primary, 2 two-ink, 3 three-ink overprint, -1 unset
    double v[3] = {0, 0, 0}; // umbrella coordinates (the top: the white's Lab as given)
    int32_t index = -1;      // ink i, i * n + j or (i * n + j) * n + k of the caller's numbering
};

class McUmbrellaPart {
public:
    virtual ~McUmbrellaPart() = default;
    // -1 when two of the four corners are closer than limit in Lab, else 0.
    int32_t HasCloseCorners(double limit) const;
    // -1 when the three-ink corner does not reach beyond the chord of the two overprints.
    int32_t IsTripleSunken() const;
    // 0 when the corner is covered by this two-ink part, -1 when not, -2 for a three-ink part;
    // black is the black relative to white in umbrella coordinates.
    int32_t Covers(const McUmbrellaCorner &x, const double *black) const;

    int32_t kind = 0; // 0: top, primary, next primary, overprint; 1: primary, two overprints, triple
    McUmbrellaCorner corners[4];
};

class McUmbrella {
public:
    // white and black Lab; n primaries' Lab; overprints [i * n + j]; three-ink overprints
    // [(i * n + j) * n + k], all in the caller's ink numbering (null entries stay unset).
    McUmbrella(const double *white, const double *black, const double *const *primaries, int32_t n,
               const double *const *overprints, const double *const *three_ink);
    virtual ~McUmbrella() = default;

    static void LabToUmbrella(const double *lab, double *u);
    static void UmbrellaToLab(const double *u, double *lab);

    const std::vector<McUmbrellaPart> &TwoInkParts() const { return two_; }
    const std::vector<McUmbrellaPart> &ThreeInkParts() const { return three_; }
    int32_t UmbrellaCount() const { return int32_t(umbrella_.size()); }
    // Hue-order numbers of the primaries on the umbrella, in increasing hue.
    const std::vector<int32_t> &UmbrellaList() const { return umbrella_; }
    // Caller's ink number of the primary of hue-order number m.
    int32_t PrimaryInk(int32_t m) const { return prim_[std::size_t(m)].index; }
    // Partners (hue-order numbers) of an umbrella primary's ring.
    const std::vector<int32_t> &Ring(int32_t m) const { return rings_[std::size_t(m)]; }

    // 0 keep, -1 hidden (see the selection of the umbrella primaries).
    static int32_t IsHidden(int32_t c, const std::vector<char> &selected, int32_t s,
                            const std::vector<McUmbrellaCorner> &corners, int32_t n,
                            const std::vector<McUmbrellaCorner> &overprints);
    // First result other than -1 of Covers over the two-ink parts; -1 when none covers it.
    int32_t IsUnderTwoInkParts(const McUmbrellaCorner &x) const;

private:
    // Indices (into corners) selected by the iterative hull over corners in hue order.
    static std::vector<int32_t> Select(const std::vector<McUmbrellaCorner> &corners,
                                       const std::vector<McUmbrellaCorner> &overprints);
    void SelectUmbrellaPrimaries();
    void BuildTwoInkParts();
    void SelectPrimaryRing(int32_t e, int32_t previous, int32_t next);
    void BuildThreeInkParts();

    double white_[3];
    double black_[3];
    double black_rel_[3]; // black relative to white, umbrella coordinates
    int32_t n_;
    std::vector<McUmbrellaCorner> prim_;   // n, in hue order
    std::vector<McUmbrellaCorner> over_;   // n x n, [m * n + t] in hue order
    std::vector<McUmbrellaCorner> triple_; // n x n x n
    std::vector<int32_t> umbrella_;
    std::vector<std::vector<int32_t>> rings_;
    std::vector<McUmbrellaPart> two_, three_;
};
