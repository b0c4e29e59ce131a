#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeyringBackend.hpp"

namespace tavren::platform {

/// The keyring writes a cached store has still to make, in order, as plain
/// data: no lock, no thread, no clock of its own (the time is passed in).
/// Only the last change of a key is kept. A write is taken in hand, tried by
/// the caller, then reported done or failed; a failed write is due again
/// after a delay that doubles from kRetryFirst up to kRetryMost.
class KeyringWriteQueue {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kRetryFirst{500};
  static constexpr std::chrono::milliseconds kRetryMost{30000};

  struct Write {
    std::string key;
    std::optional<std::string> value;  // none: remove
    int failures = 0;
    KeyringFault lastFault = KeyringFault::none;
    Clock::time_point due;  // not tried before
    bool triedAtClose = false;
  };

  /// Queues a change of `key`, due at `now`, in place of any queued one.
  void push(std::string key, std::optional<std::string> value, Clock::time_point now);

  /// When the earliest queued write is due; none when nothing is queued.
  std::optional<Clock::time_point> nextDue() const;

  /// Takes the first write due at `now` in hand; none when none is due.
  std::optional<Write> take(Clock::time_point now);
  /// At close each write gets one more try: takes the first write not yet
  /// tried at close in hand; none when every one was.
  std::optional<Write> takeAtClose();

  /// The write in hand was made. True when no queued write has failed.
  bool done();
  /// The write in hand failed with `fault` at `now`: it is due again after
  /// its delay, unless a later change of its key is queued.
  void failed(Write write, KeyringFault fault, Clock::time_point now);

  /// Nothing queued and nothing in hand.
  bool empty() const;
  /// Nothing in hand, and every queued write has been tried and failed.
  bool allTried() const;
  /// The keys of the failed writes, the one in hand included, sorted.
  std::vector<std::string> failedKeys() const;
  /// The queued writes, in order.
  const std::deque<Write>& writes() const { return writes_; }
  void clear() { writes_.clear(); }

 private:
  std::optional<Write> takeAt(const std::deque<Write>::iterator& at, bool atClose);

  std::deque<Write> writes_;
  bool inHand_ = false;
  std::optional<std::string> retrying_;  // the key of a failed write in hand
};

}  // namespace tavren::platform
