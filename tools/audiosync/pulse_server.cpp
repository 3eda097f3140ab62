/*
 * Runs pulseaudio as a private child process and tears it down again. Start makes a temporary
 * directory and looks the program up on PATH. It forks and execs the program with a small
 * environment that points every runtime path into that directory. It then polls the unix socket
 * until it connects, until the child exits, or until 8 s pass. Only a successful start sets
 * PULSE_SERVER, keeping the earlier value in the struct. Any failure in start goes through stop,
 * which ends a child still running and removes the directory.
 */
#include "tools/audiosync/pulse_server.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

enum {
    PULSE_SERVER_START_MS = 8000,  // a loaded machine may take seconds to start the daemon
    PULSE_SERVER_STOP_MS = 3000,
    PULSE_SERVER_POLL_MS = 20,
};

static const char PULSE_SERVER_SINK[] = "plenivar_sink";
static const char PULSE_SERVER_MONITOR[] = "plenivar_sink.monitor";

static void sleep_ms(int ms)
{
    // Splits milliseconds into the timespec's two fields: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec wait = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}

static int socket_answers(const char* path)
{
    // SOCK_CLOEXEC keeps this short-lived descriptor out of any program this process execs.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path instead of overrunning it.
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path);
    // A successful connect means the server accepts connections; the probe connection is closed at
    // once.
    int ok = connect(fd, (struct sockaddr*)&address, sizeof(address)) == 0;
    close(fd);
    return ok;
}

// Removes the server's directory tree (it holds only what the server made).
static void remove_tree(const char* path)
{
    DIR* dir = opendir(path);
    if (dir) {
        while (struct dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            std::string child = std::string(path) + "/" + entry->d_name;
            struct stat info;
            // lstat does not follow links, so a symlink is unlinked instead of being descended
            // into.
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                remove_tree(child.c_str());
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path);
}

// Waits up to 'ms' for the child to exit; 1 when it was reaped.
static int reap_within(pid_t pid, int ms)
{
    for (int waited = 0;; waited += PULSE_SERVER_POLL_MS) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // ECHILD means no such child is left to wait for, which counts as reaped.
        if (done == pid || (done < 0 && errno == ECHILD))
            return 1;
        // The timeout is checked after waitpid, so an 'ms' of 0 still tries once.
        if (waited >= ms)
            return 0;
        sleep_ms(PULSE_SERVER_POLL_MS);
    }
}

// The program's path on PATH, or "" (looked up before forking: after it,
// only plain system calls are safe in a threaded process).
static std::string find_program(const char* name)
{
    const char* path = getenv("PATH");
    // An unset or empty PATH falls back to the two system directories.
    std::string list = path && path[0] ? path : "/usr/bin:/bin";
    size_t from = 0;
    // "<=" visits the entry after a trailing colon; empty entries such as the middle of "/a::/b"
    // are skipped by the end > from test.
    while (from <= list.size()) {
        size_t end = list.find(':', from);
        if (end == std::string::npos)
            end = list.size();
        std::string candidate = list.substr(from, end - from) + "/" + name;
        if (end > from && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = end + 1;
    }
    return "";
}

int pulse_server_start(PulseServer* server, uint32_t frequency, const char** why)
{
    const char* reason = nullptr;
    memset(server, 0, sizeof(*server));
    server->sinkName = PULSE_SERVER_SINK;
    server->monitorName = PULSE_SERVER_MONITOR;
    // mkdtemp replaces the XXXXXX in place and creates the directory.
    snprintf(server->directory, sizeof(server->directory), "/tmp/plenivar-pulse-XXXXXX");
    if (!mkdtemp(server->directory)) {
        if (why)
            *why = "cannot make a runtime directory";
        // An empty name tells stop there is no directory to remove.
        server->directory[0] = 0;
        return 0;
    }
    std::string dir = server->directory;
    std::string socket = dir + "/native";
    memcpy(server->socketPath, socket.c_str(), socket.size() + 1);  // the directory name is short and fixed
    std::string sink = "module-null-sink sink_name=" + std::string(PULSE_SERVER_SINK) +
                       " rate=" + std::to_string(frequency) + " channels=2";
    std::string socketModule = "module-native-protocol-unix auth-anonymous=1 socket=" + std::string(server->socketPath);
    std::string logPath = dir + "/server.log";
    // -n: no default script, so nothing but these two modules (no hardware,
    // no network, no autospawn of anything). Root needs --system=false to run
    // a per-user daemon; the private directories keep it apart from any other.
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--system=false",
                                     "--exit-idle-time=-1", "--use-pid-file=false", "--disallow-module-loading=false",
                                     "--log-target=stderr", "--log-level=error",
                                     "-L", sink, "-L", socketModule};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive until execve.
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    std::vector<std::string> environment = {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir,
                                            "PULSE_RUNTIME_PATH=" + dir + "/runtime",
                                            "PULSE_STATE_PATH=" + dir + "/state", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    std::string program = find_program("pulseaudio");
    // The parent's pid is taken before the fork so the child can compare it with getppid.
    pid_t parent = getpid();
    pid_t pid = program.empty() ? -1 : fork();
    if (pid == 0) {
        // The server must not outlive whoever started it, even one that crashed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal only covers a parent dying after prctl; if the parent died between the
        // fork and prctl, getppid no longer matches and the child quits.
        if (getppid() != parent)
            _exit(127);
        // Standard input reads /dev/null; standard output and standard error go to server.log, the
        // log named in the exit-at-start reason.
        int input = open("/dev/null", O_RDONLY);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || log < 0 || dup2(input, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int spawned = pid > 0;
    if (!spawned) {
        reason = "pulseaudio is not installed";
    } else {
        server->pid = pid;
        // Each pass tries the socket, then checks whether the child exited, then checks the time;
        // at 20 ms a pass that is about 400 tries in 8 s.
        for (int waited = 0; !reason; waited += PULSE_SERVER_POLL_MS) {
            if (socket_answers(server->socketPath))
                break;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // The child was reaped here, so pid is cleared and stop will not signal a pid that
                // may be reused.
                server->pid = 0;
                reason = "pulseaudio exited at start (see its log)";
            } else if (waited >= PULSE_SERVER_START_MS) {
                reason = "pulseaudio did not answer in time";
            } else {
                sleep_ms(PULSE_SERVER_POLL_MS);
            }
        }
    }
    if (reason) {
        if (why)
            *why = reason;
        // In the timeout case this ends the still-running child; in every case it removes the
        // directory.
        pulse_server_stop(server);
        return 0;
    }
    const char* previous = getenv("PULSE_SERVER");
    server->hadAddress = previous != nullptr;
    // Kept so that stop can put the variable back as it was.
    snprintf(server->previousAddress, sizeof(server->previousAddress), "%s", previous ? previous : "");
    std::string address = "unix:" + std::string(server->socketPath);
    setenv("PULSE_SERVER", address.c_str(), 1);
    return 1;
}

void pulse_server_stop(PulseServer* server)
{
    if (server->pid > 0) {
        // SIGTERM first with up to 3 s to exit, then SIGKILL and another bounded wait.
        kill(server->pid, SIGTERM);
        if (!reap_within(server->pid, PULSE_SERVER_STOP_MS)) {
            kill(server->pid, SIGKILL);
            reap_within(server->pid, PULSE_SERVER_STOP_MS);
        }
        server->pid = 0;
        if (server->hadAddress)
            setenv("PULSE_SERVER", server->previousAddress, 1);
        else
            unsetenv("PULSE_SERVER");
    }
    // directory is emptied after removal, so a second stop does nothing here.
    if (server->directory[0]) {
        remove_tree(server->directory);
        server->directory[0] = 0;
    }
}
