// The lockdown chain: reason, confirmation, the request in the background, the outcome.

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dashboard.h"
#include "widgets.h"

namespace orvane::ui {
namespace {

// Returns while the box is still open, since open() does not wait for an answer. The box deletes
// itself once closed, so callers must not keep the pointer past its finished signal.
QMessageBox* openMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, const char* objectName) {
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setObjectName(objectName);
    // The text can be an error from the lockdown handler, so characters such as < are shown and
    // not read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

void showError(QWidget* parent, const QString& message) {
    QString text = message;
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    openMessage(parent, QMessageBox::Critical, "Error", text, QMessageBox::Ok, "errorDialog");
}

}  // namespace

void Dashboard::showLockdownDialog() {
    if (!m_lockdownHandler) {
        showError(Window, "Lockdown activation is not configured");
        return;
    }
    auto* dialog = new QDialog(Window);
    dialog->setObjectName("lockdownReasonDialog");
    dialog->setWindowTitle("Activate Lockdown");
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(dialog);
    auto* prompt = new QLabel("Select the reason for lockdown:");
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);
    auto* group = new QButtonGroup(dialog);
    group->setExclusive(true);
    // The label is also the value: its text is read back below and reaches the handler, so
    // rewording it changes what is sent.
    for (const char* reason : {"Intruder", "Student"}) {
        auto* option = new QRadioButton(reason);
        option->setObjectName(QString("reason-") + reason);
        group->addButton(option);
        layout->addWidget(option);
    }
    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancelButton");
    auto* proceed = buttons->addButton("Continue", QDialogButtonBox::AcceptRole);
    proceed->setObjectName("continueButton");
    proceed->setProperty("importance", "high");
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);

    // Runs once the dialog has closed. The group, a child of the dialog, still exists because
    // deletion on close waits for the event loop; later handlers must work on copies, as the
    // confirmation does with the reason.
    QObject::connect(dialog, &QDialog::accepted, Window, [this, group] {
        QAbstractButton* chosen = group->checkedButton();
        // Neither option starts checked, so pressing Continue at once ends the chain here.
        if (chosen == nullptr) {
            openMessage(Window, QMessageBox::Information, "Reason Required", "Please select Intruder or Student.",
                        QMessageBox::Ok, "reasonRequiredDialog");
            return;
        }
        const QString reason = chosen->text();
        auto* confirm = openMessage(
            Window, QMessageBox::Question, "Confirm Critical Alert",
            "Create a CRITICAL lockdown alert for: " + reason + "?\n\nThis may trigger your site's lockdown process.",
            QMessageBox::Yes | QMessageBox::No, "confirmCriticalDialog");
        confirm->setDefaultButton(QMessageBox::No);  // a stray Enter never raises a lockdown
        QObject::connect(confirm, &QMessageBox::finished, Window, [this, confirm, reason](int) {
            if (confirm->clickedButton() == confirm->button(QMessageBox::Yes)) lockdownConfirmed(reason);
        });
    });
    dialog->open();
}

void Dashboard::lockdownConfirmed(const QString& reason) {
    const std::uint64_t id = ++m_nextTask;
    QPointer<QWidget> window = Window;
    // Each confirmed request gets its own thread, so a slow handler does not freeze the window.
    // The thread works on copies of the handler and the reason, and the id lets lockdownFinished()
    // find its entry again.
    m_lockdownTasks.emplace_back(
        id, std::jthread([this, id, window, handler = m_lockdownHandler, reason = reason.toStdString()] {
            const Result<void> outcome = handler(reason, 0);
            // Widgets may only be touched on the UI thread, so the outcome is queued to the
            // window's thread; the worker does not wait for it to be shown.
            QMetaObject::invokeMethod(
                window.data(), [this, id, outcome] { lockdownFinished(id, outcome); }, Qt::QueuedConnection);
        }));
}

void Dashboard::lockdownFinished(std::uint64_t task, const Result<void>& outcome) {
    // Erasing the entry destroys its jthread, which joins the worker. The wait is short because
    // posting this call was the worker's last step. If task 2 ends before task 1, only entry 2
    // goes.
    std::erase_if(m_lockdownTasks, [task](const auto& entry) { return entry.first == task; });
    if (outcome) {
        openMessage(Window, QMessageBox::Information, "Alert Created",
                    "The critical lockdown alert was created successfully.", QMessageBox::Ok, "alertCreatedDialog");
    } else {
        showError(Window, QString::fromStdString(outcome.error().message));
    }
}

}  // namespace orvane::ui
