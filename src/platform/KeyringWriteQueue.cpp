/*
 * Holds the pending keyring writes in a deque and hands them out one at a time. The caller takes a
 * write, tries it, then reports done() or failed(), which clear the in-hand state. A failed write
 * goes back at the end with a later due time.
 */
#include "platform/KeyringWriteQueue.hpp"

#include <algorithm>
#include <utility>

namespace tavren::platform {
namespace {

bool hasFailed(const KeyringWriteQueue::Write& write) { return write.failures > 0; }

}  // namespace

void KeyringWriteQueue::push(std::string key, std::optional<std::string> value, Clock::time_point now) {
  // The keyring needs only the last change of a key.
  std::erase_if(writes_, [&](const Write& queued) { return queued.key == key; });
  writes_.push_back({.key = std::move(key), .value = std::move(value), .due = now});
}

// Failed writes are appended with later due times, so the earliest is searched for rather than
// read off the front; on ties the first in order wins.
std::optional<KeyringWriteQueue::Clock::time_point> KeyringWriteQueue::nextDue() const {
  if (writes_.empty()) return std::nullopt;
  return std::min_element(writes_.begin(), writes_.end(), [](const Write& a, const Write& b) { return a.due < b.due; })
      ->due;
}

// Takes the first due write in deque order, not the one due earliest.
std::optional<KeyringWriteQueue::Write> KeyringWriteQueue::take(Clock::time_point now) {
  return takeAt(std::find_if(writes_.begin(), writes_.end(), [&](const Write& queued) { return queued.due <= now; }),
                false);
}

std::optional<KeyringWriteQueue::Write> KeyringWriteQueue::takeAtClose() {
  return takeAt(std::find_if(writes_.begin(), writes_.end(), [](const Write& queued) { return !queued.triedAtClose; }),
                true);
}

// The write's close mark is set to the path it was taken by, so a write taken through take() comes
// back with the mark cleared.
std::optional<KeyringWriteQueue::Write> KeyringWriteQueue::takeAt(const std::deque<Write>::iterator& at, bool atClose) {
  if (at == writes_.end()) return std::nullopt;
  Write write = std::move(*at);
  writes_.erase(at);
  write.triedAtClose = atClose;
  inHand_ = true;
  // Only a write that had already failed is remembered, so failedKeys() still names it while it is
  // out of the deque.
  if (write.failures > 0) retrying_ = write.key;
  return write;
}

bool KeyringWriteQueue::done() {
  inHand_ = false;
  retrying_.reset();
  // Writes queued but never tried do not count against the result.
  return std::none_of(writes_.begin(), writes_.end(), hasFailed);
}

void KeyringWriteQueue::failed(Write write, KeyringFault fault, Clock::time_point now) {
  inHand_ = false;
  retrying_.reset();
  // A push() of the same key while this write was in hand wins: the failed one and its failure
  // count are dropped.
  const bool replaced =
      std::any_of(writes_.begin(), writes_.end(), [&](const Write& queued) { return queued.key == write.key; });
  if (replaced) return;
  ++write.failures;
  write.lastFault = fault;
  // Delay is 500 ms times 2^(failures-1): 1 → 500, 2 → 1000, 4 → 4000, 7 → 32000, capped to 30000.
  // Clamping the shift at 16 keeps it within int.
  const auto delay = kRetryFirst * (1 << std::min(write.failures - 1, 16));
  write.due = now + std::min<std::chrono::milliseconds>(delay, kRetryMost);
  writes_.push_back(std::move(write));
}

bool KeyringWriteQueue::empty() const { return !inHand_ && writes_.empty(); }

bool KeyringWriteQueue::allTried() const { return !inHand_ && std::all_of(writes_.begin(), writes_.end(), hasFailed); }

std::vector<std::string> KeyringWriteQueue::failedKeys() const {
  std::vector<std::string> keys;
  for (const auto& write : writes_) {
    if (hasFailed(write)) keys.push_back(write.key);
  }
  // Added at most once.
  if (retrying_ && std::find(keys.begin(), keys.end(), *retrying_) == keys.end()) keys.push_back(*retrying_);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace tavren::platform
