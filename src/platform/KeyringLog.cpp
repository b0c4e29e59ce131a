#include "platform/KeyringLog.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/CredentialKeys.hpp"

namespace tavren::platform {
namespace {

using Write = KeyringWriteQueue::Write;

// Where a write's group stands in the exit line: tried ones by the cause of
// their last failure, in KeyringFault's order, then those never tried.
int groupOf(const Write& write) {
  return write.failures == 0 ? std::numeric_limits<int>::max() : static_cast<int>(write.lastFault);
}

// Where a write stands in the exit line: its group, then the credential
// keys in their order, then any other key by name.
std::tuple<int, std::ptrdiff_t, const std::string&> place(const Write& write) {
  const auto& keys = CredentialKeys::kInOrder;
  const auto credential = std::find_if(keys.begin(), keys.end(), [&](const char* key) { return write.key == key; });
  return {groupOf(write), credential - keys.begin(), write.key};
}

}  // namespace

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
  // Named in a fixed order, not in the order the writes were tried.
  std::vector<const Write*> named;
  named.reserve(writes.size());
  for (const auto& write : writes) named.push_back(&write);
  std::sort(named.begin(), named.end(), [](const Write* a, const Write* b) { return place(*a) < place(*b); });
  std::string text = "Could not make " + std::to_string(writes.size()) + " keychain change" +
                     (writes.size() == 1 ? "" : "s") + " before exit: ";
  const char* separator = "";
  for (std::size_t i = 0; i < named.size(); ++i) {
    const Write& write = *named[i];
    text += separator + std::string(write.value ? "save" : "remove") + " \"" + write.key + "\"";
    const bool groupEnds = i + 1 == named.size() || groupOf(*named[i + 1]) != groupOf(write);
    if (groupEnds) {
      text += std::string(" (") + (write.failures == 0 ? "not tried in time" : describe(write.lastFault)) + ")";
    }
    separator = groupEnds ? "; " : ", ";
  }
  return Line{std::move(text), "CachedSecureStore.close()", 270};
}

void KeyringLog::post(const std::optional<Line>& line) {
  if (!line) return;
  std::lock_guard posting(postMutex_);
  log_->postError(line->text, line->function, line->line);
}

}  // namespace tavren::platform
