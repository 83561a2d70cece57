// SPDX-License-Identifier: MIT
#include "web/limits.h"

namespace web::limits {

bool ConnectionCounter::tryOpen(const std::string& address)
{
    if (total_ >= maxTotal_)
        return false;
    int& mine = perAddress_[address];
    if (mine >= maxPerAddress_)
        return false;
    ++mine;
    ++total_;
    return true;
}

void ConnectionCounter::close(const std::string& address)
{
    const auto found = perAddress_.find(address);
    if (found == perAddress_.end())
        return;
    --total_;
    // Addresses gone quiet are forgotten, so the map stays as small as the
    // clients connected.
    if (--found->second == 0)
        perAddress_.erase(found);
}

int ConnectionCounter::from(const std::string& address) const
{
    const auto found = perAddress_.find(address);
    return found == perAddress_.end() ? 0 : found->second;
}

} // namespace web::limits
