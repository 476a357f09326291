#pragma once
// A titled panel of the main window's column that folds to its title bar.
// Its content lives in body(). A double-click on the title strip is
// reported; so is a single click on the title strip of a folded panel,
// which opens it (the arrow at the strip's right end shows which panels
// open that way). The title strip also takes the keyboard focus (Tab):
// Enter or Space there acts as a double-click on it, so every panel opens
// from the keyboard. The owner decides the heights.
#include <QElapsedTimer>
#include <QGroupBox>

namespace pelmora {

class FoldingGroupBox : public QGroupBox {
    Q_OBJECT
public:
    FoldingGroupBox(const QString& name, QWidget* parent = nullptr);

    QWidget* body() const { return body_; }

    // The panel's height; at the folded height only the title shows.
    void setPanelHeight(int height);
    int panelHeight() const { return height_; }
    bool isFolded() const;

signals:
    void titleDoubleClicked();
    // A click on the title of a folded panel: it asks to be opened.
    void openRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool onTitle(const QPointF& at) const;

    QWidget* body_;
    int height_ = 0;
    bool pressedFolded_ = false;
    // When a click last opened the panel: the double-click it may start
    // must not fold it again.
    QElapsedTimer openedByClick_;
};

}  // namespace pelmora
