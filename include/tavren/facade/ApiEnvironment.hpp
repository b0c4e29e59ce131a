#pragma once

namespace tavren {

/// The backend the host chooses at initialisation.
enum class ApiEnvironment { DEV, PROD, STG };

}  // namespace tavren
