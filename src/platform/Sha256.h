#pragma once
// SHA-256 (FIPS 180-4): the stand-in codesign's file hashes and the checksums of a profile
// archive's manifest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel {

class Sha256 final {
  public:
    Sha256();
    void update(const void* data, std::size_t size);
    std::array<std::uint8_t, 32> finish();

    /// Lower-case hex digest of `bytes`.
    static std::string hex(std::string_view bytes);
    static std::string hex(const std::array<std::uint8_t, 32>& digest);

  private:
    void block(const std::uint8_t* p);
    std::array<std::uint32_t, 8> h_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;
};

} // namespace tandrel
