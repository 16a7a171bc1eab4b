#pragma once

#include <cstddef>
#include <functional>

// Threads beyond what std::thread offers: a chosen stack size and a name.

// Runs body on a new detached thread with (at least) the given stack size;
// std::system_error when the thread cannot be started.
void StartDetachedThread(std::function<void()> body, size_t stackBytes);

// Names the calling thread for debuggers and process listings (the system
// may cut the name short).
void NameCurrentThread(const char* name);
