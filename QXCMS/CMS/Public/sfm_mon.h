// Monitor model of the model engine: RGB of a display to CIE XYZ and back, by the additive
// display model (three primaries given by chromaticity, a white, a gamma per channel and a
// reference drive level). Colours outside the display's gamut are projected onto it at
// constant lightness, falling back to constant hue for colours far outside.
//
// Monitors are selected by name: "default", "calibrator", "calibrator_2", "lpmonitor", the
// process factory's wide-gamut monitor, or a description file "<name>.mon" in folder "cmn".
// Set-up gives null and reports through reuse_error on failure.
#pragma once

class TLibrary;

struct dhsm;

struct sfm_mon {
    char name[80];
    double white[3];
    double y0[3]; // luminance of each channel at drive 0
    double yc[3]; // luminance of each channel at full drive
    double primaries[6];
    double gamma[3];
    double vref;
    double white_u, white_v;
    double m[3][3], m_inv[3][3];
    // The minimisers of the constant-lightness and constant-hue projections, made on first use.
    dhsm *lightness_minimiser;
    dhsm *hue_minimiser;
    double device_max, device_min;
};

// The name of the process factory's wide-gamut monitor process, when there is one (null: none).
sfm_mon *sfm_mon_select(TLibrary *library, const char *selection, const char *wide_gamut_name = nullptr);
sfm_mon *sfm_mon_destroy(sfm_mon *monitor);
int sfm_mon_rgb_to_xyz(sfm_mon *monitor, const double *rgb, double *xyz);
// status: 0 inside the gamut, -1 for a projected colour. Returns 0.
int sfm_mon_xyz_to_rgb(sfm_mon *monitor, const double *xyz, double *rgb, double *status);
int sfm_mon_in_gamut(sfm_mon *monitor, const double *xyz);
int sfm_mon_set_device_range(sfm_mon *monitor, double maximum, double minimum);
// CIE daylight chromaticity at a correlated colour temperature (3000 .. 25000 K).
void sfm_mon_daylight(double kelvin, double *x, double *y);
