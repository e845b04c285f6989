#pragma once

#include <QString>
#include <optional>

namespace brimsnap {

// What reading a form gives: the request, or the text of the error box that says why not.
template <typename T>
struct FormResult {
    std::optional<T> value;
    QString error;

    static FormResult failure(QString message) { return {std::nullopt, std::move(message)}; }
};

}  // namespace brimsnap
