#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QStringView>

// The receive area: a multi-line, word-wrapped text field that stays fast
// however long its text grows.
class ReceiveView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit ReceiveView(QWidget* parent = nullptr);
    ~ReceiveView() override;

    QString text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }
    qsizetype length() const { return text_.size(); }
    void setText(const QString& text);
    void clear() { setText(QString()); }
    // Appends program text at the end (not an edit of the user's).
    void append(QStringView text);

Q_SIGNALS:
    void textChanged();

private:
    QString text_;
};
