// The effect containers built into the program, made from the manifests in
// render/effects/ by the effect builder at build time.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

// The bytes of the container of that effect name; (null, 0) when none is built in.
std::pair<const unsigned char*, size_t> builtin_effect(const std::string& name);
