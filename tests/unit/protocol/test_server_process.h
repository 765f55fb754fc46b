/*
  The project's Python test server (tests/server/vexdb_test_server.py) run
  as a child process for the protocol tests that want the real peer rather
  than a scripted one: it is started with a list of rules on an ephemeral
  loopback port and terminated when the object goes out of scope.  Every
  wait on it is bounded, so a server that does not come up fails the test
  instead of hanging it.
*/
#ifndef TEST_SERVER_PROCESS_INCLUDED
#define TEST_SERVER_PROCESS_INCLUDED

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace peer {

class TestServerProcess {
 public:
  // Starts the server with the rules (a JSON list) and any further
  // arguments of the server.  port() is 0 when it did not start within a
  // few seconds.
  explicit TestServerProcess(const std::string &rules_json,
                             const std::vector<std::string> &extra_args = {}) {
    char dir[] = "/tmp/vexdb_server_XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    const std::string rules = dir_ + "/rules.json";
    std::ofstream(rules) << rules_json;
    const std::string script = std::string(VEXDB_SOURCE_DIR) + "/tests/server/vexdb_test_server.py";
    std::vector<std::string> args = {"python3", script, "--port", "0", "--rules", rules,
                                     "--time-limit", "600", "--log", dir_ + "/log.jsonl"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Kept open while the server runs, so that it can still write.
    output_ = out[0];
    if (pid_ > 0) port_ = read_port(output_);
  }
  ~TestServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) close(output_);
    if (!dir_.empty()) {
      unlink((dir_ + "/rules.json").c_str());
      unlink((dir_ + "/log.jsonl").c_str());
      rmdir(dir_.c_str());
    }
  }
  TestServerProcess(const TestServerProcess &) = delete;
  TestServerProcess &operator=(const TestServerProcess &) = delete;

  unsigned port() const { return port_; }

 private:
  // The server announces itself with one JSON line holding "port".
  static unsigned read_port(int fd) {
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, 20000) != 1) return 0;
      char buffer[256];
      ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) return 0;
      line.append(buffer, static_cast<size_t>(n));
    }
    size_t at = line.find("\"port\"");
    if (at == std::string::npos) return 0;
    at = line.find_first_of("0123456789", at);
    return at == std::string::npos ? 0 : static_cast<unsigned>(std::strtoul(line.c_str() + at, nullptr, 10));
  }

  pid_t pid_ = -1;
  int output_ = -1;
  unsigned port_ = 0;
  std::string dir_;
};

}  // namespace peer

#endif  // TEST_SERVER_PROCESS_INCLUDED
