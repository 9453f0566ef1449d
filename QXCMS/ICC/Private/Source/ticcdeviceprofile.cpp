// ICC device profile: method descriptions per conversion kind and intent, the method list,
// and profiles created from the system's own lookup tables.
#include "ticcdeviceprof.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {
// Describes the conversions of a profile as chains of tag signatures and turns them into methods
// when one is first asked for. The Describe functions only fill in signatures, BuildMethods lists
// the chains whose tags are there, and GetMethod searches that list. The constructor works the
// other way: it scales lookup data with temporary norm methods and stores it as tags. Those
// methods use the same methods_ list, so they have to be removed again before BuildMethods runs. A
// failure kept in status_ stops GetMethod.
const char kFile[] = "QXCMS/ICC/Private/Source/ticcdeviceprofile";
constexpr uint32_t S(const char (&s)[5]) { return icc_sig(s); }

uint32_t intent_sig(const char *base3, int32_t intent)
{
    // Only intents 0 to 2 are distinguished; any other becomes 0, as in intent_name, so tag and
    // name agree. "A2B" with intent 1 gives 0x41324231.
    if (intent < 0 || intent > 2)
        intent = 0;
    return (uint32_t(uint8_t(base3[0])) << 24) | (uint32_t(uint8_t(base3[1])) << 16) |
           (uint32_t(uint8_t(base3[2])) << 8) | uint32_t('0' + intent);
}

int32_t fill(uint32_t *sigs, int32_t *count, const char **name, std::initializer_list<uint32_t> list, const char *n)
{
    // The size of sigs is not passed, so the caller must provide enough room; the longest chain
    // described here has five entries. A null name is allowed.
    int32_t i = 0;
    for (uint32_t s : list)
        sigs[i++] = s;
    *count = i;
    if (name)
        *name = n;
    return 0;
}

const char *intent_name(const char *prefix, int32_t intent, const char *suffix)
{
    // Names are static texts: one per prefix, intent and suffix.
    static const char *const names[][3] = {{"A2B0LAB", "A2B1LAB", "A2B2LAB"},
                                           {"A2B0XYZ", "A2B1XYZ", "A2B2XYZ"},
                                           {"B2A0LAB", "B2A1LAB", "B2A2LAB"},
                                           {"B2A0XYZ", "B2A1XYZ", "B2A2XYZ"},
                                           {"A2B0DEV", "A2B1DEV", "A2B2DEV"}};
    if (intent < 0 || intent > 2)
        intent = 0;
    const bool a2b = prefix[0] == 'A';
    // Rows 0 and 1 are A2B for Lab and XYZ, rows 2 and 3 the same for B2A, and row 4 is for device
    // links. "B2A" with intent 1 and "XYZ" gives row 2 + 1 = 3, so "B2A1XYZ".
    int row;
    if (std::strcmp(suffix, "DEV") == 0)
        row = 4;
    else
        row = (a2b ? 0 : 2) + (std::strcmp(suffix, "XYZ") == 0 ? 1 : 0);
    // A method keeps this pointer and does not copy the text, so it must point to static storage.
    return names[row][intent];
}
} // namespace

const char *TICCDeviceProf::RightsText() { return "Created by the Quor prepress colour system."; }

// The methods point to tags held by table_, so the list goes first; this body runs before the
// members are destroyed.
TICCDeviceProf::~TICCDeviceProf() { delete methods_; }

// ---- descriptions ----------------------------------------------------------------------------

int32_t TICCDeviceProf::DescribeLabNorm(uint32_t *s, int32_t *c, const char **n)
{
    // One-tag chains like this and the next two serve MakeNormMethods, which scales lookup data on
    // its way into or out of the tags.
    return fill(s, c, n, {S("_LNO")}, nullptr);
}
int32_t TICCDeviceProf::DescribeDeviceNorm(uint32_t *s, int32_t *c, const char **n)
{
    return fill(s, c, n, {S("_DNO")}, nullptr);
}
int32_t TICCDeviceProf::DescribeDeviceDenorm(uint32_t *s, int32_t *c, const char **n)
{
    return fill(s, c, n, {S("_dno")}, nullptr);
}

int32_t TICCDeviceProf::DescribeGrayToXYZ(uint32_t *s, int32_t *c, const char **n)
{
    // A nonzero result means the chain does not fit this profile. The output arguments are then
    // left untouched, and BuildMethods skips the chain.
    if (!head_ || !head_->IsGray())
        return 1;
    if (head_->IsLabPCS())
        return fill(s, c, n, {S("_DNO"), S("kTRC"), S("_LY "), S("_xno")}, "GrayLAB");
    return fill(s, c, n, {S("_DNO"), S("kTRC"), S("_YRY"), S("_xno")}, "GrayXYZ");
}

int32_t TICCDeviceProf::DescribeA2BToXYZ(int32_t x, uint32_t *s, int32_t *c, const char **n)
{
    if (!head_)
        return 1;
    // The connection space selects the stage behind the table and the name. A Lab profile with
    // intent 1 gets _DNO, A2B1, _LX and _xno, an XYZ profile has _XRX in third place.
    const bool lab = head_->IsLabPCS();
    return fill(s, c, n, {S("_DNO"), intent_sig("A2B", x), lab ? S("_LX ") : S("_XRX"), S("_xno")},
                intent_name("A2B", x, lab ? "LAB" : "XYZ"));
}

int32_t TICCDeviceProf::DescribeMatrixToXYZ(uint32_t *s, int32_t *c, const char **n)
{
    // The profile is not examined here. Whether the chain can be used is settled in AddMethod, by
    // its tag check and by resolving the tags.
    return fill(s, c, n, {S("_DNO"), S("_MAT"), S("_XRX"), S("_xno")}, "MatrixXYZ");
}

int32_t TICCDeviceProf::DescribeXYZToGray(uint32_t *s, int32_t *c, const char **n)
{
    if (!head_ || !head_->IsGray())
        return 1;
    if (head_->IsLabPCS())
        return fill(s, c, n, {S("_XNO"), S("_ly "), S("_ktr"), S("_dno")}, "InvGrayLAB");
    return fill(s, c, n, {S("_XNO"), S("_yry"), S("_ktr"), S("_dno")}, "InvGrayXYZ");
}

int32_t TICCDeviceProf::DescribeXYZToB2A(int32_t x, uint32_t *s, int32_t *c, const char **n)
{
    if (!head_)
        return 1;
    const bool lab = head_->IsLabPCS();
    const bool mntr = std::memcmp(head_->GetDeviceClass(), "mntr", 4) == 0;
    std::vector<uint32_t> v = {S("_XNO"), lab ? S("_lx ") : S("_xrx")};
    // Monitor profiles do without the gamut stage; the others have it right before the table. A
    // Lab printer profile with intent 0 gets _XNO, _lx, gamt, B2A0 and _dno, a Lab monitor profile
    // the same without gamt.
    if (!mntr)
        v.push_back(S("gamt"));
    v.push_back(intent_sig("B2A", x));
    v.push_back(S("_dno"));
    std::copy(v.begin(), v.end(), s);
    *c = int32_t(v.size());
    if (n)
        *n = intent_name("B2A", x, lab ? "LAB" : "XYZ");
    return 0;
}

int32_t TICCDeviceProf::DescribeXYZToMatrix(uint32_t *s, int32_t *c, const char **n)
{
    return fill(s, c, n, {S("_XNO"), S("_xrx"), S("_mat"), S("_dno")}, "InvMatrixXYZ");
}

int32_t TICCDeviceProf::DescribeLabToMatrix(uint32_t *s, int32_t *c, const char **n)
{
    return fill(s, c, n, {S("_LNO"), S("_LX "), S("_xrx"), S("_mat"), S("_dno")}, "InvMatrixLab");
}

// The gray chains to the connection space put the gray value on the illuminant's
// chromaticity ("_YRP") before the XYZ is scaled back, so that all three components exist.
int32_t TICCDeviceProf::DescribeGrayToPCSXYZ(uint32_t *s, int32_t *c, const char **n)
{
    if (!head_ || !head_->IsGray())
        return 1;
    if (head_->IsLabPCS())
        return fill(s, c, n, {S("_DNO"), S("kTRC"), S("_LYR"), S("_xno")}, "GrayLAB");
    return fill(s, c, n, {S("_DNO"), S("kTRC"), S("_YRP"), S("_xno")}, "GrayXYZ");
}

int32_t TICCDeviceProf::DescribeA2BToPCSXYZ(int32_t x, uint32_t *s, int32_t *c, const char **n)
{
    if (!head_)
        return 1;
    if (head_->IsLabPCS())
        return fill(s, c, n, {S("_DNO"), intent_sig("A2B", x), S("_LXR"), S("_xno")}, intent_name("A2B", x, "LAB"));
    // An XYZ table is followed directly by the last stage, where DescribeA2BToXYZ puts _XRX in
    // between.
    return fill(s, c, n, {S("_DNO"), intent_sig("A2B", x), S("_xno")}, intent_name("A2B", x, "XYZ"));
}

int32_t TICCDeviceProf::DescribeMatrixToPCSXYZ(uint32_t *s, int32_t *c, const char **n)
{
    return fill(s, c, n, {S("_DNO"), S("_MAT"), S("_xno")}, "MatrixXYZ");
}

int32_t TICCDeviceProf::DescribePCSXYZToGray(uint32_t *s, int32_t *c, const char **n)
{
    // BuildMethods only tests for nonzero, so 2 has the same effect here as the 1 of the other
    // descriptions.
    if (!head_ || !head_->IsGray())
        return 2;
    if (head_->IsLabPCS())
        return fill(s, c, n, {S("_XNO"), S("_lyr"), S("_ktr"), S("_dno")}, "InvGrayLAB");
    return fill(s, c, n, {S("_XNO"), S("_yrp"), S("_ktr"), S("_dno")}, "InvGrayXYZ");
}

int32_t TICCDeviceProf::DescribePCSXYZToB2A(int32_t x, uint32_t *s, int32_t *c, const char **n)
{
    if (!head_)
        return 1;
    const bool lab = head_->IsLabPCS();
    const bool mntr = std::memcmp(head_->GetDeviceClass(), "mntr", 4) == 0;
    // Only a Lab profile gets a conversion stage before the table. An XYZ printer profile with
    // intent 2 gives _XNO, gamt, B2A2 and _dno, four entries in all.
    std::vector<uint32_t> v = {S("_XNO")};
    if (lab)
        v.push_back(S("_lxr"));
    if (!mntr)
        v.push_back(S("gamt"));
    v.push_back(intent_sig("B2A", x));
    v.push_back(S("_dno"));
    std::copy(v.begin(), v.end(), s);
    *c = int32_t(v.size());
    if (n)
        *n = intent_name("B2A", x, lab ? "LAB" : "XYZ");
    return 0;
}

int32_t TICCDeviceProf::DescribePCSXYZToMatrix(uint32_t *s, int32_t *c, const char **n)
{
    return fill(s, c, n, {S("_XNO"), S("_mat"), S("_dno")}, "InvMatrixXYZ");
}

// The output of a device link is denormalised for its own colour space (the connection-space
// field), which may differ from the input space in channel count and direction.
int32_t TICCDeviceProf::DescribeDeviceLink(int32_t x, uint32_t *s, int32_t *c, const char **n)
{
    return fill(s, c, n, {S("_DNO"), intent_sig("A2B", x), S("_dnp")}, intent_name("A2B", x, "DEV"));
}

int32_t TICCDeviceProf::DescribeLabToB2A(int32_t x, uint32_t *s, int32_t *c, const char **n)
{
    if (!head_)
        return 1;
    // The input is Lab here, so a Lab profile can feed its table right after the norm, while an
    // XYZ profile needs _LXR in front of the gamut and table stages.
    if (head_->IsLabPCS())
        return fill(s, c, n, {S("_LNO"), S("gamt"), intent_sig("B2A", x), S("_dno")}, intent_name("B2A", x, "LAB"));
    return fill(s, c, n, {S("_LNO"), S("_LXR"), S("gamt"), intent_sig("B2A", x), S("_dno")},
                intent_name("B2A", x, "XYZ"));
}

// ---- methods ---------------------------------------------------------------------------------

namespace {
// Tags a profile may leave out: the gamut tag (a printer profile without one inverts through
// its bare B2A table) and the lookup tables of each intent (a matrix profile has none; a
// profile with perceptual tables only serves the other intents with them). Without one, the
// method that needs it is not built, and that is no error: a request that finds no method
// reports then.
bool optional_tag(uint32_t sig)
{
    // Splits off the last character: 'A2B1' leaves 0x41324200 and '1' and is optional, while
    // 'A2B3' is not.
    const uint32_t head = sig & 0xffffff00u;
    const char last = char(sig & 0xff);
    return sig == 0x67616d74u /* gamt */ ||
           ((head == 0x41324200u /* A2B */ || head == 0x42324100u /* B2A */) && last >= '0' && last <= '2');
}
} // namespace

int32_t TICCDeviceProf::AddMethod(const uint32_t *sigs, int32_t count, TICCMethodContext *context, const char *name,
                                  int32_t report)
{
    // The context belongs to this function from here on and is deleted on each early way out, so
    // callers must not use it after a failure. One missing signature rejects the chain, since
    // every stage is needed to evaluate it.
    for (int32_t i = 0; i < count; ++i)
        if (!table_ || !table_->HasTag(sigs[i], optional_tag(sigs[i]) ? 0 : report)) {
            delete context;
            return 2;
        }
    auto *m = new (std::nothrow) TICCDeviceMethod(table_.get(), sigs, count, context, name);
    if (!m) {
        delete context;
        reuse_errorf(kFile, __LINE__, "%s", "Not enough memory");
        return 1;
    }
    // The method owns the context by now, so deleting it frees both. GetChannelCount also resolves
    // the tags, which means a tag with a bad status is noticed here and not at the first
    // conversion.
    if (m->Status() != 0 || m->GetChannelCount() < 0) {
        delete m;
        return 2;
    }
    // A duplicate counts as success: Add deletes m and returns the method already listed.
    return methods_->Add(m) ? 0 : 1;
}

int32_t TICCDeviceProf::BuildMethods()
{
    // The mere existence of the list marks it as built. A list holding norm methods alone would
    // pass for a finished one, which is why RemoveNormMethods deletes a list it has emptied.
    if (methods_)
        return 0;
    if (status_ != 0 || !head_ || !table_)
        return 2;
    methods_ = new (std::nothrow) TICCDeviceMethodList;
    if (!methods_) {
        reuse_errorf(kFile, __LINE__, "%s", "Not enough memory");
        return 1;
    }
    if (methods_->status != 0)
        return 2;
    // Shared by all the descriptions below. Each method copies its signatures, so the buffer can
    // be refilled straight away.
    uint32_t sigs[16];
    int32_t count = 0;
    const char *name = nullptr;
    // A context that cannot be made stops the build (the methods made so far stay listed).
    bool stopped = false;
    auto add = [&](int32_t r, int32_t type, int32_t intent, int32_t priority, int32_t report) {
        // The description is an argument of the call and has run before this point, so sigs, count
        // and name already belong to this chain when r is 0.
        if (stopped || r != 0)
            return;
        auto *ctx = new (std::nothrow) TICCMethodContext(type, intent, priority);
        if (!ctx) {
            reuse_errorf(kFile, __LINE__, "%s", "Not enough memory");
            stopped = true;
            return;
        }
        if (ctx->Status() != 0) {
            delete ctx;
            stopped = true;
            return;
        }
        // The result is not used: a chain that lacks a tag is left out, and the build goes on with
        // the next.
        AddMethod(sigs, count, ctx, name, report);
    };
    // A device link leads from one device space to another without a connection space, so its
    // three A2B chains are the whole list.
    if (std::memcmp(head_->GetDeviceClass(), "link", 4) == 0) {
        for (int x = 0; x < 3; ++x)
            add(DescribeDeviceLink(x, sigs, &count, &name), ICC_DEV2DEV, x, 2, 1);
        return stopped ? 2 : 0;
    }
    // Priorities rank the routes: gray 0, matrix 1, lookup tables 2. A request with priority -1
    // for intent 0 thus gets a table if there is one, otherwise the matrix or gray method. Gray
    // and matrix methods are listed for intent 0 alone, so a request for intent 1 does not match
    // them.
    add(DescribeXYZToGray(sigs, &count, &name), ICC_XYZ2DEV, 0, 0, 0);
    add(DescribePCSXYZToGray(sigs, &count, &name), ICC_PCSXYZ2DEV, 0, 0, 0);
    add(DescribeGrayToXYZ(sigs, &count, &name), ICC_DEV2XYZ, 0, 0, 0);
    add(DescribeGrayToPCSXYZ(sigs, &count, &name), ICC_DEV2PCSXYZ, 0, 0, 0);
    add(DescribeXYZToMatrix(sigs, &count, &name), ICC_XYZ2DEV, 0, 1, 0);
    add(DescribePCSXYZToMatrix(sigs, &count, &name), ICC_PCSXYZ2DEV, 0, 1, 0);
    add(DescribeMatrixToXYZ(sigs, &count, &name), ICC_DEV2XYZ, 0, 1, 0);
    add(DescribeMatrixToPCSXYZ(sigs, &count, &name), ICC_DEV2PCSXYZ, 0, 1, 0);
    add(DescribeLabToMatrix(sigs, &count, &name), ICC_LAB2DEV, 0, 1, 0);
    // Lookup-table methods report a missing tag (the gray, matrix and norm methods above do not).
    for (int x = 0; x < 3; ++x) {
        add(DescribeXYZToB2A(x, sigs, &count, &name), ICC_XYZ2DEV, x, 2, 1);
        add(DescribePCSXYZToB2A(x, sigs, &count, &name), ICC_PCSXYZ2DEV, x, 2, 1);
        add(DescribeA2BToXYZ(x, sigs, &count, &name), ICC_DEV2XYZ, x, 2, 1);
        add(DescribeA2BToPCSXYZ(x, sigs, &count, &name), ICC_DEV2PCSXYZ, x, 2, 1);
        add(DescribeLabToB2A(x, sigs, &count, &name), ICC_LAB2DEV, x, 2, 1);
    }
    return stopped ? 2 : 0;
}

int32_t TICCDeviceProf::MakeNormMethods()
{
    // A list that is already there keeps its conversions and is only extended.
    if (!methods_) {
        methods_ = new (std::nothrow) TICCDeviceMethodList;
        if (!methods_) {
            reuse_errorf(kFile, __LINE__, "%s", "Not enough memory");
            status_ = ICC_NOMEM;
            return 1;
        }
    }
    // A list that could not be made whole is of no use for the conversion of the data: it
    // goes, and its failure becomes the profile's.
    if (methods_->status != 0) {
        const int32_t failed = methods_->status;
        delete methods_;
        methods_ = nullptr;
        reuse_errorf(kFile, __LINE__, "%s",
                     "Unable to make norm methods needed for construction of ICC profile out of QXCMS data");
        status_ = static_cast<uint32_t>(failed);
        return failed;
    }
    uint32_t sigs[4];
    int32_t count;
    const char *name;
    // The results of AddMethod are not looked at here. A norm method that could not be made shows
    // up when ApplyNorm searches for it in vain.
    DescribeDeviceNorm(sigs, &count, &name);
    AddMethod(sigs, count, new (std::nothrow) TICCMethodContext(ICC_DEVNORM, 0, 0), name, 0);
    DescribeLabNorm(sigs, &count, &name);
    AddMethod(sigs, count, new (std::nothrow) TICCMethodContext(ICC_LABNORM, 0, 0), name, 0);
    DescribeDeviceDenorm(sigs, &count, &name);
    AddMethod(sigs, count, new (std::nothrow) TICCMethodContext(ICC_DEVDENORM, 0, 0), name, 0);
    return 0;
}

void TICCDeviceProf::RemoveNormMethods()
{
    if (!methods_)
        return;
    // Type, intent and priority repeat what MakeNormMethods registered. Remove takes out one match
    // per call, so each norm method needs its own.
    methods_->Remove(TICCMethodContext(ICC_LABNORM, 0, 0));
    methods_->Remove(TICCMethodContext(ICC_DEVNORM, 0, 0));
    methods_->Remove(TICCMethodContext(ICC_DEVDENORM, 0, 0));
    if (methods_->Count() == 0) {
        delete methods_;
        methods_ = nullptr;
    }
}

TICCDeviceMethod *TICCDeviceProf::GetMethod(const TICCMethodContext &context, const TIlluminant *illuminant,
                                            const TObserver *observer)
{
    // The methods are built at the first request. A bad profile status, a failed build and a
    // request without a match all give null.
    if (status_ != 0 || BuildMethods() != 0)
        return nullptr;
    TICCDeviceMethod *m = methods_->Find(context);
    if (m && (illuminant || observer))
        m = SelectMethod(m);
    return m;
}

TICCDeviceMethod *TICCDeviceProf::GetMethodByType(int32_t type, int32_t restart)
{
    // Does not build the list, so there is nothing to walk through until GetMethod has done so.
    if (!methods_)
        return nullptr;
    // restart goes to the first step only. Passing it on in the loop would begin again each time
    // and never get past a first method of another type.
    for (TICCDeviceMethod *m = methods_->Next(restart); m; m = methods_->Next(0))
        if (m->Context() && m->Context()->Type() == type)
            return m;
    return nullptr;
}

int32_t TICCDeviceProf::ApplyNorm(int32_t type, double *values, int64_t points, int32_t per_point)
{
    MakeNormMethods();
    // Intent and priority -1 accept whatever was registered for this type.
    TICCDeviceMethod *m = methods_ ? methods_->Find(TICCMethodContext(type, -1, -1)) : nullptr;
    if (m) {
        // 256 values are enough, because GetChannelCount refuses methods with more channels.
        double aux = 0, out[256];
        for (int64_t p = 0; p < points; ++p) {
            // A point is replaced as a whole or, when it cannot be evaluated, keeps its values.
            // per_point is both the stride and the number of values copied back, so it has to
            // agree with the channels of the method.
            if (m->Evaluate(values + p * per_point, out, &aux, 0) == 0)
                std::copy(out, out + per_point, values + p * per_point);
        }
    }
    RemoveNormMethods();
    // The list may be gone by now, so m is only tested for null and must not be used any more.
    return m ? 0 : 2;
}

int32_t TICCDeviceProf::ApplyNormToTables(int32_t type, double **tables, int32_t channels, int32_t entries)
{
    // The norm needs all channels of a point side by side, but the tables are kept per channel, so
    // the values are interleaved and later spread out again. With 4 channels, entry 2 of channel 1
    // goes to 2 * 4 + 1 = 9.
    std::vector<double> v(size_t(channels) * size_t(entries));
    for (int32_t j = 0; j < entries; ++j)
        for (int32_t c = 0; c < channels; ++c)
            v[size_t(j) * size_t(channels) + size_t(c)] = tables[c][j];
    const int32_t r = ApplyNorm(type, v.data(), entries, channels);
    for (int32_t j = 0; j < entries; ++j)
        for (int32_t c = 0; c < channels; ++c)
            tables[c][j] = v[size_t(j) * size_t(channels) + size_t(c)];
    return r;
}

TICCDeviceProf::TICCDeviceProf(int32_t n, const char *device_class, const char *const *ink_names,
                               const char *const *group_names, int32_t ga, const double *const *a2b_input_tables,
                               const double *a2b_data, int32_t gb, const double *b2a_data,
                               const double *const *b2a_output_tables, const double *gamut_data,
                               const double *white_xyz, const char *description, const uint8_t *private_data,
                               int32_t private_size)
{
    auto bad = [&](const char *text) {
        reuse_errorf(kFile, __LINE__, "%s", text);
        status_ = ICC_INVALID;
    };
    // The arguments are checked before anything is created, so a refusal leaves a profile without
    // head and table and with status ICC_INVALID.
    if (n < 1 || n > 15) {
        bad("Bad argument for ICC Profile constructor: number of inks must be in the range 1 --> 15");
        return;
    }
    if (!ink_names) {
        bad("Bad argument for ICC Profile constructor: inknames are not properly initialized");
        return;
    }
    if (!group_names) {
        bad("Bad argument for ICC Profile constructor: groupnames of inks are not properly initialized");
        return;
    }
    if (ga < 2 || gb < 2 || ga > 255 || gb > 255) {
        bad("Bad argument for ICC Profile constructor: number of gridpoints in 1 dim must be greater than 2");
        return;
    }
    if (!a2b_data || !b2a_data) {
        bad("Bad argument for ICC Profile constructor: rel.col.LUT data (A2B1 or B2A1) are not properly "
            "initialized");
        return;
    }
    if (!gamut_data) {
        bad("Bad argument for ICC Profile constructor: gamut LUT data are not properly initialized");
        return;
    }
    if (!white_xyz) {
        bad("Bad argument for ICC Profile constructor:whitepoint XYZ values are not properly inititialized");
        return;
    }
    int64_t na = 1, nb = int64_t(gb) * gb * gb;
    for (int i = 0; i < n; ++i) {
        // Checked after each factor, so the product stays far below the 64-bit limit. With 17
        // points, 4 inks give 83521 nodes; 6 inks would give 24137569, which is above 16777216 and
        // refused.
        na *= ga;
        if (na > (1 << 24)) {
            bad("Bad argument for ICC Profile constructor: number of gridpoints in 1 dim must be greater than 2");
            return;
        }
    }
    head_ = std::make_unique<TICCHead>(device_class, 1, 0, 0, 0, 0, 0, 1, 1, n, ink_names, group_names);
    if (head_->GetStatus() != 0) {
        status_ = head_->GetStatus();
        return;
    }
    table_ = std::make_unique<TICCTagTable>(head_.get());
    if (table_->Status() != 0) {
        status_ = table_->Status();
        return;
    }
    std::vector<std::vector<double>> in_tables, out_tables;
    std::vector<double *> in_ptr, out_ptr;
    // The tables for either direction are optional, but if given there must be one of 256 entries
    // per ink. They are copied because the norm and the reversal work in place.
    if (a2b_input_tables)
        for (int c = 0; c < n; ++c)
            in_tables.emplace_back(a2b_input_tables[c], a2b_input_tables[c] + 256);
    if (b2a_output_tables)
        for (int c = 0; c < n; ++c)
            out_tables.emplace_back(b2a_output_tables[c], b2a_output_tables[c] + 256);
    // Array lengths are not passed, so the caller must supply three values per A2B node, n per B2A
    // node and one per gamut node.
    std::vector<double> a2b(a2b_data, a2b_data + na * 3), b2a(b2a_data, b2a_data + nb * n),
        gamut(gamut_data, gamut_data + nb);
    for (auto &t : in_tables)
        in_ptr.push_back(t.data());
    for (auto &t : out_tables)
        out_ptr.push_back(t.data());
    // The Lab values of the A2B grid are normed for every profile; the device values follow only
    // in the branch below.
    ApplyNorm(ICC_LABNORM, a2b.data(), na, 3);
    // An upper norm of about 0 means that the device scale runs the other way. Device values are
    // then normed, and whatever is indexed by a device value has its order reversed.
    if (std::fabs(head_->GetNormHigh()) < 0.001) {
        if (!in_ptr.empty()) {
            ApplyNormToTables(ICC_DEVNORM, in_ptr.data(), n, 256);
            for (auto &t : in_tables)
                std::reverse(t.begin(), t.end());
        }
        // Swapping node k with na - 1 - k turns every axis round at once. With 2 inks and 3
        // points, node 1 at (0, 1) changes places with node 7 at (2, 1); an odd count leaves the
        // middle node where it is. The three values of a node move together.
        for (int64_t k = 0; k < na / 2; ++k)
            std::swap_ranges(a2b.begin() + k * 3, a2b.begin() + k * 3 + 3, a2b.begin() + (na - 1 - k) * 3);
        // Here only the values change and the node order stays: this grid is indexed by
        // connection-space coordinates and holds device values.
        ApplyNorm(ICC_DEVNORM, b2a.data(), nb, n);
        if (!out_ptr.empty()) {
            ApplyNormToTables(ICC_DEVNORM, out_ptr.data(), n, 256);
            for (auto &t : out_tables)
                std::reverse(t.begin(), t.end());
        }
    }
    for (double &g : gamut)
        g /= kICCGamutDiagonal;
    // The caller gives XYZ with white near 100, while the tag stores it near 1. GetMediaWhitePoint
    // multiplies by 100 again.
    const double white[3] = {white_xyz[0] / 100, white_xyz[1] / 100, white_xyz[2] / 100};
    // Reports and keeps only the first failure. The false result then ends the constructor, with
    // the cause left in status_.
    auto step = [&](uint32_t r, const char *text) {
        if (r != 0 && status_ == 0) {
            reuse_errorf(kFile, __LINE__, "%s", text);
            status_ = r;
        }
        return status_ == 0;
    };
    if (!step(table_->AddTextTag(S("cprt"), "text", RightsText(), 0, 0),
              "Error occurred while creating copyright tag."))
        return;
    if (!step(table_->AddTextTag(S("desc"), "desc", description ? description : "", 0, 0),
              "Error occurred while creating profile description tag."))
        return;
    if (!step(table_->AddXYZTag(S("wtpt"), white[0], white[1], white[2]),
              "Error occurred while creating media white point tag out of the data passed by the caller."))
        return;
    // This tag must exist before the two shared ones below, which refer to it for intents 0 and 2.
    // All three intents therefore give the same colours.
    if (!step(table_->CreateLutTag(S("A2B1"), "mft2", uint32_t(n), 3, uint32_t(ga), in_ptr.empty() ? 0 : 256, 0,
                                   nullptr, in_ptr.empty() ? nullptr : in_ptr.data(), a2b.data(), nullptr),
              "Error occurred while creating A2B1 tag out of the data passed by the caller."))
        return;
    if (!step(uint32_t(table_->AddSharedTag(S("A2B0"), S("A2B1"))),
              "Error occurred while creating A2B0 tag out of the data passed by the caller.") ||
        !step(uint32_t(table_->AddSharedTag(S("A2B2"), S("A2B1"))),
              "Error occurred while creating A2B2 tag out of the data passed by the caller."))
        return;
    // mft1 is the 8-bit table type of ICC, whose curves have 256 entries each; A2B1 and gamt use
    // the 16-bit mft2.
    if (!step(table_->CreateLutTag(S("B2A1"), "mft1", 3, uint32_t(n), uint32_t(gb), 0, 256, nullptr, nullptr,
                                   b2a.data(), out_ptr.empty() ? nullptr : out_ptr.data()),
              "Error occurred while creating B2A1 tag out of the data passed by the caller."))
        return;
    if (!step(uint32_t(table_->AddSharedTag(S("B2A0"), S("B2A1"))),
              "Error occurred while creating B2A0 tag out of the data passed by the caller.") ||
        !step(uint32_t(table_->AddSharedTag(S("B2A2"), S("B2A1"))),
              "Error occurred while creating B2A2 tag out of the data passed by the caller."))
        return;
    if (!step(
            table_->CreateLutTag(S("gamt"), "mft2", 3, 1, uint32_t(gb), 0, 0, nullptr, nullptr, gamut.data(), nullptr),
            "Error occurred while creating gamut tag out of the data passed by the caller."))
        return;
    // The last step, so its result needs no test: a failure is already in status_.
    step(table_->AddTextTag(S("zrbd"), "data", reinterpret_cast<const char *>(private_data), private_size, 0),
         "Error occurred while creating Vorn Graphics Private Tag out of the data passed by the caller.");
}

std::vector<std::vector<double>> TICCDeviceProf::TablesForTag(const double *const *tables, int32_t entries)
{
    // Gives copies of the tables the treatment the constructor gives its own, so that curves set
    // later fit the stored grid. There must be one table per channel of the profile.
    const int32_t n = GetChannelCount();
    std::vector<std::vector<double>> t;
    std::vector<double *> p;
    for (int32_t c = 0; c < n; ++c)
        t.emplace_back(tables[c], tables[c] + entries);
    for (auto &v : t)
        p.push_back(v.data());
    if (std::fabs(GetNormHigh()) < 0.001) {
        ApplyNormToTables(ICC_DEVNORM, p.data(), n, entries);
        for (auto &v : t)
            std::reverse(v.begin(), v.end());
    }
    return t;
}

int32_t TICCDeviceProf::SetInputTables(uint32_t tag, int32_t entries, const double *const *tables)
{
    if (!(tag == S("A2B0") || tag == S("A2B1") || tag == S("A2B2"))) {
        reuse_errorf(kFile, __LINE__, "%s", "The method \"SetInputTables\" has only sense for A2Bx tags");
        return 2;
    }
    if (!table_)
        return 2;
    // Missing tables are no error; the request goes on as zero entries and null.
    if (!tables || entries < 1)
        return table_->SetInputTables(tag, 0, nullptr);
    std::vector<std::vector<double>> t = TablesForTag(tables, entries);
    std::vector<double *> p;
    for (auto &v : t)
        p.push_back(v.data());
    // p only points into t, so t has to stay alive until this call returns.
    return table_->SetInputTables(tag, entries, p.data());
}

int32_t TICCDeviceProf::SetOutputTables(uint32_t tag, int32_t entries, const double *const *tables)
{
    if (!(tag == S("B2A0") || tag == S("B2A1") || tag == S("B2A2"))) {
        reuse_errorf(kFile, __LINE__, "%s", "The method \"SetOutputTables\" has only sense for B2Ax tags");
        return 2;
    }
    if (!table_)
        return 2;
    // As for the input tables, null or an entry count below 1 is passed on as an empty set.
    if (!tables || entries < 1)
        return table_->SetOutputTables(tag, 0, nullptr);
    std::vector<std::vector<double>> t = TablesForTag(tables, entries);
    std::vector<double *> p;
    for (auto &v : t)
        p.push_back(v.data());
    return table_->SetOutputTables(tag, entries, p.data());
}

int32_t TICCDeviceProf::GetInputTables(uint32_t tag, int32_t *entries, double **tables)
{
    if (!(tag == S("A2B0") || tag == S("A2B1") || tag == S("A2B2"))) {
        reuse_errorf(kFile, __LINE__, "%s", "The method \"GetInputTables\" has only sense for A2Bx tags");
        return 2;
    }
    if (!table_)
        return 2;
    const int32_t r = table_->GetInputTables(tag, entries, tables);
    // Undoes TablesForTag: the values go back to the device scale and each table is turned round
    // again. Both steps may come in either order, as the norm treats each entry by itself. With
    // null tables nothing is converted.
    if (r == 0 && tables && *entries > 0 && std::fabs(GetNormHigh()) < 0.001) {
        ApplyNormToTables(ICC_DEVDENORM, tables, GetChannelCount(), *entries);
        for (int32_t c = 0; c < GetChannelCount(); ++c)
            std::reverse(tables[c], tables[c] + *entries);
    }
    return r;
}

int32_t TICCDeviceProf::GetOutputTables(uint32_t tag, int32_t *entries, double **tables)
{
    if (!(tag == S("B2A0") || tag == S("B2A1") || tag == S("B2A2"))) {
        reuse_errorf(kFile, __LINE__, "%s", "The method \"GetOutputTables\" has only sense for B2Ax tags");
        return 2;
    }
    if (!table_)
        return 2;
    const int32_t r = table_->GetOutputTables(tag, entries, tables);
    // The same way back as for the input tables. The caller provides one array per channel, as the
    // conversion reads and writes that many.
    if (r == 0 && tables && *entries > 0 && std::fabs(GetNormHigh()) < 0.001) {
        ApplyNormToTables(ICC_DEVDENORM, tables, GetChannelCount(), *entries);
        for (int32_t c = 0; c < GetChannelCount(); ++c)
            std::reverse(tables[c], tables[c] + *entries);
    }
    return r;
}

int32_t TICCDeviceProf::GetMediaWhitePoint(double *xyz)
{
    // The cast gives null for a missing tag and for one of another type, and both end in -1.
    auto *t = table_ ? dynamic_cast<TICCXYZType *>(table_->GetTag(S("wtpt"), 0)) : nullptr;
    if (!t)
        return -1;
    for (int i = 0; i < 3; ++i) {
        xyz[i] = t->Raw()[i] * 100.0;
        // Only a message: the value is still delivered and the result stays 0. A stored 0.9642
        // becomes 96.42, well below the limit.
        if (xyz[i] > 150)
            reuse_errorf(kFile, __LINE__, "%s", "Probably the Media White Point Tag is not correct");
    }
    return 0;
}

const char *TICCDeviceProf::GetInkName(int32_t index)
{
    static char buffer[32];
    if (!head_ || head_->GetInkNames().empty())
        return "?";
    // Inks are numbered from 1. Outside the range the name is empty, while "?" above means that
    // the profile has no ink names at all.
    if (index < 1 || index > head_->GetChannelCount())
        return "";
    const std::string &n = head_->GetInkNames()[size_t(index - 1)];
    if (n.empty()) {
        // Ink 3 without a name becomes "ink3". The buffer is static, so the text holds only until
        // the next unnamed ink is asked for.
        std::snprintf(buffer, sizeof buffer, "ink%d", index);
        return buffer;
    }
    return n.c_str();
}

const char *TICCDeviceProf::TextOf(uint32_t sig) { return table_ ? ICCTagText(table_->GetTag(sig, 0)) : nullptr; }

const char *TICCDeviceProf::GetManufacturerDescription()
{
    const char *t = TextOf(S("dmnd"));
    // Callers can print the result without a test, since a missing text becomes "unknown".
    return t ? t : "unknown";
}

const char *TICCDeviceProf::GetModelDescription()
{
    const char *t = TextOf(S("dmdd"));
    return t ? t : "unknown";
}

int32_t TICCDeviceProf::GetCprtText(char *out, size_t size)
{
    const char *t = TextOf(S("cprt"));
    if (!t || !out || size == 0)
        return -1;
    // Cuts the text to size - 1 characters and ends it with a NUL. A shortened text still returns
    // 0.
    std::snprintf(out, size, "%s", t);
    return 0;
}

int32_t TICCDeviceProf::GetDescription(char *out, size_t size)
{
    const char *t = TextOf(S("desc"));
    if (!t || !out || size == 0)
        return -1;
    std::snprintf(out, size, "%s", t);
    return 0;
}

int32_t TICCDeviceProf::HasOwnRightsText()
{
    if (!head_ || head_->MajorVersion() > 3 || !table_)
        return 0;
    return table_->TagTextStartsWith(S("cprt"), RightsText());
}

const uint8_t *TICCDeviceProf::GetPrivateData(int32_t *size)
{
    if (!table_)
        return nullptr;
    const uint8_t *d = table_->GetTagData(S("zrbd"), size);
    // No data also means taking over the table's status; if that is nonzero, GetMethod refuses
    // from then on.
    if (!d)
        status_ = table_->Status();
    return d;
}

int32_t TICCDeviceProf::SetPrivateData(const uint8_t *bytes, int32_t size)
{
    // Bad arguments are refused before the table is touched: a failed creation would remove
    // the present private data and leave the whole table refusing further work.
    if (!table_ || size < 0 || (size > 0 && !bytes) ||
        table_->AddTextTag(S("zrbd"), "data", reinterpret_cast<const char *>(bytes), size, 1) != 0) {
        reuse_errorf(kFile, __LINE__, "%s",
                     "Error occurred while creating Vorn Graphics Private Tag out of the data passed by the caller.");
        return -1;
    }
    // Reached only once the new tag is in place, so a refused change does not touch the memory
    // image.
    ReleaseMemoryImage();
    return 0;
}
