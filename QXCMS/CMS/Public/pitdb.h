// Printing-technique databases: the group of one printing technique (TPitDbGroup), the
// database of measured printing techniques below the folder "pit" (TRealPitDb) and the
// correction-technique database (TCorPitDb). Each technique is the only object of a group of
// its own name.
#pragma once

#include "db.h"
#include "db_group.h"
#include "idb_ink.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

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

// A background: the substrate inks are printed on when it is not the white paper, made from an
// ink's colour on white (a coloured or pre-printed substrate), or a background with another ink
// printed over it.
class TBackground {
public:
    explicit TBackground(const TInk &ink);
    // The ink over the background, spectrally: the ink's transparent part filters the
    // background, its opaque part hides it: R = o Rink + (1 - o) Rbg Rink / Rpaper, with Rpaper
    // the ink's own white substrate (a perfect white when it has none). Empty when the colours
    // are not spectra of one sample count.
    TBackground(const TBackground &under, const TInk &ink);
    const TInkColor &GetColour() const { return colour_; }
    bool IsEmpty() const { return colour_.empty(); }
    bool operator==(const TBackground &other) const { return colour_ == other.colour_; }

private:
    TInkColor colour_;
};

// A correction group: the correction techniques of the inks printed on one background (none:
// the white paper), one entry per ink named "<book>/<ink>", and a linear entry for inks
// without one. Kept in memory by its user.
class TWFC {
public:
    TWFC(TLibrary *library, const TBackground *background);
    TWFC(const TWFC &other);
    TWFC &operator=(const TWFC &) = delete;
    ~TWFC();
    const TBackground *GetBackground() const { return background_.get(); }
    // Equal when both have no background or both have equal backgrounds.
    bool operator==(const TWFC &other) const;
    // Stores a copy of the technique as the ink's entry; 0, -1 for an unusable name.
    int32_t SetInkCorrection(const char *book, const char *ink, const TPit &pit);
    // The entry of a book's ink, else the group's linear entry; null only without group or when
    // the ink database does not know the ink. Owned by the group.
    static const TPit *GetInkCorrection(const TWFC *group, const char *book, const char *ink);

private:
    TLibrary *library_;
    std::unique_ptr<TBackground> background_;
    std::unique_ptr<TPit> linear_;
    std::map<std::string, std::unique_ptr<TPit>> entries_;
};

class TCorPitDb : public TPitDb {
public:
    explicit TCorPitDb(TLibrary *library) : TPitDb(library) {}
    ~TCorPitDb() override;
    // A correction group for a background (none: the white paper), owned by the caller.
    TWFC *CreateWFC(const TBackground *background);
    // A temporary correction group under a name, for processes to take with GetTemp and give
    // back with ReleaseTemp; the path is where a stored form would go (not written). 0, or -1
    // when the name is empty or taken.
    int32_t CreateTempWFC(const char *name, const char *path, const TBackground *background);
    // The temporary group of the name with one use more; null when there is none.
    TWFC *GetTemp(const char *name);
    // One use less; the group goes with its last use (its creation counts as one). 0, or -1 for
    // a group this database does not hold.
    int32_t ReleaseTemp(TWFC *group);

private:
    struct Temp {
        std::string name;
        std::unique_ptr<TWFC> group;
        int32_t uses = 1;
    };
    std::vector<Temp> temps_;
};
