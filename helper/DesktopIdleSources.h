#pragma once

#include <memory>

class IIdleSource;

// Each returns a source even when its service is missing; that source then
// simply does not answer.

// The X server named by $DISPLAY, through its MIT-SCREEN-SAVER extension.
std::unique_ptr<IIdleSource> CreateX11IdleSource();
// org.gnome.Mutter.IdleMonitor on the session bus (GNOME, also on Wayland).
std::unique_ptr<IIdleSource> CreateMutterIdleSource();
// The idle hint of this process's session at logind (system bus).
std::unique_ptr<IIdleSource> CreateLogindIdleSource();
