// State of the colour conversion of a link: the tables of the classic black generation, the
// ink-limit lightnesses, the black preservation and exclusion tables, and the black-point
// compensation record. All of it is made by the first conversion and kept for the link's life.
#pragma once

#include "tcolorimetry.h"
#include "tproclinkblack.h"
#include "tsmoothblack.h"

#include <cstdint>
#include <memory>

struct TProcLinkBlackState {
    static constexpr int kSteps = proclink_black::kSteps;
    static constexpr int kBlackSteps = 16;

    int32_t ready = 0;                       // tables built (also when there was nothing to build)
    uint8_t ink_limit = 0;                   // ink-limit lightnesses built
    uint8_t classic = 0;                     // the classic tables below were built
    double R[4] = {};                        // reference lightness of the four ink-limit colours
    double T[4] = {};                        // lightness at which each reference colour reaches the ink limit
    double Lw = 100, Lf = 0;                 // lightness of paper and of the first four inks at full
    double S[6] = {};                        // lightness of the dark end of each hue path
    double W[kSteps] = {};                   // chroma weight by relative chroma
    double Na[kSteps] = {}, Nb[kSteps] = {}; // neutral axis
    double H[6][3][kSteps] = {};             // hue paths: a*, b*, black value
    double G[kSteps] = {};                   // grey ramp: device value reaching normalised lightness j/100
    double B[kSteps] = {};                   // black curve between keep and break point
    double P[kBlackSteps][3] = {}, dK[kBlackSteps] = {}; // black preservation
    uint8_t preservation = 0;
    double X[kBlackSteps][3] = {}; // black exclusion
    uint8_t exclusion = 0;
    // Smooth black of a smooth-black preset (GCR or minimal kind); made once per link.
    std::unique_ptr<TSmoothBlack> smooth;

    double Normalised(double lightness) const;
};

struct TProcLinkBlackPoint {
    double src_white[3] = {}, dst_white[3] = {};
    double src_black[3] = {}, dst_black[3] = {}; // Lab
    double src_black_xyz[3] = {}, dst_black_xyz[3] = {};
    double scale = 1.0;
    uint8_t keep_black = 0;
    int32_t src_black_index = -1;
    std::unique_ptr<TLabSpace> src_space, dst_space;
};
