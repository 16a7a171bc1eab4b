/*
 * Builds the service's loopback check URL and its network-facing web interface URL from a port.
 * Also decides whether an HTTP status and body are a running service's answer.
 */
#include "helper/ServiceAddress.h"

#include <exception>

#include "foundation/json/JSON.h"

std::string CheckOnlineUrl(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/nodrix/checkOnline.do";
}

bool IsOnlineAnswer(int status, const std::string& body) {
  if (status != 200) {
    return false;
  }
  try {
    const TJSONObjectPtr answer = TJSONObject::Parse(body);
    // IsObject rejects arrays such as "[true]". A missing "online" key reads as the default false.
    return answer->IsObject() && answer->GetValueBoolean("online", false);
  } catch (const std::exception&) {
    return false;  // another program on the port
  }
}

std::string WebInterfaceUrl(const std::vector<std::string>& ipv4Addresses, int port) {
  std::string host = "127.0.0.1";
  for (const std::string& address : ipv4Addresses) {
    // Addresses are tried in the given order; any starting "127." counts as loopback.
    if (!address.starts_with("127.")) {
      host = address;
      break;
    }
  }
  return "http://" + host + ":" + std::to_string(port) + "/nodrix";
}
