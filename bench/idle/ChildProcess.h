// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program the idle bench starts and ends itself (an X server, a JACK server, corvan, jalv), its
// output into a log file and nothing on its input; it inherits the bench's environment and CPU
// affinity.

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts args[0] (looked up on PATH) with stdout and stderr into `log`; `fd3`, when given,
    // becomes the child's descriptor 3. False when it could not be started.
    bool start(const std::vector<std::string>& args, const std::string& log, int fd3 = -1);
    bool running();
    // SIGTERM, then SIGKILL when it is still there after `graceSeconds`.
    void stop(double graceSeconds = 10.0);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a program to its end (ended after `timeoutSeconds`) and returns what it wrote on stdout.
std::string outputOf(const std::vector<std::string>& args, double timeoutSeconds);
