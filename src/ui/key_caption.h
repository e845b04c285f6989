#pragma once

#include <QString>

#include "platform/input_hooks.h"

namespace brimsnap {

// How one press reads in the caption.
struct KeyText {
    QString text;        // "Ctrl+Shift+S", "Shift+Tab", "é"; "" when the press is not shown
    bool typed = false;  // plain typing, shown only with all keys
};

// A combination with Ctrl, Alt or Super, or Shift with a named key, reads as the user names it
// ("Ctrl+Shift+S", "Shift+F5", "Ctrl+Num 5"). Plain typing and lone named keys read as "" unless
// all_keys is set, so that a password typed while recording stays out of the clip; a modifier
// alone never shows.
KeyText key_text(const KeyPress& press, bool all_keys);

// The caption across presses: the same combination again counts up ("Ctrl+Z ×3"), typed text
// runs on ("hello"), and it goes SHOWN_MS after the last press.
class KeyCaption {
  public:
    static constexpr qint64 SHOWN_MS = 1500;
    // Typed text keeps its last this many characters.
    static constexpr int TYPED_CHARS = 24;

    explicit KeyCaption(bool all_keys = false) : all_keys_(all_keys) {}

    void set_all_keys(bool all_keys);
    // Returns whether the caption changed.
    bool press(const KeyPress& press, qint64 at_ms);
    // The caption at now_ms; "" when there is none.
    QString text(qint64 now_ms) const;
    // When the caption goes, if no press comes first.
    qint64 ends_at() const { return last_ms_ + SHOWN_MS; }
    void clear();

  private:
    bool all_keys_;
    QString shown_;
    bool typed_ = false;
    int count_ = 0;
    qint64 last_ms_ = 0;
    QString accent_;  // a dead key waiting for its letter
};

}  // namespace brimsnap
