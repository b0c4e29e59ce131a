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

/// A backend service: conforms to its data source, owns its dependencies
/// record and carries every call from request to delivery with call(), so
/// that each operation states only what is its own.
template <class Self, class DataSource, class Dependencies>
class BackendService : public BaseService, public DataSource, public std::enable_shared_from_this<Self> {
 public:
  Dependencies& dependencies() { return dependencies_; }

 protected:
  /// What one operation states of its own, for call(); written with
  /// designated initializers.
  template <class T, class E>
  struct Operation {
    /// The endpoint with the operation's arguments; absent when they give
    /// none, which fails like a request that cannot be built.
    std::optional<Repository> endpoint;
    /// The statuses whose reply may carry the payload.
    PayloadStatuses accepted;
    /// The payload of an accepted reply's body; absent when it holds none.
    std::function<std::optional<T>(const std::optional<Bytes>& body)> read;
    /// What the service keeps of a payload; nothing when not given.
    std::function<void(Self& service, const T& payload)> keep = nullptr;
    /// Whether the pending call keeps the service alive.
    bool holdsService = true;
  };

  /// Builds the request of `operation.endpoint` with the record's stored
  /// credentials; when it cannot be built, `result` gets
  /// createURLError("Error creating URL") before this returns. Otherwise the
  /// request goes through the network requirement of its endpoint and the
  /// reply is judged on the main queue: no status fails with
  /// ReplyFailures<E>::noReply(); a completed transfer with an accepted status
  /// whose body `read` turns into a payload succeeds, after `keep`; anything
  /// else fails with ReplyFailures<E>::ofStatus() for the status class (or
  /// serviceGone() when a service not held is gone). The result reaches
  /// `result` in one further main-queue task. So `result` runs at most once:
  /// exactly once, unless the network layer never completes.
  template <class T, class E>
  void call(Operation<T, E> operation, std::function<void(Result<T, E>)> result) {
    std::optional<URLRequest> request;
    if (operation.endpoint) request = operation.endpoint->buildURLRequest(*dependencies_.preferenceData());
    if (!request) return result(Result<T, E>::failure(E::createURLError("Error creating URL")));
    const Repository::Case endpoint = operation.endpoint->kind();
    operation.endpoint.reset();  // the pending call keeps nothing of the arguments
    std::shared_ptr<Self> held = this->shared_from_this();
    std::weak_ptr<Self> service = held;
    if (!operation.holdsService) held.reset();
    auto reply = [held = std::move(held), service = std::move(service), operation = std::move(operation),
                  result = std::move(result)](RawResponse response) {
      platform::MainQueue::main().async(
          [result, outcome = judge(operation, service.lock(), response)]() mutable { result(std::move(outcome)); });
    };
    dependencies_.network()->send(endpoint, *request, std::move(reply));
  }

 private:
  template <class T, class E>
  static Result<T, E> judge(const Operation<T, E>& operation, const std::shared_ptr<Self>& self,
                            const RawResponse& response) {
    if (!response.status) return Result<T, E>::failure(ReplyFailures<E>::noReply());
    if (!response.error && operation.accepted.contain(*response.status)) {
      if (std::optional<T> payload = operation.read(response.body)) {
        if (self && operation.keep) operation.keep(*self, *payload);
        return Result<T, E>::success(std::move(*payload));
      }
    }
    if (!self) return Result<T, E>::failure(ReplyFailures<E>::serviceGone());
    const auto mapper = self->dependencies().dataDomainMapper();
    return Result<T, E>::failure(ReplyFailures<E>::ofStatus(*mapper, classify(*response.status)));
  }

  Dependencies dependencies_;
};

}  // namespace tavren
