/*
 * Runs one beacon reader: it finds and opens a port, feeds received bytes to the parser and passes
 * good frames to nimbetHandleFrame. Each turn first decides whether the port needs checking, then
 * sends queued user data, asks for the radio settings if they are due and reads at most one byte
 * for the parser. NimbetReaderState belongs to the thread, while the reader object is shared and
 * its state is guarded by lock_. The two readers keep off each other's port through selectedPorts.
 */
#include "nimbet/nimbet_reader.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "main/localtime.h"
#include "main/serial_ports.h"
#include "main/sound.h"
#include "nimbet/nimbet_handlers.h"

namespace qxrobot {

// Shared by the reader threads, so a request by one also holds back the other for RADIO_PERIOD.
std::atomic<double> nimbetLastRadioRequest{0};

namespace {

constexpr double SILENCE_CHECK = 10.0;
constexpr double RADIO_PERIOD = 1.0;
// Bounds the wait for a byte, so queued user data and a request to end are noticed soon on a
// silent line.
constexpr int READ_WAIT_MS = 50;
constexpr size_t BACKLOG_LIMIT = 128;
constexpr int PORT_ATTEMPTS = 4;

void pause5ms() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// Writes a whole frame; a line that takes no more bytes drops the rest.
void sendBytes(int fd, const NimbetBytes& b) {
  size_t done = 0;
  while (done < b.size()) {
    ssize_t w = ::write(fd, b.data() + done, b.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

// ctx points at the state's fd, so a reply goes to the port open at that moment.
void sendToPort(void* ctx, const NimbetBytes& frame) { sendBytes(*static_cast<int*>(ctx), frame); }

// The next beacon port, skipping the one the other reader has.
uint8_t nextCandidate(QuorvantixNimbet* n) {
  uint8_t idx = nextSearchPortIndex(PORT_NIMBET, n->searchPortIndex);
  // ownIndex must be 0 or 1, as 1 - ownIndex picks the other reader's entry.
  if (idx == selectedPorts[1 - n->ownIndex].load()) idx = nextSearchPortIndex(PORT_NIMBET, idx);
  return idx;
}

void openNextPort(QuorvantixNimbet* n, NimbetReaderState& s) {
  for (int attempt = 0; attempt < PORT_ATTEMPTS; attempt++) {
    const uint8_t idx = nextCandidate(n);
    // Stored before the attempt, so a failed port is passed over and the next search goes on from
    // there. If all four attempts fail, fd stays -1 and a later check tries again.
    n->searchPortIndex = idx;
    std::printf("Try open port %s \r\n", getPortNameByIndex(idx));
    // The motors board's port is never taken, also when the search falls back to it.
    const int fd = getPortTypeByIndex(idx) == PORT_MOTORS ? -1 : serialPortOpen(idx, n->baudRate, false);
    if (fd >= 0) {
      s.fd = fd;
      n->openedPortIndex = idx;
      selectedPorts[n->ownIndex].store(idx);
      return;
    }
    std::printf("...failed \r");
  }
}

// Silence alone does not close the port. If the last byte came at 100.0 and no check was pending,
// the call after 110.0 clears isWorking; the next turn then asks for a check, due about 2 seconds
// later for reader 0, and that one changes the port unless good data has come.
void portCheck(QuorvantixNimbet* n, NimbetReaderState& s, double now) {
  s.lastByte = now;
  s.nextCheck = -1;
  std::lock_guard<std::mutex> guard(n->lock_);
  if (n->checkNeeded) {
    // The check was asked for while the line was silent; a port that has since
    // delivered good data (and is not the other reader's) is kept.
    const bool keep = s.fd >= 0 && n->isWorking && selectedPorts[0].load() != selectedPorts[1].load();
    if (!keep) {
      nimbetReaderClose(n, s);
      openNextPort(n, s);
    }
    n->checkNeeded = false;
  }
  // Cleared for a kept port too, which has to prove itself again with a good frame or a radio
  // answer.
  n->isWorking = false;
  n->radio_needed = 3;
  std::printf("--- check nimbet ---\r");
}

void sendUserData(QuorvantixNimbet* n, int fd) {
  NimbetBytes frame;
  {
    std::lock_guard<std::mutex> guard(n->lock_);
    if (!n->userData4Nimbet.sendNeeded) return;
    // The flag is cleared and the frame built under one lock, so a request made during the write
    // below is kept for the next turn. Writing after the unlock keeps a slow line from blocking
    // the other users of lock_.
    n->userData4Nimbet.sendNeeded = false;
    frame = nimbetBuildUserData(n->userData4Nimbet.buf, n->userData4Nimbet.size);
  }
  sendBytes(fd, frame);
}

// The read takes what waits on the line as its answer. Asked part-way through a frame,
// the rest of that frame would spoil the answer and be lost with it, so it waits for a
// turn between frames.
bool betweenFrames(const NimbetReaderState& s) {
  int waiting = 0;
  return s.parser.idle() && ioctl(s.fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

void radioTurn(QuorvantixNimbet* n, const NimbetReaderState& s, double now) {
  {
    std::lock_guard<std::mutex> guard(n->lock_);
    // The lock is released before the request, because nimbetReadRadioSettings takes the same
    // mutex itself.
    if (n->radio_needed == 0) return;
  }
  if (now - nimbetLastRadioRequest.load() <= RADIO_PERIOD || !betweenFrames(s)) return;
  const bool ok = nimbetReadRadioSettings(n, s.fd);
  // The time is stored after a failure as well, so a beacon that does not answer is not asked on
  // every turn. The count drops on success alone.
  nimbetLastRadioRequest.store(now);
  if (!ok) return;
  std::lock_guard<std::mutex> guard(n->lock_);
  if (n->radio_needed > 0) n->radio_needed--;
}

// Drops the input queue when more than 128 bytes wait, so the robot acts on fresh data.
void flushBacklog(int fd, int pollResult) {
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= static_cast<int>(BACKLOG_LIMIT)) return;
  // Discards input alone; replies waiting to go out are kept, and the frame being handled already
  // sits in the parser's buffer. 128 waiting bytes stay, 129 are dropped.
  tcflush(fd, TCIFLUSH);
  std::printf("Flushed: %d  %d  ", pollResult, waiting);
}

void goodFrame(QuorvantixNimbet* n, NimbetReaderState& s, int pollResult, double now) {
  flushBacklog(s.fd, pollResult);
  {
    std::lock_guard<std::mutex> guard(n->lock_);
    n->isWorking = true;
    // The payload points into the parser's buffer, which is valid until the next byte is pushed,
    // so handling must finish before then.
    const NimbetFrameIn f{s.parser.type(), s.parser.code(), s.parser.payload(), s.parser.payloadSize()};
    nimbetHandleFrame(n, f, now, NimbetOutputs{sendToPort, &s.fd, sound_play_file});
  }
  // Called after the lock is released, so the callback may take lock_ itself.
  if (n->anyInputPacketCallback) n->anyInputPacketCallback();
}

void receiveByte(QuorvantixNimbet* n, NimbetReaderState& s, uint8_t b, int pollResult, double now) {
  // Noise counts as a byte too and holds off the silence check. A line that delivers nothing but
  // noise is caught through isWorking in nimbetReaderTurn.
  s.lastByte = now;
  switch (s.parser.push(b)) {
    case NimbetParser::Result::good:
      goodFrame(n, s, pollResult, now);
      break;
    case NimbetParser::Result::crcError:
      std::printf("CRC error  % d\r\n", static_cast<int>(s.parser.count()));
      break;
    default:
      break;
  }
}

void readTurn(QuorvantixNimbet* n, NimbetReaderState& s, double now) {
  pollfd p{s.fd, POLLIN, 0};
  const int r = ::poll(&p, 1, READ_WAIT_MS);
  if (r <= 0) return;
  if (!(p.revents & POLLIN)) {
    pause5ms();  // a hung-up line reports at once: wait rather than spin
    return;
  }
  uint8_t b = 0;
  const ssize_t got = ::read(s.fd, &b, 1);
  if (got != 1) {
    // End of file or a real error would return at once on every turn, so it waits; EAGAIN and
    // EINTR simply leave the byte to the next turn.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) pause5ms();
    return;
  }
  {
    std::lock_guard<std::mutex> guard(n->lock_);
    n->totalBytesReceived++;
  }
  receiveByte(n, s, b, r, now);
}

// Reads one answer after its 5 ms wait: a single read of at most `want` bytes.
size_t readAnswer(int fd, uint8_t* buf, size_t want) {
  pause5ms();
  // An answer that has not fully arrived comes back short and fails the size check; a read error
  // counts as 0 bytes.
  ssize_t got = ::read(fd, buf, want);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

// The result is used as a printf format with one int argument. The CRC texts leave it unused,
// which printf permits, but no text may ask for more.
const char* failureLine(NimbetAnswerResult r, bool radio) {
  if (r == NimbetAnswerResult::wrongSize)
    return radio ? "Wrong radio settings answer size: %d \r\n" : "Wrong control settings answer size: %d \r\n";
  return radio ? "Wrong radio settings CRC answer\r" : "Wrong control settings CRC answer\r";
}

}  // namespace

void nimbetReaderInit(QuorvantixNimbet* n, NimbetReaderState& s, double now) {
  s.fd = -1;
  // Reader 0 gets its first timed check after 1 second and reader 1 after 2. As lastByte is 0, a
  // clock already past 10 seconds triggers the silence check in the first turn.
  s.nextCheck = now + 1.0 + n->ownIndex;
  s.lastByte = 0;
}

// Does nothing when no port is open, so it can be called again. openedPortIndex must still name
// the port that fd belongs to.
void nimbetReaderClose(QuorvantixNimbet* n, NimbetReaderState& s) {
  if (s.fd < 0) return;
  ::close(s.fd);
  s.fd = -1;
  setSetialPortBusy(n->openedPortIndex, false);
}

// Must be called without lock_, which it takes at the end to publish the result; the waits on the
// line happen unlocked. It needs two answers, because the raw channel from the first can be turned
// into a channel number just with the band from the second.
bool nimbetReadRadioSettings(QuorvantixNimbet* n, int fd) {
  uint8_t a[NIMBET_RADIO_CHIP_ANSWER];
  sendBytes(fd, nimbetBuildRegisterRead(NIMBET_REQ_RADIO_CHIP));
  size_t got = readAnswer(fd, a, sizeof a);
  NimbetRadioChip chip;
  NimbetAnswerResult r = nimbetParseRadioChipAnswer(a, got, chip);
  if (r != NimbetAnswerResult::ok) {
    std::printf(failureLine(r, true), static_cast<int>(got));
    return false;
  }
  std::printf(chip.cc1200 ? "*********** Nimbet CC1200, " : "*********** Nimbet CC1101, ");
  if (chip.address == 0) return false;
  sendBytes(fd, nimbetBuildRegisterRead(NIMBET_REQ_CONTROL));
  got = readAnswer(fd, a, NIMBET_CONTROL_ANSWER);
  uint8_t band = 0;
  r = nimbetParseControlAnswer(a, got, band);
  if (r != NimbetAnswerResult::ok) {
    std::printf(failureLine(r, false), static_cast<int>(got));
    return false;
  }
  const NimbetRadioSettings now{chip.address, nimbetChannelFromRaw(band, chip.rawChannel), band};
  std::printf("Address: %d, Channel: %d, Band:%d \r\n", now.address, now.channel, now.band);
  std::lock_guard<std::mutex> guard(n->lock_);
  const NimbetRadioSettings& was = n->radioSettings;
  // Compared before the old settings are overwritten, so the change flag is raised for a real
  // difference.
  if (was.address != now.address || was.channel != now.channel || was.band != now.band)
    nimbetRadioChanged.store(true);
  n->radioSettings = now;
  n->address = now.address;
  n->isWorking = true;
  return true;
}

void nimbetReaderTurn(QuorvantixNimbet* n, NimbetReaderState& s) {
  double now;
  {
    std::lock_guard<std::mutex> guard(n->lock_);
    now = getCurrentTimeSec();
    const bool samePorts = selectedPorts[0].load() == selectedPorts[1].load();
    // Armed just when no check is pending; otherwise each turn would push the deadline further
    // off. With both readers on one port, reader 0 is due after 2 seconds and reader 1 after 3, so
    // one can move away before the other checks.
    if ((samePorts || !n->isWorking) && s.nextCheck < 0) {
      n->checkNeeded = true;
      s.nextCheck = now + 2.0 + n->ownIndex;
    }
  }
  // Stands outside the block above because portCheck locks the same mutex.
  if ((s.nextCheck >= 0 && now > s.nextCheck) || now - s.lastByte > SILENCE_CHECK) portCheck(n, s, now);
  if (s.fd < 0) {
    pause5ms();
    return;
  }
  sendUserData(n, s.fd);
  radioTurn(n, s, now);
  readTurn(n, s, now);
}

void nimbet_reader_thread(QuorvantixNimbet* n) {
  NimbetReaderState s;
  {
    std::lock_guard<std::mutex> guard(n->lock_);
    nimbetReaderInit(n, s, getCurrentTimeSec());
  }
  while (!n->terminationRequired.load()) nimbetReaderTurn(n, s);
  // The loop has ended, so the port is closed and marked free under the lock, as in portCheck.
  std::lock_guard<std::mutex> guard(n->lock_);
  nimbetReaderClose(n, s);
}

}  // namespace qxrobot
