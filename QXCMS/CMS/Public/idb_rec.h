// Kubelka-Munk data of measured inks and ink recipes. For each background (white, grey and
// black substrate) an ink's K/S data holds the spectra of the ink printed at several
// concentrations, turned into K/S increments over the substrate per wavelength (36 samples,
// 380 to 730 nm). A recipe is a list of measured inks with a concentration each; it predicts
// the spectra of the mixture on the three backgrounds, and can be matched to a Lab target.
// K/S = (1 - R)^2 / (2R) and R = 1 + K/S - sqrt((K/S)^2 + 2 K/S).
#pragma once

#include "cdb_color.h"
#include "tobj.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

class TInk;
struct IDB_KS;
struct IDB_KS_SET;

enum { IDB_KS_WHITE = 0, IDB_KS_GREY = 1, IDB_KS_BLACK = 2 };

// ---- K/S data of an ink on one background ----
// From count samples (spectral colour handles) at their concentrations and the substrate's
// spectral colour. Null for a count of 0 or a colour without a spectrum.
IDB_KS *idb_ks_new(int32_t count, const double *concentrations, const CDB_COLOR *samples, CDB_COLOR substrate);
IDB_KS *idb_ks_copy(const IDB_KS *data);
void idb_ks_free(IDB_KS *data);
// The ink's K/S increment at a concentration, for the 36 samples; 0 / -1.
int32_t idb_ks_at_conc(const IDB_KS *data, double concentration, double *out);
// The same at one wavelength (nm, 380 to 730; -1 outside); below the lowest concentration it
// runs from 0 at concentration 0.
int32_t idb_ks_at_wavelength(const IDB_KS *data, int32_t wavelength, double concentration, double *out);
// Walks the concentrations (mode 0 first, 1 next, 2 current): the concentration and a new
// handle on its sample; -1 and no colour at the end.
double idb_ks_next_conc(IDB_KS *data, int32_t *mode, CDB_COLOR *colour);
CDB_COLOR idb_ks_get_substrate(const IDB_KS *data);
int32_t idb_ks_get_substrate_ks(const IDB_KS *data, double *out);
double idb_ks_max_conc(const IDB_KS *data);

// ---- sets of three backgrounds ---- (a slot is empty, marked absent, or holds data)
IDB_KS_SET *idb_ks_set_new();
// Copies of the three data; a null one is marked absent.
IDB_KS_SET *idb_ks_set_new3(const IDB_KS *white, const IDB_KS *grey, const IDB_KS *black);
IDB_KS_SET *idb_ks_set_copy(const IDB_KS_SET *set);
void idb_ks_set_free(IDB_KS_SET *set);
int32_t idb_ks_set_replace(IDB_KS_SET *set, int32_t slot, const IDB_KS *data);
int32_t idb_ks_set_mark_absent(IDB_KS_SET *set, int32_t slot);
bool idb_ks_set_is_absent(const IDB_KS_SET *set, int32_t slot);
bool idb_ks_set_is_present(const IDB_KS_SET *set, int32_t slot);
// The data of a slot (owned by the set), null when none.
IDB_KS *idb_ks_set_slot(const IDB_KS_SET *set, int32_t slot);
int32_t idb_ks_set_white_count(const IDB_KS_SET *set);
double idb_ks_set_white_max_conc(const IDB_KS_SET *set);
// The ink on white, grey and black at concentration 100 (the highest measured) and the three
// substrates, as spectral colours (out: 6 handles, null for a slot without data).
int32_t idb_ks_set_solid_spectra(TLibrary *library, const IDB_KS_SET *set, CDB_COLOR *out);

// ---- K/S data of measured inks ----
// The K/S data of a measured ink of the ink database on its three backgrounds, from its
// measured series (spectra); null for an ink that is not measured with spectra on white.
IDB_KS_SET *idb_ink_ks_set(TLibrary *library, const TInk *ink);

// ---- recipes ----
class TRecipe : public TCMSObj {
public:
    explicit TRecipe(TLibrary *library);
    TRecipe(const TRecipe &) = delete;
    TRecipe &operator=(const TRecipe &) = delete;
    ~TRecipe() override;
    TLibrary *Library() const { return library_; }

    struct KsSetFree {
        void operator()(IDB_KS_SET *set) const { idb_ks_set_free(set); }
    };

    std::vector<std::unique_ptr<TInk>> inks; // handles sharing the inks' representations
    std::vector<double> concentrations;
    // K/S data of the inks, made on first use.
    std::vector<std::unique_ptr<IDB_KS_SET, KsSetFree>> ks;
};

TRecipe *idb_rec_new1(TLibrary *library, int32_t count, const double *concentrations, TInk *const *inks);
TRecipe *idb_rec_copy(const TRecipe *recipe);
int32_t idb_rec_get_nrinks(const TRecipe *recipe, int32_t *count);
// A new ink handle on the index's ink (the caller deletes it) and its concentration.
TInk *idb_rec_get_ink(const TRecipe *recipe, int32_t index, double *concentration);
// Spectra of the white, grey and black substrates and of the mixture on each (6 handles).
int32_t idb_rec_predict(TRecipe *recipe, CDB_COLOR *out);
int32_t idb_rec_predict_on_white(TRecipe *recipe, CDB_COLOR *out);
// The recipe of the inks closest to a Lab target, with its colour difference.
TRecipe *idb_rec_match(TLibrary *library, const double *lab, int32_t count, TInk *const *inks, double *difference);
int32_t idb_rec_field_index(const char *name);
std::ostream &idb_rec_write(std::ostream &out, const TRecipe *recipe);
std::istream &idb_rec_read(TLibrary *library, std::istream &in, TRecipe **recipe);
