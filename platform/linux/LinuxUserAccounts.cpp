#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/PlatformProbes.h"

namespace {

// The name of the entry that lookUp(entry, buffer, size, found) finds with
// getpwuid_r or getpwnam_r; the buffer grows while the entry does not fit
// (entries with long member lists need more than the suggested size).
template <class TLookUp>
std::optional<std::string> EntryName(TLookUp lookUp) {
  constexpr size_t kMaxBuffer = size_t{1} << 20;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = lookUp(entry, buffer.data(), buffer.size(), found)) == ERANGE &&
         buffer.size() < kMaxBuffer) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr || found->pw_name == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_name);
}

class TLinuxUserAccounts : public IUserAccounts {
 public:
  std::optional<std::string> FindUser(const std::string& name) override {
    // A name with a NUL would be looked up as its part before the NUL.
    if (name.empty() || name.find('\0') != std::string::npos) {
      return std::nullopt;
    }
    return EntryName([&name](passwd& entry, char* buffer, size_t size, passwd*& found) {
      return ::getpwnam_r(name.c_str(), &entry, buffer, size, &found);
    });
  }
};

}  // namespace

std::string LocalUserName(uint32_t uid) {
  return EntryName([uid](passwd& entry, char* buffer, size_t size, passwd*& found) {
           return ::getpwuid_r(uid, &entry, buffer, size, &found);
         })
      .value_or("");
}

std::unique_ptr<IUserAccounts> CreateUserAccounts() {
  return std::make_unique<TLinuxUserAccounts>();
}
