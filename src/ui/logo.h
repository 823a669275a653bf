#pragma once

// The logos compiled into the program: the wordmark, as resources and pixmaps, and the product's
// square mark (src/ui/mark/*.svg, drawn into PNGs by scripts/render-icons.sh) as icons. UI thread
// only.

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace orvane::ui {

// An in-memory resource: a name and the bytes compiled into the program.
struct NamedResource {
    QString name;
    QByteArray bytes;

    QPixmap pixmap() const;
    QIcon icon() const;
};

// A new resource "Orvane Blue.png" (400 x 74): the sign-in window's logo.
NamedResource BlueLogo();
// A new resource "Orvane White.png" (400 x 82): the sidebar's logo.
NamedResource WhiteLogo();

enum class MarkState {
    Normal,
    Attention,  // an alert waits to be seen: an amber dot
    Critical,   // a CRITICAL alert waits for acknowledgement: red, the bell ringing
};

// The mark in a state, drawn for 16, 22, 24, 32, 48 and 64 px (other sizes are scaled from the
// nearest): the application, window, tray and notification icon.
QIcon AppMark(MarkState state = MarkState::Normal);

}  // namespace orvane::ui
