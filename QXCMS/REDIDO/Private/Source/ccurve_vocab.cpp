// Vocabulary and DTDs of the curve library's XML files.
#include "ccurve_vocab.h"

#include <cstring>
#include <string>

namespace CCurve {
namespace Vocab {

const char *SeverityWord(int severity)
{
    static const char *const kWords[] = {"Info", "Warning", "Error", "Severe"};
    return severity >= 0 && severity <= 3 ? kWords[severity] : "";
}

namespace {

// Written byte for byte as every reader of .dgcx files expects it: the blanks at the line
// ends and the tab after referenceDGC belong to it.
const char kDgcxDtd[] = "<!DOCTYPE dgcx_xml [ \n"
                        "<!ELEMENT dgcx_xml (administration, dgcx)> \n"
                        "<!ELEMENT administration (annotation)> \n"
                        "<!ELEMENT annotation (#PCDATA) > \n"
                        "\n"
                        "<!ELEMENT dgcx (CompensationVals,MeasuredVals,Polynoms,Parameters)> \n"
                        "<!ATTLIST dgcx \n"
                        "version CDATA #REQUIRED\n"
                        " > \n"
                        "<!ELEMENT CompensationVals (value*)> \n"
                        "<!ATTLIST CompensationVals \n"
                        "range CDATA #IMPLIED > \n"
                        "\n"
                        "<!ELEMENT MeasuredVals (value*)> \n"
                        "<!ATTLIST MeasuredVals \n"
                        "range CDATA #IMPLIED > \n"
                        "\n"
                        "<!ELEMENT Polynoms (segment*)> \n"
                        "<!ELEMENT segment EMPTY> \n"
                        "<!ATTLIST segment \n"
                        "a CDATA #REQUIRED \n"
                        "b CDATA #REQUIRED \n"
                        "c CDATA #REQUIRED \n"
                        "d CDATA #REQUIRED \n"
                        "xe CDATA #IMPLIED > \n"
                        "\n"
                        "<!ELEMENT value EMPTY> \n"
                        "<!ATTLIST value \n"
                        "x CDATA #REQUIRED \n"
                        "y CDATA #REQUIRED > \n"
                        "\n"
                        "<!ELEMENT Parameters EMPTY> \n"
                        "<!ATTLIST Parameters \n"
                        "compensationValsFlag ( derivedFormBezier | externalData | needsRecalculation ) #REQUIRED \n"
                        "min CDATA #REQUIRED \n"
                        "max CDATA #REQUIRED \n"
                        "zeroRange CDATA #REQUIRED \n"
                        "isReferenceUsed (true | false) #REQUIRED \n"
                        "referenceDGC CDATA\t #IMPLIED \n"
                        "keep0 (true | false) #REQUIRED \n"
                        "keep100 (true | false) #REQUIRED \n"
                        "GUIFlags CDATA #REQUIRED \n"
                        "maxDensity CDATA #REQUIRED \n"
                        "smoothingFactor CDATA #REQUIRED \n"
                        "isOptimized (true | false) #IMPLIED \n"
                        "leftDerivative CDATA #IMPLIED \n"
                        "leftBumpRange CDATA #IMPLIED > \n"
                        "]> \n";

const char kTonewrightDtd[] =
    "<!DOCTYPE colDgc_xml [\n"
    "<!ELEMENT colDgc_xml (administration, colDgc)>\n"
    "<!ATTLIST colDgc_xml version CDATA #FIXED \"1.0\">\n"
    "<!ELEMENT administration (creationDate, modificationDate, annotation)>\n"
    "<!ELEMENT creationDate (#PCDATA)>\n"
    "<!ELEMENT modificationDate (#PCDATA)>\n"
    "<!ELEMENT annotation (#PCDATA)>\n"
    "<!ELEMENT colDgc (NONE | dgc | ink* | dotshape* | screenRuling* | screenAngle* | ct_lw*)>\n"
    "<!ATTLIST colDgc isExpanded (true|false) #REQUIRED>\n"
    "<!ELEMENT ink (NONE | dgc | CVCurve | CVCurveSet | dotshape* | screenRuling* | screenAngle* | ct_lw*)>\n"
    "<!ATTLIST ink inkBookName CDATA #REQUIRED inkName CDATA #REQUIRED isExpanded (true|false) #REQUIRED>\n"
    "<!ELEMENT dotshape (NONE | dgc | CVCurve | CVCurveSet | ink* | screenRuling* | screenAngle* | ct_lw*)>\n"
    "<!ATTLIST dotshape name CDATA #REQUIRED isExpanded (true|false) #REQUIRED>\n"
    "<!ELEMENT screenRuling (NONE | CVCurve | CVCurveSet | dgc | ink* | dotshape* | screenAngle* | ct_lw*)>\n"
    "<!ATTLIST screenRuling lpi CDATA #REQUIRED isExpanded (true|false) #REQUIRED>\n"
    "<!ELEMENT screenAngle (NONE | dgc | CVCurve | CVCurveSet | ink* | dotshape* | screenRuling* | ct_lw*)>\n"
    "<!ATTLIST screenAngle degrees CDATA #REQUIRED isExpanded (true|false) #REQUIRED>\n"
    "<!ELEMENT ct_lw (NONE | dgc | CVCurve | CVCurveSet | ink* | dotshape* | screenRuling* | screenAngle*)>\n"
    "<!ATTLIST ct_lw value (CT|LW) #REQUIRED isExpanded (true|false) #REQUIRED>\n"
    "<!ELEMENT dgc EMPTY>\n"
    "<!ATTLIST dgc fileName CDATA #REQUIRED>\n"
    "<!ELEMENT CVCurveSet EMPTY>\n"
    "<!ATTLIST CVCurveSet fileName CDATA #REQUIRED>\n"
    "<!ELEMENT CVCurve EMPTY>\n"
    "<!ATTLIST CVCurve series CDATA #REQUIRED midpoint CDATA #REQUIRED minimum CDATA #REQUIRED\n"
    "                  maximum CDATA #REQUIRED>\n"
    "<!ELEMENT NONE EMPTY>\n"
    "]>\n";

const char kCvHead[] = "<!DOCTYPE colDgc_xml [\n"
                       "<!ELEMENT colDgc_xml (administration, strategy, setup*, measurement*, history*)>\n"
                       "<!ATTLIST colDgc_xml version CDATA #REQUIRED>\n";

const char kCvAdministration[] = "<!ELEMENT administration (creationDate, modificationDate, annotation, tags)>\n"
                                 "<!ELEMENT creationDate (#PCDATA)>\n"
                                 "<!ELEMENT modificationDate (#PCDATA)>\n"
                                 "<!ELEMENT annotation (#PCDATA)>\n"
                                 "<!ELEMENT tags (NONE | tag*)>\n"
                                 "<!ELEMENT tag EMPTY>\n"
                                 "<!ATTLIST tag name CDATA #REQUIRED value CDATA #REQUIRED>\n";

const char kCvStrategy[] =
    "<!ELEMENT strategy (NONE | ink*)>\n"
    "<!ATTLIST strategy isExpanded (true|false) \"true\">\n"
    "<!ELEMENT ink (NONE | CVCurve | CVCurveAdv)>\n"
    "<!ATTLIST ink name CDATA #REQUIRED inkBookName CDATA #REQUIRED inkName CDATA #REQUIRED\n"
    "              isExpanded (true|false) \"true\">\n"
    "<!ELEMENT CVCurve EMPTY>\n"
    "<!ATTLIST CVCurve series CDATA #REQUIRED midpoint CDATA #REQUIRED minimum CDATA #REQUIRED\n"
    "                  maximum CDATA #REQUIRED>\n"
    "<!ELEMENT CVCurveAdv EMPTY>\n"
    "<!ATTLIST CVCurveAdv series CDATA #REQUIRED midpoint CDATA #REQUIRED minimum CDATA #REQUIRED\n"
    "                     maximum CDATA #REQUIRED keep0 CDATA #IMPLIED shapeHL CDATA #IMPLIED\n"
    "                     keep100 CDATA #IMPLIED shapeSH CDATA #IMPLIED>\n"
    "<!ELEMENT NONE EMPTY>\n"
    "<!ELEMENT ERROR EMPTY>\n";

const char kCvSetup[] =
    "<!ELEMENT setup (toneMeasurementChannelSetup+, grayBalanceSetup)>\n"
    "<!ATTLIST setup setupVersion ID #REQUIRED logic (3C_K|CMYK|NONE) #REQUIRED\n"
    "                targetProfile CDATA #IMPLIED user CDATA #IMPLIED description CDATA #IMPLIED>\n"
    "<!ELEMENT toneMeasurementChannelSetup (toneMeasurementType, refCurve, desiredPaperSolid,\n"
    "                                       toneTestChartPatches, toneControlStripPatches)>\n"
    "<!ATTLIST toneMeasurementChannelSetup name CDATA #REQUIRED>\n"
    "<!ELEMENT toneMeasurementType EMPTY>\n"
    "<!ATTLIST toneMeasurementType name (Density|pDotArea|DeltaE|pDeltaE) #REQUIRED\n"
    "                              measurementCondition CDATA #REQUIRED>\n"
    "<!ELEMENT refCurve (_USERDEFINED_ | _LINEAR_ | _TARGETPROFILE_ | _NPD_K_ | _NPD_CMY_ |\n"
    "                    _CMSINKROFILE_ | dgc)>\n"
    "<!ATTLIST refCurve smoothingFactor CDATA #IMPLIED>\n"
    "<!ELEMENT _USERDEFINED_ EMPTY>\n"
    "<!ELEMENT _LINEAR_ EMPTY>\n"
    "<!ELEMENT _TARGETPROFILE_ EMPTY>\n"
    "<!ELEMENT _NPD_K_ EMPTY>\n"
    "<!ELEMENT _NPD_CMY_ EMPTY>\n"
    "<!ELEMENT _CMSINKROFILE_ EMPTY>\n"
    "<!ELEMENT dgc EMPTY>\n"
    "<!ATTLIST dgc fileName CDATA #REQUIRED>\n"
    "<!ELEMENT desiredPaperSolid EMPTY>\n"
    "<!ATTLIST desiredPaperSolid paper CDATA #REQUIRED solid CDATA #REQUIRED>\n"
    "<!ELEMENT toneTestChartPatches (tonePatch+)>\n"
    "<!ELEMENT toneControlStripPatches (tonePatch+)>\n"
    "<!ELEMENT tonePatch EMPTY>\n"
    "<!ATTLIST tonePatch targetDotArea CDATA #REQUIRED desiredValue CDATA #REQUIRED>\n"
    "<!ELEMENT grayBalanceSetup (grayMeasurementType, grayChannelInks, grayTarget, desiredPaperLAB,\n"
    "                            desiredSolidLAB, profile_solids, profile, grayTestChartPatches,\n"
    "                            grayControlStripPatches)>\n"
    "<!ELEMENT grayMeasurementType EMPTY>\n"
    "<!ATTLIST grayMeasurementType name (Lab|XYZ|Density) #REQUIRED measurementCondition CDATA #REQUIRED\n"
    "                              printingStandard CDATA #IMPLIED paperType CDATA #IMPLIED>\n"
    "<!ELEMENT grayChannelInks (grayInk+)>\n"
    "<!ELEMENT grayInk EMPTY>\n"
    "<!ATTLIST grayInk name CDATA #REQUIRED inkBookName CDATA #REQUIRED inkName CDATA #REQUIRED>\n"
    "<!ELEMENT grayTarget (GRAYTARGET_USER | GRAYTARGET_LINEAR | GRAYTARGET_GRACOLG7 |\n"
    "                      GRAYTARGET_USETARGETPROFILE | GRAYTARGET_FROMPROFILE)>\n"
    "<!ELEMENT GRAYTARGET_USER EMPTY>\n"
    "<!ELEMENT GRAYTARGET_LINEAR EMPTY>\n"
    "<!ELEMENT GRAYTARGET_GRACOLG7 EMPTY>\n"
    "<!ELEMENT GRAYTARGET_USETARGETPROFILE EMPTY>\n"
    "<!ELEMENT GRAYTARGET_FROMPROFILE EMPTY>\n"
    "<!ATTLIST GRAYTARGET_FROMPROFILE fileName CDATA #REQUIRED>\n"
    "<!ELEMENT desiredPaperLAB EMPTY>\n"
    "<!ATTLIST desiredPaperLAB Lab CDATA #REQUIRED XYZ CDATA #IMPLIED Density CDATA #IMPLIED>\n"
    "<!ELEMENT desiredSolidLAB EMPTY>\n"
    "<!ATTLIST desiredSolidLAB Lab CDATA #REQUIRED XYZ CDATA #IMPLIED Density CDATA #IMPLIED>\n"
    "<!ELEMENT paperLab EMPTY>\n"
    "<!ATTLIST paperLab Lab CDATA #REQUIRED XYZ CDATA #IMPLIED Density CDATA #IMPLIED>\n"
    "<!ELEMENT solidLab EMPTY>\n"
    "<!ATTLIST solidLab Lab CDATA #REQUIRED XYZ CDATA #IMPLIED Density CDATA #IMPLIED>\n"
    "<!ELEMENT grayPatch_SolidMeasurement EMPTY>\n"
    "<!ATTLIST grayPatch_SolidMeasurement Lab CDATA #REQUIRED XYZ CDATA #IMPLIED Density CDATA #IMPLIED>\n"
    "<!ELEMENT profile_solids (profilePatch+)>\n"
    "<!ELEMENT profile (profilePatch+)>\n"
    "<!ELEMENT profilePatch EMPTY>\n"
    "<!ATTLIST profilePatch composition CDATA #REQUIRED Lab CDATA #REQUIRED XYZ CDATA #IMPLIED\n"
    "                       Density CDATA #IMPLIED>\n"
    "<!ELEMENT grayTestChartPatches (grayPatch+)>\n"
    "<!ELEMENT grayControlStripPatches (grayPatch+)>\n"
    "<!ELEMENT grayPatch EMPTY>\n"
    "<!ATTLIST grayPatch grayTone CDATA #REQUIRED grayComposition CDATA #REQUIRED grayLab CDATA #REQUIRED\n"
    "                    grayXYZ CDATA #IMPLIED grayDensity CDATA #IMPLIED>\n";

const char kCvMeasurement[] =
    "<!ELEMENT measurement (usedCurvalloCurves, toneMeasurementChannel+, grayBalance)>\n"
    "<!ATTLIST measurement type (TestChart|ControlStrip|FromCGATS) #REQUIRED measVersion ID #REQUIRED\n"
    "                      setupVersion IDREF #REQUIRED user CDATA #IMPLIED description CDATA #IMPLIED\n"
    "                      info CDATA #IMPLIED smoothingFactor CDATA #IMPLIED>\n"
    "<!ELEMENT usedCurvalloCurves (NONE | ink+)>\n"
    "<!ELEMENT toneMeasurementChannel (measuredPaperSolid,\n"
    "          (tonePatch_testChartMeasurement+ | tonePatch_controlStripMeasurement+))>\n"
    "<!ATTLIST toneMeasurementChannel name CDATA #REQUIRED>\n"
    "<!ELEMENT measuredPaperSolid EMPTY>\n"
    "<!ATTLIST measuredPaperSolid paper CDATA #REQUIRED solid CDATA #REQUIRED>\n"
    "<!ELEMENT tonePatch_testChartMeasurement EMPTY>\n"
    "<!ATTLIST tonePatch_testChartMeasurement targetDotArea CDATA #REQUIRED searchedDotArea CDATA #REQUIRED>\n"
    "<!ELEMENT tonePatch_controlStripMeasurement EMPTY>\n"
    "<!ATTLIST tonePatch_controlStripMeasurement targetDotArea CDATA #REQUIRED actualValue CDATA #REQUIRED>\n"
    "<!ELEMENT grayBalance (paperLab, solidLab, grayPatch_SolidMeasurement*,\n"
    "          (grayPatch_testChartMeasurement* | grayPatch_controlStripMeasurement*))>\n"
    "<!ELEMENT grayPatch_testChartMeasurement (measurementSample*)>\n"
    "<!ATTLIST grayPatch_testChartMeasurement grayTone CDATA #REQUIRED searchedGrayComposition CDATA #REQUIRED\n"
    "          searchedGrayCompositionFromSamples CDATA #IMPLIED>\n"
    "<!ELEMENT measurementSample EMPTY>\n"
    "<!ATTLIST measurementSample sampleComposition CDATA #REQUIRED sampleLab CDATA #REQUIRED\n"
    "          sampleXYZ CDATA #IMPLIED sampleDensity CDATA #IMPLIED>\n"
    "<!ELEMENT grayPatch_controlStripMeasurement EMPTY>\n"
    "<!ATTLIST grayPatch_controlStripMeasurement grayTone CDATA #REQUIRED grayActualLab CDATA #REQUIRED\n"
    "          grayActualXYZ CDATA #IMPLIED grayActualDensity CDATA #IMPLIED>\n";

const char kCvHistory[] =
    "<!ELEMENT history (lastRecord, record+)>\n"
    "<!ELEMENT lastRecord (action, strategy)>\n"
    "<!ATTLIST lastRecord dateTime CDATA #REQUIRED>\n"
    "<!ELEMENT record (action?, strategy?)>\n"
    "<!ATTLIST record dateTime CDATA #REQUIRED>\n"
    "<!ELEMENT action EMPTY>\n"
    "<!ATTLIST action type (Setup|Measurement|CurveChanges) #REQUIRED dateTime CDATA #REQUIRED\n"
    "                 userName CDATA #IMPLIED userInfo CDATA #IMPLIED setupVersion IDREF #IMPLIED\n"
    "                 measVersion IDREF #IMPLIED graybalanceAim (NONE|HALF|FULL) #REQUIRED\n"
    "                 calcParamsExtra CDATA #IMPLIED status CDATA #REQUIRED>\n";

const char *const kCvParts[7] = {kCvHead,        kCvAdministration, kCvStrategy, kCvSetup,
                                 kCvMeasurement, kCvHistory,        kDtdEnd};

const std::string &CvJoined()
{
    static const std::string joined = [] {
        std::string s;
        for (const char *p : kCvParts)
            s += p;
        return s;
    }();
    return joined;
}

} // namespace

const char *DgcxDtd() { return kDgcxDtd; }
size_t DgcxDtdLength() { return sizeof kDgcxDtd - 1; }
const char *TonewrightDtd() { return kTonewrightDtd; }
size_t TonewrightDtdLength() { return sizeof kTonewrightDtd - 1; }
const char *CurvalloDtdPart(int index) { return index >= 0 && index < 7 ? kCvParts[index] : nullptr; }
const char *CurvalloDtd() { return CvJoined().c_str(); }
size_t CurvalloDtdLength() { return CvJoined().size(); }

} // namespace Vocab
} // namespace CCurve
