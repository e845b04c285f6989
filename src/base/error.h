#pragma once

#include <QString>
#include <stdexcept>

namespace brimsnap {

// Base of the program's own failures; the message is meant for the user's error box.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

}  // namespace brimsnap
