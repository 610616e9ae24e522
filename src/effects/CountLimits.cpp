#include "effects/CountLimits.h"

#include "core/Log.h"

namespace CountLimits
{
std::string Owner(const std::string& type, const std::string& name)
{
    // A generated name ("Particles [1F2E]") carries the type already.
    if (name.empty() || name.rfind(type + " [", 0) == 0) return name.empty() ? type : name;
    return type + " [" + name + "]";
}

void Require(const std::string& owner, const std::string& parameter, long long value, int limit)
{
    if (value <= limit) return;
    FatalError("%s : %s %lld is above the limit of %d.", owner.c_str(), parameter.c_str(), value, limit);
}
} // namespace CountLimits
