#pragma once
// The stand-in code signature. Linux binaries carry none, so a bundle's signature is a
// property list at Contents/_CodeSignature/CodeResources: the SHA-256 of every file of
// the bundle (the signature folder aside) and the entitlements it was signed with.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Plist.h"

namespace macsim {

/// The signature's file inside `bundle`.
std::filesystem::path signatureFile(const std::filesystem::path& bundle);

/// True when `bundle` is a folder holding Contents/Info.plist.
bool isBundle(const std::filesystem::path& bundle);

/// Relative path -> hex digest of every file and link in the bundle.
tandrel::Plist::Dictionary manifest(const std::filesystem::path& bundle);

/// The recorded signature; absent when the bundle is not signed.
std::optional<tandrel::Plist::Dictionary> readSignature(const std::filesystem::path& bundle);

/// The entitlements of the recorded signature; absent when there are none.
std::optional<tandrel::Plist::Dictionary> entitlements(const std::filesystem::path& bundle);

/// Records a fresh ad-hoc signature. Throws std::runtime_error with codesign's message.
void sign(const std::filesystem::path& bundle, const std::optional<tandrel::Plist::Dictionary>& entitlements);

/// Absent when the signature holds; else codesign's complaint.
std::optional<std::string> verify(const std::filesystem::path& bundle);

} // namespace macsim
