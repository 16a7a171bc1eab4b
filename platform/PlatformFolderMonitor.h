#pragma once

#include <memory>

#include "foundation/logging/FolderMonitor.h"

// A monitor that reports files written, replaced or changed in attributes
// directly inside the watched folder.
std::unique_ptr<IFolderMonitor> CreateFolderMonitor();
