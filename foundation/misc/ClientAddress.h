#pragma once

#include <string>
#include <string_view>

// The part of a client's address that one party on the network controls, for
// the limits kept per client: an IPv4 address as it is (also one written as an
// IPv4-mapped IPv6 address), and for IPv6 the network of its first 64 bits
// ("2001:db8:0:1::/64"), since a host picks the rest of its address freely.
// Anything else is returned as it is.
std::string ClientAddressGroup(std::string_view address);
