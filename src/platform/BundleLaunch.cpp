/*
 * Turns a bundle into either the path of its program or a sentence saying why it can't be opened,
 * and words the failures met later.
 */
#include "platform/BundleLaunch.h"

#include "platform/InfoPlist.h"
#include "platform/Text.h"

namespace tandrel::BundleLaunch {

namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& bundle) {
    return "\u201C" + bundle.filename().string() + "\u201D";
}

} // namespace

Program program(const fs::path& bundle) {
    std::error_code ec;
    // With an error code exists() does not throw, so a bundle that can't be looked up is reported
    // as not found.
    if (!fs::exists(bundle, ec))
        return {std::nullopt, "The application " + quoted(bundle) +
                                  " can\u2019t be opened because it can\u2019t be found."};
    const std::optional<std::string> executable = InfoPlist::read(bundle).executable;
    // A missing executable entry and a name that is not a single component get the same refusal.
    if (!executable || !Text::isSingleComponent(*executable)) return {std::nullopt, damaged(bundle)};
    return {bundle / "Contents" / "MacOS" / *executable, {}};
}

std::string damaged(const fs::path& bundle) {
    return "The application " + quoted(bundle) + " can\u2019t be opened because it is damaged or incomplete.";
}

std::string failed(const fs::path& bundle, std::string_view reason) {
    std::string sentence = "The application " + quoted(bundle) + " can\u2019t be opened: ";
    sentence += reason;
    if (!sentence.ends_with('.')) sentence += '.';
    return sentence;
}

} // namespace tandrel::BundleLaunch
