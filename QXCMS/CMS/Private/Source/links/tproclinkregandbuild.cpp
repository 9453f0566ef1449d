// Registrations of link lists: reading link entries, writing and removing them, change
// detection and flushing.
#include "tproclinkregandbuild.h"

#include "tcachefile.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpl.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
const char kSource[] = "QXCMS/CMS/Private/Source/tproclinkregandbuild";
const char kKindTCMS[] = "TProcLinkRegAndBuildTCMS";

// Case is ignored, so "CMYK Policy" and "cmyk policy" name the same key.
bool is(const char *key, const char *name) { return reuse_strcmp_nocase(key, name) == 0; }

// The buffer includes the terminating null and serves as both input and output, so the value owned
// by the list stays unmodified. The returned string ends at the first null of the decoded text.
std::string decoded(const char *value)
{
    std::vector<char> buffer(value, value + std::strlen(value) + 1);
    percent_unescape_name(buffer.data(), buffer.data());
    return buffer.data();
}

// Text without a leading number gives 0, so a malformed value cannot be told from a stored zero.
int32_t to_int(const char *v) { return int32_t(std::strtol(v, nullptr, 10)); }
double to_double(const char *v) { return std::strtod(v, nullptr); }

// Up to n numbers separated by blanks; missing ones stay as they were.
void to_doubles(const char *v, double *out, int n)
{
    char *end = nullptr;
    for (int i = 0; i < n; ++i) {
        const double d = std::strtod(v, &end);
        // An unmoved end pointer means no number was found. For "0.1 0.5" with n = 4, out[0] and
        // out[1] are set and the other two keep their defaults.
        if (end == v)
            return;
        out[i] = d;
        v = end;
    }
}

// "%d " per index; reading stops at the first item that is not a number.
void parse_primaries(const char *v, TCleanColorSets &sets)
{
    char *end = nullptr;
    for (;;) {
        const long i = std::strtol(v, &end, 10);
        if (end == v)
            return;
        sets.AddPrimary(int32_t(i));
        v = end;
    }
}

// "%d-%d " per pair.
void parse_secondaries(const char *v, TCleanColorSets &sets)
{
    // %n stores how many characters were consumed and is not counted in the result, so a complete
    // pair still returns 2. For "0-1 2-3 " the steps are 3 and then 4 characters, after which only
    // a blank is left and the loop ends.
    int a = 0, b = 0, used = 0;
    while (std::sscanf(v, " %d-%d%n", &a, &b, &used) == 2) {
        sets.AddSecondary(a, b);
        v += used;
    }
}

// The indices 0 and 2 give "0 2 ". The trailing blank does no harm, because parse_primaries stops
// when no further number follows.
std::string primaries_text(const TCleanColorSets &s)
{
    std::string out;
    for (int32_t i : s.Primaries())
        out += std::to_string(i) + " ";
    return out;
}

// The pair (0, 1) gives "0-1 ", the form parse_secondaries reads back.
std::string secondaries_text(const TCleanColorSets &s)
{
    std::string out;
    for (const auto &p : s.Secondaries())
        out += std::to_string(p.first) + "-" + std::to_string(p.second) + " ";
    return out;
}
} // namespace

// ---------------------------------------------------------------- base

TProcLinkRegAndBuild::TProcLinkRegAndBuild(TLibrary *library, const char *kind_name) : TCMSObj(library)
{
    // Running out of memory is turned into status 2 instead of leaving the constructor as an
    // exception; derived constructors have to test status_ before going on.
    try {
        kind_name_ = kind_name ? kind_name : "";
    } catch (const std::bad_alloc &) {
        reuse_error("No Memory", kSource, __LINE__);
        status_ = 2;
    }
}

// Compares the kind only. A derived kind has to add whatever tells two of its registrations apart.
bool TProcLinkRegAndBuild::IsSame(const TProcLinkRegAndBuild *other) const
{
    return other && other->kind_name_ == kind_name_;
}

// ---------------------------------------------------------------- list registrations

TProcLinkRegAndBuildTCMS::TProcLinkRegAndBuildTCMS(TLibrary *library, const char *list_file, const char *folder_path,
                                                   const char *product, int32_t channel_class)
    : TProcLinkRegAndBuild(library, kKindTCMS)
{
    // From here status_ tells how far construction got: 1 for a list file that did not open, 2 for
    // lack of memory, 4 for a time stamp that could not be taken.
    if (status_ != 0)
        return;
    // strnlen bounds the copy, so a product name longer than kMaxProduct is cut to that length.
    product_ = product ? std::string(product, strnlen(product, kMaxProduct)) : std::string();
    folder_ = folder_path ? folder_path : "";
    file_name_ = list_file ? list_file : "";
    list_.reset(new (std::nothrow) TCacheFile(file_name_.c_str(), folder_.c_str(), false));
    if (!list_) {
        status_ = 2;
        return;
    }
    if (list_->Status() != 0) {
        // Dropping the unusable list makes a null list_ the one sign of a missing list, which the
        // other methods test before they touch it.
        list_.reset();
        status_ = 1;
        return;
    }
    channel_class_ = channel_class;
    // The stamp is taken from the path the list itself reports, and only after the list has
    // opened.
    stamp_.reset(new (std::nothrow) TTimeStamp(list_->Path().c_str(), 0));
    if (!stamp_)
        status_ = 2;
    else if (stamp_->Update() != 0)
        status_ = 4;
}

TProcLinkRegAndBuildTCMS::~TProcLinkRegAndBuildTCMS() = default;

// Returns 1 only when the file differs from the stamp and update is zero. With update set, the
// present state is accepted as the new reference and the result is 0. Without a stamp nothing
// counts as changed.
int32_t TProcLinkRegAndBuildTCMS::CheckChanged(int32_t update)
{
    if (!stamp_ || stamp_->IsUpToDate())
        return 0;
    if (update) {
        stamp_->Update();
        return 0;
    }
    return 1;
}

// Folder and file name are compared as plain text, so two spellings of one path count as different
// registrations. Product and channel class play no part, and a registration without a list equals
// none.
bool TProcLinkRegAndBuildTCMS::IsSame(const TProcLinkRegAndBuild *other) const
{
    if (!TProcLinkRegAndBuild::IsSame(other))
        return false;
    auto *o = dynamic_cast<const TProcLinkRegAndBuildTCMS *>(other);
    if (!o || !list_ || !o->list_)
        return false;
    return folder_ == o->folder_ && file_name_ == o->file_name_;
}

// Does nothing unless WriteEntry has set modified_. A failed write leaves the flag set, so a later
// call tries again.
int32_t TProcLinkRegAndBuildTCMS::Flush()
{
    if (!modified_)
        return 0;
    if (!list_)
        return -1;
    if (list_->Flush() != 0)
        return -1;
    modified_ = 0;
    // Takes the file just written as the new reference; otherwise the next CheckChanged would
    // report our own write as a change from outside.
    CheckChanged(1);
    return 0;
}

// Collects the items of one topic and then derives the values that depend on several keys.
// Everything goes into a local entry that is moved out at the end, so the caller's entry is
// untouched when the result is false. A topic without items gives false.
bool TProcLinkRegAndBuildTCMS::ReadEntry(const char *topic, TProcLinkListEntry *entry)
{
    if (!list_ || !topic || !entry)
        return false;
    TProcLinkListEntry e;
    e.name = decoded(topic);
    const char *value = nullptr;
    bool any = false;
    // The flag true starts the walk over the topic's items and false continues it, so the call in
    // the loop step must use the same topic.
    for (const char *key = list_->NextItem(topic, &value, true); key; key = list_->NextItem(topic, &value, false)) {
        any = true;
        // A key without a value is skipped, yet it still counts as an item and keeps the entry
        // readable.
        if (!value)
            continue;
        const char *v = value;
        for (const char *k : {"gcr_str", "gcr_start", "gcr_max_k", "ucr_sel", "gcr_keep", "gcr_break", "gcr_end_cmy",
                              "gcr_mode", "gcr_tac", "gcr_gamma"})
            if (is(key, k))
                e.hasPresetValues = true;
        // The order of the keys in the file does not matter, and a key with no branch here is
        // ignored. That holds for "gcr_uca" and "gcr_den_change", which WriteEntry stores but
        // nothing reads back. Only the values that are decoded here may be stored in escaped form.
        if (is(key, "src_process"))
            e.srcProcess = decoded(v), e.hasSrc = true;
        else if (is(key, "dst_process"))
            e.dstProcess = decoded(v), e.hasDst = true;
        else if (is(key, "date"))
            e.date = v, e.hasDate = true;
        else if (is(key, "kmap"))
            e.kmap = to_int(v);
        else if (is(key, "nobm"))
            e.nobm = to_int(v);
        else if (is(key, "singlecolorblack"))
            e.singleColourBlack = to_int(v);
        else if (is(key, "usesmoothblack"))
            e.useSmoothBlack = to_int(v);
        else if (is(key, "useb2a"))
            e.useb2a = to_int(v);
        else if (is(key, "cmatch"))
            e.cmatch = to_int(v);
        else if (is(key, "illum"))
            e.illuminant = v;
        else if (is(key, "ucpl"))
            e.ucpl = to_int(v);
        else if (is(key, "gamut mapping technique"))
            e.gamutMapping = to_int(v);
        else if (is(key, "CMYK Policy"))
            e.cmykPolicy = to_int(v);
        else if (is(key, "Output Channels"))
            e.outputChannels = v, e.hasOutputChannels = true;
        else if (is(key, "black point compensation"))
            e.blackPointCompensation = to_int(v) != 0;
        else if (is(key, "gcr_name"))
            e.gcrName = decoded(v), e.hasGcrName = true;
        else if (is(key, "gcr_str"))
            e.gcrStr = to_double(v);
        else if (is(key, "gcr_start"))
            e.gcrStart = to_double(v);
        else if (is(key, "gcr_max_k"))
            e.gcrMaxK = to_double(v);
        else if (is(key, "ucr_sel"))
            e.ucrSel = to_double(v);
        else if (is(key, "gcr_keep"))
            to_doubles(v, e.gcrKeep, 4);
        else if (is(key, "gcr_break"))
            to_doubles(v, e.gcrBreak, 4);
        else if (is(key, "gcr_end_cmy"))
            to_doubles(v, e.gcrEndCmy, 3);
        else if (is(key, "gcr_mode"))
            e.gcrMode = to_int(v);
        else if (is(key, "gcr_tac"))
            e.gcrTac = to_double(v);
        else if (is(key, "gcr_gamma"))
            e.gcrGamma = to_double(v);
        else if (is(key, "devicelink refinement file"))
            e.refinementFile = decoded(v), e.hasRefinementFile = true;
        else if (is(key, "clean primaries"))
            parse_primaries(v, e.clean);
        else if (is(key, "clean secondaries"))
            parse_secondaries(v, e.clean);
    }
    if (!any)
        return false;
    // Folds three keys into one mode, the reverse of WriteEntry. A nonzero kmap wins as it stands;
    // with kmap 0 and nobm 1, singlecolorblack 1 gives mode 3 and anything else mode 2; with both
    // at 0 the mode is 0.
    e.blackMode = e.kmap;
    if (e.kmap == 0 && e.nobm == 1)
        e.blackMode = e.singleColourBlack == 1 ? 3 : 2;
    // The intent codes of the colour-management interface: 0 relative, 1 absolute.
    e.intent = e.cmatch == -1 || e.cmatch == 1 ? 5 : e.cmatch == 0 ? 3 : e.cmatch;
    // A negative value stands for no choice and becomes technique 0.
    if (e.gamutMapping < 0)
        e.gamutMapping = 0;
    // A negative policy is settled by the destination process: 0 if it is found and multicolour,
    // otherwise 2. That includes an entry with no destination or one the process list does not
    // know.
    if (e.cmykPolicy < 0) {
        TProcFac *procs = library_ ? library_->GetProcFac() : nullptr;
        TProc *d = procs && e.hasDst ? procs->FindProc(e.dstProcess.c_str()) : nullptr;
        e.cmykPolicy = d && d->IsMultiColour() ? 0 : 2;
    }
    *entry = std::move(e);
    return true;
}

// A nonzero first restarts the walk; later calls with 0 carry on behind the last topic tried.
// Entries that cannot be read or built are passed over, so a null result means the list is
// exhausted or absent. The link comes from new and no pointer to it is kept here, so the caller
// has to take charge of it.
TProcLink *TProcLinkRegAndBuildTCMS::NextLink(int32_t first)
{
    if (!list_)
        return nullptr;
    if (first) {
        pending_.clear();
        next_ = 0;
        // All topic names are gathered before any entry is read, so the topic walk is finished by
        // the time ReadEntry starts its own walk over items.
        for (const char *topic = list_->NextTopic(nullptr, true); topic; topic = list_->NextTopic(nullptr, false))
            pending_.emplace_back(topic);
    }
    while (next_ < pending_.size()) {
        // The position moves on before the entry is read, so a topic that fails is not tried again
        // on the next call.
        const std::string stored = pending_[next_++];
        TProcLinkListEntry e;
        if (!ReadEntry(stored.c_str(), &e))
            continue;
        TProcLinkPar::ListEntry le;
        // The list entry only borrows pointers into e, which therefore has to live until
        // FromListEntry returns. A key that was absent is passed as null, which keeps it distinct
        // from an empty value.
        le.srcFile = e.hasSrc ? e.srcProcess.c_str() : nullptr;
        le.dstFile = e.hasDst ? e.dstProcess.c_str() : nullptr;
        le.illuminant = e.illuminant.c_str();
        le.date = e.hasDate ? e.date.c_str() : nullptr;
        // The derived intent and black mode are passed on here, not the raw cmatch and kmap of the
        // file: a stored cmatch of 0 arrives as 3.
        le.cmatch = e.intent, le.kmap = e.blackMode, le.useb2a = e.useb2a != 0, le.ucpl = e.ucpl;
        le.gamutMapping = e.gamutMapping, le.blackPointCompensation = e.blackPointCompensation != 0;
        le.cmykPolicy = e.cmykPolicy, le.cmykThreshold = 0.0, le.maxCoverage = 0;
        le.outputChannels = e.hasOutputChannels ? e.outputChannels.c_str() : nullptr;
        le.refinementFile = e.hasRefinementFile ? e.refinementFile.c_str() : nullptr;
        le.cleanColours = &e.clean;
        std::unique_ptr<TProcLinkPar> par(
            TProcLinkPar::FromListEntry(library_, this, product_.c_str(), e.name.c_str(), le));
        // Parameters that could not be made cost only this entry; the loop goes on with the next
        // topic.
        if (!par || par->GetStatus() != 0)
            continue;
        // The preset the entry describes: a classic preset unless the entry names an ink-saving
        // mode (an entry without preset values gives a classic preset of zeros, which is empty).
        const char *gcr_name = e.hasGcrName ? e.gcrName.c_str() : nullptr;
        // The sign of gcr_mode makes the choice: below zero gives the classic preset, zero or more
        // the ink-saving one. WriteEntry stores that key for ink-saving presets only. Both par and
        // preset are destroyed at the end of this pass, so a link must not hold on to their
        // addresses.
        std::unique_ptr<TProcLinkGCRPar> preset;
        if (e.gcrMode < 0) {
            preset = std::make_unique<TProcLinkGCRParClassic>("gcr", gcr_name, e.gcrStr, e.gcrStart, e.gcrMaxK,
                                                              e.ucrSel, e.gcrKeep, e.gcrBreak, e.gcrEndCmy,
                                                              e.useSmoothBlack != 0, e.singleColourBlack != 0);
        } else {
            preset = std::make_unique<TProcLinkGCRParInkSave>("gcr", gcr_name, e.gcrMode, e.gcrTac, e.gcrStart,
                                                              e.gcrMaxK, e.gcrGamma, e.singleColourBlack != 0);
        }
        if (TProcLink *link = BuildLink(*par, preset.get()))
            return link;
    }
    return nullptr;
}

// Chooses the class of the link from product and preset. Products match without regard to case,
// and an ink-saving preset leads to the black-generation class whatever the product is. Returns
// null when memory runs out; the status of a new link is not examined here.
TProcLink *TProcLinkRegAndBuildTCMS::BuildLink(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset)
{
    // Every entry is a stored device link; its tables come from its file or are computed. The
    // products "gcr" and "ucr" and ink-saving presets regenerate the black of one process.
    const char *product = parameters.GetProduct();
    const bool black_generation = reuse_strcmp_nocase(product, "gcr") == 0 ||
                                  reuse_strcmp_nocase(product, "ucr") == 0 || (preset && preset->GetKind() == 1);
    TProcLink *link = black_generation ? static_cast<TProcLink *>(new (std::nothrow) TProcLinkPlGCR(parameters, preset))
                                       : new (std::nothrow) TProcLinkPl(parameters, preset);
    if (!link)
        reuse_error("No Memory", kSource, __LINE__);
    return link;
}

// Brings the list entry in line with the link: a permanent link is written key by key, another one
// has its topic removed. The result is 0 in every case, and the change waits for Flush to store
// it.
int32_t TProcLinkRegAndBuildTCMS::WriteEntry(TProcLink *link)
{
    if (!link || !list_)
        return 0;
    const char *topic = link->GetName();
    if (!link->IsPermanent()) {
        // The flag is set only if a topic was really removed, so a link that was never listed does
        // not cause a needless write.
        if (list_->RemoveTopic(topic, true) == 0)
            modified_ = 1;
        return 0;
    }
    TProcLinkPar *par = link->GetParameters();
    if (!par)
        return 0;
    // The topic is added before its items, since each SetItem below addresses it by name.
    list_->AddTopic(topic, true);
    // A value is one line of the list file: a line break would make the rest of it a key of
    // its own, so such a value is refused instead of written.
    auto set = [&](const char *key, const std::string &value, bool escape = false) {
        // Escaped values are exempt from this test. A refused value loses only its own key, and
        // the rest of the entry is still written.
        if (!escape && value.find_first_of("\r\n") != std::string::npos) {
            reuse_errorf(kSource, __LINE__, "Value of %s with a line break not written", key);
            return;
        }
        list_->SetItem(topic, key, value.c_str(), true, escape);
    };
    // An absent process leaves its key out, which ReadEntry reports through hasSrc or hasDst
    // instead of an empty name.
    if (TProc *s = par->GetSrcProc())
        set("src_process", proc_stored_name(s->GetName()));
    if (TProc *d = par->GetDstProc())
        set("dst_process", proc_stored_name(d->GetName()));
    if (*par->GetDate())
        set("date", par->GetDate());
    // Spreads the mode over kmap, nobm and singlecolorblack: mode 0 gives 0 0 0, mode 1 gives 1 0
    // 0, mode 2 gives 0 1 0 and mode 3 gives 0 1 1. ReadEntry puts these back together, so both
    // places must change as one.
    const int32_t m = par->GetBlackMode();
    set("kmap", std::to_string(m == 1 ? 1 : 0));
    set("nobm", std::to_string(m == 2 || m == 3 ? 1 : 0));
    set("singlecolorblack", std::to_string(m == 3 ? 1 : 0));
    const TProcLinkGCRPar *preset = link->GetGCRPreset();
    set("usesmoothblack", std::to_string(preset && preset->UsesSmoothBlack() ? 1 : 0));
    set("useb2a", std::to_string(int(par->GetUseB2A())));
    set("cmatch", std::to_string(par->GetIntent()));
    set("illum", par->GetIlluminant() ? par->GetIlluminant()->Name() : "");
    // A value of zero is not stored; on reading, the missing key leaves the entry's default in
    // place.
    if (par->GetUcpl() != 0)
        set("ucpl", std::to_string(par->GetUcpl()));
    // Links of the products "ucr" and "gcr" carry no gamut mapping key, so reading them back
    // relies on the default in ReadEntry.
    if (!is(product_.c_str(), "ucr") && !is(product_.c_str(), "gcr"))
        set("gamut mapping technique", std::to_string(par->GetGamutMapping()));
    set("CMYK Policy", std::to_string(par->GetCMYKPolicy()));
    if (*par->GetOutputChannels())
        set("Output Channels", par->GetOutputChannels());
    set("black point compensation", std::to_string(int(par->GetBPC())));
    // The name is written escaped because ReadEntry decodes it, and both a null and an empty name
    // leave the key out.
    if (preset && preset->GetName() && *preset->GetName())
        set("gcr_name", preset->GetName(), true);
    // The values of classic and ink-saving presets, so that the link reads back with its own
    // black generation.
    auto num = [](const char *fmt, const double *v, int n) {
        std::string out;
        char b[64];
        const char *f = fmt;
        for (int i = 0; i < n; ++i) {
            // The formats fix the decimals, so 0.12345 is stored as 0.123 and a value read back
            // can differ slightly from the one in use. The width 5 is a minimum and does not cut
            // larger numbers.
            std::snprintf(b, sizeof b, f, v[i]);
            // Blanks go between the numbers only, as in "0.100 0.200 0.300", which to_doubles can
            // split again.
            if (i)
                out += ' ';
            out += b;
        }
        return out;
    };
    // dynamic_cast on a null pointer gives null, so a link without a preset passes both branches
    // and stores no preset values.
    if (const auto *c = dynamic_cast<const TProcLinkGCRParClassic *>(preset)) {
        // The getters' results are copied into locals because num takes an address, here that of a
        // single number.
        const double str = c->GetStrength(), start = c->GetStart(), max_k = c->GetMaxK(), ucr = c->GetUCRSelection();
        const double uca = 1.0;
        set("gcr_str", num("%5.3lf", &str, 1));
        set("gcr_start", num("%5.3lf", &start, 1));
        set("gcr_max_k", num("%5.3lf", &max_k, 1));
        set("ucr_sel", num("%5.1lf", &ucr, 1));
        set("gcr_uca", num("%5.3lf", &uca, 1));
        set("gcr_keep", num("%5.3lf", c->GetKeepPoint(), 4));
        set("gcr_break", num("%5.3lf", c->GetBreakPoint(), 4));
        set("gcr_end_cmy", num("%5.3lf", c->GetEndValues(), 3));
        set("gcr_den_change", std::to_string(c->GetEndValues()[0] > 0.0001 ? 1 : 0));
    } else if (const auto *k = dynamic_cast<const TProcLinkGCRParInkSave *>(preset)) {
        // Start and maximum black share their keys with the classic preset; it is gcr_mode that
        // tells the reader which kind these values belong to.
        const double start = k->GetStart(), max_k = k->GetMaxK(), tac = k->GetTAC(), gamma = k->GetGamma();
        set("gcr_start", num("%5.3lf", &start, 1));
        set("gcr_max_k", num("%5.3lf", &max_k, 1));
        set("gcr_mode", std::to_string(k->GetMode()));
        set("gcr_tac", num("%5.3lf", &tac, 1));
        set("gcr_gamma", num("%5.3lf", &gamma, 1));
    }
    // Stored escaped to match the decoding in ReadEntry, which also exempts the path from the
    // line-break test.
    if (*par->GetRefinementFile())
        set("devicelink refinement file", par->GetRefinementFile(), true);
    // Both keys are written as soon as either set has content, so one of them may hold an empty
    // text, which its parser reads as no colours.
    if (!par->GetCleanColours().IsEmpty()) {
        set("clean primaries", primaries_text(par->GetCleanColours()));
        set("clean secondaries", secondaries_text(par->GetCleanColours()));
    }
    // Set even if a value was refused above, since the topic itself has been touched and has to
    // reach the file.
    modified_ = 1;
    return 0;
}
