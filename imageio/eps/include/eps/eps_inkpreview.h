// Ink previews from the custom-colour comments of an EPS or DCS file: each comment names an
// ink and gives its display colour ("%%CMYKCustomColor:" c m y k name, "%CreoSpotColor:"
// (name) c m y k, any other keyword r g b name). The preview always comes from the file; where
// the ink's book values are known (the process colours, or an ink of a colour book the colour
// database finds by name), a difference of more than 0.05 in a component is reported.
#pragma once

#include <acquire/acq_types.h>

#include <string>
#include <vector>

class PSD_TResource;

// Sets the previews of the inks that a comment names. With as many comments as inks, ink i
// tries comment i first; every ink otherwise takes the first comment that names it.
void EPS_SetInkPreviews(const std::vector<std::string>& previews, ACQ_TInkInfo& inks);
// The previews of a duotone image's inks from the Photoshop resource's duotone colours (RGB,
// HSB or CMYK; other colour spaces give none), for the first `tones` inks that have no preview
// yet; checked against the colour book's values as the comments are.
void EPS_SetDuotonePreviews(ACQ_TInkInfo& inks, const PSD_TResource& resource, unsigned tones);
// Applies one comment to the ink; false when the name check is asked for and fails.
bool EPS_ParseInkPreview(const std::string& comment, ACQ_TInk& ink, bool checkName);
// Reports a difference between the book values and the file's values (kind Rgb, Cmyk or Hsv).
void EPS_CheckInkPreview(const std::string& name, const std::string& type, QX_TInt32 kind, QX_TUInt32 count,
                         const double book[4], const ACQ_TInkPreview& file);
// The CMYK values of a process colour name: 0 for "cyan", "magenta", "yellow" and "black", else
// 1 with the values untouched.
int EPS_ProcessInkValues(const std::string& name, double values[4]);
// The same length, and at each place the same character or two characters outside ASCII.
bool EPS_InkNamesMatch(const std::string& a, const std::string& b);
// Starts (counts one more use of) the colour database: at the configuration store's
// "qx_data_cms" root unless "QX_CMS" is set, else at its default place.
// EPS_EAcqTCMSInitializationFailed when it cannot be started; the caller pairs it with TCMS_Exit.
void EPS_StartCMS();
// The two steps of every start of the colour database by this module (the producers' above, the
// parameters' in eps_param.cpp). The configuration store's root of the resource "qx_data_cms"
// as a local path, empty without a store; raises what the store's look-up raises.
std::string EPS_CMSStoreRoot();
// One more use of the colour database at `root`, or at its default place (which honours QX_CMS
// and QX_DATA_CMS) when `root` is empty: true on success; a failed start holds no use.
bool EPS_StartCMSAt(const std::string& root);
// Whether the environment names a colour-management folder ("QX_CMS"); read once.
bool EPS_IsQXCMSSet();
