#pragma once

#include <functional>
#include <memory>
#include <string>

// Reports changes (content or attributes) of the files directly inside one
// folder. The platform layer supplies the implementation; the callback runs
// on the monitor's own thread, one call at a time.
class IFolderMonitor {
 public:
  using TOnChange = std::function<void(const std::string& fileName)>;

  virtual ~IFolderMonitor() = default;
  // Watches folder from now on (a previous folder is dropped).
  virtual void Watch(const std::string& folder, TOnChange onChange) = 0;
};

using TFolderMonitorFactory = std::function<std::unique_ptr<IFolderMonitor>()>;
