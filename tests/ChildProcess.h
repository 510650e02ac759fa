#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

struct ChildOptions {
    std::vector<std::pair<std::string, std::string>> env; // set for the child only
    std::string stderrPath;              // a terminal to write standard error to instead of the pipe
    std::string stdinPath = "/dev/null"; // what the child reads as standard input
    bool asNobody = false;               // drop to the user nobody, whom permissions stop (needs root)
};

// A program run as a child process with its standard output and error captured. Every wait has
// a deadline, and a child still running when the object goes is killed: nothing here can hang.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string> &argv, const ChildOptions &options = {}) {
        // Everything the child needs is made before the fork: between fork and exec a child of a
        // threaded process may only make plain system calls.
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            const bool replaced = std::any_of(options.env.begin(), options.env.end(), [&](const auto &kv) {
                return entry.rfind(kv.first + "=", 0) == 0;
            });
            if (!replaced)
                env.push_back(entry);
        }
        for (const auto &[name, value] : options.env)
            env.push_back(name + "=" + value);
        std::vector<char *> args, envp;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int outPipe[2], errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = ::open(options.stdinPath.c_str(), O_RDONLY);
            const int errTarget = options.stderrPath.empty()
                                      ? errPipe[1]
                                      : ::open(options.stderrPath.c_str(), O_WRONLY | O_NOCTTY);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGINT, SIG_DFL);
            if (in < 0 || errTarget < 0 || ::dup2(in, 0) < 0 || ::dup2(outPipe[1], 1) < 0 ||
                ::dup2(errTarget, 2) < 0)
                ::_exit(126);
            if (options.asNobody &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd_ < 0)
            throw std::runtime_error("pidfd_open failed");
        ::fcntl(out_, F_SETFL, O_NONBLOCK);
        ::fcntl(err_, F_SETFL, O_NONBLOCK);
    }

    ~ChildProcess() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_, pidfd_})
            if (fd >= 0)
                ::close(fd);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    void Signal(int signal) const { ::kill(pid_, signal); }
    pid_t Pid() const { return pid_; }

    // Stops the child with SIGSTOP and returns once it has stopped; Resume lets it go on.
    void Pause() const {
        ::kill(pid_, SIGSTOP);
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED) != 0 && errno == EINTR) {
        }
    }
    void Resume() const { ::kill(pid_, SIGCONT); }

    // Gathers output until the test holds or the deadline passes; whether it held.
    bool WaitFor(const std::function<bool()> &test, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!test()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || (exited_ && out_ < 0 && err_ < 0))
                return test();
            pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {exited_ ? -1 : pidfd_, POLLIN, 0}};
            if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
                throw std::runtime_error("poll failed");
            Drain(out_, out);
            Drain(err_, err);
            if (fds[2].revents & POLLIN)
                exited_ = true;
        }
        return true;
    }

    // Waits for the end: the exit status, 128 + the signal that ended it, or -1 when it was still
    // running at the deadline (it is then killed).
    int Wait(std::chrono::milliseconds within) {
        if (!WaitFor([this] { return exited_ && out_ < 0 && err_ < 0; }, within)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            reaped_ = true;
            return -1;
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string out;
    std::string err;

private:
    // Takes what the pipe holds; closes it at its end.
    static void Drain(int &fd, std::string &into) {
        if (fd < 0)
            return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            ::close(fd);
            fd = -1;
            return;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int pidfd_ = -1;
    bool exited_ = false;
    bool reaped_ = false;
};

// A program run to its end.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

inline Ran RunToEnd(const std::vector<std::string> &argv, const ChildOptions &options = {},
                    std::chrono::milliseconds within = std::chrono::seconds(20)) {
    ChildProcess child(argv, options);
    const int status = child.Wait(within);
    return {status, child.out, child.err};
}
