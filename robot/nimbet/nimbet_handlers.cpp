/*
 * Turns each good frame into changes on the reader's records, calls to the motors board and the
 * movement core, and replies. nimbetHandleFrame checks the size again, then finds the handler in
 * one of two tables: stream data by code, requests by type and code. Stream handlers store what
 * they decode and send no reply; of the requests, just the two debug register writes go
 * unanswered. The handlers rely on the reader's lock_ being held by the caller, and some take
 * motorsLock inside it. The rate limits are shared between the reader threads, so they are atomics
 * rather than fields under lock_.
 */
#include "nimbet/nimbet_handlers.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "main/calibration.h"
#include "main/main_beacon.h"
#include "main/motors_data.h"
#include "main/movement.h"
#include "main/robot_files.h"
#include "main/robot_utils.h"

namespace qxrobot {

namespace {

constexpr double PROMPT_PERIOD = 2.0;

// One rate limit shared by both reader threads.
struct Limit {
  // Starts far in the past so the first call passes even with a clock near 0.
  std::atomic<double> last{-1e9};
  // A pass at 10.0 refuses 12.0 and admits 12.1. When two threads read the same last time, the
  // exchange succeeds for one and the other gets false, so a prompt is not played twice.
  bool pass(double now) {
    double prev = last.load();
    if (now - prev <= PROMPT_PERIOD) return false;
    return last.compare_exchange_strong(prev, now);
  }
};
Limit stopBlock, continuePrompt, pausePrompt;

bool isMain(QuorvantixNimbet* n) { return nimbet_main.load() == n; }

void reply(const NimbetOutputs& out, const NimbetBytes& frame) { out.send(out.ctx, frame); }

// Takes motorsLock while the caller already holds the reader's lock_. Code that needs both must
// keep that order or it can deadlock.
uint8_t currentMovement() {
  std::lock_guard<std::mutex> guard(motorsLock);
  return telemetryPacket1.cur_movement;
}

// ---- stream data ----------------------------------------------------------------

void handlePosition(QuorvantixNimbet* n, const NimbetFrameIn& f) {
  NimbetPositionFrame pos;
  // Flag 0x40 rejects the frame before anything is stored, the address included.
  if (!nimbetDecodePosition(f.code, f.payload, f.size, pos) || (pos.flags & 0x40)) return;
  const bool main = isMain(n);
  // Codes 17 and 129 refresh the address on either reader, though their position is stored on the
  // main one alone; code 1 stores its position on either reader and leaves the address as it is.
  if (f.code != 1) n->address = pos.address;
  // Only a completed position enters the record, so a ready one is never half overwritten.
  if (f.code != 1 && !main) return;
  PositionValue* r = n->positionBuffer;
  if (!r) return;
  r->address = pos.address;
  r->timestamp = pos.timestamp;
  r->realTime = pos.realTime;
  r->x = pos.x;
  r->y = pos.y;
  r->z = pos.z;
  r->positionOk = (pos.flags & 0x01) == 0;
  r->highResolution = pos.highResolution;
  // The low 12 bits are tenths of a degree: 0x1384 masks to 0x384, which is 900, so 90.0. The
  // upper four bits are dropped.
  r->angle = (pos.orientation & 0x0FFF) / 10.0;
  r->ready = true;
  r->processed = false;
  // The position is written to the first record of the buffer, so the count is raised to at least
  // 1 and the next index goes back to 0.
  if (n->lastValuesCount_ < 1) n->lastValuesCount_ = 1;
  n->haveNewValues_ = true;
  n->lastValues_next = 0;
  // The yaw sent here comes from the latest fusion frame, not from the orientation in this
  // position. A yaw of -90.0 goes out as 2700.
  if (main)
    motors_set_robot_position(r->x, r->y, r->z, r->positionOk ? 0 : 1, nimbetYawDecidegrees(n->fusionIMU.angleYaw),
                              n->fusionIMU.ultrasoundImuYawMismatch, psUltrasound);
}

// The decoder's result can be ignored, because a refused payload leaves the known beacons
// unchanged.
void handleStationary(QuorvantixNimbet* n, const NimbetFrameIn& f) {
  nimbetDecodeStationary(f.code, f.payload, f.size, n->positionsBeacons);
}

void handleRawImu(QuorvantixNimbet* n, const NimbetFrameIn& f) { nimbetDecodeRawImu(f.code, f.payload, f.size, n->rawIMU); }

void handleDistances(QuorvantixNimbet* n, const NimbetFrameIn& f) {
  nimbetDecodeDistances(f.code, f.payload, f.size, n->rawDistances);
}

// The motors board gets an angle after a successful decode alone; gyro_z is whatever the latest
// raw IMU frame left, so it can be older than the yaw.
void handleFusion(QuorvantixNimbet* n, const NimbetFrameIn& f) {
  if (!nimbetDecodeFusionImu(f.code, f.payload, f.size, n->fusionIMU)) return;
  if (isMain(n))
    motors_set_robot_angle(nimbetYawDecidegrees(n->fusionIMU.angleYaw), n->fusionIMU.ultrasoundImuYawMismatch,
                           n->rawIMU.gyro_z);
}

// ---- writes to the robot --------------------------------------------------------

struct MoveItem {
  // One layout serves two uses, chosen by count: nonzero makes it a program item and index its
  // place in the program, zero makes it a direct command and, for move types 0 to 3, index the
  // speed.
  uint8_t moveType, index, count;
  int16_t p1, p2, p3;
  uint8_t path, button, extMode, ext1, ext2, ext3;
};

// Copying into a zeroed buffer lets the fixed offsets be read whatever the payload length. A
// 5-byte payload gives the type, index, count and p1, and everything after reads 0; bytes past the
// fifteenth are ignored.
MoveItem decodeMoveItem(const uint8_t* payload, uint8_t size) {
  uint8_t b[15] = {};  // fields beyond a short payload read 0
  std::memcpy(b, payload, size < sizeof b ? size : sizeof b);
  // The three extension bytes count when either low bit of byte 11 is set: 0x01 keeps them, 0x04
  // turns them into 0.
  const bool ext = (b[11] & 3) != 0;
  return {b[0],          b[1],  b[2], get_int16(b + 3), get_int16(b + 5), get_int16(b + 7),
          b[9],          b[10], b[11], ext ? b[12] : uint8_t(0), ext ? b[13] : uint8_t(0), ext ? b[14] : uint8_t(0)};
}

bool isProgramMoveType(uint8_t t) { return t <= 6 || t == 10 || t == 11 || t == 13; }

// An item of a program upload; false when the program refuses it (then no confirmation).
bool uploadItem(QuorvantixNimbet* n, const MoveItem& m, uint8_t size, double now, char* note, size_t noteSize) {
  // Types outside the program (7, 8, 9, 12 and those above 13) are skipped but still confirmed.
  if (!isProgramMoveType(m.moveType)) return true;
  std::snprintf(note, noteSize, "************%d WAYPOINT  %d %d %d   Dsize= %d T= %.3f \n", m.moveType, m.p1, m.p2,
                m.p3, size, now);
  // This record is filled before the movement core decides, so it also shows an item that was then
  // refused.
  WaypointDataValue& w = n->waypointData;
  w.updated = true;
  w.index = m.index;
  w.totalNumber = m.count;
  w.x = m.p1;
  w.y = m.p2;
  w.z = m.p3;
  w.moveType = m.moveType;
  return MovementCore::add_movement_item_item(m.index, m.count, m.moveType, m.p1, m.p2, m.p3, m.path, m.button,
                                             m.extMode, m.ext1, m.ext2, m.ext3);
}

// A nonzero index is a speed and gives a plain drive command with the low byte of p1. With speed
// 0, type 0 is a stop and also reaches the robot command and the movement core; types 1 to 3 just
// send mode 0 to the motors.
void motionCommand(const MoveItem& m, double now, const NimbetOutputs& out) {
  const uint8_t speed = m.index;
  if (speed != 0) {
    motors_set_command(m.path != 0 ? 2 : 1, m.moveType, speed, static_cast<uint8_t>(m.p1 & 0xFF));
    return;
  }
  uint8_t command = m.moveType;
  if (m.moveType == 0) {
    std::printf("-----4");
    if (currentMovement() != 255 || isCalibrationMode()) {
      std::printf("-----6");
      // During a movement or a calibration, a nonzero path turns the stop into command 4, which
      // skips the stopped prompt below.
      if (m.path != 0) command = 4;
      // The limit covers the prompt, the calibration stop and the task flag. The commands after
      // this block go out for every frame, so a repeated stop inside the 2 seconds still reaches
      // the motors.
      if (stopBlock.pass(now)) {
        std::printf("-----5");
        if (command != 4) out.play("./sounds/cubbot_stopped.wav");
        calibration2_stop();
        robotTaskExecuting.store(false);
      }
    }
    motors_set_robot_command(command, m.p1, m.p2, m.p3);
    MovementCore::set_command(command, m.p1, m.p2, m.p3);
  }
  motors_set_command(0, command, 0, 0);
}

// Types 4, 8 and 12 go to the motors board and type 9 to the movement core. Other types do nothing
// here, yet handleMoveItem still confirms them.
void directCommand(const MoveItem& m, double now, const NimbetOutputs& out, char* note, size_t noteSize) {
  switch (m.moveType) {
    case 0:
    case 1:
    case 2:
    case 3:
      motionCommand(m, now, out);
      return;
    case 4:
    case 8:
    case 12:
      std::snprintf(note, noteSize, "************ ROBOT COMMAND %d \n", m.moveType);
      // The type is tested before the limit, since pass() records the time and another command
      // would otherwise use up the prompt's turn.
      if (m.moveType == 8 && continuePrompt.pass(now)) out.play("./sounds/continuing_driving.wav");
      if (m.moveType == 4 && pausePrompt.pass(now)) out.play("./sounds/cubbot_paused.wav");
      motors_set_robot_command(m.moveType, m.p1, m.p2, m.p3);
      return;
    case 9:
      std::snprintf(note, noteSize, "************ ROBOT COMMAND (here) %d \n", m.moveType);
      MovementCore::set_command(9, m.p1, m.p2, m.p3);
      return;
    default:
      return;
  }
}

void handleMoveItem(QuorvantixNimbet* n, const NimbetFrameIn& f, double now, const NimbetOutputs& out) {
  // Without the count byte an upload can't be told from a command, so a shorter payload gets no
  // reply.
  if (f.size < 3) return;
  const MoveItem m = decodeMoveItem(f.payload, f.size);
  // Starts empty because several commands write no note and it is printed in either case.
  char note[128] = "";
  n->waypointData.robot_command = 0;
  bool confirm = true;
  if (m.count != 0)
    confirm = uploadItem(n, m, f.size, now, note, sizeof note);
  else
    directCommand(m, now, out, note, sizeof note);
  n->waypointData.path_index = m.path;
  n->waypointData.button_num = m.button;
  if (confirm) {
    reply(out, nimbetBuildConfirmation(513));
    std::printf("%s %s Rq confirm sending  T= %f \n", note, "", now);
  } else {
    std::printf("%s %s", note, "");
  }
}

// Byte 1 selects the target, 0 for the settings page and 0x63 for the robot command. Other values
// are confirmed without being stored.
void handleSettingsWrite(QuorvantixNimbet* n, const NimbetFrameIn& f, double, const NimbetOutputs& out) {
  if (f.size < 2 || f.payload[0] != 0x0A) return;
  // The size check above keeps this subtraction from going below 0. A 12-byte payload copies 10
  // bytes to offsets 3 to 12; from 31 bytes up, 29 are copied, ending at offset 31. The three
  // header bytes of the target stay untouched.
  const size_t count = (f.size < 31 ? f.size : 31) - 2;  // payload bytes 2 to 30 at most
  if (f.payload[1] == 0) {
    std::memcpy(n->rSettings.data_page0 + 3, f.payload + 2, count);
    n->robotSettings_updated = true;
  } else if (f.payload[1] == 0x63) {
    std::memcpy(n->robotCommand + 3, f.payload + 2, count);
    n->robotCommand_updated = true;
  }
  reply(out, nimbetBuildConfirmation(515));
}

// The payload bytes a stored line needs: index bytes, line header and data of that file.
size_t wholeLineSize(uint8_t file) { return file == 7 ? 39 : file == 8 ? 43 : 0; }

void handleFileWrite(QuorvantixNimbet*, const NimbetFrameIn& f, double, const NimbetOutputs& out) {
  uint8_t h[11] = {};
  std::memcpy(h, f.payload, f.size < sizeof h ? f.size : sizeof h);
  std::printf("\r\nRobot write file %d, line %d/%d, line size: %d: \r\n", h[0], get_uint16(h + 1) + 1,
              get_uint16(h + 3), h[5]);
  const size_t whole = wholeLineSize(h[0]);
  // A line of another file, or one cut short (38 bytes for file 7), is not processed and is
  // answered with checksum 0.
  const uint16_t checksum = whole != 0 && f.size >= whole ? process_file_item(f.payload, f.size) : 0;
  reply(out, nimbetBuildFileLineConfirmation(checksum));
  std::printf("************Rq confirm checksum ");
}

// The comparison is exact, and a NaN never equals itself, so it is printed for every frame that
// carries it.
void printChanged(float& stored, float v, int index) {
  if (v == stored) return;
  std::printf("REG%d:  %f \r\n", index, static_cast<double>(v));
  stored = v;
}

// Reads 16 bytes with no length check of its own, relying on the size test in nimbetHandleFrame.
// Reading further needs the accepted size changed first.
void handleFloatRegisters(QuorvantixNimbet* n, const NimbetFrameIn& f, double, const NimbetOutputs&) {
  float* regs[] = {&n->dbg_freg4, &n->dbg_freg5, &n->dbg_freg6, &n->dbg_freg7};
  for (int i = 0; i < 4; i++) printChanged(*regs[i], get_float(f.payload + 4 * i), 4 + i);
}

void handleIntRegisters(QuorvantixNimbet* n, const NimbetFrameIn& f, double, const NimbetOutputs&) {
  for (int i = 0; i < 8; i++) {
    int16_t v = get_int16(f.payload + 2 * i);
    if (v == n->dbg_ireg[i]) continue;
    std::printf("IREG[%d]:  %d \r\n", i, v);
    n->dbg_ireg[i] = v;
  }
}

// ---- reads from the robot -------------------------------------------------------

constexpr uint8_t ROBOT_VERSION_MINOR = 40;
constexpr uint8_t ROBOT_VERSION_MAJOR = 7;

void fillSettingsPage0(QuorvantixNimbet* n, uint8_t* page) {
  // The copy must come before the version bytes, which replace offsets 27 to 31 of whatever was
  // stored there.
  std::memcpy(page + 3, n->rSettings.data_page0 + 3, 29);
  std::lock_guard<std::mutex> guard(motorsLock);
  // The major number keeps its low four bits under a fixed 0x70, so 2 becomes 0x72; the minor gets
  // the top bit, so 5 becomes 0x85.
  page[27] = static_cast<uint8_t>((odoVersionMajor & 0x0F) | 0x70);
  page[28] = static_cast<uint8_t>(odoVersionMinor | 0x80);
  page[29] = odoVersionMinor2;
  page[30] = ROBOT_VERSION_MINOR;
  page[31] = ROBOT_VERSION_MAJOR;
}

void handleSettingsRead(QuorvantixNimbet* n, const NimbetFrameIn& f, double, const NimbetOutputs& out) {
  if (f.size < 1) return;
  const uint8_t pageNo = f.payload[0];
  std::printf("\r\nRead robot parameters page %d: \r\n", pageNo);
  // The remaining 29 bytes start as 0, and a page that nothing below fills is answered that way.
  uint8_t page[32] = {pageNo, 1, 0x31};
  if (pageNo == 0) fillSettingsPage0(n, page);
  // Page 102 asks for waypoint page 2, which has 29 bytes of room after the header.
  if (pageNo >= 100 && pageNo < 150) MovementCore::waypointPage(static_cast<uint8_t>(pageNo - 100), page + 3);
  reply(out, nimbetBuildReadReply(515, page, sizeof page));
}

void handleFileRead(QuorvantixNimbet*, const NimbetFrameIn& f, double, const NimbetOutputs& out) {
  if (f.size < 1) return;
  uint8_t h[3] = {};
  std::memcpy(h, f.payload, f.size < sizeof h ? f.size : sizeof h);
  const uint16_t line = get_uint16(h + 1);
  std::printf("\r\nRobot read file %d, line %d \r\n", h[0], line + 1);
  uint8_t item[FILE_ITEM_MAX] = {};
  const size_t size = fill_file_item(h[0], line, item);
  // The clamp keeps the reply from reading past item if the reported size is larger than the
  // buffer.
  reply(out, nimbetBuildReadReply(516, item, static_cast<uint8_t>(size < sizeof item ? size : sizeof item)));
}

// ---- dispatch -------------------------------------------------------------------

using StreamHandler = void (*)(QuorvantixNimbet*, const NimbetFrameIn&);
using RequestHandler = void (*)(QuorvantixNimbet*, const NimbetFrameIn&, double, const NimbetOutputs&);

struct StreamRoute {
  uint16_t code;
  StreamHandler handle;
};
// Each code stands once, so the lookup without a break runs at most one handler. Codes that share
// a handler are told apart by the decoder, which is given the code.
const StreamRoute kStream[] = {{1, handlePosition},    {17, handlePosition},     {129, handlePosition},
                               {2, handleStationary},  {18, handleStationary},   {3, handleRawImu},
                               {131, handleRawImu},    {4, handleDistances},     {132, handleDistances},
                               {5, handleFusion},      {133, handleFusion}};

struct RequestRoute {
  uint8_t type;
  uint16_t code;
  RequestHandler handle;
};
// The type is part of the key because 515 and 516 exist both as a write and as a read.
const RequestRoute kRequests[] = {
    {NIMBET_TYPE_WRITE, 513, handleMoveItem},         {NIMBET_TYPE_WRITE, 515, handleSettingsWrite},
    {NIMBET_TYPE_WRITE, 516, handleFileWrite},        {NIMBET_TYPE_WRITE, 4240, handleFloatRegisters},
    {NIMBET_TYPE_WRITE, 4242, handleIntRegisters},    {NIMBET_TYPE_READ, 515, handleSettingsRead},
    {NIMBET_TYPE_READ, 516, handleFileRead},
};

}  // namespace

void nimbetHandleFrame(QuorvantixNimbet* n, const NimbetFrameIn& f, double now, const NimbetOutputs& out) {
  // Handlers read fixed offsets only of the codes whose header fixes the size; the
  // table of headers keeps the debug registers at 16 bytes.
  if (!nimbetSizeAccepted(f.type, f.code, f.size)) return;
  if (f.type == NIMBET_TYPE_STREAM) {
    for (const StreamRoute& r : kStream)
      if (r.code == f.code) r.handle(n, f);
    return;
  }
  for (const RequestRoute& r : kRequests)
    if (r.type == f.type && r.code == f.code) r.handle(n, f, now, out);
}

// Puts back the starting values, so the next stop or prompt passes at once.
void nimbetHandlersReset() {
  stopBlock.last.store(-1e9);
  continuePrompt.last.store(-1e9);
  pausePrompt.last.store(-1e9);
}

}  // namespace qxrobot
