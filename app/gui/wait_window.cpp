// The wait window and its backdrop. The backdrop is drawn rather than shipped
// as a picture: a pale sky, a green meadow and a blossoming tree on the right,
// kept light behind the message so the red text stays legible.
#include "app/gui/wait_window.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "app/gui/look.h"

namespace cj::gui {

namespace {

void DrawSky(QPainter& painter, const QRectF& area) {
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0.0, QColor(186, 220, 246));
    sky.setColorAt(0.7, QColor(236, 246, 252));
    painter.fillRect(area, sky);
    // Two soft clouds in the upper left, away from the tree.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 170));
    const double w = area.width();
    const double h = area.height();
    for (const QRectF& puff : {QRectF(0.06 * w, 0.08 * h, 0.12 * w, 0.12 * h),
                               QRectF(0.13 * w, 0.04 * h, 0.12 * w, 0.16 * h),
                               QRectF(0.20 * w, 0.09 * h, 0.10 * w, 0.11 * h),
                               QRectF(0.52 * w, 0.12 * h, 0.09 * w, 0.09 * h),
                               QRectF(0.58 * w, 0.09 * h, 0.10 * w, 0.12 * h)}) {
        painter.drawEllipse(puff);
    }
}

void DrawMeadow(QPainter& painter, const QRectF& area) {
    const double w = area.width();
    const double h = area.height();
    painter.setPen(Qt::NoPen);
    // A far hill, then the meadow in front of it.
    QPainterPath hill;
    hill.moveTo(0, 0.74 * h);
    hill.cubicTo(0.25 * w, 0.60 * h, 0.55 * w, 0.66 * h, w, 0.70 * h);
    hill.lineTo(w, h);
    hill.lineTo(0, h);
    hill.closeSubpath();
    painter.setBrush(QColor(172, 214, 140));
    painter.drawPath(hill);

    QPainterPath meadow;
    meadow.moveTo(0, 0.84 * h);
    meadow.cubicTo(0.35 * w, 0.76 * h, 0.65 * w, 0.82 * h, w, 0.78 * h);
    meadow.lineTo(w, h);
    meadow.lineTo(0, h);
    meadow.closeSubpath();
    QLinearGradient grass(0, 0.76 * h, 0, h);
    grass.setColorAt(0.0, QColor(128, 190, 96));
    grass.setColorAt(1.0, QColor(92, 160, 70));
    painter.setBrush(grass);
    painter.drawPath(meadow);
}

void DrawTree(QPainter& painter, const QRectF& area) {
    const double w = area.width();
    const double h = area.height();
    const double trunkX = 0.88 * w;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 82, 54));
    QPainterPath trunk;
    trunk.moveTo(trunkX - 0.012 * w, 0.86 * h);
    trunk.lineTo(trunkX - 0.006 * w, 0.45 * h);
    trunk.lineTo(trunkX - 0.05 * w, 0.30 * h);
    trunk.lineTo(trunkX + 0.002 * w, 0.40 * h);
    trunk.lineTo(trunkX + 0.045 * w, 0.28 * h);
    trunk.lineTo(trunkX + 0.010 * w, 0.46 * h);
    trunk.lineTo(trunkX + 0.014 * w, 0.86 * h);
    trunk.closeSubpath();
    painter.drawPath(trunk);

    // The crown: overlapping clusters of pink blossom, lighter towards the top.
    struct Cluster {
        double x, y, r;
    };
    const Cluster clusters[] = {{0.83, 0.30, 0.07}, {0.90, 0.22, 0.08}, {0.96, 0.32, 0.07},
                                {0.86, 0.12, 0.06}, {0.95, 0.14, 0.06}, {0.80, 0.42, 0.05},
                                {0.99, 0.44, 0.05}, {0.91, 0.38, 0.06}};
    for (const Cluster& c : clusters) {
        const QPointF centre(c.x * w, c.y * h);
        const double radius = c.r * w;
        QRadialGradient blossom(centre, radius);
        blossom.setColorAt(0.0, QColor(255, 228, 236));
        blossom.setColorAt(1.0, QColor(244, 170, 196, 220));
        painter.setBrush(blossom);
        painter.drawEllipse(centre, radius, radius * 0.8);
    }
    // Scattered single flowers and a few fallen petals on the grass.
    painter.setBrush(QColor(255, 250, 252));
    const QPointF flowers[] = {{0.84, 0.26}, {0.88, 0.18}, {0.93, 0.27}, {0.97, 0.20},
                               {0.82, 0.38}, {0.92, 0.40}, {0.98, 0.37}, {0.87, 0.33}};
    for (const QPointF& f : flowers) painter.drawEllipse(QPointF(f.x() * w, f.y() * h), 2.0, 2.0);
    painter.setBrush(QColor(248, 196, 214));
    const QPointF petals[] = {{0.80, 0.92}, {0.85, 0.95}, {0.93, 0.90}, {0.97, 0.96}};
    for (const QPointF& p : petals) painter.drawEllipse(QPointF(p.x() * w, p.y() * h), 2.5, 1.5);
}

}  // namespace

WaitWindow::WaitWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("WaitWindow"));
    setWindowTitle(QStringLiteral("注意"));
    // No buttons: the run it stands for cannot be interrupted.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(BaseFont());
    setFixedSize(ClientSizeForOuter(457, 158));

    auto* message = new QLabel(QStringLiteral("数据处理中！！请稍后……"), this);
    message->setObjectName(QStringLiteral("透明标签1"));
    message->setFont(HeitiFont(32));
    SetTextColour(message, kRed);
    Place(message, 32, 40, 416, 48);
}

void WaitWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    DrawSky(painter, area);
    DrawMeadow(painter, area);
    DrawTree(painter, area);
}

}  // namespace cj::gui
