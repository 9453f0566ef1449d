// Process database operations of the factory: removing, deleting and copying processes, the
// default process of a type, counts and enumerations, and stored properties by name.
#include "tprocfac.h"

#include "sfm_io.h"
#include "sfm_print.h"
#include "tcachefile.h"
#include "tcolorimetry.h"
#include "tcoltransffac.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfiledata.h"
#include "tprociccdev.h"
#include "tproclinkfac.h"
#include "tspectrum.h"

#include <platform/os/os.h>

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprocfac_db";

// The cast is unchecked, so it holds only for elements that are TObjEl and carry a TProc, as the
// walks over list_ in this code assume.
TProc *proc_of(TElement *e) { return static_cast<TProc *>(static_cast<TObjEl *>(e)->object); }

// Prefix test over the shorter of the two lengths, without case.
bool prefix_matches(const char *text, const char *prefix)
{
    // The test works both ways: text "print" matches prefix "pr", and text "pr" matches prefix
    // "print" as well. Both strings must be non-null, since strlen reads them before anything is
    // compared.
    const size_t n = std::min(std::strlen(text), std::strlen(prefix));
    return reuse_strncmp_nocase(text, prefix, n) == 0;
}

bool is_table_proc(const TProc *p) { return p->GetTableFlag() != 0; }
} // namespace

// Takes a process out of permanent storage by flags alone: it stops being permanent and is marked
// as changed, while the object itself stays in the list. DeleteProc follows this call with
// SaveProcLists. An unknown name or a positive reference count gives -1 and leaves the flags
// alone.
int32_t TProcFac::RemoveProc(const char *name)
{
    TProc *p = FindProc(name);
    if (!p) {
        reuse_error("Cannot remove process", kSource, __LINE__);
        return -1;
    }
    if (p->GetRc() > 0) {
        reuse_error("Process still referenced, Cannot remove it", kSource, __LINE__);
        return -1;
    }
    p->SetPermanent(0);
    p->SetChanged(1);
    return 0;
}

// Deletes a process and its stored files. Returns -2 when a link or strategy uses the name, -3
// when its registration is read-only, -1 when it is unknown or still referenced, and 0 once it is
// removed. The use check comes first, so a name that is not loaded but still used by a link gives
// -2, not -1.
int32_t TProcFac::DeleteProc(const char *name)
{
    if (IsProcInUse(name, nullptr))
        return -2;
    TProc *p = FindProc(name);
    if (p && p->GetRegistration() && p->GetRegistration()->IsReadOnly())
        return -3;
    if (!p)
        return -1;
    // The old value is kept so that it can be put back when the process turns out to be
    // referenced. When the deletion goes ahead, the value stays at 1.
    const int32_t ucpr = p->GetUcpr();
    p->SetUcpr(1);
    if (p->GetRc() != 0) {
        p->SetUcpr(ucpr);
        return -1;
    }
    // The kind, profile path, registration type and file names are all taken before RemoveProc and
    // SaveProcLists run. The file removal further down then works from these copies and does not
    // read the process again. The static_cast relies on IsICCDevice having been tested first.
    const bool icc = p->IsICCDevice();
    std::string profile = icc ? static_cast<TProcICCDev *>(p)->GetProfilePath() : std::string();
    const bool from_list = p->GetRegistration() && dynamic_cast<TProcRegAndBuildTCMS *>(p->GetRegistration());
    // The files of the process's own name, and of the name asked for when it is spelt otherwise.
    std::vector<std::string> stored = proc_data_file_names(p->GetName());
    // Names already in the list are skipped, so a name asked for in its stored spelling adds
    // nothing and no path is tried twice.
    for (std::string &other : proc_data_file_names(name))
        if (std::find(stored.begin(), stored.end(), other) == stored.end())
            stored.push_back(std::move(other));
    if (RemoveProc(name) != 0)
        return -1;
    SaveProcLists();
    // Without a library no path can be built, so taking the process out of the lists already
    // counts as success.
    if (!library_)
        return 0;
    char path[2048];
    // The process's data files in "cmn" of either tree, under each of its names: none is left
    // for a later process of the name to take for its own.
    bool removed = false;
    // Each name is tried with four extensions in two trees, so one name means eight lookups and
    // two names sixteen. The flag is set only where a file was really found, because it decides
    // whether the profile below is considered.
    for (const std::string &file : stored)
        for (const char *ext : {"meas", "inkproc", "proc", "mon"})
            for (const char *tree : {"w", "r"})
                if (library_->GetPath(path, sizeof path, "cmn", file.c_str(), ext, tree, false, nullptr) == 0 &&
                    TLibrary::FileExists(path)) {
                    std::remove(path);
                    removed = true;
                }
    // Finding data files ends the work here. The profile is looked at only when there were none,
    // and it is deleted only if the process did not come from a list registration and its recorded
    // path is exactly the one the "icc" folder gives for this name.
    if (removed)
        return 0;
    // A profile of the writable "icc" folder registered by its file name.
    if (icc && !from_list && library_->GetPath(path, sizeof path, "icc", name, "", "w", false, nullptr) == 0 &&
        profile == path)
        std::remove(path);
    return 0;
}

// Clones a process under a new name and hands the clone to the factory. The destination must be
// non-empty and not yet taken. MixProcs also uses this, with save 0, to create the process it then
// fills.
int32_t TProcFac::CopyProc(const char *source, const char *destination, int32_t save)
{
    if (!destination || !*destination || FindProc(destination)) {
        reuse_error("Destination Process already exists", kSource, __LINE__);
        return -1;
    }
    TProc *s = FindProc(source);
    if (!s) {
        reuse_error("Cannot find process", kSource, __LINE__);
        return -1;
    }
    std::unique_ptr<TProc> copy;
    // Only these kinds are cloned; any other kind is refused before anything has been created.
    if (s->IsXYZDevProcess() || s->IsICCDevice() || s->IsInkModel() || s->IsNAndK() || s->IsMultiColour() ||
        s->IsEmpty())
        copy.reset(s->Clone());
    else {
        reuse_error("Process type not supported yet for copying", kSource, __LINE__);
        return -1;
    }
    if (!copy)
        return -1;
    // The clone still belongs to the unique_ptr here, so a refused name destroys it and the
    // factory's list is untouched.
    if (copy->SetName(destination) != 0)
        return -1;
    copy->SetBaseName(destination);
    copy->Load();
    // State that belongs to the source must not travel with the clone: it starts with no
    // references, so that RemoveProc and DeleteProc are not blocked by users of the source, and it
    // is not a default, so that its type does not end up with two.
    copy->SetCdbSupport(0);
    copy->SetRc(0);
    copy->SetDefault(0);
    // A read-only registration is dropped. With it, DeleteProc would answer -3 for the copy and
    // IsReadOnlyProc would report it as read-only; with nullptr the copy can be deleted like any
    // other process. A writable registration is shared with the source.
    copy->SetRegistration(s->GetRegistration() && !s->GetRegistration()->IsReadOnly() ? s->GetRegistration() : nullptr);
    copy->SetPermanent(1);
    copy->SetChanged(1);
    TProc *added = AdoptProc(std::move(copy)); // the factory's; borrowed from here on
    if (!added)
        return -1;
    // Saving comes after adoption, so when it fails the copy remains in the factory although the
    // call returns -1.
    if (save && added->SaveAs(destination, 1, nullptr, nullptr) != 0)
        return -1;
    return 0;
}

namespace {

// Built byte by byte, so the result depends on neither the byte order of the host nor the
// alignment of the pointer. Bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t get_u32le(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads a 32-bit float stored with its high byte first: bytes 3F 80 00 00 give 1.0. The bits go
// through memcpy because reading them through a float pointer would break the aliasing rules.
double get_real_be(const uint8_t *p)
{
    const uint32_t u = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The reverse of get_real_be. The value is narrowed to float, so about seven significant digits
// survive a round trip through the file.
void put_real_be(uint8_t *p, double v)
{
    const float f = float(v);
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    p[0] = uint8_t(u >> 24), p[1] = uint8_t(u >> 16), p[2] = uint8_t(u >> 8), p[3] = uint8_t(u);
}

// The XYZ records of a model file image: from the reference record to the end of the data
// (the tables appended after the records stay out). False when the image is too short.
bool record_span(const std::vector<uint8_t> &file, size_t *count)
{
    sfm_header h{};
    // The image must hold the header and at least one record; this size test also comes before
    // sfm_decode_header reads the bytes.
    if (file.size() < size_t(SFM_HEADER_SIZE) + SFM_RECORD_SIZE || sfm_decode_header(file.data(), &h) != 0)
        return false;
    size_t end = file.size();
    // The data ends at the nearest table. An offset not beyond the header, or past the end of the
    // image, does not shorten it. With tables 8 and 12 records after the header, the count is 8. A
    // partial record at the end is dropped by the division below.
    for (int32_t off : {h.table1_offset, h.table2_offset})
        if (off > SFM_HEADER_SIZE && size_t(off) < end)
            end = size_t(off);
    *count = (end - size_t(SFM_HEADER_SIZE)) / SFM_RECORD_SIZE;
    // A table that starts less than one record after the header leaves no record, which is
    // reported as failure.
    return *count > 0;
}

// Copies the model data of a process into out. The vector must come in empty: it is not cleared
// here, and success is judged by whether it holds anything at the end.
bool read_model_file(TLibrary *library, const char *process, std::vector<uint8_t> *out)
{
    sfm_print *m = sfm_print_open(library, process);
    if (!m)
        return false;
    size_t length = 0;
    // The bytes are copied before the model is destroyed, so the result does not depend on how
    // long the block lives.
    const unsigned char *bytes = sfm_print_data_block(m, &length);
    if (bytes && length > 0)
        out->assign(bytes, bytes + length);
    sfm_print_destroy(m);
    return !out->empty();
}

} // namespace

// Builds a new process as the weighted mix of others. The first process picks the route: with
// measured data the patches are mixed, as an XYZ device process the model files are mixed, and
// anything else gives -1. Both routes start from a CopyProc, so a failure after that point leaves
// a process of the new name in the factory.
int32_t TProcFac::MixProcs(TProc *const *processes, const double *weights, int32_t count, const char *name)
{
    constexpr int32_t kMaxMix = 64;
    if (!processes || count < 1 || count > kMaxMix)
        return -1;
    // The order matters: IsComplete is called only on a pointer that is not null and that
    // HoldsProc has accepted as one of this factory's.
    for (int32_t i = 0; i < count; ++i)
        if (!processes[i] || !HoldsProc(processes[i]) || !processes[i]->IsComplete())
            return -1;
    // Without weights every process counts equally, so four processes get 0.25 each. Given weights
    // are used as they are, without scaling to a sum of 1: 0.25 and 0.75 turn band values 0.4 and
    // 0.8 into 0.7, while 0.5 and 0.25 would give 0.4.
    std::vector<double> w(size_t(count), 1.0 / count);
    if (weights)
        w.assign(weights, weights + count);
    // One infinite or NaN weight would spread into every mixed value, so it is refused before a
    // process is created.
    for (double x : w)
        if (!std::isfinite(x))
            return -1;
    if (!name || !*name || !library_)
        return -1;
    TProc *first = processes[0];
    const TIlluminant *illuminant = library_->GetIlluminant();
    const TObserver *observer = library_->GetObserver();
    // The white serves the Lab mix of patches, but it is computed for both routes, so a
    // colorimetry that cannot deliver it stops any mix.
    double white[3] = {};
    {
        TColorimetry colorimetry(illuminant, observer, 36);
        if (colorimetry.Status() != 0 || colorimetry.GetWhitePoint(white) != 0)
            return -1;
    }

    if (first->HoldsMeasuredData()) {
        // Spectral mix: patch by patch over the measured data of every process.
        std::vector<TProcFileData *> data;
        bool all_spectral = true;
        TProc *model = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            TProc *p = processes[i];
            TProcFileData *d = p->HoldsMeasuredData() ? p->GetFileData(0) : nullptr;
            if (!d)
                return -1;
            data.push_back(d);
            // Called without output pointers, GetSpectrumValues serves only to tell whether the
            // measurement has a spectrum. Patch 0 speaks for the whole data set here; the loop
            // over the patches checks each spectrum again.
            const TOneMeasurement *m = d->GetPatch(0);
            const bool spectral = m && m->GetSpectrumValues(nullptr, nullptr, nullptr);
            // The first process without spectra becomes the model for the copy, because one such
            // process is enough to make the whole mix run in Lab. If all are spectral, the first
            // process is the model.
            if (!spectral && !model)
                model = p;
            all_spectral = all_spectral && spectral;
        }
        if (!model)
            model = first;
        if (CopyProc(model->GetName(), name, 0) != 0)
            return -1;
        // From here on the copy is held through GetProc, so each way out has to pass through
        // ReleaseProc.
        TProc *copy = GetProc(name);
        TProcFileData *target = copy ? copy->GetFileData(0) : nullptr;
        if (!target) {
            ReleaseProc(copy);
            return -1;
        }
        // The copy sets the number of patches, and the other data sets may have more but not
        // fewer. Patches are paired by index, not by device values, so all sources must list them
        // in the same order.
        const int32_t patches = target->GetNrOfPatches(false);
        bool good = patches > 0;
        for (TProcFileData *d : data)
            good = good && d->GetNrOfPatches(false) >= patches;
        for (int32_t k = 0; good && k < patches; ++k) {
            int32_t n = 0;
            const double *stored = target->GetPatchDeviceValues(k, &n);
            const TOneMeasurement *own = target->GetPatch(k);
            good = stored && own && n >= 0;
            if (!good)
                break;
            // A copy: storing the new measurement replaces the patch these values live in.
            const std::vector<double> values(stored, stored + n);
            const double *device = values.data();
            // Taken now for the same reason as the device values: SetPatch replaces the patch that
            // own points to.
            const TMeasGeom geometry = own->Geometry();
            std::unique_ptr<TOneMeasurement> mixed;
            if (all_spectral) {
                double start = 0, end = 0, s0 = 0, e0 = 0;
                int32_t bands = 0, b0 = 0;
                std::vector<double> sum;
                for (size_t j = 0; good && j < data.size(); ++j) {
                    const TOneMeasurement *m = data[j]->GetPatch(k);
                    const double *v = m ? m->GetSpectrumValues(&start, &end, &bands) : nullptr;
                    if (j == 0) {
                        // The first process fixes the wavelength grid, and the others must match
                        // its start, end and band count exactly, since no resampling is done. At
                        // least two bands are needed because the step below divides by b0 - 1.
                        s0 = start, e0 = end, b0 = bands;
                        good = v && bands >= 2 && bands <= 1000;
                        if (good)
                            sum.assign(size_t(bands), 0.0);
                    } else {
                        good = v && bands == b0 && start == s0 && end == e0;
                    }
                    for (int32_t b = 0; good && b < bands; ++b)
                        sum[size_t(b)] += w[j] * v[b];
                }
                if (!good)
                    break;
                std::vector<double> wavelengths(static_cast<size_t>(b0));
                // Spreads the bands evenly with both ends included: 31 bands from 400 to 700 give
                // 400, 410 and so on up to 700.
                for (int32_t b = 0; b < b0; ++b)
                    wavelengths[size_t(b)] = s0 + (e0 - s0) * b / (b0 - 1);
                TSpectrum spectrum(b0, wavelengths.data(), sum.data());
                // With nothrow a failed allocation gives a null pointer, which the test below
                // turns into the normal failure path, so the copy is still released.
                mixed.reset(new (std::nothrow) TReflectionSpectrum(&spectrum, n, device));
            } else {
                double sum[3] = {};
                // Each measurement is converted with the same illuminant, observer and white
                // before it is weighted, so the Lab values can be added. Processes that do have
                // spectra take part through the same call.
                for (size_t j = 0; good && j < data.size(); ++j) {
                    const TOneMeasurement *m = data[j]->GetPatch(k);
                    double lab[3];
                    good = m && m->GetLab(illuminant, observer, white, lab) == 0;
                    for (int32_t c = 0; good && c < 3; ++c)
                        sum[c] += w[j] * lab[c];
                }
                if (!good)
                    break;
                mixed.reset(new (std::nothrow) TLABMeasurement(sum, illuminant, observer, white, n, device));
            }
            good = mixed != nullptr;
            if (good) {
                mixed->SetGeometry(geometry);
                // Patches are replaced one at a time, so a failure at patch k leaves those before
                // it already mixed in the copy.
                good = target->SetPatch(k, device, mixed.get()) == 0;
            }
        }
        ReleaseProc(copy);
        return good ? 0 : -1;
    }

    if (first->IsXYZDevProcess()) {
        // Measurement-file mix: the model files of the processes record by record in CIELAB.
        // Every process needs its model file: a process fitted from a chart writes it on its
        // first use, which may not have come yet.
        for (int32_t i = 0; i < count; ++i)
            if (!processes[i]->IsXYZDevProcess() || processes[i]->Load() != 0)
                return -1;
        if (CopyProc(first->GetName(), name, 0) != 0)
            return -1;
        TProc *copy = GetProc(name);
        if (!copy)
            return -1;
        // The copy needs stored data under its own name before its model file is replaced and
        // reloaded below.
        if (copy->SaveAs(name, 1, nullptr, nullptr) != 0) {
            ReleaseProc(copy);
            return -1;
        }
        std::vector<std::vector<uint8_t>> files(static_cast<size_t>(count));
        size_t records = 0;
        bool good = true;
        for (int32_t i = 0; good && i < count; ++i) {
            size_t n = 0;
            good = read_model_file(library_, processes[i]->GetName(), &files[size_t(i)]) &&
                   record_span(files[size_t(i)], &n);
            // The shortest file sets the number of records, so the loop below never reads past the
            // end of any image: 1600 and 1500 records give 1500.
            if (good)
                records = i == 0 ? n : std::min(records, n);
        }
        // Lab relative to the first process's white, as the first file's reference record says.
        double base_white[3] = {};
        if (good) {
            // A record starts with a four-byte word, followed by X, Y and Z as floats at offsets
            // 4, 8 and 12. The first record after the header is the reference. Its Y must be
            // positive, since the Lab conversion divides by the white; a NaN fails this test too.
            for (int32_t c = 0; c < 3; ++c)
                base_white[c] = get_real_be(files[0].data() + SFM_HEADER_SIZE + 4 + 4 * c);
            good = base_white[1] > 0;
        }
        std::vector<uint8_t> out;
        if (good) {
            out = files[0]; // the header and the tables of the first file
            TLabSpace space(base_white);
            // The reference record at the end of the header, then the chart's records.
            for (size_t r = 0; good && r < records; ++r) {
                const size_t at = size_t(SFM_HEADER_SIZE) + r * SFM_RECORD_SIZE;
                double sum[3] = {};
                for (int32_t i = 0; good && i < count; ++i) {
                    const uint8_t *rec = files[size_t(i)].data() + at;
                    // The leading words must agree in all files, otherwise the records do not
                    // describe the same thing and the mix fails. Comparing with out works because
                    // only the bytes from offset 4 on are overwritten, so its words remain those
                    // of the first file.
                    good = get_u32le(rec) == get_u32le(out.data() + at);
                    double xyz[3], lab[3];
                    for (int32_t c = 0; c < 3; ++c)
                        xyz[c] = get_real_be(rec + 4 + 4 * c);
                    // All files are measured against the white of the first one, so differences
                    // between whites are mixed too. The first reference record gives L 100; if the
                    // second gives 98, equal weights make the mixed reference L 99.
                    space.XYZToLab(xyz, lab);
                    for (int32_t c = 0; c < 3; ++c)
                        sum[c] += w[size_t(i)] * lab[c];
                }
                double xyz[3];
                space.LabToXYZ(sum, xyz);
                // A value that is not finite ends the mix. It may reach the buffer, but the buffer
                // is written to disk only while good holds.
                for (int32_t c = 0; good && c < 3; ++c) {
                    good = std::isfinite(xyz[c]);
                    put_real_be(out.data() + at + 4 + 4 * c, xyz[c]);
                }
            }
        }
        char path[2048];
        // The steps run in order and stop at the first failure: front() needs the list to be
        // non-empty, and the folder must exist before the file is written. The atomic write keeps
        // a half-written model file from appearing under the name.
        if (good)
            good = !proc_data_file_names(name).empty() &&
                   library_->GetPath(path, sizeof path, "cmn", proc_data_file_names(name).front().c_str(), "meas", "w",
                                     false, nullptr) == 0 &&
                   library_->EnsureFolder("cmn") == 0 && qxos::WriteFileAtomically(path, out.data(), out.size());
        // In memory the copy still carries the data of the first process, so it has to read the
        // file just written.
        if (good)
            copy->Reload();
        ReleaseProc(copy);
        if (!good)
            reuse_errorf(kSource, __LINE__, "Cannot mix the model files into process %s", name);
        return good ? 0 : -1;
    }
    return -1;
}

// Makes a process the default of its type. It must have a type, because defaults are looked up by
// type, and it must be permanent.
int32_t TProcFac::SetDefaultProc(const char *name)
{
    TProc *p = FindProc(name);
    if (!p) {
        reuse_error("Process unknown", kSource, __LINE__);
        return -1;
    }
    if (!*p->GetType()) {
        reuse_error("Process type unknown", kSource, __LINE__);
        return -1;
    }
    if (!p->IsPermanent()) {
        reuse_error("Process is not a permanently stored process", kSource, __LINE__);
        return -1;
    }
    // The old default is cleared before the new one is set. If the process is already the default,
    // old and p are the same object, and the other order would leave the type without a default.
    if (TProc *old = FindDefaultProc(p->GetType()))
        old->SetDefault(0);
    p->SetDefault(1);
    return 0;
}

const char *TProcFac::GetDefaultProcName(const char *type) const
{
    TProc *p = FindDefaultProc(type);
    return p ? p->GetName() : nullptr;
}

// The total covers every element of the list, while count leaves out "klab", table processes and
// scanners and needs a type; without one it is 0.
int32_t TProcFac::CountProcs(const char *type, int32_t *total, int32_t *count) const
{
    int32_t t = 0, c = 0;
    for (TElement *e = list_ ? list_->First() : nullptr; e; e = e->next) {
        TProc *p = proc_of(e);
        ++t;
        // The old type "kprint" is rewritten in the process itself, even though this method is
        // const. It has to happen before the prefix test, because "kprin" and "print" differ in
        // their first five characters.
        if (reuse_strcmp_nocase(p->GetType(), "kprint") == 0)
            p->SetType("print");
        if (type && reuse_strcmp_nocase(p->GetName(), "klab") != 0 && !is_table_proc(p) && !p->IsScanner() &&
            prefix_matches(p->GetType(), type))
            ++c;
    }
    if (total)
        *total = t;
    if (count)
        *count = type ? c : 0;
    return 0;
}

// Walks the permanent processes with a position kept by the caller: start with 0 and call again
// until nullptr comes back. If the element at index 3 is returned, the state becomes 4. The
// position is a plain count, so adding or removing elements during a walk shifts what comes next.
const char *TProcFac::NextStoredProcName(int32_t *state, const char *type_prefix, int32_t complete_only,
                                         int32_t nr_inks, const char *const *books)
{
    if (!state || !list_)
        return nullptr;
    // The state counts the processes walked so far; 0 starts.
    int32_t i = 0;
    for (TElement *e = list_->First(); e; e = e->next, ++i) {
        if (i < *state)
            continue;
        *state = i + 1;
        TProc *p = proc_of(e);
        if (reuse_strcmp_nocase(p->GetType(), "kprint") == 0)
            p->SetType("print");
        if (reuse_strcmp_nocase(p->GetName(), "klab") == 0 || !p->IsPermanent() ||
            (complete_only && !p->IsComplete()) || is_table_proc(p) || p->IsScanner())
            continue;
        if (books && p->GetNrOfInks() >= nr_inks) {
            bool same = true;
            // Ink books are compared by position, and a null entry in books fails the match. A
            // process with fewer inks than nr_inks is not put to this test.
            for (int32_t k = 0; k < nr_inks && same; ++k)
                same = books[k] && reuse_strcmp_nocase(books[k], p->GetInkBook(k)) == 0;
            if (!same)
                continue;
        }
        if (type_prefix && !prefix_matches(p->GetType(), type_prefix))
            continue;
        return p->GetName();
    }
    *state = i;
    return nullptr;
}

namespace {

// Whether a loaded process passes every filter of a search.
bool passes(TProc *p, const TProcSearch &c)
{
    // "klab" never passes. A table_selection of 1 excludes table processes and 2 accepts nothing
    // else; an ink_set of -1 accepts any set; exact_count asks for equal ink numbers, where the
    // ink test below is content with at least nr_inks.
    if (reuse_strcmp_nocase(p->GetName(), "klab") == 0 || (c.permanent_only && !p->IsPermanent()) ||
        (c.complete_only && !p->IsComplete()) || (c.table_selection == 1 && is_table_proc(p)) ||
        (c.table_selection == 2 && !is_table_proc(p)) || (c.exact_count && p->GetNrOfInks() != c.nr_inks) ||
        (c.ink_set != -1 && p->GetInkSetId() != c.ink_set))
        return false;
    if (c.name && reuse_strcmp_nocase(c.name, p->GetName()) != 0)
        return false;
    if ((c.inks || c.books) && c.nr_inks > 0) {
        if (p->GetNrOfInks() < c.nr_inks)
            return false;
        bool match = true;
        // Given ink names, the books go along into the same match, in order or in any order. Books
        // alone are compared position by position, and unordered has no effect.
        if (c.inks) {
            match = c.unordered ? TProc::InksMatchUnordered(nullptr, c.books, c.inks, c.nr_inks, -1, p->GetInkBooks(),
                                                            p->GetInkNames(), p->GetNrOfInks(), p->GetBlackIndex())
                                : TProc::InksMatchOrdered(nullptr, c.books, c.inks, c.nr_inks, -1, p->GetInkBooks(),
                                                          p->GetInkNames(), p->GetNrOfInks(), p->GetBlackIndex());
        } else {
            for (int32_t k = 0; k < c.nr_inks && match; ++k)
                match = c.books[k] && reuse_strcmp_nocase(c.books[k], p->GetInkBook(k)) == 0;
        }
        if (!match)
            return false;
    }
    if (c.type_prefix && !prefix_matches(p->GetType(), c.type_prefix))
        return false;
    // An ICC device process passes for both "print" and "proof". For other processes the proof
    // flag decides which of the two it is, so any other class name matches nothing.
    if (c.klass && !(p->IsICCDevice() &&
                     (reuse_strcmp_nocase(c.klass, "print") == 0 || reuse_strcmp_nocase(c.klass, "proof") == 0))) {
        const char *own = p->GetProofProcess() ? "proof" : "print";
        if (reuse_strcmp_nocase(c.klass, own) != 0)
            return false;
    }
    // Scanners never pass. An icc_selection of 1 excludes ICC device processes, 2 accepts nothing
    // else, and other values do not filter.
    if (p->IsScanner() || (c.icc_selection == 1 && p->IsICCDevice()) || (c.icc_selection == 2 && !p->IsICCDevice()))
        return false;
    // A process without an illuminant name is not rejected. "D50" and "CIE Illuminant D50" count
    // as the same light in either direction.
    if (c.illuminant && p->GetIlluminantName() && reuse_strcmp_nocase(c.illuminant, p->GetIlluminantName()) != 0) {
        const bool d50 = (reuse_strcmp_nocase(c.illuminant, "D50") == 0 &&
                          reuse_strcmp_nocase(p->GetIlluminantName(), "CIE Illuminant D50") == 0) ||
                         (reuse_strcmp_nocase(c.illuminant, "CIE Illuminant D50") == 0 &&
                          reuse_strcmp_nocase(p->GetIlluminantName(), "D50") == 0);
        if (!d50)
            return false;
    }
    return true;
}

} // namespace

// Returns the next process that passes the filters, with the position held in the factory. All
// callers share that position, so two interleaved walks disturb each other; FindProcName lets each
// caller keep its own. A new search needs restart set.
const char *TProcFac::NextProcName(const char *const *inks, const char *const *books, int32_t nr_inks, int32_t ink_set,
                                   int32_t exact_count, int32_t unordered, int32_t restart, const char *type_prefix,
                                   const char *klass, int32_t complete_only, int32_t permanent_only,
                                   int32_t icc_selection, int32_t table_selection, const char *illuminant)
{
    if (!list_)
        return nullptr;
    if (restart)
        walk_position_ = 0;
    TProcSearch c;
    c.inks = inks, c.books = books, c.nr_inks = nr_inks, c.ink_set = ink_set, c.exact_count = exact_count;
    c.unordered = unordered, c.type_prefix = type_prefix, c.klass = klass, c.complete_only = complete_only;
    c.permanent_only = permanent_only, c.icc_selection = icc_selection, c.table_selection = table_selection;
    c.illuminant = illuminant;
    int32_t i = 0;
    for (TElement *e = list_->First(); e; e = e->next, ++i) {
        if (i < walk_position_)
            continue;
        // Moved on before the filter runs, so the next call resumes behind the element returned
        // here.
        walk_position_ = i + 1;
        TProc *p = proc_of(e);
        if (reuse_strcmp_nocase(p->GetType(), "kprint") == 0)
            p->SetType("print");
        if (passes(p, c))
            return p->GetName();
    }
    // At the end the position equals the length of the list, so further calls keep giving nullptr
    // until a restart or until the list grows.
    walk_position_ = i;
    return nullptr;
}

// The same search with a position owned by the caller, starting at 0; a negative one gives
// nullptr. Unlike NextProcName it does not rewrite the type "kprint".
const char *TProcFac::FindProcName(int32_t *state, const TProcSearch &criteria) const
{
    if (!state || !list_ || *state < 0)
        return nullptr;
    int32_t i = 0;
    for (TElement *e = list_->First(); e; e = e->next, ++i) {
        if (i < *state)
            continue;
        *state = i + 1;
        TProc *p = proc_of(e);
        if (passes(p, criteria))
            return p->GetName();
    }
    *state = i;
    return nullptr;
}

std::vector<std::string> *TProcFac::ListGroupTableProcs(std::vector<std::string> *list, int32_t nr_inks,
                                                        const char *group, const char *const *books,
                                                        const char *const *inks, int32_t ink_set, int32_t include_epm)
{
    if (!list)
        return nullptr;
    // Cleared before the group is checked, so an unknown group or a missing database gives an
    // empty list, not old entries. A null return means only that no list was passed.
    list->clear();
    TDb *idb = library_ ? library_->GetIdb() : nullptr;
    if (!idb || !group || !*group || !idb->IsGroup(group) || !list_)
        return list;
    for (TElement *e = list_->First(); e; e = e->next) {
        TProc *p = proc_of(e);
        if (reuse_strcmp_nocase(p->GetType(), "kprint") == 0)
            p->SetType("print");
        if (!p->IsPermanent() || !p->IsComplete() || !is_table_proc(p))
            continue;
        if (nr_inks > 0 && p->GetNrOfInks() != nr_inks)
            continue;
        if (ink_set != -1 && p->GetInkSetId() != ink_set)
            continue;
        if (nr_inks > 0 && (inks || books)) {
            bool match = true;
            if (inks) {
                match = p->GetNrOfInks() >= nr_inks &&
                        TProc::InksMatchOrdered(nullptr, books, inks, nr_inks, -1, p->GetInkBooks(), p->GetInkNames(),
                                                p->GetNrOfInks(), p->GetBlackIndex());
            } else {
                for (int32_t k = 0; k < nr_inks && match; ++k)
                    match = books[k] && reuse_strcmp_nocase(books[k], p->GetInkBook(k)) == 0;
            }
            if (!match)
                continue;
        }
        // Only the first five letters count, so longer types that begin with "print" are kept as
        // well.
        if (reuse_strncmp_nocase(p->GetType(), "print", 5) != 0)
            continue;
        // Proof processes are left out unless they are ICC device processes.
        if (p->GetProofProcess() && !p->IsICCDevice())
            continue;
        if (p->IsScanner() || reuse_strcmp_nocase(p->GetName(), "fm6") == 0)
            continue;
        // The test is case-sensitive and finds the letters anywhere in the name.
        if (!include_epm && std::strstr(p->GetName(), "EPM"))
            continue;
        // Every colour group keeps tables for the print processes that pass the filters above:
        // groups carry no process restrictions of their own.
        list->emplace_back(p->GetName());
    }
    return list;
}

// Turns the names from ListGroupTableProcs into display names, in the same order. It is all or
// nothing: one process that cannot be obtained empties the list.
std::vector<std::string> *TProcFac::LoadProfiles(std::vector<std::string> *list, int32_t nr_inks, const char *group,
                                                 const char *const *books, const char *const *inks, int32_t ink_set,
                                                 int32_t include_epm)
{
    if (!list)
        return nullptr;
    std::vector<std::string> names;
    ListGroupTableProcs(&names, nr_inks, group, books, inks, ink_set, include_epm);
    list->clear();
    for (const std::string &name : names) {
        TProc *p = GetProc(name.c_str());
        if (!p) {
            reuse_errorf(kSource, __LINE__, "Unable to load profile %s", name.c_str());
            list->clear();
            return list;
        }
        // The display name is copied into the list before the process is released.
        list->emplace_back(p->GetDisplayName());
        ReleaseProc(p);
    }
    return list;
}

// Returns 1 when a stored link or a colour strategy uses the process. Users are appended to the
// list, not put in place of its contents, so the caller clears it if needed; GetUsers clears its
// lists itself. Without a name or library the answer is 0.
int32_t TProcFac::IsProcInUse(const char *name, std::vector<std::string> *users)
{
    if (!name || !*name || !library_)
        return 0;
    // Links name their processes as stored: ask with the stored spelling of a loaded one.
    const TProc *p = FindProc(name);
    const char *stored = p ? p->GetName() : name;
    // Stored device links first, then the colour strategies; with a user list both add their
    // users to it.
    TProcLinkFac *links = library_->GetProcLinkFac();
    // Kept in a variable and not returned at once, so that the strategies are still asked and the
    // user list is complete.
    const bool by_link = links && links->FindLinksOfProcess(stored, users, nullptr);
    bool by_strategy = false;
    if (TColTransfFac *strategies = library_->GetColTransfFac()) {
        std::vector<std::string> names;
        strategies->GetNamesUsingProc(&names, stored);
        by_strategy = !names.empty();
        if (users)
            users->insert(users->end(), names.begin(), names.end());
    }
    return by_link || by_strategy ? 1 : 0;
}

bool TProcFac::GetUsers(const char *name, std::vector<std::string> *links, std::vector<std::string> *products,
                        std::vector<std::string> *strategies)
{
    // Done before the early return, so the caller never sees entries from an earlier call.
    for (auto *list : {links, products, strategies})
        if (list)
            list->clear();
    if (!name || !*name || !library_)
        return false;
    const TProc *p = FindProc(name);
    const char *stored = p ? p->GetName() : name;
    TProcLinkFac *link_fac = library_->GetProcLinkFac();
    const bool by_link = link_fac && link_fac->FindLinksOfProcess(stored, links, products);
    bool by_strategy = false;
    if (TColTransfFac *strategy_fac = library_->GetColTransfFac()) {
        std::vector<std::string> names;
        strategy_fac->GetNamesUsingProc(&names, stored);
        // Has to be read before names is moved into the caller's list.
        by_strategy = !names.empty();
        if (strategies)
            *strategies = std::move(names);
    }
    return by_link || by_strategy;
}

// Fills only the outputs asked for. An unknown name sets them to null or 0 and returns 1, but the
// return value is tied to type, nr_inks, books and inks: if none of these is requested, it is 0.
int32_t TProcFac::GetProcInks(const char *name, const char **type, int32_t *black, int32_t *nr_inks,
                              const char *const **books, const char *const **inks) const
{
    TProc *p = FindProc(name);
    int32_t missing = 0;
    if (type) {
        *type = p ? p->GetType() : nullptr;
        missing |= !p;
    }
    if (nr_inks) {
        *nr_inks = p ? p->GetNrOfInks() : 0;
        missing |= !p;
    }
    if (books) {
        *books = p ? p->GetInkBooks() : nullptr;
        missing |= !p;
    }
    if (inks) {
        *inks = p ? p->GetInkNames() : nullptr;
        missing |= !p;
    }
    // The black position is given only when nr_inks is requested too and the black index is 3. It
    // is then the last ink: 4 inks give 3, 6 inks give 5. In all other cases it is -1.
    if (black)
        *black = p && nr_inks && !missing && p->GetBlackIndex() == 3 ? p->GetNrOfInks() - 1 : -1;
    return missing ? 1 : 0;
}

// Returns 0 on success and 1 on failure. The size includes the terminating zero, so a name of 8
// characters needs 9. A name that does not fit gives an empty string, never a cut one.
int32_t TProcFac::GetSafeFileName(const char *name, char *out, int32_t size)
{
    if (!out || size <= 0)
        return 1;
    const std::string safe = proc_stored_name(name);
    if (safe.size() >= size_t(size)) {
        out[0] = 0;
        return 1;
    }
    std::memcpy(out, safe.c_str(), safe.size() + 1);
    return safe.empty() ? 1 : 0;
}

int32_t TProcFac::GetCachedProfilePath(const char *name, char *out, int32_t size)
{
    // The checks run left to right, so the profile is made only for a known process that has one
    // and a usable buffer, and before its path is asked for. On failure out is left untouched.
    TProc *p = FindProc(name);
    if (!p || !out || size <= 0 || !p->HasCachedProfile() || p->MakeCachedProfile() != 0)
        return -1;
    const std::string path = p->GetCachedProfilePath();
    if (path.empty() || path.size() >= size_t(size))
        return -1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

int32_t TProcFac::IsSpecProc(const char *name, const char *second) const
{
    TProc *p = FindProc(name);
    // Only the first process has to be of type "spec"; the second merely has to exist.
    return p && FindProc(second) && reuse_strcmp_nocase(p->GetType(), "spec") == 0 ? 1 : 0;
}

// A null or empty text leaves the attribute as it was, so this call cannot clear one. The process
// is marked as changed only when it is permanent.
int32_t TProcFac::SetProcTexts(TProc *p, const char *proofer, const char *ink_limit, const char *epl_name)
{
    if (!p)
        return 1;
    if (proofer && *proofer)
        p->SetAttribute(TProcAttributes::Proofer, proofer);
    if (ink_limit && *ink_limit)
        p->SetAttribute(TProcAttributes::InkLimit, ink_limit);
    if (epl_name && *epl_name)
        p->SetAttribute(TProcAttributes::EplName, epl_name);
    if (p->IsPermanent())
        p->SetChanged(1);
    return 0;
}

// ---------------------------------------------------------------- accessors by name

int32_t TProcFac::GetNrOfInks(const char *name) const
{
    // The accessors from here on look the process up at each call. An unknown name gives a neutral
    // value, here 0, which cannot be told from a process without inks.
    TProc *p = FindProc(name);
    return p ? p->GetNrOfInks() : 0;
}

int32_t TProcFac::GetBlackIndex(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetBlackIndex() : -1;
}

// The index counts from 0, so 3 is the fourth ink. An unknown name yields -1 and therefore 0.
int32_t TProcFac::IsBlackFourth(const char *name) const { return GetBlackIndex(name) == 3 ? 1 : 0; }

const char *const *TProcFac::GetInkBooks(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetInkBooks() : nullptr;
}

const char *const *TProcFac::GetInkNames(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetInkNames() : nullptr;
}

int32_t TProcFac::GetInkSetId(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetInkSetId() : 0;
}

// Returns the type of the process, not its name.
const char *TProcFac::GetProcName(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetType() : nullptr;
}

const char *TProcFac::GetProcSubtype(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetSubtype() : nullptr;
}

const char *TProcFac::GetProcPath(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetPath() : nullptr;
}

int32_t TProcFac::GetProcVersion(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetVersion() : -1;
}

const char *TProcFac::GetProcIlluminant(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetIlluminantName() : nullptr;
}

// A process without values gives nullptr and a count of 0, the same answer as for an unknown name.
const double *TProcFac::GetProcValues(const char *name, int32_t *count) const
{
    TProc *p = FindProc(name);
    if (count)
        *count = p ? int32_t(p->GetValues().size()) : 0;
    return p && !p->GetValues().empty() ? p->GetValues().data() : nullptr;
}

double TProcFac::GetWhiteEncoding(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->wenc : 0;
}

double TProcFac::GetBlackEncoding(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->benc : 0;
}

// Equal white and black values leave no range between them and are treated as no encoding. In that
// case, as for an unknown name, both outputs stay untouched.
int32_t TProcFac::GetEncodings(const char *name, double *white, double *black) const
{
    TProc *p = FindProc(name);
    if (!p || p->wenc == p->benc)
        return -1;
    if (white)
        *white = p->wenc;
    if (black)
        *black = p->benc;
    return 0;
}

// This is the reference count that RemoveProc and DeleteProc test, so a process with users added
// here cannot be deleted until they are gone.
int32_t TProcFac::GetUserCount(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetRc() : 0;
}

int32_t TProcFac::SetUserCount(const char *name, int32_t count)
{
    TProc *p = FindProc(name);
    if (!p || count < 0)
        return -1;
    p->SetRc(count);
    return 0;
}

int32_t TProcFac::AddUser(const char *name)
{
    TProc *p = FindProc(name);
    if (!p)
        return -1;
    p->SetRc(p->GetRc() + 1);
    return 0;
}

int32_t TProcFac::RemoveUser(const char *name)
{
    TProc *p = FindProc(name);
    if (!p)
        return -1;
    // Stops at 0, so one removal too many does not make the count negative; DeleteProc accepts
    // nothing but exactly 0.
    p->SetRc(std::max(0, p->GetRc() - 1));
    return 0;
}

int32_t TProcFac::GetUcpr(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetUcpr() : 0;
}

int32_t TProcFac::SetUcpr(const char *name, int32_t value)
{
    TProc *p = FindProc(name);
    if (!p)
        return -1;
    p->SetUcpr(value);
    return 0;
}

int32_t TProcFac::GetProofFlag(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetProofProcess() : 0;
}

int32_t TProcFac::GetComplete(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->IsComplete() : 0;
}

// The flag decides whether MixProcs accepts the process and whether searches limited to complete
// processes find it.
int32_t TProcFac::SetComplete(const char *name, int32_t value)
{
    TProc *p = FindProc(name);
    if (!p)
        return -1;
    p->SetComplete(value);
    return 0;
}

int32_t TProcFac::GetCdbSupport(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetCdbSupport() : 0;
}

// An unknown name is ignored without a report, unlike the setters that return -1.
void TProcFac::SetCdbSupport(const char *name, int32_t value)
{
    if (TProc *p = FindProc(name))
        p->SetCdbSupport(value);
}

const char *TProcFac::GetProduct(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetProduct() : nullptr;
}

int32_t TProcFac::SetProduct(const char *name, const char *text)
{
    TProc *p = FindProc(name);
    return p ? p->SetProduct(text) : -1;
}

const char *TProcFac::GetGradTable(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetGradationTable() : nullptr;
}

int32_t TProcFac::SetGradTable(const char *name, const char *text)
{
    TProc *p = FindProc(name);
    return p ? p->SetGradationTable(text) : -1;
}

const char *TProcFac::GetLinTable(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetLinearisationTable() : nullptr;
}

int32_t TProcFac::SetLinTable(const char *name, const char *text)
{
    TProc *p = FindProc(name);
    return p ? p->SetLinearisationTable(text) : -1;
}

// An unknown name gives nullptr, while a known process without this text gives an empty string.
const char *TProcFac::GetScreening(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetAttributes().texts[TProcAttributes::Screening].c_str() : nullptr;
}

const char *TProcFac::GetSubstrate(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->GetAttributes().texts[TProcAttributes::Substrate].c_str() : nullptr;
}

// An unknown name gives -1, which counts as true in a plain condition, so callers should compare
// with 0 or 1.
int32_t TProcFac::IsICCDevProc(const char *name) const
{
    TProc *p = FindProc(name);
    return p ? p->IsICCDevice() : -1;
}

// A process without a registration, like an unknown name, counts as writable. It is the same
// property for which DeleteProc answers -3.
int32_t TProcFac::IsReadOnlyProc(const char *name) const
{
    TProc *p = FindProc(name);
    return p && p->GetRegistration() ? p->GetRegistration()->IsReadOnly() : 0;
}
