// Curvallo curve-set strategy (curve kind 64): a ".cvset" XML document whose strategy
// element holds one node per ink, each carrying one Curvallo curve definition (or NONE).
// A context (ink book, ink, general ink name) selects an ink node, else the catch-all
// "Other Inks" node; its curve is answered by one shared resource per distinct curve.
#pragma once

#include "ccurve_curve.h"
#include "ccurve_twpro.h"
#include "ccurve_xmlstrategy.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace CCurve {

class DGC_TCurvalloStrategy : public TXMLStrategyBase {
public:
    enum : int32_t {
        kParseFailed = -1,
        kRefMissing = -51,
        kNotAllLoaded = -52,
        kMinorNewer = -54,
        kVersionTooNew = -55,
        kInvalidParameters = -101
    };

    // A new curve set: administration with today's creation date and an empty strategy.
    explicit DGC_TCurvalloStrategy(CCurve_TLib *lib);
    // From the image of a ".cvset" file (exactly `length` bytes are read).
    DGC_TCurvalloStrategy(const char *text, size_t length, CCurve_TLib *lib);
    // Deep copy of the document and of every curve resource; the copy is marked modified.
    DGC_TCurvalloStrategy(const DGC_TCurvalloStrategy &other);
    DGC_TCurvalloStrategy &operator=(const DGC_TCurvalloStrategy &) = delete;
    ~DGC_TCurvalloStrategy() override;

    int32_t IsContextSensitive() override { return 1; }
    const char *GetExtension() override { return ".cvset"; }
    int32_t GetKind() override { return kKindCurvalloStrategy; }
    void ListFiles(std::vector<std::string> &) override {}
    // The curve-set document type, written into every saved ".cvset" file.
    size_t GetDocTypeLength() const override;
    void CopyDocType(char *buffer) const override;

    // Curve element selected for the context below `node`, or null. Throws
    // ContextException("ink") when the tree has ink nodes and the context lacks an ink name
    // or a general ink name.
    DOMElement *FindContextNode(DOMElement *node, const CCurve_TContext *context) override;
    DOMElement *FindInk(DOMElement *node, const CCurve_TContext *context);
    CCurve_TResource *GetNodeResource(DOMElement *curve, const CCurve_TContext *context) override;
    // Element child of `node` matching up to three attributes (an empty name2/name3 is not
    // compared), ignoring case; null when none matches.
    DOMElement *FindChildBy3Attributes(DOMElement *node, const char *name1, const std::string &value1,
                                       const char *name2, const std::string &value2, const char *name3,
                                       const std::string &value3) const override;
    // "<none>" for NONE; 0, or -1 (text "<none>") when no curve is selected.
    int32_t GetCurveNameForContext(std::string *name, const CCurve_TContext *context);
    // Canonical name of a curve element, decided by its attributes.
    static std::string GetCurveName(const DOMElement *curve);

    int32_t LoadResources();
    int32_t GetAnnotation(std::string *text) const;
    // The annotation into a caller's buffer of `size` bytes (at most 255 characters and a
    // terminating zero, cut to the buffer): 0, or 1 when nothing could be written.
    int32_t GetAnnotation(char *buffer, int32_t size) const;
    int32_t SetAnnotation(const char *text);
    DOMElement *StrategyNode() const { return contextElement_; }
    size_t ResourceCount() const { return curves_.size(); }
    const std::map<std::string, CCurve_TResource *> &Resources() const { return curves_; }

    // Canonical name of the curve the context selects below `node`, by the ink search of
    // FindInk; "<none>" for a curve element without parameters, "" when no ink node matches.
    std::string GetInkCurveName(DOMElement *node, const CCurve_TContext *context);

    // Curvallo names (definitions with the limits 5 and 85). The Make functions answer the
    // definition's status and its canonical name; the series' first character is used,
    // upper-cased; advanced values apply only when the basic ones were accepted.
    static int32_t MakeCurvalloName(const char *series, int32_t midpoint, double minimum, double maximum,
                                    std::string *name);
    static int32_t MakeAdvancedCurvalloName(const char *series, int32_t midpoint, double minimum, double maximum,
                                            double keep0, int32_t shapeHL, double keep100, int32_t shapeSH,
                                            std::string *name);
    static int32_t MakeCurvalloNameFromText(const char *series, const char *midpoint, const char *minimum,
                                            const char *maximum, std::string *name);
    static int32_t MakeAdvancedCurvalloNameFromText(const char *series, const char *midpoint, const char *minimum,
                                                    const char *maximum, const char *keep0, const char *shapeHL,
                                                    const char *keep100, const char *shapeSH, std::string *name);
    // Parts of a name as texts: minimum within 0..0.25 and maximum within 0.75..1 ("%.3f").
    struct NameParts {
        std::string series, midpoint, minimum, maximum;
        std::string keep0 = "0.000", shapeHL = "0", keep100 = "0.000", shapeSH = "0";
    };
    // 0, or -1 no "<", -2 no ">" after it, -3 fewer than three characters between them,
    // -4 midpoint outside 20..70. Without values after ">" the minimum is empty.
    static int32_t SplitCurvalloName(const char *name, NameParts *parts);
    // As above with defaults for missing values; 1 for an advanced name (six values), else 0.
    static int32_t SplitAdvancedCurvalloName(const char *name, NameParts *parts);
    struct NameValues {
        char series = 0;
        int32_t midpoint = 0;
        double minimum = 0, maximum = 1, keep0 = 0, keep100 = 0;
        int32_t shapeHL = 0, shapeSH = 0;
    };
    static int32_t ParseCurvalloName(const char *name, NameValues *values);
    static int32_t ParseAdvancedCurvalloName(const char *name, NameValues *values);
    // The basic attributes of a curve element (series upper-cased, midpoint, minimum,
    // maximum; absent ones read as 0); false for a null element.
    static bool ReadCurveAttributes(const DOMElement *curve, NameValues *values);
    // The advanced attributes (keep0, shapeHL, keep100, shapeSH; shapes truncated); false
    // with all four set to 0 unless the element carries "keep0".
    static bool ReadAdvancedAttributes(const DOMElement *curve, NameValues *values);

    // Element types of the tree: 'I' for "ink", else 0; 0 for "ink", else -1; and the names
    // of the three attributes that identify an ink node.
    static char GetTypeLetter(const std::string &elementName);
    static int32_t IsOtherThanInk(const std::string &elementName);
    static void GetInkAttributeNames(std::string *book, std::string *ink, std::string *general);

    // Tree editing. Path IDs: "" for the strategy element, then per ink node "<I" VT book
    // VT ink VT general name ">"; resolved ignoring case.
    using NodeInfo = DGC_TTWProStrategy::NodeInfo;
    enum : int32_t { kDuplicate = -200, kKeepOtherInks = -204 };
    std::string MakePathId(DOMElement *node) const;
    DOMElement *FindNodeByPath(const std::string &path) const;
    int32_t RemoveNode(const std::string &path);
    int32_t RemoveInk(const char *book, const char *ink, const char *general);
    int32_t SetInkCurve(const char *book, const char *ink, const char *general, char series, int32_t midpoint,
                        double minimum, double maximum);
    int32_t SetInkAdvancedCurve(const char *book, const char *ink, const char *general, char series, int32_t midpoint,
                                double minimum, double maximum, double keep0, int32_t shapeHL, double keep100,
                                int32_t shapeSH);
    int32_t SetInkNoCurve(const char *book, const char *ink, const char *general);
    int32_t InsertNode(const std::string &path, char letter, const std::string &book, const std::string &ink,
                       const std::string &general, std::string *newPath);
    int32_t ChangeNode(const std::string &path, const std::string &book, const std::string &ink,
                       const std::string &general, const std::string &curveName, std::string *newPath);
    int32_t SetNodeExpanded(const std::string &path, int32_t expanded);
    int32_t GetRootInfo(NodeInfo *info);
    int32_t GetChildInfo(const std::string &parentPath, int32_t index, NodeInfo *info);
    std::string GetInsertionTypes(const std::string &) const { return "I"; }
    // Sort order of ink nodes: process inks (Cyan, Magenta, Yellow, others), "wqz1000c",
    // "designer", then the other books; a node with an empty book never goes first.
    static int CompareInkNodes(const DOMElement *a, const DOMElement *b);

    // Software version: 1.0, or 2.0 when DIALSMITH_CURVALLO_SHOWADVDGCFIT holds a positive
    // integer; answers that variable's integer value (0 when unset).
    static int32_t SoftwareVersion(int32_t *major, int32_t *minor);
    // Sets this set's version to the software version; answers the variable's value.
    int32_t ResetVersionFromEnvironment() { return SoftwareVersion(&major_, &minor_); }

private:
    void CreateDocument();
    void RenameOldElements();
    void CollectResources(DOMElement *node);
    void ReleaseResources();
    void Fail(int32_t code);
    DOMElement *InkNode(const char *book, const char *ink, const char *general) const;
    DOMElement *NewInk(const std::string &book, const std::string &ink, const std::string &general);
    int32_t InsertSorted(DOMElement *node, char letter, DOMElement *parent);
    int32_t ApplyCurveName(DOMElement *owner, DOMElement *curve, const std::string &name);
    void FillCurveInfo(DOMElement *node, NodeInfo *info);
    int32_t NotFound(const std::string &path) const;

    CCurve_TResource *noCurve_ = nullptr;
    std::map<std::string, CCurve_TResource *> curves_;
    std::set<std::string> invalid_; // names of definitions with out-of-range parameters
};

} // namespace CCurve
