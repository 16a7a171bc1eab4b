#pragma once

#include <sys/types.h>

// Starts a program found on PATH with the given argument vector (ending in
// nullptr). The child gets every signal unblocked, since the service host
// blocks the stop signals in the service's own threads. Returns the child's
// pid, or -1.
pid_t SpawnProcess(const char* program, char* const argv[]);

// Waits for the child; its exit code, or -1 when it did not exit normally.
int WaitForProcess(pid_t pid);
