#pragma once

#include <string>

#include "platform/PlatformServiceHost.h"
#include "service/CommandLine.h"

// The systemd unit of the service and the helper's autostart entry, for
// "nodrix install" from a build tree and for the Debian package alike: the
// program at `program` run with `options`. Only what differs from the
// defaults goes on its command line; the default data folder is the unit's
// state folder. An empty helperPath writes no autostart entry.
TServiceInstallation NodrixInstallation(const TServiceOptions& options, const std::string& program,
                                        const std::string& helperPath);
