// SHA-256 (FIPS 180-4), the strong hash of the rollback journal.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SHA256_SIZE = 32;

void sha256(const uint8_t* data, size_t n, uint8_t out[SHA256_SIZE]);
