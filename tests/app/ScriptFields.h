// The "key value..." lines the python judges of the app tests print.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace morva::test {

// Each line's first word and the numbers after it; a key seen twice keeps
// the numbers of both lines in order.
inline std::map<std::string, std::vector<long long>> Fields(const std::string &text)
{
    std::map<std::string, std::vector<long long>> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        for (long long v; words >> v;)
            fields[key].push_back(v);
    }
    return fields;
}

}  // namespace morva::test
