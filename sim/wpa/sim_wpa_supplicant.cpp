/*
 * Keeps a table of network entries in memory and answers text requests on it, while a second set
 * of text lines scripts the faults and reads back what happened. A request goes through handle,
 * which records it and applies forced failures, to reply, which picks the command. Control lines
 * change the same entries and settings, so their effect shows in the next request.
 */
#include "sim/wpa/sim_wpa_supplicant.h"

#include <cstdlib>
#include <sstream>

namespace qxsim {

std::vector<std::string> simSplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

namespace {

// A decimal entry id, -1 when the word is not one.
int entryId(const std::string& word) {
  // Nine digits at most keep the number within an int. Ids start at 0, so the -1 matches no entry
  // and callers need no separate check.
  if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::atoi(word.c_str());
}

std::string unquoted(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

std::string SimWpaSupplicant::handle(const std::string& request) {
  // Recorded first, so requests made to fail are listed too. A forced failure returns before reply
  // and changes no entry.
  requests_.push_back(request);
  const std::vector<std::string> words = simSplitWords(request);
  const std::string cmd = words.empty() ? "" : words[0];
  if (failing_.count(cmd)) return "FAIL\n";
  return reply(cmd, words, request);
}

std::string SimWpaSupplicant::reply(const std::string& cmd, const std::vector<std::string>& args,
                                    const std::string& request) {
  if (cmd == "PING") return "PONG\n";
  if (cmd == "STATUS" || cmd == "STATUS-NO_EVENTS") return status();
  if (cmd == "ADD_NETWORK") {
    const int id = addEntry();
    // The entry is added even when a scripted text hides its id.
    return addReply_.empty() ? std::to_string(id) + "\n" : addReply_;
  }
  if (cmd == "LIST_NETWORKS") return listNetworks();
  if (cmd == "SET_NETWORK") return setNetwork(request);
  if (cmd == "GET_NETWORK") return getNetwork(args);
  if (cmd == "ENABLE_NETWORK" || cmd == "REMOVE_NETWORK") {
    const int id = args.size() == 2 ? entryId(args[1]) : -1;
    if (networks_.count(id) == 0) return "FAIL\n";
    if (cmd == "REMOVE_NETWORK") networks_.erase(id);
    return "OK\n";
  }
  return "UNKNOWN COMMAND\n";
}

int SimWpaSupplicant::addEntry() {
  const int id = nextId_++;
  networks_[id] = Fields();
  return id;
}

std::string SimWpaSupplicant::status() {
  std::string ssid;
  if (!networks_.empty()) {
    // The map is ordered by id, so this is the entry with the lowest id left.
    const Fields& first = networks_.begin()->second;
    auto it = first.find("ssid");
    if (it != first.end()) ssid = unquoted(it->second);
  }
  std::string text = "wpa_state=COMPLETED\nssid=" + ssid + "\n";
  if (!ipSequence_.empty()) {
    if (!ipSequence_.front().empty()) text += "ip_address=" + ipSequence_.front() + "\n";
    // The last address is kept and repeats. After "set ipseq - A" the first STATUS has no
    // ip_address line and all later ones report A.
    if (ipSequence_.size() > 1) ipSequence_.erase(ipSequence_.begin());
  }
  return text;
}

std::string SimWpaSupplicant::listNetworks() const {
  std::string text = "network id / ssid / bssid / flags\n";
  for (const auto& n : networks_) {
    auto ssid = n.second.find("ssid");
    text += std::to_string(n.first) + "\t" + (ssid == n.second.end() ? "" : unquoted(ssid->second)) + "\tany\t\n";
  }
  return text;
}

std::string SimWpaSupplicant::setNetwork(const std::string& request) {
  // "SET_NETWORK <id> <field> <value>": the value runs to the end, blanks included.
  std::istringstream in(request);
  std::string cmd, idWord, field;
  in >> cmd >> idWord >> field;
  const int id = entryId(idWord);
  if (networks_.count(id) == 0 || field.empty()) return "FAIL\n";
  std::string value;
  std::getline(in, value);
  // Removes just the blank that separates field and value; further blanks belong to the value.
  // Quotes are stored as sent.
  if (!value.empty() && value[0] == ' ') value.erase(0, 1);
  if (value.empty()) return "FAIL\n";
  networks_[id][field] = value;
  return "OK\n";
}

std::string SimWpaSupplicant::getNetwork(const std::vector<std::string>& args) const {
  if (args.size() != 3) return "FAIL\n";
  auto n = networks_.find(entryId(args[1]));
  if (n == networks_.end()) return "FAIL\n";
  auto f = n->second.find(args[2]);
  // Returns the value as stored, quotes included and with no newline added, unlike the other
  // replies.
  return f == n->second.end() ? "FAIL\n" : f->second;
}

std::string SimWpaSupplicant::control(const std::string& line, bool* quit) {
  const std::vector<std::string> w = simSplitWords(line);
  if (w.empty()) return "error empty line\n";
  std::string out;
  // A "set" with fewer than three words falls through to the unknown command error, so controlSet
  // can rely on w[2].
  if (w[0] == "set" && w.size() >= 3) return controlSet(w);
  if (w[0] == "fail" && w.size() == 2) {
    if (w[1] == "clear") failing_.clear();
    else failing_.insert(w[1]);
  } else if (w[0] == "requests") {
    for (const std::string& r : requests_) out += r + "\n";
  } else if (w[0] == "networks") {
    for (const auto& n : networks_) {
      out += std::to_string(n.first);
      for (const auto& f : n.second) out += " " + f.first + "=" + f.second;
      out += "\n";
    }
  } else if (w[0] == "addnet") {
    const int id = addEntry();
    for (size_t i = 1; i < w.size(); i++) {
      const size_t eq = w[i].find('=');
      // Splits at the first '=', so a value may contain more of them: psk=a=b stores a=b. Words
      // without '=' are skipped, and a value cannot hold blanks here.
      if (eq != std::string::npos) networks_[id][w[i].substr(0, eq)] = w[i].substr(eq + 1);
    }
  } else if (w[0] == "clear") {
    // Empties the record of requests only; entries, forced failures and addresses stay.
    requests_.clear();
  } else if (w[0] == "quit") {
    if (quit) *quit = true;
  } else {
    return "error unknown command\n";
  }
  return out + "ok\n";
}

std::string SimWpaSupplicant::controlSet(const std::vector<std::string>& w) {
  if (w[1] == "ip") {
    ipSequence_.clear();
    if (w[2] != "-") ipSequence_.push_back(w[2]);
  } else if (w[1] == "ipseq") {
    ipSequence_.assign(w.begin() + 2, w.end());
    // An empty string in the sequence stands for a STATUS without an address, and it uses up a
    // turn like any other.
    for (std::string& a : ipSequence_) {
      if (a == "-") a.clear();
    }
  } else if (w[1] == "addreply") {
    addReply_ = w[2] == "-" ? "" : w[2] + "\n";
  } else {
    return "error unknown setting\n";
  }
  return "ok\n";
}

std::vector<std::string> SimWpaSupplicant::requests() const {
  return requests_;
}

size_t SimWpaSupplicant::networkCount() const {
  return networks_.size();
}

}  // namespace qxsim
