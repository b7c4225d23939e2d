#include "Demo.h"

#include "platform/Files.h"

namespace macsim {

void writeDemoData(const std::filesystem::path& home, const std::filesystem::path& sysroot) {
    (void)sysroot;
    tandrel::Files::createFolders(home / "Library" / "Application Support" / "Claude");
    tandrel::Files::createFolders(home / ".claude");
    tandrel::Files::createFolders(home / ".tandrel");
}

} // namespace macsim
