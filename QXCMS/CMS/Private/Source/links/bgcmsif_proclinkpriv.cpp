// Link conversions: set-up from a link-table file or from a process link, range and input
// curves, conversion and saving.
#include "bgcmsif_proclinkpriv.h"
#include "tproclinkrep_internal.h"

#include "tlibrary.h"
#include "tprocfac.h"
#include "tproclinkfac.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace linkrep_detail;

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/bgcmsif_proclinkpriv";
const char kNoLonger[] = "  Process Link Type no longer supported for Process Link %s\n";

// The code axis of every curve set: j / 255.
const double *code_axis()
{
    static const struct Axis {
        double v[256];
        Axis()
        {
            for (int j = 0; j < 256; ++j)
                v[j] = j / 255.0;
        }
    } axis;
    return axis.v;
}

double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

cmsif_conv *new_conv()
{
    cmsif_conv *c = new (std::nothrow) cmsif_conv;
    if (c)
        std::memset(c, 0, sizeof *c);
    return c;
}

// Standard ranges: (255, 0) when the first requested value is above the second, else (0, 255).
// Returns whether a requested range differs from its standard one.
bool standard_ranges(cmsif_conv *c)
{
    const auto std_of = [](const double *req, double *out) {
        out[0] = req[0] > req[1] ? 255 : 0;
        out[1] = req[0] > req[1] ? 0 : 255;
    };
    std_of(c->in_range, c->std_in);
    std_of(c->out_range, c->std_out);
    return c->in_range[0] != c->std_in[0] || c->in_range[1] != c->std_in[1] || c->out_range[0] != c->std_out[0] ||
           c->out_range[1] != c->std_out[1];
}

void make_range_curves(cmsif_conv *c)
{
    c->in_range_curve = lin_interp_double_new(2, nullptr);
    c->out_range_curve = lin_interp_double_new(2, nullptr);
    if (!c->in_range_curve || !c->out_range_curve) {
        reuse_error("cmsif_init_conv: unable to create intp", kFile, __LINE__);
        lin_interp_double_free(c->in_range_curve);
        lin_interp_double_free(c->out_range_curve);
        c->in_range_curve = c->out_range_curve = nullptr;
        return;
    }
    const double si = c->std_in[0] - c->std_in[1], so = c->std_out[0] - c->std_out[1];
    lin_interp_double_addp(c->in_range_curve, (c->in_range[1] - c->std_in[1]) / si, 0.0);
    lin_interp_double_addp(c->in_range_curve, (c->in_range[0] - c->std_in[1]) / si, 1.0);
    lin_interp_double_addp(c->out_range_curve, 0.0, (c->out_range[1] - c->std_out[1]) / so);
    lin_interp_double_addp(c->out_range_curve, 1.0, (c->out_range[0] - c->std_out[1]) / so);
}

// Normalised copies of the representation's input curves.
void make_input_curves(cmsif_conv *c)
{
    LIN_INTERP *li[4] = {};
    const LinkCurveInfo *info = c->rep->GetCurveInfo(1, li);
    if (!info)
        return;
    for (int i = 0; i < c->src_inks && i < 4; ++i) {
        if (!li[i] || lin_interp_count(li[i]) == 0)
            continue;
        c->in_curves[i] = lin_interp_double_new(100, nullptr);
        if (!c->in_curves[i]) {
            reuse_error("cmsif_init_conv: unable to create intp", kFile, __LINE__);
            continue;
        }
        for (int p = 0; p < lin_interp_count(li[i]); ++p) {
            double x = 0, y = 0;
            lin_interp_double_getp(li[i], p, &x, &y);
            lin_interp_double_addp(c->in_curves[i], (x - info->x0) / (info->x1 - info->x0),
                                   (y - info->y0) / (info->y1 - info->y0));
        }
    }
}

void copy_maps(const uint8_t *req, int inks, uint8_t *out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = req && req[i] < inks ? req[i] : 255;
}

bool above_255(double a, double b, double c, double d) { return a > 255 || b > 255 || c > 255 || d > 255; }
} // namespace

cmsif_conv *cmsif_conv_free(cmsif_conv *c)
{
    if (!c)
        return nullptr;
    delete c->rep;
    for (LIN_INTERP *li : c->in_curves)
        lin_interp_double_free(li);
    lin_interp_double_free(c->in_range_curve);
    lin_interp_double_free(c->out_range_curve);
    delete c;
    return nullptr;
}

cmsif_conv *cmsif_open_conv(const char *link_dir, const char *file_name, const char *folder, const char *link_name,
                            const char *src_name, const char *dst_name, int src_inks, int dst_inks, double in_first,
                            double in_second, double out_first, double out_second, const uint8_t *src_map,
                            const uint8_t *dst_map)
{
    cmsif_conv *c = new_conv();
    if (!c) {
        reuse_error("cmsif_init_conv: malloc failed", kFile, __LINE__);
        return nullptr;
    }
    copy_name(c->link_dir, link_dir, 255);
    copy_name(c->file_name, file_name, 255);
    copy_name(c->folder, folder, 255);
    copy_name(c->link_name, link_name, 255);
    copy_name(c->src_name, src_name, 255);
    copy_name(c->dst_name, dst_name, 255);
    c->src_inks = src_inks;
    c->dst_inks = dst_inks;
    c->in_range[0] = in_first, c->in_range[1] = in_second;
    c->out_range[0] = out_first, c->out_range[1] = out_second;
    if (above_255(in_first, in_second, out_first, out_second)) {
        reuse_errorf(kFile, __LINE__, kNoLonger, c->file_name);
        return cmsif_conv_free(c);
    }
    const bool ranges = standard_ranges(c);
    LinkMirrorRequest r;
    r.format = src_inks <= 3 ? 0 : 1;
    if (src_inks > 3)
        for (const char *old : {"qx5200", "qx5220", "qx5250"})
            if (folder && reuse_strcmp_nocase(folder, old) == 0) {
                reuse_errorf(kFile, __LINE__, kNoLonger, c->file_name);
                return cmsif_conv_free(c);
            }
    r.nr_inputs = uint16_t(src_inks);
    r.nr_outputs = uint16_t(dst_inks);
    r.ic1 = c->std_in[0], r.ic0 = c->std_in[1], r.oc1 = c->std_out[0], r.oc0 = c->std_out[1];
    copy_maps(src_map, src_inks, r.input_map);
    copy_maps(dst_map, dst_inks, r.output_map);
    r.fill = -1;
    c->rep = qxcms_pl_load_master(c->link_dir, c->file_name, r);
    if (!c->rep) {
        reuse_errorf(kFile, __LINE__, "  qxcms_pl_load_master (%s, %s) failed\n", c->link_dir, c->file_name);
        return cmsif_conv_free(c);
    }
    c->state = 1;
    if (ranges)
        make_range_curves(c);
    make_input_curves(c);
    if (ranges) {
        cmsif_conv_set_input_curves(c, nullptr);
        cmsif_conv_set_output_curves(c, nullptr);
    }
    return c;
}

int cmsif_find_link_table(TLibrary *library, const char *folder, const char *link_name, char *path, int32_t size)
{
    if (!library || !folder || !link_name || !*link_name || !path || size <= 0)
        return 0;
    // Saved tables carry the link's safe file name in lower case; older ones its trimmed
    // lower-case name.
    char safe[512];
    if (TProcFac::GetSafeFileName(link_name, safe, int32_t(sizeof safe)) == 0) {
        for (char *c = safe; *c; ++c)
            if (*c >= 'A' && *c <= 'Z')
                *c = char(*c - 'A' + 'a');
        if (library->SearchFile(path, size, folder, safe, "pl", false, nullptr, false) == 0)
            return 1;
    }
    std::string name = link_name;
    reuse_trim_lower(name.data());
    name.resize(std::strlen(name.c_str()));
    return library->SearchFile(path, size, folder, name.c_str(), "pl", false, nullptr, false) == 0 ? 1 : 0;
}

cmsif_conv *cmsif_init_conv(TLibrary *library, const char *folder, const char *link_name, double in_first,
                            double in_second, double out_first, double out_second, const uint8_t *src_map,
                            const uint8_t *dst_map)
{
    TProcFac *pf = library ? library->GetProcFac() : nullptr;
    TProcLinkFac *lf = library ? library->GetProcLinkFac() : nullptr;
    if (!pf || !lf || !link_name)
        return nullptr;
    char path[1024];
    if (!cmsif_find_link_table(library, folder, link_name, path, int32_t(sizeof path))) {
        // Neither spelling is there: the library's search reports the file under the name it
        // is saved by.
        char safe[512];
        if (TProcFac::GetSafeFileName(link_name, safe, int32_t(sizeof safe)) == 0) {
            for (char *c = safe; *c; ++c)
                if (*c >= 'A' && *c <= 'Z')
                    *c = char(*c - 'A' + 'a');
            library->SearchFile(path, int32_t(sizeof path), folder, safe, "pl", false, nullptr, true);
        }
        return nullptr;
    }
    const char *slash = std::strrchr(path, '/');
    const std::string dir = slash ? std::string(path, size_t(slash - path + 1)) : std::string();
    const std::string file = slash ? std::string(slash + 1) : std::string(path);
    const char *src = nullptr, *dst = nullptr;
    if (lf->GetLinkProcNames(folder, link_name, &src, &dst) != 0 || !src || !dst)
        return nullptr;
    return cmsif_open_conv(dir.c_str(), file.c_str(), folder, link_name, src, dst, pf->GetNrOfInks(src),
                           pf->GetNrOfInks(dst), in_first, in_second, out_first, out_second, src_map, dst_map);
}

cmsif_conv *cmsif_init_conv_for(TLibrary *library, const cmsif_proc_desc *src, const cmsif_proc_desc *dst,
                                double in_first, double in_second, double out_first, double out_second, int black_mode,
                                const uint8_t *src_map, const uint8_t *dst_map, TProcLink *link, int format,
                                int grid_points, int gamut, int clean, TProcLinkRep::ConvertFn convert, void *,
                                void *progress_data, TProcLinkRep::ProgressFn progress)
{
    cmsif_conv *c = new_conv();
    if (!c) {
        reuse_error("cmsif_init_conv_for: malloc failed", kFile, __LINE__);
        return nullptr;
    }
    if (!src || !dst || src->nr_inks < 1 || src->nr_inks > 4 || dst->nr_inks < 1 || dst->nr_inks > 4) {
        reuse_error("cmsif_init_conv_for: unable to create pl for", kFile, __LINE__);
        return cmsif_conv_free(c);
    }
    c->in_range[0] = in_first, c->in_range[1] = in_second;
    c->out_range[0] = out_first, c->out_range[1] = out_second;
    const bool old_range = above_255(in_first, in_second, out_first, out_second);
    const bool ranges = standard_ranges(c) && !old_range;

    auto def = std::make_unique<TProcLinkRepDef>();
    TProcLinkRepDef &d = *def;
    d.nr_inputs = src->nr_inks;
    d.nr_outputs = dst->nr_inks;
    d.table_inputs = src->nr_inks;
    d.table_outputs = dst->nr_inks;
    if (src->nr_inks == 4 && dst->nr_inks == 4 && src->has_black && dst->has_black && black_mode == 1 && format != 1) {
        d.table_inputs -= 1;
        TProcFac *pf = library ? library->GetProcFac() : nullptr;
        const int bi = pf ? pf->GetBlackIndex(src->name) : -1, bo = pf ? pf->GetBlackIndex(dst->name) : -1;
        if (bi >= 0 && bi < 4)
            d.black_input = bi;
        if (bo >= 0 && bo < 4)
            d.black_output = bo;
    }
    d.grid_points = d.table_inputs < 4 ? 33 : 16;
    if (grid_points > 0)
        d.grid_points = grid_points;
    copy_name(d.input_definition, src->name, 255);
    copy_name(d.output_definition, dst->name, 255);
    for (int i = 0; i < 4; ++i) {
        copy_name(d.input_names[i], src->inks[i], 255);
        copy_name(d.input_second_names[i], src->books[i], 255);
        copy_name(d.output_names[i], dst->inks[i], 255);
        copy_name(d.output_second_names[i], dst->books[i], 255);
    }
    d.input_kind = src->kind;
    d.output_kind = dst->kind;
    // Code ranges as asked when one of them is above 255 (such a table is refused), else standard.
    d.ic1 = float(old_range ? in_first : c->std_in[0]);
    d.ic0 = float(old_range ? in_second : c->std_in[1]);
    d.oc1 = float(old_range ? out_first : c->std_out[0]);
    d.oc0 = float(old_range ? out_second : c->std_out[1]);
    copy_maps(src_map, src->nr_inks, d.input_map);
    copy_maps(dst_map, dst->nr_inks, d.output_map);

    copy_name(c->src_name, src->name, 255);
    copy_name(c->dst_name, dst->name, 255);
    c->src_inks = src->nr_inks;
    c->dst_inks = dst->nr_inks;
    TProcLinkRep::SetGamutSwitch(gamut != 0);
    c->state = old_range ? 2 : 1;

    c->rep = TProcLinkRep::BuildFromLink(d, format, "cmsif_init_conv_for", link, clean, convert, nullptr, nullptr,
                                         progress_data, progress);
    if (!c->rep) {
        reuse_error("cmsif_init_conv_for: unable to create pl for", kFile, __LINE__);
        return cmsif_conv_free(c);
    }
    if (ranges) {
        make_range_curves(c);
        make_input_curves(c);
        cmsif_conv_set_input_curves(c, nullptr);
        cmsif_conv_set_output_curves(c, nullptr);
    }
    return c;
}

int cmsif_conv_set_input_curves(cmsif_conv *c, const double *values)
{
    if (!c || !c->rep)
        return 0;
    const int n = c->rep->header().nr_inputs;
    std::vector<double> y(size_t(n) * 256);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 256; ++j) {
            double x = j / 255.0;
            if (c->in_range_curve) {
                lin_interp_eval(c->in_range_curve, x, &x);
                x = clamp01(x);
            }
            if (values)
                x = values[int(255.0 * clamp01(x)) + 256 * i];
            if (i < 4 && c->in_curves[i])
                lin_interp_eval(c->in_curves[i], x, &x);
            y[size_t(i) * 256 + size_t(j)] = x;
        }
    return c->rep->SetLUTValues(1, 256, code_axis(), y.data());
}

int cmsif_conv_set_output_curves(cmsif_conv *c, const double *values)
{
    if (!c || !c->rep)
        return 0;
    const int n = c->rep->header().nr_outputs;
    std::vector<double> y(size_t(n) * 256);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 256; ++j) {
            double x = values ? values[256 * i + j] : j / 255.0;
            if (c->out_range_curve) {
                lin_interp_eval(c->out_range_curve, x, &x);
                x = clamp01(x);
            }
            y[size_t(i) * 256 + size_t(j)] = x;
        }
    return c->rep->SetLUTValues(0, 256, code_axis(), y.data());
}

int cmsif_conv_get_input_curves(cmsif_conv *c, double *out)
{
    return c && c->rep && out ? c->rep->GetLUTValues(1, 256, out) : 0;
}

namespace {
int definition(cmsif_conv *c, int side, int *count, const char **second, const char **names)
{
    if (!c || !c->rep)
        return 0;
    int n = 0, kind = 0;
    char name[kLinkRepNameMax + 1];
    char **texts = c->rep->GetDefinition(side, name, &kind, &n);
    if (count)
        *count = n;
    for (int i = 0; i < n; ++i) {
        if (names)
            names[i] = texts[i];
        if (second)
            second[i] = texts[32 + i];
    }
    return 1;
}
} // namespace

int cmsif_conv_input_definition(cmsif_conv *c, int *count, const char **second, const char **names)
{
    return definition(c, 1, count, second, names);
}

int cmsif_conv_output_definition(cmsif_conv *c, int *count, const char **second, const char **names)
{
    return definition(c, 0, count, second, names);
}

int cmsif_conv_convert(cmsif_conv *c, const uint8_t *const *in, long count, uint8_t *const *out, int in_step,
                       int out_step)
{
    return c && c->rep ? c->rep->Convert(in, in_step, out, out_step, count) : 0;
}

int cmsif_conv_convert_interleaved(cmsif_conv *c, const uint8_t *in, long count, uint8_t *out, int in_step,
                                   int out_step)
{
    return c && c->rep ? c->rep->ConvertInterleaved(in, in_step, out, out_step, count) : 0;
}

TProcLinkRep *cmsif_conv_representation(cmsif_conv *c) { return c ? c->rep : nullptr; }

int cmsif_conv_save(TLibrary *library, cmsif_conv *c, const char *folder, const char *link_name, const char *src_name,
                    const char *dst_name)
{
    if (!library || !c || !c->rep || !link_name)
        return 0;
    // The definitions are named after the link's processes.
    for (int side = 1; side >= 0; --side) {
        char name[kLinkRepNameMax + 1];
        int kind = 0, n = 0;
        char **texts = c->rep->GetDefinition(side, name, &kind, &n);
        std::string names[4], second[4];
        const char *np[4] = {}, *sp[4] = {};
        for (int i = 0; i < n && i < 4; ++i) {
            names[i] = texts[i] ? std::string(texts[i]).substr(0, 127) : std::string();
            second[i] = texts[32 + i] ? std::string(texts[32 + i]).substr(0, 127) : std::string();
            np[i] = names[i].c_str();
            sp[i] = second[i].c_str();
        }
        if (!c->rep->DefSet(side ? src_name : dst_name, kind, n, np, sp, side, nullptr))
            return 0;
    }
    char dir[1024];
    if (library->GetPath(dir, int32_t(sizeof dir), folder, "", "", "w", false, nullptr) != 0)
        return 0;
    char safe[512];
    if (TProcFac::GetSafeFileName(link_name, safe, int32_t(sizeof safe)) != 0)
        return 0;
    const std::string file = std::string(safe) + ".pl";
    if (!c->rep->Save(dir, file.c_str()))
        return 0;
    copy_name(c->folder, folder, 255);
    copy_name(c->link_name, link_name, 255);
    copy_name(c->src_name, src_name, 255);
    copy_name(c->dst_name, dst_name, 255);
    return 1;
}
