/*
 * Builds and runs the window that edits one menu row as text, as a picture path or as an address.
 * The window is a stacked widget with three pages and an approve button below them. open() picks
 * the page from the row's status through pageFor() and fills it from the editor's text, disables
 * the owner and shows the window. The approve slot gathers the shown page's value as lines, emits
 * approved() and closes the window. owner_ is shared by open(), closeEvent() and the destructor:
 * whichever comes first re-enables the owner, and closeEvent() clears owner_ so the destructor
 * leaves the owner alone.
 */
#include "menu/ui/TextWindow.h"
#include "platform/ui/Widgets.h"

#include "menu/RecordEditing.h"
#include "platform/Dialogs.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/Language.h"
#include "platform/ProgramFolder.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora::menu {

namespace {

using ui::named;

// Creates a text-only tool button, a child of `parent`, and passes it through named() with `name`.
QToolButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = named(new QToolButton(parent), name);
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// Serves as the line separator in two places: the check for an editor text that is a single empty
// line, and the address history built for the duplicate check.
const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

QString TForm7::title()
{
    return tr2(QStringLiteral("Form of editing or specify the path to the picture / wap"),
               QStringLiteral("Форма редактирования текста или указания пути к рисунку/wap"));
}

QString TForm7::wrongPathText()
{
    return tr2(QStringLiteral("Wrong path to the picture"), QStringLiteral("Неверный путь к рисунку"));
}

QString TForm7::noPathText()
{
    return tr2(QStringLiteral("No route to image"), QStringLiteral("Не указан путь к рисунку"));
}

// The window flags make this a separate top-level window kept above the others, even when it has a
// parent. open() switches pages with setCurrentWidget(), so the order of the three build calls
// sets only the stack order.
TForm7::TForm7(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TForm7"));
    setWindowTitle(title());
    PageControl1 = named(new QStackedWidget(this), "PageControl1");
    buildTextPage();
    buildImagePage();
    buildWapPage();
    SpeedButton2 = button("SpeedButton2",
                          tr2(QStringLiteral("A p p r o v e   c h a n g e s"),
                              QStringLiteral("У т в е р д и т ь   и з м е н е н и я")),
                          this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(SpeedButton2, 0, Qt::AlignHCenter);
    resize(640, 480);

    connect(SpeedButton2, &QToolButton::clicked, this, &TForm7::SpeedButton2Click);
}

// Re-enables the owner when the window is destroyed without a closeEvent() having cleared owner_.
// Because owner_ is a QPointer, it is null if the owner was deleted first.
TForm7::~TForm7()
{
    if (owner_)
        owner_->setEnabled(true);
}

void TForm7::buildTextPage()
{
    TEXT = named(new QWidget(PageControl1), "TEXT");
    Memo1 = named(new QPlainTextEdit(TEXT), "Memo1");
    SpeedButton1 = button("SpeedButton1", tr2(QStringLiteral("Clear text"), QStringLiteral("Очистить текст")), TEXT);
    auto* layout = new QVBoxLayout(TEXT);
    layout->addWidget(SpeedButton1, 0, Qt::AlignLeft);
    layout->addWidget(Memo1, 1);
    PageControl1->addWidget(TEXT);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm7::SpeedButton1Click);
}

void TForm7::buildImagePage()
{
    IMG = named(new QWidget(PageControl1), "IMG");
    GroupBox1 = named(new QGroupBox(tr2(QStringLiteral(" Specify the path to the picture ...  "),
                                        QStringLiteral(" Укажите путь к рисунку ...  ")),
                                    IMG),
                      "GroupBox1");
    Edit1 = named(new QLineEdit(GroupBox1), "Edit1");
    SpeedButton3 = button("SpeedButton3", QStringLiteral("..."), GroupBox1);
    auto* pathLayout = new QHBoxLayout(GroupBox1);
    pathLayout->addWidget(Edit1, 1);
    pathLayout->addWidget(SpeedButton3);

    Panel1 = named(new QFrame(IMG), "Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Image1 = named(new QLabel(Panel1), "Image1");
    Image1->setAlignment(Qt::AlignCenter);
    // Keeps the preview area at least the size of a scaled picture, even while the label shows
    // only text.
    Image1->setMinimumSize(kPreviewSize);
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->addWidget(Image1, 1);
    Label1 = named(new QLabel(noPathText(), IMG), "Label1");

    auto* layout = new QVBoxLayout(IMG);
    layout->addWidget(GroupBox1);
    layout->addWidget(Panel1, 1);
    layout->addWidget(Label1, 0, Qt::AlignCenter);
    PageControl1->addWidget(IMG);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm7::SpeedButton3Click);
}

void TForm7::buildWapPage()
{
    WAP = named(new QWidget(PageControl1), "WAP");
    GroupBox2 = named(new QGroupBox(tr2(QStringLiteral(" Enter the address ...  "),
                                        QStringLiteral(" Укажите адрес ...  ")),
                                    WAP),
                      "GroupBox2");
    ComboBox1 = named(new QComboBox(GroupBox2), "ComboBox1");
    ComboBox1->setEditable(true);
    // With NoInsert, pressing Enter adds nothing to the list; ComboBox1Enter() adds the address
    // itself after its duplicate check.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    auto* addressLayout = new QHBoxLayout(GroupBox2);
    addressLayout->addWidget(ComboBox1, 1);

    Label2 = named(new QLabel(WAP), "Label2");
    // Lets the operator select and copy the shown address.
    Label2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label2->setWordWrap(true);
    SpeedButton4 = button("SpeedButton4",
                          tr2(QStringLiteral("Open in the browser"), QStringLiteral("Открыть в браузере")), WAP);

    auto* layout = new QVBoxLayout(WAP);
    layout->addWidget(GroupBox2);
    layout->addWidget(Label2);
    layout->addWidget(SpeedButton4, 0, Qt::AlignLeft);
    layout->addStretch(1);
    PageControl1->addWidget(WAP);
    connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, this, &TForm7::ComboBox1Enter);
    connect(SpeedButton4, &QToolButton::clicked, this, &TForm7::SpeedButton4Click);
}

// Statuses 4 and 5 give the Image page and 6 gives the Wap page. Every other value, negatives
// included, gives Text; for example, pageFor(7) is Text.
TForm7::Page TForm7::pageFor(int status)
{
    if (status == 4 || status == 5)
        return Page::Image;
    if (status == 6)
        return Page::Wap;
    return Page::Text;
}

void TForm7::open(int status, const QString& editorText, QWidget* owner, QWidget* over)
{
    page_ = pageFor(status);
    // value(0) yields an empty string when there are no lines. The Image and Wap pages then start
    // empty, and the Image page shows its no-path label.
    const QString firstLine = textLines(editorText).value(0);
    switch (page_) {
    case Page::Image:
        PageControl1->setCurrentWidget(IMG);
        Edit1->setText(firstLine);
        showPicture(firstLine);
        break;
    case Page::Wap:
        PageControl1->setCurrentWidget(WAP);
        ComboBox1->setEditText(firstLine);
        navigate(firstLine);
        break;
    case Page::Text:
        PageControl1->setCurrentWidget(TEXT);
        Memo1->clear();
        // An empty editor text, or one that is exactly CR LF, leaves the memo empty. Any other
        // text is rejoined with '\n' and ends with a newline.
        if (!editorText.isEmpty() && editorText != kCrLf)
            Memo1->setPlainText(textLines(editorText).join(QLatin1Char('\n')) + QLatin1Char('\n'));
        break;
    }
    // Reopening the window for a different owner while it is shown re-enables the previous owner
    // first, so only the current owner stays disabled. Reopening it for the same owner keeps that
    // owner disabled.
    if (owner_ && owner_ != owner)
        owner_->setEnabled(true);
    owner_ = owner;
    if (owner_)
        owner_->setEnabled(false);
    // The window is placed only when it is not yet visible, so a shown window stays where the
    // operator left it. It is anchored on `over` if given, otherwise on `owner`.
    if (!isVisible()) {
        QWidget* anchor = over ? over : owner;
        ui::centreOn(this, anchor, anchor != nullptr);
    }
    show();
    raise();
    activateWindow();
}

void TForm7::showPicture(const QString& path)
{
    Image1->clear();
    // An empty path hides the panel and shows the no-path label. A non-empty path shows the panel
    // even if the picture then fails to load; the panel then shows the wrong-path text.
    const bool hasPath = !path.isEmpty();
    Panel1->setVisible(hasPath);
    Label1->setVisible(!hasPath);
    if (!hasPath)
        return;
    QImageReader reader(path);
    // Applies the orientation stored in the image file, so rotated photos preview upright.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        Image1->setText(wrongPathText());
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(picture);
    // Only pictures larger than the preview are scaled. For example, 640x240 exceeds the width and
    // becomes 320x120 with its proportions kept, while 200x100 is shown at its own size.
    if (pixmap.width() > kPreviewSize.width() || pixmap.height() > kPreviewSize.height())
        pixmap = pixmap.scaled(kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Image1->setPixmap(pixmap);
}

void TForm7::navigate(const QString& address)
{
    // Only stores and displays the address; no page is loaded. The approve and browser slots read
    // shownAddress_.
    shownAddress_ = address;
    Label2->setText(address);
}

void TForm7::SpeedButton1Click()
{
    // The question is the button's caption plus " ?". The console Dialogs always answer No, so
    // headless runs never clear the memo.
    if (Dialogs::instance().question(SpeedButton1->text() + QStringLiteral(" ?")))
        Memo1->clear();
}

void TForm7::SpeedButton2Click()
{
    QStringList lines;
    switch (page_) {
    case Page::Text:
        // The Text page passes its memo through withoutQuotes() and then textLines(). The Image
        // page gives the path field as one line, even when it is empty. The Wap page gives the
        // last address entered with Enter, not any text typed after it.
        lines = textLines(withoutQuotes(Memo1->toPlainText()));
        break;
    case Page::Image:
        lines = QStringList{Edit1->text()};
        break;
    case Page::Wap:
        lines = QStringList{shownAddress_};
        break;
    }
    // The lines are emitted before close(), so the receiver gets them before closeEvent()
    // re-enables the owner.
    emit approved(lines);
    close();
}

void TForm7::SpeedButton3Click()
{
    const QString chosen = Dialogs::instance().openFileName(
        tr2(QStringLiteral("Open picture"), QStringLiteral("Открыть рисунок")), programPath(QStringLiteral("IMG/")),
        tr2(QStringLiteral("Pictures (*.jpg *.jpeg *.bmp *.png *.gif);;All files (*)"),
            QStringLiteral("Рисунки (*.jpg *.jpeg *.bmp *.png *.gif);;Все файлы (*)")));
    // Cancelling the file dialog leaves the previous path and preview as they were.
    if (chosen.isEmpty())
        return;
    Edit1->setText(chosen);
    showPicture(chosen);
}

void TForm7::SpeedButton4Click()
{
    // An empty address is never handed to the shell.
    if (!shownAddress_.isEmpty())
        Shell::instance().openUrl(shownAddress_);
}

void TForm7::ComboBox1Enter()
{
    const QString address = ComboBox1->currentText();
    navigate(address);
    // Each item is followed by CR LF, and the address is then searched for with CR LF appended.
    // For example, items "a" and "b" give "a\r\nb\r\n", and entering "b" adds nothing.
    QString history;
    for (int i = 0; i < ComboBox1->count(); ++i)
        history += ComboBox1->itemText(i) + kCrLf;
    if (!history.contains(address + kCrLf))
        ComboBox1->addItem(address);
    // Puts the entered address back into the field after the list may have changed.
    ComboBox1->setEditText(address);
}

void TForm7::closeEvent(QCloseEvent* event)
{
    // Clears owner_ after re-enabling it, so the destructor does not touch the owner again.
    if (owner_)
        owner_->setEnabled(true);
    owner_ = nullptr;
    QWidget::closeEvent(event);
}

}  // namespace pelmora::menu
