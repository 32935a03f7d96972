// A "settings.bin" as the modem writes it: the factory settings with a test's changes.
// The live settings record is set to it too.
#pragma once

#include <fstream>
#include <functional>
#include <string>

#include "soft_functions/cflash.h"

namespace qxtest {

inline void writeSettingsFile(const std::string& path, const std::function<void()>& change) {
  cflash_set_default_modes(true);
  cflash_set_default_router(true);
  cflash_set_default_router2(true);
  cflash_set_default_floors();
  saveable_data_cflash.signature = CFLASH_SIGNATURE;
  saveable_data_cflash.profileSignature = CFLASH_PROFILE_SIGNATURE;
  change();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&saveable_data_cflash), CFLASH_IMAGE_SIZE);
}

}  // namespace qxtest
