// A line of a simulator's answer split at white space into its words.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace qxtest {

inline std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

}  // namespace qxtest
