// Member holders of the generated element classes: simple values with a presence flag,
// value lists, and lists of owned child objects.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "lmx/lmx_core.h"

namespace lmx {

// Equality used when element trees are compared: two NaNs are equal, -0.0 and 0.0 differ.
inline bool ValueEquals(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return a == b && std::signbit(a) == std::signbit(b);
}
template <class T>
bool ValueEquals(const T& a, const T& b) {
    return a == b;
}
inline bool ValueEquals(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!ValueEquals(a[i], b[i])) return false;
    return true;
}

// One simple value with its presence flag.
template <class T>
class ct_value {
public:
    bool IsSet() const { return m_set; }
    const T& Get() const { return m_value; }
    T& GetForChange() { return m_value; }
    int Set(const T& v) {
        m_value = v;
        m_set = true;
        return 0;
    }
    void MarkSet() { m_set = true; }
    void Unset() {
        m_value = T{};
        m_set = false;
    }
    void swap(ct_value& o) noexcept {
        using std::swap;
        swap(m_value, o.m_value);
        swap(m_set, o.m_set);
    }
    bool operator==(const ct_value& o) const { return m_set == o.m_set && (!m_set || ValueEquals(m_value, o.m_value)); }

private:
    T m_value{};
    bool m_set = false;
};

// Ordered list of owned child objects (T has a virtual Clone returning a new T).
template <class T>
class ct_clist {
public:
    ct_clist() = default;
    ct_clist(const ct_clist& o) {
        m_items.reserve(o.m_items.size());
        for (const auto& p : o.m_items) m_items.emplace_back(p ? p->Clone() : nullptr);
    }
    ct_clist(ct_clist&&) noexcept = default;
    ct_clist& operator=(const ct_clist& o) {
        ct_clist t(o);
        swap(t);
        return *this;
    }
    ct_clist& operator=(ct_clist&&) noexcept = default;
    void swap(ct_clist& o) noexcept { m_items.swap(o.m_items); }

    std::size_t Size() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    // Read-only access: an index at or past the end raises std::out_of_range.
    const T& Get(std::size_t i) const {
        if (i >= m_items.size()) ThrowSubscript();
        return *m_items[i];
    }
    // Modifying access: appends new empty items until the index exists.
    T& Get(std::size_t i) {
        while (m_items.size() <= i) m_items.emplace_back(new T());
        return *m_items[i];
    }
    // The last item; an empty list raises std::out_of_range rather than reading past it.
    T& Back() {
        if (m_items.empty()) ThrowSubscript();
        return *m_items.back();
    }
    const T& Back() const {
        if (m_items.empty()) ThrowSubscript();
        return *m_items.back();
    }
    // Takes ownership of the given object.
    T& Append(T* p) {
        m_items.emplace_back(p);
        return *m_items.back();
    }
    T& AppendNew() {
        m_items.emplace_back(new T());
        return *m_items.back();
    }
    T& Insert(std::size_t i, T* p) {
        if (i >= m_items.size()) return Append(p);
        return **m_items.emplace(m_items.begin() + static_cast<std::ptrdiff_t>(i), p);
    }
    T& InsertNew(std::size_t i) { return Insert(i, new T()); }
    void Erase(std::size_t i) {
        if (i < m_items.size()) m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
    }
    void Clear() { m_items.clear(); }
    // Copies the given object into the item at the index (growing the list first).
    T& Assign(std::size_t i, const T& v) {
        T& item = Get(i);
        T copy(v);
        item.swap(copy);
        return item;
    }
    // Puts the given object at the index and destroys the old one; at or past the end the
    // object is appended. Given null, the item at the index is handed to the caller and
    // its slot removed, so that the list never holds an empty entry.
    T* Replace(std::size_t i, T* p) {
        if (i >= m_items.size()) {
            if (!p) return nullptr;
            return &Append(p);
        }
        if (!p) {
            T* old = m_items[i].release();
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
            return old;
        }
        m_items[i].reset(p);
        return p;
    }
    // Hands the item at the index to the caller and puts a new default item in its slot,
    // which Replace at the same index fills again; null at or past the end.
    T* Release(std::size_t i) {
        if (i >= m_items.size()) return nullptr;
        std::unique_ptr<T> fresh(new T());
        m_items[i].swap(fresh);
        return fresh.release();
    }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    bool operator==(const ct_clist& o) const {
        if (m_items.size() != o.m_items.size()) return false;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const T* a = m_items[i].get();
            const T* b = o.m_items[i].get();
            if (!a || !b) {
                if (a != b) return false;
                continue;
            }
            if (!(*a == *b)) return false;
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<T>> m_items;
};

// An owned optional child: deep copy through Clone.
template <class T>
class ct_cptr {
public:
    ct_cptr() = default;
    ct_cptr(const ct_cptr& o) : m_p(o.m_p ? o.m_p->Clone() : nullptr) {}
    ct_cptr(ct_cptr&&) noexcept = default;
    ct_cptr& operator=(const ct_cptr& o) {
        ct_cptr t(o);
        swap(t);
        return *this;
    }
    ct_cptr& operator=(ct_cptr&&) noexcept = default;
    void swap(ct_cptr& o) noexcept { m_p.swap(o.m_p); }
    T* get() const { return m_p.get(); }
    explicit operator bool() const { return m_p != nullptr; }
    T& Make() {
        if (!m_p) m_p.reset(new T());
        return *m_p;
    }
    void reset(T* p = nullptr) { m_p.reset(p); }
    T* release() { return m_p.release(); }
    bool operator==(const ct_cptr& o) const {
        if (!m_p || !o.m_p) return m_p == nullptr && o.m_p == nullptr;
        return *m_p == *o.m_p;
    }

private:
    std::unique_ptr<T> m_p;
};

}  // namespace lmx
