// The ink simulator of a strategy: the CIELAB colour the strategy shows for an input ink (after
// its ink mapping and ink modification), kept per ink until the strategy's settings change.
#include "tcoltransf.h"

#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tidb_base.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <algorithm>
#include <new>

// Works out the CIELAB colour a strategy shows for an input ink and keeps it under the ink's name
// and book. Simulate first takes the source process, the overruling substrate and the illuminant,
// then finds or makes the ink's record and asks it for the colour. The record runs ink mapping,
// ink modification and, where needed, placing on the substrate just once, and has InkLab turn the
// result into Lab. Records point back to their simulator and use its process, substrate and
// illuminant, so Reset drops them together.
TColTransfInkSimulation::TColTransfInkSimulation(TColTransfInkSimulator *owner, const TInk *ink) : simulator(owner)
{
    if (!ink) {
        failed = 1;
        return;
    }
    inkName = ink->GetName() ? ink->GetName() : "";
    bookName = ink->GetGroupName() ? ink->GetGroupName() : "";
    // A private copy, so the record does not depend on how long the caller keeps its ink.
    inputInk.reset(new (std::nothrow) TInk(*ink));
    if (!inputInk)
        failed = 1;
}

TColTransfInkSimulation::~TColTransfInkSimulation()
{
    // simulatedInk may be the very object inputInk owns, when nothing changed the ink; deleting it
    // here as well would free it twice.
    if (simulatedInk != inputInk.get())
        delete simulatedInk;
}

int32_t TColTransfInkSimulation::GetLab(double out[3])
{
    // A failure sticks: later calls return -1 with a zeroed colour and do not run the steps again.
    auto fail = [&] {
        failed = 1;
        out[0] = out[1] = out[2] = 0;
        return -1;
    };
    if (failed)
        return fail();
    if (computed) {
        std::copy(lab, lab + 3, out);
        return 0;
    }
    ColTransf *t = simulator ? simulator->strategy : nullptr;
    if (!t)
        return -1;
    const bool absolute = t->renderingIntent == 5;
    if (!simulatedInk) {
        TInk *in[1] = {inputInk.get()};
        std::vector<std::unique_ptr<TInk>> mapped;
        if (t->DoInkMap(1, in, &mapped) != 0)
            return fail();
        // An empty entry means no mapped ink, and the input ink goes on unchanged.
        std::unique_ptr<TInk> owned_mapped = std::move(mapped[0]);
        TInk *ink = owned_mapped ? owned_mapped.get() : inputInk.get();
        // With matched inks the mapped ink is final: neither modification nor substrate is
        // applied.
        if (t->GetMatchInksOrSolids() == 1) {
            simulatedInk = owned_mapped ? owned_mapped.release() : ink;
        } else {
            TInk *modified = t->ApplyInkModification(ink);
            if (!modified)
                return fail();
            // ApplyInkModification may hand back the pointer it was given. Only a different one is
            // owned here, otherwise the same ink would have two owners.
            std::unique_ptr<TInk> owned_modified(modified != ink ? modified : nullptr);
            if (absolute && simulator->substrateInk) {
                // Absolute rendering on an overruling substrate: the ink as printed on it.
                TProc *p = simulator->process;
                TInk *placed = TInk_NewOnSubstrate(modified, p ? p->GetName() : nullptr, nullptr,
                                                   simulator->substrateInk.get(), simulator->illuminant);
                if (!placed)
                    return fail();
                simulatedInk = placed;
            } else if (owned_modified) {
                simulatedInk = owned_modified.release();
            } else {
                // Nothing was modified: the mapped ink passes to the record, or simulatedInk
                // becomes an alias of inputInk, the case the destructor checks for.
                simulatedInk = owned_mapped ? owned_mapped.release() : ink;
            }
        }
    }
    // Relative to the ink's own paper, except in absolute rendering and for matched solids.
    const bool paper = t->GetMatchInksOrSolids() != 1 && !absolute;
    if (simulator->InkLab(simulatedInk, paper, lab) != 0)
        return fail();
    computed = 1;
    std::copy(lab, lab + 3, out);
    return 0;
}

int32_t TColTransfInkSimulator::InkLab(const TInk *ink, bool paper, double out[3]) const
{
    if (!ink || !library_ || !illuminant)
        return -1;
    const TObserver *obs = library_->GetObserver();
    double xyz[6], white[3];
    if (ink->GetXYZ(illuminant, obs, xyz) != 0)
        return -1;
    const TObserver o = obs ? *obs : TObserver(0);
    TColorimetry col(illuminant, o, 36); // 380 to 730 nm in steps of 10 nm
    if (col.Status() != 0 || col.GetWhitePoint(white) != 0)
        return -1;
    // On its paper: the ink's own white substrate is the white of the colour space.
    if (paper && ink->GetXYZOnSubstrate(illuminant, obs, 1, xyz) == 0 && xyz[4] > 0)
        std::copy(xyz + 3, xyz + 6, white);
    // The white decides the result: measured against its own paper, bare paper comes out as L 100,
    // a 0, b 0, while against the illuminant's white the paper's tint stays in the colour.
    return TLabSpace(white).XYZToLab(xyz, out) == 0 ? 0 : -1;
}

TColTransfInkSimulator::TColTransfInkSimulator(TLibrary *library, ColTransf *owner) : TCMSObj(library), strategy(owner)
{
}

TColTransfInkSimulator::~TColTransfInkSimulator() { Reset(); }

int32_t TColTransfInkSimulator::Simulate(const TInk *ink, double lab[3])
{
    if (failed || !lab)
        return -1;
    // The process doubles as the sign that set-up is done, so substrate and illuminant are read
    // once and stay as they are until Reset.
    if (!process) {
        std::string src;
        if (strategy)
            strategy->GetProfileInfo(&src, nullptr);
        if (src.empty())
            src = "crom_offs";
        TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
        process = fac ? fac->GetProc(src.c_str()) : nullptr;
        if (!process) {
            failed = 1;
            return -1;
        }
        std::string book, name;
        if (strategy)
            strategy->GetOverruleSubstrateColor(&book, &name);
        TIdb *idb = dynamic_cast<TIdb *>(library_->GetIdb());
        if (!book.empty() && !name.empty() && idb)
            substrateInk.reset(idb->GetInk(book.c_str(), name.c_str()));
        TIlluminantFactory *f = library_->GetIlluminantFactory();
        const char *named = strategy ? strategy->GetIlluminant() : nullptr;
        // The strategy's own illuminant goes first; the library's steps in when none is named or
        // the name gives none.
        illuminant = f && named && *named ? f->GetIlluminant(named) : nullptr;
        if (!illuminant)
            illuminant = library_->GetIlluminant();
    }
    if (!ink)
        return -1;
    // Names alone identify a record: an ink edited under the same name and book keeps its old
    // colour until ForgetInk or Reset.
    const InkId id(ink->GetName() ? ink->GetName() : "", ink->GetGroupName() ? ink->GetGroupName() : "");
    auto it = simulations.find(id);
    if (it == simulations.end()) {
        auto record = std::make_shared<TColTransfInkSimulation>(this, ink);
        it = simulations.emplace(id, std::move(record)).first;
    }
    return it->second->GetLab(lab);
}

void TColTransfInkSimulator::Reset()
{
    simulations.clear();
    if (process && library_ && library_->GetProcFac())
        library_->GetProcFac()->ReleaseProc(process);
    // Without a process the next Simulate reads the strategy's settings afresh.
    process = nullptr;
    substrateInk.reset();
    illuminant = nullptr;
}

void TColTransfInkSimulator::ForgetInk(const char *book, const char *ink)
{
    simulations.erase(InkId(ink ? ink : "", book ? book : ""));
}

TColTransfInkSimulator *ColTransf::GetInkSimulator()
{
    if (!inkSimulator_)
        inkSimulator_.reset(new (std::nothrow) TColTransfInkSimulator(library_, this));
    return inkSimulator_.get();
}

void ColTransf::ResetInkSimulator()
{
    // The simulator object itself stays, so pointers from GetInkSimulator remain good.
    if (inkSimulator_)
        inkSimulator_->Reset();
}

void ColTransf::ForgetSimulatedInk(const char *book, const char *ink)
{
    if (inkSimulator_)
        inkSimulator_->ForgetInk(book, ink);
}
