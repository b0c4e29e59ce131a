#include "platform/KeyringLog.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace tavren::platform {

KeyringLog::KeyringLog(std::shared_ptr<LoggerManagerProvider> log) : log_(std::move(log)) {}

std::optional<std::string> KeyringLog::cause(KeyringFault fault, const std::string& what) {
  if (!posted_.insert(fault).second) return std::nullopt;
  return what + " (" + describe(fault) + ")";
}

std::optional<KeyringLog::Line> KeyringLog::loadFailed(KeyringFault fault) {
  auto text = cause(fault, "Could not read the keychain entries");
  if (!text) return std::nullopt;
  return Line{std::move(*text), "CachedSecureStore.load()", 91};
}

std::optional<KeyringLog::Line> KeyringLog::writeFailed(const KeyringWriteQueue::Write& write, KeyringFault fault) {
  auto text = cause(fault, std::string("Could not ") + (write.value ? "save" : "remove") + " the keychain entry \"" +
                               write.key + "\"");
  if (!text) return std::nullopt;
  return Line{std::move(*text), "CachedSecureStore.write(key:)", 185};
}

std::optional<KeyringLog::Line> KeyringLog::unmade(const KeyringWriteQueue& queue) {
  const auto& writes = queue.writes();
  if (writes.empty()) return std::nullopt;
  // Each write named in a group of its cause: the tried ones in the order the
  // causes first appear, then those never tried.
  std::vector<std::pair<const char*, std::string>> groups;
  std::string untried;
  const auto name = [](std::string& named, const KeyringWriteQueue::Write& write) {
    named += std::string(named.empty() ? "" : ", ") + (write.value ? "save" : "remove") + " \"" + write.key + "\"";
  };
  for (const auto& write : writes) {
    if (write.failures == 0) {
      name(untried, write);
      continue;
    }
    const char* cause = describe(write.lastFault);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == cause; });
    if (group == groups.end()) group = groups.insert(groups.end(), {cause, ""});
    name(group->second, write);
  }
  if (!untried.empty()) groups.emplace_back("not tried in time", std::move(untried));
  std::string text = "Could not make " + std::to_string(writes.size()) + " keychain change" +
                     (writes.size() == 1 ? "" : "s") + " before exit: ";
  const char* separator = "";
  for (const auto& [cause, named] : groups) {
    text += separator + named + " (" + cause + ")";
    separator = "; ";
  }
  return Line{std::move(text), "CachedSecureStore.close()", 270};
}

void KeyringLog::post(const std::optional<Line>& line) {
  if (!line) return;
  std::lock_guard posting(postMutex_);
  log_->postError(line->text, line->function, line->line);
}

}  // namespace tavren::platform
