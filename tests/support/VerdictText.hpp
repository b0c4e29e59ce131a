#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavren::test {

// A reader's verdict as text: the records' compact JSON (which tells -0.0
// from 0.0, unlike json equality), or "absent".
template <class R>
std::string show(const std::optional<R>& record) {
  return record ? record->encode().dump() : "absent";
}

template <class R>
std::string show(const std::optional<std::vector<R>>& records) {
  if (!records) return "absent";
  std::string out = "[";
  for (const R& record : *records) out += record.encode().dump() + ";";
  return out + "]";
}

}  // namespace tavren::test
