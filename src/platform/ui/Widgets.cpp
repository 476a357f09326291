#include "platform/ui/Widgets.h"

#include "platform/Language.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <numeric>

namespace pelmora::ui {

QToolButton* speedButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = make<QToolButton>(name, parent);
    button->setText(caption);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

namespace {

// An eye, open or struck through, drawn in the text colour.
QIcon eyeIcon(const QColor& colour, bool struck)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.5));
    QPainterPath lids;
    lids.moveTo(3, 16);
    lids.quadTo(16, 2, 29, 16);
    lids.quadTo(16, 30, 3, 16);
    painter.drawPath(lids);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(16, 16), 5, 5);
    if (struck)
        painter.drawLine(QPointF(5, 27), QPointF(27, 5));
    return QIcon(picture);
}

QString showText()
{
    return tr2(QStringLiteral("Show the password"), QStringLiteral("Показать пароль"));
}

QString hideText()
{
    return tr2(QStringLiteral("Hide the password"), QStringLiteral("Скрыть пароль"));
}

// Fits the columns of one grid; owned by the grid.
class ColumnFitter : public QObject {
public:
    ColumnFitter(QTableView* grid, int widest) : QObject(grid), grid_(grid), widest_(widest)
    {
        QHeaderView* header = grid_->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setStretchLastSection(true);
        header->setMinimumSectionSize(24);
        viewport_ = grid_->viewport();
        viewport_->installEventFilter(this);
        if (QAbstractItemModel* model = grid_->model()) {
            connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::later);
            connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::later);
            connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFitter::later);
            connect(model, &QAbstractItemModel::columnsInserted, this, &ColumnFitter::later);
            connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnFitter::later);
        }
        later();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The viewport's own pointer: while the grid is destroyed its
        // children still send events here, and the grid is no longer a
        // scroll area to ask.
        if (event->type() == QEvent::Resize && watched == viewport_ && viewport_->width() != width_)
            later();
        return QObject::eventFilter(watched, event);
    }

private:
    void later()
    {
        if (!pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] { fit(); });
        }
        // A grid that is shown at once gets its widths at once too.
        if (grid_->isVisible())
            fit();
    }

    void fit()
    {
        pending_ = false;
        QAbstractItemModel* model = grid_->model();
        QHeaderView* header = grid_->horizontalHeader();
        if (!model || header->count() == 0)
            return;
        width_ = grid_->viewport()->width();
        const int count = header->count();
        QList<int> least(count, 0);  // the header's caption
        QList<int> wanted(count, 0);  // caption and contents
        for (int c = 0; c < count; ++c) {
            if (header->isSectionHidden(c))
                continue;
            least[c] = header->sectionSizeHint(c);
            // The header's caption and the contents.
            grid_->resizeColumnToContents(c);
            wanted[c] = std::max(least[c], std::min(header->sectionSize(c), widest_));
        }
        int total = std::accumulate(wanted.begin(), wanted.end(), 0);
        // Too wide: the columns wider than their captions give up room,
        // each in proportion to what it has beyond its caption.
        const int room = width_ > 0 ? width_ : grid_->width();
        int spare = 0;
        for (int c = 0; c < count; ++c)
            spare += wanted[c] - least[c];
        if (total > room && spare > 0) {
            const double keep = std::max(0.0, 1.0 - double(total - room) / spare);
            total = 0;
            for (int c = 0; c < count; ++c) {
                wanted[c] = least[c] + int((wanted[c] - least[c]) * keep);
                total += wanted[c];
            }
        }
        const QSignalBlocker quiet(header);
        for (int c = 0; c < count; ++c) {
            if (!header->isSectionHidden(c))
                header->resizeSection(c, wanted[c]);
        }
        // Room for the header, a few rows and a scroll bar below them.
        const int height = header->sizeHint().height() + kLeastRows * grid_->verticalHeader()->defaultSectionSize()
                           + 2 * grid_->frameWidth() + grid_->horizontalScrollBar()->sizeHint().height();
        if (grid_->minimumHeight() < height)
            grid_->setMinimumHeight(height);
    }

    static constexpr int kLeastRows = 3;

    QTableView* grid_;
    QWidget* viewport_ = nullptr;
    int widest_;
    int width_ = -1;
    bool pending_ = false;
};

}  // namespace

QAction* makePasswordField(QLineEdit* field)
{
    field->setEchoMode(QLineEdit::Password);
    const QColor colour = field->palette().color(QPalette::Text);
    auto* eye = field->addAction(eyeIcon(colour, false), QLineEdit::TrailingPosition);
    eye->setObjectName(field->objectName() + QStringLiteral("_Show"));
    eye->setCheckable(true);
    eye->setToolTip(showText());
    QObject::connect(eye, &QAction::toggled, field, [field, eye, colour](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        eye->setIcon(eyeIcon(colour, shown));
        eye->setToolTip(shown ? hideText() : showText());
    });
    return eye;
}

void fitColumns(QTableView* grid, int widest)
{
    new ColumnFitter(grid, widest);
}

}  // namespace pelmora::ui
