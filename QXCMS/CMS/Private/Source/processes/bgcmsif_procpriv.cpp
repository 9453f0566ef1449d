// Process model handles (see bgcmsif_procpriv.h).
#include "bgcmsif_procpriv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "reuse/fdb.h"
#include "reuse/reuse_error.h"
#include "sfm_mon.h"
#include "tcms_colour.h"
#include "tlibrary.h"
#include "tproc_records.h"
#include "tprocfac.h"

namespace {

const char *const kSource = "QXCMS/CMS/Private/Source/bgcmsif_procpriv";

// The model operations by model kind (0 monitor, 1 printer).
struct ModelOps {
    void *(*open)(TLibrary *, const char *);
    void *(*from_block)(TLibrary *, const unsigned char *, size_t);
    const unsigned char *(*data_block)(void *, size_t *);
    void (*set_black)(void *, double);
    int (*dev_to_xyz)(void *, const double *, double *);
    int (*xyz_to_dev)(void *, const double *, double *, double *);
    int (*in_gamut)(void *, const double *);
    int (*set_range)(void *, double, double);
    void (*destroy)(void *);
};

const ModelOps kOps[2] = {
    {[](TLibrary *l, const char *n) -> void * {
         const char *wide = l && l->GetProcFac() ? l->GetProcFac()->GetWideGamutProcName() : nullptr;
         return sfm_mon_select(l, n, wide);
     },
     [](TLibrary *, const unsigned char *, size_t) -> void * { return nullptr; },
     [](void *, size_t *len) -> const unsigned char * {
         if (len)
             *len = 0;
         return nullptr;
     },
     [](void *, double) {},
     [](void *m, const double *d, double *x) { return sfm_mon_rgb_to_xyz(static_cast<sfm_mon *>(m), d, x); },
     [](void *m, const double *x, double *d, double *s) {
         return sfm_mon_xyz_to_rgb(static_cast<sfm_mon *>(m), x, d, s);
     },
     [](void *m, const double *x) { return sfm_mon_in_gamut(static_cast<sfm_mon *>(m), x); },
     [](void *m, double mx, double mn) { return sfm_mon_set_device_range(static_cast<sfm_mon *>(m), mx, mn); },
     [](void *m) { sfm_mon_destroy(static_cast<sfm_mon *>(m)); }},
    {[](TLibrary *l, const char *n) -> void * { return sfm_print_open(l, n); },
     [](TLibrary *l, const unsigned char *b, size_t n) -> void * { return sfm_print_from_block(l, b, n); },
     [](void *m, size_t *len) { return sfm_print_data_block(static_cast<sfm_print *>(m), len); },
     [](void *m, double b) { sfm_print_set_black_amount(static_cast<sfm_print *>(m), b); },
     [](void *m, const double *d, double *x) { return sfm_print_dev_to_xyz(static_cast<sfm_print *>(m), d, x); },
     [](void *m, const double *x, double *d, double *s) {
         return sfm_print_xyz_to_dev(static_cast<sfm_print *>(m), x, d, s);
     },
     [](void *m, const double *x) { return sfm_print_in_gamut(static_cast<sfm_print *>(m), x); },
     [](void *m, double mx, double mn) { return sfm_print_set_device_range(static_cast<sfm_print *>(m), mx, mn); },
     [](void *m) { sfm_print_destroy(static_cast<sfm_print *>(m)); }},
};

sfm_print *printer(cmsp_proc *h) { return h && h->model_kind == 1 ? static_cast<sfm_print *>(h->model) : nullptr; }
bool is_print(const cmsp_proc *h) { return h && h->kind && std::strcmp(h->kind, "print") == 0; }

} // namespace

cmsp_proc *cmsp_init_proc(TLibrary *library, const char *name, const unsigned char *block, size_t length)
{
    TProcFac *fac = library ? library->GetProcFac() : nullptr;
    if (!fac || !name)
        return nullptr;
    std::unique_ptr<cmsp_proc> h(new (std::nothrow) cmsp_proc());
    if (!h) {
        reuse_error("cmsp_init_proc: unable to create proc", kSource, __LINE__);
        return nullptr;
    }
    std::snprintf(h->name, sizeof h->name, "%s", name);
    h->kind = fac->GetKindText(name);
    if (!h->kind)
        return nullptr;
    h->ink_count = fac->GetNrOfInks(name);
    if (std::strcmp(h->kind, "spec") != 0) {
        const char *const *names = fac->GetInkNames(name);
        const char *const *books = fac->GetInkBooks(name);
        for (int i = 0; i < 4; ++i) {
            bool have = i < h->ink_count;
            std::snprintf(h->ink_names[i], 256, "%s", have && names && names[i] ? names[i] : "");
            std::snprintf(h->ink_books[i], 256, "%s", have && books && books[i] ? books[i] : "");
        }
    }
    h->has_black = std::strcmp(h->kind, "print") == 0 && fac->GetBlackIndex(name) == 3 ? 1 : 0;
    if (!std::strcmp(h->kind, "mon"))
        h->model_kind = 0;
    else if (!std::strcmp(h->kind, "print"))
        h->model_kind = 1;
    else {
        reuse_error("Not a valid type for cmsp, Hope this does not come!", kSource, __LINE__);
        return nullptr;
    }
    const ModelOps &ops = kOps[h->model_kind];
    h->model = ops.open(library, name);
    if (!h->model && block)
        h->model = ops.from_block(library, block, length);
    if (!h->model)
        return nullptr;
    if (ops.set_range(h->model, 1.0, 0.0) != 0) {
        ops.destroy(h->model);
        return nullptr;
    }
    int channels = h->model_kind == 1 ? sfm_print_channel_count(static_cast<sfm_print *>(h->model)) : 3;
    std::vector<double> ones(static_cast<size_t>(std::max(channels, std::max(h->ink_count, 1))), 1.0);
    if (ops.dev_to_xyz(h->model, ones.data(), h->white) != 0) {
        ops.destroy(h->model);
        return nullptr;
    }
    std::memcpy(h->relative_white, h->white, sizeof h->white);
    return h.release();
}

cmsp_proc *cmsp_init_proc_for(TLibrary *library, const char *name, int ink_count, const char *const *ink_books,
                              const char *const *ink_names, int has_black, int steps, const TProcAttributes *descriptor,
                              void *source, sfm_converter converter)
{
    TProcFac *fac = library ? library->GetProcFac() : nullptr;
    if (!fac || !name || !*name || !converter || ink_count < 1 || ink_count > SFM_MAX_INKS)
        return nullptr;
    TProcAttributes attributes;
    if (descriptor)
        attributes = *descriptor;
    // The black code names the fourth ink; a process of fewer inks has none.
    const int black = has_black && ink_count > 3 ? 3 : -1;
    if (fac->NewMeasuredProc(name, "print", 0.0, 200.0, ink_count, 0, nullptr, ink_names, ink_books, black, 0, 0,
                             &attributes) != 0)
        return nullptr;
    const std::string &illuminant = attributes.texts[TProcAttributes::IlluminantName];
    sfm_print *m = sfm_print_create_from_process(library, name, ink_count, ink_names, ink_books,
                                                 illuminant.empty() ? nullptr : illuminant.c_str(),
                                                 ink_count < 4 ? 3 : 2, nullptr, nullptr, steps, source, converter);
    if (!m) {
        reuse_error("cmsp_init_proc_for: create sfm_print failed", kSource, __LINE__);
        fac->RemoveProc(name);
        fac->SaveProcLists();
        return nullptr;
    }
    sfm_print_destroy(m); // the model file stays
    fac->SetUcpr(name, 1);
    // The new entry is stored; the loaded list already holds it (reading the lists again would
    // unload the processes callers hold).
    if (fac->SaveProcLists() != 0)
        return nullptr;
    return cmsp_init_proc(library, name, nullptr, 0);
}

cmsp_proc *cmsp_copy(const cmsp_proc *h)
{
    if (!h)
        return nullptr;
    cmsp_proc *c = new (std::nothrow) cmsp_proc(*h);
    if (c)
        c->share_count = 1;
    return c;
}

cmsp_proc *cmsp_free(cmsp_proc *h)
{
    if (!h)
        return nullptr;
    if (h->share_count == 0 && h->model)
        kOps[h->model_kind].destroy(h->model);
    delete h;
    return nullptr;
}

int cmsp_dev_to_xyz(cmsp_proc *h, const double *device, double *xyz)
{
    if (!h || !h->model)
        return 0;
    return kOps[h->model_kind].dev_to_xyz(h->model, device, xyz) == 0 ? 1 : 0;
}

int cmsp_dev_to_lab(cmsp_proc *h, const double *device, double *lab)
{
    double xyz[3];
    if (!cmsp_dev_to_xyz(h, device, xyz))
        return 0;
    return sfm_xyz_to_lab(h->relative_white, xyz, lab) == 0 ? 1 : 0;
}

int cmsp_xyz_to_dev(cmsp_proc *h, const cmsp_inversion *p, const double *xyz, double *device, double *difference)
{
    if (!h || !h->model)
        return 0;
    sfm_print *m = printer(h);
    if (m && is_print(h) && h->ink_count > 3 && p) {
        sfm_print_set_inversion_method(m, p->method);
        sfm_print_set_fixed_channel(m, p->fixed_channel);
        if (!p->black_generation) {
            device[3] = 1.0;
            sfm_print_set_black_amount(m, 1.0);
            sfm_print_set_no_level_search(m, 1);
        } else {
            device[3] = 0.0;
            sfm_print_set_black_amount(m, p->fixed_black);
            sfm_print_set_no_level_search(m, p->no_level_search);
            sfm_print_set_fixed_channel_minimum(m, p->fixed_channel_minimum);
        }
    }
    return kOps[h->model_kind].xyz_to_dev(h->model, xyz, device, difference) == 0 ? 1 : 0;
}

int cmsp_xyz_to_dev_plain(cmsp_proc *h, const double *xyz, double *device, double *difference)
{
    if (!h || !h->model)
        return 0;
    sfm_print *m = printer(h);
    if (m && is_print(h) && h->ink_count > 3)
        sfm_print_set_black_amount(m, device[h->black_channel]);
    return kOps[h->model_kind].xyz_to_dev(h->model, xyz, device, difference) == 0 ? 1 : 0;
}

int cmsp_in_gamut(cmsp_proc *h, const cmsp_inversion *p, const double *xyz)
{
    if (!h || !h->model)
        return 0;
    if (sfm_print *m = printer(h); m && p)
        sfm_print_set_fixed_channel(m, p->fixed_channel);
    return kOps[h->model_kind].in_gamut(h->model, xyz);
}

const unsigned char *cmsp_get_data_block(const cmsp_proc *h, size_t *length)
{
    if (!h || !h->model) {
        if (length)
            *length = 0;
        return nullptr;
    }
    return kOps[h->model_kind].data_block(h->model, length);
}

int cmsp_grid_steps(cmsp_proc *h)
{
    sfm_print *m = printer(h);
    if (!m || !is_print(h))
        return 0;
    const sfm_print_info_t *info = sfm_print_info(m);
    return info->no_grid ? 0 : info->grid_steps;
}

int cmsp_record_count(const cmsp_proc *h)
{
    return h && h->model_kind == 1 && h->model ? sfm_print_record_count(static_cast<const sfm_print *>(h->model)) : 0;
}

int cmsp_describe(const cmsp_proc *h, char *kind, int *has_black, int *ink_count, const char *(*books)[4],
                  const char *(*names)[4], size_t capacity)
{
    if (kind && capacity)
        std::snprintf(kind, capacity, "%s", h->kind ? h->kind : "");
    if (has_black)
        *has_black = h->has_black;
    if (ink_count)
        *ink_count = h->ink_count;
    for (int i = 0; i < 4; ++i) {
        if (books)
            (*books)[i] = h->ink_books[i];
        if (names)
            (*names)[i] = h->ink_names[i];
    }
    return 1;
}

const sfm_print_info_t *cmsp_model_info(cmsp_proc *h)
{
    sfm_print *m = printer(h);
    if (!m || !is_print(h))
        return nullptr;
    h->info = *sfm_print_info(m);
    return &h->info;
}

int cmsp_remove_file(TLibrary *library, const char *file, const char *folder, const char *extension, int encode)
{
    char path[1024];
    if (!library || library->SearchFile(path, sizeof path, folder, file, extension, encode != 0, nullptr, false) != 0)
        return 0;
    return fdb_delete(path) == 0 ? 1 : 0;
}

int cmsp_set_skip_gradation(cmsp_proc *h, int flag)
{
    sfm_print *m = printer(h);
    if (!m || !is_print(h))
        return 0;
    return sfm_print_set_skip_gradation(m, flag);
}
