// A simulated wpa_supplicant daemon: the network entries, the address it reports and
// the text replies of its control interface, with scripted faults and a record of
// every request. Every request gets a reply ("UNKNOWN COMMAND" for the rest), since
// a client waits 10 s for one.
//
// Control lines (answer lines, then "ok" or "error <why>"):
//   set ip <address>|-          the address STATUS reports ("-": none)
//   set ipseq <a> <b> ...       each STATUS takes the next, the last one stays
//   set addreply <text>|-       ADD_NETWORK answers this text instead of the new id
//   fail <COMMAND> | fail clear that command (first word) answers "FAIL"
//   requests                    every request received, one a line
//   networks                    "<id> <field>=<value> ..." per entry
//   addnet <field>=<value> ...  adds an entry as another program would
//   clear | quit
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qxsim {

class SimWpaSupplicant {
 public:
  // The reply to one request of the control interface.
  std::string handle(const std::string& request);
  // Runs one control line; sets *quit for "quit".
  std::string control(const std::string& line, bool* quit);

  std::vector<std::string> requests() const;
  size_t networkCount() const;

 private:
  using Fields = std::map<std::string, std::string>;
  std::string reply(const std::string& cmd, const std::vector<std::string>& args, const std::string& request);
  std::string status();
  std::string listNetworks() const;
  std::string setNetwork(const std::string& request);
  std::string getNetwork(const std::vector<std::string>& args) const;
  std::string controlSet(const std::vector<std::string>& args);
  int addEntry();

  std::map<int, Fields> networks_;
  int nextId_ = 0;
  std::vector<std::string> ipSequence_;  // front is the address reported now
  std::string addReply_;
  std::set<std::string> failing_;
  std::vector<std::string> requests_;
};

std::vector<std::string> simSplitWords(const std::string& line);

}  // namespace qxsim
