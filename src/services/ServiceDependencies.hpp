#pragma once

#include <memory>

#include "core/LazyMember.hpp"
#include "manager/PreferenceData.hpp"
#include "network/NetworkProvider.hpp"
#include "services/DataDomainMapper.hpp"
#include "services/DefaultNetwork.hpp"

namespace tavren {
/// Members of a service's dependencies record; each is made on first read
/// (the process-wide mapper and network layer, a new PreferenceData, whose
/// token and user id the service's requests carry) and may be assigned
/// before, which is how tests inject a network layer or credentials.
class NetworkDependencies {
 public:
  std::shared_ptr<PreferenceDataSource> preferenceData() { return preferenceData_.get(); }
  void setPreferenceData(std::shared_ptr<PreferenceDataSource> p) { preferenceData_.set(std::move(p)); }
  std::shared_ptr<DataDomainMapperProvider> dataDomainMapper() { return dataDomainMapper_.get(); }
  void setDataDomainMapper(std::shared_ptr<DataDomainMapperProvider> m) { dataDomainMapper_.set(std::move(m)); }
  std::shared_ptr<NetworkProvider> network() { return network_.get(); }
  void setNetwork(std::shared_ptr<NetworkProvider> n) { network_.set(std::move(n)); }

 private:
  LazyMember<PreferenceDataSource, &makeNew<PreferenceData>> preferenceData_;
  LazyMember<DataDomainMapperProvider, &sharedDataDomainMapper> dataDomainMapper_;
  LazyMember<NetworkProvider, &defaultNetwork> network_;
};

class LogInServiceDependencies final : public NetworkDependencies {};
class EmailServiceDependencies final : public NetworkDependencies {};
class GameServiceDependencies final : public NetworkDependencies {};
class SignUpServiceDependencies final : public NetworkDependencies {};
class UtilsServiceDependencies final : public NetworkDependencies {};

}  // namespace tavren
