// Printing-technique databases: the group of one printing technique (TPitDbGroup), the
// database of measured printing techniques below the folder "pit" (TRealPitDb) and the
// correction-technique database (TCorPitDb). Each technique is the only object of a group of
// its own name.
#pragma once

#include "db.h"
#include "db_group.h"

class TPit;

class TPitDbGroup : public TDbGroup {
public:
    explicit TPitDbGroup(TLibrary *library) : TDbGroup(library) {}
    explicit TPitDbGroup(TDb *db) : TDbGroup(db) {}
    TPitDbGroup(const char *name, TDb *db) : TDbGroup(name, db) {}
    TPitDbGroup(const TPitDbGroup &other) : TDbGroup(other) {}
    ~TPitDbGroup() override;

    TObj *NewReference(TObj *object) override;
    int32_t AssignObject(TObj *target, TObj *source) override;
    TObj *CopyObject(TObj *object) override;
    int32_t SameKind(TObj *a, TObj *b) override;
    void DeleteObject(TObj *object) override;
    const char *GetObjectName(TObj *object) override;
    const char *GetObjectGroupName(TObj *object) override;
    int32_t SetObjectName(TObj *object, const char *name) override;
    int32_t SetObjectGroupName(TObj *object, const char *name) override;
    void GetFolder(char *out) override;
    int32_t GetPath(char *out, int32_t size, const char *file, const char *extension, const char *tree) override;
    int32_t SearchFile(char *out, int32_t size, const char *file, const char *extension) override;
};

class TCorPitDb : public TPitDb {
public:
    explicit TCorPitDb(TLibrary *library) : TPitDb(library) {}
};
