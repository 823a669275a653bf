#pragma once

// The two logos compiled into the program, as resources, pixmaps and icons. UI thread only.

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

// A new resource "Orvane Blue.png" (400 x 74): the application and window icon.
NamedResource BlueLogo();
// A new resource "Orvane White.png" (400 x 82): the sidebar's logo.
NamedResource WhiteLogo();

}  // namespace orvane::ui
