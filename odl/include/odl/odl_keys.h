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

// Page-device keys.
inline constexpr const char* ODL_PD_PAGESIZE = "PageSize";
inline constexpr const char* ODL_PD_HWRESOLUTION = "HWResolution";

// Kinds of stored procs (the factories of the duo stores are registered under them).
inline constexpr const char* ODL_PROC_PATTERN = "odlduopattern";
inline constexpr const char* ODL_PROC_UNCOLOREDPATTERN = "odlduouncoloredpattern";
inline constexpr const char* ODL_PROC_FORM = "odlduoform";
inline constexpr const char* ODL_PROC_UNCOLOREDFORM = "odlduouncoloredform";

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
