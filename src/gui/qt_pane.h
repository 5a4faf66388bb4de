#pragma once
#include <QPlainTextEdit>
#include <QPointer>

#include "common/activity_log.h"

namespace zunfe {

// An activity's live view in the window: a read-only memo.
class QtPane : public Pane {
  public:
    explicit QtPane(QPlainTextEdit* edit) : edit_(edit) {}
    void Append(std::string_view line) override {
        ++count_;
        if (edit_)
            edit_->appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    std::size_t LineCount() const override { return count_; }
    void Clear() override {
        count_ = 0;
        if (edit_) edit_->clear();
    }

  private:
    QPointer<QPlainTextEdit> edit_;
    std::size_t count_ = 0;
};

}  // namespace zunfe
