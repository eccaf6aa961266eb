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

// The tree stands at the right edge, clear of the message, which ends at about
// nine tenths of the width.
void DrawTree(QPainter& painter, const QRectF& area) {
    const double w = area.width();
    const double h = area.height();
    const double trunkX = 0.965 * w;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 82, 54));
    QPainterPath trunk;
    trunk.moveTo(trunkX - 0.008 * w, 0.84 * h);
    trunk.lineTo(trunkX - 0.004 * w, 0.50 * h);
    trunk.lineTo(trunkX - 0.030 * w, 0.34 * h);
    trunk.lineTo(trunkX + 0.001 * w, 0.44 * h);
    trunk.lineTo(trunkX + 0.025 * w, 0.30 * h);
    trunk.lineTo(trunkX + 0.007 * w, 0.50 * h);
    trunk.lineTo(trunkX + 0.010 * w, 0.84 * h);
    trunk.closeSubpath();
    painter.drawPath(trunk);

    // The crown: overlapping clusters of pink blossom.
    struct Cluster {
        double x, y, r;
    };
    const Cluster clusters[] = {{0.968, 0.32, 0.036}, {0.985, 0.18, 0.040}, {1.005, 0.34, 0.036},
                                {0.972, 0.06, 0.030}, {1.005, 0.04, 0.030}, {0.975, 0.46, 0.026},
                                {1.000, 0.50, 0.028}};
    for (const Cluster& c : clusters) {
        const QPointF centre(c.x * w, c.y * h);
        const double radius = c.r * w;
        QRadialGradient blossom(centre, radius);
        blossom.setColorAt(0.0, QColor(255, 230, 238));
        blossom.setColorAt(1.0, QColor(244, 172, 198, 220));
        painter.setBrush(blossom);
        painter.drawEllipse(centre, radius, radius);
    }
    // Single flowers in the crown and a few fallen petals on the grass.
    painter.setBrush(QColor(255, 250, 252));
    const QPointF flowers[] = {{0.962, 0.28}, {0.980, 0.12}, {0.990, 0.30},
                               {0.972, 0.42}, {0.995, 0.20}, {0.985, 0.48}};
    for (const QPointF& f : flowers) painter.drawEllipse(QPointF(f.x() * w, f.y() * h), 1.5, 1.5);
    painter.setBrush(QColor(248, 196, 214));
    const QPointF petals[] = {{0.90, 0.92}, {0.93, 0.95}, {0.97, 0.90}, {0.99, 0.96}};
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
