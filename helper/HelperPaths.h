#pragma once

#include <filesystem>
#include <string>

// Where the helper keeps its few per-user files, from the environment's
// values (null when unset).

// $XDG_CONFIG_HOME/nodrix, else $HOME/.config/nodrix.
std::filesystem::path UserConfigFolder(const char* xdgConfigHome, const char* home);

// The welcome balloon is shown once per user: true the first time (the flag
// file is then written into folder), false once the flag exists. When the
// flag cannot be written the balloon is shown anyway.
bool TakeWelcomeFlag(const std::filesystem::path& folder);

// Marks that a helper runs in this session: a file in $XDG_RUNTIME_DIR (else
// the temporary folder), created if missing; nobody acts on it. Returns its path.
std::filesystem::path MarkHelperRunning(const char* xdgRuntimeDir);

// The local help page of the web folder beside the program (build tree) or
// in ../share/nodrix/web (installed); empty when neither has it.
std::filesystem::path LocalHelpPage(const std::filesystem::path& programFolder);
