// DUD strategy (curve kind 128, ".dud"): an XML document with one transfer curve per
// separation ("TransferCurve" elements with "Separation" and "Curve" attributes inside a
// "TransferCurveSet"). A context selects the curve of its ink name, else the "All" curve,
// else the identity.
#pragma once

#include "ccurve_curve.h"
#include "ccurve_xmlstrategy.h"

#include <cstdint>
#include <map>
#include <string>

namespace CCurve {

class DGC_TDGC;

class DGC_TTEDStrategy : public TXMLStrategyBase {
public:
    enum : int32_t { kMinorNewer = -54, kVersionTooNew = -55, kInvalid = -53, kNotAllLoaded = -52 };

    DGC_TTEDStrategy(const char *text, size_t length, CCurve_TLib *lib);
    DGC_TTEDStrategy(const DGC_TTEDStrategy &other);
    DGC_TTEDStrategy &operator=(const DGC_TTEDStrategy &) = delete;
    ~DGC_TTEDStrategy() override;

    int32_t IsContextSensitive() override { return 1; }
    const char *GetExtension() override { return ".dud"; }
    int32_t GetKind() override { return kKindDUD; }
    void ListFiles(std::vector<std::string> &) override {}
    // A saved DUD file has no document type declaration.
    size_t GetDocTypeLength() const override { return 0; }
    void CopyDocType(char *) const override {}
    DOMElement *FindContextNode(DOMElement *node, const CCurve_TContext *context) override
    {
        return FindSeparationNode(node, context);
    }
    CCurve_TResource *GetNodeResource(DOMElement *node, const CCurve_TContext *context) override;
    DOMElement *FindChildByAttribute(DOMElement *node, const char *name, const std::string &value) const override;
    // The curve element of the context's ink, else the "All" curve element, else null.
    // Throws ContextException ("ink") for a context without ink name.
    DOMElement *FindSeparationNode(DOMElement *set, const CCurve_TContext *context);

    // Separation name -> its curve (null when it did not load), in byte order of the names.
    const std::map<std::string, CCurve_TResource *> &Curves() const { return curves_; }
    int32_t SetCurve(const char *separation, const char *values);
    int32_t RemoveCurve(const char *separation);

    // A dot-gain curve from a text of value pairs, scaled so that the largest number is 100 %
    // (the measured-value text import of the dot-gain curve); null for a text holding a
    // letter or no pair. Pairs beyond 1024 are ignored.
    static DGC_TDGC *ImportMeasuredValuesText(const std::string &text, CCurve_TLib *lib);

private:
    void ScanCurves(DOMElement *element);
    int32_t LoadCurves();
    void ClearCurves();
    void SelectCurveSet();

    std::map<std::string, CCurve_TResource *> curves_;
    CCurve_TResource *default_ = nullptr;
};

} // namespace CCurve
