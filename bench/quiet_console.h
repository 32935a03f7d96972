// Console lines go to /dev/null while a QuietConsole lives, so a benchmark's figures
// are not mixed with the lines of the code it runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class QuietConsole {
 public:
  QuietConsole() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietConsole() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  int saved_;
};
