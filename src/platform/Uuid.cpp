/*
 * Draws 32 random hex digits, then fixes the version digit and the two variant bits.
 */
#include "platform/Uuid.h"

#include <random>

namespace tandrel::Uuid {

std::string random() {
    std::random_device device;
    std::uniform_int_distribution<int> nibble(0, 15);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uuid;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) uuid += '-';
        int value = nibble(device);
        if (i == 12) value = 4;
        // Keeps two random bits below binary 10, giving 8, 9, A or B: 13 becomes 9.
        if (i == 16) value = 8 | (value & 3);
        uuid += digits[value];
    }
    return uuid;
}

} // namespace tandrel::Uuid
