#pragma once
// Helpers for tests that run in a simulated Mac made by the built macsim programs.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Processes.h"
#include "TestEnvironment.h"
#include "builder/IconRenderer.h"
#include "platform/Plist.h"

namespace tandrel::test {

/// Draws every image as one flat square of the badge's colour (Tandrel's own artwork in its
/// tile colour), and remembers each badge asked for. Fails like a renderer when given no
/// artwork.
class FakeIconRenderer final : public IconRenderer {
  public:
    std::vector<std::string> badged(const Badge& badge, std::span<const int> sides) const override;
    std::vector<std::string> appArtwork(std::span<const int> sides) const override;
    mutable std::vector<Badge> badges;
};

/// The entitlements the simulated codesign reports for a bundle (absent when none).
std::optional<Plist::Dictionary> entitlementsOf(const fs::path& bundle);
/// True when the simulated codesign finds the bundle's signature intact.
bool signatureHolds(const fs::path& bundle);

/// The Info.plist of a bundle as a dictionary (empty when unreadable or not a dictionary).
Plist::Dictionary infoOf(const fs::path& bundle);

/// Names in `folder` that start with `prefix`.
std::vector<std::string> entriesStartingWith(const fs::path& folder, const std::string& prefix);

} // namespace tandrel::test
