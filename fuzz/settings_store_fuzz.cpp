// The settings store against any "settings.bin" and any raw host access. First byte
// even: the rest is the file; after loading it every block signature is valid, the
// host's waiting-to-apply flag is clear, and the file as then saved loads again good and
// unchanged. Odd: the rest is a series of raw reads and writes at any offset and size,
// each checked against a model of the file: an answer holds exactly the file's bytes
// (0xFF past its end), a refused write changes nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "soft_functions/cflash.h"
#include "soft_functions/durable_file.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

std::string folder;

void cleanUp() {
  ::unlink(CFLASH_FILE_NAME);
  if (!folder.empty()) ::rmdir(folder.c_str());
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  char tmpl[] = "/tmp/qx_fuzz_settings_XXXXXX";
  require(mkdtemp(tmpl) != nullptr && chdir(tmpl) == 0);
  folder = tmpl;
  std::atexit(cleanUp);
  // The content is checked, not the durability: no syncs, so that inputs run fast.
  DurableFileOps ops;
  ops.fsync = [](int) { return 0; };
  durable_file_set_ops(ops);
}

bool readFile(std::vector<uint8_t>* out) {
  FILE* f = std::fopen(CFLASH_FILE_NAME, "rb");
  if (!f) return false;
  out->clear();
  for (int c; (c = std::fgetc(f)) != EOF;) out->push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return true;
}

void writeFile(const uint8_t* d, size_t n) {
  FILE* f = std::fopen(CFLASH_FILE_NAME, "wb");
  require(f && std::fwrite(d, 1, n, f) == n);
  std::fclose(f);
}

uint8_t* image() { return reinterpret_cast<uint8_t*>(&saveable_data_cflash); }

void load(const uint8_t* d, size_t n) {
  writeFile(d, n);
  cflash_init();
  const tsaveable_data_cflash& s = saveable_data_cflash;
  require(s.signature == CFLASH_SIGNATURE && s.mode_saveable.signature == CFLASH_MODES_SIGNATURE &&
          s.router_saveable.signature == CFLASH_ROUTER_SIGNATURE &&
          s.router_saveable2.signature == CFLASH_ROUTER2_SIGNATURE &&
          s.floors_saveable.signature == CFLASH_FLOORS_SIGNATURE && s.profileSignature == CFLASH_PROFILE_SIGNATURE);
  require((s.router_saveable.controlWord2 & 1u) == 0);
  std::vector<uint8_t> before(image(), image() + CFLASH_IMAGE_SIZE);
  require(cflash_read_and_check_saveable());
  require(std::memcmp(before.data(), image(), CFLASH_IMAGE_SIZE) == 0);
}

struct Reader {
  const uint8_t* d;
  size_t n, at;
  bool more() const { return at < n; }
  uint8_t byte() { return at < n ? d[at++] : 0; }
  uint32_t u16() { return static_cast<uint32_t>(byte() | byte() << 8); }
};

// One raw write at adr of dsize bytes, as the model says it must go.
void rawWrite(Reader& r, std::vector<uint8_t>& model, bool& exists, uint32_t adr, uint32_t dsize) {
  std::vector<uint8_t> buf(dsize + 1u);
  for (uint8_t& b : buf) b = r.byte();
  bool accepted = adr <= CFLASH_IMAGE_SIZE && dsize <= CFLASH_IMAGE_SIZE - adr &&
                  (adr == 0 || (exists && adr <= model.size()));
  require(cflash_write_data_dump(adr, dsize, buf.data()) == accepted);
  if (!accepted) return;
  if (adr == 0) model.clear();
  if (model.size() < adr + dsize) model.resize(adr + dsize);
  if (dsize) std::memcpy(model.data() + adr, buf.data(), dsize);
  exists = true;
}

void rawRead(std::vector<uint8_t>& model, bool exists, uint32_t adr, uint16_t dsize) {
  // The host's answer buffer always exists, even for an empty read.
  std::vector<uint8_t> dest(dsize + 1u, 0x5A);
  require(cflash_read_data_dump(adr, dsize, dest.data()) == exists);
  require(dest[dsize] == 0x5A);  // nothing written past dsize
  if (!exists) return;
  for (uint32_t i = 0; i < dsize; i++) require(dest[i] == (adr + i < model.size() ? model[adr + i] : 0xFF));
}

void rawAccess(const uint8_t* d, size_t n) {
  ::unlink(CFLASH_FILE_NAME);
  std::vector<uint8_t> model;
  bool exists = false;
  Reader r{d, n, 0};
  for (int op = 0; op < 16 && r.more(); op++) {
    uint8_t kind = r.byte();
    uint32_t adr = r.u16() % 700;  // around the image size, where the limits are
    uint32_t dsize = r.u16() % 700;
    if (kind & 1) {
      rawWrite(r, model, exists, adr, dsize);
    } else {
      rawRead(model, exists, adr, static_cast<uint16_t>(dsize));
    }
    std::vector<uint8_t> file;
    require(readFile(&file) == exists);
    require(!exists || file == model);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 1) return 0;
  if (data[0] & 1) {
    rawAccess(data + 1, size - 1);
  } else {
    load(data + 1, size - 1);
  }
  return 0;
}
