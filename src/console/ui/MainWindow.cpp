/*
 * Builds and runs the console's main window: a scroll area holding the about and preferences
 * panels and a fixed-height active table area, whose own scroll area holds three folding lower
 * panels, all above a five-label status bar. The constructor builds the widgets, fills the
 * captions and status texts, and starts a five-second timer. The first show queues FormShow, which
 * opens the database or shows the creation window. FormResize is the single layout pass: viewport
 * and body resizes, title double-clicks and open requests all lead back to it. Closing runs the
 * registered guards, saves the report and closes every other window.
 */
#include "console/ui/MainWindow.h"

#include "store/ProgramState.h"
#include "server/StatusTexts.h"
#include "console/ui/FoldingGroupBox.h"
#include "console/ui/LinkLabel.h"
#include "console/ui/ReportWindow.h"
#include "console/ui/SettingsPanel.h"
#include "exchange/ExampleFile.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramFolder.h"
#include "store/DataModule.h"
#include "store/Settings.h"
#include "store/ui/CreationWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora {

namespace {

// Preferred pixel widths of status panels 0 to 4. StatusPanel grows past a width when its text is
// wider, and panel 0 can shrink to nothing.
constexpr int kStatusWidths[TForm1::kStatusPanels] = {200, 200, 250, 200, 50};
constexpr int kSupervisionMs = 5000;
constexpr int kAboutPictureWidth = 132;
constexpr int kAboutBlockWidth = 610;

// A column whose items sit one under another with nothing between them, so
// that a panel's top is the sum of the heights above it.
QVBoxLayout* tightColumn(QWidget* owner)
{
    // The column's items share no margins or spacing, so FormResize's height sums match the real
    // positions.
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QScrollArea* scrollBox(const QString& name, QWidget* content)
{
    auto* area = new QScrollArea;
    area->setObjectName(name);
    // A resizable widget takes the viewport's width and wraps inside it. With the horizontal bar
    // off, the area only scrolls vertically.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    return area;
}

QPixmap aboutPicture(int height)
{
    // The pixmap is 124 px wide. With height 150, the rounded rectangle is inset 4 px on every
    // side and the letter is drawn 75 px high.
    QPixmap picture(kAboutPictureWidth - 8, height);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, height);
    fill.setColorAt(0, QColor(0x2f, 0x6d, 0xb5));
    fill.setColorAt(1, QColor(0x12, 0x3a, 0x6b));
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(picture.rect().adjusted(4, 4, -4, -4), 14, 14);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(height / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("P"));
    return picture;
}

// A panel of the status bar: as wide as its width where the bar has room,
// narrower down to its text where it has not, and wider when its text is.
class StatusPanel : public QLabel {
public:
    StatusPanel(int width, bool yieldsFirst) : width_(width), yieldsFirst_(yieldsFirst)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override
    {
        // Example: width_ 200 and text 260 px wide give a hint 260 wide; text 120 px wide gives
        // 200.
        const QSize text = QLabel::sizeHint();
        return {std::max(width_, text.width()), text.height()};
    }
    QSize minimumSizeHint() const override
    {
        const QSize text = QLabel::minimumSizeHint();
        // Only the panel made with yieldsFirst may shrink to width 0. Every other panel keeps at
        // least its text's minimum width, so the layout squeezes panel 0 first.
        return {yieldsFirst_ ? 0 : text.width(), text.height()};
    }

private:
    int width_;
    bool yieldsFirst_;
};

// Looks the label up by object name and does nothing when no QLabel child has that name.
void setText(QObject* window, const char* name, const QString& text)
{
    if (auto* label = window->findChild<QLabel*>(QLatin1String(name)))
        label->setText(text);
}

}  // namespace

TForm1::TForm1(ProgramState& state) : state_(state)
{
    setObjectName(QStringLiteral("Form1"));
    setMinimumSize(kLeastSize);

    // The widgets must exist before FormCreate, which fills the settings panel and the status
    // panels.
    buildColumn();
    buildStatusBar();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kSupervisionMs);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    // Keeps GroupBox4's title in step with the table that ProgramState reports as active.
    connect(&state_, &ProgramState::activeTableChanged, this, &TForm1::updateActiveTableTitle);

    FormCreate();
    // Starts after FormCreate, so the first supervisionTick comes five seconds after the window is
    // fully built.
    Timer1->start();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    // Settings are loaded from the ini file only when there is a database. Otherwise the panel
    // keeps the values it was built with.
    if (databasePresent()) {
        state_.settings.load(Settings::iniPath());
        settingsPanel_->reload();
    }
    // The database is opened later, from FormShow. Until then the status bar shows a stopped
    // server with zero traffic, clients and scans.
    state_.databaseOpen = false;
    setPanelText(4, status::stopped());
    applyCaptions();
    setPanelText(2, status::traffic(0, 0));
    setPanelText(1, status::clients(0));
    setPanelText(3, status::scans(0));
}

void TForm1::setSecondaryWindows(TForm2* creation, TForm9* report)
{
    creation_ = creation;
    report_ = report;
    // Either window may be null. Connecting settingsLoaded makes the preferences panel show the
    // settings that the creation window loads.
    if (creation_) {
        connect(creation_, &TForm2::settingsLoaded, settingsPanel_, &SettingsPanel::reload);
    }
}

// ---------------------------------------------------------------- building

void TForm1::buildColumn()
{
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("ScrollBox1_Content"));
    QVBoxLayout* layout = tightColumn(column);

    // GroupBox2 must exist before buildAboutPanel fills its body, and GroupBox4 before
    // buildActiveArea gives it a layout.
    GroupBox2 = new FoldingGroupBox(QStringLiteral("GroupBox2"));
    GroupBox3 = new FoldingGroupBox(QStringLiteral("GroupBox3"));
    buildAboutPanel();
    settingsPanel_ = new SettingsPanel(state_.settings);
    GroupBox3->body()->setLayout(tightColumn(nullptr));
    GroupBox3->body()->layout()->addWidget(settingsPanel_);

    GroupBox4 = new QGroupBox;
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    buildActiveArea();

    layout->addWidget(GroupBox2);
    layout->addWidget(GroupBox3);
    layout->addWidget(GroupBox4);
    // The stretch keeps the panels packed at the top when the column is taller than their sum.
    layout->addStretch();

    ScrollBox1 = scrollBox(QStringLiteral("ScrollBox1"), column);
    // A resize of the column's viewport reruns FormResize, through eventFilter.
    ScrollBox1->viewport()->installEventFilter(this);
    setCentralWidget(ScrollBox1);

    connect(GroupBox2, &FoldingGroupBox::titleDoubleClicked, this, &TForm1::GroupBox2DblClick);
    connect(GroupBox3, &FoldingGroupBox::titleDoubleClicked, this, &TForm1::GroupBox3DblClick);
    // A click on a folded panel's title opens it as a double-click would.
    connect(GroupBox2, &FoldingGroupBox::openRequested, this, &TForm1::GroupBox2DblClick);
    connect(GroupBox3, &FoldingGroupBox::openRequested, this, &TForm1::GroupBox3DblClick);
}

void TForm1::buildAboutPanel()
{
    QWidget* body = GroupBox2->body();
    // Resizes of the about body reach eventFilter, which moves aboutBlock_ by its new width.
    body->installEventFilter(this);

    auto* picture = new QLabel(body);
    picture->setObjectName(QStringLiteral("AboutPicture"));
    // The picture and aboutBlock_ are placed by hand, outside any layout: the picture at a fixed
    // 128 by 160 rectangle, the block by placeAboutBlock.
    picture->setPixmap(aboutPicture(150));
    picture->setGeometry(4, 4, kAboutPictureWidth - 4, 160);

    aboutBlock_ = new QWidget(body);
    aboutBlock_->setObjectName(QStringLiteral("AboutBlock"));
    aboutBlock_->resize(kAboutBlockWidth, 168);
    auto* block = new QVBoxLayout(aboutBlock_);
    block->setContentsMargins(0, 2, 0, 2);
    block->setSpacing(4);

    auto* label1 = new QLabel(QStringLiteral("Pelmora ..."));
    label1->setObjectName(QStringLiteral("Label1"));
    QFont titleFont = label1->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    label1->setFont(titleFont);

    auto* text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("AboutText"));
    text->setReadOnly(true);
    // A fixed height keeps the about block at the 168 px it was sized to; a longer text scrolls
    // inside the box.
    text->setFixedHeight(84);

    auto* links = new QHBoxLayout;
    auto* developer = new QLabel;
    developer->setObjectName(QStringLiteral("DeveloperLabel"));
    auto* label4 = new LinkLabel(QStringLiteral("Label4"));
    // Label4 and Label5 show the literal web page and support address; their clicks go to
    // Label4Click and Label5Click.
    label4->setText(makerWebPage());
    auto* email = new QLabel(QStringLiteral("Email :"));
    email->setObjectName(QStringLiteral("EmailLabel"));
    auto* label5 = new LinkLabel(QStringLiteral("Label5"));
    label5->setText(supportAddress());
    SpeedButton12 = new QPushButton;
    SpeedButton12->setObjectName(QStringLiteral("SpeedButton12"));
    links->addWidget(developer);
    links->addWidget(label4);
    links->addSpacing(24);
    links->addWidget(email);
    links->addWidget(label5);
    links->addStretch();

    block->addWidget(label1);
    block->addWidget(text);
    block->addLayout(links);
    block->addWidget(SpeedButton12, 0, Qt::AlignLeft);

    connect(label4, &LinkLabel::clicked, this, &TForm1::Label4Click);
    connect(label5, &LinkLabel::clicked, this, &TForm1::Label5Click);
    connect(SpeedButton12, &QPushButton::clicked, this, &TForm1::SpeedButton12Click);
}

void TForm1::buildActiveArea()
{
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("ScrollBox2_Content"));
    QVBoxLayout* column = tightColumn(area);
    GroupBox5 = new FoldingGroupBox(QStringLiteral("GroupBox5"));
    GroupBox6 = new FoldingGroupBox(QStringLiteral("GroupBox6"));
    GroupBox7 = new FoldingGroupBox(QStringLiteral("GroupBox7"));
    for (FoldingGroupBox* panel : {GroupBox5, GroupBox6, GroupBox7})
        column->addWidget(panel);
    column->addStretch();
    // The bodies get empty layouts so that clientsHost and dataHost can be filled by adding
    // widgets to them.
    GroupBox5->body()->setLayout(tightColumn(nullptr));
    GroupBox6->body()->setLayout(tightColumn(nullptr));

    QVBoxLayout* connections = tightColumn(nullptr);
    GroupBox7->body()->setLayout(connections);
    ConnectionsHost = new QWidget;
    ConnectionsHost->setObjectName(QStringLiteral("ConnectionsHost"));
    ConnectionsHost->setLayout(tightColumn(nullptr));
    SpeedButton1 = new QPushButton;
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    // Stretch 1 gives the connections host all spare height, so SpeedButton1's row stays at the
    // panel's bottom.
    connections->addWidget(ConnectionsHost, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addWidget(SpeedButton1);
    buttons->addStretch();
    connections->addLayout(buttons);
    connect(SpeedButton1, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);

    ScrollBox2 = scrollBox(QStringLiteral("ScrollBox2"), area);
    // GroupBox4's only child is ScrollBox2. activeAreaInnerHeight subtracts these 2 px margins and
    // the scroll area's frame from GroupBox4's height.
    auto* layout = new QVBoxLayout(GroupBox4);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(ScrollBox2);

    // A narrower body may need more height (captions wrap): the layout
    // runs again when a lower panel's body changes its width.
    for (FoldingGroupBox* panel : {GroupBox5, GroupBox6, GroupBox7})
        panel->body()->installEventFilter(this);
    connect(GroupBox5, &FoldingGroupBox::titleDoubleClicked, this, &TForm1::GroupBox5DblClick);
    connect(GroupBox6, &FoldingGroupBox::titleDoubleClicked, this, &TForm1::GroupBox6DblClick);
    connect(GroupBox7, &FoldingGroupBox::titleDoubleClicked, this, &TForm1::GroupBox7DblClick);
    connect(GroupBox5, &FoldingGroupBox::openRequested, this, &TForm1::GroupBox5DblClick);
    connect(GroupBox6, &FoldingGroupBox::openRequested, this, &TForm1::GroupBox6DblClick);
    connect(GroupBox7, &FoldingGroupBox::openRequested, this, &TForm1::GroupBox7DblClick);

    // At start the connections panel is the open one.
    setLowerHeights({panels::kFolded, panels::kFolded, panels::kFolded + 1});
}

void TForm1::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    // The labels go left to right in index order, and statusPanels_ keeps each one for
    // setPanelText.
    for (int i = 0; i < kStatusPanels; ++i) {
        // The first panel stays empty: it is the first to give up room.
        auto* panel = new StatusPanel(kStatusWidths[i], i == 0);
        panel->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The last panel reaches to the right edge of the bar.
        const bool last = i == kStatusPanels - 1;
        // Stretch 1 on the last panel alone means any extra bar width goes to it.
        bar->addWidget(panel, last ? 1 : 0);
        statusPanels_[i] = panel;
    }
}

QWidget* TForm1::clientsHost() const { return GroupBox5->body(); }
QWidget* TForm1::dataHost() const { return GroupBox6->body(); }
QWidget* TForm1::connectionsHost() const { return ConnectionsHost; }

void TForm1::setPanelText(int index, const QString& text)
{
    // An index outside 0 to 4 is ignored.
    if (index >= 0 && index < kStatusPanels)
        statusPanels_[index]->setText(text);
}

QString TForm1::panelText(int index) const
{
    // An out-of-range index gives an empty string.
    return index >= 0 && index < kStatusPanels ? statusPanels_[index]->text() : QString();
}

void TForm1::addCloseGuard(std::function<bool()> mayClose)
{
    // Guards run in the order they were added; closeEvent stops at the first that returns false.
    closeGuards_.push_back(std::move(mayClose));
}

// ---------------------------------------------------------------- captions

void TForm1::applyCaptions()
{
    setWindowTitle(tr2(QStringLiteral("Pelmora server"), QStringLiteral("Pelmora сервер")));
    // The hint is appended only to the two upper titles.
    const QString hint = tr2(QStringLiteral(" ... <double-click on the panel hides / shows the toolbar>  "),
                             QStringLiteral(" ... <двойной клик по этой панели скрывает / показывает панель>  "));
    GroupBox2->setTitle(tr2(QStringLiteral("  About"), QStringLiteral("  О программе")) + hint);
    GroupBox3->setTitle(tr2(QStringLiteral("  Preferences"), QStringLiteral("  Настройки")) + hint);
    GroupBox5->setTitle(tr2(QStringLiteral("  Table Clients ...  "), QStringLiteral("  Таблица клиентов ...  ")));
    GroupBox6->setTitle(tr2(QStringLiteral("  Data / active data table ...  "),
                            QStringLiteral("  Данные / Активная таблица данных ...  ")));
    GroupBox7->setTitle(tr2(QStringLiteral("  Active connection ...  "),
                            QStringLiteral("  Активные соединения ...  ")));
    // GroupBox4's title depends on both the language and the active table, so it is rebuilt here
    // as well.
    updateActiveTableTitle();

    findChild<QPlainTextEdit*>(QStringLiteral("AboutText"))->setPlainText(tr2(
        QStringLiteral("Pelmora server lets phones browse, on line, the data kept on this computer: "
                       "menus, texts, pictures, WAP links and price tags. Here the operator keeps "
                       "the menu tables, the client accounts and their settings, reads and answers "
                       "personal messages, keeps the journal of comments, saves and installs tables "
                       "as examples, exports data to spreadsheets, and starts and stops the server."),
        QStringLiteral("Pelmora сервер позволяет телефонам просматривать в режиме онлайн данные, "
                       "хранимые на этом компьютере: меню, тексты, рисунки, WAP-ссылки и ценники. "
                       "Здесь оператор ведёт таблицы меню, учётные записи клиентов и их настройки, "
                       "читает личные сообщения и отвечает на них, ведёт журнал комментариев, "
                       "сохраняет и устанавливает таблицы как примеры, выгружает данные в "
                       "электронные таблицы, запускает и останавливает сервер.")));
    setText(this, "DeveloperLabel", tr2(QStringLiteral("Developer :"), QStringLiteral("Разработчик :")));
    SpeedButton12->setText(tr2(QStringLiteral("Ask a question / I saw a bug / suggestions"),
                               QStringLiteral("Задать вопрос / увидел баг / пожелания")));
    SpeedButton1->setText(tr2(QStringLiteral("Report of the ..."), QStringLiteral("Отчет работы ...")));
    settingsPanel_->applyCaptions();
}

void TForm1::updateActiveTableTitle()
{
    GroupBox4->setTitle(tr2(QStringLiteral("  ACTIVE TABLE =["), QStringLiteral("  АКТИВНАЯ ТАБЛИЦА =[")) +
                        state_.activeTable + QStringLiteral("]  "));
}

// ------------------------------------------------------------------ start-up

bool TForm1::databasePresent()
{
    // True when DEMO.GDB exists in the program folder, or when the settings file holds a non-empty
    // value under BASESET and database. A missing file or key counts as empty.
    return QFile::exists(programPath(QStringLiteral("DEMO.GDB"))) ||
           !ProfileFile(Settings::iniPath()).readString(QStringLiteral("BASESET"),
                                                        QStringLiteral("database")).isEmpty();
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again after the window is hidden and shown, so the flag lets FormShow run
    // only on the first one.
    if (!shownOnce_) {
        shownOnce_ = true;
        // Runs once the window is on screen, so that a failure may close it.
        QMetaObject::invokeMethod(this, &TForm1::FormShow, Qt::QueuedConnection);
    }
}

void TForm1::FormShow()
{
    // The panels are laid out for the window's real size before anything else runs.
    FormResize();
    if (databasePresent())
        openDatabase();
    else if (creation_)
        creation_->show();
}

void TForm1::openDatabase()
{
    // The filter is emptied before the open, so openDatabase starts from no search.
    state_.searchFilter.clear();
    const std::optional<QString> failure =
        state_.data.openDatabase(state_.settings, state_.activeTable, state_.searchFilter);
    if (!failure) {
        state_.databaseOpen = true;
        // What a load from an example left when it was cut off goes before
        // anybody sees it.
        try {
            // Each table cleaned up this way adds one line to the report.
            for (const QString& table : exchange::removeUnfinishedLoads(state_.data.RIZNE))
                state_.report.append(exchange::unfinishedLoadRemovedText(table));
        } catch (const std::exception& e) {
            // A failure during the cleanup leaves the database open: its text goes into the report
            // on one line with collapsed whitespace, and databaseOpened is still emitted.
            state_.report.append(QLatin1Char(' ') + QString::fromUtf8(e.what()).simplified());
        }
        emit databaseOpened();
        return;
    }
    state_.databaseOpen = false;
    // The timer stops before the message, so no supervisionTick fires for a database that did not
    // open while the dialog waits.
    Timer1->stop();
    Dialogs::instance().message(*failure);
    state_.data.disconnectDatabase();
    // close() goes through closeEvent, so the close guards can still keep the window open.
    close();
}

void TForm1::Timer1Timer() { emit supervisionTick(); }

// ------------------------------------------------------------------- closing

void TForm1::closeEvent(QCloseEvent* event)
{
    // The first guard that refuses stops the close: the event is ignored and later guards are not
    // asked.
    for (const auto& mayClose : closeGuards_) {
        if (!mayClose()) {
            event->ignore();
            return;
        }
    }
    // Listeners hear closing before the report is saved and the database is disconnected.
    emit closing();
    // A report folder that is missing or read-only never keeps the program open.
    state_.report.saveDated(QDateTime::currentDateTime());
    // Every other window of the program goes with the main window, whoever
    // owns it, so that nothing keeps the program alive without it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible())
            window->close();
    }
    if (report_)
        report_->close();
    if (creation_)
        creation_->close();
    Timer1->stop();
    // The database is disconnected only when still connected, so a close after a failed open does
    // not disconnect twice.
    if (state_.data.connected())
        state_.data.disconnectDatabase();
    state_.databaseOpen = false;
    QMainWindow::closeEvent(event);
}

// -------------------------------------------------------------------- layout

panels::UpperHeights TForm1::upperHeights() const
{
    return {GroupBox2->panelHeight(), GroupBox3->panelHeight()};
}

panels::LowerHeights TForm1::lowerHeights() const
{
    return {GroupBox5->panelHeight(), GroupBox6->panelHeight(), GroupBox7->panelHeight()};
}

void TForm1::setUpperHeights(const panels::UpperHeights& heights)
{
    GroupBox2->setPanelHeight(heights.about);
    GroupBox3->setPanelHeight(heights.preferences);
}

void TForm1::setLowerHeights(const panels::LowerHeights& heights)
{
    GroupBox5->setPanelHeight(heights[0]);
    GroupBox6->setPanelHeight(heights[1]);
    GroupBox7->setPanelHeight(heights[2]);
}

int TForm1::activeAreaInnerHeight() const
{
    // GroupBox4's minimum height is the fixed height FormResize set. Example: 400 with box margins
    // 20 and 2, layout margins 2 and 2, and a 1 px frame gives 400 minus 28, which is 372.
    const QMargins box = GroupBox4->contentsMargins();
    const QMargins inner = GroupBox4->layout()->contentsMargins();
    const int chrome = box.top() + box.bottom() + inner.top() + inner.bottom() +
                       2 * ScrollBox2->frameWidth();
    // The result is clamped at 0 for an area smaller than its own frame.
    return std::max(0, GroupBox4->minimumHeight() - chrome);
}

void TForm1::FormResize()
{
    // setFixedHeight and setPanelHeight can send resize events that lead back here through
    // eventFilter; the flag makes those calls return at once.
    if (layingOut_)
        return;
    layingOut_ = true;
    // 1. The active table area fills the column below the upper panels, and
    // never gets less than its open panel needs: the column then scrolls.
    const int top = GroupBox2->panelHeight() + (GroupBox3->isHidden() ? 0 : GroupBox3->panelHeight());
    GroupBox4->setFixedHeight(std::max(panels::activeAreaHeight(ScrollBox1->maximumViewportSize().height(), top),
                                       leastActiveAreaHeight()));
    // 2. The about text block beside the picture.
    placeAboutBlock();
    // 3. The open lower panel fills the area but for the others' titles.
    setLowerHeights(panels::fitLower(lowerHeights(), activeAreaInnerHeight()));
    layingOut_ = false;
}

int TForm1::leastActiveAreaHeight() const
{
    // Only the first open panel counts; the loop returns inside its first pass that finds one.
    for (const FoldingGroupBox* panel : {GroupBox5, GroupBox6, GroupBox7}) {
        if (panel->isFolded())
            continue;
        // The open panel's content, its frame and title, the other two
        // titles; then the area's own frame.
        const QMargins box = panel->contentsMargins();
        const QMargins inner = panel->layout()->contentsMargins();
        // Captions that wrap need more height in a narrow window.
        const QWidget* body = panel->body();
        int content = body->minimumSizeHint().height();
        // A wrapping layout may need more height at the body's current width than its plain
        // minimum, so the larger of the two is used.
        if (const QLayout* layout = body->layout(); layout && layout->hasHeightForWidth())
            content = std::max(content, layout->totalMinimumHeightForWidth(body->width()));
        const int open = content + box.top() + box.bottom() + inner.top() + inner.bottom() + panels::kLowerSpare;
        const QMargins area = GroupBox4->contentsMargins();
        const QMargins areaInner = GroupBox4->layout()->contentsMargins();
        // Example: content 300, box margins 20 and 4, layout margins 0, area margins 20 and 2,
        // layout margins 2 and 2, frame 1: 324 plus kLowerSpare, plus 28.
        return open + area.top() + area.bottom() + areaInner.top() + areaInner.bottom() + 2 * ScrollBox2->frameWidth();
    }
    return 0;
}

void TForm1::placeAboutBlock()
{
    // Only the x position changes with the panel's width; the block stays at the top of the body.
    aboutBlock_->move(panels::aboutBlockLeft(GroupBox2->contentsRect().width()), 0);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // Each watched widget has its own resize reaction: the viewport reruns the whole layout,
        // the about body moves its text block.
        if (watched == ScrollBox1->viewport())
            FormResize();
        else if (watched == GroupBox2->body())
            placeAboutBlock();
        else if (watched == GroupBox5->body() || watched == GroupBox6->body() || watched == GroupBox7->body()) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            // Only a width change counts, since FormResize itself sets the heights. The queued
            // call runs after the current layout pass, once the new width is in place.
            if (resize->size().width() != resize->oldSize().width())
                QMetaObject::invokeMethod(this, &TForm1::FormResize, Qt::QueuedConnection);
        }
    }
    // The event is never consumed here; the watched widgets still get their resizes.
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::setPreferencesAvailable(bool available)
{
    // Nothing happens when the panel is already in the asked state, so repeated calls do not rerun
    // the layout.
    if (settingsPanel_->isLocked() == !available)
        return;
    settingsPanel_->setLocked(!available);
    // The column is laid out again after the lock changes.
    FormResize();
}

FoldingGroupBox* TForm1::panel(Panel which) const
{
    switch (which) {
    case Panel::About:
        return GroupBox2;
    case Panel::Preferences:
        return GroupBox3;
    case Panel::Clients:
        return GroupBox5;
    case Panel::Data:
        return GroupBox6;
    case Panel::Connections:
        // Connections falls through to the final return, which also answers any value outside the
        // enum.
        break;
    }
    return GroupBox7;
}

void TForm1::openPanel(Panel which)
{
    FoldingGroupBox* box = panel(which);
    // Only a folded panel is asked to open. The request reaches the same slot as a double-click,
    // and that slot would toggle an open upper panel closed.
    if (box->isFolded())
        emit box->openRequested();
    // The first control of the panel that takes the keyboard, in the order
    // Tab goes; the title itself when it has none.
    QWidget* target = box;
    // Follows the focus chain from the panel until it comes back to it, taking the first visible,
    // enabled widget inside the body that accepts Tab.
    for (QWidget* next = box->nextInFocusChain(); next && next != box; next = next->nextInFocusChain()) {
        if (box->body()->isAncestorOf(next) && next->isVisibleTo(box) && next->isEnabled()
            && (next->focusPolicy() & Qt::TabFocus)) {
            target = next;
            break;
        }
    }
    ScrollBox1->ensureWidgetVisible(box, 0, 0);
    // A lower panel sits inside ScrollBox2 as well, so the inner area must also scroll to it.
    if (box == GroupBox5 || box == GroupBox6 || box == GroupBox7)
        ScrollBox2->ensureWidgetVisible(box, 0, 0);
    target->setFocus(Qt::ShortcutFocusReason);
}

void TForm1::GroupBox2DblClick()
{
    // The about panel's height flips through panels::toggleUpper. Since the upper panels' sum
    // changes where the active area starts, the layout runs again.
    setUpperHeights(panels::toggleUpper(upperHeights(), panels::Upper::About));
    FormResize();
}

void TForm1::GroupBox3DblClick()
{
    setUpperHeights(panels::toggleUpper(upperHeights(), panels::Upper::Preferences));
    FormResize();
}

void TForm1::selectLowerPanel(panels::Lower which)
{
    // The inner height lets panels::selectLower size the chosen panel to the space the area has
    // now.
    setLowerHeights(panels::selectLower(lowerHeights(), which, activeAreaInnerHeight()));
    // The newly open panel may need more room than the area has.
    FormResize();
}

void TForm1::GroupBox5DblClick() { selectLowerPanel(panels::Lower::Clients); }
void TForm1::GroupBox6DblClick() { selectLowerPanel(panels::Lower::Data); }
void TForm1::GroupBox7DblClick() { selectLowerPanel(panels::Lower::Connections); }

// --------------------------------------------------------------------- links

QString TForm1::makerWebPage() { return QStringLiteral("https://pelmora.example.org/"); }

QString TForm1::supportAddress() { return QStringLiteral("support@pelmora.example.org"); }

QString TForm1::supportMailTarget()
{
    // The subject and body text follow the chosen language; their spaces are already written as
    // %20.
    return QStringLiteral("mailto:") + supportAddress() +
           tr2(QStringLiteral("?subject=Specify%20the%20subject&body=Enter%20text."),
               QStringLiteral("?subject=Укажите%20тему&body=Укажите%20текст."));
}

void TForm1::Label4Click() { Shell::instance().openUrl(makerWebPage()); }
void TForm1::Label5Click() { Shell::instance().openUrl(supportMailTarget()); }
void TForm1::SpeedButton12Click() { Shell::instance().openUrl(supportMailTarget()); }

void TForm1::SpeedButton1Click()
{
    // Without a report window the button does nothing.
    if (report_)
        report_->showLines(state_.report.lines());
}

}  // namespace pelmora
