#pragma once
// The sentence an operation shows for whatever it caught.

#include <exception>
#include <string>

namespace tandrel {

/// The exception's what(), or a general sentence for anything that is not an exception.
inline std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The operation couldn\u2019t be completed.";
    }
}

} // namespace tandrel
