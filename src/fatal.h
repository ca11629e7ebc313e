#pragma once

#include <stdexcept>
#include <string>

namespace kv2px2 {

// A condition that ends the run. It carries the exact text the user sees; only the
// front end prints it and turns it into exit status 1.
class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace kv2px2
