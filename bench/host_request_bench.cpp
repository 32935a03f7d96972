// Host requests through the simulated motherboard, in-process: the simulated host
// queues the request on the board, the modem's status poll takes it, the protocol
// answers over USB (command 20) and the host collects the answer. Arg: listed devices
// besides the modem; the request reads the versions of the last of them (of the modem
// itself with 0), so the device lookup walks the whole list. The last benchmark runs the
// real programs: qx_mbsim and orbinode as child processes, the host over the control
// socket (as qx_host does).
#include <benchmark/benchmark.h>
#include <wiringPi.h>

#include <cstdio>

#include "Device/device.h"
#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/mb_slave.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sim/host/sim_host.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/orbinode_process.h"
#include "support/temp_dir.h"

namespace {

void listDevices(int count) {
  for (int a = 1; a <= count; a++) {
    uint8_t id[DEVICE_ID_SIZE] = {static_cast<uint8_t>(a), 1, 2};
    router.addDevice(static_cast<uint8_t>(a), amActiveVisible, id);
  }
}

void removeDevices() {
  while (router.devicesList.getCount() > 1) {
    Device* dev = router.devicesList.getByIndex(1);
    router.devicesList.remove(dev->address);
    delete dev;
  }
}

void BM_HostVersionsReadUsb(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  qxsim::SimMotherboard sim;
  sim.setCaptureLimit(1000);
  qxwpi::attachPeer(sim.pinBank(), &sim);
  qxwpi::setDelayHook([](unsigned) {});
  wiringPiSetup();
  gpio4motherboard_init();
  pi2m_init();
  mb_slave_init();
  router_dev_com_init();
  listDevices(devices);
  const uint8_t target = devices ? static_cast<uint8_t>(devices) : 255;
  qxsim::MbInProcessTransport transport(sim, [] { pi2m_poll_status(); });
  qxsim::SimHost host(transport);
  const qxsim::Bytes rq = qxsim::hostReadRequest(target, 0xFE00, 0);
  std::vector<qxsim::HostAnswer> answers;
  int64_t missing = 0;
  for (auto _ : state) {
    host.request(qxsim::HOST_ROAD_USB, {}, rq, 1, 1.0, &answers);
    if (answers.size() != 1 || !answers[0].crcOk || answers[0].bytes[1] != 3) missing++;
    router_dev_com_init();  // the raised device request would make the next read busy
  }
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["missing"] = static_cast<double>(missing);
  removeDevices();
  mb_slave_init();
  qxwpi::attachPeer(nullptr, nullptr);
  qxwpi::setDelayHook(nullptr);
}
BENCHMARK(BM_HostVersionsReadUsb)->Arg(0)->Arg(1)->Arg(250)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HostVersionsReadUsbRealPrograms(benchmark::State& state) {
  TempDir dir;
  qxtest::MbsimProcess sim;
  qxtest::ChildProcess node;
  const std::string bin = qxtest::ownProgramDir();
  const std::string root = dir.file("root");
  mkdir(root.c_str(), 0755);
  if (!sim.start(dir.path(), bin + "/qx_mbsim") || !sim.ok("set radio 01010200000200960000000000000000000000000000") ||
      !node.start({bin + "/orbinode"}, dir.path(), dir.file("console.txt"),
                  {{"QX_ROOT", root}, {"QX_MBSIM_SOCKET", sim.spiSocket()}}) ||
      !qxtest::waitUntil([&] { return qxtest::readFile(dir.file("console.txt")).find("Starting execution") !=
                                      std::string::npos; },
                         5000)) {
    state.SkipWithError("the programs did not start");
    return;
  }
  qxsim::SimControlClient control;
  control.connect(dir.file("mb.ctl"));
  qxsim::MbControlTransport transport(control);
  qxsim::SimHost host(transport);
  const qxsim::Bytes rq = qxsim::hostReadRequest(255, 0xFE00, 0);
  std::vector<qxsim::HostAnswer> answers;
  int64_t missing = 0;
  for (auto _ : state) {
    host.request(qxsim::HOST_ROAD_USB, {}, rq, 1, 2.0, &answers);
    if (answers.size() != 1 || !answers[0].crcOk) missing++;
  }
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["missing"] = static_cast<double>(missing);
  node.signal(SIGTERM);
  node.waitExit(3000);
}
BENCHMARK(BM_HostVersionsReadUsbRealPrograms)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
