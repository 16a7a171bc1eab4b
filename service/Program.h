#pragma once

// The whole nodrix program behind main(): parses the command line and runs
// the service, or installs/uninstalls it. Returns the exit code.
int RunNodrix(int argc, char** argv);
