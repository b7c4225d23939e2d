#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include "platform/EnumTable.h"

namespace tandrel {
namespace {

enum class Shade { light, dark, highContrast };

// The table's check for cases missing at the end reads the compiler's spelling of a value;
// should that spelling change, these fail rather than the check going quiet.
static_assert(detail::isNamedCase<Shade::highContrast>());
static_assert(!detail::isNamedCase<static_cast<Shade>(3)>());

struct ShadeRow {
    Shade value;
    std::string_view raw;
    std::string_view title;
};

constexpr auto shades = enumTable<ShadeRow>({
    {Shade::light, "light", "Light"},
    {Shade::dark, "dark", "Dark"},
    {Shade::highContrast, "highContrast", "High contrast"},
});

TEST(EnumTable, BothDirectionsComeFromTheOneTable) {
    for (const ShadeRow& row : shades) {
        EXPECT_EQ(shades.raw(row.value), row.raw);
        EXPECT_EQ(shades.parse(row.raw), row.value);
    }
    EXPECT_EQ(shades[Shade::highContrast].title, "High contrast");
    static_assert(shades.parse("dark") == Shade::dark);
    // Only the exact raw text names a case; the caller chooses what stands for the rest.
    for (std::string_view raw : {"Dark", "dark ", "", "High contrast", "highcontrast"})
        EXPECT_EQ(shades.parse(raw), std::nullopt) << raw;
    EXPECT_THROW(shades.raw(static_cast<Shade>(3)), std::out_of_range);
}

} // namespace
} // namespace tandrel
