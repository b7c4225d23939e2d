#pragma once
// Unicode helpers backed by ICU. All strings are UTF-8; invalid sequences are treated
// as U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::Text {

/// Full, locale-independent case mapping (ß upper-cases to SS).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

/// The extended grapheme clusters of `text`, in order.
std::vector<std::string> graphemes(std::string_view text);

/// Whether a character counts as a letter or a number: its first code point has the
/// Alphabetic property or a numeric type.
bool isLetterOrNumber(std::string_view character);

/// Word capitalisation: the first letter of every word upper case, the rest lower case
/// (work -> Work, my-team -> My-Team).
std::string capitalized(std::string_view text);

/// `text` without the white space at either end that is not a line break: tabs and the
/// space characters (general category Zs, the no-break space included). How a typed
/// profile name or account label is taken, in the window and in tandrelctl alike.
std::string trimmedSpaces(std::string_view text);

/// Whether `name` can stand for exactly one entry of a folder: not empty, not "." or
/// "..", and holding neither "/" nor NUL. A slug, an extension id or a resource name from
/// another program's file is used as a path component only when this holds.
bool isSingleComponent(std::string_view name) noexcept;

/// An ASCII rendering of `text` (Any-Latin; Latin-ASCII): Café gives Cafe, 日本 gives
/// ri ben. Characters without an ASCII form are left as they are.
std::string asciiForm(std::string_view text);

/// Replaces invalid UTF-8 sequences by U+FFFD.
std::string validUTF8(std::string_view bytes);
bool isValidUTF8(std::string_view bytes);

} // namespace tandrel::Text
