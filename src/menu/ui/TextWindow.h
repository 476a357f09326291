#pragma once
// TForm7: the window that edits a menu row's long text, its picture path or
// its WAP address for the record editor. One of three pages is shown,
// chosen by the row's status; "approve" hands the editor its new lines and
// closes. While the window is shown the window that opened it is disabled.
//
// This build has no embedded web view: the WAP page shows the address the
// row points to and opens it in the desktop's browser on request, so no page
// can ever open a window of its own.
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace pelmora::menu {

class TForm7 : public QWidget {
    Q_OBJECT
public:
    enum class Page { Text, Image, Wap };

    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    // Pictures (positions 4 and 5) edit a path, WAP links (6) an address,
    // every other status its text.
    static Page pageFor(int status);

    // Shows the window on the page of `status` filled from the editor's
    // text; `owner` stays disabled until the window closes. The window
    // opens over `over` (the editor), on its screen.
    void open(int status, const QString& editorText, QWidget* owner, QWidget* over = nullptr);
    Page page() const { return page_; }

    // The address the WAP page shows.
    const QString& shownAddress() const { return shownAddress_; }
    // The preview's largest size; a larger picture is scaled down to fit,
    // keeping its proportions.
    static constexpr QSize kPreviewSize{320, 240};

    static QString title();
    static QString wrongPathText();
    static QString noPathText();

signals:
    // The editor's new text, as its lines.
    void approved(const QStringList& lines);

public slots:
    void SpeedButton1Click();  // clear text
    void SpeedButton2Click();  // approve changes
    void SpeedButton3Click();  // choose a picture file
    void SpeedButton4Click();  // open the address in the browser
    void ComboBox1Enter();     // Enter in the address field

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTextPage();
    void buildImagePage();
    void buildWapPage();
    void showPicture(const QString& path);
    void navigate(const QString& address);

    Page page_ = Page::Text;
    QPointer<QWidget> owner_;
    QString shownAddress_;

    QStackedWidget* PageControl1;
    QWidget* TEXT;
    QPlainTextEdit* Memo1;
    QToolButton* SpeedButton1;
    QWidget* IMG;
    QGroupBox* GroupBox1;
    QLineEdit* Edit1;
    QToolButton* SpeedButton3;
    QFrame* Panel1;
    QLabel* Image1;
    QLabel* Label1;
    QWidget* WAP;
    QGroupBox* GroupBox2;
    QComboBox* ComboBox1;
    QLabel* Label2;
    QToolButton* SpeedButton4;
    QToolButton* SpeedButton2;
};

}  // namespace pelmora::menu
