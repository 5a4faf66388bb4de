#pragma once
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThread>

#include <atomic>

#include "common/activity_log.h"

namespace zunfe {

// An activity's live view in the window: a read-only memo. Lines of notes in
// flight come from their own threads; the widget is only ever touched on its
// own (the GUI) thread, where they arrive queued, each line whole (the lines of
// one thread in the order written).
class QtPane : public Pane {
  public:
    explicit QtPane(QPlainTextEdit* edit) : edit_(edit) {}
    void Append(std::string_view line) override {
        ++count_;
        QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        OnWidget([text](QPlainTextEdit* edit) { edit->appendPlainText(text); });
    }
    std::size_t LineCount() const override { return count_; }
    void Clear() override {
        count_ = 0;
        OnWidget([](QPlainTextEdit* edit) { edit->clear(); });
    }

  private:
    template <class F>
    void OnWidget(F&& f) {
        QPlainTextEdit* edit = edit_.data();
        if (edit == nullptr) return;
        if (QThread::currentThread() == edit->thread()) return f(edit);
        QPointer<QPlainTextEdit> target = edit_;
        QMetaObject::invokeMethod(
            edit,
            [target, f = std::forward<F>(f)] {
                if (target) f(target.data());
            },
            Qt::QueuedConnection);
    }

    QPointer<QPlainTextEdit> edit_;
    std::atomic<std::size_t> count_ = 0;
};

}  // namespace zunfe
