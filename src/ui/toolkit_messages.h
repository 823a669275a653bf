#pragma once

// The toolkit's own messages (qWarning and the like, from Qt and its modules) go through the
// client's logger, so the log holds only lines in its one form.

namespace orvane::ui {

// Installs the handler for the whole process; call it before the QApplication exists, so that the
// toolkit's first messages take that road too. A line reads "Qt warning: <text>", with the
// category when it is not the default one ("Qt warning (qt.multimedia): <text>"); the logger
// escapes what it must. A fatal message is logged before the toolkit ends the program.
void RouteToolkitMessagesToLog();

}  // namespace orvane::ui
