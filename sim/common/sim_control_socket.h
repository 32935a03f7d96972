// The text control socket every simulated peer serves: a Unix stream socket, one
// command a line, each answered by the peer's handler. A client that sends an
// unfinished line of more than 4 KiB, or goes away, is dropped.
#pragma once

#include <poll.h>

#include <functional>
#include <string>
#include <vector>

namespace qxsim {

class SimControlSocket {
 public:
  // The answer to one line; *quit set when the peer is to stop.
  using Handler = std::function<std::string(const std::string& line, bool* quit)>;

  SimControlSocket() = default;
  ~SimControlSocket();
  SimControlSocket(const SimControlSocket&) = delete;
  SimControlSocket& operator=(const SimControlSocket&) = delete;

  // Binds and listens at path (an old socket file there is replaced).
  bool listen(const std::string& path);
  // Appends the listening socket and every client to fds.
  void addTo(std::vector<pollfd>& fds) const;
  // Serves what the poll reported for the entries addTo appended from first on; true
  // when a line asked to quit.
  bool serve(const std::vector<pollfd>& fds, size_t first, const Handler& handle);

 private:
  void serveClient(size_t i, const Handler& handle, bool* quit);

  struct Client {
    int fd;
    std::string pending;
  };
  int listen_ = -1;
  std::vector<Client> clients_;
  std::string path_;
};

// A Unix socket of type bound at path (replacing an old socket file); -1 on failure.
int simBoundUnixSocket(const std::string& path, int type);

}  // namespace qxsim
