// A beacon reader thread with its port open on a pseudo-terminal in a scratch sandbox,
// shared by the benchmarks that measure the reader itself and the work done while it
// serves a beacon. `prepare` may add to the sandbox (other ports, files) before the
// port table is set up.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/serial_ports.h"
#include "nimbet/nimbet.h"
#include "nimbet/nimbet_reader.h"
#include "platform/seams/qx_platform.h"
#include "sim/robot/sim_pty.h"

struct OpenReader {
  std::string root;
  qxsim::SimPty pty;
  qxrobot::QuorvantixNimbet* n = nullptr;
  bool ok = false;

  explicit OpenReader(const std::function<bool(const std::string&)>& prepare = {}) {
    char tmpl[] = "/tmp/qx_nimbet_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    root = tmpl;
    mkdir((root + "/dev").c_str(), 0755);
    if (prepare && !prepare(root)) return;
    platform_set_root(root);
    qxrobot::serial_ports_init();
    qxrobot::motors_board_init();
    qxrobot::serial_ports[1].pd.store(qxrobot::PORT_NIMBET);
    if (!pty.open(root + "/dev/ttyACM1")) return;
    qxrobot::nimbetLastRadioRequest.store(1e12);  // no radio reads mixed into the stream
    qxrobot::selectedPorts[0].store(100);
    qxrobot::selectedPorts[1].store(101);
    n = qxrobot::nimbetCreate(0);
    qxrobot::nimbet_main.store(n);
    qxrobot::nimbetStart(n);
    for (int i = 0; i < 400 && qxrobot::selectedPorts[0].load() != 1; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ok = qxrobot::selectedPorts[0].load() == 1;
  }
  ~OpenReader() {
    qxrobot::nimbet_main.store(nullptr);
    if (n) {
      qxrobot::nimbetJoin(n);
      qxrobot::nimbetDestroy(n);
    }
    pty.close();
    if (!root.empty()) std::system(("rm -rf " + root).c_str());
    platform_reset();
  }
  OpenReader(const OpenReader&) = delete;
  OpenReader& operator=(const OpenReader&) = delete;

  bool motorsUpdated() {
    std::lock_guard<std::mutex> guard(qxrobot::motorsLock);
    return qxrobot::robotPositionUsound.updated;
  }
  void clearMotors() {
    std::lock_guard<std::mutex> guard(qxrobot::motorsLock);
    qxrobot::robotPositionUsound.updated = false;
  }
};
