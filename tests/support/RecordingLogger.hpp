#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/LoggerManagerProvider.hpp"

namespace tavren::test {

/// One post to a logger: level ("debug", "info", "error"), tag, line, message.
struct LogLine {
  std::string level;
  std::string function;
  std::int64_t line;
  std::string message;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& l) {
  return os << l.level << " " << l.function << ":" << l.line << " " << l.message;
}

/// A logger that keeps every post; inject it with UseCaseAccess::setLog.
class RecordingLogger final : public LoggerManagerProvider {
 public:
  std::vector<LogLine> lines;
  /// Called for each post before it is kept (to interleave with other events).
  std::function<void(const LogLine&)> onPost;

  void postDebug(const std::string& m, const std::string& f, std::int64_t l) override { record({"debug", f, l, m}); }
  void postInfo(const std::string& m, const std::string& f, std::int64_t l) override { record({"info", f, l, m}); }
  void postError(const std::string& m, const std::string& f, std::int64_t l) override { record({"error", f, l, m}); }

 private:
  void record(LogLine line) {
    if (onPost) onPost(line);
    lines.push_back(std::move(line));
  }
};

}  // namespace tavren::test
