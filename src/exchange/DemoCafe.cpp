/*
 * Loads a demo into the program's data in several steps. Three pictures are drawn with QPainter
 * and saved as JPG files under IMG/. A menu table named kDemoTable is then listed and created, and
 * the fixed two-language tree from menu() is inserted row by row. A client Demo with a fresh
 * random password is added with access to that table. SET.INI is then made to allow clients and
 * name a web guest, and the function returns a line with the table, login and password. A failure
 * to write a picture or SET.INI throws std::runtime_error.
 */
#include "exchange/DemoCafe.h"

#include "accounts/SettingsMarkup.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramFolder.h"
#include "store/DataModule.h"
#include "store/Schema.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QVector>

#include <optional>
#include <stdexcept>

namespace pelmora::exchange {

namespace {

// Every picture is 320 by 240, and the drawing coordinates below assume this size.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

QImage canvas(const QColor& background)
{
    // RGB32 has no alpha channel, matching JPG, and the fill gives every pixel the background
    // colour before drawing.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

QImage cappuccino()
{
    QImage image = canvas(QColor(0xf3, 0xe9, 0xdc));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9a, 0x8c, 0x7a), 3));
    p.setBrush(Qt::white);
    // Order matters: each shape is painted over the ones before it, so the saucer lies under the
    // cup and the coffee's surface covers the cup's top edge.
    p.drawEllipse(QRectF(40, 150, 240, 60));  // saucer
    p.drawRoundedRect(QRectF(80, 70, 160, 115), 30, 30);  // cup
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 14));
    // Angles are in sixteenths of a degree. Starting at -90 degrees and sweeping 180 draws the
    // right half of the ellipse, which puts the handle on the cup's right side.
    p.drawArc(QRectF(215, 95, 60, 55), -90 * 16, 180 * 16);  // handle
    p.setPen(QPen(QColor(0x9a, 0x8c, 0x7a), 3));
    p.setBrush(QColor(0xc8, 0x9f, 0x6c));
    p.drawEllipse(QRectF(84, 58, 152, 36));  // coffee
    p.setBrush(QColor(0xf8, 0xf1, 0xe4));
    p.setPen(Qt::NoPen);
    QPainterPath heart;  // the foam's heart
    heart.moveTo(160, 86);
    heart.cubicTo(130, 70, 145, 58, 160, 68);
    heart.cubicTo(175, 58, 190, 70, 160, 86);
    p.drawPath(heart);
    return image;
}

QImage croissant()
{
    QImage image = canvas(QColor(0xe8, 0xf0, 0xf5));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8a, 0x4b, 0x12), 3));
    const QVector<QRectF> pieces{QRectF(40, 120, 70, 60), QRectF(80, 90, 80, 80), QRectF(130, 80, 90, 90),
                                 QRectF(190, 95, 80, 75), QRectF(235, 125, 60, 55)};
    const QVector<QColor> shades{QColor(0xd9, 0x8c, 0x2b), QColor(0xe3, 0x9d, 0x3c), QColor(0xf0, 0xb0, 0x4d),
                                 QColor(0xe3, 0x9d, 0x3c), QColor(0xd9, 0x8c, 0x2b)};
    // The middle piece is drawn last, over its neighbours.
    for (const int i : {0, 4, 1, 3, 2}) {
        p.setBrush(shades[i]);
        p.drawEllipse(pieces[i]);
    }
    return image;
}

QImage cheesecake()
{
    QImage image = canvas(QColor(0xfb, 0xf4, 0xf6));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x7a, 0x5a, 0x3a), 3));
    p.setBrush(QColor(0xf6, 0xe3, 0xa8));
    // The side, the top and the crust are three polygons sharing edges. The strawberry and its
    // leaf come last so they sit on top.
    p.drawPolygon(QPolygonF{QPointF(50, 170), QPointF(270, 120), QPointF(270, 170), QPointF(50, 200)});
    p.setBrush(QColor(0xfa, 0xed, 0xc4));
    p.drawPolygon(QPolygonF{QPointF(50, 170), QPointF(270, 120), QPointF(250, 100), QPointF(40, 160)});
    p.setBrush(QColor(0xa8, 0x6f, 0x3a));
    p.drawPolygon(QPolygonF{QPointF(50, 200), QPointF(270, 170), QPointF(270, 185), QPointF(50, 215)});
    p.setBrush(QColor(0xd6, 0x1f, 0x3c));
    p.drawEllipse(QRectF(200, 80, 42, 42));  // a strawberry
    p.setBrush(QColor(0x3f, 0x9a, 0x3c));
    p.drawEllipse(QRectF(214, 72, 16, 12));
    return image;
}

// Writes one picture to IMG/; its path as the menu row keeps it.
QString savePicture(const QImage& image, const QString& name)
{
    const QString path = programPath(QStringLiteral("IMG/") + name);
    // A failed save throws before any database row is written, since loadDemoCafe saves all three
    // pictures first.
    if (!image.save(path, "JPG", 90))
        throw std::runtime_error(("Unable to write " + path).toStdString());
    return path;
}

// One row of the tree, placed by its depth.
struct Item {
    // Depth 1 is the root. Each row may be at most one level deeper than the row before, as the
    // parent tracking in loadDemoCafe requires.
    int depth;
    QString status;
    QString name;
    QString path;
    // An empty quantity or price becomes an empty QVariant in the insert, as does an empty
    // currency.
    std::optional<int> quantity;
    std::optional<double> price;
    QString currency;
};

QVector<Item> menu(const QString& coffee, const QString& croissantPicture, const QString& cakePicture)
{
    // Wraps a price so the brace lists can hold it; rows without a price leave the field as {}, an
    // empty optional.
    const auto price = [](double value) { return std::optional<double>(value); };
    return {
        {1, QStringLiteral("M-"), QStringLiteral("Cafe Pelmora / Кафе Пельмора"),
         QStringLiteral("A small menu to try the app with / Маленькое меню, чтобы попробовать приложение"), {}, {}, {}},
        {2, QStringLiteral("M-"), QStringLiteral("English"), QStringLiteral("The menu in English"), {}, {}, {}},
        {3, QStringLiteral("M+"), QStringLiteral("Drinks"), QStringLiteral("Hot and cold"), {}, {}, {}},
        {4, QStringLiteral("CV+"), QStringLiteral("Espresso"), QStringLiteral("A double shot, dark roast"), {},
         price(2.5), QStringLiteral("EUR")},
        {4, QStringLiteral("CV+"), QStringLiteral("Cappuccino"), QStringLiteral("Espresso with steamed milk"), {},
         price(3.2), QStringLiteral("EUR")},
        {4, QStringLiteral("R+"), QStringLiteral("Cappuccino, as we serve it"), coffee, {}, {}, {}},
        {3, QStringLiteral("M+"), QStringLiteral("Pastries"), QStringLiteral("Baked here every morning"), {}, {}, {}},
        {4, QStringLiteral("KCV+"), QStringLiteral("Croissants"), QStringLiteral("Butter croissants, two"), 2,
         price(4.0), QStringLiteral("EUR")},
        {4, QStringLiteral("R-"), QStringLiteral("Croissant"), croissantPicture, {}, {}, {}},
        {4, QStringLiteral("CV+"), QStringLiteral("Cheesecake"), QStringLiteral("With strawberries"), {}, price(4.8),
         QStringLiteral("EUR")},
        {4, QStringLiteral("R-"), QStringLiteral("Cheesecake"), cakePicture, {}, {}, {}},
        {3, QStringLiteral("T+"), QStringLiteral("About us"),
         QStringLiteral("We are open every day from 8 to 20. Ask for the cake of the day!"), {}, {}, {}},
        {3, QStringLiteral("W"), QStringLiteral("Our WAP site"), QStringLiteral("http://wap.example.com/"), {}, {}, {}},
        {2, QStringLiteral("M-"), QStringLiteral("Русский"), QStringLiteral("Меню по-русски"), {}, {}, {}},
        {3, QStringLiteral("M+"), QStringLiteral("Напитки"), QStringLiteral("Горячие и холодные"), {}, {}, {}},
        {4, QStringLiteral("CV+"), QStringLiteral("Эспрессо"), QStringLiteral("Двойной, темной обжарки"), {},
         price(150), QStringLiteral("руб.")},
        {4, QStringLiteral("CV+"), QStringLiteral("Капучино"), QStringLiteral("Эспрессо со взбитым молоком"), {},
         price(190), QStringLiteral("руб.")},
        {4, QStringLiteral("R+"), QStringLiteral("Капучино, как мы его подаем"), coffee, {}, {}, {}},
        {3, QStringLiteral("M+"), QStringLiteral("Выпечка"), QStringLiteral("Печем каждое утро"), {}, {}, {}},
        {4, QStringLiteral("KCV+"), QStringLiteral("Круассаны"), QStringLiteral("Два круассана на сливочном масле"),
         2, price(220), QStringLiteral("руб.")},
        {4, QStringLiteral("R-"), QStringLiteral("Круассан"), croissantPicture, {}, {}, {}},
        {4, QStringLiteral("CV+"), QStringLiteral("Чизкейк"), QStringLiteral("С клубникой"), {}, price(260),
         QStringLiteral("руб.")},
        {4, QStringLiteral("R-"), QStringLiteral("Чизкейк"), cakePicture, {}, {}, {}},
        {3, QStringLiteral("T+"), QStringLiteral("О нас"),
         QStringLiteral("Мы открыты каждый день с 8 до 20. Спросите о торте дня!"), {}, {}, {}},
        {3, QStringLiteral("W"), QStringLiteral("Наш WAP-сайт"), QStringLiteral("http://wap.example.com/ru/"), {}, {},
         {}},
    };
}

QString newPassword()
{
    // The set has 32 characters: 24 letters and the digits 2 to 9. sizeof counts the closing NUL,
    // hence the minus one. Ten draws from the system generator give 32^10 = 2^50 possible
    // passwords.
    static const char letters[] = "abcdefghijkmnpqrstuvwxyz23456789";
    QString password;
    for (int i = 0; i < 10; ++i)
        password += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    return password;
}

QVariant optionalValue(const auto& value)
{
    // An empty optional gives an invalid QVariant, and a set one gives its value.
    return value ? QVariant(*value) : QVariant();
}

}  // namespace

QString loadDemoCafe(TDANI& data)
{
    // Pictures are written before the database is touched, and their paths go into the R rows.
    const QString coffee = savePicture(cappuccino(), QStringLiteral("demo-cappuccino.jpg"));
    const QString croissantPicture = savePicture(croissant(), QStringLiteral("demo-croissant.jpg"));
    const QString cakePicture = savePicture(cheesecake(), QStringLiteral("demo-cheesecake.jpg"));

    Runner& runner = data.RIZNE;
    // Listed and created together, as the console creates a table.
    schema::sentinelGuardedInsert(runner, schema::SentinelTable::ListMainTable,
                                  {QStringLiteral("LM_NUMBER"), QStringLiteral("LM_NAMETABLE")},
                                  QVariantList{kDemoTable});
    // The table itself is created in its own transaction, after its listing row.
    runner.begin();
    schema::createMenuTable(runner, kDemoTable);
    runner.commit();

    // Positions in depth-first order; each row's parent is the last row
    // one level up.
    runner.begin();
    // parents[d] holds the x of the last row seen at depth d, with parents[0] = 0 as the root's
    // parent. For example, Espresso (x 4, depth 4) finds parents[3] = 3, which is Drinks. Pastries
    // (x 7, depth 3) cuts the vector to three entries and gets parents[2] = 2, which is English.
    QVector<int> parents{0};
    int x = 0;
    for (const Item& item : menu(coffee, croissantPicture, cakePicture)) {
        ++x;
        // resize drops the entries of deeper, finished branches. A jump of two levels would
        // instead grow the vector with zeros and give parent 0.
        parents.resize(item.depth);
        runner.run({QStringLiteral("INSERT INTO ") + kDemoTable,
                    QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA)"),
                    QStringLiteral("VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")},
                   {x, item.depth, parents.value(item.depth - 1), item.status, item.name, item.path,
                    optionalValue(item.quantity), optionalValue(item.price),
                    item.currency.isEmpty() ? QVariant() : QVariant(item.currency)});
        // The new row becomes the parent for rows one level deeper.
        parents << x;
    }
    runner.commit();

    // The demo client's settings grant the demo table with receive set, and settingsMarkup turns
    // them into the text stored in TC_SETDODATK.
    accounts::ClientSettings settings;
    settings.tables = {kDemoTable};
    settings.receive = true;
    const QString password = newPassword();
    schema::sentinelGuardedInsert(runner, schema::SentinelTable::Client,
                                  {QStringLiteral("TC_NAMECLIENT"), QStringLiteral("TC_LOGIN"),
                                   QStringLiteral("TC_PASS"), QStringLiteral("TC_SETDODATK")},
                                  QVariantList{QStringLiteral("Demo"), kDemoLogin, password,
                                               accounts::settingsMarkup(settings)});
    // A first run serves at once: the first SET.INI names no client limit.
    ProfileFile ini(programPath(QStringLiteral("SET.INI")));
    // readInteger gives 0 when MAXCLIENT is missing. Only a missing or non-positive value is
    // replaced by 20, and a failed write throws.
    if (ini.readInteger(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), 0) <= 0
        && !ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("20")))
        throw std::runtime_error(("Unable to write to " + ini.path()).toStdString());
    // The app's address opens the demo menu without a login, unless the
    // folder's settings name another guest account.
    if (ini.readString(QStringLiteral("MAINSET"), QStringLiteral("WEBGUEST")).isEmpty()
        && !ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBGUEST"), QStringLiteral("Demo")))
        throw std::runtime_error(("Unable to write to " + ini.path()).toStdString());
    // The password is not returned any other way: this text is the only place the caller gets it.
    return QStringLiteral("The demo menu %1 is loaded. Demo login: %2  password: %3")
        .arg(kDemoTable, kDemoLogin, password);
}

}  // namespace pelmora::exchange
