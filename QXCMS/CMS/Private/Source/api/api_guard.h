// The frame of every entry of the colour-management interface: no exception crosses it (an
// escaping one is reported and gives the entry's failure value), and a library-handle form
// without a library answers its failure value without a message.
#pragma once

#include "tlibrary.h"

#include <reuse/reuse_error.h>

#include <exception>
#include <memory>
#include <new>

namespace cms_api {

using Handle = std::shared_ptr<TCMSLibrary>;

// A copy of the process-wide handle (empty while the database is not started).
Handle process_handle();

template <class R, class F>
R guard(R failure, F &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        reuse_error("Out of memory in the colour-management interface", __FILE__, __LINE__);
    } catch (const std::exception &e) {
        reuse_errorf(__FILE__, __LINE__, "Colour-management interface: %s", e.what());
    } catch (...) {
        reuse_error("Colour-management interface: unexpected failure", __FILE__, __LINE__);
    }
    return failure;
}

// Runs body(TLibrary&) on the handle's library, holding a reference to it for the call, and
// releases the handle on every path.
template <class R, class F>
R with_library(Handle h, R failure, F &&body) noexcept
{
    return guard(failure, [&]() -> R {
        Handle held = std::move(h);
        TLibraryRef lib = held ? held->GetLibrary() : nullptr;
        if (!lib)
            return failure;
        return body(*lib);
    });
}

} // namespace cms_api
