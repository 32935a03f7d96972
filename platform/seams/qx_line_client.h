// A client of a simulated peer's Unix socket that speaks one request line and one answer
// line per call (the sandbox's USB bus and camera). Thread-safe; a peer that is gone,
// silent for 3 s or sends an over-long line fails the call and the next one connects anew.
#pragma once

#include <cstddef>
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
