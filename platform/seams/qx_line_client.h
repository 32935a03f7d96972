// A client of a simulated peer's Unix socket that speaks one request line and one answer
// line per call (the sandbox's USB bus and camera). Thread-safe; a peer that is gone,
// silent for 3 s or sends an over-long line fails the call and the next one connects anew.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

class LineClient {
 public:
  LineClient(std::string path, size_t maxLine) : path_(std::move(path)), maxLine_(maxLine) {}
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  // Sends line (without its end) and takes the answer line; false when that failed.
  bool ask(const std::string& line, std::string& answer);

 private:
  std::string path_;
  size_t maxLine_;
  std::mutex lock_;
  int fd_ = -1;

  bool connectPeer();
  bool readLine(std::string& out);
  void drop();
};

// True when something (a peer's socket) is at path.
bool lineClientSocketExists(const std::string& path);

// The one client per process of a simulated peer at "<root>/<name>": made once that socket
// is there (looked for again at every call until then), made anew for another root.
template <typename Peer>
class SandboxPeer {
 public:
  SandboxPeer(const char* name, Peer* (*make)(const std::string& path)) : name_(name), make_(make) {}
  // Null while there is no socket.
  Peer* get(const std::string& root) {
    std::lock_guard<std::mutex> g(lock_);
    if (!peer_ || root_ != root) {
      std::string path = root + "/" + name_;
      if (!lineClientSocketExists(path)) return nullptr;
      peer_.reset(make_(path));
      root_ = root;
    }
    return peer_.get();
  }

 private:
  const char* name_;
  Peer* (*make_)(const std::string& path);
  std::mutex lock_;
  std::string root_;
  std::unique_ptr<Peer> peer_;
};
