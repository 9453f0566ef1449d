// Database groups: object and abbreviation tables, lock file, write protection, the merge that
// reloads a group for editing and the copy of a whole group.
#include "db_group.h"

#include "db.h"

#include "tcachefile.h"
#include "tlibrary.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSource[] = "QXCMS/CMS/Private/Source/db_group";

int name_order(const void *a, const void *b)
{
    return reuse_strcmp_nocase(static_cast<const char *>(a), static_cast<const char *>(b));
}

// A 256-byte key of a name; false when the name does not fit.
bool make_key(const char *name, char (&key)[kDbNameMax + 1])
{
    std::memset(key, 0, sizeof key);
    if (!name || std::strlen(name) > size_t(kDbNameMax))
        return false;
    std::memcpy(key, name, std::strlen(name));
    return true;
}

inline unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

} // namespace

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Eight bytes with the ASCII lower-case letters turned upper case (other bytes unchanged).
inline uint64_t fold8(uint64_t x)
{
    const uint64_t low7 = x & (0x7f * kOnes);
    const uint64_t ge_a = low7 + (0x80 - 'a') * kOnes;     // bit 7 set where the byte >= 'a'
    const uint64_t gt_z = low7 + (0x80 - 'z' - 1) * kOnes; // bit 7 set where the byte > 'z'
    const uint64_t lower = ge_a & ~gt_z & ~x & (0x80 * kOnes);
    return x ^ (lower >> 2);
}

// The bytes of the name from at (up to eight, zero-padded).
inline uint64_t load8(std::string_view s, size_t at)
{
    uint64_t w = 0;
    const size_t left = s.size() - at;
    if (left >= 8) {
        std::memcpy(&w, s.data() + at, 8);
        return w;
    }
    if (s.size() >= 8) {
        // The name's last eight bytes, shifted so that those before `at` fall out (the words
        // are read in the machine's little-endian order, as the byte loop below builds them).
        std::memcpy(&w, s.data() + s.size() - 8, 8);
        return w >> (8 * (8 - left));
    }
    for (size_t i = at; i < s.size(); ++i)
        w |= uint64_t(static_cast<unsigned char>(s[i])) << (8 * (i - at));
    return w;
}

// Names equal but for ASCII letter case. Names are mostly looked up as they are spelt, so
// the bytes are compared as they are first.
inline bool equal_folded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    if (std::memcmp(a.data(), b.data(), a.size()) == 0)
        return true;
    for (size_t i = 0; i < a.size(); i += 8)
        if (fold8(load8(a, i)) != fold8(load8(b, i)))
            return false;
    return true;
}

} // namespace

int db_name_order(std::string_view a, std::string_view b)
{
    // Eight bytes at a time while both names have them: words equal as they are need no
    // folding, and the first folded words that differ are ordered by their bytes from the
    // first (the words read big-endian). The last bytes of the shorter name go one by one,
    // and a name that is the beginning of the other comes first, as its terminator does.
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x == y)
            continue;
        x = fold8(x);
        y = fold8(y);
        if (x != y)
            return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    for (; i < n; ++i) {
        const unsigned char x = fold(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

uint64_t TDbNameIndex::Hash(std::string_view name)
{
    uint64_t h = 0x9e3779b97f4a7c15ull ^ name.size();
    for (size_t i = 0; i < name.size(); i += 8) {
        h ^= fold8(load8(name, i));
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    return h ^ (h >> 29);
}

bool TDbNameIndex::Equal(std::string_view a, std::string_view b) { return equal_folded(a, b); }

void TDbNameIndex::Grow()
{
    std::vector<Slot> old;
    old.swap(slots_);
    std::string old_names;
    old_names.swap(names_);
    size_t live = 0, live_bytes = 0;
    for (const Slot &s : old)
        if (s.object) {
            ++live;
            live_bytes += s.length;
        }
    size_t n = 16;
    while (n < live * 2 + 16)
        n *= 2;
    slots_.resize(n);
    names_.reserve(live_bytes);
    used_ = 0;
    dead_name_bytes_ = 0;
    for (const Slot &s : old)
        if (s.object) {
            size_t i = s.hash & (n - 1);
            while (slots_[i].object)
                i = (i + 1) & (n - 1);
            Slot &t = slots_[i];
            t = s;
            t.name_at = names_.size();
            names_.append(old_names, s.name_at, s.length);
            ++used_;
        }
}

void TDbNameIndex::Insert(std::string_view name, void *object)
{
    if (object && !Find(name))
        InsertAbsent(name, object);
}

void TDbNameIndex::InsertAbsent(std::string_view name, void *object)
{
    if (!object || name.size() > UINT32_MAX)
        return;
    // The names of removed entries are let go with a rebuild once they are the larger part.
    if ((used_ + 1) * 4 > slots_.size() * 3 || (dead_name_bytes_ > 4096 && dead_name_bytes_ * 2 > names_.size()))
        Grow();
    const uint64_t h = Hash(name);
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i].object)
        i = (i + 1) & mask;
    if (!slots_[i].removed)
        ++used_;
    Slot &s = slots_[i];
    s.hash = h;
    s.name_at = names_.size();
    s.length = uint32_t(name.size());
    names_.append(name.data(), name.size());
    s.object = object;
    s.removed = false;
}

void *TDbNameIndex::Find(std::string_view name, std::string_view *stored) const
{
    if (slots_.empty())
        return nullptr;
    const uint64_t h = Hash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot &s = slots_[i];
        if (!s.object && !s.removed)
            return nullptr;
        if (s.hash == h && s.object && equal_folded(NameOf(s), name)) {
            if (stored)
                *stored = NameOf(s);
            return s.object;
        }
    }
}

void TDbNameIndex::Remove(std::string_view name, void *object)
{
    if (slots_.empty())
        return;
    const uint64_t h = Hash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        Slot &s = slots_[i];
        if (!s.object && !s.removed)
            return;
        if (s.object == object && s.hash == h && Equal(NameOf(s), name)) {
            s.object = nullptr;
            s.removed = true;
            dead_name_bytes_ += s.length;
            return;
        }
    }
}

void TDbNameIndex::Clear()
{
    slots_.clear();
    used_ = 0;
    names_.clear();
    dead_name_bytes_ = 0;
}

bool db_name_is_valid(const char *name)
{
    if (!name || !*name)
        return false;
    const size_t n = strnlen(name, size_t(kDbNameMax) + 1);
    if (n > size_t(kDbNameMax))
        return false;
    // Eight bytes at a time: a byte below 0x20 or 0x7f sets bit 7 of its place in bad (the
    // bytes over 127 excepted); the last bytes go one by one.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, name + i, 8);
        const uint64_t low7 = w & (0x7f * kOnes);
        const uint64_t below_blank = ~(low7 + (0x80 - 0x20) * kOnes);
        const uint64_t del = ~((low7 ^ (0x7f * kOnes)) + 0x7f * kOnes);
        if ((below_blank | del) & ~w & (0x80 * kOnes))
            return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(name[i]) < 0x20 || name[i] == 0x7f)
            return false;
    return true;
}

bool db_name_is_plain(const char *name)
{
    return db_name_is_valid(name) && !std::strpbrk(name, "/\\:") && std::strcmp(name, ".") != 0 &&
           std::strstr(name, "..") == nullptr;
}

// ---------------------------------------------------------------- construction

void TDbGroup::MapFree::operator()(FUNC *map) const { func_free(map); }

void TDbGroup::CreateTables()
{
    abbreviations_.reset(func_new(5, kDbNameMax + 1, kDbNameMax + 1, name_order));
    if (!abbreviations_)
        reuse_error("func_new : unable to create new instance of func", kSource, __LINE__);
}

TDbGroup::TDbGroup(TLibrary *library) : TCMSObj(library), modified_(1) { CreateTables(); }

TDbGroup::TDbGroup(TDb *database) : TCMSObj(database ? database->GetOwner() : nullptr), db_(database), modified_(1)
{
    CreateTables();
}

TDbGroup::TDbGroup(const char *name, TDb *database) : TCMSObj(database ? database->GetOwner() : nullptr), db_(database)
{
    CreateTables();
    SetName(name);
}

TDbGroup::TDbGroup(const TDbGroup &other) : TCMSObj(other), db_(other.db_), modified_(1)
{
    CreateTables();
    std::memcpy(name_, other.name_, sizeof name_);
    // Every step goes through the source's own operations: the source knows its objects.
    TDbGroup &src = const_cast<TDbGroup &>(other);
    for (int32_t i = 0; i < src.count_; ++i) {
        TObj *object = src.ObjectAt(i);
        if (!object)
            continue;
        src.AttachObject(object);
        TObj *ref = src.NewReference(object);
        if (!ref)
            continue;
        const char *name = src.GetObjectName(ref);
        TObj *copy = src.CopyObject(ref);
        if (copy && Insert(name ? name : "", copy) < 0) {
            reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", "TDbGroup::TDbGroup", name ? name : "");
            src.DeleteObject(copy);
            load_failed_ = 1;
        } else if (!copy) {
            load_failed_ = 1;
        }
        src.DeleteObject(ref);
    }
    const int32_t n = other.abbreviations_ ? func_count(other.abbreviations_.get()) : 0;
    for (int32_t i = 0; i < n; ++i) {
        void *k = nullptr, *v = nullptr;
        if (func_get_point(other.abbreviations_.get(), i, &k, &v) != 0) {
            reuse_errorf(kSource, __LINE__, "func_get_point: Can't get pint %d of func iAbbreviations", i);
            continue;
        }
        if (!abbreviations_ || func_insert(abbreviations_.get(), k, v) < 0)
            reuse_errorf(kSource, __LINE__, "func_insert : Can't insert shortName %s in func iAbbreviations",
                         static_cast<const char *>(k));
    }
}

TDbGroup::~TDbGroup()
{
    // The concrete kinds delete their objects in their own destructors.
    abbreviations_.reset();
    ReleaseLock();
}

void TDbGroup::FreeContents()
{
    for (int32_t i = count_ - 1; i >= 0; --i)
        if (TObj *o = ObjectAt(i))
            DeleteObject(o);
    rows_.clear();
    sorted_ = 0;
    names_.clear();
    dead_name_bytes_ = 0;
    has_table_ = false;
    abbreviations_.reset();
    by_name_.Clear();
    cursor_object_ = nullptr;
    count_ = 0;
    ReleaseLock();
}

// ---------------------------------------------------------------- base behaviour of the kinds

int32_t TDbGroup::FlushAs(const char *, TProgress *) { return 0; }

int32_t TDbGroup::Export(const char *, void *, void *, char *message)
{
    if (message)
        std::strcpy(message, "Export not implemented yet");
    return 1;
}

int32_t TDbGroup::GetPath(char *out, int32_t size, const char *, const char *, const char *)
{
    if (out && size > 0)
        out[0] = 0;
    return 0;
}

int32_t TDbGroup::SearchFile(char *out, int32_t size, const char *, const char *)
{
    if (out && size > 0)
        out[0] = 0;
    return 0;
}

void TDbGroup::AttachObject(TObj *) {}

// ---------------------------------------------------------------- tables

void TDbGroup::SortRows() const
{
    if (sorted_ == rows_.size())
        return;
    // Both steps are stable: names equal without letter case stay in the order they came,
    // as an insertion after the equal names already there would have put them.
    const auto before = [this](const Row &a, const Row &b) { return db_name_order(RowKey(a), RowKey(b)) < 0; };
    const auto middle = rows_.begin() + std::ptrdiff_t(sorted_);
    std::stable_sort(middle, rows_.end(), before);
    std::inplace_merge(rows_.begin(), middle, rows_.end(), before);
    sorted_ = rows_.size();
}

std::vector<TObj *> TDbGroup::ObjectsAsAdded() const
{
    // Names are appended as rows are added, and packing keeps their order.
    std::vector<const Row *> by_arrival(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        by_arrival[i] = &rows_[i];
    std::sort(by_arrival.begin(), by_arrival.end(), [](const Row *a, const Row *b) { return a->name_at < b->name_at; });
    std::vector<TObj *> out(by_arrival.size());
    for (size_t i = 0; i < by_arrival.size(); ++i)
        out[i] = by_arrival[i]->object;
    return out;
}

TObj *TDbGroup::ObjectAt(int32_t index, const char **out_name) const
{
    if (out_name)
        *out_name = nullptr;
    if (index < 0 || size_t(index) >= rows_.size())
        return nullptr;
    SortRows();
    const Row &row = rows_[size_t(index)];
    if (out_name)
        *out_name = RowName(row);
    return row.object;
}

int32_t TDbGroup::Find(const char *name) const
{
    if (!has_table_ || !name || std::strlen(name) > size_t(kDbNameMax))
        return -1;
    SortRows();
    const std::string_view key = name;
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), key, [this](const Row &row, std::string_view k) {
        return db_name_order(RowKey(row), k) < 0;
    });
    return at != rows_.end() && db_name_order(RowKey(*at), key) == 0 ? int32_t(at - rows_.begin()) : -1;
}

int32_t TDbGroup::Insert(const char *name, TObj *object, bool absent)
{
    if (!has_table_ || !db_name_is_valid(name))
        return -1;
    const size_t length = std::strlen(name);
    if (length > size_t(kDbNameMax) || rows_.size() >= size_t(INT32_MAX))
        return -1;
    try {
        // The names of removed rows are let go once they are the larger part (not while the
        // name given is one of them: it would go with them).
        const bool own = name >= names_.data() && name < names_.data() + names_.size();
        if (!own && dead_name_bytes_ > 4096 && dead_name_bytes_ * 2 > names_.size()) {
            std::string packed;
            packed.reserve(names_.size() - dead_name_bytes_ + length + 1);
            for (Row &row : rows_) {
                const size_t at = packed.size();
                packed.append(RowName(row), size_t(row.length) + 1);
                row.name_at = at;
            }
            names_.swap(packed);
            dead_name_bytes_ = 0;
        }
        const size_t at = names_.size();
        names_.append(name, length + 1);
        // A name at or after the last one (names added in order) keeps the table sorted.
        const bool in_order = sorted_ == rows_.size() &&
                              (rows_.empty() || db_name_order(RowKey(rows_.back()), {names_.data() + at, length}) <= 0);
        try {
            rows_.push_back(Row{object, at, length});
        } catch (const std::bad_alloc &) {
            names_.resize(at);
            throw;
        }
        if (in_order)
            sorted_ = rows_.size();
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (absent)
        by_name_.InsertAbsent(name, object);
    else
        by_name_.Insert(name, object);
    ++count_;
    return 0;
}

void TDbGroup::RemoveAt(int32_t index)
{
    if (index >= 0 && size_t(index) < rows_.size()) {
        const char *name = nullptr;
        TObj *object = ObjectAt(index, &name);
        if (cursor_object_ == object)
            cursor_object_ = nullptr;
        if (name && by_name_.Find(name) == object) {
            by_name_.Remove(name, object);
            // Another entry of the same name (only from a hand-made file) takes its place.
            for (int32_t i = 0; i < int32_t(rows_.size()); ++i) {
                const char *other = nullptr;
                TObj *o = i == index ? nullptr : ObjectAt(i, &other);
                if (o && TDbNameIndex::Equal(other, name)) {
                    by_name_.Insert(other, o);
                    break;
                }
            }
        }
        dead_name_bytes_ += size_t(rows_[size_t(index)].length) + 1;
        rows_.erase(rows_.begin() + index);
        sorted_ = rows_.size();
        --count_;
    }
}

int32_t TDbGroup::AddAbbreviation(const char *short_name, const char *full_name)
{
    char key[kDbNameMax + 1], value[kDbNameMax + 1];
    if (!abbreviations_ || !make_key(short_name, key) || !make_key(full_name, value) || !*short_name)
        return -1;
    void *old = nullptr;
    const int32_t at = func_search(abbreviations_.get(), key, &old, name_order);
    if (at >= 0)
        func_remove(abbreviations_.get(), at);
    return func_insert(abbreviations_.get(), key, value) < 0 ? -1 : 0;
}

const char *TDbGroup::ResolveAbbreviation(const char *short_name) const
{
    char key[kDbNameMax + 1];
    // Most groups have no abbreviations: a name not found costs no key then.
    if (!abbreviations_ || func_count(abbreviations_.get()) == 0 || !make_key(short_name, key))
        return nullptr;
    void *v = nullptr;
    return func_search(abbreviations_.get(), key, &v, name_order) >= 0 ? static_cast<const char *>(v) : nullptr;
}

// ---------------------------------------------------------------- objects

int32_t TDbGroup::AddObject(const char *name, TObj *object, bool replace)
{
    return AddOrAdopt(name, object, nullptr, replace);
}

int32_t TDbGroup::AdoptObject(const char *name, std::unique_ptr<TObj> object, bool replace)
{
    TObj *o = object.get();
    return AddOrAdopt(name, o, std::move(object), replace);
}

int32_t TDbGroup::AddOrAdopt(const char *name, TObj *object, std::unique_ptr<TObj> owned, bool replace)
{
    const char *op = "AddObject";
    // An adopted object the group does not keep is deleted the group's way on every path.
    struct Refused {
        TDbGroup *group;
        TObj *object;
        ~Refused()
        {
            if (object)
                group->DeleteObject(object);
        }
    } refused{this, owned.release()};
    if (!IsLockedOrNonsaveable() && ReloadForEdit() != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not reload group %s", op, name_);
        return -1;
    }
    if (IsWriteProtected() || IsQXWriteProtected()) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object to group %s  that is write protected", op, name_);
        return -1;
    }
    if (!object)
        return -1;
    const bool given = name && *name;
    const char *asked = given ? name : (GetObjectName(object) ? GetObjectName(object) : "");
    // A name that cannot be stored (empty, too long, holding a line break) is refused before
    // anything changes: it would not survive the group's file.
    if (!db_name_is_valid(asked)) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", op, asked);
        return -1;
    }
    // A valid name has at most kDbNameMax characters: its copy (the object named may go in a
    // replacement) needs no heap.
    char key_text[kDbNameMax + 1];
    std::strcpy(key_text, asked);
    const char *key = key_text;
    // The name index holds every name of the table, compared without letter case as the
    // table compares them: no search of the sorted table.
    const bool known = by_name_.Find(key) != nullptr;
    if (known) {
        if (!replace) {
            reuse_errorf(kSource, __LINE__, "Error in %s : object %s is already a member of group %s ", op, key, name_);
            return -1;
        }
        if (RemoveObject(key) != 0)
            return -1;
    }
    TObj *copy = refused.object ? refused.object : CopyObject(object);
    refused.object = nullptr;
    if (!copy) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to take copy of %s ", op, key);
        return -1;
    }
    // The index did not hold the name looked up above (a name removed for its replacement
    // may still be held by a duplicate from a hand-made file).
    bool absent = !known;
    if (given) {
        SetObjectName(copy, name);
        // The copy's own name (kept while it lives) when it differs from the one asked.
        const char *n = GetObjectName(copy);
        if (n && std::strcmp(key, n) != 0) {
            key = n;
            absent = false;
        }
    }
    SetObjectGroupName(copy, name_);
    AttachObject(copy);
    if (Insert(key, copy, absent) != 0) {
        reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", op, key);
        DeleteObject(copy);
        return -1;
    }
    modified_ = 1;
    return 0;
}

int32_t TDbGroup::ReplaceObject(const char *name, TObj *object, const char *new_name)
{
    const char *op = "ReplaceObject";
    if (!db_name_is_valid(new_name)) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", op, new_name ? new_name : "", name_);
        return -1;
    }
    if (RemoveObject(name) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not remove object %s from group %s ", op, name ? name : "", name_);
        return -1;
    }
    if (AddObject(new_name, object, true) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", op, new_name, name_);
        return -1;
    }
    return 0;
}

int32_t TDbGroup::ChangeObjectName(const char *old_name, const char *new_name)
{
    const char *op = "ChangeObjectName";
    TObj *existing = nullptr;
    if (new_name && GetObject(new_name, &existing) == 0 && existing) {
        reuse_errorf(kSource, __LINE__, "%s : An object with the name %s exists already", op, new_name);
        return -1;
    }
    // Checked before the old entry goes, so a refused name loses nothing.
    if (!db_name_is_valid(new_name)) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", op, new_name ? new_name : "", name_);
        return -1;
    }
    const int32_t at = Find(old_name);
    TObj *object = at >= 0 ? ObjectAt(at) : nullptr;
    TObj *copy = object ? CopyObject(object) : nullptr;
    if (!copy || RemoveObject(old_name) != 0) {
        if (copy)
            DeleteObject(copy);
        reuse_errorf(kSource, __LINE__, "%s : Can not remove object %s from group %s ", op, old_name ? old_name : "",
                     name_);
        return -1;
    }
    SetObjectName(copy, new_name);
    const int32_t r = AddObject(new_name, copy, true);
    DeleteObject(copy);
    if (r != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not add object %s to group %s", op, new_name, name_);
        return -1;
    }
    return 0;
}

int32_t TDbGroup::RemoveObject(const char *name)
{
    const char *op = "TDbGroup::RemoveObject";
    if (!IsLockedOrNonsaveable() && ReloadForEdit() != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not reload group %s", op, name_);
        return -1;
    }
    if (IsWriteProtected() || IsQXWriteProtected()) {
        reuse_errorf(kSource, __LINE__, "%s : Can not remove object from group %s  that is write protected", op, name_);
        return -1;
    }
    const int32_t at = Find(name);
    if (at < 0) {
        reuse_errorf(kSource, __LINE__, "Error in %s : Object is not member of group %s ", op, name_);
        return -1;
    }
    TObj *object = ObjectAt(at);
    RemoveAt(at);
    if (object) {
        EraseObjectData(object);
        DeleteObject(object);
    }
    modified_ = 1;
    return 0;
}

int32_t TDbGroup::GetObject(const char *name, TObj **out)
{
    if (out)
        *out = nullptr;
    if (!name)
        return -1;
    std::string_view stored;
    TObj *found = static_cast<TObj *>(by_name_.Find(name, &stored));
    if (!found)
        if (const char *full = ResolveAbbreviation(name))
            found = static_cast<TObj *>(by_name_.Find(full, &stored));
    if (!found)
        return -1;
    // The cursor moves to the entry found; its table position is looked up when a walk
    // continues from it.
    (void)stored;
    cursor_object_ = found;
    if (out)
        *out = found;
    return 0;
}

TObj *TDbGroup::NextObject(int32_t *mode)
{
    if (!mode)
        return nullptr;
    if (cursor_object_) {
        const char *n = GetObjectName(cursor_object_);
        const int32_t at = n ? Find(n) : -1;
        cursor_ = at >= 0 ? at : cursor_;
        cursor_object_ = nullptr;
    }
    switch (*mode) {
    case kDbIterFirst:
        cursor_ = 0;
        break;
    case kDbIterNext:
        ++cursor_;
        break;
    case kDbIterCurrent:
        break;
    default:
        return nullptr;
    }
    *mode = kDbIterNext;
    TObj *o = cursor_ >= 0 && cursor_ < count_ ? ObjectAt(cursor_) : nullptr;
    if (o)
        AttachObject(o);
    return o;
}

TObj *TDbGroup::ListObject(int32_t *mode)
{
    if (!mode)
        return nullptr;
    if (cursor_object_) {
        const char *n = GetObjectName(cursor_object_);
        const int32_t at = n ? Find(n) : -1;
        cursor_ = at >= 0 ? at : cursor_;
        cursor_object_ = nullptr;
    }
    switch (*mode) {
    case kDbIterFirst:
        cursor_ = 0;
        break;
    case kDbIterNext:
        ++cursor_;
        break;
    case kDbIterCurrent:
        break;
    default:
        return nullptr;
    }
    *mode = kDbIterNext;
    TObj *o = cursor_ >= 0 && cursor_ < count_ ? ObjectAt(cursor_) : nullptr;
    return o ? NewReference(o) : nullptr;
}

int32_t TDbGroup::GetObjectFromDb(const char *group, const char *name, TObj **out)
{
    if (out)
        *out = nullptr;
    return db_ ? db_->db_get_objectje(group, name, out) : -1;
}

// ---------------------------------------------------------------- locking and protection

int32_t TDbGroup::LockFileBase(char *out, int32_t size)
{
    char folder[256] = {};
    GetFolder(folder);
    const std::string base = std::string(folder) + "_" + percent_escape(name_, kEscapeStandard);
    if (base.size() + 1 > size_t(size))
        return -1;
    std::memcpy(out, base.c_str(), base.size() + 1);
    return 0;
}

namespace {

// A lock file whose holder ended without removing it (a crash): nobody holds its file lock.
// Such a file is removed so that the group can be edited again.
bool remove_if_stale(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A file made in the last seconds may belong to an editor that has not locked it yet.
    struct stat st {};
    const bool old = ::fstat(fd, &st) == 0 && st.st_mtime + 5 < std::time(nullptr);
    const bool stale = old && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (stale)
        ::unlink(path);
    ::close(fd);
    return stale;
}

} // namespace

int32_t TDbGroup::SetLock()
{
    const char *op = "SetLock";
    if (reuse_strcmp_nocase(name_, kNonsaveable) == 0)
        return 0;
    if (HoldsLock())
        return 0;
    char base[1024], path[1024];
    if (LockFileBase(base, sizeof base) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : can't get path for lock %s \n", op, name_);
        return -1;
    }
    if (SearchFile(path, sizeof path, base, "lock") == 0 && path[0] && !remove_if_stale(path)) {
        reuse_errorf(kSource, __LINE__, "%s : a lock with the name %s exists already\n", op, name_);
        return -1;
    }
    const std::string file = std::string(base) + ".lock";
    char folder[256] = {};
    GetFolder(folder);
    if (library_ && folder[0])
        library_->EnsureFolder(folder); // a fresh writable tree may not have the folder yet
    if (GetPath(path, sizeof path, file.c_str(), "lock", "w") != 0 || !path[0]) {
        reuse_errorf(kSource, __LINE__, "%s : can't get path for lock %s \n", op, name_);
        return -1;
    }
    // Created exclusively: two editors can never both hold it.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    // The file lock lives as long as this process holds the file: it tells a live holder from
    // a crashed one.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ::unlink(path);
        reuse_errorf(kSource, __LINE__, "%s : can't get lock %s \n", op, path);
        return -1;
    }
    if (fd < 0) {
        reuse_errorf(kSource, __LINE__, "%s : can't get lock %s \n", op, path);
        return -1;
    }
    lock_fd_ = fd;
    reuse_strncpy0(lock_path_, path, sizeof lock_path_ - 1);
    return 0;
}

void TDbGroup::ReleaseLock()
{
    if (lock_fd_ < 0)
        return;
    ::close(lock_fd_);
    ::unlink(lock_path_);
    lock_fd_ = -1;
    lock_path_[0] = 0;
}

bool TDbGroup::IsLockedOrNonsaveable() const { return std::strcmp(name_, kNonsaveable) == 0 || HoldsLock(); }

bool TDbGroup::IsLockedByOther()
{
    if (reuse_strcmp_nocase(name_, kNonsaveable) == 0 || HoldsLock())
        return false;
    char base[1024], path[1024];
    if (LockFileBase(base, sizeof base) != 0)
        return false;
    if (SearchFile(path, sizeof path, base, "lock") != 0 || !path[0])
        return false;
    // A lock file nobody holds any more is no lock.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

int32_t TDbGroup::db_group_set_writeprotected(bool flag)
{
    bool took = false;
    if (reuse_strcmp_nocase(name_, kNonsaveable) != 0 && !HoldsLock()) {
        if (SetLock() != 0)
            return -1;
        took = true;
    }
    if (SetWriteProtectedOnFile(flag) != 0) {
        reuse_errorf(kSource, __LINE__, "%s : Can not set writeprotected on file for group %s",
                     "db_group_set_writeprotected", name_);
        if (took)
            ReleaseLock();
        return -1;
    }
    write_protected_ = flag ? 1 : 0;
    if (took)
        ReleaseLock();
    return 0;
}

// ---------------------------------------------------------------- reload

int32_t TDbGroup::ReloadForEdit(bool lock)
{
    if (!db_)
        return -1;
    const std::unique_ptr<TDbGroup> fresh(db_->NewGroup(name_, db_, lock));
    if (!fresh)
        return -1;
    if (fresh->LoadFailed()) {
        fresh->FreeContents();
        return -1;
    }
    ReleaseLock();
    for (int32_t i = count_ - 1; i >= 0; --i) {
        const char *name = nullptr;
        TObj *own = ObjectAt(i, &name);
        const int32_t there = fresh->Find(name);
        if (there < 0 || !SameKind(own, fresh->ObjectAt(there))) {
            RemoveAt(i);
            DeleteObject(own);
        }
    }
    for (int32_t i = fresh->count_ - 1; i >= 0; --i) {
        const char *fname = nullptr;
        TObj *f = fresh->ObjectAt(i, &fname);
        const std::string name = fname ? fname : "";
        fresh->RemoveAt(i);
        const int32_t at = Find(name.c_str());
        if (at < 0) {
            if (Insert(name.c_str(), f) != 0) {
                reuse_errorf(kSource, __LINE__, "%s :Unable to insert %s ", "TDbGroup::ReloadForEdit", name.c_str());
                fresh->DeleteObject(f);
                continue;
            }
            // The object now belongs to this group.
            SetObjectGroupName(f, name_);
            AttachObject(f);
            modified_ = 1;
        } else {
            TObj *own = ObjectAt(at);
            AssignObject(own, f);
            fresh->DeleteObject(f);
            AttachObject(own);
        }
    }
    write_protected_ = fresh->write_protected_;
    qx_write_protected_ = fresh->qx_write_protected_;
    // Take over the fresh group's lock.
    lock_fd_ = fresh->lock_fd_;
    std::memcpy(lock_path_, fresh->lock_path_, sizeof lock_path_);
    fresh->lock_fd_ = -1;
    fresh->lock_path_[0] = 0;
    fresh->FreeContents();
    return 0;
}

// ---------------------------------------------------------------- accessors

void TDbGroup::GetName(char *out, int32_t size) const
{
    if (out && size > 0)
        reuse_strncpy0(out, name_, size_t(size - 1));
}

void TDbGroup::SetName(const char *name)
{
    if (name)
        reuse_strncpy0(name_, name, kDbNameMax);
}
