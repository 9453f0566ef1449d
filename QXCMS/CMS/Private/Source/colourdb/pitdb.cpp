// Printing-technique groups and databases.
#include "pitdb.h"

#include "idb_pit.h"
#include "tlibrary.h"

#include <reuse/reuse_text.h>

#include <cstring>

TPitDbGroup::~TPitDbGroup()
{
    dying_ = 1;
    for (int32_t i = count_ - 1; i >= 0; --i)
        delete static_cast<TPit *>(ObjectAt(i));
}

TObj *TPitDbGroup::NewReference(TObj *object)
{
    return object ? new (std::nothrow) TPit(*static_cast<TPit *>(object)) : nullptr;
}

int32_t TPitDbGroup::AssignObject(TObj *target, TObj *source)
{
    if (!target || !source)
        return -1;
    static_cast<TPit *>(target)->AssignFrom(*static_cast<TPit *>(source));
    return 0;
}

TObj *TPitDbGroup::CopyObject(TObj *object) { return NewReference(object); }

int32_t TPitDbGroup::SameKind(TObj *a, TObj *b)
{
    return a && b && (dynamic_cast<TRealPit *>(a) != nullptr) == (dynamic_cast<TRealPit *>(b) != nullptr);
}

void TPitDbGroup::DeleteObject(TObj *object) { delete static_cast<TPit *>(object); }

const char *TPitDbGroup::GetObjectName(TObj *object)
{
    return object ? static_cast<TPit *>(object)->GetName() : nullptr;
}

const char *TPitDbGroup::GetObjectGroupName(TObj *) { return GetName(); }

int32_t TPitDbGroup::SetObjectName(TObj *object, const char *name)
{
    return object ? static_cast<TPit *>(object)->SetName(name) : -1;
}

int32_t TPitDbGroup::SetObjectGroupName(TObj *, const char *) { return 0; }

void TPitDbGroup::GetFolder(char *out) { std::strcpy(out, "pit"); }

int32_t TPitDbGroup::GetPath(char *out, int32_t size, const char *file, const char *extension, const char *tree)
{
    return library_ && library_->GetPath(out, size, "pit", file, extension, tree, false, nullptr) == 0 ? 0 : -1;
}

int32_t TPitDbGroup::SearchFile(char *out, int32_t size, const char *file, const char *extension)
{
    return library_ && library_->SearchFile(out, size, "pit", file, extension, false, nullptr, false) == 0 ? 0 : -1;
}

TDbGroup *TPitDb::NewEmptyGroup() { return new (std::nothrow) TPitDbGroup(this); }
