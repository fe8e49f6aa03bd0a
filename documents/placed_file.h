#pragma once
// A document written in one step: a reader never sees half of it, and a
// file that was not to be replaced never is.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace zel::documents {

enum class Placing {
    Replace, // the file, where there is one, is replaced
    OnlyNew, // a file of that name stays as it is
};

// Why a document was not placed.
struct PlacingError : std::runtime_error {
    PlacingError(const std::string& why, bool nameTaken)
        : std::runtime_error(why)
        , exists(nameTaken)
    {
    }
    bool exists; // OnlyNew met a file of that name
};

// `bytes` as the file `target`, written beside it and moved into place, in
// the mode the user's umask gives. Throws PlacingError.
void placeFile(const std::filesystem::path& target, const std::string& bytes, Placing how);

} // namespace zel::documents
