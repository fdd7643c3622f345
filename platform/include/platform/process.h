// Starting other programs. A program is always started with an argument
// vector, never through a shell, so no text in an argument can change what
// runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (searched on PATH when it has no '/') with the arguments.
// Returns a launcher code in the system's sense: 32 or more on success; below
// 32 on failure (0 no argument vector or no resources, 2 program not found,
// 5 access denied, 11 not an executable). With `pid`, the child's process id
// is stored there and the caller waits for it with WaitProcess; without, the
// child is reaped by ReapChildren.
uint32_t StartProcess(const std::vector<std::string>& argv, int* pid = nullptr);

// Waits for a child started with StartProcess. Returns its exit status
// (128 + signal number when a signal ended it), or -1.
int WaitProcess(int pid);

// Runs argv[0] (searched on PATH when it has no '/') with the arguments and
// `extraEnv` ("NAME=value") added to the environment, standard input from
// /dev/null, and waits for it. Its standard output and error, together, go
// to `output` when given (at most `maxOutput` bytes are kept). Returns the
// exit status as WaitProcess does, or -1 when it could not be started.
int RunProcessAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                      std::string* output = nullptr, std::size_t maxOutput = 1 << 20);

// Reaps the children started without a pid that have ended meanwhile.
void ReapChildren();

// Opens a text file in the person's viewer: $ARVESTA_VIEWER when set, else
// xdg-open. Returns the launcher code of StartProcess.
uint32_t OpenInViewer(const std::string& hostPath);

}  // namespace platform
