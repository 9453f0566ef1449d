// Writing the colours of a CIO file into an ink book.
#include "cdb_cofi.h"

#include "db.h"
#include "idb_ink.h"
#include "tcdb_base.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tcms_proc.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Stores the colours of a colour file in a book of the ink database, making the book first if it
// is missing. The entrance process of a record decides its form: a 36-value spectrum, Lab values
// taken as they are, or device percentages converted to Lab through their process. Records without
// usable values are skipped and do not change the result, while a failed insertion ends the
// import. The database is flushed once, after the last colour.
const char kFile[] = "QXCMS/CMS/Private/Source/cdb_cio";

// Adds an ink of a spectral colour at the book's next free place, one more page when the
// book is full (as tcdb_add_ink_lab does for Lab values).
int32_t add_spectral_ink(TIdb *db, const char *book, const char *name, const double *spectrum)
{
    // The spectrum must hold 36 values; they are copied into the ink colour.
    TInk made(db->GetOwner(), TInkColor{"spec", std::vector<double>(spectrum, spectrum + 36)});
    int32_t p = 0, c = 0, r = 0;
    // A full book gets one page and the search is repeated once; if there is still no free place,
    // the colour is not added.
    if (db->GetFreePositionInBook(book, &p, &c, &r) != 0) {
        if (db->SetNrOfPagesInBook(book, db->GetNrOfPagesInBook(book) + 1) != 0 ||
            db->GetFreePositionInBook(book, &p, &c, &r) != 0)
            return -1;
    }
    return db->PutInkAtPosition(book, p, c, r, &made, name, false);
}

} // namespace

int32_t TColourFile::WriteToBook(const char *book)
{
    TLibrary *library = library_;
    TIdb *idb = library ? dynamic_cast<TIdb *>(library->GetIdb()) : nullptr;
    TProcFac *procs = library ? library->GetProcFac() : nullptr;
    if (!idb || !procs || !book)
        return -1;
    bool created = false;
    if (!idb->IsBook(book)) {
        // Creation counts as done only if the book can be found afterwards.
        if (tcdb_create_book(idb, book, nullptr, nullptr, max_colours_y, max_colours_x) != 0 || !idb->IsBook(book)) {
            reuse_error("Unable to add group", kFile, __LINE__);
            return -1;
        }
        // Remembered so that a later failure removes the book only if this call made it.
        created = true;
    }
    for (const TColourRecord &c : colours) {
        std::vector<double> values;
        const char *process = "lab";
        const char *entrance = c.entrance_process;
        if (reuse_strcmp_nocase(entrance, "spec") == 0) {
            double spectrum[36];
            if (c.equally_spaced) {
                // The declared wavelength range is resampled to the 36 places the ink needs, 380
                // to 730 in steps of 10. Without equal spacing, exactly 36 values are required and
                // taken unchanged.
                if (cdb_resample_spectrum(c.values.data(), int32_t(c.values.size()), c.start_value, c.end_value,
                                          spectrum) != 0) {
                    reuse_errorf(kFile, __LINE__, "Colour %s has no usable spectrum, not added", c.name.c_str());
                    continue;
                }
            } else if (c.values.size() == 36) {
                std::copy(c.values.begin(), c.values.end(), spectrum);
            } else {
                reuse_errorf(kFile, __LINE__, "Colour %s has no usable spectrum, not added", c.name.c_str());
                continue;
            }
            values.assign(spectrum, spectrum + 36);
            process = "spec";
        } else if (reuse_strcmp_nocase(entrance, "lab") == 0 || reuse_strcmp_nocase(entrance, "calibrator") == 0) {
            // Three values are needed; further ones are ignored.
            if (c.values.size() < 3) {
                reuse_errorf(kFile, __LINE__, "Colour %s has no usable Lab values, not added", c.name.c_str());
                continue;
            }
            values.assign(c.values.begin(), c.values.begin() + 3);
        } else {
            // A device colour in percent of ink: converted to Lab through its process; colours of
            // processes the factory does not know are passed over.
            TProc *p = procs->GetProc(entrance);
            const int32_t n = p ? p->GetNrOfInks() : 0;
            double device[36], lab[3] = {};
            bool converted = false;
            // device has 36 places, and each ink needs a value from the record, so both bounds are
            // checked before the loop fills it.
            if (n > 0 && n <= 36 && c.values.size() >= size_t(n)) {
                // Percent of ink becomes a device value in which 1 is no ink: 30 percent gives 0.7
                // and 0 percent gives 1.
                for (int32_t i = 0; i < n; ++i)
                    device[i] = 1 - c.values[size_t(i)] / 100;
                converted = TCMS_ProcDevToLab(p, 0, device, lab, nullptr, 1, nullptr) == 0;
            }
            // The process goes back to the factory before the test below, so a colour that is
            // passed over releases it as well.
            if (p)
                procs->ReleaseProc(p);
            if (!converted)
                continue;
            values.assign(lab, lab + 3);
        }
        char name[256];
        tcdb_blank_special_chars(c.name.c_str(), name);
        // process is either "lab" or "spec" by now, and values holds 3 or 36 numbers to match.
        const int32_t added = std::strcmp(process, "spec") == 0
                                  ? add_spectral_ink(idb, book, name, values.data())
                                  : tcdb_add_ink_lab(idb, book, nullptr, name, 0, values.data());
        if (added != 0) {
            reuse_errorf(kFile, __LINE__, "Unable to add colour %s to group", c.name.c_str());
            // A book made for this import goes again; a book that was there keeps what it had.
            if (created)
                idb->RemoveBook(book);
            return -1;
        }
    }
    // Success also needs the flush to work; if it fails, the result is -1 although the colours
    // were added.
    return idb->FlushAll() == 0 ? 0 : -1;
}
