#include "network/NetworkProvider.hpp"

#include <utility>

namespace tavren {

NetworkProvider::ResponseAdapter NetworkProvider::deliverStatusAndData(StatusAndDataCompletion completion) {
  return [completion = std::move(completion)](RawResponse response) {
    completion(response.status, std::move(response.body));
  };
}

NetworkProvider::ResponseAdapter NetworkProvider::deliverStatusAndResult(StatusAndResultCompletion completion) {
  return [completion = std::move(completion)](RawResponse response) {
    if (response.error) {
      completion(response.status, TransportResult::failure(std::move(*response.error)));
    } else {
      completion(response.status, TransportResult::success(std::move(response.body)));
    }
  };
}

NetworkProvider::ResponseAdapter NetworkProvider::deliverStatusOnly(StatusOnlyCompletion completion) {
  return [completion = std::move(completion)](const RawResponse& response) { completion(response.status); };
}

}  // namespace tavren
