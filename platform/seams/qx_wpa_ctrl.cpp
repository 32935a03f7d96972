// Daemon control-socket requests over the wpa_supplicant control client library.
#include <cstddef>  // wpa_ctrl.h needs size_t declared

#include <wpa_ctrl.h>

#include <vector>

#include "platform/seams/qx_platform.h"

int platform_ctrl_request_system(const char* path, const std::string& cmd, std::string& reply, size_t maxReply) {
  wpa_ctrl* ctrl = wpa_ctrl_open(path);
  if (!ctrl) return PLATFORM_CTRL_NO_SOCKET;
  int result = PLATFORM_CTRL_OK;
  if (!cmd.empty()) {
    std::vector<char> buf(maxReply + 1);
    size_t len = maxReply;
    if (wpa_ctrl_request(ctrl, cmd.data(), cmd.size(), buf.data(), &len, nullptr) < 0) {
      result = PLATFORM_CTRL_FAILED;
    } else {
      reply.assign(buf.data(), len < maxReply ? len : maxReply);
    }
  }
  wpa_ctrl_close(ctrl);
  return result;
}
