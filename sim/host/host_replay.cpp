/*
 * Parses a replay script into steps, sends the steps through a SimHost and reports where the
 * answers differ from those expected. Parsing collects comments until a request takes them, and
 * answer lines attach to the latest request. The replay builds a second list of steps with the
 * answers that really came, which formatReplayScript() can write out as a new script.
 */
#include "sim/host/host_replay.h"

#include <cstdio>
#include <sstream>

#include "sim/mboard/sim_motherboard.h"

namespace qxsim {

namespace {

constexpr size_t kMaxRequest = 255;  // the link refuses longer requests

std::string at(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Two digits and the closing zero fill the three characters.
std::string hexByte(uint8_t b) {
  char s[3];
  std::snprintf(s, sizeof s, "%02x", b);
  return s;
}

// *road is untouched when the word is not a road, so parseLine() can go on to test the same word
// as another keyword.
bool roadWord(const std::string& w, uint8_t* road) {
  if (w == "usb") *road = HOST_ROAD_USB;
  else if (w == "rs485") *road = HOST_ROAD_RS485;
  else return false;
  return true;
}

const char* roadName(uint8_t road) { return road == HOST_ROAD_RS485 ? "rs485" : "usb"; }

// The hex after the keyword; false for bad hex, nothing, or more than max bytes.
bool hexAfter(std::istringstream& in, size_t max, Bytes* out, std::string* why) {
  // The words are joined before parsing, so a space may fall even inside a byte: "0 1" is read as
  // 01.
  std::string all, w;
  while (in >> w) all += w;
  if (!parseHex(all, out)) return (*why = "bad hex"), false;
  if (out->empty()) return (*why = "no bytes"), false;
  if (out->size() > max) return (*why = "more than " + std::to_string(max) + " bytes"), false;
  return true;
}

// One script line into steps; false with the reason.
bool parseLine(const std::string& text, int line, std::string* comment, std::vector<ReplayStep>* steps,
               std::string* why) {
  std::istringstream in(text);
  std::string key;
  // A blank line yields no word and counts as success; comments gathered so far are kept.
  if (!(in >> key)) return true;
  if (key[0] == '#') {
    *comment += text.substr(text.find('#')) + "\n";
    return true;
  }
  ReplayStep step;
  if (roadWord(key, &step.road)) {
    if (!hexAfter(in, kMaxRequest, &step.request, why)) return false;
    step.line = line;
    step.comment = *comment;
    // The comment now belongs to this step; without the clear, the next request would repeat it. A
    // comment placed between a request and its answers goes to the following request.
    comment->clear();
    steps->push_back(step);
    return true;
  }
  if (key != "answer") return (*why = "unknown word " + key), false;
  // An answer needs a step to attach to, and back() must not be called on an empty list.
  if (steps->empty()) return (*why = "answer before any request"), false;
  Bytes answer;
  if (!hexAfter(in, HOST_REPLAY_MAX_ANSWER, &answer, why)) return false;
  steps->back().answers.push_back(answer);
  return true;
}

void diffOne(int line, size_t index, const Bytes& want, const Bytes& got, size_t maxBytes,
             std::vector<std::string>* out) {
  const std::string name = "answer " + std::to_string(index + 1);
  if (want.size() != got.size())
    out->push_back(at(line, name + " has " + std::to_string(got.size()) + " bytes, expected " +
                                std::to_string(want.size())));
  // Bytes are compared over the shorter length; the size line above accounts for the rest.
  const size_t common = want.size() < got.size() ? want.size() : got.size();
  size_t differing = 0;
  for (size_t i = 0; i < common; i++) {
    if (want[i] == got[i]) continue;
    // Counting goes on past the limit so that the total is right. With maxBytes 8 and 10 differing
    // bytes, eight are listed, then "10 bytes differ".
    if (++differing <= maxBytes)
      out->push_back(at(line, name + " byte " + std::to_string(i) + ": expected " + hexByte(want[i]) + ", got " +
                                  hexByte(got[i])));
  }
  if (differing > maxBytes) out->push_back(at(line, name + ": " + std::to_string(differing) + " bytes differ"));
  // The whole received answer follows any difference, so the report shows it even when the byte
  // list was cut.
  if (differing || want.size() != got.size()) out->push_back(at(line, name + " was " + toHex(got)));
}

}  // namespace

// Works on a local list and copies it out at the end, so a bad line leaves the caller's steps
// alone. Lines count from 1, blank and comment lines included. Comments still waiting at the end
// are dropped.
bool parseReplayScript(const std::string& text, std::vector<ReplayStep>* steps, std::string* why) {
  std::vector<ReplayStep> parsed;
  std::string comment, reason;
  std::istringstream in(text);
  int line = 0;
  for (std::string l; std::getline(in, l);) {
    line++;
    if (!parseLine(l, line, &comment, &parsed, &reason)) {
      *why = at(line, reason);
      return false;
    }
  }
  *steps = parsed;
  return true;
}

std::string formatReplayScript(const std::vector<ReplayStep>& steps) {
  std::string out;
  for (const ReplayStep& s : steps) {
    // The comment already ends in a newline for each of its lines, or is empty.
    out += s.comment;
    out += std::string(roadName(s.road)) + " " + toHex(s.request) + "\n";
    for (const Bytes& a : s.answers) out += "answer " + toHex(a) + "\n";
  }
  return out;
}

// Answers are paired by position, with no search for a better match. If A, B, C are expected and
// A, C arrive, C is compared with B and answer 3 is reported missing.
std::vector<std::string> diffReplayAnswers(int line, const std::vector<Bytes>& expected, const std::vector<Bytes>& got,
                                           size_t maxBytes) {
  std::vector<std::string> out;
  for (size_t i = 0; i < expected.size() || i < got.size(); i++) {
    if (i >= got.size())
      out.push_back(at(line, "answer " + std::to_string(i + 1) + " missing, expected " + toHex(expected[i])));
    else if (i >= expected.size())
      out.push_back(at(line, "unexpected answer " + std::to_string(i + 1) + ": " + toHex(got[i])));
    else
      diffOne(line, i, expected[i], got[i], maxBytes, &out);
  }
  return out;
}

ReplayReport replayScript(SimHost& host, const std::vector<ReplayStep>& steps, const ReplayOptions& options) {
  ReplayReport report;
  for (const ReplayStep& step : steps) {
    std::vector<HostAnswer> answers;
    // Copying the step keeps its line, comment, road and request for the recording; just the
    // answers are replaced.
    ReplayStep got = step;
    got.answers.clear();
    // A refused request counts as failed and is recorded without answers, and the replay goes on
    // with the next step.
    if (!host.request(step.road, {}, step.request, step.answers.size(), options.timeoutSec, &answers)) {
      report.lines.push_back(at(step.line, "the road refused the request"));
      report.failed++;
      report.recorded.push_back(got);
      continue;
    }
    // The request call is told how many answers to expect, so this extra wait is what lets surplus
    // ones show up. For a step that expects none, whatever arrives is a difference.
    host.collect(step.road, options.settleSec, &answers);
    for (const HostAnswer& a : answers) got.answers.push_back(a.bytes);
    const std::vector<std::string> diff = diffReplayAnswers(step.line, step.answers, got.answers);
    // Counts requests, however many difference lines one of them produces.
    if (!diff.empty()) report.failed++;
    report.lines.insert(report.lines.end(), diff.begin(), diff.end());
    report.recorded.push_back(got);
  }
  return report;
}

}  // namespace qxsim
