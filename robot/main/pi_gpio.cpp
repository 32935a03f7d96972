#include "main/pi_gpio.h"

#include "platform/seams/qx_platform.h"

namespace qxrobot {

void pi_gpio_init() {
  platform_shell_run("gpio mode 23 alt0");
  platform_shell_run("gpio mode 26 alt0");
}

void pi_gpio_deinit() {}

}  // namespace qxrobot
