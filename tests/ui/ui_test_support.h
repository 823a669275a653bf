#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>

#include "portal_theme.h"
#include "theme.h"

namespace orvane::test {

// Installs the product theme as start-up does.
inline void InstallPortalTheme() {
    ui::InstallTheme(*qApp, ui::NewPortalTheme(ui::DefaultTheme()), ui::DesktopVariant());
}

// Saves a rendering of a widget under the artefacts folder and returns its path.
inline QString SaveArtifact(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("ORVANE_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(dir);
    const QString path = dir + "/" + name;
    widget->grab().save(path);
    return path;
}

// The message box named NAME that shows now, in any window; null when none does.
inline QMessageBox* VisibleMessageBox(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        for (auto* box : w->findChildren<QMessageBox*>(name)) {
            if (box->isVisible()) return box;
        }
    }
    return nullptr;
}

}  // namespace orvane::test
