// Runs a piece of code in a forked child and reports how it ended. Used in place of
// gtest death tests. Under qemu-user a forked child crashes at once, whatever it runs;
// tests call QX_SKIP_WITHOUT_CHILD_PROCESSES() first so that they skip there, visibly.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

struct ChildResult {
  bool exited = false;  // ended through exit/_exit
  int status = -1;      // its exit status, or the signal number when !exited
};

inline ChildResult runInChild(const std::function<void()>& fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    fn();
    std::fflush(stdout);
    _exit(0);
  }
  ChildResult result;
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return result;
  if (WIFEXITED(wstatus)) {
    result.exited = true;
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = WTERMSIG(wstatus);
  }
  return result;
}

// True when a forked child can run and exit normally on this machine.
inline bool childProcessesWork() {
  static const bool works = [] {
    ChildResult probe = runInChild([] { _exit(42); });
    return probe.exited && probe.status == 42;
  }();
  return works;
}

#define QX_SKIP_WITHOUT_CHILD_PROCESSES()                                         \
  do {                                                                            \
    if (!childProcessesWork()) GTEST_SKIP() << "forked children do not run here"; \
  } while (0)
