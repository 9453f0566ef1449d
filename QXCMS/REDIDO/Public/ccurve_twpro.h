// Tonewright strategy (curve kind 8): a decision tree in an XML document that selects, for
// each curve context, the compensation curve of one separation. This build reads ".twpro"
// files, loads the curves their leaves name and answers the curve operations through the
// selected curve; creating, converting, editing and writing strategies are not built yet.
//
// Compiled when the library is built with Xerces-C (QXCMS_WITH_XERCES).
#pragma once

#ifdef QXCMS_WITH_XERCES

#include "ccurve_curve.h"
#include "ccurve_twpro_select.h"
#include "ccurve_xml.h"

#include <cstdint>
#include <map>
#include <string>

namespace CCurve {

class DGC_TTWProStrategy : public TStrategyBase {
public:
    enum : int32_t { kParseFailed = -1, kVersionTooNew = -55, kMinorNewer = -54, kNotAllLoaded = -52, kRefMissing = -51 };

    // A new strategy: administration with today's creation date and a top node holding NONE.
    explicit DGC_TTWProStrategy(CCurve_TLib *lib);
    // From the image of a ".twpro" file.
    DGC_TTWProStrategy(const char *text, size_t length, CCurve_TLib *lib);
    ~DGC_TTWProStrategy() override;
    DGC_TTWProStrategy(const DGC_TTWProStrategy &) = delete;
    DGC_TTWProStrategy &operator=(const DGC_TTWProStrategy &) = delete;

    void *GetCurveSegments(int32_t parameter, const CCurve_TContext *context) override;
    double GetCompensationValue(double tone, const CCurve_TContext *context) override;
    double GetTone(double value, const CCurve_TContext *context) override;
    int32_t GetCompensationTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetCompensationValues(int32_t count, const double *tones, double *values,
                                  const CCurve_TContext *context) override;
    double GetDotGainValue(double tone, const CCurve_TContext *context) override;
    int32_t GetDotGainTable(int32_t count, double *values, const CCurve_TContext *context) override;
    int32_t GetDotGainValues(int32_t count, const double *tones, double *values,
                             const CCurve_TContext *context) override;
    // The ".twpro" image: declaration, Tonewright DTD and the pretty-printed root element,
    // with today's date as modification date.
    int32_t GetBytestream(char **buffer) override;
    int32_t IsContextSensitive() override { return 1; }
    const char *GetExtension() override { return ".twpro"; }
    int32_t GetKind() override { return kKindTWPro; }
    void ListFiles(std::vector<std::string> &files) override;
    void GetVersion(int32_t *major, int32_t *minor) override
    {
        *major = static_cast<int32_t>(major_);
        *minor = static_cast<int32_t>(minor_);
    }
    // Throws ContextException when the context lacks a selector the tree needs.
    CCurve_TResource *GetContextResource(const CCurve_TContext *context) override;

    int32_t LoadResources();
    void ReleaseResources();
    DOMElement *SelectLeaf(DOMElement *node, const CCurve_TContext *context);
    CCurve_TResource *GetLeafResource(DOMElement *leaf, const CCurve_TContext *context);
    int32_t GetCompensationFileName(std::string *buffer, const CCurve_TContext *context);
    int32_t GetAnnotation(std::string *text);
    int32_t SetAnnotation(const char *text);
    DOMElement *TopNode() const { return top_; }

private:
    void CollectNames(DOMElement *node);
    void CreateDocument();
    DOMElement *SelectInk(DOMElement *node, const CCurve_TContext *context);
    DOMElement *SelectDotShape(DOMElement *node, const CCurve_TContext *context);
    DOMElement *SelectRuling(DOMElement *node, const CCurve_TContext *context);
    DOMElement *SelectAngle(DOMElement *node, const CCurve_TContext *context);
    DOMElement *SelectCtLw(DOMElement *node, const CCurve_TContext *context);

    CCurve_TLib *lib_ = nullptr;
    XmlDocument xml_;
    DOMDocument *owned_ = nullptr;  // a document made here (a parsed one belongs to its parser)
    DOMElement *root_ = nullptr;
    DOMElement *top_ = nullptr;
    uint32_t major_ = 1, minor_ = 0;
    std::map<std::string, CCurve_TResource *> dgc_, cv_, sets_;
};

} // namespace CCurve

#endif
