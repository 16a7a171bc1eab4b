#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

enum class THttpMethod {
  hmUnknown,
  hmGET,
  hmPOST,
  hmHEAD,
  hmPUT,
  hmDELETE,
  hmTRACE,
  hmOPTIONS,
  hmCONNECT,
  hmPATCH
};

// A set of methods, as actions declare what they accept.
class THttpMethods {
 public:
  constexpr THttpMethods() = default;
  constexpr THttpMethods(std::initializer_list<THttpMethod> methods) {
    for (THttpMethod method : methods) {
      m_Bits |= Bit(method);
    }
  }
  constexpr bool Contains(THttpMethod method) const { return (m_Bits & Bit(method)) != 0; }

 private:
  static constexpr uint16_t Bit(THttpMethod method) {
    return static_cast<uint16_t>(1u << static_cast<unsigned>(method));
  }
  uint16_t m_Bits = 0;
};

// The method of a request command: compared exactly with "GET", "POST", ...;
// a command that matches none is trimmed and upper-cased and compared once
// more if that changed it; otherwise hmUnknown.
THttpMethod HttpMethodFromCommand(std::string_view command);
