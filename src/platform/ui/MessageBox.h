#pragma once
// The console's message box: a question or a message, its text wrapped at a
// readable width and never wider or taller than the screen it opens on, in
// a window sized to its text.
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

class QLabel;
class QScrollArea;

namespace pelmora {

class MessageBox : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Message, Question };

    MessageBox(Kind kind, const QString& title, const QString& text, QWidget* parent = nullptr);

    QString text() const;
    QLabel* textLabel() const { return label_; }
    QDialogButtonBox* buttonBox() const { return buttons_; }
    QAbstractButton* button(QDialogButtonBox::StandardButton which) const { return buttons_->button(which); }
    // True once the box was closed with Yes (a question) or OK (a message).
    bool accepted() const { return result() == QDialog::Accepted; }

    // The width a text gets in a box: its widest line, but no wider than a
    // readable line of the font nor than `room`, and at least `least`.
    static int textWidth(const QFontMetrics& metrics, const QString& text, int room, int least);
    // The same text with a break opportunity inside each word wider than
    // `width`, so that a long path or address wraps instead of being cut.
    static QString breakableText(const QFontMetrics& metrics, const QString& text, int width);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitToScreen();

    QString text_;
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace pelmora
