#include "platform/ui/Widgets.h"

#include "platform/Language.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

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

// Whether the shown cells of a column hold numbers (positions, counts,
// prices), which are never cut.
bool numericColumn(const QAbstractItemModel* model, int column)
{
    const int rows = std::min(model->rowCount(), 500);
    bool any = false;
    for (int row = 0; row < rows; ++row) {
        const QString text = model->index(row, column).data().toString().trimmed();
        if (text.isEmpty())
            continue;
        bool number = false;
        text.toDouble(&number);
        if (!number)
            return false;
        any = true;
    }
    return any;
}

// Fits the columns of one grid and shows a cut cell's or caption's whole
// text as its tooltip; owned by the grid.
class ColumnFitter : public QObject {
public:
    ColumnFitter(QTableView* grid, int widest, QList<int> whole)
        : QObject(grid), grid_(grid), widest_(widest), whole_(std::move(whole))
    {
        QHeaderView* header = grid_->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setStretchLastSection(true);
        header->setMinimumSectionSize(16);
        header->setTextElideMode(Qt::ElideRight);
        viewport_ = grid_->viewport();
        viewport_->installEventFilter(this);
        header_ = header->viewport();
        header_->installEventFilter(this);
        if (QAbstractItemModel* model = grid_->model()) {
            connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::later);
            connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::later);
            connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFitter::later);
            connect(model, &QAbstractItemModel::columnsInserted, this, &ColumnFitter::later);
            connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnFitter::later);
            // A revealed password is wider than its dots.
            connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFitter::later);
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
        if (event->type() == QEvent::ToolTip && (watched == viewport_ || watched == header_))
            return tooltip(watched == header_, static_cast<QHelpEvent*>(event));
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

    // Room a cell's text needs besides the text itself.
    int cellMargin() const
    {
        return 2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1) + 1;
    }

    // The whole text of a cut cell or caption, as a tooltip.
    bool tooltip(bool caption, QHelpEvent* help)
    {
        QHeaderView* header = grid_->horizontalHeader();
        QString text;
        QRect place;
        if (caption) {
            const int column = header->logicalIndexAt(help->pos());
            if (column >= 0 && header->sectionSizeHint(column) > header->sectionSize(column)) {
                text = grid_->model()->headerData(column, Qt::Horizontal).toString();
                place = QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                              header->height());
            }
        } else {
            const QModelIndex index = grid_->indexAt(help->pos());
            const QString shown = index.data().toString();
            if (index.isValid()
                && (shown.contains(QLatin1Char('\n'))
                    || grid_->fontMetrics().horizontalAdvance(shown) + cellMargin() > grid_->columnWidth(index.column()))) {
                text = shown;
                place = grid_->visualRect(index);
            }
        }
        QWidget* over = caption ? header_ : viewport_;
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, over, place);
        return true;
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
        const int textFloor = grid_->fontMetrics().averageCharWidth() * 12;
        QList<int> caption(count, 0);   // the header's caption
        QList<int> contents(count, 0);  // the widest cell
        QList<int> floor(count, 0);     // never narrower: numbers and names whole
        QList<int> wanted(count, 0);    // caption and contents
        const QAbstractItemView* view = grid_;
        for (int c = 0; c < count; ++c) {
            if (header->isSectionHidden(c))
                continue;
            caption[c] = header->sectionSizeHint(c);
            contents[c] = view->sizeHintForColumn(c);
            const bool whole = whole_.contains(c) || numericColumn(model, c);
            if (!whole)
                contents[c] = std::min(contents[c], widest_);
            floor[c] = whole ? contents[c] : std::min(contents[c], textFloor);
            wanted[c] = std::max(caption[c], contents[c]);
        }
        // Too wide: first the captions wider than their columns' contents
        // give up room (shown whole in their tooltips), then the texts that
        // may be cut, down to a few words; numbers and names stay whole.
        const int room = width_ > 0 ? width_ : grid_->width();
        shrink(wanted, contents, room);
        shrink(wanted, floor, room);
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

    // Narrows the columns toward their least widths, each in proportion to
    // what it has beyond it, until they fit the room.
    static void shrink(QList<int>& widths, const QList<int>& least, int room)
    {
        int total = std::accumulate(widths.begin(), widths.end(), 0);
        int spare = 0;
        for (int c = 0; c < widths.size(); ++c)
            spare += std::max(0, widths[c] - least[c]);
        if (total <= room || spare <= 0)
            return;
        const double keep = std::max(0.0, 1.0 - double(total - room) / spare);
        for (int c = 0; c < widths.size(); ++c) {
            if (widths[c] > least[c])
                widths[c] = least[c] + int((widths[c] - least[c]) * keep);
        }
    }

    static constexpr int kLeastRows = 3;

    QTableView* grid_;
    QWidget* viewport_ = nullptr;
    QWidget* header_ = nullptr;
    int widest_;
    QList<int> whole_;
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

void fitColumns(QTableView* grid, int widest, QList<int> whole)
{
    new ColumnFitter(grid, widest, std::move(whole));
}

}  // namespace pelmora::ui
