/*
 * Builds the sign-in form in one column and turns a click, or Enter in a field, into one call of
 * the login callback. The form does not learn the result by itself: whoever owns it reports back
 * through setBusy() and setStatus(). The busy flag is kept only to recognise the moment a running
 * sign-in ends.
 */
#include "login.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "logo.h"
#include "widgets.h"
#include "window_size.h"

namespace orvane::ui {

LoginWindow::LoginWindow(OnLogin onLogin, QWidget* parent) : QWidget(parent), m_onLogin(std::move(onLogin)) {
    setWindowTitle(tr("Orvane - Login"));
    resize(OpeningSize(QSize(440, 400), screen()));
    setWindowIcon(AppMark());

    auto* logo = new ContainImage(BlueLogo().pixmap(), QSize(240, 90));
    logo->setObjectName("logo");
    auto* welcome = MakeLabel(tr("Welcome to Orvane"), true);
    welcome->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto* subtitle = MakeLabel(tr("Sign in to Pellicor"));

    m_email = new QLineEdit;
    m_email->setObjectName("emailEntry");
    m_email->setPlaceholderText(tr("Email address"));
    m_email->setAccessibleName(tr("Email address"));  // a placeholder is no name to a screen reader
    m_password = new QLineEdit;
    m_password->setObjectName("passwordEntry");
    m_password->setPlaceholderText(tr("Password"));
    m_password->setAccessibleName(tr("Password"));
    m_password->setEchoMode(QLineEdit::Password);

    m_signIn = new QPushButton(tr("Sign In"));
    m_signIn->setObjectName("signInButton");
    m_signIn->setProperty("importance", "high");
    // Enter on the focused button presses it, as Space does; Enter in either field too.
    m_signIn->setAutoDefault(true);
    connect(m_signIn, &QPushButton::clicked, this, &LoginWindow::signIn);
    for (QLineEdit* field : {m_email, m_password})
        connect(field, &QLineEdit::returnPressed, this, &LoginWindow::signIn);

    m_status = MakeLabel("");
    m_status->setObjectName("statusLabel");
    // Wrapped within the window's width, whatever the portal's message: the window keeps its size.
    m_status->setWordWrap(true);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* box = new QVBoxLayout(this);
    const int pad = ThemePadding() * 2;
    box->setContentsMargins(pad, pad, pad, pad);
    box->setSpacing(ThemePadding());
    for (QWidget* w :
         std::initializer_list<QWidget*>{logo, welcome, subtitle, m_email, m_password, m_signIn, m_status}) {
        box->addWidget(w);
    }
    // Takes up the spare height, so the form stays at the top when the window grows.
    box->addStretch(1);
}

void LoginWindow::signIn() {
    const QString email = m_email->text();
    const QString password = m_password->text();
    // The texts are not trimmed, so a single space counts as filled in.
    if (email.isEmpty() || password.isEmpty()) {
        setStatus(tr("Please enter your email and password."));
        return;
    }
    // Set before the callback runs, so that a status the callback sets itself is not overwritten.
    setStatus(tr("Signing in..."));
    if (m_onLogin) m_onLogin(email, password);
}

void LoginWindow::setBusy(bool busy) {
    // Worked out before m_busy is overwritten. A setBusy(false) with no sign-in running therefore
    // leaves the focus where the user put it.
    const bool signInEnded = m_busy && !busy;
    m_busy = busy;
    // Disabled, the field that had the focus loses it, and nothing in the window has it after.
    for (QWidget* w : std::initializer_list<QWidget*>{m_email, m_password, m_signIn}) w->setEnabled(!busy);
    if (signInEnded) {
        // Must follow the enabling above, since a disabled field cannot take the focus.
        m_password->setFocus(Qt::OtherFocusReason);
        m_password->selectAll();
    }
}

void LoginWindow::setStatus(const QString& text) {
    m_status->setText(text);
    // Paints at once instead of at the next pass of the event loop, so the text shows even if the
    // caller then keeps the UI thread occupied.
    m_status->repaint();
}

QString LoginWindow::status() const {
    return m_status->text();
}

}  // namespace orvane::ui
