#pragma once
// The object type behind Json::Value: members stay in the order they were added, as the
// programs whose files we rewrite wrote them, and are found through a hash index, so that
// reading, merging and writing an object take time linear in its size. (The library's own
// order-keeping map looks every key up one by one, which makes a large object quadratic.)

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tandrel::Json {

/// A map in insertion order with the interface nlohmann::basic_json asks of its ObjectType.
/// Adding a member keeps the first one's place when the key is already there; erasing is
/// linear (it closes the gap and re-indexes), which the rare erase of a few keys can afford.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class IgnoredAllocator = std::allocator<std::pair<const Key, T>>>
class IndexedObject final {
    static_assert(std::is_same_v<Key, std::string>, "keys are strings");

  public:
    using key_type = Key;
    using mapped_type = T;
    // Keys are not const inside, so that members move rather than copy when the storage grows;
    // the library hands keys out only as const references.
    using value_type = std::pair<Key, T>;
    using Container = std::vector<value_type>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using reference = value_type&;
    using const_reference = const value_type&;
    using key_compare = std::equal_to<>;

    IndexedObject() = default;
    explicit IndexedObject(const IgnoredAllocator&) {}
    template <class It> IndexedObject(It first, It last, const IgnoredAllocator& = IgnoredAllocator()) {
        for (; first != last; ++first)
            emplace(first->first, T(first->second));
    }
    IndexedObject(std::initializer_list<value_type> members, const IgnoredAllocator& = IgnoredAllocator()) {
        for (const auto& member : members)
            emplace(member.first, member.second);
    }

    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    const_iterator cbegin() const noexcept { return items_.cbegin(); }
    const_iterator cend() const noexcept { return items_.cend(); }

    size_type size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    size_type max_size() const noexcept { return items_.max_size(); }

    void clear() noexcept {
        items_.clear();
        slots_.clear();
    }

    template <class K, class V> std::pair<iterator, bool> emplace(K&& key, V&& value) {
        if (auto at = position(key); at != npos)
            return {items_.begin() + static_cast<difference_type>(at), false};
        items_.emplace_back(std::forward<K>(key), std::forward<V>(value));
        indexLast();
        return {std::prev(items_.end()), true};
    }

    std::pair<iterator, bool> insert(const value_type& member) {
        return emplace(member.first, member.second);
    }
    std::pair<iterator, bool> insert(value_type&& member) {
        return emplace(std::move(member.first), std::move(member.second));
    }
    template <class It> void insert(It first, It last) {
        for (; first != last; ++first)
            emplace(first->first, first->second);
    }

    template <class K> T& operator[](K&& key) { return emplace(std::forward<K>(key), T{}).first->second; }
    template <class K> const T& operator[](const K& key) const { return at(key); }

    template <class K> T& at(const K& key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }
    template <class K> const T& at(const K& key) const {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }

    template <class K> iterator find(const K& key) {
        auto at = position(key);
        return at == npos ? items_.end() : items_.begin() + static_cast<difference_type>(at);
    }
    template <class K> const_iterator find(const K& key) const {
        auto at = position(key);
        return at == npos ? items_.end() : items_.begin() + static_cast<difference_type>(at);
    }
    template <class K> size_type count(const K& key) const { return position(key) == npos ? 0 : 1; }

    template <class K, std::enable_if_t<!std::is_convertible_v<K, const_iterator>, int> = 0>
    size_type erase(const K& key) {
        auto at = position(key);
        if (at == npos) return 0;
        erase(items_.begin() + static_cast<difference_type>(at));
        return 1;
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(const_iterator first, const_iterator last) {
        auto result = items_.erase(first, last);
        const auto offset = result - items_.begin();
        reindex();
        return items_.begin() + offset;
    }

    void swap(IndexedObject& other) noexcept {
        items_.swap(other.items_);
        slots_.swap(other.slots_);
    }

    friend bool operator==(const IndexedObject& a, const IndexedObject& b) { return a.items_ == b.items_; }
    friend bool operator!=(const IndexedObject& a, const IndexedObject& b) { return !(a == b); }
    friend bool operator<(const IndexedObject& a, const IndexedObject& b) { return a.items_ < b.items_; }

  private:
    static constexpr size_type npos = static_cast<size_type>(-1);
    // Small objects, by far the most common, are searched in place; the index pays from here on.
    static constexpr size_type indexFrom = 8;

    static std::size_t hash(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

    size_type position(std::string_view key) const noexcept {
        if (slots_.empty()) {
            for (size_type i = 0; i < items_.size(); ++i)
                if (items_[i].first == key) return i;
            return npos;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(key) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
            const size_type at = slots_[slot] - 1;
            if (items_[at].first == key) return at;
        }
        return npos;
    }

    // Open addressing with linear probing; a slot holds a member's position + 1, 0 is free.
    // The table is a power of two at least twice the members, so probes stay short.
    void place(size_type at) noexcept {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash(items_[at].first) & mask;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        slots_[slot] = at + 1;
    }

    void reindex() {
        slots_.clear();
        if (items_.size() <= indexFrom) return;
        std::size_t capacity = 32;
        while (capacity < 2 * items_.size())
            capacity *= 2;
        slots_.assign(capacity, 0);
        for (size_type i = 0; i < items_.size(); ++i)
            place(i);
    }

    void indexLast() {
        if (items_.size() <= indexFrom) return;
        if (slots_.empty() || 2 * items_.size() > slots_.size())
            reindex();
        else
            place(items_.size() - 1);
    }

    Container items_;
    std::vector<size_type> slots_;
};

} // namespace tandrel::Json
