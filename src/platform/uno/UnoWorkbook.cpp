// A workbook of the LibreOffice backend: one Calc document in the office,
// its sheets, cells, formats, comments, protection and saving.
#include "platform/uno/UnoSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QUrl>

#include <cppuhelper/implbase1.hxx>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetAnnotation.hpp>
#include <com/sun/star/sheet/XSheetAnnotationAnchor.hpp>
#include <com/sun/star/sheet/XSheetAnnotations.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/BorderLine2.hpp>
#include <com/sun/star/table/BorderLineStyle.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/TableBorder2.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/text/XSimpleText.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/CellProtection.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

namespace pelmora::uno {

namespace {

// Tells, on the main thread, that a document went away.
class ClosingListener : public cppu::WeakImplHelper1<css::lang::XEventListener> {
public:
    // Stores the callback that disposing later posts to the main thread; each queued call runs a
    // copy of it.
    explicit ClosingListener(std::function<void()> closed) : closed_(std::move(closed)) {}
    // Runs when the component it was added to is disposed. It posts closed_ to the application
    // object with a queued connection, so the callback runs in the main thread's event loop and
    // not on the bridge thread. When no QCoreApplication exists, the notice is dropped.
    void SAL_CALL disposing(const css::lang::EventObject&) override
    {
        // Called on a thread of the bridge.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, closed_, Qt::QueuedConnection);
    }

private:
    std::function<void()> closed_;
};

// Keeps the document, its spreadsheet interface and one current sheet. Every cell, range, note and
// protection call acts on that current sheet. The current sheet changes only in the constructor,
// activateSheet and addSheet.
class UnoWorkbook : public Workbook {
public:
    // UNO_QUERY_THROW throws when the component is not a spreadsheet document. The workbook starts
    // on the sheet at index 0, and a document without sheets makes getByIndex throw.
    UnoWorkbook(const Reference<css::lang::XComponent>& document, QProcess* office)
        : document_(document), spreadsheet_(document, UNO_QUERY_THROW), office_(office)
    {
        const Reference<css::container::XIndexAccess> sheets(spreadsheet_->getSheets(),
                                                            UNO_QUERY_THROW);
        sheet_.set(sheets->getByIndex(0), UNO_QUERY_THROW);
    }

    // Renames the current sheet, whichever one activateSheet or addSheet last chose.
    void setSheetName(const QString& name) override
    {
        atEdge([&] { Reference<css::container::XNamed>(sheet_, UNO_QUERY_THROW)->setName(ou(name)); });
    }

    // Makes the named sheet current for later calls. When the document has a spreadsheet view, it
    // also shows that sheet there.
    void activateSheet(const QString& name) override
    {
        atEdge([&] {
            const Reference<css::container::XNameAccess> sheets(spreadsheet_->getSheets(),
                                                               UNO_QUERY_THROW);
            // The name is checked first so that a missing sheet gives a readable SpreadsheetError,
            // which atEdge passes on unchanged.
            if (!sheets->hasByName(ou(name)))
                throw SpreadsheetError(tr2(QStringLiteral("The workbook has no sheet '%1'."),
                                           QStringLiteral("В книге нет листа '%1'."))
                                           .arg(name));
            sheet_.set(sheets->getByName(ou(name)), UNO_QUERY_THROW);
            // controller() can be empty when the document has no view. UNO_QUERY then gives an
            // empty reference, and only sheet_ changes.
            if (const auto view = Reference<css::sheet::XSpreadsheetView>(controller(), UNO_QUERY); view.is())
                view->setActiveSheet(sheet_);
        });
    }

    // Inserts at index getCount(), which places the sheet after the last one: with 3 sheets it
    // goes to position 3. It then becomes current, but the view is not switched to it.
    void addSheet(const QString& name) override
    {
        atEdge([&] {
            const Reference<css::sheet::XSpreadsheets> sheets = spreadsheet_->getSheets();
            const Reference<css::container::XIndexAccess> indexed(sheets, UNO_QUERY_THROW);
            sheets->insertNewByName(ou(name), static_cast<sal_Int16>(indexed->getCount()));
            sheet_.set(sheets->getByName(ou(name)), UNO_QUERY_THROW);
        });
    }

    void setSheetHidden(const QString& name, bool hidden) override
    {
        atEdge([&] {
            const Reference<css::container::XNameAccess> sheets(spreadsheet_->getSheets(), UNO_QUERY_THROW);
            if (!sheets->hasByName(ou(name)))
                throw SpreadsheetError(tr2(QStringLiteral("The workbook has no sheet '%1'."),
                                           QStringLiteral("В книге нет листа '%1'."))
                                           .arg(name));
            // The office's property says whether the sheet is visible, so the flag is inverted.
            Reference<css::beans::XPropertySet>(sheets->getByName(ou(name)), UNO_QUERY_THROW)
                ->setPropertyValue(ou(QStringLiteral("IsVisible")), Any(!hidden));
        });
    }

    void setCell(int row, int column, const CellValue& value) override
    {
        // A single cell goes through the same conversion and range path as a block of 1×1.
        setBlock(row, column, {CellRow{value}});
    }

    // Writes a rectangle whose top-left corner is (row, column), both 1-based. Short rows are
    // padded with empty text up to the widest row. For example, rows of 2 and 4 values written at
    // (5,3) fill rows 5–6 and columns 3–6, and the first row's last two cells stay empty.
    void setBlock(int row, int column, const QList<CellRow>& rows) override
    {
        // An empty list, or rows that are all empty, writes nothing and never checks the position.
        if (rows.isEmpty())
            return;
        qsizetype width = 0;
        for (const CellRow& r : rows)
            width = std::max(width, r.size());
        if (width == 0)
            return;
        // setDataArray needs a rectangular array exactly the size of the target range, which is
        // why each row is padded to width. The array is built before any office call.
        Sequence<Sequence<Any>> data(static_cast<sal_Int32>(rows.size()));
        auto* out = data.getArray();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            Sequence<Any> line(static_cast<sal_Int32>(width));
            auto* cells = line.getArray();
            for (qsizetype j = 0; j < width; ++j)
                cells[j] = j < rows[i].size() ? toAny(rows[i][j]) : Any(OUString());
            out[i] = line;
        }
        atEdge([&] {
            // The bounds are inclusive: 2 rows written at row 5 end at row 6.
            const CellRange block{row, column, row + static_cast<int>(rows.size()) - 1,
                                  column + static_cast<int>(width) - 1};
            Reference<css::sheet::XCellRangeData>(range(block), UNO_QUERY_THROW)->setDataArray(data);
        });
    }

    QString cellText(int row, int column) override
    {
        // Reads the cell's string through its XText interface rather than its numeric value.
        return atEdge([&] { return qs(Reference<css::text::XText>(cell(row, column), UNO_QUERY_THROW)->getString()); });
    }

    CellValue cellValue(int row, int column) override
    {
        // Chooses the result by content type. An empty cell gives monostate and a number gives a
        // double. A formula gives a double only when its result is numeric, so =1+1 yields 2.0.
        // Every other case, including text formulas and plain text, falls through to the cell's
        // string.
        return atEdge([&]() -> CellValue {
            const Reference<css::table::XCell> c = cell(row, column);
            switch (c->getType()) {
            case css::table::CellContentType_EMPTY:
                return std::monostate{};
            case css::table::CellContentType_VALUE:
                return c->getValue();
            case css::table::CellContentType_FORMULA: {
                // Stays 0 if the property cannot be extracted, which is not VALUE, so the cell is
                // then read as text.
                sal_Int32 result = 0;
                Reference<css::beans::XPropertySet>(c, UNO_QUERY_THROW)
                        ->getPropertyValue(ou(QStringLiteral("FormulaResultType2")))
                    >>= result;
                if (result == css::sheet::FormulaResult::VALUE)
                    return c->getValue();
                break;
            }
            default:
                break;
            }
            return qs(Reference<css::text::XText>(c, UNO_QUERY_THROW)->getString());
        });
    }

    void setFontName(const CellRange& r, const QString& name) override
    {
        setProperty(r, "CharFontName", Any(ou(name)));
    }

    void setFontSize(const CellRange& r, double points) override
    {
        // The office's CharHeight property takes a float, so the points are narrowed.
        setProperty(r, "CharHeight", Any(static_cast<float>(points)));
    }

    void setFill(const CellRange& r, QRgb colour) override
    {
        // Keeps the low 24 bits of the colour and drops QRgb's alpha byte: 0xFF336699 becomes
        // 0x336699.
        setProperty(r, "CellBackColor", Any(static_cast<sal_Int32>(colour & 0xFFFFFF)));
    }

    void setBorders(const CellRange& r, BorderWeight weight) override
    {
        // A black solid line is used for the four outer edges and the inner horizontal and
        // vertical lines alike.
        css::table::BorderLine2 line;
        line.Color = 0;
        line.LineStyle = css::table::BorderLineStyle::SOLID;
        // Widths in 1/100 mm: 0.75, 1.5 and 2.5 points.
        line.LineWidth = weight == BorderWeight::Thin ? 26 : weight == BorderWeight::Medium ? 53 : 88;
        line.OuterLineWidth = static_cast<sal_Int16>(line.LineWidth);
        css::table::TableBorder2 border;
        border.TopLine = border.BottomLine = border.LeftLine = border.RightLine = line;
        border.HorizontalLine = border.VerticalLine = line;
        // The office applies only the lines whose Is…Valid flag is set, so all six are set to draw
        // every edge and inner line.
        border.IsTopLineValid = border.IsBottomLineValid = border.IsLeftLineValid =
            border.IsRightLineValid = border.IsHorizontalLineValid = border.IsVerticalLineValid = true;
        setProperty(r, "TableBorder2", Any(border));
    }

    void setTextFormat(const CellRange& r) override
    {
        // Applies the text number format "@", so entries keep their typed form instead of being
        // parsed.
        atEdge([&] {
            const Reference<css::util::XNumberFormatsSupplier> supplier(document_, UNO_QUERY_THROW);
            const Reference<css::util::XNumberFormats> formats = supplier->getNumberFormats();
            const css::lang::Locale locale(ou(QStringLiteral("en")), ou(QStringLiteral("US")), OUString());
            // The key is looked up in the en-US locale and added only when missing, so repeated
            // calls reuse the same format key.
            sal_Int32 key = formats->queryKey(ou(QStringLiteral("@")), locale, false);
            if (key < 0)
                key = formats->addNew(ou(QStringLiteral("@")), locale);
            // setProperty runs its own atEdge. A SpreadsheetError from it passes through this
            // outer atEdge unchanged.
            setProperty(r, "NumberFormat", Any(key));
        });
    }

    void fitColumns(const CellRange& r) override
    {
        atEdge([&] {
            // Sets OptimalWidth on the columns spanned by the range, letting the office size them
            // to their contents.
            const Reference<css::table::XColumnRowRange> columns(range(r), UNO_QUERY_THROW);
            Reference<css::beans::XPropertySet>(columns->getColumns(), UNO_QUERY_THROW)
                ->setPropertyValue(ou(QStringLiteral("OptimalWidth")), Any(true));
        });
    }

    void setNote(int row, int column, const QString& text, bool visible) override
    {
        atEdge([&] {
            // The note is created through the sheet's annotation collection at the cell's address.
            // Only then can the cell's anchor return the annotation whose visibility is set, so
            // the two steps must stay in this order.
            const Reference<css::table::XCell> c = cell(row, column);
            const css::table::CellAddress address =
                Reference<css::sheet::XCellAddressable>(c, UNO_QUERY_THROW)->getCellAddress();
            Reference<css::sheet::XSheetAnnotationsSupplier>(sheet_, UNO_QUERY_THROW)
                ->getAnnotations()
                ->insertNew(address, ou(text));
            Reference<css::sheet::XSheetAnnotationAnchor>(c, UNO_QUERY_THROW)
                ->getAnnotation()
                ->setIsVisible(visible);
        });
    }

    QString note(int row, int column) override
    {
        return atEdge([&] {
            const Reference<css::sheet::XSheetAnnotation> annotation =
                Reference<css::sheet::XSheetAnnotationAnchor>(cell(row, column), UNO_QUERY_THROW)
                    ->getAnnotation();
            // Reads the note's text through XSimpleText from the cell's annotation.
            return qs(Reference<css::text::XSimpleText>(annotation, UNO_QUERY_THROW)->getString());
        });
    }

    void setLocked(const CellRange& r, bool locked) override
    {
        atEdge([&] {
            // Reads the existing CellProtection, changes only IsLocked and writes it back, so the
            // range's other protection flags keep their values.
            const Reference<css::beans::XPropertySet> props(range(r), UNO_QUERY_THROW);
            const OUString name = ou(QStringLiteral("CellProtection"));
            css::util::CellProtection protection;
            props->getPropertyValue(name) >>= protection;
            protection.IsLocked = locked;
            props->setPropertyValue(name, Any(protection));
        });
    }

    bool isLocked(int row, int column) override
    {
        return atEdge([&] {
            // Reads the CellProtection of a single cell; only its IsLocked flag is returned.
            css::util::CellProtection protection;
            Reference<css::beans::XPropertySet>(cell(row, column), UNO_QUERY_THROW)
                    ->getPropertyValue(ou(QStringLiteral("CellProtection")))
                >>= protection;
            return static_cast<bool>(protection.IsLocked);
        });
    }

    void protectSheet(const QString& password) override
    {
        // Protects only the current sheet, with the given password.
        atEdge([&] { Reference<css::util::XProtectable>(sheet_, UNO_QUERY_THROW)->protect(ou(password)); });
    }

    bool isSheetProtected() override
    {
        return atEdge([&] {
            return static_cast<bool>(Reference<css::util::XProtectable>(sheet_, UNO_QUERY_THROW)->isProtected());
        });
    }

    void select(const CellRange& r) override
    {
        atEdge([&] {
            // Without a controller, or one that does not supply a selection, nothing is selected
            // and no error is raised.
            const Reference<css::view::XSelectionSupplier> selection(controller(), UNO_QUERY);
            if (selection.is())
                selection->select(Any(range(r)));
        });
    }

    // Makes the document's frame window visible and brings it to the front. When there is no
    // controller or window, it does nothing.
    void show() override
    {
        atEdge([&] {
            const Reference<css::frame::XController> c = controller();
            if (!c.is())
                return;
            const Reference<css::awt::XWindow> window = c->getFrame()->getContainerWindow();
            if (!window.is())
                return;
            window->setVisible(true);
            if (const Reference<css::awt::XTopWindow> top(window, UNO_QUERY); top.is())
                top->toFront();
        });
    }

    void saveAs(const QString& path) override
    {
        // The filter is chosen from the suffix, compared in lower case, so "Report.XLSX" saves as
        // "Calc MS Excel 2007 XML".
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        // Three slots are made, with Overwrite always in slot 1. Every format except csv shrinks
        // the array to two, keeping FilterName and Overwrite. Only csv fills slot 2 with its
        // FilterOptions.
        Sequence<css::beans::PropertyValue> args(3);
        auto* a = args.getArray();
        a[1] = property("Overwrite", Any(true));
        if (suffix == QLatin1String("ods")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("calc8"))));
            args.realloc(2);
        } else if (suffix == QLatin1String("fods")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("OpenDocument Spreadsheet Flat XML"))));
            args.realloc(2);
        } else if (suffix == QLatin1String("xlsx")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("Calc MS Excel 2007 XML"))));
            args.realloc(2);
        } else if (suffix == QLatin1String("xls")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("MS Excel 97"))));
            args.realloc(2);
        } else if (suffix == QLatin1String("csv")) {
            a[0] = property("FilterName", Any(ou(QStringLiteral("Text - txt - csv (StarCalc)"))));
            // comma, double quote, UTF-8, from line 1, standard formats,
            // default language, every text cell quoted, -, contents as shown
            a[2] = property("FilterOptions", Any(ou(QStringLiteral("44,34,76,1,,0,true,false,true"))));
        } else {
            // An unknown suffix throws here, before any call reaches the office.
            throw SpreadsheetError(unknownFormatText(path));
        }
        try {
            // storeToURL writes a copy to the file URL built from the absolute path; the
            // document's own location and title are left as they were.
            atEdge([&] {
                Reference<css::frame::XStorable>(document_, UNO_QUERY_THROW)
                    ->storeToURL(ou(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)),
                                 args);
            });
        } catch (const SpreadsheetError& e) {
            // The office's own text names an internal function; say which file.
            throw SpreadsheetError(tr2(QStringLiteral("The file %1 cannot be written: %2"),
                                       QStringLiteral("Файл %1 не удается записать: %2"))
                                       .arg(QDir::toNativeSeparators(info.absoluteFilePath()), e.text()));
        }
    }

    // Closes the document in the office. Any failure is swallowed because the document or office
    // may already be gone, so calling this again does not throw.
    void close() override
    {
        try {
            const Reference<css::util::XCloseable> closeable(document_, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
        } catch (...) {
            // gone already
        }
    }

    void markUnchanged() override
    {
        // Clears the document's modified flag.
        atEdge([&] { Reference<css::util::XModifiable>(document_, UNO_QUERY_THROW)->setModified(false); });
    }

    void watchClosing(std::function<void()> closed) override
    {
        // Told once, whichever comes first: the document closing, the
        // office ending.
        auto told = std::make_shared<bool>(false);
        const auto once = [closed = std::move(closed), told] {
            if (!*told) {
                *told = true;
                closed();
            }
        };
        atEdge([&] {
            // Each call adds another listener, so each call's callback is told separately.
            Reference<css::lang::XComponent>(document_, UNO_QUERY_THROW)
                ->addEventListener(Reference<css::lang::XEventListener>(new ClosingListener(once)));
        });
        // office_ is null when no process was given or the QProcess has since been deleted; only
        // the document's own listener then reports closing.
        if (office_)
            QObject::connect(office_, &QProcess::finished, QCoreApplication::instance(), once);
    }

    static QString unknownFormatText(const QString& path)
    {
        return tr2(QStringLiteral("The file %1 has no known spreadsheet type (.ods, .fods, .xlsx, .xls, .csv)."),
                   QStringLiteral("Файл %1 не имеет известного типа таблицы (.ods, .fods, .xlsx, .xls, .csv)."))
            .arg(path);
    }

private:
    static Any toAny(const CellValue& value)
    {
        // Text and numbers pass through unchanged. monostate, and any other alternative, become an
        // empty string.
        if (const auto* text = std::get_if<QString>(&value))
            return Any(ou(*text));
        if (const auto* number = std::get_if<double>(&value))
            return Any(*number);
        // An empty text leaves the cell empty; an empty Any would give #N/A.
        return Any(OUString());
    }

    // Ranges are 1-based and must not be inverted. A top or left of 0 is refused, and so is bottom
    // < top or right < left. The error is a SpreadsheetError, so any enclosing atEdge passes it on
    // unchanged.
    static void check(const CellRange& r)
    {
        if (r.top < 1 || r.left < 1 || r.bottom < r.top || r.right < r.left)
            throw SpreadsheetError(officeFailureText(QStringLiteral("bad cell range %1,%2:%3,%4")
                                                         .arg(r.top)
                                                         .arg(r.left)
                                                         .arg(r.bottom)
                                                         .arg(r.right)));
    }

    Reference<css::table::XCellRange> range(const CellRange& r)
    {
        check(r);
        // The office takes 0-based positions, column first: CellRange{top 2, left 3, bottom 4,
        // right 5} becomes columns 2–4 and rows 1–3.
        return sheet_->getCellRangeByPosition(r.left - 1, r.top - 1, r.right - 1, r.bottom - 1);
    }

    Reference<css::table::XCell> cell(int row, int column)
    {
        check(CellRange::cell(row, column));
        // Column first and 0-based, as in range(): cell (row 1, column 1) is position (0, 0).
        return sheet_->getCellByPosition(column - 1, row - 1);
    }

    void setProperty(const CellRange& r, const char* name, const Any& value)
    {
        // Wraps the property write in atEdge so each format setter reports office failures as
        // SpreadsheetError.
        atEdge([&] {
            Reference<css::beans::XPropertySet>(range(r), UNO_QUERY_THROW)
                ->setPropertyValue(OUString::createFromAscii(name), value);
        });
    }

    Reference<css::frame::XController> controller()
    {
        // Can be empty when the document has no view; show, select and activateSheet check for
        // that.
        return Reference<css::frame::XModel>(document_, UNO_QUERY_THROW)->getCurrentController();
    }

    Reference<css::lang::XComponent> document_;
    Reference<css::sheet::XSpreadsheetDocument> spreadsheet_;
    // The current sheet that cell, range, note and protection calls act on.
    Reference<css::sheet::XSpreadsheet> sheet_;
    // A QPointer becomes null when the QProcess is deleted, so watchClosing never connects to a
    // destroyed process.
    QPointer<QProcess> office_;  // the office the document lives in
};

}  // namespace

std::unique_ptr<Workbook> makeWorkbook(const Reference<css::lang::XComponent>& document, QProcess* office)
{
    // Builds the workbook on the document's first sheet; exceptions from the constructor are not
    // passed through atEdge.
    return std::make_unique<UnoWorkbook>(document, office);
}

}  // namespace pelmora::uno
