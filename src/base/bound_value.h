#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include "base/error.h"

namespace brimsnap {

// A number was read from a value whose text is no number; what() says which field holds what.
class ValueError : public Error {
  public:
    using Error::Error;
};

// An observable value that a control and the logic share. Every write notifies, even one that
// leaves the value as it was, so displays that format the value are always rewritten.
class BoundValue : public QObject {
    Q_OBJECT

  public:
    enum class Kind { Text, Whole, Real, Flag };

    BoundValue(Kind kind, QString label, QVariant initial, QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    // The name the user knows the value by ("Frame Rate"), used in error messages.
    const QString& label() const { return label_; }

    void set(const QVariant& value);
    QVariant raw() const { return value_; }

    QString text() const;
    // Whole numbers truncate toward zero; a real written into a whole value reads back truncated.
    qint64 whole() const;
    double real() const;
    bool flag() const;

  signals:
    void changed();

  private:
    Kind kind_;
    QString label_;
    QVariant value_;
};

}  // namespace brimsnap
