// Intrusive lists and object factories of the colour management.
#include "tobj.h"

#include "tlibrary.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

TList::~TList() { TList::Clear(); }

int32_t TList::Clear()
{
    // One element at a time, first to last: the chain is never torn down recursively.
    while (first_) {
        std::unique_ptr<TElement> e = std::move(first_);
        first_ = std::move(e->owned_next_);
    }
    last_ = current_ = nullptr;
    return 0;
}

TElement *TList::LinkAfter(TElement *after, std::unique_ptr<TElement> e)
{
    std::unique_ptr<TElement> &slot = after ? after->owned_next_ : first_;
    e->prev = after;
    e->owned_next_ = std::move(slot);
    e->next = e->owned_next_.get();
    if (e->next)
        e->next->prev = e.get();
    else
        last_ = e.get();
    slot = std::move(e);
    if (after)
        after->next = slot.get();
    return slot.get();
}

std::unique_ptr<TElement> TList::Unlink(TElement *e)
{
    std::unique_ptr<TElement> &slot = e->prev ? e->prev->owned_next_ : first_;
    std::unique_ptr<TElement> owned = std::move(slot);
    slot = std::move(owned->owned_next_);
    if (e->prev)
        e->prev->next = slot.get();
    if (slot)
        slot->prev = e->prev;
    else
        last_ = e->prev;
    e->prev = e->next = nullptr;
    return owned;
}

TElement *TList::Insert(TElement *e) { return e ? Place(std::unique_ptr<TElement>(e)) : nullptr; }

TElement *TList::Place(std::unique_ptr<TElement> e)
{
    e->prev = e->next = nullptr;
    if (!first_)
        return LinkAfter(nullptr, std::move(e));
    if (!cmp_ || cmp_(last_, e.get()) <= 0)
        return LinkAfter(last_, std::move(e));
    if (cmp_(first_.get(), e.get()) >= 0)
        return LinkAfter(nullptr, std::move(e));
    // Bisection between two bracketing elements, walking inwards from both ends.
    TElement *lo = first_.get(), *hi = last_;
    TElement *at = lo;
    for (;;) {
        TElement *a = lo, *b = hi;
        bool from_lo = true;
        while (a != b) {
            if (from_lo)
                a = a->next;
            else
                b = b->prev;
            from_lo = !from_lo;
        }
        TElement *mid = a;
        const int32_t c = cmp_(mid, e.get());
        if (c > 0) {
            if (hi == mid) { // cannot narrow further
                at = lo;
                break;
            }
            hi = mid;
        } else if (c == 0) {
            at = mid;
            break;
        } else {
            if (mid == lo) {
                at = lo;
                break;
            }
            lo = mid;
        }
    }
    return LinkAfter(at, std::move(e));
}

void TList::Sort()
{
    if (!cmp_ || !first_)
        return;
    std::unique_ptr<TElement> rest = std::move(first_);
    last_ = current_ = nullptr;
    while (rest) {
        std::unique_ptr<TElement> e = std::move(rest);
        rest = std::move(e->owned_next_);
        Place(std::move(e));
    }
}

TElement *TList::Remove(TElement *e)
{
    if (!e)
        return nullptr;
    TElement *head = e;
    while (head->prev)
        head = head->prev;
    if (head != first_.get())
        return e;
    TElement *next = e->next;
    if (current_ == e)
        current_ = next ? next : e->prev;
    (void)Unlink(e).release(); // the caller's from now on
    return next;
}

TObjEl::~TObjEl()
{
    if (!owns)
        (void)owned_.release();
    object = nullptr;
}

TObjList::~TObjList()
{
    // Last to first, each through Remove so that the cursor never points at a freed element.
    while (TElement *e = last_) {
        Remove(e);
        std::unique_ptr<TElement> removed(e);
    }
}

TElement *TObjList::Remove(TElement *e)
{
    if (e && e == cursor_)
        cursor_ = static_cast<TObjEl *>(e->prev);
    return TList::Remove(e);
}

int32_t TObjList::Count() const
{
    int32_t n = 0;
    for (TElement *e = First(); e; e = e->next)
        ++n;
    return n;
}

TObjEl *TObjList::At(int32_t index) const
{
    if (index < 0)
        return nullptr;
    TElement *e = First();
    while (e && index-- > 0)
        e = e->next;
    return static_cast<TObjEl *>(e);
}

TObjEl *TObjList::After(TElement *e) const { return static_cast<TObjEl *>(e ? e->next : First()); }

TObjEl *TObjList::Find(const TObj *object, uint8_t mode)
{
    auto hit = [&](TElement *el) {
        auto *oe = static_cast<TObjEl *>(el);
        return mode == 0 ? oe->object == object : oe->Matches(object) != 0;
    };
    if (current_ && hit(current_))
        return static_cast<TObjEl *>(current_);
    for (TElement *e = First(); e; e = e->next)
        if (hit(e)) {
            current_ = e;
            return static_cast<TObjEl *>(e);
        }
    return nullptr;
}

TObj *TObjList::Next(int32_t restart)
{
    if (restart)
        cursor_ = nullptr;
    TElement *cand = cursor_ ? cursor_->next : First();
    if (!cand)
        return nullptr;
    cursor_ = static_cast<TObjEl *>(cand);
    return cursor_->object;
}

namespace {
int32_t tick_ms()
{
    using namespace std::chrono;
    return int32_t(uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
}
} // namespace

TLibraryRef TCMSObj::GetLibrary() const
{
    if (keep_alive_)
        return keep_alive_;
    return library_ ? library_->GetSharedPtr() : nullptr;
}

TLibraryRef TCMSObjFac::GetLibrary() const { return library_ ? library_->GetSharedPtr() : nullptr; }

TObjFac::TObjFac()
{
    random_state_.reset(new (std::nothrow) int32_t(1));
    const int32_t t1 = tick_ms(), t2 = tick_ms();
    const int64_t seed = int64_t(t1 / 1000) + int64_t(t1 % 1000) * 1000000 + int64_t(t2 % 1000) * 1000;
    if (random_state_)
        SeedRandom(random_state_.get(), int32_t(seed % 2147483647));
    list_.reset(new (std::nothrow) TObjList);
    if (!list_)
        status_ = 1;
}

TObjFac::~TObjFac() = default;

void TObjFac::SeedRandom(int32_t *state, int32_t value)
{
    int32_t v = value % 2147483647;
    *state = v == 0 ? 1 : v;
}

int32_t TObjFac::Random()
{
    if (!random_state_)
        return 0;
    int32_t s = *random_state_;
    const int32_t hi = s / 127773, lo = s % 127773;
    int32_t n = 16807 * lo - 2836 * hi;
    if (n <= 0)
        n += 2147483647;
    *random_state_ = n;
    return int32_t(float(n) * 4.656613e-10f * 100000.0f);
}

int32_t TObjFac::MakeUniqueName(const char *base, char *buffer, int32_t length)
{
    if (!base || !buffer || length < int32_t(std::strlen(base)) + 7)
        return -1;
    std::snprintf(buffer, size_t(length), "%s%06d", base, Random());
    return 0;
}

int32_t TObjFac::Release(TObj *object)
{
    if (!list_)
        return 0;
    TObjEl *e = list_->Find(object, 0);
    if (!e)
        return 0;
    if (--e->use_count > 0)
        return 0;
    list_->Remove(e);
    std::unique_ptr<TElement> removed(e);
    if (count_ > 0)
        --count_;
    return 0;
}

TObj *TObjFac::Next(int32_t restart) { return list_ ? list_->Next(restart) : nullptr; }
void TObjFac::ResetIteration()
{
    if (list_)
        list_->ResetIteration();
}
TObjEl *TObjFac::GetCursor() { return list_ ? list_->GetCursor() : nullptr; }
void TObjFac::SetCursor(TObjEl *e)
{
    if (list_)
        list_->SetCursor(e);
}

int32_t TObjFac::Reset()
{
    list_.reset();
    count_ = 0;
    list_.reset(new (std::nothrow) TObjList);
    if (!list_) {
        status_ = 1;
        return -1;
    }
    return 0;
}

TObjEl *TObjFac::NewElement(TObj *object) { return new (std::nothrow) TObjEl(object); }

int32_t TObjFac::GetReferenceCount(const TObj *object)
{
    if (!list_)
        return 0;
    TObjEl *e = list_->Find(object, 0);
    return e ? e->use_count : 0;
}

int32_t TObjFac::Register(TObj *object)
{
    if (!list_ || !object)
        return 0;
    if (TObjEl *e = list_->Find(object, 0)) {
        ++e->use_count;
        return 0;
    }
    TObjEl *e = NewElement(object);
    if (!e)
        return 0;
    if (e->status != 0) {
        e->owns = 0; // the object stays with the caller
        std::unique_ptr<TElement> refused(e);
        return 0;
    }
    list_->Insert(e);
    ++count_;
    return 0;
}
