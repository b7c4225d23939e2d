#pragma once
// Random identifiers in the form the platform prints them.

#include <string>

namespace tandrel::Uuid {

/// Random (version 4) UUID in upper case, as the platform prints them.
std::string random();

} // namespace tandrel::Uuid
