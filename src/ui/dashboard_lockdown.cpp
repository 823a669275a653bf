// The lockdown chain: reason, confirmation, the request in the background, the outcome.

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "alert_texts.h"
#include "dashboard.h"
#include "hand_over.h"
#include "widgets.h"

namespace orvane::ui {
namespace {

// Opens a window-modal box without waiting: open() returns at once, so callers learn the answer
// from signals. The box deletes itself once closed, so the returned pointer is good only for
// setting it up and for its own signal handlers.
QMessageBox* openMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, const char* objectName) {
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setObjectName(objectName);
    // Left to itself, Qt guesses the format, and a message that looks like HTML would be rendered
    // as such.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

void showError(QWidget* parent, const QString& message) {
    QString text = message;
    // An empty message has no first character to index. As an example, "request failed" is shown
    // as "Request failed".
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    openMessage(parent, QMessageBox::Critical, Dashboard::tr("Error", "the title of a message box"), text,
                QMessageBox::Ok, "errorDialog");
}

}  // namespace

// Runs the chain through signals: accepting this dialog opens the confirmation, and a Yes there
// calls lockdownConfirmed. The handler is checked here, before anything is asked, because the
// later steps call it unchecked.
void Dashboard::showLockdownDialog() {
    if (!m_lockdownHandler) {
        showError(m_window, tr("Lockdown activation is not configured"));
        return;
    }
    auto* dialog = new QDialog(m_window);
    dialog->setObjectName("lockdownReasonDialog");
    dialog->setWindowTitle(tr("Activate Lockdown"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(dialog);
    auto* prompt = new QLabel(tr("Select the reason for lockdown:"));
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);
    auto* group = new QButtonGroup(dialog);
    group->setExclusive(true);
    // The reason is sent in English, as the portal knows it; the person reads it in their language.
    for (const char* reason : {QT_TR_NOOP("Intruder"), QT_TR_NOOP("Student")}) {
        auto* option = new QRadioButton(tr(reason));
        // Built from the untranslated reason, so the name is "reason-Intruder" in any language.
        option->setObjectName(QString("reason-") + reason);
        option->setProperty("reason", QString(reason));  // what is sent; the label may be decorated
        option->setProperty("reasonText", tr(reason));   // what the confirmation names
        group->addButton(option);
        layout->addWidget(option);
    }
    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancelButton");
    auto* proceed = buttons->addButton(tr("Continue"), QDialogButtonBox::AcceptRole);
    proceed->setObjectName("continueButton");
    proceed->setProperty("importance", "high");
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);

    // The dialog is already hidden when this runs, but its deletion waits for the event loop, so
    // the group and its buttons can still be read. No option is preselected, so there may be no
    // checked button; the chain then ends with a message and has to be started again.
    connect(dialog, &QDialog::accepted, this, [this, group] {
        QAbstractButton* chosen = group->checkedButton();
        if (chosen == nullptr) {
            openMessage(m_window, QMessageBox::Information, tr("Reason Required"),
                        tr("Please select Intruder or Student."), QMessageBox::Ok, "reasonRequiredDialog");
            return;
        }
        // Copied out now, because the button is deleted with the dialog, long before the
        // confirmation is answered.
        const QString reason = chosen->property("reason").toString();
        auto* confirm = openMessage(m_window, QMessageBox::Question, tr("Confirm Critical Alert"),
                                    tr("Create a CRITICAL lockdown alert for: %1?\n\nThis may trigger your site's "
                                       "lockdown process.",
                                       "%1 is the reason for lockdown")
                                        .arg(chosen->property("reasonText").toString()),
                                    QMessageBox::Yes | QMessageBox::No, "confirmCriticalDialog");
        confirm->setDefaultButton(QMessageBox::No);  // a stray Enter never raises a lockdown
        // Anything but a click on Yes, such as Escape, ends the chain with nothing sent.
        connect(confirm, &QMessageBox::finished, this, [this, confirm, reason](int) {
            if (confirm->clickedButton() == confirm->button(QMessageBox::Yes)) lockdownConfirmed(reason);
        });
    });
    dialog->open();
}

// Starts one thread per confirmed request. The handler and the reason are copied into it, so the
// thread reads no members of the dashboard while the handler runs.
void Dashboard::lockdownConfirmed(const QString& reason) {
    const std::uint64_t id = ++m_nextTask;
    m_lockdownTasks.emplace_back(
        id, std::jthread([this, id, handler = m_lockdownHandler, reason = reason.toStdString()](std::stop_token stop) {
            const Result<void> outcome = handler(reason, 0, stop);
            // The outcome must be handled on the UI thread, as it opens a message box and changes
            // m_lockdownTasks. The thread is joined before the dashboard goes away, so `this` is
            // still valid for this call.
            RunOn(this, [this, id, outcome] { lockdownFinished(id, outcome); });
        }));
}

void Dashboard::lockdownFinished(std::uint64_t task, const Result<void>& outcome) {
    // Erasing the entry joins its thread, which has handed over its outcome and has only to
    // return, so the wait is short. The ID picks the right one when requests overlap: if 2
    // finishes before 1, 1 stays.
    std::erase_if(m_lockdownTasks, [task](const auto& entry) { return entry.first == task; });
    if (outcome) {
        openMessage(m_window, QMessageBox::Information, tr("Alert Created"),
                    tr("The critical lockdown alert was created successfully."), QMessageBox::Ok, "alertCreatedDialog");
    } else {
        showError(m_window, ShownText(outcome.error().message, TextLines::Multiple));
    }
}

}  // namespace orvane::ui
