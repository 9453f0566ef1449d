// Intent codes and Lab against a reference white.
#include "tcms_colour.h"

#include "tcolorimetry.h"

#include <reuse/reuse_error.h>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/api/tcms_colour";

bool white_usable(const double *white)
{
    if (!white || !(white[0] >= 1e-6) || !(white[1] >= 1e-6) || !(white[2] >= 1e-6)) {
        reuse_error("Invalid XYZ reference, too small values", kFile, __LINE__);
        return false;
    }
    return true;
}
} // namespace

int32_t TCMS_IntentFromUser(int32_t code)
{
    if (code == 0)
        return 3;
    if (code == 1)
        return 5;
    return code;
}

int32_t sfm_xyz_to_lab(const double *white, const double *xyz, double *lab)
{
    if (!xyz || !lab || !white_usable(white))
        return -1;
    TLabSpace(white).XYZToLab(xyz, lab);
    return 0;
}

int32_t sfm_lab_to_xyz(const double *white, const double *lab, double *xyz)
{
    if (!xyz || !lab || !white_usable(white))
        return -1;
    TLabSpace(white).LabToXYZ(lab, xyz);
    return 0;
}
