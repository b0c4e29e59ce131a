#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace tavren::bench {

// The middle value (the upper one of an even count); `values` must not be empty.
inline double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// The path of an absolute URL, without its query: "https://h/a/b?x" gives "/a/b".
inline std::string pathOf(const std::string& url) {
  const std::string target = url.substr(url.find('/', url.find("://") + 3));
  return target.substr(0, target.find('?'));
}

}  // namespace tavren::bench
