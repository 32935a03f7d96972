// The Pi's own pin modes for the robot's serial lines.
#pragma once

namespace qxrobot {

void pi_gpio_init();
void pi_gpio_deinit();

}  // namespace qxrobot
