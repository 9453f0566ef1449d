// DUD strategy: transfer curves per separation read from XML.
#include "ccurve_dud.h"

#include "ccurve_dgc.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_resource.h"
#include "ccurve_twpro_select.h"
#include "ccurve_vocab.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace CCurve {

namespace {

// Loads transfer curves from an XML set into a map keyed by separation and picks the resource that
// fits an ink. The constructor checks the version, selects the set, prepares a default resource
// and then lets LoadCurves fill the map through ScanCurves. For a lookup, FindSeparationNode turns
// the ink name into a node and GetNodeResource turns that node into a resource, using the default
// where no curve applies. The strategy owns the default and the mapped resources and deletes them
// in its destructor.
constexpr size_t kMaxCurveText = 10000;

std::string Tag(const DOMElement *e)
{
    char buf[255];
    return ToNarrowText(buf, e->getTagName(), sizeof buf);
}

// Attribute text read as at most `limit` characters.
std::string Attribute(const DOMElement *e, const char *name, size_t limit)
{
    const XMLCh *v = e->getAttribute(WideName(name));
    if (!v)
        return "";
    // One byte more than the limit leaves room for the terminator.
    std::vector<char> buf(limit + 1);
    ToNarrowText(buf.data(), v, buf.size());
    return buf.data();
}

} // namespace

// The numbers are read as pairs and scaled so that the largest becomes 100: "0 0 0.4 0.6 0.8 0.8"
// gives (0, 0), (50, 75) and (100, 100). Text with a letter, without a full pair or without a
// positive number gives null. The caller owns the result.
DGC_TDGC *DGC_TTEDStrategy::ImportMeasuredValuesText(const std::string &text, CCurve_TLib *lib)
{
    return DGC_TDGC::ImportMeasuredValuesText(text.c_str(), lib);
}

DGC_TTEDStrategy::DGC_TTEDStrategy(const char *text, size_t length, CCurve_TLib *lib)
    : TXMLStrategyBase(text, length, lib, Vocab::kDudTransferCurveSet, false)
{
    // After a failed parse, or with an error already recorded in the library, the object stays
    // without curves and without a default.
    if (!document_ || (lib_ && lib_->GetLastError() != 0))
        return;
    major_ = 1;
    minor_ = 0;
    ReadVersion(rootElement_, &major_, &minor_);
    const std::string v = std::to_string(major_) + "." + std::to_string(minor_);
    if (major_ > 2) {
        ReportMessage(0, 2,
                      "Version of the Curvallo curve set file (version " + v +
                          ") is higher than the version this software can handle (version 1.0).");
        status = kVersionTooNew;
        if (lib_)
            lib_->SetLastError(status);
        return;
    }
    // A newer minor version is only a notice: 1.2 sets kMinorNewer and loading goes on, whereas
    // 3.0 has already returned above. A negative result from LoadCurves later replaces this
    // status.
    if (minor_ > 0) {
        ReportMessage(0, 0,
                      "Minor version of the Curvallo curve set file (version " + v +
                          ") is higher than the current version of the software (version 1.0).");
        ReportMessage(0, 0, "This higher version is compatible and should give correct output.");
        status = kMinorNewer;
        if (lib_)
            lib_->SetLastError(status);
    }
    SelectCurveSet();
    auto *none = new (std::nothrow) DGC_TDGC(lib_);
    default_ = none ? CCurve_TResource::Adopt(lib_, "", none) : nullptr;
    const int32_t rc = LoadCurves();
    if (rc < 0) {
        status = rc;
        if (lib_)
            lib_->SetLastError(rc);
    }
}

void DGC_TTEDStrategy::SelectCurveSet()
{
    if (!SelectContextElement(Vocab::kDudTransferCurveSet)) {
        ReportMessage(0, 2, "Invalid DUD format");
        if (lib_)
            lib_->SetLastError(kInvalid);
    }
}

// Resources are duplicated, not shared, because each strategy deletes its own. An entry that
// failed to load stays null in the copy, and the version restarts at 1.0 instead of being taken
// over.
DGC_TTEDStrategy::DGC_TTEDStrategy(const DGC_TTEDStrategy &other) : TXMLStrategyBase(other)
{
    major_ = 1;
    minor_ = 0;
    if (document_)
        SelectCurveSet();
    if (other.default_)
        default_ = new (std::nothrow) CCurve_TResource(*other.default_);
    for (const auto &e : other.curves_)
        curves_[e.first] = e.second ? new (std::nothrow) CCurve_TResource(*e.second) : nullptr;
    modified = 1;
}

DGC_TTEDStrategy::~DGC_TTEDStrategy()
{
    delete default_;
    ClearCurves();
}

void DGC_TTEDStrategy::ClearCurves()
{
    for (auto &e : curves_)
        delete e.second;
    curves_.clear();
}

void DGC_TTEDStrategy::ScanCurves(DOMElement *element)
{
    for (DOMElement *c = element ? element->getFirstElementChild() : nullptr; c; c = c->getNextElementSibling()) {
        // Other elements are searched recursively, so curves may sit at any depth below the set.
        // The children of a curve element itself are not visited.
        if (Tag(c) != Vocab::kDudTransferCurve) {
            ScanCurves(c);
            continue;
        }
        const std::string separation = Attribute(c, Vocab::kDudSeparation, 255);
        const std::string values = Attribute(c, Vocab::kDudCurve, kMaxCurveText);
        // The entry is made before the values are parsed, so a curve that cannot be read leaves a
        // null behind, which is how LoadCurves notices it. Of several readable curves with the
        // same separation the first one stays.
        auto it = curves_.emplace(separation, nullptr).first;
        if (it->second) {
            ReportMessage(0, 2, "Several nodes for same Separation. ");
            continue;
        }
        DGC_TDGC *curve = ImportMeasuredValuesText(values, lib_);
        if (!curve) {
            ReportMessage(0, 2, "No values found for Curve. ");
            continue;
        }
        it->second = new (std::nothrow) CCurve_TResource(lib_, separation.c_str(), curve);
        // The curve still belongs to this loop after the resource is built from it, and it is
        // freed even if that allocation failed.
        delete curve;
    }
}

int32_t DGC_TTEDStrategy::LoadCurves()
{
    // Old entries must go first, since ScanCurves does not replace an entry that already holds a
    // resource.
    ClearCurves();
    if (!contextElement_)
        return 0;
    ScanCurves(contextElement_);
    int32_t result = 0;
    for (const auto &e : curves_) {
        if (!e.second) {
            ReportMessage(0, 2, "Not all resources for the strategy could be loaded");
            result = kNotAllLoaded;
        }
    }
    return result;
}

DOMElement *DGC_TTEDStrategy::FindChildByAttribute(DOMElement *element, const char *name,
                                                   const std::string &value) const
{
    for (DOMElement *c = FirstChildElement(element); c; c = NextSiblingElement(c)) {
        if (!c->hasAttributes())
            continue;
        if (!HasAttributeNamed(c, name))
            return nullptr;
        // Case is ignored, so ink "cyan" finds a separation written "Cyan". The first match wins.
        if (strcasecmp(Attribute(c, name, 255).c_str(), value.c_str()) == 0)
            return c;
    }
    return nullptr;
}

// The returned resource remains owned by the strategy, so callers must not delete it, and it ends
// with ClearCurves or the destructor.
CCurve_TResource *DGC_TTEDStrategy::GetNodeResource(DOMElement *node, const CCurve_TContext *)
{
    if (!node || Tag(node) != Vocab::kDudTransferCurve)
        return default_;
    const std::string separation = Attribute(node, Vocab::kDudSeparation, 255);
    if (separation.empty()) {
        ReportMessage(0, 2, "The curve resource \"" + separation + "\" was not properly loaded!");
        if (lib_)
            lib_->SetLastError(kNotAllLoaded);
        return nullptr;
    }
    // The key is the node's own attribute text, read just as ScanCurves read it, so this
    // case-sensitive search still finds a node that was matched without regard to case.
    auto it = curves_.find(separation);
    return it != curves_.end() && it->second ? it->second : default_;
}

DOMElement *DGC_TTEDStrategy::FindSeparationNode(DOMElement *set, const CCurve_TContext *context)
{
    // Without an ink name no choice is possible, which is an exception and not a silent use of the
    // default.
    if (!context || context->inkName.empty())
        throw ContextException("ink");
    DOMElement *node = FindChildByAttribute(set, Vocab::kDudSeparation, context->inkName);
    // The set's general entry serves inks that have none of their own. If that is absent too the
    // result is null, for which GetNodeResource returns the default.
    if (!node)
        node = FindChildByAttribute(set, Vocab::kDudSeparation, Vocab::kDudAll);
    return node;
}

int32_t DGC_TTEDStrategy::SetCurve(const char *separation, const char *values)
{
    if (!contextElement_ || !separation || !values)
        return -1;
    // An existing node is reused and keeps its spelling of the separation; a new one is appended
    // only when none matches.
    DOMElement *node = FindChildByAttribute(contextElement_, Vocab::kDudSeparation, separation);
    if (!node) {
        node = document_->createElement(WideName(Vocab::kDudTransferCurve));
        SetAttributeText(node, Vocab::kDudSeparation, separation);
        contextElement_->appendChild(node);
    }
    SetAttributeText(node, Vocab::kDudCurve, values);
    ScanCurves(contextElement_);
    modified = 1;
    return 0;
}

int32_t DGC_TTEDStrategy::RemoveCurve(const char *separation)
{
    DOMElement *node = contextElement_ && separation
                           ? FindChildByAttribute(contextElement_, Vocab::kDudSeparation, separation)
                           : nullptr;
    if (!node)
        return -1;
    // removeChild only detaches the node; release then frees it, so the pointer must not be used
    // afterwards.
    contextElement_->removeChild(node)->release();
    ScanCurves(contextElement_);
    modified = 1;
    return 0;
}

} // namespace CCurve
