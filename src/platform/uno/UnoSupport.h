#pragma once
// What the LibreOffice backend's two halves share: the texts of its errors,
// the conversions between Qt's and the office's strings, the one place
// where the office's failures become SpreadsheetError, and the workbook
// made over a document the office loaded. Private to the backend: it names
// UNO types.
#include "platform/Language.h"
#include "platform/Spreadsheet.h"

#include <QString>
#include <exception>
#include <memory>

#include <rtl/ustring.hxx>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>

class QProcess;

namespace css = ::com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace pelmora::uno {

// --- Texts ------------------------------------------------------------------

inline OUString ou(const QString& text)
{
    return OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()),
                    static_cast<sal_Int32>(text.size()));
}

inline QString qs(const OUString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

inline QString notInstalledText()
{
    return tr2(QStringLiteral("LibreOffice is not installed: the spreadsheet program soffice was not found."),
               QStringLiteral("LibreOffice не установлен: программа электронных таблиц soffice не найдена."));
}

inline QString officeFailureText(const QString& detail)
{
    return tr2(QStringLiteral("Error in the spreadsheet program: "),
               QStringLiteral("Ошибка программы электронных таблиц: "))
           + detail;
}

inline QString officeGoneText(const QString& detail)
{
    QString text = tr2(QStringLiteral("The spreadsheet program or its workbook was closed"),
                       QStringLiteral("Программа электронных таблиц или ее книга закрыта"));
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    return text + QLatin1Char('.');
}

// Every failure that crosses the layer's edge becomes a SpreadsheetError.
template <typename F>
auto atEdge(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const SpreadsheetError&) {
        throw;
    } catch (const css::lang::DisposedException& e) {
        throw SpreadsheetError(officeGoneText(qs(e.Message)));
    } catch (const css::uno::RuntimeException& e) {
        // A bridge whose office died throws RuntimeException on every call.
        throw SpreadsheetError(officeGoneText(qs(e.Message)));
    } catch (const css::uno::Exception& e) {
        throw SpreadsheetError(officeFailureText(qs(e.Message)));
    } catch (const std::exception& e) {
        throw SpreadsheetError(officeFailureText(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        throw SpreadsheetError(officeFailureText(QStringLiteral("?")));
    }
}

inline css::beans::PropertyValue property(const char* name, const Any& value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// --- A workbook ---------------------------------------------------------------

// The workbook of a document loaded in the office run by `office`.
std::unique_ptr<Workbook> makeWorkbook(const Reference<css::lang::XComponent>& document, QProcess* office);

}  // namespace pelmora::uno
