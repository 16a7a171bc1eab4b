#pragma once

#include <string>
#include <vector>

// The addresses the helper uses to reach the service on this computer.

// Asked every second whether the service answers (loopback only).
std::string CheckOnlineUrl(int port);
// The answer of a running service: status 200 and {"online": true}.
bool IsOnlineAnswer(int status, const std::string& body);
// The web interface as other computers of the network reach it: the first
// IPv4 address that is not loopback, else 127.0.0.1.
std::string WebInterfaceUrl(const std::vector<std::string>& ipv4Addresses, int port);
