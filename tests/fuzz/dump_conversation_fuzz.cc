/*
  Fuzz target of the dump itself against a whole server conversation: the
  greeting, the reply to the login and the replies to every statement of a
  full dump (tables, views, triggers, routines, events, consistency steps).

  The input after its first byte is a list of replies separated by
  REPLY_SEPARATOR: the first goes out when the dump connects, each next one
  after the dump has sent its next packet, and the connection is closed
  when the replies run out or the dump waits on a reply that is not whole.
  The first byte picks the dump's options (XML, a snapshot with
  coordinates, complete inserts and hex values, one row per INSERT, ordered
  rows, replica coordinates, DROP statements).  tests/fuzz/seeds/ holds a conversation of
  the demo catalog to start from (tests/fuzz/make_conversation_seed.py).

  The dump runs in this process with --force, so that a failed statement
  lets the run go on; the exits that remain (fatal errors) return here
  through a wrapped exit() (the target is linked with --wrap=exit).  Such
  exits leave what the real process would release by ending, so leak
  checks are off here; the sweep of tests/e2e/ runs the real program with
  them on.
*/
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dump_globals.h"
#include "vexdbdump.h"

namespace {

constexpr char REPLY_SEPARATOR[] = "\xF5\xF5\xF5\xF5";
constexpr size_t SEPARATOR_LENGTH = sizeof(REPLY_SEPARATOR) - 1;
// How long the peer waits for the dump's next packet before it hangs up:
// a dump that waits on a partial reply must not wait for ever.
constexpr int PEER_PATIENCE_MS = 100;

std::jmp_buf exit_point;
bool in_dump = false;

std::vector<std::string> split_replies(const uint8_t *data, size_t size) {
  std::vector<std::string> replies;
  std::string all(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  while (true) {
    size_t at = all.find(REPLY_SEPARATOR, start, SEPARATOR_LENGTH);
    replies.push_back(all.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return replies;
    start = at + SEPARATOR_LENGTH;
  }
}

bool send_all(int fd, const std::string &bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads one packet of the dump (header and payload); false when the dump
// closed the connection or went quiet.
bool read_client_packet(int fd) {
  auto read_exact = [fd](unsigned char *to, size_t length) {
    for (size_t done = 0; done < length;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, PEER_PATIENCE_MS) <= 0) return false;
      ssize_t n = recv(fd, to + done, length - done, 0);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  unsigned char header[4];
  if (!read_exact(header, sizeof(header))) return false;
  size_t length = header[0] | header[1] << 8 | header[2] << 16;
  std::vector<unsigned char> payload(length);
  return read_exact(payload.data(), length);
}

// How long the peer waits for the dump to connect at all.
constexpr int CONNECT_PATIENCE_MS = 2000;

void play_server(int listener, std::vector<std::string> replies) {
  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, CONNECT_PATIENCE_MS) <= 0) return;
  int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  for (size_t i = 0; i < replies.size(); i++) {
    if (i > 0 && !read_client_packet(fd)) break;
    if (!send_all(fd, replies[i])) break;
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

struct Peer {
  std::string path;
  int listener = -1;
};

Peer &peer() {
  static Peer p = [] {
    Peer made;
    char dir[] = "/tmp/vexdb-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    made.path = std::string(dir) + "/vexdb.sock";
    setenv("HOME", dir, 1);
    made.listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, made.path.c_str(), sizeof(address.sun_path) - 1);
    if (bind(made.listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) ||
        listen(made.listener, 4))
      abort();
    return made;
  }();
  return p;
}

// Options of one run.  The option engine only sets what it is given, so
// the settings an earlier input may have switched on are put back first.
std::vector<std::string> dump_arguments(uint8_t choice, const std::string &socket_path) {
  opt_xml = opt_single_transaction = opt_complete_insert = opt_hex_blob = false;
  opt_order_by_primary = opt_drop = false;
  extended_insert = true;
  opt_master_data = opt_slave_data = 0;
  std::vector<std::string> args = {"vexdbdump", "--no-defaults", "--force", "--user=root",
                                   "--socket=" + socket_path, "--ssl-mode=DISABLED",
                                   "--result-file=/dev/null", "--all-databases", "--routines",
                                   "--events"};
  struct Choice {
    uint8_t bit;
    const char *option;
  };
  static const Choice choices[] = {{1, "--xml"},
                                   {2, "--single-transaction"},
                                   {2, "--master-data=2"},
                                   {4, "--complete-insert"},
                                   {4, "--hex-blob"},
                                   {8, "--skip-extended-insert"},
                                   {16, "--order-by-primary"},
                                   {32, "--dump-slave=2"},
                                   {64, "--add-drop-table"}};
  for (const Choice &c : choices)
    if (choice & c.bit) args.push_back(c.option);
  return args;
}

}  // namespace

extern "C" [[noreturn]] void __real_exit(int status);

// The dump's exits come back to the run that started it.
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (in_dump) {
    in_dump = false;
    std::longjmp(exit_point, 1);
  }
  __real_exit(status);
}

extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  Peer &p = peer();
  std::thread server(play_server, p.listener, split_replies(data + 1, size - 1));
  std::vector<std::string> args = dump_arguments(data[0], p.path);
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  first_error = 0;
  seen_views = false;
  in_dump = true;
  if (setjmp(exit_point) == 0) vexdbdump_main(static_cast<int>(args.size()), argv.data());
  in_dump = false;
  server.join();
  return 0;
}
