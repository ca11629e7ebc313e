#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv2px2 {

// The file at path, at most limit bytes of it; none when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readfilebytes(const std::string& path, std::size_t limit);

// A song file: no more than the longest prefix any reader consumes.
std::optional<std::vector<std::uint8_t>> readsongfile(const std::string& path);

} // namespace kv2px2
