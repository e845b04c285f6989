#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/dialogs.h"

namespace brimsnap::testing {

// Records every box and chooser the program opens and answers from a script. The calls live in
// a shared log so the test can read them after the controller took ownership of the dialogs.
struct DialogCall {
    QString kind;  // "info", "error", "yes_no", "file", "folder"
    QString text;  // box text, or chooser title
    QString start_dir;
    QStringList filters;
    QString details;  // error boxes: the text behind "Show Details..."
    DefaultAnswer default_answer = DefaultAnswer::Yes;  // yes/no questions
};

struct DialogScript {
    std::vector<DialogCall> calls;
    std::deque<bool> yes_no_answers;    // default: No
    std::function<void()> while_asked;  // runs while a yes/no question is open
    std::deque<QString> file_answers;   // default: cancelled
    std::deque<QString> folder_answers;

    int count(const QString& kind) const {
        int n = 0;
        for (const DialogCall& call : calls) {
            n += call.kind == kind ? 1 : 0;
        }
        return n;
    }
    QString last_text(const QString& kind) const {
        const DialogCall* call = last(kind);
        return call != nullptr ? call->text : QString();
    }
    QString last_details(const QString& kind) const {
        const DialogCall* call = last(kind);
        return call != nullptr ? call->details : QString();
    }
    const DialogCall* last(const QString& kind) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->kind == kind) {
                return &*it;
            }
        }
        return nullptr;
    }
};

class ScriptedDialogs : public Dialogs {
  public:
    explicit ScriptedDialogs(std::shared_ptr<DialogScript> script) : script_(std::move(script)) {}

    void show_info(const QString& text) override {
        script_->calls.push_back({"info", text, {}, {}});
    }
    void show_error(const QString& text, const QString& details = {}) override {
        script_->calls.push_back({"error", text, {}, {}, details});
    }
    bool ask_yes_no(const QString& text, DefaultAnswer default_answer) override {
        script_->calls.push_back({"yes_no", text, {}, {}, {}, default_answer});
        if (script_->while_asked) {
            script_->while_asked();
        }
        return take(script_->yes_no_answers, false);
    }
    QString choose_file(const QString& title, const QString& start_dir,
                        const QStringList& filters) override {
        script_->calls.push_back({"file", title, start_dir, filters});
        return take(script_->file_answers, QString());
    }
    QString choose_folder(const QString& title, const QString& start_dir) override {
        script_->calls.push_back({"folder", title, start_dir, {}});
        return take(script_->folder_answers, QString());
    }

  private:
    template <typename T>
    static T take(std::deque<T>& answers, T fallback) {
        if (answers.empty()) {
            return fallback;
        }
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::shared_ptr<DialogScript> script_;
};

}  // namespace brimsnap::testing
