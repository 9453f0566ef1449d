// Font library exceptions.
#include "fontformats/GFException.h"

// Carries a numeric code in GException and a message beside it. A code given alone also supplies
// the message, while a text given alone goes with kGErrGeneral.
GFException::GFException() : GException(kGErrGeneral), message_(kGFErrUnknown) {}

GFException::GFException(int32_t code) : GException(code), message_(code) {}

GFException::GFException(const GString& text) : GException(kGErrGeneral), message_(text) {}

GFException::GFException(const GLocalizedString& message) : GException(kGErrGeneral), message_(message) {}

// The text replaces the message the code would give, and callers can still test the code.
GFException::GFException(int32_t code, const GString& text) : GException(code), message_(text) {}

GFException::GFException(const GFException& o) : GException(o), message_(o.message_) { context_ = o.context_; }

GFException& GFException::operator=(const GFException& o)
{
    GException::operator=(o);
    message_ = o.message_;
    return *this;
}

void GFException::GetMessage(GLocalizedString& out) const { out = message_; }

void GFException::Throw(int32_t code) { throw GFException(code); }
