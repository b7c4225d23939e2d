// The account search on any storage bytes: the clean-up, the e-mail and uuid patterns and
// the enclosing-object scan agree with plain code and with the patterns run by ICU.
//
// Input: one byte giving the uuid's length (mod 48), the uuid, one byte giving a small
// object limit, then the storage bytes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Reference.h"
#include "discovery/AccountDetector.h"

namespace detail = tandrel::AccountDetector::detail;
namespace reference = tandrel::reference;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() < 2) return 0;
    std::size_t uuidLength = static_cast<unsigned char>(input[0]) % 48;
    input.remove_prefix(1);
    if (input.size() < uuidLength + 1) return 0;
    std::string uuid(input.substr(0, uuidLength));
    input.remove_prefix(uuidLength);
    const std::size_t smallLimit = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);

    std::string text(input);
    text.resize(detail::cleanUp(text.data(), text.size()));
    if (text != reference::cleanUp(input)) std::abort();

    std::vector<reference::Match> ours;
    std::size_t from = 0;
    while (auto m = detail::findEmail(text, from)) {
        ours.push_back({m->start, m->end, std::string(m->address)});
        from = m->end;
    }
    const auto matches = reference::emailMatches(text);
    if (ours != matches) std::abort();

    for (const auto& match : matches) {
        for (std::size_t limit : {smallLimit, detail::objectLimit}) {
            auto object = detail::enclosingObject(text, match.start, limit);
            auto expected = reference::enclosingObject(text, match.start, limit);
            if (object.has_value() != expected.has_value()) std::abort();
            if (object && *object != *expected) std::abort();
            if (object && detail::containsUUID(*object, uuid) != reference::containsUUID(*object, uuid))
                std::abort();
        }
    }
    if (detail::emailInText(text, uuid) != reference::emailInText(text, uuid)) std::abort();

    // The search over the raw bytes given in pieces, searching after every piece, finds
    // what the plain search finds in the whole text.
    for (std::size_t limit : {smallLimit, detail::objectLimit}) {
        std::optional<std::string> expected;
        for (const auto& match : matches) {
            auto object = reference::enclosingObject(text, match.start, limit);
            if (object && reference::containsUUID(*object, uuid)) {
                expected = match.address;
                for (char& c : *expected)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                break;
            }
        }
        detail::TextSearch search(uuid, limit, 1);
        std::uint32_t random = static_cast<std::uint32_t>(input.size());
        for (std::string_view rest = input; !rest.empty();) {
            random = random * 1103515245u + 12345u;
            const std::size_t n = std::min<std::size_t>(rest.size(), 1 + (random >> 16) % 24);
            if (search.append(rest.substr(0, n))) break;
            rest.remove_prefix(n);
        }
        if (search.finish() != expected) std::abort();
    }
    return 0;
}
