#pragma once

#include <filesystem>

namespace macsim {

/// Fills `home` with sample data for `macsim setup --demo`. For now it lays out the
/// folders a fresh Mac user with Claude installed has; sample profiles, accounts and
/// the items sync copies are added here.
void writeDemoData(const std::filesystem::path& home, const std::filesystem::path& sysroot);

} // namespace macsim
