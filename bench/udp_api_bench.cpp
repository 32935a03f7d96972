// The UDP API between real programs: qx_mbsim, qx_wpasim (the network comes up on
// loopback) and orbinode with the API on a free port; the host is a loopback socket.
// Figures: round-trip percentiles of 1000 back-to-back versions reads, the round trip
// of one read after 30 s of silence (the thread then sleeps about 0.2 s between
// rounds), and the API thread's CPU over those 30 idle seconds.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/host/host_frame.h"
#include "sim/host/host_udp.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

struct UdpModem {
  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::ChildProcess wpa;
  qxtest::ChildProcess node;
  uint16_t apiPort = 0;

  bool start() {
    const std::string bin = qxtest::ownProgramDir();
    for (const char* d : {"/root", "/root/boot", "/root/etc"}) mkdir((dir.path() + d).c_str(), 0755);
    {
      qxsim::UdpEndpoint probe;
      apiPort = probe.port();
    }
    std::ofstream(dir.file("root/boot/network_options")) << "wifi_network=lab\nwifi_password=secret99\nwifi_connect=1\n";
    std::ofstream(dir.file("root/boot/stream_options"))
        << "udp_destination_ip=127.0.0.1\nudp_destination_port=9\nudp_api_port=" << apiPort << "\n";
    qxsim::SimControlClient wpaControl;
    if (!sim.start(dir.path(), bin + "/qx_mbsim") || !sim.ok("set radio 01010200000200960000000000000000000000000000") ||
        !wpa.start({bin + "/qx_wpasim", dir.file("root/var/run/wpa_supplicant/wlan0"), dir.file("wpa.ctl")}, dir.path(),
                   dir.file("wpasim.log"), {}) ||
        !wpaControl.connect(dir.file("wpa.ctl"), 5000) || wpaControl.command("set ip 127.0.0.1") != "ok\n")
      return false;
    if (!node.start({bin + "/orbinode"}, dir.path(), dir.file("console.txt"),
                    {{"QX_ROOT", dir.file("root")}, {"QX_MBSIM_SOCKET", sim.spiSocket()}}))
      return false;
    return qxtest::waitUntil(
        [&] { return qxtest::readFile(dir.file("console.txt")).find("UDP API thread starting") != std::string::npos; },
        10000);
  }
  ~UdpModem() {
    node.signal(SIGTERM);
    node.waitExit(3000);
    wpa.signal(SIGTERM);
    wpa.waitExit(3000);
  }

  // CPU ticks (user + system) of the thread that is not the main one; -1 when unknown.
  long apiThreadTicks() const {
    const std::string task = "/proc/" + std::to_string(node.pid()) + "/task";
    DIR* d = opendir(task.c_str());
    if (!d) return -1;
    long ticks = -1;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::to_string(node.pid()) == e->d_name) continue;
      std::ifstream f(task + "/" + e->d_name + "/stat");
      std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (text.rfind(')') == std::string::npos) continue;
      // Fields 14 and 15 (user and system time) counted from the one after the name.
      std::istringstream in(text.substr(text.rfind(')') + 2));
      std::string field;
      long utime = 0, stime = 0;
      for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
      }
      ticks = utime + stime;
    }
    closedir(d);
    return ticks;
  }
};

// One versions read; the round trip in microseconds, or a negative value when the reply
// did not come or was wrong.
double roundTrip(const UdpModem& m, const qxsim::UdpEndpoint& host, uint32_t index) {
  static const qxsim::Bytes rq = qxsim::hostReadRequest(255, 0xFE00, 0);
  const double t0 = qxtest::monotonicNow();
  if (!host.sendTo("127.0.0.1", m.apiPort, qxsim::udpRequestDatagram(index, rq))) return -1;
  qxsim::Bytes d;
  qxsim::HostAnswer a;
  if (!host.receive(&d, 2000) || !qxsim::parseUdpReply(d, &a) || a.udpIndex != index || !a.crcOk) return -1;
  return (qxtest::monotonicNow() - t0) * 1e6;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_UdpApiRoundTrip1000BackToBack(benchmark::State& state) {
  UdpModem m;
  if (!m.start()) return state.SkipWithError("the programs did not start");
  qxsim::UdpEndpoint host;
  for (auto _ : state) {
    std::vector<double> us;
    int64_t missing = 0;
    for (uint32_t i = 1; i <= 1000; i++) {
      const double t = roundTrip(m, host, i);
      if (t < 0) missing++; else us.push_back(t);
    }
    if (us.empty()) return state.SkipWithError("no reply");
    state.counters["p50_us"] = percentile(us, 0.50);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.counters["missing"] = static_cast<double>(missing);
  }
}
BENCHMARK(BM_UdpApiRoundTrip1000BackToBack)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UdpApiRoundTripAfter30sIdleAndIdleCpu(benchmark::State& state) {
  UdpModem m;
  if (!m.start()) return state.SkipWithError("the programs did not start");
  qxsim::UdpEndpoint host;
  for (auto _ : state) {
    if (roundTrip(m, host, 1) < 0) return state.SkipWithError("no reply");
    const long before = m.apiThreadTicks();
    qxtest::sleepMs(30000);
    const long after = m.apiThreadTicks();
    const double t = roundTrip(m, host, 2);
    state.counters["after_idle_us"] = t;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    state.counters["idle_cpu_percent"] = before < 0 ? -1 : 100.0 * static_cast<double>(after - before) / tick / 30.0;
  }
}
BENCHMARK(BM_UdpApiRoundTripAfter30sIdleAndIdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
