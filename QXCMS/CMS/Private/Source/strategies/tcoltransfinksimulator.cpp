// The ink simulator of a strategy: the CIELAB colour the strategy shows for an input ink (after
// its ink mapping and ink modification), kept per ink until the strategy's settings change.
#include "tcoltransf.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <algorithm>
#include <new>

TColTransfInkSimulation::TColTransfInkSimulation(TColTransfInkSimulator *owner, const TInk *ink) : simulator(owner)
{
    if (!ink) {
        failed = 1;
        return;
    }
    inkName = ink->GetName() ? ink->GetName() : "";
    bookName = ink->GetGroupName() ? ink->GetGroupName() : "";
    inputInk.reset(new (std::nothrow) TInk(*ink));
    if (!inputInk)
        failed = 1;
}

TColTransfInkSimulation::~TColTransfInkSimulation()
{
    if (simulatedInk != inputInk.get())
        delete simulatedInk;
}

int32_t TColTransfInkSimulation::GetLab(double out[3])
{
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
    if (!simulatedInk) {
        TInk *in[1] = {inputInk.get()};
        std::vector<std::unique_ptr<TInk>> mapped;
        if (t->DoInkMap(1, in, &mapped) != 0)
            return fail();
        TInk *ink = mapped[0] ? mapped[0].get() : inputInk.get();
        if (t->GetMatchInksOrSolids() == 1) {
            simulatedInk = ink == inputInk.get() ? ink : mapped[0].release();
        } else {
            TInk *modified = t->ApplyInkModification(ink);
            if (!modified)
                return fail();
            if (modified == ink)
                simulatedInk = ink == inputInk.get() ? ink : mapped[0].release();
            else
                simulatedInk = modified; // the mapped ink, when there is one, goes with mapped
        }
    }
    if (t->InkLab(simulatedInk, lab) != 0)
        return fail();
    computed = 1;
    std::copy(lab, lab + 3, out);
    return 0;
}

TColTransfInkSimulator::TColTransfInkSimulator(TLibrary *library, ColTransf *owner) : TCMSObj(library), strategy(owner)
{
}

TColTransfInkSimulator::~TColTransfInkSimulator() { Reset(); }

int32_t TColTransfInkSimulator::Simulate(const TInk *ink, double lab[3])
{
    if (failed || !lab)
        return -1;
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
        illuminant = f && named && *named ? f->GetIlluminant(named) : nullptr;
        if (!illuminant)
            illuminant = library_->GetIlluminant();
    }
    if (!ink)
        return -1;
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
    if (inkSimulator_)
        inkSimulator_->Reset();
}
