#pragma once
// The JSON type of the whole program. Ordered: objects keep their members in insertion order, so
// answers such as a monitor's {name, size, position, workArea, scaleFactor} keep the specified order.
#include <nlohmann/json.hpp>

namespace pellanova {
using Json = nlohmann::ordered_json;
}
