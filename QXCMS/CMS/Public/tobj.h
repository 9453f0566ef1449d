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

// Every persistent object keeps its colour database alive through a shared reference.
class TCMSObj : public TObj {
public:
    TCMSObj() = default;
    explicit TCMSObj(TLibraryRef library) : library_(std::move(library)) {}
    TCMSObj(const TCMSObj &) = default;
    TCMSObj &operator=(const TCMSObj &) = default;
    ~TCMSObj() override = default;
    TLibraryRef GetLibrary() const { return library_; }

protected:
    TLibraryRef library_;
};

class TElement {
public:
    virtual ~TElement() = default;
    TElement *prev = nullptr;
    TElement *next = nullptr;
};

// Intrusive doubly linked list owning its elements, optionally kept sorted.
class TList {
public:
    using Compare = int32_t (*)(const TElement *, const TElement *);
    explicit TList(Compare cmp = nullptr) : cmp_(cmp) {}
    TList(const TList &) = delete;
    TList &operator=(const TList &) = delete;
    virtual ~TList();
    virtual int32_t Clear();
    virtual void Sort();
    virtual TElement *Remove(TElement *e);

    TElement *Insert(TElement *e);
    TElement *First() const { return first_; }
    TElement *Last() const { return last_; }

protected:
    TElement *first_ = nullptr;
    TElement *last_ = nullptr;
    TElement *current_ = nullptr;
    Compare cmp_ = nullptr;
};

class TObjEl : public TElement {
public:
    explicit TObjEl(TObj *object) : object(object) {}
    ~TObjEl() override;
    virtual int32_t Matches(const TObj *o) const { return o == object ? 1 : 0; }

    TObj *object = nullptr;
    uint8_t owns = 1;
    int32_t use_count = 1;
    int32_t status = 0;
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
    TObjList *List() const { return list_; }

protected:
    // Registers an object or adds one use to it.
    int32_t Register(TObj *object);

    TObjList *list_ = nullptr;
    int32_t count_ = 0;
    int32_t status_ = 0;
    int32_t *random_state_ = nullptr;
};

class TCMSObjFac : public TObjFac {
public:
    TCMSObjFac() = default;
    virtual void SetLibrary(TLibraryRef library) { library_ = std::move(library); }
    int32_t AddReference(TObj *object) { return Register(object); }
    TLibraryRef GetLibrary() const { return library_; }

protected:
    TLibraryRef library_;
};
