// GHolder: an owning pointer with an ownership flag; GSharedRef: a counted shared
// reference whose last copy deletes the object; GScopedRelease: a handle released
// at the end of its scope.
#pragma once

#include <cstdint>
#include <utility>

template <class T>
class GHolder {
public:
    GHolder() = default;
    explicit GHolder(T* p, bool owns = true) : p_(p), owns_(owns) {}
    // Assignment and copy hand the ownership over when the source owned.
    GHolder(GHolder& o) : p_(o.p_), owns_(o.owns_) { o.owns_ = false; }
    GHolder& operator=(GHolder& o)
    {
        if (this != &o) {
            Reset();
            p_ = o.p_;
            owns_ = o.owns_;
            o.owns_ = false;
        }
        return *this;
    }
    ~GHolder() { Reset(); }
    void Reset(T* p = nullptr, bool owns = true)
    {
        if (owns_ && p_ != p)
            delete p_;
        p_ = p;
        owns_ = p != nullptr && owns;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    bool Owns() const { return owns_; }
    // Gives the pointer away; the holder no longer owns.
    T* Release()
    {
        owns_ = false;
        return p_;
    }

private:
    T* p_ = nullptr;
    bool owns_ = false;
};

template <class T>
class GSharedRef {
public:
    GSharedRef() = default;
    explicit GSharedRef(T* p) : cell_(p ? new Cell{p, 1} : nullptr) {}
    GSharedRef(const GSharedRef& o) : cell_(o.cell_)
    {
        if (cell_)
            ++cell_->count;
    }
    GSharedRef& operator=(const GSharedRef& o)
    {
        // A reference to the same cell (itself included) changes nothing.
        if (cell_ == o.cell_)
            return *this;
        GSharedRef copy(o);
        std::swap(cell_, copy.cell_);
        return *this;
    }
    ~GSharedRef() { Release(); }
    // GCC 12 at -O2 reports a use after free when two references to one cell end in one
    // function: it takes the first release down the deleting path although the second
    // reference keeps the count at 1 or more there. The count rules that path out.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    void Release()
    {
        if (cell_ && --cell_->count == 0) {
            delete cell_->object;
            delete cell_;
        }
        cell_ = nullptr;
    }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
    T* Get() const { return cell_ ? cell_->object : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return cell_ != nullptr; }
    int32_t GetCount() const { return cell_ ? cell_->count : 0; }

private:
    struct Cell {
        T* object;
        int32_t count;
    };
    Cell* cell_ = nullptr;
};

// Releases a handle at the end of the scope through the given function, unless
// dismissed first.
template <class H>
class GScopedRelease {
public:
    using Release = void (*)(H);
    GScopedRelease(H handle, Release release) : handle_(std::move(handle)), release_(release) {}
    ~GScopedRelease()
    {
        if (!dismissed_ && release_)
            release_(handle_);
    }
    GScopedRelease(const GScopedRelease&) = delete;
    GScopedRelease& operator=(const GScopedRelease&) = delete;
    void Dismiss() { dismissed_ = true; }
    const H& Get() const { return handle_; }

private:
    H handle_;
    Release release_;
    bool dismissed_ = false;
};
