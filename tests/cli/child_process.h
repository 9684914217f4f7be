#pragma once
// Runs vizovevuz-cli as a script would: arguments in, exit code, standard output and standard
// error out. Both pipes are drained together so a chatty run never blocks on a full pipe.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vz::cli::testing {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~ChildProcess() {
        if (m_pid > 0 && !m_exitCode) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// The next line of standard output, or nothing at its end.
    std::optional<std::string> nextOutputLine() {
        for (;;) {
            if (const auto newline = stdoutText.find('\n', m_consumed); newline != std::string::npos) {
                std::string line = stdoutText.substr(m_consumed, newline - m_consumed);
                m_consumed = newline + 1;
                return line;
            }
            if (!pump())
                return std::nullopt;
        }
    }

    void signal(int number) { ::kill(m_pid, number); }

    /// Waits for the end; the exit code (128 + signal when killed).
    int wait() {
        while (pump()) {
        }
        if (!m_exitCode) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return *m_exitCode;
    }

    std::string stdoutText;
    std::string stderrText;

private:
    /// Reads what either pipe has; false when both are at their end.
    bool pump() {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (m_out < 0 && m_err < 0)
            return false;
        if (::poll(fds, 2, -1) < 0)
            return false;
        std::string* texts[2] = {&stdoutText, &stderrText};
        int* ends[2] = {&m_out, &m_err};
        for (int i = 0; i < 2; ++i) {
            if (*ends[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(*ends[i], buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, std::size_t(n));
            } else {
                ::close(*ends[i]);
                *ends[i] = -1;
            }
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::size_t m_consumed = 0;
    std::optional<int> m_exitCode;
};

} // namespace vz::cli::testing
