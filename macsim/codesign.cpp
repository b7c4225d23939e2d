// Stand-in for the Mac's codesign, for the forms Tandrel uses:
//   codesign --force --sign - [--entitlements FILE | --preserve-metadata=entitlements] APP
//   codesign -d --entitlements - --xml APP     (prints the entitlements, nothing when none)
//   codesign --verify APP                      (non-zero when a file changed after signing)

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "Signature.h"
#include "platform/Plist.h"

namespace fs = std::filesystem;
using tandrel::Plist::Dictionary;

namespace {

// Bad command lines exit with 2, while failure() gives 1 for a request that was understood but
// refused.
int usage() {
    std::fprintf(stderr,
                 "Usage: codesign -s identity [-fv*] [-o flags] [-r reqs] [-i ident] path ...\n"
                 "       codesign -v [-R=<req string>|-R <req file path>] [-v*] [--deep] path|[+]pid ...\n"
                 "       codesign -d [options] path ...\n");
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    bool display = false, verify = false, force = false, xml = false, preserveEntitlements = false;
    std::optional<std::string> identity, entitlementsArgument;
    std::optional<fs::path> app;
    // Options that take a value consume the next argument at once, which is how a lone "-" gets
    // through; anywhere else it ends in the usage message. So do a value option in last place and
    // a second path.
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-d" || argument == "--display")
            display = true;
        else if (argument == "-v" || argument == "--verify")
            verify = true;
        else if (argument == "-f" || argument == "--force")
            force = true;
        else if (argument == "--xml")
            xml = true;
        else if (argument == "--deep" || argument == "--strict")
            continue;
        else if ((argument == "-s" || argument == "--sign") && i + 1 < argc)
            identity = argv[++i];
        else if (argument == "--entitlements" && i + 1 < argc)
            entitlementsArgument = argv[++i];
        else if (argument.rfind("--preserve-metadata=", 0) == 0) {
            // The prefix is 20 characters long. Commas around the list let only a whole item
            // match: "entitlements,flags" becomes ",entitlements,flags," and contains
            // ",entitlements,".
            std::string list = "," + argument.substr(20) + ",";
            preserveEntitlements = list.find(",entitlements,") != std::string::npos;
        } else if (!argument.empty() && argument[0] != '-' && !app)
            app = argument;
        else
            return usage();
    }
    // The three modes add up as 0 or 1 each, so exactly one must be chosen; "-d --verify" gives 2
    // and is refused.
    if (!app || (display + verify + bool(identity)) != 1) return usage();

    if (verify) {
        if (auto problem = macsim::verify(*app)) return failure(*problem);
        return 0;
    }

    if (display) {
        if (!macsim::isBundle(*app) && !fs::exists(*app))
            return failure(app->string() + ": No such file or directory");
        if (!macsim::readSignature(*app))
            return failure(app->string() + ": code object is not signed at all");
        // Both spellings mean standard output. Without either, a signed bundle prints nothing and
        // still exits with 0, as does one without entitlements.
        if (entitlementsArgument && (*entitlementsArgument == "-" || *entitlementsArgument == ":-")) {
            if (auto entitlements = macsim::entitlements(*app)) {
                tandrel::Plist::Value value(*entitlements);
                (void)xml; // XML is the only form this stand-in prints
                std::string text = tandrel::Plist::toXML(value);
                std::fwrite(text.data(), 1, text.size(), stdout);
            }
        }
        return 0;
    }

    // The mode check above guarantees that `identity` is set here. Only "-", the ad-hoc identity,
    // is accepted.
    if (*identity != "-") return failure(*identity + ": no identity found");
    if (!macsim::isBundle(*app))
        return failure(app->string() + ": bundle format unrecognized, invalid, or unsuitable");
    // Replacing an existing signature needs --force.
    if (!force && macsim::readSignature(*app)) return failure(app->string() + ": is already signed");
    std::optional<Dictionary> entitlements;
    // A file given explicitly wins over --preserve-metadata. With neither, the new signature has
    // no entitlements, even if the old one had some.
    if (entitlementsArgument) {
        auto value = tandrel::Plist::readFile(*entitlementsArgument);
        if (!value || !value->dictionary())
            return failure(app->string() +
                           ": Failed to parse entitlements: AMFIUnserializeXML: syntax error");
        entitlements = *value->dictionary();
    } else if (preserveEntitlements) {
        // Has to be read before sign(), which replaces the record it comes from.
        entitlements = macsim::entitlements(*app);
    }
    try {
        macsim::sign(*app, entitlements);
    } catch (const std::exception& error) {
        // The messages sign() throws itself already begin with the bundle's path, so none is
        // added.
        return failure(error.what());
    }
    return 0;
}
