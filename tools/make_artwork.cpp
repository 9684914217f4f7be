// Draws the window's pictures into resources/pictures (run once; the output is committed):
//   QT_QPA_PLATFORM=offscreen make_artwork <dir>
// Plain shapes and a few letters: the artwork only has to be recognisable at its size.

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

using Painter = std::function<void(QPainter&, const QRectF&)>;

// Paints onto a fully transparent ARGB32 image of w by h with antialiasing, handing `paint` a
// rectangle that covers the whole image. The painter is ended before the image is written so that
// all drawing is finished. On a write failure it prints the path and the writer's error and
// returns false.
bool draw(const QString& path, int w, int h, const Painter& paint, const char* format = "PNG") {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(0, 0, w, h));
    p.end();
    QImageWriter writer(path, format);
    if (!writer.write(image)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

// Fills a rounded rectangle with a top-to-bottom gradient and outlines it in a darker `bottom`.
// The rectangle is inset by a sixteenth of the size on each side. At 128 px that gives a 112 px
// square at offset 8, corner radii of about 21.3 and a 3.2 px pen.
void roundedBadge(QPainter& p, const QRectF& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(140), r.width() / 40));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(r.width() / 16, r.height() / 16, -r.width() / 16, -r.height() / 16), r.width() / 6,
                      r.height() / 6);
}

// The font's pixel size is the rectangle's height times `scale`, truncated. For example, 128 ×
// 0.45 = 57.6 gives 57 px.
void caption(QPainter& p, const QRectF& r, const QString& text, qreal scale, QColor colour = Qt::white) {
    QFont f("Sans");
    f.setBold(true);
    f.setPixelSize(int(r.height() * scale));
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
}

// Every coordinate is a fraction of `r`, so one shape works at 102 and 128 px alike.
void padlock(QPainter& p, const QRectF& r, bool closed, QColor body) {
    const QRectF box(r.left() + r.width() * 0.25, r.top() + r.height() * 0.45, r.width() * 0.5, r.height() * 0.38);
    p.setPen(QPen(QColor(60, 60, 60), r.width() * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF shackle(r.left() + r.width() * 0.33, r.top() + r.height() * 0.17, r.width() * 0.34, r.height() * 0.5);
    // Angles are in sixteenths of a degree, so 180 * 16 draws the upper half of the ellipse. The
    // open shackle is shifted right and up, away from the body.
    if (closed)
        p.drawArc(shackle, 0, 180 * 16);
    else
        p.drawArc(shackle.translated(r.width() * 0.16, -r.height() * 0.06), 0, 180 * 16);
    // The body is drawn after the shackle so that it covers the arc's lower ends.
    p.setPen(QPen(body.darker(150), r.width() * 0.02));
    p.setBrush(body);
    p.drawRoundedRect(box, r.width() * 0.05, r.width() * 0.05);
}

} // namespace

int main(int argc, char** argv) {
    // Constructed before the argument check, since fonts and painting need the application object.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + "/";
    // `&=` keeps drawing the remaining pictures after one fails, and still reports the failure at
    // the end.
    bool ok = true;

    ok &= draw(dir + "Emberframe.png", 1087, 785, [](QPainter& p, const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(236, 242, 250));
        g.setColorAt(1, QColor(205, 218, 236));
        p.fillRect(r, g);
        p.setPen(QPen(QColor(255, 255, 255, 120), 2));
        // Each line runs from (x, 785) on the bottom edge to (x + 785, 0) on the top edge, which
        // makes it 45°. Starting at −800 makes the leftmost lines reach the top-left corner, and
        // lines are spaced 48 px apart.
        for (int x = -800; x < 1100; x += 48) // faint diagonal hatching, like a circuit board mask
            p.drawLine(QPointF(x, 785), QPointF(x + 785, 0));
    });
    // Ignores the rectangle; the coordinates are fixed for the 264 by 201 canvas.
    ok &= draw(dir + "OpenCodeFile.png", 264, 201, [](QPainter& p, const QRectF&) {
        p.setPen(QPen(QColor(150, 110, 20), 6));
        p.setBrush(QColor(250, 200, 70));
        p.drawRoundedRect(QRectF(20, 50, 224, 136), 14, 14);
        p.setBrush(QColor(255, 222, 120));
        p.drawRoundedRect(QRectF(20, 30, 100, 40), 10, 10);
        caption(p, QRectF(20, 60, 224, 120), "</>", 0.55, QColor(120, 80, 10));
    });
    ok &= draw(dir + "Encrypt.png", 128, 128, [](QPainter& p, const QRectF& r) {
        roundedBadge(p, r, QColor(120, 190, 255), QColor(30, 90, 180));
        padlock(p, r, true, QColor(255, 210, 60));
    });
    ok &= draw(dir + "OtpDownload.png", 128, 128, [](QPainter& p, const QRectF& r) {
        roundedBadge(p, r, QColor(130, 230, 150), QColor(30, 140, 60));
        QPainterPath arrow;
        // A closed down-pointing arrow in fixed coordinates for the 128 px badge: a shaft 24 px
        // wide and a head from y 62 to its tip at 100.
        arrow.moveTo(52, 24);
        arrow.lineTo(76, 24);
        arrow.lineTo(76, 62);
        arrow.lineTo(96, 62);
        arrow.lineTo(64, 100);
        arrow.lineTo(32, 62);
        arrow.lineTo(52, 62);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(arrow);
    });
    ok &= draw(dir + "FlashDownload.png", 128, 128, [](QPainter& p, const QRectF& r) {
        roundedBadge(p, r, QColor(255, 190, 120), QColor(200, 90, 20));
        caption(p, r, "OTP", 0.3);
    });
    ok &= draw(dir + "CheckData80.png.png", 80, 80, [](QPainter& p, const QRectF& r) {
        roundedBadge(p, r, QColor(200, 160, 255), QColor(100, 50, 170));
        p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(20, 42), QPointF(34, 56), QPointF(60, 26)}));
    });
    ok &= draw(dir + "jiami.png", 102, 102,
               [](QPainter& p, const QRectF& r) { padlock(p, r, true, QColor(40, 170, 80)); });
    ok &= draw(dir + "notjiami.png", 102, 102,
               [](QPainter& p, const QRectF& r) { padlock(p, r, false, QColor(190, 190, 190)); });
    // The "ICO" format argument, not the file suffix, selects the writer.
    ok &= draw(
        dir + "tarnwell.ico", 128, 128,
        [](QPainter& p, const QRectF& r) {
            roundedBadge(p, r, QColor(90, 120, 200), QColor(20, 40, 110));
            caption(p, r, "VZ", 0.45);
        },
        "ICO");
    ok &= draw(dir + "vizovevuz.png", 128, 128, [](QPainter& p, const QRectF& r) { // the desktop entry's icon
        roundedBadge(p, r, QColor(60, 60, 70), QColor(20, 20, 25));
        caption(p, r, "Vz", 0.45, QColor(255, 200, 60));
    });
    // Exits with 1 if any picture failed to be written.
    return ok ? 0 : 1;
}
