#pragma once

#include <functional>
#include <string>

// Crash-safety check for files that are replaced while in use: a child
// process calls save(0), save(1), ... without end; once its first save has
// finished it is killed with SIGKILL at a random moment, and check(round)
// looks at what it left behind. This repeats rounds times. Returns what
// went wrong with the child (it failed, or never finished a save), or "".
std::string KillDuringSaves(int rounds, unsigned seed, const std::function<void(int)>& save,
                            const std::function<void(int)>& check);
