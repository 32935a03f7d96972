// Host requests through the simulated motherboard, in-process: the simulated host
// queues the request on the board, the modem's status poll takes it, the protocol
// answers over USB (command 20) and the host collects the answer. Arg: listed devices
// besides the modem; the request reads the versions of the last of them (of the modem
// itself with 0), so the device lookup walks the whole list.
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

}  // namespace

BENCHMARK_MAIN();
