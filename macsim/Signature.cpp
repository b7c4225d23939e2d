/*
 * Seals a bundle by hashing its content into a property list inside it, and later tells whether
 * the content still matches. Both directions share one walk: signing stores its result under
 * "files", and checking repeats it and compares the two dictionaries whole. Readers return an
 * absent value for a malformed record, while signing reports failure by throwing. Whatever changes
 * the bundle has to happen before signing, or the next check fails.
 */
#include "Signature.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"
#include "platform/Sha256.h"

namespace macsim {

namespace fs = std::filesystem;
using namespace tandrel;

namespace {

// Reads in 1 MiB pieces, so memory use does not grow with the file. A read interrupted by a signal
// is retried; any other error gives up the whole digest, not a partial one.
std::optional<std::string> hashFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    tandrel::Sha256 sha;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        sha.update(buffer.data(), std::size_t(n));
    }
    ::close(fd);
    return tandrel::Sha256::hex(sha.finish());
}

} // namespace

fs::path signatureFile(const fs::path& bundle) {
    return bundle / "Contents" / "_CodeSignature" / "CodeResources";
}

bool isBundle(const fs::path& bundle) {
    std::error_code ec;
    return fs::is_directory(bundle, ec) && fs::is_regular_file(bundle / "Contents" / "Info.plist", ec);
}

Plist::Dictionary manifest(const fs::path& bundle) {
    Plist::Dictionary files;
    const fs::path skip = bundle / "Contents" / "_CodeSignature";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(bundle, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // The iterator builds its paths from `bundle` as given, so this plain comparison matches.
        // Without the skip, writing the signature would itself change the manifest.
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        std::string relative = path.lexically_relative(bundle).string();
        // Links are tested first because is_regular_file follows them: a link to a file would
        // otherwise be recorded by the target's content. Folders get no entry of their own.
        if (it->is_symlink(ec)) {
            files[relative] = "link:" + fs::read_symlink(path, ec).string();
        } else if (it->is_regular_file(ec)) {
            files[relative] = hashFile(path).value_or("unreadable");
        }
    }
    return files;
}

std::optional<Plist::Dictionary> readSignature(const fs::path& bundle) {
    auto value = Plist::readFile(signatureFile(bundle));
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
}

std::optional<Plist::Dictionary> entitlements(const fs::path& bundle) {
    auto signature = readSignature(bundle);
    if (!signature) return std::nullopt;
    auto found = signature->find("entitlements");
    if (found == signature->end() || !found->second.dictionary()) return std::nullopt;
    return *found->second.dictionary();
}

void sign(const fs::path& bundle, const std::optional<Plist::Dictionary>& entitlements) {
    if (!isBundle(bundle))
        throw std::runtime_error(bundle.string() + ": bundle format unrecognized, invalid, or unsuitable");
    Plist::Dictionary signature;
    signature["signer"] = "adhoc";
    signature["files"] = manifest(bundle);
    // With no entitlements the key is left out, which entitlements() reports as absent.
    if (entitlements) signature["entitlements"] = *entitlements;
    try {
        Files::createFolders(signatureFile(bundle).parent_path());
        Plist::writeFile(signatureFile(bundle), Plist::Value(signature), Plist::Format::xml);
    } catch (const std::exception& error) {
        throw std::runtime_error(bundle.string() + ": " + error.what());
    }
}

std::optional<std::string> verify(const fs::path& bundle) {
    if (!isBundle(bundle)) return bundle.string() + ": bundle format unrecognized, invalid, or unsuitable";
    auto signature = readSignature(bundle);
    if (!signature) return bundle.string() + ": code object is not signed at all";
    auto recorded = signature->find("files");
    if (recorded == signature->end() || !recorded->second.dictionary())
        return bundle.string() + ": invalid signature (code or signature have been modified)";
    // Whole dictionaries are compared, so a file added after signing fails here just as a changed
    // or removed one does.
    if (*recorded->second.dictionary() != manifest(bundle))
        return bundle.string() + ": a sealed resource is missing or invalid";
    return std::nullopt;
}

} // namespace macsim
