/*
 * Lists processes by scanning the numeric folders under a root folder. Each folder is named from
 * the first source that gives something: the exe link, then the first word of cmdline, then comm.
 * Entries that end up without a name are dropped, and the list keeps readdir's order.
 */
#include "platform/linux/ProcProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

namespace {

// What the kernel appends to the exe link of a program whose file was
// removed or replaced since it started.
constexpr std::string_view kDeletedSuffix = " (deleted)";
// Only the first word of the command line is needed.
constexpr std::size_t kMaxCommandLine = 4096;

// An empty name is rejected, and so is any non-digit, so "self" and "12a" are skipped.
bool IsProcessFolder(const char* name) {
  if (*name == '\0') {
    return false;
  }
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') {
      return false;
    }
  }
  return true;
}

// readlink does not terminate the text, so its length is used. A result that fills the whole
// 4096-byte buffer may be cut short, so it counts as unreadable. "/opt/app/old (deleted)" becomes
// "/opt/app/old".
std::string ReadLink(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
    return {};
  }
  target.resize(static_cast<std::size_t>(length));
  if (target.ends_with(kDeletedSuffix)) {
    target.resize(target.size() - kDeletedSuffix.size());
  }
  return target;
}

// Reads at most limit bytes. A missing file leaves gcount at 0, which gives an empty string.
std::string ReadStart(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path is set only from the exe link or from an absolute first word of cmdline; otherwise it
// stays empty.
TProcessInfo ReadProcess(const std::string& folder) {
  TProcessInfo info;
  info.m_Path = ReadLink(folder + "/exe");
  if (!info.m_Path.empty()) {
    info.m_Name = FileNameOf(info.m_Path);
    return info;
  }
  std::string command = ReadStart(folder + "/cmdline", kMaxCommandLine);
  // Cuts at the first NUL: "editor\0--x\0" becomes "editor". A command line with no NUL is kept
  // whole.
  command.resize(command.find('\0') == std::string::npos ? command.size() : command.find('\0'));
  if (!command.empty()) {
    if (command.front() == '/') {
      info.m_Path = command;
    }
    info.m_Name = FileNameOf(command);
    return info;
  }
  std::string comm = ReadStart(folder + "/comm", 64);
  // comm ends in a newline: "kthreadd\n" becomes "kthreadd".
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) {
    comm.pop_back();
  }
  info.m_Name = comm;
  return info;
}

// Lets unique_ptr close the directory on every return path.
struct TDirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::vector<TProcessInfo> TProcProcessList::ListProcesses() {
  std::vector<TProcessInfo> processes;
  std::unique_ptr<DIR, TDirCloser> dir(opendir(m_ProcRoot.c_str()));
  // A missing or unreadable root gives an empty list, not an error.
  if (!dir) {
    return processes;
  }
  while (const dirent* entry = readdir(dir.get())) {
    if (!IsProcessFolder(entry->d_name)) {
      continue;
    }
    TProcessInfo info = ReadProcess(m_ProcRoot + "/" + entry->d_name);
    // Empty when the process ended while we looked.
    if (!info.m_Name.empty()) {
      processes.push_back(std::move(info));
    }
  }
  return processes;
}

std::unique_ptr<IProcessList> CreateProcessList() {
  return std::make_unique<TProcProcessList>();
}
