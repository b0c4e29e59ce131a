#pragma once

#include "core/LazyMember.hpp"
#include "manager/LoggerManagerContract.hpp"

namespace tavren {

/// A logger made on first read (a LoggerManagerContract) and kept; the base
/// classes of the use cases and services hold one.
class LoggerSlot final : public LazyMember<LoggerManagerProvider, &makeNew<LoggerManagerContract>> {};

}  // namespace tavren
