#pragma once
// A label that reports a click: the about panel's web and mail links.
#include <QLabel>

namespace pelmora {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& name, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace pelmora
