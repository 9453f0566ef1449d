// Names of the private dictionary keys, job-information keys and proc kinds ("form classes")
// that producers write and the document builder reads. One place, so writer and reader agree.
#pragma once

// Environment entries.
inline constexpr const char* ODL_ENTRY_CONTROLLER = "Controller";
inline constexpr const char* ODL_ENTRY_IDREGISTRY = "IDRegistry";
// The name broadcast when the proc registry is replaced (not an entry).
inline constexpr const char* ODL_ENTRY_DUOREGISTRY = "DuoRegistry";

// Job structure names.
inline constexpr const char* ODL_BEGINJOB = "BEGINJOB";
inline constexpr const char* ODL_BEGINPAGE = "BEGINPAGE";
inline constexpr const char* ODL_ENDPAGE = "ENDPAGE";
inline constexpr const char* ODL_ENDJOB = "ENDJOB";
inline constexpr const char* ODL_ERASEPAGE = "ERASEPAGE";

// Job information keys.
inline constexpr const char* ODL_JOBINFO_BOX = "BOX";
inline constexpr const char* ODL_JOBINFO_PREVIEW = "PREVIEW";
// The colour space a page's transparency group blends in, when it is not the output's (a text:
// "DeviceRGB"), sent after the page begins.
inline constexpr const char* ODL_JOBINFO_PAGEGROUPCS = "PAGEGROUPCS";

// Page-device keys.
inline constexpr const char* ODL_PD_PAGESIZE = "PageSize";
inline constexpr const char* ODL_PD_HWRESOLUTION = "HWResolution";

// Kinds of stored procs (the factories of the duo stores are registered under them).
inline constexpr const char* ODL_PROC_PATTERN = "odlduopattern";
inline constexpr const char* ODL_PROC_UNCOLOREDPATTERN = "odlduouncoloredpattern";
inline constexpr const char* ODL_PROC_FORM = "odlduoform";
inline constexpr const char* ODL_PROC_UNCOLOREDFORM = "odlduouncoloredform";

// Keys of the parameter dictionaries of stored pattern and form procs: the bounding box and the
// matrix of a form or pattern cell, and a pattern's steps and tiling type.
inline constexpr const char* ODL_PROC_KEY_BBOX = "BBox";
inline constexpr const char* ODL_PROC_KEY_MATRIX = "Matrix";
inline constexpr const char* ODL_PROC_KEY_XSTEP = "XStep";
inline constexpr const char* ODL_PROC_KEY_YSTEP = "YStep";
inline constexpr const char* ODL_PROC_KEY_TILINGTYPE = "TilingType";

// Keys of the exporter's group, layer and annotation dictionaries (the document builder reads
// them): an object's own name, a selected object, the annotation of an object, and the
// annotated layer and set of a trap layer (the NormPDF forms first, then the plain ones).
inline constexpr const char* ODL_KEY_OBJECTNAME = "VornPNQuorONAM";
inline constexpr const char* ODL_KEY_SELECTED = "VornPNQuorSELE";
inline constexpr const char* ODL_KEY_ANNOTATION = "VornPNQuorANOT";
inline constexpr const char* ODL_KEY_NORMALISEDLAYER = "VornPNQuorALAY";
inline constexpr const char* ODL_KEY_NORMALISEDSET = "VornPNQuorASET";
inline constexpr const char* ODL_KEY_ANNOTATEDLAYER = "AnnotatedLayer";
inline constexpr const char* ODL_KEY_ANNOTATEDSET = "AnnotatedSet";

// More kinds of stored procs: predefined patterns and soft masks.
inline constexpr const char* ODL_PROC_PREDEFPATTERN = "odlduopredefpattern";
inline constexpr const char* ODL_PROC_SOFTMASK = "odlduosoftmask";

// The private dictionary of a group or form: its key in "Private", the class and its
// parameters, and the private form classes the document builder rebuilds.
inline constexpr const char* ODL_KEY_PRIVATE = "VornPNQuor";
inline constexpr const char* ODL_KEY_CLASS = "class";
inline constexpr const char* ODL_KEY_PARAM = "param";
inline constexpr const char* ODL_CLASS_CNOA = "cnoa";
inline constexpr const char* ODL_CLASS_OBJA = "obja";
inline constexpr const char* ODL_CLASS_CMBA = "cmba";
inline constexpr const char* ODL_CLASS_DYNA = "dyna";
inline constexpr const char* ODL_CLASS_UNUSEDREFS = "unusedrefs";
inline constexpr const char* ODL_CLASS_BLEND = "blend";
inline constexpr const char* ODL_CLASS_CNO = "cno";
inline constexpr const char* ODL_CLASS_CTO = "cto";
inline constexpr const char* ODL_CLASS_FORM = "form";
inline constexpr const char* ODL_CLASS_BXO = "bxo";
inline constexpr const char* ODL_CLASS_LIVETEXT = "livetext";
inline constexpr const char* ODL_CLASS_AVIG = "avig";

// Keys of the private parameter dictionaries: the paint attribute prefixes and their parts,
// the vignette geometry, the alpha vignette's values, dashes, runarounds and warp grids.
inline constexpr const char* ODL_KEY_FILLPAINTATTR = "FillPaintAttr";
inline constexpr const char* ODL_KEY_STROKEPAINTATTR = "StrokePaintAttr";
inline constexpr const char* ODL_KEY_ALPHASOLID = "AlphaSolid";
inline constexpr const char* ODL_KEY_PAINTGEO = "PaintGeo";
inline constexpr const char* ODL_KEY_ALPHAVIG = "AlphaVig";
inline constexpr const char* ODL_KEY_STROKEPAINTWIDTHVIG = "StrokePaintAttrWidthVig";
inline constexpr const char* ODL_KEY_STROKEMASKWIDTHVIG = "StrokeMaskAttrWidthVig";
inline constexpr const char* ODL_KEY_STROKEPAINTDASH = "StrokePaintAttrDash";
inline constexpr const char* ODL_KEY_STROKEMASKDASH = "StrokeMaskAttrDash";
inline constexpr const char* ODL_KEY_VIGGEOTYPE = "VigGeoType";
inline constexpr const char* ODL_KEY_ALFVIGBEGIN = "AlfVigBeginValue";
inline constexpr const char* ODL_KEY_ALFVIGEND = "AlfVigEndValue";
inline constexpr const char* ODL_KEY_RUNAROUND = "Runaround";
inline constexpr const char* ODL_KEY_VGRID = "VGrid";
