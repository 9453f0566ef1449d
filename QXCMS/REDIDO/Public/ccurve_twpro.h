// Tonewright strategy (curve kind 8): a decision tree in an XML document that selects, for
// each curve context, the compensation curve of one separation. It reads ".twpro" files,
// loads the curves their leaves name and answers the curve operations through the selected
// curve. The document, its root element, the format version and the file image are kept by
// the XML strategy base.
#pragma once

#include "ccurve_curve.h"
#include "ccurve_twpro_select.h"
#include "ccurve_xml.h"
#include "ccurve_xmlstrategy.h"

#include <cstdint>
#include <map>
#include <string>

namespace CCurve {

class DGC_TScrDGC;
class DGC_TTEDStrategy;

class DGC_TTWProStrategy : public TXMLStrategyBase {
public:
    enum : int32_t {
        kParseFailed = -1,
        kVersionTooNew = -55,
        kMinorNewer = -54,
        kNotAllLoaded = -52,
        kRefMissing = -51
    };

    // A new strategy: administration with today's creation date and a top node holding NONE.
    explicit DGC_TTWProStrategy(CCurve_TLib *lib);
    // From the image of a ".twpro" file.
    DGC_TTWProStrategy(const char *text, size_t length, CCurve_TLib *lib);
    // Converted from a screen-dependent curve set (dot shape, ruling, angle, CT/LW levels).
    DGC_TTWProStrategy(const DGC_TScrDGC &screenSet, CCurve_TLib *lib);
    ~DGC_TTWProStrategy() override;
    // A deep copy of the document; the dot-gain curves are copied, Curvallo curves are
    // loaded again on the next LoadResources. Modified.
    DGC_TTWProStrategy(const DGC_TTWProStrategy &other);
    DGC_TTWProStrategy &operator=(const DGC_TTWProStrategy &) = delete;

    // The curve queries are those of the strategy base: they forward to the resource the tree
    // selects for the context and, without one, answer 0.0 or -1 with the base's messages.
    // The ".twpro" image is the XML strategy base's: declaration, Tonewright DTD and the
    // pretty-printed root element, with today's date as modification date; -1 (reported)
    // when the element cannot be written.
    int32_t IsContextSensitive() override { return 1; }
    const char *GetExtension() override { return ".twpro"; }
    int32_t GetKind() override { return kKindTWPro; }
    void ListFiles(std::vector<std::string> &files) override;
    // Throws ContextException when the context lacks a selector the tree needs.
    CCurve_TResource *GetContextResource(const CCurve_TContext *context) override;
    // The Tonewright document type declaration written into the strategy file.
    size_t GetDocTypeLength() const override;
    void CopyDocType(char *buffer) const override;
    // The leaf the tree selects for the context below a node.
    DOMElement *FindContextNode(DOMElement *node, const CCurve_TContext *context) override
    {
        return node ? SelectLeaf(node, context) : nullptr;
    }

    int32_t LoadResources();
    void ReleaseResources();
    DOMElement *SelectLeaf(DOMElement *node, const CCurve_TContext *context);
    CCurve_TResource *GetLeafResource(DOMElement *leaf, const CCurve_TContext *context);
    int32_t GetCompensationFileName(std::string *buffer, const CCurve_TContext *context);
    // The annotation text (UTF-8, at most 254 bytes; a longer one reads as empty).
    int32_t GetAnnotation(std::string *text);
    // The same into a caller's buffer of `size` bytes: 0; 1 when the buffer is missing or
    // has no room (a text that does not fit leaves the buffer empty).
    int32_t GetAnnotation(char *buffer, int32_t size);
    int32_t SetAnnotation(const char *text);
    // Sets the format version to 1.0.
    void ResetVersion()
    {
        major_ = 1;
        minor_ = 0;
    }
    DOMElement *TopNode() const { return top_; }

    // Tree editing by path IDs: "<" letter VT value ">" per selector node from the top node
    // down (ink nodes: "<I" VT book VT name ">"); the top node has the empty path ID.
    struct NodeInfo {
        char type = 0;
        char pathId[259] = {};
        int32_t childCount = 0;
        char value1[256] = {}, value2[256] = {}, value3[256] = {};
        char curveName[256] = {};
        char expanded[6] = {};
        char loaded[6] = {};
    };
    enum : int32_t {
        kInkExists = -200,
        kDotExists = -201,
        kRulingExists = -202,
        kAngleExists = -203,
        kKeepOtherInks = -204,
        kKeepOtherDotshapes = -205
    };
    std::string GetPathId(DOMElement *node) const;
    DOMElement *FindNode(const std::string &path) const;
    int32_t InsertNode(const std::string &parentPath, char letter, const std::string &v1, const std::string &v2,
                       const std::string &v3, std::string *newPath);
    int32_t RemoveNode(const std::string &path);
    int32_t ChangeNode(const std::string &path, const std::string &v1, const std::string &v2, const std::string &v3,
                       const std::string &leafType, const std::vector<std::string> &leafValues, std::string *newPath);
    int32_t SetNodeDgc(const std::string &path, const std::string &v1, const std::string &v2, const std::string &v3,
                       const std::string &curve, std::string *newPath);
    int32_t GetRootInfo(NodeInfo *info);
    int32_t GetChildInfo(const std::string &parentPath, int32_t index, NodeInfo *info);
    int32_t SetExpanded(const std::string &path, int32_t flag);
    std::string GetInsertionTypes(const std::string &path) const;
    int32_t GetLeafKind(const std::string &path) const;
    // Appends every dgc leaf of the document (document order) and answers the list's size.
    int32_t CollectDgcLeaves(std::vector<DOMElement *> &list) const;

    // The node type table, rows 0 to 4: ink (I), dotshape (D), screenRuling (L),
    // screenAngle (A), ct_lw (C). The letter of a selector element name (0 for any other
    // name); the row of an element name or of a letter (-1 for none).
    static char TypeOfElement(const std::string &name);
    static int RowOfElement(const std::string &name);
    static int RowOfType(char letter);
    // Sibling order of selector nodes: negative when a stands before b, 0 when they are
    // equal, positive when a stands after b. Texts compare without regard to case, numbers
    // within 1e-4.
    int CompareInks(DOMElement *a, DOMElement *b) const;
    static int CompareDotShapes(DOMElement *a, DOMElement *b);
    static int CompareRulings(DOMElement *a, DOMElement *b);
    static int CompareAngles(DOMElement *a, DOMElement *b);
    static int CompareCtLw(DOMElement *a, DOMElement *b);
    // Puts the node below the parent before the first child that sorts after it by the
    // letter's comparison; -1 for a letter outside the table.
    int32_t InsertSorted(DOMElement *node, char letter, DOMElement *parent);
    // Blocks (indexed by row) the types that may not be inserted at the node: those of its
    // ancestors, C next to or directly below C nodes, and those used two or more levels
    // below it (MarkDescendantTypes on each child).
    void MarkBlockedTypes(DOMElement *node, bool blocked[5]) const;
    static void MarkDescendantTypes(DOMElement *node, bool blocked[5]);
    // The values a new node of the letter gets below the parent when the caller gives none:
    // the defaults of a new level, or the successor of the last sibling's angle or ruling.
    static void GetDefaultValues(std::string *v1, std::string *v2, std::string *v3, DOMElement *parent, char letter);
    // Replaces or updates the node's leaf with one of the leaf type ("dgc", "CVCurve",
    // "CVCurveSet", "NONE") and values; "<none>" as first value makes a NONE leaf. 0, or -1
    // with "Corrupt strategy tree structure" for an empty first value.
    int32_t ReplaceLeaf(DOMElement *node, DOMElement *oldLeaf, const std::string &oldName, const std::string &leafType,
                        const std::vector<std::string> &values);
    // Sets the leaf's attributes from the values (dgc and CVCurveSet: fileName; CVCurve:
    // series, midpoint, minimum, maximum and, with eight values, keep0, shapeHL, keep100,
    // shapeSH). Without create only attributes the leaf has change. Answers 0.
    static int32_t SetLeafAttributes(DOMElement *leaf, const std::string &leafType,
                                     const std::vector<std::string> &values, bool create);
    // Changes the node's leaf (nothing for a node with selector children) and reloads the
    // curves.
    int32_t SetLeaf(DOMElement *node, const std::string &leafType, const std::vector<std::string> &values);

private:
    void CollectNames(DOMElement *node);
    void ConvertScreenDGC(const DGC_TScrDGC &screenSet);
    DOMElement *FindNodeUnder(DOMElement *node, const std::string &path) const;
    void FillInfo(DOMElement *node, DOMElement *first, NodeInfo *info);

public:
    // Fills this (new) strategy from a DUD strategy: each separation's curve is saved as
    // base + "_" + separation + ".dgc" and gets an ink node ("process" for the process
    // inks, "designer" for the others); the "all" curve becomes the "Other Inks" curve.
    // 0, or the failing save's status.
    int32_t ImportDUDStrategy(const DGC_TTEDStrategy &dud, const std::string &base);

private:
    void CreateDocument();
    DOMElement *SelectInk(DOMElement *node, const CCurve_TContext *context);
    DOMElement *SelectDotShape(DOMElement *node, const CCurve_TContext *context);
    DOMElement *SelectRuling(DOMElement *node, const CCurve_TContext *context);
    DOMElement *SelectAngle(DOMElement *node, const CCurve_TContext *context);
    DOMElement *SelectCtLw(DOMElement *node, const CCurve_TContext *context);

    DOMElement *top_ = nullptr;
    std::map<std::string, CCurve_TResource *> dgc_, cv_, sets_;
};

} // namespace CCurve
