// The radio driver against the in-process simulated board with the device list full
// (the modem and 254 devices, each holding four raised reads) and the request FIFO full:
// one driver pass takes the head request, builds its frame and hands it to the board;
// the exchange then ends (the board's time-out, read by a status poll) and the request is
// raised again, so the queue stays full. Also the sleeping-devices list and a mobile's
// coordinates broadcast with 255 devices (the useful beacons last in the list, so the
// whole list is walked for the ranges).
#include <benchmark/benchmark.h>
#include <wiringPi.h>

#include "Device/device.h"
#include "main/mboard_gpio.h"
#include "platform/wiringpi/include/qx_wpi_stub.h"
#include "protocols/mb_master.h"
#include "protocols/mb_master.h"
#include "protocols/pi2mboard.h"
#include "router/router.h"
#include "router/router_dev_com.h"
#include "sim/mboard/sim_motherboard.h"
#include "support/fake_clock.h"

namespace {

constexpr uint8_t kIds[] = {4, 9, 11, 22};

struct Bench {
  Bench() : clock(100.0) {
    qxwpi::attachPeer(sim.pinBank(), &sim);
    qxwpi::setDelayHook([this](unsigned ms) { clock.advance(ms / 1000.0); });
    wiringPiSetup();
    gpio4motherboard_init();
    motherboard_spi_init();
    pi2m_init();
    mb_master_init();
    router_dev_com_init();
    router.unfrozenTrack = false;
    for (int a = 1; a <= 254; a++) {
      Device* dev = router.addDevice(static_cast<uint8_t>(a), amActiveVisible, nullptr);
      dev->activity_mode = a % 3 == 0 ? amSleeping : amActiveVisible;
      for (uint8_t id : kIds) router_dev_com_set_access_needed(dev, id, DEV_RQ_MODE_NORMAL, drsInternal, 0);
    }
  }
  ~Bench() {
    qxwpi::attachPeer(nullptr, nullptr);
    qxwpi::setDelayHook(nullptr);
  }
  FakeClock clock;
  qxsim::SimMotherboard sim;
};

void BM_DriverPass(benchmark::State& state) {
  Bench b;
  size_t handedOver = 0;
  for (auto _ : state) {
    const uint8_t address = requestFifoEmpty() ? 0 : currentFifoRequest()->address;
    const uint8_t id = requestFifoEmpty() ? 0 : currentFifoRequest()->requestId;
    if (router_dev_com_send_needed_radio_request()) handedOver++;
    router_dev_com_set_exchange_result(address, 0);
    b.sim.clearCaptures();
    b.clock.advance(0.1);
    pi2m_poll_status();  // the board's time-out ends the exchange
    if (Device* dev = router.findDevice(address))
      router_dev_com_set_access_needed(dev, id, DEV_RQ_MODE_NORMAL, drsInternal, 0);
  }
  state.counters["handed_over"] = benchmark::Counter(static_cast<double>(handedOver), benchmark::Counter::kAvgIterations);
  state.counters["queued"] = requestFifoCount();
}
BENCHMARK(BM_DriverPass);

void BM_SleepingList255(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mb_master_send_write_sleeping_devices_list());
    b.sim.clearCaptures();
  }
}
BENCHMARK(BM_SleepingList255);

void BM_CoordinatesItem255(benchmark::State& state) {
  Bench b;
  Device* mobile = router.findDevice(200);
  mobile->version.device_type = 23;
  mobile->activity_mode = amActiveVisible;
  mobile->map_data.posGlobal.posMm = PointInt(1500, 2500, 100);
  mobile->map_data.posGlobal.mapPosState = ultrasound;
  mobile->map_data.posGlobal.trustPercents = 90;
  for (uint8_t a = 251; a <= 254; a++) {
    router.setDeviceMobileUseful(a, true);
    mobile->addRange(a, 1000u * a);
  }
  size_t sent = 0;
  for (auto _ : state) {
    if (mb_master_send_new_coordinates(mobile)) sent++;
    b.sim.clearCaptures();
  }
  state.counters["sent"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CoordinatesItem255);

}  // namespace

BENCHMARK_MAIN();
