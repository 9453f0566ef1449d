// Black-generation presets: the base preset.
#include "tproclinkgcrpar.h"

#include <reuse/reuse_text.h>

#include <new>

namespace {
bool same_text(const char *a, const char *b)
{
    if (!a || !b)
        return !a && !b;
    return reuse_strcmp_nocase(a, b) == 0;
}
} // namespace

TProcLinkGCRPar *TProcLinkGCRPar::Clone() const
{
    if (!IsEmpty())
        return nullptr;
    return new (std::nothrow) TProcLinkGCRPar(*this);
}

bool TProcLinkGCRPar::Equals(const TProcLinkGCRPar *other) const
{
    if (!other || other->IsEmpty() != IsEmpty())
        return false;
    if (IsEmpty())
        return true;
    if (other->GetSingleColourBlack() != GetSingleColourBlack() || other->kind_ != kind_)
        return false;
    return same_text(GetGroup(), other->GetGroup()) && same_text(GetName(), other->GetName());
}

void TProcLinkGCRPar::SetGroup(const char *group)
{
    has_group_ = group != nullptr;
    group_ = group ? group : "";
}

void TProcLinkGCRPar::SetName(const char *name)
{
    has_name_ = name != nullptr;
    name_ = name ? name : "";
}
