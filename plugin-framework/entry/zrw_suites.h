// The host suites a plug-in file may use: one process-wide pointer variable per suite, and the
// table the suite manager walks. The table's order and versions are those of the host-19
// builds; every code of the plug-in file calls a suite through its variable.
#pragma once

#include "qxhost/ai_suites.h"

// Published by the system's preferences plug-in; its block layout belongs to that plug-in.
struct QDPreferencesSuite;

// The table: ZRW_SUITE(type, name, version) for every entry, in table order.
#define ZRW_SUITE_TABLE(ZRW_SUITE)                                                                   \
  ZRW_SUITE(AINotifierSuite, "AI Notifier Suite", 4)                                                 \
  ZRW_SUITE(AIActionManagerSuite, "AI Action Manager Suite", 5)                                      \
  ZRW_SUITE(AIAnnotatorSuite, "AI Annotator Suite", 6)                                               \
  ZRW_SUITE(AIAnnotatorDrawerSuite, "AI Annotator Drawer Suite", 5)                                  \
  ZRW_SUITE(AIApplicationSuite, "AI Application Suite", 3)                                           \
  ZRW_SUITE(AIArtboardSuite, "AI Artboard Suite", 3)                                                 \
  ZRW_SUITE(AIArtSuite, "AI Art Suite", 17)                                                          \
  ZRW_SUITE(AIArtSetSuite, "AI Art Set Suite", 9)                                                    \
  ZRW_SUITE(AIArtStyleSuite, "AI Art Style Suite", 7)                                                \
  ZRW_SUITE(AIArtStyleParserSuite, "AI Art Style Parser Suite", 8)                                   \
  ZRW_SUITE(AIBeautifulStrokesSuite, "AI Beautiful Strokes Suite", 3)                                \
  ZRW_SUITE(AIBlendStyleSuite, "AI Blend Style Suite", 5)                                            \
  ZRW_SUITE(AIBlockSuite, "AI Block Suite", 4)                                                       \
  ZRW_SUITE(AICursorSnapSuite, "AI Cursor Snap Suite", 15)                                           \
  ZRW_SUITE(AIColorConversionSuite, "AI Color Conversion Suite", 10)                                 \
  ZRW_SUITE(AICommandManagerSuite, "AI Command Manager Suite", 5)                                    \
  ZRW_SUITE(AIContextSuite, "AI Context Suite", 7)                                                   \
  ZRW_SUITE(AICustomColorSuite, "AI Custom Color Suite", 8)                                          \
  ZRW_SUITE(AIDataFilterSuite, "AI Data Filter Suite", 8)                                            \
  ZRW_SUITE(AIDocumentSuite, "AI Document Suite", 16)                                                \
  ZRW_SUITE(AIDocumentViewSuite, "AI Document View Suite", 13)                                       \
  ZRW_SUITE(AIDocumentListSuite, "AI Document List Suite", 9)                                        \
  ZRW_SUITE(AIDrawArtSuite, "AI Draw Art Suite", 11)                                                 \
  ZRW_SUITE(AIEntrySuite, "AI Entry Suite", 7)                                                       \
  ZRW_SUITE(AIExpandSuite, "AI Expand Suite", 4)                                                     \
  ZRW_SUITE(AIFileFormatSuite, "AI File Format Suite", 13)                                           \
  ZRW_SUITE(AIFilterSuite, "AI Filter Suite", 4)                                                     \
  ZRW_SUITE(AIFixedMathSuite, "AI Fixed Math Suite", 4)                                              \
  ZRW_SUITE(AIFoldersSuite, "AI Folders Suite", 5)                                                   \
  ZRW_SUITE(AIGradientSuite, "AI Gradient Suite", 9)                                                 \
  ZRW_SUITE(AIGroupSuite, "AI Group Suite", 5)                                                       \
  ZRW_SUITE(AIHardSoftSuite, "AI Hard Soft Suite", 5)                                                \
  ZRW_SUITE(AIHitTestSuite, "AI Hit Test Suite", 6)                                                  \
  ZRW_SUITE(AIImageOptimizationSuite, "AI Image Optimization Suite", 7)                              \
  ZRW_SUITE(AILayerSuite, "AI Layer Suite", 13)                                                      \
  ZRW_SUITE(AILiveEffectSuite, "AI Live Effect Suite", 6)                                            \
  ZRW_SUITE(AIMaskSuite, "AI Mask Suite", 5)                                                         \
  ZRW_SUITE(AIMaskFlattenerSuite, "AI Mask Flattener Suite", 5)                                      \
  ZRW_SUITE(AIMatchingArtSuite, "AI Matching Art Suite", 7)                                          \
  ZRW_SUITE(AIMdMemorySuite, "AI MdMemory Suite", 3)                                                 \
  ZRW_SUITE(AIMenuSuite, "AI Menu Suite", 11)                                                        \
  ZRW_SUITE(AIMeshSuite, "AI Mesh Suite", 6)                                                         \
  ZRW_SUITE(AIMeshPatchSuite, "AI Mesh Patch Suite", 3)                                              \
  ZRW_SUITE(AIMeshSegmentSuite, "AI Mesh Segment Suite", 3)                                          \
  ZRW_SUITE(AIMeshVertexSuite, "AI Mesh Vertex Suite", 4)                                            \
  ZRW_SUITE(AIModalParentSuite, "AI Modal Parent Suite", 2)                                          \
  ZRW_SUITE(AINameSpaceSuite, "AI Name Space Suite", 4)                                              \
  ZRW_SUITE(AIObjectSetSuite, "AI ObjectSet Suite", 4)                                               \
  ZRW_SUITE(OverrideAIColorConversionSuite, "Override AI Color Conversion Suite", 7)                 \
  ZRW_SUITE(AIPaintStyleSuite, "AI Paint Style Suite", 9)                                            \
  ZRW_SUITE(AIPanelSuite, "AI Panel Suite", 2)                                                       \
  ZRW_SUITE(AIPanelFlyoutMenuSuite, "AI Panel Flyout Menu Suite", 2)                                 \
  ZRW_SUITE(AIPathSuite, "AI Path Suite", 11)                                                        \
  ZRW_SUITE(AIPathStyleSuite, "AI Path Style Suite", 13)                                             \
  ZRW_SUITE(AIPathfinderSuite, "AI Pathfinder Suite", 6)                                             \
  ZRW_SUITE(AIPathConstructionSuite, "AI PathConstruction Suite", 5)                                 \
  ZRW_SUITE(AIPatternSuite, "AI Pattern Suite", 10)                                                  \
  ZRW_SUITE(AIPlacedSuite, "AI Placed Suite", 8)                                                     \
  ZRW_SUITE(AIPlatformMemorySuite, "AI Platform Memory Suite", 3)                                    \
  ZRW_SUITE(AIPluginSuite, "AI Plugin Suite", 5)                                                     \
  ZRW_SUITE(AIPluginGroupSuite, "AI Plugin Group Suite", 6)                                          \
  ZRW_SUITE(QDPreferencesSuite, "QD Preferences Suite", 1)                                           \
  ZRW_SUITE(AIRandomSuite, "AI Random Suite", 5)                                                     \
  ZRW_SUITE(AIRandomBellCurveSuite, "AI Random Bell Curve Suite", 4)                                 \
  ZRW_SUITE(AIRasterSuite, "AI Raster Suite", 10)                                                    \
  ZRW_SUITE(AIRasterizeSuite, "AI Rasterize Suite", 10)                                              \
  ZRW_SUITE(AIRealMathSuite, "AI Real Math Suite", 3)                                                \
  ZRW_SUITE(AIRealBezierSuite, "AI Real Bezier Suite", 4)                                            \
  ZRW_SUITE(AIRuntimeSuite, "AI Runtime Suite", 12)                                                  \
  ZRW_SUITE(AIShapeConstructionSuite, "AI Shape Construction Suite", 7)                              \
  ZRW_SUITE(AIStringPoolSuite, "AI String Pool Suite", 4)                                            \
  ZRW_SUITE(AISwatchListSuite, "AI Swatch List Suite", 7)                                            \
  ZRW_SUITE(AISwatchGroupSuite, "AI Swatch Group Suite", 3)                                          \
  ZRW_SUITE(AISwatchLibrariesSuite, "AI Swatch Libraries Suite", 6)                                  \
  ZRW_SUITE(AISymbolSuite, "AI Symbol Suite", 7)                                                     \
  ZRW_SUITE(AISymbolPaletteSuite, "AI Symbol Palette Suite", 3)                                      \
  ZRW_SUITE(AISVGFilterSuite, "AI SVG Filter Suite", 4)                                              \
  ZRW_SUITE(AITagSuite, "AI Tag Suite", 4)                                                           \
  ZRW_SUITE(AIXMLDocumentSuite, "AI XML Document Suite", 4)                                          \
  ZRW_SUITE(AIXMLElementSuite, "AI XML Element Suite", 4)                                            \
  ZRW_SUITE(AIXMLNamedNodeMapSuite, "AI XML Named Node Map Suite", 4)                                \
  ZRW_SUITE(AIXMLNodeSuite, "AI XML Node Suite", 5)                                                  \
  ZRW_SUITE(AIXMLNodeListSuite, "AI XML Node List Suite", 3)                                         \
  ZRW_SUITE(AITextFrameSuite, "AI Text Frame Suite", 4)                                              \
  ZRW_SUITE(AIATEPaintSuite, "AIATE Paint Suite", 3)                                                 \
  ZRW_SUITE(AIATETextUtilSuite, "AI ATE Text Util Suite", 4)                                         \
  ZRW_SUITE(AILegacyTextConversionSuite, "AI Legacy Text Conversion Suite", 3)                       \
  ZRW_SUITE(AIFontSuite, "AI Font Suite", 6)                                                         \
  ZRW_SUITE(ATEApplicationPaintSuite, "ATE ApplicationPaint Suite", 1)                               \
  ZRW_SUITE(ATECompFontSuite, "ATE CompFont Suite", 1)                                               \
  ZRW_SUITE(ATECompFontClassSuite, "ATE CompFontClass Suite", 1)                                     \
  ZRW_SUITE(ATECompFontClassSetSuite, "ATE CompFontClassSet Suite", 1)                               \
  ZRW_SUITE(ATECompFontComponentSuite, "ATE CompFontComponent Suite", 1)                             \
  ZRW_SUITE(ATECompFontSetSuite, "ATE CompFontSet Suite", 1)                                         \
  ZRW_SUITE(ATEGlyphRunSuite, "ATE GlyphRun Suite", 1)                                               \
  ZRW_SUITE(ATEGlyphRunsIteratorSuite, "ATE GlyphRunsIterator Suite", 1)                             \
  ZRW_SUITE(ATEMojiKumiSuite, "ATE MojiKumi Suite", 1)                                               \
  ZRW_SUITE(ATEMojiKumiSetSuite, "ATE MojiKumiSet Suite", 1)                                         \
  ZRW_SUITE(ATETextFrameSuite, "ATE TextFrame Suite", 101)                                           \
  ZRW_SUITE(ATETextFramesIteratorSuite, "ATE TextFramesIterator Suite", 1)                           \
  ZRW_SUITE(ATETextLineSuite, "ATE TextLine Suite", 2)                                               \
  ZRW_SUITE(ATETextLinesIteratorSuite, "ATE TextLinesIterator Suite", 1)                             \
  ZRW_SUITE(ATETextResourcesSuite, "ATE TextResources Suite", 1)                                     \
  ZRW_SUITE(ATEApplicationTextResourcesSuite, "ATE ApplicationTextResources Suite", 1)               \
  ZRW_SUITE(ATEDocumentTextResourcesSuite, "ATE DocumentTextResources Suite", 101)                   \
  ZRW_SUITE(ATEVersionInfoSuite, "ATE VersionInfo Suite", 1)                                         \
  ZRW_SUITE(ATEArrayApplicationPaintRefSuite, "ATE ArrayApplicationPaintRef Suite", 1)               \
  ZRW_SUITE(ATEArrayRealSuite, "ATE ArrayReal Suite", 1)                                             \
  ZRW_SUITE(ATEArrayBoolSuite, "ATE ArrayBool Suite", 1)                                             \
  ZRW_SUITE(ATEArrayIntegerSuite, "ATE ArrayInteger Suite", 1)                                       \
  ZRW_SUITE(ATEArrayLineCapTypeSuite, "ATE ArrayLineCapType Suite", 1)                               \
  ZRW_SUITE(ATEArrayFigureStyleSuite, "ATE ArrayFigureStyle Suite", 1)                               \
  ZRW_SUITE(ATEArrayLineJoinTypeSuite, "ATE ArrayLineJoinType Suite", 1)                             \
  ZRW_SUITE(ATEArrayWariChuJustificationSuite, "ATE ArrayWariChuJustification Suite", 1)             \
  ZRW_SUITE(ATEArrayStyleRunAlignmentSuite, "ATE ArrayStyleRunAlignment Suite", 1)                   \
  ZRW_SUITE(ATEArrayAutoKernTypeSuite, "ATE ArrayAutoKernType Suite", 1)                             \
  ZRW_SUITE(ATEArrayBaselineDirectionSuite, "ATE ArrayBaselineDirection Suite", 1)                   \
  ZRW_SUITE(ATEArrayLanguageSuite, "ATE ArrayLanguage Suite", 1)                                     \
  ZRW_SUITE(ATEArrayFontCapsOptionSuite, "ATE ArrayFontCapsOption Suite", 1)                         \
  ZRW_SUITE(ATEArrayFontBaselineOptionSuite, "ATE ArrayFontBaselineOption Suite", 1)                 \
  ZRW_SUITE(ATEArrayFontOpenTypePositionOptionSuite, "ATE ArrayFontOpenTypePositionOption Suite", 1) \
  ZRW_SUITE(ATEArrayUnderlinePositionSuite, "ATE ArrayUnderlinePosition Suite", 1)                   \
  ZRW_SUITE(ATEArrayStrikethroughPositionSuite, "ATE ArrayStrikethroughPosition Suite", 1)           \
  ZRW_SUITE(ATEArrayParagraphJustificationSuite, "ATE ArrayParagraphJustification Suite", 1)         \
  ZRW_SUITE(ATEArrayArrayRealSuite, "ATE ArrayArrayReal Suite", 1)                                   \
  ZRW_SUITE(ATEArrayBurasagariTypeSuite, "ATE ArrayBurasagariType Suite", 1)                         \
  ZRW_SUITE(ATEArrayPreferredKinsokuOrderSuite, "ATE ArrayPreferredKinsokuOrder Suite", 1)           \
  ZRW_SUITE(ATEArrayKinsokuRefSuite, "ATE ArrayKinsokuRef Suite", 1)                                 \
  ZRW_SUITE(ATEArrayMojiKumiRefSuite, "ATE ArrayMojiKumiRef Suite", 1)                               \
  ZRW_SUITE(ATEArrayMojiKumiSetRefSuite, "ATE ArrayMojiKumiSetRef Suite", 1)                         \
  ZRW_SUITE(ATEArrayTabStopsRefSuite, "ATE ArrayTabStopsRef Suite", 1)                               \
  ZRW_SUITE(ATEArrayLeadingTypeSuite, "ATE ArrayLeadingType Suite", 1)                               \
  ZRW_SUITE(ATEArrayFontRefSuite, "ATE ArrayFontRef Suite", 1)                                       \
  ZRW_SUITE(ATEArrayGlyphIDSuite, "ATE ArrayGlyphID Suite", 1)                                       \
  ZRW_SUITE(ATEArrayRealPointSuite, "ATE ArrayRealPoint Suite", 1)                                   \
  ZRW_SUITE(ATEArrayRealMatrixSuite, "ATE ArrayRealMatrix Suite", 1)                                 \
  ZRW_SUITE(ATECharFeaturesSuite, "ATE CharFeatures Suite", 101)                                     \
  ZRW_SUITE(ATECharInspectorSuite, "ATE CharInspector Suite", 101)                                   \
  ZRW_SUITE(ATECharStyleSuite, "ATE CharStyle Suite", 1)                                             \
  ZRW_SUITE(ATECharStylesSuite, "ATE CharStyles Suite", 1)                                           \
  ZRW_SUITE(ATECharStylesIteratorSuite, "ATE CharStylesIterator Suite", 1)                           \
  ZRW_SUITE(ATEFindSuite, "ATE Find Suite", 101)                                                     \
  ZRW_SUITE(ATEFontSuite, "ATE Font Suite", 1)                                                       \
  ZRW_SUITE(ATEGlyphSuite, "ATE Glyph Suite", 1)                                                     \
  ZRW_SUITE(ATEGlyphsSuite, "ATE Glyphs Suite", 1)                                                   \
  ZRW_SUITE(ATEGlyphsIteratorSuite, "ATE GlyphsIterator Suite", 1)                                   \
  ZRW_SUITE(ATEKinsokuSuite, "ATE Kinsoku Suite", 1)                                                 \
  ZRW_SUITE(ATEKinsokuSetSuite, "ATE KinsokuSet Suite", 1)                                           \
  ZRW_SUITE(ATEParaFeaturesSuite, "ATE ParaFeatures Suite", 101)                                     \
  ZRW_SUITE(ATEParagraphSuite, "ATE Paragraph Suite", 1)                                             \
  ZRW_SUITE(ATEParagraphsIteratorSuite, "ATE ParagraphsIterator Suite", 1)                           \
  ZRW_SUITE(ATEParaInspectorSuite, "ATE ParaInspector Suite", 101)                                   \
  ZRW_SUITE(ATEParaStyleSuite, "ATE ParaStyle Suite", 1)                                             \
  ZRW_SUITE(ATEParaStylesSuite, "ATE ParaStyles Suite", 1)                                           \
  ZRW_SUITE(ATEParaStylesIteratorSuite, "ATE ParaStylesIterator Suite", 1)                           \
  ZRW_SUITE(ATESpellSuite, "ATE Spell Suite", 101)                                                   \
  ZRW_SUITE(ATEStoriesSuite, "ATE Stories Suite", 1)                                                 \
  ZRW_SUITE(ATEStorySuite, "ATE Story Suite", 1)                                                     \
  ZRW_SUITE(ATETabStopSuite, "ATE TabStop Suite", 1)                                                 \
  ZRW_SUITE(ATETabStopsSuite, "ATE TabStops Suite", 1)                                               \
  ZRW_SUITE(ATETabStopsIteratorSuite, "ATE TabStopsIterator Suite", 1)                               \
  ZRW_SUITE(ATETextRangeSuite, "ATE TextRange Suite", 1)                                             \
  ZRW_SUITE(ATETextRangesSuite, "ATE TextRanges Suite", 1)                                           \
  ZRW_SUITE(ATETextRangesIteratorSuite, "ATE TextRangesIterator Suite", 1)                           \
  ZRW_SUITE(ATETextRunsIteratorSuite, "ATE TextRunsIterator Suite", 1)                               \
  ZRW_SUITE(ATEWordsIteratorSuite, "ATE WordsIterator Suite", 1)                                     \
  ZRW_SUITE(AITimerSuite, "AI Timer Suite", 5)                                                       \
  ZRW_SUITE(AIToolSuite, "AI Tool Suite", 15)                                                        \
  ZRW_SUITE(AIToolboxSuite, "AI Toolbox Suite", 6)                                                   \
  ZRW_SUITE(AITransformAgainSuite, "AI Transform Again Suite", 4)                                    \
  ZRW_SUITE(AITransformArtSuite, "AI Transform Art Suite", 3)                                        \
  ZRW_SUITE(AIURLSuite, "AI URL Suite", 3)                                                           \
  ZRW_SUITE(AIUndoSuite, "AI Undo Suite", 7)                                                         \
  ZRW_SUITE(AIUserSuite, "AI User Suite", 12)                                                        \
  ZRW_SUITE(ASUserInteractionSuite, "AS User Interaction Suite", 4)                                  \
  ZRW_SUITE(AIArraySuite, "AI Array Suite", 6)                                                       \
  ZRW_SUITE(AIDictionarySuite, "AI Dictionary Suite", 8)                                             \
  ZRW_SUITE(AIDictionaryIteratorSuite, "AI Dictionary Iterator Suite", 3)                            \
  ZRW_SUITE(ASHelpSuite, "AS Help Suite", 1)                                                         \
  ZRW_SUITE(AIUIDSuite, "AI UID Suite", 8)                                                           \
  ZRW_SUITE(AIUIDREFSuite, "AI UIDREF Suite", 8)                                                     \
  ZRW_SUITE(AIUIDPoolSuite, "AI UID Pool Suite", 6)                                                  \
  ZRW_SUITE(AIUIDUtilsSuite, "AI UID Utils Suite", 9)                                                \
  ZRW_SUITE(AIUserInterfaceThemeSuite, "AI User Interface Theme Suite", 2)                           \
  ZRW_SUITE(SPAccessSuite, "SP Access Suite", 3)                                                     \
  ZRW_SUITE(SPAdaptersSuite, "SP Adapters Suite", 3)                                                 \
  ZRW_SUITE(SPBasicSuite, "SP Basic Suite", 4)                                                       \
  ZRW_SUITE(SPBlocksSuite, "SP Blocks Suite", 2)                                                     \
  ZRW_SUITE(SPBlockDebugSuite, "SP Block Debug Suite", 2)                                            \
  ZRW_SUITE(SPCachesSuite, "SP Caches Suite", 2)                                                     \
  ZRW_SUITE(SPFilesSuite, "SP Files Suite", 4)                                                       \
  ZRW_SUITE(SPInterfaceSuite, "SP Interface Suite", 2)                                               \
  ZRW_SUITE(SPPluginsSuite, "SP Plug-ins Suite", 6)                                                  \
  ZRW_SUITE(SPPropertiesSuite, "SP Properties Suite", 2)                                             \
  ZRW_SUITE(SPRuntimeSuite, "SP Runtime Suite", 6)                                                   \
  ZRW_SUITE(SPStringsSuite, "SP Strings Suite", 2)                                                   \
  ZRW_SUITE(SPSuitesSuite, "SP Suites Suite", 2)                                                     \
  ZRW_SUITE(AIFOConversionSuite, "AI FO Conversion Suite", 3)                                        \
  ZRW_SUITE(AIForeignObjectSuite, "AI Foreign Object Suite", 4)                                      \
  ZRW_SUITE(AIUnicodeStringSuite, "AI Unicode String Suite", 8)                                      \
  ZRW_SUITE(AIFilePathSuite, "AI File Path Suite", 5)                                                \
  ZRW_SUITE(AIColorSpaceSuite, "AI Color Space Suite", 7)                                            \
  ZRW_SUITE(AIIsolationMode, "AI Isolation Mode", 4)                                                 \
  ZRW_SUITE(ATEArrayParagraphDirectionSuite, "ATE ArrayParagraphDirection Suite", 1)                 \
  ZRW_SUITE(ATEArrayJustificationMethodSuite, "ATE ArrayJustificationMethod Suite", 1)               \
  ZRW_SUITE(ATEArrayKashidasSuite, "ATE ArrayKashidas Suite", 1)                                     \
  ZRW_SUITE(ATEArrayDirOverrideSuite, "ATE ArrayDirOverride Suite", 1)                               \
  ZRW_SUITE(ATEArrayDigitSetSuite, "ATE ArrayDigitSet Suite", 1)                                     \
  ZRW_SUITE(ATEArrayDiacVPosSuite, "ATE ArrayDiacVPos Suite", 1)                                     \
  ZRW_SUITE(ATEArrayKashidaWidthSuite, "ATE ArrayKashidaWidth Suite", 1)                             \
  ZRW_SUITE(ATEArrayLineSuite, "ATE ArrayLine Suite", 1)                                             \
  ZRW_SUITE(ATEArrayComposerEngineSuite, "ATE ArrayComposerEngine Suite", 1)                         \
  ZRW_SUITE(AIEnvelopeSuite, "AI Envelope Suite", 4)                                                 \
  ZRW_SUITE(AIStringFormatUtilsSuite, "AI String Format Utils Suite", 3)

// Each variable is named after its suite: sAINotifierSuite, sSPBasicSuite, ...
#define ZRW_DECLARE_SUITE_VARIABLE(type, name, version) extern type* s##type;
ZRW_SUITE_TABLE(ZRW_DECLARE_SUITE_VARIABLE)
#undef ZRW_DECLARE_SUITE_VARIABLE

// Number of entries of the table.
constexpr int kZRW_SuiteTableSize = 214;
