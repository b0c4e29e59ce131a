#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "network/NetworkProvider.hpp"
#include "network/Repository.hpp"
#include "services/DataDomainMapperProvider.hpp"
#include "services/ResponseStatus.hpp"
#include "tavren/core/Result.hpp"
#include "tavren/platform/MainQueue.hpp"
#include "tavren/services/BaseService.hpp"

namespace tavren {

/// The status codes whose reply may carry an operation's payload: {200} or
/// {200, 201}. A reply with any other status fails with the error of its class.
struct PayloadStatuses {
  std::int64_t first;
  std::int64_t second = first;

  bool contain(std::int64_t status) const { return status == first || status == second; }
};

/// The failures a reply gets without the mapper: no reply arrived, or (for a
/// weak hold) the service is gone.
template <class E>
struct ReplyErrors {
  static E noReply() { return E::createURLError("Error"); }
  static E serviceGone() { return E::weakSelfError(); }
};

template <>
struct ReplyErrors<DataError> {
  static DataError noReply() { return DataError::mapError(); }
  static DataError serviceGone() { return DataError::serverError(); }
};

/// For operations that keep nothing of their payload.
inline constexpr auto keepNothing = [](auto&, const auto&) {};

/// A backend service: conforms to its data source, owns its dependencies
/// record and carries every call from request to delivery with call(), so
/// that each operation states only what is its own.
template <class Self, class DataSource, class Dependencies>
class BackendService : public BaseService, public DataSource, public std::enable_shared_from_this<Self> {
 public:
  Dependencies& dependencies() { return dependencies_; }

 protected:
  template <class E>
  using ErrorOf = E (DataDomainMapperProvider::*)(ResponseStatus) const;

  /// Builds the request of `endpoint` and sends it through the network
  /// `requirement`; when it cannot be built (or `endpoint` is absent),
  /// `result` gets createURLError("Error creating URL") before this returns.
  /// The reply is judged on the main queue: no status fails with
  /// ReplyErrors<E>::noReply(); a status in `statuses` whose reply `read`
  /// turns into a payload succeeds, after `keep(service, payload)`; anything
  /// else fails with the mapper's `errorOf` for the status class. The result
  /// reaches `result` in one further main-queue task. The pending call holds
  /// the service as `hold` does (a shared or a weak pointer).
  template <class Hold, class Requirement, class T, class E, class Read, class Keep>
  void call(Hold hold, std::optional<Repository> endpoint, Requirement requirement, PayloadStatuses statuses,
            ErrorOf<E> errorOf, Read read, Keep keep, std::function<void(Result<T, E>)> result) {
    std::optional<URLRequest> request;
    if (endpoint) request = endpoint->buildURLRequest();
    if (!request) return result(Result<T, E>::failure(E::createURLError("Error creating URL")));
    Reply<Hold, T, E, Read, Keep> reply{std::move(hold), statuses, errorOf, std::move(read), std::move(keep),
                                        std::move(result)};
    (dependencies_.network().get()->*requirement)(*request, std::move(reply));
  }

 private:
  /// The completion of one call: takes whatever the requirement hands on
  /// after the status (body, transport result or nothing) and passes it to
  /// `read`. It may be called more than once.
  template <class Hold, class T, class E, class Read, class Keep>
  struct Reply {
    Hold hold;
    PayloadStatuses statuses;
    ErrorOf<E> errorOf;
    Read read;
    Keep keep;
    std::function<void(Result<T, E>)> result;

    template <class... Rest>
    void operator()(std::optional<std::int64_t> status, Rest... rest) const {
      platform::MainQueue::main().async([result = result, outcome = judge(status, std::move(rest)...)]() mutable {
        result(std::move(outcome));
      });
    }

    template <class... Rest>
    Result<T, E> judge(std::optional<std::int64_t> status, Rest... rest) const {
      if (!status) return Result<T, E>::failure(ReplyErrors<E>::noReply());
      const std::shared_ptr<Self> self = lock(hold);
      if (statuses.contain(*status)) {
        if (std::optional<T> payload = read(std::move(rest)...)) {
          if (self) keep(*self, *payload);
          return Result<T, E>::success(std::move(*payload));
        }
      }
      if (!self) return Result<T, E>::failure(ReplyErrors<E>::serviceGone());
      return Result<T, E>::failure((*self->dependencies().dataDomainMapper().*errorOf)(classify(*status)));
    }
  };

  static std::shared_ptr<Self> lock(const std::shared_ptr<Self>& service) { return service; }
  static std::shared_ptr<Self> lock(const std::weak_ptr<Self>& service) { return service.lock(); }

  Dependencies dependencies_;
};

}  // namespace tavren
