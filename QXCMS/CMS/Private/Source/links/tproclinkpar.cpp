// Parameters of a process link: the parameter block, the clean-colour sets and TProcLinkPar.
#include "tproclinkpar.h"

#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstring>
#include <new>

namespace {
const char kSource[] = "QXCMS/CMS/Private/Source/tproclinkpar";

// Folds only A to Z, so link keys do not depend on the locale of the process.
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c; }

bool same_nocase(const char *a, const char *b) { return reuse_strcmp_nocase(a ? a : "", b ? b : "") == 0; }

// Null gives an empty string. strnlen looks at no more than max characters, so a fixed-size field
// that is filled to its end without a terminator can be passed.
std::string cut(const char *text, size_t max) { return text ? std::string(text, strnlen(text, max)) : std::string(); }

// Two spellings of the same illuminant are in use. The comparison is exact, including case.
bool is_d50(const char *name)
{
    return name && (std::strcmp(name, "CIE Illuminant D50") == 0 || std::strcmp(name, "D50") == 0);
}

// An intent outside 2..6 is reported and taken as absolute.
bool relative_intent(int32_t intent)
{
    if (intent < 2 || intent > 6) {
        reuse_error("Wrong cmatch parameter\n", kSource, __LINE__);
        return false;
    }
    // Intent 5 is the absolute one; 2, 3, 4 and 6 are relative.
    return intent != 5;
}

TProc *master_of(TProc *p) { return p ? p->GetMaster() : nullptr; }

bool both_have_black(const TProc *a, const TProc *b)
{
    return a && b && a->GetBlackIndex() != -1 && b->GetBlackIndex() != -1;
}

bool same_refinement(const std::string &a, const std::string &b)
{
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return same_nocase(a.c_str(), b.c_str());
}
} // namespace

// ---------------------------------------------------------------- clean-colour sets

TCleanColorSets TCleanColorSets::MakeDefault(int32_t ink_count)
{
    TCleanColorSets s;
    // Only the first four inks are considered, and index 3 is left out. With 4 inks the primaries
    // are 0, 1 and 2 and the pairs (1,0), (2,0) and (2,1); 6 inks give the same sets, 2 inks give
    // 0, 1 and (1,0), and 0 inks give empty sets.
    const int32_t k = ink_count < 4 ? ink_count : 4;
    for (int32_t i = 0; i < k; ++i) {
        if (i == 3)
            continue;
        s.AddPrimary(i);
        for (int32_t j = 0; j < i; ++j)
            if (j != 3)
                s.AddSecondary(i, j);
    }
    return s;
}

// ---------------------------------------------------------------- parameter block

TCMS_ProcLinkParams *TCMS_ProcLinkParamsInit(TCMS_ProcLinkParams *block)
{
    // This is an assignment, so the block must be a constructed object and not raw memory: its
    // string members are overwritten, not created.
    if (block)
        *block = TCMS_ProcLinkParams{};
    return block;
}

void TCMS_ProcLinkParamsFree(TCMS_ProcLinkParams *block)
{
    if (!block)
        return;
    // Swapping with a temporary gives the memory of the strings back, which clear() need not do.
    // The pointers in the block are left alone, because they are borrowed from whoever filled it.
    std::string().swap(block->refinementName);
    std::string().swap(block->outputChannels);
}

// ---------------------------------------------------------------- free helpers

uint32_t MakeLinkKey(const char *product, const char *name)
{
    // Each character multiplies the hash by 33, with wrap-around at 32 bits. Letters are folded to
    // lower case, so names that differ only in case get the same key. Two empty names give 5381 *
    // 33 + 92 = 177665. Different names can share a key, so equal keys alone do not prove equal
    // names.
    uint32_t h = 5381;
    for (const char *p = product ? product : ""; *p; ++p)
        h = h * 33 + lower(uint8_t(*p));
    // The fixed step between the two parts keeps product "ab" with name "c" apart from product "a"
    // with name "bc".
    h = h * 33 + 92;
    for (const char *p = name ? name : ""; *p; ++p)
        h = h * 33 + lower(uint8_t(*p));
    return h;
}

bool IsRelativeIntent(int32_t intent) { return relative_intent(intent); }

// The illuminant is both proposal and result. 0 means that it fits the processes, 1 that the
// processes disagree but the proposal fits the source, and -1 that the proposal was missing or
// wrong and has been replaced, possibly by null. Without any process the proposal is left
// untouched.
int32_t DetermineLinkIlluminant(TLibrary *library, TProc *source, TProc *destination, const TIlluminant **illuminant)
{
    if (!source && !destination)
        return 0;
    if (!illuminant)
        return -1;
    const char *s = source ? source->GetIlluminantName() : nullptr;
    const char *d = destination ? destination->GetIlluminantName() : nullptr;
    // With no illuminant named by either process, any proposal stands, and the library's default
    // fills an empty one.
    if (!s && !d) {
        if (!*illuminant && library)
            *illuminant = library->GetIlluminant();
        return 0;
    }
    int32_t result = 0;
    const char *chosen;
    // A single named illuminant decides alone. If both are named and differ only in the spelling
    // of D50, the long name is used for the lookup; if they really differ, the source wins and the
    // conflict is reported.
    if (!s || !d)
        chosen = s ? s : d;
    else if (std::strcmp(s, d) == 0)
        chosen = s;
    else if (is_d50(s) && is_d50(d))
        chosen = "CIE Illuminant D50";
    else {
        reuse_error("Processes are characterized by a different illuminant", kSource, __LINE__);
        result = 1;
        chosen = s;
    }
    const char *proposed = *illuminant ? (*illuminant)->Name() : nullptr;
    // An empty proposal does not fit either. With "D50" chosen, a proposal called "CIE Illuminant
    // D50" passes.
    const bool fits = proposed && (std::strcmp(proposed, chosen) == 0 || (is_d50(chosen) && is_d50(proposed)));
    if (!fits) {
        reuse_error("Wrong proposed illuminant", kSource, __LINE__);
        TIlluminantFactory *f = library ? library->GetIlluminantFactory() : nullptr;
        *illuminant = f ? f->GetIlluminant(chosen) : nullptr;
        // Replaces a 1 set above, so a caller that gets -1 cannot tell whether the processes also
        // disagreed; only the log shows both messages.
        result = -1;
    }
    return result;
}

// ---------------------------------------------------------------- TProcLinkPar

TProcLinkPar::TProcLinkPar(TLibrary *library) : TCMSObj(library), key_(MakeLinkKey("", "")) {}

// Copying is done by Assign(), so a field added to the class has to be copied there as well. The
// process and link pointers must already be null at this point, because Assign() first releases
// what they hold.
TProcLinkPar::TProcLinkPar(const TProcLinkPar &other) : TCMSObj(other), key_(MakeLinkKey("", "")) { Assign(other); }

TProcLinkPar::~TProcLinkPar() { ReleaseReferences(); }

TProcFac *TProcLinkPar::ProcFac() const { return library_ ? library_->GetProcFac() : nullptr; }

// The references go back to the factories of library_, so this has to run while library_ is still
// the library they came from. Clearing the pointers makes a second call do nothing.
void TProcLinkPar::ReleaseReferences()
{
    TProcFac *procs = ProcFac();
    if (procs) {
        if (src_proc_)
            procs->ReleaseProc(src_proc_);
        if (dst_proc_)
            procs->ReleaseProc(dst_proc_);
    }
    src_proc_ = dst_proc_ = nullptr;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (match_link_ && links)
        links->Release(match_link_);
    match_link_ = nullptr;
}

void TProcLinkPar::SetNames(const char *product, const char *name)
{
    if (name) {
        name_ = cut(name, kMaxName);
        // The original name follows here but not in SetName(), so a link renamed there can still
        // be found under its earlier name by MatchesNameAndRanges().
        originalName = name_;
    }
    // A null argument leaves the product or the name as it was. The key is computed from the
    // shortened strings and has to be renewed whenever either changes.
    if (product)
        product_ = cut(product, kMaxProduct);
    key_ = MakeLinkKey(product_.c_str(), name_.c_str());
}

int32_t TProcLinkPar::Assign(const TProcLinkPar &other)
{
    // Without this test a self-assignment would release the processes and then copy the null
    // pointers.
    if (&other == this)
        return 0;
    // Must come before the base class is assigned: that may change library_, and the old
    // references would then go to the wrong factories.
    ReleaseReferences();
    static_cast<TCMSObj &>(*this) = other;
    // The copy starts with the current name of the other object as its original name. After a
    // rename from "A" to "B" the copy knows only "B".
    name_ = originalName = other.name_;
    product_ = other.product_;
    key_ = MakeLinkKey(product_.c_str(), name_.c_str());
    TProcFac *procs = ProcFac();
    // Each object holds its own references, so either one can be destroyed first.
    src_proc_ = other.src_proc_ && procs ? procs->AddProcReference(other.src_proc_) : nullptr;
    dst_proc_ = other.dst_proc_ && procs ? procs->AddProcReference(other.dst_proc_) : nullptr;
    date_ = other.date_;
    in_from_ = other.in_from_, in_to_ = other.in_to_, out_from_ = other.out_from_, out_to_ = other.out_to_;
    src_ink_count_ = other.src_ink_count_, dst_ink_count_ = other.dst_ink_count_;
    cmatch_ = other.cmatch_, kmap_ = other.kmap_, useb2a_ = other.useb2a_, link_mode_ = other.link_mode_;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    // The link is kept only if its reference count could be raised; otherwise the copy has no
    // match link and nothing to release.
    if (other.match_link_ && links && links->AddReference(other.match_link_) == 0)
        match_link_ = other.match_link_;
    illuminant_ = other.illuminant_;
    // Observer and geometry are owned and therefore duplicated, while the illuminant is a shared
    // pointer.
    observer_.reset(other.observer_ ? new (std::nothrow) TObserver(*other.observer_) : nullptr);
    meas_geom_.reset(other.meas_geom_ ? new (std::nothrow) TMeasGeom(*other.meas_geom_) : nullptr);
    regAndBuild = other.regAndBuild;
    ucpl_ = other.ucpl_, gamut_mapping_ = other.gamut_mapping_;
    black_point_compensation_ = other.black_point_compensation_;
    cmyk_policy_ = other.cmyk_policy_, cmyk_threshold_ = other.cmyk_threshold_, max_coverage_ = other.max_coverage_;
    clean_colours_ = other.clean_colours_;
    output_channels_ = other.output_channels_;
    refinement_file_ = other.refinement_file_;
    comment_ = other.comment_;
    user_values_[0] = other.user_values_[0], user_values_[1] = other.user_values_[1];
    unified_ = other.unified_;
    // A process that could not be referenced again leaves the copy unusable.
    status_ = (other.src_proc_ && !src_proc_) || (other.dst_proc_ && !dst_proc_) ? 1 : 0;
    return 0;
}

// Builds the parameters of a link that exists on disk: the processes and the settings come from
// the stored link, the four ranges from the caller. The result is null only when memory runs out;
// other failures give a named object with status 1.
TProcLinkPar *TProcLinkPar::FromStoredLink(TLibrary *library, const char *product, const char *name, int32_t in_from,
                                           int32_t in_to, int32_t out_from, int32_t out_to)
{
    TProcLinkFac *links = library ? library->GetProcLinkFac() : nullptr;
    TProcFac *procs = library ? library->GetProcFac() : nullptr;
    const char *src_name = nullptr, *dst_name = nullptr;
    TProc *source = nullptr, *destination = nullptr;
    TProcLink *stored = nullptr;
    if (links && procs && links->GetLinkProcNames(product, name, &src_name, &dst_name) == 0 && src_name && dst_name) {
        source = procs->GetProc(src_name);
        destination = procs->GetProc(dst_name);
        // The link is opened only when both processes were found and are usable, so a null stored
        // covers each earlier failure as well.
        if (source && destination && source->GetStatus() == 0 && destination->GetStatus() == 0)
            stored = links->OpenStoredLink(product, name);
    }
    TProcLinkPar *p = nullptr;
    if (stored) {
        TCMS_ProcLinkParams own;
        stored->GetParams(&own);
        // Only the fields assigned below are taken from the stored link. The others, such as
        // output channels, clean colours and maximum coverage, keep the initial values of a new
        // block.
        TCMS_ProcLinkParams block;
        block.inFrom = in_from, block.inTo = in_to, block.outFrom = out_from, block.outTo = out_to;
        block.cmatch = own.cmatch, block.kmap = own.kmap, block.linkMode = own.linkMode, block.useb2a = own.useb2a;
        block.gamutMapping = own.gamutMapping, block.blackPointCompensation = own.blackPointCompensation;
        block.cmykPolicy = own.cmykPolicy, block.cmykThreshold = own.cmykThreshold, block.unified = own.unified;
        block.illuminant = own.illuminant;
        p = FromParams(library, product, name, source, destination, &block, 0);
        // Releasing the block and the link has to wait until FromParams() has taken its own copies
        // of what it needs from them.
        TCMS_ProcLinkParamsFree(&own);
        links->Release(stored);
    } else if ((p = new (std::nothrow) TProcLinkPar(library)) != nullptr) {
        p->SetNames(product, name);
        p->status_ = 1;
    }
    // The new parameters hold references of their own, so the ones obtained here go back in every
    // case. A non-null process also implies that procs is not null.
    if (source)
        procs->ReleaseProc(source);
    if (destination)
        procs->ReleaseProc(destination);
    return p;
}

// Returns null only when the object itself cannot be allocated. Otherwise the caller gets an
// object that it owns and has to check its status, which is 1 if a process, the block, or memory
// for the observer or geometry was missing.
TProcLinkPar *TProcLinkPar::FromParams(TLibrary *library, const char *product, const char *name, TProc *source,
                                       TProc *destination, const TCMS_ProcLinkParams *block, int32_t ucpl)
{
    auto *p = new (std::nothrow) TProcLinkPar(library);
    if (!p) {
        reuse_error("NoMemory", kSource, __LINE__);
        return nullptr;
    }
    p->SetNames(product, name);
    TProcFac *procs = p->ProcFac();
    p->src_proc_ = source && procs ? procs->AddProcReference(source) : nullptr;
    p->dst_proc_ = destination && procs ? procs->AddProcReference(destination) : nullptr;
    if (!p->src_proc_ || !p->dst_proc_ || !block) {
        // Processes that the factory does not hold cannot be kept referenced.
        p->status_ = 1;
        return p;
    }
    p->in_from_ = block->inFrom, p->in_to_ = block->inTo, p->out_from_ = block->outFrom, p->out_to_ = block->outTo;
    p->cmatch_ = block->cmatch, p->kmap_ = block->kmap, p->useb2a_ = block->useb2a;
    p->link_mode_ = block->linkMode, p->gamut_mapping_ = block->gamutMapping;
    p->black_point_compensation_ = block->blackPointCompensation;
    p->cmyk_policy_ = block->cmykPolicy, p->cmyk_threshold_ = block->cmykThreshold;
    p->max_coverage_ = block->maxCoverage, p->unified_ = block->unified;
    p->ucpl_ = ucpl;
    p->src_ink_count_ = source->GetNrOfInks();
    p->dst_ink_count_ = destination->GetNrOfInks();
    TProcLinkFac *links = library ? library->GetProcLinkFac() : nullptr;
    if (block->matchLink && links && links->AddReference(block->matchLink) == 0)
        p->match_link_ = block->matchLink;
    // Illuminant, observer and geometry fall back to the library's defaults when the block leaves
    // them null. The illuminant pointer is kept as it is, but observer and geometry are copied, so
    // the block's own may go away afterwards.
    p->illuminant_ = block->illuminant ? block->illuminant : (library ? library->GetIlluminant() : nullptr);
    const TObserver *obs = block->observer ? block->observer : (library ? library->GetObserver() : nullptr);
    p->observer_.reset(obs ? new (std::nothrow) TObserver(*obs) : nullptr);
    const TMeasGeom *geom = block->geometry ? block->geometry : (library ? library->GetMeasGeom() : nullptr);
    p->meas_geom_.reset(geom ? new (std::nothrow) TMeasGeom(*geom) : nullptr);
    if ((obs && !p->observer_) || (geom && !p->meas_geom_)) {
        reuse_error("NoMemory", kSource, __LINE__);
        p->status_ = 1;
        return p;
    }
    // For a destination that is not multi-colour the two CMYK settings are forced to fixed values.
    // Otherwise links that differ only in these settings would fail the comparisons in IsEqual()
    // and CanServe().
    if (!destination->IsMultiColour()) {
        p->cmyk_policy_ = 2;
        p->cmyk_threshold_ = 0;
    }
    p->output_channels_ = cut(block->outputChannels.c_str(), kMaxOutputChannels);
    if (block->cleanColours)
        p->clean_colours_ = *block->cleanColours;
    // Comes after the block's clean colours have been copied, because it may replace them. If the
    // channel selection leaves only CMY, the black mapping is set to 0, and when source and
    // destination name the same file, compared without case, the default sets for the
    // destination's inks take over.
    if (!p->output_channels_.empty() && destination->SelectsCMYOnly(p->output_channels_.c_str())) {
        p->kmap_ = 0;
        if (same_nocase(source->GetFileName(), destination->GetFileName()))
            p->clean_colours_ = TCleanColorSets::MakeDefault(destination->GetNrOfInks());
    }
    if (!block->refinementName.empty())
        p->refinement_file_ = cut(block->refinementName.c_str(), kMaxName);
    return p;
}

// Builds parameters from an entry of the link list, looking the processes up by file name. A
// process that cannot be found gives status 4, and one that was found stays referenced until the
// object is destroyed.
TProcLinkPar *TProcLinkPar::FromListEntry(TLibrary *library, TProcLinkRegAndBuildTCMS *registration,
                                          const char *product, const char *name, const ListEntry &entry)
{
    auto *p = new (std::nothrow) TProcLinkPar(library);
    if (!p) {
        reuse_error("NoMemory", kSource, __LINE__);
        return nullptr;
    }
    p->regAndBuild = registration;
    p->SetNames(product, name);
    p->date_ = cut(entry.date, kMaxName);
    TProcFac *procs = p->ProcFac();
    if (procs && entry.srcFile && *entry.srcFile)
        p->src_proc_ = procs->GetProc(entry.srcFile);
    if (procs && entry.dstFile && *entry.dstFile)
        p->dst_proc_ = procs->GetProc(entry.dstFile);
    if (!p->src_proc_ || !p->dst_proc_) {
        reuse_error("Cannot find source or destination process", kSource, __LINE__);
        p->status_ = 4;
        return p;
    }
    // Entries from the list stand for the full range 0 to 255 on both sides, and their link mode
    // is fixed to 2 below.
    p->in_from_ = 0, p->in_to_ = 255, p->out_from_ = 0, p->out_to_ = 255;
    TIlluminantFactory *illuminants = library ? library->GetIlluminantFactory() : nullptr;
    // An entry whose illuminant is missing or unknown leaves this null; the library's default is
    // not used here as it is in FromParams().
    p->illuminant_ = illuminants && entry.illuminant ? illuminants->GetIlluminant(entry.illuminant) : nullptr;
    const TObserver *obs = library ? library->GetObserver() : nullptr;
    p->observer_.reset(obs ? new (std::nothrow) TObserver(*obs) : nullptr);
    p->cmatch_ = entry.cmatch, p->kmap_ = entry.kmap, p->useb2a_ = entry.useb2a, p->ucpl_ = entry.ucpl;
    p->gamut_mapping_ = entry.gamutMapping, p->black_point_compensation_ = entry.blackPointCompensation;
    p->cmyk_policy_ = entry.cmykPolicy, p->cmyk_threshold_ = entry.cmykThreshold;
    p->max_coverage_ = entry.maxCoverage;
    p->link_mode_ = 2;
    p->src_ink_count_ = p->src_proc_->GetNrOfInks();
    p->dst_ink_count_ = p->dst_proc_->GetNrOfInks();
    // The same rule as in FromParams(), so that parameters from a list entry compare equal to
    // those built from a block.
    if (!p->dst_proc_->IsMultiColour()) {
        p->cmyk_policy_ = 2;
        p->cmyk_threshold_ = 0;
    }
    if (entry.outputChannels)
        p->output_channels_ = cut(entry.outputChannels, kMaxOutputChannels);
    if (entry.cleanColours)
        p->clean_colours_ = *entry.cleanColours;
    if (entry.refinementFile)
        p->refinement_file_ = cut(entry.refinementFile, kMaxName);
    return p;
}

// The strings are copied, but illuminant, observer, geometry, match link and clean colours are
// pointers into or held by this object. They stay valid only as long as it lives and is not
// assigned to, and no reference is added for the match link.
TCMS_ProcLinkParams *TProcLinkPar::GetParams(TCMS_ProcLinkParams *block) const
{
    if (!block)
        return nullptr;
    block->illuminant = illuminant_;
    block->observer = observer_.get(); // borrowed: the parameters keep them
    block->geometry = meas_geom_.get();
    block->inFrom = in_from_, block->inTo = in_to_, block->outFrom = out_from_, block->outTo = out_to_;
    block->cmatch = cmatch_, block->kmap = kmap_, block->useb2a = useb2a_;
    block->gamutMapping = gamut_mapping_, block->blackPointCompensation = black_point_compensation_;
    block->cmykPolicy = cmyk_policy_, block->cmykThreshold = cmyk_threshold_;
    block->linkMode = link_mode_, block->matchLink = match_link_, block->reuse = 1;
    block->outputChannels = output_channels_;
    block->maxCoverage = max_coverage_;
    block->refinementName = refinement_file_;
    block->cleanColours = &clean_colours_;
    block->unified = unified_;
    return block;
}

int32_t TProcLinkPar::SetName(const char *name)
{
    // Unlike SetNames(), a null name empties the name. The original name stays, so the link can
    // still be matched under it.
    name_ = cut(name, kMaxName);
    key_ = MakeLinkKey(product_.c_str(), name_.c_str());
    return 0;
}

// Works on a local pointer, because DetermineLinkIlluminant() may replace it. The stored
// illuminant changes only if the named one fits both processes; otherwise the old one stays and 1
// is returned.
int32_t TProcLinkPar::SetIlluminantByName(const char *name)
{
    TIlluminantFactory *f = library_ ? library_->GetIlluminantFactory() : nullptr;
    const TIlluminant *ill = f && name ? f->GetIlluminant(name) : nullptr;
    if (!ill)
        return 1;
    if (DetermineLinkIlluminant(library_, src_proc_, dst_proc_, &ill) != 0)
        return 1;
    illuminant_ = ill;
    return 0;
}

int32_t TProcLinkPar::SetRefinementFile(const char *name)
{
    // A name of 127 characters or more is ignored, not shortened, and the previous one stays; 126
    // characters still fit. The return value is 0 either way.
    if (name && std::strlen(name) < 127)
        refinement_file_ = name;
    return 0;
}

int32_t TProcLinkPar::SetComment(const char *text)
{
    // A null text clears the comment.
    comment_ = cut(text, kMaxName);
    return 0;
}

void TProcLinkPar::GetUserValues(int64_t *first, int64_t *second) const
{
    if (first)
        *first = user_values_[0];
    if (second)
        *second = user_values_[1];
}

int32_t TProcLinkPar::SetOutputChannels(const char *text)
{
    // Null keeps the present selection, whereas an empty string clears it.
    if (text)
        output_channels_ = cut(text, kMaxOutputChannels);
    return 0;
}

// Each output pointer may be null, so a caller can ask for just the limits it needs.
void TProcLinkPar::GetRanges(int32_t *in_from, int32_t *in_to, int32_t *out_from, int32_t *out_to) const
{
    if (in_from)
        *in_from = in_from_;
    if (in_to)
        *in_to = in_to_;
    if (out_from)
        *out_from = out_from_;
    if (out_to)
        *out_to = out_to_;
}

// An equal intent fits at once, and an ICC destination accepts nothing else. For other
// destinations it is enough that both are relative or both are not: with cmatch_ 3, intent 6 fits
// and 5 does not.
bool TProcLinkPar::IsIntentCompatible(int32_t intent) const
{
    if (intent == cmatch_)
        return true;
    if (dst_proc_ && dst_proc_->IsICCDevice())
        return false;
    return relative_intent(intent) == relative_intent(cmatch_);
}

// Two given selections must be identical, including case and length. If only one is given, it
// equals the missing one when it consists of nothing but '+': "++++" matches an empty string,
// "++-+" does not.
bool TProcLinkPar::SameOutputChannels(const char *other) const
{
    const std::string o = other ? other : "";
    if (o.empty() && output_channels_.empty())
        return true;
    if (!o.empty() && !output_channels_.empty())
        return o == output_channels_;
    const std::string &full = o.empty() ? output_channels_ : o;
    return full.find_first_not_of('+') == std::string::npos;
}

// Apart from the explicit setting, a channel selection that leaves only CMY also calls for the
// stage. An empty selection never does.
bool TProcLinkPar::NeedsBlackPointStage() const
{
    if (black_point_compensation_)
        return true;
    return dst_proc_ && !output_channels_.empty() && dst_proc_->SelectsCMYOnly(output_channels_.c_str());
}

// Processes and illuminants are compared by pointer, so equal ones must come from the same
// factories. The link name takes no part, and parameters without a source process equal nothing,
// not even themselves.
bool TProcLinkPar::IsEqual(const TProcLinkPar &o) const
{
    if (!src_proc_ || !same_nocase(product_.c_str(), o.product_.c_str()))
        return false;
    if (src_proc_ != o.src_proc_ || dst_proc_ != o.dst_proc_)
        return false;
    if (in_from_ != o.in_from_ || in_to_ != o.in_to_ || out_from_ != o.out_from_ || out_to_ != o.out_to_ ||
        link_mode_ != o.link_mode_ || useb2a_ != o.useb2a_ || gamut_mapping_ != o.gamut_mapping_ ||
        black_point_compensation_ != o.black_point_compensation_ || cmyk_policy_ != o.cmyk_policy_ ||
        cmyk_threshold_ != o.cmyk_threshold_ || max_coverage_ != o.max_coverage_)
        return false;
    // The black mapping counts only when both processes have a black ink. A value of -1 on this
    // side accepts any other, but not the reverse: -1 against 2 passes and 2 against -1 fails, so
    // the order of the two objects matters.
    if (both_have_black(src_proc_, dst_proc_) && kmap_ != -1 && kmap_ != o.kmap_)
        return false;
    if (!IsIntentCompatible(o.cmatch_) || illuminant_ != o.illuminant_)
        return false;
    if (!clean_colours_.Equals(o.clean_colours_) || !same_refinement(refinement_file_, o.refinement_file_))
        return false;
    return SameOutputChannels(o.output_channels_.c_str()) && unified_ == o.unified_ && library_ == o.library_;
}

// Looser than IsEqual(): product, name and library are not compared, and processes need only share
// their masters. It tells whether a link built with these parameters can be used for the request
// r.
bool TProcLinkPar::CanServe(const TProcLinkPar &r) const
{
    if (!src_proc_ || !r.src_proc_)
        return false;
    if (master_of(src_proc_) != master_of(r.src_proc_) || master_of(dst_proc_) != master_of(r.dst_proc_))
        return false;
    if (in_from_ != r.in_from_ || in_to_ != r.in_to_ || out_from_ != r.out_from_ || out_to_ != r.out_to_)
        return false;
    // More inks than requested are accepted, fewer are not: a link with 6 destination inks can
    // serve a request for 4, but one with 4 cannot serve a request for 6.
    if (src_ink_count_ < r.src_ink_count_ || dst_ink_count_ < r.dst_ink_count_)
        return false;
    if (useb2a_ != r.useb2a_ || gamut_mapping_ != r.gamut_mapping_ ||
        black_point_compensation_ != r.black_point_compensation_ || cmyk_policy_ != r.cmyk_policy_ ||
        cmyk_threshold_ != r.cmyk_threshold_ || max_coverage_ != r.max_coverage_ || link_mode_ != r.link_mode_)
        return false;
    // Here -1 is compared like any other value and does not stand for every mapping as it does in
    // IsEqual().
    if (both_have_black(src_proc_, dst_proc_) && kmap_ != r.kmap_)
        return false;
    if (!IsIntentCompatible(r.cmatch_) || illuminant_ != r.illuminant_)
        return false;
    if (!clean_colours_.Equals(r.clean_colours_) || !same_refinement(refinement_file_, r.refinement_file_))
        return false;
    return SameOutputChannels(r.output_channels_.c_str()) && unified_ == r.unified_;
}

bool TProcLinkPar::MatchesNameAndRanges(const char *product, const char *name, int32_t in_from, int32_t in_to,
                                        int32_t out_from, int32_t out_to) const
{
    if (!src_proc_ || !dst_proc_ || !same_nocase(product, product_.c_str()))
        return false;
    // Either the current or the original name may match, so a link is still found after SetName().
    if (!same_nocase(name, name_.c_str()) && !same_nocase(name, originalName.c_str()))
        return false;
    if (in_from != in_from_ || in_to != in_to_ || out_from != out_from_ || out_to != out_to_)
        return false;
    // Both processes must have as many inks as their masters. Parameters for a process with a
    // reduced ink set do not match by name, even if name and ranges agree.
    return src_proc_->GetNrOfInks() == master_of(src_proc_)->GetNrOfInks() &&
           dst_proc_->GetNrOfInks() == master_of(dst_proc_)->GetNrOfInks();
}

bool TProcLinkPar::MatchesSettings(const char *product, const TProc *source, const TProc *destination,
                                   const TIlluminant *illuminant, int32_t link_mode) const
{
    // A null or empty product matches any product; the processes and the illuminant below are
    // compared by pointer.
    if (product && *product && !same_nocase(product, product_.c_str()))
        return false;
    return source == src_proc_ && destination == dst_proc_ && link_mode == link_mode_ && illuminant == illuminant_;
}
