/*
 * Turns bplist00 bytes into a Value and a Value back into such bytes. Reading starts from the
 * 32-byte trailer, which gives the place and entry size of an offset table; object() looks an
 * index up there, decodes the bytes it points to and comes back through reference() for the
 * members of containers. Writing takes two passes: add() first numbers the values and keys,
 * because the width of a reference depends on how many there are, then write() emits the objects,
 * the table and the trailer. Both classes hold the state of one document, so the free functions
 * make a fresh one per call.
 */
#include "platform/PlistBinary.h"

#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/Text.h"

namespace tandrel::Plist::Binary {

namespace {

// A reader of our own for binary property lists: every offset and count is checked
// against the bytes before use, shared and cyclic references cannot blow up the work,
// and strings may hold any bytes (the library's getters assert on embedded NULs).
class Reader {
  public:
    // Only a view is kept, so the bytes must outlive the call to read(); the Value it returns
    // holds copies of its strings and data.
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // Checks the trailer before any object is touched. The helpers below lean on this: has()
    // subtracts 32 from the size, and object() multiplies an index by offsetSize_, neither with a
    // check of its own.
    std::optional<Value> read() {
        // Header and trailer alone take 40 bytes; anything shorter would make the subtraction in
        // the next line wrap round.
        if (bytes_.size() < 8 + 32 || bytes_.substr(0, 8) != "bplist00") return std::nullopt;
        std::size_t trailer = bytes_.size() - 32;
        offsetSize_ = byte(trailer + 6);
        refSize_ = byte(trailer + 7);
        std::uint64_t count = bigEndian(trailer + 8, 8);
        std::uint64_t top = bigEndian(trailer + 16, 8);
        std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
        // The table has to start after the header and before the trailer, which also keeps
        // `trailer - tableOffset` below from wrapping.
        if (count == 0 || top >= count || tableOffset < 8 || tableOffset >= trailer) return std::nullopt;
        // Dividing the room, rather than multiplying the count, cannot overflow on a huge count.
        // With 100 bytes between table and trailer and two-byte offsets, up to 50 objects pass.
        if (count > (trailer - tableOffset) / offsetSize_) return std::nullopt;
        objectCount_ = count;
        tableOffset_ = static_cast<std::size_t>(tableOffset);
        return object(top, 0);
    }

  private:
    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }

    // Callers have checked that [at, at + size) lies inside the bytes.
    std::uint64_t bigEndian(std::size_t at, std::size_t size) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = (value << 8) | byte(at + i);
        return value;
    }

    // Whether [at, at + size) lies before the trailer. The size is compared with the room left
    // instead of being added to `at`, so that a 64-bit size taken from the file cannot wrap round
    // and pass.
    bool has(std::size_t at, std::uint64_t size) const {
        return at <= bytes_.size() - 32 && size <= bytes_.size() - 32 - at;
    }

    // The count of a container, string or data: the marker's low nibble, or an integer
    // object following it when that nibble is 0xF. Advances `at` past the count.
    std::optional<std::uint64_t> length(std::uint8_t info, std::size_t& at) const {
        // On entry `at` is just past the marker. For the bytes 5F 10 14 the nibble is 0xF, the
        // integer marker 0x10 means one byte, the count is 20 and `at` moves on by two.
        if (info != 0xF) return info;
        if (!has(at, 1)) return std::nullopt;
        std::uint8_t marker = byte(at);
        // Counts of one, two, four or eight bytes are taken; a 16-byte integer would not fit the
        // result.
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return std::nullopt;
        std::size_t size = std::size_t{1} << (marker & 0x0F);
        if (!has(at + 1, size)) return std::nullopt;
        std::uint64_t value = bigEndian(at + 1, size);
        at += 1 + size;
        return value;
    }

    // The caller has checked that refSize_ bytes lie at `at`. The index read there is still
    // unchecked; object() does that.
    std::optional<Value> reference(std::size_t at, int depth) {
        return object(bigEndian(at, refSize_), depth + 1);
    }

    // Decodes one object by its index in the offset table. An absent result from any member is
    // passed straight up, so a single bad object refuses the whole document.
    std::optional<Value> object(std::uint64_t index, int depth) {
        // A container that refers to itself ends at the depth limit, and one referred to many
        // times is decoded and counted afresh each time. The index test must come first, as the
        // table lookup below relies on it.
        if (index >= objectCount_ || depth > maxDepth || ++visited_ > maxObjects) return std::nullopt;
        std::uint64_t offset =
            bigEndian(tableOffset_ + static_cast<std::size_t>(index) * offsetSize_, offsetSize_);
        // Offsets below 8 would point into the header. The test is made on the 64-bit value,
        // before it is used as a position.
        if (offset < 8 || !has(static_cast<std::size_t>(offset), 1)) return std::nullopt;
        auto at = static_cast<std::size_t>(offset);
        std::uint8_t marker = byte(at++);
        std::uint8_t info = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08) return Value(false);
            if (marker == 0x09) return Value(true);
            return std::nullopt;
        case 0x1: {
            if (info > 4) return std::nullopt;
            std::size_t size = std::size_t{1} << info;
            if (!has(at, size)) return std::nullopt;
            // 16-byte integers carry the value in their low eight bytes.
            std::size_t start = size == 16 ? at + 8 : at;
            std::uint64_t raw = bigEndian(start, size == 16 ? 8 : size);
            // Shorter integers are zero-extended, so a single byte FF reads as 255, while eight
            // bytes of FF read as -1.
            return Value(static_cast<std::int64_t>(raw));
        }
        case 0x2:
        case 0x3: {
            // Dates have just the eight-byte form; reals may have four or eight bytes.
            if ((marker >> 4) == 0x3 && info != 3) return std::nullopt;
            if (info != 2 && info != 3) return std::nullopt;
            std::size_t size = std::size_t{1} << info;
            if (!has(at, size)) return std::nullopt;
            std::uint64_t raw = bigEndian(at, size);
            double real;
            if (size == 4) {
                float f;
                // Narrowed first, so that memcpy copies the four meaningful bytes whatever the
                // byte order of the machine.
                auto r32 = static_cast<std::uint32_t>(raw);
                std::memcpy(&f, &r32, 4);
                real = f;
            } else {
                std::memcpy(&real, &raw, 8);
            }
            if ((marker >> 4) == 0x3) return Value(Date{real});
            return Value(real);
        }
        case 0x4: {
            auto n = length(info, at);
            // The count may be any 64-bit number here; has() must accept it before it is used as a
            // size.
            if (!n || !has(at, *n)) return std::nullopt;
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data() + at);
            return Value(Data(p, p + *n));
        }
        case 0x5: {
            auto n = length(info, at);
            if (!n || !has(at, *n)) return std::nullopt;
            return Value(std::string(bytes_.substr(at, static_cast<std::size_t>(*n))));
        }
        case 0x6: {
            auto n = length(info, at);
            // The count is in 16-bit units. Comparing it with the file size first keeps `*n * 2`
            // from overflowing and slipping past has().
            if (!n || *n > bytes_.size() || !has(at, *n * 2)) return std::nullopt;
            return Value(utf16(at, static_cast<std::size_t>(*n)));
        }
        case 0x8: {
            // For a UID the nibble is the byte count less one: 0x80 has one byte, 0x83 four. It
            // becomes a plain integer, so writing the value again yields an integer object and not
            // a UID.
            std::size_t size = info + 1u;
            if (size > 8 || !has(at, size)) return std::nullopt;
            return Value(static_cast<std::int64_t>(bigEndian(at, size)));
        }
        case 0xA:
        case 0xC: {
            auto n = length(info, at);
            // As with strings, the count is bounded before it is multiplied, here by at most 8.
            // Sets (0xC) come out as arrays in their stored order.
            if (!n || *n > bytes_.size() || !has(at, *n * refSize_)) return std::nullopt;
            Array array;
            array.reserve(static_cast<std::size_t>(*n));
            for (std::uint64_t i = 0; i < *n; ++i) {
                auto item = reference(at + static_cast<std::size_t>(i) * refSize_, depth);
                if (!item) return std::nullopt;
                array.push_back(std::move(*item));
            }
            return Value(std::move(array));
        }
        case 0xD: {
            auto n = length(info, at);
            if (!n || *n > bytes_.size() || !has(at, *n * 2 * refSize_)) return std::nullopt;
            Dictionary dictionary;
            // All key references come first, then all value references. With three entries and
            // one-byte references, the keys are at `at` to `at + 2` and their values at `at + 3`
            // to `at + 5`.
            std::size_t values = at + static_cast<std::size_t>(*n) * refSize_;
            for (std::uint64_t i = 0; i < *n; ++i) {
                auto key = reference(at + static_cast<std::size_t>(i) * refSize_, depth);
                // Keys are ordinary objects in this format and could be of any type; the get_if
                // below may be dereferenced only because of this test.
                if (!key || !key->string()) return std::nullopt;
                auto item = reference(values + static_cast<std::size_t>(i) * refSize_, depth);
                if (!item) return std::nullopt;
                // When a key occurs twice, the later entry wins.
                dictionary.insert_or_assign(std::move(*std::get_if<std::string>(&key->storage())),
                                            std::move(*item));
            }
            return Value(std::move(dictionary));
        }
        default:
            return std::nullopt;
        }
    }

    // UTF-16BE to UTF-8; an unpaired surrogate becomes U+FFFD.
    std::string utf16(std::size_t at, std::size_t units) const {
        std::string out;
        out.reserve(units);
        auto append = [&out](std::uint32_t c) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        };
        for (std::size_t i = 0; i < units; ++i) {
            auto unit = static_cast<std::uint32_t>(bigEndian(at + 2 * i, 2));
            // A high surrogate in the last position has no partner to look at; the bound on i
            // keeps the read inside the string.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
                auto low = static_cast<std::uint32_t>(bigEndian(at + 2 * (i + 1), 2));
                if (low >= 0xDC00 && low < 0xE000) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which append()
                    // writes as F0 9F 98 80.
                    append(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    // Skips the low half just used. When the pair does not match, i stays put and
                    // the following unit is decoded in its own right.
                    ++i;
                    continue;
                }
            }
            append(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        }
        return out;
    }

    // A binary plist may share objects; counting every visit bounds the work a small
    // file full of repeated references can cause.
    static constexpr std::uint64_t maxObjects = 250'000;

    std::string_view bytes_;
    std::size_t offsetSize_ = 0, refSize_ = 0, tableOffset_ = 0;
    // objectCount_ is the limit for indices; visited_ counts calls of object(), repeats included,
    // and so may exceed it.
    std::uint64_t objectCount_ = 0, visited_ = 0;
};

// The writer of the same format: every object written once, in the order a walk from the
// top meets them, each string with all its bytes.
class Writer {
  public:
    // Meant for one call per Writer: objects_ is not emptied, and the trailer names index 0 as the
    // top. The Value must stay unchanged until this returns, since the objects point into it.
    std::string write(const Value& top) {
        add(top);
        // Must be known before the first container is written. Indices start at 0, so 256 objects
        // still fit one-byte references and 257 need two.
        refSize_ = bytesFor(objects_.size() - 1);
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const auto& object : objects_) {
            offsets.push_back(out.size());
            if (object.key)
                writeString(out, *object.key);
            else
                writeObject(out, object);
        }
        const std::uint64_t tableOffset = out.size();
        // Offsets only grow, so the last one decides the width for the whole table.
        const std::size_t offsetSize = bytesFor(offsets.back());
        for (auto offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        // The trailer is these six bytes, two sizes and three eight-byte numbers, 32 in all;
        // Reader finds its fields by counting back from the end.
        out.append(6, '\0');
        out += static_cast<char>(offsetSize);
        out += static_cast<char>(refSize_);
        appendBigEndian(out, objects_.size(), 8);
        appendBigEndian(out, 0, 8); // the top object comes first
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

  private:
    // One entry of the offset table to be: either `value` or `key` is set. `references` is filled
    // for containers and stays empty otherwise.
    struct Object {
        const Value* value = nullptr;
        const std::string* key = nullptr;
        std::vector<std::uint64_t> references;
    };

    // The result is always a power of two, which appendInteger needs to encode it as an exponent.
    static std::size_t bytesFor(std::uint64_t largest) {
        if (largest <= 0xFF) return 1;
        if (largest <= 0xFFFF) return 2;
        if (largest <= 0xFFFFFFFF) return 4;
        return 8;
    }

    static void appendBigEndian(std::string& out, std::uint64_t value, std::size_t size) {
        for (std::size_t i = size; i-- > 0;)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }

    // Gives the value the next index, then numbers what it contains. Equal values are not merged;
    // each occurrence gets its own object.
    std::uint64_t add(const Value& value) {
        const std::uint64_t index = objects_.size();
        objects_.push_back(Object{&value, nullptr, {}});
        // Collected in a local, because the recursive calls grow objects_ and may move its
        // elements; for the same reason the entry is found again by index at the end.
        std::vector<std::uint64_t> references;
        if (const auto* array = value.array()) {
            references.reserve(array->size());
            for (const auto& item : *array)
                references.push_back(add(item));
        } else if (const auto* dictionary = value.dictionary()) {
            references.reserve(dictionary->size() * 2);
            for (const auto& entry : *dictionary) {
                // Keys are numbered before any value, in the layout the reader expects. For {a: 1,
                // b: [2]} the dictionary is 0, the keys 1 and 2, the values 3 and 4 and the inner
                // 2 is 5, so its references are 1, 2, 3, 4.
                references.push_back(objects_.size());
                objects_.push_back(Object{nullptr, &entry.first, {}});
            }
            for (const auto& entry : *dictionary)
                references.push_back(add(entry.second));
        }
        objects_[index].references = std::move(references);
        return index;
    }

    // A marker with its count: in the low nibble when it fits, else an integer after it.
    static void appendMarker(std::string& out, std::uint8_t kind, std::uint64_t count) {
        // A count of 15 already needs the longer form, since the nibble 0xF is the sign for it.
        // Twenty ASCII characters start with 5F 10 14.
        if (count < 0xF) {
            out += static_cast<char>((kind << 4) | count);
            return;
        }
        out += static_cast<char>((kind << 4) | 0xF);
        appendInteger(out, count);
    }

    // Integers of one, two or four bytes are unsigned; eight bytes hold every other value,
    // negative ones in two's complement, as the readers expect.
    static void appendInteger(std::string& out, std::uint64_t value) {
        const std::size_t size = value > 0xFFFFFFFF ? 8 : bytesFor(value);
        // The low nibble is the exponent of the size: 1, 2, 4 and 8 bytes give 0 to 3. Thus 300
        // becomes 11 01 2C, and -1 becomes 13 followed by eight bytes of FF.
        out += static_cast<char>(0x10 | std::countr_zero(size));
        appendBigEndian(out, value, size);
    }

    // ASCII (NUL included) as one byte per character, other UTF-8 as UTF-16; bytes that
    // are no UTF-8 at all as they are, which is how the reader gave them.
    static void writeString(std::string& out, const std::string& text) {
        bool ascii = true;
        for (unsigned char c : text)
            if (c >= 0x80) {
                ascii = false;
                break;
            }
        // The decoding below reads continuation bytes without checking the end of the text, so
        // only valid UTF-8 may get past this point.
        if (ascii || !Text::isValidUTF8(text)) {
            appendMarker(out, 0x5, text.size());
            out += text;
            return;
        }
        std::vector<std::uint16_t> units;
        // Enough for any text: one to three bytes make one unit, and four bytes make two.
        units.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // The mask drops the length bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three
            // or four bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += length;
            if (c >= 0x10000) {
                // The reverse of the pairing in Reader::utf16: 0x1F600 leaves 0xF600, whose upper
                // part 0x3D and lower part 0x200 give D83D DE00.
                c -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                units.push_back(static_cast<std::uint16_t>(c));
            }
        }
        // The count is of units, not bytes, so it can be written only after the whole text is
        // converted.
        appendMarker(out, 0x6, units.size());
        for (auto unit : units)
            appendBigEndian(out, unit, 2);
    }

    void writeReferences(std::string& out, const std::vector<std::uint64_t>& references) const {
        for (auto reference : references)
            appendBigEndian(out, reference, refSize_);
    }

    // Called for entries with a `value`; write() sends keys to writeString itself. Containers
    // write only their references here, as their members are objects of their own.
    void writeObject(std::string& out, const Object& object) const {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    writeString(out, v);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    appendInteger(out, static_cast<std::uint64_t>(v));
                } else if constexpr (std::is_same_v<T, double>) {
                    out += '\x23';
                    appendBigEndian(out, std::bit_cast<std::uint64_t>(v), 8);
                } else if constexpr (std::is_same_v<T, bool>) {
                    out += v ? '\x09' : '\x08';
                } else if constexpr (std::is_same_v<T, Date>) {
                    out += '\x33';
                    appendBigEndian(out, std::bit_cast<std::uint64_t>(v.secondsSinceReferenceDate), 8);
                } else if constexpr (std::is_same_v<T, Data>) {
                    appendMarker(out, 0x4, v.size());
                    out.append(reinterpret_cast<const char*>(v.data()), v.size());
                } else if constexpr (std::is_same_v<T, Array>) {
                    appendMarker(out, 0xA, v.size());
                    writeReferences(out, object.references);
                } else {
                    // The count is of entries, while the references that follow are twice as many,
                    // keys before values.
                    appendMarker(out, 0xD, v.size());
                    writeReferences(out, object.references);
                }
            },
            object.value->storage());
    }

    // The position in this vector is the object's index in the file.
    std::vector<Object> objects_;
    std::size_t refSize_ = 1;
};

} // namespace

std::optional<Value> read(std::string_view bytes) {
    return Reader(bytes).read();
}

std::string write(const Value& value) {
    return Writer().write(value);
}

} // namespace tandrel::Plist::Binary
