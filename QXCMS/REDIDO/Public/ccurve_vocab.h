// Shared vocabulary of the curve library's XML curve files: element and attribute names,
// fixed values, special ink-book and ink names, severity words and the document type
// definitions (DTDs) written as the internal subset of every such file.
#pragma once

#include <cstddef>

namespace CCurve {
namespace Vocab {

// Severity words of the reporter; any other severity prints "".
const char *SeverityWord(int severity);

inline constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
inline constexpr char kFormatVersion[] = "1.0";
inline constexpr char kVersion[] = "version";
inline constexpr char kTrue[] = "true";
inline constexpr char kFalse[] = "false";
inline constexpr char kEmpty[] = "";
inline constexpr char kDtdEnd[] = "]>\n";

// Tonewright strategy.
inline constexpr char kColDgcXml[] = "colDgc_xml";
inline constexpr char kAdministration[] = "administration";
inline constexpr char kCreationDate[] = "creationDate";
inline constexpr char kModificationDate[] = "modificationDate";
inline constexpr char kAnnotation[] = "annotation";
inline constexpr char kDatePattern[] = "%d%b%Y";
inline constexpr char kColDgc[] = "colDgc";
inline constexpr char kInk[] = "ink";
inline constexpr char kInkBookName[] = "inkBookName";
inline constexpr char kInkName[] = "inkName";
inline constexpr char kDotshape[] = "dotshape";
inline constexpr char kName[] = "name";            // dot-shape attribute
inline constexpr char kInkRowName[] = "name";      // third attribute of an ink row
inline constexpr char kScreenRuling[] = "screenRuling";
inline constexpr char kLpi[] = "lpi";
inline constexpr char kScreenAngle[] = "screenAngle";
inline constexpr char kDegrees[] = "degrees";
inline constexpr char kCtLw[] = "ct_lw";
inline constexpr char kValue[] = "value";          // ct_lw attribute
inline constexpr char kValueUnused[] = "value";
inline constexpr char kCT[] = "CT";
inline constexpr char kLW[] = "LW";
inline constexpr char kDgc[] = "dgc";
inline constexpr char kFileName[] = "fileName";
inline constexpr char kCVCurve[] = "CVCurve";
inline constexpr char kCVCurveAdv[] = "CVCurveAdv";
inline constexpr char kCVCurveSet[] = "CVCurveSet";
inline constexpr char kNONE[] = "NONE";
inline constexpr char kIsExpanded[] = "isExpanded";
inline constexpr char kSeries[] = "series";
inline constexpr char kMidpoint[] = "midpoint";
inline constexpr char kMinimum[] = "minimum";
inline constexpr char kMaximum[] = "maximum";
inline constexpr char kKeep0[] = "keep0";
inline constexpr char kShapeHL[] = "shapeHL";
inline constexpr char kKeep100[] = "keep100";
inline constexpr char kShapeSH[] = "shapeSH";

// Special values.
inline constexpr char kNoneKey[] = "<none>";
inline constexpr char kNoneCurve[] = "none";
inline constexpr char kOtherInks[] = "Other Inks";
inline constexpr char kOtherDotshapes[] = "Other Dotshapes";
inline constexpr char kUndefined[] = "undefined";
inline constexpr char kProcessBook[] = "process";
inline constexpr char kSecondBook[] = "wqz1000c";
inline constexpr char kDesignerBook[] = "designer";
inline constexpr char kCyan[] = "Cyan";
inline constexpr char kMagenta[] = "Magenta";
inline constexpr char kYellow[] = "Yellow";
inline constexpr char kBlack[] = "Black";
inline constexpr char kAll[] = "all";

// Curvallo strategy.
inline constexpr char kStrategy[] = "strategy";
inline constexpr char kCurvalloStratOld[] = "curvalloStrat";

// DUD strategy.
inline constexpr char kDudCurve[] = "Curve";
inline constexpr char kDudTransferCurve[] = "TransferCurve";
inline constexpr char kDudSeparation[] = "Separation";
inline constexpr char kDudAll[] = "All";
inline constexpr char kDudTransferCurveSet[] = "TransferCurveSet";
inline constexpr char kDudTransferCurveSet2[] = "TransferCurveSet";

// XML dot-gain curve.
inline constexpr double kDefaultSmoothing = 0.03;
inline constexpr double kCubicInverseTolerance = 1e-4;
inline constexpr double kCompensationMatch = 1e-7;

// DTDs (internal subsets, each beginning with "<!DOCTYPE" and ending with "]>\n").
const char *DgcxDtd();
size_t DgcxDtdLength();
const char *TonewrightDtd();
size_t TonewrightDtdLength();
// The Curvallo strategy DTD: seven parts joined in order (head, administration, strategy,
// setup, measurement, history, end).
const char *CurvalloDtdPart(int index);
const char *CurvalloDtd();
size_t CurvalloDtdLength();

} // namespace Vocab
} // namespace CCurve
