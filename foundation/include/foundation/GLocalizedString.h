// GLocalizedString: a message given by a string identifier (looked up in the
// user's language when shown) or a literal text, with typed arguments for the
// placeholders %1 to %9.
#pragma once

#include "foundation/GString.h"

class GPathName;

class GLocalizedString;
// A message or text by string id, with its arguments, under its other name.
using GStringID = GLocalizedString;

class GLocalizedString {
public:
    enum Kind : int32_t { kStringID = 1, kInt = 2, kString = 3, kPath = 4, kMessage = 5, kMeasurement = 6 };
    struct Arg {
        int32_t kind;
        void* value;
        bool operator==(const Arg& o) const { return kind == o.kind && value == o.value; }
    };

    GLocalizedString() : id_(0) {}
    explicit GLocalizedString(int32_t id) : id_(id) {}
    explicit GLocalizedString(const GString& text) : id_(0), text_(text) {}
    GLocalizedString(const GLocalizedString& o) : id_(0) { CopyFrom(o); }
    GLocalizedString& operator=(const GLocalizedString& o)
    {
        if (this != &o)
            CopyFrom(o);
        return *this;
    }
    ~GLocalizedString() { ClearArgs(); }

    bool IsEmpty() const { return id_ == 0 && text_.IsEmpty(); }
    int32_t GetID() const { return id_; }
    const GString& GetLiteral() const { return text_; }
    int32_t GetArgCount() const { return args_.GetCount(); }
    const Arg& GetArg(int32_t i) const { return args_[i]; }

    void AddStringID(int32_t id);
    void AddInt(int32_t v);
    void AddString(const GString& s);
    void AddPath(const GPathName& p);
    void AddMessage(const GLocalizedString& m);
    void AddMeasurement(double points);

    void Append(const GLocalizedString& other);
    bool Resolve(const GString& language, GString& out) const;
    GString GetText() const;
    bool operator==(const GLocalizedString& o) const;
    bool operator!=(const GLocalizedString& o) const { return !(*this == o); }
    uint32_t Hash() const;
    int32_t GetFirstID() const;
    void ToText(GString& out) const;
    static GLocalizedString FromText(const GString& text);

    void CopyFrom(const GLocalizedString& o);
    void ClearArgs();

private:
    int32_t id_;
    GString text_;
    GDynamicArray<Arg> args_;
};
