#pragma once
// One table per enumeration: each case with the text it is stored and read as (`raw`) and
// whatever other texts it needs, from which both directions are derived. A table that
// misses a case, lists one twice or out of declaration order, or gives two cases the same
// raw text does not compile.
//
//     constexpr auto sources = enumTable<RawRow<ProfileSource>>({
//         {ProfileSource::main, "main"},
//         ...
//     });
//     sources.raw(ProfileSource::main)   // "main"
//     sources.parse("main")              // ProfileSource::main; absent for any other text

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace tandrel {

namespace detail {

/// Whether `V` is a named case of its enumeration: the compilers spell one by its name in
/// a function's signature ("...[V = tandrel::SyncItem::codeMCP]") and any other value as a
/// cast ("...[V = (tandrel::SyncItem)9]"). Other compilers skip the check.
template <auto V> consteval bool isNamedCase() {
#if defined(__clang__) || defined(__GNUC__)
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::size_t before = signature.find_last_of(" :)", signature.rfind(']'));
    constexpr char first = signature[before + 1];
    return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
#else
    return false;
#endif
}

} // namespace detail

/// The row of an enumeration whose cases need only their raw text.
template <class E> struct RawRow {
    E value;
    std::string_view raw;
};

/// `Row` has a member `value` (the case) and `raw` (a std::string_view); the rows are the
/// cases in declaration order, one each. Made by enumTable(), which checks them.
template <class Row, std::size_t N> class EnumTable {
  public:
    using Enum = std::remove_cvref_t<decltype(Row::value)>;
    static_assert(std::is_enum_v<Enum>);

    /// The case's row; a value that is no case (cast from a number) is a fault.
    constexpr const Row& operator[](Enum value) const {
        const auto index = static_cast<std::size_t>(value);
        if (index >= N) throw std::out_of_range("not a case of the enumeration");
        return rows_[index];
    }
    constexpr std::string_view raw(Enum value) const { return (*this)[value].raw; }
    /// The case whose raw text is exactly `raw`; absent for any other text, so the caller
    /// says what stands for it.
    constexpr std::optional<Enum> parse(std::string_view raw) const {
        for (const Row& row : rows_)
            if (row.raw == raw) return row.value;
        return std::nullopt;
    }

    constexpr auto begin() const { return rows_.begin(); }
    constexpr auto end() const { return rows_.end(); }
    static constexpr std::size_t size() { return N; }

  private:
    template <class R, std::size_t M> friend consteval EnumTable<R, M> enumTable(const R (&rows)[M]);
    constexpr explicit EnumTable(const Row (&rows)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            rows_[i] = rows[i];
    }
    std::array<Row, N> rows_{};
};

/// The table of `rows`, checked as the program compiles: a failed check stops the build
/// at one of the throws below, whose text says what is wrong.
template <class Row, std::size_t N> consteval EnumTable<Row, N> enumTable(const Row (&rows)[N]) {
    using Enum = typename EnumTable<Row, N>::Enum;
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].value) != i)
            throw std::logic_error("enum table: a case is missing, repeated or out of declaration order");
        if (rows[i].raw.empty()) throw std::logic_error("enum table: a case without its raw text");
        for (std::size_t j = 0; j < i; ++j)
            if (rows[j].raw == rows[i].raw) throw std::logic_error("enum table: two cases share a raw text");
    }
    if (detail::isNamedCase<static_cast<Enum>(N)>())
        throw std::logic_error("enum table: the enumeration's last cases are missing");
    return EnumTable<Row, N>(rows);
}

} // namespace tandrel
