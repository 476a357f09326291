#include "platform/ui/MessageBox.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace pelmora {

namespace {

// Room a window manager's title bar takes besides the title: an icon and
// three buttons.
constexpr int kTitleBarChrome = 120;
// Room a window manager's frame takes around a window: borders beside it,
// a title bar and a border above and below it.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;
// A readable line: about as many characters as a printed page's.
constexpr int kReadableCharacters = 70;
// A break opportunity that draws nothing.
constexpr QChar kBreak(0x200B);

}  // namespace

MessageBox::MessageBox(Kind kind, const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), text_(text)
{
    setObjectName(QStringLiteral("MessageBox"));
    setWindowTitle(title);
    setModal(true);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("MessageBoxIcon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    const QIcon icon = style()->standardIcon(kind == Kind::Question ? QStyle::SP_MessageBoxQuestion
                                                                    : QStyle::SP_MessageBoxInformation,
                                             nullptr, this);
    icon_->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatio()));
    icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("MessageBoxText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setFocusPolicy(Qt::NoFocus);

    // A text taller than the screen scrolls; any other fills the area whole.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("MessageBoxScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->setWidget(label_);
    scroll_->viewport()->setAutoFillBackground(false);
    label_->setAutoFillBackground(false);

    buttons_ = new QDialogButtonBox(this);
    buttons_->setObjectName(QStringLiteral("MessageBoxButtons"));
    QPushButton* main = nullptr;
    if (kind == Kind::Question) {
        main = buttons_->addButton(QDialogButtonBox::Yes);
        buttons_->addButton(QDialogButtonBox::No);
    } else {
        main = buttons_->addButton(QDialogButtonBox::Ok);
    }
    main->setDefault(true);
    main->setFocus();
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon_, 0, 0, Qt::AlignTop);
    layout->addWidget(scroll_, 0, 1, Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(buttons_, 1, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    fitToScreen();
}

QString MessageBox::text() const { return text_; }

int MessageBox::textWidth(const QFontMetrics& metrics, const QString& text, int room, int least)
{
    // Whole pixels and one more: a line as wide as the room it measures
    // must not wrap its last word.
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line) + 2);
    const int readable = metrics.averageCharWidth() * kReadableCharacters;
    const int width = std::max(std::min(widest, readable), least);
    return std::max(1, std::min(width, room));
}

QString MessageBox::breakableText(const QFontMetrics& metrics, const QString& text, int width)
{
    QString result;
    QString word;
    const auto flush = [&] {
        if (metrics.horizontalAdvance(word) <= width) {
            result += word;
        } else {
            // Break before the character that would not fit.
            QString piece;
            for (QChar c : word) {
                if (!piece.isEmpty() && metrics.horizontalAdvance(piece + c) > width) {
                    result += piece + kBreak;
                    piece.clear();
                }
                piece += c;
            }
            result += piece;
        }
        word.clear();
    };
    for (QChar c : text) {
        if (c.isSpace()) {
            flush();
            result += c;
        } else {
            word += c;
        }
    }
    flush();
    return result;
}

void MessageBox::showEvent(QShowEvent* event)
{
    // The screen is known for certain once the box is about to show.
    fitToScreen();
    QDialog::showEvent(event);
}

void MessageBox::fitToScreen()
{
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    auto* grid = static_cast<QGridLayout*>(layout());
    const QMargins margins = grid->contentsMargins();
    const int spacing = std::max(0, grid->horizontalSpacing());
    const int iconColumn = icon_->sizeHint().width() + spacing;
    const int besideText = margins.left() + margins.right() + iconColumn;
    const int scrollBar = scroll_->verticalScrollBar()->sizeHint().width();

    // Wide enough for the title in the window manager's title bar and for
    // the buttons, never wider than the screen with the window's frame.
    const QFontMetrics metrics = label_->fontMetrics();
    const int titleNeeds = fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarChrome;
    const int least = std::max(titleNeeds - besideText, buttons_->sizeHint().width() - iconColumn);
    const int room = area.width() - kFrameWidth - besideText - scrollBar;
    const int width = textWidth(metrics, text_, room, least);
    label_->setText(breakableText(metrics, text_, width));
    label_->setFixedWidth(width);
    const int height = label_->heightForWidth(width);
    label_->setFixedHeight(height);

    const int vertical = std::max(0, grid->verticalSpacing());
    const int tallest = area.height() - kFrameHeight - margins.top() - margins.bottom() - vertical
                        - buttons_->sizeHint().height();
    if (height <= tallest) {
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setFixedSize(width, height);
    } else {
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll_->setFixedSize(width + scrollBar, std::max(metrics.height(), tallest));
    }
    layout()->activate();
}

}  // namespace pelmora
