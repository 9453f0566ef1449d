// Strategy factory: the register of the colour strategies of a colour database. It lists the
// strategy files of folder "coltrfrm" in the writable tree, then the read tree, hands strategies
// out with a use count, makes, saves and removes them, and follows changes on disk through the
// time-stamp file "timestamp.dat" or the files themselves.
#pragma once

#include "tobj.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ColTransf;
struct ColTransfImportInfo;
struct InkId;
class TTimeStamp;

// One register entry: the stored name (empty for unnamed strategies), its hash, the write
// protection of strategies found in the read tree, the strategy and its use count.
struct ColTransfEl {
    std::string name;
    uint64_t nameHash = 0;
    uint8_t writeProtected = 0;
    std::unique_ptr<ColTransf> strategy;
    int32_t uses = 1;
    static uint64_t HashName(const char *name);
    ~ColTransfEl();
};

class TColTransfFac : public TCMSObjFac {
public:
    TColTransfFac();
    ~TColTransfFac() override;
    // Attaches to the library, lists both trees and takes the time stamp; 0, or -1.
    int32_t Init(TLibrary *library);
    int32_t SetLibraryChecked(TLibrary *library) { return Init(library); }
    using TCMSObjFac::SetLibrary;
    void SetLibrary(TLibrary *library) override { Init(library); }

    ColTransf *GetColTransf(const char *name, bool copy);
    ColTransf *AddReference(ColTransf *strategy);
    void ReleaseColTransf(ColTransf *strategy);
    int32_t RemoveColTransf(const char *name);
    ColTransf *NewColTransf(int32_t kind, const char *product, const char *src, const char *dst, int32_t mode,
                            int32_t black_mapping, int32_t intent);
    ColTransf *OpenColTransf(int32_t kind, const char *product, const char *link, int32_t mode);
    ColTransf *NewEmptyColTransf(int32_t kind);
    // Strategy objects of kind 1, 2 or 3 that are not listed and belong to the caller: read
    // from the strategy file of a name, or the kind's default definition; null for another kind.
    ColTransf *NewOfKind(const char *name, int32_t kind);
    ColTransf *NewDefaultOfKind(int32_t kind);
    // A name not listed yet: the prefix (default "strategy_") and six digits, zero-ended in the
    // buffer. -1 for a buffer shorter than 12 characters or too short for the name.
    int32_t MakeUniqueStrategyName(char *buffer, int32_t size, const char *prefix = nullptr);
    int32_t SaveColTransf(ColTransf *strategy, const char *name, int32_t flags);
    // A strategy of another kind made from the listed one (Change of TColTransfTypeChanger); a
    // new one is listed without a name. Null when the name is not listed or the change fails.
    ColTransf *ChangeKind(const char *name, int32_t kind, const char *new_name, const char *preset);
    bool IsWriteProtected(const char *name) const;
    int32_t GetKind(const char *name) const;
    int32_t GetRequiredVersion(const char *name) const;
    static int32_t GetArchiveType(const char *path);
    // What the archive at the path refers to (ColTransf::AnalyseArchive with the archive's own
    // type); expected -1 takes any type. A type that cannot be told or differs from the expected
    // one is reported, and the analysis still answers (empty for an unknown type).
    std::shared_ptr<ColTransfImportInfo> Import(const char *path, int32_t expected);

    // Names of the listed strategies (named elements only), in register order.
    std::vector<std::string> GetNames() const;
    int32_t GetUseCount(const ColTransf *strategy) const;

    // ---- use queries (strategies carrying an error take no part; use counts stay as they were)
    int32_t GetColTransfNames(std::vector<std::string> *out, int32_t kind);
    int32_t GetNamesByDstProc(std::vector<std::string> *out, const char *process);
    int32_t GetNamesUsingProc(std::vector<std::string> *out, const char *process);
    int32_t GetNamesUsingLink(std::vector<std::string> *out, const char *product, const char *link);
    int32_t GetNamesUsingGCRPreset(std::vector<std::string> *out, const char *preset);
    // An ink id with an empty ink name stands for every ink of its book.
    int32_t GetNamesUsingInk(std::vector<std::string> *out, const InkId &ink);
    bool GetNamesUsingInkOutsideProcs(const char *ink, const char *book, std::vector<std::string> *out);
    bool IsInkUsed(const char *ink, const char *book);
    bool IsGCRPresetUsed(const char *preset);
    bool IsDevLinkRefinementUsed(const char *file);
    // Next listed strategy meeting every given criterion; null at the end of the register.
    const char *ScanColorStrategyName(bool restart, const char *const *books, const char *const *inks, int32_t count,
                                      bool check_count, bool as_set, int32_t unused, const char *src, const char *dst,
                                      const char *link, const char *product, int32_t max_version, int32_t kind,
                                      int32_t inkset);

    // Conversion tables that strategies offer for the inks of a special ink book (compared
    // byte for byte) printed on a destination ink set: the names of the table processes and,
    // in the same order, their display names. Asked of the process factory once per book and
    // ink set; the answer stays valid until Synchronize empties the cache.
    using SpecialBookTables = std::pair<std::vector<std::string>, std::vector<std::string>>;
    const SpecialBookTables &GetSpecialBookTables(const char *code, int32_t ink_set);

    // The strategy of an element; when it holds none, the listed strategy of its name (one use
    // more, given back with ReleaseColTransf). Null without an element or for an empty name.
    ColTransf *GetElementObject(ColTransfEl *element);

    bool NeedsSync();
    int32_t PrepareSync();
    int32_t Synchronize();

    // Tree "w" or "r"; mode 0 lists every file, 1 only unlisted ones, 2 answers 1 at the first
    // unlisted file. 0, 1, or -1 when the folder cannot be listed.
    int32_t ScanFolder(const char *tree, int32_t mode);

private:
    ColTransfEl *Find(const char *name) const;
    ColTransfEl *FindObject(const ColTransf *strategy, bool *detached) const;
    ColTransf *Append(ColTransf *strategy, const std::string &name, bool write_protected);
    void TouchTimeStamp();
    static bool Stale(ColTransf *strategy);

    std::vector<std::unique_ptr<ColTransfEl>> strategies;
    // Stale strategies taken off the register while a caller still held them; destroyed at
    // their last release.
    std::vector<std::unique_ptr<ColTransfEl>> detached;
    std::unique_ptr<TTimeStamp> timeStamp;
    std::map<std::string, std::map<int32_t, SpecialBookTables>> specialBookTables;
    size_t scanCursor = 0;
    void ForEachListed(const std::function<void(const std::string &, ColTransf *)> &visit);
};
