// The sandbox's camera over a socket: each camera-layer call is one text line to the
// simulated camera ("<root>/camera.sock", served by qx_robotsim) and one line back.
//   devices -> <n>          sensors <d> -> <n>        name <d> <s> -> ok <name>
//   profiles <d> <s> -> ok <format>...                open <d> <s> <profile> -> ok
//   start|stop|close <d> <s> -> ok
//   poll <d> <s> -> ok none | ok pose <tx> <ty> <tz> <qx> <qy> <qz> <qw> <tracker> <mapper>
// A refused call answers "error <text>", which the client throws as qxrs::Error.
#pragma once

#include <string>

#include "platform/realsense/qx_realsense.h"

namespace qxrs {

// Runs one request line against a backend and gives the answer line.
std::string cameraWireExecute(CameraBackend& camera, const std::string& line);
// Parses a poll answer: true with have set (and the pose filled) for "ok none" or
// "ok pose ..."; false for an error answer or anything malformed.
bool cameraWireParsePoll(const std::string& line, bool& have, Pose& pose);
// The client of the socket; a lost or garbled answer throws qxrs::Error.
CameraBackend* cameraWireClient(const std::string& socketPath);

}  // namespace qxrs
