// Roots of the persistent colour-management classes: objects, intrusive lists, and the
// factories that keep registered objects with use counts.
#pragma once

#include <cstdint>
#include <memory>

class TLibrary;
using TLibraryRef = std::shared_ptr<TLibrary>;

class TObj {
public:
    virtual ~TObj() = default;
};

// A persistent object of a colour database. An object handed out to callers (a curve, a
// device method) keeps its database alive through a shared reference; an object the database
// owns itself, through one of its factories, refers to it by a borrowed pointer, so that the
// database and its parts never keep each other alive.
class TCMSObj : public TObj {
public:
    TCMSObj() = default;
    // Keeps the database alive as long as the object lives.
    explicit TCMSObj(TLibraryRef library) : library_(library.get()), keep_alive_(std::move(library)) {}
    TCMSObj(const TCMSObj &) = default;
    TCMSObj &operator=(const TCMSObj &) = default;
    ~TCMSObj() override = default;
    // The shared reference of the database; null when no shared pointer holds it.
    TLibraryRef GetLibrary() const;

protected:
    // Borrowed: the database owns the object (directly or through a factory) and outlives it.
    explicit TCMSObj(TLibrary *owner) : library_(owner) {}

    // The database: borrowed, or kept alive by keep_alive_.
    TLibrary *library_ = nullptr;

private:
    TLibraryRef keep_alive_;
};

// An element of an intrusive list. The list owns its elements as a chain: the list holds the
// first element and each element the one after it. prev and next are the links to walk; both
// are borrowed (next is the element owned_next_ holds).
class TElement {
public:
    TElement() = default;
    virtual ~TElement() = default;
    TElement *prev = nullptr; // borrowed
    TElement *next = nullptr; // borrowed

private:
    friend class TList;
    std::unique_ptr<TElement> owned_next_;
};

// Intrusive doubly linked list owning its elements, optionally kept sorted. Insert takes an
// element (in no list) over; Remove unlinks an element and gives it back to the caller, who
// owns it from then on. Elements never move while they are in the list.
class TList {
public:
    using Compare = int32_t (*)(const TElement *, const TElement *);
    explicit TList(Compare cmp = nullptr) : cmp_(cmp) {}
    TList(const TList &) = delete;
    TList &operator=(const TList &) = delete;
    virtual ~TList();
    virtual int32_t Clear();
    virtual void Sort();
    // Unlinks e and returns the element after it; e is then the caller's. An element of
    // another list is left alone and returned as is.
    virtual TElement *Remove(TElement *e);

    TElement *Insert(TElement *e);
    TElement *First() const { return first_.get(); }
    TElement *Last() const { return last_; }

protected:
    TElement *last_ = nullptr;    // borrowed
    TElement *current_ = nullptr; // borrowed
    Compare cmp_ = nullptr;

private:
    TElement *Place(std::unique_ptr<TElement> e);
    // Links e in after `after`, or first when after is null.
    TElement *LinkAfter(TElement *after, std::unique_ptr<TElement> e);
    std::unique_ptr<TElement> Unlink(TElement *e);

    std::unique_ptr<TElement> first_; // owns the first element, and through it the rest
};

// An element of an object list: it takes the object over, unless owns is cleared before the
// element goes (then the object stays with whoever gave it).
class TObjEl : public TElement {
public:
    explicit TObjEl(TObj *object) : object(object), owned_(object) {}
    ~TObjEl() override;
    virtual int32_t Matches(const TObj *o) const { return o == object ? 1 : 0; }

    TObj *object = nullptr;
    uint8_t owns = 1;
    int32_t use_count = 1;
    int32_t status = 0;

private:
    std::unique_ptr<TObj> owned_;
};

class TObjList : public TList {
public:
    TObjList() : TList(nullptr) {}
    ~TObjList() override;
    TElement *Remove(TElement *e) override;

    TObjEl *Insert(TObjEl *e) { return static_cast<TObjEl *>(TList::Insert(e)); }
    int32_t Count() const;
    TObjEl *At(int32_t index) const;
    TObjEl *After(TElement *e) const;
    TObjEl *Find(const TObj *object, uint8_t mode);
    TObj *Next(int32_t restart);
    void ResetIteration() { cursor_ = nullptr; }
    TObjEl *GetCursor() const { return cursor_; }
    void SetCursor(TObjEl *e) { cursor_ = e; }

    int32_t status = 0;

private:
    TObjEl *cursor_ = nullptr;
};

class TObjFac {
public:
    TObjFac();
    TObjFac(const TObjFac &) = delete;
    TObjFac &operator=(const TObjFac &) = delete;
    virtual ~TObjFac();
    virtual int32_t Release(TObj *object);
    virtual TObj *Next(int32_t restart);
    virtual void ResetIteration();
    virtual TObjEl *GetCursor();
    virtual void SetCursor(TObjEl *e);
    virtual int32_t Reset();
    virtual TObjEl *NewElement(TObj *object);

    int32_t GetReferenceCount(const TObj *object);
    int32_t MakeUniqueName(const char *base, char *buffer, int32_t length);
    int32_t Random();
    static void SeedRandom(int32_t *state, int32_t value);
    int32_t Count() const { return count_; }
    int32_t Status() const { return status_; }
    TObjList *List() const { return list_.get(); }

protected:
    // Registers an object or adds one use to it.
    int32_t Register(TObj *object);

    std::unique_ptr<TObjList> list_;
    int32_t count_ = 0;
    int32_t status_ = 0;
    std::unique_ptr<int32_t> random_state_;
};

// A factory of a colour database. The database owns its factories, so a factory refers to it
// by a borrowed pointer: valid as long as the factory lives, never keeping the database alive.
// A factory made outside a database (tests) is given one its caller keeps alive.
class TCMSObjFac : public TObjFac {
public:
    TCMSObjFac() = default;
    virtual void SetLibrary(TLibrary *library) { library_ = library; }
    void SetLibrary(const TLibraryRef &library) { SetLibrary(library.get()); }
    int32_t AddReference(TObj *object) { return Register(object); }
    // The shared reference of the database; null when no shared pointer holds it.
    TLibraryRef GetLibrary() const;

protected:
    TLibrary *library_ = nullptr; // borrowed
};
