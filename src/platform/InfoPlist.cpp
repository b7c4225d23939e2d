/*
 * Reads the property list once and copies five strings out of it, so an unreadable file returns an
 * Info with no fields set and a wrongly typed value leaves just its own field absent.
 */
#include "platform/InfoPlist.h"

#include "platform/Plist.h"

namespace tandrel::InfoPlist {

std::filesystem::path file(const std::filesystem::path& bundle) {
    return bundle / "Contents" / "Info.plist";
}

Info read(const std::filesystem::path& bundle) {
    Info info;
    auto plist = Plist::readFile(file(bundle));
    if (!plist) return info;
    info.identifier = plist->stringFor(identifierKey);
    info.version = plist->stringFor(versionKey);
    info.displayName = plist->stringFor(displayNameKey);
    info.executable = plist->stringFor(executableKey);
    info.iconFile = plist->stringFor(iconFileKey);
    return info;
}

} // namespace tandrel::InfoPlist
