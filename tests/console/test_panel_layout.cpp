// The folding panels of the main window: the arithmetic on its own, then
// the real window driven by double-clicks on the panel titles.
#include "console/PanelLayout.h"
#include "store/ProgramState.h"
#include "console/ui/FoldingGroupBox.h"
#include "console/ui/MainWindow.h"
#include "console/ui/SettingsPanel.h"
#include "store/DataModule.h"

#include "ScriptedDialogs.h"
#include "TempHome.h"

#include <QGroupBox>
#include <QLabel>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace pelmora;
using panels::kFolded;
using panels::Lower;
using panels::LowerHeights;
using panels::Upper;
using panels::UpperHeights;

// QTest::addColumn and QFETCH can carry only types known to the meta-type system, so these four
// declarations are what let the data-driven rows below hold panel heights and panel choices.
Q_DECLARE_METATYPE(UpperHeights)
Q_DECLARE_METATYPE(Upper)
Q_DECLARE_METATYPE(Lower)
Q_DECLARE_METATYPE(LowerHeights)

class PanelLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void toggleUpper_data();
    void toggleUpper();
    void selectLower_data();
    void selectLower();
    void fitLower_data();
    void fitLower();
    void activeAreaHeight();
    void aboutBlockLeft_data();
    void aboutBlockLeft();

    void windowStartsWithConnectionsOpen();
    void upperTitlesFoldAndUnfold();
    void lowerTitleNeverFoldsItsPanel();
    void doubleClickBelowTheTitleDoesNothing();
    void resizeRefitsTheOpenLowerPanel();
    void openPreferencesMoveTheActiveArea();
    void statusBarPanels();
    void singleClickOpensAFoldedPanel();

private:
    // Members are built in declaration order and destroyed in reverse: state is built from data
    // and form from state, so moving a member above the one it is built from would hand it an
    // unconstructed object.
    struct Window {
        test::TempHome home;
        test::ScriptedDialogs dialogs;
        TDANI data;
        ProgramState state{data};
        TForm1 form{state};
        // The fixed 1024 by 768 size gives every test the same viewport, and each expected height
        // below is derived from that viewport.
        Window()
        {
            form.resize(1024, 768);
            form.show();
        }
        // The lookup goes by object name and yields nullptr when nothing of that name has type T;
        // the active area GroupBox4 is therefore fetched as a plain QGroupBox.
        template <typename T = FoldingGroupBox>
        T* panel(const char* name)
        {
            return form.findChild<T*>(QLatin1String(name));
        }
        // The height of ScrollBox1's viewport without scroll bars is the column the panels stack
        // in, so folded titles plus the active area should fill exactly this.
        int viewportHeight()
        {
            return form.findChild<QScrollArea*>(QStringLiteral("ScrollBox1"))
                ->maximumViewportSize()
                .height();
        }
    };

    // The point (60, 8) lies in the title strip at the top of the box;
    // doubleClickBelowTheTitleDoesNothing uses a point lower down to show that only the title
    // reacts.
    static void doubleClickTitle(QWidget* panel)
    {
        QTest::mouseDClick(panel, Qt::LeftButton, {}, QPoint(60, 8));
    }
};

void PanelLayoutTest::toggleUpper_data()
{
    QTest::addColumn<UpperHeights>("before");
    QTest::addColumn<Upper>("clicked");
    QTest::addColumn<UpperHeights>("after");
    // The rows give About an open height of 200 and Preferences 610, and leave at most one of the
    // two open: opening either folds the other, and toggling the open one folds it.
    QTest::newRow("about unfolds") << UpperHeights{kFolded, kFolded} << Upper::About
                                   << UpperHeights{200, kFolded};
    QTest::newRow("about folds") << UpperHeights{200, kFolded} << Upper::About
                                 << UpperHeights{kFolded, kFolded};
    QTest::newRow("preferences unfold, about folds")
        << UpperHeights{200, kFolded} << Upper::Preferences << UpperHeights{kFolded, 610};
    QTest::newRow("about unfolds, preferences fold")
        << UpperHeights{kFolded, 610} << Upper::About << UpperHeights{200, kFolded};
    QTest::newRow("preferences fold") << UpperHeights{kFolded, 610} << Upper::Preferences
                                      << UpperHeights{kFolded, kFolded};
}

void PanelLayoutTest::toggleUpper()
{
    QFETCH(UpperHeights, before);
    QFETCH(Upper, clicked);
    QFETCH(UpperHeights, after);
    const UpperHeights result = panels::toggleUpper(before, clicked);
    QCOMPARE(result.about, after.about);
    QCOMPARE(result.preferences, after.preferences);
}

void PanelLayoutTest::selectLower_data()
{
    QTest::addColumn<LowerHeights>("before");
    QTest::addColumn<Lower>("clicked");
    QTest::addColumn<int>("area");
    QTest::addColumn<LowerHeights>("after");
    // The clicked lower panel gets the area minus 50 whatever it held before, and the others fold:
    // here area 450 gives Clients 400, and the Connections panel's 400 folds.
    QTest::newRow("clients") << LowerHeights{kFolded, kFolded, 400} << Lower::Clients << 450
                             << LowerHeights{400, kFolded, kFolded};
    QTest::newRow("already open stays open") << LowerHeights{kFolded, 300, kFolded} << Lower::Data
                                             << 500 << LowerHeights{kFolded, 450, kFolded};
    // The same 50 comes off when every panel starts folded: area 100 opens Connections at 50.
    QTest::newRow("from all folded") << LowerHeights{kFolded, kFolded, kFolded}
                                     << Lower::Connections << 100
                                     << LowerHeights{kFolded, kFolded, 50};
    // 30 minus 50 would be −20, and the row expects 0, so the height is held at zero instead of
    // going negative.
    QTest::newRow("area too small") << LowerHeights{kFolded, kFolded, 60} << Lower::Clients << 30
                                    << LowerHeights{0, kFolded, kFolded};
}

void PanelLayoutTest::selectLower()
{
    QFETCH(LowerHeights, before);
    QFETCH(Lower, clicked);
    QFETCH(int, area);
    QFETCH(LowerHeights, after);
    QCOMPARE(panels::selectLower(before, clicked, area), after);
}

void PanelLayoutTest::fitLower_data()
{
    QTest::addColumn<LowerHeights>("before");
    QTest::addColumn<int>("area");
    QTest::addColumn<LowerHeights>("after");
    // Only the first open panel is refitted to the area minus 50: 600 gives 550.
    QTest::newRow("connections open") << LowerHeights{kFolded, kFolded, 100} << 600
                                      << LowerHeights{kFolded, kFolded, 550};
    // Data is the first open panel and goes from 300 to 400 − 50 = 350, while the later open
    // Connections keeps its 300.
    QTest::newRow("first open one only") << LowerHeights{kFolded, 300, 300} << 400
                                         << LowerHeights{kFolded, 350, 300};
    QTest::newRow("all folded: nothing changes") << LowerHeights{kFolded, kFolded, kFolded} << 900
                                                 << LowerHeights{kFolded, kFolded, kFolded};
}

void PanelLayoutTest::fitLower()
{
    QFETCH(LowerHeights, before);
    QFETCH(int, area);
    QFETCH(LowerHeights, after);
    QCOMPARE(panels::fitLower(before, area), after);
}

void PanelLayoutTest::activeAreaHeight()
{
    // The result is the first argument less the second: 700 − 46 = 654.
    QCOMPARE(panels::activeAreaHeight(700, 46), 654);
    // 500 − 633 would be negative, and the expected 0 shows the result is clamped at zero.
    QCOMPARE(panels::activeAreaHeight(500, 633), 0);
}

void PanelLayoutTest::aboutBlockLeft_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("left");
    // The rows fit left = 130 + (width − 742) / 2 with C++ integer division truncating toward
    // zero: 1000 gives 130 + 129 = 259, and 1001 gives 259 as well.
    QTest::newRow("exact fit") << 742 << 130;
    QTest::newRow("wide") << 1000 << 259;
    QTest::newRow("odd width") << 1001 << 259;
    // 741 gives (−1) / 2 = 0, hence 130, while 740 gives −1, hence 129, and 500 gives −121, hence
    // 9.
    QTest::newRow("one narrower truncates to zero") << 741 << 130;
    QTest::newRow("narrower") << 740 << 129;
    QTest::newRow("much narrower") << 500 << 9;
}

void PanelLayoutTest::aboutBlockLeft()
{
    QFETCH(int, width);
    QFETCH(int, left);
    QCOMPARE(panels::aboutBlockLeft(width), left);
}

void PanelLayoutTest::windowStartsWithConnectionsOpen()
{
    Window w;
    // The layout settles only after queued events, so the test polls until the active area has
    // real height before measuring anything.
    QTRY_VERIFY(w.panel<QGroupBox>("GroupBox4")->height() > 300);
    QCOMPARE(w.form.minimumSize(), QSize(800, 600));
    QCOMPARE(w.panel("GroupBox2")->panelHeight(), kFolded);
    QCOMPARE(w.panel("GroupBox3")->panelHeight(), kFolded);
    auto* area = w.panel<QGroupBox>("GroupBox4");
    // Both upper panels start folded, so the active area sits exactly two folded titles down and
    // fills the rest of the viewport.
    QCOMPARE(area->y(), 2 * kFolded);
    QCOMPARE(area->height(), w.viewportHeight() - 2 * kFolded);

    // Inside the active area, ScrollBox2's viewport matches the inner height, and only the
    // Connections panel is open in it, at that height less the same 50 the pure selectLower takes
    // off.
    const int inner = w.form.activeAreaInnerHeight();
    const auto* scroll = w.form.findChild<QScrollArea*>(QStringLiteral("ScrollBox2"));
    QCOMPARE(scroll->maximumViewportSize().height(), inner);
    QCOMPARE(w.form.lowerHeights(), (LowerHeights{kFolded, kFolded, inner - 50}));
    QCOMPARE(w.panel("GroupBox7")->height(), inner - 50);
    QVERIFY(w.panel("GroupBox7")->body()->isVisible());
    QVERIFY(!w.panel("GroupBox5")->body()->isVisible());
    QVERIFY(w.form.findChild<QWidget*>(QStringLiteral("ConnectionsHost"))->isVisible());
}

void PanelLayoutTest::upperTitlesFoldAndUnfold()
{
    Window w;
    QTRY_VERIFY(w.panel<QGroupBox>("GroupBox4")->height() > 300);
    auto* about = w.panel("GroupBox2");
    auto* preferences = w.panel("GroupBox3");
    auto* area = w.panel<QGroupBox>("GroupBox4");

    doubleClickTitle(about);
    QCOMPARE(about->panelHeight(), 200);
    // With About open at 200 the active area's floor shrinks by 200 − kFolded; the open
    // Connections panel still follows the recomputed inner height.
    QCOMPARE(area->minimumHeight(), w.viewportHeight() - 200 - kFolded);
    QCOMPARE(w.form.lowerHeights()[2], w.form.activeAreaInnerHeight() - 50);

    doubleClickTitle(preferences);
    // Opening Preferences folds About and shows only Preferences' body, matching the pure
    // toggleUpper rows.
    QCOMPARE(w.form.upperHeights(), (UpperHeights{kFolded, 610}));
    QVERIFY(preferences->body()->isVisible());
    QVERIFY(!about->body()->isVisible());

    doubleClickTitle(about);
    QCOMPARE(w.form.upperHeights(), (UpperHeights{200, kFolded}));
    doubleClickTitle(about);
    QCOMPARE(w.form.upperHeights(), (UpperHeights{kFolded, kFolded}));
    QCOMPARE(area->minimumHeight(), w.viewportHeight() - 2 * kFolded);
}

void PanelLayoutTest::lowerTitleNeverFoldsItsPanel()
{
    Window w;
    QTRY_VERIFY(w.panel<QGroupBox>("GroupBox4")->height() > 300);
    const int open = w.form.activeAreaInnerHeight() - 50;

    // Lower indices run Clients, Data, Connections, as GroupBox5, 6 and 7; every open lower panel
    // gets the same inner height less 50.
    doubleClickTitle(w.panel("GroupBox5"));
    QCOMPARE(w.form.lowerHeights(), (LowerHeights{open, kFolded, kFolded}));
    // A second double-click on an open lower title keeps it open, unlike the upper panels, so one
    // lower panel always stays open.
    doubleClickTitle(w.panel("GroupBox5"));
    QCOMPARE(w.form.lowerHeights(), (LowerHeights{open, kFolded, kFolded}));
    doubleClickTitle(w.panel("GroupBox6"));
    QCOMPARE(w.form.lowerHeights(), (LowerHeights{kFolded, open, kFolded}));
    doubleClickTitle(w.panel("GroupBox7"));
    QCOMPARE(w.form.lowerHeights(), (LowerHeights{kFolded, kFolded, open}));
}

void PanelLayoutTest::doubleClickBelowTheTitleDoesNothing()
{
    Window w;
    QTRY_VERIFY(w.panel<QGroupBox>("GroupBox4")->height() > 300);
    auto* about = w.panel("GroupBox2");
    doubleClickTitle(about);
    QCOMPARE(about->panelHeight(), 200);
    // A double-click at (5, 150) falls in the open body rather than the title and must leave the
    // height alone.
    QTest::mouseDClick(about, Qt::LeftButton, {}, QPoint(5, 150));
    QCOMPARE(about->panelHeight(), 200);
}

void PanelLayoutTest::resizeRefitsTheOpenLowerPanel()
{
    Window w;
    QTRY_VERIFY(w.panel<QGroupBox>("GroupBox4")->height() > 300);
    doubleClickTitle(w.panel("GroupBox6"));
    const int before = w.form.lowerHeights()[1];

    // The window grows by 100 pixels, and all 100 go to the open Data panel; the folded ones stay
    // folded, and QTRY waits for the relayout that follows the resize.
    w.form.resize(1024, 868);
    QTRY_COMPARE(w.form.lowerHeights()[1], before + 100);
    QCOMPARE(w.form.lowerHeights()[0], kFolded);
    QCOMPARE(w.form.lowerHeights()[2], kFolded);
}

void PanelLayoutTest::openPreferencesMoveTheActiveArea()
{
    Window w;
    QTRY_VERIFY(w.panel<QGroupBox>("GroupBox4")->height() > 300);
    doubleClickTitle(w.panel("GroupBox3"));
    // The area below the open settings keeps what its open panel needs; the
    // column scrolls.
    QCOMPARE(w.panel<QGroupBox>("GroupBox4")->minimumHeight(),
             std::max(w.viewportHeight() - kFolded - 610, w.form.leastActiveAreaHeight()));
    // This checks that the leftover below the open Preferences is smaller than the active area's
    // least height, so the floor from the comparison above is what applies, and the outer column
    // must scroll.
    QVERIFY(w.form.leastActiveAreaHeight() > w.viewportHeight() - kFolded - 610);
    const auto* column = w.form.findChild<QScrollArea*>(QStringLiteral("ScrollBox1"));
    // A scroll range above zero confirms the column overflows the viewport rather than squeezing
    // the Connections panel below its body's size hint.
    QTRY_VERIFY(column->verticalScrollBar()->maximum() > 0);
    QVERIFY(w.panel("GroupBox7")->height() >= w.panel("GroupBox7")->body()->minimumSizeHint().height());

    // While the server runs the panel stays where it is, read-only.
    w.form.setPreferencesAvailable(false);
    // Locking the settings for a running server keeps the panel shown, so the active area's floor
    // stays as computed above.
    QVERIFY(!w.panel("GroupBox3")->isHidden());
    QVERIFY(w.form.settingsPanel()->isLocked());
    QCOMPARE(w.panel<QGroupBox>("GroupBox4")->minimumHeight(),
             std::max(w.viewportHeight() - kFolded - 610, w.form.leastActiveAreaHeight()));

    w.form.setPreferencesAvailable(true);
    QVERIFY(!w.form.settingsPanel()->isLocked());
    QVERIFY(!w.panel("GroupBox3")->isHidden());
}

void PanelLayoutTest::statusBarPanels()
{
    Window w;
    // Where the bar has room every panel has its width.
    w.form.resize(1280, 768);
    QTRY_COMPARE(w.form.width(), 1280);
    // Fixed widths of the first four status panels; the fifth is measured separately because it
    // stretches.
    const int widths[] = {200, 200, 250, 200, 50};
    for (int i = 0; i < TForm1::kStatusPanels; ++i) {
        auto* panel = w.form.findChild<QLabel*>(QStringLiteral("StatusBar1_Panel%1").arg(i));
        QVERIFY(panel);
        if (i < TForm1::kStatusPanels - 1)
            QCOMPARE(panel->width(), widths[i]);
    }
    // The last panel is at least 50 wide and takes the rest of the bar.
    const QLabel* last = w.form.findChild<QLabel*>(QStringLiteral("StatusBar1_Panel4"));
    // At 1280 wide the last panel takes what the four fixed panels leave, so it ends near the
    // window's right edge.
    QTRY_VERIFY(last->width() > 100);
    QVERIFY(last->geometry().right() > w.form.width() - 40);
    QCOMPARE(w.form.panelText(0), QString());
    QCOMPARE(w.form.panelText(1), QStringLiteral("Number of clients [0]"));
    QCOMPARE(w.form.panelText(2), QStringLiteral("Traffic [IN=0][OUT=0]"));
    QCOMPARE(w.form.panelText(3), QStringLiteral("Number of scans [0]"));
    QCOMPARE(w.form.panelText(4), QStringLiteral("distribution is not running"));
    w.form.setPanelText(1, QStringLiteral("Number of clients [3]"));
    QCOMPARE(w.form.findChild<QLabel*>(QStringLiteral("StatusBar1_Panel1"))->text(),
             QStringLiteral("Number of clients [3]"));

    // At the least width the empty first panel gives up its room first and
    // every text stays whole.
    w.form.resize(800, 600);
    QTRY_COMPARE(w.form.width(), 800);
    // At the 800-pixel minimum width the empty first panel is the one that narrows below its 200.
    QVERIFY(w.form.findChild<QLabel*>(QStringLiteral("StatusBar1_Panel0"))->width() < 200);
    for (int i = 1; i < TForm1::kStatusPanels; ++i) {
        auto* panel = w.form.findChild<QLabel*>(QStringLiteral("StatusBar1_Panel%1").arg(i));
        // Each remaining panel's contents must be at least as wide as its text's advance, so no
        // text is clipped.
        QVERIFY2(panel->contentsRect().width() >= panel->fontMetrics().horizontalAdvance(panel->text()),
                 qPrintable(panel->text()));
    }
}

// A single click on a folded panel's title opens it; on an open panel it
// does nothing (a double-click folds an upper panel, as before).
void PanelLayoutTest::singleClickOpensAFoldedPanel()
{
    Window w;
    QTRY_VERIFY(w.panel<QGroupBox>("GroupBox4")->height() > 300);
    // A single click at the same title point that doubleClickTitle uses.
    const auto click = [](QWidget* panel) { QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(60, 8)); };
    click(w.panel("GroupBox2"));
    QCOMPARE(w.form.upperHeights(), (UpperHeights{200, kFolded}));
    // Waiting longer than the double-click interval keeps the next click from pairing with the
    // previous one as a double-click, which would fold About.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    click(w.panel("GroupBox2"));
    QCOMPARE(w.form.upperHeights(), (UpperHeights{200, kFolded}));
    click(w.panel("GroupBox3"));
    QCOMPARE(w.form.upperHeights(), (UpperHeights{kFolded, 610}));
    click(w.panel("GroupBox6"));
    QCOMPARE(w.form.lowerHeights(), (LowerHeights{kFolded, w.form.activeAreaInnerHeight() - 50, kFolded}));
    // A double-click on a folded upper panel opens it once, not twice.
    doubleClickTitle(w.panel("GroupBox2"));
    // The double-click's own first press already opens the folded About, and the double-click
    // event that follows must not fold it again, so About ends at 200.
    QCOMPARE(w.form.upperHeights(), (UpperHeights{200, kFolded}));
}

QTEST_MAIN(PanelLayoutTest)
#include "test_panel_layout.moc"
