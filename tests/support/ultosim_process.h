// End-to-end harness of the ulto network: the simulated ulto master program serving
// two or three boards, and real orbinode programs, each in its own folder, started again
// when they end with 108, 109 or 110 as a service manager would.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/orbinode_process.h"

namespace qxtest {

class UltosimProcess {
 public:
  // worlds: {board, file of "dev ..." lines} for the boards that have radio devices.
  bool start(const std::string& folder, size_t modems, const std::vector<std::pair<size_t, std::string>>& worlds = {}) {
#ifdef QX_BUILD_DIR
    const std::string bin = std::string(QX_BUILD_DIR) + "/qx_ultosim";
#else
    const std::string bin = "qx_ultosim";
#endif
    const std::string ctl = folder + "/ulto.ctl";
    std::vector<std::string> argv = {bin, ctl};
    for (size_t i = 0; i < modems; i++) {
      spi_.push_back(folder + "/mb" + std::to_string(i) + ".spi");
      argv.push_back(spi_.back());
    }
    for (const auto& w : worlds) argv.insert(argv.end(), {"--world", std::to_string(w.first), w.second});
    if (!proc_.start(argv, folder, folder + "/ultosim.log", {})) return false;
    return control_.connect(ctl, 5000);
  }
  ~UltosimProcess() {
    if (proc_.running()) {
      control_.command("quit");
      proc_.waitExit(2000);
    }
  }
  const std::string& spiSocket(size_t modem) const { return spi_.at(modem); }
  std::string command(const std::string& line) { return control_.command(line); }
  bool ok(const std::string& line) { return command(line) == "ok\n"; }
  std::vector<std::string> lines(const std::string& what) { return answerLines(command(what)); }

 private:
  ChildProcess proc_;
  qxsim::SimControlClient control_;
  std::vector<std::string> spi_;
};

// One orbinode on one board of the master. Its console of every run is kept.
class UltoModemProcess : public ConsoleProgram {
 public:
#ifdef QX_ORBINODE_BIN
  bool start(const std::string& folder, const std::string& spiSocket) {
    folder_ = folder;
    spi_ = spiSocket;
    mkdir(folder.c_str(), 0755);
    return startProgram(QX_ORBINODE_BIN, folder, {{"QX_MBSIM_SOCKET", spiSocket}});
  }
  // When the program ended with a restart status, keeps its console and starts it again
  // in its folder; the status it ended with (-1 while it runs).
  int restartIfAsked() {
    if (running()) return -1;
    const int status = waitExit(0);
    if (status < 108 || status > 110) return status;
    previous_ += console();
    starts_++;
    startProgram(QX_ORBINODE_BIN, folder_, {{"QX_MBSIM_SOCKET", spi_}});
    return status;
  }
#endif
  // Every run's console, this one last.
  std::string allConsoles() const { return previous_ + console(); }
  int starts() const { return starts_; }

 private:
  std::string folder_, spi_, previous_;
  int starts_ = 1;
};

}  // namespace qxtest
