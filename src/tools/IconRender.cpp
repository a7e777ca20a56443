// SPDX-License-Identifier: GPL-3.0-or-later
// peruka-icon-render SVG SIZE PNG: renders the program's SVG icon as a
// square PNG of SIZE pixels, for the icon theme's fixed-size folders. A build
// tool only; it needs no display (raster painting, no application object).
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: peruka-icon-render SVG SIZE PNG\n", stderr);
        return 2;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || size < 1 || size > 4096) {
        std::fprintf(stderr, "peruka-icon-render: SIZE must be 1 to 4096, not '%s'\n", argv[2]);
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "peruka-icon-render: cannot read the SVG file %s\n", argv[1]);
        return 1;
    }
    QImage image(static_cast<int>(size), static_cast<int>(size), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The view box scaled to the square, its aspect kept and centred.
        const QSizeF box = svg.viewBoxF().size();
        const qreal scale = size / std::max(box.width(), box.height());
        const QSizeF drawn = box * scale;
        svg.render(&painter, QRectF((size - drawn.width()) / 2, (size - drawn.height()) / 2, drawn.width(), drawn.height()));
    }
    // No time stamps or other text chunks: the same SVG gives the same bytes.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "peruka-icon-render: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
