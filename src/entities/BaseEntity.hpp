#pragma once

namespace tavren {

/// Common name for the records; it has no fields or operations of its own.
class BaseEntity {};

}  // namespace tavren
