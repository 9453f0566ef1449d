// A chart thinned to a patch budget through the grid layout of its converter.
#include "tcgatsconverter.h"
#include "tlibrary.h"

TCgats *TCMSLibrary::TCMS_CgatsReduce(std::shared_ptr<TCMSLibrary> library, const TCgats *chart, int32_t budget,
                                      int32_t mode)
{
    TLibraryRef lib = library ? library->GetLibrary() : nullptr;
    if (!lib || !chart)
        return nullptr;
    TCgatsConverterMono converter(lib, chart, nullptr, 0, 0);
    if (converter.SetFailed(0) || !converter.CanReduce())
        return nullptr;
    const int32_t layoutMode = mode ? 1 : 0;
    if (converter.Reduce(budget, layoutMode) != 0)
        return nullptr;
    return converter.MakeSelectedCgats(layoutMode);
}
