// Colour strategy object: defaults and reset, the three kinds and their defaults, ink infos,
// processes of the CMYK link definition, validation, the required kernel version, saving, the
// file text and the kind of a stored strategy.
#include "tcoltransf.h"
#include "tcoltransf_conversion.h"
#include "tcoltransf_text.h"
#include "tcoltransffac.h"
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tspectrum.h"

#include "reuse/rdb.h"
#include "reuse/reuse_error.h"
#include "reuse/reuse_text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";
// Both tables are parallel: position i gives the code and the display name of the same book. The
// same position also indexes the specialBook... arrays of the strategy and book_version in
// GetRequiredVersion, so an entry must keep its place in all of them.
const char *const kSpecialCodes[2] = {"wqz1000c", "jyxc"};
const char *const kSpecialNames[2] = {"Velmora", "JyxGuide"};

// The output ink set of a strategy for its table lists. Asking must not leave the strategy
// changed: a destination that does not load is reported when the strategy is used, and one
// loaded only for the question is given back.
int32_t output_ink_set_for_tables(ColTransf &t, TProcFac *procs)
{
    // Remembers whether a destination was loaded before the question. A process that was already
    // there belongs to the running use of the strategy and must stay loaded.
    TProc *const had = t.dstProc;
    const std::string kept_message = t.message;
    const uint8_t kept_warning = t.messageIsWarning;
    const int32_t ink_set = t.GetOutputInkSetId();
    t.message = kept_message;
    t.messageIsWarning = kept_warning;
    if (!had && t.dstProc) {
        if (procs)
            procs->ReleaseProc(t.dstProc);
        t.dstProc = nullptr;
    }
    return ink_set;
}

} // namespace

// ---------------------------------------------------------------- InkId

uint32_t InkId::Hash(const std::string &ink, const std::string &book)
{
    // h = h * 31 + c from 5381 over the ASCII lower-case ink name, a backslash and the ASCII
    // lower-case book name.
    uint32_t h = 5381u;
    // Ink "A" with an empty book gives 5381 * 31 + 97 = 166908 for the ink and 166908 * 31 + 92 =
    // 5174240 after the backslash. Larger values wrap modulo 2^32. Bytes outside A to Z go in
    // unchanged, so only ASCII case is ignored.
    auto add = [&h](const std::string &s) {
        for (unsigned char c : s)
            h = h * 31u + uint32_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    add(ink);
    h = h * 31u + uint32_t('\\');
    add(book);
    return h;
}

InkId::InkId(std::string ink_name, std::string book_name)
    : ink(std::move(ink_name)), book(std::move(book_name)), hash(Hash(ink, book))
{
}

// The hash comparison rejects most different names cheaply. The two string comparisons are still
// needed, because different names can share a 32-bit hash.
bool InkId::Same(const InkId &o) const
{
    return hash == o.hash && nocase_equal(ink, o.ink) && nocase_equal(book, o.book);
}

// The order here is book then ink, the reverse of the constructor. A null argument keeps that part
// as it is, and the hash is recomputed in either case because Same compares it first.
void InkId::Set(const char *book_name, const char *ink_name)
{
    if (book_name)
        book = book_name;
    if (ink_name)
        ink = ink_name;
    hash = Hash(ink, book);
}

// Orders by ink name and then by book name, both without regard to case. The hash takes no part,
// so a sorted container lists inks by name and not in hash order.
bool InkId::operator<(const InkId &o) const
{
    const int by_ink = reuse_strcmp_nocase(ink.c_str(), o.ink.c_str());
    return by_ink != 0 ? by_ink < 0 : reuse_strcmp_nocase(book.c_str(), o.book.c_str()) < 0;
}

// ---------------------------------------------------------------- ColTransfInkInfo

ColTransfInkInfo::ColTransfInkInfo(TLibrary *library, const char *book, const char *ink_name) : TCMSObj(library)
{
    if (book && ink_name)
        ink = InkId(ink_name, book);
}

ColTransfInkInfo::~ColTransfInkInfo() = default;

// Copies only the names. The looked-up ink is owned by the object that found it, so this object
// drops its own and looks the new one up at the next GetInk.
ColTransfInkInfo &ColTransfInkInfo::Assign(const ColTransfInkInfo &other)
{
    ink = other.ink;
    ReleaseInk();
    return *this;
}

// When either name is null the old names stay, but the looked-up ink is still dropped and will be
// searched again.
void ColTransfInkInfo::SetInk(const char *book, const char *ink_name)
{
    ReleaseInk();
    if (book && ink_name)
        ink = InkId(ink_name, book);
}

TInk *ColTransfInkInfo::GetInk()
{
    // The flag is set before the search, so a failed search is remembered too and a missing ink is
    // not looked up on every call. ReleaseInk clears the flag and allows a new attempt. The
    // returned pointer stays owned here and ends with ReleaseInk, SetInk or Assign.
    if (!resolved) {
        resolved = 1;
        TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
        if (idb && !ink.ink.empty() && !ink.book.empty())
            resolvedInk.reset(idb->GetInk(ink.book.c_str(), ink.ink.c_str()));
    }
    return resolvedInk.get();
}

void ColTransfInkInfo::ReleaseInk()
{
    resolvedInk.reset();
    resolved = 0;
}

// With use_ink the name comes from the ink as the ink database spells it; if the ink cannot be
// found, the stored name is the fallback. The pointer belongs to the ink or to this object and
// must be copied if it is to outlive them.
const char *ColTransfInkInfo::GetInkName(bool use_ink)
{
    if (use_ink)
        if (TInk *i = GetInk())
            return i->GetName();
    return ink.ink.c_str();
}

const char *ColTransfInkInfo::GetBookName(bool use_ink)
{
    if (use_ink)
        if (TInk *i = GetInk())
            return i->GetGroupName();
    return ink.book.c_str();
}

// ---------------------------------------------------------------- construction and reset

ColTransf::ColTransf(TLibrary *library, const char *n) : TCMSObj(library), name(n ? n : "") {}

// Processes and links go back to factories reached through library_, so the library must still
// exist when a strategy is destroyed.
ColTransf::~ColTransf()
{
    ReleaseHeldSpotLink();
    ReleaseProcs();
    ReleaseSubstrate();
    ReleaseRefinedLinks();
    if (cmykLink && library_ && library_->GetProcLinkFac())
        library_->GetProcLinkFac()->Release(cmykLink);
    cmykLink = nullptr;
}

const char *ColTransf::SpecialBookCode(int32_t i) { return i >= 0 && i < 2 ? kSpecialCodes[i] : ""; }
const char *ColTransf::SpecialBookDisplayName(int32_t i) { return i >= 0 && i < 2 ? kSpecialNames[i] : ""; }

// Text beyond 1023 characters is cut. The text is built in a local buffer first, so an argument
// may point into the current message without being overwritten while it is read.
void ColTransf::SetMessage(bool warning, const char *format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    message = buffer;
    messageIsWarning = warning ? 1 : 0;
}

// Leaves the GCR, clean colour and stabilisation pointers null, while Reset fills them with
// objects. Code that can run after this has to test them, as GetRequiredVersion does.
void ColTransf::ClearSettings()
{
    ResetInkSimulator();
    advItems.clear();
    extraOutputInks.clear();
    inkModifications.clear();
    overruleSubstrateInk.reset();
    processGcr.reset();
    specialGcr.reset();
    cleanColors.reset();
    stabilizePar.reset();
}

// Returns the number of tables and lends pointers to the lists kept by the strategy factory;
// nothing is copied. Both outputs are null whenever the result is 0, whether the book index is out
// of range, the factory is absent or the list is empty.
int32_t ColTransf::GetSpecialBookTables(int32_t book, int32_t ink_set, const std::vector<std::string> **names,
                                        const std::vector<std::string> **data)
{
    if (names)
        *names = nullptr;
    if (data)
        *data = nullptr;
    TColTransfFac *fac = library_ ? library_->GetColTransfFac() : nullptr;
    if (!fac || book < 0 || book >= GetSpecialBookCount())
        return 0;
    const TColTransfFac::SpecialBookTables &tables = fac->GetSpecialBookTables(SpecialBookCode(book), ink_set);
    if (tables.first.empty())
        return 0;
    if (names)
        *names = &tables.first;
    if (data)
        *data = &tables.second;
    return int32_t(tables.first.size());
}

void ColTransf::BuildSpecialBookTables(bool keep_selection)
{
    // The output ink set is the same for both books and may need a destination process to be
    // loaded, so it is asked at most once, and only when a book turns out to be a special one.
    bool asked = false;
    int32_t ink_set = -1;
    for (int32_t i = 0; i < GetSpecialBookCount(); ++i) {
        // The selected choice by name; the positions may differ in the new list.
        std::string selected;
        bool remembered = false;
        const int32_t at = specialBookTableIndex[i];
        // The three bounds guard against an index left from an earlier or never built list. An
        // index that fails them counts as no remembered selection.
        if (keep_selection && at >= 0 && at < specialBookChoiceCount[i] && size_t(at) < specialBookChoices[i].size()) {
            selected = specialBookChoices[i][size_t(at)];
            remembered = true;
        }
        const std::vector<std::string> *names = nullptr, *data = nullptr;
        if (IsSpecialInkBook(SpecialBookCode(i), nullptr)) {
            if (!asked) {
                ink_set = output_ink_set_for_tables(*this, library_ ? library_->GetProcFac() : nullptr);
                asked = true;
            }
            GetSpecialBookTables(i, ink_set, &names, &data);
        }
        if (names)
            specialBookTables[i] = *names;
        else
            specialBookTables[i].clear();
        if (data)
            specialBookTableData[i] = *data;
        else
            specialBookTableData[i].clear();
        specialBookTableCount[i] = int32_t(specialBookTables[i].size());
        const int32_t count = specialBookTableCount[i];
        specialBookChoices[i] = specialBookTables[i];
        // The extra choice is put after the tables, so its index equals the table count. With
        // tables A and B the choices are A, B and "Destination Profile", and index 2 means that no
        // table is used.
        specialBookChoices[i].push_back("Destination Profile");
        specialBookChoiceCount[i] = int32_t(specialBookChoices[i].size());
        if (keep_selection) {
            // Starts at the "Destination Profile" position, which therefore results when the
            // remembered table is gone. With B selected at index 1 of A, B and a new list B, C,
            // the index becomes 0; with a new list A, C it becomes 2.
            int32_t found = count;
            for (int32_t k = 0; remembered && k < count; ++k)
                if (specialBookTables[i][size_t(k)] == selected) {
                    found = k;
                    break;
                }
            specialBookTableIndex[i] = found;
            // At most 99 characters of the name are kept, and the name is empty for "Destination
            // Profile".
            specialBookTableName[i] = found < count ? specialBookTables[i][size_t(found)].substr(0, 99) : "";
        } else if (specialBookTableIndex[i] > count) {
            // Every index past the tables means "Destination Profile".
            specialBookTableIndex[i] = count;
        }
    }
}

// Sets plain defaults first, then lets LoadFromFile put stored settings over them, and last drops
// what belonged to an earlier conversion. The constructors of the three kinds call this, directly
// or through the Init methods; the base constructor does not.
void ColTransf::Reset()
{
    fileTimeStamp.reset();
    message.clear();
    messageIsWarning = 0;
    giveErrorOnProfileIgnored = 0;
    cmykLinkPolicy = 1;
    cmykLinkName.clear();
    cmykProductName.clear();
    srcProcName.clear();
    dstProcName.clear();
    // Must come before the later steps set new names and counts, because loaded processes belong
    // to the old names and LoadProcs keeps any process that is already loaded.
    ReleaseProcs();
    dstInkCount = srcInkCount = 0;
    dstProcTemporary = 0;
    renderingIntent = 3;
    blackMapping = 0;
    gamutMapping = gamutMappingSpecialInks = 0;
    putOpaqueInksLast = 0;
    tuningCurves.clear();
    dgcs.clear();
    generalDgc.clear();
    multiChannelInks.clear();
    convertOpaqueInks = convertUnregisteredInks = 1;
    inkMappings.clear();
    inkBookMappings.clear();
    inkModifications.clear();
    useOptimizedDgcs = 1;
    overruleSubstrateInk.reset();
    blackPointCompensation = 0;
    cmykPolicy = 2;
    tolerance = 0;
    cmykPolicySpecialInks = 2;
    toleranceSpecialInks = 0;
    matchInksOrSolids = 0;
    overprintModel = 0;
    maximumCoverage = 0;
    devLinkRefinementFile.clear();
    devLinkRefinementSpotColors = 0;
    processUseB2A = specialUseB2A = 1;
    specialBlackGen = 0;
    processGcr.reset();
    specialGcr.reset();
    progressCallback = nullptr;
    progressUserData = 0;
    useStabilizeColorBuilds = 0;
    stabilizePar = std::make_unique<TStabilizePar>(GetKind());
    cleanColors = std::make_unique<CleanColorsSettings>();
    illuminant = "CIE Illuminant D50";
    for (int i = 0; i < 2; ++i) {
        specialBookTableIndex[i] = 0;
        specialBookChoiceCount[i] = 0;
        specialBookChoices[i].clear();
        specialBookTableCount[i] = 0;
        specialBookTables[i].clear();
        specialBookTableData[i].clear();
        specialBookTableName[i].clear();
    }
    // Every default above has to be in place by now, since a default assigned after this call
    // would overwrite what was loaded.
    LoadFromFile();
    // Only fills the gaps: a GCR setting that loading has supplied is kept, otherwise an object
    // meaning none takes its place, so the pointer can be used after a reset.
    if (!processGcr)
        processGcr.reset(TProcLinkGCRPar::NewNone());
    if (!specialGcr)
        specialGcr.reset(TProcLinkGCRPar::NewNone());
    // No conversion state survives: a prepared conversion, its output ink lists, the links
    // and the refined-link cache are given back, and the sample scale is the default one.
    conversion_.reset();
    ReleaseHeldSpotLink();
    ReleaseOutputInkLists();
    ReleaseRefinedLinks();
    if (cmykLink) {
        if (TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr)
            links->Release(cmykLink);
        cmykLink = nullptr;
    }
    inputInkCount = outputCount = 0;
    inputZero = outputZero = 0;
    inputFull = outputFull = 255;
    inputStep = outputStep = 0;
    inputInterleaved = 0;
    // A non-empty environment variable forces mode 2. The Init methods repeat this test after
    // Reset, because they assign the caller's mode and would otherwise lose the override.
    const char *cm = std::getenv("TCMS_COLOR_MATCH");
    colorMatchMode = cm && *cm ? 2 : 1;
    convertInitialised = 0;
    conversionSeconds = 0;
    cmykLinkNeeded = 0;
}

// Reset comes first because it clears the product and link names that SetCMYKProcLink then sets.
void ColTransf::InitFromLink(const char *product, const char *link, int32_t mode)
{
    Reset();
    SetCMYKProcLink(0, product, link);
    const char *cm = std::getenv("TCMS_COLOR_MATCH");
    colorMatchMode = cm && *cm ? 2 : mode;
}

void ColTransf::InitFromProcesses(const char *product, const char *src, const char *dst, int32_t mode,
                                  int32_t black_mapping, int32_t intent, bool flag)
{
    Reset();
    // The destination is fetched only to ask about its type and is given back at once; the
    // strategy's own dstProc is not touched here.
    if (TProcFac *fac = library_ ? library_->GetProcFac() : nullptr) {
        if (dst && *dst)
            if (TProc *p = fac->GetProc(dst)) {
                // For a multicolour destination that is no ICC device both CMYK policies drop from
                // the reset value of 2 to 0.
                if (!p->IsICCDevice() && p->IsMCProcess())
                    cmykPolicy = cmykPolicySpecialInks = 0;
                fac->ReleaseProc(p);
            }
    }
    SetProcesses(src, dst);
    // Without the flag the current policy is passed back in, so only a different product name has
    // an effect. With the flag the policy becomes 2.
    SetCMYKProcLink(flag ? 2 : cmykLinkPolicy, product, nullptr);
    // The caller's intent and black mapping are assigned after SetCMYKProcLink, because that
    // method can replace both with the values of a stored link.
    renderingIntent = intent;
    blackMapping = black_mapping;
    gamutMapping = gamutMappingSpecialInks = 0;
    const char *cm = std::getenv("TCMS_COLOR_MATCH");
    colorMatchMode = cm && *cm ? 2 : mode;
}

// Changes policy, product and link together and returns 0 on every path. Any real change first
// releases the loaded processes and the link and zeroes both ink counts, as these may no longer
// match the new names.
int32_t ColTransf::SetCMYKProcLink(int32_t q, const char *product, const char *link)
{
    const int32_t p = cmykLinkPolicy;
    // A missing or empty product means that the current one stays, so it counts as no change, like
    // the same name in other letter case.
    const bool no_product = !product || !*product || nocase_equal(product, cmykProductName);
    // Requests that change nothing return before anything is released. Under policy 0 an empty
    // link name also counts as no change; under the other policies the link name is not looked at,
    // and only a new product goes further.
    if (p == q) {
        if (p == 0 && (!link || !*link))
            return 0;
        if (p == 0 && nocase_equal(link, cmykLinkName) && no_product)
            return 0;
        if (p != 0 && no_product)
            return 0;
    }
    ReleaseProcs();
    ReleaseCMYKProcLink();
    ResetInkSimulator();
    srcInkCount = dstInkCount = 0;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    // A stored link becomes the strategy's own cached link as a copy under the strategy's
    // name, so that changing or discarding it never touches the shared one.
    if (p == 0 && q == 2 && !cmykLinkName.empty()) {
        // The copy is named after the strategy, so a strategy without a name cannot have one. On
        // failure the link name is emptied, and policy 2 without a link name makes GetProfileInfo
        // fall back to the strategy's own process names.
        if (!links || name.empty() ||
            links->CopyLink(cmykProductName.c_str(), cmykLinkName.c_str(), name.c_str(),
                            product && *product ? product : nullptr) != 0) {
            reuse_error("Could not convert precalculated device link to cached device link", kFile, __LINE__);
            cmykLinkName.clear();
        } else {
            cmykLinkName = name;
        }
    }
    // The new policy and product may be stored only now: the copy above needs the old product name
    // to find its source, and the new one is its target.
    cmykLinkPolicy = q;
    if (product && *product)
        cmykProductName = product;
    // A stored link brings the settings it was made with.
    // A stored-link policy names the link given, none when none is given.
    if (q == 0) {
        cmykLinkName = link ? link : "";
        // The link is opened just long enough to read its settings and goes back to the factory
        // below. If it cannot be opened, its name is still kept and the strategy's present
        // settings stay.
        TProcLink *stored = links && link && *link ? links->OpenStoredLink(cmykProductName.c_str(), link) : nullptr;
        if (stored) {
            cmykPolicy = stored->GetCMYKPolicy();
            gamutMapping = stored->GetGamutMapping();
            renderingIntent = stored->GetIntent();
            blackMapping = stored->GetBlackMode();
            blackPointCompensation = stored->GetBPC();
            processUseB2A = stored->GetUseB2A();
            if (TProcLinkGCRPar *preset = stored->GetGCRPreset())
                SetProcessGCR(preset);
            links->Release(stored);
        }
    }
    // The source process may have changed with the link: its inks go through the link and
    // take no per-ink setting.
    RemoveSourceInkAdvItems();
    return 0;
}

void ColTransf::DigitalDefaults()
{
    // Null names keep the current product. If the policy is already 2 the call does nothing;
    // coming from policy 0 with a link name it takes the copying path.
    SetCMYKProcLink(2, nullptr, nullptr);
    SetMatchInksOrSolids(1);
    SetCMYKPolicy(2);
    SetUseOptimizedDGCs(0);
    // Single-colour black when every named process exists with its black at the fourth
    // position and the destination (else the source) is no ICC device process; a strategy
    // naming neither gets it too.
    std::string s, d;
    GetProfileInfo(&s, &d);
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    // The flag starts true only when both names are empty. Otherwise the factory has to confirm it
    // below, so without a factory a strategy that names a process keeps its black mapping.
    bool single = s.empty() && d.empty();
    if (!single && fac) {
        single = true;
        // An empty name is skipped and cannot spoil the result. With source and destination both
        // named, one process whose black is not the fourth ink is enough to refuse.
        for (const std::string *n : {&s, &d})
            if (!n->empty() && fac->BlackIsFourthInk(n->c_str()) != 1)
                single = false;
        const std::string &last = d.empty() ? s : d;
        if (fac->IsICCDeviceProc(last.c_str()) != 0)
            single = false;
    }
    if (single)
        SetBlackMapping(3);
}

void ColTransf::SolvaneDefaults()
{
    SetMatchInksOrSolids(1);
    SetGamutMapping(1);
    convertOpaqueInks = 0;
    convertUnregisteredInks = 0;
    useOptimizedDgcs = 0;
}

ColTransfProof::ColTransfProof(TLibrary *library) : ColTransf(library, nullptr)
{
    InitFromProcesses("drvxu", "crom_offs", "crom_offs", 1, 0, 3, false);
}
ColTransfProof::ColTransfProof(TLibrary *library, const char *n) : ColTransf(library, n) { Reset(); }
ColTransfProof::ColTransfProof(TLibrary *library, const char *product, const char *link, int32_t mode)
    : ColTransf(library, nullptr)
{
    InitFromLink(product, link, mode);
}
ColTransfProof::ColTransfProof(TLibrary *library, const char *product, const char *src, const char *dst, int32_t mode,
                               int32_t bm, int32_t intent)
    : ColTransf(library, nullptr)
{
    InitFromProcesses(product, src, dst, mode, bm, intent, false);
}

ColTransfDigital::ColTransfDigital(TLibrary *library) : ColTransf(library, nullptr)
{
    InitFromProcesses("coltrfrmpl", "crom_offs", "crom_offs", 1, 0, 3, false);
    DigitalDefaults();
}
// The constructors by name apply no defaults of the kind after Reset. DigitalDefaults would
// otherwise overwrite settings that Reset has just loaded.
ColTransfDigital::ColTransfDigital(TLibrary *library, const char *n) : ColTransf(library, n) { Reset(); }
ColTransfDigital::ColTransfDigital(TLibrary *library, const char *product, const char *link, int32_t mode)
    : ColTransf(library, nullptr)
{
    InitFromLink(product, link, mode);
    DigitalDefaults();
}
// Passes true to InitFromProcesses, so the strategy has policy 2 before DigitalDefaults asks for
// it, and that request then changes nothing.
ColTransfDigital::ColTransfDigital(TLibrary *library, const char *product, const char *src, const char *dst,
                                   int32_t mode, int32_t bm, int32_t intent)
    : ColTransf(library, nullptr)
{
    InitFromProcesses(product, src, dst, mode, bm, intent, true);
    DigitalDefaults();
}

ColTransfSolvane::ColTransfSolvane(TLibrary *library) : ColTransf(library, nullptr)
{
    Reset();
    SolvaneDefaults();
}
ColTransfSolvane::ColTransfSolvane(TLibrary *library, const char *n) : ColTransf(library, n) { Reset(); }
ColTransfSolvane::ColTransfSolvane(TLibrary *library, const char *product, const char *link, int32_t mode)
    : ColTransf(library, nullptr)
{
    InitFromLink(product, link, mode);
    SolvaneDefaults();
}
ColTransfSolvane::ColTransfSolvane(TLibrary *library, const char *product, const char *src, const char *dst,
                                   int32_t mode, int32_t bm, int32_t intent)
    : ColTransf(library, nullptr)
{
    InitFromProcesses(product, src, dst, mode, bm, intent, false);
    SolvaneDefaults();
}

// The caller owns the result. Null means an unknown kind or no memory for the object. The numbers
// are the same ones that GetStoredKind returns.
ColTransf *NewColTransfOfKind(TLibrary *library, int32_t kind, const char *n)
{
    switch (kind) {
    case 1:
        return new (std::nothrow) ColTransfProof(library, n);
    case 2:
        return new (std::nothrow) ColTransfSolvane(library, n);
    case 3:
        return new (std::nothrow) ColTransfDigital(library, n);
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------- kinds and products

bool ColTransf::IsSpecialInkBook(const char *code, int32_t *index) const
{
    // The index is also 0 when the code is unknown, so only the return value tells the first book
    // from no match. The comparison respects letter case, and a null code matches nothing.
    if (index)
        *index = 0;
    for (int32_t i = 0; i < 2; ++i)
        if (code && std::strcmp(code, kSpecialCodes[i]) == 0) {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

// Answers from names and link data without loading a process. Each output may be null, and the
// result is always 0, so a caller recognises an unknown process by its empty name.
int32_t ColTransf::GetProfileInfo(std::string *src, std::string *dst, int32_t *intent, int32_t *black_mapping,
                                  int32_t *gamut_mapping, int32_t *gamut_mapping_special)
{
    std::string s, d;
    int32_t ri = renderingIntent, km = blackMapping, gm = gamutMapping;
    // Policy 2 counts as a link only once a link name exists. Until then the names set in the
    // strategy apply, just as under policy 1.
    if (cmykLinkPolicy == 1 || (cmykLinkPolicy == 2 && cmykLinkName.empty())) {
        s = srcProcName;
        d = dstProcName;
    } else if (cmykLinkPolicy == 0 || cmykLinkPolicy == 2) {
        TProcLinkFac *lf = library_ ? library_->GetProcLinkFac() : nullptr;
        const char *ls = nullptr, *ld = nullptr;
        // For a link the factory cannot name, both names stay empty; the strategy's own process
        // names are not used in their place.
        if (lf && lf->GetLinkProcNames(cmykProductName.c_str(), cmykLinkName.c_str(), &ls, &ld) == 0) {
            s = ls ? ls : "";
            d = ld ? ld : "";
        }
        // The settings stored with the link (the factory's defaults for a link it does not
        // know), asked only when wanted.
        if (lf && intent)
            ri = lf->GetLinkRenderingIntent(cmykProductName.c_str(), cmykLinkName.c_str());
        if (lf && black_mapping)
            km = lf->GetLinkBlackMapping(cmykProductName.c_str(), cmykLinkName.c_str());
        if (lf && gamut_mapping)
            gm = lf->GetLinkGamutMapping(cmykProductName.c_str(), cmykLinkName.c_str());
    }
    if (src)
        *src = s;
    if (dst)
        *dst = d;
    if (intent)
        *intent = ri;
    if (black_mapping)
        *black_mapping = km;
    if (gamut_mapping)
        *gamut_mapping = gm;
    // The setting for special inks is taken from the strategy under every policy, as it is not
    // asked from the link.
    if (gamut_mapping_special)
        *gamut_mapping_special = gamutMappingSpecialInks;
    return 0;
}

namespace {
// True only when both names are known and differ beyond letter case. A missing name counts as no
// difference, because an absent destination means the source itself.
bool names_differ(ColTransf &t)
{
    std::string s, d;
    t.GetProfileInfo(&s, &d);
    return !s.empty() && !d.empty() && !nocase_equal(s, d);
}
} // namespace

std::vector<std::string> ColTransf::GetRequiredLinkProducts()
{
    if (names_differ(*this))
        return {"drvxu"};
    return {};
}

std::vector<std::string> ColTransfDigital::GetRequiredLinkProducts()
{
    if (names_differ(*this))
        return {"coltrfrmpl"};
    return {};
}

// The order matters to GetAvailableCMYKLinks, which lists all links of the first product before
// those of the second.
std::vector<std::string> ColTransfSolvane::GetRequiredLinkProducts()
{
    if (names_differ(*this))
        return {"sep2sep", "drvxu"};
    return {"solvane"};
}

// Each pair holds the product and the link name, found by walking the link factory once per
// required product.
std::vector<std::pair<std::string, std::string>> ColTransf::GetAvailableCMYKLinks()
{
    std::vector<std::pair<std::string, std::string>> out;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (!links)
        return out;
    std::string s, d;
    GetProfileInfo(&s, &d);
    // An absent destination falls back to the source and then to "crom_offs". An absent source is
    // passed to the search as null instead of being replaced.
    if (d.empty())
        d = s.empty() ? "crom_offs" : s;
    TIlluminantFactory *illuminants = library_->GetIlluminantFactory();
    const TIlluminant *found =
        !illuminant.empty() && illuminants ? illuminants->GetIlluminant(illuminant.c_str()) : nullptr;
    // An illuminant name that is empty or unknown gives way to the library's current illuminant.
    if (!found)
        found = library_->GetIlluminant();
    const char *ill = found ? found->Name() : nullptr;
    // Bounds the walk should a link list ever hand the same link back forever.
    constexpr size_t kMaxLinks = 100000;
    for (const std::string &kind : GetRequiredLinkProducts()) {
        // The value 1 starts a new walk and is set to 0 after the first step, so that later calls
        // continue it. It is set anew for each product, otherwise the second product would
        // continue the walk of the first.
        int32_t restart = 1;
        for (size_t n = 0; n < kMaxLinks; ++n, restart = 0) {
            TProcLink *link = nullptr;
            const char *name = links->FindNextLink(kind.c_str(), s.empty() ? nullptr : s.c_str(), d.c_str(), -1, -1, 1,
                                                   ill, restart, &link);
            if (!name)
                break;
            out.emplace_back(kind, name);
        }
    }
    return out;
}

// ---------------------------------------------------------------- processes

int32_t ColTransf::LoadProcs()
{
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    if (!fac)
        return -1;
    std::string s, d;
    GetProfileInfo(&s, &d);
    // The source is completed first because the destination then copies it. With both empty both
    // become "crom_offs"; with only source X named both become X; with only destination Y named
    // they are "crom_offs" and Y.
    if (s.empty())
        s = "crom_offs";
    if (d.empty())
        d = s;
    // A process already loaded is kept, whatever the names say now, so code that changes the names
    // has to call ReleaseProcs first.
    if (!srcProc)
        srcProc = fac->GetProc(s.c_str());
    if (!dstProc)
        dstProc = fac->GetProc(d.c_str());
    // The counts are updated even if just one process was found. That one stays loaded although
    // the result is -1.
    if (srcProc)
        srcInkCount = srcProc->GetNrOfInks();
    if (dstProc)
        dstInkCount = dstProc->GetNrOfInks();
    return srcProc && dstProc ? 0 : -1;
}

// Clears the pointers even when no factory is there to take the processes back, so nothing can use
// them afterwards. Calling it twice is harmless, as null entries are skipped.
void ColTransf::ReleaseProcs()
{
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    for (TProc **p : {&srcProc, &inkProc, &dstProc}) {
        if (*p && fac)
            fac->ReleaseProc(*p);
        *p = nullptr;
    }
    dstProcTemporary = 0;
}

int32_t ColTransf::GetNumberOfInksInSrcProc()
{
    std::string s;
    GetProfileInfo(&s, nullptr);
    // Without a source name the count is 4, set without loading anything.
    if (s.empty()) {
        srcInkCount = 4;
        return srcInkCount;
    }
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    TProc *p = fac ? fac->GetProc(s.c_str()) : nullptr;
    if (!p) {
        reuse_errorf(kFile, __LINE__, "%s : Unable to load profile %s", "ColTransf::GetNumberOfInksInSrcProc",
                     s.c_str());
        // A count of 0 marks the number as unknown, and GetRequiredVersion asks again when it
        // finds 0.
        srcInkCount = 0;
        return 0;
    }
    srcInkCount = p->GetNrOfInks();
    fac->ReleaseProc(p);
    return srcInkCount;
}

// Builds one character per destination ink in the order of the process, '-' for a switched-off ink
// and '+' for the rest. With four inks and the last switched off the mask is "+++-". The result is
// the length, 0 when nothing is switched off and -1 when the destination cannot be loaded.
int32_t ColTransf::GetInkSwitchMask(std::string *mask)
{
    std::string own;
    std::string &out = mask ? *mask : own;
    out.clear();
    // Without switched-off inks there is no mask, and no process needs loading for it.
    if (multiChannelInks.empty())
        return 0;
    // The destination is loaded quietly: a query leaves the strategy's message alone.
    if (!dstProc)
        LoadProcs();
    if (!dstProc)
        return -1;
    for (int32_t i = 0; i < dstProc->GetNrOfInks(); ++i) {
        const char *n = dstProc->GetInkName(i), *b = dstProc->GetInkBook(i);
        const InkId id(n ? n : "", b ? b : "");
        bool off = false;
        // Inks are matched by name and book without regard to case. A switched-off ink that the
        // destination does not have leaves no trace in the mask.
        for (const InkId &m : multiChannelInks)
            off = off || m.Same(id);
        out.push_back(off ? '-' : '+');
    }
    return int32_t(out.size());
}

// An empty string stands both for no switched-off inks and for a destination that failed to load.
// Callers that must tell them apart need the other form.
std::string ColTransf::GetInkSwitchMask()
{
    std::string mask;
    GetInkSwitchMask(&mask);
    return mask;
}

bool ColTransf::NeedsCMYKProcLink()
{
    std::string s, d;
    GetProfileInfo(&s, &d);
    if (d.empty())
        d = s;
    // With the same process on both sides no link is needed, except when the switched-off inks
    // leave a mask the process accepts as a CMY mask. A destination that cannot be loaded counts
    // as no need.
    if (cmykLinkPolicy == 2 && nocase_equal(s, d)) {
        if (!dstProc)
            LoadDstProc();
        if (!dstProc)
            return false;
        const std::string mask = GetInkSwitchMask();
        return !mask.empty() && dstProc->IsCMYMask(mask.c_str());
    }
    // Because an empty destination was replaced by the source above, a strategy naming only its
    // source needs no link here. Policy 0, and policy 2 with different processes, fall through to
    // true.
    if (cmykLinkPolicy == 1)
        return !s.empty() && !d.empty() && !nocase_equal(s, d);
    return true;
}

int32_t ColTransf::AddExtraOutputInk(const char *book, const char *ink_name, int32_t index, bool load)
{
    // The result is -1 for a missing name and for an ink already in the list in any letter case.
    // The list therefore holds each ink once.
    if (!book || !ink_name || !*book || !*ink_name)
        return -1;
    const InkId id(ink_name, book);
    for (const auto &e : extraOutputInks)
        if (e->ink.Same(id))
            return -1;
    auto info = std::make_unique<ExtraOutputInkInfo>(library_, book, ink_name, index);
    // An ink that cannot be loaded is reported but still added, so the setting survives while its
    // ink book is unavailable.
    if (load && !info->GetInk())
        reuse_errorf(kFile, __LINE__, "%s :Unable to load the extra output ink %s %s", "ColTransf::AddExtraOutputInk",
                     book, ink_name);
    // The ink looked up for the test is dropped, and with it the memory of a failed search, so the
    // next GetInk searches afresh.
    info->ReleaseInk();
    extraOutputInks.push_back(std::move(info));
    return 0;
}

// ---------------------------------------------------------------- validation and version

int32_t ColTransf::Validate()
{
    // Returns 1 for a usable strategy and 0 otherwise, with the reason in the message. Clearing
    // comes first so that an old message cannot be taken for the result of this check.
    message.clear();
    messageIsWarning = 0;
    if (cmykLinkPolicy == 0 && cmykLinkName.empty()) {
        SetMessage(false, "No Process Link selected for CMYK.");
        return 0;
    }
    // A strategy that needs no link is accepted here, so its advanced items are not looked up.
    if (!NeedsCMYKProcLink())
        return 1;
    std::string dst;
    if (cmykLinkPolicy == 0 || (cmykLinkPolicy == 2 && !cmykLinkName.empty())) {
        TProcLinkFac *lf = library_ ? library_->GetProcLinkFac() : nullptr;
        const char *ls = nullptr, *ld = nullptr;
        // Only the destination name is required, because it is the process that is loaded below.
        if (!lf || lf->GetLinkProcNames(cmykProductName.c_str(), cmykLinkName.c_str(), &ls, &ld) != 0 || !ld) {
            SetMessage(false, "Cannot get name of source or destination process for process link %s in %s\n",
                       cmykLinkName.c_str(), cmykProductName.c_str());
            return 0;
        }
        dst = ld;
    } else {
        // Policy 1 or 2 without a link; any other policy is checked like policy 1.
        dst = dstProcName.empty() ? srcProcName : dstProcName;
    }
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    TProc *p = fac && !dst.empty() ? fac->GetProc(dst.c_str()) : nullptr;
    if (!p) {
        SetMessage(false, "The process \"%s\" can not be loaded \n", dst.c_str());
        return 0;
    }
    fac->ReleaseProc(p);
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    for (const auto &item : advItems) {
        // The ink is fetched only to prove that it exists and is freed at the end of each round.
        // Without an ink database the first item already counts as missing.
        std::unique_ptr<TInk> ink(idb ? idb->GetInk(item->GetBookName(), item->GetInkName()) : nullptr);
        if (!ink) {
            // Marked as a warning, yet the result is 0 like for an error, so a caller has to look
            // at messageIsWarning to tell the two apart.
            SetMessage(true, "Ink %s doesn't exist in book %s.", item->GetInkName(), item->GetBookName());
            return 0;
        }
    }
    return 1;
}

int32_t ColTransf::GetRequiredVersion()
{
    // Processes or files that cannot be loaded only leave the version lower: what their
    // loading wrote into the message is no failure of this query.
    struct KeepMessage {
        // The reference reaches the strategy from the destructor, which puts message and flag back
        // on every return path, including the early one for kind 3.
        ColTransf &t;
        const std::string text;
        const uint8_t warning;
        ~KeepMessage()
        {
            t.message = text;
            t.messageIsWarning = warning;
        }
    } keep{*this, message, messageIsWarning};
    const int32_t kind = GetKind();
    auto gcr_set = [](const TProcLinkGCRPar *g) { return g && !g->IsEmpty(); };
    auto gcr_named = [](const TProcLinkGCRPar *g) { return g && g->GetName() && *g->GetName(); };
    if (kind == 3 && (gcr_named(processGcr.get()) || gcr_set(processGcr.get())))
        return 14001;
    // The tests run from high versions to low ones, and each is guarded by the version so far, so
    // the value is never lowered. Once done is set the lower tests are skipped. For kind 1 under
    // policy 1, with overprintModel 1 and no higher need, v becomes 1201 and the test for 1200 is
    // not made.
    int32_t v = 76;
    bool done = false;
    if (kind == 3)
        for (const auto &i : advItems)
            if (i->IsStabilizedColorBuild())
                v = 13020;
    // Switched-off inks leaving the three-ink set are read from that version on.
    if (v <= 13011 && GetOutputInkSetId() == 1) {
        v = 13011;
        done = true;
    }
    if (!done && v <= 1301) {
        // Raises v without setting done. The following blocks are skipped all the same, as 1301 is
        // above their limits.
        if (UsesCleanColors())
            v = 1301;
        for (const auto &i : advItems)
            if (i->HasMeasuredLab()) {
                v = 1301;
                done = true;
            }
    }
    if (!done && v <= 1300) {
        // For kind 3 this makes 1300 the least possible result, since any path that skips this
        // line already has a higher value.
        if (kind == 3 || !inkBookMappings.empty())
            v = 1300;
        if (cmykLinkPolicy == 2) {
            v = 1300;
            done = true;
        } else if (v < 1300) {
            for (const auto &i : advItems)
                if (i->IsOutputProfile()) {
                    v = 1300;
                    done = true;
                }
        }
    }
    if (!done && v <= 1203 && kind == 2) {
        if (!dstProc)
            LoadDstProc();
        if (dstProc) {
            // Version 1203 is needed when specialBlackGen does not suit the destination: a
            // multicolour process with a value other than 4, or another process with 4. If the
            // destination cannot be loaded, neither case is counted.
            const bool mc = dstProc->IsMCProcess() != 0;
            if (mc && specialBlackGen != 4)
                v = 1203;
            else if (!mc && specialBlackGen == 4) {
                v = 1203;
                done = true;
            }
        }
    }
    if (!done && v <= 1201 && overprintModel == 1) {
        v = 1201;
        done = true;
    }
    if (!done && v <= 1200)
        for (const auto &e : extraOutputInks)
            if (e->customValuesIndex >= 0) {
                v = 1200;
                done = true;
            }
    if (!done && v <= 711) {
        if (cmykLinkPolicy == 0 && nocase_equal(cmykProductName, "solvane")) {
            v = 711;
        } else if (v <= 710) {
            if (cmykLinkPolicy != 0 && blackMapping == 3)
                v = 710;
            // A count of 0 means that the source has not been counted since the last reset or
            // change of link, so it is determined now.
            if (srcInkCount == 0)
                GetNumberOfInksInSrcProc();
            if (cmykLinkPolicy == 0) {
                if (srcInkCount > 4 || dstInkCount > 4)
                    v = 710;
            }
        }
    }
    // From here on the steps are independent of done and can only raise the value found so far.
    if (gcr_set(processGcr.get()))
        v = std::max(v, processGcr->GetVersionCode());
    if (gcr_set(specialGcr.get()))
        v = std::max(v, specialGcr->GetVersionCode());
    // Kind 2 never needs less than 710, whatever its settings.
    if (kind == 2 && v <= 710)
        v = 710;
    // Stabilisation switched on, or parameters other than those of the kind, need a reader
    // that knows them.
    if (stabilizePar && (useStabilizeColorBuilds || !stabilizePar->IsDefault(kind)))
        v = std::max(v, stabilizePar->RequiredVersion(kind));
    if (!devLinkRefinementFile.empty() && v < 711) {
        v = std::max(v, 79);
        // A refinement file of a later format needs a reader of that format.
        const TDevLinkRefinementFactory *refinements = library_ ? library_->GetDevLinkRefinementFactory() : nullptr;
        std::unique_ptr<TDevLinkRefinement> r(refinements ? refinements->Load(devLinkRefinementFile.c_str()) : nullptr);
        if (r)
            v = std::max(v, r->GetRequiredVersion());
    }
    for (const auto &m : inkModifications)
        v = std::max(v, m->RequiredKernelVersion());
    if (v <= 76 && library_ && library_->GetIlluminantFactory()) {
        // The illuminants are compared as objects and not by name. A name the factory does not
        // know gives null, which differs from an existing library illuminant and so raises the
        // version to 77.
        TIlluminant *own = library_->GetIlluminantFactory()->GetIlluminant(illuminant.c_str());
        if (own != library_->GetIlluminant())
            v = 77;
    }
    // One entry per special book, in the order of kSpecialCodes. An index below the table count
    // means that a real table is selected; "Destination Profile" has the count itself as index and
    // needs nothing. As v is at least 76, only the second book can raise it.
    const int32_t book_version[2] = {76, 179};
    for (int i = 0; i < 2; ++i)
        if (v < book_version[i] && specialBookTableIndex[i] < specialBookTableCount[i])
            v = book_version[i];
    for (const auto &i : advItems) {
        // No test below asks for more than 179, so the remaining items cannot change the result.
        if (v >= 179)
            break;
        if (i->IsRefinedDestinationProfileValues() || i->IsSmallestDeltaE())
            v = std::max(v, 77);
        if (i->IsCustomValues()) {
            // Room for at least one value keeps the buffer valid when an item reports a count of
            // 0. Only values within both the destination's ink count and the item's own count are
            // examined, and a single one above 100 raises the version to 77.
            std::vector<double> values(size_t(std::max(i->GetValueCount(), 1)), 0.0);
            i->GetValues(values.data());
            for (int32_t k = 0; k < dstInkCount && k < i->GetValueCount(); ++k)
                if (values[size_t(k)] > 100)
                    v = std::max(v, 77);
        }
        if (i->UsesConversionTable())
            for (int b = 0; b < 2; ++b)
                if (nocase_equal(kSpecialCodes[b], i->GetBookName()) && book_version[b] > v)
                    v = book_version[b];
    }
    // Either GCR setting, by name or by content, lifts a strategy that would otherwise stay at 76
    // to 77.
    if (v <= 76 && (gcr_named(processGcr.get()) || gcr_named(specialGcr.get()) || gcr_set(processGcr.get()) ||
                    gcr_set(specialGcr.get())))
        v = 77;
    return v;
}

// Copies the parameters, so the caller keeps its object. Passing the strategy's own object is
// allowed and changes nothing; null is refused with -1.
int32_t ColTransf::SetStabilizePar(const TStabilizePar *par)
{
    if (!par)
        return -1;
    if (stabilizePar && stabilizePar.get() != par)
        *stabilizePar = *par;
    else if (!stabilizePar)
        stabilizePar = std::make_unique<TStabilizePar>(*par);
    return 0;
}

// ---------------------------------------------------------------- files by name

std::string ColTransf::FilePath(TLibrary *library, const char *n, const char *tree)
{
    // An empty result stands for every failure, including a path the library could not build in
    // the buffer.
    if (!library || !n)
        return {};
    char path[1024];
    if (library->GetPath(path, sizeof path, "coltrfrm", n, "ctr", tree, true, kEscapeStandard) != 0)
        return {};
    return path;
}

std::string ColTransf::ReadTextFile(const char *path, bool *ok)
{
    if (ok)
        *ok = false;
    std::string text;
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return text;
    char buffer[65536];
    size_t got;
    bool too_big = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Comparing with the remaining room avoids a sum that could overflow. The text never
        // exceeds the limit, so the subtraction cannot wrap, and a file of exactly the limit is
        // still accepted.
        if (got > kColTransfMaxFileSize - text.size()) {
            too_big = true;
            break;
        }
        text.append(buffer, got);
    }
    // The error state has to be read before the file is closed. A partly read file is then
    // discarded and not returned as if it were complete.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // An empty file, or one whose text begins with a zero byte, holds no text.
    if (too_big || failed || text.empty() || text[0] == '\0') {
        text.clear();
        return text;
    }
    if (ok)
        *ok = true;
    return text;
}

// Reads just the type entry without building a strategy, so a caller can pick the class first.
// Kind 1 is the answer for everything else: no path, a file that does not open, no entry or an
// unknown type.
int32_t ColTransf::GetStoredKind(TLibrary *library, const char *n)
{
    const std::string path = FilePath(library, n, "w");
    if (path.empty())
        return 1;
    int fileno = 0;
    RDB *h = rdb_open(path.c_str(), &fileno);
    if (!h)
        return 1;
    int32_t kind = 1;
    // The value is compared while the file is open and is not used after rdb_close.
    if (const char *type = rdb_get_value(h, "Color Strategy", "Type")) {
        if (nocase_equal(type, "Solvane"))
            kind = 2;
        else if (nocase_equal(type, "Digital"))
            kind = 3;
    }
    rdb_close(h);
    return kind;
}

const char *ColTransf::GetArchiveDescriptionOfKind(int32_t kind)
{
    switch (kind) {
    case 1:
        return "Color Strategy Archive ver1.0";
    case 2:
        return "Solvane Strategy Archive ver1.0";
    case 3:
        return "Digital Printing Strategy Archive ver1.0";
    default:
        return "";
    }
}

// The name to save under is the argument and may differ from the strategy's own name, which is
// left unchanged.
int32_t ColTransf::Save(const char *n, int32_t progress)
{
    if (!n || !*n) {
        SetMessage(false, "Cannot save strategy without name");
        return -1;
    }
    const std::string path = FilePath(library_, n, "w");
    // Paths longer than 256 characters are refused before anything is written, although FilePath
    // itself can build longer ones.
    if (path.empty() || path.size() > 256) {
        SetMessage(false, "Cannot open file %s.ctr", n);
        return -1;
    }
    if (WriteColTransf(path.c_str(), n, progress) != 0)
        return -1;
    // The time stamp is taken after writing so that it describes the new file. If it cannot be
    // read the result is -1, even though the file has been written.
    fileTimeStamp = std::make_unique<TTimeStamp>(path.c_str(), 0);
    return fileTimeStamp->Update() == 0 ? 0 : -1;
}

// Produces the text by writing to a path named "_tmp_" and reading that file back. The caller owns
// the array and frees it with delete[]; on failure the pointer is null and the result is -1.
int32_t ColTransf::GetFileText(char **text)
{
    if (!text)
        return -1;
    *text = nullptr;
    char path[300];
    if (!library_ || library_->GetPath(path, sizeof path, "coltrfrm", "_tmp_", "ctr", "w", false, nullptr) != 0)
        return -1;
    // The flag is on just for this one write, and it is cleared before the result is tested so
    // that a failed write does not leave it on for a later Save.
    writingTextOnly = true;
    const int32_t written = WriteColTransf(path, nullptr, 0);
    writingTextOnly = false;
    if (written != 0)
        return -1;
    bool ok = false;
    const std::string content = ReadTextFile(path, &ok);
    if (!ok || content.empty())
        return -1;
    char *out = new (std::nothrow) char[content.size() + 1];
    if (!out)
        return -1;
    std::memcpy(out, content.data(), content.size());
    out[content.size()] = 0;
    *text = out;
    // The length leaves out the closing zero byte that was added for use as a C string.
    return int32_t(content.size());
}

// Converts a single sample of one ink at full strength and gives one byte per output channel. On
// any failure after the arguments are accepted, out is left empty and the result is -1.
int32_t ColTransf::ConvertInk(const char *book, const char *ink_name, std::vector<uint8_t> *out)
{
    if (!out || !book || !ink_name)
        return -1;
    out->clear();
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    std::unique_ptr<TInk> ink(idb ? idb->GetInk(book, ink_name) : nullptr);
    if (!ink) {
        std::printf(" - error getting pointer to input ink\n");
        return -1;
    }
    if (LoadDstProc() != 0 || !dstProc) {
        std::printf(" - error initializing output space\n");
        return -1;
    }
    out->assign(size_t(dstProc->GetNrOfInks() + int32_t(extraOutputInks.size())), 0);
    TInk *inks[1] = {ink.get()};
    const double opacity[1] = {0};
    // Sets up one input ink with the range 0 to 255. EndConvert runs after a failed start as well
    // as after a finished conversion, so no prepared state stays in the strategy.
    if (InitConvert(inks, opacity, 1, 1, 0, 255, 1, 0, 255, 1, 1, 0, nullptr, nullptr, 0, nullptr, 0) != 0) {
        EndConvert(false);
        out->clear();
        std::printf(" - error initializing conversion\n");
        return -1;
    }
    // Sized again because outputCount is the channel count of the conversion now prepared, and
    // that is what the converter fills.
    out->assign(size_t(outputCount), 0);
    const uint8_t full = 255;
    const int32_t r = ConvertInterleaved(&full, out->data(), 1);
    // Called before the result is examined, so that success and failure both end the conversion.
    EndConvert(false);
    if (r != 0) {
        out->clear();
        std::printf(" - error converting samples\n");
        return -1;
    }
    return 0;
}
