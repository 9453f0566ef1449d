// The process base: identity and descriptive fields, inks, kind questions, the text block,
// the conversions every process shares (bytes, Lab, background correction, white, inversion)
// and the stored name of a process.
#include "tproc.h"

#include "tstabilizer.h"

#include "idb_ink.h"
#include "idb_inkset.h"
#include "tcachefile.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tspectrum.h"
#include "txyz2dev4chan.h"

#include <platform/os/os.h>

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tproc";

bool ends_with_profile_extension(const char *name, size_t length)
{
    if (length < 5)
        return false;
    const char *ext = name + length - 4;
    return reuse_strcmp_nocase(ext, ".icc") == 0 || reuse_strcmp_nocase(ext, ".icm") == 0;
}

// The device-to-XYZ callback the inversion methods use: the process's own conversion.
int32_t process_dev_to_xyz(TProc *process, const char *, const TObserver *observer, const TMeasGeom *geometry,
                           const double *device, double *xyz, int32_t mode, const std::vector<int32_t> &)
{
    return process->DevToXYZ(device, xyz, mode, nullptr, observer, geometry, 0);
}

// Canonical ink name for comparisons: without ASCII case and trailing blanks.
bool same_ink_text(const char *a, const char *b)
{
    a = a ? a : "";
    b = b ? b : "";
    size_t la = std::strlen(a), lb = std::strlen(b);
    while (la && a[la - 1] == ' ')
        --la;
    while (lb && b[lb - 1] == ' ')
        --lb;
    return la == lb && reuse_strncmp_nocase(a, b, la) == 0;
}

bool same_ink(const char *const *books, const char *const *inks, int32_t i, const char *const *pbooks,
              const char *const *pinks, int32_t j)
{
    return same_ink_text(books ? books[i] : "", pbooks ? pbooks[j] : "") && same_ink_text(inks[i], pinks[j]);
}

// Ink names of the standard process inks, for the ink-set id.
int32_t process_ink_index(const char *name)
{
    static const char *const kNames[][2] = {{"cyan", "c"}, {"magenta", "m"}, {"yellow", "y"}, {"black", "k"}};
    for (int32_t i = 0; i < 4; ++i)
        if (same_ink_text(name, kNames[i][0]) || same_ink_text(name, kNames[i][1]))
            return i;
    return -1;
}

// The ink set of more than four inks; -1 when they form no known set.
int32_t multi_colour_inkset_id(const TProc &p, TLibrary *library)
{
    // Inks named by their type ("Cyan" ... "Violet", or the letters of the process inks) give
    // their set directly; others are classified by the colours of their database inks.
    const int32_t n = p.GetNrOfInks();
    std::vector<int32_t> types;
    for (int32_t i = 0; i < n; ++i) {
        int32_t type = process_ink_index(p.GetInkName(i));
        if (type < 0) {
            std::string plain = p.GetInkName(i) ? p.GetInkName(i) : "";
            while (!plain.empty() && plain.back() == ' ')
                plain.pop_back();
            type = idb_ink_type_of_name(plain.c_str());
        }
        if (type < 0) {
            types.clear();
            break;
        }
        types.push_back(type);
    }
    if (!types.empty())
        return idb_classify_ink_types(types);
    TIdb *idb = library ? static_cast<TIdb *>(library->GetIdb()) : nullptr;
    if (!idb)
        return -1;
    return idb->GetInkSetId(n, p.GetInkBooks(), p.GetInkNames(), 0);
}

// Text block helpers: "keyword value@ENDPROCFIELD" per field.
void put_field(std::ostream &out, const char *keyword, const std::string &value)
{
    out << keyword << ' ' << value << "@ENDPROCFIELD\n";
}
} // namespace

std::string proc_stored_name(const char *name)
{
    if (!name || !*name)
        return {};
    const size_t length = std::strlen(name);
    if (ends_with_profile_extension(name, length)) {
        std::string stem(name, length - 4);
        return percent_escape(stem, kEscapeNoBlank) + std::string(name + length - 4);
    }
    return percent_escape(name, kEscapeStandard);
}

std::vector<std::string> proc_data_file_names(const char *name)
{
    std::vector<std::string> names;
    std::string s = name ? name : "";
    const size_t k = s.find_first_not_of(' ');
    s = k == std::string::npos ? std::string() : s.substr(k);
    for (char &ch : s)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    for (std::string n : {percent_escape(s, kEscapeStandard), proc_stored_name(name)})
        if (!n.empty() && n.find('.') == std::string::npos && std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(std::move(n));
    return names;
}

// ---------------------------------------------------------------- construction

TProc::TProc(TLibrary *library) : TCMSObj(library) { RefreshInkPointers(); }

TProc::TProc(const TProc &other)
    : TCMSObj(other), wenc(other.wenc), benc(other.benc), name_(other.name_), base_name_(other.base_name_),
      proposed_name_(other.proposed_name_), type_(other.type_), subtype_(other.subtype_),
      illuminant_name_(other.illuminant_name_), display_name_(other.display_name_), path_(other.path_),
      file_(other.file_), product_(other.product_), gradation_(other.gradation_), linearisation_(other.linearisation_),
      date_(other.date_), illuminant_value_(other.illuminant_value_), correction_group_(other.correction_group_),
      registration_(other.registration_), status_(other.status_), permanent_(0), changed_(0), was_permanent_(0),
      default_(0), complete_(other.complete_), edited_(other.edited_), spectral_(other.spectral_),
      table_flag_(other.table_flag_), rc_(other.rc_), ucpr_(other.ucpr_), cdb_supp_(other.cdb_supp_),
      proofpr_(other.proofpr_), version_(other.version_), black_index_(other.black_index_),
      ink_names_(other.ink_names_), ink_books_(other.ink_books_), channel_order_(other.channel_order_),
      ink_set_id_(other.ink_set_id_), values_(other.values_), attributes_(other.attributes_)
{
    std::memcpy(tag_label_, other.tag_label_, sizeof tag_label_);
    RefreshInkPointers();
    // A copy shares the correction group the original keeps.
    owned_group_ = other.owned_group_;
    // A variant made for another substrate prints on it: the copy keeps its own copy of the
    // background correction (a status other than 0 when memory runs out, never a copy that
    // silently prints on the process's white). The inversion is made again on demand.
    if (other.backgr_corr_) {
        backgr_corr_.reset(new (std::nothrow) TBackgrCorr(*other.backgr_corr_));
        if (!backgr_corr_ || backgr_corr_->Status() != 0) {
            backgr_corr_.reset();
            reuse_error("NoMemory", kSource, __LINE__);
            status_ = PROC_STATUS_NO_MEMORY;
        }
    }
}

TProc::~TProc() = default;

void TProc::RefreshInkPointers()
{
    ink_ids_.clear();
    ink_name_ptrs_.clear();
    ink_book_ptrs_.clear();
    for (const std::string &s : ink_names_)
        ink_name_ptrs_.push_back(s.c_str());
    for (const std::string &s : ink_books_)
        ink_book_ptrs_.push_back(s.c_str());
    ink_name_ptrs_.push_back(nullptr);
    ink_book_ptrs_.push_back(nullptr);
}

// ---------------------------------------------------------------- fields

int32_t TProc::SetText(std::string &field, const char *text, size_t limit)
{
    try {
        std::string copy = text ? text : "";
        if (copy.size() > limit)
            copy.resize(limit);
        field = std::move(copy);
    } catch (const std::bad_alloc &) {
        reuse_error("NoMemory", kSource, __LINE__);
        status_ = PROC_STATUS_NO_MEMORY;
        return -1;
    }
    MarkChanged();
    return 0;
}

void TProc::MarkChanged()
{
    if (permanent_)
        changed_ = 1;
}

int32_t TProc::SetName(const char *name)
{
    // The name becomes part of file names: it is kept whole or refused, never cut.
    if (!name || std::strlen(name) > size_t(PROC_NAME_MAX)) {
        reuse_errorf(kSource, __LINE__, "Process name too long: %.40s...", name ? name : "");
        return -1;
    }
    // Names are lines of the process lists and text blocks: no control characters.
    for (const char *c = name; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) {
            reuse_error("Process name with control characters", kSource, __LINE__);
            return -1;
        }
    return SetText(name_, name);
}

int32_t TProc::SetBaseName(const char *name) { return SetText(base_name_, name, PROC_NAME_MAX); }
int32_t TProc::SetProposedName(const char *name) { return SetText(proposed_name_, name); }
int32_t TProc::SetType(const char *type) { return SetText(type_, type); }
int32_t TProc::SetSubtype(const char *subtype) { return SetText(subtype_, subtype); }
int32_t TProc::SetIlluminantName(const char *name) { return SetText(illuminant_name_, name); }
int32_t TProc::SetDate(const char *date) { return SetText(date_, date); }
int32_t TProc::SetProduct(const char *product) { return SetText(product_, product); }
int32_t TProc::SetGradationTable(const char *table) { return SetText(gradation_, table); }
int32_t TProc::SetLinearisationTable(const char *table) { return SetText(linearisation_, table); }

int32_t TProc::SetAttribute(TProcAttributes::Text which, const char *text)
{
    if (which < 0 || which >= TProcAttributes::Count)
        return -1;
    return SetText(attributes_.texts[which], text);
}

const char *TProc::GetDisplayName() const
{
    if (!proposed_name_.empty())
        return proposed_name_.c_str();
    if (!display_name_.empty())
        return display_name_.c_str();
    return name_.c_str();
}

void TProc::SetPermanent(int32_t on)
{
    if (permanent_ && !on) {
        was_permanent_ = 1;
        if (HasCachedProfile()) {
            const std::string path = GetCachedProfilePath();
            if (!path.empty())
                std::remove(path.c_str());
        }
    }
    permanent_ = on ? 1 : 0;
}

void TProc::SetChanged(int32_t on) { changed_ = on && permanent_ ? 1 : (on ? changed_ : 0); }

void TProc::SetComplete(int32_t on)
{
    complete_ = on ? 1 : 0;
    MarkChanged();
}

void TProc::SetEdited(int32_t on)
{
    edited_ = on ? 1 : 0;
    MarkChanged();
}

void TProc::SetRc(int32_t rc)
{
    rc_ = rc;
    MarkChanged();
}

void TProc::SetUcpr(int32_t ucpr)
{
    ucpr_ = ucpr;
    MarkChanged();
}

void TProc::SetCdbSupport(int32_t on)
{
    cdb_supp_ = on ? 1 : 0;
    MarkChanged();
}

void TProc::SetProofProcess(int32_t value)
{
    proofpr_ = value;
    MarkChanged();
}

void TProc::SetVersion(int32_t version)
{
    version_ = version;
    MarkChanged();
}

void TProc::SetTagLabel(const char *label)
{
    std::memset(tag_label_, 0, sizeof tag_label_);
    if (label)
        std::strncpy(tag_label_, label, PROC_TAG_LABEL_MAX);
}

// ---------------------------------------------------------------- inks

int32_t TProc::SetInks(int32_t n, const char *const *names, const char *const *books)
{
    if (n < 0 || (n > 0 && !names))
        return -1;
    try {
        std::vector<std::string> new_names, new_books;
        for (int32_t i = 0; i < n; ++i) {
            new_names.emplace_back(names[i] ? names[i] : "");
            new_books.emplace_back(books && books[i] ? books[i] : "");
        }
        ink_names_ = std::move(new_names);
        ink_books_ = std::move(new_books);
        channel_order_.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i)
            channel_order_[size_t(i)] = i;
        RefreshInkPointers();
    } catch (const std::bad_alloc &) {
        reuse_error("NoMemory", kSource, __LINE__);
        status_ = PROC_STATUS_NO_MEMORY;
        return -1;
    }
    if (black_index_ >= n)
        black_index_ = -1;
    ink_set_id_ = -2;
    MarkChanged();
    return 0;
}

const std::vector<InkId> &TProc::GetInkIds() const
{
    if (ink_ids_.size() != ink_names_.size()) {
        ink_ids_.clear();
        for (size_t i = 0; i < ink_names_.size(); ++i)
            ink_ids_.emplace_back(ink_names_[i], i < ink_books_.size() ? ink_books_[i] : std::string());
    }
    return ink_ids_;
}

int32_t TProc::SetBlackIndex(int32_t index)
{
    if (index < -1 || index >= GetNrOfInks())
        return -1;
    black_index_ = index;
    MarkChanged();
    return 0;
}

const char *TProc::GetInkName(int32_t i) const
{
    return i >= 0 && i < GetNrOfInks() ? ink_names_[size_t(i)].c_str() : nullptr;
}

const char *TProc::GetInkBook(int32_t i) const
{
    return i >= 0 && i < GetNrOfInks() ? ink_books_[size_t(i)].c_str() : nullptr;
}

int32_t TProc::GetInks(std::vector<std::unique_ptr<TInk>> &out) const
{
    out.clear();
    TIdb *idb = library_ ? static_cast<TIdb *>(library_->GetIdb()) : nullptr;
    if (!idb)
        return -1;
    for (int32_t i = 0; i < GetNrOfInks(); ++i)
        out.emplace_back(idb->GetInk(GetInkBook(i), GetInkName(i)));
    return 0;
}

int32_t TProc::ComputeInkSetId() const
{
    const int32_t n = GetNrOfInks();
    if (n > 4)
        return multi_colour_inkset_id(*this, library_);
    if (n != 3 && n != 4)
        return -1;
    for (int32_t i = 0; i < n; ++i)
        if (process_ink_index(GetInkName(i)) != i)
            return -1;
    // The classified sets of the process inks: four inks CMYK, three inks CMY.
    return n == 4 ? 0 : 1;
}

int32_t TProc::GetInkSetId()
{
    if (ink_set_id_ == -2)
        ink_set_id_ = ComputeInkSetId();
    return ink_set_id_;
}

int32_t TProc::MatchInks(const TProc *other, int32_t *index_map, int32_t *used, int32_t) const
{
    if (!other || !index_map)
        return -1;
    const int32_t n = GetNrOfInks(), m = other->GetNrOfInks();
    if (used)
        std::fill(used, used + m, 0);
    int32_t result = 0;
    for (int32_t i = 0; i < n; ++i) {
        index_map[i] = -1;
        for (int32_t j = 0; j < m; ++j)
            if (same_ink(GetInkBooks(), GetInkNames(), i, other->GetInkBooks(), other->GetInkNames(), j)) {
                index_map[i] = j;
                if (used)
                    used[j] = 1;
                break;
            }
        if (index_map[i] < 0)
            result = -1;
    }
    return result;
}

int32_t TProc::IsEqual(const TProc *other) const
{
    if (!other)
        return 0;
    if (reuse_strcmp_nocase(GetFileName(), other->GetFileName()) == 0)
        return 1;
    const int32_t n = GetNrOfInks();
    if (n == 0 || n != other->GetNrOfInks())
        return 0;
    for (int32_t i = 0; i < n; ++i)
        if (!same_ink(GetInkBooks(), GetInkNames(), i, other->GetInkBooks(), other->GetInkNames(), i))
            return 0;
    return 1;
}

int32_t TProc::InksMatchOrderedEqual(TIdb *idb, const char *const *books, const char *const *inks, int32_t n,
                                     int32_t black, const char *const *pbooks, const char *const *pinks, int32_t pn,
                                     int32_t pblack)
{
    return n == pn ? InksMatchOrdered(idb, books, inks, n, black, pbooks, pinks, pn, pblack) : 0;
}

int32_t TProc::InksMatchOrdered(TIdb *, const char *const *books, const char *const *inks, int32_t n, int32_t black,
                                const char *const *pbooks, const char *const *pinks, int32_t pn, int32_t pblack)
{
    if (n < 0 || pn < n || (n > 0 && (!inks || !pinks)))
        return 0;
    if (black >= 0 && black != pblack)
        return 0;
    for (int32_t i = 0; i < n; ++i)
        if (!same_ink(books, inks, i, pbooks, pinks, i))
            return 0;
    return 1;
}

int32_t TProc::InksMatchUnorderedEqual(TIdb *idb, const char *const *books, const char *const *inks, int32_t n,
                                       int32_t black, const char *const *pbooks, const char *const *pinks, int32_t pn,
                                       int32_t pblack)
{
    return n == pn ? InksMatchUnordered(idb, books, inks, n, black, pbooks, pinks, pn, pblack) : 0;
}

int32_t TProc::InksMatchUnordered(TIdb *, const char *const *books, const char *const *inks, int32_t n, int32_t,
                                  const char *const *pbooks, const char *const *pinks, int32_t pn, int32_t)
{
    if (n < 0 || pn < n || (n > 0 && (!inks || !pinks)))
        return 0;
    std::vector<char> taken;
    try {
        taken.assign(size_t(pn), 0);
    } catch (const std::bad_alloc &) {
        reuse_error("Can not malloc!", kSource, __LINE__);
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        bool found = false;
        for (int32_t j = 0; j < pn && !found; ++j)
            if (!taken[size_t(j)] && same_ink(books, inks, i, pbooks, pinks, j))
                taken[size_t(j)] = 1, found = true;
        if (!found)
            return 0;
    }
    return 1;
}

int32_t TProc::SelectsCMYOnly(const char *mask) const
{
    if (!mask)
        return 0;
    const int32_t m = std::min<int32_t>(int32_t(std::strlen(mask)), GetNrOfInks());
    if (m <= 3 || mask[0] != '+' || mask[1] != '+' || mask[2] != '+' || mask[3] == '+')
        return 0;
    // A longer selection must leave every further channel out.
    for (int32_t i = 4; i < m; ++i)
        if (mask[i] == '+')
            return 0;
    return 1;
}

int32_t TProc::GetInfo(const char **kind, const char **file_name, int32_t *nr_inks, int32_t *black_index,
                       const char *const **books, const char *const **inks, const TIlluminant **illuminant) const
{
    if (kind)
        *kind = GetType();
    if (file_name)
        *file_name = GetFileName();
    if (nr_inks)
        *nr_inks = GetNrOfInks();
    if (black_index)
        *black_index = GetBlackIndex();
    if (books)
        *books = GetInkBooks();
    if (inks)
        *inks = GetInkNames();
    if (illuminant) {
        *illuminant = nullptr;
        if (GetIlluminantName() && library_ && library_->GetIlluminantFactory())
            *illuminant = library_->GetIlluminantFactory()->GetIlluminant(GetIlluminantName());
    }
    return 0;
}

int32_t TProc::IsScanner() const { return reuse_strncmp_nocase(type_.c_str(), "scan", 4) == 0 ? 1 : 0; }
int32_t TProc::IsPrint() const { return reuse_strncmp_nocase(type_.c_str(), "print", 5) == 0 ? 1 : 0; }

TProc *TProc::MakeVariant(TWFC *, const char *) const { return nullptr; }

int32_t TProc::Matches(const char *type, double illuminant_value) const
{
    return type && reuse_strcmp_nocase(type_.c_str(), type) == 0 && illuminant_value_ == illuminant_value ? 1 : 0;
}

// ---------------------------------------------------------------- text block and storage

int32_t TProc::WriteFields(std::ostream &out) const
{
    const int32_t n = GetNrOfInks();
    put_field(out, "name", name_);
    put_field(out, "proposed_name", proposed_name_);
    put_field(out, "type", type_);
    if (!subtype_.empty())
        put_field(out, "subtype", subtype_);
    put_field(out, "nrinks", std::to_string(n));
    put_field(out, "kink", std::to_string(black_index_));
    for (int32_t i = 0; i < n; ++i) {
        put_field(out, "inkn", ink_names_[size_t(i)]);
        put_field(out, "grpn", ink_books_[size_t(i)]);
    }
    put_field(out, "illum", illuminant_name_);
    put_field(out, "proofer", attributes_.texts[TProcAttributes::Proofer]);
    put_field(out, "inklimit", attributes_.texts[TProcAttributes::InkLimit]);
    put_field(out, "eplname", attributes_.texts[TProcAttributes::EplName]);
    put_field(out, "meascondition", attributes_.texts[TProcAttributes::MeasCondition]);
    put_field(out, "substrate", attributes_.texts[TProcAttributes::Substrate]);
    put_field(out, "screen", attributes_.texts[TProcAttributes::Screening]);
    put_field(out, "date", date_);
    put_field(out, "inktype", attributes_.texts[TProcAttributes::InkType]);
    put_field(out, "solvaneid", attributes_.texts[TProcAttributes::ExtendedGamutId]);
    put_field(out, "proofpr", std::to_string(proofpr_));
    put_field(out, "edited", std::to_string(edited_));
    put_field(out, "cmsprod", product_);
    put_field(out, "version", std::to_string(version_));
    return out ? 0 : -1;
}

int32_t TProc::Read(TIdb *, TCorPitDb *, std::istream &in)
{
    // Fields up to a line "@ENDPROC" (or the end of the stream); unknown keywords are skipped
    // so that newer blocks stay readable. Every field is one line "keyword value@ENDPROCFIELD".
    constexpr size_t kMaxField = 4096;
    std::vector<std::string> names, books;
    int32_t declared = -1;
    std::string line;
    int32_t fields = 0;
    while (std::getline(in, line)) {
        if (line == "@ENDPROC")
            break;
        if (line.size() > kMaxField) {
            reuse_error("Process field too long", kSource, __LINE__);
            return -1;
        }
        static const std::string kEnd = "@ENDPROCFIELD";
        if (line.size() < kEnd.size() || line.compare(line.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
            reuse_error("Process field without end marker", kSource, __LINE__);
            return -1;
        }
        line.resize(line.size() - kEnd.size());
        const size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        ++fields;
        auto as_int = [&](int32_t *out) {
            char *end = nullptr;
            const long v = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || v < -1000000 || v > 1000000)
                return false;
            *out = int32_t(v);
            return true;
        };
        int32_t i = 0;
        if (key == "name") {
            if (SetName(value.c_str()) != 0)
                return -1;
        } else if (key == "proposed_name")
            SetText(proposed_name_, value.c_str());
        else if (key == "type")
            SetText(type_, value.c_str());
        else if (key == "subtype")
            SetText(subtype_, value.c_str());
        else if (key == "nrinks") {
            if (!as_int(&i) || i < 0 || i > 36) {
                reuse_error("Bad ink count in process block", kSource, __LINE__);
                return -1;
            }
            declared = i;
        } else if (key == "kink") {
            if (!as_int(&i) || i < -1 || i > 35) {
                reuse_error("Bad black index in process block", kSource, __LINE__);
                return -1;
            }
            black_index_ = i;
        } else if (key == "inkn") {
            if (names.size() >= 36)
                return -1;
            names.push_back(value);
        } else if (key == "grpn") {
            if (books.size() >= 36)
                return -1;
            books.push_back(value);
        } else if (key == "illum")
            SetText(illuminant_name_, value.c_str());
        else if (key == "proofer")
            attributes_.texts[TProcAttributes::Proofer] = value;
        else if (key == "inklimit")
            attributes_.texts[TProcAttributes::InkLimit] = value;
        else if (key == "eplname")
            attributes_.texts[TProcAttributes::EplName] = value;
        else if (key == "meascondition")
            attributes_.texts[TProcAttributes::MeasCondition] = value;
        else if (key == "substrate")
            attributes_.texts[TProcAttributes::Substrate] = value;
        else if (key == "screen")
            attributes_.texts[TProcAttributes::Screening] = value;
        else if (key == "date")
            date_ = value;
        else if (key == "inktype")
            attributes_.texts[TProcAttributes::InkType] = value;
        else if (key == "solvaneid")
            attributes_.texts[TProcAttributes::ExtendedGamutId] = value;
        else if (key == "proofpr" && as_int(&i))
            proofpr_ = i;
        else if (key == "edited" && as_int(&i))
            edited_ = i != 0;
        else if (key == "cmsprod")
            product_ = value;
        else if (key == "version" && as_int(&i))
            version_ = i;
    }
    if (fields == 0) {
        reuse_error("Empty process block", kSource, __LINE__);
        return -1;
    }
    if (declared >= 0) {
        if (int32_t(names.size()) != declared || (!books.empty() && books.size() != names.size())) {
            reuse_error("Process block cut short: ink names missing", kSource, __LINE__);
            return -1;
        }
        books.resize(names.size());
        std::vector<const char *> n, b;
        for (size_t k = 0; k < names.size(); ++k)
            n.push_back(names[k].c_str()), b.push_back(books[k].c_str());
        const int32_t black = black_index_;
        if (SetInks(declared, n.data(), b.data()) != 0)
            return -1;
        if (black >= declared) {
            reuse_error("Bad black index in process block", kSource, __LINE__);
            return -1;
        }
        black_index_ = black;
    } else if (black_index_ >= GetNrOfInks()) {
        reuse_error("Bad black index in process block", kSource, __LINE__);
        black_index_ = -1;
        return -1;
    }
    return 0;
}

namespace {
// The data files of a process being replaced, moved aside under temporary names in their own
// folder while the new process is stored: put back when storing fails (and on leaving without
// Drop), deleted once the new one is stored. A file the new process writes in the meantime
// takes the old one's place, and the old one still goes.
class DataFilesAside {
public:
    DataFilesAside() = default;
    DataFilesAside(const DataFilesAside &) = delete;
    DataFilesAside &operator=(const DataFilesAside &) = delete;
    ~DataFilesAside() { Restore(); }

    // Moves a file aside; false when it cannot go (not a plain file, or its folder refuses).
    bool Add(const std::string &path)
    {
        std::error_code ec;
        const auto kind = std::filesystem::symlink_status(path, ec).type();
        if (ec || (kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::symlink))
            return false;
        std::string aside = path + ".old.XXXXXX";
        const int fd = ::mkstemp(aside.data());
        if (fd < 0)
            return false;
        ::close(fd);
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            ::unlink(aside.c_str());
            return false;
        }
        moved_.emplace_back(path, aside);
        return true;
    }
    // Puts every file moved back under its name, the last moved first.
    void Restore()
    {
        for (auto it = moved_.rbegin(); it != moved_.rend(); ++it)
            ::rename(it->second.c_str(), it->first.c_str());
        moved_.clear();
    }
    // The old files go for good.
    void Drop()
    {
        for (const auto &m : moved_)
            ::unlink(m.second.c_str());
        moved_.clear();
    }

private:
    std::vector<std::pair<std::string, std::string>> moved_; // name, temporary name
};
} // namespace

int32_t TProc::SaveAs(const char *name, int32_t overwrite, void *, int32_t (*)(void *, float))
{
    TProcFac *f = library_ ? library_->GetProcFac() : nullptr;
    if (!f || !name || !*name) {
        reuse_error("This process cannot be stored", kSource, __LINE__);
        return -1;
    }
    char folder[2048];
    if (library_->GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr) != 0)
        return -1;
    TProc *existing = f->FindProc(name);
    if (existing == this)
        existing = nullptr;
    if (existing) {
        if (!overwrite || (existing->GetRegistration() && existing->GetRegistration()->IsReadOnly())) {
            reuse_errorf(kSource, __LINE__, "Process %s exists already", name);
            return -1;
        }
        // The old process goes when nobody but the factory holds it.
        if (existing->GetRc() > 0 || f->GetReferenceCount(existing) != 1) {
            reuse_errorf(kSource, __LINE__, "Process %s is in use", name);
            return -1;
        }
    }
    // The writable process list of the tree holds the entry.
    TProcRegAndBuildTCMS wanted(library_, "qxcms_proc.res", folder, 0);
    TProcRegAndBuild *registration = f->FindRegistration(&wanted);
    if (!registration) {
        if (f->RegisterProcList("qxcms_proc.res", folder, 0) != 0)
            return -1;
        registration = f->FindRegistration(&wanted);
    }
    if (!registration)
        return -1;

    // The process replaced stays whole until the new one is stored: its data files in the
    // writable tree are moved aside (all of them or none) and it leaves the factory's list,
    // so that a failure on the way puts both back as they were.
    DataFilesAside old_files;
    std::unique_ptr<TProc> old;
    if (existing) {
        for (const std::string &stored : proc_data_file_names(existing->GetName()))
            for (const char *ext : {"meas", "inkproc", "proc", "mon"}) {
                char path[2048];
                struct stat st;
                if (library_->GetPath(path, sizeof path, "cmn", stored.c_str(), ext, "w", false, nullptr) != 0 ||
                    (::lstat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR)))
                    continue;
                if (!old_files.Add(path)) {
                    reuse_error("Unable to delete file", kSource, __LINE__);
                    return -1; // the files moved so far go back
                }
            }
        old = f->TakeProc(existing);
        if (!old)
            return -1;
    }

    // The process stored: this one, or for a stored process saved under another name a copy.
    TProc *self = this;
    bool copied = false, adopted = false, refused = false;
    const std::string own_name = name_;
    TProcRegAndBuild *const own_registration = registration_;
    const int32_t own_permanent = permanent_, own_was_permanent = was_permanent_, own_changed = changed_;
    auto undo = [&]() {
        if (copied) {
            f->ReleaseProc(self); // the copy goes
        } else if (!refused) {
            if (adopted)
                (void)f->TakeProc(this).release(); // stays the caller's, as before the call
            name_ = own_name;
            registration_ = own_registration;
            permanent_ = own_permanent;
            was_permanent_ = own_was_permanent;
            changed_ = own_changed;
        }
        if (old) {
            TProc *back = old.get();
            if (f->AdoptProc(std::move(old)) == back) {
                // The list on disk may have been written before the failure: it is written
                // again with the old process (a failure of that write leaves the list as is).
                back->SetChanged(1);
                f->SaveProcLists();
            }
        }
        old_files.Restore();
        return -1;
    };
    if (permanent_ && reuse_strcmp_nocase(name, name_.c_str()) != 0) {
        if (f->CopyProc(name_.c_str(), name, 0) != 0)
            return undo();
        self = f->FindProc(name);
        if (!self)
            return undo();
        copied = true;
    } else if (reuse_strcmp_nocase(name, name_.c_str()) != 0 && SetName(name) != 0) {
        return undo();
    }
    // A process made in memory (with new) is handed over to the factory by saving it.
    if (!f->HoldsProc(self)) {
        if (!TProcFac::IsValidProc(self))
            return undo();
        // Refused here, the factory has freed the process: nothing of it is touched again.
        refused = true;
        if (!f->AdoptProc(std::unique_ptr<TProc>(self)))
            return undo();
        refused = false;
        adopted = true;
    }
    self->SetRegistration(registration);
    self->SetPermanent(1);
    self->SetChanged(1);
    // The lists are written to temporaries beside them and renamed over them.
    if (f->SaveProcLists() != 0)
        return undo();
    old_files.Drop();
    return 0;
}

int32_t TProc::Export(const char *path, const void *)
{
    if (!path)
        return -1;
    std::ostringstream text;
    if (WriteFields(text) != 0)
        return -1;
    text << "@ENDPROC\n";
    // Written beside the target and renamed over it: a failed export leaves an earlier file
    // whole.
    const std::string s = text.str();
    if (!qxos::WriteFileAtomically(path, s.data(), s.size())) {
        reuse_errorf(kSource, __LINE__, "cannop open export file %s", path);
        return -1;
    }
    return 0;
}

const uint8_t *TProc::GetProfileData(int32_t *size)
{
    if (size)
        *size = 0;
    return nullptr;
}

int32_t TProc::GetICCHeader(char *, char *, char *, char *, char *, char *, int32_t *) { return -1; }

// ---------------------------------------------------------------- conversions

int32_t TProc::BytesToDev(const uint8_t *planes, int32_t first, int32_t second, double *out) const
{
    if (!planes || !out || first == second)
        return -1;
    for (int32_t i = 0; i < GetNrOfInks(); ++i)
        out[i] = (double(planes[i]) - second) / double(first - second);
    return 0;
}

int32_t TProc::DevToBytes(const double *values, uint8_t *planes, int32_t first, int32_t second) const
{
    if (!values || !planes)
        return -1;
    for (int32_t i = 0; i < GetNrOfInks(); ++i) {
        const double v = std::round(double(first - second) * values[i] + second);
        planes[i] = uint8_t(std::isnan(v) ? 0 : std::clamp(v, 0.0, 255.0));
    }
    return 0;
}

const TIlluminant *TProc::Illuminant(const TIlluminant *given) const
{
    return given ? given : (library_ ? library_->GetIlluminant() : nullptr);
}

const TObserver *TProc::Observer(const TObserver *given) const
{
    return given ? given : (library_ ? library_->GetObserver() : nullptr);
}

int32_t TProc::DevToXYZRaw(const double *, double *, int32_t, const TIlluminant *, const TObserver *, const TMeasGeom *)
{
    return -1;
}

int32_t TProc::DevToXYZ(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry, int32_t)
{
    if (!values || !xyz)
        return -1;
    const int32_t r = DevToXYZRaw(values, xyz, intent, illuminant, observer, geometry);
    if (r == 0)
        ApplyBackgrCorr(values, xyz);
    return r;
}

int32_t TProc::ApplyBackgrCorr(const double *values, double *xyz) const
{
    if (!backgr_corr_)
        return 0;
    double c[3] = {};
    if (backgr_corr_->Evaluate(values, c) != 0)
        return -1;
    for (int32_t k = 0; k < 3; ++k)
        xyz[k] = std::max(0.0, xyz[k] + c[k]);
    return 0;
}

void TProc::SetBackgrCorr(std::unique_ptr<TBackgrCorr> correction) { backgr_corr_ = std::move(correction); }

int32_t TProc::GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz)
{
    if (!xyz)
        return -1;
    const int32_t n = GetNrOfInks();
    if (n <= 0)
        return -1;
    std::vector<double> paper(size_t(n), 1.0);
    return DevToXYZ(paper.data(), xyz, 0, illuminant, observer, nullptr, 0) == 0 ? 0 : -1;
}

int32_t TProc::AbsoluteToRelativeXYZ(const double *absolute, double *relative)
{
    if (!absolute || !relative)
        return -1;
    for (int32_t k = 0; k < 3; ++k)
        relative[k] = absolute[k];
    return 0;
}

int32_t TProc::DevToLab(const double *values, double *lab, int32_t intent, const TIlluminant *illuminant,
                        const TObserver *observer, const TMeasGeom *geometry, void *, int32_t flag)
{
    double white[3], xyz[3];
    if (!values || !lab || GetWhite(illuminant, observer, white) != 0 || white[1] <= 0 ||
        DevToXYZ(values, xyz, intent, illuminant, observer, geometry, flag) != 0) {
        reuse_error("No Lab Space, or bad Lab space", kSource, __LINE__);
        return -1;
    }
    TLabSpace space(white);
    if (space.Status() != 0 || space.XYZToLab(xyz, lab) != 0) {
        reuse_error("No Lab Space, or bad Lab space", kSource, __LINE__);
        return -1;
    }
    return 0;
}

TXYZ2DevMethod *TProc::GetInversion(const TIlluminant *illuminant, const TObserver *observer)
{
    illuminant = Illuminant(illuminant);
    if (inversion_ && inversion_illuminant_ == illuminant)
        return inversion_.get();
    inversion_.reset();
    const int32_t n = GetNrOfInks();
    if (n <= 0)
        return nullptr;
    const char *ill = GetIlluminantName() ? GetIlluminantName() : "D50";
    std::vector<int32_t> channels(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        channels[size_t(i)] = i;
    TLibraryRef library = library_ ? library_->GetSharedPtr() : nullptr;
    if (n == 4 && black_index_ >= 0)
        inversion_ = std::make_unique<TXYZ2Dev4Chan>(library, this, ill, Observer(observer), nullptr, 5, n,
                                                     black_index_, 0, -1, process_dev_to_xyz, channels);
    else
        inversion_ = std::make_unique<TXYZ2DevS2SMethod>(library, this, ill, Observer(observer), nullptr, 5, n,
                                                         black_index_, 0, -1, process_dev_to_xyz, channels);
    if (inversion_->Status() != 0) {
        inversion_.reset();
        return nullptr;
    }
    inversion_illuminant_ = illuminant;
    return inversion_.get();
}

int32_t TProc::XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *, TMap *map,
                        const double *xyz, double *values, double *gamut, int32_t, int32_t, int32_t *, int32_t, int32_t,
                        const char *, double)
{
    if (!xyz || !values)
        return -1;
    TXYZ2DevMethod *method = GetInversion(illuminant, observer);
    if (!method) {
        reuse_error("No inversion for this process", kSource, __LINE__);
        return -1;
    }
    std::unique_ptr<TMap> own;
    if (!map) {
        // Without a record the colour is relative to the process white.
        own.reset(MakeInversionParams(4, 0, nullptr));
        if (own)
            own->SetIntent(3);
        map = own.get();
    }
    if (!map)
        return -1;
    // The inversion inverts the forward conversion relative to the media white; a colour of
    // the absolute conversion (intent 5) is made relative first by the process: an ICC process,
    // a part of one or an N-and-K process over one undoes its media-white scaling, the others
    // have no separate media white (their absolute and relative colours agree).
    double colour[3] = {xyz[0], xyz[1], xyz[2]};
    if (map->GetIntent() == 5 && AbsoluteToRelativeXYZ(xyz, colour) != 0)
        return -1;
    double quality = 0;
    const int32_t r = method->XYZToDevice(*map, colour, values, &quality);
    if (gamut)
        *gamut = quality;
    return r == 0 ? 0 : -1;
}

int32_t TProc::LabToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry, TMap *map,
                        const double *lab, double *values, double *error, int32_t flags, int32_t link_mode, int32_t b2a,
                        const char *channels, double max_coverage)
{
    double white[3], xyz[3];
    if (!lab || !values || GetWhite(illuminant, observer, white) != 0) {
        reuse_error("No Lab Space, or bad Lab space", kSource, __LINE__);
        return -1;
    }
    TLabSpace space(white);
    if (space.Status() != 0 || space.LabToXYZ(lab, xyz) != 0) {
        reuse_error("No Lab Space, or bad Lab space", kSource, __LINE__);
        return -1;
    }
    return XYZToDev(illuminant, observer, geometry, map, xyz, values, error, flags, link_mode, nullptr, b2a, 0,
                    channels, max_coverage);
}

int32_t TProc::IsXYZInGamut(const TIlluminant *illuminant, const TObserver *observer, const double *xyz, int32_t intent)
{
    const int32_t n = GetNrOfInks();
    if (!xyz || n <= 0)
        return 0;
    std::vector<double> values(static_cast<size_t>(n));
    double gamut = 0;
    std::unique_ptr<TMap> map(MakeInversionParams(4, 0, nullptr));
    if (!map)
        return 0;
    map->SetIntent(intent);
    if (XYZToDev(illuminant, observer, nullptr, map.get(), xyz, values.data(), &gamut, 0, 4, nullptr, 0, 0, nullptr,
                 0) != 0)
        return 0;
    return gamut >= 0 ? 1 : 0;
}

int32_t TProc::MakeBlackMap(TMap *map, int32_t intent, int32_t gamut, const char *channels)
{
    if (!map)
        return -1;
    TMap fresh(black_index_, 0, 4, GetNrOfInks() > 3 && black_index_ >= 0 ? 1 : 0, 1.0, GetNrOfInks(),
               IsICCDevice() ? intent : 5, gamut < 0 ? 0 : gamut);
    if (SelectsCMYOnly(channels))
        fresh.SetBlack(1.0);
    *map = fresh;
    return 0;
}

TMap *TProc::MakeInversionParams(int32_t mode, int32_t gamut, const char *pattern)
{
    TMap *map = t_map_new(black_index_, 0, mode, GetNrOfInks() > 3 && black_index_ >= 0 ? 1 : 0, 1.0, GetNrOfInks(), 5,
                          gamut < 0 ? 0 : gamut);
    // A three-ink pattern keeps the black channel at no ink.
    if (map && SelectsCMYOnly(pattern))
        map->SetBlack(1.0);
    return map;
}

int32_t TProc::GetBlackForLightness(double lightness, double *black)
{
    if (!black || black_index_ < 0 || GetNrOfInks() <= 0)
        return -1;
    // The black curve: black alone from no ink to full; the darkest black whose lightness is
    // not below the requested one, by bisection (lightness falls with more black).
    std::vector<double> values(size_t(GetNrOfInks()), 1.0);
    auto L = [&](double k, double *out) {
        values[size_t(black_index_)] = k;
        double lab[3];
        if (DevToLab(values.data(), lab, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0)
            return false;
        *out = lab[0];
        return true;
    };
    double lo = 0, hi = 1, l = 0;
    if (!L(0, &l))
        return -1;
    if (lightness <= l) {
        *black = 0;
        return 0;
    }
    for (int32_t i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (!L(mid, &l))
            return -1;
        (l < lightness ? lo : hi) = mid;
    }
    *black = std::clamp(hi, 0.0, 1.0);
    return 0;
}

// ---------------------------------------------------------------- ink combinations

int32_t TProc::GetInkOrder(std::vector<std::vector<int32_t>> &orders)
{
    orders.clear();
    const int32_t n = GetNrOfInks();
    if (n <= 0)
        return -1;
    // One list with every ink used: 1, 2, ..., n - 1, 0.
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        order[size_t(i)] = (i + 1) % n;
    orders.push_back(std::move(order));
    return 1;
}

TFNgb *TProc::MakeCoverageTable(int32_t in_one, int32_t in_zero, int32_t out_one, int32_t out_zero)
{
    const int32_t n = GetNrOfInks();
    if (n <= 0 || n > 16)
        return nullptr;
    TIdb *idb = library_ ? static_cast<TIdb *>(library_->GetIdb()) : nullptr;
    const size_t size = size_t(1) << n;
    // Per corner the product of the transmissions (1 - opacity) of the inks present, turned
    // into a coverage once: 255 (1 - product).
    std::vector<double> table(size, 1.0);
    bool any = false;
    for (int32_t i = 0; idb && i < n; ++i) {
        std::unique_ptr<TInk> ink(idb->GetInk(GetInkBook(i), GetInkName(i)));
        if (!ink)
            continue;
        const double o = ink->GetOpacity();
        if (o > 0.02)
            any = true;
        for (size_t c = 0; c < size; ++c)
            if (c & (size_t(1) << i))
                table[c] *= 1.0 - o;
    }
    if (!any)
        return nullptr;
    for (double &v : table)
        v = 255.0 * (1.0 - v);
    std::unique_ptr<TFNgb> f(new (std::nothrow) TFNgb(n, 1, in_one, in_zero, out_one, out_zero, table.data(), 1));
    if (f && f->Failed())
        return nullptr;
    return f.release(); // the caller's
}

double TProc::FindSmallestDeltaE(const double *lab, int32_t, int32_t, double *percent, const double *start)
{
    const int32_t n = GetNrOfInks();
    if (!lab || !percent || n <= 0)
        return 1000000;
    std::vector<double> values(size_t(n), 1.0);
    if (start)
        for (int32_t i = 0; i < n; ++i)
            values[size_t(i)] = 1.0 - std::clamp(start[i], 0.0, 100.0) / 100.0;
    double error = 0;
    if (LabToDev(nullptr, nullptr, nullptr, nullptr, lab, values.data(), &error, 0, 4, 0, nullptr, 0) != 0)
        return 1000000;
    double got[3];
    if (DevToLab(values.data(), got, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0)
        return 1000000;
    for (int32_t i = 0; i < n; ++i)
        percent[i] = (1.0 - values[size_t(i)]) * 100.0;
    return std::sqrt((got[0] - lab[0]) * (got[0] - lab[0]) + (got[1] - lab[1]) * (got[1] - lab[1]) +
                     (got[2] - lab[2]) * (got[2] - lab[2]));
}

double TProc::BestInkOrder(const double *lab, int32_t, const char *, double *values, const double *reference)
{
    std::vector<std::vector<int32_t>> orders;
    const int32_t n = GetNrOfInks();
    if (!lab || !values || GetInkOrder(orders) <= 0)
        return 1000000;
    double best = 1000000;
    std::vector<double> percent(static_cast<size_t>(n));
    for (const std::vector<int32_t> &order : orders) {
        const double d = FindSmallestDeltaE(lab, 0, 0, percent.data(), reference);
        if (d < best) {
            best = d;
            for (int32_t i = 0; i < n; ++i)
                values[i] =
                    order[size_t(i)] == -1 ? 1.0 : (order[size_t(i)] == -2 ? 0.0 : 1.0 - percent[size_t(i)] / 100);
        }
    }
    return best;
}

void TProc::DropStabilizer() { stabilizer_.reset(); }

TStabilizer *TProc::GetStabilizer()
{
    if (!stabilizer_)
        stabilizer_.reset(new (std::nothrow) TStabilizer(this));
    return stabilizer_.get();
}

int32_t TProc::BestMatchInks(const void *settings, const double *lab, double *values, const char *mask, int32_t *policy,
                             double *tolerance, int32_t special_black)
{
    TStabilizer *s = GetStabilizer();
    if (!s)
        return -1;
    const auto *par = static_cast<const TStabilizePar *>(settings);
    return s->BestMatch(par ? par->differenceFunction : 0, lab, values, mask, policy ? *policy : 0,
                        tolerance ? *tolerance : 0.0, special_black);
}

int32_t TProc::StabilizedBestMatchInks(const void *settings, const double *lab, double *values, int32_t *stabilised,
                                       const char *mask, int32_t *policy, double *tolerance, int32_t special_black)
{
    if (stabilised)
        *stabilised = 0;
    TStabilizer *s = GetStabilizer();
    if (!s)
        return -1;
    const TStabilizePar defaults(2);
    const auto *par = settings ? static_cast<const TStabilizePar *>(settings) : &defaults;
    return s->StabilizedBestMatch(*par, lab, values, stabilised, mask, policy ? *policy : 0,
                                  tolerance ? *tolerance : 0.0, special_black);
}
