/*
 * LayoutCheck measures every visible top-level window, dispatching each visible child widget by
 * its type to a check. Each check compares the room the widget has with what its text needs, using
 * font metrics, style rectangles and tooltips, and runs languageProblem on the text. Every failure
 * is appended to problems_ as "where: what". The free functions above split words, strip rich
 * text, measure lines, name widgets and pick out data controls. The caller sets setBoxShowsData
 * and setColumnsMayScroll before calling windows or popup for a step, then reads problems() and
 * captions() once the steps are done.
 */
#pragma once
// What the layout test looks for in a window, as a person notices it at
// once: captions wider than their room, cut lines and cells, grids too
// short, frames off the screen, words of the other language.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QtMath>

#include <algorithm>

namespace pelmora::test {

// Latin words that are the same in both languages: product and format
// names, the settings' and clients' login and pass captions, the messages
// window's "null", the status bar's IN and OUT, table names.
const QSet<QString> kSharedWords{
    QStringLiteral("Pelmora"), QStringLiteral("Login"), QStringLiteral("login"), QStringLiteral("Pass"),
    QStringLiteral("pass"),    QStringLiteral("admin"), QStringLiteral("ADMIN"), QStringLiteral("null"),
    QStringLiteral("IP"),      QStringLiteral("Email"), QStringLiteral("Excel"), QStringLiteral("HTML"),
    QStringLiteral("wap"),     QStringLiteral("WAP"),   QStringLiteral("IN"),    QStringLiteral("OUT"),
    QStringLiteral("USB"),     QStringLiteral("FireBird"), QStringLiteral("Firebird"),
    QStringLiteral("TABLEMAIN"), QStringLiteral("CV"), QStringLiteral("PEM"), QStringLiteral("HTTP"),
    QStringLiteral("HTTPS"), QStringLiteral("KCV"), QStringLiteral("SYSDBA"),
    // The program's file names.
    QStringLiteral("SET"), QStringLiteral("INI"), QStringLiteral("DEMO"), QStringLiteral("GDB"),
    // Qt's own caption of a message box's button, the same in its Russian.
    QStringLiteral("OK")};

// Texts that are the same in both languages: the report window's pop-up
// item, the program's title on message boxes.
const QSet<QString> kSharedTexts{QStringLiteral("Сохранить и открыть в блокноте"),
                                 QStringLiteral("Pelmora server")};

// Room a window manager's title bar takes besides the title: an icon and
// three buttons.
constexpr int kTitleBarChrome = 120;

bool isCyrillic(QChar c)
{
    return c.script() == QChar::Script_Cyrillic;
}

// A word is a maximal run of letters, so digits, underscores and punctuation split words. For
// example, "Log_in 2x" gives Log, in and x.
QStringList words(const QString& text)
{
    QStringList found;
    QString word;
    for (QChar c : text) {
        if (c.isLetter()) {
            word += c;
        } else if (!word.isEmpty()) {
            found << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        found << word;
    return found;
}

// The text's language problem, or nothing.
QString languageProblem(const QString& text, bool russianConsole)
{
    // A text listed in kSharedTexts passes as a whole, after trimming.
    if (kSharedTexts.contains(text.trimmed()))
        return {};
    // Names of markup elements ("<Text>") are the same in both languages.
    static const QRegularExpression element(QStringLiteral("</?[A-Za-z_]+>"));
    // The text is copied because remove changes its string, and the parameter is const.
    for (const QString& word : words(QString(text).remove(element))) {
        // A word counts as Cyrillic if any one of its letters is.
        const bool cyrillic = std::any_of(word.begin(), word.end(), isCyrillic);
        // In a Russian console, a non-Cyrillic word longer than one letter is reported unless it
        // is in kSharedWords, so single letters pass. Only the first offending word is returned.
        if (russianConsole && !cyrillic && word.size() > 1 && !kSharedWords.contains(word))
            return QStringLiteral("English word \"%1\"").arg(word);
        // In an English console, any word with a Cyrillic letter is reported, and kSharedWords
        // plays no part.
        if (!russianConsole && cyrillic)
            return QStringLiteral("Russian word \"%1\"").arg(word);
    }
    return {};
}

// Text that Qt::mightBeRichText takes for HTML goes through a QTextDocument, so its tags count
// neither as words nor as width.
QString plain(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Each '\n' line is measured unwrapped, and the widest advance is returned.
int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The widest line of a text wrapped at word boundaries to a width: wider
// than the width when a word does not fit.
qreal widestWrappedLine(const QFont& font, const QString& text, int width)
{
    // Each paragraph gets its own layout. A line's naturalTextWidth goes past the given width only
    // when one word is longer than that width.
    qreal widest = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
    }
    return widest;
}

// The result is the class name followed by the widget's object name. If the widget has none, "in "
// and the nearest named ancestor's name are used, as in "QLabel in Form1". If no name is found,
// only the class name and a blank remain.
QString describe(const QWidget* widget)
{
    QString name = widget->objectName();
    for (const QWidget* up = widget->parentWidget(); name.isEmpty() && up; up = up->parentWidget())
        name = up->objectName().isEmpty() ? QString() : QStringLiteral("in ") + up->objectName();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

// Controls that show data, not captions of ours: their language is the
// data's. Links show addresses.
bool showsData(const QWidget* widget)
{
    // Data labels are picked by the pair of window name and object name. Any LinkLabel is also a
    // data label, found through inherits with its namespace-qualified class name.
    static const QSet<QString> mainWindow{QStringLiteral("Label41"), QStringLiteral("Label4"),
                                          QStringLiteral("Label5")};
    static const QSet<QString> treeWindow{QStringLiteral("StaticText1"), QStringLiteral("StaticText2"),
                                          QStringLiteral("StaticText3")};
    const QString window = widget->window()->objectName();
    const QString name = widget->objectName();
    return (window == QLatin1String("Form1") && mainWindow.contains(name))
           || (window == QLatin1String("TForm8") && treeWindow.contains(name))
           || (window == QLatin1String("TForm7") && name == QLatin1String("Label2"))  // the WAP address
           || widget->inherits("pelmora::LinkLabel");
}

// The program's own box class and Qt's QMessageBox both count as a box.
bool isBox(const QWidget* window)
{
    return window->inherits("pelmora::MessageBox") || window->inherits("QMessageBox");
}

class LayoutCheck {
public:
    // area is the screen rectangle that every frame and pop-up menu must lie within entirely.
    LayoutCheck(bool russianConsole, QRect area) : russian_(russianConsole), area_(area) {}

    // Every visible top-level window of the program.
    void windows(const QString& step)
    {
        // Pending events are processed first so that geometry and layouts are current before
        // anything is measured.
        QApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Menus and Qt's tooltip windows are skipped here. Menus are checked through popup or
            // menu instead.
            if (window->isVisible() && !window->inherits("QMenu") && !window->inherits("QTipLabel"))
                this->window(step, window);
        }
    }

    void menu(const QString& step, const QMenu* menu)
    {
        // Submenus are walked before the item's own text is checked. Menu items get only the
        // language check, not a width check.
        for (const QAction* action : menu->actions()) {
            if (action->menu())
                this->menu(step, action->menu());
            language(step, QStringLiteral("menu item ") + action->objectName(), action->text());
        }
    }

    // A menu as it pops up: inside the screen, its title and items in the
    // console's language.
    void popup(const QString& step, const QString& title, const QMenu* menu)
    {
        language(step, QStringLiteral("menu"), title);
        this->menu(step, menu);
        const QRect frame = menu->geometry();
        // QRect::contains needs the whole frame inside the area, so a menu that sticks out by even
        // one pixel is reported.
        if (!area_.contains(frame))
            add(step, QStringLiteral("menu %1 at %2,%3 %4x%5 lies outside the screen").arg(menu->objectName())
                          .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
    }

    const QStringList& problems() const { return problems_; }
    // The captions of the buttons seen: the console asks most of its
    // questions as a button's caption followed by " ?".
    const QSet<QString>& captions() const { return captions_; }
    // The next message boxes show the database's or the system's own text.
    void setBoxShowsData(bool data) { boxShowsData_ = data; }

    // Beside the tree window the main window is narrower: its data grid may
    // scroll sideways there.
    void setColumnsMayScroll(bool scroll) { columnsMayScroll_ = scroll; }

private:
    void window(const QString& step, QWidget* window)
    {
        // A problem's place is written as the step, a slash and the window's object name.
        const QString where = step + QStringLiteral(" / ") + window->objectName();
        const QRect frame = window->frameGeometry();
        if (!area_.contains(frame))
            add(where, QStringLiteral("frame %1,%2 %3x%4 lies outside the screen %5,%6 %7x%8")
                           .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                           .arg(area_.x()).arg(area_.y()).arg(area_.width()).arg(area_.height()));
        language(where, QStringLiteral("window title"), window->windowTitle());
        // A title says what the window is, not the name of its class.
        static const QRegularExpression className(QStringLiteral("^T?Form\\d+$"));
        // An empty title, or one shaped like Form1 or TForm12, is reported.
        if (window->windowTitle().trimmed().isEmpty() || className.match(window->windowTitle()).hasMatch())
            add(where, QStringLiteral("window title \"%1\" does not say what the window is").arg(window->windowTitle()));
        // The needed width is the title's advance plus the chrome. For example, a 200 px title
        // needs a frame 320 px wide.
        const int titleNeeds = window->fontMetrics().horizontalAdvance(window->windowTitle()) + kTitleBarChrome;
        if (frame.width() < titleNeeds)
            add(where, QStringLiteral("window title \"%1\" needs a window %2 px wide, has %3")
                           .arg(window->windowTitle()).arg(titleNeeds).arg(frame.width()));
        // findChildren searches all depths, so children of a box or window opened over this one
        // turn up here and are skipped by the check below.
        const QList<QWidget*> children = window->findChildren<QWidget*>();
        for (QWidget* widget : children) {
            // A box or a window over this one is checked on its own.
            if (widget->window() != window)
                continue;
            // Hidden widgets and widgets of zero size are not measured.
            if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
                continue;
            // Each widget gets the check for the first type it matches, so a QLabel never falls
            // through to the later ones.
            if (auto* label = qobject_cast<QLabel*>(widget))
                this->label(where, label);
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                this->button(where, button);
            else if (auto* box = qobject_cast<QGroupBox*>(widget))
                groupBox(where, box);
            else if (auto* tabs = qobject_cast<QTabBar*>(widget))
                tabBar(where, tabs);
            else if (auto* header = qobject_cast<QHeaderView*>(widget))
                this->header(where, header);
            else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
                lines(where, text);
            // The grid check sits outside the else chain, since a QTableView matches none of the
            // types above.
            if (auto* grid = qobject_cast<QTableView*>(widget))
                this->grid(where, grid);
        }
    }

    void add(const QString& where, const QString& what) { problems_ << where + QStringLiteral(": ") + what; }

    void language(const QString& where, const QString& what, const QString& text)
    {
        // The problem is computed in the if's initializer, and a problem is recorded only when the
        // text is not empty.
        if (const QString problem = languageProblem(text, russian_); !problem.isEmpty())
            add(where, QStringLiteral("%1 \"%2\": %3").arg(what, text, problem));
    }

    void tooNarrow(const QString& where, const QWidget* widget, const QString& text, int needed, int room)
    {
        // Only a need larger than the room is reported, so a text that fits exactly passes.
        if (needed > room)
            add(where, QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(describe(widget), text).arg(needed).arg(room));
    }

    void label(const QString& where, QLabel* label)
    {
        const QString text = plain(label->text());
        // A label that shows a pixmap has a nonzero cacheKey and is skipped. A label with an empty
        // text is skipped too.
        if (text.isEmpty() || label->pixmap().cacheKey() != 0)
            return;
        // The language is checked unless the label shows data, or sits in a box while
        // boxShowsData_ is on. A data label outside a box is not measured at all, while data shown
        // in a box is still measured.
        if (!showsData(label) && !(boxShowsData_ && isBox(label->window())))
            language(where, describe(label), text);
        else if (!isBox(label->window()))
            return;
        // The room is the contents rectangle shrunk by the label's margin on each side.
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        // A wrapped label is checked twice. First, its height for its current width must fit its
        // height. Second, no wrapped line may be wider than the room, which only happens when a
        // single word cannot fit.
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                add(where, QStringLiteral("%1 \"%2\" wraps to %3 px high, has %4")
                               .arg(describe(label), text).arg(needed).arg(label->height()));
            const qreal widest = widestWrappedLine(label->font(), label->text(), room.width());
            if (widest > room.width())
                add(where, QStringLiteral("%1 \"%2\" has a line %3 px wide in %4 px")
                               .arg(describe(label), text).arg(qCeil(widest)).arg(room.width()));
            return;
        }
        // An unwrapped label's widest line must fit the room's width.
        tooNarrow(where, label, text, widestLine(label->fontMetrics(), text), room.width());
    }

    void button(const QString& where, QAbstractButton* button)
    {
        const QString text = button->text();
        if (text.isEmpty())
            return;
        language(where, describe(button), text);
        // Captions of push and tool buttons are collected, except those in a QDialog, which leaves
        // out the buttons of message boxes.
        if (qobject_cast<QToolButton*>(button) || qobject_cast<QPushButton*>(button)) {
            if (!button->window()->inherits("QDialog"))
                captions_.insert(text);
        }
        // A mnemonic's ampersand takes no room.
        const int needed = button->fontMetrics().size(Qt::TextShowMnemonic, text).width();
        QRect room;
        // Checkboxes, radio buttons and push buttons take their room from the style's contents
        // rectangle, worked out with the caption set in the style option.
        if (auto* check = qobject_cast<QCheckBox*>(button)) {
            QStyleOptionButton option;
            option.initFrom(check);
            option.text = text;
            room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        } else if (auto* radio = qobject_cast<QRadioButton*>(button)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = text;
            room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        } else if (auto* push = qobject_cast<QPushButton*>(button)) {
            QStyleOptionButton option;
            option.initFrom(push);
            option.text = text;
            room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
            // A push button's icon takes away its own width and 4 px of spacing.
            if (!push->icon().isNull())
                room.setWidth(room.width() - push->iconSize().width() - 4);
        } else {
            // A tool button's own margins are what its size hint adds to the text.
            const int chrome = button->sizeHint().width() - needed;
            room = QRect(0, 0, button->width() - chrome, button->height());
        }
        tooNarrow(where, button, text, needed, room.width());
    }

    void groupBox(const QString& where, QGroupBox* box)
    {
        const QString title = box->title();
        if (title.trimmed().isEmpty())
            return;
        language(where, describe(box), title);
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = title;
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        // A checkable box also gets the check box subcontrol, so the style moves the label's
        // rectangle to the right.
        if (box->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const int needed = box->fontMetrics().size(Qt::TextShowMnemonic, title).width();
        // The caption must end within the box's width, counting from where the style puts the
        // label.
        tooNarrow(where, box, title, label.left() + needed, box->width());
    }

    void tabBar(const QString& where, QTabBar* tabs)
    {
        for (int i = 0; i < tabs->count(); ++i) {
            const QString text = tabs->tabText(i);
            language(where, QStringLiteral("tab"), text);
            const QRect rect = tabs->tabRect(i);
            const int needed = tabs->fontMetrics().size(Qt::TextShowMnemonic, text).width();
            // Tabs on the side show their captions turned along their height.
            const bool upright = tabs->shape() == QTabBar::RoundedWest || tabs->shape() == QTabBar::RoundedEast
                                 || tabs->shape() == QTabBar::TriangularWest
                                 || tabs->shape() == QTabBar::TriangularEast;
            // The tab's rectangle is clipped to the bar, so a tab scrolled partly out of view
            // counts as cut. For example, a tab with 40 of its 90 px showing is reported.
            const QRect shown = rect.intersected(tabs->rect());
            const int length = upright ? shown.height() : shown.width();
            if (length < needed)
                add(where, QStringLiteral("tab \"%1\" is cut: %2 px of %3 shown").arg(text).arg(length).arg(needed));
        }
    }

    void header(const QString& where, QHeaderView* header)
    {
        // Only horizontal headers with a model are checked.
        if (header->orientation() != Qt::Horizontal || !header->model())
            return;
        // The header margin counts twice, once on each side of the caption.
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
            language(where, QStringLiteral("grid header"), text);
            const int needed = header->fontMetrics().horizontalAdvance(text) + margin;
            // A cut caption is whole in its tooltip.
            const QPoint middle(header->sectionViewportPosition(i) + header->sectionSize(i) / 2, header->height() / 2);
            // A section too narrow for its caption is reported only when the tooltip at its middle
            // is not exactly that caption.
            if (header->sectionSize(i) < needed && tooltipAt(header->viewport(), middle) != text)
                add(where, QStringLiteral("grid header \"%1\" needs %2 px, has %3, and no tooltip").arg(text)
                               .arg(needed).arg(header->sectionSize(i)));
        }
    }

    // A read-only list of lines (no wrapping) must show its lines whole.
    void lines(const QString& where, QPlainTextEdit* text)
    {
        if (!text->isReadOnly() || text->lineWrapMode() != QPlainTextEdit::NoWrap)
            return;
        // A scroll bar maximum above 0 means the lines are wider than the viewport, and its value
        // is the number of hidden pixels.
        if (text->horizontalScrollBar()->maximum() > 0)
            add(where, QStringLiteral("%1 cuts its lines: %2 px of them hidden").arg(describe(text))
                           .arg(text->horizontalScrollBar()->maximum()));
    }

    void grid(const QString& where, QTableView* grid)
    {
        const QAbstractItemModel* model = grid->model();
        if (!model || model->rowCount() == 0)
            return;
        // The height check asks room for at most three rows. For example, with 10 rows of 30 px
        // each, the grid needs 90 px.
        const int rows = std::min(3, model->rowCount());
        const int needed = rows * grid->verticalHeader()->defaultSectionSize();
        if (grid->viewport()->height() < needed)
            add(where, QStringLiteral("grid %1 shows %2 px of rows, %3 needed for %4 rows")
                           .arg(grid->objectName()).arg(grid->viewport()->height()).arg(needed).arg(rows));
        // Cells are checked before the sideways-scroll exemption below, so cut cells in Form1's
        // grid are still reported.
        cells(where, grid);
        if (columnsMayScroll_ && grid->window()->objectName() == QLatin1String("Form1"))
            return;
        const QHeaderView* header = grid->horizontalHeader();
        for (int i = 0; i < header->count(); ++i) {
            // A visible column that starts at or beyond the viewport's width cannot be seen
            // without scrolling.
            if (!header->isSectionHidden(i) && header->sectionViewportPosition(i) >= grid->viewport()->width())
                add(where, QStringLiteral("grid %1: column \"%2\" starts beyond the visible width")
                               .arg(grid->objectName(), model->headerData(i, Qt::Horizontal).toString()));
        }
    }

    // The text a tooltip shows for a point of a widget, or nothing.
    static QString tooltipAt(QWidget* widget, QPoint point)
    {
        // Any tooltip already showing is hidden first, so a leftover one is not read. The help
        // event is delivered synchronously, so the widget's own tooltip handling decides what
        // shows. The tooltip is hidden again afterwards so the next probe starts clean.
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, point, widget->mapToGlobal(point));
        QApplication::sendEvent(widget, &help);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return text;
    }

    // Numbers are never cut; any other cut cell shows its whole text in a
    // tooltip. The cells of the first rows are measured.
    void cells(const QString& where, QTableView* grid)
    {
        const QAbstractItemModel* model = grid->model();
        // The room a cell needs for padding is twice the style's focus frame margin plus one
        // pixel.
        const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        const QHeaderView* header = grid->horizontalHeader();
        // The first 20 rows are checked across every visible column.
        for (int row = 0; row < std::min(model->rowCount(), 20); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                if (header->isSectionHidden(column))
                    continue;
                const QModelIndex index = model->index(row, column);
                const QString text = index.data().toString();
                // Markup is for programs: the operator reads words.
                static const QRegularExpression markup(QStringLiteral("</?[A-Za-z_]+>"));
                // Markup in a cell is reported even when the cell fits.
                if (markup.match(text).hasMatch())
                    add(where, QStringLiteral("grid %1 cell \"%2\" shows markup").arg(grid->objectName(), text.left(60)));
                const int needed = grid->fontMetrics().horizontalAdvance(text) + margin;
                if (text.isEmpty() || needed <= grid->columnWidth(column))
                    continue;
                bool number = false;
                // A cell counts as a number when its trimmed text parses as a double, and a cut
                // number is reported with no tooltip check.
                text.trimmed().toDouble(&number);
                const QString what = QStringLiteral("grid %1 cell \"%2\" needs %3 px, has %4")
                                         .arg(grid->objectName(), text.left(40)).arg(needed)
                                         .arg(grid->columnWidth(column));
                if (number) {
                    add(where, what);
                    continue;
                }
                // The cell is scrolled into view before it is probed. If its centre still lies
                // outside the viewport, it is not reported.
                grid->scrollTo(index);
                const QRect rect = grid->visualRect(index);
                if (grid->viewport()->rect().contains(rect.center())
                    && tooltipAt(grid->viewport(), rect.center()) != text)
                    add(where, what + QStringLiteral(" and no tooltip"));
            }
        }
    }

    // russian_ decides which language counts as foreign in each language check.
    bool russian_;
    QRect area_;
    // Problems pile up over every step and are never cleared.
    QStringList problems_;
    // Both flags start off and stay as the caller last set them.
    bool columnsMayScroll_ = false;
    bool boxShowsData_ = false;
    // Being a set, captions_ keeps each caption once, however many buttons show it.
    QSet<QString> captions_;
};

}  // namespace pelmora::test
