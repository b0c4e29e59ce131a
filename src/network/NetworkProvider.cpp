/*
 * Builds the adapters that turn one raw reply into each completion shape. send() routes through
 * the per-endpoint virtual requirement, so a conformer's override is honoured. Each requirement's
 * default re-enters sendRequest with an adapter, and send() rebuilds whatever comes back into a
 * single raw reply.
 */
#include "network/NetworkProvider.hpp"

#include <utility>

namespace tavren {

NetworkProvider::ResponseAdapter NetworkProvider::deliverStatusAndData(StatusAndDataCompletion completion) {
  return [completion = std::move(completion)](RawResponse response) {
    // The body is passed on and any transport error is dropped, so a failed transfer reaches this
    // completion as its status and body alone.
    completion(response.status, std::move(response.body));
  };
}

NetworkProvider::ResponseAdapter NetworkProvider::deliverStatusAndResult(StatusAndResultCompletion completion) {
  return [completion = std::move(completion)](RawResponse response) {
    // The error takes precedence: a reply carrying both an error and a body is reported as a
    // failure.
    if (response.error) {
      completion(response.status, TransportResult::failure(std::move(*response.error)));
    } else {
      completion(response.status, TransportResult::success(std::move(response.body)));
    }
  };
}

NetworkProvider::ResponseAdapter NetworkProvider::deliverStatusOnly(StatusOnlyCompletion completion) {
  // Only the status reaches the completion; the body and error are discarded.
  return [completion = std::move(completion)](const RawResponse& response) { completion(response.status); };
}

void NetworkProvider::send(Repository::Case endpoint, const URLRequest& request, ResponseAdapter reply) {
  // Rebuilds a raw reply with no error, since the data completions carry none; only one switch
  // case runs, so it is moved at most once.
  auto statusAndData = [reply](std::optional<std::int64_t> status, std::optional<Bytes> body) {
    reply({status, std::move(body), std::nullopt});
  };
  // Calling the requirement rather than sendRequest directly lets a conformer that overrides, for
  // example, logIn intercept send() as well.
  switch (endpoint) {
    case Repository::Case::logIn:
      return logIn(request, std::move(statusAndData));
    case Repository::Case::getGamesList:
      return getGameList(request, std::move(statusAndData));
    case Repository::Case::launchGame:
      return launchGame(request, std::move(statusAndData));
    case Repository::Case::getCurrencies:
      return getCurrencyList(request, std::move(statusAndData));
    case Repository::Case::getBalance:
      return getBalance(request, std::move(statusAndData));
    case Repository::Case::signUp:
      return signUp(request, [reply](std::optional<std::int64_t> status, TransportResult transport) {
        // A failed transfer keeps its error and loses any body; a successful one keeps the body.
        if (transport.isFailure()) return reply({status, std::nullopt, std::move(transport).error()});
        reply({status, std::move(transport).value(), std::nullopt});
      });
    case Repository::Case::verifyEmail:
      return verifyEmail(request, [reply](std::optional<std::int64_t> status) {
        reply({status, std::nullopt, std::nullopt});
      });
    // These two cases have no requirement and fall through to sendRequest with the reply
    // untouched.
    case Repository::Case::updatePlayer:
    case Repository::Case::resetPassword:
      break;
  }
  sendRequest(endpoint, request, std::move(reply));
}

}  // namespace tavren
