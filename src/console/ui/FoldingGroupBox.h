#pragma once
// A titled panel of the main window's column that folds to its title bar.
// Its content lives in body(); a double-click on the title strip is
// reported, the owner decides the heights.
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

signals:
    void titleDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QWidget* body_;
    int height_ = 0;
};

}  // namespace pelmora
