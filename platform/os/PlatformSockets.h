#pragma once

#include <string>
#include <system_error>

struct sockaddr;

// What the web server's listener needs of sockets besides the HTTP library.

// A non-blocking TCP socket listening on ip (IPv4 or IPv6 text; "::" takes
// IPv4 clients too) and port (0: any free one), with the port it got in
// boundPort; -1 with the reason in error (std::errc::invalid_argument for an
// ip that is no address, std::errc::address_family_not_supported on a system
// without that family). A port in use is never shared.
int OpenListenSocket(const std::string& ip, int port, int queueLength, int& boundPort,
                     std::error_code& error);
void CloseSocket(int socket);

// The address as text (an IPv4 client of a dual-stack socket as IPv4) and its
// port; empty for none or another family.
std::string SocketAddressText(const sockaddr* address, int& port);
// This computer's end of a connected socket, as SocketAddressText writes it.
std::string LocalAddressText(int socket, int& port);
