/*
 * Draws every picture with QPainter on a transparent square pixmap. The painter is scaled so that
 * shapes are written in a fixed 0–100 unit square. Draw does the scaling, IconOf gathers four
 * sizes of one drawing into a QIcon, and RoundBadge and LetterBadge are shared backgrounds. Each
 * public function hands Draw a lambda with its shapes. The toolbar commands get icons, while the
 * busy frames, state marks and source badges are plain pixmaps at the caller's size. All colours
 * come from the small palette at the top.
 */
#include "app/windows/vorn_pictures.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace vorn_pictures {

namespace {

// The same green serves the start icon and active items, grey the resting picture and expired
// items, and blue the busy ring, the send icon and the M badge.
const QColor kGreen(0x2e, 0x9d, 0x4f);
const QColor kRed(0xc8, 0x3a, 0x32);
const QColor kBlue(0x2f, 0x6f, 0xb8);
const QColor kOrange(0xe0, 0x8a, 0x1c);
const QColor kGrey(0x7a, 0x80, 0x87);
const QColor kDark(0x3c, 0x43, 0x4b);

// A transparent square picture drawn on a 100-unit canvas.
QPixmap Draw(int size, const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 16 one unit is 0.16 pixel, so the badge rectangle (6, 6, 88, 88) covers about pixels
    // 1 to 15.
    painter.scale(size / 100.0, size / 100.0);
    paint(painter);
    return pixmap;
}

QIcon IconOf(const std::function<void(QPainter&)>& paint) {
    QIcon icon;
    // Each size is painted anew rather than scaled from one bitmap, and QIcon picks the nearest of
    // the four when asked for another size.
    for (int size : {16, 24, 32, 48}) icon.addPixmap(Draw(size, paint));
    return icon;
}

void RoundBadge(QPainter& p, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // A circle of diameter 88 centred on (50, 50), 6 units inside every edge.
    p.drawEllipse(QRectF(6, 6, 88, 88));
}

}  // namespace

QIcon StartIcon() {
    return IconOf([](QPainter& p) {
        RoundBadge(p, kGreen);
        QPainterPath play;
        // The triangle spans x 38 to 74 and is centred on y 50.
        play.moveTo(38, 28);
        play.lineTo(74, 50);
        play.lineTo(38, 72);
        play.closeSubpath();
        p.fillPath(play, Qt::white);
    });
}

QIcon StopIcon() {
    return IconOf([](QPainter& p) {
        RoundBadge(p, kRed);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(33, 33, 34, 34), 4, 4);
    });
}

QIcon OptionsIcon() {
    return IconOf([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        // A cog: eight teeth around a ring.
        for (int i = 0; i < 8; ++i) {
            // Each tooth is drawn in a frame translated to the centre and rotated by i × 45
            // degrees; restore undoes both, so every tooth starts from the unrotated frame. At i =
            // 2 the upward tooth (y −46 to −24) turns to point right.
            p.save();
            p.translate(50, 50);
            p.rotate(i * 45);
            p.drawRoundedRect(QRectF(-9, -46, 18, 22), 3, 3);
            p.restore();
        }
        // The ring has radius 32 and covers the teeth's inner ends (radius 24 to 46), so only
        // their outer 14 units stick out.
        p.drawEllipse(QRectF(18, 18, 64, 64));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(37, 37, 26, 26));
    });
}

QIcon SendToClientsIcon() {
    return IconOf([](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBlue, 8, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree, counted counter-clockwise from three o'clock. This
        // arc starts at 30 degrees and sweeps 120 to end at 150, so both arcs lie above the
        // centre.
        p.drawArc(QRectF(22, 22, 56, 56), 30 * 16, 120 * 16);
        p.drawArc(QRectF(6, 6, 88, 88), 35 * 16, 110 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QRectF(41, 41, 18, 18));
        // The mast below the dot runs from y 55 to 91.
        p.drawRect(QRectF(46, 55, 8, 36));
    });
}

QIcon OmegaIcon() {
    return IconOf([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        p.drawRoundedRect(QRectF(8, 8, 84, 84), 14, 14);
        QFont font("Sans", 60, QFont::Bold);
        // setPixelSize overrides the point size given above, so the letter is 64 units high on the
        // scaled canvas.
        font.setPixelSize(64);
        p.setFont(font);
        p.setPen(Qt::white);
        // U+03A9 is the Greek capital omega.
        p.drawText(QRectF(8, 8, 84, 84), Qt::AlignCenter, QString(QChar(0x03A9)));
    });
}

QPixmap BusyFrame(int frame, int size) {
    return Draw(size, [frame](QPainter& p) {
        // A ring of dots whose brightest dot goes round.
        p.setPen(Qt::NoPen);
        for (int i = 0; i < kBusyFrames; ++i) {
            // age is how many frames ago dot i was the bright one, and adding kBusyFrames keeps
            // the remainder non-negative. At frame 2, dot 2 has age 0, dot 1 has age 1, and dot 3
            // has (2 − 3 + 12) % 12 = 11.
            const int age = (frame - i + kBusyFrames) % kBusyFrames;
            QColor colour = kBlue;
            // Alpha falls by 0.07 per frame of age, so age 11 gives 1 − 0.77 = 0.23 and every dot
            // stays faintly visible.
            colour.setAlphaF(1.0 - age * 0.07);
            p.setBrush(colour);
            // Subtracting 90 degrees puts dot 0 at the top. Because y points down, growing angles
            // go clockwise.
            const double angle = (i * 360.0 / kBusyFrames - 90) * M_PI / 180;
            // The bright dot is also drawn larger, radius 11 against 8.
            const double r = age == 0 ? 11 : 8;
            p.drawEllipse(QPointF(50 + 36 * std::cos(angle), 50 + 36 * std::sin(angle)), r, r);
        }
    });
}

QPixmap RestingPicture(int size) {
    return Draw(size, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xdd, 0xe1, 0xe6));
        p.drawEllipse(QRectF(8, 8, 84, 84));
        p.setBrush(kGrey);
        // Two 11-unit bars with a 10-unit gap between them, centred on x 50.
        p.drawRoundedRect(QRectF(34, 32, 11, 36), 3, 3);
        p.drawRoundedRect(QRectF(55, 32, 11, 36), 3, 3);
    });
}

QPixmap TimerPicture(int size) {
    return Draw(size, [](QPainter& p) {
        p.setPen(QPen(kDark, 9));
        p.setBrush(Qt::white);
        // The face spans y 12 to 96, centred at (50, 54) where the hands start, which leaves room
        // for the line at y 4 above it.
        p.drawEllipse(QRectF(8, 12, 84, 84));
        p.setPen(QPen(kDark, 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(50, 54), QPointF(50, 30));
        p.drawLine(QPointF(50, 54), QPointF(68, 62));
        p.drawLine(QPointF(40, 4), QPointF(60, 4));
    });
}

QPixmap ActiveItemPicture(int size) {
    return Draw(size, [](QPainter& p) {
        RoundBadge(p, kGreen);
        p.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(28, 52);
        tick.lineTo(44, 68);
        tick.lineTo(72, 34);
        // Without a brush the open tick path is only stroked, not filled as a closed shape.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    });
}

QPixmap ExpiredItemPicture(int size) {
    return Draw(size, [](QPainter& p) {
        RoundBadge(p, kGrey);
        p.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(34, 34), QPointF(66, 66));
        p.drawLine(QPointF(66, 34), QPointF(34, 66));
    });
}

namespace {

QPixmap LetterBadge(int size, const QColor& colour, const QString& letter) {
    // Capturing by reference holds because Draw calls the lambda before LetterBadge returns.
    return Draw(size, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(4, 4, 92, 92), 18, 18);
        QFont font("Sans");
        font.setBold(true);
        font.setPixelSize(72);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(4, 4, 92, 92), Qt::AlignCenter, letter);
    });
}

}  // namespace

QPixmap MorvaSourcePicture(int size) { return LetterBadge(size, kBlue, "M"); }

QPixmap DeviceSourcePicture(int size) { return LetterBadge(size, kOrange, "R"); }

}  // namespace vorn_pictures
